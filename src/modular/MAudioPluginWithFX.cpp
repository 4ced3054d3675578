/*
 * Hosts child plug-ins inside a plug-in. Each MSubPlugin owns one child, made through a creator
 * function, together with its names and meters, and the host passes its own life cycle, parameter,
 * latency and silence calls on to the children by walking subPlugins. Setup_Locked numbers the
 * children through HostIndex, and the gain and level reports use that number to find the holder,
 * so they have no effect before set-up. Peaks go through ShowPeak, which keeps the last conversion
 * to avoid repeated logarithms.
 */
#include "modular/MAudioPluginWithFX.h"

#include "audio/kernels/MKernels.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/system/MException.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <vector>

// ---- MSubPlugin --------------------------------------------------------------------------------------------------

MAudioPluginWithFX::MSubPlugin::MSubPlugin(MAudioPluginWithFX& host, MStringT<60> const& kindName,
                                           MStringT<60> const& uniqueName, MStringT<60> const& kindID,
                                           MPluginDescriptorCreator creator, char append)
{
  meterIn.Value.SetDefaultValue(1.0);
  meterIn.Value.SetValue(1.0);
  meterOut.Value.SetDefaultValue(1.0);
  meterOut.Value.SetValue(1.0);
  meterLevelDetector.Value.SetDefaultValue(1.0);
  meterLevelDetector.Value.SetValue(1.0);
  // The members are complete here, so an exception of Create unwinds them and the child it made.
  try
  {
    Create(host, kindName, uniqueName, kindID, creator, append);
  }
  catch (...)
  {
    // The list entry has to go first: the host's list would otherwise keep a pointer to a holder
    // whose construction failed.
    Unlist();
    DeleteChild();
    throw;
  }
}

void MAudioPluginWithFX::MSubPlugin::Unlist() noexcept
{
  if (!owner)
    return;
  MList<MSubPlugin, 0>& list = owner->subPlugins;
  // Walking backwards keeps the indices still to be visited valid when an entry is removed.
  for (int i = list.GetCount() - 1; i >= 0; --i)
    if (list[i] == this)
      list.Delete(i, true, false);
}

MAudioPluginWithFX::MSubPlugin::~MSubPlugin()
{
  DeleteChild();
}

void MAudioPluginWithFX::MSubPlugin::DeleteChild() noexcept
{
  MAudioPlugin* child = plugin;
  // The member is cleared before the child is torn down, so the holder no longer names a dying
  // child and a second call finds nothing to do.
  plugin = nullptr;
  if (!child)
    return;
  try
  {
    child->DestroyPlugin();
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MAudioPluginWithFX::MSubPlugin::~MSubPlugin");
  }
  // The child is deleted even when its DestroyPlugin has thrown.
  delete child;
}

void MAudioPluginWithFX::MSubPlugin::Create(MAudioPluginWithFX& host, MStringT<60> const& kindName,
                                            MStringT<60> const& uniqueName, MStringT<60> const& kindID,
                                            MPluginDescriptorCreator creator, char append)
{
  owner = &host;
  name = kindName;
  fullName = uniqueName;
  id = kindID;
  nameChanged = 0;

  MPluginCreateParams params = host.GetCreateParams();
  // The creator runs before the old child is deleted, so an exception from it leaves that child in
  // place.
  MAudioPlugin& made = creator(params);
  DeleteChild();
  // Stored before PrepareSubPlugin, so that the constructor's handler can delete the new child if
  // the preparation throws.
  plugin = &made;
  host.PrepareSubPlugin(made, (host.fxOptions & fxForwardChildLatency) != 0);
  if (append)
    host.subPlugins.Add(this);

  // Instrument hosts leave these meters without names and ranges, which matches AddParameters,
  // where they are not registered either.
  if (!host.HasStructureFlag(Instrument))
  {
    MStringT<4> const hidden("~");
    meterIn.SetD(nullptr, MStringT<4>("Meters - In"), hidden, MStringT<4>());
    for (MDecibelMeter* db : {&meterInDb, &meterOutDb})
    {
      db->Value.SetRange(-80.0, 0.0);
      db->Value.SetDefaultValue(-80.0);
      db->Value.SetValue(-80.0);
    }
    meterInDb.SetD(nullptr, MStringT<4>("Meters - In dB"), hidden, MStringT<4>());
    meterOut.SetD(nullptr, MStringT<4>("Meters - Out"), hidden, MStringT<4>());
    meterOutDb.SetD(nullptr, MStringT<4>("Meters - Out dB"), hidden, MStringT<4>());
    meterGainReduction.Value.SetRange(-40.0, 0.0);
    meterGainReduction.Value.SetDefaultValue(0.0);
    meterGainReduction.Value.SetValue(0.0);
    meterGainReduction.SetD(nullptr, MStringT<4>("Meters - Gain reduction"), hidden, MStringT<4>());
    meterLevelDetector.SetD(nullptr, MStringT<4>("Meters - Level detector"), hidden, MStringT<4>());
  }
}

