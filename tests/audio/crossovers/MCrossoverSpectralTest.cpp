// Spectral crossover: the soft split of bin levels at the thresholds, a single band as the delayed input, the order
// of band requests, resets, transients to the top band, every band count in both modes, a steepness of 0, and
// processing without allocation.
#include "audio/crossovers/MCrossoverSpectral.h"

#include "audio/kernels/MKernels.h"
#include "audio/scratch/MTemp.h"
#include "kernel/events/MRealtimeThread.h"
#include "platform/accelerate/MVectorDSP.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
  // Baseline for the tests that call it: mode 0, one channel and a transform of 16 samples. Tests
  // overwrite single fields before Initialize. The thresholds keep the order given, and each
  // caller lists one fewer than its bands in rising order, for example {-40, -20} for three bands.
  MCrossoverSpectral::Settings LevelSettings(int bands, std::vector<double> const& thresholds, double steepness)
  {
    MCrossoverSpectral::Settings s;
    s.Mode = 0;
    s.Channels = 1;
    s.Stride = 1;
    s.FFTSize = 16;
    s.BandCount = bands;
    s.SampleRate = 48000;
    s.Steepness = steepness;
    for (double t : thresholds)
      s.Thresholds.Add(t);
    return s;
  }

  // Uniform noise from a generator seeded on each call, so the same seed and length repeat the
  // same samples. Channels that must differ therefore need different seeds.
  std::vector<float> Noise(int n, unsigned seed, float amplitude)
  {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-amplitude, amplitude);
    std::vector<float> x(std::size_t(n), 0.0f);
    for (float& v : x)
      v = value(random);
    return x;
  }

  // Magnitude of one complex bin in decibels. A bin of exactly zero gives minus infinity, so
  // callers should pass bins that carry signal.
  double Decibels(float re, float im)
  {
    return 20 * std::log10(std::hypot(double(re), double(im)));
  }

  // Runs `total` samples of C channels through the crossover in blocks of `block`, band 0 first; returns the
  // bands' channels, [band][channel][sample].
  std::vector<std::vector<std::vector<float>>> Split(MCrossoverSpectral& x, std::vector<std::vector<float>> const& in,
                                                     int bands, int block)
  {
    int const channels = int(in.size());
    // The length comes from the first channel, so there must be at least one channel and the
    // others must be at least as long.
    int const total = int(in[0].size());
    std::size_t const nb = static_cast<std::size_t>(bands), nc = static_cast<std::size_t>(channels);
    std::vector<std::vector<std::vector<float>>> out(
        nb, std::vector<std::vector<float>>(nc, std::vector<float>(static_cast<std::size_t>(total))));
    std::vector<float*> ip(nc), op(nc);
    for (int at = 0; at < total; at += block)
    {
      // The last block may be shorter: 400 samples in blocks of 64 end with one of 16.
      int n = std::min(block, total - at);
      for (int b = 0; b < bands; ++b)
      {
        for (int c = 0; c < channels; ++c)
        {
          // Process takes pointers to non-const samples, while the input here is const, hence the
          // cast. Every band of a block gets the same input pointers; the output pointers change
          // with the band.
          ip[std::size_t(c)] = const_cast<float*>(in[std::size_t(c)].data()) + at;
          op[std::size_t(c)] = out[std::size_t(b)][std::size_t(c)].data() + at;
        }
        x.Process(b, ip.data(), op.data(), n);
      }
    }
    return out;
  }
} // namespace

