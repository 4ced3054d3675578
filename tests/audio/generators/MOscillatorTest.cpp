// The signal generator instance: defaults, the edited and processing copies, guards, events and locking, and the
// Normal-mode chain step by step on shapes whose result is known, plus a composite render recomputed by numpy.

#include "audio/generators/MOscillator.h"
#include "audio/generators/MOscillatorFFTTemp.h"
#include "audio/kernels/MKernels.h"
#include "data/xml/MXmlItem.h"
#include "kernel/events/MRealtimeThread.h"
#include "kernel/system/MRandom.h"
#include "platform/accelerate/MVectorDSP.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
  // The tests below index with literals that assume 8192 samples: 2048 is a quarter of the period,
  // 4096 the half, 8191 the last sample. The buffer around the period holds N + 3 floats, one
  // guard sample before it and two after, which is why p[-1], p[8192] and p[8193] can be read.
  constexpr int N = MOscillator::PeriodSize;

  /// A generator with one setting group changed, rendered.
  struct Generator
  {
    std::unique_ptr<MOscillator> osc = std::make_unique<MOscillator>();
    MOscillator::ParameterSetNormal& Set() { return osc->EditedNormal; }
    // InitializeByEdited has to come first: it copies the edited values to the processing copy,
    // and Initialize renders from that copy. The other way round would render the previous
    // settings. The pointer leads into the generator's own table, so it stays usable while the
    // Generator lives, and the next Render shows through a pointer taken earlier.
    float const* Render()
    {
      osc->InitializeByEdited();
      osc->Initialize();
      return osc->Interpolator.Table;
    }
  };

  // The tests run MEventProcessor::Global.ExecuteEvents before they read the count, because
  // OnChanged and OnRendered queue their calls rather than make them at once.
  class Listener : public MEventTarget
  {
  public:
    int calls = 0;
    void On(MOnNotifyParams&) { ++calls; }
  };

  // Comparing these strings compares bits, so 0.0 and -0.0 differ and two equal NaN patterns
  // match, unlike a float comparison. The length is passed explicitly because sample data is full
  // of zero bytes. The same strings serve as the raw input files of the Python oracles.
  std::string Bytes(float const* data, int count)
  {
    return std::string(reinterpret_cast<char const*>(data), std::size_t(count) * sizeof(float));
  }
}

TEST(MOscillator, NewGeneratorHoldsTheDefaultSine)
{
  MOscillator osc;
  EXPECT_EQ(osc.Mode, MOscillatorMode::Normal);
  EXPECT_EQ(osc.ProcessingNormal.value, 5.0);
  EXPECT_EQ(osc.EditedNormal.value, 5.0);
  EXPECT_EQ(osc.HighlightPosition, -1.0);
  EXPECT_EQ(osc.Synchronizer, &osc.OwnLock);
  // The table starts one float into the buffer, past the leading guard, so that interpolation can
  // read index -1.
  EXPECT_EQ(osc.Interpolator.Table, osc.PeriodBuffer + 1);
  float const* p = osc.Interpolator.Table;
  // A sine over 8192 samples peaks at 8192 / 4 = 2048 and reaches its trough at 3 * 2048 = 6144.
  // Both are exact here, so the default render adds no rounding at these points.
  EXPECT_EQ(p[2048], 1.0f);
  EXPECT_EQ(p[6144], -1.0f);
  EXPECT_EQ(0, std::memcmp(p, MOscillator::Essentials[5], sizeof(float) * N));
  // By default the period is continued cyclically: the guard before it repeats the last sample,
  // and the two after it repeat the first two.
  EXPECT_EQ(p[-1], p[8191]);
  EXPECT_EQ(p[8192], p[0]);
  EXPECT_EQ(p[8193], p[1]);
  EXPECT_EQ(osc.PeriodLength, 8192.0);
  EXPECT_EQ(osc.PeriodRatio, 1.0);
  // The largest int is the count's value while no spectrum is kept. The kept-spectrum test below
  // sees it return once keeping is switched off.
  EXPECT_EQ(osc.SpectrumHarmonicCount, std::numeric_limits<int>::max());
  for (int i = 0; i < 32; ++i)
    EXPECT_EQ(osc.EditedNormal.StepItems[i], (i % 2) ? -1.0 : 1.0) << i;
  EXPECT_EQ(osc.Normal.StepItemCount, 8);
  EXPECT_EQ(osc.Generator.Count, 32);
  EXPECT_EQ(osc.EditedHarmonics.Magnitudes[0], 1.0f);
  EXPECT_EQ(osc.EditedHarmonics.Magnitudes[1], 0.0f);
  // The default drawn shape: four points over a Y range from −1, both ends undeletable.
  ASSERT_EQ(osc.Normal.CustomShape.GetCount(), 4);
  EXPECT_EQ(osc.Normal.CustomShape.MinY, -1.0);
  EXPECT_EQ(osc.Normal.CustomShape.GetPoint(1).x, 0.25);
  EXPECT_EQ(osc.Normal.CustomShape.GetPoint(2).y, -1.0);
  EXPECT_NE(osc.Normal.CustomShape.GetPoint(3).flags & MEnvelopeItem::Undeletable, 0);
  EXPECT_EQ(osc.Normal.AmplitudeTransform.GetPoint(0).x, -1.0);
  EXPECT_EQ(osc.Normal.Transform.GetPoint(1).y, 1.0);
}

TEST(MOscillator, GuardsHoldTheEndsWhenThePeriodIsNotContinued)
{
  Generator g;
  g.Set().value = MOscillator::Saw;
  // With Interpolate10 off, the guards repeat the nearest end instead of wrapping round. Both
  // guards after the period then hold sample 8191, so the second one is not sample 1 as in the
  // cyclic case.
  g.osc->Interpolate10 = false;
  float const* p = g.Render();
  EXPECT_EQ(p[-1], p[0]);
  EXPECT_EQ(p[8192], p[8191]);
  EXPECT_EQ(p[8193], p[8191]);
  g.osc->Interpolate10 = true;
  // The result is not assigned because this generator renders into the same storage again; p
  // already shows the new period.
  g.Render();
  EXPECT_EQ(p[8192], p[0]);
  EXPECT_EQ(p[-1], p[8191]);
}

TEST(MOscillator, SetDefaultWithoutRenderKeepsThePeriodAndDrawsTheSeedFromTheLibraryGenerator)
{
  Generator g;
  g.Set().value = MOscillator::Saw;
  g.Set().Phase = 0.3;
  g.osc->EditedHarmonics.Slope = 0.9;
  g.osc->Normal.StepItemCount = 3;
  g.osc->Mode = MOscillatorMode::Harmonics;
  g.osc->Mode = MOscillatorMode::Normal;
  // Render runs twice here, once for each end of the range, in an order the language leaves open.
  // That works because both calls return the same address and the vector copies the samples after
  // both have finished. The copy is needed since the table itself may change with a later render.
  std::vector<float> const before(g.Render(), g.Render() + N);
  std::int64_t const oldSeed = g.osc->Generator.Seed;

  std::uint64_t const state = 0x1234'5678'9ABCull;
  {
    // Fixing the library generator's state makes the seed drawn by SetDefault reproducible, and
    // lets the oracle below start from the same 48 bits.
    MRand::ScopedState scoped(MRand::Global, state);
    g.osc->SetDefault(false);
  }
  EXPECT_EQ(g.osc->EditedNormal.value, 5.0);
  EXPECT_EQ(g.osc->ProcessingNormal.value, 5.0);
  EXPECT_EQ(g.osc->ProcessingNormal.Phase, 0.0);
  EXPECT_EQ(g.osc->EditedHarmonics.Slope, -0.5);
  EXPECT_EQ(g.osc->Normal.StepItemCount, 8);
  // The argument false leaves out the render: the settings are back at their defaults, yet the
  // table still holds the samples of the saw rendered before. A caller that passes false has to
  // render before the period matches the settings.
  EXPECT_EQ(std::vector<float>(g.osc->Interpolator.Table, g.osc->Interpolator.Table + N), before);
  EXPECT_NE(g.osc->Generator.Seed, oldSeed);

  // The seed is one step of the 48-bit generator: the C library's jrand48 takes the same step.
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  // jrand48 takes its state as three 16-bit words, lowest first: 0x123456789ABC is passed as
  // 0x9ABC, 0x5678, 0x1234. Its result is a signed 32-bit number, and the mask turns it into the
  // unsigned value that Seed holds in 64 bits.
  auto oracle = MPythonOracle::Inline(
    "import ctypes,sys\n"
    "s=int(sys.argv[1]); x=(ctypes.c_ushort*3)(s&0xffff,(s>>16)&0xffff,(s>>32)&0xffff)\n"
    "libc=ctypes.CDLL('libc.so.6'); libc.jrand48.restype=ctypes.c_long\n"
    "print(libc.jrand48(x)&0xffffffff)\n");
  oracle.Argument(std::to_string(state));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  EXPECT_EQ(g.osc->Generator.Seed, std::stoll(oracle.Output()));
}

TEST(MOscillator, InitializeByEditedCopiesTheValueSetsOnly)
{
  MOscillator osc;
  osc.EditedNormal.Skew = 0.5;
  osc.EditedHarmonics.Magnitudes[3] = 0.7f;
  // Fundamental belongs to the settings that have no edited and processing pair. A change to it
  // needs no copying and is read directly by the next render, while Skew and Magnitudes take
  // effect after InitializeByEdited.
  osc.Normal.Fundamental = 0.5;
  osc.InitializeByEdited();
  EXPECT_EQ(osc.ProcessingNormal.Skew, 0.5);
  EXPECT_EQ(osc.ProcessingHarmonics.Magnitudes[3], 0.7f);
  EXPECT_EQ(osc.Normal.Fundamental, 0.5) << "exists once";
}

