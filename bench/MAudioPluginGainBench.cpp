// Block gain, pan, dry/wet and widening of the plug-in base (out of place where a repeated in-place gain would
// drive the samples into denormals) in samples per second (both channels counted), each
// beside memcpy of the same channels and a plain scalar loop of the same formula, at 64 and 512 samples.

#include "MAudioPluginGainPlain.h"
#include "plugin/MAudioPluginBase.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
  // One plug-in with stereo working and dry buffers. The pointer arrays are declared after the
  // vectors because members are initialised in that order and the pointers need the finished
  // storage. Copying a Block would leave the copy's pointers aimed at the buffers of the original,
  // so it is used in place.
  struct Block
  {
    explicit Block(int n) : left(std::size_t(n), 0.5f), right(std::size_t(n), -0.25f), dryLeft(left), dryRight(right)
    {
      plugin.BaseChannelCount = 2;
    }
    MAudioPluginBase plugin{MPluginCreateParams("BenchModule", "")};
    std::vector<float> left, right, dryLeft, dryRight;
    float* channels[2] = {left.data(), right.data()};
    float* dry[2] = {dryLeft.data(), dryRight.data()};
  };

  // Makes the written samples count as observed, so the compiler cannot drop or postpone the
  // stores of a pass.
  void Done(benchmark::State&, int n, Block& b)
  {
    benchmark::DoNotOptimize(b.left.data());
    benchmark::DoNotOptimize(b.right.data());
    benchmark::ClobberMemory();
    (void)n;
  }

  // Both channels count: a block of 64 gives 128 items per pass.
  void Items(benchmark::State& state, int n)
  {
    state.SetItemsProcessed(state.iterations() * 2 * n);
  }

  // The floor for the out-of-place benchmarks: the same two channels moved with no arithmetic.
  void BM_Memcpy(benchmark::State& state)
  {
    int n = int(state.range(0));
    Block b(n);
    for (auto _ : state)
    {
      std::memcpy(b.left.data(), b.dryLeft.data(), sizeof(float) * std::size_t(n));
      std::memcpy(b.right.data(), b.dryRight.data(), sizeof(float) * std::size_t(n));
      Done(state, n, b);
    }
    Items(state, n);
  }

  void BM_GainConstant(benchmark::State& state)
  {
    int n = int(state.range(0));
    Block b(n);
    MParameterGainT<MValueGainCO> gain;
    gain.Value.SetRange(-24, 24);
    gain.SetEditedAndProcessing(-0.5);
    // The previous value equals the current one, so there is no change to ramp over and the
    // constant gain is measured.
    gain.SetPreviousValue(-0.5);
    for (auto _ : state)
    {
      // Reads the dry buffers and writes the others, so the input is the same on each pass and the
      // gain does not build up.
      b.plugin.ProcessGain(gain, b.dry, b.channels, n, 1.0, false);
      Done(state, n, b);
    }
    Items(state, n);
  }
  // 0 dB between distinct arrays: the copy path.
  void BM_GainUnityCopy(benchmark::State& state)
  {
    int n = int(state.range(0));
    Block b(n);
    // Left at its default value, with no edit after the range is set.
    MParameterGainT<MValueGainCO> gain;
    gain.Value.SetRange(-24, 24);
    for (auto _ : state)
    {
      b.plugin.ProcessGain(gain, b.dry, b.channels, n, 1.0, false);
      Done(state, n, b);
    }
    Items(state, n);
  }
  void BM_GainConstantPlainLoop(benchmark::State& state)
  {
    int n = int(state.range(0));
    Block b(n);
    for (auto _ : state)
    {
      // 0.944 is -0.5 dB as a factor: 10^(-0.5 / 20) ≈ 0.9441, the same gain as in
      // BM_GainConstant.
      GainPlain::GainConstant(b.dryLeft.data(), b.dryRight.data(), b.left.data(), b.right.data(), n, 0.944f);
      Done(state, n, b);
    }
    Items(state, n);
  }

  void BM_GainRamp(benchmark::State& state)
  {
    int n = int(state.range(0));
    Block b(n);
    MParameterGainT<MValueGainCO> gain;
    gain.Value.SetRange(-24, 24);
    bool up = false;
    for (auto _ : state)
    {
      // A new target per pass keeps the gain moving, so no block falls back to the constant case.
      // Switching between 0.1 and -0.1 keeps the in-place level near where it began.
      gain.SetProcessingValue(up ? 0.1 : -0.1);
      up = !up;
      b.plugin.ProcessGain(gain, b.channels, n, 1.0);
      Done(state, n, b);
    }
    Items(state, n);
  }
  void BM_GainRampPlainLoop(benchmark::State& state)
  {
    int n = int(state.range(0));
    Block b(n);
    bool up = false;
    for (auto _ : state)
    {
      // The step is the total change over the block length: with n = 64 it is 0.01 / 64 =
      // 0.00015625, so the last sample gets about 1.0098.
      GainPlain::GainRamp(b.left.data(), b.right.data(), n, 1.0f, (up ? 0.01f : -0.01f) / float(n));
      up = !up;
      Done(state, n, b);
    }
    Items(state, n);
  }

  void BM_GainPan(benchmark::State& state)
  {
    int n = int(state.range(0));
    Block b(n);
    MParameterGainT<MValueGainCO> gain;
    gain.Value.SetRange(-24, 24);
    MAudioPluginBase::MPanParameter pan;
    pan.SetEditedAndProcessing(0.3);
    // Pan rests at 0.3 with no change pending, which matches the constant 0.3 passed in the plain
    // loop.
    pan.SetPreviousValue(0.3);
    for (auto _ : state)
    {
      b.plugin.ProcessGainPan(gain, pan, b.dry, b.channels, n, 1.0, 0.0, false);
      Done(state, n, b);
    }
    Items(state, n);
  }
  void BM_GainPanPlainLoop(benchmark::State& state)
  {
    int n = int(state.range(0));
    Block b(n);
    for (auto _ : state)
    {
      GainPlain::Pan(b.dryLeft.data(), b.dryRight.data(), b.left.data(), b.right.data(), n, 1.0f, 0.3f);
      Done(state, n, b);
    }
    Items(state, n);
  }

  void BM_DryWetEqualPowerRamp(benchmark::State& state)
  {
    int n = int(state.range(0));
    Block b(n);
    MAudioPluginBase::MMixParameter mix;
    bool up = false;
    for (auto _ : state)
    {
      // Swapping between 0.3 and 0.7 makes each later block a full ramp of 0.4. The channels serve
      // as the wet signal and are overwritten, but dry signal is mixed in again on each pass, so
      // the level does not fade away.
      mix.SetProcessingValue(up ? 0.7 : 0.3);
      up = !up;
      b.plugin.ProcessDryWet(mix, b.dry, b.channels, n, true);
      Done(state, n, b);
    }
    Items(state, n);
  }
  void BM_DryWetEqualPowerRampPlainLoop(benchmark::State& state)
  {
    int n = int(state.range(0));
    Block b(n);
    bool up = false;
    for (auto _ : state)
    {
      // Follows the ramps of the benchmark above: the first pass goes from 0.7 down to 0.3, the
      // next one back up. For n = 64 the step is ±0.00625.
      double from = up ? 0.3 : 0.7;
      double step = (up ? 0.4 : -0.4) / n;
      up = !up;
      // Both channels restart from the same value, so they follow the same curve.
      GainPlain::DryWetEqualPower(b.dryLeft.data(), b.left.data(), n, from, step);
      GainPlain::DryWetEqualPower(b.dryRight.data(), b.right.data(), n, from, step);
      Done(state, n, b);
    }
    Items(state, n);
  }

  void BM_Widening(benchmark::State& state)
  {
    int n = int(state.range(0));
    Block b(n);
    // Starts at 0 in a range from -1 to 1. The setting 0.4 below corresponds to the factor 1 + 0.4
    // = 1.4 given to the plain loop.
    MAudioPluginBase::MWidthParameter width(std::in_place, 0.0, -1.0, 1.0);
    width.SetEditedAndProcessing(0.4);
    width.SetPreviousValue(0.4);
    for (auto _ : state)
    {
      // Works in place, so each pass takes the output of the one before, as the plain loop does
      // too.
      b.plugin.ProcessWidening(width, b.channels, n, true);
      Done(state, n, b);
    }
    Items(state, n);
  }
  void BM_WideningPlainLoop(benchmark::State& state)
  {
    int n = int(state.range(0));
    Block b(n);
    for (auto _ : state)
    {
      GainPlain::Widen(b.left.data(), b.right.data(), n, 1.4f);
      Done(state, n, b);
    }
    Items(state, n);
  }
} // namespace

// The references take the same two lengths as the benchmarks they stand beside, so results pair up
// by argument.
BENCHMARK(BM_Memcpy)->Arg(64)->Arg(512);
BENCHMARK(BM_GainConstant)->Arg(64)->Arg(512);
BENCHMARK(BM_GainUnityCopy)->Arg(64)->Arg(512);
BENCHMARK(BM_GainConstantPlainLoop)->Arg(64)->Arg(512);
BENCHMARK(BM_GainRamp)->Arg(64)->Arg(512);
BENCHMARK(BM_GainRampPlainLoop)->Arg(64)->Arg(512);
BENCHMARK(BM_GainPan)->Arg(64)->Arg(512);
BENCHMARK(BM_GainPanPlainLoop)->Arg(64)->Arg(512);
BENCHMARK(BM_DryWetEqualPowerRamp)->Arg(64)->Arg(512);
BENCHMARK(BM_DryWetEqualPowerRampPlainLoop)->Arg(64)->Arg(512);
BENCHMARK(BM_Widening)->Arg(64)->Arg(512);
BENCHMARK(BM_WideningPlainLoop)->Arg(64)->Arg(512);
