// Fuzz target: MIDI byte streams and hostile direct calls through the plug-in's MIDI entry points, on a test
// plug-in whose controller and note mappings carry random settings (sources beyond the table, main controllers
// naming main controllers, targets outside the registry, every mode and range form, zero-width and reversed note
// ranges). Blocks run in between through the plug-in interface on a thread marked real-time, so the momentary
// buttons' queued releases come back. Nothing may read past a table (the sanitizers watch), every parameter keeps a
// finite value within 0..1, the held-note count never goes below 0, and every message a mapping queued is a valid
// control change with data 0.
//
// Input: one switch byte (bit 0 controllers, 1 note mappings, 2 SingleChannel); four main-controller bytes; per
// controller mapping (six) six bytes: switches (enabled, toggle, trigger, interpolated, invert), source, channel,
// target, Value and MaxValue packed, Range and FullRange; per note mapping (six) seven bytes: switches (enabled,
// FONR) and mode, channel, key, NoteMin, NoteMax, shift, target; then four-byte events: three message bytes and a
// control byte (bits 0-1: decoded, direct controller call, direct note, direct pitch bend or aftertouch; bit 2: run a
// block afterwards).
#include "MFuzzSupport.h"
#include "kernel/events/MRealtimeThread.h"
#include "parameters/MParameterDouble.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/MAudioPluginInterface.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
  using MFuzzSupport::Check;

  constexpr int MappingCount = 6;

  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("FuzzMIDIMappings", ""))
    {
      ControllerCount = MappingCount;
      a.SetD(this, "Alpha", "Alpha", "");
      b.SetD(this, "Beta", "Beta", "");
      c.SetD(this, "Gamma", "Gamma", "");
    }
    void ProcessBasicPlugin(float** in, float** out, int n) override
    {
      float const g = float(a.GetParameterProcessing());
      for (int k = 0; k < BaseChannelCount; ++k)
        if (out[k])
          for (int i = 0; i < n; ++i)
            out[k][i] = (in && in[k] ? in[k][i] : 0.0f) * g;
    }
    MParameterDoubleT<MValuePercents> a, b, c;
  };

  /// A source value from a byte, with the values a careless caller might pass at the ends.
  double Hostile(std::uint8_t x)
  {
    switch (x)
    {
    case 255:
      return std::numeric_limits<double>::quiet_NaN();
    case 254:
      return std::numeric_limits<double>::infinity();
    case 253:
      return -1e300;
    case 252:
      return 7.5;
    default:
      return x / 251.0;
    }
  }

  /// A target index: the registry's first entries, or an index outside it.
  int Target(std::uint8_t x, int count)
  {
    return x >= 0xF0 ? (x == 0xFF ? -1 : count + x) : x % (count + 1);
  }

  void CheckState(Plugin& plugin)
  {
    for (int i = 0; i < plugin.GetParameterCount(); ++i)
    {
      double const v = plugin.GetParameter(i)->GetParameterEdited();
      Check(std::isfinite(v) && v >= 0.0 && v <= 1.0);
    }
    Check(plugin.HeldNoteCount >= 0);
    Check(plugin.SelectedChannel >= -1 && plugin.SelectedChannel <= 15);
    MAudioPlugin::MIDIQueue& queue = plugin.GetMIDIQueue();
    Check(queue.GetCount() <= MAudioPlugin::MIDIQueueLimit);
    for (int i = 0; i < queue.GetCount(); ++i)
    {
      // Only the mappings queue here (the stream is delivered directly): each a release on a controller number.
      Check((queue[i].status & 0xF0) == 0xB0);
      Check(queue[i].data1 <= 127);
      Check(queue[i].data2 == 0);
    }
  }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  constexpr size_t Header = 1 + 4 + 6 * MappingCount + 7 * MappingCount;
  if (size < Header)
    return 0;
  MFuzzSupport::SilenceAlerts();
  MAudioPluginNullInterface host;
  Plugin& plugin = *new Plugin; // owned by the interface
  host.SetPlugin(plugin, "Fuzz");
  host.SetSampleRate(8000.0);
  host.SetChannels(2, 2);
  host.Setup(false);
  plugin.Sleeping = 0;
  int const count = plugin.GetParameterCount();

  uint8_t const* b = data;
  plugin.ControllersEnabled = b[0] & 1;
  plugin.NoteControllersEnabled = b[0] >> 1 & 1;
  plugin.SingleChannel = b[0] >> 2 & 1;
  for (int i = 0; i < 4; ++i)
    plugin.MainControllers[std::size_t(i)] = b[1 + i];
  b += 5;
  for (int i = 0; i < MappingCount; ++i, b += 6)
  {
    MAudioPlugin::MController& m = plugin.Controllers.GetItem(i);
    m.Enabled.SetParameterEdited(b[0] & 1);
    m.Toggle = b[0] >> 1 & 1;
    m.Trigger = b[0] >> 2 & 1;
    m.Interpolated = b[0] >> 3 & 1;
    m.Invert.SetParameterEdited(b[0] >> 4 & 1);
    m.Controller.Value.SetIndex(b[1] < 200 ? b[1] % 140 : b[1]); // mostly the table's first sources
    m.Channel = b[2] % 18;
    m.TargetIndex = Target(b[3], count);
    m.Value.SetEditedAndProcessing((b[4] & 15) / 15.0);
    m.MaxValue.SetEditedAndProcessing((b[4] >> 4) / 15.0);
    m.Range.SetEditedAndProcessing((b[5] & 15) / 15.0);
    m.FullRange = (b[5] >> 4) % 7;
  }
  for (int i = 0; i < MappingCount; ++i, b += 7)
  {
    MAudioPlugin::MNoteController& n = plugin.NoteControllers.GetItem(i);
    n.Enabled.SetParameterEdited(b[0] & 1);
    n.FONR = b[0] >> 1 & 1;
    n.Mode = static_cast<MNoteControllerMode::Enum>((b[0] >> 2) % 13);
    n.Channel = b[1] % 18;
    n.Note = int(b[2]) - 64;
    n.NoteMin = int(b[3]) - 64;
    n.NoteMax = b[4] >= 250 ? n.NoteMin : int(b[4]) - 64;
    n.Shift.Value.SetValue(int(b[5] % 97) - 48);
    n.TargetIndex = Target(b[6], count);
    n.Value.SetEditedAndProcessing((b[5] & 7) / 7.0);
    n.MaxValue.SetEditedAndProcessing((b[6] & 7) / 7.0);
  }

  constexpr int Samples = 64;
  std::vector<float> buffers(4 * Samples, 0.5f);
  float* in[2] = {buffers.data(), buffers.data() + Samples};
  float* out[2] = {buffers.data() + 2 * Samples, buffers.data() + 3 * Samples};
  for (size_t at = Header; at + 4 <= size; at += 4)
  {
    uint8_t const* e = data + at;
    switch (e[3] & 3)
    {
    case 0:
    {
      char const message[4] = {char(e[0]), char(e[1]), char(e[2]), 0};
      plugin.ProcessMIDIEvent(0, message);
      break;
    }
    case 1:
      plugin.ProcessMIDIController(0, 0.0, char(e[0] & 15), char(e[1]), Hostile(e[2]));
      break;
    case 2:
    {
      MMIDINoteParams note;
      note.channel = char(e[0]);
      note.note = static_cast<signed char>(e[1]);
      note.kind = char(e[2] >> 6);
      note.velocity = Hostile(e[2]);
      plugin.ProcessNote(note);
      break;
    }
    default:
      if (e[2] & 1)
        plugin.ProcessPitchBend(0, 0.0, char(e[0] & 15), Hostile(e[1]) * 2.0 - 1.0);
      else
      {
        MMIDINoteParams pressure;
        pressure.channel = char(e[0]);
        pressure.note = -1;
        pressure.kind = 2;
        pressure.velocity = Hostile(e[1]);
        plugin.ProcessAftertouch(pressure);
      }
      break;
    }
    CheckState(plugin);
    if (e[3] & 4)
    {
      MRealtimeThread::Scope marked;
      host.ProcessAudio(in, out, Samples);
      CheckState(plugin);
    }
  }
  for (int block = 0; block < 40; ++block)
  {
    MRealtimeThread::Scope marked;
    host.ProcessAudio(in, out, Samples);
  }
  CheckState(plugin);
  for (float const x : buffers)
    Check(std::isfinite(x));
  return 0;
}
