// Signal tools, each beside its reference in the same run:
// - the signal merger per mode, stereo blocks of 512, beside a plain dry/wet mix loop;
// - the automatic gain control (input and output measurement and the ramp), stereo 512, beside a plain
//   sum-of-squares loop over the same two blocks;
// - Gaussian smoothing of 1024 values, direct against FFT at radius 24, 31, 48 and 96 (the switch sits at 31),
//   beside a bare FFTW r2c + c2r pair of the padded size;
// - spectrogram columns per second with one task and with every task, beside a bare FFTW r2c of the same frames.

#include "audio/buffers/MAudioBuffer.h"
#include "audio/delays/MSignalMerger.h"
#include "audio/dynamics/MAutoGainControl.h"
#include "audio/spectral/MSmoothingGauss.h"
#include "gui/bitmaps/MAudioBufferSpectrumBitmapGenerator.h"
#include "gui/bitmaps/MBitmap.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <bit>
#include <cmath>
#include <vector>

namespace
{
  constexpr int Block = 512;
  constexpr double Rate = 48000;

  // A sine plus a small repeating ripple of at most ±0.01, identical on each run. The product i *
  // 7919 fits in an int up to i = 271181, which bounds n.
  std::vector<float> Signal(int n, double frequency, double amplitude)
  {
    std::vector<float> x(static_cast<std::size_t>(n));
    // At i = 1 the ripple is 7919 % 101 = 41, so 0.01 * (41 - 50) / 50 = -0.0018. Since 101 is
    // prime and does not divide 7919, the pattern repeats after 101 samples.
    for (int i = 0; i < n; ++i)
      x[std::size_t(i)] = float(amplitude * std::sin(2 * 3.141592653589793 * frequency * i / Rate) +
                                0.01 * (((i * 7919) % 101) - 50) / 50.0);
    return x;
  }

  void Merger(benchmark::State& state)
  {
    // The argument is cast unchecked and later indexes Names, so the registered range has to stay
    // within the enum.
    auto const mode = MSignalMergerMode::Enum(state.range(0));
    MSignalMerger merger;
    merger.Initialize(2, Rate, mode, MSignalMerger::GetDefaultMaxVibratoSize(Rate), 0);
    std::vector<float> inL = Signal(Block, 300, 0.5), inR = Signal(Block, 310, 0.5);
    std::vector<float> outL = Signal(Block, 1000, 0.5), outR = Signal(Block, 1010, 0.5);
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    for (auto _ : state)
    {
      // The out buffers are passed in already filled and are not refilled between iterations, so
      // whatever a call leaves there is what the next one starts from.
      merger.Process(in, out, Block, 0.7, 0, 0, 0.5, 0, 0);
      benchmark::ClobberMemory();
    }
    state.SetLabel(MSignalMergerMode::Names[int(mode)]);
    state.SetItemsProcessed(state.iterations() * Block * 2);
  }

  // Uses the same four signals and the same 0.7 factor as Merger, so the two rates can be
  // compared.
  void PlainMix(benchmark::State& state)
  {
    std::vector<float> inL = Signal(Block, 300, 0.5), inR = Signal(Block, 310, 0.5);
    std::vector<float> outL = Signal(Block, 1000, 0.5), outR = Signal(Block, 1010, 0.5);
    for (auto _ : state)
    {
      for (int i = 0; i < Block; ++i)
      {
        // The output accumulates: after k iterations it holds its starting value plus about 0.7 *
        // k times the input.
        outL[std::size_t(i)] = 0.7f * inL[std::size_t(i)] + outL[std::size_t(i)];
        outR[std::size_t(i)] = 0.7f * inR[std::size_t(i)] + outR[std::size_t(i)];
      }
      benchmark::ClobberMemory();
    }
    state.SetLabel("reference: plain mix loop");
    state.SetItemsProcessed(state.iterations() * Block * 2);
  }

  void AutoGain(benchmark::State& state)
  {
    MAutoGainControl agc;
    // Set ahead of Initialize, so the delay length is already in place when the control sets
    // itself up.
    agc.DelayLength = int(state.range(0));
    agc.Initialize(2, Rate);
    std::vector<float> l = Signal(Block, 1000, 0.3), r = Signal(Block, 1000, 0.3);
    float* channels[2] = {l.data(), r.data()};
    for (auto _ : state)
    {
      // Both calls get the same two buffers, input side first, matching the order of a processing
      // chain.
      agc.ProcessIn(channels, Block, 2);
      agc.ProcessOut(channels, Block, 2);
      benchmark::ClobberMemory();
    }
    // The text names 64 for every non-zero length, so registering another delay means changing it
    // too.
    state.SetLabel(agc.DelayLength ? "with a 64-sample measurement delay" : "no delay");
    state.SetItemsProcessed(state.iterations() * Block * 2);
  }

  void PlainSumOfSquares(benchmark::State& state)
  {
    std::vector<float> l = Signal(Block, 1000, 0.3), r = Signal(Block, 1000, 0.3), p(Block);
    for (auto _ : state)
    {
      for (int i = 0; i < Block; ++i)
        p[std::size_t(i)] = 0.5f * (l[std::size_t(i)] * l[std::size_t(i)] + r[std::size_t(i)] * r[std::size_t(i)]);
      // Nothing reads p afterwards; exposing its pointer keeps the compiler from dropping the
      // stores and with them the loop.
      benchmark::DoNotOptimize(p.data());
      benchmark::ClobberMemory();
    }
    state.SetLabel("reference: plain sum of squares of both blocks");
    state.SetItemsProcessed(state.iterations() * Block * 2);
  }