void MAudioPluginWithFX::MSubPlugin::Setup()
{
  if (owner && plugin)
    owner->SetupSubPlugin(*plugin, true);
}

void MAudioPluginWithFX::MSubPlugin::AddParameters(MAudioPluginWithFX& host, MStringT<60> const& prefix)
{
  // The gain reduction and level detector meters are added below only for children whose structure
  // flags announce such reports.
  if (host.HasStructureFlag(Instrument) || !(host.fxOptions & fxMeters) || !plugin)
    return;
  host.AddParameter(meterIn, prefix);
  host.AddParameter(meterInDb, prefix);
  host.AddParameter(meterOut, prefix);
  host.AddParameter(meterOutDb, prefix);
  if (plugin->HasStructureFlag(ReportsGainReduction))
    host.AddParameter(meterGainReduction, prefix);
  if (plugin->HasStructureFlag(HasLevelDetector))
    host.AddParameter(meterLevelDetector, prefix);
}

bool MAudioPluginWithFX::MSubPlugin::IsRelevantForSleepOnSilence()
{
  // An instrument child, or a holder without a child, takes no part in the host's decision on
  // sleeping during silence.
  return plugin && !plugin->HasStructureFlag(Instrument);
}

void MAudioPluginWithFX::MSubPlugin::OnRename()
{
  nameChanged = 1;
  if (owner)
    owner->InvalidateEditor();
}

void MAudioPluginWithFX::MSubPlugin::Store(MXmlStore& store)
{
  MXmlItem& item = store.GetItem();
  if (store.IsSaving())
  {
    // The attribute is written only for a renamed holder, so its absence reads back as 0.
    if (nameChanged == 1)
      item.SetAttribute("Renamed", MVariant(std::int8_t(1)));
  }
  else
  {
    nameChanged = item.HasAttribute("Renamed") ? std::uint8_t(item.GetAttribute().GetInt8() != 0) : 0;
  }
  if (!plugin)
    return;
  MXmlItem* settings = item.GetSubItem(MStringT<60>("PluginSettings"));
  MXmlStore nested(store, *settings);
  plugin->StoreAndUpdateSubPlugin(nested);
  // A child that stored nothing leaves no empty PluginSettings item behind.
  if (settings->GetAttributeCount() == 0 && settings->GetSubItemCount() == 0)
    settings->Delete();
}

// Flattened into its callers: a grid shows two peaks per module and block.
void MAudioPluginWithFX::MSubPlugin::ShowPeak(float peak, int frames, MVolumeMeter& level, MDecibelMeter& db,
                                             PeakDecibels& last)
{
  // Bit patterns, not values: -0 and 0 stay apart and a NaN peak is never mistaken for another.
  std::uint32_t const bits = std::bit_cast<std::uint32_t>(peak);
  // The root and the logarithm are computed only when the peak differs from the last one; the
  // meters are updated on every call because they also take the frame count.
  if (!last.known || bits != last.peakBits)
  {
    double const p = double(peak);
    // 20 log10 as the natural logarithm times 20 / ln 10.
    last = {bits, true, std::sqrt(std::max(p, 0.0)), std::log(std::max(p, 1e-10)) * 8.685889638065037};
  }
  plugin->UpdateMeterParameter(level, last.level, frames);
  plugin->UpdateMeterParameter(db, last.db, frames);
}

