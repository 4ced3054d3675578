// The compression streams beside the libraries' own one-call functions on the same bytes in the same run: zlib
// inflation (MZLibStream read in 64 KiB pieces against uncompress), zlib (MZLibStream at quality 100 against
// compress2 at level 9) and bzip2 (MBZIPStream at quality 100 against
// BZ2_bzBuffToBuffCompress at block size 9, work factor 30) over 1, 8 and 64 MiB written in 64 KiB pieces; the
// overhead target is under 5 %. Then ReadLine over a 1 MiB text file through MFileStream (read-ahead), through the
// file stream without it (the base's one Read per byte), through MStdFileStream (the handle's buffer) and over the
// same bytes in an MMemoryStream, beside an fgets loop; the target is at least half of fgets.
// The rows *BesideReference time ours and the reference in turn in one benchmark and print "ratio" (reference time ÷
// ours) beside "goal": inflation at 1, 8 and 64 MiB (goal 0.97) read in 64 KiB pieces (InflateBesideUncompress)
// and in one read of the whole output (InflateWholeBesideUncompress), ReadLine through the three streams (goal 0.9).
// InflatePiecesFloor adds bare zlib called in the same 64 KiB pieces, the floor of a pieced read. The inflation rows
// take the median batch of turns of each (their "ratio_total" is of the plain sums).
#include "MCompressionBenchSupport.h"
#include "MReferenceTiming.h"
#include "data/streams/MBZIPStream.h"
#include "data/streams/MFileStream.h"
#include "data/streams/MMemoryStream.h"
#include "data/streams/MStdFileStream.h"
#include "data/streams/MZLibStream.h"
#include "kernel/strings/MStringUtf8.h"

#include <benchmark/benchmark.h>

