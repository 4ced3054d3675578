#include "kernel/events/MEventSynchronizer.h"
#include "kernel/threads/MThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cerrno>
#include <sched.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
  class ThreadPoolTest : public testing::Test
  {
  protected:
    void SetUp() override
    {
      MEventSynchronizer::SetActive(true);
      Reports().clear();
      m_previousHook = MSetFatalExceptionHook([](MStringT<60> const& report) {
        std::lock_guard<std::mutex> lock(ReportsMutex());
        Reports().push_back(report);
      });
    }
    void TearDown() override
    {
      MSetFatalExceptionHook(m_previousHook);
      MPlatform::SetHardwareThreadCountForTesting(0);
    }

  public:
    static std::vector<MStringT<60>>& Reports()
    {
      static std::vector<MStringT<60>> reports;
      return reports;
    }
    static std::mutex& ReportsMutex()
    {
      static std::mutex mutex;
      return mutex;
    }

  private:
    MFatalExceptionHook m_previousHook = nullptr;
  };

  /// A task running a function; counts its runs.
  class FunctionTask : public MThreadPool::Task
  {
  public:
    explicit FunctionTask(std::function<void()> work = {}) : Work(std::move(work)) {}
    void ProcessTask() override
    {
      Runs.fetch_add(1);
      if (Work)
        Work();
    }
    std::function<void()> Work;
    std::atomic<int> Runs{0};
  };

  /// Holds the only worker of a pool until released.
  class Gate
  {
  public:
    std::latch Entered{1};
    std::latch Release{1};
    std::atomic<bool> Left{false}; ///< the pass has ended
    FunctionTask Task{[this] {
      Entered.count_down();
      Release.wait();
      Left.store(true);
    }};
  };

  void Wait(std::initializer_list<MThreadPool::Task*> tasks)
  {
    for (MThreadPool::Task* task : tasks)
      task->TaskWait();
  }
}

TEST_F(ThreadPoolTest, InitializeMakesAtLeastEightWorkersAndNothingOnRepeat)
{
  struct Case
  {
    int Hardware;
    int Expected;
  };
  for (Case c : {Case{4, 8}, Case{8, 8}, Case{9, 9}, Case{16, 16}})
  {
    MPlatform::SetHardwareThreadCountForTesting(c.Hardware);
    MThreadPool pool;
    pool.Initialize(-1);
    ASSERT_EQ(pool.GetThreadCount(), c.Expected) << c.Hardware << " hardware threads";
    pool.Initialize(-1);
    EXPECT_EQ(pool.GetThreadCount(), c.Expected);
  }
  MPlatform::SetHardwareThreadCountForTesting(0);
  MThreadPool pool;
  pool.Initialize(3);
  EXPECT_EQ(pool.GetThreadCount(), 3);
  pool.Initialize(1);
  EXPECT_EQ(pool.GetThreadCount(), 1);
}

TEST_F(ThreadPoolTest, EnsureStartedFromManyThreadsStartsTheDefaultWorkersOnce)
{
  MPlatform::SetHardwareThreadCountForTesting(4);
  MThreadPool pool;
  std::latch ready(8);
  std::vector<std::thread> starters;
  for (int i = 0; i < 8; ++i)
    starters.emplace_back([&] {
      ready.arrive_and_wait();
      pool.EnsureStarted();
    });
  for (auto& t : starters)
    t.join();
  EXPECT_EQ(pool.GetThreadCount(), 8);
  // A pool given its own count keeps it.
  MThreadPool sized;
  sized.Initialize(3);
  sized.EnsureStarted();
  EXPECT_EQ(sized.GetThreadCount(), 3);
  MPlatform::SetHardwareThreadCountForTesting(0);
}

TEST_F(ThreadPoolTest, SecondInitializeKeepsTheSameWorkers)
{
  MThreadPool pool;
  pool.Initialize(2);
  // Each worker records its thread number through a task that holds it until both have arrived.
  std::mutex mutex;
  std::vector<std::uint32_t> first;
  auto collect = [&](std::vector<std::uint32_t>& into) {
    std::latch both(2);
    FunctionTask a([&] {
      { std::lock_guard<std::mutex> lock(mutex); into.push_back(MPlatform::CurrentThreadNumber()); }
      both.arrive_and_wait();
    });
    FunctionTask b(a.Work);
    pool.AddTask(a, 2);
    pool.AddTask(b, 2);
    Wait({&a, &b});
    std::sort(into.begin(), into.end());
  };
  collect(first);
  pool.Initialize(2);
  std::vector<std::uint32_t> second;
  collect(second);
  EXPECT_EQ(first, second) << "the repeated Initialize made no new workers";
}

