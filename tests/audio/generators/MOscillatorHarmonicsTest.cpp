// Harmonics mode: rendering a harmonic list by one inverse FFT, the harmonic generator and its post-processing,
// the randomiser, and the analysis of a period into a list; numpy recomputes the generator and the spectra.

#include "audio/generators/MOscillator.h"
#include "audio/generators/MOscillatorFFTTemp.h"
#include "kernel/system/MRandom.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace
{
  // The literals in these tests rest on these two sizes: with N at 8192, sample 2048 is a quarter
  // period, and with H at 256, index 255 is the last harmonic.
  constexpr int N = MOscillator::PeriodSize;
  constexpr int H = MOscillator::MaxHarmonics;

  /// A generator in Harmonics mode with an empty list of `count` harmonics.
  std::unique_ptr<MOscillator> HarmonicsGenerator(int count)
  {
    auto osc = std::make_unique<MOscillator>();
    osc->Mode = MOscillatorMode::Harmonics;
    osc->Generator.Count = count;
    // Clears all H entries whatever `count` is, so a test sets only the harmonics it needs and an
    // out-of-range `count` cannot run this loop past the lists.
    for (int k = 0; k < H; ++k)
      osc->EditedHarmonics.Magnitudes[k] = osc->EditedHarmonics.Phases[k] = 0.0f;
    return osc;
  }

  // The tests write the edited values, so InitializeByEdited comes before the Initialize whose
  // table is read. The pointer belongs to `osc`: it must not outlive it, and the tests fetch it
  // anew after each render.
  float const* Render(MOscillator& osc)
  {
    osc.InitializeByEdited();
    osc.Initialize();
    return osc.Interpolator.Table;
  }

  template<class T>
  std::string Bytes(T const* data, int count)
  {
    // `count` is in elements, so N floats give 32768 bytes. Comparing such strings is bit-exact:
    // equal NaN patterns match, while 0 and -0 differ.
    return std::string(reinterpret_cast<char const*>(data), std::size_t(count) * sizeof(T));
  }
}

TEST(MOscillatorHarmonics, FundamentalAloneIsASineOrACosine)
{
  auto osc = HarmonicsGenerator(1);
  osc->EditedHarmonics.Magnitudes[0] = 1.0f;
  float const* p = Render(*osc);
  EXPECT_NEAR(p[0], 0.0f, 1e-6);
  EXPECT_NEAR(p[2048], 1.0f, 1e-6);
  EXPECT_NEAR(p[6144], -1.0f, 1e-6);
  // Phases count in turns, not radians: 0.25 is a quarter turn, which makes the sine a cosine,
  // with 1 at sample 0 and -1 at half a period, sample 4096.
  osc->EditedHarmonics.Phases[0] = 0.25f;
  p = Render(*osc);
  EXPECT_NEAR(p[0], 1.0f, 1e-6);
  EXPECT_NEAR(p[4096], -1.0f, 1e-6);
  osc->Invert = true;
  p = Render(*osc);
  EXPECT_NEAR(p[0], -1.0f, 1e-6);
}

TEST(MOscillatorHarmonics, CountsOutsideTheListsAreHeldToThem)
{
  auto silent = HarmonicsGenerator(0);
  // A non-zero level outside the count shows that Count alone silences the render. The exact
  // comparison with zero also catches a NaN, such as dividing by a peak of zero would give.
  silent->EditedHarmonics.Magnitudes[0] = 1.0f;
  float const* p = Render(*silent);
  for (int n = 0; n < N; n += 7)
    ASSERT_EQ(p[n], 0.0f) << "Count 0 stays zero";
  // A negative count acts as none, and 100000 as 256, so the last harmonic still sounds. Harmonic
  // 256 takes 8192 / 256 = 32 samples a cycle, so its crest falls on a sample and the peak can be
  // exactly 1.
  for (int count : {-5, 100000})
  {
    auto osc = HarmonicsGenerator(count);
    osc->EditedHarmonics.Magnitudes[255] = 1.0f;
    p = Render(*osc);
    float peak = 0;
    for (int n = 0; n < N; ++n)
      peak = std::max(peak, std::fabs(p[n]));
    EXPECT_FLOAT_EQ(peak, count < 0 ? 0.0f : 1.0f) << count;
  }
}

