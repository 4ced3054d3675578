// The text writer encodes and escapes straight into its buffer, many characters a step. Its bytes must stay the
// codec's bytes of the text (or of the escape convertor's form of it) for every kind of character at every place,
// in both storage widths, however full the buffer is and however long the text.
#include "data/streams/MStreamTextWriter.h"

#include "data/codecs/MEncoding.h"
#include "data/codecs/MEscapeConvertor.h"
#include "data/streams/MMemoryStream.h"
#include "data/streams/MStreamWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
  std::string Contents(MMemoryStream& memory)
  {
    return std::string(reinterpret_cast<char const*>(memory.GetData()), std::size_t(memory.GetSize()));
  }

  MEncoding::Codec const& Utf8Codec()
  {
    return MEncoding::GetCodec("utf-8");
  }

  // The reference: the codec writing the text, escaped first by the convertor when asked.
  std::string CodecBytes(MStringT<60> const& text, bool escape, MEncoding::Codec const& codec = Utf8Codec())
  {
    MMemoryStream memory;
    {
      MStreamWriter writer(memory);
      codec.WriteText(writer, escape ? MEscapeConvertor::ConvertToXML(text) : text);
    }
    return Contents(memory);
  }

  std::string Written(std::function<void(MStreamTextWriter&)> const& write, MEncoding::Codec const* codec = nullptr)
  {
    MMemoryStream memory;
    {
      MStreamTextWriter writer(memory, codec);
      write(writer);
    }
    return Contents(memory);
  }

  // The same, the bytes collected in the memory stream's own block behind what it held before.
  std::string WrittenInPlace(std::function<void(MStreamTextWriter&)> const& write, std::string const& before = "")
  {
    MMemoryStream memory;
    memory.Write(before.data(), static_cast<long long>(before.size()));
    {
      MStreamTextWriter writer(memory, MStreamWriter::InPlace);
      write(writer);
    }
    return Contents(memory);
  }

  // Every way the writer puts a text, beside the bytes the reference gives for it.
  void ExpectEveryFormMatches(MStringT<60> const& text, std::string const& what)
  {
    MStringT<24> small(text);
    std::string plain = CodecBytes(text, false);
    std::string escaped = CodecBytes(text, true);
    ASSERT_EQ(Written([&](MStreamTextWriter& w) { w.WriteText(text); }), plain) << what;
    ASSERT_EQ(Written([&](MStreamTextWriter& w) { w.WriteText(small); }), plain) << what;
    ASSERT_EQ(Written([&](MStreamTextWriter& w) { w.WriteLine(text); }), plain + "\n") << what;
    ASSERT_EQ(Written([&](MStreamTextWriter& w) { w.WriteEscaped(text); }), escaped) << what;
    ASSERT_EQ(Written([&](MStreamTextWriter& w) { w.WriteEscaped(small); }), escaped) << what;
    ASSERT_EQ(Written([&](MStreamTextWriter& w) { w.WriteAttribute(small, small); }),
              " " + plain + "=\"" + escaped + "\"")
        << what;
  }

  std::string Describe(std::vector<unsigned short> const& units)
  {
    std::string out;
    for (unsigned short u : units)
      out += u >= 0x20 && u < 0x7F ? std::string(1, char(u)) : "<" + std::to_string(u) + ">";
    return out;
  }

  MStringT<60> Wide(std::vector<unsigned short> const& units)
  {
    std::vector<MChar> chars(units.begin(), units.end());
    return MStringT<60>(chars.data(), int(chars.size()));
  }

  // Plain and escaped seven-bit characters, the ends of the two- and three-byte forms, both halves of a surrogate
  // pair (alone and together), and zero.
  std::vector<unsigned short> const Odd = {'&',    '<',    '>',    '\'',   '"',    '\n',   '\r',
                                           '\t',   ' ',    0x7F,   0x80,   0xE9,   0x7FF,  0x800,
                                           0x20AC, 0xFFFF, 0xD83D, 0xDE00, 0xDBFF, 0xDC00, 0};
  // The reference breaks the escaped copy: from each line's start, the first space `width` characters on or
  // further ends the line (and is dropped).
  std::string ReferenceLines(MStringT<60> const& text, int tabs, int width, MEncoding::Codec const& codec)
  {
    MStringT<60> escaped = MEscapeConvertor::ConvertToXML(text);
    std::string out;
    int n = escaped.GetLength();
    for (int v = 0; v < n;)
    {
      int stop = n;
      if (n - v > width)
      {
        stop = v + width;
        while (stop < n && escaped[stop].Code != ' ')
          ++stop;
      }
      out += CodecBytes(MStringT<60>(std::string(std::size_t(tabs), '\t').c_str()), false, codec) +
             CodecBytes(escaped.GetSubString(v, stop - v), false, codec) + CodecBytes("\n", false, codec);
      v = stop + 1;
    }
    return out;
  }
} // namespace