TEST_F(ThreadPoolTest, TasksAreTakenHighestLevelFirstAndInQueueOrderWithinALevel)
{
  MThreadPool pool;
  pool.Initialize(1);
  Gate gate;
  pool.AddTask(gate.Task, 2);
  gate.Entered.wait();  // the only worker is busy: everything below waits in the queue

  std::mutex mutex;
  std::vector<std::string> order;
  auto task = [&](std::string name) {
    return std::make_unique<FunctionTask>([&order, &mutex, name] {
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(name);
    });
  };
  auto level0 = task("0");
  auto level4 = task("4");
  auto level2a = task("2a");
  auto level2b = task("2b");
  auto level1 = task("1");
  pool.AddTask(*level0, 0);
  pool.AddTask(*level4, 4);
  pool.AddTask(*level2a, 2);
  pool.AddTask(*level2b, 2);
  pool.AddTask(*level1, 1);
  EXPECT_EQ(pool.GetQueuedCount(2), 2);
  gate.Release.count_down();
  Wait({level0.get(), level4.get(), level2a.get(), level2b.get(), level1.get(), &gate.Task});
  EXPECT_EQ(order, (std::vector<std::string>{"4", "2a", "2b", "1", "0"}));
}

TEST_F(ThreadPoolTest, AddTaskOnQueuedAndProcessingTasks)
{
  MThreadPool pool;
  pool.Initialize(1);
  Gate gate;
  FunctionTask queued;
  ASSERT_TRUE(pool.AddTask(gate.Task, 4));
  gate.Entered.wait();

  EXPECT_TRUE(pool.AddTask(queued, 1));
  EXPECT_FALSE(pool.AddTask(queued, 1)) << "already queued";
  EXPECT_FALSE(pool.AddTask(queued, 3, true)) << "already queued, also with the re-run flag";
  EXPECT_EQ(pool.GetQueuedCount(1), 1);
  EXPECT_EQ(pool.GetQueuedCount(3), 0);

  EXPECT_FALSE(pool.AddTask(gate.Task, 4)) << "processing, no re-run flag";
  EXPECT_EQ(gate.Task.GetState(), MThreadPool::Task::Processing);
  EXPECT_TRUE(pool.AddTask(gate.Task, 4, true)) << "processing with the re-run flag: chained to itself";
  EXPECT_TRUE(pool.AddTask(gate.Task, 4, true)) << "chaining itself again changes nothing";

  // The second pass must not block: swap the work before releasing the first pass.
  gate.Task.Work = nullptr;
  gate.Release.count_down();
  Wait({&gate.Task, &queued});
  EXPECT_EQ(gate.Task.Runs.load(), 2) << "the re-run pass ran once more";
  EXPECT_EQ(queued.Runs.load(), 1);
}

