/*
 * Builds a modular plug-in from two embedded XML trees: a definition, parsed in the constructor,
 * and a settings tree that fills the module graph during initialization. The definition stays in
 * CustomData, where the feature, parameter and initialization steps read their counts, switches,
 * stored modules and ceiling parameter from it. Session state goes through one routine for both
 * saving and loading, which adds bypass, oversampling, preset names, chosen modules and the A and
 * B value arrays. The storage flags set by the definition's ignore list are applied again after
 * each graph load, because such a load overwrites them.
 */
#include "modular/MCustomPlugin.h"

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlStore.h"
#include "modular/MProductData.h"
#include "modular/MProductInfo.h"
#include "kernel/system/MException.h"
#include "kernel/text/MStringFormatter.h"
#include "parameters/MParameterDoubleBase.h"
#include "plugin/MAudioPluginAvoidInitializeParameters.h"
#include "plugin/MCustomPluginData.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
  // Replaces the built-in definition for every plug-in constructed while it is set. Only the
  // pointer is kept, so the bytes must stay alive and unchanged as long as constructions may read
  // them.
  unsigned char const* definitionBytes = nullptr;
  std::size_t definitionSize = 0;

  void LoadEmbedded(MXmlItem& tree, unsigned char const* bytes, std::size_t size)
  {
    MMemoryStream stream;
    stream.Write(bytes, static_cast<long long>(size));
    // Writing leaves the position at the end, so without this rewind the parser would start behind
    // the data.
    stream.Seek(0, MStream::FromStart);
    tree.Load(stream);
  }
}

MAudioPlugin* MAudioPlugin::CreatePlugin(MPluginCreateParams& params)
{
  // The message names the module, then the exception goes on, so a caller gets either a plug-in or
  // an exception, not null. Exceptions of other types pass without the message.
  try
  {
    return new MCustomPlugin(params);
  }
  catch (MException const& e)
  {
    MStringT<60> text("Could not create plugin ");
    text << params.ModuleID << MStringT<60>(".\n\nError: ") << e.GetMessage();
    MShowFatalError(text);
    throw;
  }
}

MCustomPlugin::MCustomPlugin(MPluginCreateParams& params) : Tessarin1Plugin(params)
{
  m_ceiling = nullptr;
  // Host adapters never run voices on the product, which never sets the instrument flag: no voice pools.
  voicesFromCaller = false;
  InitializePluginID(MStringT<60>(MProductInfo::Name), MStringT<60>());
  // Must come before anything that touches CustomData, including the update on the next line and
  // both parses below.
  InstallCustomData(std::make_unique<MCustomPluginData>());
  CustomUpdateSelectedBValues();
  if (definitionBytes)
    LoadEmbedded(*CustomData, definitionBytes, definitionSize);
  else
    LoadEmbedded(*CustomData, CustomPluginDefinition, CustomPluginDefinitionSize);
  // Derived from the parsed tree, so it has to follow the load; LoadDefinition repeats this step
  // whenever the tree is replaced.
  GetOwnRecord().Definition.Load(*CustomData);
}

// Affects only plug-ins constructed later; existing ones keep the tree they parsed. Passing null
// returns to the built-in definition, whatever size is given.
void MCustomPlugin::SetDefinitionBytes(unsigned char const* bytes, std::size_t size) noexcept
{
  definitionBytes = bytes;
  definitionSize = bytes ? size : 0;
}

MCustomPlugin::~MCustomPlugin() = default;

void MCustomPlugin::LoadDefinition(MXmlItem const& definition)
{
  // The cast assigns just the XML part of CustomData, so the A and B values, preset names and
  // other members survive. Counts and flags already taken from the old tree do not change here;
  // they follow when the initialization steps run again.
  static_cast<MXmlItem&>(*CustomData) = definition;
  GetOwnRecord().Definition.Load(*CustomData);
}

MXmlItem const& MCustomPlugin::GetDefinition() const noexcept
{
  return *CustomData;
}

int MCustomPlugin::GetDefinitionInt(char const* name, int absent) const
{
  return CustomData->GetInt(name, absent);
}

int MCustomPlugin::GetMaxOversamplingExponent() const noexcept
{
  return CustomData->OversamplingValue.GetMaximum();
}

int MCustomPlugin::MaxOversamplingExponent(int m) noexcept
{
  return HighestOversamplingExponent(m);
}

