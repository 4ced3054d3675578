#pragma once

// MAudioBuffer: a piece of multichannel audio, one array of 32-bit float samples per channel, with its sample rate
// and the bit depth of the file it came from. The audio-file readers fill it (WAV, AIFF and AIFF-C, MAF, FLAC,
// MP3), SaveFLAC encodes it, the resampler rewrites it.
//
// A buffer owns its channel memory or borrows it ("attached"): attached arrays belong to someone else and are never
// freed or reallocated by the buffer. An owned channel is one block of length + 4 floats: a zero guard sample, the
// samples, three zero guard samples, so cubic interpolation may read one sample before the first and two after
// the last.
//
// Threads: no lock; one thread uses a buffer at a time. Loading, saving and resampling allocate and do I/O: they
// run on the main thread or a worker, never on the audio thread.
//
// Every file is outside input: sizes are checked against the data there is before anything is allocated or read;
// errors are MException with an empty context, content errors with code 256 and messages beginning "Invalid file
// contents. ".

#include "audio/types/MColor.h"
#include "kernel/containers/MList.h"
#include "kernel/strings/MString.h"

#include <cstddef>

class MStream;
class MBuffer;
class MEnvelopeComputer;
class MWAVCustomChunks;
class MBitmap;

class MAudioBuffer
{
public:
  /// The largest number of decoded bytes (4 per sample, all channels) a decoder keeps in memory for one file:
  /// constant FLAC subframes or MP3 streams turn a few bytes into gigabytes.
  static constexpr long long MaxDecodedBytes = 2LL << 30;
  /// The frame limit that means "no limit of the caller's".
  static constexpr int NoFrameLimit = 2147483647;

  /// Pointers to the first sample of each channel.
  MStaticList<float*, 2> samples;
  /// Pointers to the memory block behind each channel (what is freed): for an owned channel one float before the
  /// first sample, for an attached one the pointer passed in.
  MStaticList<float*, 2> blocks;
  /// Samples per channel; 0 when empty.
  int length = 0;
  /// In Hz.
  double sampleRate = 48000.0;
  int channelCount = 0;
  /// The chunks of the last WAV file loaded other than format and data (owned), or null.
  MWAVCustomChunks* customChunks = nullptr;
  /// Bit depth of the source; SaveFLAC writes 16-bit samples below 24, else 24-bit.
  int bitsPerSample = 32;
  /// The channel memory is borrowed and never freed.
  char attached = 0;
  /// Free text of the buffer's users (the file dialog keeps the path here).
  MStringT<60> name;

  MAudioBuffer() noexcept = default;
  ~MAudioBuffer();
  MAudioBuffer(MAudioBuffer const&) = delete;
  MAudioBuffer& operator=(MAudioBuffer const&) = delete;

  // ---- Memory ------------------------------------------------------------------------------------------------

  /// Frees owned channel memory (attached memory is only forgotten), empties both lists, length 0, not attached,
  /// drops the custom chunks. Keeps channelCount, sampleRate, bitsPerSample and name.
  void Clear() noexcept;
  /// Nothing when channels and frames equal channelCount and length (the samples remain); otherwise Clear and one
  /// new block per channel, samples uninitialised, guards zero. The rate is kept. Throws "Out of memory." (0) for
  /// negative counts or memory refused; channels allocated before stay until the next Clear.
  void Allocate(int channels, int frames);
  /// One channel's block of frames + 4 floats, its size computed without overflow. Throws "Out of memory." (0).
  void AllocateChannel(int channel, int frames);
  /// Reallocates (Clear, rate, Allocate) when the channel count, the length or the rate (by 1e-10 or more)
  /// differs; then zeroes every sample when `clear` is non-zero.
  void Create(int channels, double rate, int frames, char clear);
  /// Borrows `count` channel arrays: blocks[i] = channels[i], samples[i] = channels[i] + offset. The rate is kept.
  void Attach(float** channels, int count, int frames, int offset);
  /// Borrows another buffer's channels from `offset` on, at most `maxLength` samples of them; copies its channel
  /// count, rate and name (not bitsPerSample or custom chunks). The caller keeps offset + length inside `other`.
  void Attach(MAudioBuffer& other, int maxLength, int offset);
  /// Forgets the channel pointers without freeing anything; length 0, not attached.
  void Detach() noexcept;
  /// Multiplies samples first … last (clipped to the buffer, last at least first) of every channel by `gain`;
  /// nothing for an empty buffer or a gain within 1e-10 of 1.
  void Gain(float gain, int first, int last) noexcept;