TEST_F(ThreadPoolTest, TakeBackTaskGivesAQueuedTaskToTheCallerOnly)
{
  MThreadPool pool;
  pool.Initialize(1);
  Gate gate;
  FunctionTask idle, queued, other, removed;
  std::atomic<std::thread::id> ranOn{};
  queued.Work = [&ranOn] { ranOn.store(std::this_thread::get_id()); };
  ASSERT_TRUE(pool.AddTask(gate.Task, 4));
  gate.Entered.wait();

  EXPECT_FALSE(pool.TakeBackTask(idle)) << "idle";
  EXPECT_EQ(idle.GetState(), MThreadPool::Task::Idle);
  EXPECT_FALSE(pool.TakeBackTask(gate.Task)) << "held by the worker";
  EXPECT_EQ(gate.Task.GetState(), MThreadPool::Task::Processing);

  ASSERT_TRUE(pool.AddTask(other, 3));
  ASSERT_TRUE(pool.AddTask(queued, 3));
  ASSERT_TRUE(pool.AddTask(removed, 1));
  pool.RemoveTask(removed);
  EXPECT_FALSE(pool.TakeBackTask(removed)) << "queued but unlinked";
  EXPECT_TRUE(pool.TakeBackTask(queued));
  EXPECT_EQ(queued.GetState(), MThreadPool::Task::Processing);
  EXPECT_EQ(pool.GetQueuedCount(3), 1) << "only the taken task left its level; the one before it stays";
  EXPECT_FALSE(pool.TakeBackTask(queued)) << "already taken";
  EXPECT_FALSE(pool.AddTask(queued, 3)) << "processing for the caller";
  queued.Process(pool, nullptr);
  EXPECT_EQ(queued.GetState(), MThreadPool::Task::Idle);
  EXPECT_EQ(queued.Runs.load(), 1);
  EXPECT_EQ(ranOn.load(), std::this_thread::get_id());

  gate.Release.count_down();
  Wait({&gate.Task, &other});
  // The permit posted for the taken task finds nothing; the worker goes on serving.
  ASSERT_TRUE(pool.AddTask(idle, 0));
  Wait({&idle});
  EXPECT_EQ(queued.Runs.load(), 1) << "no worker ran the taken task";
  EXPECT_EQ(other.Runs.load(), 1);
  EXPECT_EQ(idle.Runs.load(), 1);
  EXPECT_EQ(removed.Runs.load(), 0);
}

TEST_F(ThreadPoolTest, ChainedTaskIsQueuedWhenItsPredecessorFinishes)
{
  MThreadPool pool;
  pool.Initialize(2);
  std::atomic<int> firstRunsWhenSecondRan{-1};
  FunctionTask first;
  FunctionTask second([&] { firstRunsWhenSecondRan = first.Runs.load(); });
  FunctionTask third;
  first.SetNextTask(&second, 4);
  first.SetNextTask(&second);  // the same task again: nothing changes
  try
  {
    first.SetNextTask(&third);
    ADD_FAILURE() << "a second chained task must be refused";
  }
  catch (MException const& e)
  {
    EXPECT_EQ(e.GetMessage(), MStringT<60>("Next task already set."));
    EXPECT_EQ(e.GetCode(), 0);
  }
  pool.AddTask(first, 0);
  first.TaskWait();
  second.TaskWait();
  EXPECT_EQ(firstRunsWhenSecondRan.load(), 1);
  EXPECT_EQ(third.Runs.load(), 0);
}

TEST_F(ThreadPoolTest, RerunOnATaskWithAnotherChainedTaskThrowsAndChangesNothing)
{
  MThreadPool pool;
  pool.Initialize(1);
  Gate gate;
  FunctionTask chained;
  gate.Task.SetNextTask(&chained);
  pool.AddTask(gate.Task, 2);
  gate.Entered.wait();
  EXPECT_THROW(pool.AddTask(gate.Task, 2, true), MException);
  EXPECT_EQ(pool.GetQueuedCount(2), 0);
  gate.Release.count_down();
  Wait({&gate.Task});
  chained.TaskWait();
  EXPECT_EQ(gate.Task.Runs.load(), 1);
  EXPECT_EQ(chained.Runs.load(), 1) << "the earlier chain still holds";
  // A second AddTask would not block in the gate's work again: the latches are spent.
}