TEST(MCrossoverSpectral, BinLevelsShareTheBandsAroundAThreshold)
{
  MCrossoverSpectral x;
  x.SpectraInTransformLayout = false; // the hook's band spectra alone, without the inverse's gain in them
  MCrossoverSpectral::Settings s = LevelSettings(2, {-30}, 1);
  x.Initialize(s);
  // With a steepness of 1 the threshold of -30 has its edges 6 dB to either side. The expected
  // gains below follow from these two numbers.
  EXPECT_EQ(x.GetLevelSplit().GetUpper()[0], -24);
  EXPECT_EQ(x.GetLevelSplit().GetLower()[0], -36);
  // Pairs 1, 2 and 3 at -30, -24 and -36 dB of level (the magnitude times √(1/N)), pair 4 at 0 dB.
  double const root = std::sqrt(16.0);
  std::vector<float> in(16, 0.0f);
  double const levels[] = {-30, -24, -36, 0};
  for (int k = 0; k < 4; ++k)
  {
    // The square root of N cancels the √(1/N) scaling of the level, so the level is exactly the
    // one listed. The factors 0.6 and -0.8 form a vector of length 1 and keep the magnitude at a,
    // with a phase that is neither zero nor a multiple of 90 degrees.
    double a = std::pow(10.0, levels[k] / 20) * root;
    // The first level goes to pair 1, at indices 2 and 3. Pair 0 stays zero and is not checked.
    in[std::size_t(2 + 2 * k)] = float(a * 0.6);
    in[std::size_t(3 + 2 * k)] = float(a * -0.8);
  }
  std::vector<float> band0(16), band1(16);
  float* inSpectra[] = {in.data()};
  float* outSpectra[] = {band0.data(), band1.data()};
  x.ProcessFFT(inSpectra, outSpectra, 16);
  struct Expect
  {
    int pair;
    double gain0;
    double gain1;
  };
  // Band 0 loses 1 dB for each dB above the lower edge of -36, and band 1 loses 1 dB for each dB
  // below the upper edge of -24. At -30 both lose 6. At 0 dB band 0 loses 36 and band 1 nothing.
  for (Expect e : {Expect{1, -6, -6}, Expect{2, -12, 0}, Expect{3, 0, -12}, Expect{4, -36, 0}})
  {
    int const i = 2 * e.pair;
    double const input = Decibels(in[std::size_t(i)], in[std::size_t(i + 1)]);
    EXPECT_NEAR(Decibels(band0[std::size_t(i)], band0[std::size_t(i + 1)]) - input, e.gain0, 1e-3) << e.pair;
    EXPECT_NEAR(Decibels(band1[std::size_t(i)], band1[std::size_t(i + 1)]) - input, e.gain1, 1e-3) << e.pair;
    // Phases stay.
    EXPECT_NEAR(std::atan2(band1[std::size_t(i + 1)], band1[std::size_t(i)]),
                std::atan2(in[std::size_t(i + 1)], in[std::size_t(i)]), 1e-5);
  }
}

TEST(MCrossoverSpectral, ASteepnessOfZeroStaysFinite)
{
  MCrossoverSpectral x;
  MCrossoverSpectral::Settings s = LevelSettings(3, {-40, -20}, 0);
  x.Initialize(s);
  // The band edges are checked before any audio runs, so a failure here points to the set-up and
  // one in the loop below to the processing.
  EXPECT_TRUE(std::isfinite(x.GetLevelSplit().GetUpper()[1]));
  std::vector<std::vector<float>> in{Noise(400, 1, 0.3f)};
  auto out = Split(x, in, 3, 64);
  for (auto const& band : out)
    for (float v : band[0])
      ASSERT_TRUE(std::isfinite(v));
}

TEST(MCrossoverSpectral, OneBandIsTheInputDelayedByN)
{
  MCrossoverSpectral x;
  MCrossoverSpectral::Settings s = LevelSettings(1, {}, 1);
  s.FFTSize = 256;
  s.Channels = 2;
  // Deliberately below the two channels, so that Initialize has to raise it. Initialize writes to
  // the settings it is given, which matters to callers that reuse them.
  s.Stride = 1;
  x.Initialize(s);
  EXPECT_EQ(s.Stride, 2) << "raised to the channel count in the caller's settings";
  EXPECT_EQ(x.GetLatency(), 256);
  std::vector<std::vector<float>> in{Noise(3000, 2, 1), Noise(3000, 3, 1)};
  // Blocks of 100 do not divide the transform size of 256, so block ends and frame ends fall at
  // different places.
  auto out = Split(x, in, 1, 100);
  for (int c = 0; c < 2; ++c)
    for (int i = 256; i < 3000; ++i)
      ASSERT_NEAR(out[0][std::size_t(c)][std::size_t(i)], in[std::size_t(c)][std::size_t(i - 256)], 1e-4)
          << c << " " << i;
}

