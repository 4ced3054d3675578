// Base64 both ways over 1 MiB of random bytes, beside OpenSSL's EVP_EncodeBlock and EVP_DecodeBlock on the same
// bytes in the same run (their alphabet has '/' where ours has '-'; the work is the same). MBase64 itself on byte
// buffers and on the 16-bit text a string holds, then through the stream helpers GetBASE64String (stream to text)
// and WriteBinarizedBASE64String (text to stream). Bytes per second count the binary side.
#include "data/codecs/MBase64.h"
#include "data/streams/MMemoryStream.h"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

namespace
{
  // 1048576 leaves a remainder of 1 when divided by 3, so the last Base64 group carries a single
  // byte and the end-of-text handling is exercised too.
  constexpr int Size = 1 << 20;

  // Built on the first call and shared by the encoders, the decoders' texts and the stream cases,
  // so they all work on the same data.
  std::vector<unsigned char> const& Bytes()
  {
    static std::vector<unsigned char> const bytes = [] {
      std::vector<unsigned char> b(Size);
      unsigned state = 12345;
      // A linear congruential generator with a fixed start, so every run gets the same bytes. The
      // unsigned product wraps modulo 2^32, and the top byte is taken because the low bits of such
      // a generator repeat after short periods.
      for (auto& x : b)
        x = static_cast<unsigned char>((state = state * 1664525u + 1013904223u) >> 24);
      return b;
    }();
    return bytes;
  }

  std::string const& OurText()
  {
    static std::string const text = [] {
      // Room for whole groups of four characters: (1048576 + 2) / 3 = 349526 groups, or 1398104
      // characters. The resize then keeps just the length that Encode returned.
      std::string t(std::size_t(Size + 2) / 3 * 4, '\0');
      t.resize(std::size_t(MBase64::Encode(Bytes().data(), Size, t.data())));
      return t;
    }();
    return text;
  }

  std::vector<unsigned char> const& OpenSSLText()
  {
    static std::vector<unsigned char> const text = [] {
      // EVP_EncodeBlock writes a terminating zero after the text, hence the extra byte. Its return
      // value does not count that zero, so the resize drops it and the length stays a multiple of
      // four, as EVP_DecodeBlock needs.
      std::vector<unsigned char> t(std::size_t(Size + 2) / 3 * 4 + 1);
      t.resize(std::size_t(EVP_EncodeBlock(t.data(), Bytes().data(), Size)));
      return t;
    }();
    return text;
  }

  void Finish(benchmark::State& state)
  {
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) * Size);
  }

  void Encode_MBase64(benchmark::State& state)
  {
    std::vector<char> out(std::size_t(Size + 2) / 3 * 4);
    for (auto _ : state)
    {
      benchmark::DoNotOptimize(MBase64::Encode(Bytes().data(), Size, out.data()));
      benchmark::ClobberMemory();
    }
    Finish(state);
  }

  void Encode_EVP_EncodeBlock(benchmark::State& state)
  {
    std::vector<unsigned char> out(std::size_t(Size + 2) / 3 * 4 + 1);
    for (auto _ : state)
    {
      benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), Bytes().data(), Size));
      benchmark::ClobberMemory();
    }
    Finish(state);
  }

  // Shared by the byte and the 16-bit text cases, which differ just in the view they pass. The
  // view must stay valid for the whole run, so the callers keep the text alive.
  void Decode(benchmark::State& state, MStringDetail::View view)
  {
    std::vector<unsigned char> out(std::size_t(MBase64::DecodedCapacity(view.Length)));
    long long n = 0;
    for (auto _ : state)
    {
      benchmark::DoNotOptimize(n = MBase64::Decode(view, 0, out.data()));
      benchmark::ClobberMemory();
    }
    // n holds the result of the last pass, so a decoder that stops early is reported as an error
    // and not as a fast result.
    if (n != Size)
      state.SkipWithError("wrong decoded size");
    Finish(state);
  }

  void Decode_MBase64Bytes(benchmark::State& state)
  {
    std::string const& text = OurText();
    Decode(state, MStringDetail::View::OfBytes(reinterpret_cast<unsigned char const*>(text.data()), int(text.size())));
  }

  void Decode_MBase64String(benchmark::State& state)
  {
    // The widening to the string's own text happens before the timed loop, so only the decoding is
    // measured.
    MString text;
    text.AppendString(OurText().data(), int(OurText().size()));
    Decode(state, text.GetView());
  }

  void Decode_EVP_DecodeBlock(benchmark::State& state)
  {
    std::vector<unsigned char> const& text = OpenSSLText();
    // EVP_DecodeBlock counts the padding as data: 349526 groups give 1048578 bytes, two more than
    // Size, and the buffer must have room for them.
    std::vector<unsigned char> out(text.size() / 4 * 3);
    for (auto _ : state)
    {
      benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), text.data(), int(text.size())));
      benchmark::ClobberMemory();
    }
    Finish(state);
  }

  void Stream_GetBASE64String(benchmark::State& state)
  {
    MMemoryStream in;
    // The cast only serves Attach's parameter type. The bytes are const and shared with the other
    // cases, so this stream may only be read from.
    in.Attach(const_cast<unsigned char*>(Bytes().data()), Size);
    for (auto _ : state)
    {
      MString text = in.GetBASE64String(1, 0);
      benchmark::DoNotOptimize(text.GetBuffer());
    }
    Finish(state);
  }

  void Stream_WriteBinarizedBASE64String(benchmark::State& state)
  {
    MString text;
    text.AppendString(OurText().data(), int(OurText().size()));
    MMemoryStream out;
    out.SetSize(Size);
    for (auto _ : state)
    {
      // Each pass starts from an empty stream, so the size checked after the loop is that of a
      // single decode.
      out.SetSize(0);
      benchmark::DoNotOptimize(out.WriteBinarizedBASE64String(text, 0));
    }
    if (out.GetSize() != Size)
      state.SkipWithError("wrong decoded size");
    Finish(state);
  }
} // namespace

BENCHMARK(Encode_MBase64)->Unit(benchmark::kMicrosecond);
BENCHMARK(Encode_EVP_EncodeBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(Decode_MBase64Bytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(Decode_MBase64String)->Unit(benchmark::kMicrosecond);
BENCHMARK(Decode_EVP_DecodeBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(Stream_GetBASE64String)->Unit(benchmark::kMicrosecond);
// The same function is registered again under another name, so that the reference is measured and
// listed right beside the stream case it belongs to.
BENCHMARK(Encode_EVP_EncodeBlock)->Name("Stream_Reference_EVP_EncodeBlock")->Unit(benchmark::kMicrosecond);
BENCHMARK(Stream_WriteBinarizedBASE64String)->Unit(benchmark::kMicrosecond);
BENCHMARK(Decode_EVP_DecodeBlock)->Name("Stream_Reference_EVP_DecodeBlock")->Unit(benchmark::kMicrosecond);