TEST(MOscillator, ShapeValuesAreClampedAndWrittenBack)
{
  struct Case
  {
    double value;
    double stored;
    int shape;
  };
  // Shape positions run from 0 to 15. Values outside are pulled to the nearer end, and NaN ends up
  // at 15, so an essential table is never indexed with it.
  for (Case c : {Case{-3, 0, 0}, Case{15, 15, 15}, Case{std::numeric_limits<double>::quiet_NaN(), 15, 15},
                 Case{99, 15, 15}, Case{1, 1, 1}})
  {
    Generator g;
    g.Set().value = c.value;
    // Without the normalising gain the output can be compared with the essential bit for bit,
    // whatever peak that shape has.
    g.osc->Normalize = false;
    float const* p = g.Render();
    // The clamped value is looked for in the processing copy, the one the render works on.
    EXPECT_EQ(g.osc->ProcessingNormal.value, c.stored) << c.value;
    EXPECT_EQ(0, std::memcmp(p, MOscillator::Essentials[c.shape], sizeof(float) * N)) << c.value;
  }
  Generator g;
  g.Set().value = 5.3;
  g.Render();
  // Position 5.3 lies between shapes 5 and 6, and the fraction 0.3 is the weight of the second.
  // The tolerance is there because 5.3 - 5 is not exactly 0.3 in binary.
  EXPECT_NEAR(g.osc->ShapeMorph.load(), 0.3, 1e-12);
}

TEST(MOscillator, PhaseRotatesThePeriod)
{
  // Phase counts in whole periods. 0.25 moves the shape 0.25 * 8192 = 2048 samples later, and
  // -0.75 wraps to the same place. Whole turns move nothing, and 1e-11 amounts to far less than
  // one sample, so it must leave the samples untouched.
  for (double phase : {0.25, -0.75, 1.0, -1.0, 1e-11})
  {
    Generator g;
    g.Set().value = MOscillator::Saw;
    g.Set().Phase = phase;
    float const* p = g.Render();
    int const shift = (phase == 0.25 || phase == -0.75) ? 2048 : 0;
    // A step of 97 shares no factor with 8192, so the probes are spread over varied positions.
    // Exact equality holds because these shifts are whole samples and need no interpolation.
    for (int n = 0; n < N; n += 97)
      ASSERT_EQ(p[(n + shift) % N], MOscillator::Essentials[13][n]) << phase << " " << n;
  }
}

TEST(MOscillator, SkewAndFullSkewReadAlongTheirCurves)
{
  float const* saw = MOscillator::Essentials[13];
  // Reference reader with linear interpolation. The index after the last sample wraps to 0, so
  // position 8191 stays inside the array; there t is 0 and the wrapped sample has no weight.
  auto read = [saw](double pos) {
    int j = int(pos);
    double t = pos - j;
    return saw[j] + (saw[(j + 1) % N] - saw[j]) * t;
  };
  Generator skew;
  skew.Set().value = MOscillator::Saw;
  skew.Set().Skew = 1.0;
  float const* p = skew.Render();
  for (int n : {0, 1000, 4000, 6000, 8191})
  {
    // Dividing by 8191, not 8192, maps the last sample to exactly 1, so both ends of the shape are
    // kept. The full-skew curve 4x^3 - 6x^2 + 3x also passes through the middle: x = 0.5 gives 0.5
    // - 1.5 + 1.5 = 0.5, while x = 0.25 gives 0.4375, so a quarter of the way in the source is
    // read further ahead.
    double const x = n / 8191.0;
    double const y = 4 * x * x * x - 6 * x * x + 3 * x;
    // The read position is formed in float. Near 8191 neighbouring floats are about 0.0005 apart,
    // so a position computed in double could differ slightly from it; the tolerance covers what
    // rounding remains.
    EXPECT_NEAR(p[n], read(float(y) * 8191.0f), 2e-6) << n;
  }
  Generator full;
  full.Set().value = MOscillator::Saw;
  full.Set().FullSkew = 1.0;
  p = full.Render();
  // A full skew of 1 raises the position to the tenth power, which stretches the start of the
  // source enormously: sample 4000 reads at (4000 / 8191)^10 * 8191, about 6.3. Both ends stay
  // fixed, as 0 and 1 keep their value.
  for (int n : {0, 4000, 7000, 8191})
    EXPECT_NEAR(p[n], read(std::pow(n / 8191.0, 10.0) * 8191.0), 2e-6) << n;
}

// The period is cut at source sample 4096, and the two halves are resampled to meet at a new
// midpoint. With Halve at 0.5 the first half is stretched over 6143 samples and the second is
// squeezed into the remaining 2049. The samples on either side of the cut, 4095 and 4096, must
// survive exactly. Extreme settings stop at a midpoint of 1 or 8191, so neither part becomes
// empty.
TEST(MOscillator, HalveMovesTheMidpointAndKeepsTheEnds)
{
  float const* saw = MOscillator::Essentials[13];
  struct Case
  {
    double halve;
    int midpoint;
  };
  for (Case c : {Case{0.5, 6143}, Case{-1.0, 2}, Case{1.0, 8190}, Case{1.0003, 8191}, Case{-1e9, 1},
                 Case{1e-11, 4096}})
  {
    Generator g;
    g.Set().value = MOscillator::Saw;
    g.Set().Halve = c.halve;
    float const* p = g.Render();
    EXPECT_EQ(p[0], saw[0]) << c.halve;
    // A part of length 1 holds only its first source sample.
    EXPECT_EQ(p[c.midpoint - 1], c.midpoint == 1 ? saw[0] : saw[4095]) << c.halve;
    EXPECT_EQ(p[c.midpoint], saw[4096]) << c.halve;
    // At a midpoint of 8191 the second part is a single sample, and it holds source sample 4096.
    // The period's last sample therefore is not the source's last one in that case.
    if (c.midpoint < 8191)
    {
      EXPECT_EQ(p[8191], saw[8191]) << c.halve;
    }
  }
}

TEST(MOscillator, NormalisationPostAndInversion)
{
  // A custom sample at full depth peaking at 0.05 is raised by 10, not 20.
  Generator quiet;
  // The sample has to be marked present as well as written, otherwise its depth is treated as 0
  // and the sine would be rendered instead.
  quiet.osc->Normal.CustomSamplePresent = true;
  for (int n = 0; n < N; ++n)
    quiet.osc->Normal.CustomSample[n] = 0.05f * MOscillator::Essentials[5][n];
  quiet.Set().CustomSampleDepth = 0.99999;
  float const* p = quiet.Render();
  // The normalising gain is 1 / max(peak, 0.1). A peak of 0.05 gives 1 / 0.1 = 10 and so 0.5;
  // dividing by the peak itself would give 20 and reach 1.
  EXPECT_FLOAT_EQ(p[2048], 0.5f);

  Generator wrap;
  wrap.Set().PostEnable = true;
  wrap.Set().PostScale = 1.5;
  // Wrapping folds a value past the limit round to the other side, here 1.5 - 2 = -0.5. With
  // wrapping off, the same 1.5 is cut to 1.
  wrap.Set().PostWrap = true;
  p = wrap.Render();
  EXPECT_FLOAT_EQ(p[2048], -0.5f) << "1.5 folds to -0.5";
  wrap.Set().PostWrap = false;
  p = wrap.Render();
  EXPECT_EQ(p[2048], 1.0f) << "limited";
  wrap.Set().PostScale = 0.5;
  wrap.Set().PostAdd = 0.2;
  p = wrap.Render();
  // The sine is 0 at its first sample, so what is left there is the offset alone: 0.2 * (0.5 + 1)
  // = 0.3.
  EXPECT_FLOAT_EQ(p[0], 0.3f) << "offset scaled by scale + 1";

  Generator inverted;
  inverted.osc->Invert = true;
  p = inverted.Render();
  EXPECT_EQ(p[2048], -1.0f);
}