TEST(MOscillatorHarmonics, RenderedSpectrumMatchesNumpy)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  auto osc = HarmonicsGenerator(8);
  // The zero levels leave gaps between sounding harmonics, so a level or phase packed into a
  // neighbouring bin would change the period.
  float const mags[8] = {1.0f, 0.5f, 0.0f, 0.3f, 0.0f, 0.2f, 0.7f, 0.05f};
  float const phases[8] = {0.0f, 0.1f, 0.0f, 0.9f, 0.0f, 0.5f, 0.33f, 0.0f};
  for (int k = 0; k < 8; ++k)
  {
    osc->EditedHarmonics.Magnitudes[k] = mags[k];
    osc->EditedHarmonics.Phases[k] = phases[k];
  }
  osc->SetKeepSpectrum(true);
  float const* p = Render(*osc);
  EXPECT_EQ(osc->SpectrumHarmonicCount, 8);
  // numpy's irfft of the same packed spectrum, and the rfft of our period: magnitudes 1 and 0.5 give 4 to 1.
  auto oracle = MPythonOracle::Inline(
    "import sys,numpy as np\n"
    "m=np.fromfile(sys.argv[1],dtype=np.float32); ph=np.fromfile(sys.argv[2],dtype=np.float32)\n"
    "period=np.fromfile(sys.argv[3],dtype=np.float32).astype(np.float64)\n"
    "a=(m.astype(np.float32)**2).astype(np.float64); ang=(ph*np.float32(6.2831855)).astype(np.float64)\n"
    "X=np.zeros(4097,complex); X[1:9]=(a*np.sin(ang)-1j*a*np.cos(ang))*4096\n"
    "x=np.fft.irfft(X,8192); x/=np.abs(x).max()\n"
    "R=np.abs(np.fft.rfft(period))\n"
    "print(np.abs(x-period).max(), R[1]/R[2])\n");
  // The files arrive as argv[1] to argv[3] in this order. The script squares each magnitude into
  // an amplitude a and packs a·sin − j·a·cos, which irfft turns into a·sin(nθ + angle); the factor
  // 4096, half the period, undoes its scaling. Bin 0 stays empty, so there is no offset.
  oracle.FileArgument(Bytes(mags, 8)).FileArgument(Bytes(phases, 8)).FileArgument(Bytes(p, N));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  double difference = 1, ratio = 0;
  ASSERT_EQ(std::sscanf(oracle.Output().c_str(), "%lf %lf", &difference, &ratio), 2) << oracle.Output();
  EXPECT_LE(difference, 2e-6);
  // The ratio comes from the rendered period alone, and scaling to the peak cancels out of it: 1²
  // / 0.5² = 4.
  EXPECT_NEAR(ratio, 4.0, 1e-4);
}

