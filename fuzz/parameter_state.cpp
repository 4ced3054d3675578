// Fuzz target: a host state chunk or preset read from arbitrary bytes (any stored form) and loaded into a plug-in
// holding one parameter of every stored class, modulation included. Loading either succeeds or throws MException;
// every value then lies in its range (never NaN), and saving and loading again gives the same values.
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
#include "values/MValuePercentsF.h"
#include "values/MValueUnits.h"

#include <cmath>
#include <cstdint>

using MFuzzSupport::Check;

namespace
{

  char const* const Names[] = {"Low", "Mid", "High"};

  struct Plugin
  {
    MPlugin Host{MPluginCreateParams("Fuzz", "")};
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
      ByName.Value.SetNames(Names, 3);
      ByName.SetE(&Host, "Band", "Band", "", 1);
      ByIndex.Value.SetNames(Names, 3);
      ByIndex.SetE(&Host, "Shape", "Shape", "", 0);
      ByIndex.Options = 0;
      Bypass.SetB(&Host, "Bypass", "Bypass", "", 0, MParameterButtonType::Default, 0);
      Mix.EnableModulation(*reinterpret_cast<MModulationManager*>(&Host));
    }

    void Store(MXmlItem& item, unsigned char flags)
    {
      MXmlStore store(flags, item);
      Host.Store(store);
    }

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
      Check(Mix.GetModulationProcessor()->SourceCount >= 0);
    }
  };
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  MXmlItem tree;
  if (!MFuzzSupport::LoadTree(data, size, tree))
    return 0;
  Plugin plugin;
  try
  {
    plugin.Store(tree, 0);
  }
  catch (MException const&)
  {
    return 0;
  }
  plugin.CheckValues();

  MXmlItem saved("settings");
  plugin.Store(saved, MXmlStore::Saving);
  Plugin again;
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
  return 0;
}