TEST(MOscillator, StepSequencerLayer)
{
  Generator g;
  g.osc->Normal.StepItemCount = 3;
  g.Set().StepDepth = 1.0;
  float const* p = g.Render();
  // Three steps do not divide 8192 evenly. The borders fall at 8192 / 3 = 2730.67 and 5461.33,
  // rounded down to 2730 and 5461, so the steps differ in length by a sample. The default step
  // values alternate, giving +1, -1, +1.
  EXPECT_EQ(p[2729], 1.0f);
  EXPECT_EQ(p[2730], -1.0f);
  EXPECT_EQ(p[5460], -1.0f);
  EXPECT_EQ(p[5461], 1.0f);
  EXPECT_EQ(p[8191], 1.0f);

  // Half depth: the step values are scaled by the depth and blended by it again.
  Generator half;
  // Normalising would scale this period up from its peak of 0.75 and hide the blend being checked.
  half.osc->Normalize = false;
  half.Set().StepDepth = 0.5;
  p = half.Render();
  EXPECT_FLOAT_EQ(p[0], 0.25f);
  // With the default eight steps each lasts 1024 samples, so sample 2048 starts step 2, whose
  // value is +1. The sine keeps half its peak, 0.5, and the step adds 0.5 * 0.5 = 0.25. At sample
  // 0 the sine is 0 and the step's 0.25 stands alone.
  EXPECT_FLOAT_EQ(p[2048], 0.5f + 0.25f);

  // A shaped step from the lowest base: "Linear up" rises from −1 to the step value.
  std::vector<float> out(N, 7.0f);
  MOscillator osc;
  osc.Normal.StepItemCount = 1;
  osc.Normal.StepTypes[0] = 1;
  osc.RenderStepSequencer(osc.EditedNormal, out.data(), 1.0);
  EXPECT_EQ(out[0], -1.0f);
  EXPECT_EQ(out[8191], 1.0f);
  // Without the lowest base the ramp starts at 0 instead of -1. The step value is multiplied by
  // the depth passed in, so it ends at 1 * 0.5 = 0.5.
  osc.Normal.StepBaseLowest = false;
  osc.RenderStepSequencer(osc.EditedNormal, out.data(), 0.5);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[8191], 0.5f);

  // No steps is silence; more than 32 reads 32; a step type out of range is a plain step.
  osc.Normal.StepItemCount = 0;
  osc.RenderStepSequencer(osc.EditedNormal, out.data(), 1.0);
  for (int n = 0; n < N; n += 511)
    ASSERT_EQ(out[n], 0.0f);
  // A count of 1000 is read as 32, so a step lasts 8192 / 32 = 256 samples. Sample 256 is the
  // first of step 1, and the last sample belongs to step 31; both have odd numbers and therefore
  // the value -1.
  osc.Normal.StepItemCount = 1000;
  osc.Normal.StepTypes[0] = 999;
  osc.Normal.StepTypes[1] = -4;
  osc.RenderStepSequencer(osc.EditedNormal, out.data(), 1.0);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[256], -1.0f);
  EXPECT_EQ(out[8191], -1.0f);
}

TEST(MOscillator, LayersAtTheirDepthLimits)
{
  // Drawn shape at full depth replaces the morph: the default shape is 0 at the start, 1 at a quarter.
  Generator drawn;
  drawn.Set().EnvelopeDepth = 0.99999;
  // The saw underneath would show at these samples if the drawn shape were blended with the morph
  // instead of replacing it.
  drawn.Set().value = MOscillator::Saw;
  float const* p = drawn.Render();
  EXPECT_NEAR(p[0], 0.0f, 1e-6);
  EXPECT_NEAR(p[2048], 1.0f, 1e-6);
  EXPECT_NEAR(p[6144], -1.0f, 1e-6);

  // A depth below 1e-5 is off.
  Generator off;
  // The threshold itself counts as on; another test below checks a depth of exactly 1e-5. Here
  // both layers lie just under it and must leave the sine bit for bit.
  off.Set().EnvelopeDepth = 0.9e-5;
  off.Set().StepDepth = 0.9e-5;
  p = off.Render();
  EXPECT_EQ(0, std::memcmp(p, MOscillator::Essentials[5], sizeof(float) * N));

  // Without a custom sample its depth is written back as 0; with one at 0.99999 it is rendered alone.
  Generator custom;
  custom.Set().CustomSampleDepth = 0.99999;
  custom.Render();
  EXPECT_EQ(custom.osc->ProcessingNormal.CustomSampleDepth, 0.0);
  custom.osc->Normal.CustomSamplePresent = true;
  for (int n = 0; n < N; ++n)
    custom.osc->Normal.CustomSample[n] = MOscillator::Essentials[13][n];
  // The edited depth is still 0.99999, because the 0 was written to the processing copy. This
  // Render copies the edited value across again, so the sample takes effect as soon as it is
  // marked present, without the depth being set anew.
  p = custom.Render();
  EXPECT_EQ(0, std::memcmp(p, MOscillator::Essentials[13], sizeof(float) * N));
}

TEST(MOscillator, KeptSpectrumCountsBinsFromZero)
{
  Generator g;
  g.osc->SetKeepSpectrum(true);
  g.Render();
  // The count is one more than the highest bin in use, because bin 0 is included: a sine fills bin
  // 1 and so counts as 2.
  EXPECT_EQ(g.osc->SpectrumHarmonicCount, 2) << "a pure sine";
  EXPECT_EQ(g.osc->GetSpectrum()[1], 0.0f);
  // Bins are stored as pairs, the real part of bin k at 2k and the imaginary part at 2k + 1, so
  // index 3 is the imaginary part of bin 1. For a unit sine the unscaled transform gives -N / 2 =
  // -4096 there. Index 1 does not belong to a bin and holds 0.
  EXPECT_NEAR(g.osc->GetSpectrum()[3], -4096.0f, 0.01f) << "the plain DFT of a unit sine, no extra factor";
  g.osc->SetKeepSpectrum(false);
  g.Render();
  EXPECT_EQ(g.osc->SpectrumHarmonicCount, std::numeric_limits<int>::max());
}

TEST(MOscillator, EventsAreQueuedOnceBeforeTheGuiTick)
{
  // The queue is shared by the whole process, so calls left by earlier tests are run first and
  // cannot mix with the ones counted here.
  MEventProcessor::Global.ExecuteEvents();
  MOscillator osc;
  Listener changed, rendered;
  osc.OnChanged.Add(&changed, &Listener::On);
  osc.OnRendered.Add(&rendered, &Listener::On);
  MOnNotifyParams params;
  // Two requests before the queue runs must leave one pending call. UpdatePending and
  // RegenerateHarmonics are set at once, without waiting for the event.
  osc.OnRandomizeHandler(params);
  osc.OnRandomizeHandler(params);
  EXPECT_TRUE(osc.UpdatePending.load());
  EXPECT_TRUE(osc.RegenerateHarmonics.load());
  EXPECT_EQ(osc.OnChanged.GetPendingCount(), 1);
  osc.Initialize();
  osc.Initialize();
  EXPECT_EQ(osc.OnRendered.GetPendingCount(), 1);
  EXPECT_FALSE(osc.RegenerateHarmonics.load()) << "a Normal render clears it";
  MEventProcessor::Global.ExecuteEvents();
  EXPECT_EQ(changed.calls, 1);
  EXPECT_EQ(rendered.calls, 1);
}

TEST(MOscillator, RenderHoldsTheSynchronizerExclusively)
{
  MOscillator osc;
  std::atomic<bool> done{false};
  // The lock is taken before the thread starts, so the render cannot get through first. The thread
  // sets done after Initialize returns, which makes the flag show whether the render passed the
  // lock.
  osc.OwnLock.Enter(true, 0, false);
  std::thread render([&] {
    osc.Initialize();
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(done.load()) << "a reader holds the lock";
  // The lock has to be released before the join; the render is waiting for it, so joining first
  // would never return.
  osc.OwnLock.Exit(0);
  render.join();
  EXPECT_TRUE(done.load());

  // The harmonic generator enters the same lock again inside a render.
  osc.Mode = MOscillatorMode::Harmonics;
  osc.RegenerateHarmonics = true;
  // A lock that could not be entered twice by one thread would make this call hang rather than
  // fail a check. The flag being cleared shows that the harmonic generation ran to its end.
  osc.Initialize();
  EXPECT_FALSE(osc.RegenerateHarmonics.load());
}

TEST(MOscillator, HostileSettingsStayInsideThePeriod)
{
  double const inf = std::numeric_limits<double>::infinity();
  double const nan = std::numeric_limits<double>::quiet_NaN();
  for (double bad : {1e300, -1e300, inf, -inf, nan, 40.0})
  {
    Generator g;
    g.Set().Skew = bad;
    g.Set().FullSkew = bad;
    g.Set().Halve = bad;
    g.Set().Phase = bad;
    // Harmonic[2] needs a level above 0, or its bad phase would have nothing to act on.
    g.Set().Harmonic[2] = 0.5;
    g.Set().HarmonicPhase[2] = bad;
    g.osc->Normal.TransformEnable = true;
    float const* p = g.Render();
    for (int n = 0; n < N; n += 13)
      ASSERT_LE(std::fabs(p[n]), 1.0f) << bad;
  }
}

TEST(MOscillator, NormalChainMatchesNumpy)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  Generator g;
  auto& s = g.Set();
  // Position 6.4 blends 0.6 of shape 6 with 0.4 of shape 7, which is why exactly those two tables
  // go to the oracle, in this order.
  s.value = 6.4;
  s.Phase = 0.1;
  s.Skew = 0.5;
  s.FullSkew = -0.3;
  s.Halve = 0.2;
  s.Harmonic[1] = 0.4;       // harmonic 3, in phase
  s.Harmonic[3] = -0.3;      // harmonic 5, a quarter cycle later
  s.HarmonicPhase[3] = -0.75;
  g.osc->Normal.Fundamental = 0.8;
  s.PostEnable = true;
  s.PostScale = 0.8;
  s.PostAdd = 0.1;
  float const* p = g.Render();
  // The script receives the two shapes and none of the settings above, so it has to hold the same
  // numbers itself. Changing a setting here means changing it there too.
  MPythonOracle oracle("tests/audio/oscillator_normal_oracle.py");
  oracle.FileArgument(Bytes(MOscillator::Essentials[6], N)).FileArgument(Bytes(MOscillator::Essentials[7], N));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::vector<float> const expected = MOracleFormat::FromRawBytes<float>(oracle.Output());
  ASSERT_EQ(expected.size(), std::size_t(N));
  // Keeping the largest difference gives one result for the whole period. The allowance covers the
  // gap between the float chain and the script's own arithmetic.
  double worst = 0;
  for (int n = 0; n < N; ++n)
    worst = std::max(worst, std::fabs(double(p[n]) - expected[std::size_t(n)]));
  EXPECT_LE(worst, 2e-5);
}

TEST(MOscillatorRealtime, RendersAfterSetUpAllocateNothing)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  MOscillator normal, smooth, harmonics;
  Listener rendered;
  normal.OnRendered.Add(&rendered, &Listener::On);
  smooth.EditedNormal.Smoothness = 0.5;
  smooth.EditedNormal.Skew = 0.3;
  smooth.Normal.TransformEnable = true;
  smooth.Normal.AmplitudeTransformEnable = true;
  smooth.EditedNormal.StepDepth = 0.5;
  smooth.EditedNormal.EnvelopeDepth = 0.5;
  harmonics.Mode = MOscillatorMode::Harmonics;
  harmonics.Generator.Count = 256;
  for (MOscillator* osc : {&normal, &smooth, &harmonics})
  {
    osc->InitializeByEdited();
    osc->Initialize(); // set-up: the smoother's kernel for this width, the envelope computers
  }
  // Set-up renders have already queued calls. They are run and the count reset here, so that the
  // count at the end belongs to the realtime renders.
  MEventProcessor::Global.ExecuteEvents();
  rendered.calls = 0;
  {
    MRealtimeThread::Scope audio;
    MAllocationCounter counter;
    for (int i = 0; i < 3; ++i)
    {
      // From the first pass on, this generator's inputs have not changed, yet its renders still
      // ask for the notification.
      normal.Initialize();
      // The widths become 0.05, 0.5 and 0.95. They are written straight to the processing copy, so
      // no InitializeByEdited is needed between the renders.
      smooth.ProcessingNormal.Smoothness = 0.05 + 0.45 * i; // direct and FFT forms, new widths
      smooth.Initialize();
      // A render clears this flag, so it is set again each time; otherwise the later passes would
      // not generate the harmonics again.
      harmonics.RegenerateHarmonics = true;
      harmonics.Initialize();
    }
    EXPECT_EQ(counter.GetCount(), 0);
  }
  MEventProcessor::Global.ExecuteEvents();
  EXPECT_EQ(rendered.calls, 1) << "one pending call however often it rendered";
}