TEST(MOscillatorHarmonics, GeneratorMatchesNumpyAndRepeatsForEqualSeeds)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  struct Case
  {
    double harmonicity, slope, fullness, minimum;
    std::int64_t seed;
  };
  // The cases take harmonicity and slope on both sides of zero and fullness and minimum at both
  // ends, 0 and 1. Seeds 3141592653 and 4294967295 exceed a signed 32-bit integer, hence the
  // 64-bit field.
  for (Case c : {Case{0.5, -0.5, 0.5, 0.75, 12345}, Case{0.9, 0.4, 0.9, 0.2, 4294967295},
                 Case{-0.3, -1.0, 0.0, 1.0, 7}, Case{-0.8, 0.0, 1.0, 0.5, 3141592653}, Case{0.2, 0.7, 0.3, 0.0, 0}})
  {
    auto osc = HarmonicsGenerator(256);
    auto& set = osc->EditedHarmonics;
    set.Harmonicity = c.harmonicity;
    set.Slope = c.slope;
    set.Fullness = c.fullness;
    set.FundamentalMinimum = c.minimum;
    osc->Generator.Seed = c.seed;
    osc->HarmonicGenerator(set);
    // Copied because the second call writes the same lists again. Equal results mean that each
    // call starts afresh from Generator.Seed instead of continuing a random stream.
    std::vector<float> const magnitudes(&set.Magnitudes[0], &set.Magnitudes[0] + H);
    std::vector<float> const phases(&set.Phases[0], &set.Phases[0] + H);
    osc->HarmonicGenerator(set);
    EXPECT_EQ(std::vector<float>(&set.Magnitudes[0], &set.Magnitudes[0] + H), magnitudes);

    MPythonOracle oracle("tests/audio/oscillator_harmonics_oracle.py");
    // std::to_string keeps six decimals, enough for the values above; a case with finer ones would
    // hand the oracle a different number.
    oracle.Argument(std::to_string(c.harmonicity)).Argument(std::to_string(c.slope));
    oracle.Argument(std::to_string(c.fullness)).Argument(std::to_string(c.minimum));
    oracle.Argument(std::to_string(c.seed));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    // The script writes raw floats, all H levels first and then all H phases, so the phase of
    // harmonic index k sits at H + k.
    std::vector<float> const expected = MOracleFormat::FromRawBytes<float>(oracle.Output());
    ASSERT_EQ(expected.size(), std::size_t(2 * H));
    for (int k = 0; k < H; ++k)
    {
      ASSERT_NEAR(magnitudes[std::size_t(k)], expected[std::size_t(k)], 2e-6) << c.seed << " level " << k;
      ASSERT_NEAR(phases[std::size_t(k)], expected[std::size_t(H + k)], 1e-6) << c.seed << " phase " << k;
    }
  }
}

TEST(MOscillatorHarmonics, PostProcessingSteps)
{
  // The analysed lists at full sample ratio pass unchanged into the post-processing.
  auto osc = HarmonicsGenerator(256);
  auto& set = osc->EditedHarmonics;
  osc->Generator.SampleAvailable = true;
  set.SampleRatio = 1.0;
  auto& sample = osc->Generator.SampleMagnitudes;
  // The four levels lie around the Clean value of 0.5. The expected results fit a ramp from 0 at
  // 0.45 up to 0.5 at 0.5: 0.44 goes to 0, 0.475 is halfway and gives 0.25, and 0.6 and 1 stay as
  // they are.
  sample[0] = 1.0f;
  sample[1] = 0.44f;
  sample[2] = 0.475f;
  sample[3] = 0.6f;
  set.Clean = 0.5;
  osc->HarmonicGenerator(set);
  EXPECT_EQ(set.Magnitudes[1], 0.0f);
  EXPECT_NEAR(set.Magnitudes[2], 0.25f, 1e-5);
  EXPECT_FLOAT_EQ(set.Magnitudes[3], 0.6f);
  EXPECT_EQ(set.Magnitudes[0], 1.0f);

  // Harmonize: harmonic 3 at 1 hands 0.5, 0.25, … on to harmonics 6, 12, 24, 48, 96 and 192.
  for (int k = 0; k < H; ++k)
    sample[k] = 0.0f;
  sample[2] = 1.0f;
  // The settings persist in `set` from step to step, so each step first zeroes the one before it;
  // otherwise two effects would mix.
  set.Clean = 0;
  set.Harmonize = 0.5;
  osc->HarmonicGenerator(set);
  float expected = 0.5f;
  for (int number : {6, 12, 24, 48, 96, 192})
  {
    EXPECT_FLOAT_EQ(set.Magnitudes[number - 1], expected) << number;
    expected *= 0.5f;
  }
  // The next doubling, harmonic 384, has index 383, past the list. Wrapped around it would land on
  // index 127, harmonic 128, which the chain from 3 never reaches, so that entry must still be 0.
  EXPECT_EQ(set.Magnitudes[383 % 256], 0.0f);

  // Compress maps 0 to 0, t to 1 − t and 1 to 1.
  for (int k = 0; k < H; ++k)
    sample[k] = 0.0f;
  sample[0] = 1.0f;
  sample[1] = 0.25f;
  set.Harmonize = 0;
  set.Compress = 0.5;
  osc->HarmonicGenerator(set);
  // t is 0.2505, so the level 0.25 lies just below it, on the lower segment, and becomes 0.25 ·
  // 0.7495 / 0.2505, about 0.748.
  double const t = 0.5 - 0.499 * 0.5;
  EXPECT_EQ(set.Magnitudes[0], 1.0f);
  EXPECT_NEAR(set.Magnitudes[1], 0.25 * (1 - t) / t, 1e-6);
  EXPECT_EQ(set.Magnitudes[2], 0.0f);

  // Sharpen raises every level to 2^(2·Sharpen).
  set.Compress = 0;
  // The exponent is 2^(2 · 0.5) = 2, so 0.25 becomes 0.0625.
  set.Sharpen = 0.5;
  osc->HarmonicGenerator(set);
  EXPECT_NEAR(set.Magnitudes[1], 0.0625f, 1e-7);
}

