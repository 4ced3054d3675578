// The sixteen-byte UTF-8 check and decoder against byte-wise references: every accepted and refused form at every
// place around the blocks' edges, and random mixtures of them.
#include "kernel/strings/MStringUtf8Decode.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/strings/MStringUtf8Scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
  std::vector<unsigned short> Units(MStringT<60> const& text)
  {
    std::vector<unsigned short> units;
    for (int i = 0; i < text.GetLength(); ++i)
      units.push_back(text[i].Code);
    return units;
  }

  bool Vector(std::string const& bytes)
  {
    auto const* p = reinterpret_cast<unsigned char const*>(bytes.data());
    return MStringDetail::IsPlainUtf8(p, p + bytes.size());
  }

  bool Scalar(std::string const& bytes)
  {
    auto const* p = reinterpret_cast<unsigned char const*>(bytes.data());
    return MStringDetail::IsPlainUtf8Scalar(p, p + bytes.size());
  }

  struct Form
  {
    std::string Bytes;
    bool Plain;
  };

  std::vector<Form> const Forms = {
      {"a", true},
      {"\r\n", true},
      {"\n", true},
      {"\xC2\x80", true},
      {"\xDF\xBF", true},
      {"\xE0\xA0\x80", true},
      {"\xED\x9F\xBF", true},
      {"\xEE\x80\x80", true},
      {"\xEF\xBB\xBE", true},
      {"\xEF\xBF\xBF", true},
      {"\xF0\x90\x80\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {std::string(1, '\0'), false},
      {"\r", false},
      {"\r\r\n", false},
      {"\x80", false},
      {"\xBF", false},
      {"\xC0\x80", false},
      {"\xC1\xBF", false},
      {"\xC2", false},
      {"\xC2\xC2\x80", false},
      {"\xE0\x9F\xBF", false},
      {"\xE4\xB8", false},
      {"\xE4\x41\x80", false},
      {"\xED\xA0\x80", false},
      {"\xED\xBF\xBF", false},
      {"\xEF\xBB\xBF", false},
      {"\xF0\x8F\xBF\xBF", false},
      {"\xF0\x9F\x98", false},
      {"\xF4\x90\x80\x80", false},
      {"\xF5\x80\x80\x80", false},
      {"\xF8\x88\x80\x80\x80", false},
      {"\xFF", false},
      {"\xD0\x94\x80", false},
      {"\xE4\xB8\xAD\x80", false},
  };

  // The form with at least `before` bytes of the fill before it and `after` bytes after it.
  std::string Around(std::string const& form, std::string const& fill, int before, int after)
  {
    std::string head;
    while (int(head.size()) < before)
      head += fill;
    std::string tail;
    while (int(tail.size()) < after)
      tail += fill;
    return head + form + tail;
  }
} // namespace

TEST(MStringUtf8Scan, EveryFormAtEveryPlaceAroundTheBlocks)
{
  for (Form const& form : Forms)
    for (std::string fill : {"x", "\xD0\x94", "\xE4\xB8\xAD"})
      for (int before = 0; before <= 40; ++before)
        for (int after : {0, 1, 2, 17, 40})
        {
          std::string bytes = Around(form.Bytes, fill, before, after);
          EXPECT_EQ(Scalar(bytes), form.Plain) << testing::PrintToString(bytes);
          EXPECT_EQ(Vector(bytes), form.Plain) << testing::PrintToString(bytes);
        }
}

TEST(MStringUtf8Scan, RandomMixturesAgreeWithTheByteRules)
{
  std::mt19937 random(29);
  long long plain = 0;
  for (int round = 0; round < 200000; ++round)
  {
    std::string bytes(std::size_t(random() % 3), 'x');
    for (int pieces = int(random() % 12); pieces > 0; --pieces)
    {
      // Mostly accepted forms, so that the refused one sits deep in the data.
      Form const& form = Forms[random() % (random() % 8 == 0 ? Forms.size() : 12)];
      bytes += form.Bytes;
      if (random() % 4 == 0)
        bytes += std::string(random() % 20, 'y');
    }
    bool expected = Scalar(bytes);
    plain += expected;
    ASSERT_EQ(Vector(bytes), expected) << testing::PrintToString(bytes);
  }
  // Both outcomes are well represented.
  EXPECT_GT(plain, 20000);
  EXPECT_LT(plain, 180000);
}

