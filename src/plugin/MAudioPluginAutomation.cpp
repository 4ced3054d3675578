#include "kernel/events/MRealtimeThread.h"
#include "kernel/system/MException.h"
#include "kernel/threads/MSynchronizer.h"
#include "parameters/MParameter.h"
#include "platform/clock/MPlatformClock.h"
#include "plugin/MAudioPluginBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace
{
  using State = MAudioPluginBase::InterpolationState;

  std::int64_t NowMilliseconds() noexcept
  {
    return static_cast<std::int64_t>(MPlatform::GetAbsoluteTime() * 1000.0);
  }

  /// Where the state next needs a sub-block boundary: the ramp's start while it lies ahead, else its target.
  std::int32_t NextPosition(State const& state) noexcept
  {
    return state.slots[0].position > 0 ? state.slots[0].position : state.slots[1].position;
  }

  /// Moves a position back by `length` samples without wrapping.
  std::int32_t MovedBack(std::int32_t position, int length) noexcept
  {
    std::int64_t moved = std::int64_t(position) - length;
    return moved < INT32_MIN ? INT32_MIN : (moved > INT32_MAX ? INT32_MAX : std::int32_t(moved));
  }

  /// Host and editor values are outside input: NaN is refused, everything else limited to 0..1.
  bool SanitisedValue(double& value) noexcept
  {
    if (std::isnan(value))
      return false;
    value = std::clamp(value, 0.0, 1.0);
    return true;
  }
}

double MAudioPluginBase::InterpolationValue(InterpolationState const& state) noexcept
{
  State::Slot const& from = state.slots[0];
  State::Slot const& to = state.slots[1];
  if (from.position > 0)
    return from.value;
  // 64-bit: a target at the end-of-block marker minus a start behind the position overflows 32 bits. A ramp of no
  // length (a zero-length block turned a pending end-of-block event into position 0) is at its target.
  std::int64_t length = std::int64_t(to.position) - from.position;
  if (length <= 0)
    return std::clamp(to.value, 0.0, 1.0);
  std::int64_t done = std::min<std::int64_t>(-std::int64_t(from.position), length);
  double value = from.value + double(done) * (to.value - from.value) / double(length);
  return std::clamp(value, 0.0, 1.0);
}

MAudioPluginBase::InterpolationState* MAudioPluginBase::FindState(int index) const noexcept
{
  for (InterpolationState* state = m_activeStates.GetFirst(); state; state = state->GetNext())
    if (state->index == index)
      return state;
  return nullptr;
}

MAudioPluginBase::InterpolationState const* MAudioPluginBase::FindInterpolationState(int index) const noexcept
{
  return FindState(index);
}

void MAudioPluginBase::RetireAllStates() noexcept
{
  m_freeStates.AppendAll(m_activeStates);
}

void MAudioPluginBase::ReserveInterpolationStates()
{
  MLockerT<1> processing(GetProcessingLock(), true, 1);
  // A relayed entry's host requests and edits go to the sub-plug-in that owns the parameter, which schedules them
  // from its own pool: a host of many modules holds no state for their entries.
  int wanted = 0;
  for (int i = 0; i < m_entries.GetCount(); ++i)
    wanted += m_entries[i]->Relay ? 0 : 1;
  int const missing = wanted - (m_activeStates.GetCount() + m_freeStates.GetCount());
  if (missing <= 0)
    return;
  m_stateBlocks.reserve(m_stateBlocks.size() + 1);
  auto block = std::make_unique_for_overwrite<InterpolationState[]>(std::size_t(missing));
  for (int i = 0; i < missing; ++i)
    m_freeStates.Append(&block[std::size_t(i)]);
  m_stateBlocks.push_back(std::move(block));
}

bool MAudioPluginBase::AudioRunning(bool processed) const noexcept
{
  std::int64_t const last = (processed ? LastProcessedBlockTime : LastBlockTime).load(std::memory_order_relaxed);
  if (processed && last == 0)
    return false;
  std::int64_t const since = NowMilliseconds() - last;
  return since >= -1024 && since <= 1024;
}

