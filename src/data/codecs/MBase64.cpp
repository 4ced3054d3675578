#include "data/codecs/MBase64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

static_assert(std::endian::native == std::endian::little, "the tables and group loads below take little-endian words");

namespace
{
  // A character's value at each place of a group of four, already shifted into the 24 bits of the group; a
  // character outside the alphabet sets bit 24 at every place, so one test over the four tells a plain group.
  constexpr std::uint32_t NotInAlphabet = 1u << 24;

  constexpr std::array<std::array<std::uint32_t, 256>, 4> MakePlaceTables()
  {
    std::array<std::array<std::uint32_t, 256>, 4> tables{};
    for (int place = 0; place < 4; ++place)
      for (int c = 0; c < 256; ++c)
      {
        unsigned char value = MBase64::CharactersDecode[std::size_t(c)];
        tables[std::size_t(place)][std::size_t(c)] =
            value < 64 ? std::uint32_t(value) << (18 - 6 * place) : NotInAlphabet;
      }
    return tables;
  }
  constexpr auto PlaceTables = MakePlaceTables();
  static_assert(MBase64::CharactersDecode[255] == MBase64::Invalid); // codes above 255 are looked up as 255

  inline unsigned CodeOf(unsigned char c) noexcept { return c; }
  inline unsigned CodeOf(MChar c) noexcept { return c.Code < 256 ? c.Code : 255u; }

  // The codes of two groups (eight characters) as bytes, the first lowest; a code above 255 reads as 255, outside
  // the alphabet like the byte it stands for.
  inline std::uint64_t LoadTwoGroups(unsigned char const* text) noexcept
  {
    std::uint64_t units;
    std::memcpy(&units, text, sizeof units);
    return units;
  }

  inline std::uint64_t LoadTwoGroups(MChar const* text) noexcept
  {
#ifdef __SSE2__
    // Unsigned saturation of signed units: codes from 256 to 0x7FFF become 255, from 0x8000 on 0, both outside.
    __m128i const wide = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(wide, wide)));
#else
    std::uint64_t units = 0;
    for (int k = 0; k < 8; ++k)
      units |= std::uint64_t(CodeOf(text[k])) << (8 * k);
    return units;
#endif
  }

  // The codes of one group as bytes, the same way.
  inline std::uint32_t LoadGroup(unsigned char const* text) noexcept
  {
    std::uint32_t units;
    std::memcpy(&units, text, sizeof units);
    return units;
  }

  inline std::uint32_t LoadGroup(MChar const* text) noexcept
  {
    return CodeOf(text[0]) | CodeOf(text[1]) << 8 | CodeOf(text[2]) << 16 | CodeOf(text[3]) << 24;
  }

  // The 24 bits of a group of four codes (the first lowest), NotInAlphabet set when one is outside the alphabet.
  inline std::uint32_t GroupBits(std::uint32_t codes) noexcept
  {
    return PlaceTables[0][codes & 0xFF] | PlaceTables[1][(codes >> 8) & 0xFF] | PlaceTables[2][(codes >> 16) & 0xFF] |
           PlaceTables[3][codes >> 24];
  }

  // The bytes of two groups' 24 bits each, in stored order, in the low six bytes of a word.
  inline std::uint64_t SixBytes(std::uint32_t first, std::uint32_t second) noexcept
  {
    return std::uint64_t(__builtin_bswap32(first << 8)) | std::uint64_t(__builtin_bswap32(second << 8)) << 24;
  }

  template<class Unit>
  long long DecodeUnits(Unit const* text, int length, int start, unsigned char* out) noexcept
  {
    long long written = 0;
    unsigned group = 0;
    int pending = 0;
    int i = start < 0 ? 0 : start;
    for (;;)
    {
      // Whole groups of four alphabet characters, the bulk of any text, take one test each: four at a time first,
      // their twelve bytes in three stores (the first eight-byte store's last two bytes are written again by the
      // next, so nothing past the decoded bytes is touched), then two at a time.
      while (pending == 0 && i + 16 <= length)
      {
        std::uint64_t const low = LoadTwoGroups(text + i);
        std::uint64_t const high = LoadTwoGroups(text + i + 8);
        std::uint32_t const g0 = GroupBits(static_cast<std::uint32_t>(low));
        std::uint32_t const g1 = GroupBits(static_cast<std::uint32_t>(low >> 32));
        std::uint32_t const g2 = GroupBits(static_cast<std::uint32_t>(high));
        std::uint32_t const g3 = GroupBits(static_cast<std::uint32_t>(high >> 32));
        if ((g0 | g1 | g2 | g3) & NotInAlphabet)
          break;
        std::uint64_t const first = SixBytes(g0, g1);
        std::uint64_t const second = SixBytes(g2, g3);
        std::memcpy(out + written, &first, 8);
        std::memcpy(out + written + 6, &second, 4);
        std::memcpy(out + written + 10, reinterpret_cast<unsigned char const*>(&second) + 4, 2);
        written += 12;
        i += 16;
      }
      while (pending == 0 && i + 8 <= length)
      {
        std::uint64_t const codes = LoadTwoGroups(text + i);
        std::uint32_t first = GroupBits(static_cast<std::uint32_t>(codes));
        std::uint32_t second = GroupBits(static_cast<std::uint32_t>(codes >> 32));
        if ((first | second) & NotInAlphabet)
          break;
        out[written] = static_cast<unsigned char>(first >> 16);
        out[written + 1] = static_cast<unsigned char>(first >> 8);
        out[written + 2] = static_cast<unsigned char>(first);
        out[written + 3] = static_cast<unsigned char>(second >> 16);
        out[written + 4] = static_cast<unsigned char>(second >> 8);
        out[written + 5] = static_cast<unsigned char>(second);
        written += 6;
        i += 8;
      }
      while (pending == 0 && i + 4 <= length)
      {
        std::uint32_t bits = GroupBits(LoadGroup(text + i));
        if (bits & NotInAlphabet)
          break;
        out[written] = static_cast<unsigned char>(bits >> 16);
        out[written + 1] = static_cast<unsigned char>(bits >> 8);
        out[written + 2] = static_cast<unsigned char>(bits);
        written += 3;
        i += 4;
      }
      if (i >= length)
        break;
      // Anything else one character at a time by the full rules.
      unsigned char value = MBase64::CharactersDecode[CodeOf(text[i++])];
      if (value == MBase64::Skip)
        continue;
      if (value == MBase64::Invalid)
        return written; // the incomplete group read before it is dropped
      if (value == MBase64::End)
        break;
      group = group << 6 | value;
      if (++pending == 4)
      {
        out[written++] = static_cast<unsigned char>(group >> 16);
        out[written++] = static_cast<unsigned char>(group >> 8);
        out[written++] = static_cast<unsigned char>(group);
        group = 0;
        pending = 0;
      }
    }
    // A remainder of two or three characters carries one or two more bytes; a single character carries none.
    if (pending == 2)
      out[written++] = static_cast<unsigned char>(group >> 4);
    else if (pending == 3)
    {
      out[written++] = static_cast<unsigned char>(group >> 10);
      out[written++] = static_cast<unsigned char>(group >> 2);
    }
    return written;
  }
} // namespace

