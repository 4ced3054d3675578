// Fuzz target: font files from a stream. The bytes load as a font's private face (synthetic styles picked by the
// input's length), sized at 12 points, and a short text of codes either side of 255 is measured and added into a
// mask. Each step either works or throws MException; nothing leaks, reads out of bounds or crashes.
#include "MFuzzSupport.h"
#include "data/streams/MMemoryStream.h"
#include "gui/MFont.h"
#include "gui/MFontProcessor.h"
#include "gui/bitmaps/MAlphaMask.h"
#include "kernel/system/MException.h"

#include <cstdint>
#include <vector>

using MFuzzSupport::Check;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  static bool const started = [] {
    MFont::Init();
    return true;
  }();
  (void)started;
  if (size > 4 << 20)
    return 0;
  std::vector<unsigned char> block(data, data + size);
  MFont font;
  MFuzzSupport::Attempt([&] {
    MMemoryStream stream;
    stream.Attach(block.data(), static_cast<long long>(block.size()));
    font.LoadFile(stream, static_cast<char>(size & 1), static_cast<char>(size & 2), 12, 0);
  });
  // Loaded or not, the font holds its processor; without a face it measures 0 and draws nothing.
  MFontProcessor* processor = font.GetProcessor();
  Check(processor != nullptr);
  Check((processor->GetFace() != nullptr) == (processor->GetDataSize() > 0));
  MChar const codes[] = {'A', 'b', ' ', 0xE9, 0xFF, 0x100, 0x20AC, 0x3A9, '\n', 'g'};
  MString const text(codes, static_cast<int>(sizeof codes / sizeof codes[0]));
  MFuzzSupport::Attempt([&] {
    int const width = font.GetTextWidth(text);
    if (!processor->GetFace())
      Check(width == 0);
    MAlphaMask mask;
    mask.Create(MVector2DT<int>(64, 40));
    mask.Fill(0);
    mask.AlignedTextOut(MRectT<int>(0, 0, 63, 39), text, font, MSet<char>{}, MAlphaOp::Add{255});
    unsigned sum = 0;
    for (int i = 0; i < 64 * 40; ++i)
      sum += mask.GetBytes()[i];
    if (!processor->GetFace())
      Check(sum == 0);
  });
  font.Clear();
  return 0;
}
