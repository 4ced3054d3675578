#pragma once

// A thread that runs the closures it is handed, one at a time and in order, and hands back each result: lets a test
// play several threads step by step (this thread takes a lock, that one tries) without sleeps.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

class ThreadActor
{
public:
  ThreadActor() : m_thread([this] { Loop(); }) {}
  ~ThreadActor()
  {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
  }
  ThreadActor(ThreadActor const&) = delete;
  ThreadActor& operator=(ThreadActor const&) = delete;

  /// Starts `work` on the actor's thread; the future gives its result.
  template<class F>
  auto Start(F work) -> std::future<decltype(work())>
  {
    auto task = std::make_shared<std::packaged_task<decltype(work())()>>(std::move(work));
    auto result = task->get_future();
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_work.emplace_back([task] { (*task)(); });
    }
    m_wake.notify_one();
    return result;
  }

  /// Runs `work` on the actor's thread and waits for its result.
  template<class F>
  auto Do(F work) -> decltype(work())
  {
    return Start(std::move(work)).get();
  }

private:
  void Loop()
  {
    for (;;)
    {
      std::function<void()> work;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return m_stop || !m_work.empty(); });
        if (m_work.empty())
          return;
        work = std::move(m_work.front());
        m_work.pop_front();
      }
      work();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_work;
  bool m_stop = false;
  std::thread m_thread;
};
