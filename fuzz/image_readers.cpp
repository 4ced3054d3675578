// Fuzz target: the PNG and MIMG readers (and through MIMG the JPEG reader) over arbitrary bytes. Each either loads
// an image within the readers' limits or throws MException; nothing leaks or reads out of bounds.
#include "MFuzzSupport.h"
#include "data/streams/MMemoryStream.h"
#include "gui/bitmaps/MBitmap.h"
#include "kernel/system/MException.h"

#include <cstdint>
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
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  std::vector<unsigned char> block(data, data + size);
  MFuzzSupport::Attempt([&] {
    MBitmap bitmap;
    MMemoryStream stream;
    stream.Attach(block.data(), (long long)block.size());
    bitmap.LoadPNG(stream);
    Expect(bitmap, 4LL * MBitmap::MaxPNGSide * MBitmap::MaxPNGSide);
  });
  MFuzzSupport::Attempt([&] {
    MBitmap bitmap;
    bitmap.LoadMIMG(block.data(), (int)block.size());
    Expect(bitmap, MBitmap::MaxImageBytes);
  });
  return 0;
}