TEST(MCrossoverSpectral, ABandAskedBeforeBandZeroGivesThePreviousBlock)
{
  MCrossoverSpectral x;
  // A threshold of -100 lies far below the noise, so band 1 carries nearly the whole signal and
  // the comparison below is not one of two silent buffers.
  MCrossoverSpectral::Settings s = LevelSettings(2, {-100}, 1);
  s.FFTSize = 64;
  x.Initialize(s);
  std::vector<float> a = Noise(128, 4, 1), b = Noise(128, 5, 1), first(128), early(128), late(128);
  float* in[] = {a.data()};
  float* out[] = {first.data()};
  x.Process(0, in, out, 128);
  float* out1[] = {late.data()};
  x.Process(1, in, out1, 128);
  float* in2[] = {b.data()};
  float* outEarly[] = {early.data()};
  // The buffer starts at zero and the input is new noise, so equality with the earlier result
  // shows that the call wrote the stored block and took nothing from the new input.
  x.Process(1, in2, outEarly, 128);
  EXPECT_EQ(early, late) << "band 1 before band 0: the previous block";
  // The buffer still holds band 1's samples from the call above, so the zeros expected below have
  // to be written by Process and cannot be left over.
  float* out7[] = {early.data()};
  x.Process(7, in2, out7, 128);
  for (float v : early)
    ASSERT_EQ(v, 0.0f) << "no such band: silence";
}

TEST(MCrossoverSpectral, ResetEqualsAFreshCrossover)
{
  for (int mode : {0, 1})
  {
    MCrossoverSpectral::Settings s = LevelSettings(3, {-50, -30}, 2);
    s.Mode = mode;
    s.FFTSize = 128;
    MCrossoverSpectral used, fresh;
    used.Initialize(s);
    fresh.Initialize(s);
    std::vector<std::vector<float>> warm{Noise(1000, 6, 0.5f)}, in{Noise(1500, 7, 0.5f)};
    // Fills the history of one crossover with other noise; its output is dropped. Its 1000 samples
    // do not end on a multiple of 128, so the reset also has to clear a partly filled frame.
    Split(used, warm, 3, 77);
    used.ResetCrossover();
    auto a = Split(used, in, 3, 77);
    auto b = Split(fresh, in, 3, 77);
    // Compared exactly: after the reset both run the same arithmetic on the same samples in the
    // same blocks, so even a small remainder of the warm-up would show.
    EXPECT_EQ(a, b) << "mode " << mode;
  }
}

TEST(MCrossoverSpectral, OnsetsGoToTheTopBandAndSteadyTonesToBandZero)
{
  MCrossoverSpectral::Settings s;
  s.Mode = 1;
  s.Channels = 1;
  s.FFTSize = 512;
  s.BandCount = 2;
  s.SampleRate = 48000;
  s.Thresholds.Add(-6);
  s.Steepness = 1;
  s.TransientWindow = 0.05;
  s.TransientRelease = 0.01;
  MCrossoverSpectral x;
  x.Initialize(s);
  // The hop is 128 samples, a quarter of the transform, which gives 375 frames per second. A
  // window of 0.05 s is then 18.75 frames, cut to 18.
  EXPECT_EQ(x.GetDetector(0, 10).SmoothWindow.GetWindowSize(), int(0.05 * 48000 / 128));
  // The decay is per frame, not per sample: 375 * 0.01 is 3.75 frames of release, so the factor is
  // exp(-1 / 3.75), about 0.77.
  EXPECT_NEAR(x.GetDetector(0, 10).Decay, std::exp(-1 / (48000.0 / 128 * 0.01)), 1e-12);
  int const total = 48000;
  // Silence comes first, so the detectors have a quiet past to measure the onset against. Sample
  // 12000 is 250 whole periods of the tone, so the sine starts at a zero crossing and not with a
  // step.
  std::vector<float> tone(std::size_t(total), 0.0f);
  for (int i = 12000; i < total; ++i)
    tone[std::size_t(i)] = 0.5f * float(std::sin(2 * M_PI * 1000.0 * i / 48000));
  auto out = Split(x, {tone}, 2, 256);
  auto energy = [&](int band, int from, int to)
  {
    double e = 0;
    for (int i = from; i < to; ++i)
      e += double(out[std::size_t(band)][0][std::size_t(i)]) * out[std::size_t(band)][0][std::size_t(i)];
    return e;
  };
  // The onset reaches the output N samples later.
  int const onset = 12000 + 512;
  EXPECT_GT(energy(1, onset - 256, onset + 512), 4 * energy(0, onset - 256, onset + 512)) << "the onset is transient";
  // The last 8000 samples begin about 0.57 s after the onset reaches the output, long past the
  // 0.05 s window and the 0.01 s release, so the detectors have settled.
  EXPECT_GT(energy(0, total - 8000, total), 100 * energy(1, total - 8000, total)) << "the steady tone is tonal";
}