void MCustomPlugin::InitializePluginFeatures()
{
  // The base goes first, since the assignments below must override what it sets.
  Tessarin1Plugin::InitializePluginFeatures();
  MinChannels = 1;
  MaxChannels = 2;
  FeatureSwitches |= OnlyMultiParametersVisible;
  // Hosted inside another plug-in, it offers only its multi-parameters too.
  HostingFlags |= ExposeMultiParametersOnly;
  MultiParameterCount = GetDefinitionInt("multi", 0);
  MultiParameterCountFull = MultiParameterCount;
  LFOCount = GetDefinitionInt("mod", 0);
  ControllerCount = GetDefinitionInt("midi", 0);
  // The flag is written both ways, so a definition without the switch also clears a flag the base
  // may have set.
  if (GetDefinitionInt("resetonpreset", 0) != 0)
    FeatureSwitches |= ResetOnPreset;
  else
    FeatureSwitches &= ~ResetOnPreset;
  InputBuses = GetDefinitionInt("sidechain", 0) != 0 ? 2 : 1;
  InitializeCustomPlugin();
}

void MCustomPlugin::FinalizePluginFeatures()
{
  Tessarin1Plugin::FinalizePluginFeatures();
  ApplyIgnoredMultiParameters();
}

// Parses a comma-separated list of 1-based numbers and takes those multi-parameters out of
// storage. With 8 parameters, "3,5" clears the flags at indexes 2 and 4. Without the item all
// flags stay as they are.
void MCustomPlugin::ApplyIgnoredMultiParameters()
{
  MXmlItem const* ignore = CustomData->GetExistingSubItem(MStringT<60>("ignoremultiparameters"));
  if (!ignore)
    return;
  int const count = MultiParameters.GetCount();
  for (int i = 0; i < count; ++i)
    MultiParameters.GetItem(i).Storable = true;
  MStringT<60> const text = ignore->GetValue().GetString();
  int position = 0;
  int const length = text.GetLength();
  // The comparison includes the length itself, so an empty text or a trailing comma still yields
  // one last entry. That entry parses as 0 and is rejected below.
  while (position <= length)
  {
    // A decimal integer: an optional leading "-", then digits up to the first non-digit; none give 0.
    int sign = 1;
    long long number = 0;
    int i = position;
    if (i < length && text[i] == '-')
    {
      sign = -1;
      ++i;
    }
    // Stopping once the number exceeds the count prevents overflow on long digit runs: with a
    // count of 8, "12345" stops at 12, which already fails the range check.
    while (i < length && text[i] >= '0' && text[i] <= '9' && number <= count)
      number = number * 10 + (text[i++] - '0');
    number *= sign;
    if (number < 1 || number > count)
      throw MException(MStringT<60>(), MStringT<60>("Incorrect ignore multiparameters settings."), 0);
    MultiParameters.GetItem(int(number) - 1).Storable = false;
    MultiParameters.GetItem(int(number) - 1).StorableInPresets = false;
    // Whatever follows the digits is skipped up to the comma, so "3abc,5" reads like "3,5". A
    // space before a digit gives 0 and throws.
    while (position < length && text[position] != ',')
      ++position;
    ++position;
  }
}

void MCustomPlugin::PostProcessParameters()
{
  Tessarin1Plugin::PostProcessParameters();
  int const publicMulti = GetDefinitionInt("publicmulti", 0);
  // The flag is set or cleared on every multi-parameter: with publicmulti 4, indexes 0 to 3 are
  // automatable and the rest are not.
  for (int i = 0; i < MultiParameters.GetCount(); ++i)
    MultiParameters.GetItem(i).Value.SetFlag(MParameter::HostAutomatable, i < publicMulti);
}

