// UTF-8 decoding and encoding in MB/s (bytes of UTF-8), each beside iconv(3) doing the same conversion between
// UTF-8 and UTF-16LE. Three texts of 1 MB: plain ASCII, Latin text with accents (mostly one byte, some two), and
// Cyrillic with some CJK and emoji (mostly two and three bytes, some four).
#include "data/buffers/MBuffer.h"
#include "data/codecs/MEncoding.h"
#include "runtime/MGlobals.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <iconv.h>
#include <random>
#include <string>
#include <vector>

namespace
{
  // Measures UTF-8 conversion in both directions, with the codec and iconv working on the same
  // three generated texts. Each benchmark's argument picks a text, which is built once and shared,
  // and everything that prepares the input happens before the timed loop. Both directions report
  // throughput in UTF-8 bytes, so their figures can be compared directly.
  constexpr std::size_t TextBytes = 1 << 20;

  // The fixed seed gives the same text on every run. Characters are drawn until the target size is
  // reached, then the end is trimmed to a character boundary.
  std::string MakeText(int kind)
  {
    std::mt19937 random(7);
    std::string text;
    auto put = [&text](char32_t c)
    {
      if (c < 0x80)
        text.push_back(char(c));
      else if (c < 0x800)
      {
        // Two-byte form: U+0410 gives 0xD0 0x90, the top five bits in the lead byte and the low
        // six in the continuation byte.
        text.push_back(char(0xC0 | (c >> 6)));
        text.push_back(char(0x80 | (c & 0x3F)));
      }
      else if (c < 0x10000)
      {
        text.push_back(char(0xE0 | (c >> 12)));
        text.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        text.push_back(char(0x80 | (c & 0x3F)));
      }
      else
      {
        text.push_back(char(0xF0 | (c >> 18)));
        text.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        text.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        text.push_back(char(0x80 | (c & 0x3F)));
      }
    };
    while (text.size() < TextBytes)
    {
      unsigned r = random() % 100;
      if (kind == 0)
        put(r % 10 == 0 ? ' ' : char32_t('a' + r % 26));
      else if (kind == 1)
        put(r < 8 ? char32_t(0xE0 + r) : r % 7 == 0 ? ' ' : char32_t('a' + r % 26));
      else
        put(r < 80 ? char32_t(0x0410 + r % 32) : r < 90 ? ' ' : r < 98 ? char32_t(0x4E00 + r) : char32_t(0x1F3B5));
    }
    // This cut may fall inside a character. The loop drops trailing continuation bytes and the
    // test after it drops their lead byte, so the text stays valid UTF-8; a complete multi-byte
    // character at the end goes too, while an ASCII ending is left alone.
    text.resize(TextBytes - 8);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
      text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0)
      text.pop_back();
    return text;
  }

  std::string const& Text(int kind)
  {
    // The first call builds all three texts, so callers fetch theirs before timing starts. The
    // index is not checked and must be 0 to 2.
    static std::string const texts[3] = {MakeText(0), MakeText(1), MakeText(2)};
    return texts[kind];
  }

  // One whole iconv conversion of the input into `out`, which is large enough for it.
  void Convert(iconv_t cd, char* in, std::size_t inLeft, std::vector<char>& out)
  {
    char* o = out.data();
    std::size_t outLeft = out.size();
    // iconv advances the pointers and counts it is given. These are this function's own copies, so
    // callers can pass the same input again on each iteration.
    iconv(cd, &in, &inLeft, &o, &outLeft);
    benchmark::DoNotOptimize(out.data());
  }

  void Decode_MEncoding(benchmark::State& state)
  {
    std::string const& text = Text(int(state.range(0)));
    MBuffer bytes;
    bytes.Attach(const_cast<char*>(text.data()), static_cast<long long>(text.size()));
    MEncoding::Codec const& utf8 = MEncoding::GetCodec("utf8");
    for (auto _ : state)
    {
      MStringT<60> decoded = utf8.Decode(bytes);
      benchmark::DoNotOptimize(decoded.GetBuffer());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(text.size()));
  }
  BENCHMARK(Decode_MEncoding)->DenseRange(0, 2);

  void Decode_Iconv(benchmark::State& state)
  {
    std::string const& text = Text(int(state.range(0)));
    // ASCII is the worst case, one byte becoming a two-byte unit; a four-byte character becomes a
    // surrogate pair, also four bytes.
    std::vector<char> out(text.size() * 2 + 16);
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    for (auto _ : state)
    {
      Convert(cd, const_cast<char*>(text.data()), text.size(), out);
    }
    iconv_close(cd);
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(text.size()));
  }
  BENCHMARK(Decode_Iconv)->DenseRange(0, 2);

  void Encode_MEncoding(benchmark::State& state)
  {
    std::string const& text = Text(int(state.range(0)));
    MBuffer bytes;
    bytes.Attach(const_cast<char*>(text.data()), static_cast<long long>(text.size()));
    MEncoding::Codec const& utf8 = MEncoding::GetCodec("utf8");
    // Decoded once outside the loop, so only encoding is timed.
    MStringT<60> decoded = utf8.Decode(bytes);
    for (auto _ : state)
    {
      MBuffer encoded = utf8.Encode(decoded, 0);
      benchmark::DoNotOptimize(encoded.GetData());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(text.size()));
  }
  BENCHMARK(Encode_MEncoding)->DenseRange(0, 2);

  void Encode_Iconv(benchmark::State& state)
  {
    std::string const& text = Text(int(state.range(0)));
    MBuffer bytes;
    bytes.Attach(const_cast<char*>(text.data()), static_cast<long long>(text.size()));
    MStringT<60> decoded = MEncoding::GetCodec("utf8").Decode(bytes);
    char* units = reinterpret_cast<char*>(const_cast<MChar*>(decoded.GetBuffer()));
    // iconv counts its input in bytes, hence two per UTF-16 unit.
    std::size_t unitBytes = std::size_t(decoded.GetLength()) * 2;
    // Like the codec, the output area is allocated per conversion.
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    for (auto _ : state)
    {
      // One two-byte unit needs at most three bytes of UTF-8, and a surrogate pair takes four for
      // four: 200 input bytes get 316.
      std::vector<char> out(unitBytes * 3 / 2 + 16);
      Convert(cd, units, unitBytes, out);
    }
    iconv_close(cd);
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(text.size()));
  }
  BENCHMARK(Encode_Iconv)->DenseRange(0, 2);
} // namespace