TEST(MOscillatorHarmonics, RandomizerKeepsTheSeedBelowFullAmount)
{
  MOscillator osc;
  std::int64_t const seed = osc.Generator.Seed;
  double const harmonicity = osc.EditedHarmonics.Harmonicity;
  // The global generator's state is not set here, so the checks are bounds that hold for whatever
  // is drawn, not exact values.
  osc.RandomizeHarmonicGenerator(0.3);
  EXPECT_EQ(osc.Generator.Seed, seed);
  EXPECT_LE(std::fabs(osc.EditedHarmonics.Harmonicity - harmonicity), 0.3);
  for (double v : {osc.EditedHarmonics.Fullness, osc.EditedHarmonics.Noise, osc.EditedHarmonics.SampleRatio})
  {
    EXPECT_GE(v, 0.0);
    EXPECT_LE(v, 1.0);
  }
  {
    // A fixed state makes this draw repeatable, so the check that the seed changed gives the same
    // answer on each run.
    MRand::ScopedState state(MRand::Global, 99);
    osc.RandomizeHarmonicGenerator(1.0);
  }
  EXPECT_NE(osc.Generator.Seed, seed);
  EXPECT_GE(osc.EditedHarmonics.Harmonicity, -1.0);
  EXPECT_LE(osc.EditedHarmonics.Harmonicity, 1.0);
  EXPECT_EQ(osc.ProcessingHarmonics.Harmonicity, 0.5) << "only the edited values";

  // The preset randomiser works in Harmonics mode only.
  MOscillator normal;
  std::int64_t const normalSeed = normal.Generator.Seed;
  normal.RandomizeUsingPresets();
  EXPECT_EQ(normal.Generator.Seed, normalSeed);
  EXPECT_EQ(normal.EditedHarmonics.Slope, -0.5);
  normal.Mode = MOscillatorMode::Harmonics;
  normal.RandomizeUsingPresets();
  EXPECT_NE(normal.Generator.Seed, normalSeed);
  // Unlike RandomizeHarmonicGenerator above, which leaves ProcessingHarmonics alone, the preset
  // randomiser also brings the processing lists in line with the edited ones.
  EXPECT_EQ(normal.ProcessingHarmonics.Magnitudes[7], normal.EditedHarmonics.Magnitudes[7]);
}

