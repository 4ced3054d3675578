#pragma once

// MThreadPool: workers (MThreadPool::ThreadType) that take tasks (MThreadPool::Task) from five priority levels, level
// 4 first and in queue order within a level. Tasks belong to their owners, who queue them with AddTask, wait for
// them with TaskWait and cancel them with CancelTask before they set them up anew or delete them.
//
// Sharing: the pool lock guards the level lists, chaining and the hand-over of a task between the queue and a
// worker. A task's state and cancel flag and each worker's current task are atomics, so TaskWait and CancelTask read
// them without the lock; a task becomes idle (release) only after the worker's last access to it, so an owner that
// sees idle (acquire) may delete it. Queuing a task links it through its own fields and allocates nothing.
//
// Deferred wake-ups: waking a sleeping worker is a system call that can cost a caller with a deadline more than its
// own work (tens of microseconds where a wake-up crosses processors). AddTaskDeferred queues without it, and the
// pool's waker thread, which looks every WakerIntervalMicroseconds, wakes the workers for what was queued. The waker
// sleeps after a second without deferred tasks; the next one wakes it (one system call after a quiet second).
//
// Callers' processors: a thread that queues deferred tasks has a deadline and waits for them, so the workers and the
// waker keep off the processors such threads ran on in the last WakerRenewMicroseconds (noted at each deferred
// queueing, without a system call): a worker woken there would preempt the caller for its whole task. Each worker and
// the waker move themselves when the set changes (one system call each), within the processors they started with and
// only while that leaves them at least half of those; a thread confined to one processor stays there.