void MAudioPluginWithFX::MSubPlugin::ProcessMetersSrc(float** channels, int frames, int channelCount)
{
  if (channels && MetersRun(channels[0]))
    ShowPeak(MArray_PeakMagnitudeChannels_FloatPtr(channels, channelCount, frames), frames, meterIn, meterInDb, lastIn);
}

void MAudioPluginWithFX::MSubPlugin::ProcessMetersDst(float** channels, int frames, int channelCount)
{
  if (channels && MetersRun(channels[0]))
    ShowPeak(MArray_PeakMagnitudeChannels_FloatPtr(channels, channelCount, frames), frames, meterOut, meterOutDb,
             lastOut);
}

bool MAudioPluginWithFX::MSubPlugin::MetersRead() const noexcept
{
  // With fxMetersAlways the meters count as read without looking further. Otherwise one of the
  // four level meters needs a deferred handler, host automation or a follower; the gain reduction
  // and level detector meters are not asked.
  if (owner && (owner->fxOptions & fxMetersAlways))
    return true;
  for (MParameter const* meter : {static_cast<MParameter const*>(&meterIn), static_cast<MParameter const*>(&meterInDb),
                                  static_cast<MParameter const*>(&meterOut), static_cast<MParameter const*>(&meterOutDb)})
    if (meter->OnEditedDeferred.GetHandlerCount() > 0 || meter->HasFlag(MParameter::HostAutomatable) ||
        meter->IsFollowed())
      return true;
  return false;
}

[[gnu::flatten]] void MAudioPluginWithFX::MSubPlugin::ShowInputPeak(float peak, int frames)
{
  ShowPeak(peak, frames, meterIn, meterInDb, lastIn);
}

[[gnu::flatten]] void MAudioPluginWithFX::MSubPlugin::ShowOutputPeak(float peak, int frames)
{
  ShowPeak(peak, frames, meterOut, meterOutDb, lastOut);
}

[[gnu::flatten]] void MAudioPluginWithFX::MSubPlugin::ShowInputPeakOf(MSubPlugin const& writer, float peak, int frames)
{
  // When this input carries the same peak as the writer's output, the writer's finished conversion
  // is taken over and ShowPeak skips the logarithm. A different peak is simply converted anew.
  if (writer.lastOut.known && writer.lastOut.peakBits == std::bit_cast<std::uint32_t>(peak))
    lastIn = writer.lastOut;
  ShowPeak(peak, frames, meterIn, meterInDb, lastIn);
}

// ---- MAudioPluginWithFX ------------------------------------------------------------------------------------------

MAudioPluginWithFX::MAudioPluginWithFX(MPluginCreateParams const& params) : MAudioPlugin(params)
{
  StructureFlags |= HostsSubPlugins;
}

MAudioPluginWithFX::~MAudioPluginWithFX()
{
  subPlugins.Clear();
}

void MAudioPluginWithFX::DestroyPlugin()
{
  MAudioPlugin::DestroyPlugin();
  // The children go after the host's own teardown, which can therefore still reach them. The
  // destructor's Clear then finds an empty list.
  subPlugins.Clear();
}

void MAudioPluginWithFX::LoadUpdate()
{
  // The children's updates are held: each would set itself up and send its values, and this plug-in's update below
  // sets them all up again at once. Held, every child is set up once and each value crosses the entries once.
  struct Hold
  {
    // A count rather than a flag lets holds nest, and the destructor lowers it again when a
    // child's LoadUpdate throws.
    std::int32_t& Count;
    explicit Hold(std::int32_t& count) : Count(count) { ++Count; }
    ~Hold() { --Count; }
  };
  {
    Hold hold(SubPluginUpdatesHeld);
    for (MSubPlugin* holder : subPlugins)
      holder->plugin->LoadUpdate();
  }
  // The plug-in bound to the host sends for the held children (a module fires its entries in SendAllAutomation,
  // which reaches its children's values too), at the moment their own sends came.
  if (!IsLoadUpdateHeld() && (GetTopmost().StructureFlags & Initialized) != 0)
    SendRelayedAutomation();
  // This has to stay outside the hold's block, because it is the update that sets up the held
  // children.
  MAudioPlugin::LoadUpdate();
}