  constexpr int SmoothCount = 1024;

  void Gauss(benchmark::State& state)
  {
    int const radius = int(state.range(0));
    bool const fft = state.range(1) != 0;
    MSmoothingGauss<float> s(radius);
    s.InitializeFFT(SmoothCount, fft);
    std::vector<float> x = Signal(SmoothCount, 500, 1.0), y(SmoothCount);
    for (auto _ : state)
    {
      s.ProcessSamples(x.data(), y.data(), SmoothCount, fft);
      benchmark::ClobberMemory();
    }
    // Asking for the FFT is not enough for the label: with the switch at 31, the arguments {24, 1}
    // are reported as direct.
    state.SetLabel(fft && radius >= MSmoothingGauss<float>::FFTRadius ? "FFT" : "direct");
    state.SetItemsProcessed(state.iterations() * SmoothCount);
  }

  void FftwPair(benchmark::State& state)
  {
    // Padding adds the radius on both sides and rounds up to a power of two: radius 24 gives 1072
    // and radius 96 gives 1216, so all registered radii end up at 2048.
    int const n = int(std::bit_ceil(unsigned(SmoothCount + 2 * state.range(0))));
    float* data = fftwf_alloc_real(std::size_t(n));
    fftwf_complex* spectrum = fftwf_alloc_complex(std::size_t(n / 2 + 1));
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(n, data, spectrum, FFTW_ESTIMATE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d(n, spectrum, data, FFTW_ESTIMATE);
    std::vector<float> x = Signal(n, 500, 1.0);
    // Filled after planning, an order that would also hold for FFTW planner modes that overwrite
    // the arrays.
    std::copy(x.begin(), x.end(), data);
    for (auto _ : state)
    {
      fftwf_execute(forward);
      // A c2r transform may destroy its input; that does no harm here because the forward
      // transform rewrites the spectrum on each pass.
      fftwf_execute(inverse);
      benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(spectrum);
    fftwf_free(data);
    state.SetLabel("reference: bare FFTW r2c + c2r of the padded size " + std::to_string(n));
    // Counts the 1024 useful values rather than the padded n, so the rate lines up with the one
    // Gauss reports.
    state.SetItemsProcessed(state.iterations() * SmoothCount);
  }

  constexpr int Columns = 256;

  void Spectrogram(benchmark::State& state)
  {
    MAudioBuffer buffer;
    buffer.Create(1, Rate, int(Rate) * 4, 1);
    std::vector<float> x = Signal(buffer.length, 1000, 0.5);
    std::copy(x.begin(), x.end(), buffer.samples[0]);
    MBitmap bitmap(MVector2DT<int>(Columns, 200));
    MAudioBufferSpectrumBitmapGenerator generator;
    generator.SetTaskCount(int(state.range(0)));
    // An inclusive index, hence the minus one.
    generator.lastSample = buffer.length - 1;
    generator.GenerateBitmap(buffer, bitmap); // tasks created, plans made
    for (auto _ : state)
      generator.GenerateBitmap(buffer, bitmap);
    // The label asks the generator for its count, because an argument of 0 does not say how many
    // tasks ran.
    state.SetLabel(std::to_string(generator.GetTaskCount()) + " task(s), FFT 4096, columns/s");
    state.SetItemsProcessed(state.iterations() * Columns);
  }

  void FftwFrames(benchmark::State& state)
  {
    int const n = 4096;
    float* data = fftwf_alloc_real(std::size_t(n));
    fftwf_complex* spectrum = fftwf_alloc_complex(std::size_t(n / 2 + 1));
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(n, data, spectrum, FFTW_ESTIMATE);
    std::vector<float> x = Signal(n, 1000, 0.5);
    for (auto _ : state)
    {
      // One iteration transforms 256 frames, one per bitmap column, so items per second means
      // columns here as in Spectrogram. The copy that loads each frame is part of the measured
      // time.
      for (int c = 0; c < Columns; ++c)
      {
        std::copy(x.begin(), x.end(), data);
        fftwf_execute(forward);
      }
      benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(forward);
    fftwf_free(spectrum);
    fftwf_free(data);
    state.SetLabel("reference: bare FFTW r2c of the same 4096-sample frames, one thread");
    state.SetItemsProcessed(state.iterations() * Columns);
  }
} // namespace

// DenseRange includes both ends, giving eight runs, modes 0 to 7.
BENCHMARK(Merger)->DenseRange(0, 7);
BENCHMARK(PlainMix);
BENCHMARK(AutoGain)->Arg(0)->Arg(64);
BENCHMARK(PlainSumOfSquares);
BENCHMARK(Gauss)->Args({24, 0})->Args({24, 1})->Args({31, 0})->Args({31, 1})->Args({48, 0})->Args({48, 1})
    ->Args({96, 0})->Args({96, 1});
BENCHMARK(FftwPair)->Arg(24)->Arg(31)->Arg(48)->Arg(96);
// Wall-clock time is needed because work done on other threads would not show up in the main
// thread's CPU time.
BENCHMARK(Spectrogram)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(FftwFrames);
