// Base64 and hexadecimal texts of stream bytes: encoding against Python's base64 with the alphabet's '+' and '-',
// decoding rules, and the hexadecimal form.
#include "data/codecs/MBase64.h"
#include "data/streams/MMemoryStream.h"

#include "data/StreamTestSupport.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace StreamTest;

namespace
{
  std::string Encoded(std::string const& bytes, char withPrefix = 1)
  {
    ByteSource source(bytes);
    return Utf8(source.GetBASE64String(0, withPrefix));
  }

  // Decodes through a memory stream; returns the bytes written and checks the returned count.
  std::string DecodedText(MString const& text, char requirePrefix)
  {
    MMemoryStream out;
    int n = out.WriteBinarizedBASE64String(text, requirePrefix);
    EXPECT_EQ(n, out.GetSize());
    return std::string(reinterpret_cast<char const*>(out.GetData()), std::size_t(out.GetSize()));
  }

  std::string Decoded(std::string const& text, char requirePrefix)
  {
    return DecodedText(MString(text.c_str()), requirePrefix);
  }

  std::string Hex(std::string const& bytes)
  {
    std::string out;
    for (unsigned char b : bytes)
    {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", b);
      out += pair;
    }
    return out;
  }
} // namespace

TEST(MBase64Test, KnownVectors)
{
  struct Case
  {
    std::string bytes;
    char const* text;
  };
  Case const cases[] = {
      {"abc", "$YWJj"},
      {"\xFF", "$-w=="}, // value 63 is '-'
      {"\xFB", "$+w=="}, // value 62 is '+'
      {"\xFF\xFF", "$--8="},
      {"", "$"},
      {"ab", "$YWI="},
      {"abcd", "$YWJjZA=="},
  };
  for (Case const& c : cases)
  {
    EXPECT_EQ(Encoded(c.bytes), c.text);
    EXPECT_EQ(Encoded(c.bytes, 0), std::string(c.text + 1));
    EXPECT_EQ(Decoded(std::string(c.text), 1), c.bytes) << c.text;
    EXPECT_EQ(Decoded(std::string(c.text + 1), 0), c.bytes) << c.text;
  }
}

TEST(MBase64Test, FromStartEncodesTheWholeStreamElseTheRest)
{
  MMemoryStream s;
  s.Write("abc\xFF", 4);
  EXPECT_EQ(Utf8(s.GetBASE64String(0, 1)), "$"); // at the end: nothing left
  EXPECT_EQ(Utf8(s.GetBASE64String(1, 1)), "$YWJj-w==");
  s.Seek(3, MStream::FromStart);
  EXPECT_EQ(Utf8(s.GetBASE64String(0, 0)), "-w==");
  s.Seek(1, MStream::FromStart);
  EXPECT_EQ(Utf8(s.GetHexaString(0)), "6263FF");
  EXPECT_EQ(Utf8(s.GetHexaString(1)), "616263FF");
}