void MAudioPluginWithFX::RunPendingSetupGUI()
{
  MAudioPlugin::RunPendingSetupGUI();
  for (MSubPlugin* holder : subPlugins)
    if (holder->plugin)
      holder->plugin->RunPendingSetupGUI();
}

void MAudioPluginWithFX::LoadUpdateGUI()
{
  for (MSubPlugin* holder : subPlugins)
    holder->plugin->LoadUpdateGUI();
  MAudioPlugin::LoadUpdateGUI();
}

void MAudioPluginWithFX::Setup_Locked()
{
  MAudioPlugin::Setup_Locked();
  for (int i = 0; i < subPlugins.GetCount(); ++i)
  {
    // HostIndex must equal the position in subPlugins, since ReportingHolder looks the child up by
    // it. After a change of the list's order, reports are dropped until the next set-up renumbers
    // the children.
    subPlugins[i]->plugin->HostIndex = i;
    subPlugins[i]->Setup();
  }
  // Runs after the last child's set-up, so it can rely on all of them being ready.
  Setup_AfterSubPlugins();
}

void MAudioPluginWithFX::ProcessUpdate()
{
  // One try block covers the host and its children, so an exception ends the pass for the children
  // that follow.
  try
  {
    MAudioPlugin::ProcessUpdate();
    for (MSubPlugin* holder : subPlugins)
      holder->plugin->ProcessUpdate();
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MAudioPluginWithFX::ProcessUpdate");
  }
}

void MAudioPluginWithFX::DestroyVoices()
{
  for (MSubPlugin* holder : subPlugins)
    holder->plugin->DestroyVoices();
  MAudioPlugin::DestroyVoices();
}

bool MAudioPluginWithFX::UpdateParameterSet()
{
  bool changed = MAudioPlugin::UpdateParameterSet();
  // The child's call stands left of the ||, so every child is updated; with the operands swapped,
  // the first change would skip the children after it.
  for (MSubPlugin* holder : subPlugins)
    changed = holder->plugin->UpdateParameterSet() || changed;
  return changed;
}

void MAudioPluginWithFX::AddParameters()
{
  MAudioPlugin::AddParameters();
  for (MSubPlugin* holder : subPlugins)
  {
    // The full name prefixes both the meters and the child's own parameters, so holders need
    // distinct names to keep these apart.
    holder->AddParameters(*this, holder->fullName);
    AddSubPluginParameters(*holder->plugin, holder->fullName, (fxOptions & fxHideChildParameters) != 0);
  }
}

bool MAudioPluginWithFX::IsParameterAttached(MParameter& parameter)
{
  if (MAudioPlugin::IsParameterAttached(parameter))
    return true;
  for (MSubPlugin* holder : subPlugins)
    if (holder->plugin->IsParameterAttached(parameter))
      return true;
  return false;
}

void MAudioPluginWithFX::GetAudioPluginList(MPointerList<MAudioPlugin, 0>& list)
{
  // The list gets this host and its direct children; children of a child are not added.
  list.Add(this);
  for (MSubPlugin* holder : subPlugins)
    list.Add(holder->plugin);
}

void MAudioPluginWithFX::DisableNeedReportLatency()
{
  MAudioPlugin::DisableNeedReportLatency();
  for (MSubPlugin* holder : subPlugins)
    holder->plugin->DisableNeedReportLatency();
}

