// bzip2 streams against Python's bz2 both ways and the bzip2 tool, block size 9, the level that bzip2 refuses,
// truncated against corrupt input, empty payloads, and the close rules of an unfinished compression.
#include "data/streams/MBZIPStream.h"
#include "data/streams/MMemoryStream.h"

#include "data/StreamTestSupport.h"
#include "support/MPythonOracle.h"
#include "support/MTestRequirements.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

using namespace StreamTest;
using namespace CompressionTest;

namespace
{
  // Each call compresses with a fresh stream at the fixed quality 100, so two results for the same
  // bytes can be compared as whole strings even when the piece sizes differ.
  std::string Compress(std::string const& bytes, std::size_t piece = 5000)
  {
    MBZIPStream z;
    return CompressThrough(z, bytes, 100, piece);
  }

  std::string Decompress(std::string const& compressed, long long piece = 4096)
  {
    MBZIPStream z;
    return DecompressThrough(z, compressed, piece);
  }
} // namespace

TEST(MBZIPStreamTest, PythonDecompressesWhatWeWriteAtBlockSize9)
{
  // The lambda returns a value, so it can use EXPECT but not ASSERT: a wrong header is recorded
  // and the bytes still go on to Python.
  ExpectPythonDecompresses("bz2", [](std::string const& bytes) {
    std::string compressed = Compress(bytes);
    EXPECT_EQ(compressed.substr(0, 4), "BZh9"); // the stream header names the 900 kB block
    return compressed;
  });
}

TEST(MBZIPStreamTest, WeReadWhatPythonWrites)
{
  std::string const bytes = SampleBytes(300000, 6);
  std::string compressed;
  if (!PythonCompress("bz2", bytes, compressed))
    return;
  // Pieces of 1 and 7 bytes spread the decoder's state over many calls, while 1000000 exceeds the
  // 300000 byte payload.
  for (long long piece : {1LL, 7LL, 4096LL, 65536LL, 1000000LL})
    EXPECT_EQ(Decompress(compressed, piece), bytes) << piece;
}

TEST(MBZIPStreamTest, TheBzip2ToolAcceptsOurFiles)
{
  if (std::system("command -v bzip2 > /dev/null 2>&1") != 0)
    VH_SKIP_OR_FAIL("no bzip2 tool");
  TemporaryFolder folder;
  // Nothing, a single byte, and 2000000 bytes, which is more than two 900 kB blocks can hold.
  for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(2000000)})
  {
    std::string const path = folder / ("data" + std::to_string(size) + ".bz2");
    WriteFile(path, Compress(SampleBytes(size, 9), 65536));
    // The first command only checks the file; the second unpacks it beside the original so that
    // the bytes can be compared. The quotes keep a path with spaces in one argument.
    EXPECT_EQ(std::system(("bzip2 -t '" + path + "'").c_str()), 0) << size;
    EXPECT_EQ(std::system(("bzip2 -dc '" + path + "' > '" + path + ".out'").c_str()), 0);
    EXPECT_EQ(ReadFile(path + ".out"), SampleBytes(size, 9));
  }
}

TEST(MBZIPStreamTest, RoundTripsInAnyPieceSize)
{
  std::string const bytes = SampleBytes(1500000, 4); // two 900 kB blocks
  std::string const compressed = Compress(bytes, 777);
  EXPECT_EQ(compressed, Compress(bytes, 1 << 20)); // the pieces do not change the output
  for (long long piece : {3LL, 4096LL, 16385LL, 2000000LL})
    EXPECT_EQ(Decompress(compressed, piece), bytes) << piece;
  // An empty payload must still give a stream that decodes, unlike an empty compressed input,
  // which is an error in the truncation test.
  EXPECT_EQ(Decompress(Compress("")), "");
}

