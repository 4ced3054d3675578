/*
 * Ties the fourteen settings of an envelope to host parameters and answers questions about them by
 * setting index. An edit reaches the sound in two steps: values go from the edited set to the
 * processing set, then MarkRebuild flags the envelope and queues its change event. The name
 * tables, m_bound and the two range arrays share the order of MADSR::ParameterSet, so one index
 * means the same setting in each. Create has to run before AddParametersToPlugin, because it sets
 * the section and makes the placeholders that the listing reads.
 */
#include "plugin/modulation/MParameterExtADSR.h"

#include "plugin/MAudioPluginBase.h"
#include "plugin/modulation/MModulationProcessor.h"

#include "kernel/events/MRealtimeThread.h"
#include "kernel/threads/MLock.h"

// The order must match m_bound in the constructor. A string here that differs from its display
// name becomes the parameter's id ("HoldLevel" beside "Hold level"), so changing one loses the
// match with settings already stored under it.
char const* const MParameterExtADSR::Names[MADSR::ParameterSet::Count] = {
    "Delay",     "Attack",    "Hold",    "Decay",       "Release",    "TremoloFadeIn", "Sustain",
    "Smoothing", "HoldLevel", "Tremolo", "AttackShape", "DecayShape", "ReleaseShape",  "TremoloRate",
};

char const* const MParameterExtADSR::DisplayNames[MADSR::ParameterSet::Count] = {
    "Delay",     "Attack",     "Hold",    "Decay",        "Release",     "Tremolo fade-in", "Sustain",
    "Smoothing", "Hold level", "Tremolo", "Attack shape", "Decay shape", "Release shape",   "Tremolo rate",
};

// The numbers follow from the order in AddParametersToPlugin, counting settings and placeholders
// only. Five times take 0 to 4 and the fade-in 5, so the first placeholder is 6; sustain to
// tremolo take 7 to 10, then come 11 and 12; the shapes take 13 to 15, then 16 and 17; the rate is
// 18, then 19 and 20.
char const* const MParameterExtADSR::PlaceholderNames[7] = {"Reserved 6",  "Reserved 11", "Reserved 12", "Reserved 16",
                                                            "Reserved 17", "Reserved 19", "Reserved 20"};

namespace
{
  MModulationProcessor const* ProcessorOf(MParameterDoubleBase const& p) noexcept
  {
    // Gives null both when the parameter has no modulation and when it is of another type, so
    // callers test the result.
    return dynamic_cast<MModulationProcessor const*>(p.GetModulation());
  }
} // namespace

void MParameterExtADSR::MarkRebuild(MADSR& adsr) noexcept
{
  // Set before the attempt to build here, so that if any condition below fails the request still
  // stands for the owner's next block.
  adsr.NeedsInitialize.store(true);
  // The editor's writes come on the main thread holding the envelope's lock (the processing lock): built here, the
  // next block finds the same envelope ready instead of building it on the audio thread. Only when the lock is
  // already this thread's, so no new wait; the audio thread's own writes (automation) stay its to build once per
  // block.
  if (!MRealtimeThread::IsMarked())
    if (auto* lock = dynamic_cast<MLock*>(adsr.Synchronizer); lock != nullptr && lock->IsHeldByCurrentThread())
      if (adsr.NeedsInitialize.exchange(false))
      {
        // The exchange lets just one thread take the request, so two do not both build for the
        // same mark. The catch is needed because this function is noexcept: an exception that left
        // it would end the program.
        try
        {
          adsr.Initialize();
        }
        catch (...)
        {
          adsr.NeedsInitialize.store(true); // the owner's next block tries again, as without this build
        }
      }
  MOnNotifyParams record;
  record.Sender = &adsr;
  adsr.Events[MADSR::ParameterChangedEvent].ExecuteOnceNoCheck(MEventProcessor::Global, record);
}

