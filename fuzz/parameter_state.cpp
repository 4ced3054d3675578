// Fuzz target: a host state chunk or preset read from arbitrary bytes (any stored form) and loaded into a plug-in
// holding one parameter of every stored class, modulation included. Loading either succeeds or throws MException;
// every value then lies in its range (never NaN), and saving and loading again gives the same values. The
// modulation's rows and items (counts, source names, amounts, ops, transformations) load within their bounds, and
// evaluating them on a voice gives finite values and positions inside 0..1.
#include "MFuzzTree.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/system/MException.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterDouble.h"
#include "parameters/MParameterEnum.h"
#include "parameters/MParameterFrequency.h"
#include "parameters/MParameterInt.h"
#include "plugin/MPlugin.h"
#include "plugin/modulation/MModulationManager.h"
#include "plugin/modulation/MModulationProcessor.h"
#include "values/MValuePercentsF.h"
#include "values/MValueUnits.h"

#include <cmath>
#include <cstdint>

using MFuzzSupport::Check;

namespace
{

  // Runs each decodable input through a load, check, save and reload cycle. The entry point turns
  // the bytes into an item tree, loads it into a freshly built Plugin, and lets CheckValues test
  // the parameters and run the modulation attached to Mix. It then saves that plug-in into a new
  // tree, loads this into a second Plugin and compares the two field by field. Both directions go
  // through the one Store method, with the flags choosing between them.
  char const* const Names[] = {"Low", "Mid", "High"};

  /// A source of a fixed value; the second one also streams a ramp.
  struct Source : MModulationSource
  {
    // The flag decides how the source reports itself: Velocity answers true from
    // IsConstantForBlock, Env answers false. Both return 0.75 as their block value.
    Source(char const* name, bool constant)
    {
      Name = MStringT<60>(name);
      SourceFlags = constant ? Constant : 0;
    }
    bool IsConstantForBlock(MVoiceInfo const&, void*, int) const noexcept override { return SourceFlags != 0; }
    double GetValueForBlock(MVoiceInfo const&, void*, MParameter*, int, bool) const noexcept override { return 0.75; }
    // The ramp starts at 0 and stays below 1: with a count of 64 the last value is 63/64 =
    // 0.984375. A count of 0 writes nothing and never reaches the division.
    void GenerateStream(MVoiceInfo const&, void*, MParameter*, float* out, int count) const noexcept override
    {
      for (int i = 0; i < count; ++i)
        out[i] = float(i) / float(count);
    }
  };

  struct Plugin
  {
    // Declared first, so it is built before the parameters that receive its address and destroyed
    // after them.
    MPlugin Host{MPluginCreateParams("Fuzz", "")};
    Source Env{"Env 1", false};
    Source Velocity{"Velocity", true};
    MModulationManager Manager;
    MParameterGroup Group;
    MParameterDoubleT<MValuePercents> Mix;
    MParameterDoubleT<MValuePercentsF, float> Level;
    MParameterFrequency_StoreLogT<MParameterDoubleT<MValueMinOffT<MValueScaleLogT<MValueFrequencyLinear>>>> Cutoff;
    MParameterIntT<MValueNumber<int, int, 1, 0>> Order;
    MParameterEnumT<int> ByName;
    MParameterEnumT<int> ByIndex;
    MParameterBool Bypass;