TEST(MOscillatorRealtime, ASmootherPreparedLaterRendersTheSameSamples)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  // The direct form, the FFT form, and the width the smoother is prepared at.
  for (double smoothness : {0.05, 0.5, 1.0})
  {
    MOscillator early;
    // The early generator sets its smoother up when constructed, the late one when it first needs
    // it or when its owner asks. The samples must be the same bits either way.
    MOscillator late(MOscillator::SmoothingSetUp::WhenPrepared);
    EXPECT_TRUE(early.IsSmoothingPrepared());
    EXPECT_FALSE(late.IsSmoothingPrepared());
    for (MOscillator* osc : {&early, &late})
    {
      osc->EditedNormal.value = 3.3;
      osc->EditedNormal.Smoothness = smoothness;
      osc->InitializeByEdited();
      osc->Initialize();
    }
    EXPECT_TRUE(late.IsSmoothingPrepared()) << "a render off the audio thread prepares it";
    EXPECT_EQ(std::memcmp(early.Interpolator.Table, late.Interpolator.Table, sizeof(float) * N), 0) << smoothness;
  }

  MOscillator plain(MOscillator::SmoothingSetUp::WhenPrepared);
  plain.Initialize();
  EXPECT_FALSE(plain.IsSmoothingPrepared()) << "an unsmoothed render needs no smoother";

  // Prepared by its owner, the generator renders any smoothness on the audio thread without allocating.
  MOscillator owned(MOscillator::SmoothingSetUp::WhenPrepared);
  owned.PrepareSmoothing();
  // The second call checks that preparing an already prepared generator does no harm.
  owned.PrepareSmoothing();
  {
    MRealtimeThread::Scope audio;
    MAllocationCounter counter;
    // The order of the widths goes up and down on purpose, so that room which merely fitted the
    // previous width would not be enough.
    for (double smoothness : {0.7, 0.05, 1.0, 0.3})
    {
      owned.ProcessingNormal.Smoothness = smoothness;
      owned.Initialize();
    }
    EXPECT_EQ(counter.GetCount(), 0);
  }
}

TEST(MOscillatorRealtime, EnvelopeRoomPreparedLaterRendersTheSameSamplesWithoutAllocating)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  // Envelopes well past a computer's inline room: a drawn shape, the transform and the amplitude transform.
  auto draw = [](MEnvelope& envelope, int points, double phase) {
    for (int i = 1; i <= points; ++i)
    {
      double const x = double(i) / double(points + 1);
      // Inserting at GetCount() - 1 puts the new point before the last one, so the curve's end
      // point stays last however many are added.
      envelope.Points.Insert(envelope.GetCount() - 1, new MEnvelopeItem(x, std::sin(7.0 * x + phase), 0.0));
    }
    envelope.RefreshShadow();
    // The points were changed directly in the list, so Bump has to mark the curve as changed;
    // renders compare their inputs and keep the old period when nothing seems new.
    envelope.Bump();
  };
  // This copies the edited values but does not render, so a caller decides whether the first
  // render happens before preparing, after it, or on the audio thread.
  auto configure = [&](MOscillator& osc) {
    draw(osc.Normal.CustomShape, 40, 0.3);
    draw(osc.Normal.Transform, 20, 1.1);
    draw(osc.Normal.AmplitudeTransform, 12, 2.0);
    osc.Normal.TransformEnable = true;
    osc.Normal.AmplitudeTransformEnable = true;
    osc.EditedNormal.value = 6.3;
    osc.EditedNormal.EnvelopeDepth = 0.7;
    osc.InitializeByEdited();
  };
  MOscillator early;
  MOscillator late(MOscillator::SmoothingSetUp::WhenPrepared);
  configure(early);
  configure(late);
  early.Initialize();
  late.Initialize();
  EXPECT_EQ(Bytes(early.Interpolator.Table, N), Bytes(late.Interpolator.Table, N)) << "rendered before preparing";

  // Preparing after renders built the computers in their own room, then renders on the audio thread.
  late.PrepareSmoothing();
  for (double phase : {0.25, 0.6})
  {
    for (MOscillator* osc : {&early, &late})
    {
      osc->ProcessingNormal.Phase = phase;
      // The points stay the same, but bumping marks the curve as edited, so the render has to deal
      // with its envelope again and not just with the new phase.
      osc->Normal.CustomShape.Bump();
    }
    early.Initialize();
    {
      MRealtimeThread::Scope audio;
      MAllocationCounter counter;
      late.Initialize();
      EXPECT_EQ(counter.GetCount(), 0) << phase;
    }
    EXPECT_EQ(Bytes(early.Interpolator.Table, N), Bytes(late.Interpolator.Table, N)) << phase;
  }

  // Prepared before any envelope render: the first rebuild on the audio thread allocates nothing either.
  MOscillator fresh(MOscillator::SmoothingSetUp::WhenPrepared);
  // Preparation comes before the curves are drawn, so the room it reserves must hold curves of a
  // size not yet known: 40 added points for the drawn shape here.
  fresh.PrepareSmoothing();
  configure(fresh);
  {
    MRealtimeThread::Scope audio;
    MAllocationCounter counter;
    fresh.Initialize();
    EXPECT_EQ(counter.GetCount(), 0);
  }
  MOscillator reference;
  configure(reference);
  reference.Initialize();
  EXPECT_EQ(Bytes(reference.Interpolator.Table, N), Bytes(fresh.Interpolator.Table, N));
}

// A generator prepared later builds its envelope computers afresh at every render until it is prepared: each edit
// of a drawn curve between renders (more points, fewer, moved, the transforms switched) gives the samples a generator
// with kept computers gives, and so does the first render on the audio thread after preparing.
TEST(MOscillatorRealtime, EnvelopeEditsBeforePreparingRenderAsWithKeptComputers)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  auto redraw = [](MEnvelope& envelope, int points, double phase) {
    envelope.AddEnvelopePoints(0.0, 0.0);
    for (int i = 1; i <= points; ++i)
    {
      double const x = double(i) / double(points + 1);
      envelope.Points.Insert(envelope.GetCount() - 1, new MEnvelopeItem(x, std::sin(5.0 * x + phase), 0.3));
    }
    envelope.RefreshShadow();
    envelope.Bump();
  };
  struct Edit
  {
    int shapePoints, transformPoints;
    bool transform, amplitude;
    double phase;
  };
  // The point counts go up and down, from 3 to 70 and back to 12, and the fourth edit repeats the
  // first. Anything left over from a longer curve or from switched-off transforms would show as a
  // difference between the two generators.
  Edit const edits[] = {{12, 6, true, true, 0.1}, {3, 30, true, false, 0.9}, {70, 2, false, true, 1.7},
                        {12, 6, true, true, 0.1}, {0, 0, true, true, 2.4}};
  MOscillator kept;
  MOscillator late(MOscillator::SmoothingSetUp::WhenPrepared);
  for (Edit const& edit : edits)
  {
    for (MOscillator* osc : {&kept, &late})
    {
      redraw(osc->Normal.CustomShape, edit.shapePoints, edit.phase);
      redraw(osc->Normal.Transform, edit.transformPoints, edit.phase + 0.5);
      redraw(osc->Normal.AmplitudeTransform, edit.transformPoints / 2, edit.phase + 1.0);
      osc->Normal.TransformEnable = edit.transform;
      osc->Normal.AmplitudeTransformEnable = edit.amplitude;
      osc->EditedNormal.value = 4.0 + edit.phase;
      osc->EditedNormal.EnvelopeDepth = 0.6;
      osc->InitializeByEdited();
      osc->Initialize();
    }
    // Several renders with envelopes do not count as preparing. These settings use no smoothing,
    // so nothing has set the smoother up either.
    EXPECT_FALSE(late.IsSmoothingPrepared());
    EXPECT_EQ(Bytes(kept.Interpolator.Table, N), Bytes(late.Interpolator.Table, N)) << edit.shapePoints;
  }
  late.PrepareSmoothing();
  for (MOscillator* osc : {&kept, &late})
  {
    // The drawn curve exists once and the phase goes straight to the processing copy, so
    // Initialize alone is enough to pick up both changes.
    redraw(osc->Normal.CustomShape, 40, 0.6);
    osc->ProcessingNormal.Phase = 0.3;
  }
  kept.Initialize();
  {
    MRealtimeThread::Scope audio;
    MAllocationCounter counter;
    late.Initialize();
    EXPECT_EQ(counter.GetCount(), 0);
  }
  EXPECT_EQ(Bytes(kept.Interpolator.Table, N), Bytes(late.Interpolator.Table, N));
}

