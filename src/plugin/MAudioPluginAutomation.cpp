#include "kernel/events/MRealtimeThread.h"
#include "kernel/system/MDebugCheck.h"
#include "kernel/system/MException.h"
#include "kernel/system/MVirtualMemory.h"
#include "kernel/threads/MSynchronizer.h"
#include "parameters/MParameter.h"
#include "platform/clock/MPlatformClock.h"
#include "plugin/MAudioPluginBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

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

void MAudioPluginBase::ReserveInterpolationStates(int unrelayed)
{
  MLockerT<1> processing(GetProcessingLock(), true, 1);
  // A relayed entry's host requests and edits go to the sub-plug-in that owns the parameter, which schedules them
  // from its own pool: a host of many modules holds no state for their entries.
#if VH_DEBUG_CHECKS
  int listed = 0;
  for (int i = 0; i < m_entries.GetCount(); ++i)
    listed += m_entries[i]->Relay ? 0 : 1;
  if (listed != unrelayed)
    MDebugCheckFailed("the interpolation states reserved are counted over the entries listed now");
#endif
  int const wanted = unrelayed;
  int const missing = wanted - (m_activeStates.GetCount() + GetFreeInterpolationCount());
  if (missing <= 0)
    return;
  // Raw bytes: a state is made when it joins the free list or is first taken. A plug-in the host automates
  // directly makes them all here, so that the audio thread touches no new page; a sub-plug-in, whose entries only
  // relays and edits reach, makes a few of them and leaves the rest untouched until used, in fresh pages its tree
  // shares. Before its first set-up it makes none: a module of a mode nobody selected is never processed, and the
  // set-up makes the few (MakeStatesAhead).
  bool const sub = HasPluginFlag(SubPlugin);
  int const made = sub ? (m_setUpOnce ? std::min(missing, SubPluginStatesMadeAtOnce) : 0) : missing;
  m_stateBlocks.reserve(m_stateBlocks.size() + 2);
  InterpolationState* states = nullptr;
  if (made > 0)
  {
    m_stateBlocks.emplace_back(std::size_t(made));
    states = m_stateBlocks.back().States();
  }
  InterpolationState* fresh = nullptr;
  if (made < missing)
  {
    if (!m_statePages)
      m_statePages = std::make_shared<StatePages>();
    m_stateBlocks.emplace_back(m_statePages, std::size_t(missing - made));
    fresh = m_stateBlocks.back().States();
  }
  // The earlier block's fresh states join the free list first: only the newest block has a fresh part.
  while (m_freshNext != m_freshEnd)
    m_freeStates.Append(new (m_freshNext++) InterpolationState);
  for (int i = 0; i < made; ++i)
    m_freeStates.Append(new (states + i) InterpolationState);
  m_freshNext = fresh;
  m_freshEnd = fresh ? fresh + (missing - made) : nullptr;
}

void MAudioPluginBase::MakeStatesAhead()
{
  if (!HasPluginFlag(SubPlugin))
    return;
  MLockerT<1> processing(GetProcessingLock(), true, 1);
  int const made = int(std::min<std::ptrdiff_t>(SubPluginStatesMadeAtOnce - m_freeStates.GetCount(),
                                                m_freshEnd - m_freshNext));
  if (made <= 0)
    return;
  // Made here, on the set-up's thread, so the usual automation of a module that runs touches no new page on the
  // audio thread; from the heap, as a top-up after a set-up makes them, so the set-up faults in no fresh page. The
  // fresh part gives up as many states at its end: the pool still holds one state per entry.
  m_stateBlocks.emplace_back(std::size_t(made));
  InterpolationState* const states = m_stateBlocks.back().States();
  for (int i = 0; i < made; ++i)
    m_freeStates.Append(new (states + i) InterpolationState);
  m_freshEnd -= made;
}

void MAudioPluginBase::ShareStatePages(MAudioPluginBase& host)
{
  if (!host.m_statePages)
    host.m_statePages = std::make_shared<StatePages>();
  m_statePages = host.m_statePages;
}

MAudioPluginBase::StateBlock::StateBlock(std::size_t count)
    : m_bytes(new unsigned char[count * sizeof(InterpolationState)]), m_count(count)
{
}

MAudioPluginBase::StateBlock::StateBlock(std::shared_ptr<StatePages> pages, std::size_t count)
    : m_bytes(reinterpret_cast<unsigned char*>(pages->Take(count))), m_pages(std::move(pages)), m_count(count)
{
}

MAudioPluginBase::StateBlock::~StateBlock()
{
  if (m_pages)
    m_pages->Give(States(), m_count);
  else
    delete[] m_bytes;
}

MAudioPluginBase::StatePages::~StatePages()
{
  for (Slice const& region : m_regions)
    MVirtualFree(region.states, static_cast<long long>(region.count * sizeof(InterpolationState)));
}