void MAudioPluginWithFX::PerformDetectSleepOnSilenceAvailable()
{
  MAudioPlugin::PerformDetectSleepOnSilenceAvailable();
  if (!HasFeatureSwitch(SleepOnSilenceAvailable))
    return;
  for (MSubPlugin* holder : subPlugins)
  {
    if (!holder->IsRelevantForSleepOnSilence())
      continue;
    holder->plugin->PerformDetectSleepOnSilenceAvailable();
    // One relevant child without the feature takes it from the host as well, and the remaining
    // children need not be asked.
    if (!holder->plugin->HasFeatureSwitch(SleepOnSilenceAvailable))
    {
      FeatureSwitches &= ~SleepOnSilenceAvailable;
      return;
    }
  }
}

void MAudioPluginWithFX::UpdateMaxBlockSize()
{
  try
  {
    MAudioPlugin::UpdateMaxBlockSize();
  }
  catch (MException const&)
  {
    // After an exception the children's limits are not applied, and MaxBlockSize stays as the base
    // left it.
    return;
  }
  catch (...)
  {
    MReportSystemException("MAudioPluginWithFX::UpdateMaxBlockSize");
    return;
  }
  // The smallest limit wins: 512 for the host with children at 256 and 1024 gives 256. A result
  // below 2, zero and negative values included, becomes 1.
  int limit = MaxBlockSize;
  for (MSubPlugin* holder : subPlugins)
    limit = std::min(limit, holder->plugin->HostMaxBlockSize);
  MaxBlockSize = limit < 2 ? 1 : limit;
}

int MAudioPluginWithFX::GetSilenceDetectionSamples()
{
  // The host needs as long as its slowest relevant child; without one the answer is 0.
  int samples = 0;
  for (MSubPlugin* holder : subPlugins)
    if (holder->IsRelevantForSleepOnSilence())
      samples = std::max(samples, holder->plugin->GetSilenceDetectionSamples());
  return samples;
}

bool MAudioPluginWithFX::IsFinishedReady()
{
  // Disabled or bypassed children cannot hold the host back, as their state is tested before they
  // are asked.
  for (MSubPlugin* holder : subPlugins)
    if (holder->IsRelevantForSleepOnSilence() && holder->enabled.GetState() && !holder->plugin->Bypass.GetState() &&
        !holder->plugin->IsFinishedReady())
      return false;
  return true;
}

void MAudioPluginWithFX::GetMissingFileList(MStringList& list)
{
  for (MSubPlugin* holder : subPlugins)
    holder->plugin->GetMissingFileList(list);
}

void MAudioPluginWithFX::UpdateParameterSetRecursive()
{
  for (MSubPlugin* holder : subPlugins)
    holder->plugin->RequestUpdateParameterSet(true);
  RequestUpdateParameterSet(true);
}

void MAudioPluginWithFX::DetectAssignable()
{
  MAudioPlugin::DetectAssignable();
  for (MSubPlugin* holder : subPlugins)
    holder->plugin->DetectAssignable();
}

MAudioPluginWithFX::MSubPlugin* MAudioPluginWithFX::ReportingHolder(MAudioPlugin* reporter) const noexcept
{
  if (!reporter || reporter->HostIndex < 0 || reporter->HostIndex >= subPlugins.GetCount())
    return nullptr;
  MSubPlugin* holder = subPlugins[int(reporter->HostIndex)];
  // A report that reaches a host before set-up numbered its children names no holder of it.
  return holder->plugin == reporter ? holder : nullptr;
}

void MAudioPluginWithFX::ProcessGainReport(MAudioPlugin* reporter, float** gains, int frames, int channelCount)
{
  MSubPlugin* holder = ReportingHolder(reporter);
  if (!holder)
    return;
  // No gain array means no reduction; a present channel 0 sets the start, which may lie above 1.
  float value = 1.0f;
  if (gains && frames > 0)
    for (int c = 0; c < channelCount; ++c)
    {
      float const* x = gains[c];
      if (!x)
        continue;
      // Starting from the first sample instead of 1 lets a gain above 1 show: channel 0 at 1.5
      // throughout, as the only channel, reports 1.5. The samples 0.8 and 0.5 report 0.5.
      if (c == 0)
        value = x[0];
      for (int i = 0; i < frames; ++i)
        value = std::min(value, x[i]);
    }
  holder->plugin->UpdateMeterGRParameter(holder->meterGainReduction, double(value), frames);
}