TEST_F(ThreadPoolTest, CancelTask)
{
  MThreadPool pool;
  pool.Initialize(1);
  Gate gate;
  FunctionTask queued;
  FunctionTask chained;
  FunctionTask idle;
  queued.SetNextTask(&chained);
  pool.AddTask(gate.Task, 2);
  gate.Entered.wait();
  pool.AddTask(queued, 2);

  EXPECT_TRUE(pool.CancelTask(queued, 0)) << "a queued task is taken out";
  EXPECT_EQ(queued.GetState(), MThreadPool::Task::Idle);
  EXPECT_EQ(pool.GetQueuedCount(2), 0);
  EXPECT_FALSE(pool.CancelTask(idle, 1000)) << "an idle task";
  EXPECT_TRUE(idle.IsCancelled()) << "its cancel flag stays set until it is queued again";
  EXPECT_FALSE(pool.CancelTask(gate.Task, 0)) << "processing, 0 ms: no wait";
  EXPECT_EQ(gate.Task.GetState(), MThreadPool::Task::Processing);

  // The releaser races the cancel: either the cancel finds the pass running and waits for it to end (true), or the
  // pass has already ended (false, as for any task not running). Either way the pass is over when it returns.
  std::thread releaser([&] { gate.Release.count_down(); });
  bool const waited = pool.CancelTask(gate.Task, 0x7FFFFFFF);
  EXPECT_TRUE(gate.Left.load()) << (waited ? "returned while the pass was still running" : "the pass was not over");
  EXPECT_EQ(gate.Task.Runs.load(), 1);
  releaser.join();
  gate.Task.TaskWait();

  // The pool is empty again: a fresh task proves the cancelled ones never ran later.
  FunctionTask probe;
  pool.AddTask(probe, 0);
  probe.TaskWait();
  EXPECT_EQ(queued.Runs.load(), 0);
  EXPECT_EQ(chained.Runs.load(), 0) << "the chained task of a cancelled task is not queued";
  EXPECT_EQ(chained.GetState(), MThreadPool::Task::Idle);
  pool.AddTask(idle, 0);
  EXPECT_FALSE(idle.IsCancelled()) << "queuing clears the cancel flag";
  idle.TaskWait();
  EXPECT_EQ(idle.Runs.load(), 1);
}

// Owners cancel a task before they delete it or set it up anew. A running pass cancelled with a re-run requested
// (or with another task chained) therefore queues nothing when it ends: the task is idle and stays so, where
// queuing it again would let a worker run it after its owner has gone.
TEST_F(ThreadPoolTest, CancellingARunningTaskDropsItsRerunAndItsChainedTask)
{
  for (bool chainOther : {false, true})
  {
    MThreadPool pool;
    pool.Initialize(1);
    Gate gate;
    FunctionTask chained;
    pool.AddTask(gate.Task, 2);
    gate.Entered.wait();
    if (chainOther)
      gate.Task.SetNextTask(&chained);
    else
      EXPECT_TRUE(pool.AddTask(gate.Task, 2, true)) << "a running task takes a re-run";
    std::thread releaser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      gate.Release.count_down();
    });
    EXPECT_TRUE(pool.CancelTask(gate.Task, 0x7FFFFFFF)) << "waited for the running pass";
    releaser.join();
    gate.Task.TaskWait();
    FunctionTask probe;
    pool.AddTask(probe, 0);
    probe.TaskWait();
    EXPECT_EQ(gate.Task.Runs.load(), 1) << chainOther;
    EXPECT_EQ(gate.Task.GetState(), MThreadPool::Task::Idle) << chainOther;
    EXPECT_EQ(chained.Runs.load(), 0) << chainOther;
    EXPECT_EQ(pool.GetQueuedCount(2), 0) << chainOther;
  }
}

TEST_F(ThreadPoolTest, FailuresCollectInTheErrorTextAndTheWorkerSurvives)
{
  MThreadPool pool;
  pool.Initialize(1);
  int pass = 0;
  FunctionTask failing([&] {
    ++pass;
    if (pass == 1)
      throw MException(MStringT<60>(), "first failure", 0);
    if (pass == 2)
      throw MException(MStringT<60>(), "second failure", 256);
    throw std::runtime_error("not ours");
  });
  FunctionTask chained;
  for (int run = 0; run < 2; ++run)
  {
    pool.AddTask(failing, 2);
    failing.TaskWait();
  }
  EXPECT_EQ(failing.GetErrorText(), MStringT<60>("first failure\nsecond failure"));

  // A foreign exception: reported, recorded as a line, the task becomes idle, its chain still runs, and the only
  // worker goes on taking tasks.
  failing.SetNextTask(&chained);
  pool.AddTask(failing, 2);
  failing.TaskWait();
  chained.TaskWait();
  EXPECT_EQ(failing.GetErrorText(),
            MStringT<60>("first failure\nsecond failure\nSYSTEM EXCEPTION! MThreadPool::Task::Process"));
  EXPECT_EQ(chained.Runs.load(), 1);
  {
    std::lock_guard<std::mutex> lock(ReportsMutex());
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], MStringT<60>("SYSTEM EXCEPTION! MThreadPool::Task::Process"));
  }
  FunctionTask after;
  pool.AddTask(after, 2);
  after.TaskWait();
  EXPECT_EQ(after.Runs.load(), 1);
  EXPECT_EQ(pool.GetThreadCount(), 1);
}