TEST(MOscillatorRealtime, GeneratorsPreparedLaterShareTheDefaultPeriodUntilTheyRenderAnother)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  MOscillator own;
  // Generators prepared later start out pointing at one common default period. Nobody may write to
  // that storage: a generator that has to render something else must first get storage of its own.
  MOscillator a(MOscillator::SmoothingSetUp::WhenPrepared), b(MOscillator::SmoothingSetUp::WhenPrepared);
  EXPECT_EQ(a.PeriodBuffer, b.PeriodBuffer) << "one copy of the default sine";
  EXPECT_NE(own.PeriodBuffer, a.PeriodBuffer);
  for (MOscillator const* osc : {&own, &a, &b})
  {
    EXPECT_EQ(osc->Interpolator.Table, osc->PeriodBuffer + 1);
    EXPECT_EQ(osc->PeriodTable(), osc->PeriodBuffer + 1);
  }
  // The guards included: every sample a generator with its own period reads.
  EXPECT_EQ(Bytes(own.PeriodBuffer, N + 3), Bytes(a.PeriodBuffer, N + 3));

  auto render = [](MOscillator& osc, double shape) {
    osc.EditedNormal.value = shape;
    osc.InitializeByEdited();
    osc.Initialize();
  };
  // A render that gives the default again (a settings load) keeps sharing.
  render(b, MOscillator::Default);
  EXPECT_EQ(a.PeriodBuffer, b.PeriodBuffer);
  render(a, 8.6);
  render(own, 8.6);
  EXPECT_NE(a.PeriodBuffer, b.PeriodBuffer) << "another period is its own";
  EXPECT_EQ(a.PeriodTable(), a.PeriodBuffer + 1);
  EXPECT_EQ(Bytes(own.PeriodBuffer, N + 3), Bytes(a.PeriodBuffer, N + 3));
  render(own, MOscillator::Default);
  // Three generators have rendered by now and one of them left the sharing, so this is where a
  // write into the common period would show.
  EXPECT_EQ(Bytes(own.PeriodBuffer, N + 3), Bytes(b.PeriodBuffer, N + 3)) << "the shared copy never changed";
  // Storage once seen by PeriodTable() readers stays theirs: back at the default sine, the period stays its own.
  float const* const aOwn = a.PeriodBuffer;
  render(a, MOscillator::Default);
  EXPECT_EQ(a.PeriodBuffer, aOwn);
  EXPECT_EQ(a.PeriodTable(), aOwn + 1);
  EXPECT_EQ(Bytes(own.PeriodBuffer, N + 3), Bytes(a.PeriodBuffer, N + 3));

  // Prepared, a generator has its own period with the same samples, and renders on the audio thread into it.
  b.PrepareSmoothing();
  EXPECT_NE(a.PeriodBuffer, b.PeriodBuffer);
  EXPECT_EQ(b.PeriodTable(), b.PeriodBuffer + 1);
  EXPECT_EQ(Bytes(a.PeriodBuffer, N + 3), Bytes(b.PeriodBuffer, N + 3));
  // After preparing, this address must not change any more. Going back to the default shape may
  // not return the generator to the shared copy, since that would be a change of storage on the
  // audio thread.
  float const* const kept = b.PeriodBuffer;
  for (double shape : {3.2, MOscillator::Default, 12.5})
  {
    b.EditedNormal.value = shape;
    b.InitializeByEdited();
    {
      MRealtimeThread::Scope audio;
      MAllocationCounter counter;
      b.Initialize();
      EXPECT_EQ(counter.GetCount(), 0) << shape;
    }
    render(own, shape);
    EXPECT_EQ(b.PeriodBuffer, kept) << "a prepared generator keeps its period, the default sine too";
    EXPECT_EQ(Bytes(own.PeriodBuffer, N + 3), Bytes(b.PeriodBuffer, N + 3)) << shape;
  }
}

// Once the shared period's inputs are known, a later sharing generator takes the period without making or rendering
// one of its own, and then behaves as one that rendered: its period current, other shapes rendered into its own.
TEST(MOscillatorRealtime, LaterSharingGeneratorsTakeTheDefaultPeriodWithoutRenderingOne)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  // This generator has to exist before the measurement, so that the shared period is already there
  // when the later one is made.
  MOscillator first(MOscillator::SmoothingSetUp::WhenPrepared);
  MOscillator own;
  std::unique_ptr<MOscillator> later;
  {
    MAllocationCounter counter;
    later = std::make_unique<MOscillator>(MOscillator::SmoothingSetUp::WhenPrepared);
    // One period takes 4 * 8192 = 32768 bytes, so a largest single allocation below that proves
    // none was made. The MOscillator object itself is allocated while the counter runs and must
    // stay below the bound too.
    EXPECT_LT(counter.GetLargest(), static_cast<long long>(sizeof(float) * N)) << "no period of its own";
  }
  EXPECT_EQ(later->PeriodBuffer, first.PeriodBuffer);
  EXPECT_EQ(later->PeriodTable(), first.PeriodBuffer + 1);
  // Compares a generator with the one that has its own period, which is always given the same
  // settings first. Besides the samples it covers the values a render leaves behind, since taking
  // the shared period must set those too.
  auto same = [&](MOscillator const& osc, char const* what) {
    EXPECT_EQ(Bytes(osc.PeriodBuffer, N + 3), Bytes(own.PeriodBuffer, N + 3)) << what;
    EXPECT_EQ(osc.ShapeMorph.load(), own.ShapeMorph.load()) << what;
    EXPECT_EQ(osc.SpectrumHarmonicCount, own.SpectrumHarmonicCount) << what;
    EXPECT_EQ(osc.PeriodLength, own.PeriodLength) << what;
  };
  same(*later, "constructed");
  // Its inputs are those of its period: rendering them again, on the audio thread too, allocates nothing.
  {
    MRealtimeThread::Scope audio;
    MAllocationCounter counter;
    // Nothing was prepared, yet this is allowed on the audio thread: the inputs equal those of the
    // shared period, so the render keeps it and needs no storage.
    later->Initialize();
    EXPECT_EQ(counter.GetCount(), 0);
  }
  EXPECT_EQ(later->PeriodBuffer, first.PeriodBuffer);
  for (double shape : {8.6, 3.2, MOscillator::Default})
  {
    for (MOscillator* osc : {later.get(), &own})
    {
      osc->EditedNormal.value = shape;
      osc->InitializeByEdited();
      osc->Initialize();
    }
    same(*later, "rendered");
    // The list ends with the default shape on purpose. Its samples equal the shared ones again,
    // but the generator still has to stay on its own storage.
    EXPECT_NE(later->PeriodBuffer, first.PeriodBuffer) << shape << ": storage once seen stays its own";
  }
  EXPECT_EQ(Bytes(first.PeriodBuffer, N + 3), Bytes(own.PeriodBuffer, N + 3)) << "the shared copy never changed";
}

// Render scratch is held by the generators that render on the audio thread: one prepared later reserves its share
// when prepared, not before (a product's modulators without targets are never prepared).
TEST(MOscillatorRealtime, GeneratorsPreparedLaterReserveTheirRenderScratchWhenPrepared)
{
  // The record list is shared by all generators, so it is counted under its own lock.
  auto records = [] {
    MLockerT<1> lock(MOscillatorFFTTemp::Lock);
    return MOscillatorFFTTemp::Temps.GetCount();
  };
  int const before = records();
  // More generators than records: a reservation for each would have to make some.
  std::vector<std::unique_ptr<MOscillator>> later;
  // Making three more generators than there are records means that a reservation for each would
  // have to enlarge the list, even if every existing record were free.
  for (int i = 0; i < before + 3; ++i)
    later.push_back(std::make_unique<MOscillator>(MOscillator::SmoothingSetUp::WhenPrepared));
  EXPECT_EQ(records(), before) << "nothing reserved before they are prepared";
  for (auto& osc : later)
    osc->PrepareSmoothing();
  EXPECT_GE(records(), before + 3) << "each prepared generator holds its share";
  // Prepared, they render on audio threads at once without allocating.
  std::atomic<long long> allocations{0};
  std::vector<std::thread> threads;
  // The element is bound by reference when the thread is created and t is copied, because the loop
  // changes t while the threads already run. The vector of generators outlives the threads, which
  // are joined below.
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&allocations, &osc = *later[std::size_t(t)], t] {
      MRealtimeThread::Scope audio;
      MAllocationCounter counter;
      osc.EditedNormal.value = 2.5 + t;
      osc.InitializeByEdited();
      osc.Initialize();
      allocations += counter.GetCount();
    });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(allocations.load(), 0);
}