TEST(MCrossoverSpectral, EveryBandCountInBothModesWithoutAllocation)
{
  for (int mode : {0, 1})
    for (int bands = 1; bands <= 4; ++bands)
    {
      MCrossoverSpectral::Settings s;
      s.Mode = mode;
      s.Channels = 2;
      s.Stride = 2;
      s.FFTSize = 256;
      s.BandCount = bands;
      s.SampleRate = 44100;
      s.Steepness = 1.5;
      s.Tilt = 3;
      s.SmoothingWidth = 3;
      for (int k = 0; k < bands - 1; ++k)
        s.Thresholds.Add(mode == 0 ? -60 + 15 * k : -20 + 6 * k);
      MCrossoverSpectral x;
      x.Initialize(s);
      // Reserve comes before the counter starts and covers the largest block used below.
      x.Reserve(512);
      std::vector<std::vector<float>> in{Noise(4000, 8, 0.5f), Noise(4000, 9, 0.5f)};
      std::vector<std::vector<float>> out(std::size_t(bands * 2), std::vector<float>(512));
      // Started after the input and output vectors exist, and the loop uses pointer arrays on the
      // stack, so the test adds no allocations of its own to the count.
      MAllocationCounter counter;
      for (int at = 0; at + 512 <= 4000; at += 512)
        for (int b = 0; b < bands; ++b)
        {
          float* ip[] = {in[0].data() + at, in[1].data() + at};
          float* op[] = {out[std::size_t(2 * b)].data(), out[std::size_t(2 * b + 1)].data()};
          // Higher bands sometimes ask for fewer samples than band 0 was given: at 512 the
          // remainder is 2 and they ask for 510, at 1024 they ask for 511, and at 1536 for 512
          // again.
          x.Process(b, ip, op, b == 0 ? 512 : 512 - at % 3);
        }
      EXPECT_EQ(counter.GetCount(), 0) << mode << " " << bands;
      for (auto const& channel : out)
        for (float v : channel)
          ASSERT_TRUE(std::isfinite(v)) << mode << " " << bands;
    }
}

// The band spectra kept in the transform's own layout (the inverse's gain in the band products, no repacking) give
// the bits of the packed path: both modes, band counts on the fixed, general and one-band-at-a-time (over 64)
// paths, several sizes and overlaps, tilt and smoothing, a Nyquist-heavy and a loud input, blocks not a hop long.
TEST(MCrossoverSpectral, TheTransformLayoutGivesThePackedPathsBits)
{
  struct Case
  {
    int mode, bands, size;
    double overlap, tilt;
    int smoothing;
  };
  Case const cases[] = {{0, 1, 16, 0.75, 0, 0},    {0, 4, 2048, 0.75, 0, 0}, {1, 4, 2048, 0.75, 0, 0},
                        {1, 3, 256, 0.5, 3, 2},    {0, 9, 512, 0.6, 0, 3},   {1, 2, 64, 0.875, -2, 0},
                        {0, 66, 128, 0.75, 0, 0},  {1, 5, 4, 0.5, 0, 0}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.bands << " bands, N " << c.size);
    MCrossoverSpectral::Settings s;
    s.Mode = c.mode;
    s.Channels = 2;
    s.Stride = 2;
    s.FFTSize = c.size;
    s.BandCount = c.bands;
    s.SampleRate = 48000;
    s.Overlap = c.overlap;
    s.Steepness = 1.25;
    s.Tilt = c.tilt;
    s.SmoothingWidth = c.smoothing;
    for (int k = 0; k + 1 < c.bands; ++k)
      s.Thresholds.Add(c.mode == 0 ? -70 + 60.0 * k / c.bands : -25 + 20.0 * k / c.bands);
    MCrossoverSpectral packed, transform;
    packed.SpectraInTransformLayout = false;
    // Each crossover gets its own copy because Initialize may change the settings it receives.
    MCrossoverSpectral::Settings t = s;
    packed.Initialize(s);
    transform.Initialize(t);
    packed.Reserve(700);
    transform.Reserve(700);
    int const total = 6 * c.size + 900;
    std::vector<float> nyquist(static_cast<std::size_t>(total));
    for (int i = 0; i < total; ++i)
      nyquist[std::size_t(i)] = (i % 2 ? -0.7f : 0.7f) + 0.1f * float(std::sin(0.01 * i));
    std::vector<std::vector<float>> in{Noise(total, 12, 0.5f), nyquist};
    for (float& v : in[0])
      v *= 3e4f;
    // The second block length continues from the state the first one left, with no reset. Both
    // crossovers have seen the same samples by then, so their outputs must still agree.
    for (int block : {700, 37})
    {
      auto const a = Split(packed, in, c.bands, block);
      auto const b = Split(transform, in, c.bands, block);
      for (int band = 0; band < c.bands; ++band)
        for (int k = 0; k < 2; ++k)
          ASSERT_EQ(0, std::memcmp(a[std::size_t(band)][std::size_t(k)].data(),
                                   b[std::size_t(band)][std::size_t(k)].data(), sizeof(float) * std::size_t(total)))
              << "band " << band << ", channel " << k << ", blocks of " << block;
      // Two silent outputs would also match bit for bit, so at least one band must carry signal in
      // the second channel.
      bool moving = false;
      for (auto const& band : b)
        for (float v : band[1])
          moving = moving || v != 0;
      EXPECT_TRUE(moving);
    }
  }
}