#include <bzlib.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace
{
  using namespace MCompressionBench;

  std::string const& Data(long long mebibytes)
  {
    static std::map<long long, std::string> cache;
    auto found = cache.find(mebibytes);
    if (found == cache.end())
      found = cache.emplace(mebibytes, MakeData(std::size_t(mebibytes) << 20)).first;
    return found->second;
  }

  template<class Stream>
  void CompressStream(benchmark::State& state)
  {
    std::string const& data = Data(state.range(0));
    CompressInPieces<Stream>(state, data, static_cast<long long>(data.size()) + (1 << 20), [](Stream&) {});
  }

  void Zlib_MZLibStream(benchmark::State& state)
  {
    CompressStream<MZLibStream>(state);
  }

  void Zlib_compress2(benchmark::State& state)
  {
    Compress2(state, Data(state.range(0)));
  }

  // The data of each size compressed once by compress2 at level 9, as the stream writes it.
  std::vector<unsigned char> const& Compressed(long long mebibytes)
  {
    static std::map<long long, std::vector<unsigned char>> cache;
    auto found = cache.find(mebibytes);
    if (found == cache.end())
    {
      std::string const& data = Data(mebibytes);
      uLongf size = compressBound(uLong(data.size()));
      std::vector<unsigned char> out(size);
      compress2(out.data(), &size, reinterpret_cast<Bytef const*>(data.data()), uLong(data.size()), 9);
      out.resize(size);
      found = cache.emplace(mebibytes, std::move(out)).first;
    }
    return found->second;
  }

  /// Inflates the stream from its start into `out` in reads of `piece` bytes (at most size + 1 in all, so an
  /// overlong stream shows); returns how many bytes came out.
  long long InflatePieces(MMemoryStream& in, std::vector<unsigned char>& out, long long size, long long piece = Piece)
  {
    in.Seek(0, MStream::FromStart);
    MZLibStream z;
    z.Reset(&in, 0, 100);
    long long total = 0;
    for (long long n; (n = z.Read(out.data() + total, std::min(piece, size + 1 - total))) > 0;)
      total += n;
    z.Close();
    benchmark::DoNotOptimize(out.data());
    return total;
  }

  // Read back in 64 KiB pieces from a memory stream over the compressed bytes, as the loaders read.
  void Inflate_MZLibStream(benchmark::State& state)
  {
    std::vector<unsigned char> const& compressed = Compressed(state.range(0));
    long long const size = static_cast<long long>(Data(state.range(0)).size());
    std::vector<unsigned char> out(std::size_t(size) + 1);
    MMemoryStream in;
    in.Attach(const_cast<unsigned char*>(compressed.data()), static_cast<long long>(compressed.size()));
    long long total = 0;
    for (auto _ : state)
      total = InflatePieces(in, out, size);
    if (total != size)
      state.SkipWithError("wrong inflated size");
    state.SetBytesProcessed(state.iterations() * size);
  }

  void Inflate_uncompress(benchmark::State& state)
  {
    std::vector<unsigned char> const& compressed = Compressed(state.range(0));
    std::vector<unsigned char> out(Data(state.range(0)).size());
    for (auto _ : state)
    {
      uLongf size = uLongf(out.size());
      uncompress(out.data(), &size, compressed.data(), uLong(compressed.size()));
      benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
  }

  void Bzip2_MBZIPStream(benchmark::State& state)
  {
    CompressStream<MBZIPStream>(state);
  }

  void Bzip2_BZ2_bzBuffToBuffCompress(benchmark::State& state)
  {
    std::string const& data = Data(state.range(0));
    std::vector<char> out(data.size() + data.size() / 100 + 600);
    unsigned size = 0;
    for (auto _ : state)
    {
      size = unsigned(out.size());
      BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()), unsigned(data.size()), 9, 0, 30);
      benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = double(size) / double(data.size());
  }

  // A 1 MiB text file of lines from 0 to 120 bytes, written once.
  std::string const& TextFile()
  {
    static std::string const path = [] {
      char name[] = "/tmp/vh-bench-lines-XXXXXX";
      int fd = ::mkstemp(name);
      std::string text;
      unsigned state = 7;
      while (text.size() < (1u << 20))
      {
        state = state * 1664525u + 1013904223u;
        text.append((state >> 16) % 121, char('a' + (state >> 8) % 26));
        text += '\n';
      }
      text.resize(1u << 20);
      (void)!::write(fd, text.data(), text.size());
      ::close(fd);
      std::atexit([] { std::remove(TextFile().c_str()); });
      return std::string(name);
    }();
    return path;
  }

  template<class Stream>
  void ReadLines(benchmark::State& state)
  {
    MString path = MStringDetail::DecodeUtf8Lenient(TextFile().data(), TextFile().size());
    long long lines = 0;
    for (auto _ : state)
    {
      Stream in;
      in.Open(path, MSet<unsigned char>{0});
      MString line;
      lines = 0;
      while (in.ReadLine(line))
        ++lines;
      benchmark::DoNotOptimize(line);
    }
    state.SetBytesProcessed(state.iterations() * (1LL << 20));
    state.counters["lines"] = double(lines);
  }

  void ReadLine_MFileStream(benchmark::State& state)
  {
    ReadLines<MFileStream>(state);
  }

  // The file stream without its read-ahead: the base's line reading, one Read (one system call) per byte.
  class ByteReadFileStream : public MFileStream
  {
  public:
    int ReadLineToBuffer(char* buffer, long long size) override { return MStream::ReadLineToBuffer(buffer, size); }

  protected:
    bool PeekLineBytes(unsigned char const*&, long long&) override { return false; }
  };

  void ReadLine_MFileStreamBaseByteReads(benchmark::State& state)
  {
    ReadLines<ByteReadFileStream>(state);
  }

  void ReadLine_MStdFileStream(benchmark::State& state)
  {
    ReadLines<MStdFileStream>(state);
  }

  void ReadLine_MMemoryStream(benchmark::State& state)
  {
    std::string bytes;
    {
      std::FILE* in = std::fopen(TextFile().c_str(), "rb");
      bytes.resize(1u << 20);
      bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
      std::fclose(in);
    }
    long long lines = 0;
    for (auto _ : state)
    {
      MMemoryStream in;
      in.Attach(bytes.data(), static_cast<long long>(bytes.size()));
      MString line;
      lines = 0;
      while (in.ReadLine(line))
        ++lines;
      benchmark::DoNotOptimize(line);
    }
    state.SetBytesProcessed(state.iterations() * (1LL << 20));
    state.counters["lines"] = double(lines);
  }

  void ReadLine_fgets(benchmark::State& state)
  {
    long long lines = 0;
    char buffer[256];
    for (auto _ : state)
    {
      std::FILE* in = std::fopen(TextFile().c_str(), "rb");
      lines = 0;
      while (std::fgets(buffer, sizeof buffer, in))
        ++lines;
      std::fclose(in);
      benchmark::DoNotOptimize(buffer);
    }
    state.SetBytesProcessed(state.iterations() * (1LL << 20));
    state.counters["lines"] = double(lines);
  }
} // namespace

