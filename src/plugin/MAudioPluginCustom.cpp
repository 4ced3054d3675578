// The custom plug-in's data and its operations that need no editor: the definition's counts and preset IDs, the
// A/B compare of the public multi-parameters, the oversampling exponent, the stored modules and preset trees.

#include "data/xml/MXmlStore.h"
#include "kernel/system/MException.h"
#include "kernel/text/MStringFormatter.h"
#include "kernel/threads/MSynchronizer.h"
#include "parameters/MParameterStorage.h"
#include "plugin/MAudioPluginInterface.h"
#include "plugin/MCustomPluginData.h"

#include <algorithm>
#include <type_traits>

namespace
{
  MStringT<60> Trimmed(MStringT<60> const& text)
  {
    int first = 0;
    int last = text.GetLength();
    while (first < last && (text[first] == ' ' || text[first] == '\t' || text[first] == '\r' || text[first] == '\n'))
      ++first;
    while (last > first &&
           (text[last - 1] == ' ' || text[last - 1] == '\t' || text[last - 1] == '\r' || text[last - 1] == '\n'))
      --last;
    return text.GetSubString(first, last - first);
  }

  /// The pieces of a text split at every ",", each trimmed; an empty text gives none.
  MStringList SplitTrimmed(MStringT<60> const& text)
  {
    MStringList pieces;
    if (text.IsEmpty())
      return pieces;
    int start = 0;
    for (int i = 0; i <= text.GetLength(); ++i)
      if (i == text.GetLength() || text[i] == ',')
      {
        pieces.Add(Trimmed(text.GetSubString(start, i - start)));
        start = i + 1;
      }
    return pieces;
  }

  /// A decimal integer: an optional leading "-", then the digits up to the first other character; none give 0.
  int LeadingInteger(MStringT<60> const& text) noexcept
  {
    int i = 0;
    bool negative = false;
    if (i < text.GetLength() && text[i] == '-')
    {
      negative = true;
      ++i;
    }
    long long number = 0;
    for (; i < text.GetLength() && text[i] >= '0' && text[i] <= '9'; ++i)
      number = std::min<long long>(number * 10 + (text[i] - '0'), 2147483647LL);
    return int(negative ? -number : number);
  }

  bool PresetMarked(MXmlItem const& item) noexcept
  {
    MXmlItem const* root = &item;
    while (root->GetParent())
      root = root->GetParent();
    return (root->GetMarkers() & MParameterStorage::PresetMark) != 0;
  }

  void SetSelection(MValueNumber<char, char, 1, 0>& value, bool selected)
  {
    char const wanted = selected ? 1 : 0;
    if (value.GetValue() != wanted)
      value.SetValue(wanted);
    value.SetChanged(true);
  }
} // namespace

// ---- The data ---------------------------------------------------------------------------------------------------

MAudioPlugin::MCustomPluginData::MCustomPluginData()
{
  SetName(MStringT<60>("plugin"));
  AddPresetID(MStringT<60>());
}

MAudioPlugin::MCustomPluginData::~MCustomPluginData() = default;

void MAudioPlugin::MCustomPluginData::AddPresetID(MStringT<60> const& id)
{
  PresetIDs.Add(id);
  PresetFolders[0].Add(MStringT<60>());
  PresetNames[0].Add(MStringT<60>("INIT"));
  PresetFolders[1].Add(MStringT<60>());
  PresetNames[1].Add(MStringT<60>("INIT"));
}

int MAudioPlugin::MCustomPluginData::GetInt(char const* name, int absent) const
{
  MStringT<60> const key(name);
  return HasAttribute(key) ? GetExistingAttribute(key).GetInt32() : absent;
}

int MAudioPlugin::MCustomPluginData::GetPublicMulti() const
{
  return GetInt("publicmulti", 0);
}

int MAudioPlugin::MCustomPluginData::IsEnablePresetFolders() const
{
  return GetInt("presetfolders", 1);
}

int MAudioPlugin::MCustomPluginData::IsShowPresetFolders() const
{
  return GetInt("presetfoldersshow", 0);
}

int MAudioPlugin::MCustomPluginData::GetPresetIDIndex(MStringT<60> const& id) const
{
  for (int i = 0; i < PresetIDs.GetCount(); ++i)
    if (PresetIDs.GetItem(i).Compare(id) == 0)
      return i;
  throw MException(MStringT<60>(), MStringT<60>("Unknown preset ID."), 0);
}

bool MAudioPlugin::MCustomPluginData::HasAnalyzers() const noexcept
{
  for (int i = 0; i < SlotCount; ++i)
    if (Analyzers[i] || Tuners[i])
      return true;
  return false;
}

// ---- Set-up -----------------------------------------------------------------------------------------------------

void MAudioPlugin::InstallCustomData(std::unique_ptr<MCustomPluginData> data)
{
  m_ownedCustomData = std::move(data);
  CustomData = m_ownedCustomData.get();
}

