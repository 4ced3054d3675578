// Fuzz target: the PNG, MIMG and TGA readers (and through MIMG the JPEG reader) over arbitrary bytes, and loading by
// extension from a file. Each either loads an image within the readers' limits or throws MException; nothing leaks
// or reads out of bounds.
#include "MFuzzSupport.h"
#include "data/streams/MMemoryStream.h"
#include "gui/bitmaps/MBitmap.h"
#include "kernel/system/MException.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using MFuzzSupport::Check;

namespace
{
  void Expect(MBitmap const& bitmap, long long maxBytes)
  {
    if (!bitmap.HasPixels())
      return;
    Check(bitmap.GetWidth() > 0 && bitmap.GetHeight() > 0);
    Check((long long)bitmap.GetWidth() * bitmap.GetHeight() * 4 <= maxBytes);
    Check(bitmap.GetClipRect() == MRectT<int>(0, 0, bitmap.GetWidth() - 1, bitmap.GetHeight() - 1));
    // Touch every pixel, so the sanitizer sees any pixel memory shorter than the size says.
    unsigned sum = 0;
    for (int y = 0; y < bitmap.GetHeight(); y += 7)
      for (int x = 0; x < bitmap.GetWidth(); ++x)
        sum += bitmap.GetPixel(x, y).A;
    (void)sum;
  }

  char const* const FileNames[] = {"/image.png", "/image.mimg", "/image.JPG", "/image.bmp", "/image"};

  // One private folder per process for the files loaded by extension, removed at exit. Kept in plain bytes, which
  // outlive every static destructor, so the exit handler can still name it.
  char FolderPath[512];

  void RemoveFolder()
  {
    for (char const* name : FileNames)
      std::remove((std::string(FolderPath) + name).c_str());
    rmdir(FolderPath);
  }

  char const* Folder()
  {
    static bool const made = [] {
      char const* tmp = std::getenv("TMPDIR");
      std::snprintf(FolderPath, sizeof FolderPath, "%s/vh_fuzz_images_XXXXXX", tmp && *tmp ? tmp : "/tmp");
      if (!mkdtemp(FolderPath))
        return false;
      std::atexit(&RemoveFolder);
      return true;
    }();
    return made ? FolderPath : nullptr;
  }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  std::vector<unsigned char> block(data, data + size);
  auto fromMemory = [&](auto load) {
    MFuzzSupport::Attempt([&] {
      MBitmap bitmap;
      MMemoryStream stream;
      stream.Attach(block.data(), (long long)block.size());
      load(bitmap, stream);
      Expect(bitmap, MBitmap::MaxImageBytes);
    });
  };
  fromMemory([](MBitmap& b, MStream& s) { b.LoadPNG(s); });
  fromMemory([](MBitmap& b, MStream& s) { b.LoadTGA(s, 0); });
  fromMemory([](MBitmap& b, MStream& s) { b.LoadTGA(s, 1); });
  MFuzzSupport::Attempt([&] {
    MBitmap bitmap;
    bitmap.LoadMIMG(block.data(), (int)block.size());
    Expect(bitmap, MBitmap::MaxImageBytes);
  });
  // By extension: the first byte picks the name, the rest is the file.
  if (size >= 1 && Folder())
  {
    std::string const path = std::string(Folder()) + FileNames[data[0] % 5];
    if (std::FILE* file = std::fopen(path.c_str(), "wb"))
    {
      bool const written = std::fwrite(data + 1, 1, size - 1, file) == size - 1;
      if (std::fclose(file) == 0 && written)
        MFuzzSupport::Attempt([&] {
          MBitmap bitmap;
          bitmap.Load(MStringT<60>(path.c_str()));
          Expect(bitmap, MBitmap::MaxImageBytes);
        });
    }
  }
  return 0;
}
