// The vibrato: its parameter text, the drawn rate, the depth and ring at 48 kHz with the swing of the delay, the
// zero-sample block, block splits and in-place processing, what re-initialising and resetting keep, the cubic read
// against numpy at a frozen phase, and allocation-free processing.
#include "RSNetworkModel.h"

#include "kernel/system/MDebugCheck.h"
#include "kernel/system/MException.h"
#include "modules/reverb/MRSConstruct.h"
#include "modules/reverb/MRSVibrato.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace
{
  // Namespace-level because the check hook is installed as a plain function address and has no
  // object to carry a count. A test must set it to zero before it installs CountCheck.
  int failedChecks = 0;
  void CountCheck(char const*)
  {
    ++failedChecks;
  }

  // Equal arguments give equal random states, so two records made this way make the same draws.
  // Tests that need different rates must pass different seeds.
  MRS::Settings At(double rate, int seed = 3)
  {
    MRS::Settings s;
    s.sampleRate = rate;
    s.Reseed(false, seed, 0);
    return s;
  }

  // Builds through the text parser, so the text needs the effect's name as well as its parameters.
  // A wrong type records a failure and returns null, because an ASSERT cannot be used in a
  // function that returns a value.
  std::unique_ptr<MRS::Vibrato> Build(char const* text)
  {
    auto tree = MRS::Construct(MStringT<60>(text), 1);
    auto* v = dynamic_cast<MRS::Vibrato*>(tree.get());
    EXPECT_TRUE(v) << text;
    if (!v)
      return nullptr;
    // Ownership moves only after the cast has succeeded; on the early return above, `tree` still
    // owns and deletes the object.
    tree.release();
    return std::unique_ptr<MRS::Vibrato>(v);
  }

  // Repeatable noise in [-1, 1): the unsigned seed wraps modulo 2^32, and its top 23 bits are
  // centred and scaled. A shifted value of 0 gives -1 and 2^22 gives 0; 23 bits fit a float
  // exactly.
  std::vector<float> Noise(int n, unsigned seed)
  {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (float& x : v)
    {
      seed = seed * 1664525u + 1013904223u;
      x = float(int(seed >> 9) - (1 << 22)) / float(1 << 22);
    }
    return v;
  }

  // Runs channel 0 only, so that channel must be initialised first. The last block may be short:
  // 20000 samples in blocks of 37 make 540 full blocks and one of 20. The caller's input stays
  // unchanged in both modes.
  std::vector<float> Pass(MRS::Vibrato& v, std::vector<float> const& input, int block, bool inPlace = true)
  {
    std::vector<float> in = input, out(input.size());
    for (int start = 0; start < int(input.size()); start += block)
    {
      int const k = std::min(block, int(input.size()) - start);
      if (inPlace)
      {
        std::copy(in.begin() + start, in.begin() + start + k, out.begin() + start);
        v.ProcessChannel(0, out.data() + start, out.data() + start, k);
      }
      else
        v.ProcessChannel(0, in.data() + start, out.data() + start, k);
    }
    return out;
  }

  // Inverts increment = 2π · rate / sampleRate. `sampleRate` must equal the rate given to
  // Initialize, or the result is scaled wrongly.
  double RateOf(MRS::Vibrato const& v, int channel = 0, double sampleRate = 48000)
  {
    return v.PhaseIncrements[std::size_t(channel)] * sampleRate / (2 * std::numbers::pi);
  }
} // namespace

