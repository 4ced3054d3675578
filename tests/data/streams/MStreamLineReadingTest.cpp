// Line reading of every stream kind against the rules read one byte at a time: the file streams take whole runs of
// their read-ahead or handle buffer, the memory stream runs of its block, and all must give the same pieces, the
// same results and leave the same next byte as the base's byte-by-byte reading (the memory stream by its own rule:
// a zero byte is stored, not a line end).
#include "data/streams/MFileStream.h"
#include "data/streams/MMemoryStream.h"
#include "data/streams/MStdFileStream.h"

#include "data/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace StreamTest;

namespace
{
  struct Piece
  {
    int Result;
    std::string Text;
    bool operator==(Piece const&) const = default;
  };

  // ReadLineToBuffer one byte at a time by the rules, over bytes from `at`; `at` moves past what was taken.
  Piece ModelPiece(std::string const& bytes, std::size_t& at, long long size, bool zeroEndsLine)
  {
    std::string text;
    for (;;)
    {
      if (at == bytes.size())
        return {text.empty() ? 2 : 0, text};
      unsigned char byte = static_cast<unsigned char>(bytes[at++]);
      if (byte == 13)
        continue;
      if (byte == 10 || (byte == 0 && zeroEndsLine))
        return {0, text};
      text += char(byte);
      if (static_cast<long long>(text.size()) == size - 1)
        return {1, text};
    }
  }

  // Lines of random length (some far longer than a piece or the file stream's area) of letters, carriage
  // returns, zero bytes and line feeds, the rare bytes dense in some rounds and sparse in others.
  std::string RandomText(std::mt19937& random, std::size_t size)
  {
    std::string text;
    unsigned rareEvery = 2 + random() % 200;
    char const rare[] = {'\n', '\r', '\0', '\n'};
    while (text.size() < size)
      text += random() % rareEvery == 0 ? rare[random() % 4] : char('a' + random() % 26);
    return text;
  }

  // Reads the whole stream in pieces of the given sizes (cycled), every few pieces a plain Read of a few bytes in
  // between, and compares each piece and each Read with the model.
  void ExpectLikeTheModel(MStream& stream, std::string const& bytes, std::vector<long long> const& sizes,
                          bool zeroEndsLine, std::mt19937& random)
  {
    std::size_t at = 0;
    std::vector<char> buffer(1 << 17);
    for (std::size_t call = 0;; ++call)
    {
      if (random() % 7 == 0)
      {
        long long want = random() % 40;
        long long got = stream.Read(buffer.data(), want);
        long long expected = std::min<long long>(want, static_cast<long long>(bytes.size() - at));
        ASSERT_EQ(got, expected);
        ASSERT_EQ(std::string(buffer.data(), std::size_t(got)), bytes.substr(at, std::size_t(got)));
        at += std::size_t(got);
      }
      long long size = sizes[call % sizes.size()];
      std::fill(buffer.begin(), buffer.end(), '#');
      int result = stream.ReadLineToBuffer(buffer.data(), size);
      Piece expected = ModelPiece(bytes, at, size, zeroEndsLine);
      // A memory stream stores a zero byte: the text it hands back is cut there, as ReadLine reads it.
      Piece got{result, std::string(buffer.data())};
      ASSERT_EQ(got.Result, expected.Result) << "call " << call << " size " << size;
      ASSERT_EQ(got.Text, expected.Text.substr(0, expected.Text.find('\0'))) << "call " << call << " size " << size;
      if (result == 2)
        break;
    }
    EXPECT_EQ(at, bytes.size());
  }

  std::vector<std::vector<long long>> const BufferSizes = {{2}, {3}, {5, 17}, {256}, {100000}, {2, 256, 9, 64}};
} // namespace

