#include "audio/envelopes/MEnvelopeComputer.h"
#include "kernel/threads/MRWLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// An editor thread rewrites a flat line and its range under the envelope's lock while an evaluating thread calls
// Initialize and reads the curve. The unchanged path reads only the counter, so the evaluator must never see a
// half-edited curve (both ends at the same level, the cursor at the range it was built with); ThreadSanitizer
// checks that the lock-free compare is no data race.
TEST(MEnvelopeComputerThreads, LockFreeInitializeNeverSeesAHalfEdit)
{
  MRWLock lock;
  MEnvelope e;
  e.Lock = &lock;
  e.AddEnvelopePoints(0.0, 0.0);
  e.Bump();
  std::atomic<bool> done{false};
  std::thread editor([&] {
    for (int k = 1; k <= 4000; ++k)
    {
      MLockerT<1> locker(lock);
      double const level = double(k % 7) / 8.0;
      e.GetPoint(0).y = level;
      e.GetPoint(1).y = level;
      double const minX = (k % 3 == 0) ? -1.0 : 0.0;
      e.SetRange(minX, 1.0, 0.0, 1.0);
      e.GetPoint(0).x = minX;
      e.Bump();
    }
    done.store(true, std::memory_order_release);
  });

  MEnvelopeComputer c;
  c.Reserve(4);
  long long rebuilds = 0, calls = 0, torn = 0;
  while (!done.load(std::memory_order_acquire) || calls < 1000)
  {
    rebuilds += c.Initialize(e, 0, 0) ? 1 : 0;
    ++calls;
    if (c.Position != c.MinX)
      ++torn;
    double const first = c.GetTwoWay(c.MinX), last = c.GetTwoWay(1.0);
    if (first != last)
      ++torn;
  }
  editor.join();
  EXPECT_EQ(torn, 0);
  EXPECT_GT(rebuilds, 0);
  c.Initialize(e, 0, 0);
  EXPECT_FALSE(c.Initialize(e, 0, 0));
  EXPECT_EQ(c.Get(0.5), double(4000 % 7) / 8.0);
}
