// A module slot as its module's MIDI filter: the compiled screen, note probability and the triggers that turn
// note-offs, one controller and the sustain pedal into notes the module plays itself.

#include "kernel/system/MRandom.h"
#include "modular/MAudioPluginModular.h"
#include "platform/clock/MPlatformClock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
  // Decides for each incoming MIDI event what the slot's module gets, and plays extra notes on
  // that module directly. A note-on leaves its time and velocity in the host's tables, and a later
  // note-off reads them to give the note it triggers a velocity. The controller and the pedal are
  // reduced to an on/off state, and only a change of that state can trigger, on one fixed note at
  // full velocity.
  constexpr int TriggerNote = 60;

  std::int64_t NowMilliseconds() noexcept
  {
    return static_cast<std::int64_t>(MPlatform::GetAbsoluteTime() * 1000.0);
  }

  /// 0..1; not a number counts as 0, so no NaN reaches a message byte.
  double Unit(double v) noexcept
  {
    return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
  }

  MMIDINoteParams TriggerRecord(int offset, double time, char channel, bool on) noexcept
  {
    MMIDINoteParams note;
    note.offset = offset;
    note.time = time;
    note.channel = channel;
    note.note = TriggerNote;
    note.kind = on ? 1 : 0;
    note.velocity = 1.0;
    return note;
  }
} // namespace

void MAudioPluginModular::MModularSubPlugin::ApplyMIDIScreen() noexcept
{
  if (!plugin)
    return;
  plugin->channelMask = midiChannelMask;
  // The limits are capped before they narrow to a signed byte: 200 would otherwise turn into -56.
  plugin->lowestNote = static_cast<signed char>(std::min<int>(midiNoteLow, 127));
  plugin->highestNote = static_cast<signed char>(std::min<int>(midiNoteHigh, 127));
  plugin->SetEnabled(midiInputEnabled != 0);
}

double MAudioPluginModular::MModularSubPlugin::RetriggerVelocity(MMIDINoteParams const& noteOff,
                                                                 std::int64_t nowMilliseconds) const noexcept
{
  // A release velocity that came with the event wins unless overridden; one below 1e-5 counts as
  // absent and TVOBy chooses instead.
  if (!TVOOverride && noteOff.velocity >= 1e-5)
    return Unit(noteOff.velocity);
  int const n = noteOff.note;
  switch (TVOBy)
  {
  case MVelocityOffBy::Constant:
    return 1.0;
  case MVelocityOffBy::Length:
  {
    // Held time scaled by the rate; a falling rate counts down from 1.
    double v = TVOIncPerSec * 0.001 * double(nowMilliseconds - host->noteOnTimes[n]);
    // With a rate of -0.5 per second and a key held 500 ms, v is -0.25 and becomes 0.75; past two
    // seconds the sum is negative and Unit holds it at 0.
    if (v < 0.0)
      v += 1.0;
    return Unit(v);
  }
  default:
    return Unit(host->noteOnVelocities[n]);
  }
}

bool MAudioPluginModular::MModularSubPlugin::ProcessNote(MMIDINoteParams& params)
{
  int const n = params.note;
  // The note indexes the host's tables; hosts can deliver any data byte.
  if (n < 0 || n >= MMIDIProcessorBase::NoteCount)
    return false;
  if (TProbability < 0.9999999999)
  {
    std::uint32_t const u = MRand::Global.Next();
    // The largest draw is folded to 0, so r stays below 1.
    double const r = u == 4294967295u ? 0.0 : double(u) / 4294967295.0;
    if (r > TProbability)
      return false;
  }
  if (params.kind != 0)
  {
    // Recorded even when TNoteOn keeps the note from the module, because the note-off may still
    // need both values.
    host->noteOnVelocities[n] = float(params.velocity);
    host->noteOnTimes[n] = NowMilliseconds();
    return TNoteOn != 0;
  }
  if (!TNoteOff || !plugin)
    return true;

  MMIDINoteParams on = params;
  on.kind = 1;
  on.velocity = RetriggerVelocity(params, NowMilliseconds());
  on.noteCount = on.channelCount = 0;
  on.held = false;
  plugin->ProcessNotePerformCore(on, true);

  // The triggered note lasts one second of the module's processing rate.
  double const rate = plugin->SampleRate;
  // Capped before rounding so the result fits an int; an unusable rate gives offset 0.
  int const offset = std::isfinite(rate) && rate > 0.0 ? int(std::lround(std::min(rate, 2147483646.0))) : 0;
  // Note-off status with the channel in the low four bits: channel 2 gives 0x82.
  char message[4] = {static_cast<char>(0x80 | (params.channel & 0x0F)), static_cast<char>(n),
                     static_cast<char>(std::lround(on.velocity * 127.0)), 1};
  plugin->ScheduleMIDIEvent(offset, message);
  return false;
}

bool MAudioPluginModular::MModularSubPlugin::ProcessMIDIController(int offset, double time, char channel,
                                                                   char controller, double value)
{
  if (int(static_cast<unsigned char>(controller)) != TCC)
    return true;
  std::uint8_t const state = value >= 0.5 ? 1 : 0;
  // Values of 0.7 and then 0.9 are the same state, so a moving controller triggers once per
  // crossing of 0.5.
  if (state == lastTriggerCCState)
    return true;
  lastTriggerCCState = state;
  if (!plugin)
    return true;
  if (TCCOn)
  {
    MMIDINoteParams note = TriggerRecord(offset, time, channel, state != 0);
    plugin->ProcessNotePerformCore(note, true);
  }
  // Inverted: this note starts when the value falls below 0.5 and ends when it rises again.
  if (TCCOff)
  {
    MMIDINoteParams note = TriggerRecord(offset, time, channel, value < 0.5);
    plugin->ProcessNotePerformCore(note, true);
  }
  return true;
}

bool MAudioPluginModular::MModularSubPlugin::ProcessSustain(int offset, double time, char channel, bool down, double)
{
  std::uint8_t const state = down ? 1 : 0;
  if (state == lastSustainState)
    return true;
  // Tracked even with both triggers off, so switching one on while the pedal is down plays nothing
  // until the pedal moves.
  lastSustainState = state;
  if ((!TSustainOn && !TSustainOff) || !plugin)
    return true;
  if (TSustainOn)
  {
    MMIDINoteParams note = TriggerRecord(offset, time, channel, down);
    plugin->ProcessNotePerformCore(note, true);
  }
  if (TSustainOff)
  {
    MMIDINoteParams note = TriggerRecord(offset, time, channel, !down);
    plugin->ProcessNotePerformCore(note, true);
  }
  return true;
}