TEST_F(ThreadPoolTest, DestroyThreadsLetsARunningTaskFinish)
{
  MThreadPool pool;
  pool.Initialize(3);
  std::atomic<bool> finished{false};
  Gate gate;
  gate.Task.Work = [&] {
    gate.Entered.count_down();
    gate.Release.wait();
    finished = true;
  };
  pool.AddTask(gate.Task, 2);
  gate.Entered.wait();
  std::thread destroyer([&] { pool.DestroyThreads(); });
  gate.Release.count_down();
  destroyer.join();
  EXPECT_TRUE(finished.load());
  EXPECT_EQ(gate.Task.GetState(), MThreadPool::Task::Idle);
  EXPECT_EQ(pool.GetThreadCount(), 0);

  // Queued tasks survive a change of the worker count.
  FunctionTask waiting;
  pool.AddTask(waiting, 1);
  EXPECT_EQ(pool.GetQueuedCount(1), 1);
  pool.Initialize(1);
  waiting.TaskWait();
  EXPECT_EQ(waiting.Runs.load(), 1);
}

TEST_F(ThreadPoolTest, TaskWaitOnAnIdleTaskReturnsAtOnce)
{
  FunctionTask task;
  task.TaskWait();
  task.TaskWait(true);
  EXPECT_EQ(task.GetState(), MThreadPool::Task::Idle);
}

TEST_F(ThreadPoolTest, NotReadyTasksStayQueued)
{
  class Held : public FunctionTask
  {
  public:
    std::atomic<bool> Ready{false};
    bool IsReady() override { return Ready.load(); }
  };
  MThreadPool pool;
  pool.Initialize(1);
  Held held;
  FunctionTask other;
  pool.AddTask(held, 4);
  pool.AddTask(other, 0);
  other.TaskWait();
  EXPECT_EQ(held.GetState(), MThreadPool::Task::Queued) << "the worker passed over it";
  // Permits are posted per AddTask, not when a task becomes ready: the next AddTask makes a worker look again, and
  // the level-4 task now goes first.
  held.Ready = true;
  FunctionTask nudge;
  pool.AddTask(nudge, 0);
  held.TaskWait();
  EXPECT_EQ(held.Runs.load(), 1);
  if (!pool.CancelTask(nudge, 0))  // its permit went to the held task
    nudge.TaskWait();
}

TEST_F(ThreadPoolTest, DestroyedPoolUnlinksItsQueuedTasks)
{
  FunctionTask a;
  FunctionTask b;
  {
    MThreadPool pool;  // no workers: the tasks stay queued
    pool.AddTask(a, 3);
    pool.AddTask(b, 3);
    EXPECT_EQ(pool.GetQueuedCount(3), 2);
  }
  EXPECT_EQ(a.GetState(), MThreadPool::Task::Queued) << "states are left as they are";
  MThreadPool next;
  next.Initialize(1);
  // The links were cleared, so the tasks can join another pool's list cleanly once made idle.
  next.CancelTask(a, 0);
  next.CancelTask(b, 0);
}

namespace
{
  /// Waits up to `seconds` for `done`; false when it never came.
  bool WaitFor(std::function<bool()> const& done, double seconds)
  {
    auto const end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done())
    {
      if (std::chrono::steady_clock::now() > end)
        return false;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
  }
}

