// The generators' pool of FFT work areas: last in, first out; areas made once and kept; no allocation once
// reserved; several threads taking and returning at once.

#include "audio/generators/MOscillatorFFTTemp.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

TEST(MOscillatorFFTTemp, ReturnedRecordsComeBackLastInFirstOut)
{
  MFFTTempType* a;
  MFFTTempType* b;
  {
    auto* first = new MOscillatorFFTTemp();
    auto* second = new MOscillatorFFTTemp();
    a = &first->Get();
    b = &second->Get();
    EXPECT_NE(a, b);
    delete first; // A returned, then B
    delete second;
  }
  MOscillatorFFTTemp takeOne;
  MOscillatorFFTTemp takeTwo;
  EXPECT_EQ(&takeOne.Get(), b);
  EXPECT_EQ(&takeTwo.Get(), a);
}

TEST(MOscillatorFFTTemp, AreasAreMadeOnceAndReservingMakesTakingFree)
{
  float* area;
  {
    MOscillatorFFTTemp t;
    EXPECT_EQ(t.Get().RealBegin == nullptr, t.Get().RealEnd == nullptr);
    area = t.GetArea();
    EXPECT_EQ(t.Get().RealEnd - t.Get().RealBegin, 8192);
    EXPECT_EQ(t.Get().ImaginaryBegin, t.Get().RealEnd);
    EXPECT_EQ(t.Get().ImaginaryEnd - t.Get().ImaginaryBegin, 8192);
  }
  {
    MOscillatorFFTTemp again;
    EXPECT_EQ(again.GetArea(), area) << "the same record, the same area";
  }
  MOscillatorFFTTemp::Reserve(4);
  EXPECT_GE(MOscillatorFFTTemp::Temps.GetCount(), 4);
  MAllocationCounter counter;
  {
    MOscillatorFFTTemp w, x, y, z;
    w.GetArea();
    x.GetArea();
    y.GetArea();
    z.GetArea();
  }
  EXPECT_EQ(counter.GetCount(), 0);
}

// Reserving counts the records (each made with its area), so a reservation per generator alive stays cheap; what is
// reserved is taken without a heap call, and a holder beyond the records gets a new record with its area.
TEST(MOscillatorFFTTemp, ReservingCountsRecordsEachWithItsArea)
{
  int const before = MOscillatorFFTTemp::Temps.GetCount();
  MOscillatorFFTTemp::Reserve(before + 3);
  EXPECT_EQ(MOscillatorFFTTemp::Temps.GetCount(), before + 3);
  EXPECT_EQ(MOscillatorFFTTemp::TempsAvailable.GetCount(), before + 3);
  {
    MAllocationCounter counter;
    MOscillatorFFTTemp::Reserve(before + 3);
    MOscillatorFFTTemp::Reserve(1);
    EXPECT_EQ(counter.GetCount(), 0) << "enough records: nothing made";
  }
  for (int i = 0; i < MOscillatorFFTTemp::Temps.GetCount(); ++i)
    EXPECT_NE(MOscillatorFFTTemp::Temps[i]->RealBegin, nullptr) << "record " << i;
  {
    // One more holder than records: its record is made with its area at once.
    std::vector<std::unique_ptr<MOscillatorFFTTemp>> held;
    for (int i = 0; i < before + 4; ++i)
      held.push_back(std::make_unique<MOscillatorFFTTemp>());
    EXPECT_NE(held.back()->Get().RealBegin, nullptr);
    EXPECT_EQ(MOscillatorFFTTemp::Temps.GetCount(), before + 4);
    EXPECT_EQ(MOscillatorFFTTemp::TempsAvailable.GetCount(), 0);
  }
  EXPECT_EQ(MOscillatorFFTTemp::TempsAvailable.GetCount(), before + 4) << "every record is back";
}

TEST(MOscillatorFFTTemp, ThreadsHoldDistinctRecords)
{
  // Each holder marks its record's area and finds its own mark after the others had their turns: no record is
  // handed to two holders at once.
  std::atomic<int> collisions{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([t, &collisions] {
      for (int round = 0; round < 300; ++round)
      {
        MOscillatorFFTTemp temp;
        float* area = temp.GetArea();
        area[0] = float(t);
        std::this_thread::yield();
        collisions += area[0] != float(t);
      }
    });
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(collisions.load(), 0);
  EXPECT_EQ(MOscillatorFFTTemp::TempsAvailable.GetCount(), MOscillatorFFTTemp::Temps.GetCount())
      << "every record is back";
}
