#include "audio/buffers/MAudioBuffer.h"
#include "data/streams/MFileStream.h"
#include "data/streams/MMemoryStream.h"
#include "data/streams/MStream.h"
#include "kernel/system/MException.h"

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
} // namespace

void MAudioBuffer::LoadMP3(MStream& stream, int maxFrames)
{
  Clear();
  MMemoryStream encoded;
  stream.CopyTo(encoded, LLONG_MAX);
  long long const size = encoded.GetSize();
  // libmad needs MAD_BUFFER_GUARD zero bytes after the data to decode the last frame.
  encoded.SetSize(size + MAD_BUFFER_GUARD);

  mp3buffer buffer;
  buffer.data = encoded.GetData();
  buffer.size = std::size_t(size) + MAD_BUFFER_GUARD;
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