TEST(MOscillatorHarmonics, ConvertingAPeriodGivesItsHarmonics)
{
  MOscillator osc;
  // With Normalize off, the rendered crest near 1 has to come from the analysed level, not from
  // scaling to the peak.
  osc.Normalize = false;
  osc.ConvertBufferToHarmonics(MOscillator::Essentials[5], osc.EditedHarmonics.Magnitudes,
                               osc.EditedHarmonics.Phases);
  EXPECT_EQ(osc.Mode, MOscillatorMode::Harmonics);
  EXPECT_EQ(osc.Generator.Count, 256);
  EXPECT_NEAR(osc.EditedHarmonics.Magnitudes[0], 1.0f, 1e-5);
  EXPECT_NEAR(osc.EditedHarmonics.Phases[0], 0.0f, 1e-6);
  EXPECT_LT(osc.EditedHarmonics.Magnitudes[1], 0.01f);
  EXPECT_NEAR(osc.Interpolator.Table[2048], 1.0f, 1e-4) << "rendered at once";

  // The current shape: a saw's harmonics fall as 1/h, so their magnitudes (square roots) as 1/√h.
  MOscillator saw;
  saw.EditedNormal.value = MOscillator::Saw;
  // ConvertShapeToHarmonics analyses the current shape, so the saw has to be initialised first.
  saw.InitializeByEdited();
  saw.Initialize();
  saw.ConvertShapeToHarmonics();
  EXPECT_EQ(saw.Mode, MOscillatorMode::Harmonics);
  EXPECT_NEAR(saw.EditedHarmonics.Magnitudes[0], 1.0f, 1e-5);
  // Index 3 is harmonic 4, so the expected ratio is 1/√4 = 0.5.
  EXPECT_NEAR(saw.EditedHarmonics.Magnitudes[3] / saw.EditedHarmonics.Magnitudes[0], 0.5f, 0.01f);
  float peak = 0;
  for (int n = 0; n < N; ++n)
    peak = std::max(peak, std::fabs(saw.Interpolator.Table[n]));
  EXPECT_FLOAT_EQ(peak, 1.0f);
}

TEST(MOscillatorHarmonics, FullRandomizationDrawsInItsOrderFromTheLibraryGenerator)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  for (std::uint64_t state : {std::uint64_t(1), std::uint64_t(0xDEADBEEF1234), std::uint64_t(987654321)})
  {
    MOscillator osc;
    {
      MRand::ScopedState scoped(MRand::Global, state);
      osc.RandomizeHarmonicGenerator(1.0);
    }
    // The script steps a 48-bit linear congruential generator and takes its top 32 bits, with
    // 0xFFFFFFFF turned into 0, so u() stays below 1. The number of draws varies: a setting
    // switched off by its first draw uses one, otherwise two, which shifts all later values.
    // Changing the order or skipping a draw therefore breaks the checks that follow.
    auto oracle = MPythonOracle::Inline(
      "import sys,math\n"
      "s=int(sys.argv[1])&((1<<48)-1)\n"
      "def raw():\n"
      "  global s\n"
      "  s=(s*0x5DEECE66D+11)&((1<<48)-1); d=s>>16\n"
      "  return 0 if d==0xFFFFFFFF else d\n"
      "def u(): return raw()/4294967295.0\n"
      "h=2*math.sqrt(u())-1; sl=2*u()**2-1; f=u(); fm=math.sqrt(u()); seed=raw()\n"
      "sh=-1.0 if u()>0.5 else 2*u()-1\n"
      "rest=[0.0 if u()>0.5 else u() for _ in range(5)]\n"
      "print(' '.join(repr(v) for v in [h,sl,f,fm,seed,sh]+rest))\n");
    oracle.Argument(std::to_string(state));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    // The seed is printed as an integer and read into its own variable, so v[4] is never set and
    // must not be read.
    double v[11];
    long long seed = 0;
    ASSERT_EQ(std::sscanf(oracle.Output().c_str(), "%lf %lf %lf %lf %lld %lf %lf %lf %lf %lf %lf", &v[0], &v[1],
                          &v[2], &v[3], &seed, &v[5], &v[6], &v[7], &v[8], &v[9], &v[10]),
              11)
      << oracle.Output();
    auto const& set = osc.EditedHarmonics;
    EXPECT_DOUBLE_EQ(set.Harmonicity, v[0]);
    EXPECT_DOUBLE_EQ(set.Slope, v[1]);
    EXPECT_DOUBLE_EQ(set.Fullness, v[2]);
    EXPECT_DOUBLE_EQ(set.FundamentalMinimum, v[3]);
    EXPECT_EQ(osc.Generator.Seed, seed);
    EXPECT_DOUBLE_EQ(set.Sharpen, v[5]);
    EXPECT_DOUBLE_EQ(set.Noise, v[6]);
    EXPECT_DOUBLE_EQ(set.Clean, v[7]);
    EXPECT_DOUBLE_EQ(set.Compress, v[8]);
    EXPECT_DOUBLE_EQ(set.Harmonize, v[9]);
    EXPECT_DOUBLE_EQ(set.SampleRatio, v[10]);
  }
}

