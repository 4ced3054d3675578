#pragma once

// Shared bits of the compression stream benchmarks: the state-like input, the stream written in 64 KiB pieces and
// zlib's one-call compress2 as the reference beside it.

#include "data/streams/MMemoryStream.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>
#include <zlib.h>

namespace MCompressionBench
{
  constexpr long long Piece = 65536;

  /// XML-like text mixed with noise: compresses about as well as stored settings do.
  inline std::string MakeData(std::size_t size)
  {
    static char const* const words[] = {"<item name=\"", "\" value=\"", "0.125", "\"/>\n", "Gain", "Panorama",
                                        "Reverb", "Band"};
    std::string out;
    out.reserve(size + 16);
    unsigned state = 12345;
    while (out.size() < size)
    {
      state = state * 1664525u + 1013904223u;
      if ((state >> 28) < 3)
        out.push_back(char(state >> 8));
      else
        out += words[(state >> 16) % 8];
    }
    out.resize(size);
    return out;
  }

  /// Compresses `data` at quality 100 through a fresh Stream per iteration, set up by `setup(stream)`, written in
  /// pieces of 64 KiB into a memory stream of `room` bytes reserved up front (no growth inside the loop).
  template<class Stream, class Setup>
  void CompressInPieces(benchmark::State& state, std::string const& data, long long room, Setup setup)
  {
    MMemoryStream out;
    out.SetSize(room);
    for (auto _ : state)
    {
      out.SetSize(0);
      Stream z;
      setup(z);
      z.Reset(&out, 1, 100);
      for (std::size_t at = 0; at < data.size(); at += Piece)
        z.Write(data.data() + at, std::min<long long>(Piece, static_cast<long long>(data.size() - at)));
      z.Finalize();
      z.Close();
      benchmark::DoNotOptimize(out.GetData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = double(out.GetSize()) / double(data.size());
  }

  /// zlib's compress2 at level 9 over `data`, the reference beside the streams.
  inline void Compress2(benchmark::State& state, std::string const& data)
  {
    std::vector<unsigned char> out(compressBound(uLong(data.size())));
    uLongf size = 0;
    for (auto _ : state)
    {
      size = uLongf(out.size());
      compress2(out.data(), &size, reinterpret_cast<Bytef const*>(data.data()), uLong(data.size()), 9);
      benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = double(size) / double(data.size());
  }
} // namespace MCompressionBench