#include "kernel/strings/MString.h"
#include "kernel/threads/MLock.h"
#include "kernel/threads/MSemaphore.h"
#include "kernel/threads/MThread.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class MThreadPool
{
public:
  class ThreadType;

  /// The number of priority levels; level 4 is served first.
  static constexpr int LevelCount = 5;

  /// A unit of work, created and deleted by its owner and queued as often as it likes.
  class Task
  {
  public:
    enum State : int
    {
      Idle = 0,
      Queued = 1,
      Processing = 2
    };

    Task() = default;
    Task(Task const&) = delete;
    Task& operator=(Task const&) = delete;
    /// The owner cancels and waits for the task before it deletes it (CancelTask with 0x7FFFFFFF ms).
    virtual ~Task() = default;

    /// The work. Failures are reported by throwing MException; its message is added to the error text.
    /// [a worker thread]
    virtual void ProcessTask() = 0;
    /// Whether a worker may take the task now (true by default). [a worker thread, under the pool lock]
    virtual bool IsReady() { return true; }
    /// The task's name: by default its address as 16 upper-case hexadecimal digits.
    virtual MStringT<60> GetTaskName();

    /// Runs the task once for `worker` of `pool`: the work unless cancelled, then the task becomes idle and a
    /// chained task is queued. Never throws: an MException's message, or for any other exception the text
    /// "SYSTEM EXCEPTION! MThreadPool::Task::Process" (also reported), becomes a line of the error text.
    /// [a worker thread]
    void Process(MThreadPool& pool, ThreadType* worker) noexcept;

    /// Waits until the task is idle, spinning before it yields and, after WaitRoundsBeforeSleeping rounds of
    /// both, sleeping between looks (with `spinOnly` it never yields nor sleeps). Returns at once for an idle task.
    /// [any thread but a worker running it; blocks]
    void TaskWait(bool spinOnly = false) const noexcept;
    /// Rounds of spinning and yielding (about 45 µs each) before TaskWait sleeps, and how long it then sleeps.
    static constexpr int WaitRoundsBeforeSleeping = 20;
    static constexpr int WaitSleepMicroseconds = 50;

    /// Chains `next` to be queued (at level 2) when this task finishes; the level argument is accepted and ignored.
    /// The same task again changes nothing; another task while one is chained throws MException "Next task already
    /// set.". [under the pool lock, or while the task is idle]
    void SetNextTask(Task* next, int level = 2);

    /// Idle, Queued or Processing. [any thread]
    State GetState() const noexcept { return static_cast<State>(m_state.load(std::memory_order_acquire)); }
    /// Whether CancelTask was called since the task was last queued. [any thread]
    bool IsCancelled() const noexcept { return m_cancel.load(std::memory_order_acquire) != 0; }
    /// The messages of the failures of ProcessTask, one per line. [the owner, while the task is idle]
    MStringT<60> const& GetErrorText() const noexcept { return m_errorText; }
    /// Clears the error text. [the owner, while the task is idle]
    void ClearErrorText() { m_errorText = MStringT<60>(); }

  private:
    friend class MThreadPool;

    void AppendError(MStringT<60> const& message);

    Task* m_previous = nullptr;
    Task* m_next = nullptr;
    std::atomic<int> m_cancel{0};
    std::atomic<int> m_state{Idle};
    Task* m_nextTask = nullptr;
    int m_nextTaskLevel = 2;
    /// The level list the task is linked in while queued. [under the pool lock]
    int m_queuedLevel = 0;
    MStringT<60> m_errorText;
  };

  /// A worker: an MThread whose body takes tasks until it is asked to stop.
  class ThreadType : public MThread
  {
  public:
    explicit ThreadType(MThreadPool& pool);
    ~ThreadType() override;

    /// The worker loop: wait for a permit, take a task, process it; returns 1 when stopped.
    int Thread() override;

    /// The task being processed, or null. [any thread]
    Task* GetCurrentTask() const noexcept { return m_currentTask.load(std::memory_order_acquire); }

  private:
    friend class MThreadPool;
    MThreadPool* m_pool;
    std::atomic<Task*> m_currentTask{nullptr};
  };

  /// A pool without workers, whose workers run at ordinary priority.
  MThreadPool() = default;
  /// A pool without workers, whose workers run at `priority` (MThread::SetPriority) and number `defaultCount` when
  /// Initialize is given −1. A Critical pool's workers ask for a real-time priority one below the initialising
  /// thread's when that thread is real-time, else for the lowest real-time priority: above all ordinary work and
  /// below any real-time audio thread. The pool for tasks an audio thread waits for at a deadline.
  MThreadPool(MThread::Priority::Enum priority, int defaultCount) noexcept
      : m_priority(priority), m_defaultCount(defaultCount)
  {
  }
  /// Stops the workers and unlinks the tasks still queued (their states are left as they are).
  ~MThreadPool();
  MThreadPool(MThreadPool const&) = delete;
  MThreadPool& operator=(MThreadPool const&) = delete;

  /// Gives the pool `count` workers; below 0 means the default, the constructor's count or else max(8, hardware
  /// threads). Nothing happens when it
  /// has that many already; otherwise the old workers are stopped first. Queued tasks survive.
  /// [one thread at a time; allocates]
  void Initialize(int count = -1);

  /// Starts the default workers (Initialize(-1)) when the pool has none; otherwise nothing. The one start that
  /// several owners may reach at once: a guard makes the check and the start one step. [any thread; may allocate]
  void EnsureStarted();

  /// Queues `task` at `level` (0 to 4). A queued task: false. A processing task: false, or with `rerun` true and
  /// the task chained to itself so that it is queued again (at level 2) when the running pass ends; another chained
  /// task then throws "Next task already set." and changes nothing. [any thread; never allocates]
  bool AddTask(Task& task, int level, bool rerun = false);

  /// As AddTask, but the calling thread wakes no worker: the waker thread does so within WakerIntervalMicroseconds
  /// (plus its own wake-up). For tasks with time to spare queued by a thread whose deadline a system call would
  /// hurt. Without a running waker (EnsureWaker) this is AddTask. [any thread; never allocates; makes a system call
  /// only when the waker sleeps]
  /// Notes the calling thread's processor for the workers to keep off (see the top).
  bool AddTaskDeferred(Task& task, int level, bool rerun = false);

  /// Starts the waker thread, at the workers' priority, unless it runs. [set-up; may allocate]
  void EnsureWaker();
  /// Whether the waker thread runs (it may be asleep). [any thread]
  bool IsWakerRunning() const noexcept { return m_wakerActive.load(std::memory_order_acquire); }
  /// Whether the waker sleeps until the next deferred task. [any thread; a snapshot]
  bool IsWakerAsleep() const noexcept { return m_wakerAsleep.load(std::memory_order_acquire); }

  /// How often the waker looks for deferred tasks, and how many looks without any send it to sleep.
  static constexpr int WakerIntervalMicroseconds = 250;
  static constexpr int WakerIdleLooks = 4000;
  /// How long a caller's processor stays avoided without a deferred task queued from it.
  static constexpr int WakerRenewMicroseconds = 100000;

  /// The processors the workers and the waker keep off (bit k: processor k < 64), as the waker last set them.
  /// [any thread; a snapshot]
  std::uint64_t GetAvoidedProcessors() const noexcept { return m_avoided.load(std::memory_order_acquire); }

  /// Takes the first ready task, level 4 first, for `worker`, marking it processing; null when there is none.
  /// [a worker thread]
  Task* GetTaskToProcess(ThreadType& worker);

  /// Unlinks a queued task from its level list; its state is not changed. [any thread]
  void RemoveTask(Task& task);

  /// Takes `task` back for the caller when it is still queued: under the pool lock it is unlinked and marked
  /// processing (true), and the caller then runs it with task.Process(pool, nullptr), so no worker ever sees it. An
  /// idle task, or one a worker already holds: false, nothing changes. Lets a thread with a deadline run its own
  /// late task instead of waiting for a worker to get to it. [any thread; never allocates, takes only the pool lock]
  bool TakeBackTask(Task& task) noexcept;

  /// Cancels `task`: a queued task is unlinked, becomes idle and loses its chained task (true). A processing task
  /// is waited for, 1 ms at a time for at most `milliseconds` (true), unless `milliseconds` is 0 or no worker holds
  /// it (false). An idle task: false; its cancel flag stays set until it is queued again. [any thread; may block]
  bool CancelTask(Task& task, int milliseconds);

  /// Stops and deletes every worker and the waker; a worker in the middle of a task finishes it first. [one thread
  /// at a time]
  void DestroyThreads();

  /// Unlinks every queued task without changing its state. [any thread]
  void UnlinkAllTasks();

  /// The number of workers. [the thread that initialises the pool]
  int GetThreadCount() const noexcept { return static_cast<int>(m_workers.size()); }
  /// The tasks queued at `level`. [any thread]
  int GetQueuedCount(int level) const;
  /// The priority the workers run at.
  MThread::Priority::Enum GetWorkerPriority() const noexcept { return m_priority; }
  /// The scheduling worker `index` took when it started (MThread::GetScheduling). [the thread that initialises the
  /// pool, once the worker started]
  MPlatform::ThreadScheduling GetWorkerScheduling(int index) const;
  /// Whether every worker has taken its scheduling. [the thread that initialises the pool]
  bool AreWorkersStarted() const noexcept;

private:
  class WakerThread;

  struct Level
  {
    Task* First = nullptr;
    Task* Last = nullptr;
    int Count = 0;
  };

  void Append(Level& level, Task& task) noexcept;
  void Unlink(Level& level, Task& task) noexcept;
  /// Marks `task` queued and appends it. [under the pool lock]
  void QueueLocked(Task& task, int level) noexcept;
  /// AddTask's queueing: true when a worker must be woken for the task. [takes the pool lock]
  bool Queue(Task& task, int level, bool rerun, bool& accepted);
  /// The waker's body: wakes a worker per deferred task, every interval, until asked to stop.
  void RunWaker(MThread& waker);
  void StopWaker() noexcept;
  /// DestroyThreads without the waker (Initialize replaces the workers, the waker stays).
  void DestroyWorkers();
  /// Where a worker or the waker may run: the processors it started with (0: unknown, it stays), the set it last
  /// gave itself and the generation of the avoided set it saw.
  struct Placement
  {
    std::uint64_t Allowed = 0;
    std::uint64_t Applied = Allowed;
    int Generation = 0;
  };
  /// Moves the calling worker or waker off the avoided processors when they changed since it last looked.
  /// [a worker or the waker]
  void KeepOffCallers(Placement& placement) noexcept;
  /// The waker's part of it: adds the processors callers noted since its last look, and every WakerRenewMicroseconds
  /// keeps only those noted since the last renewal.
  void UpdateAvoided(bool renew) noexcept;

  Level m_levels[LevelCount];
  mutable MLock m_lock;
  MFastSemaphore m_semaphore;
  std::vector<ThreadType*> m_workers;
  /// The waker thread, its sleep signal, the deferred tasks it has not woken a worker for yet, and its state.
  MThread* m_waker = nullptr;
  MSemaphore m_wakerSignal{0};
  std::atomic<int> m_deferred{0};
  std::atomic<bool> m_wakerAsleep{false};
  std::atomic<bool> m_wakerActive{false};
  /// The processors deferred tasks were queued on since the last renewal, and the set the threads keep off with
  /// its generation (the waker's to change).
  std::atomic<std::uint64_t> m_callerProcessors{0};
  std::atomic<std::uint64_t> m_avoided{0};
  std::atomic<int> m_avoidedGeneration{0};
  /// Serialises EnsureStarted; the worker count it reads is written only under it or by the single initialiser.
  std::mutex m_startLock;
  MThread::Priority::Enum m_priority = MThread::Priority::Normal;
  int m_defaultCount = -1;
};
