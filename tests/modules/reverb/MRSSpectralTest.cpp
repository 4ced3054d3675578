// The spectral reverberator and the transient shaper: sizes and per-bin factors, the damping shelf, the decay of
// every bin against scipy.signal.stft, the detector's gains, linking, pieces and allocation-free blocks.
#include "RSProcessorTestSupport.h"

#include "modules/reverb/MRSSpectral.h"

#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

using RSLeaf::Build;
using RSLeaf::Record;

namespace
{
  // The same seed gives the same samples, so two processors can be fed alike and a failure can be
  // repeated.
  std::vector<float> Noise(int n, std::uint64_t seed, float amplitude = 0.5f)
  {
    MRand r(seed);
    std::vector<float> x(static_cast<std::size_t>(n));
    for (float& v : x)
      v = amplitude * float(MRS::Settings::Symmetric(r.Next()));
    return x;
  }
} // namespace

TEST(MRSSpectral, SizesAttackAndHoldFollowTheText)
{
  struct Case
  {
    // A size of 3000 becomes 4096, 20 becomes 64, and 1024 doubles at 96000 Hz. Attack and hold
    // end up at ten times the numbers in the text: 0.01 gives 0.1 and 0.05 gives 0.5. An attack of
    // 20 is held at 100 and a negative hold at 0.
    char const* text;
    double rate;
    int size;
    double attack;
    double hold;
  };
  for (Case c : {Case{"spectral", 48000, 1024, 0.1, 0}, Case{"spectral(512;0.01;0.05)", 48000, 512, 0.1, 0.5},
                 Case{"spectral(3000)", 48000, 4096, 0.1, 0}, Case{"spectral(20)", 48000, 64, 0.1, 0},
                 Case{"spectral(1024;20;-1)", 96000, 2048, 100, 0}})
  {
    auto p = Build<MRS::Spectral>(c.text);
    MRS::Settings s = Record(c.rate);
    s.length = 2;
    p->Initialize(0, s);
    EXPECT_EQ(p->Processors[0]->Size, c.size) << c.text;
    EXPECT_EQ(p->Processors[0]->GetHop(), c.size / 4) << c.text;
    EXPECT_DOUBLE_EQ(p->Attack, c.attack) << c.text;
    EXPECT_DOUBLE_EQ(p->Hold, c.hold) << c.text;
    ASSERT_EQ(p->BinSettings.size(), std::size_t(c.size / 2)) << c.text;
    ASSERT_EQ(p->States[0].size(), std::size_t(c.size / 2)) << c.text;
    // Frames per second: the hop is a quarter of the size, so 1024 at 48000 Hz gives 187.5. The
    // factors apply once a frame, so times in seconds are multiplied by this first; the length of
    // 2 s is 375 frames.
    double const frames = c.rate * 4 / c.size;
    for (MRS::Spectral::BinSetting const& b : p->BinSettings)
    {
      EXPECT_DOUBLE_EQ(b.Attack, MRS::TimeToDecay60(c.attack * frames)) << c.text;
      EXPECT_DOUBLE_EQ(b.Release, MRS::TimeToDecay60(2 * frames)) << c.text;
      EXPECT_DOUBLE_EQ(b.Hold, MRS::TimeToDecay60(c.hold * frames)) << c.text;
    }
  }
  // Zero frames give the factor 0, an immediate fall. Otherwise the factor taken to the power of
  // its frame count is 0.001, which is -60 dB.
  EXPECT_EQ(MRS::TimeToDecay60(0), 0.0);
  EXPECT_NEAR(std::pow(MRS::TimeToDecay60(100), 100), 0.001, 1e-15);
}

