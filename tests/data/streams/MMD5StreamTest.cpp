// Hash streams: MD5 against RFC 1321's vectors, Python's hashlib and md5sum, digests independent of how the message
// is split, the padding rule, and the block buffering of the base.
#include "data/streams/MHashStream.h"
#include "data/streams/MMD5Stream.h"
#include "data/streams/MMemoryStream.h"

#include "data/StreamTestSupport.h"
#include "support/MHexText.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

using StreamTest::ExpectError;

namespace
{
  using MTestSupport::Hex;

  // The digest as WriteHash writes it, in lower-case hexadecimal.
  std::string Digest(MMD5Stream& md5)
  {
    // WriteHash emits the raw digest, so the stream must hold exactly 16 bytes, which become 32
    // hexadecimal characters. Callers run Finalize first, because the digest is complete only once
    // the padding has been hashed.
    MMemoryStream out;
    md5.WriteHash(out);
    EXPECT_EQ(out.GetSize(), 16);
    return Hex(out.GetData(), std::size_t(out.GetSize()));
  }

  std::string Md5(std::string const& message)
  {
    // A stream of its own for each message, written in one call: the other tests use this result
    // as the reference for split writes.
    MMD5Stream md5;
    md5.Write(message.data(), static_cast<long long>(message.size()));
    md5.Finalize();
    return Digest(md5);
  }
} // namespace

// RFC 1321, appendix A.5.
TEST(MMD5Stream, MatchesTheRfcTestSuite)
{
  struct Case
  {
    char const* Message;
    char const* Digest;
  };
  // The 62-byte message leaves no room for the length after its last byte, so padding spills into
  // a second block (62 + 58 + 8 = 128). The 80-byte one fills a block and leaves 16 bytes for the
  // next.
  Case const cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (Case const& c : cases)
    EXPECT_EQ(Md5(c.Message), c.Digest) << '"' << c.Message << '"';

  MMD5Stream md5;
  EXPECT_EQ(md5.GetHashSize(), 16);
  // GetHash fills memory of the caller, which must have room for GetHashSize bytes.
  unsigned char digest[16];
  md5.Finalize();
  md5.GetHash(digest);
  EXPECT_EQ(Hex(digest, 16), "d41d8cd98f00b204e9800998ecf8427e") << "a new stream is ready without Reset";
}

// Every length around the block and padding boundaries, and a few large ones, against Python's hashlib.
TEST(MMD5Stream, MatchesHashlibForEveryLengthAroundTheBoundaries)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  std::vector<std::size_t> lengths;
  // 0 to 200 passes the block ends at 64, 128 and 192, and the points at 56, 120 and 184 where
  // padding needs one more block.
  for (std::size_t n = 0; n <= 200; ++n)
    lengths.push_back(n);
  for (std::size_t n : {1000u, 4095u, 4096u, 65535u, 65536u, 65537u, 1000003u})
    lengths.push_back(n);
  // The sample is as long as the largest length, so each case is a prefix of it and the oracle
  // needs just one data file.
  std::string all = StreamTest::SampleBytes(1000003, 7);

  std::ostringstream lengthText;
  for (std::size_t n : lengths)
    lengthText << n << '\n';
  // The script finds the sample in argv[1] and the lengths in argv[2], so the order of the
  // FileArgument calls matters. It prints one digest a line, in the order of the lengths.
  MPythonOracle oracle = MPythonOracle::Inline("import hashlib, sys\n"
                                               "data = open(sys.argv[1], 'rb').read()\n"
                                               "for n in open(sys.argv[2]).read().split():\n"
                                               "    print(hashlib.md5(data[:int(n)]).hexdigest())\n");
  oracle.FileArgument(all).FileArgument(lengthText.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream expected(oracle.Output());
  for (std::size_t n : lengths)
  {
    // The string is new in each round: if the oracle printed too few lines, it stays empty and the
    // comparison fails instead of reusing the last digest.
    std::string line;
    std::getline(expected, line);
    EXPECT_EQ(Md5(all.substr(0, n)), line) << n << " bytes";
  }
}

TEST(MMD5Stream, AgreesWithMd5sumOnAFile)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  // 300007 bytes are 4687 whole blocks and 39 bytes over, so the final block is a partial one.
  std::string data = StreamTest::SampleBytes(300007, 3);
  // md5sum prints the digest and then the file name, so only the first word is kept. check=True
  // turns a failing md5sum into a Python exception, and print adds the line feed that the
  // comparison below expects.
  MPythonOracle oracle = MPythonOracle::Inline("import subprocess, sys\n"
                                               "out = subprocess.run(['md5sum', sys.argv[1]], check=True,\n"
                                               "                     capture_output=True).stdout\n"
                                               "print(out.split()[0].decode())\n");
  oracle.FileArgument(data);
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  EXPECT_EQ(Md5(data) + "\n", oracle.Output());
}