MAudioPluginBase::InterpolationState* MAudioPluginBase::StatePages::Take(std::size_t count)
{
  count = std::max<std::size_t>(count, 1);
  MLockerT<1> lock(m_lock, true, 1);
  // The smallest spare slice that fits: given-back slices are handed out again before a region's tail.
  std::size_t best = m_spare.size();
  for (std::size_t i = 0; i < m_spare.size(); ++i)
    if (m_spare[i].count >= count && (best == m_spare.size() || m_spare[i].count < m_spare[best].count))
      best = i;
  if (best < m_spare.size())
  {
    Slice& spare = m_spare[best];
    InterpolationState* const states = spare.states;
    spare.states += count;
    spare.count -= count;
    if (spare.count == 0)
    {
      spare = m_spare.back();
      m_spare.pop_back();
    }
    return states;
  }
  std::size_t const regionCount = std::max(count, RegionStates);
  m_regions.reserve(m_regions.size() + 1);
  m_spare.reserve(m_spare.size() + 1);
  // Zero-filled pages the system backs only when first written.
  auto* const states = static_cast<InterpolationState*>(
      MVirtualReserve(static_cast<long long>(regionCount * sizeof(InterpolationState))));
  if (!states)
    throw std::bad_alloc();
  m_regions.push_back(Slice{states, regionCount});
  if (regionCount > count)
    m_spare.push_back(Slice{states + count, regionCount - count});
  return states;
}

void MAudioPluginBase::StatePages::Give(InterpolationState* states, std::size_t count) noexcept
{
  if (!states || count == 0)
    return;
  try
  {
    MLockerT<1> lock(m_lock, true, 1);
    for (Slice const& region : m_regions)
      if (states >= region.states && states < region.states + region.count)
      {
        // The whole pages inside the slice only: those at its ends may hold a neighbour's states.
        auto const start = static_cast<long long>(reinterpret_cast<unsigned char*>(states) -
                                                  reinterpret_cast<unsigned char*>(region.states));
        long long const page = static_cast<long long>(MVirtualBlockSize.load(std::memory_order_relaxed));
        long long const end = start + static_cast<long long>(count * sizeof(InterpolationState));
        if (page > 0)
          MVirtualAlloc(region.states, end / page * page, start);
        break;
      }
    m_spare.push_back(Slice{states, count});
  }
  catch (...)
  {
    // Without room to list it the slice stays unused until the pages go.
  }
}

// The blocks are freed as bytes: a state must need no destructor.
static_assert(std::is_trivially_destructible_v<MAudioPluginBase::InterpolationState>);

MAudioPluginBase::InterpolationState* MAudioPluginBase::TakeFreeState() noexcept
{
  if (InterpolationState* state = m_freeStates.GetFirst())
  {
    m_freeStates.Delete(state, 1);
    return state;
  }
  if (m_freshNext != m_freshEnd)
    return new (m_freshNext++) InterpolationState;
  return nullptr;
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
  if (!MRealtimeThread::IsMarked())
  {
    // While blocks run, a host thread that took the busy lock would make the next block pass dry: the change waits
    // for the block instead, which applies it under its own locks.
    if (AudioRunning(true) && QueueHostChange(offset, index, value, true))
      return;
    // No blocks run, or the queue is full of other entries: applied here. A change that meets a rebuild, load or
    // set-up is dropped, as those rewrite the list it names or the values it sets.
    MTryLocker own(m_ownLock, 1, false, true);
    MTryLocker busy(GetBusyLock(), 0, false, true);
    if (own.Held() && busy.Held())
      ApplyHostAutomationRequest(offset, index, value);
    return;
  }
  if (TryApplyOnAudioThread(offset, index, value) == AudioThreadApply::Retry &&
      !QueueHostChange(offset, index, value, false))
    m_droppedHostChanges.fetch_add(1, std::memory_order_relaxed);
}

MAudioPluginBase::AudioThreadApply MAudioPluginBase::TryApplyOnAudioThread(int offset, int index, double value)
{
  // The own lock held elsewhere is a host thread reading a value or a rebuild, the processing lock an edit: the
  // change waits for the next block (a rebuild then drops it). The busy lock held elsewhere is a load or set-up,
  // which the change would race: dropped.
  MTryLocker own(m_ownLock, 1, false, true);
  if (!own.Held())
    return AudioThreadApply::Retry;
  MTryLocker busy(GetBusyLock(), 0, false, true);
  if (!busy.Held())
    return AudioThreadApply::Dropped;
  MTryLocker processing(GetProcessingLock(), 1, false, true);
  if (!processing.Held())
    return AudioThreadApply::Retry;
  // The processing lock is held through the change, so that scheduling it cannot wait.
  ApplyHostAutomationRequest(offset, index, value);
  return AudioThreadApply::Done;
}

