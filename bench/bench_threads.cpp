// Locks, semaphores, real-time event raises and the thread pool, each beside its reference: pthread_spin_lock and
// std::mutex for the lock, sem_post and sem_wait for the semaphore, the locked Execute and a plain atomic store for
// the real-time raises, and a condition-variable work queue for the pool's round trip.
#include "kernel/events/MEvent.h"
#include "runtime/MGlobals.h"
#include "kernel/threads/MLock.h"
#include "kernel/threads/MSemaphore.h"
#include "kernel/threads/MThreadPool.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <semaphore.h>
#include <thread>
#include <vector>

namespace
{
  // ---- Uncontended lock entry and exit ----------------------------------------------------------------------------

  void Lock_MLock(benchmark::State& state)
  {
    MLock lock;
    for (auto _ : state)
    {
      lock.Enter(true, 1, false);
      benchmark::ClobberMemory();
      lock.Exit(1);
    }
  }
  BENCHMARK(Lock_MLock);

  void Lock_MLockNested(benchmark::State& state)
  {
    MLock lock;
    lock.Enter(true, 1, false);
    for (auto _ : state)
    {
      lock.Enter(true, 1, false);
      benchmark::ClobberMemory();
      lock.Exit(1);
    }
    lock.Exit(1);
  }
  BENCHMARK(Lock_MLockNested);

  void Lock_PthreadSpin(benchmark::State& state)
  {
    pthread_spinlock_t lock;
    pthread_spin_init(&lock, PTHREAD_PROCESS_PRIVATE);
    for (auto _ : state)
    {
      pthread_spin_lock(&lock);
      benchmark::ClobberMemory();
      pthread_spin_unlock(&lock);
    }
    pthread_spin_destroy(&lock);
  }
  BENCHMARK(Lock_PthreadSpin);

  void Lock_StdMutex(benchmark::State& state)
  {
    std::mutex lock;
    for (auto _ : state)
    {
      lock.lock();
      benchmark::ClobberMemory();
      lock.unlock();
    }
  }
  BENCHMARK(Lock_StdMutex);

  // ---- Semaphore exit then entry with the permit counted ---------------------------------------------------------

  void Semaphore_MFastSemaphore(benchmark::State& state)
  {
    MFastSemaphore semaphore;
    for (auto _ : state)
    {
      semaphore.Exit(0);
      semaphore.Enter(true, 0, false);
    }
  }
  BENCHMARK(Semaphore_MFastSemaphore);

  void Semaphore_PosixSemaphore(benchmark::State& state)
  {
    sem_t semaphore;
    sem_init(&semaphore, 0, 0);
    for (auto _ : state)
    {
      sem_post(&semaphore);
      sem_wait(&semaphore);
    }
    sem_destroy(&semaphore);
  }
  BENCHMARK(Semaphore_PosixSemaphore);

  // ---- Raising a queued event on the global processor ------------------------------------------------------------

  class Sink : public MEventTarget
  {
  public:
    void OnNotify(MOnNotifyParams&) {}
  };

  // Raises in batches that fit the real-time queue; the drain between batches is not timed.
  void RaiseBatches(benchmark::State& state, bool realtime)
  {
    MGlobalsInstance.Initialize();
    Sink sink;
    MEvent<MOnNotifyParams> event;
    event.Add(&sink, &Sink::OnNotify);
    constexpr int Batch = 512;
    for (auto _ : state)
    {
      {
        MRealtimeThread::Scope mark(realtime);
        for (int i = 0; i < Batch; ++i)
          benchmark::DoNotOptimize(event.Execute(MEventProcessor::Global, MOnNotifyParams{nullptr, &sink, 0}));
      }
      state.PauseTiming();
      MEventProcessor::Global.ExecuteEvents();
      state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Batch);
    if (MEventProcessor::Global.GetRealtimeOverflowCount() != 0)
      state.SkipWithError("the real-time queue overflowed");
  }

  void Event_ExecuteRealtime(benchmark::State& state)
  {
    RaiseBatches(state, true);
  }
  BENCHMARK(Event_ExecuteRealtime);