void MParameterExtADSR::CopyEditedToProcessing(MADSR& adsr) noexcept
{
  // Each value is copied atomically by itself, not the set as a whole. The mark must follow the
  // loop; set earlier, it could start a rebuild from a mixture of old and new settings.
  for (int i = 0; i < MADSR::ParameterSet::Count; ++i)
    MRelaxedStore(adsr.ProcessingParameters[i], MRelaxedLoad(adsr.EditedParameters[i]));
  MarkRebuild(adsr);
}

MParameterExtADSR::MParameterExtADSR()
    : m_bound{&Delay,     &Attack,    &Hold,    &Decay,       &Release,    &TremoloFadeIn, &Sustain,
              &Smoothing, &HoldLevel, &Tremolo, &AttackShape, &DecayShape, &ReleaseShape,  &TremoloRate}
{
  // Takes the ranges the parameters are constructed with, so GetMinimum and GetMaximum have
  // answers before Create and for tremolo settings that Create leaves unbound.
  for (int i = 0; i < MADSR::ParameterSet::Count; ++i)
  {
    MValueDouble const& value = static_cast<MValueDouble const&>(*m_bound[i]->GetValue());
    m_minimum[i] = value.GetMinimum();
    m_maximum[i] = value.GetMaximum();
  }
}

MParameterExtADSR::~MParameterExtADSR()
{
  // Another set may have been created on the same envelope since and put itself here; its pointer
  // must stay.
  if (ADSR != nullptr && ADSR->HostParameters == this)
    ADSR->HostParameters = nullptr;
}

