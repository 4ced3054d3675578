// Work of the signal generator off the audio path: one analysis of one second of a recorded tone (analysis runs on
// the GUI thread) beside the FFT pitch detector alone over the same second, and a save and load of a generator
// with a custom sample (storage runs on state calls) beside SaveMBX and LoadMBX of the same tree, in one run; with
// bare FFTW transforms of the detector's frames and two copies of the saved bytes as the outside floors.

#include "audio/generators/MOscillator.h"
#include "audio/pitch/MPitchDetector.h"
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"

#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace
{
  constexpr double Rate = 48000.0;

  std::vector<float> const& Second()
  {
    static std::vector<float> const tone = [] {
      std::vector<float> x(48000);
      for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = float(0.5 * std::sin(2 * std::numbers::pi * 220.0 * double(i) / Rate) +
                     0.2 * std::sin(2 * std::numbers::pi * 440.0 * double(i) / Rate));
      return x;
    }();
    return tone;
  }

  void BM_AnalyzeSample_OneSecond(benchmark::State& state)
  {
    MOscillator osc;
    osc.Generator.Sample.Create(1, Rate, 48000, 0);
    std::copy(Second().begin(), Second().end(), osc.Generator.Sample.samples[0]);
    osc.Generator.SamplePosition = 0.0;
    for (auto _ : state)
    {
      osc.HarmonicGeneratorAnalyzeSample();
      benchmark::DoNotOptimize(osc.Generator.SampleMagnitudes[0]);
    }
    if (!osc.Generator.SampleAvailable)
      state.SkipWithError("the analysis failed");
    MEventProcessor::Global.ExecuteEvents();
  }

  void BM_PitchDetectorFFT_OneSecond(benchmark::State& state)
  {
    MPitchDetectorFFT detector;
    detector.OverlapRatio = 0.5;
    detector.Detector.MinimumFrequency = 20.0;
    detector.Size = 4096;
    detector.Detector.SampleRate = Rate;
    for (auto _ : state)
    {
      detector.Actualise();
      detector.Process(Second().data(), int(Second().size()));
      benchmark::DoNotOptimize(detector.Detector.Pitch);
    }
  }

  void Prepare(MOscillator& osc)
  {
    osc.Normal.CustomSamplePresent = true;
    for (int n = 0; n < MOscillator::PeriodSize; ++n)
      osc.Normal.CustomSample[n] = float(std::sin(2 * std::numbers::pi * 3 * n / MOscillator::PeriodSize));
    osc.EditedNormal.value = 7.5;
    osc.EditedNormal.Skew = 0.25;
    osc.EditedNormal.StepItems[3] = 0.5;
  }

  void BM_GeneratorSaveAndLoad(benchmark::State& state)
  {
    MOscillator osc;
    Prepare(osc);
    for (auto _ : state)
    {
      MXmlItem item("Osc");
      osc.SavePreset(item);
      osc.LoadPreset(item);
      benchmark::DoNotOptimize(osc.PeriodBuffer[100]);
    }
    MEventProcessor::Global.ExecuteEvents();
  }

  void BM_SaveMBXAndLoadMBX_SameTree(benchmark::State& state)
  {
    MOscillator osc;
    Prepare(osc);
    MXmlItem tree("Osc");
    osc.SavePreset(tree);
    for (auto _ : state)
    {
      MMemoryStream stream;
      tree.SaveMBX(stream, 0);
      stream.Seek(0, MStream::FromStart);
      MXmlItem back;
      back.LoadMBX(stream);
      benchmark::DoNotOptimize(back.GetSubItemCount());
    }
    MEventProcessor::Global.ExecuteEvents();
  }

  // The outside floors: bare FFTW forward and inverse real transforms of 4096 points at the detector's overlap over
  // the same second, and two copies of the generator's saved bytes (out and back in).
  void BM_FFTW_4096_Frames_OneSecond(benchmark::State& state)
  {
    constexpr int Size = 4096;
    float* in = fftwf_alloc_real(Size);
    fftwf_complex* spectrum = fftwf_alloc_complex(Size / 2 + 1);
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(Size, in, spectrum, FFTW_ESTIMATE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d(Size, spectrum, in, FFTW_ESTIMATE);
    std::vector<float> const& x = Second();
    for (auto _ : state)
      for (std::size_t start = 0; start + Size <= x.size(); start += Size / 2)
      {
        std::copy(x.begin() + std::ptrdiff_t(start), x.begin() + std::ptrdiff_t(start + Size), in);
        fftwf_execute(forward);
        for (int k = 0; k <= Size / 2; ++k)
        {
          spectrum[k][0] = spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
          spectrum[k][1] = 0.0f;
        }
        fftwf_execute(inverse);
        benchmark::DoNotOptimize(in[1]);
      }
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(spectrum);
    fftwf_free(in);
  }

  void BM_MemcpyOfTheSavedBytes(benchmark::State& state)
  {
    MOscillator osc;
    Prepare(osc);
    MXmlItem tree("Osc");
    osc.SavePreset(tree);
    MMemoryStream stream;
    tree.SaveMBX(stream, 0);
    std::vector<unsigned char> const saved(stream.GetData(), stream.GetData() + stream.GetSize());
    std::vector<unsigned char> out(saved.size()), back(saved.size());
    for (auto _ : state)
    {
      std::memcpy(out.data(), saved.data(), saved.size());
      benchmark::ClobberMemory();
      std::memcpy(back.data(), out.data(), out.size());
      benchmark::DoNotOptimize(back.data());
    }
    state.counters["bytes"] = double(saved.size());
    MEventProcessor::Global.ExecuteEvents();
  }
}

BENCHMARK(BM_AnalyzeSample_OneSecond)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PitchDetectorFFT_OneSecond)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FFTW_4096_Frames_OneSecond)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GeneratorSaveAndLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveMBXAndLoadMBX_SameTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyOfTheSavedBytes)->Unit(benchmark::kMicrosecond);
