// Audio files, off the audio path: LoadFLAC beside a bare libFLAC decode into a discarding callback, LoadMP3 beside
// a bare libmad run, and the sinc ResampleToLength beside libsamplerate's src_simple (best sinc) on the same buffer,
// all in samples per second (frames × channels). The FLAC data comes from SaveFLAC, the MP3 from the lame tool
// (started from an argument vector, no shell) in a private folder under TMPDIR.
#include "audio/buffers/MAudioBuffer.h"
#include "data/streams/MMemoryStream.h"

#include <benchmark/benchmark.h>

#include <FLAC/stream_decoder.h>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mad.h>
#include <samplerate.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

// POSIX leaves this declaration to the program. It is passed on so that the child process inherits
// the environment.
extern char** environ;

namespace
{
  constexpr int Rate = 44100;
  constexpr int Frames = Rate * 10;

  // Adds a steady sine, at a different frequency per channel, to a sweep whose phase grows with
  // k². The peak stays within 0.5 + 0.2 = 0.7, clear of clipping at 16 bits. The products start
  // with a double, so k * k is not computed as an int, which would overflow for k above 46340.
  void FillSignal(MAudioBuffer& buffer)
  {
    for (int c = 0; c < buffer.channelCount; ++c)
      for (int k = 0; k < buffer.length; ++k)
        buffer.samples[c][k] =
            float(0.5 * std::sin(0.031 * k * (c + 1)) + 0.2 * std::sin(std::fmod(0.0007 * k * k, 6.28)));
  }

  // Encodes on the first call and hands out the same bytes afterwards. Callers fetch the data
  // before their timed loop, so the encoding is not measured.
  std::vector<unsigned char> const& FlacData()
  {
    static std::vector<unsigned char> data = []
    {
      MAudioBuffer buffer;
      buffer.Create(2, Rate, Frames, 0);
      buffer.bitsPerSample = 16;
      FillSignal(buffer);
      MMemoryStream stream;
      buffer.SaveFLAC(stream);
      // Copies the bytes out, since the stream and its memory end with this lambda.
      return std::vector<unsigned char>(stream.GetData(), stream.GetData() + stream.GetSize());
    }();
    return data;
  }

  // Writes the bytes in host order, which is the order WAV wants on a little-endian machine. Put16
  // relies on the same.
  void Put32(std::ofstream& out, std::uint32_t v)
  {
    out.write(reinterpret_cast<char const*>(&v), 4);
  }
  void Put16(std::ofstream& out, std::uint16_t v)
  {
    out.write(reinterpret_cast<char const*>(&v), 2);
  }