TEST(MMD5Stream, AnySplitGivesTheSameDigest)
{
  std::string message = StreamTest::SampleBytes(5000, 11);
  std::string const whole = Md5(message);
  // Piece sizes that straddle the 64-byte block in every way, cycled over the message.
  std::vector<std::vector<long long>> patterns = {{1}, {63}, {64}, {65}, {1, 127}, {55, 9, 0, 128}, {3, 61, 200, 7}};
  for (auto const& pattern : patterns)
  {
    MMD5Stream md5;
    std::size_t at = 0;
    // k runs on through the pattern and wraps around. A piece of 0 leaves the position alone, but
    // the loop still ends because every pattern also has a positive piece. In {55, 9, 0, 128} the
    // empty write comes just when 55 + 9 has filled a block.
    for (std::size_t k = 0; at < message.size(); ++k)
    {
      // The last piece is cut to what is left: pieces of 63 reach 4977 of the 5000 bytes, and the
      // final write is 23.
      long long piece = std::min<long long>(pattern[k % pattern.size()], static_cast<long long>(message.size() - at));
      md5.Write(message.data() + at, piece);
      at += std::size_t(piece);
    }
    md5.Finalize();
    EXPECT_EQ(Digest(md5), whole) << "pattern starting with " << pattern[0];
  }

  // Reset starts a new message; a negative count adds nothing.
  MMD5Stream md5;
  // A finished message leaves both a digest state and a bit count behind; Reset has to clear the
  // two, or the digest of "abc" below would differ.
  md5.Write("garbage", 7);
  md5.Finalize();
  md5.Reset();
  md5.Write("abc", -5);
  md5.Write("abc", 3);
  md5.Finalize();
  EXPECT_EQ(Digest(md5), "900150983cd24fb0d6963f7d28e17f72");
}

// 56 - i padding bytes while i < 56 bytes wait in the block, else 120 - i: the bit count after Finalize shows them.
TEST(MMD5Stream, PaddingFillsTheLastBlockTo56BytesModulo64)
{
  struct Case
  {
    long long Length;
    // Counts the padding bytes alone, without the eight bytes of message length that follow them.
    long long Padding;
  };
  // With 55 bytes, one byte of padding reaches 56 and leaves just the 8 bytes for the length. With
  // 56 there is no such room, so a whole 64 are added. 1000 bytes leave 40 in the block, hence 16.
  Case const cases[] = {{0, 56}, {55, 1}, {56, 64}, {63, 57}, {64, 56}, {119, 1}, {120, 64}, {1000, 16}};
  for (Case const& c : cases)
  {
    std::string message(std::size_t(c.Length), 'm');
    MMD5Stream md5;
    md5.Write(message.data(), c.Length);
    // Before Finalize the count covers the message only.
    EXPECT_EQ(md5.GetBitLength(), 8ULL * c.Length);
    md5.Finalize();
    // The length bytes do not enter the count: an empty message ends at 8 * 56 = 448 bits, not
    // 512.
    EXPECT_EQ(md5.GetBitLength(), 8ULL * (c.Length + c.Padding)) << c.Length << " bytes";
  }
}

// The base: block buffering into a derived hash, and writes refused while no block size is set.
TEST(MHashStream, CutsWritesIntoBlocksAndRefusesWritesWithoutABlockSize)
{
  // Keeps a copy of each block the base passes on, so the test can see where the writes were cut.
  class Recorder : public MHashStream
  {
  public:
    explicit Recorder(long long blockSize) { SetBlockSize(blockSize); }
    void HashBuffer(void* block) override
    {
      // The size is given explicitly because a block may hold zero bytes, which would end a C
      // string early.
      Blocks.emplace_back(static_cast<char const*>(block), std::size_t(GetBlockSize()));
    }
    void WriteHash(MStream&) override {}
    int GetHashSize() override { return 0; }
    std::vector<std::string> Blocks;
  };

  Recorder recorder(4);
  recorder.Write("ab", 2);
  EXPECT_TRUE(recorder.Blocks.empty());
  EXPECT_EQ(recorder.GetFill(), 2);
  // 2 waiting bytes and 9 new ones make 11: two blocks of 4 are hashed and 3 bytes stay in the
  // buffer.
  recorder.Write("cdefghijk", 9);
  EXPECT_EQ(recorder.Blocks, (std::vector<std::string>{"abcd", "efgh"}));
  EXPECT_EQ(recorder.GetFill(), 3);
  recorder.Finalize();
  EXPECT_EQ(recorder.Blocks.back(), std::string("ijk\0", 4)) << "the last block is filled with zero bytes";
  EXPECT_EQ(recorder.GetFill(), 0);
  recorder.Finalize();
  EXPECT_EQ(recorder.Blocks.size(), 3u) << "nothing buffered, nothing hashed";
  // These two bytes never become a block, since Reset drops what is buffered.
  recorder.Write("xy", 2);
  recorder.Reset();
  EXPECT_EQ(recorder.GetFill(), 0);

  // A block size of 0 counts as not initialized, and even an empty write is refused.
  Recorder uninitialized(0);
  ExpectError([&] { uninitialized.Write("a", 1); }, "Cryptographic hash stream has not been initialized.", 0);
  ExpectError([&] { uninitialized.Write("", 0); }, "Cryptographic hash stream has not been initialized.", 0);
  // A hash stream cannot be read or positioned.
  char byte;
  ExpectError([&] { uninitialized.Read(&byte, 1); }, "Service \"read from stream\" is not implemented.", 1);
  MMD5Stream md5;
  ExpectError([&] { md5.GetPosition(); }, "Service \"get stream position\" is not implemented.", 1);
}
