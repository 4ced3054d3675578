// MIDI decoding, expression evaluation and activation functions, each beside its plain reference in the same run:
// ProcessMIDIEvent per event (notes, pedals, controllers, pitch bend; it should stay well below a microsecond)
// beside a plain switch that only decodes the bytes; Get of a 20-node expression tree beside a hand-written
// function of the same formula; every activation kind per element beside a std::tanh loop. The counter
// "allocations" must stay 0 on the audio-path rows.
#include "audio/expressions/MExpression.h"
#include "audio/midi/MMIDI.h"
#include "audio/saturation/MActivations.h"
#include "support/MAllocationCounter.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
  // A realistic block of host MIDI: notes with the sustain pedal, modulation with its fine part, pitch bend.
  std::vector<std::array<char, 3>> Messages()
  {
    std::vector<std::array<char, 3>> m;
    for (int i = 0; i < 16; ++i)
    {
      char note = static_cast<char>(48 + i);
      m.push_back({char(0x90), note, 100});
      m.push_back({char(0xB0), 1, static_cast<char>(i * 8)});
      m.push_back({char(0xB0), 33, static_cast<char>(i)});
      m.push_back({char(0xE0), 0, static_cast<char>(64 + i)});
      m.push_back({char(0xB0), 64, static_cast<char>(i % 2 ? 127 : 0)});
      m.push_back({char(0x80), note, 0});
    }
    return m;
  }

  void BM_ProcessMIDIEvent(benchmark::State& state)
  {
    std::vector<std::array<char, 3>> const messages = Messages();
    MMIDIProcessor processor;
    MAllocationCounter counter;
    for (auto _ : state)
      for (auto const& m : messages)
        benchmark::DoNotOptimize(processor.ProcessMIDIEvent(0, m.data()));
    state.counters["allocations"] = double(counter.GetCount());
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(messages.size()));
  }
  BENCHMARK(BM_ProcessMIDIEvent);

  struct Decoded
  {
    int kind, channel, a, b;
  };

  // The reference: the bytes decoded into a record by a plain switch, with no state, pedals or forwarding.
  Decoded PlainDecode(char const* message)
  {
    unsigned char s = static_cast<unsigned char>(message[0]);
    int d1 = message[1] & 0x7F, d2 = message[2] & 0x7F;
    switch (s & 0xF0)
    {
    case 0x80:
    case 0x90:
      return {(s & 0xF0) == 0x90 && d2 ? 1 : 0, s & 15, d1, d2};
    case 0xB0:
      return {3, s & 15, d1, d2};
    case 0xE0:
      return {4, s & 15, d1 | d2 << 7, 0};
    default:
      return {-1, 0, 0, 0};
    }
  }

  void BM_PlainSwitchDecode(benchmark::State& state)
  {
    std::vector<std::array<char, 3>> const messages = Messages();
    for (auto _ : state)
      for (auto const& m : messages)
        benchmark::DoNotOptimize(PlainDecode(m.data()));
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(messages.size()));
  }
  BENCHMARK(BM_PlainSwitchDecode);

  // 20 nodes: 9 operands and 11 operators.
  char const* const Formula = "(x*2+1)*(x-3)/(x*x+4)-abs(x)+0.5";

  __attribute__((noinline)) double HandWritten(double x)
  {
    return (x * 2 + 1) * (x - 3) / (x * x + 4) - std::fabs(x) + 0.5;
  }

  void BM_ExpressionGet(benchmark::State& state)
  {
    MExpression::Parameters parameters;
    parameters.SetVariableCount(1);
    parameters.SetName(0, "x");
    std::unique_ptr<MExpression::Item> tree = MExpression::ParseUnique(Formula, parameters);
    double x = 0;
    MAllocationCounter counter;
    for (auto _ : state)
    {
      parameters.SetValue(0, x);
      benchmark::DoNotOptimize(tree->Get(parameters));
      x += 0.001;
    }
    state.counters["allocations"] = double(counter.GetCount());
    state.SetItemsProcessed(state.iterations());
  }
  BENCHMARK(BM_ExpressionGet);

  void BM_ExpressionHandWritten(benchmark::State& state)
  {
    double x = 0;
    for (auto _ : state)
    {
      benchmark::DoNotOptimize(HandWritten(x));
      x += 0.001;
    }
    state.SetItemsProcessed(state.iterations());
  }
  BENCHMARK(BM_ExpressionHandWritten);

  std::vector<float> ActivationInputs()
  {
    std::vector<float> v(1024);
    for (int i = 0; i < 1024; ++i)
      v[static_cast<std::size_t>(i)] = (i - 512) / 100.0f;
    return v;
  }

  void BM_Activation(benchmark::State& state, activations::Activation* kind)
  {
    std::vector<float> const source = ActivationInputs();
    std::vector<float> work(source.size());
    for (auto _ : state)
    {
      work = source;
      kind->apply(work.data(), static_cast<long>(work.size()));
      benchmark::DoNotOptimize(work.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(source.size()));
  }
  BENCHMARK_CAPTURE(BM_Activation, Tanh, &activations::_TANH);
  BENCHMARK_CAPTURE(BM_Activation, Hardtanh, &activations::_HARD_TANH);
  BENCHMARK_CAPTURE(BM_Activation, Fasttanh, &activations::_FAST_TANH);
  BENCHMARK_CAPTURE(BM_Activation, ReLU, &activations::_RELU);
  BENCHMARK_CAPTURE(BM_Activation, Sigmoid, &activations::_SIGMOID);

  void BM_StdTanhLoop(benchmark::State& state)
  {
    std::vector<float> const source = ActivationInputs();
    std::vector<float> work(source.size());
    for (auto _ : state)
    {
      work = source;
      for (float& v : work)
        v = std::tanh(v);
      benchmark::DoNotOptimize(work.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(source.size()));
  }
  BENCHMARK(BM_StdTanhLoop);
} // namespace