void MAudioPlugin::InitializeCustomPlugin()
{
  MCustomPluginData& data = *CustomData;
  int const n = std::max(data.GetPublicMulti(), 0);
  for (MStaticList<double, 0>& side : data.ABValues)
  {
    side.SetCountZeroIfChanged(n);
    for (int i = 0; i < n; ++i)
      side[i] = 0.0;
  }
  data.OversamplingValue.SetRange(0, HighestOversamplingExponent(data.GetInt("maxoversampling", 8)));
  MStringT<60> const resizable("resizable");
  if (!data.HasAttribute(resizable) || data.GetExistingAttribute(resizable).GetInt32() != 0)
    FeatureSwitches |= ResizableEditor;
  else
    FeatureSwitches &= ~ResizableEditor;
}

int MAudioPlugin::HighestOversamplingExponent(int m) noexcept
{
  // The halvings that take m down to 3 or less, plus one: floor(log2 m), and 0 below 2.
  if (m < 2)
    return 0;
  int n = 0;
  for (;;)
  {
    ++n;
    if (m <= 3)
      return n;
    m /= 2;
  }
}

void MAudioPlugin::FinalizeCustomPlugin()
{
  MCustomPluginData& data = *CustomData;
  MStringT<60> const name("name");
  MStringT<60> const modules("Modules");
  for (MXmlItem::IteratorName it(data, MStringT<60>("presetid")); ++it;)
  {
    MXmlItem& item = *it;
    if (!item.HasAttribute(name))
      throw MException(MStringT<60>(),
                       MStringFormatter(MStringT<60>("Could not find required attribute ({0}).")).arg(name), 0);
    data.AddPresetID(item.GetExistingAttribute(name).GetString());

    auto multis = std::make_unique<MStaticList<int, 0>>();
    MStringList const numbers = SplitTrimmed(item.GetValue().GetString());
    for (int i = 0; i < numbers.GetCount(); ++i)
      if (!numbers.GetItem(i).IsEmpty())
        multis->Add(LeadingInteger(numbers.GetItem(i)) - 1);
    data.PresetIDMultis.Add(multis.release());

    auto list = std::make_unique<MList<MModuleToStore, 0>>();
    MList<MModuleToStore, 0>* added = list.get();
    data.PresetIDModules.Add(list.release());
    MStringList const ids =
        SplitTrimmed(item.HasAttribute(modules) ? item.GetExistingAttribute(modules).GetString() : MStringT<60>());
    for (int i = 0; i < ids.GetCount(); ++i)
    {
      MAudioPlugin& plugin = GetModulePluginByID(ids.GetItem(i));
      auto entry = std::make_unique<MModuleToStore>();
      entry->ID = ids.GetItem(i);
      entry->Plugin = &plugin;
      entry->InPresets = 1;
      added->Add(entry.release());
    }
  }
}

MAudioPlugin& MAudioPlugin::GetModulePluginByID(MStringT<60> const& id)
{
  throw MException(MStringT<60>(), MStringFormatter(MStringT<60>("Module with id {0} has not been found.")).arg(id), 0);
}

// ---- Oversampling and A/B ---------------------------------------------------------------------------------------

void MAudioPlugin::CustomUpdateOversampling(char setup)
{
  SetOversamplingFactor(1 << (CustomData->OversamplingValue.GetValue() & 31));
  if (setup)
    SetupAndUpdateLatency();
}

void MAudioPlugin::CustomUpdateSelectedBValues()
{
  MCustomPluginData& data = *CustomData;
  SetSelection(data.AValue, data.ABIndex == 0);
  SetSelection(data.BValue, data.ABIndex == 1);
}

void MAudioPlugin::CustomCopyMultiToAB()
{
  MCustomPluginData& data = *CustomData;
  int const selected = data.ABIndex == 1 ? 1 : 0;
  MStaticList<double, 0>& side = data.ABValues[selected];
  int const n = std::min(side.GetCount(), MultiParameters.GetCount());
  for (int k = 0; k < n; ++k)
    side[k] = double(MultiParameters.GetItem(k).Value.GetEditedValue());
  if (!data.ABBothSet)
  {
    MStaticList<double, 0>& other = data.ABValues[1 - selected];
    other.SetCountZeroIfChanged(side.GetCount());
    for (int k = 0; k < side.GetCount(); ++k)
      other[k] = side[k];
    data.ABBothSet = 1;
  }
}