TEST(MRSVibrato, ParameterTextGivesDepthAndRate)
{
  struct Case
  {
    char const* text;
    double depth;
    bool rateGiven;
    double rate;
  };
  // Depth is written in milliseconds and stored in seconds, held between 0.00001 and 0.01, so 50
  // becomes 0.01. A rate is held between 0.00001 and 20000. An empty depth before the semicolon
  // gives the lower limit, not the 0.001 default, while an empty rate counts as not given. A comma
  // also works as the decimal point, and nan ends at the lower limit.
  for (Case c : {Case{"v", 0.001, false, 0}, Case{"vibrato(2)", 0.002, false, 0}, Case{"v(2;0.5)", 0.002, true, 0.5},
                 Case{"v(;3)", 0.00001, true, 3}, Case{"v(50)", 0.01, false, 0}, Case{"v(1;0)", 0.001, true, 0.00001},
                 Case{"v(2;)", 0.002, false, 0}, Case{"v(1,5;99999)", 0.0015, true, 20000},
                 Case{"v(nan;nan)", 0.00001, true, 0.00001}, Case{"v(-4)", 0.00001, false, 0}})
  {
    auto v = Build(c.text);
    ASSERT_TRUE(v);
    EXPECT_DOUBLE_EQ(v->Depth, c.depth) << c.text;
    EXPECT_EQ(v->RateGiven, c.rateGiven) << c.text;
    if (c.rateGiven)
    {
      EXPECT_DOUBLE_EQ(v->Rate, c.rate) << c.text;
      MRS::Settings s = At(48000);
      std::uint64_t const state = s.GetRandomState();
      v->Initialize(0, s);
      EXPECT_EQ(s.GetRandomState(), state) << c.text; // a given rate draws nothing
      // The tolerance is relative because the rates in the table span from 0.00001 to 20000.
      EXPECT_NEAR(RateOf(*v), c.rate, c.rate * 1e-12) << c.text;
    }
    MRS::Requirements r;
    v->UpdateRequirements(MRS::GeneratorSettings(), r);
    EXPECT_EQ(r.delayCount + r.coefficientACount + r.coefficientBCount, 0);
    EXPECT_FALSE(v->MultiChannel);
  }
  EXPECT_THROW(MRS::Construct(MStringT<60>("v[s]"), 1), MException);
}

TEST(MRSVibrato, WithoutARateEachChannelDrawsOneFavouringSlowRates)
{
  MRS::Vibrato v;
  double lowest = 2, highest = 0;
  for (int seed = 0; seed < 200; ++seed)
  {
    // `replay` is copied before Initialize draws, so it can repeat that draw and predict the rate.
    MRS::Settings s = At(48000, seed * 48271), replay = s; // nearby seeds give nearby first draws
    v.Initialize(0, s);
    double const t = replay.NextUniform();
    EXPECT_EQ(s.GetRandomState(), replay.GetRandomState()); // one draw
    // Squaring the uniform value crowds the rates towards 0.1 Hz: a draw of 0.5 gives 0.35 Hz, so
    // about half of the channels run slower than that.
    EXPECT_NEAR(RateOf(v), t * t + 0.1, 1e-12);
    lowest = std::min(lowest, RateOf(v));
    highest = std::max(highest, RateOf(v));
  }
  EXPECT_GE(lowest, 0.1);
  EXPECT_LT(highest, 1.1);
  EXPECT_GT(highest - lowest, 0.5);
  // Channels whose records carry the same state get the same rate.
  MRS::Settings a = At(48000, 9), b = At(48000, 9);
  v.Initialize(0, a);
  v.Initialize(1, b);
  EXPECT_EQ(v.PhaseIncrements[0], v.PhaseIncrements[1]);
}

