// Files: listing a folder of 10,000 entries with its natural sort (MFile::GetFileList) beside a plain readdir loop
// with std::sort, and copying a 100 MB file (MFile::CopyFile) beside a plain read/write loop of the same block size.
// The files live in a private folder under TMPDIR (default /tmp), removed at exit.
#include "data/files/MFile.h"
#include "kernel/strings/MStringList.h"
#include "kernel/strings/MStringUtf8.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
  class Workspace
  {
  public:
    // Expensive set-up done once: 10,000 empty files for the listings and one large file for the
    // copies. A failed open or write among them aborts the process, so no timing is taken over
    // partial data.
    Workspace()
    {
      char const* tmp = std::getenv("TMPDIR");
      std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vh_bench_files_XXXXXX";
      // mkdtemp replaces the six X characters in the buffer itself, so root can be taken from
      // pattern only after this call.
      if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
      root = pattern;
      listing = root + "/listing";
      std::filesystem::create_directory(listing);
      // 7919 shares no factor with 10000, so the numbers are a permutation of 0 to 9999: i = 1
      // gives 7919, i = 2 gives 5838. The names are therefore unique, as O_EXCL demands, and are
      // created out of order.
      for (int i = 0; i < 10000; ++i)
      {
        // Names as a sample library has them: words and numbers, so the natural order has digits to compare.
        std::string name = listing + "/Kick " + std::to_string((i * 7919) % 10000) + " take" + std::to_string(i % 13) +
                           ".wav";
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
          std::abort();
        ::close(fd);
      }
      large = root + "/large.bin";
      int fd = ::open(large.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      std::vector<char> block(1 << 20);
      // The odd multiplier takes the bytes through all 256 values before they repeat: 7, 138, 13
      // and so on, read as unsigned.
      for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = char(i * 131 + 7);
      // 100 blocks of 1 MiB make 104,857,600 bytes, the same 100 << 20 that the copy benchmarks
      // report per iteration.
      for (int i = 0; i < 100; ++i)
        if (::write(fd, block.data(), block.size()) != ssize_t(block.size()))
          std::abort();
      ::close(fd);
    }
    ~Workspace()
    {
      // This overload reports file system errors through its argument instead of throwing, which a
      // destructor must not do.
      std::error_code ignored;
      std::filesystem::remove_all(root, ignored);
    }

    std::string root, listing, large;
  };

  Workspace& Files()
  {
    // Created by the first call and shared by all four benchmarks; the destructor runs at normal
    // exit, but not after std::abort.
    static Workspace workspace;
    return workspace;
  }

  void Listing_MFile_GetFileList(benchmark::State& state)
  {
    MStringT<60> folder = MStringDetail::DecodeUtf8Lenient(Files().listing.data(), Files().listing.size());
    for (auto _ : state)
    {
      // Each iteration fills a new list, and destroying it counts in the time, as does the vector
      // in the readdir loop.
      MStringList list;
      MFile::GetFileList(1, 1, folder, folder, 0, list);
      benchmark::DoNotOptimize(list.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * 10000);
  }

  void Listing_readdir_std_sort(benchmark::State& state)
  {
    for (auto _ : state)
    {
      std::vector<std::string> names;
      DIR* folder = ::opendir(Files().listing.c_str());
      while (dirent* entry = ::readdir(folder))
        if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
          names.emplace_back(entry->d_name);
      ::closedir(folder);
      // Compares bytes, not numbers: "Kick 10" comes before "Kick 9", unlike in a natural sort.
      std::sort(names.begin(), names.end());
      benchmark::DoNotOptimize(names.data());
    }
    state.SetItemsProcessed(state.iterations() * 10000);
  }

  void Copy100MB_MFile_CopyFile(benchmark::State& state)
  {
    MStringT<60> source = MStringDetail::DecodeUtf8Lenient(Files().large.data(), Files().large.size());
    std::string target = Files().root + "/copy-mfile.bin";
    MStringT<60> destination = MStringDetail::DecodeUtf8Lenient(target.data(), target.size());
    for (auto _ : state)
      MFile::CopyFile(source, destination);
    state.SetBytesProcessed(state.iterations() * (100LL << 20));
  }

  void Copy100MB_read_write(benchmark::State& state)
  {
    std::string target = Files().root + "/copy-plain.bin";
    std::vector<char> block(65536);
    for (auto _ : state)
    {
      int in = ::open(Files().large.c_str(), O_RDONLY);
      // O_TRUNC empties the copy left by the previous iteration, so each pass writes the full size
      // again.
      int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ssize_t n;
      // The file takes 1,600 rounds of 65,536 bytes; then read returns 0 and the loop ends.
      while ((n = ::read(in, block.data(), block.size())) > 0)
        if (::write(out, block.data(), std::size_t(n)) != n)
          std::abort();
      ::close(in);
      ::close(out);
    }
    state.SetBytesProcessed(state.iterations() * (100LL << 20));
  }
} // namespace

BENCHMARK(Listing_MFile_GetFileList)->Unit(benchmark::kMillisecond);
BENCHMARK(Listing_readdir_std_sort)->Unit(benchmark::kMillisecond);
BENCHMARK(Copy100MB_MFile_CopyFile)->Unit(benchmark::kMillisecond);
BENCHMARK(Copy100MB_read_write)->Unit(benchmark::kMillisecond);
