// Replays a fuzz target's corpus (seeds and every crash input found so far) as an ordinary test.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size);

int main(int argc, char** argv)
{
  int count = 0;
  for (int i = 1; i < argc; ++i)
  {
    std::filesystem::path root(argv[i]);
    if (!std::filesystem::exists(root))
      continue;
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(root))
    {
      for (auto const& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
          files.push_back(entry.path());
    }
    else
      files.push_back(root);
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
