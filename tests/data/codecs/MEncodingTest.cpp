// Text codecs: look-up by name, whole-buffer conversion and line reading and writing for ASCII, UTF-8, UTF-16 and the
// code pages. Outside oracles: the iconv command for UTF-8, Python's codecs (through the table generator) for the
// code pages.
#include "data/codecs/MEncoding.h"

#include "data/streams/MStreamWriter.h"
#include "data/EncodingTestSupport.h"
#include "data/buffers/MDataGlobals.h"
#include "kernel/strings/MStringUtf8.h"
#include "support/MPythonOracle.h"
#include "support/MTestRequirements.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <unistd.h>

using namespace EncodingTest;
using Units16 = std::vector<unsigned short>;

namespace
{
  MEncoding::Codec const& Codec(char const* name)
  {
    return MEncoding::GetCodec(MStringT<60>::FromStatic(name));
  }

  std::string Text(MStringT<60> const& s) { return MStringDetail::EncodeUtf8(s); }

  // Converts bytes with the iconv command; false when it is missing or refuses the input.
  bool RunIconv(char const* from, char const* to, std::string const& input, std::string& output)
  {
    char path[] = "/tmp/vh_iconv_XXXXXX";
    int file = mkstemp(path);
    if (file < 0)
      return false;
    bool ok = write(file, input.data(), input.size()) == ssize_t(input.size());
    close(file);
    output.clear();
    if (ok)
    {
      std::string command = std::string("iconv -f ") + from + " -t " + to + " " + path + " 2>/dev/null";
      if (FILE* pipe = popen(command.c_str(), "r"))
      {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
          output.append(buffer, n);
        ok = pclose(pipe) == 0;
      }
      else
        ok = false;
    }
    unlink(path);
    return ok;
  }

  std::string Utf16Bytes(Units16 const& units)
  {
    std::string bytes;
    for (unsigned short u : units)
    {
      bytes.push_back(char(u & 0xFF));
      bytes.push_back(char(u >> 8));
    }
    return bytes;
  }

  // All lines a codec reads from the bytes, through a reader of the given capacity over pieces of at most maxPiece.
  std::vector<Units16> ReadLines(MEncoding::Codec const& codec, std::string const& bytes, long long capacity,
                                 long long maxPiece = 1 << 30)
  {
    BytesStream stream(bytes, maxPiece);
    std::vector<unsigned char> buffer(static_cast<std::size_t>(capacity));
    MStreamReader reader{&stream, buffer.data(), capacity, 0, 0};
    std::vector<Units16> lines;
    MStringT<60> line("left over from before");
    while (codec.ReadLine(reader, line))
    {
      lines.push_back(Units(line));
      if (lines.size() > 1000)
        break;
    }
    EXPECT_TRUE(line.IsEmpty()) << "the line is cleared also when nothing is left";
    return lines;
  }
} // namespace

TEST(MEncodingTest, GetCodecFindsCodecsByName)
{
  MEncoding& codecs = MDataGlobals::Codecs();
  struct Case
  {
    char const* name;
    char const* codecName;
  };
  Case const cases[] = {
      {"", "ascii"},
      {"utf8", "utf8"},         {"UTF-8", "utf8"},          {"Utf8", "utf8"},
      {"utf16", "utf16"},       {"Utf16", "utf16"},         {"UTF-16", "utf16"},
      {"koi8-r", "KOI8-R"},     {"KOI8-RU", "KOI8-U"},      {"ISO-8859-1", "windows-1252"},
      {"iso-8859-1", "windows-1252"}, {"cp1252", "windows-1252"}, {"LATIN2", "ISO-8859-2"},
      {"iso 8859-8-i", "ISO-8859-8"}, {"ISO-8859-10:1992", "ISO-8859-10"}, {"apple roman", "Apple Roman"},
      {"HP-ROMAN8", "roman8"},  {"cp874", "IBM874"},        {"ASMO-708", "ISO-8859-6"},
  };
  for (Case const& c : cases)
    EXPECT_EQ(Text(Codec(c.name).GetName()), c.codecName) << c.name;

  EXPECT_EQ(&Codec(""), &codecs.ASCII);
  EXPECT_EQ(&Codec("utf-8"), &codecs.UTF8);
  EXPECT_EQ(&Codec("UTF16"), &codecs.UTF16);

  // Every name of every code page leads to that page's codec.
  for (int i = 0; i < MEncoding::TableCount; ++i)
    for (char const* const* name = MEncoding::EncodingTables[i].Names; *name; ++name)
      EXPECT_EQ(&Codec(*name), &codecs.GetTableCodec(i)) << *name;

  for (char const* unknown : {"ISO-8859-15", "utf-32", "koi8", "windows-1252 "})
  {
    try
    {
      Codec(unknown);
      ADD_FAILURE() << unknown << " found";
    }
    catch (MException const& e)
    {
      EXPECT_EQ(Text(e.GetMessage()), std::string("No codec found for encoding ") + unknown + ".");
      EXPECT_EQ(e.GetCode(), 0);
      EXPECT_TRUE(e.GetContext().IsEmpty());
    }
  }
}