namespace
{
  using Units16 = std::vector<unsigned short>;

  // The value of the valid UTF-8 sequence at p (left bytes there) and its length, or 0 when none begins there.
  int ValidSequence(unsigned char const* p, std::size_t left, unsigned& value)
  {
    unsigned c = p[0];
    int more = c < 0x80 ? 0 : c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : -1;
    if (more < 0 || std::size_t(more) >= left)
      return 0;
    value = more == 0 ? c : c & (0x3Fu >> more);
    for (int k = 1; k <= more; ++k)
    {
      if ((p[k] & 0xC0) != 0x80)
        return 0;
      value = value << 6 | (p[k] & 0x3F);
    }
    if ((more == 1 && value < 0x80) || (more == 2 && (value < 0x800 || (value >= 0xD800 && value < 0xE000))) ||
        (more == 3 && (value < 0x10000 || value > 0x10FFFF)))
      return 0;
    return more + 1;
  }

  void PutUnits(unsigned value, Units16& units)
  {
    if (value >= 0x10000)
    {
      units.push_back(static_cast<unsigned short>(0xD800 + ((value - 0x10000) >> 10)));
      units.push_back(static_cast<unsigned short>(0xDC00 + ((value - 0x10000) & 0x3FF)));
    }
    else
      units.push_back(static_cast<unsigned short>(value));
  }

  // What the vector decoder takes, byte by byte: valid sequences up to the first U+FEFF, the first zero unless
  // zeros are text, or the first byte that begins no valid sequence. Returns the bytes taken.
  std::size_t TakenPrefix(std::string const& bytes, bool zeroIsText, Units16& units)
  {
    auto const* p = reinterpret_cast<unsigned char const*>(bytes.data());
    std::size_t i = 0;
    while (i < bytes.size())
    {
      unsigned value = 0;
      int length = ValidSequence(p + i, bytes.size() - i, value);
      if (length == 0 || value == 0xFEFF || (value == 0 && !zeroIsText))
        break;
      PutUnits(value, units);
      i += std::size_t(length);
    }
    return i;
  }

  // The lenient decoding byte by byte: valid sequences as their values, every other byte as the character of its
  // value.
  Units16 LenientReference(std::string const& bytes)
  {
    auto const* p = reinterpret_cast<unsigned char const*>(bytes.data());
    Units16 units;
    for (std::size_t i = 0; i < bytes.size();)
    {
      unsigned value = 0;
      int length = ValidSequence(p + i, bytes.size() - i, value);
      if (length == 0)
      {
        units.push_back(p[i]);
        ++i;
        continue;
      }
      PutUnits(value, units);
      i += std::size_t(length);
    }
    return units;
  }

  // The vector decoder over the bytes, which lie alone in a block of their size (so that a read past `readable`
  // shows under AddressSanitizer) or with `after` behind them that it may read but must not take. Checks where it
  // stops, the units it keeps, and that it writes nothing outside the room it may use.
  void CheckDecoder(std::string const& bytes, bool zeroIsText, std::string const& after)
  {
    std::string const what = testing::PrintToString(bytes) + " zeros " + (zeroIsText ? "text" : "end") +
                             " after " + testing::PrintToString(after);
    std::size_t const size = bytes.size() + after.size();
    std::unique_ptr<unsigned char[]> data(new unsigned char[size == 0 ? 1 : size]);
    if (size != 0)
    {
      std::memcpy(data.get(), bytes.data(), bytes.size());
      std::memcpy(data.get() + bytes.size(), after.data(), after.size());
    }
    Units16 expected;
    std::size_t taken = TakenPrefix(bytes, zeroIsText, expected);
    // Three units before the room and a guard after it: room for the bytes and sixteen more.
    constexpr int Before = 3;
    constexpr unsigned short Guard = 0xBEEF;
    std::vector<MChar> out(Before + bytes.size() + 16 + 8, MChar(Guard));
    int n = Before;
    unsigned char const* p = data.get();
    unsigned char const* stop =
        zeroIsText ? MStringDetail::DecodeUtf8Blocks<true>(p, p + bytes.size(), p + size, out.data(), n)
                   : MStringDetail::DecodeUtf8Blocks<false>(p, p + bytes.size(), p + size, out.data(), n);
    ASSERT_EQ(std::size_t(stop - p), taken) << what;
    ASSERT_EQ(std::size_t(n - Before), expected.size()) << what;
    for (std::size_t k = 0; k < expected.size(); ++k)
      ASSERT_EQ(out[Before + k].Code, expected[k]) << what << " unit " << k;
    for (int k = 0; k < Before; ++k)
      ASSERT_EQ(out[std::size_t(k)].Code, Guard) << what;
    for (std::size_t k = Before + bytes.size() + 16; k < out.size(); ++k)
      ASSERT_EQ(out[k].Code, Guard) << what;
  }