void MCustomPlugin::InitializePlugin()
{
  Tessarin1Plugin::InitializePlugin();
  {
    // Lives until the end of this block, so its destructor has run before the ceiling parameter is
    // looked up.
    MAudioPluginAvoidInitializeParameters hold(*this);
    MXmlItem settings;
    LoadEmbedded(settings, CustomPluginSettings, CustomPluginSettingsSize);
    MXmlStore store(0, settings);
    // The qualified call skips this class's own Store, which would also read bypass, A/B and
    // preset names that belong to a session state.
    MAudioPluginModular::Store(store);
    // The loaded multi-parameters carry their own storage flags: the definition's list holds over them.
    ApplyIgnoredMultiParameters();
    // The plug-in starts active whatever bypass state the settings carried.
    SetBypass(0);
    MStringT<60> const latency("latencyreporting");
    if (CustomData->HasAttribute(latency))
      EnableLatencyReporting = CustomData->GetExistingAttribute(latency).GetInt32() != 0;

    // Cleared first so that a repeated initialization does not list the modules twice.
    CustomData->ModulesToStore.Clear();
    MStringT<60> const id("id");
    MStringT<60> const presets("presets");
    for (MXmlItem::IteratorName it(*CustomData, MStringT<60>("storemodule")); ++it;)
    {
      // Held by a unique_ptr because the module lookup throws on an unknown ID; the list receives
      // the pointer only once the entry is complete.
      auto entry = std::make_unique<MModuleToStore>();
      entry->ID = it->HasAttribute(id) ? it->GetExistingAttribute(id).GetString() : MStringT<60>();
      entry->Plugin = &GetModulePluginByID(entry->ID);
      entry->InPresets = it->HasAttribute(presets) ? it->GetExistingAttribute(presets).GetInt32() : 1;
      CustomData->ModulesToStore.Add(entry.release());
    }
    FinalizeCustomPlugin();
  }
  // Looked up in the rebuilt list: the graph load replaced the parameters the list held before.
  m_ceiling = nullptr;
  MStringT<60> const ceiling("CeilingParam");
  if (CustomData->HasAttribute(ceiling))
  {
    int const index = GetParameterByIDIfExists(CustomData->GetExistingAttribute(ceiling).GetString());
    MParameterDoubleBase* parameter =
        index >= 0 && index < GetAutomationCount() ? dynamic_cast<MParameterDoubleBase*>(GetAutomationParameter(index))
                                                   : nullptr;
    // An unknown ID, an index out of range and a parameter of another type all end here. A
    // definition without the attribute is fine: m_ceiling stays null and GetCeiling uses the
    // base's value.
    if (!parameter)
      throw MException(MStringT<60>(), MStringT<60>("Ceiling parameter has not been found."), 0);
    m_ceiling = parameter;
  }
}

MAudioPlugin& MCustomPlugin::GetModulePluginByID(MStringT<60> const& id)
{
  MAudioPlugin* plugin = GetPluginByID(id).plugin;
  if (!plugin)
    throw MException(MStringT<60>(), MStringFormatter(MStringT<60>("Module with id {0} has not been found.")).arg(id), 0);
  return *plugin;
}

double MCustomPlugin::GetCeiling()
{
  if (!m_ceiling)
    return Tessarin1Plugin::GetCeiling();
  double first = 1.0;
  // Needed only as the second output of the call; its result is dropped.
  double second = 0.0;
  m_ceiling->ProcessGainParameter(1, first, second, 1.0);
  return first;
}

void MCustomPlugin::StoreCustomPluginBaseSettings(MXmlStore& store)
{
  MAudioPluginModular::Store(store);
  // Each multi-parameter loads its own storage flags: the definition's ignore list holds over them.
  if (store.IsLoading())
    ApplyIgnoredMultiParameters();
}

void MCustomPlugin::Store(MXmlStore& store)
{
  try
  {
    // When a load fails midway, the fields read before the failure keep their new values and later
    // ones their old, so the order inside StoreState decides what survives.
    StoreState(store);
  }
  catch (MException const&)
  {
    // A load keeps what it read. A save that stopped would hand the host a truncated state as whole: its caller
    // hears of it.
    if (store.IsSaving())
      throw;
  }
  catch (...)
  {
    MReportSystemException(MStringT<60>("CustomPlugin::Store"));
  }
}

