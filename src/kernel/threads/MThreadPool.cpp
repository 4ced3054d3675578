#include "kernel/threads/MThreadPool.h"

#include "kernel/text/MStringFormatter.h"
#include "platform/threads/MPlatformThreads.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <unistd.h>

// ---- Task ----------------------------------------------------------------------------------------------------------

MStringT<60> MThreadPool::Task::GetTaskName()
{
  return MStringT<60>::InitializeUnsignedInt(reinterpret_cast<std::uintptr_t>(this), 16, 16, MChar('0'));
}

void MThreadPool::Task::AppendError(MStringT<60> const& message)
{
  if (!m_errorText.IsEmpty())
    m_errorText << "\n";
  m_errorText << message;
}

void MThreadPool::Task::Process(MThreadPool& pool, ThreadType* worker) noexcept
{
  if (!m_cancel.load(std::memory_order_acquire))
  {
    try
    {
      ProcessTask();
    }
    catch (MException const& e)
    {
      try
      {
        AppendError(e.GetMessage());
      }
      catch (...)
      {
      }
    }
    catch (...)
    {
      // Left to itself a foreign exception would end the worker and leave the task processing for ever, so every
      // TaskWait on it would spin without end: report it, record it and finish the pass normally.
      MReportSystemException("MThreadPool::Task::Process");
      try
      {
        AppendError(MStringT<60>::Format("SYSTEM EXCEPTION! {0}").arg(MStringT<60>("MThreadPool::Task::Process")).GetString());
      }
      catch (...)
      {
      }
    }
  }
  bool posted = false;
  {
    MLockerT<1> locker(pool.m_lock);
    if (worker)
      worker->m_currentTask.store(nullptr, std::memory_order_release);
    Task* next = m_nextTask;
    int level = m_nextTaskLevel;
    m_nextTask = nullptr;
    // A cancelled pass drops its chained task and a requested re-run. Owners cancel before they delete a task or
    // set it up anew; queued again here, the task would run after CancelTask returned, possibly once deleted.
    if (m_cancel.load(std::memory_order_acquire))
      next = nullptr;
    if (next == this)
    {
      // Re-run: straight from processing to queued, so TaskWait never sees an idle moment in between.
      pool.QueueLocked(*this, level);
      posted = true;
    }
    else
    {
      // As AddTask with the re-run flag would: an idle task is queued, a processing one is chained to itself
      // (unless it has another task chained: then it is dropped, where AddTask would throw), a queued one stays.
      if (next)
      {
        int state = next->m_state.load(std::memory_order_acquire);
        if (state == Idle)
        {
          pool.QueueLocked(*next, level);
          posted = true;
        }
        else if (state == Processing && (next->m_nextTask == nullptr || next->m_nextTask == next))
          next->SetNextTask(next, 2);
      }
      // The last access to this task: once it reads idle its owner may delete it.
      m_state.store(Idle, std::memory_order_release);
    }
  }
  if (posted)
    pool.m_semaphore.Exit(0);
}

void MThreadPool::Task::TaskWait(bool spinOnly) const noexcept
{
  // A real-time waiter above the task's worker on the one processor they share gives it nothing by spinning or
  // yielding: after about a millisecond of both (far past a stage's normal wait) it sleeps between looks, which
  // lets the worker run.
  for (int round = 0; GetState() != Idle; ++round)
    if (!MSpinBackOff(spinOnly, [this] { return GetState() == Idle; }) && !spinOnly &&
        round >= WaitRoundsBeforeSleeping)
      usleep(WaitSleepMicroseconds);
}

void MThreadPool::Task::SetNextTask(Task* next, int)
{
  if (m_nextTask == next)
    return;
  if (m_nextTask)
    throw MException(MStringT<60>(), "Next task already set.", 0);
  m_nextTask = next;
  m_nextTaskLevel = 2;
}

// ---- Worker ----------------------------------------------------------------------------------------------------------

MThreadPool::ThreadType::ThreadType(MThreadPool& pool) : m_pool(&pool)
{
}

MThreadPool::ThreadType::~ThreadType()
{
  // The loop uses this object's members: it must have ended before they go. The pool has asked it to stop and
  // posted the semaphore.
  RequestStop();
  PostStartSignal();
  Join();
}

