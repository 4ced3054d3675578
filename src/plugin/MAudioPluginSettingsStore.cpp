// The instance settings of a plug-in in its stored state: channel mode and surround set-up, bypass, oversampling,
// gain control and limiting, latency reporting, sleep on silence and the main MIDI controllers. Every key is written
// only when it differs from its default and loads its default when absent, so a loaded state never inherits a
// setting from the one before it.

#include "data/xml/MXmlStore.h"
#include "kernel/system/MException.h"
#include "plugin/MAudioPlugin.h"
#include "values/MKeywordResolver.h"

#include <algorithm>
#include <array>

namespace
{
  /// The channel modes as a keyword table.
  struct ChannelModeKeywords
  {
    static constexpr int NamedCount = MChannelMode::Count;
    static constexpr char const* const* Names = MChannelMode::Names;
  };

  /// Deletes `name` from `item` when it holds neither attributes nor sub-items.
  void DeleteIfEmpty(MXmlItem& item, MStringT<60> const& name)
  {
    if (!item.HasSubItem(name))
      return;
    MXmlItem* sub = item.GetSubItem();
    if (sub->GetAttributeCount() == 0 && sub->GetSubItemCount() == 0)
      item.DeleteSubItems(name);
  }
}

int MAudioPlugin::OversamplingIndexOfFactor(int factor) noexcept
{
  if (factor < 2 || factor > MOversamplingFactor::Values[MOversamplingFactor::Count - 1])
    return 0;
  int index = 1;
  while (MOversamplingFactor::Values[index] < factor)
    ++index;
  return index;
}

void MAudioPlugin::MSurroundSettings::Store(MXmlStore& store)
{
  MXmlItem& item = store.GetItem();
  int n = Enabled.GetCount();
  MStringAndHashT<24> enableKey("SurroundChannelsEnable");
  if (store.IsSaving())
  {
    bool anyDisabled = false;
    for (int i = 0; i < n; ++i)
      anyDisabled = anyDisabled || Enabled[i] == 0;
    if (anyDisabled)
    {
      MStringT<60> text;
      for (int i = 0; i < n; ++i)
        text << (Enabled[i] ? "1" : "0");
      item.SetAttribute(enableKey, MVariant(text));
    }
  }
  else if (item.HasAttribute(enableKey))
  {
    // A shorter text leaves the channels beyond it as they are.
    MStringT<60> text = item.GetAttribute().GetString();
    for (int i = 0; i < n && i < text.GetLength(); ++i)
      Enabled[i] = text[i].Code != '0' ? 1 : 0;
  }
  else
    for (int i = 0; i < n; ++i)
      Enabled[i] = 1;

  store.Store("AmbisonicsOrder", AmbisonicsOrder, 0);
  store.Store("AmbisonicsCustomChannels", AmbisonicsCustomChannels, 10);
  if (store.IsLoading())
  {
    // Both index the order table at set-up: a state from elsewhere never reaches past it.
    if (AmbisonicsOrder < 0 || AmbisonicsOrder > 7)
      AmbisonicsOrder = 0;
    AmbisonicsCustomChannels = std::clamp(AmbisonicsCustomChannels, 1, 64);
  }

  MStringT<60> volumesName("SurroundVolume");
  if (store.IsLoading() && !item.HasSubItem(volumesName))
  {
    // Saved only when a volume differs: absent, every channel is at its default. Read through an empty item, as
    // below, this cost a module of a graph load some 7000 instructions.
    for (int i = 0; i < Volumes.GetCount(); ++i)
      Volumes[i] = 1.0;
    return;
  }
  MXmlStore volumes(store, *item.GetSubItem(volumesName));
  volumes.StoreArrayOfTypes(Volumes, MStringT<60>("Channel"), 0, 1.0);
  DeleteIfEmpty(item, volumesName);
}

