/*
 * Computes how fast a periodic process runs when it follows the host's tempo, and where in its
 * cycle it stands. The constructor binds the parameters to plain fields, InitParameters registers
 * those that SyncOptions selects, and Update folds the settings into Rate, which Process combines
 * with the transport. Until Update has run, Rate is negative and Process leaves the caller's
 * values alone. A changed setting reaches Process only through another Update; Store runs one
 * itself after a load.
 */
#include "plugin/modulation/MAudioPluginHostSync.h"

#include "data/xml/MXmlStore.h"

#include <algorithm>
#include <cmath>

MStringT<60> MAudioPluginHostSyncBase::StorageID(char const* stem) const
{
  // A suffix "2" turns the stem "sync" into the id "sync2".
  MStringT<60> id(stem);
  id << NameSuffix;
  return id;
}

void MAudioPluginHostSyncBase::InitParameterEnabled(MParameterOwner* plugin)
{
  MStringT<60> name("Synchronization");
  if (!NameSuffix.IsEmpty())
    name << " " << NameSuffix;
  Enabled.SetB(plugin, MStringT<4>(name), MStringT<4>(StorageID("sync")),
               "<name>Synchronization panel</name> contains parameters for the to-host synchronization.", 0,
               MParameterButtonType::Default, 0);
}

void MAudioPluginHostSyncBase::Process(MMIDIState const& transport, double& phase, double& increment,
                                       double sampleRate) const noexcept
{
  if (!Enabled.GetState())
    return;
  double const tempo = transport.tempo;
  // The negated tests refuse a tempo or sample rate that is not a number as well as one that is
  // too small. The initial Rate of −1 also stops here.
  if (!(tempo >= 0.0) || !(sampleRate >= 1.0) || !std::isfinite(Rate) || Rate < 0.0)
    return;
  // A whole note is 4 beats and a minute 60 seconds, hence 240. At 120 bpm, rate 4 and 48000 Hz
  // the increment is 480 / 11520000, one cycle in 24000 samples or half a second.
  increment = tempo * Rate / (sampleRate * 240.0);
  // A quarter of the position, counted in quarter notes, is the position in whole notes: 3 at rate
  // 4 gives 3 cycles plus the offset. While the transport stands, the phase stays the caller's and
  // only the increment is replaced.
  if ((transport.flags & 1) != 0 && transport.position >= 0.0 && std::isfinite(transport.position))
    phase = GetPhase() + transport.position * 0.25 * Rate;
}

MAudioPluginHostSync::MAudioPluginHostSync()
{
  Phase.Value.SetRange(0.0, 1.0);
  Phase.Value.SetDefaultValue(0.0);
  Phase.Value.SetValue(0.0);
  Phase.InitializeByEdited();
  LengthParameter.Value.SetNames(NoteLengthNames, 15);
  LengthParameter.Value.Bind(&Length);
  LengthParameter.Value.SetDefaultIndex(9);
  TypeParameter.Value.SetNames(NoteTypeNames, 4);
  TypeParameter.Value.Bind(&Type);
  CountParameter.Value.SetRange(1, 64);
  CountParameter.Value.SetDefaultValue(1);
  CountParameter.Value.Bind(&Count);
  ModifyParameter.Value.SetRange(0.5, 1.5);
  ModifyParameter.Value.SetDefaultValue(1.0);
  ModifyParameter.Value.Bind(&Modify);
  ModifyParameter.InitializeByEdited();
}