TEST(MRSVibrato, At48kHzOneMillisecondSwingsTheDelayFrom3To99Samples)
{
  // Sizes are powers of two with room for twice the depth and a few samples more. A depth of 48
  // needs over 96 and gets 128; a depth of 2 already needs 16.
  EXPECT_EQ(MRS::Vibrato::RingSize(1), 8);
  EXPECT_EQ(MRS::Vibrato::RingSize(2), 16);
  EXPECT_EQ(MRS::Vibrato::RingSize(10), 32);
  EXPECT_EQ(MRS::Vibrato::RingSize(48), 128);
  struct Case
  {
    double phase;
    int delay;
  };
  // The delay follows 3 + 48 · (1 - sin(phase)): the sine's top gives 3, its zero 51 and its
  // bottom 99.
  for (Case c : {Case{std::numbers::pi / 2, 3}, Case{0.0, 51}, Case{3 * std::numbers::pi / 2, 99}})
  {
    MRS::Vibrato v;
    MRS::Settings s = At(48000);
    v.Initialize(0, s);
    EXPECT_EQ(v.DepthSamples[0], 48);
    EXPECT_EQ(v.GetDelay(0), 48);
    EXPECT_EQ(v.DelayLines[0].GetCount(), 128);
    // Phase and increment are overwritten after Initialize, which computes the increment from the
    // rate.
    v.Phases[0] = c.phase;
    v.PhaseIncrements[0] = 0; // frozen
    std::vector<float> impulse(300, 0.0f);
    impulse[0] = 1.0f;
    std::vector<float> const out = Pass(v, impulse, 300);
    // Compared by magnitude, since a cubic read may also give negative values. At these
    // whole-sample delays the impulse comes through at full height.
    auto const peak = std::max_element(out.begin(), out.end(), [](float x, float y) { return std::fabs(x) < std::fabs(y); });
    EXPECT_EQ(peak - out.begin(), c.delay) << c.phase;
    EXPECT_NEAR(*peak, 1.0f, 1e-6f) << c.phase;
  }
  // A depth below two samples is one sample.
  MRS::Vibrato small;
  // LoadParameters takes only the text inside the parentheses. 0.02 ms at 48 kHz is 0.96 samples.
  small.LoadParameters(MStringT<60>("0.02"));
  MRS::Settings s = At(48000);
  small.Initialize(0, s);
  EXPECT_EQ(small.DepthSamples[0], 1);
  EXPECT_EQ(small.DelayLines[0].GetCount(), 8);
}

TEST(MRSVibrato, AZeroSampleBlockOnlyRewrapsThePhase)
{
  MRS::Vibrato v;
  MRS::Settings s = At(48000);
  v.Initialize(0, s);
  // Fills the ring and moves its position first, so that an unwanted clear or advance would show.
  Pass(v, Noise(500, 2), 500);
  std::vector<float> const ring(v.DelayLines[0].GetBuffer(), v.DelayLines[0].GetBuffer() + 128);
  int const position = v.DelayLines[0].GetPosition();
  // Beyond 2π, so the wrap has something to do: 7.5 becomes about 1.217.
  v.Phases[0] = 7.5;
  float dummy = 0;
  v.ProcessChannel(0, &dummy, &dummy, 0);
  EXPECT_DOUBLE_EQ(v.Phases[0], std::fmod(7.5, 2 * std::numbers::pi));
  EXPECT_EQ(v.DelayLines[0].GetPosition(), position);
  EXPECT_EQ(std::vector<float>(v.DelayLines[0].GetBuffer(), v.DelayLines[0].GetBuffer() + 128), ring);
}

TEST(MRSVibrato, BlockSplitsAndInPlaceProcessingAgree)
{
  std::vector<float> const input = Noise(20000, 4);
  auto reference = Build("v(2;3)");
  MRS::Settings s = At(48000);
  reference->Initialize(0, s);
  std::vector<float> const expected = Pass(*reference, input, 20000, false);
  for (int block : {1, 37, 1024, 5000, 20000})
  {
    auto v = Build("v(2;3)");
    MRS::Settings t = At(48000);
    v->Initialize(0, t);
    // Even block sizes run in place and odd ones (1 and 37) with separate buffers; the reference
    // uses separate buffers throughout.
    std::vector<float> const got = Pass(*v, input, block, block % 2 == 0);
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], expected[i], 2e-4) << block << " " << i;
    EXPECT_NEAR(v->Phases[0], reference->Phases[0], 1e-9) << block;
  }
  // 20000 samples at 3 Hz are 1.25 turns, so an unwrapped phase would leave this range.
  EXPECT_GE(reference->Phases[0], 0.0);
  EXPECT_LT(reference->Phases[0], 2 * std::numbers::pi);
}

