// Delay lines: the linear resize of histories, whole-sample delays in every block form, the gliding delay, the
// interpolated readers and the sinc kernel table.
#include "audio/delays/MDelay.h"
#include "audio/envelopes/MInterpolation.h"

#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

namespace
{
  // EnsureBeginning rearranges the ring so that the oldest sample sits in slot 0; only then does a
  // straight copy of the buffer read in time order. The delay itself is changed, so slot positions
  // noted before the call no longer hold.
  std::vector<float> History(MDelay<float>& delay)
  {
    delay.EnsureBeginning();
    return std::vector<float>(delay.GetBuffer(), delay.GetBuffer() + delay.GetCount());
  }

  // The in-place ProcessSamples overwrites its block with delayed output, so a copy is passed and
  // thrown away. Only the history left in the delay matters to the callers.
  void Feed(MDelay<float>& delay, std::vector<float> const& values)
  {
    std::vector<float> copy = values;
    delay.ProcessSamples(copy.data(), int(copy.size()));
  }
}

TEST(MInterpolation, ResizeBufferKeepsTheEndsAndInterpolatesBetween)
{
  // Resizing in place needs room for the longer of the two lengths, hence the three spare zeros.
  // Growing 4 to 7 steps through the source by (4 - 1) / (7 - 1) = 0.5, which gives the halves;
  // going back steps by 2 and picks 1, 2, 3, 4 exactly.
  std::vector<float> data = {1, 2, 3, 4, 0, 0, 0};
  MInterpolation::ResizeBuffer(data.data(), 4, 7);
  EXPECT_EQ(data, (std::vector<float>{1, 1.5f, 2, 2.5f, 3, 3.5f, 4}));
  MInterpolation::ResizeBuffer(data.data(), 7, 4);
  EXPECT_EQ(std::vector<float>(data.begin(), data.begin() + 4), (std::vector<float>{1, 2, 3, 4}));

  std::vector<float> two = {5, 6, 7, 8};
  // With two samples left the step is (4 - 1) / (2 - 1) = 3, so just the first and last survive.
  MInterpolation::ResizeBuffer(two.data(), 4, 2);
  EXPECT_EQ(two[0], 5);
  EXPECT_EQ(two[1], 8);

  // A single sample has no neighbour to interpolate towards, so its value is repeated.
  std::vector<float> one = {3, 0, 0};
  MInterpolation::ResizeBuffer(one.data(), 1, 3);
  EXPECT_EQ(one, (std::vector<float>{3, 3, 3}));
  std::vector<float> untouched = {1, 2};
  // A new length of 1 or an old length of 0 leaves the data as it is.
  MInterpolation::ResizeBuffer(untouched.data(), 2, 1);
  MInterpolation::ResizeBuffer(untouched.data(), 0, 2);
  EXPECT_EQ(untouched, (std::vector<float>{1, 2}));

  // Out of place: growing leaves the source alone, shrinking resizes it first.
  std::vector<float> source = {1, 2, 3, 4}, target(7, -1);
  MInterpolation::ResizeBufferOutPlace(source.data(), 4, target.data(), 7);
  EXPECT_EQ(target, (std::vector<float>{1, 1.5f, 2, 2.5f, 3, 3.5f, 4}));
  EXPECT_EQ(source, (std::vector<float>{1, 2, 3, 4}));
  std::vector<float> shrunk(2, -1);
  MInterpolation::ResizeBufferOutPlace(target.data(), 7, shrunk.data(), 2);
  EXPECT_EQ(shrunk, (std::vector<float>{1, 4}));
  // Entry 1 held 1.5 before the call. Shrinking 7 to 2 moved the old last value, 4, into it, so a
  // caller must not count on its source after an out-of-place shrink.
  EXPECT_EQ(target[1], 4) << "the source was resized in place";
}