TEST(MRSSpectral, HighDampingShortensTheHighBinsThroughAShelfOfThreeTimesItsGain)
{
  auto p = Build<MRS::Spectral>("spectral");
  MRS::Settings s = Record();
  s.length = 1;
  s.dampHigh = 1;
  s.dampHighGain = -6;
  s.dampHighFrequency = 4000;
  s.dampHighQ = 0.7;
  p->Initialize(0, s);
  double const frames = 48000.0 * 4 / 1024;
  // The shelf is 0 dB at 0 Hz and −18 dB at half the rate: the top bin decays in about 10^(−18/20) s.
  EXPECT_NEAR(p->BinSettings.front().Release, MRS::TimeToDecay60(frames), 1e-12);
  // Turns the factor back into seconds: it is 0.001 to the power of 1/n, so n is ln 0.001 / ln
  // factor, and dividing by the frame rate gives the time. The target is about 0.126 s. The last
  // bin lies just under half the rate, hence the tolerance.
  double const top = std::log(0.001) / std::log(p->BinSettings.back().Release) / frames;
  EXPECT_NEAR(top, std::pow(10.0, -18.0 / 20), 0.003);
  // The release may only fall from bin to bin. The small allowance covers rounding where the shelf
  // is nearly flat.
  for (std::size_t k = 1; k < p->BinSettings.size(); ++k)
    ASSERT_LE(p->BinSettings[k].Release, p->BinSettings[k - 1].Release + 1e-12) << k;
}

TEST(MRSSpectral, AfterSilenceEveryBinFalls60dBInTheLengthAgainstScipy)
{
  for (double length : {0.5, 1.0})
  {
    auto p = Build<MRS::Spectral>("spectral");
    // One record for each channel, since the run below uses channel 1.
    std::vector<MRS::Settings> records{Record(), Record()};
    for (auto& r : records)
      r.length = length;
    RSLeaf::InitializeAll(*p, records);
    std::vector<float> x = Noise(48000 * 3, 9);
    // Half a second of noise, then 2.5 s of silence in which only the tail sounds.
    std::fill(x.begin() + 24000, x.end(), 0.0f);
    std::vector<float> const y = RSLeaf::Run(*p, 1, x, 700);
    MPythonOracle oracle("tests/modules/reverb/reverb_processor_oracle.py");
    oracle.Argument("stft").Argument("48000").Argument("1024").FileArgument(MOracleFormat::RawBytes(y));
    // The analysed span starts 0.2 s after the input ends, well past the last frame of 1024
    // samples that still holds noise. It covers 0.8 of the length: 0.7 to 1.1 s for a length of
    // 0.5, 0.7 to 1.5 s for 1.
    oracle.Argument("0.7").Argument(std::to_string(0.7 + length * 0.8));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::istringstream answer(oracle.Output());
    double low = 0, high = 0;
    answer >> low >> high;
    // The expected slope is in dB per second: -120 for a length of 0.5 and -60 for 1, each within
    // a tenth.
    EXPECT_NEAR(low, -60 / length, 6 / length) << length;
    EXPECT_NEAR(high, -60 / length, 6 / length) << length;
  }
}

TEST(MRSSpectral, InPlaceEqualsSeparateBuffersAndResetClearsTheTail)
{
  auto p = Build<MRS::Spectral>("spectral(256)");
  MRS::Settings s = Record();
  p->Initialize(0, s);
  std::vector<float> const x = Noise(5000, 3);
  // The tail draws from the shared global generator. Both runs have to start it at the same state,
  // or they would differ however well Reset worked.
  MRand::ScopedState fixed(MRand::Global, 77);
  std::vector<float> const y = RSLeaf::Run(*p, 0, x, 999);
  // Without this the second run would start with the levels and overlapping frames left by the
  // first.
  p->Reset();
  MRand::Global.SetState(77);
  std::vector<float> z(x.size());
  // Input and output are separate here, and the whole signal goes in as one block. Equal results
  // therefore also show that the block size does not matter.
  p->ProcessChannel(0, const_cast<float*>(x.data()), z.data(), int(x.size()));
  EXPECT_EQ(y, z);
  p->Reset();
  for (MRS::Spectral::BinState const& b : p->States[0])
    ASSERT_EQ(b.smoothedLevel, 0.0);
}