void MAudioPluginBase::ProcessHostAutomationRequest(int offset, int index, double value)
{
  if (!SanitisedValue(value))
    return;
  bool const audioThread = MRealtimeThread::IsMarked();
  // While blocks run, a host thread that took the busy lock would make the next block pass dry: the change waits
  // for the block instead, which applies it under its own locks. A full queue falls back to the direct path.
  if (!audioThread && AudioRunning(true) && QueueHostChange(offset, index, value, true))
    return;
  // A change that meets a rebuild, load or set-up is dropped: those rewrite the list it names or the values it
  // sets, and the audio thread never waits for them.
  if (!m_ownLock.Enter(false, 1, true))
    return;
  if (!GetBusyLock().Enter(false, 0, true))
  {
    m_ownLock.Exit(1);
    return;
  }
  struct Leave
  {
    MAudioPluginBase& plugin;
    ~Leave()
    {
      plugin.GetBusyLock().Exit(0);
      plugin.m_ownLock.Exit(1);
    }
  } leave{*this};
  if (!audioThread)
  {
    ApplyHostAutomationRequest(offset, index, value);
    return;
  }
  // The processing lock may be held by an edit on another thread: the audio thread hands the change to the next
  // block rather than wait for it, and holds the lock through the change so that scheduling it cannot wait.
  if (!GetProcessingLock().Enter(false, 1, true))
  {
    if (!QueueHostChange(offset, index, value, false))
      m_droppedHostChanges.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  struct LeaveProcessing
  {
    MSynchronizer& lock;
    ~LeaveProcessing() { lock.Exit(1); }
  } leaveProcessing{GetProcessingLock()};
  ApplyHostAutomationRequest(offset, index, value);
}

void MAudioPluginBase::ApplyHostAutomationRequest(int offset, int index, double value)
{
  if (index < 0 || index >= GetAutomationCount())
    return;
  MAutomaton const& entry = *m_entries[index];
  MParameter* parameter = entry.Parameter;
  if (!parameter)
    return;
  if (entry.OwnerPlugin)
  {
    entry.OwnerPlugin->ProcessHostAutomationRequest(offset, parameter->HostIndex, value);
    return;
  }
  if (!parameter->SetParameterEdited(value))
    return;
  // SetParameterEdited has queued the editor refresh already.
  if (parameter->HasFlag(MParameter::Stepped) || (SetupFlags & WaitingForBlock) != 0)
    parameter->SetParameterProcessing(parameter->GetParameterEdited());
  else
    ScheduleAutomationEvent(offset, index, value);
}

bool MAudioPluginBase::QueueHostChange(int offset, int index, double value, bool wait) noexcept
{
  if (!m_hostChangeLock.Enter(wait, 1, true))
    return false;
  // Every change keeps its place and offset: several points of one entry make a ramp within the next block. A
  // full queue takes the newest value into the entry's last waiting change, so the value a host set last is
  // never lost.
  bool queued = false;
  if (m_hostChanges)
  {
    HostChange* const changes = m_hostChanges.get();
    HostChange const change{std::int32_t(offset), std::int32_t(index), value};
    if (m_hostChangeCount < HostChangeCapacity)
    {
      changes[m_hostChangeCount++] = change;
      queued = true;
    }
    else
      for (int k = m_hostChangeCount - 1; k >= 0 && !queued; --k)
        if (changes[k].index == index)
        {
          changes[k] = change;
          queued = true;
        }
    if (queued)
      m_hostChangesWaiting.store(true, std::memory_order_release);
  }
  m_hostChangeLock.Exit(1);
  return queued;
}

void MAudioPluginBase::ResetHostChanges(bool room)
{
  MLockerT<1> lock(m_hostChangeLock, true, 1);
  m_hostChangeCount = 0;
  m_hostChangesWaiting.store(false, std::memory_order_relaxed);
  if (room && !m_hostChanges)
    m_hostChanges = std::make_unique<HostChange[]>(std::size_t(HostChangeCapacity));
}

bool MAudioPluginBase::GetHostValue(int index, double& value)
{
  bool const wait = !MRealtimeThread::IsMarked();
  // While the queue's lock is held here the audio thread cannot be applying a waiting change, which takes it first:
  // the value is then either still waiting or already the parameter's.
  bool const queue = m_hostChangeLock.Enter(wait, 1, !wait);
  bool found = false;
  if (m_ownLock.Enter(false, 1, true))
  {
    if (index >= 0 && index < GetHostParameterCount() && index < GetAutomationCount())
    {
      for (int k = queue ? m_hostChangeCount - 1 : -1; k >= 0 && !found; --k)
        if (m_hostChanges[std::size_t(k)].index == index)
        {
          value = m_hostChanges[std::size_t(k)].value;
          found = true;
        }
      if (!found)
      {
        value = GetAutomationParameter(index)->GetParameterEdited();
        found = true;
      }
    }
    m_ownLock.Exit(1);
  }
  if (queue)
    m_hostChangeLock.Exit(1);
  return found;
}

void MAudioPluginBase::FlushWaitingHostChanges()
{
  if (!HostChangesWaiting())
    return;
  MLockerT<1> busy(GetBusyLock(), true, 1);
  MLockerT<1> processing(GetProcessingLock(), true, 1);
  ApplyWaitingHostChanges();
}

void MAudioPluginBase::ApplyWaitingHostChanges() noexcept
{
  if (!m_hostChangesWaiting.load(std::memory_order_acquire))
    return;
  HostChange taken[HostChangeCapacity];
  // A host thread adding one holds the lock for a few stores: the changes are then taken a block later. Held
  // until they are applied, so that a host reading a value meanwhile finds it waiting or applied.
  if (!m_hostChangeLock.Enter(false, 1, true))
    return;
  struct Leave
  {
    MLock& lock;
    ~Leave() { lock.Exit(1); }
  } leave{m_hostChangeLock};
  int const count = m_hostChangeCount;
  std::copy_n(m_hostChanges.get(), count, taken);
  m_hostChangeCount = 0;
  m_hostChangesWaiting.store(false, std::memory_order_relaxed);
  MRealtimeThread::Scope realtime;
  for (int k = 0; k < count; ++k)
  {
    try
    {
      ProcessHostAutomationRequest(taken[k].offset, taken[k].index, taken[k].value);
    }
    catch (MException const&)
    {
    }
    catch (...)
    {
      MReportSystemException("MAudioPluginBase::ApplyWaitingHostChanges");
    }
  }
}

void MAudioPluginBase::ScheduleAutomationEvent(int offset, int index, double value)
{
  MLockerT<1> processing(GetProcessingLock(), true, 1);
  if (index < 0 || index >= GetAutomationCount())
    return;
  MParameter* parameter = GetAutomationParameter(index);
  if (offset <= 0 || !SampleAccurateEvents || Sleeping)
  {
    try
    {
      if (std::fabs(parameter->GetParameterProcessing() - value) >= 1e-8)
        parameter->SetParameterProcessing(value);
    }
    catch (MException const&)
    {
    }
    catch (...)
    {
      MReportSystemException("MAudioPluginBase::SetParameterEdited");
    }
    return;
  }
  try
  {
    std::int32_t position;
    if (offset == EndOfBlockOffset)
    {
      position = EndOfBlockOffset;
      InterpolationEndOfBlock = 1;
    }
    else
      position = ScaledPosition(offset, SchedulingFactor, SchedulingOffset);
    double current = parameter->GetParameterProcessing();
    if (InterpolationState* state = FindState(index))
    {
      if (position == EndOfBlockOffset)
        state->slots[1] = {position, value};
      else if (state->count >= State::SlotCount)
        state->slots[State::SlotCount - 1] = {position, value};
      else
      {
        // A new event replaces every later one; at the position of an earlier pending event it follows that one.
        int i = 0;
        while (i < state->count && state->slots[i].position < position)
          ++i;
        if (i + 1 < state->count && state->slots[i].position == position)
          ++i;
        state->slots[i] = {position, value};
        state->count = static_cast<signed char>(i + 1);
      }
      return;
    }
    if (std::fabs(current - value) < 1e-8)
      return;
    InterpolationState* state = m_freeStates.GetFirst();
    if (state)
      m_freeStates.Delete(state, 1);
    else
    {
      m_stateBlocks.push_back(std::make_unique_for_overwrite<InterpolationState[]>(1));
      state = &m_stateBlocks.back()[0];
    }
    state->index = index;
    state->count = 2;
    state->highResolution = 0; // no parameter sets the high-resolution bit
    state->slots[0] = {0, current};
    state->slots[1] = {position, value};
    m_activeStates.InsertBefore(state, m_activeStates.GetFirst());
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("ScheduleAutomationEvent");
  }
}

void MAudioPluginBase::ScheduleAutomationEventEdited(int index, double value)
{
  if (!SanitisedValue(value))
    return;
  if (AudioRunning())
  {
    ScheduleAutomationEvent(EditorEventPosition, index, value);
    return;
  }
  // No audio runs: nothing would ever move a ramp on.
  RemoveAutomationEventsForParameter(index);
  if (index >= 0 && index < GetAutomationCount())
    GetAutomationParameter(index)->SetParameterProcessing(value);
}

void MAudioPluginBase::RemoveAutomationEventsForParameter(int index)
{
  MLockerT<1> processing(GetProcessingLock(), true, 1);
  if (InterpolationState* state = FindState(index))
  {
    m_activeStates.Delete(state, 1);
    m_freeStates.Append(state);
  }
}

int MAudioPluginBase::InterpolationPrepare(int blockSamples, int& step, int highResolutionStep)
{
  try
  {
    int n = std::min(step, blockSamples);
    // The common block, without automation and already clear: the clear's lock round is not repeated.
    if (InterpolationIdle())
      return n;
    if (HasBaseFlag(InterpolationResetRequest) || !m_activeStates.GetFirst())
    {
      SetBaseFlag(InterpolationResetRequest, false);
      for (InterpolationState* state = m_activeStates.GetFirst(); state; state = state->GetNext())
        GetAutomationParameter(state->index)->SetParameterProcessing(state->slots[state->count - 1].value);
      InterpolationClear();
      return n;
    }
    if (InterpolationEndOfBlock)
    {
      InterpolationEndOfBlock = 0;
      for (InterpolationState* state = m_activeStates.GetFirst(); state; state = state->GetNext())
        if (state->slots[1].position == EndOfBlockOffset)
          state->slots[1].position = blockSamples;
    }
    bool highResolution = false;
    for (InterpolationState* state = m_activeStates.GetFirst(); state; state = state->GetNext())
    {
      n = std::min<int>(n, NextPosition(*state));
      highResolution = highResolution || state->highResolution;
    }
    if (highResolution)
    {
      step = highResolutionStep;
      n = std::min(n, highResolutionStep);
    }
    for (InterpolationState* state = m_activeStates.GetFirst(); state; state = state->GetNext())
      GetAutomationParameter(state->index)->SetParameterProcessing(InterpolationValue(*state));
    return n;
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MAudioPluginBase::InterpolationPrepare");
  }
  return EndOfBlockOffset;
}

int MAudioPluginBase::InterpolationProcess(int length, int step)
{
  int next = step;
  try
  {
    InterpolationState* state = m_activeStates.GetFirst();
    while (state)
    {
      InterpolationState* following = state->GetNext();
      for (int i = 0; i < state->count; ++i)
        state->slots[i].position = MovedBack(state->slots[i].position, length);
      // Reached targets become the start of the next ramp.
      while (state->slots[1].position <= 0 && state->count >= 3)
      {
        std::memmove(&state->slots[0], &state->slots[1], sizeof(State::Slot) * std::size_t(state->count - 1));
        --state->count;
      }
      MParameter* parameter = GetAutomationParameter(state->index);
      if (state->slots[1].position > 0)
      {
        parameter->SetParameterProcessing(InterpolationValue(*state));
        next = std::min<int>(next, NextPosition(*state));
      }
      else
      {
        parameter->SetParameterProcessing(state->slots[1].value);
        m_activeStates.Delete(state, 1);
        m_freeStates.Append(state);
      }
      state = following;
    }
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MAudioPluginBase::InterpolationProcess");
  }
  return next;
}

void MAudioPluginBase::InterpolationFinish()
{
  try
  {
    InterpolationState* state = m_activeStates.GetFirst();
    while (state)
    {
      InterpolationState* following = state->GetNext();
      GetAutomationParameter(state->index)->SetParameterProcessing(InterpolationValue(*state));
      if (state->count == 2 && state->slots[1].position <= 0)
      {
        m_activeStates.Delete(state, 1);
        m_freeStates.Append(state);
      }
      state = following;
    }
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MAudioPluginBase::InterpolationFinish");
  }
}
