// zlib streams against Python's zlib both ways, the quality-to-level rule, scrambled data, truncated and corrupt
// input, the trailer's check value, and the close rules of an unfinished compression.
#include "data/streams/MMemoryStream.h"
#include "data/streams/MZLibStream.h"

#include "audio/kernels/MArrayCypher.h"
#include "data/StreamTestSupport.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>

using namespace StreamTest;
using namespace CompressionTest;

namespace
{
  // Compresses bytes written in pieces of `piece` bytes.
  std::string Compress(std::string const& bytes, int quality = 100, bool scramble = false, std::size_t piece = 5000)
  {
    MZLibStream z;
    z.SetScramble(scramble);
    return CompressThrough(z, bytes, quality, piece);
  }

  std::string Decompress(std::string const& compressed, bool scramble = false, long long piece = 4096)
  {
    MZLibStream z;
    z.SetScramble(scramble);
    return DecompressThrough(z, compressed, piece);
  }
} // namespace

TEST(MZLibStreamTest, PythonDecompressesWhatWeWrite)
{
  ExpectPythonDecompresses("zlib", [](std::string const& bytes) { return Compress(bytes); });
}

TEST(MZLibStreamTest, WeReadWhatPythonWrites)
{
  std::string const bytes = SampleBytes(200000, 6);
  std::string compressed;
  if (!PythonCompress("zlib", bytes, compressed))
    return;
  for (long long piece : {1LL, 7LL, 4096LL, 65536LL, 1000000LL})
    EXPECT_EQ(Decompress(compressed, false, piece), bytes) << piece;
}

TEST(MZLibStreamTest, QualityGivesTheLevel)
{
  // The zlib header's level field: 0 for levels 0 and 1, 1 for 2 to 5, 2 for 6, 3 for 7 to 9.
  struct Case
  {
    int quality;
    int levelField;
  };
  Case const cases[] = {{100, 3}, {91, 3}, {90, 3}, {71, 3}, {70, 2}, {61, 2}, {60, 1}, {21, 1}, {20, 0}, {10, 0},
                        {1, 0},    {0, 0},  {-50, 0}, {1000, 3}, {INT_MIN, 0}, {INT_MAX, 3}};
  std::string const bytes = SampleBytes(20000, 8);
  for (Case const& c : cases)
  {
    std::string compressed = Compress(bytes, c.quality);
    ASSERT_GE(compressed.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(compressed[0]), 0x78) << c.quality;
    EXPECT_EQ(static_cast<unsigned char>(compressed[1]) >> 6, c.levelField) << c.quality;
    EXPECT_EQ(Decompress(compressed), bytes) << c.quality;
  }
  EXPECT_EQ(Compress("abc").substr(0, 2), "\x78\xDA"); // quality 100 is level 9
  // Quality 10 stores: the bytes appear as they are.
  std::string stored = Compress(bytes, 10);
  EXPECT_GT(stored.size(), bytes.size());
  EXPECT_NE(stored.find(bytes.substr(0, 1000)), std::string::npos);
}

TEST(MZLibStreamTest, ScrambledDataRoundTripsAndIsPlainZlibAfterTheDocumentedScrambler)
{
  std::string const bytes = SampleBytes(150000, 11);
  std::string const plain = Compress(bytes);
  std::string const scrambled = Compress(bytes, 100, true, 777);
  ASSERT_EQ(scrambled.size(), plain.size());
  EXPECT_NE(scrambled, plain);
  EXPECT_GT(scrambled.size(), 4096u * 2); // the key runs on across several 4096-byte pieces
  for (long long piece : {1LL, 13LL, 4096LL, 4097LL, 100000LL})
    EXPECT_EQ(Decompress(scrambled, true, piece), bytes) << piece;

  // Undo the scrambler with its documented constants in Python, then let zlib read it.
  std::ostringstream script;
  script << "import sys, zlib\n"
            "data = bytearray(bytes.fromhex(sys.stdin.read().strip()))\n"
            "k = "
         << int(MCypherStartKey) << "\nfor i in range(len(data)):\n    data[i] ^= k\n    k = ((k + "
         << int(MCypherAddend) << ") & 255) ^ " << int(MCypherMask) << "\nprint(zlib.decompress(bytes(data)).hex())\n";
  std::string output = Python(script.str(), Hex(scrambled));
  if (output == "no oracle")
    GTEST_SKIP() << "no Python oracle";
  EXPECT_EQ(FromHex(output), bytes);
}

