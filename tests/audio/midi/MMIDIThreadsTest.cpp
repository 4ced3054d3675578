#include "audio/expressions/MExpression.h"
#include "audio/midi/MMIDI.h"
#include "kernel/threads/MLock.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

// The owner's lock serialises every operation: a host thread and a second thread (an arpeggiator or an editor's
// keyboard) feeding one processor and its sub-processor keep the counters whole. Run under ThreadSanitizer.
TEST(MIDIThreads, TheOwnersLockSerialisesEventsFromTwoThreads)
{
  MLock lock;
  MMIDIProcessor processor, sub;
  processor.synchronizer = &lock;
  sub.synchronizer = &lock;
  processor.AddSubProcessor(sub);
  auto feed = [&processor](int channel)
  {
    for (int round = 0; round < 2000; ++round)
    {
      char const on[3] = {static_cast<char>(0x90 | channel), static_cast<char>(round % 128), 100};
      char const pedal[3] = {static_cast<char>(0xB0 | channel), 64, static_cast<char>(round % 3 ? 0 : 127)};
      char const off[3] = {static_cast<char>(0x80 | channel), static_cast<char>(round % 128), 0};
      processor.ProcessMIDIEvent(round, on);
      processor.ProcessMIDIEvent(round, pedal);
      processor.ProcessMIDIEvent(round, off);
    }
  };
  std::thread first(feed, 0);
  std::thread second(feed, 1);
  first.join();
  second.join();
  char const up[3] = {static_cast<char>(0xB0), 64, 0};
  processor.ProcessMIDIEvent(0, up);
  EXPECT_EQ(processor.GetHeldTotal(), 0);
  EXPECT_EQ(sub.GetHeldTotal(), 0);
  for (int n = 0; n < 128; ++n)
  {
    EXPECT_EQ(processor.GetHeldAllChannels(n), 0) << n;
    EXPECT_EQ(processor.GetSustainedAllChannels(n), 0) << n;
  }
}

// A parsed tree is read-only: threads evaluating it with their own variables (and drawing "rand" from the shared
// lock-free generator) do not disturb each other.
TEST(MIDIThreads, OneTreeEvaluatesOnSeveralThreads)
{
  std::vector<std::unique_ptr<MExpression::Parameters>> variables;
  for (int t = 0; t < 4; ++t)
  {
    variables.push_back(std::make_unique<MExpression::Parameters>());
    variables.back()->SetVariableCount(1);
    variables.back()->SetName(0, "x");
  }
  std::unique_ptr<MExpression::Item> tree = MExpression::ParseUnique("x*2+rand(0)+limit(x,0,1000)", *variables[0]);
  std::vector<double> sums(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back(
        [&, t]
        {
          for (int i = 0; i < 10000; ++i)
          {
            variables[t]->SetValue(0, t);
            sums[t] += tree->Get(*variables[t]);
          }
        });
  for (std::thread& thread : threads)
    thread.join();
  for (int t = 0; t < 4; ++t)
    EXPECT_EQ(sums[t], 10000.0 * 3 * t) << t;
}
