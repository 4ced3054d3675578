// Work of the signal generator off the audio path: one analysis of one second of a recorded tone (analysis runs on
// the GUI thread) beside the FFT pitch detector alone over the same second, and a save and load of a generator
// with a custom sample (storage runs on state calls) beside SaveMBX and LoadMBX of the same tree, in one run.

#include "audio/MOscillator.h"
#include "audio/MPitchDetector.h"
#include "data/MMemoryStream.h"
#include "data/MXmlItem.h"
#include "data/MXmlStore.h"

#include <benchmark/benchmark.h>

#include <cmath>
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
}

BENCHMARK(BM_AnalyzeSample_OneSecond)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PitchDetectorFFT_OneSecond)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GeneratorSaveAndLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveMBXAndLoadMBX_SameTree)->Unit(benchmark::kMicrosecond);
