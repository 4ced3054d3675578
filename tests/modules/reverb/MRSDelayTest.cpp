// The separate-read delay line (lengths, stretching against numpy.interp, block forms against sample by sample,
// rotation, fixed storage) and the plain delay processor "d" (parameter texts, rates, generated lengths, reset).
#include "RSTestProcessors.h"

#include "modules/reverb/MRSConstruct.h"
#include "modules/reverb/MRSDelay.h"
#include "modules/reverb/MRSGeneration.h"

#include "kernel/events/MRealtimeThread.h"
#include "kernel/system/MDebugCheck.h"
#include "kernel/system/MException.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  using Line = MDelaySeparateRead<float>;

  // Hands the whole vector over in one call, so input longer than the line goes through the block
  // path.
  std::vector<float> Pass(Line& line, std::vector<float> const& in)
  {
    std::vector<float> out(in.size());
    line.ProcessSamples(in.data(), out.data(), int(in.size()));
    return out;
  }

  std::vector<float> Ramp(int n, float start = 1)
  {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      v[std::size_t(i)] = start + float(i);
    return v;
  }

  /// A line of `count` holding 1 … count, oldest first.
  void Fill(Line& line, int count)
  {
    line.SetCount(count);
    Pass(line, Ramp(count));
  }

  // Outlives the single test, so each test that installs CountCheck sets it back to 0 before the
  // code it measures.
  int failedChecks = 0;
  void CountCheck(char const*)
  {
    ++failedChecks;
  }

  std::unique_ptr<MRS::Processor> Build(char const* text)
  {
    return MRS::Construct(MStringT<60>(text), 1);
  }

  MRS::Settings SettingsWithDelays(std::vector<int> const& delays, double rate = 48000)
  {
    MRS::Settings s;
    s.sampleRate = rate;
    for (int d : delays)
      s.delays.Add(MExtendedType<int>(d));
    return s;
  }
} // namespace

TEST(MDelaySeparateRead, LengthsBelowTwoGiveOneSampleOfDelay)
{
  // Lengths under 1 are raised to 1, so 5, 6, 7 comes out as 0, 5, 6. The stored length is the
  // raised one, which is why asking for 1 afterwards reports no change.
  for (int count : {0, -3, 1})
  {
    Line line;
    EXPECT_TRUE(line.SetCount(count));
    EXPECT_EQ(line.GetCount(), 1);
    EXPECT_EQ(Pass(line, {5, 6, 7}), (std::vector<float>{0, 5, 6})) << count;
    EXPECT_FALSE(line.SetCount(1));
  }
}

TEST(MDelaySeparateRead, TheSameLengthChangesNothing)
{
  Line line;
  Fill(line, 6);
  // Two samples past a full lap leave both positions in mid-ring, and 10 and 11 replace the oldest
  // values 1 and 2. A resize that restarted or cleared the ring would show up in the positions or
  // in the output below.
  Pass(line, {10, 11});
  int const read = line.GetReadPosition(), write = line.GetWritePosition();
  EXPECT_FALSE(line.SetCount(6));
  EXPECT_EQ(line.GetReadPosition(), read);
  EXPECT_EQ(line.GetWritePosition(), write);
  EXPECT_EQ(Pass(line, Ramp(6, 100)), (std::vector<float>{3, 4, 5, 6, 10, 11}));
}

TEST(MDelaySeparateRead, StretchingAndSqueezingKeepsTheHistoryInOrder)
{
  Line line;
  Fill(line, 4);
  EXPECT_TRUE(line.SetCount(7));
  // Output i is read at old position i * (4 - 1) / (7 - 1) = i / 2, so both ends of the history
  // stay in place and the new samples are midpoints. Squeezing back reads at 2 * i and finds the
  // four original values again.
  EXPECT_EQ(Pass(line, Ramp(7, 100)), (std::vector<float>{1, 1.5f, 2, 2.5f, 3, 3.5f, 4}));
  Line back;
  Fill(back, 4);
  back.SetCount(7);
  back.SetCount(4);
  EXPECT_EQ(Pass(back, Ramp(4, 100)), (std::vector<float>{1, 2, 3, 4}));
}

TEST(MDelaySeparateRead, StretchesAsNumpyInterpolates)
{
  struct Case
  {
    int from, to;
  };
  for (Case c : {Case{10, 37}, Case{37, 10}, Case{100, 101}, Case{251, 64}})
  {
    Line line;
    line.SetCount(c.from);
    std::vector<float> history(std::size_t(c.from));
    for (int i = 0; i < c.from; ++i)
      history[std::size_t(i)] = float(std::sin(0.37 * i) * 3 + 0.01 * i);
    Pass(line, Ramp(5)); // the ring no longer starts at slot 0
    line.SetCount(c.from + 1);
    line.SetCount(c.from);
    Pass(line, history);
    line.SetCount(c.to);
    // Feeding as many zeros as the line is long pushes out exactly the stretched contents.
    std::vector<float> const stretched = Pass(line, std::vector<float>(std::size_t(c.to)));

    MPythonOracle oracle("tests/modules/reverb/reverb_network_oracle.py");
    oracle.Argument("interp").Argument(std::to_string(c.from)).Argument(std::to_string(c.to));
    for (float v : history)
      oracle.Argument(MOracleFormat::HexFloat(v));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::istringstream answer(oracle.Output());
    for (int i = 0; i < c.to; ++i)
    {
      std::string word;
      answer >> word;
      // If the answer has too few words, word stays empty and std::stod throws, so a short answer
      // can't pass.
      EXPECT_NEAR(stretched[std::size_t(i)], std::stod(word), 2e-6 * 4) << c.from << "->" << c.to << " at " << i;
    }
  }
}