TEST(MZLibStreamTest, ScrambleOnOneSideOnlyFails)
{
  std::string const bytes = SampleBytes(20000, 12);
  for (bool writeScrambled : {true, false})
  {
    std::string compressed = Compress(bytes, 100, writeScrambled);
    try
    {
      EXPECT_NE(Decompress(compressed, !writeScrambled), bytes);
    }
    catch (MException const& e)
    {
      EXPECT_EQ(Utf8(e.GetMessage()), "Source compressed stream has invalid content.");
    }
  }
}

TEST(MZLibStreamTest, TruncatedInputIsCode0AndCorruptInputCode256)
{
  std::string const bytes = SampleBytes(30000, 13);
  std::string const compressed = Compress(bytes);
  // Truncated anywhere: the inner stream ends before the compressed data does.
  for (std::size_t keep : {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(100), compressed.size() / 2,
                           compressed.size() - 1})
    ExpectError([&] { Decompress(compressed.substr(0, keep)); }, "Source compressed stream has invalid content.", 0);

  std::string badHeader = compressed;
  badHeader[0] = 0x79;
  ExpectError([&] { Decompress(badHeader); }, "Source compressed stream has invalid content.", 256);
  std::string badTrailer = compressed;
  badTrailer.back() = char(badTrailer.back() ^ 1);
  ExpectError([&] { Decompress(badTrailer); }, "Source compressed stream has invalid content.", 256);
  // A valid header that asks for a preset dictionary (FDICT set, check bits right).
  ExpectError([&] { Decompress(std::string("\x78\xF9\x00\x00\x00\x01xyz", 9)); },
              "Source compressed stream has invalid content.", 256);
  // Garbage of every byte value ends in one of the two errors, never in a hang.
  for (int value = 0; value < 256; ++value)
  {
    std::string garbage(5000, char(value));
    try
    {
      Decompress(garbage);
    }
    catch (MException const& e)
    {
      EXPECT_TRUE(e.GetCode() == 0 || e.GetCode() == 256);
    }
  }
}

// The trailer's check value is compared with what was inflated however its four bytes arrive: in place, one byte a
// read, through the input area, scrambled. A change of any trailer byte is corrupt data (256), a cut into the trailer
// is an early end (0); stored blocks and an empty payload are checked alike.
TEST(MZLibStreamTest, TheTrailersCheckIsComparedWhereverItsBytesArrive)
{
  std::string const bytes = SampleBytes(100000, 21);
  struct Form
  {
    char const* name;
    std::string payload;
    int quality;
  };
  Form const forms[] = {{"deflated", bytes, 100}, {"stored", bytes, 10}, {"empty", std::string(), 100}};
  for (Form const& form : forms)
    for (bool scramble : {false, true})
    {
      SCOPED_TRACE(std::string(form.name) + (scramble ? " scrambled" : ""));
      std::string const compressed = Compress(form.payload, form.quality, scramble);
      // Whole and in place, one byte a read, and in reads of 777 bytes; a changed or a missing trailer byte.
      auto inflate = [&](std::string const& data, long long piece) {
        MZLibStream z;
        z.SetScramble(scramble);
        ByteSource source(data, piece);
        MMemoryStream memory;
        memory.Write(data.data(), static_cast<long long>(data.size()));
        memory.Seek(0, MStream::FromStart);
        z.Reset(piece ? static_cast<MStream*>(&source) : &memory, 0, 100);
        std::string out(form.payload.size() + 1, '\0');
        long long n = z.Read(out.data(), static_cast<long long>(out.size()));
        out.resize(std::size_t(n));
        return out;
      };
      for (long long piece : {0LL, 1LL, 777LL})
      {
        SCOPED_TRACE(piece);
        EXPECT_EQ(inflate(compressed, piece), form.payload);
        for (std::size_t k = compressed.size() - 4; k < compressed.size(); ++k)
        {
          std::string changed = compressed;
          changed[k] = char(changed[k] ^ 0x10);
          ExpectError([&] { inflate(changed, piece); }, "Source compressed stream has invalid content.", 256);
          ExpectError([&] { inflate(compressed.substr(0, k), piece); }, "Source compressed stream has invalid content.",
                      0);
        }
      }
    }
  // A payload changed under a matching header and a kept trailer: the deflated bytes of another text.
  std::string const other = Compress(SampleBytes(100000, 22));
  std::string const swapped = other.substr(0, other.size() - 4) + Compress(bytes).substr(Compress(bytes).size() - 4);
  ExpectError([&] { Decompress(swapped); }, "Source compressed stream has invalid content.", 256);
}