TEST(MStreamTextWriterTest, EveryKindOfCharacterAtEveryPlaceOfEveryLength)
{
  for (int length = 1; length <= 40; ++length)
    for (unsigned short code : Odd)
      for (int at = 0; at < length; ++at)
      {
        std::vector<unsigned short> units(std::size_t(length), 'a');
        units[std::size_t(at)] = code;
        ExpectEveryFormMatches(Wide(units), Describe(units));
        if (HasFatalFailure())
          return;
      }
  // Two odd units side by side: a high surrogate before each other kind (the pair, an escaped character whose '&'
  // it takes along, another high one) and runs of escaped characters.
  for (int length = 2; length <= 20; ++length)
    for (unsigned short first : Odd)
      for (unsigned short second : Odd)
        for (int at : {0, length / 2 - 1, length - 2})
        {
          std::vector<unsigned short> units(std::size_t(length), 'b');
          units[std::size_t(at)] = first;
          units[std::size_t(at) + 1] = second;
          ExpectEveryFormMatches(Wide(units), Describe(units));
          if (HasFatalFailure())
            return;
        }
}

TEST(MStreamTextWriterTest, RandomMixturesOfEveryKind)
{
  std::mt19937 random(29);
  for (int round = 0; round < 3000; ++round)
  {
    int length = int(random() % 90);
    int oddShare = int(random() % 4); // from plain text with a rare odd unit to odd units only
    std::vector<unsigned short> units;
    for (int i = 0; i < length; ++i)
      units.push_back(int(random() % 8) < 2 * oddShare ? Odd[random() % Odd.size()]
                                                       : static_cast<unsigned short>('a' + random() % 26));
    ExpectEveryFormMatches(Wide(units), Describe(units));
    if (HasFatalFailure())
      return;
  }
}

TEST(MStreamTextWriterTest, EightBitStorageWritesEachByteAsItsCharacter)
{
  // Texts kept one byte per character (8-bit literals): bytes from 0x80 up are characters U+0080 to U+00FF.
  std::vector<unsigned char> const odd = {'&', '<', '>', '\'', '"', '\n', 0x7F, 0x80, 0xA0, 0xE9, 0xFF};
  for (int length = 1; length <= 40; ++length)
    for (unsigned char code : odd)
      for (int at = 0; at < length; ++at)
      {
        std::string bytes(std::size_t(length), 'n');
        bytes[std::size_t(at)] = char(code);
        MStringT<60> text = MStringT<60>::FromStatic(bytes.c_str());
        ASSERT_FALSE(text.GetView().Wide);
        ExpectEveryFormMatches(text, bytes);
        if (HasFatalFailure())
          return;
      }
}