  // Writes a WAV file, has it encoded, reads the result back and removes the folder, once per
  // process. Any failure to create the folder or to encode aborts, so no benchmark runs on missing
  // data.
  std::vector<unsigned char> const& Mp3Data()
  {
    static std::vector<unsigned char> data = []
    {
      char const* tmp = std::getenv("TMPDIR");
      // A TMPDIR that is unset or empty falls back to /tmp. mkdtemp replaces the six X characters
      // inside this string, so afterwards pattern is the real folder name and the file paths must
      // be built after that call.
      std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vh_bench_audio_XXXXXX";
      if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
      std::string const wav = pattern + "/in.wav", mp3 = pattern + "/out.mp3";
      {
        // The inner scope closes and flushes the file before the encoder opens it.
        std::ofstream out(wav, std::ios::binary);
        out.write("RIFF", 4);
        // The RIFF size leaves out its own first 8 bytes: 36 header bytes plus 441000 frames × 4
        // bytes gives 1764036.
        Put32(out, 36 + Frames * 4);
        out.write("WAVEfmt ", 8);
        // The format chunk is 16 bytes long: PCM (1), 2 channels, the sample rate, bytes per
        // second, 4 bytes per frame and 16 bits per sample. Field order and widths are fixed by
        // the format.
        Put32(out, 16);
        Put16(out, 1);
        Put16(out, 2);
        Put32(out, Rate);
        Put32(out, Rate * 4);
        Put16(out, 4);
        Put16(out, 16);
        out.write("data", 4);
        Put32(out, Frames * 4);
        // Samples are interleaved, left then right. Going through int16 first keeps the sign of
        // negative values as two's complement bits.
        for (int k = 0; k < Frames; ++k)
          for (int c = 0; c < 2; ++c)
            Put16(out, std::uint16_t(std::int16_t(12000 * std::sin(0.031 * k * (c + 1)))));
      }
      // The list must end in a null pointer. The path pointers stay valid because both strings
      // outlive the child process.
      char const* argv[] = {"lame", "--quiet", "-b", "192", wav.c_str(), mp3.c_str(), nullptr};
      pid_t pid = 0;
      int status = -1;
      // The order of the tests matters: waitpid runs only once the spawn has succeeded and pid is
      // set. A status other than 0 covers a failing exit code as well as death by a signal.
      if (posix_spawnp(&pid, "lame", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0 ||
          waitpid(pid, &status, 0) != pid || status != 0)
        std::abort();
      std::ifstream in(mp3, std::ios::binary);
      // The extra parentheses around the first iterator keep this from being parsed as a function
      // declaration.
      std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::filesystem::remove_all(pattern);
      return bytes;
    }();
    return data;
  }

  void BM_LoadFLAC(benchmark::State& state)
  {
    // The copy is made ahead of the loop and is not timed.
    std::vector<unsigned char> data = FlacData();
    MAudioBuffer buffer;
    for (auto _ : state)
    {
      // A new stream per pass starts reading at the beginning again. It is attached to the bytes
      // above, which outlive it.
      MMemoryStream stream;
      stream.Attach(data.data(), (long long)data.size());
      buffer.LoadFLAC(stream, MAudioBuffer::NoFrameLimit);
      benchmark::DoNotOptimize(buffer.samples[0][100]);
    }
    state.SetItemsProcessed(state.iterations() * Frames * 2);
  }
  BENCHMARK(BM_LoadFLAC)->Unit(benchmark::kMillisecond);

  // A read cursor over bytes owned elsewhere, handed to libFLAC as client data. position does not
  // pass size, so size - position cannot wrap.
  struct BareSource
  {
    unsigned char const* data;
    std::size_t size;
    std::size_t position;
  };

  // Creates, runs and deletes a decoder in each pass, so setup is part of the figure, as opening
  // the stream is in BM_LoadFLAC.
  void BM_LibFLACBareDecode(benchmark::State& state)
  {
    std::vector<unsigned char> const& data = FlacData();
    for (auto _ : state)
    {
      BareSource source{data.data(), data.size(), 0};
      FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
      // Has to come before the init call, since libFLAC accepts settings only on an uninitialised
      // decoder. It adds the cost of hashing the decoded samples.
      FLAC__stream_decoder_set_md5_checking(decoder, true);
      // The null entries are the seek, tell, length, end-of-file and metadata callbacks, which
      // libFLAC allows to be missing when a stream is read straight through.
      FLAC__stream_decoder_init_stream(
          decoder,
          [](FLAC__StreamDecoder const*, FLAC__byte buffer[], std::size_t* bytes, void* client)
          {
            auto& s = *static_cast<BareSource*>(client);
            // Gives what was asked for or what is left, whichever is smaller. Once nothing is
            // left, n is 0 and the return value below reports the end of the stream.
            std::size_t n = std::min(*bytes, s.size - s.position);
            std::memcpy(buffer, s.data + s.position, n);
            s.position += n;
            *bytes = n;
            return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
          },
          nullptr, nullptr, nullptr, nullptr,
          [](FLAC__StreamDecoder const*, FLAC__Frame const* frame, FLAC__int32 const* const buffer[], void*)
          {
            // Touching the last sample of the block makes the decoded output count as used,
            // without storing it.
            benchmark::DoNotOptimize(buffer[0][frame->header.blocksize - 1]);
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
          },
          nullptr, [](FLAC__StreamDecoder const*, FLAC__StreamDecoderErrorStatus, void*) {}, &source);
      FLAC__stream_decoder_process_until_end_of_stream(decoder);
      FLAC__stream_decoder_finish(decoder);
      FLAC__stream_decoder_delete(decoder);
    }
    state.SetItemsProcessed(state.iterations() * Frames * 2);
  }
  BENCHMARK(BM_LibFLACBareDecode)->Unit(benchmark::kMillisecond);

  void BM_LoadMP3(benchmark::State& state)
  {
    std::vector<unsigned char> data = Mp3Data();
    MAudioBuffer buffer;
    long long samples = 0;
    for (auto _ : state)
    {
      MMemoryStream stream;
      stream.Attach(data.data(), (long long)data.size());
      buffer.LoadMP3(stream);
      // Counted from the decoded buffer and not from Frames, because MP3 works in whole frames
      // with encoder padding, so the decoded length can differ from the source.
      samples += (long long)buffer.length * buffer.channelCount;
    }
    state.SetItemsProcessed(samples);
  }
  BENCHMARK(BM_LoadMP3)->Unit(benchmark::kMillisecond);

  // Client data for the libmad callbacks. given marks that the input was handed over in this pass,
  // while samples adds up over all passes.
  struct BareMp3
  {
    std::vector<unsigned char> input;
    bool given;
    long long samples;
  };

  void BM_LibmadBareDecode(benchmark::State& state)
  {
    BareMp3 bare{Mp3Data(), false, 0};
    // libmad needs MAD_BUFFER_GUARD zero bytes after the data to decode the last frame.
    bare.input.resize(bare.input.size() + MAD_BUFFER_GUARD, 0);
    for (auto _ : state)
    {
      // Without this reset the input callback would stop the second pass at once and nothing would
      // be decoded.
      bare.given = false;
      mad_decoder decoder;
      mad_decoder_init(
          &decoder, &bare,
          [](void* client, mad_stream* stream)
          {
            auto& b = *static_cast<BareMp3*>(client);
            // The whole file goes over in one piece, so a second request means it is used up and
            // decoding ends.
            if (b.given)
              return MAD_FLOW_STOP;
            b.given = true;
            mad_stream_buffer(stream, b.input.data(), b.input.size());
            return MAD_FLOW_CONTINUE;
          },
          nullptr, nullptr,
          [](void* client, mad_header const*, mad_pcm* pcm)
          {
            // Adds samples across channels, so a stereo frame of 1152 counts as 2304, in the same
            // unit as BM_LoadMP3.
            static_cast<BareMp3*>(client)->samples += pcm->length * pcm->channels;
            benchmark::DoNotOptimize(pcm->samples[0][0]);
            return MAD_FLOW_CONTINUE;
          },
          [](void*, mad_stream*, mad_frame*) { return MAD_FLOW_CONTINUE; }, nullptr);
      // Synchronous mode decodes in this process, so the callbacks can update bare directly.
      mad_decoder_run(&decoder, MAD_DECODER_MODE_SYNC);
      mad_decoder_finish(&decoder);
    }
    // The total already covers all passes and must not be multiplied by the iteration count.
    state.SetItemsProcessed(bare.samples);
  }
  BENCHMARK(BM_LibmadBareDecode)->Unit(benchmark::kMillisecond);

  constexpr int ResampleFrames = Rate; // one second of mono, 44100 → 48000

  void BM_SincResampleToLength(benchmark::State& state)
  {
    MAudioBuffer source;
    source.Create(1, Rate, ResampleFrames, 0);
    FillSignal(source);
    for (auto _ : state)
    {
      // Resampling changes the buffer, so each pass needs a fresh copy of the source. Creating and
      // filling it is kept out of the time.
      state.PauseTiming();
      MAudioBuffer buffer;
      buffer.Create(1, Rate, ResampleFrames, 0);
      std::memcpy(buffer.samples[0], source.samples[0], sizeof(float) * ResampleFrames);
      state.ResumeTiming();
      buffer.ResampleToLength(48000, 1, 0);
      benchmark::DoNotOptimize(buffer.samples[0][100]);
    }
    // Counts input frames, 44100 per pass, not the 48000 produced. The libsamplerate run counts
    // the same way.
    state.SetItemsProcessed(state.iterations() * ResampleFrames);
  }
  BENCHMARK(BM_SincResampleToLength)->Unit(benchmark::kMillisecond);

  void BM_LibsamplerateSrcSimpleBest(benchmark::State& state)
  {
    MAudioBuffer source;
    source.Create(1, Rate, ResampleFrames, 0);
    FillSignal(source);
    // 64 frames beyond the expected 48000 leave room for rounding in the output length.
    std::vector<float> out(48000 + 64);
    for (auto _ : state)
    {
      SRC_DATA data{};
      data.data_in = source.samples[0];
      data.input_frames = ResampleFrames;
      data.data_out = out.data();
      data.output_frames = long(out.size());
      // Output rate over input rate, 48000 / 44100 ≈ 1.0884.
      data.src_ratio = 48000.0 / Rate;
      // A failed call marks the run as an error, so no speed is reported for work that was not
      // done.
      if (src_simple(&data, SRC_SINC_BEST_QUALITY, 1) != 0)
        state.SkipWithError("src_simple failed");
      benchmark::DoNotOptimize(out[100]);
    }
    state.SetItemsProcessed(state.iterations() * ResampleFrames);
  }
  BENCHMARK(BM_LibsamplerateSrcSimpleBest)->Unit(benchmark::kMillisecond);
} // namespace