// A thread reading the period without the render's lock (a modulator's processing) while the owner re-renders the
// default and then prepares the generator: it reads the default sine throughout, never storage given back.
TEST(MOscillatorRealtime, APeriodReaderSeesTheDefaultSineWhileTheGeneratorTakesItsOwnPeriod)
{
  MOscillator reference;
  std::string const sine = Bytes(reference.Interpolator.Table, N);
  MOscillator shared(MOscillator::SmoothingSetUp::WhenPrepared);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0}, reads{0};
  // The reader asks for PeriodTable() anew on each pass and takes no lock, so it may see the
  // storage before or after the exchange. Both must hold the complete sine at any moment.
  std::thread reader([&] {
    MRealtimeThread::Scope audio;
    // The second condition makes the reader complete at least one pass even if the main thread
    // finishes before this one gets going; without it the final check on reads could fail by
    // chance.
    while (!stop.load(std::memory_order_acquire) || reads.load() == 0)
    {
      if (std::memcmp(shared.PeriodTable(), sine.data(), sine.size()) != 0)
        wrong.fetch_add(1);
      reads.fetch_add(1);
    }
  });
  for (int i = 0; i < 20; ++i)
  {
    shared.EditedNormal.value = MOscillator::Default;
    shared.InitializeByEdited();
    shared.Initialize();
  }
  float const* const before = shared.PeriodTable();
  // This is the moment under test: the generator moves from the shared period to its own while the
  // reader is running. The new storage has to be filled before its address is published.
  shared.PrepareSmoothing();
  float const* const after = shared.PeriodTable();
  stop.store(true, std::memory_order_release);
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_NE(before, after) << "preparing gave the generator its own period";
  EXPECT_EQ(Bytes(after, N), sine);
}

TEST(MOscillatorRealtime, ACustomSampleAndAKeptSpectrumGetStorageOnlyWhenUsed)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  // A plain generator, renders of every layer included, holds neither period.
  MOscillator plain;
  plain.EditedNormal.value = 7.4;
  // A depth without a sample marked present must not create storage; the render treats the layer
  // as off.
  plain.EditedNormal.CustomSampleDepth = 0.6;
  plain.EditedNormal.EnvelopeDepth = 0.3;
  plain.InitializeByEdited();
  plain.Initialize();
  EXPECT_FALSE(plain.Normal.CustomSample.HasStorage());
  EXPECT_EQ(plain.GetSpectrum(), nullptr);
  EXPECT_FALSE(plain.KeepsSpectrum());

  // A sample marked present but never written reads as the zero period a written one of zeros is.
  for (double depth : {0.5, 1.0})
  {
    MOscillator unwritten, zeros;
    // Write() makes the storage, filled with zeros, so the two generators differ in having storage
    // and not in their samples.
    zeros.Normal.CustomSample.Write();
    ASSERT_TRUE(zeros.Normal.CustomSample.HasStorage());
    for (MOscillator* osc : {&unwritten, &zeros})
    {
      osc->Normal.CustomSamplePresent = true;
      osc->EditedNormal.value = 2.6;
      osc->EditedNormal.CustomSampleDepth = depth;
      osc->InitializeByEdited();
      MRealtimeThread::Scope audio;
      MAllocationCounter counter;
      osc->Initialize();
      EXPECT_EQ(counter.GetCount(), 0) << "rendering makes no storage";
    }
    EXPECT_FALSE(unwritten.Normal.CustomSample.HasStorage());
    EXPECT_EQ(Bytes(unwritten.Interpolator.Table, N), Bytes(zeros.Interpolator.Table, N)) << depth;
  }

  // Clearing the settings zeroes written storage and makes none.
  MOscillator::SettingsNormal settings;
  settings.Clear();
  EXPECT_FALSE(settings.CustomSample.HasStorage());
  // Writing through the index creates the storage, so the second Clear finds something to zero,
  // unlike the first.
  settings.CustomSample[17] = 0.25f;
  settings.Clear();
  EXPECT_EQ(settings.CustomSample[17], 0.0f);

  // Keeping the spectrum makes it once, zeroed; renders fill it on the audio thread without allocating, and a
  // render that keeps it gives the period's bits a render without it gives.
  MOscillator kept, unkept;
  for (MOscillator* osc : {&kept, &unkept})
  {
    osc->EditedNormal.value = 4.2;
    osc->Invert = true;
    osc->InitializeByEdited();
  }
  kept.SetKeepSpectrum(true);
  ASSERT_NE(kept.GetSpectrum(), nullptr);
  float const* const spectrum = kept.GetSpectrum();
  // Nothing has been rendered since keeping was switched on, so this reads the zeros the storage
  // starts with.
  EXPECT_EQ(spectrum[100], 0.0f);
  {
    MRealtimeThread::Scope audio;
    MAllocationCounter counter;
    kept.Initialize();
    unkept.Initialize();
    EXPECT_EQ(counter.GetCount(), 0);
  }
  EXPECT_EQ(Bytes(kept.Interpolator.Table, N), Bytes(unkept.Interpolator.Table, N));
  EXPECT_NE(kept.SpectrumHarmonicCount, std::numeric_limits<int>::max());
  // Switching off and on again must return the same address: the storage is kept, so a pointer
  // obtained earlier stays usable.
  kept.SetKeepSpectrum(false);
  kept.SetKeepSpectrum(true);
  EXPECT_EQ(kept.GetSpectrum(), spectrum) << "made once";
}

TEST(MOscillatorRealtime, TwoGeneratorsRenderingOnTwoThreadsMatchOneThread)
{
  auto configure = [](MOscillator& osc, int which) {
    osc.EditedNormal.value = 3.7 + which;
    osc.EditedNormal.Smoothness = 0.2;
    osc.EditedNormal.Phase = 0.125;
    // The second generator alone uses the transform. With different settings, scratch data mixed
    // up between the threads would change the samples.
    osc.Normal.TransformEnable = which == 1;
    osc.SetKeepSpectrum(true);
    osc.InitializeByEdited();
  };
  std::vector<float> reference[2];
  for (int which = 0; which < 2; ++which)
  {
    MOscillator osc;
    configure(osc, which);
    osc.Initialize();
    reference[which].assign(osc.Interpolator.Table, osc.Interpolator.Table + N);
  }
  MOscillator a, b;
  configure(a, 0);
  configure(b, 1);
  std::atomic<int> mismatches{0};
  std::atomic<long long> allocations{0};
  auto run = [&mismatches, &allocations](MOscillator& osc, std::vector<float> const& expected) {
    MRealtimeThread::Scope audio;
    MAllocationCounter counter;
    for (int i = 0; i < 40; ++i)
    {
      osc.Initialize();
      if (std::memcmp(osc.Interpolator.Table, expected.data(), sizeof(float) * N) != 0)
        ++mismatches;
    }
    allocations += counter.GetCount();
  };
  // std::thread copies its arguments, so std::ref is needed to render the generators themselves
  // and std::cref to avoid copying the references.
  std::thread first(run, std::ref(a), std::cref(reference[0]));
  std::thread second(run, std::ref(b), std::cref(reference[1]));
  // A view previews the edited settings meanwhile, without the generator's lock.
  std::thread preview([&a] {
    std::vector<float> out(N);
    // RenderEdited reads the edited settings, which this test no longer changes once the threads
    // run, and writes to the caller's buffer, so it touches neither the period nor the result of
    // the parallel render.
    for (int i = 0; i < 20; ++i)
      a.RenderEdited(out.data());
  });
  first.join();
  second.join();
  preview.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(allocations.load(), 0) << "each live generator has its scratch reserved";
  EXPECT_EQ(MOscillator::PrecomputationDone.load(), 1);
}

TEST(MOscillator, PreviewAndKeptPathsLeaveThePeriodAlone)
{
  MEventProcessor::Global.ExecuteEvents();
  Generator g;
  Listener rendered;
  g.osc->OnRendered.Add(&rendered, &Listener::On);
  g.Set().value = MOscillator::Saw;
  std::vector<float> preview(N);
  // The preview reads the edited value directly, so no InitializeByEdited comes first, and the
  // whole chain lands in the caller's buffer.
  g.osc->RenderEdited(preview.data());
  EXPECT_EQ(0, std::memcmp(preview.data(), MOscillator::Essentials[13], sizeof(float) * N));
  EXPECT_EQ(g.osc->Interpolator.Table[2048], 1.0f) << "the period is still the sine";
  EXPECT_EQ(g.osc->OnRendered.GetPendingCount(), 0) << "no notification for a preview";

  // A depth of exactly 1e-5 is on.
  Generator thin;
  thin.osc->Normalize = false;
  thin.Set().StepDepth = 1e-5;
  float const* p = thin.Render();
  // At sample 0 the sine is 0, so the step remains: its value 1 is scaled by the depth and blended
  // by it again, 1e-5 * 1e-5 = 1e-10.
  EXPECT_NEAR(p[0], 1e-10f, 1e-12f);

  // The kept high-frequency square has no edge ramps.
  Generator square;
  square.osc->HFOMode = true;
  square.Set().value = MOscillator::Rectangle;
  p = square.Render();
  EXPECT_EQ(p[0], 1.0f);
  EXPECT_EQ(p[4096], -1.0f);
}