TEST(MStreamTextWriterTest, BytesAreTheSameHoweverFullTheBufferIs)
{
  std::vector<unsigned short> units;
  for (int i = 0; i < 70; ++i)
    units.push_back(i % 9 == 0 ? '&' : i % 13 == 0 ? 0x20AC : i % 17 == 0 ? 0xD83D : i % 17 == 1 ? 0xDE00 : 'v');
  MStringT<24> const value(Wide(units));
  MStringT<24> const name("name");
  std::string expected = " name=\"" + CodecBytes(Wide(units), true) + "\"";
  std::string plain = CodecBytes(Wide(units), false);
  for (long long before = MStreamTextWriter::BufferSize - 600; before <= MStreamTextWriter::BufferSize + 2; ++before)
  {
    std::string filler(std::size_t(before), 'p');
    ASSERT_EQ(Written(
                  [&](MStreamTextWriter& w)
                  {
                    w.WriteMarkup(filler.data(), int(filler.size()));
                    w.WriteAttribute(name, value);
                    w.WriteText(value);
                    w.WriteTabs(3);
                  }),
              filler + expected + plain + "\t\t\t")
        << before;
  }
}

TEST(MStreamTextWriterTest, LongTextsKeepTheirSurrogatePairsAcrossEveryPiece)
{
  // Texts longer than the buffer are written in pieces. Made of nothing but pairs (or of high surrogates each
  // before an escaped character, or before a plain one), with and without one unit in front, such a text has a
  // pair on every edge a piece may have.
  int const length = int(3 * MStreamTextWriter::BufferSize);
  for (unsigned short second : {0xDE00, int('<'), int('w')})
    for (int shift : {0, 1})
    {
      std::vector<unsigned short> units(std::size_t(shift), 'x');
      while (int(units.size()) < length)
      {
        units.push_back(0xD83D);
        units.push_back(second);
      }
      ExpectEveryFormMatches(Wide(units), "pairs with " + std::to_string(second) + " shifted " + std::to_string(shift));
      if (HasFatalFailure())
        return;
    }
  std::mt19937 random(7);
  std::vector<unsigned short> units;
  for (int i = 0; i < length; ++i)
    units.push_back(random() % 5 == 0 ? Odd[random() % Odd.size()] : static_cast<unsigned short>('a' + random() % 26));
  ExpectEveryFormMatches(Wide(units), "long mixture");
}

TEST(MStreamTextWriterTest, OtherCodecsWriteThroughTheCodec)
{
  MEncoding::Codec const& utf16 = MEncoding::GetCodec("utf-16");
  MStringT<60> const text = Wide({'a', '<', 0xE9, '&', 0xD83D, 0xDE00, '"'});
  MStringT<24> const small(text);
  std::string const expected = CodecBytes(" ", false, utf16) + CodecBytes(text, false, utf16) +
                               CodecBytes("=\"", false, utf16) + CodecBytes(text, true, utf16) +
                               CodecBytes("\"", false, utf16) + CodecBytes(text, true, utf16) +
                               CodecBytes("\t\t", false, utf16) + CodecBytes("x\n", false, utf16);
  EXPECT_EQ(Written(
                [&](MStreamTextWriter& w)
                {
                  w.WriteAttribute(small, small);
                  w.WriteEscaped(text);
                  w.WriteTabs(2);
                  w.WriteLine("x");
                },
                &utf16),
            expected);
}