TEST(MDelaySeparateRead, BlocksLongerThanTheLineEqualSampleBySample)
{
  struct Case
  {
    int count, block;
  };
  // Each block is longer than its line, so some of its input must come out again within the same
  // block.
  for (Case c : {Case{20, 64}, Case{5, 64}, Case{200, 1000}, Case{128, 300}, Case{16, 17}})
  {
    std::vector<float> const signal = Ramp(3 * c.block);
    Line single, apart, inPlace;
    for (Line* l : {&single, &apart, &inPlace})
      l->SetCount(c.count);
    std::vector<float> expected, separate, place;
    for (float x : signal)
    {
      float y;
      single.ProcessSamples(&x, &y, 1);
      expected.push_back(y);
    }
    for (int start = 0; start < int(signal.size()); start += c.block)
    {
      std::vector<float> in(signal.begin() + start, signal.begin() + start + c.block);
      // Runs before the in-place call, which overwrites the input both forms share.
      std::vector<float> out = Pass(apart, in);
      separate.insert(separate.end(), out.begin(), out.end());
      inPlace.ProcessSamples(in.data(), c.block);
      place.insert(place.end(), in.begin(), in.end());
    }
    EXPECT_EQ(separate, expected) << c.count << "/" << c.block;
    EXPECT_EQ(place, expected) << c.count << "/" << c.block;
    // Anchors the reference itself: the first ramp value 1 has to appear after exactly count
    // samples, not just equally in all three lines.
    EXPECT_EQ(expected[std::size_t(c.count)], 1.0f);
  }
}

TEST(MDelaySeparateRead, EnsureBeginningRotatesInPlaceAndKeepsTheReadDistance)
{
  Line line;
  Fill(line, 8);
  Pass(line, {10, 11, 12});
  float block[2];
  line.Read(block, 2); // the read position runs 2 ahead of the write position
  ASSERT_EQ(line.GetWritePosition(), 3);
  ASSERT_EQ(line.GetReadPosition(), 5);
  int const capacity = line.GetCapacity();
  // The slots now hold 10, 11, 12, 4, 5, 6, 7, 8 with the write position at 3. Rotating by 3
  // brings the oldest sample, 4, to slot 0 and moves the read position from 5 to 2. Adding 8 in
  // the check keeps the dividend positive when read is behind write.
  line.EnsureBeginning();
  EXPECT_EQ(line.GetWritePosition(), 0);
  EXPECT_EQ(line.GetReadPosition(), (8 + 5 - 3) % 8);
  EXPECT_EQ(line.GetCapacity(), capacity);
  EXPECT_EQ(std::vector<float>(line.GetData(), line.GetData() + 8), (std::vector<float>{4, 5, 6, 7, 8, 10, 11, 12}));
}

TEST(MDelaySeparateRead, FixedStorageIsKeptByEmptyingAndZeroFilledWhenTakenAgain)
{
  std::vector<float> storage(64, 0.0f);
  Line line;
  line.SetStorage(storage.data(), 64);
  Fill(line, 40);
  EXPECT_EQ(line.GetData(), storage.data());
  line.Empty();
  EXPECT_EQ(line.GetCount(), 0);
  EXPECT_TRUE(line.HasFixedStorage());
  line.SetCount(30);
  // Silence shows that the reused memory was cleared; the old ramp would otherwise come out. The
  // same call stores 1 to 30, the samples the refused resize must preserve.
  EXPECT_EQ(Pass(line, Ramp(30)), std::vector<float>(30, 0.0f));

  // Beyond the storage on the audio thread: the old length and samples stay.
  MDebugCheckHook previous = MSetDebugCheckHook(&CountCheck);
  failedChecks = 0;
  {
    // Marks the thread as real-time only within these braces, so the second SetCount(65) further
    // down is free to allocate.
    MRealtimeThread::Scope audio;
    EXPECT_FALSE(line.SetCount(65));
  }
  MSetDebugCheckHook(previous);
  EXPECT_EQ(failedChecks, VH_DEBUG_CHECKS ? 1 : 0);
  EXPECT_EQ(line.GetCount(), 30);
  EXPECT_EQ(Pass(line, Ramp(30, 100)), Ramp(30));
  // Elsewhere it moves to storage of its own, keeping the history.
  EXPECT_TRUE(line.SetCount(65));
  EXPECT_FALSE(line.HasFixedStorage());
  // Stretching keeps the end points, so the last of 65 outputs is the last of the samples 100 to
  // 129.
  EXPECT_EQ(Pass(line, std::vector<float>(65))[64], 129.0f);
}