  // The forms the decoder takes or leaves, beside those of the check.
  std::vector<std::string> const DecoderForms = {
      "a", "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80", "\xEF\xBF\xBF",
      "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", std::string(1, '\0'), "\r", "\x80", "\xC0\x80", "\xC1\xBF", "\xC2",
      "\xC2\xC2\x80", "\xE0\x9F\xBF", "\xE4\xB8", "\xE4\x41\x80", "\xED\xA0\x80", "\xEF\xBB\xBF", "\xEF\xBB\xBE",
      "\xF0\x8F\xBF\xBF", "\xF0\x9F\x98", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF8\x88\x80\x80\x80", "\xFF",
      "\xD0\x94\x80", "\xE4\xB8\xAD\x80"};
} // namespace

TEST(MStringUtf8Decode, EveryFormAtEveryPlaceAroundTheBlocks)
{
  for (std::string const& form : DecoderForms)
    for (std::string fill : {"x", "\xD0\x94", "\xE4\xB8\xAD", "\xF0\x9F\x8E\xB5", "\xD0\x94 "})
      for (int before = 0; before <= 40; ++before)
        for (int after : {0, 1, 2, 17, 40})
        {
          std::string bytes = Around(form, fill, before, after);
          for (bool zeroIsText : {false, true})
          {
            CheckDecoder(bytes, zeroIsText, "");
            // Bytes behind the end that would continue a sequence cut there.
            CheckDecoder(bytes, zeroIsText, std::string(20, '\x80'));
            if (HasFailure())
              return;
          }
          EXPECT_EQ(Units(MStringDetail::DecodeUtf8Lenient(bytes.data(), bytes.size())), LenientReference(bytes))
              << testing::PrintToString(bytes);
        }
}

TEST(MStringUtf8Decode, RandomMixturesAgreeWithTheByteRules)
{
  std::mt19937 random(31);
  long long whole = 0;
  for (int round = 0; round < 100000; ++round)
  {
    std::string bytes;
    for (int pieces = int(random() % 24); pieces > 0; --pieces)
    {
      // Mostly forms it takes, in runs, so that the one it leaves sits deep in the data.
      std::string const& form = DecoderForms[random() % (random() % 8 == 0 ? DecoderForms.size() : 9)];
      for (int repeat = int(random() % 6); repeat >= 0; --repeat)
        bytes += form;
      if (random() % 3 == 0)
        bytes += std::string(random() % 20, ' ');
    }
    bool zeroIsText = round % 2 == 0;
    Units16 units;
    whole += TakenPrefix(bytes, zeroIsText, units) == bytes.size();
    CheckDecoder(bytes, zeroIsText, round % 3 == 0 ? "" : "\x80\x80\x80");
    if (HasFailure())
      return;
    ASSERT_EQ(Units(MStringDetail::DecodeUtf8Lenient(bytes.data(), bytes.size())), LenientReference(bytes))
        << testing::PrintToString(bytes);
  }
  // Texts taken whole and texts stopped early are both well represented.
  EXPECT_GT(whole, 10000);
  EXPECT_LT(whole, 90000);
}

TEST(MStringUtf8Decode, LongTextsDecodeWholeBeyondTheStackRoom)
{
  // Past the decoder's room on the stack, with a fault near the end and a cut sequence at the very end; and ASCII,
  // a unit for every byte, up to the end or up to a fault there.
  std::string mixed;
  while (mixed.size() < 5000)
    mixed += "\xD0\x94\xD0\xBE\xD0\xBA \xE2\x80\x94 text \xF0\x9F\x8E\xB5";
  mixed += "\xE0\x80\x80" "end\xE4\xB8";
  for (std::string const& bytes : {mixed, std::string(1000, 'a'), std::string(1001, 'a') + "\xC3"})
    EXPECT_EQ(Units(MStringDetail::DecodeUtf8Lenient(bytes.data(), bytes.size())), LenientReference(bytes));
}