// The first blocks after set-up, with no warm-up, on a thread marked real-time, while the caller holds a scratch
// block of the frame scratch's size class (as the multiband plug-in holds its own): the first frames allocate
// nothing, for both modes, transform sizes and a block shorter than the hop.
TEST(MCrossoverSpectral, TheFirstBlocksAfterSetUpAllocateNothing)
{
  // A count of zero proves something only where allocations can be counted, so the test stops here
  // otherwise.
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  for (int mode : {0, 1})
    for (int size : {256, 4096})
      for (int block : {64, 512})
      {
        MCrossoverSpectral::Settings s;
        s.Mode = mode;
        s.Channels = 2;
        s.Stride = 2;
        s.FFTSize = size;
        s.BandCount = 3;
        s.SampleRate = 48000;
        s.Steepness = 1;
        s.Tilt = 3;
        s.SmoothingWidth = 3;
        s.Thresholds.Add(mode == 0 ? -50 : -20);
        s.Thresholds.Add(mode == 0 ? -30 : -10);
        // Empty pools, so that no block left by an earlier case hides an allocation.
        MTemp::Close();
        MCrossoverSpectral x;
        x.Initialize(s);
        x.Reserve(block);
        // Sets aside the one block that the caller's own scratch takes below, so that this block
        // is not what the counter sees.
        MTemp::Reserve(8 * size, 1);
        // Long enough to get past the delay of one transform: size 256 with blocks of 64 gives 832
        // samples, or 13 blocks.
        int const total = 3 * size + block;
        std::vector<std::vector<float>> in{Noise(total, 10, 0.5f), Noise(total, 11, 0.5f)};
        std::vector<std::vector<float>> out(6, std::vector<float>(std::size_t(block)));
        long long allocations = 0;
        {
          MRealtimeThread::Scope audio;
          MAllocationCounter counter;
          // Held through the whole loop, so the crossover cannot borrow this block and has to have
          // its own ready.
          MTemp owners(8 * size);
          for (int at = 0; at + block <= total; at += block)
            for (int b = 0; b < 3; ++b)
            {
              float* ip[] = {in[0].data() + at, in[1].data() + at};
              float* op[] = {out[std::size_t(2 * b)].data(), out[std::size_t(2 * b + 1)].data()};
              x.Process(b, ip, op, block);
            }
          // Read while the scratch block is still held, then checked after the scope closes, so
          // the test's own reporting stays off the marked thread.
          allocations = counter.GetCount();
        }
        EXPECT_EQ(allocations, 0) << "mode " << mode << ", size " << size << ", block " << block;
        // The output holds the last block of each band. Some energy there shows that frames were
        // really processed, as an idle crossover would also allocate nothing.
        double energy = 0;
        for (auto const& channel : out)
          for (float v : channel)
            energy += double(v) * v;
        EXPECT_GT(energy, 0) << "mode " << mode << ", size " << size << ", block " << block;
      }
}