namespace
{
  /// Every free work area of the generators' pool filled with `value`.
  void FillFreeWorkAreas(float value)
  {
    // Only records in the free list are reached, not those held at the time. The list is walked
    // directly, so no other thread may take or return a record meanwhile.
    for (int i = 0; i < MOscillatorFFTTemp::TempsAvailable.GetCount(); ++i)
    {
      MFFTTempType& record = *MOscillatorFFTTemp::TempsAvailable[i];
      // The imaginary half starts where the real half ends, so a single fill covers both, 2 · 8192
      // floats.
      std::fill(record.EnsureArea(), record.ImaginaryEnd, value);
    }
  }

  /// A rendered harmonic list and the harmonics analysed out of a saw, as bytes.
  std::string RenderAndAnalyse()
  {
    // Both oscillators are new on each call, so the pool's areas are what carries over from one
    // call to the next. The harmonic list exercises synthesis, the saw analysis and the render
    // that follows it.
    auto osc = HarmonicsGenerator(5);
    for (int k = 0; k < 5; ++k)
    {
      osc->EditedHarmonics.Magnitudes[k] = 1.0f / float(k + 1);
      osc->EditedHarmonics.Phases[k] = 0.1f * float(k);
    }
    std::string bytes = Bytes(Render(*osc), N);
    MOscillator saw;
    saw.EditedNormal.value = MOscillator::Saw;
    saw.InitializeByEdited();
    saw.Initialize();
    saw.ConvertShapeToHarmonics();
    bytes += Bytes(saw.EditedHarmonics.Magnitudes.Data(), H) + Bytes(saw.EditedHarmonics.Phases.Data(), H);
    return bytes + Bytes(saw.Interpolator.Table, N);
  }
}

// The pooled work areas are not cleared when made or handed out: what a render leaves in them must not reach the
// next render's period or analysis.
TEST(MOscillatorHarmonics, RendersAndAnalysesDoNotReadWhatTheWorkAreasHeld)
{
  // Makes sure the pool holds records to fill; with an empty pool, as when this test runs alone,
  // the fills would touch nothing.
  MOscillatorFFTTemp::Reserve(4);
  FillFreeWorkAreas(0.0f);
  std::string const cleared = RenderAndAnalyse();
  // The areas are refilled before each run because the previous one wrote to them. A NaN spreads
  // through any arithmetic that reads it.
  FillFreeWorkAreas(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(RenderAndAnalyse(), cleared) << "NaN-filled areas";
  // A NaN can vanish in a comparison: std::max(peak, NaN) keeps the peak. A huge value would win
  // there, so this run covers what the NaN run could miss.
  FillFreeWorkAreas(1e30f);
  EXPECT_EQ(RenderAndAnalyse(), cleared) << "areas holding huge values";
}