TEST(MOscillator, KeptSpectrumIsNumpysRealFFT)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  Generator g;
  g.Set().value = 7.6;
  g.Set().Skew = 0.3;
  g.osc->SetKeepSpectrum(true);
  float const* p = g.Render();
  std::vector<float> spectrum(g.osc->GetSpectrum(), g.osc->GetSpectrum() + N);
  // The script packs NumPy's bins in the generator's layout and finds the count on its own. Bins
  // up to 1e-6 of the largest are ignored. The search starts at bin 1, so an index k means bin k +
  // 1, and the count including bin 0 is k + 2: a pure sine gives k = 0 and therefore 2. With no
  // bin found the count is 1.
  auto oracle = MPythonOracle::Inline(
    "import sys,numpy as np\n"
    "x=np.fromfile(sys.argv[1],dtype=np.float32).astype(np.float64)\n"
    "s=np.fromfile(sys.argv[2],dtype=np.float32).astype(np.float64)\n"
    "X=np.fft.rfft(x); p=np.empty(8192); p[0]=X[0].real; p[1]=0; p[2::2]=X[1:4096].real; p[3::2]=X[1:4096].imag\n"
    "m=np.abs(X[:4096]); m[0]=np.hypot(X[0].real,X[4096].real); k=np.nonzero(m[1:]>1e-6*m.max())[0]\n"
    "print(np.abs(p-s).max()/np.abs(X).max(), (k.max()+2) if len(k) else 1)\n");
  oracle.FileArgument(Bytes(p, N)).FileArgument(Bytes(spectrum.data(), N));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  double difference = 1;
  int count = 0;
  ASSERT_EQ(std::sscanf(oracle.Output().c_str(), "%lf %d", &difference, &count), 2) << oracle.Output();
  // The difference is measured relative to the largest bin, so the bound holds for shapes of any
  // level, while a constant scale factor would still exceed it.
  EXPECT_LE(difference, 1e-5) << "one scale: the plain DFT";
  EXPECT_EQ(g.osc->SpectrumHarmonicCount, count);
}

// Non-finite samples become 0 and every finite one keeps its bits (signed zero, subnormals, the largest floats),
// at every position of the four-sample steps and in the tail.
TEST(MOscillator, ZeroNonFiniteClearsOnlyInfinitiesAndNaNs)
{
  float const inf = std::numeric_limits<float>::infinity();
  std::vector<float> const values = {0.5f,
                                     -0.0f,
                                     inf,
                                     std::numeric_limits<float>::denorm_min(),
                                     -inf,
                                     std::numeric_limits<float>::max(),
                                     std::numeric_limits<float>::quiet_NaN(),
                                     -std::numeric_limits<float>::max(),
                                     -std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::signaling_NaN(),
                                     -1.0f};
  // Eleven values give up to two full groups of four and a tail of three. Growing the count one by
  // one moves values between groups and tail, and the offsets 0 to 3 shift the start against any
  // four-sample alignment. A count of 0 must write nothing.
  for (int count = 0; count <= int(values.size()); ++count)
    for (int offset = 0; offset < 4; ++offset)
    {
      std::vector<float> samples(std::size_t(count + offset), 0.25f);
      std::copy(values.begin(), values.begin() + count, samples.begin() + offset);
      MOscillator::ZeroNonFinite(samples.data() + offset, count);
      for (int i = 0; i < count; ++i)
      {
        float const in = values[std::size_t(i)];
        float const expected = std::isfinite(in) ? in : 0.0f;
        float const got = samples[std::size_t(offset + i)];
        // Bits are compared because -0.0 equals 0.0 as a number, so losing the sign would
        // otherwise pass unnoticed.
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << "count " << count << " offset " << offset << " at " << i;
      }
      for (int i = 0; i < offset; ++i)
        EXPECT_EQ(samples[std::size_t(i)], 0.25f) << "nothing before the range is written";
    }
}

namespace
{
  /// The period's last passes one at a time: normalising (to a peak of at least 0.1), clearing non-finite values,
  /// limiting to ±1 and inverting.
  std::vector<float> SeparateLastPasses(std::vector<float> const& w, bool normalize, bool invert)
  {
    std::vector<float> expected(N);
    // The floor of 0.1 limits the gain to 10, so a nearly silent period is not blown up to full
    // level. If the peak is infinite the gain is 0, and infinity times 0 gives a NaN that the next
    // pass clears.
    if (normalize)
      MVectorDSP::ScalarMultiply(w.data(), 1.0f / std::max(MVectorDSP::MaximumMagnitude(w.data(), N), 0.1f),
                                 expected.data(), N);
    else
      expected = w;
    // Clearing has to come before the limit: limiting first would turn an infinity into 1 or -1,
    // and the sample would stay at full level instead of becoming 0.
    MOscillator::ZeroNonFinite(expected.data(), N);
    MArray_Limit_FloatPtr(expected.data(), expected.data(), N, -1.0f, 1.0f);
    if (invert)
      MArray_NegI_FloatPtr(expected.data(), N);
    return expected;
  }
} // namespace

// The period's last steps (normalising gain, clearing non-finite samples, the limit, the inversion) give the same
// bits as running the separate passes one after another, for hostile samples, with and without the normalisation,
// the inversion and a kept spectrum.
TEST(MOscillator, FinalStepsEqualTheSeparatePasses)
{
  float const inf = std::numeric_limits<float>::infinity();
  float const nan = std::numeric_limits<float>::quiet_NaN();
  float const tiny = std::numeric_limits<float>::denorm_min();
  std::vector<float> const hostile = {0.5f, -0.0f, 0.0f, tiny, -tiny, 1.0f, -1.0f, 1.0000001f, -0.9999999f, 3.0f,
                                      -7.5f, nan, -nan, 1e30f, -1e-30f, 0.04f};
  struct Case
  {
    char const* name;
    bool withInfinity;
    float scale;
  };
  Case const cases[] = {{"hostile", false, 1.0f}, {"quiet", false, 1e-3f}, {"infinity", true, 1.0f}};
  for (Case const& c : cases)
    for (int variant = 0; variant < 8; ++variant)
    {
      // The three lowest bits choose the switches, so the eight variants cover every combination;
      // variant 5, for example, normalises and keeps a spectrum without inverting.
      bool const normalize = variant & 1, invert = variant & 2, spectrum = variant & 4;
      Generator g;
      g.osc->Normalize = normalize;
      g.osc->Invert = invert;
      g.osc->SetKeepSpectrum(spectrum);
      g.osc->Normal.CustomSamplePresent = true;
      std::vector<float> w(N);
      for (int n = 0; n < N; ++n)
      {
        float const shape = MOscillator::Essentials[5][n] * 1.3f;
        // Every seventh sample comes from the hostile list: sample 77 takes entry 11, a NaN. As 7
        // is odd, these samples fall on every position within a group of four. The others follow a
        // sine with a peak of 1.3, which goes past the limit.
        w[std::size_t(n)] = (n % 7 == 0 ? hostile[std::size_t(n / 7) % hostile.size()] : shape) * c.scale;
      }
      if (c.withInfinity)
        w[100] = -inf;
      std::copy(w.begin(), w.end(), &g.osc->Normal.CustomSample[0]);
      // At full depth the custom sample is rendered alone, so the values of w reach the final
      // steps unchanged by the layers before them.
      g.Set().CustomSampleDepth = 1.0;
      float const* p = g.Render();

      std::vector<float> const expected = SeparateLastPasses(w, normalize, invert);
      int mismatches = 0, first = -1;
      for (int n = 0; n < N; ++n)
        if (std::memcmp(&p[n], &expected[std::size_t(n)], sizeof(float)) != 0 && mismatches++ == 0)
          first = n;
      EXPECT_EQ(mismatches, 0) << c.name << " variant " << variant << " first at " << first;
    }
}

// Every shape position the morph may skip (whole positions, the HFO rectangle too) renders the bits of the morph
// followed by the separate last passes, also when a later step (here the phase) writes the period first.
TEST(MOscillator, WholeShapePositionsEqualTheMorphedPeriod)
{
  for (int hfo = 0; hfo < 2; ++hfo)
    for (int position = 0; position < MOscillator::EssentialCount; ++position)
      for (int variant = 0; variant < 8; ++variant)
      {
        bool const normalize = variant & 1, invert = variant & 2, phase = variant & 4;
        Generator g;
        g.osc->HFOMode = hfo != 0;
        g.osc->Normalize = normalize;
        g.osc->Invert = invert;
        g.Set().value = position;
        g.Set().Phase = phase ? 0.25 : 0.0;
        float const* p = g.Render();

        auto shape = [hfo](int i) -> float const* {
          return hfo && i == int(MOscillator::Rectangle) ? MOscillator::EssentialsRectangleHFO : MOscillator::Essentials[i];
        };
        // The blend needs a following shape, so the last position is expressed as shape 14 with
        // weight 0 and shape 15 with weight 1. Position 3, by contrast, is shape 3 with weight 1
        // and shape 4 with weight 0.
        int const index = std::min(position, 14);
        float const fraction = position == 15 ? 1.0f : 0.0f;
        std::vector<float> w(N), expected;
        MArray_Combine_FloatPtr(w.data(), shape(index), shape(index + 1), N, 1.0f - fraction, fraction);
        if (phase)
        {
          // The rotation reads from a copy, because writing in place would overwrite samples still
          // to be read. A phase of 0.25 moves each sample 2048 places later.
          std::vector<float> const k = w;
          for (int n = 0; n < N; ++n)
            w[std::size_t((n + 2048) % N)] = k[std::size_t(n)];
        }
        expected = SeparateLastPasses(w, normalize, invert);
        EXPECT_EQ(std::memcmp(p, expected.data(), sizeof(float) * std::size_t(N)), 0)
          << "HFO " << hfo << " position " << position << " variant " << variant;
      }
}