TEST(MDelay, LengthChangesStretchTheHistory)
{
  MDelay<float> delay;
  EXPECT_TRUE(delay.SetCount(4));
  Feed(delay, {1, 2, 3, 4});
  EXPECT_TRUE(delay.SetCount(7));
  EXPECT_EQ(History(delay), (std::vector<float>{1, 1.5f, 2, 2.5f, 3, 3.5f, 4}));
  EXPECT_TRUE(delay.SetCount(4));
  EXPECT_EQ(History(delay), (std::vector<float>{1, 2, 3, 4}));

  // From a rotated ring: the oldest sample comes first.
  Feed(delay, {5, 6});
  // The ring now holds 5, 6, 3, 4 and the position points at slot 2, the next to be overwritten
  // and therefore the oldest.
  EXPECT_EQ(delay.GetPosition(), 2);
  EXPECT_EQ(History(delay), (std::vector<float>{3, 4, 5, 6}));

  MDelay<float> single;
  single.SetCount(1);
  Feed(single, {9});
  EXPECT_TRUE(single.SetCount(5));
  EXPECT_EQ(History(single), (std::vector<float>(5, 9.0f)));
}

TEST(MDelay, BypassKeepsTheLengthAndHistory)
{
  MDelay<float> delay;
  std::vector<float> x = {1, 2, 3};
  delay.ProcessSamples(x.data(), 3);
  EXPECT_EQ(x, (std::vector<float>{1, 2, 3})) << "a new delay passes through";
  EXPECT_TRUE(delay.SetCount(1));
  // Zero asks for bypass and keeps the stored length of 1, so the result is false: it tells
  // whether the stored length changed, not whether the request had an effect.
  EXPECT_FALSE(delay.SetCount(0));
  std::vector<float> out(3);
  delay.ProcessSamples(x.data(), out.data(), 3);
  EXPECT_EQ(out, x) << "bypassed";
  EXPECT_FALSE(delay.SetCount(1));
  delay.ProcessSamples(x.data(), out.data(), 3);
  // The leading 0 shows that the bypassed block was not recorded; had it been, the first output
  // would be its last sample, 3.
  EXPECT_EQ(out, (std::vector<float>{0, 1, 2})) << "delays by one sample again";

  EXPECT_FALSE(delay.SetCountNoInterpolation(1));
  EXPECT_EQ(delay.GetRequested(), 1);
  EXPECT_TRUE(delay.SetCountNoInterpolation(4));
  delay.ProcessSamples(x.data(), out.data(), 2);
  EXPECT_EQ(delay.GetPosition(), 2);
  EXPECT_TRUE(delay.SetCountNoInterpolation(6));
  // Unlike SetCount, this form does not stretch the history over the new length; it restarts at
  // slot 0.
  EXPECT_EQ(delay.GetPosition(), 0);
  EXPECT_EQ(delay.GetRequested(), 6);
  EXPECT_EQ(delay.GetBufferCapacity(), 8);
  EXPECT_TRUE(delay.SetCountNoInterpolation(3));
  EXPECT_EQ(delay.GetBufferCapacity(), 4) << "the storage follows the length";
}

// Every block form equals the plain sample-by-sample delay, for delays below 16, between 16 and 127 and of 128 and
// more, with blocks shorter and longer than the delay, in place and not.
TEST(MDelay, BlocksEqualSampleBySampleProcessing)
{
  for (int length : {1, 5, 15, 16, 40, 127, 128, 300})
    for (bool inPlace : {false, true})
    {
      MDelay<float> delay;
      delay.SetCount(length);
      // Starting with as many zeros as the delay is long, each push followed by reading the front
      // yields the input from exactly that many samples ago.
      std::deque<float> reference(std::size_t(length), 0.0f);
      int produced = 0;
      // The blocks add up to 901 samples, over three times the longest delay. State carries over
      // between them, so later blocks start at varied ring positions and cross the wrap.
      for (int block : {1, 7, 16, 17, 100, 128, 129, 500, 3})
      {
        std::vector<float> in(static_cast<std::size_t>(block)), out(static_cast<std::size_t>(block));
        // Numbering the samples on across blocks makes every value distinct, so a sample read from
        // the wrong slot cannot match by chance. Whole numbers this small are exact in float,
        // which permits the equality check.
        for (int i = 0; i < block; ++i)
          in[std::size_t(i)] = float(produced + i + 1);
        if (inPlace)
        {
          // The input is kept apart because the reference still needs it after the in-place call
          // has overwritten the block.
          out = in;
          delay.ProcessSamples(out.data(), block);
        }
        else
          delay.ProcessSamples(in.data(), out.data(), block);
        for (int i = 0; i < block; ++i)
        {
          reference.push_back(in[std::size_t(i)]);
          ASSERT_EQ(out[std::size_t(i)], reference.front())
              << "length " << length << " block " << block << " sample " << i << (inPlace ? " in place" : "");
          reference.pop_front();
        }
        produced += block;
      }
    }
}