TEST(MBZIPStreamTest, QualityGivesTheBlockSizeAndTenOrLessFails)
{
  struct Case
  {
    int Quality;
    char Digit;
  };
  // The digits fit (quality - 1) / 10 in whole numbers, capped at 9: 91 gives 9, 90 gives 89 / 10
  // = 8, 11 gives 1. From 10 down the result is 0, a level bzip2 does not accept, hence the
  // failures in the second loop.
  Case const cases[] = {{100, '9'}, {1000, '9'}, {91, '9'}, {90, '8'}, {50, '4'}, {11, '1'}};
  for (Case const& c : cases)
  {
    MMemoryStream out;
    MBZIPStream z;
    z.Reset(&out, 1, c.Quality);
    z.Write("abc", 3);
    // Three bytes are far from filling a block, so the stream is finished before its header is
    // looked at.
    z.Finalize();
    EXPECT_EQ(Contents(out).substr(0, 4), std::string("BZh") + c.Digit) << c.Quality;
  }
  for (int quality : {10, 1, 0, -5})
  {
    MMemoryStream out;
    MBZIPStream z;
    ExpectError([&] { z.Reset(&out, 1, quality); }, "Could not initialize deflating.", 257);
    // The failed Reset leaves no stream attached, so the Close below has no unfinished compression
    // to complain about.
    EXPECT_EQ(z.GetStream(), nullptr);
    z.Close(); // idle again
  }
}

TEST(MBZIPStreamTest, TruncatedInputIsCode0AndCorruptInputCode256)
{
  std::string const bytes = SampleBytes(50000, 5);
  std::string const good = Compress(bytes);
  std::string corruptHeader = good;
  corruptHeader[0] = 'X';
  std::string corruptBody = good;
  // XOR with a nonzero value changes each of the 40 bytes. Starting at 20 leaves the "BZh9" header
  // intact, so the error has to come from the block and not from the magic.
  for (std::size_t i = 20; i < 60; ++i)
    corruptBody[i] = char(corruptBody[i] ^ 0x5A);
  struct Case
  {
    char const* Name;
    std::string Data;
    int Code;
  };
  // Code 0 means the input ended too early, and an empty input counts as that; code 256 means
  // bytes that cannot be bzip2. The last cut removes just 3 bytes, so the payload is complete and
  // only the end of the trailer is missing.
  Case const cases[] = {{"empty", "", 0},
                        {"header only", good.substr(0, 4), 0},
                        {"cut in the middle", good.substr(0, good.size() / 2), 0},
                        {"cut before the trailer", good.substr(0, good.size() - 3), 0},
                        {"bad magic", corruptHeader, 256},
                        {"flipped body", corruptBody, 256},
                        {"not bzip2", std::string(3000, 'q'), 256}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.Name);
    MMemoryStream in;
    in.Write(c.Data.data(), static_cast<long long>(c.Data.size()));
    in.Seek(0, MStream::FromStart);
    MBZIPStream z;
    z.Reset(&in, 0, 100);
    // The 10 spare bytes make Read go on after the 50000 payload bytes. With an exact size the
    // buffer could be full before the missing trailer is noticed.
    std::string out(bytes.size() + 10, '\0');
    ExpectError([&] { z.Read(out.data(), static_cast<long long>(out.size())); },
                "Source compressed stream has invalid content.", c.Code);
    z.Close(); // a stream that failed to read still closes
  }
}

TEST(MBZIPStreamTest, CloseBeforeFinalizeThrowsAndDestructionIsQuiet)
{
  MMemoryStream out;
  {
    MBZIPStream z;
    z.Reset(&out, 1, 100);
    z.Write("abc", 3);
    ExpectError([&] { z.Close(); }, "BZIP2 stream has not been terminated.", 256);
    // Reset refuses to drop an unfinished compression just as Close does, and the old one stays
    // usable: the next write continues it.
    ExpectError([&] { z.Reset(&out, 0, 100); }, "BZIP2 stream has not been terminated.", 256);
    EXPECT_EQ(z.GetStream(), &out); // nothing changed
    z.Write("def", 3);
    // The position counts uncompressed bytes, 3 from before the refused calls and 3 from after
    // them.
    EXPECT_EQ(z.GetPosition(), 6);
  } // destroyed unfinished: nothing thrown, nothing leaked
  MBZIPStream z;
  z.Reset(&out, 1, 100);
  z.Finalize();
  z.Finalize(); // nothing left to finish
  z.Close();
  z.Close();
}