void MAudioPluginHostSync::InitParameters(MParameterOwner* plugin)
{
  InitParameterEnabled(plugin);
  bool const withCount = (SyncOptions & (WithCount | WithCountLate)) != 0;
  int const shown =
      2 + ((SyncOptions & WithPhase) ? 1 : 0) + (withCount ? 1 : 0) + ((SyncOptions & WithModify) ? 1 : 0);
  // Length and Type are shown in any case; with the default options Phase and Count make it 4,
  // laid out in 2 columns, while 3 or 5 settings get 3.
  Columns = (shown == 2 || shown == 4) ? 2 : 3;

  // Only the names change with DoubleSpeedNames: index 9 then reads "1 / 8", but Update still
  // takes 4 cycles per whole note for it.
  LengthParameter.Value.SetNames((SyncOptions & DoubleSpeedNames) ? NoteLengthNamesDoubleSpeed : NoteLengthNames, 15);
  LengthParameter.SetE(plugin, "Length", MStringT<4>(StorageID("synclength__")),
                       "<name>Length</name> defines the note length to be used.", 9);
  TypeParameter.SetE(plugin, "Type", MStringT<4>(StorageID("synctype")),
                     "<name>Type</name> defines the note type, such as straight notes or triplets, to be used. "
                     "Together the <reference>Length</reference> and <reference>Type</reference> determine the "
                     "actual time/delay. <p><example>Example: '1/4 Straight' at 120 bpm = a delay of 500 ms, '1/4 "
                     "Triplet' at 160 bpm = a delay of 281.25 ms.</example>",
                     0);
  if (SyncOptions & WithPhase)
  {
    Phase.Value.SetDefaultValue(0.25);
    Phase.Value.SetValue(0.25);
    Phase.SetD(plugin, "Phase", MStringT<4>(StorageID("syncphase")),
               "<name>Phase</name> defines the phase offset of the to-host synchronization.");
  }
  // Set even when the setting is not registered, so that the field keeps no scale from before.
  Modify = 1.0;
  if (SyncOptions & WithModify)
  {
    ModifyParameter.SetD(plugin, "Modify", MStringT<4>(StorageID("syncmodify")),
                         "<name>Modify</name> lets you change the sync time, so that it may not be accurate anymore. "
                         "This can be very musical, since a little inaccuracy is generally quite natural.");
    ModifyParameter.Number = 110300;
  }
  ModifyParameter.InitializeByEdited();
  Count = 1;
  if (withCount)
  {
    CountParameter.SetI(plugin, "Count", MStringT<4>(StorageID("synccount")),
                        "<name>Count</name> defines the number of the units, hence multiplies of the sync length.", 1);
    CountParameter.Number = (SyncOptions & WithCount) ? 110300 : 160900;
  }
}

void MAudioPluginHostSync::Update()
{
  int const length = MRelaxedLoad(Length);
  double rate = NoteLengthValues[std::clamp(length, 0, 14)];
  static constexpr double factors[4] = {1.0, 1.5, 4.0 / 3.0, 1.25};
  // A stored type outside the list counts as "Straight".
  int const type = MRelaxedLoad(Type);
  if (type >= 1 && type <= 3)
    rate *= factors[type];
  // The lower limit of 1 keeps the division defined. A rate of 4 with Count 3 becomes 4 / 3, one
  // cycle in three quarter notes.
  if (SyncOptions & (WithCount | WithCountLate))
    rate /= std::clamp(MRelaxedLoad(Count), 1, 64);
  if (SyncOptions & WithModify)
  {
    double const modify = ModifyParameter.GetProcessingValue();
    rate /= std::isfinite(modify) ? std::clamp(modify, 0.5, 1.5) : 1.0;
  }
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
  // Saved relative to index 7, the whole note, so the default index 9 is written as 2 and 0 stands
  // for "1".
  int length = Length - 7;
  store.Store("Length", length, 0);
  int type = Type;
  store.Store("Type", type, 0);
  if (loading)
  {
    Enabled.SetState(on ? 1 : 0);
    // Stored values out of the lists are brought into them: no table is read past its end, nothing divides by 0.
    Length = std::clamp(length, -7, 7) + 7;
    // Kept as stored: the rate counts it as "Straight", its name lookup is bounded, and it is saved back unchanged.
    Type = type;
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
    ModifyParameter.InitializeByEdited();
  }
  if (loading)
    Update();
}