TEST(MRSSpectral, FramesInTheTransformsLayoutHaveTheBitsOfThePackedHook)
{
  // The follower takes DC and Nyquist as one bin: a frame run in FFTW's layout must hand both to it and back. Loud
  // DC and Nyquist content (an offset and an alternating sign) makes a mix-up show in every sample.
  for (char const* text : {"spectral(20)", "spectral(256;0.01;0.05)", "spectral(1024)", "spectral(3000)"})
  {
    auto inPlace = Build<MRS::Spectral>(text);
    auto packed = Build<MRS::Spectral>(text);
    MRS::Settings s = Record();
    s.dampHigh = true;
    s.dampHighGain = -6;
    s.dampHighFrequency = 4000;
    s.dampHighQ = 0.7;
    for (int c = 0; c < 2; ++c)
    {
      inPlace->Initialize(c, s);
      packed->Initialize(c, s);
      // With no SpectrumStep the processor falls back to the packed hook. This is the only
      // difference between the two, so any differing bit comes from the frame layout.
      packed->Processors[std::size_t(c)]->SpectrumStep = nullptr;
    }
    std::vector<float> x = Noise(20000, 9);
    // Adds 0.5 to even samples and -0.1 to odd ones: the 0.2 is the DC part and the alternating
    // 0.3 the Nyquist part.
    for (std::size_t i = 0; i < x.size(); ++i)
      x[i] += (i % 2 ? -0.3f : 0.3f) + 0.2f;
    std::vector<float> a(x.size()), b(x.size()), c(x.size()), d(x.size());
    MRand::ScopedState fixed(MRand::Global, 5);
    // Channel 0 is interrupted by channel 1 and then resumed, so state shared by mistake between
    // channels would show. The split at 7000 is no multiple of the hop for any of the four sizes.
    inPlace->ProcessChannel(0, x.data(), a.data(), 7000);
    inPlace->ProcessChannel(1, x.data(), c.data(), int(x.size()));
    inPlace->ProcessChannel(0, x.data() + 7000, a.data() + 7000, int(x.size()) - 7000);
    // The second run has to repeat the calls in the same order from the same state, because both
    // channels take their draws from one sequence.
    MRand::Global.SetState(5);
    packed->ProcessChannel(0, x.data(), b.data(), 7000);
    packed->ProcessChannel(1, x.data(), d.data(), int(x.size()));
    packed->ProcessChannel(0, x.data() + 7000, b.data() + 7000, int(x.size()) - 7000);
    // Comparing bytes is stricter than comparing values, as 0 and -0 would count as equal floats.
    EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * a.size()), 0) << text;
    EXPECT_EQ(std::memcmp(c.data(), d.data(), sizeof(float) * c.size()), 0) << text;
    // Guards against a pass on two silent outputs.
    EXPECT_GT(*std::max_element(a.begin(), a.end()), 0.1f) << text;
  }
}