void MCustomPlugin::StoreState(MXmlStore& store)
{
  MCustomPluginData& data = *CustomData;
  bool const saving = store.IsSaving();
  MXmlItem& item = store.GetItem();

  char bypass = Bypass.GetState() != 0 ? 1 : 0;
  store.Store("Bypass", bypass, 0);
  if (!saving)
    SetBypass(bypass);

  // Goes through a local so that the raw stored number never reaches OversamplingValue: a stored
  // -3 becomes 0, and 40 becomes the highest storable exponent.
  int exponent = data.OversamplingValue.GetValue();
  store.Store("Oversampling", exponent, 0);
  if (!saving)
  {
    // A damaged chunk must not ask for 2^40 times the buffers: only what the oversampler offers. The definition's
    // highest does not limit a stored choice.
    data.OversamplingValue.SetValue(std::clamp(exponent, 0, HighestStoredOversamplingExponent));
  }
  CustomUpdateOversampling(0);

  char side = data.ABIndex == 1 ? 1 : 0;
  store.Store("AB", side, 0);
  if (!saving)
    data.ABIndex = side == 1 ? 1 : 0;
  CustomUpdateSelectedBValues();

  if (HasFeatureSwitch(ResizableEditor))
  {
    MStringT<60> const key("EditorSize2");
    if (saving)
      item.SetAttribute(key, MVariant(MStringT<60>(
                                 MStringFormatter(MStringT<60>("{0.6},{1.6}")).arg(EditorSize.x).arg(EditorSize.y))));
    else if (item.HasAttribute(key))
    {
      MStringT<60> const text = item.GetExistingAttribute(key).GetString();
      int width = 0;
      int height = 0;
      MStringScanner scan(MStringT<60>("{0},{1}"), text);
      scan.arg(width).arg(height);
      // The second pattern accepts a semicolon, as in "800;600". Both numbers are zeroed first
      // because the failed scan may already have filled the width.
      if (scan.GetPlaceholdersReached() != 2)
      {
        width = height = 0;
        MStringScanner second(MStringT<60>("{0};{1}"), text);
        second.arg(width).arg(height);
      }
      EditorSize = MVector2DT<int>(width, height);
    }
  }

  bool const folders = data.IsEnablePresetFolders() != 0;
  char const* const sides[2] = {"A", "B"};
  for (int i = 0; i < data.PresetIDs.GetCount(); ++i)
  {
    // The first preset slot has no suffix, so its keys are "PresetNameA" and "PresetNameB"; a slot
    // with ID "X" uses "PresetNameAX" and "PresetNameBX".
    MStringT<60> const suffix = i == 0 ? MStringT<60>() : data.PresetIDs.GetItem(i);
    auto text = [&](char const* base, int s, MStringList& list)
    {
      if (i >= list.GetCount())
        return;
      MStringT<60> key(base);
      key << MStringT<60>(sides[s]) << suffix;
      MStringT<60>& value = list.GetItem(i);
      if (saving)
      {
        // Empty names are not written, and loading turns a missing attribute into an empty name,
        // which also removes a name left from the previous state.
        if (!value.IsEmpty())
          item.SetAttribute(MStringAndHashT<24>(key), MVariant(value));
      }
      else
        value = item.HasAttribute(key) ? item.GetExistingAttribute(key).GetString() : MStringT<60>();
    };
    if (folders)
    {
      text("PresetFolder", 0, data.PresetFolders[0]);
      text("PresetFolder", 1, data.PresetFolders[1]);
    }
    text("PresetName", 0, data.PresetNames[0]);
    text("PresetName", 1, data.PresetNames[1]);
  }

  CustomStoreModules(store, data.ModulesToStore);
  // Has to precede the two LoadArray calls, which write the arrays as they stand. Loading runs the
  // other way: the arrays are filled first and copied back afterwards.
  if (saving)
    CustomCopyMultiToAB();
  LoadArray(store, MStringT<60>("a"), 0);
  LoadArray(store, MStringT<60>("b"), 1);
  if (!saving)
    CustomCopyABToMulti(0);
  data.ABBothSet = 1;
}

// Works in both directions despite its name: saving writes the whole array as raw 8-byte doubles,
// loading reads them back and repairs gaps.
void MCustomPlugin::LoadArray(MXmlStore& store, MStringT<60> const& name, int side)
{
  MStaticList<double, 0>& values = CustomData->ABValues[side == 1 ? 1 : 0];
  MXmlItem& item = *store.GetItem().GetSubItem(name);
  int const n = values.GetCount();
  if (store.IsSaving())
  {
    item.SetValue(values.GetData(), (long long)n * 8, 1);
    return;
  }
  int const copied = n > 0 ? item.GetValue(values.GetData(), n * 8, 1, 2) : 0;
  // Counts only complete doubles: 20 bytes copied give 2, so a half-read third value is replaced
  // below if it lies within the public range.
  int const k = copied / 8;
  // The public count comes from the definition, so it is bounded on both sides: a negative one
  // repairs nothing, and one above the array size stops at its end.
  int const count = std::min(std::max(CustomData->GetPublicMulti(), 0), n);
  for (int i = 0; i < count; ++i)
    // Entries the state does not hold, and non-finite ones (a damaged chunk), start from the current values.
    if (i >= k || !std::isfinite(values[i]))
      values[i] = i < MultiParameters.GetCount() ? double(MultiParameters.GetItem(i).Value.GetEditedValue()) : 0.0;
}