namespace
{
  // The two characters of each 12-bit value, first character in the low half (the order they lie in memory on
  // this little-endian machine), as 8-bit pairs and as 16-bit pairs.
  template<class Pair, int Bits>
  constexpr std::array<Pair, 4096> MakePairTable()
  {
    std::array<Pair, 4096> table{};
    for (unsigned v = 0; v < 4096; ++v)
      table[v] = Pair(Pair(static_cast<unsigned char>(MBase64::Characters[v >> 6])) |
                      Pair(static_cast<unsigned char>(MBase64::Characters[v & 63])) << Bits);
    return table;
  }
  constexpr auto BytePairs = MakePairTable<std::uint16_t, 8>();
  constexpr auto UnitPairs = MakePairTable<std::uint32_t, 16>();

  template<class Pairs, class Char>
  int EncodeGroups(unsigned char const* data, int n, Char* out, Pairs const& pairs, int& i) noexcept
  {
    using Pair = typename Pairs::value_type;
    static_assert(sizeof(Pair) == 2 * sizeof(Char));
    int k = 0;
    for (i = 0; i + 3 <= n; i += 3)
    {
      unsigned group = unsigned(data[i]) << 16 | unsigned(data[i + 1]) << 8 | data[i + 2];
      Pair high = pairs[group >> 12];
      Pair low = pairs[group & 4095];
      std::memcpy(out + k, &high, sizeof high);
      std::memcpy(out + k + 2, &low, sizeof low);
      k += 4;
    }
    return k;
  }
} // namespace

int MBase64::EncodePairs(unsigned char const* data, int n, char* out) noexcept
{
  int i = 0;
  int k = EncodeGroups(data, n, out, BytePairs, i);
  return EncodeEach(data, n, out, i, k);
}

int MBase64::EncodePairs(unsigned char const* data, int n, MChar* out) noexcept
{
  int i = 0;
  int k = EncodeGroups(data, n, out, UnitPairs, i);
  return EncodeEach(data, n, out, i, k);
}

long long MBase64::Decode(MStringDetail::View text, int start, unsigned char* out) noexcept
{
  // The storage width is settled once, not per character.
  if (text.Wide)
    return DecodeUnits(text.Chars(), text.Length, start, out);
  return DecodeUnits(text.Bytes(), text.Length, start, out);
}