// Without damping every bin has one release rate and the follower takes it once: the output is that of the rate
// array, bit for bit, over both channels and pieces ending inside frames; any damping keeps the array.
TEST(MRSSpectral, OneReleaseRateForAllBinsHasTheBitsOfTheRateArray)
{
  struct Case
  {
    char const* text;
    bool damped;
  };
  for (Case c : {Case{"spectral(20)", false}, Case{"spectral(1024)", false}, Case{"spectral(3000;0.01;0.05)", false},
                 Case{"spectral(1024)", true}})
  {
    SCOPED_TRACE(c.text);
    auto uniform = Build<MRS::Spectral>(c.text);
    auto array = Build<MRS::Spectral>(c.text);
    MRS::Settings s = Record();
    // The gain, frequency and Q are set in every case, so this flag alone decides whether the
    // release varies over the bins.
    s.dampLow = c.damped;
    s.dampLowGain = -3;
    s.dampLowFrequency = 200;
    s.dampLowQ = 0.7;
    for (int ch = 0; ch < 2; ++ch)
    {
      uniform->Initialize(ch, s);
      array->Initialize(ch, s);
    }
    EXPECT_EQ(uniform->UniformRelease, !c.damped);
    // Has to follow Initialize, which sets the flag from the damping. Clearing it sends this
    // processor through the rate array, although all its entries are equal.
    array->UniformRelease = false;
    std::vector<float> x = Noise(20000, 11);
    std::vector<float> a(x.size()), b(x.size()), d(x.size()), e(x.size());
    MRand::ScopedState fixed(MRand::Global, 7);
    uniform->ProcessChannel(0, x.data(), a.data(), 5000);
    uniform->ProcessChannel(1, x.data(), d.data(), int(x.size()));
    uniform->ProcessChannel(0, x.data() + 5000, a.data() + 5000, int(x.size()) - 5000);
    MRand::Global.SetState(7);
    array->ProcessChannel(0, x.data(), b.data(), 5000);
    array->ProcessChannel(1, x.data(), e.data(), int(x.size()));
    array->ProcessChannel(0, x.data() + 5000, b.data() + 5000, int(x.size()) - 5000);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * a.size()), 0);
    EXPECT_EQ(std::memcmp(d.data(), e.data(), sizeof(float) * d.size()), 0);
    EXPECT_GT(*std::max_element(a.begin(), a.end()), 0.01f);
  }
}

// The frame runs the FFT layer's tuned plans: other transforms of the same frames with the same draws give the tail
// of the plain plans to within float rounding, not a different one.
TEST(MRSSpectral, TunedPlansChangeTheTailOnlyByRounding)
{
  auto tuned = Build<MRS::Spectral>("spectral(1024)");
  auto plain = Build<MRS::Spectral>("spectral(1024)");
  MRS::Settings s = Record();
  tuned->Initialize(0, s);
  plain->Initialize(0, s);
  // This tells that tuned plans were asked for; UsesTunedPlans tells whether they are in use. The
  // two can differ, which matters for the last check.
  EXPECT_TRUE(tuned->Processors[0]->GetFFT().GetTunedPlans());
  plain->Processors[0]->TunedPlans = false;
  // The changed setting reaches the transform only through this call, so it must come before the
  // first block.
  plain->Processors[0]->Actualise();
  EXPECT_FALSE(plain->Processors[0]->GetFFT().UsesTunedPlans());
  std::vector<float> x = Noise(24000, 13);
  std::fill(x.begin() + 12000, x.end(), 0.0f); // input, then the tail alone
  std::vector<float> a(x.size()), b(x.size());
  MRand::ScopedState fixed(MRand::Global, 3);
  tuned->ProcessChannel(0, x.data(), a.data(), int(x.size()));
  MRand::Global.SetState(3);
  plain->ProcessChannel(0, x.data(), b.data(), int(x.size()));
  float peak = 0, difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
  {
    peak = std::max(peak, std::fabs(b[i]));
    difference = std::max(difference, std::fabs(a[i] - b[i]));
  }
  EXPECT_GT(peak, 0.01f);
  // The bound is relative to the loudest sample of the plain output, so it does not depend on the
  // level of the noise.
  EXPECT_LE(difference, 1e-6f * peak); // about 2e-7 here
  // Where the tuned plans are not in use, both processors may run the same transform, and a
  // difference of zero is then correct.
  if (tuned->Processors[0]->GetFFT().UsesTunedPlans())
  {
    EXPECT_GT(difference, 0.0f) << "other plans, other bits";
  }
}