void MAudioPlugin::StoreGlobal(MXmlStore& store)
{
  try
  {
    MXmlItem& item = store.GetItem();
    bool loading = store.IsLoading();
    int defaultMode = IsSubPlugin() ? MChannelMode::Surround : MChannelMode::LeftRight;
    MStringAndHashT<24> modeKey("ChannelMode");
    if (!loading)
    {
      if (ChannelMode != defaultMode && ChannelMode >= 0 && ChannelMode < MChannelMode::Count)
        item.SetAttribute(modeKey, MVariant(MStringT<60>(MChannelMode::Names[ChannelMode])));
    }
    else if (item.HasAttribute(modeKey))
    {
      // Unknown names load as "Left + Right".
      int mode = MKeywordIndexOf<ChannelModeKeywords>(item.GetAttribute().GetString());
      ChannelMode = static_cast<MChannelMode::Enum>(mode < 1 ? 0 : mode);
    }
    else
      ChannelMode = static_cast<MChannelMode::Enum>(defaultMode);

    if (ChannelMode >= MChannelMode::Surround)
      SurroundSettings.Store(store);
    MStringAndHashT<24> olderKey("EnableSurroundProcessing");
    if (loading && item.HasAttribute(olderKey))
      ChannelMode = item.GetAttribute().GetInt32() != 0 ? MChannelMode::Surround : MChannelMode::LeftRight;
    if (!IsSubPlugin() && ChannelMode >= MChannelMode::Surround && MaxChannels <= 2)
      ChannelMode = MChannelMode::LeftRight;

    if (HasFeatureSwitch(HostBypassParameter))
    {
      // The value itself: a load is no edit, so nothing is notified.
      bool bypass = Bypass.GetState() != 0;
      store.Store("Bypass", bypass, false);
      if (loading)
        Bypass.SetState(bypass ? 1 : 0);
      store.Store("SmartBypass", SmartBypass, true);
    }
    store.Store("MaxLFOBlockSizeOffline", GetRootRecord().MaxLFOBlockSizeOffline, 2048);
    store.Store("RandomizerCompensation", RandomizerCompensation, true);
    if (HasFeatureSwitch(HasAGC))
      store.Store("AGC", AGC, false);
    if (HasFeatureSwitch(HasLimiter))
      store.Store("Limiter", Limiter, false);
    if (HasFeatureSwitch(HasAuditionDifference))
      store.Store("AuditionDifference", AuditionDifference, false);
    store.Store("EnableLatencyReporting", EnableLatencyReporting, true);
    store.Store("SleepOnSilence", SleepOnSilence, true);
    store.Store("HighResolutionAutomation", HighResolutionAutomation, false);

    StoreOversamplingChoice(store, "Upsampling", OversamplingNormal);
    StoreOversamplingChoice(store, "UpsamplingOffline", OversamplingOffline);
    bool hq = HQOversampling.GetState() != 0;
    store.Store("HQUpsampling", hq, true);
    // A save only reads: the audio thread reads these states meanwhile.
    if (loading)
      HQOversampling.SetState(hq ? 1 : 0);
    if (loading)
      UpdateOversamplingFactor();
    StoreMainControllers(store);
  }
  catch (MException const&)
  {
    // A load keeps what it read so far; a save that stopped would hand over a truncated state, so its caller hears.
    if (store.IsSaving())
      throw;
  }
  catch (...)
  {
    MReportSystemException("MAudioPlugin::StoreGlobal");
  }
}

void MAudioPlugin::StoreOversamplingChoice(MXmlStore& store, char const* key,
                                           MParameterEnumT<MOversamplingFactor>& choice)
{
  MStringAndHashT<24> name(key);
  if (store.IsSaving())
  {
    int index = std::clamp(int(choice.Value.GetIndex()), 0, MOversamplingFactor::Count - 1);
    if (MOversamplingFactor::Values[index] != 1)
      store.GetItem().SetAttribute(name, MOversamplingFactor::Values[index]);
    return;
  }
  int factor = 1;
  store.Store(name, factor, 1);
  int index = OversamplingIndexOfFactor(factor);
  choice.Value.SetChanged(true);
  if (index != choice.Value.GetIndex())
    choice.Value.SetIndex(index);
  choice.Value.EnsureRange();
}

void MAudioPlugin::StoreMainControllers(MXmlStore& store)
{
  // "MC1" ... built and hashed once: every module of a graph load reads them.
  static std::array<MStringAndHashT<24>, MMIDIControllerID::MainCount> const keys = []
  {
    std::array<MStringAndHashT<24>, MMIDIControllerID::MainCount> made;
    for (int i = 0; i < MMIDIControllerID::MainCount; ++i)
    {
      MStringT<60> key("MC");
      key << (i + 1);
      made[std::size_t(i)] = MStringAndHashT<24>(key);
    }
    return made;
  }();
  for (int i = 0; i < MMIDIControllerID::MainCount; ++i)
    store.Store(keys[std::size_t(i)], MainControllers[std::size_t(i)],
                MMIDIControllerID::MainControllerDefaults[std::size_t(i)]);
}
