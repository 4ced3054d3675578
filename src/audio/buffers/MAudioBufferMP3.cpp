#include "audio/buffers/MAudioBuffer.h"
#include "data/streams/MFileStream.h"
#include "data/streams/MMemoryStream.h"
#include "data/streams/MStream.h"
#include "kernel/system/MException.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mad.h>
#include <vector>

namespace
{
  /// The decoder's client data: the encoded bytes and the decoded samples of up to two channels.
  struct mp3buffer
  {
    unsigned char const* data = nullptr;
    std::size_t size = 0;
    unsigned rate = 0;
    int channels = 0;
    std::vector<float> channel[2];
    int maxFrames = 0;
    bool refused = false;
  };

  mad_flow mp3input(void* client, mad_stream* stream)
  {
    auto& buffer = *static_cast<mp3buffer*>(client);
    if (buffer.size == 0)
      return MAD_FLOW_STOP;
    mad_stream_buffer(stream, buffer.data, (unsigned long)buffer.size);
    buffer.size = 0;
    return MAD_FLOW_CONTINUE;
  }

  mad_flow mp3output(void* client, mad_header const*, mad_pcm* pcm)
  {
    auto& buffer = *static_cast<mp3buffer*>(client);
    int const channels = pcm->channels < 2 ? int(pcm->channels) : 2;
    std::size_t const have = buffer.channel[0].size();
    std::size_t const n = pcm->length;
    // The caller's limit and the memory cap are checked before anything more is stored.
    if ((long long)(have + n) > buffer.maxFrames || (long long)(have + n) * 2 * 4 > MAudioBuffer::MaxDecodedBytes)
    {
      buffer.refused = true;
      return MAD_FLOW_STOP;
    }
    buffer.rate = pcm->samplerate;
    buffer.channels = channels;
    try
    {
      for (int c = 0; c < channels; ++c)
      {
        std::vector<float>& out = buffer.channel[c];
        // A channel that skipped frames (mono frames in a stereo stream) gets silence for them.
        out.resize(have + n, 0.0f);
        float* dst = out.data() + have;
        mad_fixed_t const* in = pcm->samples[c];
        for (std::size_t i = 0; i < n; ++i)
        {
          float v = float(double(in[i]) * 0x1p-28);
          dst[i] = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
        }
      }
    }
    catch (...)
    {
      buffer.refused = true;
      return MAD_FLOW_STOP;
    }
    return MAD_FLOW_CONTINUE;
  }

  mad_flow mp3error(void*, mad_stream*, mad_frame*)
  {
    return MAD_FLOW_CONTINUE;
  }

  /// What an encoder's information frame ("Xing" or "Info") at the start of the stream says: where the audio
  /// frames begin and, with an encoder tag, the samples the encoder added before and after the audio.
  struct InformationFrame
  {
    std::size_t audioStart = 0; ///< byte offset of the first audio frame (0: no information frame)
    bool gapless = false;       ///< the encoder's delay and padding are known
    int delay = 0;
    int padding = 0;
    long long frames = -1; ///< the audio frames the encoder wrote, when it says
    int samplesPerFrame = 1152;
  };

  /// The synthesis filter bank's own delay: a decoder's output runs this many samples behind the encoder's input,
  /// which the encoder's delay figure leaves out (the value gapless decoders use).
  constexpr int DecoderDelay = 529;