  /// Turns interleaved little-endian samples into the channels. Widths 8, 16, 24, 32 and 64 bits (else "Invalid
  /// source bitrate." (0) before anything changes); each frame holds `channels` used samples and `extraChannels`
  /// skipped ones; a partial last frame is dropped. offset ≤ 0: Allocate(channels, frames) and write from sample 0;
  /// offset > 0: write from sample `offset` into the existing channels (the caller guarantees the room).
  /// 8-bit u → (u − 127)/127; 16/24/32/64-bit integers scale by the largest positive value (64-bit by 2^-63);
  /// 32-bit floats are copied unlimited, with NaN and infinities as 0; 64-bit floats are limited to ±100.
  void Convert(void const* data, int byteCount, int bitsPerSample, int channels, char isFloat, int extraChannels,
               int offset);

  // ---- Images -------------------------------------------------------------------------------------------------

  /// The amplitude transformations of CreateBitmap; values outside 1 … 4 act as None.
  struct BitmapTransformation
  {
    enum Enum : int
    {
      None = 0, ///< v
      Abs = 1,  ///< |v|
      Sqr = 2,  ///< v²
      dBLR1 = 3, ///< −80 … 0 dB onto 0 … 1 (0 below 0.0001)
      dBLR0 = 4  ///< −120 … 0 dB onto 0 … 1 (0 below 1e-6)
    };
  };
  /// The function a transformation names.
  static double (*GetBitmapTransformation(BitmapTransformation::Enum transformation) noexcept)(double);

  /// Draws samples from … to of every channel over the bitmap's contents, even channels in colorEven, odd ones in
  /// colorOdd: a polyline while the range is shorter than the time axis, else one minimum-to-maximum span per
  /// pixel. A transformed level of `top` lies on the first pixel of the level axis, `bottom` at its end;
  /// `vertical` runs time up the bitmap's height. Throws "Bitmap is not initialized." for a bitmap without
  /// pixels; draws nothing for an empty buffer or top = bottom. Defined with the GUI
  /// (gui/bitmaps/MAudioBufferBitmap.cpp).
  /// [main thread]
  void CreateBitmap(MBitmap& bitmap, char vertical, int from, int to, double bottom, double top, MColor colorEven,
                    MColor colorOdd, BitmapTransformation::Enum transformation) const;

  // ---- Files --------------------------------------------------------------------------------------------------

  /// Loads any audio file: "wav", "aif…", "maf" and "flac" go straight to their readers (whose errors pass on);
  /// every other extension asks the platform decoder first, then tries WAV, AIFF, MAF and FLAC in turn ("mp3"
  /// goes to the MP3 reader instead, "mpg"/"mpeg" to it last), and throws "Unknown audio format {0}." (0) when
  /// none reads it, "Empty audio file." (0) when a fallback read no samples. `maxFrames` is the caller's limit of
  /// samples per channel: longer files fail with the reader's load error before memory for them is allocated.
  void Load(MStringT<60> const& path, int maxFrames = NoFrameLimit);

  /// Path forms of the readers: open the file, read it with the stream form, close it (also on failure).
  void LoadWAV(MStringT<60> const& path, int maxFrames = NoFrameLimit);
  void LoadAIFF(MStringT<60> const& path, int maxFrames = NoFrameLimit);
  void LoadMAF(MStringT<60> const& path, int maxFrames = NoFrameLimit);
  void LoadFLAC(MStringT<60> const& path, int maxLength);
  void LoadMP3(MStringT<60> const& path, int maxFrames = NoFrameLimit);