TEST(MEncodingTest, ClearForgetsTheMapsAndTheyAreBuiltAgain)
{
  MEncoding& codecs = MDataGlobals::Codecs();
  MEncoding::Codec const& koi = Codec("KOI8-R");
  EXPECT_TRUE(codecs.IsRegistryBuilt());
  auto const& table = codecs.GetTableCodec(0);
  koi.Encode(Units({0x0416}), 0);
  int builds = table.GetReverseMapBuildCount();
  koi.Encode(Units({0x0416}), 0);
  EXPECT_EQ(table.GetReverseMapBuildCount(), builds);
  codecs.Clear();
  EXPECT_FALSE(codecs.IsRegistryBuilt());
  EXPECT_EQ(&Codec("utf8"), &codecs.UTF8); // the general codecs need no map
  EXPECT_FALSE(codecs.IsRegistryBuilt());
  EXPECT_EQ(&Codec("koi8-r"), &koi);
  EXPECT_TRUE(codecs.IsRegistryBuilt());
  EXPECT_EQ(Bytes(koi.Encode(Units({0x0416}), 0)), "\xF6");
  EXPECT_EQ(table.GetReverseMapBuildCount(), builds + 1);
}

TEST(MEncodingTest, Utf8DecodeRules)
{
  struct Case
  {
    std::string bytes;
    Units16 units;
  };
  Case const cases[] = {
      {"\xEF\xBB\xBF" "A", {'A'}},                      // the byte-order mark is dropped
      {"A\xEF\xBB\xBF" "B", {'A', 'B'}},                // wherever it stands
      {"A\xC3" "B", {'A', 0x0001}},                     // a broken sequence: U+0001, the breaking byte consumed
      {"\xF0\x9F\x8E\xB5", {0xD83C, 0xDFB5}},           // above U+FFFF: a surrogate pair
      {"\xE2\x82", {}},                                 // unfinished at the end: dropped
      {"A\xE2\x82\xAC", {'A', 0x20AC}},
      {"\xC0\x80" "A", {0x0001, 'A'}},                  // a decoded zero becomes U+0001 and cuts nothing
      {"\xE0\x80\x80" "A", {0x0001, 'A'}},
      {"\xF0\x80\x80\x80" "A", {0x0001, 'A'}},
      {"\xC1\x81", {'A'}},                              // other overlong forms are accepted
      {"\xE0\x81\x81", {'A'}},
      {"\xED\xA0\x80", {0xD800}},                       // an encoded surrogate is taken as it is
      {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},           // U+10FFFF, the last code point
      {"\xF4\x90\x80\x80" "A", {0x0001, 'A'}},          // beyond U+10FFFF: U+0001
      {"\xF7\xBF\xBF\xBF", {0x0001}},
      {"\x80\xBF" "A", {'A'}},                          // stray continuation bytes are skipped
      {"\xF8\xFF\xFE" "A", {'A'}},                      // as are bytes that start nothing
      {std::string("A\0B", 3), {'A'}},                  // a zero byte ends the text
      {std::string("\xC3\0B", 3), {0x0001, 'B'}},       // ... but inside a sequence it only breaks it
      {"\xC3\xA9\xC3", {0x00E9}},
      {"", {}},
  };
  MEncoding::Codec const& utf8 = Codec("utf8");
  for (Case const& c : cases)
  {
    MBuffer buffer = Bytes(c.bytes);
    EXPECT_EQ(Units(utf8.Decode(buffer)), c.units) << testing::PrintToString(c.bytes);
  }
  // Long runs go through the eight-byte path; a non-ASCII byte or a zero at every offset of a run must stop it.
  for (int at = 0; at < 20; ++at)
  {
    std::string ascii(20, 'x');
    std::string accented = ascii;
    accented.replace(std::size_t(at), 1, "\xC3\xA9");
    Units16 expected(20, 'x');
    expected[std::size_t(at)] = 0x00E9;
    EXPECT_EQ(Units(utf8.Decode(Bytes(accented))), expected) << at;
    std::string cut = ascii;
    cut[std::size_t(at)] = '\0';
    EXPECT_EQ(Units(utf8.Decode(Bytes(cut))), Units16(std::size_t(at), 'x')) << at;
  }
}

