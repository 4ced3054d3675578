/*
 * Records parameter changes and whole-state snapshots as steps of a bounded history and moves back
 * and forth through it. A write from a realtime thread is only queued in a lock-free ring; the
 * other entry points drain that ring first, so queued changes enter the history before the
 * operation that follows. Neighbouring parameter changes are merged into the open step by time. A
 * step holds the values to return to, so Undo first records the present state when the position is
 * at the end, which gives Redo something to come back to. Loading a step raises the hold counters,
 * which keeps the restored values from being recorded as new changes.
 */
#include "data/xml/MXmlStore.h"
#include "kernel/events/MRealtimeThread.h"
#include "kernel/system/MException.h"
#include "parameters/MParameter.h"
#include "parameters/MParameterStorage.h"
#include "platform/clock/MPlatformClock.h"
#include "plugin/MAudioPluginBase.h"

#include <cmath>

namespace
{
  constexpr int MaxUndoSteps = 32;
  constexpr std::int64_t MergeMilliseconds = 200;
  // A parameter already in the open step may pause this long between two writes and still belong
  // to the same step.
  constexpr std::int64_t GestureMilliseconds = 2000;

  std::int64_t NowMilliseconds() noexcept
  {
    return static_cast<std::int64_t>(MPlatform::GetAbsoluteTime() * 1000.0);
  }

  /// Raises a counter for a scope; a lowering never leaves it below 0.
  class MCounterRaise
  {
  public:
    explicit MCounterRaise(std::atomic<std::int32_t>& counter) noexcept : m_counter(counter) { m_counter.fetch_add(1); }
    ~MCounterRaise()
    {
      // fetch_sub returns the value before lowering. If the counter was set to 0 elsewhere during
      // the scope, it would now stand at -1 and a later raise would only reach 0, leaving the hold
      // without effect.
      if (m_counter.fetch_sub(1) <= 0)
        m_counter.store(0);
    }
    // A copy would lower the counter a second time for a single raise.
    MCounterRaise(MCounterRaise const&) = delete;
    MCounterRaise& operator=(MCounterRaise const&) = delete;

  private:
    std::atomic<std::int32_t>& m_counter;
  };
}

bool MAudioPluginBase::MUndoItem::Holds(int index) const noexcept
{
  for (MUndoPair const& pair : pairs)
    if (pair.index == index)
      return true;
  return false;
}

// Takes ownership of the item: when false is returned it has already been deleted. m_position is
// one past the current step, so it equals the count at the newest end.
bool MAudioPluginBase::MUndoList::AddUndo(MUndoItem* item, bool compare, int maxItems)
{
  int count = m_items.GetCount();
  // After a redo to the end the top step describes the present state, so with m_replaceTop set the
  // new step takes its place. Elsewhere in the history the current step goes together with all
  // later ones: at position 2 of 4, the steps at indices 1 to 3 are dropped and the new one lands
  // at index 1.
  if (m_replaceTop && m_redo && m_position == count && count > 0)
    m_items.Delete(count - 1);
  else if (m_position != count)
    m_items.DeleteAllFrom(m_position - 1 < 0 ? 0 : m_position - 1);
  m_redo = 0;
  count = m_items.GetCount();
  if (compare && count > 0 && item->type == UndoSettings && m_items[count - 1]->type == UndoSettings &&
      item->snapshot.CompareTheEntireXML(m_items[count - 1]->snapshot) == 0)
  {
    delete item;
    m_position = count;
    return false;
  }
  m_items.Add(item);
  while (m_items.GetCount() > maxItems)
    m_items.Delete(0);
  m_position = m_items.GetCount();
  return true;
}

MAudioPluginBase::MUndoItem& MAudioPluginBase::MUndoList::Undo()
{
  // Index m_position - 2 is the step to return to, so at least two steps must lie up to the
  // position.
  if (m_position < 2)
    throw MException(MStringT<60>(), MStringT<60>("Undo is not available."), 0);
  m_redo = 0;
  --m_position;
  return *m_items[m_position - 1];
}

void MAudioPluginBase::MUndoList::Reset() noexcept
{
  m_items.Clear();
  m_position = 0;
  m_redo = 0;
}

bool MAudioPluginBase::UndoHeld() const noexcept
{
  return UndoHold.load() > 0 || UndoInProgress.load() > 0;
}

bool MAudioPluginBase::IsUndoAvailable() const noexcept
{
  // A single step at position 1 can be undone because Undo adds the present state behind it first.
  // Position 1 with more steps means the oldest one is already loaded.
  return m_undo.m_position > 1 || (m_undo.m_position == 1 && m_undo.GetCount() == 1);
}

