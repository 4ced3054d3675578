// Strings: copy, compare and append of 10- to 200-character texts, each beside std::u16string; the formatter
// beside snprintf; texts made in a batch and freed together (a loaded tree's values) beside std::u16string. (The string comparison ignores ASCII case and diacritics; u16string compares code units.)
#include "kernel/strings/MString.h"
#include "kernel/text/MStringFormatter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
  std::string Letters(int n)
  {
    std::string s;
    for (int i = 0; i < n; ++i)
      s.push_back(char('a' + i % 26));
    return s;
  }

  std::u16string Letters16(int n)
  {
    std::string s = Letters(n);
    return std::u16string(s.begin(), s.end());
  }

  void Lengths(benchmark::internal::Benchmark* b)
  {
    for (int n : {10, 30, 59, 60, 100, 200})
      b->Arg(n);
  }

  void Copy_MString(benchmark::State& state)
  {
    MString source(Letters(int(state.range(0))).c_str());
    for (auto _ : state)
    {
      MString copy(source);
      benchmark::DoNotOptimize(copy);
    }
  }

  void Copy_u16string(benchmark::State& state)
  {
    std::u16string source = Letters16(int(state.range(0)));
    for (auto _ : state)
    {
      std::u16string copy(source);
      benchmark::DoNotOptimize(copy);
    }
  }

  void Compare_MString(benchmark::State& state)
  {
    MString a(Letters(int(state.range(0))).c_str());
    MString b(Letters(int(state.range(0))).c_str()); // equal text, separate storage
    for (auto _ : state)
    {
      bool equal = a == b;
      benchmark::DoNotOptimize(equal);
      benchmark::ClobberMemory();
    }
  }

  void Compare_u16string(benchmark::State& state)
  {
    std::u16string a = Letters16(int(state.range(0)));
    std::u16string b = Letters16(int(state.range(0)));
    for (auto _ : state)
    {
      bool equal = a == b;
      benchmark::DoNotOptimize(equal);
      benchmark::ClobberMemory();
    }
  }

  // Builds a text of the given length from 10-character pieces.
  void Append_MString(benchmark::State& state)
  {
    MString piece(Letters(10).c_str());
    int pieces = int(state.range(0)) / 10;
    for (auto _ : state)
    {
      MString s;
      for (int i = 0; i < pieces; ++i)
        s << piece;
      benchmark::DoNotOptimize(s);
    }
  }

  void Append_u16string(benchmark::State& state)
  {
    std::u16string piece = Letters16(10);
    int pieces = int(state.range(0)) / 10;
    for (auto _ : state)
    {
      std::u16string s;
      for (int i = 0; i < pieces; ++i)
        s += piece;
      benchmark::DoNotOptimize(s);
    }
  }

  // 1000 texts of the given length made, then freed: the heap blocks of values as a tree loads and goes away.
  constexpr int BatchSize = 1000;

  void MakeFreeBatch_MString(benchmark::State& state)
  {
    std::u16string text = Letters16(int(state.range(0)));
    std::vector<MString> strings(BatchSize);
    for (auto _ : state)
    {
      for (MString& s : strings)
        s = MString(reinterpret_cast<MChar const*>(text.data()), int(text.size()));
      benchmark::ClobberMemory();
      for (MString& s : strings)
        s = MString();
    }
    state.SetItemsProcessed(state.iterations() * BatchSize);
  }

  void MakeFreeBatch_u16string(benchmark::State& state)
  {
    std::u16string text = Letters16(int(state.range(0)));
    std::vector<std::u16string> strings(BatchSize);
    for (auto _ : state)
    {
      for (std::u16string& s : strings)
        std::u16string(text).swap(s);
      benchmark::ClobberMemory();
      for (std::u16string& s : strings)
        std::u16string().swap(s); // frees the block, as the string's release does
    }
    state.SetItemsProcessed(state.iterations() * BatchSize);
  }

  void Format_MString(benchmark::State& state)
  {
    int i = 0;
    for (auto _ : state)
    {
      MString s = MString::Format("Band {0} at {1.2} Hz").arg(i & 7).arg(440.0 + (i & 63));
      benchmark::DoNotOptimize(s);
      ++i;
    }
  }

  void Format_snprintf(benchmark::State& state)
  {
    int i = 0;
    char buffer[64];
    for (auto _ : state)
    {
      int n = std::snprintf(buffer, sizeof(buffer), "Band %d at %.2f Hz", i & 7, 440.0 + (i & 63));
      benchmark::DoNotOptimize(n);
      benchmark::DoNotOptimize(buffer);
      ++i;
    }
  }
} // namespace

BENCHMARK(Copy_MString)->Apply(Lengths);
BENCHMARK(Copy_u16string)->Apply(Lengths);
BENCHMARK(Compare_MString)->Apply(Lengths);
BENCHMARK(Compare_u16string)->Apply(Lengths);
BENCHMARK(Append_MString)->Apply(Lengths);
BENCHMARK(Append_u16string)->Apply(Lengths);
BENCHMARK(MakeFreeBatch_MString)->Apply(Lengths);
BENCHMARK(MakeFreeBatch_u16string)->Apply(Lengths);
BENCHMARK(Format_MString);
BENCHMARK(Format_snprintf);
