// Replays a fuzz target's corpus (seeds and every crash input found so far) as an ordinary test. A corpus path that
// is missing or holds no file fails the run: a replay of nothing must not pass as a test.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size);

int main(int argc, char** argv)
{
  if (argc < 2)
  {
    std::fprintf(stderr, "usage: %s <corpus folder or file>...\n", argv[0]);
    return 1;
  }
  int count = 0;
  for (int i = 1; i < argc; ++i)
  {
    std::filesystem::path root(argv[i]);
    std::error_code error;
    if (!std::filesystem::exists(root, error))
    {
      std::fprintf(stderr, "no corpus at %s\n", argv[i]);
      return 1;
    }
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(root))
    {
      for (auto const& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
          files.push_back(entry.path());
    }
    else
      files.push_back(root);
    if (files.empty())
    {
      std::fprintf(stderr, "the corpus %s holds no input\n", argv[i]);
      return 1;
    }
    for (auto const& file : files)
    {
      std::ifstream in(file, std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++count;
    }
  }
  std::printf("replayed %d inputs\n", count);
  return 0;
}