    Plugin()
    {
      Group.SetG(&Host, "Main", "Main", "", 0, 1);
      Mix.SetD(&Host, "Mix", "Mix", "");
      Level.SetD(&Host, "Level", "Level", "");
      Cutoff.Value.SetDefaultValue(1000.0);
      Cutoff.SetD(&Host, "Cutoff", "Cutoff", "");
      Order.Value.SetRange(-5, 5);
      Order.SetI(&Host, "Order", "Order", "", 0);
      // The count must match the array, and CheckValues repeats it as the upper bound: valid
      // indices are 0 to 2.
      ByName.Value.SetNames(Names, 3);
      ByName.SetE(&Host, "Band", "Band", "", 1);
      ByIndex.Value.SetNames(Names, 3);
      ByIndex.SetE(&Host, "Shape", "Shape", "", 0);
      // Set after SetE, so this value stands. ByName keeps the options it has after its own SetE,
      // so the two enum parameters can differ in them.
      ByIndex.Options = 0;
      Bypass.SetB(&Host, "Bypass", "Bypass", "", 0, MParameterButtonType::Default, 0);
      Manager.AddSource(Env);
      Manager.AddSource(Velocity);
      Manager.AnalogDrift = true;
      // Follows the AddSource calls, so Manager already holds both sources. Modulation()
      // dereferences the processor of Mix and so depends on this call.
      Mix.EnableModulation(Manager);
    }

    // Casting to a reference throws std::bad_cast if the processor is of another type, so a
    // mismatch cannot pass unnoticed.
    MModulationProcessor& Modulation() { return dynamic_cast<MModulationProcessor&>(*Mix.GetModulationProcessor()); }

    void Store(MXmlItem& item, unsigned char flags)
    {
      MXmlStore store(flags, item);
      Host.Store(store);
    }

    // NaN fails here without a test of its own, because every comparison with it is false. Edited
    // and processing values are checked separately, as one may be in range while the other is not.
    template<class P>
    static void CheckRange(P const& p)
    {
      double edited = double(p.GetEditedValue());
      double processing = double(p.GetProcessingValue());
      double minimum = double(p.Value.GetMinimum()), maximum = double(p.Value.GetMaximum());
      Check(edited >= minimum && edited <= maximum && processing >= minimum && processing <= maximum);
    }

    void CheckValues()
    {
      CheckRange(Mix);
      CheckRange(Level);
      CheckRange(Cutoff);
      Check(Order.Value.GetValue() >= -5 && Order.Value.GetValue() <= 5);
      Check(ByName.Value.GetIndex() >= 0 && ByName.Value.GetIndex() < 3);
      Check(ByIndex.Value.GetIndex() >= 0 && ByIndex.Value.GetIndex() < 3);
      Check(Bypass.State == 0 || Bypass.State == 1);
      MModulationProcessor& m = Modulation();
      Check(m.SourceCount >= 0 && m.SourceCount <= 4);
      Check(m.Domain >= 0 && m.Domain <= 1);
      for (int r = 0; r < 4; ++r)
      {
        Check(m.RowItemCounts[r] >= 0 && m.RowItemCounts[r] <= 4);
        // Rows past SourceCount must be empty: with SourceCount 2, rows 2 and 3 must have a count
        // of 0.
        Check(r < m.SourceCount || m.RowItemCounts[r] == 0);
        for (int k = 0; k < 4; ++k)
        {
          auto& item = m.GetData().Rows[r][k];
          Check(item.src >= -1 && item.src < Manager.GetSourceCount());
          // Items fill a row from the front: with a count of 2, slots 0 and 1 name a source and
          // slots 2 and 3 hold -1. The op and amount are checked in unused slots too.
          Check(k < m.RowItemCounts[r] ? item.src >= 0 : item.src == -1);
          Check(item.op >= 0 && item.op < MModulationProcessorOp::Count);
          CheckRange(item.x);
        }
      }
      CheckRange(m.GetAnalogDrift());
      // CheckRange needs the concrete type. The cast is not verified at run time, so GetDepth()
      // must really return a MModulationDepthParameter.
      CheckRange(static_cast<MModulationDepthParameter&>(m.GetDepth()));

      // Whatever was loaded evaluates to finite values and keeps positions in range.
      MModulationManagerVoice records(Manager.GetSourceCount());
      records.SetActive(0, true);
      records.SetActive(1, true);
      MVoiceInfo voice;
      voice.ModulationVoice = &records;
      // A constant, so an input meets the same value on every run.
      voice.Random = 12345;
      float positions[64];
      for (float& p : positions)
        p = 0.5f;
      records.BeginBlock();
      m.GenerateModulation(voice, positions, 64);
      for (float p : positions)
        Check(p >= 0.0f && p <= 1.0f);
      // This overload takes no position, so its result need only be finite; the one below starts
      // from position 0.5 and must stay inside 0..1.
      Check(std::isfinite(m.GetModulationValue(voice, 64)));
      double const q = m.GetModulationValue(0.5, voice, 64);
      Check(q >= 0.0 && q <= 1.0);
    }
  };
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  MXmlItem tree;
  if (!MFuzzSupport::LoadTree(data, size, tree))
    return 0;
  // Built anew for each input, so no parameter value carries over from the previous one.
  Plugin plugin;
  try
  {
    plugin.Store(tree, 0);
  }
  catch (MException const&)
  {
    // Only MException counts as a refusal; any other exception leaves the function. A plug-in
    // whose load was refused is not checked further.
    return 0;
  }
  // Runs before the save, so the round trip also covers whatever evaluating the modulation left in
  // the plug-in.
  plugin.CheckValues();