TEST(MOscillator, AnyChangedRenderInputRendersAgainAndUnchangedOnesKeepThePeriod)
{
  using Change = std::function<void(MOscillator&)>;
  auto none = [](MOscillator&) {};
  auto steps = [](MOscillator& o) {
    o.EditedNormal.StepDepth = 1.0;
    for (int i = 0; i < MOscillator::MaxSteps; ++i)
      o.Normal.StepTypes[i] = 3;
  };
  // A scale of 2 drives the sine past the limit, which the PostWrap case needs: below the limit,
  // folding and cutting give the same samples.
  auto post = [](MOscillator& o) {
    o.EditedNormal.PostEnable = true;
    o.EditedNormal.PostScale = 2.0;
  };
  auto sample = [](MOscillator& o) {
    float* s = o.Normal.CustomSample.Write();
    for (int n = 0; n < N; ++n)
      s[n] = float(n % 97) / 97.0f;
    o.Normal.CustomSamplePresent = true;
    o.EditedNormal.CustomSampleDepth = 0.5;
  };
  // The base puts the generator in a state where the change can be heard; a new step value, for
  // instance, alters nothing while the step depth is 0. The change then alters one input, and a
  // render that overlooked that input would keep the old period and fail. A new render input needs
  // a row here.
  struct Case
  {
    char const* name;
    Change base;
    Change change;
  };
  std::vector<Case> const cases = {
    {"value", none, [](MOscillator& o) { o.EditedNormal.value = 3.4; }},
    {"EnvelopeDepth", none, [](MOscillator& o) { o.EditedNormal.EnvelopeDepth = 0.5; }},
    {"drawn shape point", [](MOscillator& o) { o.EditedNormal.EnvelopeDepth = 1.0; },
     [](MOscillator& o) {
       o.Normal.CustomShape.GetPoint(1).y = 0.5;
       o.Normal.CustomShape.Bump();
     }},
    {"StepDepth", none, [](MOscillator& o) { o.EditedNormal.StepDepth = 0.5; }},
    {"step value", steps, [](MOscillator& o) { o.EditedNormal.StepItems[2] = 0.3; }},
    {"step type", steps, [](MOscillator& o) { o.Normal.StepTypes[2] = 5; }},
    {"StepItemCount", steps, [](MOscillator& o) { o.Normal.StepItemCount = 5; }},
    {"StepBaseLowest", steps, [](MOscillator& o) { o.Normal.StepBaseLowest = false; }},
    {"Smoothness", none, [](MOscillator& o) { o.EditedNormal.Smoothness = 0.3; }},
    {"Phase", none, [](MOscillator& o) { o.EditedNormal.Phase = 0.25; }},
    {"Skew", none, [](MOscillator& o) { o.EditedNormal.Skew = 0.3; }},
    {"FullSkew", none, [](MOscillator& o) { o.EditedNormal.FullSkew = 0.3; }},
    {"Halve", none, [](MOscillator& o) { o.EditedNormal.Halve = 0.3; }},
    {"Harmonic", none, [](MOscillator& o) { o.EditedNormal.Harmonic[3] = 0.5; }},
    {"HarmonicPhase", [](MOscillator& o) { o.EditedNormal.Harmonic[3] = 0.5; },
     [](MOscillator& o) { o.EditedNormal.HarmonicPhase[3] = 0.25; }},
    {"Fundamental", [](MOscillator& o) { o.EditedNormal.Harmonic[0] = 0.5; },
     [](MOscillator& o) { o.Normal.Fundamental = 0.5; }},
    {"PostEnable", [](MOscillator& o) { o.EditedNormal.PostScale = 0.5; },
     [](MOscillator& o) { o.EditedNormal.PostEnable = true; }},
    {"PostScale", post, [](MOscillator& o) { o.EditedNormal.PostScale = 0.5; }},
    {"PostAdd", post, [](MOscillator& o) { o.EditedNormal.PostAdd = 0.2; }},
    {"PostWrap", post, [](MOscillator& o) { o.EditedNormal.PostWrap = true; }},
    {"TransformEnable", [](MOscillator& o) { o.Normal.Transform.AddEnvelopePoints(1.0, 0.0); },
     [](MOscillator& o) { o.Normal.TransformEnable = true; }},
    {"transform curve", [](MOscillator& o) { o.Normal.TransformEnable = true; },
     [](MOscillator& o) { o.Normal.Transform.AddEnvelopePoints(1.0, 0.0); }},
    {"AmplitudeTransformEnable", [](MOscillator& o) { o.Normal.AmplitudeTransform.AddEnvelopePoints(1.0, -1.0); },
     [](MOscillator& o) { o.Normal.AmplitudeTransformEnable = true; }},
    {"amplitude curve", [](MOscillator& o) { o.Normal.AmplitudeTransformEnable = true; },
     [](MOscillator& o) { o.Normal.AmplitudeTransform.AddEnvelopePoints(1.0, -1.0); }},
    {"Normalize", [](MOscillator& o) { o.EditedNormal.Smoothness = 0.5; }, [](MOscillator& o) { o.Normalize = false; }},
    {"Invert", none, [](MOscillator& o) { o.Invert = true; }},
    {"HFOMode", [](MOscillator& o) { o.EditedNormal.value = MOscillator::Rectangle; },
     [](MOscillator& o) { o.HFOMode = true; }},
    {"Interpolate10", [](MOscillator& o) { o.EditedNormal.value = MOscillator::Saw; },
     [](MOscillator& o) { o.Interpolate10 = false; }},
    {"custom sample depth", sample, [](MOscillator& o) { o.EditedNormal.CustomSampleDepth = 0.7; }},
    {"custom sample written in place", sample, [](MOscillator& o) { o.Normal.CustomSample[100] = -1.0f; }},
    {"Mode", none, [](MOscillator& o) { o.Mode = MOscillatorMode::Harmonics; }},
    // (Without smoothing: the smoother keeps the kernel it made under the earlier rounding.)
    {"rounding mode", none, [](MOscillator&) { std::fesetround(FE_UPWARD); }},
  };
  // The guards are part of the comparison, which the Interpolate10 case relies on, since that
  // switch decides what the guards hold.
  auto period = [](MOscillator& o) { return Bytes(o.PeriodBuffer, N + 3); };
  for (auto setUp : {MOscillator::SmoothingSetUp::AtConstruction, MOscillator::SmoothingSetUp::WhenPrepared})
    for (Case const& c : cases)
    {
      SCOPED_TRACE(c.name);
      MOscillator osc(setUp);
      osc.EditedNormal.value = 3.3;
      c.base(osc);
      osc.InitializeByEdited();
      osc.Initialize();
      std::string const before = period(osc);
      c.change(osc);
      osc.InitializeByEdited();
      osc.Initialize();
      // The same settings rendered by a generator that never rendered anything else.
      MOscillator fresh(setUp);
      fresh.EditedNormal.value = 3.3;
      c.base(fresh);
      c.change(fresh);
      fresh.InitializeByEdited();
      fresh.Initialize();
      // The rounding mode belongs to the thread and would carry over to the following cases. It is
      // restored after both renders, so the changed generator and the fresh one work under the
      // same mode.
      std::fesetround(FE_TONEAREST);
      // Testing a bool keeps a failure from printing two strings of 32780 bytes; the trace above
      // names the case instead.
      EXPECT_TRUE(period(osc) != before) << "the change shows in the period";
      EXPECT_TRUE(period(osc) == period(fresh)) << "rendered as a fresh generator renders it";
    }

  // Unchanged inputs keep the period and still do the rest of a render: the shape fraction, the event.
  MEventProcessor::Global.ExecuteEvents();
  MOscillator osc(MOscillator::SmoothingSetUp::WhenPrepared);
  Listener listener;
  osc.OnRendered.Add(&listener, &Listener::On);
  osc.EditedNormal.value = 3.25;
  osc.InitializeByEdited();
  osc.Initialize();
  std::string const rendered = period(osc);
  MEventProcessor::Global.ExecuteEvents();
  // These two values are set wrong on purpose. A render that keeps the period still has to write
  // the fraction of 3.25, which is exactly 0.25 in binary, and clear the flag.
  osc.ShapeMorph = 0.0;
  osc.RegenerateHarmonics = true;
  osc.Initialize();
  EXPECT_TRUE(period(osc) == rendered);
  EXPECT_EQ(osc.ShapeMorph.load(), 0.25);
  EXPECT_FALSE(osc.RegenerateHarmonics.load());
  EXPECT_EQ(osc.OnRendered.GetPendingCount(), 1);
  // A load of the default settings keeps a sharing generator on the shared default sine.
  MOscillator shared(MOscillator::SmoothingSetUp::WhenPrepared);
  float const* const table = shared.PeriodTable();
  MXmlItem item("Signal");
  shared.SavePreset(item);
  // The preset was saved from the default settings, so both loads bring back what is already
  // there, and the address must stay that of the shared period.
  shared.LoadPreset(item);
  shared.LoadPreset(item);
  EXPECT_EQ(shared.PeriodTable(), table);
  EXPECT_TRUE(Bytes(shared.Interpolator.Table, N) == Bytes(MOscillator().Interpolator.Table, N));
  // Runs the calls still pending while the generators and the listener exist, and leaves the
  // shared queue empty for the next test.
  MEventProcessor::Global.ExecuteEvents();
}