TEST(MRSTransient, StrengthReachesItsGainAtTheCapAndASteadySignalGivesOne)
{
  struct Case
  {
    // The gain is 20 dB times the strength, so -0.3 gives -6 dB. The bare token gives the same,
    // which makes -0.3 the default.
    char const* text;
    double gainDb;
  };
  for (Case c : {Case{"transient(1)", 20}, Case{"transient(-0.3)", -6}, Case{"transient", -6}})
  {
    auto t = Build<MRS::Transient>(c.text);
    MRS::Settings s = Record();
    t->Initialize(0, s);
    // Silence, then a step to a constant level: one attack, then a steady signal.
    std::vector<float> x(48000, 0.0f);
    std::fill(x.begin() + 10000, x.end(), 0.5f);
    std::vector<float> const y = RSLeaf::Run(*t, 0, x, 480);
    // Starts at gain one, so a processor that did nothing would report 0 dB. Only samples after
    // the step are searched, since before it the ratio would divide by zero. For 20 dB the ratio
    // is 10, and 0.5 comes out as 5.
    double extreme = 1;
    for (std::size_t i = 10000; i < 20000; ++i)
      extreme = c.gainDb > 0 ? std::max(extreme, double(y[i] / x[i])) : std::min(extreme, double(y[i] / x[i]));
    EXPECT_NEAR(20 * std::log10(extreme), c.gainDb, 0.01) << c.text;
    EXPECT_EQ(y.back(), 0.5f) << c.text << ": steady, gain 1";
    EXPECT_EQ(y[5000], 0.0f);
  }
}

TEST(MRSTransient, ReleaseFactorWindowAndLinking)
{
  auto t = Build<MRS::Transient>("transient(1;0.1)");
  EXPECT_TRUE(t->Linked);
  std::vector<MRS::Settings> records{Record(44100), Record(44100)};
  RSLeaf::InitializeAll(*t, records);
  // The factor for one sample: after 0.1 s, or 4410 samples, the value has fallen to 1/e.
  EXPECT_DOUBLE_EQ(t->Detectors[0]->Decay, std::exp(-1 / (0.1 * 44100)));
  // Without a third number the window is 0.05 s, which is 2205 samples at this rate.
  EXPECT_EQ(t->Detectors[0]->LevelWindow.GetWindowSize(), int(0.05 * 44100));
  EXPECT_EQ(t->Detectors[0]->SmoothWindow.GetWindowSize(), int(0.05 * 44100));
  EXPECT_EQ(t->Detectors[1]->Limit, 0.0) << "a linked channel's detector is not set up";

  // Out-of-range numbers: the release of -2 becomes 0, whose decay factor is 0 with no division by
  // it, and the window of 0 becomes 0.001 s.
  auto small = Build<MRS::Transient>("transient(1;-2;0)");
  MRS::Settings s = Record();
  small->Initialize(0, s);
  EXPECT_EQ(small->Release, 0.0);
  EXPECT_EQ(small->Window, 0.001);
  EXPECT_EQ(small->Detectors[0]->Decay, 0.0);
  // The two windows have different lower limits: 0.01 s is 480 samples for the level, while
  // smoothing follows the 0.001 s with 48.
  EXPECT_EQ(small->Detectors[0]->LevelWindow.GetWindowSize(), 480) << "at least 0.01 s";
  EXPECT_EQ(small->Detectors[0]->SmoothWindow.GetWindowSize(), 48);

  // A window beyond the limit (a fuzzed text asked for 1e300 s: two windows of 2^30 values) is held at 60 s, NaN at
  // the least.
  for (auto [text, window] : {std::pair{"transient(1;0.1;1e300)", 60.0}, std::pair{"transient(1;0.1;60)", 60.0},
                              std::pair{"transient(1;0.1;59.5)", 59.5}, std::pair{"transient(1;0.1;nan)", 0.001}})
  {
    auto wide = Build<MRS::Transient>(text);
    EXPECT_EQ(wide->Window, window) << text;
    MRS::Settings rate = Record(44100);
    wide->Initialize(0, rate);
    // The limit of 60 s still means 2646000 samples. For NaN the window is 0.001 s, so 44 samples
    // here and 441 for the level.
    EXPECT_EQ(wide->Detectors[0]->SmoothWindow.GetWindowSize(), std::max(int(window * 44100), 1)) << text;
    EXPECT_EQ(wide->Detectors[0]->LevelWindow.GetWindowSize(), int(std::max(window, 0.01) * 44100)) << text;
  }

  // Linked: channel 1 takes channel 0's gains of the block; unlinked: its own.
  std::vector<float> a = Noise(3000, 1), b(3000, 0.25f);
  for (std::size_t i = 1000; i < 3000; ++i)
    a[i] *= 8;
  // The fourth number 0 unlinks the channels; without it they are linked.
  for (char const* text : {"transient(1;0;0.05)", "transient(1;0;0.05;0)"})
  {
    auto p = Build<MRS::Transient>(text);
    std::vector<MRS::Settings> r{Record(), Record()};
    RSLeaf::InitializeAll(*p, r);
    std::vector<float> ya = a, yb = b;
    float* io[] = {ya.data(), yb.data()};
    p->ProcessMultiChannel(io, io, 3000, 2);
    // Gains holds the values of the last block, and all 3000 samples went through in one, so index
    // i is sample i.
    if (p->Linked)
    {
      for (std::size_t i = 0; i < 3000; ++i)
        ASSERT_EQ(yb[i], b[i] * p->Gains[i]) << text << " at " << i;
    }
    else
    {
      // Unlinked, channel 1 must behave like a processor of its own that has never seen channel 0.
      auto alone = Build<MRS::Transient>(text);
      MRS::Settings one = Record();
      alone->Initialize(0, one);
      EXPECT_EQ(yb, RSLeaf::Run(*alone, 0, b, 3000)) << text;
      EXPECT_GT(yb[0], b[0]) << "its own attack";
    }
  }
}