void MParameterExtADSR::Create(MAudioPluginBase& plugin, MADSR& adsr, MStringT<60> name, char addToPlugin,
                               MModulationManager* manager)
{
  ADSR = &adsr;
  adsr.HostParameters = this;
  Section = name;
  Manager = manager;
  if (addToPlugin)
    plugin.ParameterExtensions.Add(this);
  if (!HostVisible)
    Options &= static_cast<unsigned char>(~WithPlaceholders);

  MADSR::ParameterSet& e = adsr.EditedParameters;
  MADSR::ParameterSet& p = adsr.ProcessingParameters;
  bool const tremolo = (Options & WithTremolo) != 0;
  // One index picks the edited value, the processing value, the event and the names, so they
  // cannot drift apart. With `ranged` false the two limits are ignored and the parameter keeps its
  // own range.
  auto bind = [&](auto& parameter, int index, bool ranged, double minimum, double maximum)
  {
    MStringT<60> const display(DisplayNames[index]);
    // The id is the store key; a display name equal to it leaves the id empty (the name is the id).
    MStringT<60> const id = display == MStringT<60>(Names[index]) ? MStringT<60>() : MStringT<60>(Names[index]);
    if (ranged)
      parameter.SetDX(*this, display, id, minimum, maximum, &e[index], &p[index], &adsr.Events[index]);
    else
      parameter.SetDX(*this, display, id, &e[index], &p[index], &adsr.Events[index]);
    parameter.SetFlag(MParameter::HostAutomatable, HostVisible);
    int const i = index;
    // Read back after SetDX, which may have replaced the range noted by the constructor.
    m_minimum[i] = double(parameter.Value.GetMinimum());
    m_maximum[i] = double(parameter.Value.GetMaximum());
  };
  // A setting that is not exposed still reaches processing: its edit copies every edited setting.
  auto follow = [&](int index) { adsr.Events[index].Add(this, &MParameterExtADSR::OnInitializeByEdited); };

  bind(Delay, MADSR::DelayIndex, true, 0.0, 10.0);
  bind(Attack, MADSR::AttackIndex, true, 0.0, 10.0);
  bind(Hold, MADSR::HoldIndex, true, 0.0, 10.0);
  bind(Decay, MADSR::DecayIndex, true, 0.0, 10.0);
  bind(Release, MADSR::ReleaseIndex, true, 0.0, 10.0);
  if (tremolo)
    bind(TremoloFadeIn, MADSR::TremoloFadeInIndex, true, 0.0, 10.0);
  else
    follow(MADSR::TremoloFadeInIndex);
  bind(Sustain, MADSR::SustainIndex, false, 0.0, 0.0);
  bind(Smoothing, MADSR::SmoothingIndex, false, 0.0, 0.0);
  if (tremolo)
  {
    bind(HoldLevel, MADSR::HoldLevelIndex, false, 0.0, 0.0);
    bind(Tremolo, MADSR::TremoloIndex, false, 0.0, 0.0);
  }
  else
  {
    follow(MADSR::HoldLevelIndex);
    follow(MADSR::TremoloIndex);
  }
  bind(AttackShape, MADSR::AttackShapeIndex, true, -1.0, 1.0);
  bind(DecayShape, MADSR::DecayShapeIndex, true, -1.0, 1.0);
  bind(ReleaseShape, MADSR::ReleaseShapeIndex, true, -1.0, 1.0);
  if (tremolo)
    bind(TremoloRate, MADSR::TremoloRateIndex, true, MADSR::MinTremoloRate, MADSR::MaxTremoloRate);
  else
    follow(MADSR::TremoloRateIndex);

  // Made only for a set that lists them: most sets (every modulator's) never do.
  if (Options & WithPlaceholders)
  {
    // An array from an earlier call is kept, so pointers to its parameters stay valid.
    if (!Reserved)
      Reserved = std::make_unique<std::array<PercentParameter, 7>>();
    // Seven matches the 1 + 2 + 2 + 2 places listed with tremolo. Without it a single place is
    // listed, and just the first entry gets a name.
    int const count = tremolo ? 7 : 1;
    for (int i = 0; i < count; ++i)
      (*Reserved)[i].SetDX(*this, MStringT<60>(tremolo ? PlaceholderNames[i] : "Reserved"), MStringT<60>("~"));
    for (PercentParameter& r : *Reserved)
      r.SetFlag(MParameter::HostAutomatable, HostVisible);
  }

  if (manager != nullptr)
  {
    // Modulation needs an owner to make its processor: the plug-in the parameters are listed with.
    for (MParameterDoubleBase* parameter :
         {static_cast<MParameterDoubleBase*>(&Delay), static_cast<MParameterDoubleBase*>(&Attack),
          static_cast<MParameterDoubleBase*>(&Hold), static_cast<MParameterDoubleBase*>(&Decay),
          static_cast<MParameterDoubleBase*>(&Release), static_cast<MParameterDoubleBase*>(&Sustain),
          static_cast<MParameterDoubleBase*>(&Smoothing), static_cast<MParameterDoubleBase*>(&HoldLevel),
          static_cast<MParameterDoubleBase*>(&AttackShape), static_cast<MParameterDoubleBase*>(&DecayShape),
          static_cast<MParameterDoubleBase*>(&ReleaseShape), static_cast<MParameterDoubleBase*>(&TremoloFadeIn),
          static_cast<MParameterDoubleBase*>(&Tremolo), static_cast<MParameterDoubleBase*>(&TremoloRate)})
    {
      // An owner already set is kept. The test matters for the tremolo parameters too, which reach
      // this loop even when the options left them unbound.
      if (parameter->Owner == nullptr)
        parameter->Owner = &plugin;
      parameter->EnableModulation(*manager);
    }
    // Delay, smoothing and the four tremolo settings are left out and keep the processor's own
    // drift default.
    for (MParameterDoubleBase* parameter :
         {static_cast<MParameterDoubleBase*>(&Attack), static_cast<MParameterDoubleBase*>(&Hold),
          static_cast<MParameterDoubleBase*>(&Decay), static_cast<MParameterDoubleBase*>(&Release),
          static_cast<MParameterDoubleBase*>(&Sustain), static_cast<MParameterDoubleBase*>(&AttackShape),
          static_cast<MParameterDoubleBase*>(&DecayShape), static_cast<MParameterDoubleBase*>(&ReleaseShape)})
      if (auto* processor = dynamic_cast<MModulationProcessor*>(parameter->GetModulationProcessor()))
        processor->SetDefaultAnalogDrift(0.1);
  }
}