  /// Reads the first frame after an optional ID3v2 tag; every read is bounded by `size`.
  InformationFrame FindInformationFrame(unsigned char const* data, std::size_t size)
  {
    InformationFrame info;
    std::size_t at = 0;
    if (size >= 10 && std::memcmp(data, "ID3", 3) == 0)
    {
      std::size_t const tag = (std::size_t(data[6] & 0x7F) << 21) | (std::size_t(data[7] & 0x7F) << 14) |
                              (std::size_t(data[8] & 0x7F) << 7) | std::size_t(data[9] & 0x7F);
      at = 10 + tag + ((data[5] & 0x10) ? 10 : 0);
    }
    if (at + 4 > size || data[at] != 0xFF || (data[at + 1] & 0xE0) != 0xE0)
      return info;
    unsigned const version = (data[at + 1] >> 3) & 3; // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
    unsigned const layer = (data[at + 1] >> 1) & 3;   // 1 layer III
    unsigned const bitrateIndex = data[at + 2] >> 4;
    unsigned const rateIndex = (data[at + 2] >> 2) & 3;
    if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
      return info;
    bool const mpeg1 = version == 3;
    bool const mono = (data[at + 3] >> 6) == 3;
    std::size_t const sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    std::size_t const crc = (data[at + 1] & 1) ? 0 : 2;
    std::size_t const tagAt = at + 4 + crc + sideInfo;
    if (tagAt + 8 > size || (std::memcmp(data + tagAt, "Xing", 4) != 0 && std::memcmp(data + tagAt, "Info", 4) != 0))
      return info;
    static constexpr int bitrates[2][15] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
                                            {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    static constexpr int rates[3] = {44100, 48000, 32000};
    int const rate = rates[rateIndex] >> (mpeg1 ? 0 : (version == 2 ? 1 : 2));
    int const bitrate = bitrates[mpeg1 ? 0 : 1][bitrateIndex] * 1000;
    std::size_t const frameLength = std::size_t((mpeg1 ? 144 : 72) * bitrate / rate) + ((data[at + 2] >> 1) & 1);
    if (at + frameLength > size)
      return info;
    info.audioStart = at + frameLength;
    info.samplesPerFrame = mpeg1 ? 1152 : 576;
    auto word = [data](std::size_t i)
    {
      return (unsigned(data[i]) << 24) | (unsigned(data[i + 1]) << 16) | (unsigned(data[i + 2]) << 8) |
             unsigned(data[i + 3]);
    };
    unsigned const flags = word(tagAt + 4);
    if ((flags & 1) && tagAt + 12 <= size)
      info.frames = word(tagAt + 8);
    std::size_t encoderAt =
        tagAt + 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
    if (encoderAt + 24 <= at + frameLength &&
        (std::memcmp(data + encoderAt, "LAME", 4) == 0 || std::memcmp(data + encoderAt, "Lavc", 4) == 0 ||
         std::memcmp(data + encoderAt, "Lavf", 4) == 0))
    {
      unsigned char const* gap = data + encoderAt + 21;
      info.gapless = true;
      info.delay = (int(gap[0]) << 4) | (gap[1] >> 4);
      info.padding = ((int(gap[1]) & 0x0F) << 8) | int(gap[2]);
    }
    return info;
  }
} // namespace

void MAudioBuffer::LoadMP3(MStream& stream, int maxFrames)
{
  Clear();
  MMemoryStream encoded;
  stream.CopyTo(encoded, LLONG_MAX);
  long long const size = encoded.GetSize();
  // libmad needs MAD_BUFFER_GUARD zero bytes after the data to decode the last frame.
  encoded.SetSize(size + MAD_BUFFER_GUARD);

  // An encoder's information frame is not audio: decoding starts after it (it would add a frame of silence), and
  // the encoder's delay and padding, where it gives them, are trimmed so the samples line up with the encoder's
  // input. Streams without one decode from the first byte.
  InformationFrame const info = FindInformationFrame(encoded.GetData(), std::size_t(size));
  mp3buffer buffer;
  buffer.data = encoded.GetData() + info.audioStart;
  buffer.size = std::size_t(size) - info.audioStart + MAD_BUFFER_GUARD;
  buffer.maxFrames = maxFrames;
  if (size > 0)
  {
    mad_decoder decoder;
    mad_decoder_init(&decoder, &buffer, mp3input, nullptr, nullptr, mp3output, mp3error, nullptr);
    mad_decoder_run(&decoder, MAD_DECODER_MODE_SYNC);
    mad_decoder_finish(&decoder);
  }
  if (buffer.refused)
    throw MException(MStringT<60>(), MStringT<60>("Could not load MP3 file."), 0);

  if (info.gapless)
  {
    // The padding is trimmed only when the stream holds just the frames the encoder counted: streams joined
    // after it keep their samples.
    std::size_t const decoded = buffer.channel[0].size();
    bool const whole = info.frames < 0 || (long long)decoded == info.frames * info.samplesPerFrame;
    std::size_t const first = std::min(decoded, std::size_t(info.delay) + DecoderDelay);
    std::size_t const trimmed = decoded + DecoderDelay - std::min(decoded + DecoderDelay, std::size_t(info.padding));
    std::size_t const end = std::max(first, whole ? std::min(decoded, trimmed) : decoded);
    for (std::vector<float>& channel : buffer.channel)
      if (!channel.empty())
      {
        channel.resize(std::min(channel.size(), end));
        channel.erase(channel.begin(), channel.begin() + std::ptrdiff_t(std::min(channel.size(), first)));
      }
  }
  int const channels = buffer.channels;
  int const frames = int(buffer.channel[0].size());
  if (channels == 0)
  {
    channelCount = 0;
    sampleRate = 0.0;
    return;
  }
  if (channels != channelCount || frames != length || double(buffer.rate) != sampleRate ||
      samples.GetCount() != channels)
  {
    Clear();
    sampleRate = double(buffer.rate);
    Allocate(channels, frames);
  }
  for (int c = 0; c < channels; ++c)
  {
    std::vector<float> const& in = buffer.channel[c];
    int const got = int(in.size()) < frames ? int(in.size()) : frames;
    if (got > 0)
      std::memcpy(samples[c], in.data(), std::size_t(got) * sizeof(float));
    for (int k = got; k < frames; ++k)
      samples[c][k] = 0.0f;
  }
}

void MAudioBuffer::LoadMP3(MStringT<60> const& path, int maxFrames)
{
  MFileStream file(path, MSet<unsigned char>{MFileStream::ModeRead});
  LoadMP3(file, maxFrames);
  file.Close();
}