TEST(MDelayMod, FirstLengthIsSilentThenGlides)
{
  MDelayMod<float> delay;
  EXPECT_TRUE(delay.SetCount(100));
  EXPECT_FALSE(delay.SetCount(100));
  std::vector<float> signal(100);
  for (int i = 0; i < 100; ++i)
    signal[std::size_t(i)] = float(i + 1);
  std::vector<float> block = signal;
  delay.ProcessSamples(block.data(), 100);
  // The first length set on a new delay takes effect at once, without a glide.
  EXPECT_EQ(block, std::vector<float>(100, 0.0f)) << "a plain delay of silence";
  block = signal;
  delay.ProcessSamples(block.data(), 100);
  EXPECT_EQ(block, signal);

  EXPECT_TRUE(delay.SetCount(200));
  EXPECT_EQ(delay.GetGlideRemaining(), 200);
  std::vector<float> ramp(200);
  // The ramp carries on from the 100 that ended the previous block, so the stretch the glide reads
  // rises without a break.
  for (int i = 0; i < 200; ++i)
    ramp[std::size_t(i)] = float(i + 101);
  delay.ProcessSamples(ramp.data(), 200);
  EXPECT_EQ(delay.GetGlideRemaining(), 0);
  // The ring size is a power of two, so masking the index difference gives the distance even when
  // the write index has wrapped below the read index.
  int const mask = delay.GetRingSize() - 1;
  EXPECT_EQ((delay.GetWriteIndex() - delay.GetReadIndex()) & mask, 200);
  // The glide reads between the delays linearly: the outputs rise, more slowly than the input.
  for (int i = 1; i < 200; ++i)
    EXPECT_LE(ramp[std::size_t(i - 1)], ramp[std::size_t(i)]);
  // The last input is 300 and the delay has reached about 200, so the output is near 100. Over the
  // glide the output covers about 1 to 100 while the input covers 101 to 300.
  EXPECT_NEAR(ramp[199], 300.0f - 1 - 200 + 1, 1.0);
  // Steady again: a plain 200-sample delay.
  std::vector<float> next(10, 0.0f);
  delay.ProcessSamples(next.data(), 10);
  EXPECT_EQ(next[0], 101.0f);
}

TEST(MDelayMod, ShortDelaysJumpAndHoldTheNewestSample)
{
  MDelayMod<float> delay;
  delay.SetCount(2);
  std::vector<float> x = {1, 2, 3};
  delay.ProcessSamples(x.data(), 3);
  EXPECT_EQ(x, (std::vector<float>{0, 0, 1}));
  EXPECT_TRUE(delay.SetCount(6));
  EXPECT_EQ(delay.GetGlideRemaining(), 0);
  std::vector<float> y = {4, 5, 6, 7, 8, 9, 10};
  delay.ProcessSamples(y.data(), 7);
  // The jump to 6 reaches back past the three samples written, yet no zeros appear: the newest
  // one, 3, is held for six outputs until 4 is six samples old.
  EXPECT_EQ(y, (std::vector<float>{3, 3, 3, 3, 3, 3, 4}));
  EXPECT_TRUE(delay.SetCount(0));
  std::vector<float> z = {1, 2};
  delay.ProcessSamples(z.data(), 2);
  EXPECT_EQ(z, (std::vector<float>{1, 2})) << "unset passes through";
}