TEST(MBase64Test, EncodingMatchesPythonWithPlusAndMinus)
{
  // Lengths around the 192-byte pieces the encoder reads, and random bytes.
  std::mt19937 random(5);
  std::vector<std::string> inputs;
  for (std::size_t length : {0, 1, 2, 3, 4, 5, 191, 192, 193, 194, 383, 384, 385, 1000, 4096})
  {
    std::string bytes(length, '\0');
    for (char& b : bytes)
      b = char(random());
    inputs.push_back(bytes);
  }
  std::ostringstream input;
  for (std::string const& bytes : inputs)
    input << (bytes.empty() ? "-" : Hex(bytes)) << "\n";
  std::string const script = "import base64, sys\n"
                             "for line in sys.stdin.read().split():\n"
                             "    data = b'' if line == '-' else bytes.fromhex(line)\n"
                             "    print(base64.b64encode(data, altchars=b'+-').decode() or '-')\n";
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  MPythonOracle oracle = MPythonOracle::Inline(script);
  oracle.Input(input.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::string const& output = oracle.Output();
  std::istringstream lines(output);
  for (std::string const& bytes : inputs)
  {
    std::string expected;
    lines >> expected;
    if (expected == "-")
      expected.clear();
    EXPECT_EQ(Encoded(bytes, 0), expected) << bytes.size();
    EXPECT_EQ(Decoded(expected, 0), bytes) << bytes.size();
  }
}

TEST(MBase64Test, LineFeedsEvery76CharactersAreSkippedLikePythonsMimeForm)
{
  std::string bytes = SampleBytes(1000, 3);
  std::string const script = "import base64, sys\n"
                             "data = bytes.fromhex(sys.stdin.read().strip())\n"
                             "sys.stdout.write(base64.encodebytes(data).decode().replace('/', '-'))\n";
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  MPythonOracle oracle = MPythonOracle::Inline(script);
  oracle.Input(Hex(bytes));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::string const& mime = oracle.Output();
  ASSERT_NE(mime.find('\n'), std::string::npos);
  EXPECT_EQ(mime.find('\n'), 76u);
  EXPECT_EQ(Decoded("$" + mime, 1), bytes);
  // A carriage return is not a line feed: decoding stops at the first one.
  std::string crlf = mime;
  std::size_t at = 0;
  while ((at = crlf.find('\n', at)) != std::string::npos)
  {
    crlf.insert(at, "\r");
    at += 2;
  }
  EXPECT_EQ(Decoded(crlf, 0), bytes.substr(0, 57)); // the first line: 76 characters, 57 bytes
}

TEST(MBase64Test, DecodingRules)
{
  struct Case
  {
    char const* name;
    std::string text;
    std::string bytes;
  };
  Case const cases[] = {
      {"carriage return stops", "YWJj\rZGVm", "abc"},
      {"space stops", "YWJj ZGVm", "abc"},
      {"slash is not in the alphabet", "YWJj/GVm", "abc"},
      {"incomplete group before a stop is dropped", "YWJjZG\r", "abc"},
      {"equals ends the text", "YWI=YWJj", "ab"},
      {"equals right after a full group", "YWJj=ZGVm", "abc"},
      {"missing padding still decodes", "YWI", "ab"},
      {"one remaining character carries nothing", "YWJjZ", "abc"},
      {"line feeds anywhere", "\nY\nWJ\nj\n", "abc"},
      {"a code above 127 stops", "YWJj\xC3\xA9ZGVm", "abc"},
      {"empty", "", ""},
  };
  for (Case const& c : cases)
    EXPECT_EQ(Decoded(c.text, 0), c.bytes) << c.name;

  // Characters beyond one byte stop decoding as well (the table has 256 entries).
  MString wide("YWJj");
  wide << MChar(0x0141) << "ZGVm";
  EXPECT_EQ(DecodedText(wide, 0), "abc");
}

TEST(MBase64Test, DecodeWritesOnceAndCountsBytes)
{
  ByteSink sink;
  EXPECT_EQ(sink.WriteBinarizedBASE64String("$YWJjZGVmZ2g=", 1), 8);
  EXPECT_EQ(sink.Calls, std::vector<long long>{8});
  EXPECT_EQ(sink.Bytes, "abcdefgh");
  ByteSink empty;
  EXPECT_EQ(empty.WriteBinarizedBASE64String("$", 1), 0);
  EXPECT_EQ(empty.WriteBinarizedBASE64String("", 1), 0);
  EXPECT_TRUE(empty.Calls.empty());
}

// A memory stream takes the decoded bytes as a Write would: at its position (bytes after them untouched, also when the
// text stops early), growing when it owns its block; an attached block that lacks room for the most a text can give still takes what fits and
// refuses what does not, as a Write would, changing nothing.
TEST(MBase64Test, MemoryStreamsTakeTheBytesInPlaceAsAWriteWould)
{
  MString const wide(u"YWJjZA=="); // "abcd": 4 bytes of at most 6
  for (MString const& text : {MString("YWJjZA=="), wide})
  {
    MMemoryStream owned;
    owned.Write("0123456789", 10);
    owned.Seek(3, MStream::FromStart);
    EXPECT_EQ(owned.WriteBinarizedBASE64String(text, 0), 4);
    EXPECT_EQ(owned.GetPosition(), 7);
    EXPECT_EQ(owned.GetSize(), 10);
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(owned.GetData()), 10), "012abcd789");
    owned.Seek(0, MStream::FromEnd);
    EXPECT_EQ(owned.WriteBinarizedBASE64String(text, 0), 4);
    EXPECT_EQ(owned.GetSize(), 14);
    EXPECT_EQ(owned.WriteBinarizedBASE64String(MString("*YWJj"), 0), 0) << "stops at once";
    EXPECT_EQ(owned.GetSize(), 14);

    // A text long enough for the decoder's wide steps that stops early: the bytes after what it gave stay as well.
    MString const stopping = text.GetView().Wide ? MString(u"YWJjZGVm*ZGVmZ2hpamts") : MString("YWJjZGVm*ZGVmZ2hpamts");
    owned.SetSize(0);
    owned.Write("0123456789ABCDEFGHIJ", 20);
    owned.Seek(2, MStream::FromStart);
    EXPECT_EQ(owned.WriteBinarizedBASE64String(stopping, 0), 6);
    EXPECT_EQ(owned.GetPosition(), 8);
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(owned.GetData()), 20), "01abcdef89ABCDEFGHIJ");
    {
      std::string block(20, '.');
      MMemoryStream attached;
      attached.Attach(block.data(), 20);
      EXPECT_EQ(attached.WriteBinarizedBASE64String(stopping, 0), 6);
      EXPECT_EQ(block, "abcdef..............");
    }

    for (long long room : {6LL, 4LL, 3LL})
    {
      SCOPED_TRACE(room);
      std::string block(std::size_t(room), '.');
      MMemoryStream attached;
      attached.Attach(block.data(), room);
      if (room >= 4)
      {
        EXPECT_EQ(attached.WriteBinarizedBASE64String(text, 0), 4);
        EXPECT_EQ(attached.GetPosition(), 4);
        EXPECT_EQ(block.substr(0, 4), "abcd");
        EXPECT_EQ(block.substr(4), std::string(std::size_t(room - 4), '.'));
      }
      else
      {
        ExpectError([&] { attached.WriteBinarizedBASE64String(text, 0); }, "Memory stream is attached and cannot grow.",
                    256);
        EXPECT_EQ(attached.GetPosition(), 0);
        EXPECT_EQ(block, "...");
      }
    }
  }
}

