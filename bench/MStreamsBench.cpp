// zlib streams over 10 MB of state-like bytes, beside zlib's own one-call compress2 and uncompress on the same bytes
// at the same level (9, which quality 100 gives). The stream works in 4096-byte pieces and, with scrambling on,
// passes every compressed piece through the byte scrambler.
#include "data/MMemoryStream.h"
#include "data/MZLibStream.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>
#include <zlib.h>

namespace
{
  constexpr std::size_t DataSize = 10 * 1000 * 1000;
  constexpr long long Piece = 65536;

  // XML-like text mixed with noise: compresses about as well as stored settings do.
  std::string const& Data()
  {
    static std::string const data = [] {
      static char const* const words[] = {"<item name=\"", "\" value=\"", "0.125", "\"/>\n", "Gain", "Panorama",
                                          "Reverb", "Band"};
      std::string out;
      out.reserve(DataSize);
      unsigned state = 12345;
      while (out.size() < DataSize)
      {
        state = state * 1664525u + 1013904223u;
        if ((state >> 28) < 3)
          out.push_back(char(state >> 8));
        else
          out += words[(state >> 16) % 8];
      }
      out.resize(DataSize);
      return out;
    }();
    return data;
  }

  std::vector<unsigned char> const& Compressed()
  {
    static std::vector<unsigned char> const compressed = [] {
      std::string const& data = Data();
      uLongf size = compressBound(uLong(data.size()));
      std::vector<unsigned char> out(size);
      compress2(out.data(), &size, reinterpret_cast<Bytef const*>(data.data()), uLong(data.size()), 9);
      out.resize(size);
      return out;
    }();
    return compressed;
  }

  std::vector<unsigned char> const& CompressedScrambled()
  {
    static std::vector<unsigned char> const compressed = [] {
      MMemoryStream out;
      MZLibStream z;
      z.SetScramble(1);
      z.Reset(&out, 1, 100);
      z.Write(Data().data(), static_cast<long long>(Data().size()));
      z.Finalize();
      z.Close();
      return std::vector<unsigned char>(out.GetData(), out.GetData() + out.GetSize());
    }();
    return compressed;
  }

  void Compress_MZLibStream(benchmark::State& state, bool scramble)
  {
    std::string const& data = Data();
    MMemoryStream out;
    out.SetSize(static_cast<long long>(compressBound(uLong(data.size())))); // no growth inside the loop
    for (auto _ : state)
    {
      out.SetSize(0);
      MZLibStream z;
      z.SetScramble(scramble);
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

  void ZLibCompress_MZLibStream(benchmark::State& state)
  {
    Compress_MZLibStream(state, false);
  }

  void ZLibCompress_MZLibStreamScrambled(benchmark::State& state)
  {
    Compress_MZLibStream(state, true);
  }

  void ZLibCompress_compress2(benchmark::State& state)
  {
    std::string const& data = Data();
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

  void Decompress_MZLibStream(benchmark::State& state, std::vector<unsigned char> const& compressed, bool scramble)
  {
    std::vector<unsigned char> out(DataSize);
    MMemoryStream in;
    in.Attach(const_cast<unsigned char*>(compressed.data()), static_cast<long long>(compressed.size()));
    for (auto _ : state)
    {
      in.Seek(0, MStream::FromStart);
      MZLibStream z;
      z.SetScramble(scramble);
      z.Reset(&in, 0, 100);
      long long total = 0;
      for (;;)
      {
        long long n = z.Read(out.data() + total, std::min<long long>(Piece, static_cast<long long>(DataSize) - total));
        total += n;
        if (n < Piece || total == static_cast<long long>(DataSize))
          break;
      }
      z.Close();
      benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * DataSize));
  }

  void ZLibDecompress_MZLibStream(benchmark::State& state)
  {
    Decompress_MZLibStream(state, Compressed(), false);
  }

  void ZLibDecompress_MZLibStreamScrambled(benchmark::State& state)
  {
    Decompress_MZLibStream(state, CompressedScrambled(), true);
  }

  void ZLibDecompress_uncompress(benchmark::State& state)
  {
    std::vector<unsigned char> const& compressed = Compressed();
    std::vector<unsigned char> out(DataSize);
    for (auto _ : state)
    {
      uLongf size = uLongf(out.size());
      uncompress(out.data(), &size, compressed.data(), uLong(compressed.size()));
      benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * DataSize));
  }
} // namespace

BENCHMARK(ZLibCompress_MZLibStream)->Unit(benchmark::kMillisecond);
BENCHMARK(ZLibCompress_MZLibStreamScrambled)->Unit(benchmark::kMillisecond);
BENCHMARK(ZLibCompress_compress2)->Unit(benchmark::kMillisecond);
BENCHMARK(ZLibDecompress_MZLibStream)->Unit(benchmark::kMillisecond);
BENCHMARK(ZLibDecompress_MZLibStreamScrambled)->Unit(benchmark::kMillisecond);
BENCHMARK(ZLibDecompress_uncompress)->Unit(benchmark::kMillisecond);