namespace
{
  // `piece` is the read size: Piece as the variant and library loaders read, or the whole output in one read as
  // the image loader reads its pixels.
  void InflateReadsBesideUncompress(benchmark::State& state, long long piece)
  {
    std::vector<unsigned char> const& compressed = Compressed(state.range(0));
    long long const size = static_cast<long long>(Data(state.range(0)).size());
    std::vector<unsigned char> out(std::size_t(size) + 1);
    std::vector<unsigned char> reference(static_cast<std::size_t>(size));
    MMemoryStream in;
    in.Attach(const_cast<unsigned char*>(compressed.data()), static_cast<long long>(compressed.size()));
    long long total = 0;
    auto const seconds = MBench::TimeInTurnSteady(
      state,
      [&] { total = InflatePieces(in, out, size, piece); },
      [&] {
        uLongf length = uLongf(reference.size());
        uncompress(reference.data(), &length, compressed.data(), uLong(compressed.size()));
        benchmark::DoNotOptimize(reference.data());
      });
    if (total != size)
      state.SkipWithError("wrong inflated size");
    MBench::ReportSteadyBeside(state, seconds, 0, "ours_ns", 1, "uncompress_ns", double(size), 0.97);
    state.SetBytesProcessed(state.iterations() * size);
  }

  void InflateBesideUncompress(benchmark::State& state)
  {
    InflateReadsBesideUncompress(state, Piece);
  }

  void InflateWholeBesideUncompress(benchmark::State& state)
  {
    InflateReadsBesideUncompress(state, static_cast<long long>(Data(state.range(0)).size()) + 1);
  }

  /// Bare zlib inflating `compressed` into `out` in pieces of Piece bytes, called as the stream calls it.
  long long InflateZlibPieces(std::vector<unsigned char> const& compressed, std::vector<unsigned char>& out,
                              long long size)
  {
    z_stream z{};
    inflateInit(&z);
    z.next_in = const_cast<unsigned char*>(compressed.data());
    z.avail_in = unsigned(compressed.size());
    long long total = 0;
    for (;;)
    {
      z.next_out = out.data() + total;
      z.avail_out = unsigned(std::min(Piece, size + 1 - total));
      unsigned const room = z.avail_out;
      int const result = inflate(&z, Z_SYNC_FLUSH);
      total += room - z.avail_out;
      if (result != Z_OK)
        break;
    }
    inflateEnd(&z);
    benchmark::DoNotOptimize(out.data());
    return total;
  }

  // The floor of reading in 64 KiB pieces: the stream, bare zlib called the same way and uncompress in turn.
  // "pieces_ratio" is uncompress ÷ bare pieces (what zlib itself gives up per call), "ours_over_pieces" bare pieces ÷
  // the stream, each of the median batches of turns.
  void InflatePiecesFloor(benchmark::State& state)
  {
    std::vector<unsigned char> const& compressed = Compressed(state.range(0));
    long long const size = static_cast<long long>(Data(state.range(0)).size());
    std::vector<unsigned char> out(std::size_t(size) + 1);
    std::vector<unsigned char> bare(std::size_t(size) + 1);
    std::vector<unsigned char> reference(static_cast<std::size_t>(size));
    MMemoryStream in;
    in.Attach(const_cast<unsigned char*>(compressed.data()), static_cast<long long>(compressed.size()));
    long long total = 0, bareTotal = 0;
    auto const seconds = MBench::TimeInTurnSteady(
      state,
      [&] { total = InflatePieces(in, out, size); },
      [&] { bareTotal = InflateZlibPieces(compressed, bare, size); },
      [&] {
        uLongf length = uLongf(reference.size());
        uncompress(reference.data(), &length, compressed.data(), uLong(compressed.size()));
        benchmark::DoNotOptimize(reference.data());
      });
    if (total != size || bareTotal != size)
      state.SkipWithError("wrong inflated size");
    double const ours = seconds.Median[0], pieces = seconds.Median[1], theirs = seconds.Median[2];
    double const n = double(state.iterations()) * double(size);
    state.counters["ours_ns"] = ours * 1e9 / n;
    state.counters["zlib_pieces_ns"] = pieces * 1e9 / n;
    state.counters["uncompress_ns"] = theirs * 1e9 / n;
    state.counters["pieces_ratio"] = pieces > 0 ? theirs / pieces : 0.0;
    state.counters["ours_over_pieces"] = ours > 0 ? pieces / ours : 0.0;
    state.SetBytesProcessed(state.iterations() * size);
  }

