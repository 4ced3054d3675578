#include "plugin/MAudioPluginBase.h"

#include "audio/kernels/MKernels.h"
#include "kernel/system/MException.h"
#include "parameters/MParameterDoubleBase.h"
#include "platform/clock/MPlatformClock.h"

#include <cmath>
#include <cstring>
#include <memory>

constinit std::atomic<std::int32_t> MAudioPluginBase::UndoInProgress{0};

MAudioPluginBase::MAudioPluginBase(MPluginCreateParams const& params) : MPlugin(params)
{
  // Unknown until the host's first block or set-up; the processor's own defaults describe a running transport.
  transport = MMIDIState();
  CreationTime = static_cast<std::int64_t>(MPlatform::GetAbsoluteTime() * 1000.0);
  GetOwnRecord().MIDIGenerator = this;
  OnSetupGUI.Add(this, &MAudioPluginBase::OnSetupGUIHandler);
  OnPrepareGUI.Add(this, &MAudioPluginBase::OnPrepareGUIHandler);
  OnPanic.Add(this, &MAudioPluginBase::OnPanicHandler);
  OnParameterSetChange.Add(this, &MAudioPluginBase::OnParameterSetChangeHandler);
  OnParameterSetChangeAfter.Add(this, &MAudioPluginBase::OnParameterSetChangeAfterHandler);
  UndoHold.store(1, std::memory_order_release);
  MakeMIDIQueue();
  LastBlockTime.store(CreationTime, std::memory_order_relaxed);
  // The plug-in's history never replaces its newest step after a redo.
  m_undo.m_replaceTop = 0;
  m_undoRing = std::make_unique<MUndoRingCell[]>(UndoRingSize);
  for (int i = 0; i < UndoRingSize; ++i)
    m_undoRing[i].sequence.store(std::uint64_t(i), std::memory_order_relaxed);
}

MAudioPluginBase::~MAudioPluginBase()
{
  BeginDestruction();
  ClearParameters();
  // The entries live in blocks this object owns: none may outlive them, also when the clear stopped early.
  DestroyEntries();
  // The states belong to their blocks, not to the lists.
  m_activeStates.Clear(1);
  m_freeStates.Clear(1);
}

void MAudioPluginBase::ProcessGain(MParameterDoubleBase& gain, float** channels, int channelCount, int count,
                                   double scale)
{
  double start = 0.0;
  double step = 0.0;
  gain.ProcessGainParameter(count, start, step, scale);
  if (count <= 0 || channelCount <= 0 || !channels)
    return;
  if (std::fabs(step) >= 1e-10)
  {
    for (int c = 0; c < channelCount; ++c)
      MArray_MultiplyIncreasing_FloatPtr(channels[c], channels[c], count, start, step);
  }
  else if (std::fabs(start - 1.0) >= 1e-10)
  {
    for (int c = 0; c < channelCount; ++c)
      MArray_MultiplyIncreasing_FloatPtr(channels[c], channels[c], count, start, 0.0);
  }
}

void MAudioPluginBase::InitializePlugin()
{
  if (!m_fillOnDemand)
    InitializeParameters(1);
  m_namesHash = GetParameterNamesHash();
}

void MAudioPluginBase::DestroyPlugin()
{
  MPlugin::DestroyPlugin();
  ClearParameters();
}

void MAudioPluginBase::Setup_Locked()
{
  transport = MMIDIState();
  double fs = SampleRate;
  // Before the host gives a rate both coefficients are 0: a division by it would give an infinite fall.
  bool known = std::fabs(fs) >= 1e-10;
  MeterDecay = known ? std::exp(-1.0 / fs) : 0.0;
  MeterFall = known ? 40.0 / fs : 0.0;
  InitializeEntriesByEdited();
  for (int i = 0; i < GetParameterCount(); ++i)
    GetParameter(i)->CopyValueToPrevious();
  InterpolationClear();
  MakeStatesAhead();
  MakeHostChangeRoom();
  // The audio thread may be queueing MIDI right now (it takes no lock for that): it empties the queue itself, also
  // of the events it only counted while the storage made here was held off.
  m_setUpOnce = true;
  MakeMIDIQueue();
  RequestMIDIQueueClear();
  SetChanged();
  MOnNotifyParams record;
  record.Sender = this;
  OnSetupGUI.ExecuteOnceNoCheck(MEventProcessor::Global, record);
}

void MAudioPluginBase::SetupGUI()
{
  for (int i = 0; i < GetParameterCount(); ++i)
    GetParameter(i)->SetupGUI();
  PrepareGUI();
}

void MAudioPluginBase::Panic()
{
  SetBaseFlag(InterpolationResetRequest, true);
}

void MAudioPluginBase::InterpolationClear()
{
  MLockerT<1> processing(GetProcessingLock(), true, 1);
  InterpolationSubBlock = 0;
  InterpolationEndOfBlock = 0;
  RetireAllStates();
}

void MAudioPluginBase::InitFeedback()
{
  MPluginShared& root = GetRootRecord();
  if (!root.Feedback)
    root.Feedback = std::make_unique<MPluginFeedbackState>();
}

void MAudioPluginBase::OnParameterSetChangeHandler(MOnNotifyParams&)
{
  MLockerT<1> busy(GetBusyLock(), true, 1);
  MLockerT<1> processing(GetProcessingLock(), true, 1);
  if (!m_keepEntriesThroughSetChange)
    ClearParameters();
  DestroyVoices();
}

void MAudioPluginBase::OnParameterSetChangeAfterHandler(MOnNotifyParams&)
{
  if (HasBaseFlag(HoldReinitialisation))
    return;
  MLockerT<1> busy(GetBusyLock(), true, 1);
  MLockerT<1> processing(GetProcessingLock(), true, 1);
  InitializeParametersAfterChange();
}