void MAudioPlugin::CustomCopyABToMulti(char notifyHost)
{
  MCustomPluginData& data = *CustomData;
  MStaticList<double, 0> const& side = data.ABValues[data.ABIndex == 1 ? 1 : 0];
  int const n = std::min({side.GetCount(), MultiParameters.GetCount(), std::max(data.GetPublicMulti(), 0)});
  for (int k = 0; k < n; ++k)
  {
    MMultiParameter& multi = MultiParameters.GetItem(k);
    if (!multi.Storable)
      continue;
    double const minimum = double(multi.Value.Value.GetMinimum());
    double const maximum = double(multi.Value.Value.GetMaximum());
    multi.Value.SetEditedAndProcessing(std::clamp(side[k], std::min(minimum, maximum), std::max(minimum, maximum)));
    multi.Value.Value.SetChanged(true);
    multi.UpdateAfterLoading();
    if (multi.ControlsMPs || (multi.Mode == MMultiParameterMode::Trigger && multi.Randomizer))
      continue;
    multi.Value.NotifyChanged(1, 0, 1);
    multi.Process(notifyHost != 0, true);
  }
}

// ---- Modules and presets ----------------------------------------------------------------------------------------

void MAudioPlugin::CustomStoreModules(MXmlStore& store, MList<MModuleToStore, 0>& modules)
{
  bool const preset = PresetMarked(store.GetItem());
  for (int i = 0; i < modules.GetCount(); ++i)
  {
    MModuleToStore& module = modules.GetItem(i);
    if ((module.InPresets == 0 && preset) || !module.Plugin)
      continue;
    MXmlStore sub(store, *store.GetItem().GetSubItem(module.ID));
    module.Plugin->Store(sub);
  }
}

void MAudioPlugin::CustomLoadPreset(MXmlItem& item, MStringT<60> const& id)
{
  MCustomPluginData& data = *CustomData;
  UndoStoreSettings(0);
  {
    std::unique_ptr<MLockerT<1>> busy;
    if (HasFeatureSwitch(ResetOnPreset))
      busy = std::make_unique<MLockerT<1>>(GetBusyLock());
    int const index = data.GetPresetIDIndex(id);
    MStaticList<double, 0>* side = &data.ABValues[data.ABIndex == 1 ? 1 : 0];
    MXmlStore store(0, item);
    auto loadModules = [&](MList<MModuleToStore, 0>& modules) { CustomStoreModules(store, modules); };
    bool const own = index >= 1 && index - 1 < data.PresetIDMultis.GetCount();
    if (own)
    {
      loadModules(data.PresetIDModules.GetItem(index - 1));
      MStaticList<int, 0>& multis = data.PresetIDMultis.GetItem(index - 1);
      for (int i = 0; i < multis.GetCount(); ++i)
        if (multis[i] >= 0 && multis[i] < MultiParameters.GetCount())
          MultiParameters.GetItem(multis[i]).LoadValue(item, side, true);
    }
    else
    {
      loadModules(data.ModulesToStore);
      int const n = std::min(data.GetPublicMulti(), MultiParameters.GetCount());
      for (int k = 0; k < n; ++k)
        MultiParameters.GetItem(k).LoadValue(item, side, true);
    }
    if (busy)
      Panic();
  }
  SendAllAutomation();
  if (!Parent && HostInterface)
    HostInterface->NotifyPresetChanged();
}

// ---- The definition's switches ----------------------------------------------------------------------------------

void MPluginShared::DefinitionFlags::Load(MXmlItem const& item)
{
  auto read = [&](char const* name, auto& field, auto absent)
  {
    MStringT<60> const key(name);
    int const value = item.HasAttribute(key) ? item.GetExistingAttribute(key).GetInt32() : int(absent);
    field = static_cast<std::remove_reference_t<decltype(field)>>(value);
  };
  read("OscAutomateStepSequencer", OscAutomateStepSequencer, 0);
  read("OscAutomateCustomShape", OscAutomateCustomShape, 0);
  read("OscAutomateTransform", OscAutomateTransform, 0);
  read("OscAutomateShapeHarmonics", OscAutomateShapeHarmonics, 0);
  read("OscAutomateHarmonics", OscAutomateHarmonics, 0);
  read("ModulatorAutomateShape", ModulatorAutomateShape, 0);
  read("ModularExMods", ModularExMods, 1);
  read("ModularExMPs", ModularExMPs, 0);
  read("FreeformEqAutomateShape", FreeformEqAutomateShape, 0);
  read("DynamicsAutomateCustomShape", DynamicsAutomateCustomShape, 0);
  read("DynamicsAutomateEq", DynamicsAutomateEq, 0);
  read("HollowmereAutomateTaps", HollowmereAutomateTaps, 0);
  read("HollowmereAutomateMPRanges", HollowmereAutomateMPRanges, 0);
  read("PressgardAutomateMPRanges", PressgardAutomateMPRanges, 0);
  read("PressgardAutomateFollowerEq", PressgardAutomateFollowerEq, 0);
  read("PressgardAutomateFollowerTransform", PressgardAutomateFollowerTransform, 0);
  read("PressgardModulators", PressgardModulators, 0);
  read("HollowmereModulators", HollowmereModulators, 0);
  read("SpectralDynamicsAutomateShapes", SpectralDynamicsAutomateShapes, 0);
  read("TransientAutomateShapes", TransientAutomateShapes, 0);
  read("TransformerAutomateShapes", TransformerAutomateShapes, 0);
}