TEST_F(ThreadPoolTest, DeferredTasksRunThroughTheWakerAndAsPlainTasksWithoutIt)
{
  MThreadPool pool;
  pool.Initialize(2);
  FunctionTask early;
  // Without a waker a deferred task is an ordinary one.
  EXPECT_FALSE(pool.IsWakerRunning());
  ASSERT_TRUE(pool.AddTaskDeferred(early, 3));
  Wait({&early});
  EXPECT_EQ(early.Runs.load(), 1);

  pool.EnsureWaker();
  pool.EnsureWaker(); // once
  ASSERT_TRUE(pool.IsWakerRunning());
  // Many tasks at every level, a few at a time: each one runs once.
  std::vector<std::unique_ptr<FunctionTask>> tasks;
  for (int i = 0; i < 40; ++i)
    tasks.push_back(std::make_unique<FunctionTask>());
  for (int round = 0; round < 5; ++round)
  {
    for (int i = 0; i < 40; ++i)
    {
      ASSERT_TRUE(pool.AddTaskDeferred(*tasks[std::size_t(i)], i % MThreadPool::LevelCount));
    }
    for (auto& task : tasks)
      task->TaskWait();
  }
  for (auto& task : tasks)
  {
    EXPECT_EQ(task->Runs.load(), 5);
  }

  // Queued and processing tasks answer as AddTask does; a re-run is queued again by the worker.
  Gate gate;
  ASSERT_TRUE(pool.AddTaskDeferred(gate.Task, 4));
  gate.Entered.wait();
  Gate second;
  ASSERT_TRUE(pool.AddTaskDeferred(second.Task, 4));
  second.Entered.wait();
  FunctionTask queued;
  ASSERT_TRUE(pool.AddTaskDeferred(queued, 2));
  EXPECT_FALSE(pool.AddTaskDeferred(queued, 2)) << "already queued";
  EXPECT_FALSE(pool.AddTaskDeferred(gate.Task, 2)) << "processing, no re-run";
  EXPECT_TRUE(pool.AddTaskDeferred(gate.Task, 2, true)) << "processing, re-run";
  gate.Release.count_down();
  second.Release.count_down();
  Wait({&second.Task, &queued});
  ASSERT_TRUE(WaitFor([&] { return gate.Task.GetState() == MThreadPool::Task::Idle; }, 10));
  EXPECT_EQ(queued.Runs.load(), 1);
  EXPECT_EQ(gate.Task.Runs.load(), 2) << "the re-run";

  // Stopped with the workers, the waker leaves deferred tasks to AddTask; it can be started again.
  pool.DestroyThreads();
  EXPECT_FALSE(pool.IsWakerRunning());
  pool.Initialize(1);
  FunctionTask after;
  ASSERT_TRUE(pool.AddTaskDeferred(after, 1));
  Wait({&after});
  pool.EnsureWaker();
  EXPECT_TRUE(pool.IsWakerRunning());
  ASSERT_TRUE(pool.AddTaskDeferred(after, 1));
  Wait({&after});
  EXPECT_EQ(after.Runs.load(), 2);
}

TEST_F(ThreadPoolTest, AQuietWakerSleepsAndTheNextDeferredTaskWakesIt)
{
  MThreadPool pool;
  pool.Initialize(1);
  pool.EnsureWaker();
  // A second of looks without a deferred task sends it to sleep.
  double const quiet = MThreadPool::WakerIdleLooks * MThreadPool::WakerIntervalMicroseconds * 1e-6;
  ASSERT_TRUE(WaitFor([&] { return pool.IsWakerAsleep(); }, 20 * quiet)) << "the waker never slept";
  for (int round = 0; round < 2; ++round)
  {
    FunctionTask task;
    ASSERT_TRUE(pool.AddTaskDeferred(task, 3));
    EXPECT_TRUE(WaitFor([&] { return task.Runs.load() == 1; }, 10)) << "round " << round;
    task.TaskWait();
    ASSERT_TRUE(WaitFor([&] { return pool.IsWakerAsleep(); }, 20 * quiet)) << "asleep again, round " << round;
  }
  // A pool destroyed with its waker asleep ends (the destructor stops it).
}