TEST(MBase64Test, HexadecimalWithoutThePrefix)
{
  ByteSink sink;
  EXPECT_EQ(sink.WriteBinarizedBASE64String("0aff", 1), 2);
  EXPECT_EQ(sink.Bytes, "\x0A\xFF");
  EXPECT_EQ(sink.Calls, (std::vector<long long>{1, 1})); // one Write per pair

  ByteSink odd;
  EXPECT_EQ(odd.WriteBinarizedBASE64String("0A1", 1), 1); // a last single digit is ignored
  EXPECT_EQ(odd.Bytes, "\x0A");

  ByteSink bad;
  ExpectError([&] { bad.WriteBinarizedBASE64String("00AbzZ12", 1); }, "Invalid character to be converted to a number.",
              0);
  EXPECT_EQ(bad.Bytes, std::string("\x00\xAB", 2)); // the pairs before the bad one were written

  // Without the prefix requirement the same text is Base64.
  ByteSink base64;
  EXPECT_EQ(base64.WriteBinarizedBASE64String("0aff", 0), 3);
  EXPECT_EQ(Hex(base64.Bytes), "d1a7df");
}

TEST(MBase64Test, ShortReadsDoNotPutPaddingInsideTheText)
{
  std::string bytes = SampleBytes(1000, 9);
  ByteSource whole(bytes);
  ByteSource trickle(bytes, 7);
  EXPECT_EQ(Utf8(trickle.GetBASE64String(0, 1)), Utf8(whole.GetBASE64String(0, 1)));
}

TEST(MBase64Test, EncodeReturnsTheCharacterCount)
{
  unsigned char const bytes[] = {1, 2, 3, 4};
  char out[8];
  for (int n = 0; n <= 4; ++n)
    EXPECT_EQ(MBase64::Encode(bytes, n, out), (n + 2) / 3 * 4);
  EXPECT_EQ(MBase64::DecodedCapacity(5), 6);
}

namespace
{
  // The decoding rules one character at a time, as written down: the model the table-driven decoder must match.
  std::string DecodeModel(std::vector<unsigned> const& codes)
  {
    std::string out;
    unsigned group = 0;
    int pending = 0;
    for (unsigned code : codes)
    {
      unsigned char value = code < 256 ? MBase64::CharactersDecode[code] : MBase64::Invalid;
      if (value == MBase64::Skip)
        continue;
      if (value == MBase64::Invalid)
        return out;
      if (value == MBase64::End)
        break;
      group = group << 6 | value;
      if (++pending == 4)
      {
        out += char(group >> 16);
        out += char(group >> 8);
        out += char(group);
        group = 0;
        pending = 0;
      }
    }
    if (pending == 2)
      out += char(group >> 4);
    else if (pending == 3)
    {
      out += char(group >> 10);
      out += char(group >> 2);
    }
    return out;
  }
} // namespace