// The check is formed over each read's output, whatever its length: payloads around the 16-byte steps and the
// stretches the sums are reduced after, all 255 (the largest sums) or sample bytes, read in pieces that split them
// anywhere. A wrong check reads as corrupt data, so every case must give its payload back.
TEST(MZLibStreamTest, TheCheckHoldsForEveryLengthAndReadSize)
{
  for (std::size_t length : {0, 1, 15, 16, 17, 31, 5535, 5536, 5537, 5552, 11075, 70000, 300007})
    for (bool high : {false, true})
    {
      std::string const payload = high ? std::string(length, char(255)) : SampleBytes(length, unsigned(length) + 3);
      std::string const compressed = Compress(payload, 10 + int(length % 90));
      for (long long piece : {1LL, 7LL, 4096LL, 65536LL, 1LL << 20})
      {
        SCOPED_TRACE(std::to_string(length) + (high ? " of 255" : " sample") + ", reads of " + std::to_string(piece));
        EXPECT_EQ(Decompress(compressed, false, piece), payload);
      }
    }
}

TEST(MZLibStreamTest, CloseBeforeFinalizeThrowsAndDestructionIsQuiet)
{
  MMemoryStream out;
  {
    MZLibStream z;
    z.Reset(&out, 1, 100);
    z.Write("abc", 3);
    ExpectError([&] { z.Close(); }, "ZLIB stream has not been terminated.", 256);
    ExpectError([&] { z.Reset(&out, 0, 100); }, "ZLIB stream has not been terminated.", 256);
    EXPECT_EQ(z.GetStream(), &out); // nothing changed: it can still be finished
    z.Write("def", 3);
  } // the unfinished compressor is freed without a word (the leak checker watches)
  {
    MZLibStream z;
    z.Reset(&out, 1, 100);
    z.Write("abc", 3);
    z.Finalize();
    z.Finalize(); // nothing left to finish
    z.Close();
    z.Close();
    EXPECT_EQ(z.GetStream(), nullptr);
  }
  {
    MZLibStream z; // idle
    z.Close();
    z.Reset(nullptr, 1, 100);
    z.Close();
  }
}

TEST(MZLibStreamTest, WrongDirectionAndEdges)
{
  MMemoryStream out;
  MZLibStream z;
  char c;
  ExpectError([&] { z.Write("x", 1); }, "Service \"write to stream\" is not implemented.", 1);
  ExpectError([&] { z.Read(&c, 1); }, "Service \"read from stream\" is not implemented.", 1);
  z.Reset(&out, 1, 100);
  ExpectError([&] { z.Read(&c, 1); }, "Service \"read from stream\" is not implemented.", 1);
  z.Write("x", 0); // nothing
  z.Finalize();
  ExpectError([&] { z.Write("x", 1); }, "Service \"write to stream\" is not implemented.", 1);
  z.Close();
  EXPECT_EQ(Decompress(Contents(out)), "");

  // A read of 0 bytes does not touch the inner stream.
  ByteSource source(Compress("hello"));
  MZLibStream reader;
  reader.Reset(&source, 0, 100);
  EXPECT_EQ(reader.Read(&c, 0), 0);
  EXPECT_EQ(source.Reads, 0);
  EXPECT_FALSE(reader.Eof());
  ExpectError([&] { reader.Seek(0, MStream::FromEnd); }, "Service \"stream size detection\" is not implemented.", 1);
}