// The steps build on one another: each re-initialisation is checked against the ring or phase left
// by the noise pass, so their order matters.
TEST(MRSVibrato, TheRingIsClearedOnlyWhenItsSizeChangesAndThePhaseSurvives)
{
  MRS::Vibrato v;
  v.LoadParameters(MStringT<60>("1;2"));
  MRS::Settings s = At(48000);
  v.Initialize(0, s);
  Pass(v, Noise(1000, 6), 1000);
  double const phase = v.Phases[0];
  std::vector<float> const ring(v.DelayLines[0].GetBuffer(), v.DelayLines[0].GetBuffer() + 128);
  // 50 samples of depth: the same 128-sample ring, kept with its phase.
  MRS::Settings near = At(50000);
  v.Initialize(0, near);
  EXPECT_EQ(v.DepthSamples[0], 50);
  EXPECT_EQ(std::vector<float>(v.DelayLines[0].GetBuffer(), v.DelayLines[0].GetBuffer() + 128), ring);
  EXPECT_EQ(v.Phases[0], phase);
  // 70 samples: a 256-sample ring, cleared; the phase still kept.
  MRS::Settings far = At(70000);
  v.Initialize(0, far);
  EXPECT_EQ(v.DelayLines[0].GetCount(), 256);
  std::vector<float> const cleared(v.DelayLines[0].GetBuffer(), v.DelayLines[0].GetBuffer() + 256);
  EXPECT_EQ(cleared, std::vector<float>(256, 0.0f));
  EXPECT_EQ(v.Phases[0], phase);
  // Reset: rings released, phases 0; processing before the next Initialize is silent.
  v.Reset();
  EXPECT_EQ(v.DelayLines[0].GetCount(), 0);
  EXPECT_EQ(v.Phases[0], 0.0);
  // The previous hook is put back right after the two calls, so later checks do not reach this
  // counter.
  MDebugCheckHook previous = MSetDebugCheckHook(&CountCheck);
  failedChecks = 0;
  std::vector<float> x(64, 1.0f);
  v.ProcessChannel(0, x.data(), x.data(), 64);
  // Channel 3 was never initialised, while channel 0 has just lost its ring. Each call fails one
  // check where debug checks are compiled in.
  v.ProcessChannel(3, x.data(), x.data(), 64);
  MSetDebugCheckHook(previous);
  EXPECT_EQ(failedChecks, VH_DEBUG_CHECKS ? 2 : 0);
  EXPECT_EQ(x, std::vector<float>(64, 0.0f));
  MRS::Settings again = At(48000);
  v.Initialize(0, again);
  // 300 samples outlast the longest delay of 99, so any noise left in the new ring would be heard.
  std::vector<float> quiet(300, 0.0f);
  v.ProcessChannel(0, quiet.data(), quiet.data(), 300);
  EXPECT_EQ(quiet, std::vector<float>(300, 0.0f));
}

TEST(MRSVibrato, TheCubicReadMatchesNumpyAtAFrozenPhaseAndAllocatesNothing)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured());
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  // Two phases have a positive sine and two a negative one, and the delays are fractional: 0.7
  // reads about 20.08 samples back, so the interpolation itself is tested.
  for (double phase : {0.7, 2.2, 4.0, 5.9})
  {
    MRS::Vibrato v;
    MRS::Settings s = At(48000);
    v.Initialize(0, s);
    v.Phases[0] = phase;
    v.PhaseIncrements[0] = 0;
    std::vector<float> const input = Noise(3000, 8);
    std::vector<float> out(input.size());
    {
      // Counts only inside this scope; the vectors are allocated before it and the oracle runs
      // after it.
      MAllocationCounter counter;
      for (int start = 0; start < 3000; start += 500)
        v.ProcessChannel(0, const_cast<float*>(input.data()) + start, out.data() + start, 500);
      EXPECT_EQ(counter.GetCount(), 0);
    }
    // Taken in single precision and passed as hexadecimal text, so numpy gets exactly this value
    // without decimal rounding.
    float const sine = std::sin(float(phase));
    MPythonOracle oracle("tests/modules/reverb/reverb_ring_oracle.py");
    oracle.Argument("cubic").FileArgument(MOracleFormat::RawBytes(input)).Argument("48");
    oracle.Argument(MOracleFormat::HexFloat(double(sine)));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::vector<double> const model = MOracleFormat::FromRawBytes<double>(oracle.Output());
    // The model leaves out the first 104 samples, so its value 0 belongs to output sample 104 and
    // 2896 values are compared.
    ASSERT_EQ(model.size(), input.size() - (2 * 48 + 8));
    for (std::size_t i = 0; i < model.size(); ++i)
      ASSERT_NEAR(out[i + 2 * 48 + 8], model[i], 2e-5) << phase << " " << i;
  }
}
