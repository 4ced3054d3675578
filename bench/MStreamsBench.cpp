// zlib streams over 10 MB of state-like bytes, beside zlib's own one-call compress2 and uncompress on the same bytes
// at the same level (9, which quality 100 gives). The stream works in 4096-byte pieces and, with scrambling on,
// passes every compressed piece through the byte scrambler.
#include "MCompressionBenchSupport.h"
#include "data/streams/MMemoryStream.h"
#include "data/streams/MZLibStream.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>
#include <zlib.h>

namespace
{
  // Decimal megabytes: 10,000,000 bytes. The decompression buffers have exactly this size, and the
  // read loop below takes reaching it as the end of the stream.
  constexpr std::size_t DataSize = 10 * 1000 * 1000;
  using namespace MCompressionBench;

  // Built on the first call and kept for the process, so every benchmark works on the same bytes.
  // The callers fetch it before their timed loops start.
  std::string const& Data()
  {
    static std::string const data = MakeData(DataSize);
    return data;
  }

  std::vector<unsigned char> const& Compressed()
  {
    static std::vector<unsigned char> const compressed = [] {
      std::string const& data = Data();
      // compressBound is the worst case for this input length, so compress2 cannot run out of
      // room. `size` goes in as the capacity and comes back as the length written, which the
      // resize then cuts to.
      uLongf size = compressBound(uLong(data.size()));
      std::vector<unsigned char> out(size);
      compress2(out.data(), &size, reinterpret_cast<Bytef const*>(data.data()), uLong(data.size()), 9);
      out.resize(size);
      return out;
    }();
    return compressed;
  }

  // compress2 knows nothing of scrambling, so the input for the scrambled read has to be written
  // by MZLibStream itself, with the same flag and quality that the reader sets.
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
      // Copied only after Finalize and Close, so the end of the compressed data is included. The
      // copy is needed because `out` dies with this lambda.
      return std::vector<unsigned char>(out.GetData(), out.GetData() + out.GetSize());
    }();
    return compressed;
  }

  void Compress_MZLibStream(benchmark::State& state, bool scramble)
  {
    std::string const& data = Data();
    CompressInPieces<MZLibStream>(state, data, static_cast<long long>(compressBound(uLong(data.size()))),
                                  [scramble](MZLibStream& z) { z.SetScramble(scramble); });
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
    Compress2(state, Data());
  }

  // `scramble` must match the way `compressed` was written. The output buffer is allocated once,
  // outside the timing, while setting up and closing the stream object is timed in every
  // iteration.
  void Decompress_MZLibStream(benchmark::State& state, std::vector<unsigned char> const& compressed, bool scramble)
  {
    std::vector<unsigned char> out(DataSize);
    MMemoryStream in;
    in.Attach(const_cast<unsigned char*>(compressed.data()), static_cast<long long>(compressed.size()));
    for (auto _ : state)
    {
      // The previous iteration left the position behind the data it read; without the rewind a
      // second pass would not start at the stream's head.
      in.Seek(0, MStream::FromStart);
      MZLibStream z;
      z.SetScramble(scramble);
      z.Reset(&in, 0, 100);
      long long total = 0;
      for (;;)
      {
        // The request is capped at the room left in `out`. With 4096-byte pieces, 10,000,000 bytes
        // are 2441 full reads (9,998,336 bytes) and a last one of 1664, which ends the loop by
        // being short. The test on the total ends it without an extra empty read if the size ever
        // becomes a multiple of the piece.
        long long n = z.Read(out.data() + total, std::min<long long>(Piece, static_cast<long long>(DataSize) - total));
        total += n;
        if (n < Piece || total == static_cast<long long>(DataSize))
          break;
      }
      z.Close();
      benchmark::DoNotOptimize(out.data());
    }
    // Counts uncompressed bytes, so the rate can be compared with the uncompress benchmark
    // whatever the compressed length is.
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
      // Set anew in each iteration, because uncompress reads it as the capacity and overwrites it
      // with the length produced.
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