int MThreadPool::ThreadType::Thread()
{
  Placement placement{MPlatform::GetCurrentThreadProcessors()};
  while (!IsStopRequested())
  {
    try
    {
      if (!m_pool->m_semaphore.Enter(true, 0, false))
        continue;
      if (IsStopRequested())
        break;
      m_pool->KeepOffCallers(placement);
      if (Task* task = m_pool->GetTaskToProcess(*this))
        task->Process(*m_pool, this);
    }
    catch (MException const&)
    {
    }
  }
  return 1;
}

// ---- Pool ------------------------------------------------------------------------------------------------------------

MThreadPool::~MThreadPool()
{
  DestroyThreads();
  UnlinkAllTasks();
}

void MThreadPool::Initialize(int count)
{
  if (count < 0)
    count = m_defaultCount > 0 ? m_defaultCount : std::max(8, MPlatform::HardwareThreadCount());
  if (GetThreadCount() == count)
    return;
  DestroyWorkers();
  m_workers.reserve(static_cast<std::size_t>(count));
  MPlatform::ThreadScheduling const initialiser = MPlatform::GetCurrentThreadScheduling();
  int const above = initialiser.RealTime ? initialiser.RealTimePriority : 0;
  for (int i = 0; i < count; ++i)
  {
    auto* worker = new ThreadType(*this);
    worker->SetPriority(m_priority, above);
    try
    {
      worker->Run();
    }
    catch (...)
    {
      delete worker;
      throw;
    }
    m_workers.push_back(worker);
  }
}

void MThreadPool::EnsureStarted()
{
  std::lock_guard<std::mutex> guard(m_startLock);
  if (GetThreadCount() == 0)
    Initialize(-1);
}

void MThreadPool::Append(Level& level, Task& task) noexcept
{
  task.m_previous = level.Last;
  task.m_next = nullptr;
  if (level.Last)
    level.Last->m_next = &task;
  else
    level.First = &task;
  level.Last = &task;
  ++level.Count;
}

void MThreadPool::Unlink(Level& level, Task& task) noexcept
{
  if (task.m_previous)
    task.m_previous->m_next = task.m_next;
  else
    level.First = task.m_next;
  if (task.m_next)
    task.m_next->m_previous = task.m_previous;
  else
    level.Last = task.m_previous;
  task.m_previous = nullptr;
  task.m_next = nullptr;
  --level.Count;
}

void MThreadPool::QueueLocked(Task& task, int level) noexcept
{
  task.m_cancel.store(0, std::memory_order_release);
  task.m_state.store(Task::Queued, std::memory_order_release);
  task.m_queuedLevel = level;
  Append(m_levels[level], task);
}

bool MThreadPool::Queue(Task& task, int level, bool rerun, bool& accepted)
{
  MLockerT<1> locker(m_lock);
  int state = task.m_state.load(std::memory_order_acquire);
  accepted = false;
  if (state == Task::Queued)
    return false;
  if (state == Task::Processing)
  {
    if (!rerun)
      return false;
    // The worker running it queues it again and wakes one itself.
    task.SetNextTask(&task, 2);
    accepted = true;
    return false;
  }
  QueueLocked(task, level);
  accepted = true;
  return true;
}

bool MThreadPool::AddTask(Task& task, int level, bool rerun)
{
  bool accepted = false;
  if (Queue(task, level, rerun, accepted))
    m_semaphore.Exit(0);
  return accepted;
}

bool MThreadPool::AddTaskDeferred(Task& task, int level, bool rerun)
{
  if (!m_wakerActive.load(std::memory_order_acquire))
    return AddTask(task, level, rerun);
  bool accepted = false;
  if (Queue(task, level, rerun, accepted))
  {
    int const processor = MPlatform::CurrentProcessor();
    if (processor >= 0 && processor < 64)
    {
      std::uint64_t const bit = std::uint64_t(1) << processor;
      if ((m_callerProcessors.load(std::memory_order_relaxed) & bit) == 0)
        m_callerProcessors.fetch_or(bit, std::memory_order_relaxed);
    }
    // Sequentially consistent with the waker's "asleep, then look": either it sees this task or this sees it asleep.
    m_deferred.fetch_add(1);
    if (m_wakerAsleep.load() && m_wakerAsleep.exchange(false))
      m_wakerSignal.Exit(0);
  }
  return accepted;
}