  /// A RIFF/WAVE stream read from its start: samples, then the other chunks into customChunks (whose errors are
  /// dropped). The stream must seek (it is read twice).
  void LoadWAV(MStream& stream, int maxFrames = NoFrameLimit);
  /// An AIFF or AIFF-C stream from its current position.
  void LoadAIFF(MStream& stream, int maxFrames = NoFrameLimit);
  /// A MAF stream (60-byte header, then 32-bit integers channel after channel) from its current position.
  void LoadMAF(MStream& stream, int maxFrames = NoFrameLimit);
  /// A whole FLAC stream through libFLAC (MD5 checked, a mismatch not failing). Fails with "Could not load FLAC
  /// file." (0) when decoding fails, the stream's format is out of range, or channel 0 reaches `maxLength` samples;
  /// the buffer then keeps its previous contents. `limitReached`, when given, tells whether the failure was the
  /// stream reaching `maxLength` (a well-formed but longer stream), so a caller can tell it from a damaged one.
  void LoadFLAC(MStream& stream, int maxLength, bool* limitReached = nullptr);
  /// Encodes the whole buffer as FLAC (level 8, verified; 16-bit below 24 bits per sample, else 24-bit), samples
  /// limited to ±1 first.
  void SaveFLAC(MStream& stream);
  /// An MP3 stream from its current position to its end through libmad; damaged data is skipped. Throws "Could not
  /// load MP3 file." (0) only when the decoded samples pass `maxFrames` or the decoder's memory cap.
  void LoadMP3(MStream& stream, int maxFrames = NoFrameLimit);

  /// The platform's audio-file decoder: every channel as 32-bit floats at the file's own rate. Throws "Error
  /// loading audio file {0} (error {1})." and its three siblings with the platform's error code; on Linux there is
  /// no such decoder and the first of them comes at once.
  void LoadOSX(MStringT<60> const& path);

  // ---- Resampling -----------------------------------------------------------------------------------------------

  /// Converts to `rate`: nothing when both rates round to the same integer or either is below 1 or not finite;
  /// otherwise ResampleToLength(trunc(length · rate / sampleRate)) and the new rate (an empty buffer keeps its rate).
  void Resample(double rate, char highQuality, char scaleByRatio);
  /// Stretches every channel to `newLength` samples with the 37-tap windowed sinc (highQuality; when shortening, a
  /// longer one cut below the new Nyquist frequency) or the cubic TransferStretch; with scaleByRatio the result is multiplied by length / newLength. A length below 1 empties
  /// the buffer. The name and the custom chunks are dropped; on failure the buffer is unchanged.
  void ResampleToLength(int newLength, char highQuality, char scaleByRatio);
  /// Writes `count` samples from `start` on, read from `source` at position, position + step, … by cubic
  /// interpolation, with gain, panorama and width (stereo destinations) and an optional gain envelope over the
  /// source positions; `add` mixes instead of writing. Returns the source position after the last sample. A step
  /// that is not a positive finite number writes only zeros (nothing with `add`). No allocation.
  double TransferStretch(int start, int count, MAudioBuffer& source, double position, double step, float gain,
                         float pan, float width, MEnvelopeComputer* envelope, char add);

private:
  void LoadWAVSamples(MStream& stream, int maxFrames);
  void TakeOver(MAudioBuffer& temporary) noexcept;
};

/// Element-wise helpers of the transfer.
namespace MArrayOp
{
  /// dst = src · gain, or dst += src · gain when `add`.
  template<class T>
  void MultiplyOrAdd(T* dst, T const* src, int count, T gain, char add) noexcept;
  /// dst = a · b, or dst += a · b when `add`.
  template<class T>
  void MultiplyArraysOrAdd(T* dst, T const* a, T const* b, int count, char add) noexcept;
} // namespace MArrayOp