TEST(MStreamLineReadingTest, FileStreamsMatchTheBytewiseRules)
{
  std::mt19937 random(2029);
  TemporaryFolder folder;
  std::string const path = folder / "lines.bin";
  MString const pathText = MStringDetail::DecodeUtf8Lenient(path.data(), path.size());
  for (int round = 0; round < 12; ++round)
  {
    std::string const bytes = RandomText(random, round == 0 ? 0 : std::size_t(random() % 70000));
    WriteFile(path, bytes);
    for (auto const& sizes : BufferSizes)
    {
      SCOPED_TRACE("round " + std::to_string(round) + ", first size " + std::to_string(sizes[0]));
      {
        SCOPED_TRACE("base");
        ByteSource base(bytes);
        ExpectLikeTheModel(base, bytes, sizes, true, random);
      }
      {
        SCOPED_TRACE("MFileStream");
        MFileStream file(pathText, MSet<unsigned char>{MFileStream::ModeRead});
        ExpectLikeTheModel(file, bytes, sizes, true, random);
        EXPECT_EQ(file.GetPosition(), static_cast<long long>(bytes.size()));
      }
      {
        SCOPED_TRACE("MStdFileStream");
        MStdFileStream handle;
        handle.Open(pathText, MSet<unsigned char>{MStdFileStream::ModeRead});
        ExpectLikeTheModel(handle, bytes, sizes, true, random);
        EXPECT_EQ(handle.GetPosition(), static_cast<long long>(bytes.size()));
      }
    }
  }
}

TEST(MStreamLineReadingTest, MemoryStreamMatchesItsRules)
{
  std::mt19937 random(54);
  for (int round = 0; round < 12; ++round)
  {
    std::string bytes = RandomText(random, round == 0 ? 0 : std::size_t(random() % 70000));
    for (auto const& sizes : BufferSizes)
    {
      SCOPED_TRACE("round " + std::to_string(round) + ", first size " + std::to_string(sizes[0]));
      MMemoryStream memory;
      memory.Attach(bytes.data(), static_cast<long long>(bytes.size()));
      ExpectLikeTheModel(memory, bytes, sizes, false, random);
    }
  }
}

TEST(MStreamLineReadingTest, StdFileStreamReadsLinesAfterWritesAndThrowsWhenClosed)
{
  TemporaryFolder folder;
  std::string const path = folder / "mixed.txt";
  MString const pathText = MStringDetail::DecodeUtf8Lenient(path.data(), path.size());
  MStdFileStream stream;
  char buffer[16];
  ExpectError([&] { stream.ReadLineToBuffer(buffer, sizeof buffer); }, "File stream is not initialized.", 258);
  EXPECT_EQ(stream.ReadLineToBuffer(buffer, 1), 1); // nothing is read for a size of one, as in the base

  stream.Open(pathText, MSet<unsigned char>{MStdFileStream::ModeWrite, MStdFileStream::ModeCreate});
  stream.Write("first\r\nsecond\n", 14);
  stream.Seek(0, MStream::FromStart);
  EXPECT_EQ(Utf8(stream.ReadLine()), "first");
  stream.Write("SECOND", 6); // a write right after a line lands behind it
  stream.Seek(0, MStream::FromStart);
  EXPECT_EQ(Utf8(stream.ReadLine()), "first");
  EXPECT_EQ(Utf8(stream.ReadLine()), "SECOND");
  MString line;
  EXPECT_FALSE(stream.ReadLine(line));
}