TEST(MDelaySeparateRead, AnUnsizedLineOutputsSilence)
{
  MDebugCheckHook previous = MSetDebugCheckHook(&CountCheck);
  failedChecks = 0;
  Line line;
  std::vector<float> out = Pass(line, {1, 2, 3});
  MSetDebugCheckHook(previous);
  EXPECT_EQ(out, std::vector<float>(3, 0.0f));
  EXPECT_EQ(failedChecks, VH_DEBUG_CHECKS ? 1 : 0);
}

TEST(MRSDelay, ParameterTextsGiveMillisecondsUpToSixtySeconds)
{
  struct Case
  {
    char const* text;
    double rate;
    bool fixed;
    int length;
  };
  // 30 ms at 44100 Hz is 1323 samples. With fixedRate the length is worked out at 48000 Hz, giving
  // 1440 even at 96000. 100000 ms is cut to 60 s, 2880000 samples, and 0.01 ms is 0.48 of a
  // sample, which becomes 0.
  for (Case c : {Case{"d(30)", 44100, false, 1323}, Case{"d(30)", 96000, false, 2880}, Case{"d(30)", 96000, true, 1440},
                 Case{"d(30,0)", 44100, false, 1323}, Case{"delay(100000)", 48000, false, 2880000},
                 Case{"d(0.01)", 48000, false, 0}})
  {
    auto tree = Build(c.text);
    auto& d = dynamic_cast<MRS::Delay&>(*tree);
    EXPECT_TRUE(d.DelayGiven) << c.text;
    MRS::Settings s = SettingsWithDelays({}, c.rate);
    s.fixedRate = c.fixed;
    d.Initialize(0, s);
    // A length of 0 is still reported as 1, although the samples then pass through undelayed.
    EXPECT_EQ(d.GetDelay(0), std::max(c.length, 1)) << c.text;
    EXPECT_EQ(s.delayCursor, 0);
    if (c.length == 0)
    {
      std::vector<float> x = {1, 2, 3};
      d.ProcessChannel(0, x.data(), x.data(), 3);
      EXPECT_EQ(x, (std::vector<float>{1, 2, 3})); // asked for 0 samples: passes through
    }
  }
  for (char const* text : {"d(0)", "d(-5)", "d(abc)"})
    EXPECT_FALSE(dynamic_cast<MRS::Delay&>(*Build(text)).DelayGiven) << text;
}

TEST(MRSDelay, ThreeDelaysTakeThreeGeneratedLengthsPerChannelInTreeOrder)
{
  auto tree = Build("d;s[d;d]");
  MRS::GeneratorSettings gs;
  gs.sampleRate = 48000;
  gs.channelCount = 2;
  gs.delayMin = 0.05;
  gs.delayMax = 0.5;
  MRS::Settings records[2];
  for (int c = 0; c < 2; ++c)
  {
    records[c].Generate(*tree, gs, 1024 * c, c ? &records[0] : nullptr);
    ASSERT_EQ(records[c].delays.GetCount(), 3);
    tree->Initialize(c, records[c]);
    EXPECT_EQ(records[c].delayCursor, 3);
  }
  auto& serial = dynamic_cast<MRS::Serial&>(*tree);
  auto& inner = dynamic_cast<MRS::Serial&>(serial.GetChild(1));
  MRS::Processor* delays[3] = {&serial.GetChild(0), &inner.GetChild(0), &inner.GetChild(1)};
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(delays[i]->GetDelay(c), int(records[c].delays[i])) << c << "/" << i;

  // The chain delays by the sum; after Reset and Initialize it starts silent.
  std::vector<float> x(4096, 1.0f);
  // Loads the chain with non-zero samples, so the silence checked below can come only from the
  // reset.
  tree->ProcessChannel(0, x.data(), x.data(), 4096);
  tree->Reset();
  EXPECT_EQ(delays[0]->GetDelay(0), 0);
  // The first Initialize left the cursor behind the third entry; without this the delays would
  // look past the end of the list.
  records[0].delayCursor = 0;
  tree->Initialize(0, records[0]);
  int const total = tree->GetDelay(0);
  // One sample more than the summed delay, so the last output is the first 1 to get through.
  std::vector<float> y(std::size_t(total) + 1, 1.0f);
  tree->ProcessChannel(0, y.data(), y.data(), total + 1);
  EXPECT_EQ(std::vector<float>(y.begin(), y.end() - 1), std::vector<float>(std::size_t(total), 0.0f));
  EXPECT_EQ(y.back(), 1.0f);
}

TEST(MRSDelay, RefusesSubprocessors)
{
  try
  {
    Build("d[d]");
    FAIL();
  }
  catch (MException const& e)
  {
    EXPECT_EQ(RSTest::Text(e.GetMessage()), "Could not add 'd', parent doesn't accept subprocessors.");
  }
}