TEST(MStreamTextWriterTest, EscapedLinesBreakWhereTheEscapedTextWouldBreak)
{
  std::vector<unsigned short> const kinds = {' ', ' ', ' ', '&', '"', '\n', 0xE9, 0x20AC, 0xD83D, 0xDE00};
  std::mt19937 random(60);
  for (int round = 0; round < 1500; ++round)
  {
    int length = int(random() % 300);
    std::vector<unsigned short> units;
    for (int i = 0; i < length; ++i)
      units.push_back(random() % 4 == 0 ? kinds[random() % kinds.size()]
                                        : static_cast<unsigned short>('a' + random() % 26));
    MStringT<60> const text = Wide(units);
    int const tabs = int(random() % 4);
    int const width = round % 3 == 0 ? 60 : 1 + int(random() % 80);
    ASSERT_EQ(Written([&](MStreamTextWriter& w) { w.WriteEscapedLines(text, tabs, width); }),
              ReferenceLines(text, tabs, width, Utf8Codec()))
        << Describe(units) << " width " << width;
    ASSERT_EQ(Written([&](MStreamTextWriter& w) { w.WriteEscapedLines(MStringT<24>(text), tabs, width); }),
              ReferenceLines(text, tabs, width, Utf8Codec()))
        << Describe(units) << " width " << width;
    if (round % 50 == 0)
    {
      MEncoding::Codec const& utf16 = MEncoding::GetCodec("utf-16");
      ASSERT_EQ(Written([&](MStreamTextWriter& w) { w.WriteEscapedLines(text, tabs, width); }, &utf16),
                ReferenceLines(text, tabs, width, utf16))
          << Describe(units);
    }
  }
  // Eight-bit storage.
  std::string const bytes = "caf\xE9 & cr\xE8me <br> " + std::string(70, 'q') + " tail";
  MStringT<60> const literal = MStringT<60>::FromStatic(bytes.c_str());
  EXPECT_EQ(Written([&](MStreamTextWriter& w) { w.WriteEscapedLines(literal, 1, 10); }),
            ReferenceLines(literal, 1, 10, Utf8Codec()));
}

TEST(MStreamTextWriterTest, TagsAreTheirPiecesInARow)
{
  std::vector<MStringT<60>> const names = {"a", "panel", Wide({'n', 0xE9, 0xD83D, 0xDE00}), Wide({'x', 0xD83D}),
                                           MStringT<60>(std::string(3000, 'k').c_str())};
  for (MStringT<60> const& name : names)
    for (int tabs : {0, 1, 32, 33, 70})
      for (long long before : {0LL, MStreamTextWriter::BufferSize - 10, MStreamTextWriter::BufferSize - 1})
      {
        std::string filler(std::size_t(before), '.');
        std::string expected = filler + std::string(std::size_t(tabs), '\t') + "</" + CodecBytes(name, false) + ">\n";
        ASSERT_EQ(Written(
                      [&](MStreamTextWriter& w)
                      {
                        w.WriteMarkup(filler);
                        w.WriteTag(tabs, "</", name, ">\n");
                      }),
                  expected)
            << tabs << " " << before;
      }
}

TEST(MStreamTextWriterTest, RunsBeyondSevenBitsWithAnOddUnitAtEveryPlace)
{
  // Runs of two-byte units (the lowest, a common and the highest), of three-byte units and of both mixed, each with
  // one unit of every odd kind at every place: the runs are encoded many units a step, and whatever breaks a run
  // must be written as the unit-by-unit rules write it.
  std::vector<std::vector<unsigned short>> const runs = {
      {0x80}, {0x430, 0x431, 0x432}, {0x7FF}, {0x800, 0x4E2D, 0xFFFF}, {0xE9, 0x4E2D, 0x3B1, 0x20AC}};
  for (std::vector<unsigned short> const& run : runs)
    for (int length = 1; length <= 40; ++length)
      for (unsigned short code : Odd)
        for (int at = 0; at <= length; ++at) // at == length: the run alone
        {
          std::vector<unsigned short> units;
          for (int i = 0; i < length; ++i)
            units.push_back(run[std::size_t(i) % run.size()]);
          if (at < length)
            units[std::size_t(at)] = code;
          ExpectEveryFormMatches(Wide(units), Describe(units));
          if (HasFatalFailure())
            return;
        }
  // Eight-bit storage: runs of U+0080 to U+00FF broken by an escaped, a plain or a control character.
  for (int length = 1; length <= 40; ++length)
    for (char code : {'&', 'a', '\n', '\xFF'})
      for (int at = 0; at < length; ++at)
      {
        std::string bytes;
        for (int i = 0; i < length; ++i)
          bytes += char(0x80 + (i * 37) % 128);
        bytes[std::size_t(at)] = code;
        MStringT<60> text = MStringT<60>::FromStatic(bytes.c_str());
        ExpectEveryFormMatches(text, bytes);
        if (HasFatalFailure())
          return;
      }
}