TEST(MBZIPStreamTest, WrongDirectionEdgesAndForwardSeeks)
{
  MMemoryStream out;
  MBZIPStream z;
  char c;
  // With no stream attached a read of zero bytes returns 0, while a single byte in either
  // direction is refused.
  EXPECT_EQ(z.Read(&c, 0), 0);
  ExpectError([&] { z.Read(&c, 1); }, "Service \"read from stream\" is not implemented.", 1);
  ExpectError([&] { z.Write(&c, 1); }, "Service \"write to stream\" is not implemented.", 1);
  z.Reset(&out, 1, 100);
  ExpectError([&] { z.Read(&c, 1); }, "Service \"read from stream\" is not implemented.", 1);
  z.Write(SampleBytes(10000).data(), 10000);
  z.Finalize();
  z.Close();

  // Decompression starts at the current position of the source, which the compression left at its
  // end.
  out.Seek(0, MStream::FromStart);
  z.Reset(&out, 0, 100);
  ExpectError([&] { z.Write(&c, 1); }, "Service \"write to stream\" is not implemented.", 1);
  // Seeks and positions on a decompressing stream count unpacked bytes, so the next read gives
  // bytes 1000 to 1009 of the sample.
  z.Seek(1000, MStream::FromCurrent);
  EXPECT_EQ(z.GetPosition(), 1000);
  std::string piece(10, '\0');
  EXPECT_EQ(z.Read(piece.data(), 10), 10);
  EXPECT_EQ(piece, SampleBytes(10000).substr(1000, 10));
  // The position is now 1010, so offset 5 from the start lies behind it.
  ExpectError([&] { z.Seek(5, MStream::FromStart); }, "Service \"backward seek in a stream\" is not implemented.", 1);
  // The target 1010 + 100000 is beyond the payload, and the position ends at its real length of
  // 10000.
  z.Seek(100000, MStream::FromCurrent); // stops at the end
  EXPECT_TRUE(z.Eof());
  EXPECT_EQ(z.GetPosition(), 10000);
}

// A memory stream is read in place and left right after the bzip2 data, whatever follows it.
TEST(MBZIPStreamTest, MemoryStreamsAreReadInPlaceAndLeftAtTheEndOfTheData)
{
  std::string const bytes = SampleBytes(100000, 5);
  std::string const compressed = Compress(bytes);
  std::string const framed = "HEAD" + compressed + "TAIL";
  // Pieces of 1000 need 100 reads for the payload; 1 << 20 asks for far more than there is, which
  // must not draw any of the following "TAIL" out of the memory stream.
  for (long long piece : {1000LL, 1LL << 20})
  {
    SCOPED_TRACE(piece);
    MMemoryStream memory;
    memory.Write(framed.data(), static_cast<long long>(framed.size()));
    // The stream is handed over behind "HEAD", so decompression has to begin at position 4 and not
    // at 0.
    memory.Seek(4, MStream::FromStart);
    MBZIPStream z;
    z.Reset(&memory, 0, 100);
    std::string out(std::size_t(piece), '\0'), all;
    for (long long n; (n = z.Read(out.data(), piece)) > 0;)
      all.append(out.data(), std::size_t(n));
    EXPECT_EQ(all, bytes);
    EXPECT_EQ(memory.GetPosition(), 4 + static_cast<long long>(compressed.size()));
    char tail[4];
    EXPECT_EQ(memory.Read(tail, 4), 4);
    EXPECT_EQ(std::string(tail, 4), "TAIL");
  }
}