TEST(MZLibStreamTest, SeekForwardSkipsUncompressedBytes)
{
  std::string const bytes = SampleBytes(10000, 14);
  MMemoryStream in;
  std::string compressed = Compress(bytes);
  in.Write(compressed.data(), static_cast<long long>(compressed.size()));
  in.Seek(0, MStream::FromStart);
  MZLibStream z;
  z.Reset(&in, 0, 100);
  z.Seek(3000, MStream::FromCurrent);
  EXPECT_EQ(z.GetPosition(), 3000);
  char buffer[10];
  EXPECT_EQ(z.Read(buffer, 10), 10);
  EXPECT_EQ(std::string(buffer, 10), bytes.substr(3000, 10));
  z.Seek(5000, MStream::FromStart);
  EXPECT_EQ(z.GetPosition(), 5000);
  ExpectError([&] { z.Seek(100, MStream::FromStart); }, "Service \"backward seek in a stream\" is not implemented.", 1);
  z.Flush();
}

TEST(MZLibStreamTest, InnerStreamErrorsPassThrough)
{
  ByteSink sink;
  sink.FailAfter = 10;
  MZLibStream z;
  z.Reset(&sink, 1, 100);
  std::string const bytes = SampleBytes(100000, 15);
  ExpectError([&] {
    z.Write(bytes.data(), static_cast<long long>(bytes.size()));
    z.Finalize();
  },
              "sink full", 256);
}

// A memory stream is read in place: the inflater takes its bytes straight from the block and leaves its position
// right after the compressed data, whatever follows and wherever the data starts; other streams go through the
// input area and give the same bytes.
TEST(MZLibStreamTest, MemoryStreamsAreReadInPlaceAndLeftAtTheEndOfTheData)
{
  std::string const bytes = SampleBytes(300000, 3);
  std::string const compressed = Compress(bytes);
  std::string const framed = "HEAD" + compressed + "TAIL";
  for (long long piece : {1LL, 4096LL, 65536LL, 1LL << 20})
  {
    SCOPED_TRACE(piece);
    MMemoryStream memory;
    memory.Write(framed.data(), static_cast<long long>(framed.size()));
    memory.Seek(4, MStream::FromStart);
    MZLibStream z;
    z.Reset(&memory, 0, 100);
    std::string out(std::size_t(piece), '\0'), all;
    for (long long n; (n = z.Read(out.data(), piece)) > 0;)
    {
      all.append(out.data(), std::size_t(n));
      // Between reads the position stands after what the inflater took, never past the data.
      EXPECT_LE(memory.GetPosition(), 4 + static_cast<long long>(compressed.size()));
    }
    EXPECT_EQ(all, bytes);
    EXPECT_TRUE(z.Eof());
    EXPECT_EQ(memory.GetPosition(), 4 + static_cast<long long>(compressed.size()));
    char tail[4];
    EXPECT_EQ(memory.Read(tail, 4), 4);
    EXPECT_EQ(std::string(tail, 4), "TAIL");
  }
  // Through a stream that is not a memory stream, in short reads.
  ByteSource source(compressed, 777);
  MZLibStream z;
  z.Reset(&source, 0, 100);
  std::string all(bytes.size() + 1, '\0');
  EXPECT_EQ(z.Read(all.data(), static_cast<long long>(all.size())), static_cast<long long>(bytes.size()));
  all.pop_back();
  EXPECT_EQ(all, bytes);
  // A truncated block in place still ends in code 0, with the position at its end.
  MMemoryStream cut;
  cut.Write(compressed.data(), 1000);
  cut.Seek(0, MStream::FromStart);
  z.Reset(&cut, 0, 100);
  ExpectError([&] { z.Read(all.data(), static_cast<long long>(all.size())); },
              "Source compressed stream has invalid content.", 0);
  EXPECT_EQ(cut.GetPosition(), 1000);
}
