// Replays a fuzz target's corpus (seeds and every crash input found so far) as an ordinary test. A corpus path that
// is missing or holds no file fails the run: a replay of nothing must not pass as a test.
//
// With --alone first, for a target that keeps its objects between inputs: each input runs alone in a fresh child
// process, then every input runs in one process, in order and again in reverse, so each follows others; what the
// target's checks looked at (MFuzzObserve) must be the same every time an input runs. With --hashes first, every
// input runs in one process, in order, and its hash is printed beside its name, for comparing two builds.
#include "MFuzzObserve.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size);

namespace
{
  std::vector<uint8_t> Read(std::filesystem::path const& file)
  {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::uint64_t Run(std::vector<uint8_t> const& bytes)
  {
    MFuzzObserve::Take();
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return MFuzzObserve::Take();
  }

  /// The hash of the input run first and alone in a child process; false when the child failed.
  bool RunAlone(std::vector<uint8_t> const& bytes, std::uint64_t& hash)
  {
    int pipes[2];
    if (pipe(pipes) != 0)
      return false;
    std::fflush(nullptr);
    pid_t const child = fork();
    if (child < 0)
      return false;
    if (child == 0)
    {
      close(pipes[0]);
      std::uint64_t const alone = Run(bytes);
      bool const written = write(pipes[1], &alone, sizeof alone) == ssize_t(sizeof alone);
      _exit(written ? 0 : 1);
    }
    close(pipes[1]);
    bool const read = ::read(pipes[0], &hash, sizeof hash) == ssize_t(sizeof hash);
    close(pipes[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
} // namespace

int main(int argc, char** argv)
{
  bool const alone = argc > 1 && std::strcmp(argv[1], "--alone") == 0;
  bool const print = argc > 1 && std::strcmp(argv[1], "--hashes") == 0;
  int const first = alone || print ? 2 : 1;
  if (argc <= first)
  {
    std::fprintf(stderr, "usage: %s [--alone | --hashes] <corpus folder or file>...\n", argv[0]);
    return 1;
  }
  std::vector<std::filesystem::path> files;
  for (int i = first; i < argc; ++i)
  {
    std::filesystem::path root(argv[i]);
    std::error_code error;
    if (!std::filesystem::exists(root, error))
    {
      std::fprintf(stderr, "no corpus at %s\n", argv[i]);
      return 1;
    }
    std::size_t const before = files.size();
    if (std::filesystem::is_directory(root))
    {
      for (auto const& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
          files.push_back(entry.path());
    }
    else
      files.push_back(root);
    if (files.size() == before)
    {
      std::fprintf(stderr, "the corpus %s holds no input\n", argv[i]);
      return 1;
    }
    std::sort(files.begin() + std::ptrdiff_t(before), files.end());
  }
  if (print)
  {
    for (auto const& file : files)
      std::printf("%016llx %s\n", static_cast<unsigned long long>(Run(Read(file))), file.filename().c_str());
    return 0;
  }
  if (!alone)
  {
    for (auto const& file : files)
      Run(Read(file));
    std::printf("replayed %zu inputs\n", files.size());
    return 0;
  }
  std::vector<std::uint64_t> hashes(files.size());
  for (std::size_t i = 0; i < files.size(); ++i)
    if (!RunAlone(Read(files[i]), hashes[i]))
    {
      std::fprintf(stderr, "%s failed when run alone\n", files[i].c_str());
      return 1;
    }
  int differing = 0;
  auto after = [&](std::size_t i)
  {
    if (Run(Read(files[i])) != hashes[i])
    {
      std::fprintf(stderr, "%s ran otherwise after other inputs than alone\n", files[i].c_str());
      ++differing;
    }
  };
  for (std::size_t i = 0; i < files.size(); ++i)
    after(i);
  for (std::size_t i = files.size(); i-- > 0;)
    after(i);
  std::printf("replayed %zu inputs alone and after others: %d ran otherwise\n", files.size(), differing);
  return differing == 0 ? 0 : 1;
}