void MAudioPluginWithFX::ProcessLevelDetectorReport(MAudioPlugin* reporter, float** levels, int frames,
                                                    int channelCount)
{
  MSubPlugin* holder = ReportingHolder(reporter);
  if (!holder)
    return;
  // The report is the largest magnitude over all channels, so samples of -0.7 and 0.4 give 0.7.
  // Without levels it is 0.
  float value = 0.0f;
  if (levels && frames > 0)
    for (int c = 0; c < channelCount; ++c)
      if (float const* x = levels[c])
        for (int i = 0; i < frames; ++i)
          value = std::max(value, std::fabs(x[i]));
  holder->plugin->UpdateMeterParameter(holder->meterLevelDetector, double(value), frames);
}

MStringT<60> MAudioPluginWithFX::GetUniqueSubPluginFullName(MStringT<60> const& base) const
{
  auto candidateOf = [&base](long long k) {
    MStringT<60> candidate = base;
    candidate << " " << k;
    return candidate;
  };
  auto takenByAny = [this](MStringT<60> const& candidate) {
    for (MSubPlugin const* holder : subPlugins)
      if (MStringT<60>::CompareStrings(holder->fullName, 0, candidate, 0, INT_MAX) == 0)
        return true;
    return false;
  };
  // One pass marks the numbers the holders are known to take: a holder's trailing number k is marked only when its
  // name compares equal to base + " " + k. Trying 1, 2, ... against every holder cost a grid load of n modules of
  // one kind n^3 / 3 comparisons. Every number returned is still checked against all holders, so a name the
  // pre-pass missed only makes the search go on, as it did.
  int const holders = subPlugins.GetCount();
  int const baseLength = base.GetLength();
  // The indices run from 0 to holders + 1. The holders can take at most as many numbers as there
  // are holders, so one number from 1 to holders + 1 is always unmarked: three holders with 1, 2
  // and 4 leave 3.
  std::vector<char> known(std::size_t(holders) + 2, 0);
  for (MSubPlugin const* holder : subPlugins)
  {
    MStringT<60> const& name = holder->fullName;
    int const end = name.GetLength();
    int start = end;
    // At most ten digits are taken, so k cannot overflow; a longer number fails the test for the
    // space below. The unsigned subtraction wraps characters under '0' to large values, so one
    // comparison checks both ends of the digit range.
    while (start > 0 && end - start < 10 && unsigned(name[start - 1].Code) - unsigned('0') < 10u)
      --start;
    if (start == end || start == 0 || name[start - 1].Code != ' ')
      continue;
    // base + " " + k exactly: the same length (so no leading zero) and a prefix equal to base as compared.
    if (start != baseLength + 1 || name[start].Code == '0' ||
        MStringT<60>::CompareStrings(name, 0, base, 0, baseLength) != 0)
      continue;
    long long k = 0;
    for (int i = start; i < end; ++i)
      k = k * 10 + (name[i].Code - '0');
    // Larger numbers have no place in the table and need none, because takenByAny still checks
    // each candidate.
    if (k <= holders + 1)
      known[std::size_t(k)] = 1;
  }
  for (long long k = 1;; ++k)
  {
    // The bounds test comes first, as k may run past the table when a candidate is found to be
    // taken.
    if (k <= holders + 1 && known[std::size_t(k)])
      continue;
    MStringT<60> candidate = candidateOf(k);
    if (!takenByAny(candidate))
      return candidate;
  }
}

MAudioPluginWithFX::MSubPlugin* MAudioPluginWithFX::FindSubPlugin(MAudioPlugin const& child) const noexcept
{
  // Compares the child pointers themselves, so unlike ReportingHolder it also works before set-up
  // has assigned HostIndex.
  for (MSubPlugin* holder : subPlugins)
    if (holder->plugin == &child)
      return holder;
  return nullptr;
}