TEST(MRSTransient, LongBlocksRunInPiecesWithTheSameOutputAndBlocksAllocateNothing)
{
  std::vector<float> a = Noise(20000, 5), b = Noise(20000, 6);
  for (std::size_t i = 7000; i < 20000; ++i)
    a[i] *= 4;
  auto whole = Build<MRS::Transient>("transient(0.5)");
  auto pieces = Build<MRS::Transient>("transient(0.5)");
  std::vector<MRS::Settings> r1{Record(), Record()}, r2{Record(), Record()};
  RSLeaf::InitializeAll(*whole, r1);
  RSLeaf::InitializeAll(*pieces, r2);
  std::vector<float> wa = a, wb = b, pa = a, pb = b;
  // Channel 0 has to go first: linked, channel 1 takes the gains that channel 0 has just left in
  // the processor.
  whole->ProcessChannel(0, wa.data(), wa.data(), 20000);
  whole->ProcessChannel(1, wb.data(), wb.data(), 20000);
  float* io[] = {pa.data(), pb.data()};
  std::vector<float> more = b;
  // Two channels of 4096 samples inside one buffer. They are processed in place, so each repeat
  // takes the previous output as its input.
  float* other[] = {more.data(), more.data() + 4096};
  {
    // The counter covers its scope only. All vectors are made before it and the comparisons come
    // after, so just the processing calls are counted.
    MAllocationCounter counter;
    pieces->ProcessMultiChannel(io, io, 20000, 2);
    for (int i = 0; i < 3; ++i)
      pieces->ProcessMultiChannel(other, other, 4096, 2);
    EXPECT_EQ(counter.GetCount(), 0);
  }
  EXPECT_EQ(pa, wa);
  EXPECT_EQ(pb, wb);

  auto spectral = Build<MRS::Spectral>("spectral(16384)");
  MRS::Settings s = Record();
  spectral->Initialize(0, s);
  std::vector<float> x = Noise(4096, 2);
  // Created after the first Initialize, which may allocate. The eight blocks are 32768 samples,
  // eight hops of 4096, so whole frames run while counting.
  MAllocationCounter counter;
  for (int i = 0; i < 8; ++i)
    spectral->ProcessChannel(0, x.data(), x.data(), 4096);
  // Repeating the initialisation with the same settings must reuse the existing buffers.
  spectral->Initialize(0, s);
  EXPECT_EQ(counter.GetCount(), 0);
}