TEST_F(ThreadPoolTest, WorkersKeepOffTheProcessorsDeferredTasksComeFromWhileThatLeavesThemHalfTheirOwn)
{
  std::uint64_t const allowed = MPlatform::GetCurrentThreadProcessors();
  ASSERT_NE(allowed, 0u) << "a machine of more than 64 processors";
  std::vector<std::uint64_t> processors;
  for (int cpu = 0; cpu < 64; ++cpu)
    if (allowed & (std::uint64_t(1) << cpu))
      processors.push_back(std::uint64_t(1) << cpu);
  MThreadPool pool;
  pool.Initialize(2);
  pool.EnsureWaker();
  std::atomic<std::uint64_t> ranOn{0};
  FunctionTask probe([&] { ranOn.store(MPlatform::GetCurrentThreadProcessors()); });
  // The processors a worker may run on, seen by a plain task (which notes no caller).
  auto const workerProcessors = [&]
  {
    EXPECT_TRUE(pool.AddTask(probe, 3));
    probe.TaskWait();
    return ranOn.load();
  };
  double const renewal = 20 * MThreadPool::WakerRenewMicroseconds * 1e-6;
  struct Case
  {
    char const* Name;
    std::size_t Callers;  ///< deferred tasks come from the first this many allowed processors, one at a time
    bool Avoided;         ///< whether the workers then keep off them
  };
  // One caller's processor is avoided unless it is the only one; callers on more than half of them are not.
  for (Case c : {Case{"one caller", 1, processors.size() >= 2},
                 Case{"callers on more than half", processors.size() / 2 + 1, false}})
  {
    std::uint64_t callers = 0;
    for (std::size_t i = 0; i < c.Callers; ++i)
      callers |= processors[i];
    // Queued again at every look, so that no renewal drops a caller while the workers are probed.
    auto const fromCallers = [&]
    {
      for (std::size_t i = 0; i < c.Callers; ++i)
      {
        std::thread([&, i] {
          ASSERT_TRUE(MPlatform::SetCurrentThreadProcessors(processors[i]));
          ASSERT_TRUE(pool.AddTaskDeferred(probe, 3));
        }).join();
        probe.TaskWait();
      }
      return pool.GetAvoidedProcessors() == callers;
    };
    std::uint64_t const expected = c.Avoided ? allowed & ~callers : allowed;
    EXPECT_TRUE(WaitFor([&] { return fromCallers() && workerProcessors() == expected; }, renewal))
        << c.Name << ": avoided " << pool.GetAvoidedProcessors() << ", workers on " << ranOn.load() << " of "
        << allowed;
    // Without deferred tasks the callers' processors are given back within a renewal or two.
    EXPECT_TRUE(WaitFor([&] { return pool.GetAvoidedProcessors() == 0; }, renewal)) << c.Name;
    EXPECT_EQ(workerProcessors(), allowed) << c.Name;
  }
}

namespace
{
  void WaitUntilStarted(MThreadPool& pool)
  {
    while (!pool.AreWorkersStarted())
      std::this_thread::yield();
  }
}

TEST_F(ThreadPoolTest, ACriticalPoolRefusedRealTimeRunsAtTheHighestNiceLevelAndSaysSoOnce)
{
  // First of the critical pools in this process: the fallback is reported once for the whole process.
  int const start = MPlatform::GetCurrentThreadScheduling().Nice;
  testing::internal::CaptureStderr();
  MPlatform::RefuseRealTimeForTesting(true);
  {
    MThreadPool first(MThread::Priority::Critical, 3), second(MThread::Priority::Critical, 2);
    first.EnsureStarted();
    second.EnsureStarted();
    WaitUntilStarted(first);
    WaitUntilStarted(second);
    ASSERT_EQ(first.GetThreadCount(), 3) << "the constructor's count is the default";
    ASSERT_EQ(second.GetThreadCount(), 2);
    for (MThreadPool* pool : {&first, &second})
      for (int i = 0; i < pool->GetThreadCount(); ++i)
      {
        MPlatform::ThreadScheduling const s = pool->GetWorkerScheduling(i);
        EXPECT_FALSE(s.RealTime);
        EXPECT_TRUE(s.Fallback);
        EXPECT_EQ(s.Error, EPERM);
        EXPECT_LE(s.Nice, start);
      }
    FunctionTask task;
    ASSERT_TRUE(first.AddTask(task, 4));
    Wait({&task});
    EXPECT_EQ(task.Runs.load(), 1);
  }
  MPlatform::RefuseRealTimeForTesting(false);
  std::string const said = testing::internal::GetCapturedStderr();
  std::size_t const at = said.find("real-time scheduling refused");
  EXPECT_NE(at, std::string::npos) << said;
  EXPECT_EQ(said.find("real-time scheduling refused", at + 1), std::string::npos) << "said once: " << said;
}