TEST(MDelayMod, ReservedLengthsAllocateNothing)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  MDelayMod<float> delay;
  delay.Reserve(5000);
  // The block is created before the counter so that its own allocation is not counted.
  std::vector<float> block(256, 1.0f);
  MAllocationCounter counter;
  for (int length : {10, 300, 4999, 70, 5000, 1})
  {
    delay.SetCount(length);
    for (int i = 0; i < 30; ++i)
      delay.ProcessSamples(block.data(), 256);
  }
  EXPECT_EQ(counter.GetCount(), 0);
}

TEST(MDelayInterpolated, WholeDisplacementsReadStoredSamples)
{
  MDelayInterpolated<float> cubic;
  cubic.SetMaximumDepth(10, false);
  EXPECT_EQ(cubic.GetCount(), 32);
  EXPECT_EQ(cubic.GetInterpolationSpan(), 5);
  EXPECT_EQ(cubic.GetMaximumDisplacement(), 27);
  EXPECT_EQ(cubic.GetReadOffset(), 29);
  for (int n = 0; n < 50; ++n)
  {
    // Get(-5) reads sample n - 8, which exists from n = 8 on.
    if (n >= 8)
    {
      // The read comes before the write, so the newest stored sample is n - 1 and displacement 0
      // lies two samples behind it. That agrees with the read offset: 29 is 3 short of the 32
      // slots.
      EXPECT_EQ(cubic.Get(0), float(n - 3)) << n;
      EXPECT_EQ(cubic.Get(-5), float(n - 8)) << n;
    }
    cubic.WriteSample(float(n));
  }
  // Half-way on a straight line is the middle.
  EXPECT_FLOAT_EQ(cubic.Get(-0.5), 50 - 3.5f);

  MDelayInterpolated<float> sinc;
  sinc.SetMaximumDepth(100, true);
  EXPECT_EQ(sinc.GetCount(), 256);
  EXPECT_EQ(sinc.GetReadOffset(), 236);
  // A slow sine read at fractional points through both tap paths (wrapped and straight).
  for (int n = 0; n < 600; ++n)
  {
    sinc.WriteSample(float(std::sin(n * 0.05)));
    // By then more than the ring's 256 slots have been written, so even the deepest read finds the
    // sine and not the initial contents.
    if (n > 300)
      for (double d : {0.0, -0.25, -7.5, -150.3})
      {
        // Here the read follows the write, so the next slot is n + 1. The offset of 236 lies 20
        // before the end of the 256 slots, which puts displacement 0 at sample n - 19.
        double expected = std::sin((n + 1 - 20 + d) * 0.05);
        ASSERT_NEAR(sinc.GetSinc(d), expected, 2e-4) << n << " " << d;
      }
  }
}

TEST(MInterpolation, SincTableMeetsItsTellingEntries)
{
  struct Entry
  {
    int Index;
    double Value;
  };
  for (Entry e : {Entry{0, 0.8314723729548406}, Entry{32, 0.7729972418590181}, Entry{64, 0.6124609274882937},
                  Entry{128, 0.1586992324220288}, Entry{192, -0.14445998848859573},
                  Entry{256, -0.13174368939679199}, Entry{384, 0.09437042038205042},
                  Entry{512, -0.05514659544968109}, Entry{1024, 0.014894145069194628},
                  Entry{2048, -0.0002483677962776488}})
    EXPECT_NEAR(MInterpolation::SincCoefficients[e.Index], e.Value, 5e-7) << e.Index;
  EXPECT_EQ(MInterpolation::SincCoefficients[MInterpolation::SincCount - 1], 0.0);
  // The table holds one half of a symmetric kernel, so the centre counts once and the other
  // entries twice. Weights that sum to 1 keep the level of a constant signal.
  double sum = MInterpolation::SincCoefficients[0];
  for (int i = 128; i < MInterpolation::SincCount; i += 128)
    sum += 2 * MInterpolation::SincCoefficients[i];
  EXPECT_NEAR(sum, 1.0, 2e-5);
}

