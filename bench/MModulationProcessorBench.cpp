// The modulation processor's per-sample path (GenerateModulation) at 32, 128 and 512 samples: one row with one
// streamed source, four rows of four items with mixed ops and transformations, and one streamed source with analog
// drift; each beside a plain -O3 scalar loop of the same arithmetic (MModulationProcessorPlain.cpp), in samples
// per second, with the slowest block of the run as the counter "worst_ns".

#include "MModulationProcessorPlain.h"
#include "parameters/MParameterDouble.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/modulation/MModulationManager.h"
#include "plugin/modulation/MModulationProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
  // A source that is either one fixed value or a ramp. `Value` plays no part in a ramp's stream,
  // which comes from the same FillRamp formula as the plain loops.
  struct Source : MModulationSource
  {
    Source(char const* name, double value, bool ramp, bool inverse = false) : Value(value), IsRamp(ramp), Inverse(inverse)
    {
      Name = MStringT<60>(name);
      if (!ramp)
        SourceFlags = Constant;
    }
    // Must agree with the flag set in the constructor; both follow from the same ramp argument.
    bool IsConstantForBlock(MVoiceInfo const&, void*, int) const noexcept override { return !IsRamp; }
    double GetValueForBlock(MVoiceInfo const&, void*, MParameter*, int, bool) const noexcept override { return Value; }
    void GenerateStream(MVoiceInfo const&, void*, MParameter*, float* out, int count) const noexcept override
    {
      ModulationPlain::FillRamp(out, count, Inverse);
    }
    double Value;
    bool IsRamp, Inverse;
  };

  enum Kind
  {
    OneByOne,
    FourByFour,
    Drift
  };

  // Builds one complete processor per benchmark run. Voice points at Records and Processor points
  // to the processor obtained from Target, so a copied Setup would still refer to the original's
  // members.
  struct Setup
  {
    explicit Setup(Kind kind) : Constant("Constant", 0.4, false), Up("Up", 0.0, true), Down("Down", 0.0, true, true)
    {
      // The order fixes the source indices: 0 is the constant, 1 the rising ramp, 2 the falling
      // one. The `src` values below and the array in the plain FourByFour rely on it.
      Manager.AddSource(Constant);
      Manager.AddSource(Up);
      Manager.AddSource(Down);
      for (int s = 0; s < 3; ++s)
        Records.SetActive(s, true);
      // 512 matches the largest block registered at the end; keep the two in step.
      Records.Reserve(16, 512);
      Voice.ModulationVoice = &Records;
      Voice.Random = 0x123456789ull;
      Target.SetD(&Host, "Target", "target", "");
      Target.EnableModulation(Manager);
      // A reference cast throws std::bad_cast for another processor type instead of yielding null.
      auto& p = dynamic_cast<MModulationProcessor&>(*Target.GetModulationProcessor());
      auto& data = p.GetData();
      p.GetDepth().SetParameterProcessing(0.95); // depth 0.9
      if (kind == FourByFour)
      {
        p.SourceCount = 4;
        for (int row = 0; row < 4; ++row)
        {
          p.RowItemCounts[row] = 4;
          for (int k = 0; k < 4; ++k)
          {
            auto& item = data.Rows[row][k];
            // Row 1, for example, gets sources 1, 2, 0, 1 and ops 1, 2, 3, 4. The plain loop
            // repeats these formulas, along with the inverted third item and the 0.2 to 0.8
            // mapping of the fourth, so change both sides together.
            item.src = (row + k) % 3;
            item.op = (row + k) % 5;
            item.x.SetEditedAndProcessing(0.5);
            item.invert = k == 2;
            if (k == 3)
            {
              item.CreateTransformation();
              item.Transformation->AddEnvelopePoints(0.2, 0.8);
              item.TransformationEnabled = true;
            }
          }
        }
        p.OutputTransformation.AddEnvelopePoints(0.2, 0.8);
        p.TransformationEnabled = true;
      }
      else
      {
        p.SourceCount = 1;
        p.RowItemCounts[0] = 1;
        // Source 1 at 0.8 is the counterpart of the plain loop's a0 of 0.8.
        data.Rows[0][0].src = 1;
        data.Rows[0][0].x.SetEditedAndProcessing(0.8);
      }
      if (kind == Drift)
      {
        Manager.AnalogDrift = true;
        Manager.AnalogDriftSpeed = 0.5;
        Manager.SampleRate = 48000.0;
        p.GetAnalogDrift().SetEditedAndProcessing(0.3);
      }
      Processor = &p;
    }
    // Members are destroyed in reverse order, so Target goes before the Manager, Records and Host
    // it was set up with.
    MAudioPlugin Host{MPluginCreateParams("BenchModulation", "")};
    Source Constant, Up, Down;
    MModulationManager Manager;
    MModulationManagerVoice Records{3};
    MVoiceInfo Voice;
    MParameterDoubleT<MValuePercents> Target;
    MModulationProcessor* Processor = nullptr;
  };

  void Finish(benchmark::State& state, int n, double worst)
  {
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["worst_ns"] = worst;
  }

  // Shared by both sides, so each pays the same refill and clock overhead. That overhead counts in
  // the benchmark's own time but not in worst_ns, which brackets only the block.
  template<class Block>
  void Run(benchmark::State& state, int n, std::vector<float>& positions, Block&& block)
  {
    double worst = 0.0;
    for (auto _ : state)
    {
      // The blocks add to what the buffer holds; without the refill, positions would carry over
      // from one iteration to the next.
      std::fill(positions.begin(), positions.end(), 0.3f);
      auto const start = std::chrono::steady_clock::now();
      block();
      auto const end = std::chrono::steady_clock::now();
      worst = std::max(worst, std::chrono::duration<double, std::nano>(end - start).count());
      benchmark::DoNotOptimize(positions.data());
      benchmark::ClobberMemory();
    }
    Finish(state, n, worst);
  }

  void BM_Processor(benchmark::State& state, Kind kind)
  {
    int const n = int(state.range(0));
    Setup s(kind);
    std::vector<float> positions(static_cast<std::size_t>(n));
    // BeginBlock runs inside the timed part, before the generation, as the plain loops likewise
    // compute their ramps within each call.
    Run(state, n, positions, [&] {
      s.Records.BeginBlock();
      s.Processor->GenerateModulation(s.Voice, positions.data(), n);
    });
  }

  void BM_PlainLoop(benchmark::State& state, Kind kind)
  {
    int const n = int(state.range(0));
    std::vector<float> positions(static_cast<std::size_t>(n));
    // Points, phase and random live outside the lambda and are captured by reference, so the drift
    // curve continues from block to block.
    float points[4] = {0.2f, 0.4f, 0.6f, 0.5f};
    double phase = 0.0;
    unsigned long long random = 0x123456789ull;
    // About 8.33e-5 per sample: a new drift point falls due every 12000 samples, so most
    // 512-sample blocks draw none.
    double const step = 2.0 * 2.0 / 48000.0;
    Run(state, n, positions, [&] {
      if (kind == OneByOne)
        ModulationPlain::OneStream(positions.data(), n, 0.8f, 0.9f);
      else if (kind == FourByFour)
        ModulationPlain::FourByFour(positions.data(), n, 0.9f);
      else
        ModulationPlain::OneStreamWithDrift(positions.data(), n, points, phase, step, 0.3f, random);
    });
  }
} // namespace

// Each processor row is followed by its plain loop under the same case name and sizes, which lets
// the results be read in pairs.
BENCHMARK_CAPTURE(BM_Processor, OneRowOneStream, OneByOne)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK_CAPTURE(BM_PlainLoop, OneRowOneStream, OneByOne)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK_CAPTURE(BM_Processor, FourByFourMixed, FourByFour)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK_CAPTURE(BM_PlainLoop, FourByFourMixed, FourByFour)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK_CAPTURE(BM_Processor, OneStreamWithDrift, Drift)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK_CAPTURE(BM_PlainLoop, OneStreamWithDrift, Drift)->Arg(32)->Arg(128)->Arg(512);