class MThreadPool::WakerThread final : public MThread
{
public:
  explicit WakerThread(MThreadPool& pool) : m_pool(pool) {}
  ~WakerThread() override { Join(); }
  int Thread() override
  {
    m_pool.RunWaker(*this);
    return 1;
  }

private:
  MThreadPool& m_pool;
};

void MThreadPool::EnsureWaker()
{
  std::lock_guard<std::mutex> guard(m_startLock);
  if (m_waker)
    return;
  MPlatform::ThreadScheduling const initialiser = MPlatform::GetCurrentThreadScheduling();
  auto* waker = new WakerThread(*this);
  waker->SetPriority(m_priority, initialiser.RealTime ? initialiser.RealTimePriority : 0);
  m_wakerAsleep.store(false);
  try
  {
    waker->Run();
  }
  catch (...)
  {
    delete waker;
    throw;
  }
  m_waker = waker;
  m_wakerActive.store(true, std::memory_order_release);
}

void MThreadPool::RunWaker(MThread& waker)
{
  Placement placement{MPlatform::GetCurrentThreadProcessors()};
  // Looks without deferred tasks, and microseconds since the callers' processors were renewed.
  int idle = 0;
  int renewal = 0;
  while (!waker.IsStopRequested())
  {
    int const deferred = m_deferred.exchange(0, std::memory_order_acq_rel);
    bool const renew = renewal >= WakerRenewMicroseconds;
    if (renew)
      renewal = 0;
    UpdateAvoided(renew);
    for (int i = 0; i < deferred; ++i)
      m_semaphore.Exit(0);
    KeepOffCallers(placement);
    if (deferred > 0)
      idle = 0;
    else if (++idle >= WakerIdleLooks)
    {
      idle = 0;
      // Asleep first, then one more look: a deferred task queued meanwhile either is seen here or sees the flag.
      m_wakerAsleep.store(true);
      if (m_deferred.load() == 0 && !waker.IsStopRequested())
        m_wakerSignal.Enter(true, 0, false);
      m_wakerAsleep.store(false);
      continue;
    }
    renewal += WakerIntervalMicroseconds;
    usleep(WakerIntervalMicroseconds);
  }
}

void MThreadPool::UpdateAvoided(bool renew) noexcept
{
  std::uint64_t const avoided = m_avoided.load(std::memory_order_relaxed);
  std::uint64_t const next = renew ? m_callerProcessors.exchange(0, std::memory_order_relaxed)
                                   : avoided | m_callerProcessors.load(std::memory_order_relaxed);
  if (next == avoided)
    return;
  m_avoided.store(next, std::memory_order_release);
  m_avoidedGeneration.fetch_add(1, std::memory_order_release);
}

void MThreadPool::KeepOffCallers(Placement& placement) noexcept
{
  int const generation = m_avoidedGeneration.load(std::memory_order_acquire);
  if (generation == placement.Generation)
    return;
  placement.Generation = generation;
  std::uint64_t const allowed = placement.Allowed;
  if (allowed == 0)
    return;
  std::uint64_t const kept = allowed & ~m_avoided.load(std::memory_order_acquire);
  // Squeezed onto fewer than half of its processors a worker would keep every caller waiting: it then stays put.
  std::uint64_t const target = kept != 0 && 2 * std::popcount(kept) >= std::popcount(allowed) ? kept : allowed;
  if (target != placement.Applied && MPlatform::SetCurrentThreadProcessors(target))
    placement.Applied = target;
}

void MThreadPool::StopWaker() noexcept
{
  if (!m_waker)
    return;
  m_wakerActive.store(false, std::memory_order_release);
  m_waker->RequestStop();
  m_wakerSignal.Exit(0);
  delete m_waker; // joins
  m_waker = nullptr;
  // What it had not woken a worker for yet is woken for now (a pool keeps queued tasks across its workers).
  for (int deferred = m_deferred.exchange(0); deferred > 0; --deferred)
    m_semaphore.Exit(0);
  m_wakerAsleep.store(false);
}