  long long FgetsLines()
  {
    char buffer[256];
    std::FILE* in = std::fopen(TextFile().c_str(), "rb");
    long long lines = 0;
    while (std::fgets(buffer, sizeof buffer, in))
      ++lines;
    std::fclose(in);
    benchmark::DoNotOptimize(buffer);
    return lines;
  }

  // 0 MFileStream, 1 MStdFileStream, 2 MMemoryStream over the file's bytes; items are lines.
  void ReadLineBesideFgets(benchmark::State& state)
  {
    MString const path = MStringDetail::DecodeUtf8Lenient(TextFile().data(), TextFile().size());
    std::string bytes;
    {
      std::FILE* in = std::fopen(TextFile().c_str(), "rb");
      bytes.resize(1u << 20);
      bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
      std::fclose(in);
    }
    long long lines = 0, reference = 0;
    auto const readAll = [&](MStream& in) {
      MString line;
      lines = 0;
      while (in.ReadLine(line))
        ++lines;
      benchmark::DoNotOptimize(line);
    };
    auto const [ours, theirs] = MBench::TimeInTurn(
      state,
      [&] {
        if (state.range(0) == 0)
        {
          MFileStream in;
          in.Open(path, MSet<unsigned char>{0});
          readAll(in);
        }
        else if (state.range(0) == 1)
        {
          MStdFileStream in;
          in.Open(path, MSet<unsigned char>{0});
          readAll(in);
        }
        else
        {
          MMemoryStream in;
          in.Attach(bytes.data(), static_cast<long long>(bytes.size()));
          readAll(in);
        }
      },
      [&] { reference = FgetsLines(); });
    if (lines != reference)
      state.SkipWithError("line counts differ");
    MBench::ReportBeside(state, "ours_ns", ours, "fgets_ns", theirs, double(lines), 0.9);
  }
} // namespace

// Each stream right beside its reference at every size, so both see the same load of the machine.
int const registeredCompression = [] {
  // A turn of 64 MiB takes most of a second: enough turns at every size that the median is not a turn a
  // preemption caught.
  for (long long mebibytes : {1, 8, 64})
    benchmark::RegisterBenchmark("InflateBesideUncompress", InflateBesideUncompress)->Arg(mebibytes)->MinTime(4.0);
  for (long long mebibytes : {1, 8, 64})
    benchmark::RegisterBenchmark("InflateWholeBesideUncompress", InflateWholeBesideUncompress)
        ->Arg(mebibytes)
        ->MinTime(4.0);
  for (long long mebibytes : {1, 8, 64})
    benchmark::RegisterBenchmark("InflatePiecesFloor", InflatePiecesFloor)->Arg(mebibytes)->MinTime(4.0);
  for (long long mebibytes : {1, 8, 64})
  {
    benchmark::RegisterBenchmark("Inflate_MZLibStream", Inflate_MZLibStream)->Arg(mebibytes)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Inflate_uncompress", Inflate_uncompress)->Arg(mebibytes)->Unit(benchmark::kMillisecond);
  }
  for (long long mebibytes : {1, 8, 64})
  {
    benchmark::RegisterBenchmark("Zlib_MZLibStream", Zlib_MZLibStream)->Arg(mebibytes)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Zlib_compress2", Zlib_compress2)->Arg(mebibytes)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Bzip2_MBZIPStream", Bzip2_MBZIPStream)->Arg(mebibytes)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Bzip2_BZ2_bzBuffToBuffCompress", Bzip2_BZ2_bzBuffToBuffCompress)
        ->Arg(mebibytes)
        ->Unit(benchmark::kMillisecond);
  }
  return 0;
}();
BENCHMARK(ReadLine_MFileStream)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadLine_MFileStreamBaseByteReads)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadLine_MStdFileStream)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadLine_MMemoryStream)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadLine_fgets)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadLineBesideFgets)->Arg(0)->Arg(1)->Arg(2);
