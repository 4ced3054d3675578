#pragma once

// Helpers of the value tests: readable texts, and threads that make their first calls at the same moment.

#include "kernel/strings/MString.h"
#include "kernel/strings/MStringUtf8.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace MValueTesting
{
  inline std::string Text(MStringT<60> const& s) { return MStringDetail::EncodeUtf8(s); }

  /// Runs check(t) on `count` threads (t = 0 … count − 1), released together once every thread has started, so
  /// their first calls race; returns how many checks returned false.
  template<class Check>
  int CountFailuresOnThreads(int count, Check const& check)
  {
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t)
      threads.emplace_back([&, t] {
        ready.fetch_add(1);
        while (ready.load() < count)
          std::this_thread::yield();
        if (!check(t))
          failures.fetch_add(1);
      });
    for (std::thread& thread : threads)
      thread.join();
    return failures.load();
  }
}
