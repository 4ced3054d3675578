// Fuzz target: a host state chunk handed to the host interface. LoadSettings either applies it (every value then in
// range and never NaN, and a saved chunk loads back to the same values) or refuses it with an error shown, leaving
// the plug-in as it was. Each input goes to a whole-state plug-in and to one whose state is its multi-parameters
// alone, whose values must then be in range as well, and to a whole-state plug-in with a side-chain input; one the
// first refuses is refused by the reading the three share, and goes no further.
//
// The plug-ins are made once per process and put back after every input that changed them: the state each saved
// when made is loaded again where it now saves another one, and the two parameters set to their first values, and
// a multi-parameter plug-in into which an input loaded a whole state gets its whole state as made back, so each
// input meets them as made.
// Seeds include chunks the plug-ins saved themselves (the target writes them again when VH_FUZZ_SEEDS names a
// folder).
#include "MFuzzObserve.h"
#include "MFuzzSupport.h"
#include "data/buffers/MBuffer.h"
#include "data/streams/MMemoryStream.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterDouble.h"
#include "platform/windowsystem/MPlatformAlert.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/MAudioPluginInterface.h"
#include "values/MValueUnits.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
  using MFuzzSupport::Check;

  struct Plugin : MAudioPlugin
  {
    MParameterDoubleT<MValuePercents> Mix;
    MParameterBool Switch;
    Plugin(bool multiParametersOnly, int inputs) : MAudioPlugin(MPluginCreateParams("Fuzz Chunk", ""))
    {
      LFOCount = 2; // the modulators' sections are read too
      InputBuses = inputs; // with a side-chain input the modulators read their "SideChain" switch
      if (multiParametersOnly)
        HostingFlags |= MultiParametersOnlyState;
      Mix.SetD(this, "Mix", "Mix", "");
      Switch.SetB(this, "Switch", "Switch", "", 0, MParameterButtonType::Default, 0);
    }
  };

  using Interface = MAudioPluginNullInterface;

  int alerts = 0;

  bool MultiParametersInRange(MAudioPlugin& plugin)
  {
    for (int i = 0; i < plugin.MultiParameters.GetCount(); ++i)
    {
      auto const& value = plugin.MultiParameters.GetItem(i).Value;
      double const v = double(value.GetProcessingValue());
      if (!(v >= double(value.Value.GetMinimum()) && v <= double(value.Value.GetMaximum())))
        return false;
    }
    return true;
  }

  MBuffer Copy(MMemoryStream const& stream)
  {
    MBuffer buffer;
    buffer.Allocate(stream.GetSize());
    if (stream.GetSize() > 0)
      std::memcpy(buffer.GetData(), stream.GetData(), std::size_t(stream.GetSize()));
    return buffer;
  }

  bool Same(MMemoryStream const& stream, MBuffer const& buffer)
  {
    return stream.GetSize() == buffer.GetSize() &&
           (buffer.GetSize() == 0 || std::memcmp(stream.GetData(), buffer.GetData(), std::size_t(buffer.GetSize())) == 0);
  }

  /// A plug-in bound to its interface, with the state it saved when made. One whose state is its multi-parameters
  /// alone also keeps its whole state as made: a chunk without multi-parameter values loads whole into it, and the
  /// multi-parameter state would not put that back.
  struct Instance
  {
    Interface host;
    Plugin* plugin;
    bool multiParametersOnly;
    MBuffer made;
    MBuffer whole;

    Instance(bool multiOnly, int inputs) : plugin(new Plugin(multiOnly, inputs)), multiParametersOnly(multiOnly)
    {
      host.SetPlugin(*plugin, "VST");
      plugin->Mix.SetParameterEdited(0.375);
      MMemoryStream chunk;
      Check(host.SaveSettings(chunk));
      made = Copy(chunk);
      if (multiParametersOnly)
      {
        Whole(true);
        MMemoryStream all;
        Check(host.SaveSettings(all));
        whole = Copy(all);
        Whole(false);
      }
    }

    /// The plug-in saves and loads its whole state while `on`.
    void Whole(bool on)
    {
      if (on)
        plugin->HostingFlags &= ~MAudioPlugin::MultiParametersOnlyState;
      else
        plugin->HostingFlags |= MAudioPlugin::MultiParametersOnlyState;
    }

    /// `saved`: the state the plug-in saved last, where nothing changed it since (saved again otherwise).
    void Reset(MMemoryStream const* saved = nullptr)
    {
      // Saving costs a fraction of loading: a plug-in that saves the state it saved when made keeps it.
      MMemoryStream before;
      if (!saved)
      {
        Check(host.SaveSettings(before));
        saved = &before;
      }
      if (!Same(*saved, made))
        Check(host.LoadSettings(made));
      // Not part of a multi-parameter state.
      plugin->Mix.SetParameterEdited(0.375);
      plugin->Switch.SetState(0);
      if (!multiParametersOnly)
        return;
      // Most inputs change the multi-parameters alone, which the state above put back; saving costs a fraction of
      // loading.
      Whole(true);
      MMemoryStream now;
      Check(host.SaveSettings(now));
      if (!Same(now, whole))
      {
        Check(host.LoadSettings(whole));
        MMemoryStream again;
        Check(host.SaveSettings(again));
        // A reload that leaves the state otherwise would carry this input into the next one.
        Check(Same(again, whole));
      }
      Whole(false);
    }
  };

  /// The plug-in an input is loaded into, and the one its saved chunk is loaded back into.
  struct Setting
  {
    bool multiParametersOnly;
    Instance first, again;
    Setting(bool multiOnly, int inputs) : multiParametersOnly(multiOnly), first(multiOnly, inputs), again(multiOnly, inputs)
    {
    }
  };

  /// Which of the setting's plug-ins took a state: those are put back afterwards (a refused load leaves its plug-in
  /// as it was, which the checks see).
  struct Touched
  {
    bool first = false;
    bool again = false;
    /// What the first plug-in saved after its load, which nothing changes before it is put back.
    MMemoryStream firstSaved;
  };

  /// With VH_FUZZ_SEEDS naming a folder: the chunks each setting's plug-in saves with its parameters at a few
  /// values, one file each.
  void WriteSeeds(Setting* const (&settings)[3])
  {
    char const* folder = std::getenv("VH_FUZZ_SEEDS");
    if (!folder)
      return;
    for (int which = 0; which < 3; ++which)
    {
      Instance& instance = settings[which]->first;
      int const values[][2] = {{0, 0}, {80, 1}, {100, 1}};
      for (auto const& value : values)
      {
        instance.plugin->Mix.SetParameterEdited(value[0] / 100.0);
        instance.plugin->Switch.SetState(char(value[1]));
        MMemoryStream chunk;
        Check(instance.host.SaveSettings(chunk));
        std::string const path = std::string(folder) + "/saved_" + std::to_string(which) + "_" + std::to_string(value[0]);
        if (std::FILE* file = std::fopen(path.c_str(), "wb"))
        {
          std::fwrite(chunk.GetData(), 1, std::size_t(chunk.GetSize()), file);
          std::fclose(file);
        }
      }
      instance.Reset();
    }
  }

  /// False when the chunk was refused.
  bool Exercise(std::uint8_t const* data, std::size_t size, Setting& setting, Touched& touched)
  {
    bool const multiParametersOnly = setting.multiParametersOnly;
    Interface& host = setting.first.host;
    Plugin* plugin = setting.first.plugin;

    MBuffer buffer;
    buffer.Allocate((long long)size);
    if (size > 0)
      std::memcpy(buffer.GetData(), data, size);
    int before = alerts;
    bool loaded = host.LoadSettings(buffer);
    double mix = plugin->Mix.GetEditedValue();
    MFuzzObserve::Value(loaded);
    MFuzzObserve::Value(mix);
    if (!loaded)
    {
      Check(alerts == before + 1);
      Check(mix == 0.375);
      return false;
    }
    touched.first = true;
    Check(std::isfinite(mix) && mix >= 0.0 && mix <= 1.0);
    if (multiParametersOnly)
      Check(MultiParametersInRange(*plugin));

    MMemoryStream& chunk = touched.firstSaved;
    Check(host.SaveSettings(chunk));
    MFuzzObserve::Bytes(chunk.GetData(), std::size_t(chunk.GetSize()));
    Interface& again = setting.again.host;
    Plugin* copy = setting.again.plugin;
    MBuffer saved = Copy(chunk);
    touched.again = true;
    Check(again.LoadSettings(saved));
    if (!multiParametersOnly)
    {
      Check(copy->Mix.GetEditedValue() == mix);
      Check(copy->Switch.GetState() == plugin->Switch.GetState());
      return true;
    }
    // That state holds the multi-parameters alone.
    for (int i = 0; i < plugin->MultiParameters.GetCount(); ++i)
      Check(copy->MultiParameters.GetItem(i).Value.GetProcessingValue() ==
            plugin->MultiParameters.GetItem(i).Value.GetProcessingValue());
    return true;
  }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  static bool quiet = []
  {
    MPlatform::SetAlertHandler([](std::string_view) { ++alerts; });
    return true;
  }();
  (void)quiet;
  // Never destroyed: the plug-ins outlive every input.
  static Setting* const settings[] = {new Setting(false, 1), new Setting(true, 1), new Setting(false, 2)};
  static bool const seeded = []
  {
    WriteSeeds(settings);
    return true;
  }();
  (void)seeded;
  for (Setting* setting : settings)
  {
    Touched touched;
    bool const loaded = Exercise(data, size, *setting, touched);
    MFuzzSupport::Uncounted(
        [&]
        {
          if (touched.first)
            setting->first.Reset(&touched.firstSaved);
          if (touched.again)
            setting->again.Reset();
        });
    // A chunk is read whole before any plug-in's state is involved, and a refusal that leaves the plug-in as it
    // was (the checks above) is that reading's: the other plug-ins would read it again to the same refusal. Most
    // inputs are refused, and the reading is most of what such an input costs.
    if (!loaded)
      break;
  }
  return 0;
}
