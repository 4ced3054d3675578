// Resource libraries: loading the built-in blob in place (the index parsed from the program's data, the data area
// attached) against loading the same block by copy from a stream, with a plain copy of the block's bytes beside
// them as the floor any copying load pays.
// Large resource libraries: compiling 200 files of 1 MiB on the pool (flags 3) against the calling thread alone
// (flags 3|8), with the peak memory each run adds, beside zlib's compress2 of the same files on the hardware threads
// and on one; and reading a stored raw file through GetFile from a mapped archive beside a memcpy of the same mapped
// bytes.
#include "data/resources/MBuiltInResources.h"
#include "data/resources/MLargeResourceLibrary.h"
#include "data/resources/MResourceLibrary.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <zlib.h>

#include <unistd.h>

namespace
{
  void Load_InPlace(benchmark::State& state)
  {
    MResourceLibrary library;
    for (auto _ : state)
    {
      MMemoryStream source;
      source.Attach(const_cast<unsigned char*>(MModuleResourceBuffer), MModuleResourceBufferSize);
      library.Load(source);
      benchmark::DoNotOptimize(library.GetItemCount());
    }
    state.SetBytesProcessed(state.iterations() * MModuleResourceBufferSize);
  }
  BENCHMARK(Load_InPlace);

  void Load_ByCopy(benchmark::State& state)
  {
    MResourceLibrary library;
    for (auto _ : state)
    {
      MMemoryStream source;
      source.Attach(const_cast<unsigned char*>(MModuleResourceBuffer), MModuleResourceBufferSize);
      library.Load(static_cast<MStream&>(source));
      benchmark::DoNotOptimize(library.GetItemCount());
    }
    state.SetBytesProcessed(state.iterations() * MModuleResourceBufferSize);
  }
  BENCHMARK(Load_ByCopy);

  void Reference_CopyOfTheBlock(benchmark::State& state)
  {
    for (auto _ : state)
    {
      std::vector<unsigned char> copy(static_cast<std::size_t>(MModuleResourceBufferSize));
      std::memcpy(copy.data(), MModuleResourceBuffer, copy.size());
      benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * MModuleResourceBufferSize);
  }
  BENCHMARK(Reference_CopyOfTheBlock);
} // namespace

namespace
{
  constexpr int FileCount = 200;
  constexpr long long FileSize = 1LL << 20;

  // One megabyte of preset-like text (names from a small vocabulary, random values), shared by every source
  // (attached, so sources cost no memory).
  std::vector<unsigned char>& FileBytes()
  {
    static std::vector<unsigned char> bytes = [] {
      static char const* const Names[] = {"gain", "drive", "mix", "frequency", "resonance", "attack", "release"};
      std::string text;
      unsigned state = 1;
      while (text.size() < static_cast<std::size_t>(FileSize))
      {
        state = state * 1664525u + 1013904223u;
        text += "<param name=\"";
        text += Names[(state >> 8) % 7];
        text += std::to_string((state >> 12) % 16) + "\" value=\"0." + std::to_string(state >> 4) + "\"/>\n";
      }
      return std::vector<unsigned char>(text.begin(), text.begin() + FileSize);
    }();
    return bytes;
  }

  class AttachedResolver : public MLargeResourceLibrary::MItemResolver
  {
  public:
    MStream* IsFile(MStringT<60> const&, MXmlItem& item) override
    {
      if (!item.GetParent())
        return nullptr;
      auto* stream = new MMemoryStream;
      stream->Attach(FileBytes().data(), FileSize);
      return stream;
    }
  };

  // Keeps only the position: the archive's bytes are not what is measured.
  class PositionSink : public MStream
  {
  public:
    void Write(void const*, long long count) override { m_position += count; }
    long long GetPosition() const override { return m_position; }

  private:
    long long m_position = 0;
  };

  // The resident set's peak since the last reset, in KiB (Linux: VmHWM, reset through clear_refs).
  long long PeakResidentKiB()
  {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmHWM:", 0) == 0)
        return std::stoll(line.substr(6));
    return 0;
  }

  long long ResidentKiB()
  {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmRSS:", 0) == 0)
        return std::stoll(line.substr(6));
    return 0;
  }

  void ResetPeak()
  {
    std::ofstream("/proc/self/clear_refs") << "5";
  }