// Decode takes whole two- and three-byte sequences and single ASCII bytes in one step; the line reader feeds every
// byte through the sequence rules. Random bytes around every lead and continuation value (no zero, line end or
// overlong lead, which lines treat apart) must give both the same units, from every alignment.
TEST(MEncodingTest, Utf8DecodeStepsAgreeWithTheByteRules)
{
  unsigned char const alphabet[] = {'A', 'z', 0x7F, 0x80, 0x9F, 0xA0, 0xA9, 0xBB, 0xBF, 0xC2, 0xC3,
                                    0xDF, 0xE2, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFF};
  std::mt19937 random(29);
  MEncoding::Codec const& utf8 = Codec("utf8");
  for (int round = 0; round < 3000; ++round)
  {
    std::string bytes;
    std::size_t length = random() % 24;
    for (std::size_t i = 0; i < length; ++i)
      bytes.push_back(static_cast<char>(alphabet[random() % sizeof alphabet]));
    std::vector<Units16> lines = ReadLines(utf8, bytes, 7, 1 + round % 5);
    ASSERT_LE(lines.size(), 1u) << testing::PrintToString(bytes);
    Units16 expected = lines.empty() ? Units16() : lines[0];
    EXPECT_EQ(Units(utf8.Decode(Bytes(bytes))), expected) << testing::PrintToString(bytes);
  }
}

// Text in runs (words of every script, spaces, signs of every length) takes the vector steps, and every form they
// leave to the byte rules (broken, cut, overlong and stray bytes, surrogates, U+FEFF, values beyond U+10FFFF) sits
// among them at every distance from a block's edge: Decode must still give what the line reader's byte-wise rules
// give. A zero after whole sequences ends the text there.
TEST(MEncodingTest, Utf8DecodeOfTextInRunsAgreesWithTheByteRules)
{
  std::string const words[] = {"plain", " ", "  ", "\xD0\x94\xD0\xBE\xD0\xBA", "\xC3\xA9t\xC3\xA9",
                               "\xE4\xB8\xAD\xE6\x96\x87", "\xE2\x80\x94", "\xF0\x9F\x8E\xB5", "\xCE\xB1\xCE\xB2",
                               "\xEF\xBF\xBD", "\xF4\x8F\xBF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF"};
  std::string const faults[] = {"\xC3", "\x80", "\xBF\xBF", "\xC0\x80", "\xC1\x81", "\xE0\x81\x81", "\xED\xA0\x80",
                                "\xEF\xBB\xBF", "\xE2\x82", "\xE2\x41", "\xF0\x80\x80\x80", "\xF4\x90\x80\x80",
                                "\xF7\xBF\xBF\xBF", "\xF8", "\xFF\xFE", "\xF0\x9F\x8E"};
  std::mt19937 random(71);
  MEncoding::Codec const& utf8 = Codec("utf8");
  for (int round = 0; round < 20000; ++round)
  {
    std::string bytes;
    for (int pieces = int(random() % 40); pieces > 0; --pieces)
      bytes += random() % 10 == 0 ? faults[random() % std::size(faults)] : words[random() % std::size(words)];
    std::vector<Units16> lines = ReadLines(utf8, bytes, 64);
    ASSERT_LE(lines.size(), 1u) << testing::PrintToString(bytes);
    Units16 expected = lines.empty() ? Units16() : lines[0];
    ASSERT_EQ(Units(utf8.Decode(Bytes(bytes))), expected) << testing::PrintToString(bytes);
    if (round % 4 == 0)
    {
      std::string whole;
      for (int pieces = int(random() % 20); pieces > 0; --pieces)
        whole += words[random() % std::size(words)];
      EXPECT_EQ(Units(utf8.Decode(Bytes(whole + std::string(1, '\0') + bytes))), Units(utf8.Decode(Bytes(whole))))
          << testing::PrintToString(whole);
    }
  }
}