// The sequence of calls fixes the host positions, so a new entry in the middle moves all later
// ones. Leaving modulation parameters aside, the full list has 14 + 7 = 21 entries; without
// tremolo it has 10 settings and, if selected, one placeholder at the end.
void MParameterExtADSR::AddParametersToPlugin(MParameterRegistry& plugin)
{
  bool const tremolo = (Options & WithTremolo) != 0;
  bool const placeholders = (Options & WithPlaceholders) != 0 && Reserved;
  auto add = [&](MParameterDoubleBase& parameter) { parameter.AddParametersToPlugin(plugin, Section); };
  auto reserve = [&](int i) { plugin.AddParameter((*Reserved)[i], Section); };
  for (MParameterDoubleBase* parameter :
       {static_cast<MParameterDoubleBase*>(&Delay), static_cast<MParameterDoubleBase*>(&Attack),
        static_cast<MParameterDoubleBase*>(&Hold), static_cast<MParameterDoubleBase*>(&Decay),
        static_cast<MParameterDoubleBase*>(&Release)})
    add(*parameter);
  if (tremolo)
  {
    add(TremoloFadeIn);
    if (placeholders)
      reserve(0);
  }
  add(Sustain);
  add(Smoothing);
  if (tremolo)
  {
    add(HoldLevel);
    add(Tremolo);
    if (placeholders)
    {
      reserve(1);
      reserve(2);
    }
  }
  add(AttackShape);
  add(DecayShape);
  add(ReleaseShape);
  if (tremolo)
  {
    if (placeholders)
    {
      reserve(3);
      reserve(4);
    }
    add(TremoloRate);
    if (placeholders)
    {
      reserve(5);
      reserve(6);
    }
  }
  else if (placeholders)
    reserve(0);
}

void MParameterExtADSR::OnInitializeByEdited(MOnNotifyParams&)
{
  // Whichever setting raised the event, the whole set is copied, so the parameters passed in are
  // not needed.
  if (ADSR != nullptr)
    CopyEditedToProcessing(*ADSR);
}

double MParameterExtADSR::GetProcessingValue(int index) const noexcept
{
  return ADSR != nullptr ? MRelaxedLoad(ADSR->ProcessingParameters[index]) : 0.0;
}

double MParameterExtADSR::GetMinimum(int index) const noexcept
{
  return m_minimum[index];
}

double MParameterExtADSR::GetMaximum(int index) const noexcept
{
  return m_maximum[index];
}

double MParameterExtADSR::ConvertRatio(int index, double ratio) const noexcept
{
  // The curve belongs to the parameter's value type, so this works without an envelope. The index
  // must be within the parameter set; it is not checked.
  return m_bound[index]->GetValue()->ConvertRatio(ratio);
}

double MParameterExtADSR::ConvertRatioBack(int index, double ratio) const noexcept
{
  return m_bound[index]->GetValue()->ConvertRatioBack(ratio);
}

bool MParameterExtADSR::IsModulationActive(int index) const noexcept
{
  MModulationProcessor const* m = ProcessorOf(*m_bound[index]);
  // Drift alone is enough: an enabled processor with no sources still counts as active when its
  // analog drift is on.
  return m != nullptr && m->Enabled && (m->SourceCount > 0 || m->IsAnalogDriftEnabled());
}

double MParameterExtADSR::GetModulationValue(int index, double ratio, MVoiceInfo const& voice) const noexcept
{
  MModulationProcessor const* m = ProcessorOf(*m_bound[index]);
  // Without a processor the ratio comes back unchanged, so a caller need not ask
  // IsModulationActive first.
  return m != nullptr ? m->GetModulationValue(ratio, voice, 0) : ratio;
}