void MAudioPluginBase::ApplyHostAutomationRequest(int offset, int index, double value)
{
  if (index < 0 || index >= GetAutomationCount())
    return;
  MParameter* parameter = m_entryParameters[index];
  if (!parameter)
    return;
  if (MAudioPluginBase* const owner = GetEntryOwnerPlugin(index))
  {
    owner->ProcessHostAutomationRequest(offset, parameter->HostIndex, value);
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

MAudioPluginBase::HostChange* MAudioPluginBase::LastWaitingChange(int index) noexcept
{
  for (int k = m_hostChangeCount - 1; k >= 0; --k)
    if (m_hostChanges[std::size_t(k)].index == index)
      return &m_hostChanges[std::size_t(k)];
  return nullptr;
}

bool MAudioPluginBase::QueueHostChange(int offset, int index, double value, bool wait) noexcept
{
  MTryLocker lock(m_hostChangeLock, 1, wait, true);
  if (!lock.Held() || !m_hostChanges)
    return false;
  // Every change keeps its place and offset: several points of one entry make a ramp within the next block. A
  // full queue takes the newest value into the entry's last waiting change, so the value a host set last is
  // never lost.
  HostChange const change{std::int32_t(offset), std::int32_t(index), value};
  HostChange* slot = m_hostChangeCount < HostChangeCapacity ? &m_hostChanges[std::size_t(m_hostChangeCount++)]
                                                             : LastWaitingChange(index);
  if (!slot)
    return false;
  *slot = change;
  m_hostChangesWaiting.store(true, std::memory_order_release);
  return true;
}

void MAudioPluginBase::ResetHostChanges(bool room)
{
  MLockerT<1> lock(m_hostChangeLock, true, 1);
  m_hostChangeCount = 0;
  m_hostChangesWaiting.store(false, std::memory_order_relaxed);
  m_hostChangeRoomWanted = m_hostChangeRoomWanted || room;
  // A change waits only for a block of a plug-in that has processed one (AudioRunning(true)), and a sub-plug-in
  // processes none before its set-up: a module of a mode nobody selected holds no room.
  if (room && !m_hostChanges && (m_setUpOnce || !HasPluginFlag(SubPlugin)))
    m_hostChanges = std::make_unique<HostChange[]>(std::size_t(HostChangeCapacity));
}

void MAudioPluginBase::MakeHostChangeRoom()
{
  MLockerT<1> lock(m_hostChangeLock, true, 1);
  if (m_hostChangeRoomWanted && !m_hostChanges)
    m_hostChanges = std::make_unique<HostChange[]>(std::size_t(HostChangeCapacity));
}

bool MAudioPluginBase::GetHostValue(int index, double& value)
{
  bool const wait = !MRealtimeThread::IsMarked();
  // With the queue's lock held the audio thread cannot be applying a waiting change, which holds it throughout:
  // the value is either still waiting or already the parameter's. The own lock is only tried, as value queries
  // never wait for a rebuild.
  MTryLocker queue(m_hostChangeLock, 1, wait, !wait);
  MTryLocker own(m_ownLock, 1, false, true);
  if (!own.Held() || index < 0 || index >= GetHostParameterCount() || index >= GetAutomationCount())
    return false;
  HostChange const* waiting = queue.Held() ? LastWaitingChange(index) : nullptr;
  value = waiting ? waiting->value : GetAutomationParameter(index)->GetParameterEdited();
  return true;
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
  // A host thread adding one holds the lock for a few stores: the changes are then taken a block later. Held
  // until they are applied, so that a host reading a value meanwhile finds it waiting or applied.
  MTryLocker lock(m_hostChangeLock, 1, false, true);
  if (!lock.Held())
    return;
  MRealtimeThread::Scope realtime;
  HostChange* const changes = m_hostChanges.get();
  int const count = m_hostChangeCount;
  int done = 0;
  for (; done < count; ++done)
  {
    AudioThreadApply result = AudioThreadApply::Done;
    HostChange const change = changes[done];
    try
    {
      result = TryApplyOnAudioThread(change.offset, change.index, change.value);
    }
    catch (MException const&)
    {
    }
    catch (...)
    {
      MReportSystemException("MAudioPluginBase::ApplyWaitingHostChanges");
    }
    if (result == AudioThreadApply::Retry)
      break;
  }
  // What a busy lock held back stays first, in its order, for the next block, before any a change handed on here.
  int const total = m_hostChangeCount;
  std::copy(changes + done, changes + total, changes);
  m_hostChangeCount = total - done;
  m_hostChangesWaiting.store(m_hostChangeCount > 0, std::memory_order_relaxed);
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
    InterpolationState* state = TakeFreeState();
    if (!state)
    {
      m_stateBlocks.emplace_back(std::size_t(1));
      state = new (m_stateBlocks.back().States()) InterpolationState;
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