  void Event_ExecuteLocked(benchmark::State& state)
  {
    RaiseBatches(state, false);
  }
  BENCHMARK(Event_ExecuteLocked);

  // A parameter's refresh raised on the audio thread: one ExecuteOnceNoCheck of each of 256 declared sources (a
  // push each), beside the release store of a flag per parameter that a lock-free change mark would cost. The
  // drain between batches is not timed.
  constexpr int Sources = 256;

  void Event_RaiseDeclaredSourcesRealtime(benchmark::State& state)
  {
    MGlobalsInstance.Initialize();
    MEventProcessor processor;
    Sink sink;
    std::vector<std::unique_ptr<MEvent<MOnNotifyParams>>> events;
    for (int i = 0; i < Sources; ++i)
    {
      events.push_back(std::make_unique<MEvent<MOnNotifyParams>>());
      events.back()->Add(&sink, &Sink::OnNotify);
      processor.AddRealtimeSource();
    }
    for (auto _ : state)
    {
      {
        MRealtimeThread::Scope mark;
        for (auto& event : events)
          benchmark::DoNotOptimize(event->ExecuteOnceNoCheck(processor, MOnNotifyParams{nullptr, &sink, 0}));
      }
      state.PauseTiming();
      processor.ExecuteEvents();
      state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Sources);
    if (processor.GetRealtimeOverflowCount() != 0)
      state.SkipWithError("the real-time queue overflowed");
  }
  BENCHMARK(Event_RaiseDeclaredSourcesRealtime);

  void Reference_AtomicStoreRelease(benchmark::State& state)
  {
    std::vector<std::atomic<int>> flags(Sources);
    for (auto _ : state)
    {
      for (auto& flag : flags)
        flag.store(1, std::memory_order_release);
      benchmark::ClobberMemory();
      state.PauseTiming();
      for (auto& flag : flags)
        flag.store(0, std::memory_order_relaxed);
      state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Sources);
  }
  BENCHMARK(Reference_AtomicStoreRelease);

  // ---- Thread pool round trip --------------------------------------------------------------------------------------

  class NoWork : public MThreadPool::Task
  {
  public:
    void ProcessTask() override { benchmark::ClobberMemory(); }
  };

  void Pool_AddTaskTaskWait(benchmark::State& state)
  {
    MThreadPool pool;
    pool.Initialize(int(state.range(0)));
    NoWork task;
    for (auto _ : state)
    {
      pool.AddTask(task, 2);
      task.TaskWait();
    }
  }
  BENCHMARK(Pool_AddTaskTaskWait)->Arg(1)->Arg(8)->UseRealTime();

  /// The reference: workers taking jobs from a deque under a mutex, woken by a condition variable; the submitter
  /// waits for completion on another condition variable.
  class ConditionQueue
  {
  public:
    explicit ConditionQueue(int workers)
    {
      for (int i = 0; i < workers; ++i)
        m_threads.emplace_back([this] { Work(); });
    }
    ~ConditionQueue()
    {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
      }
      m_wake.notify_all();
      for (auto& t : m_threads)
        t.join();
    }
    void RunAndWait(std::function<void()> const& job)
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_jobs.push_back(&job);
      m_done = false;
      m_wake.notify_one();
      m_finished.wait(lock, [this] { return m_done; });
    }

  private:
    void Work()
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      for (;;)
      {
        m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
        if (m_stop)
          return;
        auto const* job = m_jobs.front();
        m_jobs.pop_front();
        lock.unlock();
        (*job)();
        lock.lock();
        m_done = true;
        m_finished.notify_one();
      }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    std::deque<std::function<void()> const*> m_jobs;
    bool m_done = false;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
  };

  void Pool_ConditionVariableQueue(benchmark::State& state)
  {
    ConditionQueue queue(int(state.range(0)));
    std::function<void()> job = [] { benchmark::ClobberMemory(); };
    for (auto _ : state)
      queue.RunAndWait(job);
  }
  BENCHMARK(Pool_ConditionVariableQueue)->Arg(1)->Arg(8)->UseRealTime();
}