TEST(MEncodingTest, Utf8EncodeRules)
{
  struct Case
  {
    Units16 units;
    std::string bytes;
  };
  Case const cases[] = {
      {{'A', 0x00E9, 0x20AC}, "A\xC3\xA9\xE2\x82\xAC"},
      {{0xD83C, 0xDFB5, 'A'}, "\xF0\x9F\x8E\xB5" "A"},
      {{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
      {{0xDBFF, 0xDE01}, "\xF4\x8F\xB8\x81"},            // U+10FE01, private use in plane 16
      {{0xD800, 'A'}, ""},                               // a lone high surrogate takes the next unit with it
      {{0xD800, 0xD801, 0xDC00}, ""},
      {{0xDC00, 'A'}, "A"},                              // a lone low surrogate goes alone
      {{'A', 0xD800}, "A"},                              // a high surrogate left at the end
      {{0x07FF, 0x0800, 0xFFFF}, "\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {{0xFEFF, 'A'}, "\xEF\xBB\xBF" "A"},               // no byte-order mark of its own, but the text's is kept
      {{}, ""},
  };
  MEncoding::Codec const& utf8 = Codec("utf8");
  for (Case const& c : cases)
  {
    EXPECT_EQ(Bytes(utf8.Encode(Units(c.units), 0)), c.bytes);
    MBuffer terminated = utf8.Encode(Units(c.units), 1);
    EXPECT_EQ(Bytes(terminated), c.bytes + std::string(1, '\0'));
    EXPECT_FALSE(terminated.IsAttached());
  }
  // An 8-bit literal text is taken byte for byte.
  EXPECT_EQ(Bytes(utf8.Encode("plain", 0)), "plain");
}

// Random text over every length class of UTF-8: iconv makes the UTF-8 of our UTF-16 (the oracle for Encode), and
// our Decode of iconv's bytes must give back the units.
TEST(MEncodingTest, Utf8AgainstIconv)
{
  std::mt19937 random(120);
  Units16 units;
  for (int i = 0; i < 20000; ++i)
  {
    unsigned code;
    switch (random() % 5)
    {
    case 0: code = 1 + random() % 0x7F; break;
    case 1: code = 0x80 + random() % 0x780; break;
    case 2: code = 0x800 + random() % 0xF800; break;
    default: code = 0x10000 + random() % 0x100000; break;
    }
    if ((code >= 0xD800 && code < 0xE000) || code == 0xFEFF || code == '\n' || code == '\r')
      code = 'z';
    if (code >= 0x10000)
    {
      units.push_back(static_cast<unsigned short>(0xD800 + ((code - 0x10000) >> 10)));
      units.push_back(static_cast<unsigned short>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    }
    else
      units.push_back(static_cast<unsigned short>(code));
  }
  std::string utf8;
  // The input holds no lone surrogate, so iconv refuses none of it: a refusal means the tool is missing.
  if (!RunIconv("UTF-16LE", "UTF-8", Utf16Bytes(units), utf8))
    VH_SKIP_OR_FAIL("no iconv command");
  MEncoding::Codec const& codec = Codec("utf8");
  MStringT<60> text = Units(units);
  EXPECT_EQ(Bytes(codec.Encode(text, 0)), utf8);
  EXPECT_EQ(Units(codec.Decode(Bytes(utf8))), units);

  // Lines: iconv's bytes with line feeds, read through a small reader that splits sequences across refills.
  std::string withLines;
  Units16 expectedLine;
  std::vector<Units16> expectedLines;
  std::size_t end = 3000;
  while (units[end - 1] >= 0xD800 && units[end - 1] < 0xDC00)
    ++end; // no pair cut in two
  for (std::size_t i = 0; i < end; ++i)
  {
    expectedLine.push_back(units[i]);
    if (i % 100 == 99 && !(units[i] >= 0xD800 && units[i] < 0xDC00))
    {
      expectedLines.push_back(expectedLine);
      expectedLine.clear();
    }
  }
  expectedLines.push_back(expectedLine);
  std::string piece;
  for (Units16 const& line : expectedLines)
  {
    ASSERT_TRUE(RunIconv("UTF-16LE", "UTF-8", Utf16Bytes(line), piece));
    withLines += piece + "\n";
  }
  EXPECT_EQ(ReadLines(codec, withLines, 7, 5), expectedLines);
}

TEST(MEncodingTest, Utf16)
{
  MEncoding::Codec const& utf16 = Codec("utf16");
  EXPECT_EQ(Bytes(utf16.Encode("AB", 1)), std::string("A\0B\0\0\0", 6));
  EXPECT_EQ(Bytes(utf16.Encode(Units({0x20AC, 0xD83C}), 0)), std::string("\xAC\x20\x3C\xD8", 4));
  EXPECT_EQ(Units(utf16.Decode(Bytes(std::string("A\0B\0\0\0C\0", 8)))), Units16({'A', 'B'}));
  EXPECT_EQ(Units(utf16.Decode(Bytes(std::string("\xAC\x20\x3C", 3)))), Units16({0x20AC})); // an odd byte is ignored
  EXPECT_TRUE(utf16.Decode(MBuffer()).IsEmpty());

  BytesStream header;
  utf16.WriteHeader(header);
  EXPECT_EQ(header.Data, "\xFF\xFE");
  EXPECT_NO_THROW(utf16.ReadHeader(header));
  EXPECT_EQ(header.Position, 2u);

  struct Case
  {
    std::string bytes;
    char const* message;
    int code;
  };
  Case const bad[] = {
      {"\xFE\xFF", "Invalid UTF8 header.", 0}, // the text stays as it is, naming the wrong encoding
      {"\xEF\xBB", "Invalid UTF8 header.", 0},
      {"\xFF", "Could not read the required data from stream.", 256},
      {"", "Could not read the required data from stream.", 256},
  };
  for (Case const& c : bad)
  {
    BytesStream stream(c.bytes);
    try
    {
      utf16.ReadHeader(stream);
      ADD_FAILURE() << "no exception";
    }
    catch (MException const& e)
    {
      EXPECT_EQ(Text(e.GetMessage()), c.message);
      EXPECT_EQ(e.GetCode(), c.code);
    }
    EXPECT_EQ(stream.Position, c.bytes.size()); // both bytes consumed
  }
}

TEST(MEncodingTest, AsciiCodec)
{
  MEncoding::Codec const& ascii = Codec("");
  EXPECT_EQ(Units(ascii.Decode(Bytes("\xE9" "a"))), Units16({0x00E9, 'a'}));
  EXPECT_EQ(Units(ascii.Decode(Bytes(std::string("ab\0c", 4)))), Units16({'a', 'b'}));
  // Below 256 the low byte; above, the base letter's byte when there is one, else '?'.
  EXPECT_EQ(Bytes(ascii.Encode(Units({'A', 0x00E9, 0x0100, 0x0416, 0x1E00, 0x20AC}), 1)),
            std::string("A\xE9" "A?A?\0", 7));
  EXPECT_EQ(Bytes(ascii.Encode("literal", 0)), "literal");
  EXPECT_EQ(Bytes(MStringT<24>("short").CreateASCII(1)), std::string("short\0", 6));
  EXPECT_EQ(ascii.Encode(MStringT<60>(), 0).GetSize(), 0);
}

TEST(MEncodingTest, CodePages)
{
  MEncoding::Codec const& cp1252 = Codec("windows-1252");
  EXPECT_EQ(Units(cp1252.Decode(Bytes("\x80\x81" "A"))), Units16({0x20AC, 0xFFFD, 'A'}));
  EXPECT_EQ(Units(cp1252.Decode(Bytes(std::string("\xE9\0\xE9", 3)))), Units16({0x00E9}));
  EXPECT_EQ(Bytes(cp1252.Encode(Units({0x20AC, 0x0416, 'A', 0xFFFD}), 1)), std::string("\x80" "A\0", 3));

  // The places where the tables follow the older editions (Python's codecs have the newer ones).
  struct Case
  {
    char const* codec;
    unsigned char byte;
    unsigned short unit;
  };
  Case const cases[] = {
      {"ISO-8859-7", 0xA4, 0xFFFD}, {"ISO-8859-7", 0xA5, 0xFFFD}, {"ISO-8859-7", 0xAA, 0xFFFD},
      {"ISO-8859-7", 0xA1, 0x2018}, {"ISO-8859-8", 0xAF, 0x203E}, {"ISO-8859-8", 0xFD, 0xFFFD},
      {"ISO-8859-8", 0xFE, 0xFFFD}, {"ISO-8859-8", 0xE0, 0x05D0}, {"roman8", 0x80, 0xFFFD},
      {"roman8", 0x9F, 0xFFFD},     {"roman8", 0xA1, 0x00C0},     {"KOI8-R", 0xF6, 0x0416},
      {"Apple Roman", 0x80, 0x00C4}, {"IBM866", 0x80, 0x0410},    {"ISO-8859-3", 0xA5, 0xFFFD},
  };
  for (Case const& c : cases)
    EXPECT_EQ(Units(Codec(c.codec).Decode(Bytes(std::string(1, char(c.byte))))), Units16({c.unit}))
        << c.codec << " " << int(c.byte);

  // Every defined byte of every page encodes back to itself; a character held twice keeps its first byte.
  for (int i = 0; i < MEncoding::TableCount; ++i)
  {
    MEncoding::TableCodec const& table = MDataGlobals::Codecs().GetTableCodec(i);
    for (int byte = 0x80; byte < 0x100; ++byte)
    {
      unsigned short unit = table.GetCodePage().Upper[byte - 0x80];
      std::string encoded = Bytes(table.Encode(Units({unit}), 0));
      if (unit == 0xFFFD)
        EXPECT_EQ(encoded, "") << table.GetCodePage().Names[0] << " " << byte;
      else
      {
        ASSERT_EQ(encoded.size(), 1u) << table.GetCodePage().Names[0] << " " << byte;
        EXPECT_EQ(table.GetCodePage().Upper[(unsigned char)encoded[0] - 0x80], unit);
      }
    }
  }
}

// The compiled tables equal those the generator makes from Python's codecs today (its overrides included, which
// the test above checks by hand).
TEST(MEncodingTest, CompiledTablesEqualPythonCodecs)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  MPythonOracle oracle("tools/encodings/generate_encoding_tables.py");
  oracle.Argument("--list");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::string const& output = oracle.Output();
  std::istringstream lines(output);
  int index = 0;
  std::string line;
  while (std::getline(lines, line))
  {
    ASSERT_LT(index, MEncoding::TableCount);
    MEncoding::TableCodec const& table = MDataGlobals::Codecs().GetTableCodec(index);
    std::string bytes;
    for (int b = 0x80; b < 0x100; ++b)
      bytes.push_back(char(b));
    Units16 decoded = Units(table.Decode(Bytes(bytes)));
    std::ostringstream expected;
    expected << table.GetCodePage().Names[0];
    for (unsigned short u : decoded)
    {
      char hex[8];
      std::snprintf(hex, sizeof(hex), " %04X", u);
      expected << hex;
    }
    EXPECT_EQ(expected.str(), line.substr(0, line.find_last_not_of(" \r") + 1));
    ++index;
  }
  EXPECT_EQ(index, MEncoding::TableCount);
}

TEST(MEncodingTest, ReadLineRules)
{
  using Lines = std::vector<Units16>;
  Units16 const a{'a'}, b{'b'}, empty;
  for (char const* name : {"", "utf8", "windows-1252"})
  {
    SCOPED_TRACE(name);
    MEncoding::Codec const& codec = Codec(name);
    EXPECT_EQ(ReadLines(codec, "a\r\nb", 4096), (Lines{a, b}));           // a last line without line feed counts
    EXPECT_EQ(ReadLines(codec, "a\n\n", 4096), (Lines{a, empty}));        // no extra line after the last feed
    EXPECT_EQ(ReadLines(codec, "a\rb\r", 4096), (Lines{{'a', 'b'}}));     // CR alone separates nothing
    EXPECT_EQ(ReadLines(codec, std::string("a\0b", 3), 4096), (Lines{a, b})); // a zero ends a line
    EXPECT_EQ(ReadLines(codec, "", 4096), Lines{});
    EXPECT_EQ(ReadLines(codec, "\n", 4096), Lines{empty});
    // Lines across runs of 64 characters and across refills of a tiny buffer.
    for (int length : {63, 64, 65, 128, 130, 1000})
    {
      std::string text(std::size_t(length), 'x');
      text[0] = 'y';
      text.back() = 'z';
      Units16 units(text.begin(), text.end());
      EXPECT_EQ(ReadLines(codec, text + "\n" + text, 4096), (Lines{units, units})) << length;
      EXPECT_EQ(ReadLines(codec, text + "\r\n", 3), (Lines{units})) << length;
    }
  }
  EXPECT_EQ(ReadLines(Codec("utf8"), "\xEF\xBB\xBF" "a\n\xC3\xA9\xF0\x9F\x8E\xB5\n", 2),
            (Lines{a, {0x00E9, 0xD83C, 0xDFB5}}));
  EXPECT_EQ(ReadLines(Codec("utf8"), "\xC0\x80x\n", 64), (Lines{{0x0001, 'x'}})); // a decoded zero ends nothing
  EXPECT_EQ(ReadLines(Codec("KOI8-R"), "\xF6\n", 64), (Lines{{0x0416}}));
  EXPECT_EQ(ReadLines(Codec(""), "\xE9", 64), (Lines{{0x00E9}}));

  // UTF-16: units, also split across refills of odd sizes.
  std::string utf16 = Utf16Bytes({'a', '\r', '\n', 0x20AC, 'b', '\n', '\n', 'c'});
  for (long long capacity : {2, 3, 5, 4096})
    EXPECT_EQ(ReadLines(Codec("utf16"), utf16, capacity, 3), (Lines{a, {0x20AC, 'b'}, empty, {'c'}})) << capacity;
  EXPECT_EQ(ReadLines(Codec("utf16"), std::string("a\0b", 3), 64), (Lines{a})); // a last odd byte is dropped
  EXPECT_EQ(ReadLines(Codec("utf16"), std::string("a\0\0\0b\0", 6), 64), (Lines{a, b}));
}

TEST(MEncodingTest, ReadLinePassesStreamErrorsOn)
{
  BytesStream stream("abc\ndef", 2);
  stream.FailAfter = 4;
  unsigned char buffer[2];
  MStreamReader reader{&stream, buffer, 2, 0, 0};
  MStringT<60> line;
  EXPECT_TRUE(Codec("utf8").ReadLine(reader, line));
  EXPECT_EQ(Text(line), "abc");
  try
  {
    Codec("utf8").ReadLine(reader, line);
    ADD_FAILURE() << "the read error was swallowed";
  }
  catch (MException const& e)
  {
    EXPECT_EQ(Text(e.GetMessage()), "Error reading from file \"x\".");
  }
}

TEST(MEncodingTest, WriteTextAndLines)
{
  struct Case
  {
    char const* codec;
    Units16 text;
    std::string line;
  };
  Case const cases[] = {
      {"utf8", {'a', 0x00E9, 0xD83C, 0xDFB5, 0xDC00}, "a\xC3\xA9\xF0\x9F\x8E\xB5\n"},
      {"utf16", {'a', 0x20AC}, std::string("a\0\xAC\x20\n\0", 6)},
      {"", {'a', 0x00E9, 0x0416}, "a\xE9\x16\n"}, // the low byte of each character
      {"windows-1252", {'a', 0x20AC, 0x0416}, "a\x80\n"},
  };
  for (Case const& c : cases)
  {
    BytesStream stream;
    {
      MStreamWriter writer(stream, 4);
      Codec(c.codec).WriteLine(writer, Units(c.text));
      Codec(c.codec).WriteText(writer, Units(c.text));
    }
    std::string text = c.line.substr(0, c.line.size() - (std::string(c.codec) == "utf16" ? 2 : 1));
    EXPECT_EQ(stream.Data, c.line + text) << c.codec;
  }
  // The writer passes the bytes in pieces of its buffer.
  BytesStream stream;
  {
    MStreamWriter writer(stream, 8);
    Codec("utf8").WriteText(writer, MStringT<60>(std::string(100, 'x').c_str()));
  }
  EXPECT_EQ(stream.Data, std::string(100, 'x'));
  EXPECT_GT(stream.Writes, 10);
}
