#include "plugin/modulation/MAudioPluginHostSync.h"

#include "data/xml/MXmlStore.h"

#include <algorithm>
#include <cmath>

void MAudioPluginHostSyncBase::InitParameterEnabled(MParameterOwner* plugin)
{
  Enabled.SetB(plugin, "Synchronization", "sync",
               "<name>Synchronization panel</name> contains parameters for the to-host synchronization.", 0,
               MParameterButtonType::Default, 0);
}

void MAudioPluginHostSyncBase::Process(MMIDIState const& transport, double& phase, double& increment,
                                       double sampleRate) const noexcept
{
  if (!Enabled.GetState())
    return;
  double const tempo = transport.tempo;
  if (!(tempo >= 0.0) || !(sampleRate >= 1.0) || !std::isfinite(Rate) || Rate < 0.0)
    return;
  increment = tempo * Rate / (sampleRate * 240.0);
  if ((transport.flags & 1) != 0 && transport.position >= 0.0 && std::isfinite(transport.position))
    phase = GetPhase() + transport.position * 0.25 * Rate;
}

MAudioPluginHostSync::MAudioPluginHostSync()
{
  Phase.Value.SetRange(0.0, 1.0);
  Phase.Value.SetDefaultValue(0.0);
  Phase.Value.SetValue(0.0);
  Phase.InitializeByEdited();
}

void MAudioPluginHostSync::InitParameters(MParameterOwner* plugin)
{
  InitParameterEnabled(plugin);
  Length = 9;
  Type = 0;
  Count = 1;
  Modify = 1.0;
  if (SyncOptions & WithPhase)
  {
    Phase.Value.SetDefaultValue(0.25);
    Phase.Value.SetValue(0.25);
    Phase.SetD(plugin, "Phase", "syncphase",
               "<name>Phase</name> defines the phase offset of the to-host synchronization.");
  }
}

void MAudioPluginHostSync::Update()
{
  double rate = NoteLengthValues[std::clamp(Length, 0, 14)];
  static constexpr double factors[4] = {1.0, 1.5, 4.0 / 3.0, 1.25};
  if (Type >= 1 && Type <= 3)
    rate *= factors[Type];
  if (SyncOptions & (WithCount | WithCountLate))
    rate /= std::clamp(Count, 1, 64);
  if (SyncOptions & WithModify)
    rate /= std::clamp(Modify, 0.5, 1.5);
  Rate = rate;
}

double MAudioPluginHostSync::GetPhase() const
{
  return (SyncOptions & WithPhase) != 0 ? Phase.GetProcessingValue() : 0.0;
}

void MAudioPluginHostSync::Store(MXmlStore& store)
{
  bool const loading = store.IsLoading();
  bool on = Enabled.GetState() != 0;
  store.Store("Enabled", on, false);
  int length = Length - 7;
  store.Store("Length", length, 0);
  int type = Type;
  store.Store("Type", type, 0);
  if (loading)
  {
    Enabled.SetState(on ? 1 : 0);
    // Stored values out of the lists are brought into them: no table is read past its end, nothing divides by 0.
    Length = std::clamp(length, -7, 7) + 7;
    Type = std::clamp(type, 0, 3);
  }
  if (SyncOptions & WithPhase)
  {
    double phase = Phase.Value.GetValue();
    store.Store("Phase", phase, 0.25);
    if (loading)
      Phase.Value.SetValue(std::isfinite(phase) ? std::clamp(phase, 0.0, 1.0) : 0.25);
    Phase.InitializeByEdited();
  }
  if (SyncOptions & (WithCount | WithCountLate))
  {
    int count = Count;
    store.Store("Count", count, 1);
    if (loading)
      Count = std::clamp(count, 1, 64);
  }
  if (SyncOptions & WithModify)
  {
    double modify = Modify;
    store.Store("Modify", modify, 1.0);
    if (loading)
      Modify = std::isfinite(modify) ? std::clamp(modify, 0.5, 1.5) : 1.0;
  }
  if (loading)
    Update();
}
