/*
 * Moves audio between FLAC streams and the buffer's float channels through libFLAC's callbacks. On
 * load, the metadata callback prepares one memory stream per channel, the write callback appends
 * samples scaled to the 32-bit range, and LoadFLAC converts them to floats once the decoder has
 * reached the end. On save, samples are clipped, quantised to 16 or 24 bits, interleaved in blocks
 * and passed to the encoder, which writes through its own callbacks. C++ exceptions must not cross
 * libFLAC's C code, so the callbacks report them as status values, and LoadFLAC and SaveFLAC throw
 * when libFLAC reports failure.
 */
#include "audio/buffers/MAudioBuffer.h"
#include "data/streams/MFileStream.h"
#include "data/streams/MMemoryStream.h"
#include "data/streams/MStream.h"
#include "kernel/system/MException.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
  [[noreturn]] void Throw(char const* message, char const* detail = nullptr)
  {
    MStringT<60> text(message);
    if (detail)
      text << detail;
    throw MException(MStringT<60>(), text, 0);
  }

  /// The decoder's client data: the source and one memory stream of full-scale 32-bit samples per channel.
  struct MFLACState
  {
    MStream* source = nullptr;
    MList<MMemoryStream, 2> channelStreams;
    unsigned long long totalSamples = 0;
    unsigned sampleRate = 0;
    unsigned channels = 0;
    unsigned bitsPerSample = 0;
    // Brings a sample up to the 32-bit range: at 16 bits it is 65536, so 32767 is stored as
    // 2147418112.
    std::uint32_t multiplier = 0;
    int maxLength = 0;
    bool limitReached = false;

    ~MFLACState() { channelStreams.Clear(); }

    // Samples per channel so far, at 4 bytes each: 16384 bytes are 4096 samples. The first channel
    // speaks for the rest because each stored frame adds the same amount to every channel. Gives 0
    // until the metadata callback has set up the list.
    long long Decoded() const { return channelStreams.GetCount() ? channelStreams[0]->GetSize() / 4 : 0; }
  };

  FLAC__StreamDecoderReadStatus MFLAC_read(FLAC__StreamDecoder const*, FLAC__byte buffer[], std::size_t* bytes,
                                           void* client)
  {
    auto& state = *static_cast<MFLACState*>(client);
    // An empty request would yield 0 bytes and pass for the end of the stream.
    if (*bytes == 0)
      return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    try
    {
      long long got = state.source->Read(buffer, (long long)*bytes);
      *bytes = got > 0 ? std::size_t(got) : 0;
      // A short read is not an end: decoding continues as long as at least one byte arrived.
      return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    catch (...)
    {
      *bytes = 0;
      return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
  }

  FLAC__StreamDecoderSeekStatus MFLAC_seek(FLAC__StreamDecoder const*, FLAC__uint64 offset, void* client)
  {
    try
    {
      static_cast<MFLACState*>(client)->source->Seek((long long)offset, MStream::FromStart);
      return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
    }
    catch (...)
    {
      return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }
  }

  FLAC__StreamDecoderTellStatus MFLAC_tell(FLAC__StreamDecoder const*, FLAC__uint64* offset, void* client)
  {
    try
    {
      *offset = FLAC__uint64(static_cast<MFLACState*>(client)->source->GetPosition());
      return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    catch (...)
    {
      return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
    }
  }

  FLAC__StreamDecoderLengthStatus MFLAC_length(FLAC__StreamDecoder const*, FLAC__uint64* length, void* client)
  {
    try
    {
      *length = FLAC__uint64(static_cast<MFLACState*>(client)->source->GetSize());
      return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }
    catch (...)
    {
      return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
    }
  }

  FLAC__bool MFLAC_eof(FLAC__StreamDecoder const*, void* client)
  {
    try
    {
      return static_cast<MFLACState*>(client)->source->Eof();
    }
    catch (...)
    {
      // A stream that fails here counts as ended, so the decoder stops asking for data.
      return true;
    }
  }

  // Appends one decoded frame to the channel streams. An abort makes the processing call in
  // LoadFLAC return false, so whatever was stored before it is thrown away.
  FLAC__StreamDecoderWriteStatus MFLAC_writeoutput(FLAC__StreamDecoder const*, FLAC__Frame const* frame,
                                                   FLAC__int32 const* const buffer[], void* client)
  {
    auto& state = *static_cast<MFLACState*>(client);
    // A frame that disagrees with the stream information would be read past the channels the state holds.
    if (state.channels == 0 || frame->header.channels != state.channels ||
        frame->header.bits_per_sample != state.bitsPerSample || state.channelStreams.GetCount() != int(state.channels))
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    long long const have = state.Decoded();
    long long n = frame->header.blocksize;
    // Samples beyond the announced total are cut off: with a total of 10000, 8192 stored and a
    // block of 4096, only 1808 are kept. A total of 0 means the length is unknown and the whole
    // block counts.
    if (state.totalSamples > 0 && (unsigned long long)(have + n) > state.totalSamples)
      n = (long long)state.totalSamples - have;
    // Surplus frames after the announced end are dropped without failing the load.
    if (n <= 0)
      return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    // The caller's limit and the memory cap are checked before anything more is stored.
    if (have + n >= state.maxLength)
    {
      // The limit is exclusive: with maxLength 1000, 999 samples load and 1000 are refused. The
      // flag lets LoadFLAC tell this abort from the others.
      state.limitReached = true;
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // The cap covers all channels together: 1000000 samples in 2 channels count as 8000000 bytes.
    if ((have + n) * 4 * (long long)state.channels > MAudioBuffer::MaxDecodedBytes)
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    try
    {
      for (unsigned c = 0; c < state.channels; ++c)
      {
        MMemoryStream& out = *state.channelStreams[int(c)];
        long long const at = out.GetSize();
        out.SetSize(at + n * 4);
        // Taken after SetSize, since growing the stream may move its memory.
        unsigned char* bytes = out.GetData() + at;
        FLAC__int32 const* in = buffer[c];
        if (state.multiplier == 1)
          std::memcpy(bytes, in, std::size_t(n) * 4);
        else
          for (long long i = 0; i < n; ++i)
          {
            // Wraps, as the scaling of a malformed sample may, in unsigned arithmetic.
            std::uint32_t v = std::uint32_t(in[i]) * state.multiplier;
            std::memcpy(bytes + i * 4, &v, 4);
          }
        out.Seek(0, MStream::FromEnd);
      }
    }
    catch (...)
    {
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }

  void MFLAC_meta(FLAC__StreamDecoder const*, FLAC__StreamMetadata const* metadata, void* client)
  {
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
      return;
    auto& state = *static_cast<MFLACState*>(client);
    FLAC__StreamMetadata_StreamInfo const& info = metadata->data.stream_info;
    // In the stream information a total of 0 means unknown. Here and below, a zero field leaves
    // the state's value unchanged.
    if (info.total_samples)
      state.totalSamples = info.total_samples;
    if (info.sample_rate)
      state.sampleRate = info.sample_rate;
    if (info.channels)
      state.channels = info.channels;
    if (info.bits_per_sample)
      state.bitsPerSample = info.bits_per_sample;
    try
    {
      // The list must have its final count before the first frame, because the write callback
      // refuses frames when the count differs from the channels.
      state.channelStreams.SetCount(int(state.channels), true);
    }
    catch (...)
    {
      state.channels = 0; // every frame aborts
    }
    // Samples arrive as plain integers of their own depth, so each depth needs its own factor: the
    // 8-bit sample 64 becomes 64 * 16777216 = 1073741824, half of full scale.
    state.multiplier = state.bitsPerSample == 8    ? 16777216u
                       : state.bitsPerSample == 16 ? 65536u
                       : state.bitsPerSample == 24 ? 256u
                                                   : 1u;
  }

  // libFLAC requires this callback. Ignoring the report lets decoding go on after a damaged frame,
  // as the decoder looks for the next one by itself.
  void MFLAC_error(FLAC__StreamDecoder const*, FLAC__StreamDecoderErrorStatus, void*) {}

  // For the encoder callbacks the client data is the target MStream itself, not an MFLACState.
  FLAC__StreamEncoderWriteStatus MFLAC_write(FLAC__StreamEncoder const*, FLAC__byte const buffer[], std::size_t bytes,
                                             std::uint32_t, std::uint32_t, void* client)
  {
    if (bytes == 0)
      return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    try
    {
      static_cast<MStream*>(client)->Write(buffer, (long long)bytes);
      return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }
    catch (...)
    {
      return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
  }

  FLAC__StreamEncoderSeekStatus MFLAC_writeseek(FLAC__StreamEncoder const*, FLAC__uint64 offset, void* client)
  {
    try
    {
      static_cast<MStream*>(client)->Seek((long long)offset, MStream::FromStart);
      return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    }
    catch (...)
    {
      // Reported as unsupported rather than as an error: the encoder then skips going back to
      // complete its header and can still finish.
      return FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
    }
  }

  // The encoder notes the position of its header through this and later seeks back to it, so both
  // callbacks must use absolute stream positions.
  FLAC__StreamEncoderTellStatus MFLAC_writetell(FLAC__StreamEncoder const*, FLAC__uint64* offset, void* client)
  {
    try
    {
      *offset = FLAC__uint64(static_cast<MStream*>(client)->GetPosition());
      return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }
    catch (...)
    {
      return FLAC__STREAM_ENCODER_TELL_STATUS_UNSUPPORTED;
    }
  }

  // Nothing to do: the final header is written through the seek and write callbacks.
  void MFLAC_writemetadata(FLAC__StreamEncoder const*, FLAC__StreamMetadata const*, void*) {}

  /// Deletes the decoder or encoder on every path.
  struct DecoderOwner
  {
    FLAC__StreamDecoder* decoder;
    ~DecoderOwner() { FLAC__stream_decoder_delete(decoder); }
  };
  struct EncoderOwner
  {
    FLAC__StreamEncoder* encoder;
    ~EncoderOwner()
    {
      // SaveFLAC creates the owner before it checks for null, unlike LoadFLAC, so the pointer can
      // be null here.
      if (encoder)
        FLAC__stream_encoder_delete(encoder);
    }
  };

  /// Values beyond ±1 would wrap in 16-bit output and leave the 24-bit range: clipped, NaN written as 0.
  inline double Clip(float x) noexcept
  {
    return x != x ? 0.0 : (x > 1.0f ? 1.0 : (x < -1.0f ? -1.0 : double(x)));
  }
} // namespace

// Replaces the buffer's contents with the decoded stream. A decoding failure throws before any of
// the buffer's own fields are changed.
void MAudioBuffer::LoadFLAC(MStream& stream, int maxLength, bool* limitReached)
{
  if (limitReached)
    *limitReached = false;
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  if (!decoder)
    Throw("Error allocating FLAC decoder.");
  DecoderOwner owner{decoder};
  MFLACState state;
  state.source = &stream;
  FLAC__stream_decoder_set_md5_checking(decoder, true);
  if (FLAC__stream_decoder_init_stream(decoder, MFLAC_read, MFLAC_seek, MFLAC_tell, MFLAC_length, MFLAC_eof,
                                       MFLAC_writeoutput, MFLAC_meta, MFLAC_error,
                                       &state) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    Throw("Error initializing FLAC decoder.");
  // Must be set before processing starts: at 0, the first frame would already count as reaching
  // the limit.
  state.maxLength = maxLength;
  bool const decoded = FLAC__stream_decoder_process_until_end_of_stream(decoder);
  // The MD5 verdict of finish is not consulted: a mismatch keeps the samples.
  FLAC__stream_decoder_finish(decoder);
  // Reported before the throw below, so that the caller can tell a stream that is too long from a
  // broken one.
  if (limitReached)
    *limitReached = state.limitReached;
  // A stream without stream information leaves these fields at zero and is refused here as well.
  if (!decoded || state.bitsPerSample < 8 || state.bitsPerSample > 64 || state.sampleRate < 11000 ||
      state.sampleRate > 9999999 || state.channels < 1 || state.channels > 8 ||
      state.channelStreams.GetCount() != int(state.channels))
    Throw("Could not load FLAC file.");

  int const channels = int(state.channels);
  // Fits an int, because the write callback keeps the count below maxLength.
  int const frames = int(state.Decoded());
  // Kept for SaveFLAC, which chooses its output depth from it.
  bitsPerSample = int(state.bitsPerSample);
  // Channel storage that already has the right shape and rate is overwritten in place.
  if (channels != channelCount || frames != length || double(state.sampleRate) != sampleRate ||
      samples.GetCount() != channels)
  {
    Clear();
    sampleRate = double(state.sampleRate);
    Allocate(channels, frames);
  }
  for (int c = 0; c < channels; ++c)
  {
    unsigned char const* in = state.channelStreams[c]->GetData();
    float* out = samples[c];
    for (int k = 0; k < frames; ++k)
    {
      std::int32_t v;
      std::memcpy(&v, in + std::size_t(k) * 4, 4);
      // The 16-bit sample 16384 was stored as 1073741824 and gives 0.5. The lowest value,
      // -2147483648, lands just beyond -1 and rounds to exactly -1 as a float.
      out[k] = float(double(v) * (1.0 / 2147483647.0));
    }
  }
}

void MAudioBuffer::LoadFLAC(MStringT<60> const& path, int maxLength)
{
  MFileStream file(path, MSet<unsigned char>{MFileStream::ModeRead});
  LoadFLAC(file, maxLength);
  file.Close();
}

void MAudioBuffer::SaveFLAC(MStream& stream)
{
  EncoderOwner owner{FLAC__stream_encoder_new()};
  FLAC__StreamEncoder* encoder = owner.encoder;
  if (!encoder)
    Throw("Error allocating FLAC encoder.");
  // Only two depths are written: 24 bits from 24 upwards, 16 bits for anything lower.
  bool const wide = bitsPerSample >= 24;
  // A rate of 44099.6 is written as 44100. NaN and values outside the unsigned range become 0
  // below, because converting them directly would be undefined.
  double const rate = std::round(sampleRate);
  // A rate outside what the format can carry is left to the encoder's own refusal at initialisation.
  auto const rateValue = unsigned(rate >= 1.0 && rate <= 4294967295.0 ? rate : 0.0);
  // The settings must precede initialisation, after which the encoder refuses them. Verification
  // decodes the output again and compares it, so a mismatch shows up as a failed process or finish
  // call.
  if (!FLAC__stream_encoder_set_verify(encoder, true) || !FLAC__stream_encoder_set_compression_level(encoder, 8) ||
      !FLAC__stream_encoder_set_channels(encoder, unsigned(channelCount < 0 ? 0 : channelCount)) ||
      !FLAC__stream_encoder_set_bits_per_sample(encoder, wide ? 24u : 16u) ||
      !FLAC__stream_encoder_set_sample_rate(encoder, rateValue) ||
      !FLAC__stream_encoder_set_total_samples_estimate(encoder, FLAC__uint64(length < 0 ? 0 : length)))
    Throw("Error initializing FLAC encoder.");
  // Initialisation already writes the stream header, so a later failure leaves a partial FLAC
  // stream in the target.
  FLAC__StreamEncoderInitStatus const status = FLAC__stream_encoder_init_stream(
      encoder, MFLAC_write, MFLAC_writeseek, MFLAC_writetell, MFLAC_writemetadata, &stream);
  if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
    Throw("Error initializing FLAC encoder.", FLAC__StreamEncoderInitStatusString[status]);

  // Frames per call, so that a block fits the array: 2048 for stereo, 682 for 6 channels. The
  // division is valid because initialisation has refused a channel count of 0.
  int const block = 4096 / channelCount;
  FLAC__int32 interleaved[4096];
  for (int first = 0; first < length; first += block)
  {
    // The last block takes the rest: 5000 stereo frames go out as 2048, 2048 and 904.
    int const n = length - first < block ? length - first : block;
    for (int k = 0; k < n; ++k)
      for (int c = 0; c < channelCount; ++c)
      {
        double const x = Clip(samples[c][first + k]);
        // Frame 3 of channel 1 in stereo goes to index 7. The conversion truncates towards zero:
        // 0.5 * 32765 = 16382.5 is written as 16382.
        interleaved[k * channelCount + c] =
            wide ? FLAC__int32(x * 8388605.0) : FLAC__int32(std::int16_t(int(float(x) * 32765.0f)));
      }
    if (!FLAC__stream_encoder_process_interleaved(encoder, interleaved, unsigned(n)))
    {
      FLAC__StreamEncoderState const encoderState = FLAC__stream_encoder_get_state(encoder);
      Throw("Error encoding FLAC stream.", FLAC__StreamEncoderStateString[encoderState]);
    }
  }
  // Encodes the last, partly filled frame and completes the header. Deleting the encoder without
  // this call would lose those samples.
  if (!FLAC__stream_encoder_finish(encoder))
  {
    FLAC__StreamEncoderState const encoderState = FLAC__stream_encoder_get_state(encoder);
    Throw("Error finishing FLAC stream.", FLAC__StreamEncoderStateString[encoderState]);
  }
}