MThreadPool::Task* MThreadPool::GetTaskToProcess(ThreadType& worker)
{
  MLockerT<1> locker(m_lock);
  for (int level = LevelCount - 1; level >= 0; --level)
    for (Task* task = m_levels[level].First; task; task = task->m_next)
      if (task->IsReady())
      {
        Unlink(m_levels[level], *task);
        worker.m_currentTask.store(task, std::memory_order_release);
        task->m_state.store(Task::Processing, std::memory_order_release);
        return task;
      }
  return nullptr;
}

void MThreadPool::RemoveTask(Task& task)
{
  MLockerT<1> locker(m_lock);
  for (Level& level : m_levels)
    for (Task* queued = level.First; queued; queued = queued->m_next)
      if (queued == &task)
      {
        Unlink(level, task);
        return;
      }
}

bool MThreadPool::TakeBackTask(Task& task) noexcept
{
  MLockerT<1> locker(m_lock);
  if (task.m_state.load(std::memory_order_acquire) != Task::Queued)
    return false;
  // RemoveTask and UnlinkAllTasks leave a task queued but unlinked: such a task is not in the list to unlink.
  Level& level = m_levels[task.m_queuedLevel];
  if (task.m_previous == nullptr && level.First != &task)
    return false;
  Unlink(level, task);
  task.m_state.store(Task::Processing, std::memory_order_release);
  // The semaphore permit posted for the task stays: a worker that takes it finds nothing (or another task).
  return true;
}

bool MThreadPool::CancelTask(Task& task, int milliseconds)
{
  ThreadType* holder = nullptr;
  {
    MLockerT<1> locker(m_lock);
    task.m_cancel.store(1, std::memory_order_release);
    int state = task.m_state.load(std::memory_order_acquire);
    if (state == Task::Queued)
    {
      RemoveTask(task);
      task.m_nextTask = nullptr;
      task.m_state.store(Task::Idle, std::memory_order_release);
      return true;
    }
    if (milliseconds > 0 && state == Task::Processing)
      for (ThreadType* worker : m_workers)
        if (worker->GetCurrentTask() == &task)
        {
          holder = worker;
          break;
        }
  }
  if (!holder)
    return false;
  for (int i = 0; i < milliseconds && holder->GetCurrentTask() == &task; ++i)
    usleep(1000);
  return true;
}

void MThreadPool::DestroyThreads()
{
  StopWaker();
  DestroyWorkers();
}

void MThreadPool::DestroyWorkers()
{
  if (m_workers.empty())
    return;
  for (ThreadType* worker : m_workers)
  {
    worker->RequestStop();
    worker->PostStartSignal();
  }
  for (std::size_t i = 0; i < m_workers.size(); ++i)
    m_semaphore.Exit(0);
  for (ThreadType* worker : m_workers)
    if (worker->GetResult() == MThread::ResultRunning && worker->HasSystemThread())
    {
      // Taken once the worker has left its body (a task in progress is finished first), then given back.
      worker->GetRunningSemaphore().Enter(true, 0, false);
      worker->GetRunningSemaphore().Exit(0);
    }
  for (ThreadType* worker : m_workers)
    delete worker;
  m_workers.clear();
  m_workers.shrink_to_fit();
}

void MThreadPool::UnlinkAllTasks()
{
  MLockerT<1> locker(m_lock);
  for (Level& level : m_levels)
    while (level.First)
      Unlink(level, *level.First);
}

int MThreadPool::GetQueuedCount(int level) const
{
  MLockerT<1> locker(m_lock);
  return level >= 0 && level < LevelCount ? m_levels[level].Count : 0;
}

MPlatform::ThreadScheduling MThreadPool::GetWorkerScheduling(int index) const
{
  return index >= 0 && index < GetThreadCount() ? m_workers[std::size_t(index)]->GetScheduling()
                                                  : MPlatform::ThreadScheduling();
}

bool MThreadPool::AreWorkersStarted() const noexcept
{
  return std::all_of(m_workers.begin(), m_workers.end(), [](ThreadType const* worker) { return worker->IsStarted(); });
}