// One string read into again and again keeps its own block; each line must still be exactly its own text, and a
// string that shares its block with another leaves the other alone.
TEST(MStreamLineReadingTest, ReadLineIntoOneStringGivesEachLineWholeAtEveryLength)
{
  std::string const long1(300, 'a'), long2(80, 'b');
  std::string text = long1 + "\n" + long2 + "\nshort\n\n" + long1 + "\n";
  MMemoryStream memory;
  memory.Attach(text.data(), static_cast<long long>(text.size()));
  MString line;
  std::vector<std::string> lines;
  MString kept;
  while (memory.ReadLine(line))
  {
    lines.push_back(Utf8(line));
    if (lines.size() == 2)
      kept = line; // shares the block of the 80-byte line
  }
  EXPECT_EQ(lines, (std::vector<std::string>{long1, long2, "short", "", long1}));
  EXPECT_EQ(Utf8(kept), long2);

  // Every length up to past two pieces, longest first and then rising, so each line meets a string holding a longer
  // or a shorter one; the characters differ at every place, so a character widened from the wrong place shows.
  std::vector<std::string> expected;
  for (int length = 520; length >= 0; length -= 173)
    expected.push_back(std::string(std::size_t(length), 'z'));
  for (int length = 0; length <= 520; ++length)
  {
    std::string one;
    for (int i = 0; i < length; ++i)
      one += char(33 + (i * 7 + length) % 90);
    expected.push_back(one);
  }
  std::string all;
  for (std::string const& one : expected)
    all += one + "\n";
  MMemoryStream every;
  every.Attach(all.data(), static_cast<long long>(all.size()));
  std::size_t k = 0;
  while (every.ReadLine(line))
  {
    ASSERT_LT(k, expected.size());
    ASSERT_EQ(Utf8(line), expected[k]) << "line " << k;
    ++k;
  }
  EXPECT_EQ(k, expected.size());

  // The same lines through the file stream's read-ahead, which widens whole 16-byte pieces into the string's room:
  // kept copies share a line's block, so the next line must not be widened into it.
  TemporaryFolder folder;
  std::string const path = folder / "every.txt";
  WriteFile(path, all);
  MFileStream file(MStringDetail::DecodeUtf8Lenient(path.data(), path.size()), MSet<unsigned char>{0});
  std::vector<MString> copies;
  k = 0;
  while (file.ReadLine(line))
  {
    ASSERT_LT(k, expected.size());
    ASSERT_EQ(Utf8(line), expected[k]) << "line " << k;
    if (k % 3 == 0)
      copies.push_back(line);
    ++k;
  }
  EXPECT_EQ(k, expected.size());
  for (std::size_t c = 0; c < copies.size(); ++c)
    EXPECT_EQ(Utf8(copies[c]), expected[c * 3]) << "copy of line " << c * 3;
}

// ReadLine through the file streams takes its lines from their read-ahead in place; every line, the end (false only
// when nothing but carriage returns was left) and the bytes a Read then finds must be those of the base's pieces,
// over edge texts and random ones whose lines cross the read-ahead's and the handle's buffers.
TEST(MStreamLineReadingTest, FileStreamsReadLinesInPlaceAsThePiecesGiveThem)
{
  std::mt19937 random(808);
  TemporaryFolder folder;
  std::string const path = folder / "in-place.bin";
  MString const pathText = MStringDetail::DecodeUtf8Lenient(path.data(), path.size());
  std::vector<std::string> texts = {"",           "\r",        "\r\r",       "abc\r",      "\n",
                                    "a\nb",       "a\r\nb\r\n", std::string("a\0b\n", 4), std::string(255, 'x'),
                                    std::string(255, 'y') + "\n" + std::string(256, 'z') + "\r"};
  for (int round = 0; round < 8; ++round)
    texts.push_back(RandomText(random, std::size_t(random() % 70000)));
  struct Step
  {
    bool line;
    std::string text;
    bool operator==(Step const&) const = default;
  };
  auto readAll = [](MStream& stream, unsigned seed) {
    std::mt19937 steps(seed);
    std::vector<Step> out;
    MString line;
    for (;;)
    {
      if (steps() % 9 == 0)
      {
        char buffer[16];
        long long const got = stream.Read(buffer, static_cast<long long>(steps() % 16));
        out.push_back({false, std::string(buffer, std::size_t(got))});
      }
      bool const more = stream.ReadLine(line);
      out.push_back({true, more ? Utf8(line) : std::string("<end>")});
      if (!more)
        return out;
    }
  };
  for (std::size_t t = 0; t < texts.size(); ++t)
  {
    SCOPED_TRACE("text " + std::to_string(t));
    WriteFile(path, texts[t]);
    unsigned const seed = unsigned(t) * 31 + 5;
    ByteSource base(texts[t]);
    std::vector<Step> const expected = readAll(base, seed);
    MFileStream file(pathText, MSet<unsigned char>{MFileStream::ModeRead});
    EXPECT_EQ(readAll(file, seed), expected) << "MFileStream";
    MStdFileStream handle;
    handle.Open(pathText, MSet<unsigned char>{MStdFileStream::ModeRead});
    EXPECT_EQ(readAll(handle, seed), expected) << "MStdFileStream";
  }
}
