#include "plugin/MAudioPlugin.h"

#include "data/MXmlStore.h"
#include "kernel/MSynchronizer.h"
#include "plugin/MAudioPluginInterface.h"

constinit MAudioPluginHostInfo const MAudioPlugin::HostInfoEmpty{};
constinit MInstrumentSettings const MAudioPlugin::DefaultInstrumentSettings = MInstrumentSettingsDetail::MakeDefault();

MAudioPlugin::MAudioPlugin(MPluginCreateParams const& params)
    : MAudioPluginBase(params), InstrumentSettings(&DefaultInstrumentSettings)
{
  // ---- The own parameters of oversampling and bypass, unregistered, stored by key ----
  OversamplingNormal.SetE(nullptr, "Oversampling (normal)", "~", "", 0);
  OversamplingNormal.SetFlag(MParameter::HostAutomatable | 0x80, false);
  OversamplingOffline.SetE(nullptr, "Oversampling (offline)", "~", "", 0);
  OversamplingOffline.SetFlag(MParameter::HostAutomatable | 0x80, false);
  HQOversampling.SetB(nullptr, "HQ oversampling", "~", "", 1, MParameterButtonType::Default, 0);
  HQOversampling.SetFlag(MParameter::HostAutomatable, false);
  Bypass.SetB(nullptr, "Bypass", "~", "", 0, MParameterButtonType::Default, 0);
  Bypass.SetFlag(MParameter::MarkOwnerChanged | 0x80, false);
  OversamplingNormal.OnEditedDeferred.Add(this, &MAudioPlugin::OnChangeOversamplingFactor);
  HQOversampling.OnEditedDeferred.Add(this, &MAudioPlugin::OnChangeOversamplingFactor);
  OversamplingOffline.OnEditedDeferred.Add(this, &MAudioPlugin::OnChangeOversamplingFactorOffline);
  OnLatencyChange.Add(this, &MAudioPlugin::OnLatencyChangeHandler);
  OnMaxBlockSizeChange.Add(this, &MAudioPlugin::OnMaxBlockSizeChangeHandler);
  // A new plug-in sleeps until its first sound: outputs stay cleared from the first silent block.
  Sleeping = 1;
}

MAudioPlugin::~MAudioPlugin() = default;

void MAudioPlugin::PerformStoreAndUpdate(MXmlStore& store, bool resetUndo, bool updateAfterLoad)
{
  (void)resetUndo;
  struct BlockGuard
  {
    std::atomic<std::int32_t>& Count;
    explicit BlockGuard(std::atomic<std::int32_t>& count) : Count(count) { Count.fetch_add(1); }
    ~BlockGuard() { Count.fetch_sub(1); }
  } block(AutomationBlockCount);
  if (store.IsSaving())
  {
    Store(store);
    return;
  }
  {
    MLockerT<1> own(HasPluginFlag(UsesTopmostLocks) ? &GetOwnLock() : nullptr);
    MLockerT<1> busy(GetBusyLock());
    MLockerT<1> processing(GetProcessingLock());
    Store(store);
    SetChanged();
    SetBaseFlag(InterpolationResetRequest, true);
  }
  if (updateAfterLoad)
  {
    LoadUpdate();
    if (HostInterface)
      HostInterface->LatencyReportRequest.store(2, std::memory_order_relaxed);
  }
}

void MAudioPlugin::Store(MXmlStore& store)
{
  // The parameters come first, so the marker decides how everything after it is read.
  MPlugin::Store(store);
}

MContent MAudioPlugin::GetContent(MListBox&, MListItemState::Set)
{
  return MContent(GetPluginNameVisual(), MContent::TextOptions());
}