  MXmlItem saved("settings");
  plugin.Store(saved, MXmlStore::Saving);
  Plugin again;
  // Outside the try block on purpose of the contract: a state the plug-in saved itself must load,
  // and an exception here is not taken as a refusal.
  again.Store(saved, 0);
  // Values within 1e-10 of the default are not written and load as the default.
  Check(std::fabs(again.Mix.GetEditedValue() - plugin.Mix.GetEditedValue()) < 1e-10);
  Check(std::fabs(double(again.Level.GetEditedValue()) - double(plugin.Level.GetEditedValue())) < 1e-10);
  // Stored as log10 Hz and turned back: equal within rounding, ends exact.
  Check(std::fabs(again.Cutoff.GetEditedValue() - plugin.Cutoff.GetEditedValue()) <=
        1e-9 * plugin.Cutoff.GetEditedValue() + 1e-10);
  Check(again.Order.Value.GetValue() == plugin.Order.Value.GetValue());
  Check(again.ByName.Value.GetIndex() == plugin.ByName.Value.GetIndex());
  Check(again.ByIndex.Value.GetIndex() == plugin.ByIndex.Value.GetIndex());
  Check(again.Bypass.State == plugin.Bypass.State && again.Group.State == plugin.Group.State);
  Check(again.Mix.GetModulationProcessor()->SourceCount == plugin.Mix.GetModulationProcessor()->SourceCount);
  Check(again.Mix.GetModulationProcessor()->Circular == plugin.Mix.GetModulationProcessor()->Circular);
  Check(again.Mix.GetModulationProcessor()->Enabled == plugin.Mix.GetModulationProcessor()->Enabled);
  MModulationProcessor& a = again.Modulation();
  MModulationProcessor& b = plugin.Modulation();
  Check(a.Domain == b.Domain && a.TransformationEnabled == b.TransformationEnabled);
  for (int r = 0; r < 4; ++r)
  {
    // Equal counts carry the 0..4 bound that CheckValues established for the first plug-in over to
    // the second, which keeps the item loop inside the row.
    Check(a.RowItemCounts[r] == b.RowItemCounts[r] && a.GetData().UpAndDown[r] == b.GetData().UpAndDown[r]);
    for (int k = 0; k < a.RowItemCounts[r]; ++k)
    {
      auto& x = a.GetData().Rows[r][k];
      auto& y = b.GetData().Rows[r][k];
      Check(x.src == y.src && x.op == y.op && x.invert == y.invert);
      // For Transformation only presence is compared, not content.
      Check(x.TransformationEnabled == y.TransformationEnabled && bool(x.Transformation) == bool(y.Transformation));
      Check(std::fabs(x.x.GetEditedValue() - y.x.GetEditedValue()) < 1e-10);
    }
  }
  return 0;
}