  void Compile_200Files(benchmark::State& state)
  {
    int const flags = static_cast<int>(state.range(0));
    FileBytes();
    MXmlItem definition;
    for (int i = 0; i < FileCount; ++i)
      definition.AddSubItem(MStringT<60>("file"));
    AttachedResolver resolver;
    long long peak = 0;
    for (auto _ : state)
    {
      long long before = ResidentKiB();
      ResetPeak();
      PositionSink out;
      MLargeResourceLibrary::Compile(MStringT<60>(""), definition, out, resolver, flags);
      peak = std::max(peak, PeakResidentKiB() - before);
      benchmark::DoNotOptimize(out.GetPosition());
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) * FileCount * FileSize);
    state.counters["peak_added_MiB"] = static_cast<double>(peak) / 1024.0;
    state.SetLabel(flags & MLargeResourceLibrary::FlagSequential ? "calling thread" : "thread pool");
  }
  BENCHMARK(Compile_200Files)->Arg(3)->Arg(3 | 8)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

  // zlib's compress2 at level 9 (the files' quality 100) of the same 200 files, spread over the hardware threads
  // (argument 0) or on the calling thread (1): the outside floor of the compiling work.
  void Reference_Compress2_200Files(benchmark::State& state)
  {
    std::vector<unsigned char> const& bytes = FileBytes();
    unsigned const threads = state.range(0) != 0 ? 1u : std::max(1u, std::thread::hardware_concurrency());
    for (auto _ : state)
    {
      std::atomic<int> next{0};
      std::atomic<long long> total{0};
      auto work = [&] {
        std::vector<unsigned char> out(compressBound(uLong(FileSize)));
        for (int file = next++; file < FileCount; file = next++)
        {
          uLongf size = uLongf(out.size());
          compress2(out.data(), &size, bytes.data(), uLong(FileSize), 9);
          total += static_cast<long long>(size);
        }
      };
      std::vector<std::thread> pool;
      for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(work);
      work();
      for (std::thread& thread : pool)
        thread.join();
      benchmark::DoNotOptimize(total.load());
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) * FileCount * FileSize);
    state.SetLabel(threads == 1 ? "calling thread" : "hardware threads");
  }
  BENCHMARK(Reference_Compress2_200Files)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

  // A raw archive of one 1 MiB file, written to a temporary file and opened by path (mapped); GetFile's window
  // reads the stored bytes back in 64 KiB pieces, beside a memcpy of the same mapped bytes.
  struct MappedArchive
  {
    MappedArchive()
    {
      char name[] = "/tmp/vh-bench-archive-XXXXXX";
      int descriptor = mkstemp(name);
      if (descriptor >= 0)
        close(descriptor);
      Path = name;
      MXmlItem definition;
      definition.AddSubItem(MStringT<60>("file"));
      AttachedResolver resolver;
      MMemoryStream archive;
      MLargeResourceLibrary::Compile(MStringT<60>(""), definition, archive, resolver, 0);
      std::ofstream(Path, std::ios::binary).write(reinterpret_cast<char const*>(archive.GetData()), archive.GetSize());
      Library.Load(MStringT<60>(Path.c_str()));
    }
    ~MappedArchive() { std::remove(Path.c_str()); }
    std::string Path;
    MLargeResourceLibrary Library;
  };

  void GetFile_RawFileFromMappedArchive(benchmark::State& state)
  {
    MappedArchive mapped;
    std::vector<unsigned char> target(static_cast<std::size_t>(FileSize));
    for (auto _ : state)
    {
      std::unique_ptr<MLargeResourceLibraryLoader> loader(mapped.Library.GetFile(*mapped.Library.GetFirstSubItem()));
      for (long long done = 0; done < FileSize;)
        done += loader->GetWindow().Read(target.data() + done, 65536);
      benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) * FileSize);
  }
  BENCHMARK(GetFile_RawFileFromMappedArchive);

  void Reference_MemcpyOfTheMappedBytes(benchmark::State& state)
  {
    MappedArchive mapped;
    std::unique_ptr<MLargeResourceLibraryLoader> loader(mapped.Library.GetFile(*mapped.Library.GetFirstSubItem()));
    unsigned char const* stored = loader->GetMemoryStream().GetData();
    std::vector<unsigned char> target(static_cast<std::size_t>(FileSize));
    for (auto _ : state)
    {
      std::memcpy(target.data(), stored, target.size());
      benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) * FileSize);
  }
  BENCHMARK(Reference_MemcpyOfTheMappedBytes);
} // namespace