// Growing the ring in the middle of a glide keeps the history: once the glides end, the output is the input delayed
// by exactly the last length.
TEST(MDelayMod, RingGrowthDuringAGlideKeepsTheHistory)
{
  MDelayMod<float> delay;
  delay.SetCount(100);
  std::vector<float> input(3000);
  for (std::size_t i = 0; i < input.size(); ++i)
    input[i] = float(i + 1);
  std::vector<float> output = input;
  std::size_t done = 0;
  auto run = [&](int n) {
    delay.ProcessSamples(output.data() + done, n);
    done += std::size_t(n);
  };
  run(150);
  EXPECT_TRUE(delay.SetCount(120)); // glide within the ring of 128
  run(60);
  EXPECT_GT(delay.GetGlideRemaining(), 0);
  EXPECT_TRUE(delay.SetCount(700)); // during the glide, to a ring of 1024
  EXPECT_EQ(delay.GetRingSize(), 1024);
  run(700);
  EXPECT_EQ(delay.GetGlideRemaining(), 0);
  run(500);
  // The runs total 1410 samples and the last glide is over by 910, so the 400 compared here, from
  // 1010 on, all lie in the steady part.
  for (std::size_t i = done - 400; i < done; ++i)
    ASSERT_EQ(output[i], input[i - 700]) << i;
  // The glides read the history in order: the output never runs backwards.
  for (std::size_t i = 101; i < done; ++i)
    ASSERT_LE(output[i - 1], output[i] + 1e-3f) << i;
}

TEST(MDelay, BlockReadLeavesThePositionAndBlockWriteAdvancesIt)
{
  MDelay<float> delay;
  delay.SetCount(5);
  Feed(delay, {1, 2, 3});
  ASSERT_EQ(delay.GetPosition(), 3);
  float read[4] = {};
  delay.Read(read, 4); // slots 3, 4, 0, 1: the oldest four
  EXPECT_EQ(std::vector<float>(read, read + 4), (std::vector<float>{0, 0, 1, 2}));
  EXPECT_EQ(delay.GetPosition(), 3);
  float const block[3] = {7, 8, 9};
  // The write fills slots 3, 4 and then 0, leaving 9, 2, 3, 7, 8 in the ring; slot 1 is now the
  // oldest.
  delay.Write(block, 3);
  EXPECT_EQ(delay.GetPosition(), 1);
  EXPECT_EQ(History(delay), (std::vector<float>{2, 3, 7, 8, 9}));

  // A whole line's worth lands from slot 0 with the position 0: the same ring seen from the position.
  float const whole[5] = {10, 11, 12, 13, 14};
  delay.Write(whole, 5);
  EXPECT_EQ(delay.GetPosition(), 0);
  EXPECT_EQ(std::vector<float>(delay.GetBuffer(), delay.GetBuffer() + 5), (std::vector<float>{10, 11, 12, 13, 14}));

  // Release returns the delay to its new state, in which it passes samples through.
  delay.Release();
  EXPECT_EQ(delay.GetCount(), 0);
  EXPECT_EQ(delay.GetRequested(), 0);
  EXPECT_EQ(delay.GetBufferCapacity(), 0);
  std::vector<float> through = {1, 2};
  delay.ProcessSamples(through.data(), 2);
  EXPECT_EQ(through, (std::vector<float>{1, 2}));
}

TEST(MDelay, SetCountKeepsStorageTellsWhetherSetCountAllocates)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  MDelay<float> delay;
  delay.Reserve(20000);
  // From each length to the next: the prediction, then SetCount under the counter.
  for (int length : {1000, 16384, 16385, 20000, 3, 40000, 1500000, 1400000, 1400000, 100, 1300000, 2200000, 1300000})
  {
    SCOPED_TRACE(length);
    // The prediction depends on the current storage, so it has to be asked before SetCount changes
    // it. The trace and the prediction both come before the counter, which then sees SetCount
    // alone.
    bool const keeps = delay.SetCountKeepsStorage(length);
    MAllocationCounter counter;
    delay.SetCount(length);
    // The comparison works both ways: a promise to keep the storage must mean no allocation, and a
    // refusal must mean at least one.
    EXPECT_EQ(keeps, counter.GetCount() == 0);
    EXPECT_EQ(delay.GetCount(), length);
  }
}
