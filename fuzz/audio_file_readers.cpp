// Fuzz target: the audio-file readers over arbitrary bytes on memory streams, and the sample conversion with
// random widths and channel counts. The first byte chooses: 0 WAV (samples and the chunk scan), 1 AIFF/AIFF-C,
// 2 MAF, 3 FLAC, 4 MP3, anything else Convert (second byte: width, third: used and skipped channels and the float
// flag). Each reader either loads or throws MException; a loaded buffer is consistent (one block per channel, or
// none) and every sample is a finite number. Decoders get a frame limit so memory stays bounded by it.
#include "MFuzzSupport.h"
#include "audio/buffers/MAudioBuffer.h"
#include "data/streams/MMemoryStream.h"

#include <cmath>
#include <cstdint>
#include <vector>

using MFuzzSupport::Check;

namespace
{
  constexpr int FrameLimit = 1 << 18;

  void Expect(MAudioBuffer const& buffer)
  {
    Check(buffer.length >= 0);
    if (buffer.length == 0)
      return;
    Check(buffer.channelCount >= 1 && buffer.samples.GetCount() == buffer.channelCount);
    Check(buffer.length <= (1 << 20));
    for (int c = 0; c < buffer.channelCount; ++c)
    {
      float const* s = buffer.samples[c];
      // The guards around an owned channel are zero, and every sample is finite.
      Check(s[-1] == 0.0f && s[buffer.length] == 0.0f && s[buffer.length + 2] == 0.0f);
      for (int k = 0; k < buffer.length; ++k)
        Check(std::isfinite(s[k]));
    }
  }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  if (size < 1 || size > (1 << 20))
    return 0;
  std::vector<unsigned char> block(data + 1, data + size);
  MMemoryStream stream;
  stream.Attach(block.data(), (long long)block.size());
  MAudioBuffer buffer;
  switch (data[0])
  {
  case 0:
    MFuzzSupport::Attempt([&] { buffer.LoadWAV(stream, FrameLimit); });
    break;
  case 1:
    MFuzzSupport::Attempt([&] { buffer.LoadAIFF(stream, FrameLimit); });
    break;
  case 2:
    MFuzzSupport::Attempt([&] { buffer.LoadMAF(stream, FrameLimit); });
    break;
  case 3:
    MFuzzSupport::Attempt([&] { buffer.LoadFLAC(stream, FrameLimit); });
    break;
  case 4:
    MFuzzSupport::Attempt([&] { buffer.LoadMP3(stream, FrameLimit); });
    break;
  default:
  {
    if (block.size() < 2)
      return 0;
    static int const widths[] = {8, 16, 24, 32, 64, 12, 0, 40};
    int const bits = widths[block[0] % 8];
    int const channels = 1 + (block[1] & 7);
    int const extra = (block[1] >> 3) & 3;
    char const isFloat = char((block[1] >> 5) & 1);
    MFuzzSupport::Attempt(
        [&] { buffer.Convert(block.data() + 2, int(block.size() - 2), bits, channels, isFloat, extra, 0); });
    break;
  }
  }
  Expect(buffer);
  return 0;
}