bool MAudioPluginBase::IsRedoAvailable() const noexcept
{
  return m_undo.m_position < m_undo.GetCount();
}

void MAudioPluginBase::UndoChanged()
{
  MOnNotifyParams record;
  record.Sender = this;
  OnUndoStateChange.ExecuteImmediately(record);
}

void MAudioPluginBase::UndoStore(int index, double oldValue)
{
  if (UndoHeld())
    return;
  if (!MRealtimeThread::IsMarked())
  {
    // Changes queued earlier by realtime threads are recorded first, so that the steps keep their
    // order.
    RecordPendingUndo();
    UndoRecord(index, oldValue, NowMilliseconds());
    return;
  }
  if (!m_undoRing)
  {
    m_undoDropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // The clock tick's resolution is far finer than the 200 ms merge window, and it costs a fraction of a precise
  // reading on every MIDI-driven write.
  std::int64_t const now = static_cast<std::int64_t>(MPlatform::GetAbsoluteTimeCoarse() * 1000.0);
  // A bounded multi-producer ring: each cell's sequence says whose turn it is, so producers never wait.
  std::uint64_t position = m_undoRingWrite.load(std::memory_order_relaxed);
  for (;;)
  {
    MUndoRingCell& cell = m_undoRing[position % UndoRingSize];
    // Zero means the cell is free for this position. A negative lag means it still holds an entry
    // that has not been drained, so the ring is full and the change is counted as dropped. A
    // positive lag means another producer has claimed the position, so the write index is read
    // again.
    std::int64_t lag = std::int64_t(cell.sequence.load(std::memory_order_acquire) - position);
    if (lag == 0)
    {
      if (m_undoRingWrite.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
      {
        // The claim makes the cell this producer's alone; the release store of position + 1 is
        // what lets RecordPendingUndo read it, so it must come after the data.
        cell.pending = {index, oldValue, now};
        cell.sequence.store(position + 1, std::memory_order_release);
        return;
      }
    }
    else if (lag < 0)
    {
      m_undoDropped.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    else
      position = m_undoRingWrite.load(std::memory_order_relaxed);
  }
}

void MAudioPluginBase::RecordPendingUndo()
{
  if (!m_undoRing)
    return;
  for (;;)
  {
    MUndoRingCell& cell = m_undoRing[m_undoRingRead % UndoRingSize];
    if (cell.sequence.load(std::memory_order_acquire) != m_undoRingRead + 1)
      return;
    // The entry is copied out before the cell is handed back, since a producer may overwrite it
    // from then on. Adding UndoRingSize makes the cell match the write position one lap later.
    MUndoPending pending = cell.pending;
    cell.sequence.store(m_undoRingRead + UndoRingSize, std::memory_order_release);
    ++m_undoRingRead;
    UndoRecord(pending.index, pending.oldValue, pending.time);
  }
}

// Any joined write restarts the time windows. The first old value wins: moving a parameter from
// 0.2 to 0.5 and on to 0.9 within 200 ms leaves one step that holds 0.2.
void MAudioPluginBase::UndoRecord(int index, double oldValue, std::int64_t now)
{
  if (UndoHeld())
    return;
  std::int64_t since = now - m_lastUndoTime;
  bool join = false;
  if (m_openUndo && since < GestureMilliseconds)
  {
    bool holds = m_openUndo->Holds(index);
    if (since < MergeMilliseconds)
    {
      if (!holds)
        m_openUndo->pairs.Add({index, oldValue});
      join = true;
    }
    else
      join = holds;
  }
  if (!join)
  {
    auto* item = new MUndoItem(UndoParameterValues);
    int position = m_undo.m_position;
    int count = m_undo.GetCount();
    bool added = false;
    if (position > 1 || (position == 1 && count == 1))
    {
      MUndoItem& current = m_undo.GetItem(position - 1);
      if (current.type == UndoParameterValues)
        for (MUndoPair const& pair : current.pairs)
        {
          if (pair.index == index)
          {
            if (!added)
              item->pairs.Add({index, oldValue});
            added = true;
          }
          else if (pair.index >= 0 && pair.index < GetAutomationCount() && !item->Holds(pair.index))
          {
            // The earlier step's parameter has moved on since: keep where it is now, so undoing this step does
            // not also undo that one.
            double value = GetAutomationParameter(pair.index)->GetParameterEdited();
            // Example: the current step holds {3, 0.1}, parameter 3 now stands at 0.4 and
            // parameter 7 leaves 0.5. The new step becomes {3, 0.4}, {7, 0.5}, so a redo from the
            // earlier step also brings parameter 3 back to 0.4.
            if (std::fabs(value - pair.value) >= 1e-6)
              item->pairs.Add({pair.index, value});
          }
        }
    }
    if (!added)
      item->pairs.Add({index, oldValue});
    m_undo.AddUndo(item, false, MaxUndoSteps);
    m_openUndo = item;
  }
  m_lastUndoTime = now;
  UndoChanged();
}

void MAudioPluginBase::UndoStoreSettings(char alwaysAdd)
{
  RecordPendingUndo();
  if (UndoHeld())
    return;
  auto* item = new MUndoItem(UndoSettings);
  try
  {
    // The snapshot is complete before the history is touched, so an exception from Store adds no
    // half-written step.
    MXmlStore store(MXmlStore::Saving, item->snapshot);
    Store(store);
  }
  catch (...)
  {
    delete item;
    throw;
  }
  m_undo.AddUndo(item, !alwaysAdd, MaxUndoSteps);
  // With no open step, the next parameter change starts one of its own instead of joining a step
  // from before the snapshot.
  m_openUndo = nullptr;
  m_lastUndoTime = 0;
  UndoChanged();
}

void MAudioPluginBase::UndoLoad(MUndoItem& item)
{
  if (UndoHeld())
    return;
  // While these are raised, UndoStore and UndoRecord return at once, so the writes below leave the
  // history alone.
  MCounterRaise hold(UndoHold);
  MCounterRaise inProgress(UndoInProgress);
  if (item.type == UndoParameterValues)
  {
    for (MUndoPair const& pair : item.pairs)
    {
      if (pair.index < 0 || pair.index >= GetAutomationCount())
        continue;
      MParameter* parameter = GetAutomationParameter(pair.index);
      if (parameter->SetParameterEdited(pair.value))
        parameter->SetParameterProcessing(pair.value);
    }
    return;
  }
  // Parameters that a step must not restore skip preset-marked trees.
  item.snapshot.SetMarkers(item.snapshot.GetMarkers() | MParameterStorage::PresetMark);
  // Busy lock first, then processing lock: the same order as in Full_ProcessVoice.
  MLockerT<1> busy(GetBusyLock(), true, 1);
  MLockerT<1> processing(GetProcessingLock(), true, 1);
  MXmlStore store(0, item.snapshot);
  Store(store);
  LoadUpdateGUI();
}

void MAudioPluginBase::Undo()
{
  RecordPendingUndo();
  int count = m_undo.GetCount();
  int position = m_undo.m_position;
  if (position == count && position >= 1)
  {
    // The current state is not in the history yet: record it, so that redo comes back to it.
    MUndoItem& newest = m_undo.GetItem(count - 1);
    if (newest.type == UndoParameterValues)
    {
      auto* item = new MUndoItem(UndoParameterValues);
      for (MUndoPair const& pair : newest.pairs)
      {
        bool valid = pair.index >= 0 && pair.index < GetAutomationCount();
        // An index that is no longer registered keeps its place with 0.0; UndoLoad skips such a
        // pair.
        item->pairs.Add({pair.index, valid ? GetAutomationParameter(pair.index)->GetParameterEdited() : 0.0});
      }
      m_undo.AddUndo(item, true, MaxUndoSteps);
    }
    else
      UndoStoreSettings(1);
  }
  else if (position == 0 || (position == 1 && count > 1))
    return;
  if (m_undo.m_position < 2) // nothing could be recorded (undo is held)
    return;
  UndoLoad(m_undo.Undo());
  m_openUndo = nullptr;
  m_lastUndoTime = 0;
  UndoChanged();
}

void MAudioPluginBase::Redo()
{
  RecordPendingUndo();
  if (m_undo.m_position >= m_undo.GetCount())
    return;
  m_undo.m_redo = 1;
  ++m_undo.m_position;
  UndoLoad(m_undo.GetItem(m_undo.m_position - 1));
  m_openUndo = nullptr;
  m_lastUndoTime = 0;
  UndoChanged();
}

void MAudioPluginBase::ResetUndo()
{
  // Draining first lets changes queued before the reset vanish with the old history instead of
  // turning up later as new steps.
  RecordPendingUndo();
  m_undo.Reset();
  m_openUndo = nullptr;
  m_lastUndoTime = 0;
  UndoChanged();
}