TEST_F(ThreadPoolTest, CriticalWorkersAreRealTimeBelowTheInitialisingThreadAndOrdinaryWorkersStayOrdinary)
{
  int const lowest = sched_get_priority_min(SCHED_FIFO);
  int const start = MPlatform::GetCurrentThreadScheduling().Nice;
  MThreadPool ordinary, critical(MThread::Priority::Critical, 2);
  ordinary.Initialize(2);
  critical.EnsureStarted();
  WaitUntilStarted(ordinary);
  WaitUntilStarted(critical);
  EXPECT_EQ(ordinary.GetWorkerPriority(), MThread::Priority::Normal);
  for (int i = 0; i < 2; ++i)
  {
    MPlatform::ThreadScheduling const o = ordinary.GetWorkerScheduling(i);
    EXPECT_FALSE(o.RealTime);
    EXPECT_FALSE(o.Fallback);
    EXPECT_EQ(o.Nice, start);
    MPlatform::ThreadScheduling const c = critical.GetWorkerScheduling(i);
    if (c.RealTime)
    {
      EXPECT_EQ(c.RealTimePriority, lowest) << "an ordinary initialiser: the lowest real-time priority";
    }
    else
    {
      EXPECT_TRUE(c.Fallback) << "only a refusal leaves a critical worker ordinary";
    }
  }

  // Initialised from a real-time thread, the workers sit one below it.
  std::thread([] {
    MPlatform::ThreadScheduling const self = MPlatform::SetCurrentThreadPriority(MPlatform::PriorityCritical, 21);
    MThreadPool pool(MThread::Priority::Critical, 2);
    pool.EnsureStarted();
    WaitUntilStarted(pool);
    for (int i = 0; i < 2; ++i)
    {
      MPlatform::ThreadScheduling const w = pool.GetWorkerScheduling(i);
      if (self.RealTime)
      {
        EXPECT_EQ(self.RealTimePriority, 20);
        EXPECT_TRUE(w.RealTime);
        EXPECT_EQ(w.RealTimePriority, 19);
      }
      else
      {
        EXPECT_TRUE(w.Fallback);
      }
    }
  }).join();
}

TEST_F(ThreadPoolTest, AWaiterAboveTheWorkerOnItsOnlyProcessorLetsTheWorkerFinish)
{
  // A real-time waiter sharing its one processor with the real-time worker one priority below it: yielding gives the
  // worker nothing, so the wait must sleep at length for the worker to run (else it spins for ever), both while the
  // task waits in the queue and once the worker runs it.
  std::thread([] {
    int const processor = MPlatform::CurrentProcessor();
    ASSERT_GE(processor, 0);
    ASSERT_LT(processor, 64);
    ASSERT_TRUE(MPlatform::SetCurrentThreadProcessors(std::uint64_t(1) << processor));
    MPlatform::ThreadScheduling const self = MPlatform::SetCurrentThreadPriority(MPlatform::PriorityCritical, 21);
    MThreadPool pool(MThread::Priority::Critical, 1);
    pool.EnsureStarted();
    // Sleeping, not yielding: a worker lowering itself below this thread would not run otherwise.
    while (!pool.AreWorkersStarted())
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (self.RealTime)
    {
      EXPECT_TRUE(pool.GetWorkerScheduling(0).RealTime);
    }
    std::atomic<bool> started{false};
    FunctionTask queuedOnly(
        [&]
        {
          auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
          while (std::chrono::steady_clock::now() < end)
          {
          }
        });
    FunctionTask running(
        [&]
        {
          started.store(true);
          auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
          while (std::chrono::steady_clock::now() < end)
          {
          }
        });
    ASSERT_TRUE(pool.AddTask(queuedOnly, 3));
    queuedOnly.TaskWait();
    EXPECT_EQ(queuedOnly.Runs.load(), 1);
    ASSERT_TRUE(pool.AddTask(running, 3));
    // The worker starts the task while this thread sleeps, and this thread comes back above it mid-task.
    while (!started.load())
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    running.TaskWait();
    EXPECT_EQ(running.Runs.load(), 1);
    pool.DestroyThreads();
  }).join();
}

TEST(MThreadPoolTask, DefaultNameIsTheAddressInSixteenUpperCaseHexDigits)
{
  struct Nameless : MThreadPool::Task
  {
    void ProcessTask() override {}
  } task;
  char expected[32];
  std::snprintf(expected, sizeof expected, "%016llX",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&task)));
  EXPECT_EQ(task.GetTaskName(), MStringT<60>(expected));
  EXPECT_EQ(task.GetTaskName().GetLength(), 16);
}