TEST(MStreamTextWriterTest, LongWordsBreakWhereTheEscapedTextWouldBreak)
{
  // Words longer than a step of the space search, escaped characters near the width, in both storage widths.
  std::mt19937 random(16);
  for (int round = 0; round < 600; ++round)
  {
    std::string bytes;
    std::vector<unsigned short> units;
    int length = int(random() % 400);
    while (int(units.size()) < length)
    {
      int word = int(random() % 40);
      for (int i = 0; i < word; ++i)
      {
        unsigned pick = random() % 20;
        unsigned char c = pick == 0 ? '&' : pick == 1 ? '"' : pick == 2 ? 0xE9 : static_cast<unsigned char>('a' + pick);
        bytes += char(c);
        units.push_back(c);
      }
      bytes += ' ';
      units.push_back(' ');
    }
    int const width = round % 4 == 0 ? 60 : 1 + int(random() % 100);
    MStringT<60> const narrow = MStringT<60>::FromStatic(bytes.c_str());
    MStringT<60> const wide = Wide(units);
    ASSERT_FALSE(narrow.GetView().Wide);
    ASSERT_TRUE(wide.GetView().Wide);
    std::string const expected = ReferenceLines(wide, 2, width, Utf8Codec());
    ASSERT_EQ(Written([&](MStreamTextWriter& w) { w.WriteEscapedLines(narrow, 2, width); }), expected)
        << bytes << " width " << width;
    ASSERT_EQ(Written([&](MStreamTextWriter& w) { w.WriteEscapedLines(wide, 2, width); }), expected)
        << bytes << " width " << width;
  }
}

TEST(MStreamTextWriterTest, InPlaceOverAMemoryStreamWritesTheSameBytes)
{
  // Bytes collected in the stream's own block behind what it held: the same as through a buffer of the writer's
  // own, across every growth of the block, for pieces larger than the buffer and for every codec path.
  std::mt19937 random(3);
  std::vector<unsigned short> units;
  for (int i = 0; i < 3 * MStreamTextWriter::BufferSize; ++i)
    units.push_back(random() % 6 == 0 ? Odd[random() % Odd.size()] : static_cast<unsigned short>('a' + random() % 26));
  MStringT<60> const text = Wide(units);
  MStringT<24> const small = Wide({'k', 0xE9, '<'});
  auto write = [&](MStreamTextWriter& w)
  {
    for (int i = 0; i < 2000; ++i)
    {
      w.WriteTag(i % 40, "<", "item", "");
      w.WriteAttribute(small, small);
      w.WriteMarkup(">\n");
    }
    w.WriteEscapedLines(text, 3, 60);
    w.WriteText(text);
    w.Flush();
    w.WriteEscaped(small);
  };
  std::string const expected = Written(write);
  for (std::string const& before : {std::string(), std::string("held"), std::string(5000, 'h')})
    ASSERT_EQ(WrittenInPlace(write, before), before + expected) << before.size();

  // A stream written in its middle, or attached, gets the writer's own buffer: the bytes are still the same.
  MMemoryStream middle;
  middle.Write("0123456789", 10);
  middle.Seek(4, MStream::FromStart);
  {
    MStreamTextWriter writer(middle, MStreamWriter::InPlace);
    writer.WriteMarkup("ab");
  }
  EXPECT_EQ(Contents(middle), "0123ab6789");
  char block[8] = {};
  MMemoryStream attached;
  attached.Attach(block, sizeof block);
  {
    MStreamTextWriter writer(attached, MStreamWriter::InPlace);
    writer.WriteMarkup("xyz");
  }
  EXPECT_EQ(std::string(block, 3), "xyz");
  EXPECT_TRUE(attached.IsAttached());
}