// The detectors' rows against one detector per bin pushed frame by frame (the per-bin form, MTransientDetectorC),
// bit for bit, over random spectra with an infinity and a NaN entering the window and leaving it again.
TEST(MCrossoverSpectral, TransientRowsFollowOneDetectorPerBin)
{
  MCrossoverSpectral::Settings s;
  s.Mode = 1;
  s.Channels = 2;
  s.Stride = 2;
  s.FFTSize = 64;
  s.BandCount = 2;
  s.SampleRate = 48000;
  s.Thresholds.Add(-6);
  s.Steepness = 1;
  s.TransientWindow = 0.002;
  s.TransientRelease = 0.01;
  MCrossoverSpectral x;
  x.Initialize(s);
  int const size = s.FFTSize, bins = size / 2;
  double const frameRate = s.SampleRate / x.GetHop();
  // One detector per channel and bin, with bin j of channel c at c * bins + j.
  std::vector<MTransientDetectorC> reference(std::size_t(2 * bins));
  for (MTransientDetectorC& d : reference)
  {
    d.Time = s.TransientWindow;
    d.Release = s.TransientRelease;
    d.Initialize(frameRate);
    // Set after Initialize, so that the reference decays by exactly this formula; the rows are
    // compared without tolerance.
    d.Decay = std::exp(-1 / (frameRate * s.TransientRelease));
  }
  ASSERT_EQ(x.GetTransientState(0).WindowSize, reference[0].SmoothWindow.GetWindowSize());
  ASSERT_GT(x.GetTransientState(0).WindowSize, 2);
  std::mt19937 random(17);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> spectra(std::size_t(2 * size)), bands(std::size_t(4 * size));
  std::vector<float> levels(static_cast<std::size_t>(bins));
  float* in[] = {spectra.data(), spectra.data() + size};
  float* out[] = {bands.data(), bands.data() + size, bands.data() + 2 * size, bands.data() + 3 * size};
  for (int frame = 0; frame < 40; ++frame)
  {
    // Every seventh frame from frame 3 on is eight times louder, so the levels jump up and fall
    // back repeatedly and both the rise and the decay are exercised.
    for (float& v : spectra)
      v = value(random) * (frame % 7 == 3 ? 8.0f : 1.0f);
    if (frame == 5)
    {
      // Index 6 belongs to bin 3 of the first channel, and index 9 of the second channel to bin 4.
      // The next frame overwrites both, so each bad value is pushed once.
      spectra[6] = std::numeric_limits<float>::infinity();
      spectra[size + 9] = std::numeric_limits<float>::quiet_NaN();
    }
    x.ProcessFFT(in, out, size);
    for (int c = 0; c < 2; ++c)
    {
      // The levels are taken after ProcessFFT has run, so this relies on that call leaving its
      // input spectra unchanged.
      MArray_Magnitude_FloatPtr(in[c], levels.data(), bins);
      MVectorDSP::ScalarMultiply(levels.data(), float(std::sqrt(1.0 / size)), levels.data(), bins);
      MCrossoverSpectral::TransientState const& t = x.GetTransientState(c);
      for (int j = 0; j < bins; ++j)
      {
        MTransientDetectorC& d = reference[std::size_t(c * bins + j)];
        double const scale = d.SmoothWindow.GetScale();
        // Must be read before PushOne changes the sum. The floor of 1e-8 keeps the division below
        // defined while the window is still empty or silent.
        double const before = std::max(d.SmoothWindow.GetSum() * scale, 1e-8);
        double const after = std::max(d.SmoothWindow.PushOne(levels[std::size_t(j)]) * scale, 1e-8);
        double const a = after / before;
        float tau = 0;
        // A NaN ratio fails this test and leaves tau at 0, so the held value only decays and never
        // becomes NaN itself. An infinite ratio is capped at the limit and gives 1.
        if (a > 1 && d.Limit > 0)
          tau = float(std::min((a - 1) * d.Sensitivity, d.Limit) / d.Limit);
        // A rise takes effect at once, while a fall is limited to one decay factor per frame.
        d.HeldValue = std::max(d.HeldValue * d.Decay, double(tau));
        ASSERT_EQ(t.Held[j], d.HeldValue) << "frame " << frame << ", channel " << c << ", bin " << j;
        double const sum = d.SmoothWindow.GetSum();
        // NaN never equals itself, so two NaN sums are accepted as a match by a test of their own.
        ASSERT_TRUE(t.Sums[j] == sum || (std::isnan(t.Sums[j]) && std::isnan(sum)))
          << "frame " << frame << ", channel " << c << ", bin " << j << ": " << t.Sums[j] << " against " << sum;
      }
    }
  }
  // A reset clears the rows as it clears the detectors.
  x.ResetCrossover();
  EXPECT_EQ(x.GetTransientState(1).Index, 0);
  EXPECT_EQ(x.GetTransientState(1).Held[3], 0.0);
  EXPECT_EQ(x.GetTransientState(1).Sums[3], 0.0);
}