// Whole groups take a fast path; random texts put line feeds, pads, stray characters and codes above 255 whose low
// byte is in the alphabet (up to 0xFFFF, which a signed narrowing would take for negative) at every place of a
// group, in both storage widths, decoded from the start and from a later place into exactly the room they need.
TEST(MBase64Test, DecodingAgreesWithTheRulesOnRandomTexts)
{
  std::mt19937 random(29);
  unsigned const rare[] = {'\n',        '\n',         '=',    '\r',          ' ',          '/',   0xE9, 0x141,
                           0x100 | 'A', 0x2D00 | '-', 0xFF, 0x8000 | 'A', 0xFF00 | '=', 0xFFFF};
  for (int round = 0; round < 4000; ++round)
  {
    int length = int(random() % 64);
    int rareEvery = 4 + int(random() % 60);
    std::vector<unsigned> codes;
    bool narrow = true;
    for (int i = 0; i < length; ++i)
    {
      unsigned code = random() % unsigned(rareEvery) == 0 ? rare[random() % std::size(rare)]
                                                           : unsigned(MBase64::Characters[random() % 64]);
      narrow = narrow && code < 256;
      codes.push_back(code);
    }
    std::string expected = DecodeModel(codes);

    MString wide;
    for (unsigned code : codes)
      wide << MChar(static_cast<unsigned short>(code));
    std::vector<unsigned char> out(std::size_t(MBase64::DecodedCapacity(length)) + 1, 0xAA);
    long long n = MBase64::Decode(wide.GetView(), 0, out.data());
    ASSERT_EQ(std::string(reinterpret_cast<char*>(out.data()), std::size_t(n)), expected) << "round " << round;
    EXPECT_EQ(out.back(), 0xAA) << "wrote past the capacity, round " << round;

    if (narrow)
    {
      std::vector<unsigned char> bytes(codes.begin(), codes.end());
      n = MBase64::Decode(MStringDetail::View::OfBytes(bytes.data(), length), 0, out.data());
      ASSERT_EQ(std::string(reinterpret_cast<char*>(out.data()), std::size_t(n)), expected) << "round " << round;
    }

    // From a later start, into exactly the room the rest of the text can need.
    int start = int(random() % unsigned(length + 1));
    std::vector<unsigned char> rest(std::size_t(MBase64::DecodedCapacity(length - start)) + 1, 0xAA);
    n = MBase64::Decode(wide.GetView(), start, rest.data());
    ASSERT_EQ(std::string(reinterpret_cast<char*>(rest.data()), std::size_t(n)),
              DecodeModel(std::vector<unsigned>(codes.begin() + start, codes.end())))
        << "round " << round << " from " << start;
    EXPECT_EQ(rest.back(), 0xAA) << "wrote past the capacity, round " << round << " from " << start;
  }
}

// The 8-bit and 16-bit encoders use pair tables; any other character type encodes one character at a time.
TEST(MBase64Test, EveryCharacterTypeEncodesAlike)
{
  std::mt19937 random(7);
  for (int n = 0; n <= 100; ++n)
  {
    std::vector<unsigned char> bytes(std::size_t(n) + 1);
    for (auto& b : bytes)
      b = static_cast<unsigned char>(random());
    std::vector<char> narrow(std::size_t(n + 2) / 3 * 4);
    std::vector<MChar> wide(narrow.size());
    std::vector<char32_t> other(narrow.size());
    int k = MBase64::Encode(bytes.data(), n, narrow.data());
    ASSERT_EQ(k, int(narrow.size()));
    ASSERT_EQ(MBase64::Encode(bytes.data(), n, wide.data()), k);
    ASSERT_EQ(MBase64::Encode(bytes.data(), n, other.data()), k);
    for (int i = 0; i < k; ++i)
    {
      ASSERT_EQ(unsigned(wide[std::size_t(i)].Code), unsigned(static_cast<unsigned char>(narrow[std::size_t(i)])));
      ASSERT_EQ(unsigned(other[std::size_t(i)]), unsigned(static_cast<unsigned char>(narrow[std::size_t(i)])));
    }
    // Decoding gives the bytes back.
    std::vector<unsigned char> back(std::size_t(MBase64::DecodedCapacity(k)));
    long long m = MBase64::Decode(MStringDetail::View::OfChars(wide.data(), k), 0, back.data());
    ASSERT_EQ(m, n);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + n, back.begin()));
  }
}
