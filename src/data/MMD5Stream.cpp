/*
 * Computes an MD5 digest over data written in pieces of any size. Write counts the bits and
 * gathers bytes in a 64-byte block, running the compression on each full one; Finalize adds the
 * padding and length, after which GetHash or WriteHash gives the result. Reset must come before
 * the next message, since Finalize leaves the count and state changed.
 */
#include "data/MMD5Stream.h"

#include <cstdint>
#include <cstring>

namespace
{
  constexpr unsigned int InitialState[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};

  // The sine-derived constants of RFC 1321, floor(abs(sin(i + 1)) * 2^32).
  constexpr unsigned int K[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

  // n must lie in 1..31, as a shift by 32 is undefined; the amounts used here run from 4 to 23.
  inline unsigned int Rotate(unsigned int x, int n) noexcept { return (x << n) | (x >> (32 - n)); }

  inline unsigned int LoadLE(unsigned char const* p) noexcept
  {
    // Assembled byte by byte, so the result does not depend on the machine's byte order or on the
    // alignment of p.
    return unsigned(p[0]) | unsigned(p[1]) << 8 | unsigned(p[2]) << 16 | unsigned(p[3]) << 24;
  }

  inline void StoreLE(unsigned char* p, unsigned int v) noexcept
  {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
  }

  // One step of each round; the functions F, G, H and I of RFC 1321 written as the usual cheaper equivalents.
  template<int Round>
  inline void Step(unsigned int& a, unsigned int b, unsigned int c, unsigned int d, unsigned int x, unsigned int k,
                   int s) noexcept
  {
    unsigned int f;
    // A bitwise choice: where a bit of b is 1 the result takes c's bit, otherwise d's. Round 1
    // chooses between b and c by d in the same way.
    if constexpr (Round == 0)
      f = d ^ (b & (c ^ d));
    else if constexpr (Round == 1)
      f = c ^ (d & (b ^ c));
    else if constexpr (Round == 2)
      f = b ^ c ^ d;
    else
      f = c ^ (b | ~d);
    a = b + Rotate(a + f + x + k, s);
  }

  void Compress(unsigned int* state, unsigned int const* x) noexcept
  {
    unsigned int a = state[0], b = state[1], c = state[2], d = state[3];
    constexpr int S0[4] = {7, 12, 17, 22}, S1[4] = {5, 9, 14, 20}, S2[4] = {4, 11, 16, 23}, S3[4] = {6, 10, 15, 21};
    for (int i = 0; i < 16; i += 4)
    {
      // Instead of moving the four values after each step, the calls rotate their roles; after
      // four steps each is back in its place, hence the loop's stride of 4.
      Step<0>(a, b, c, d, x[i], K[i], S0[0]);
      Step<0>(d, a, b, c, x[i + 1], K[i + 1], S0[1]);
      Step<0>(c, d, a, b, x[i + 2], K[i + 2], S0[2]);
      Step<0>(b, c, d, a, x[i + 3], K[i + 3], S0[3]);
    }
    for (int i = 16; i < 32; i += 4)
    {
      // The word order of this round is (5 * step + 1) mod 16, with the later steps' multiples
      // folded into the constants: i = 16 reads words 1, 6, 11 and 0.
      Step<1>(a, b, c, d, x[(5 * i + 1) & 15], K[i], S1[0]);
      Step<1>(d, a, b, c, x[(5 * i + 6) & 15], K[i + 1], S1[1]);
      Step<1>(c, d, a, b, x[(5 * i + 11) & 15], K[i + 2], S1[2]);
      Step<1>(b, c, d, a, x[(5 * i + 16) & 15], K[i + 3], S1[3]);
    }
    for (int i = 32; i < 48; i += 4)
    {
      Step<2>(a, b, c, d, x[(3 * i + 5) & 15], K[i], S2[0]);
      Step<2>(d, a, b, c, x[(3 * i + 8) & 15], K[i + 1], S2[1]);
      Step<2>(c, d, a, b, x[(3 * i + 11) & 15], K[i + 2], S2[2]);
      Step<2>(b, c, d, a, x[(3 * i + 14) & 15], K[i + 3], S2[3]);
    }
    for (int i = 48; i < 64; i += 4)
    {
      Step<3>(a, b, c, d, x[(7 * i) & 15], K[i], S3[0]);
      Step<3>(d, a, b, c, x[(7 * i + 7) & 15], K[i + 1], S3[1]);
      Step<3>(c, d, a, b, x[(7 * i + 14) & 15], K[i + 2], S3[2]);
      Step<3>(b, c, d, a, x[(7 * i + 21) & 15], K[i + 3], S3[3]);
    }
    // Adding the old state back makes each block's result depend on all blocks before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
  }

  inline void CompressBytes(unsigned int* state, unsigned char const* block) noexcept
  {
    unsigned int words[16];
    for (int i = 0; i < 16; ++i)
      words[i] = LoadLE(block + 4 * i);
    Compress(state, words);
  }
} // namespace

MMD5Stream::MMD5Stream() noexcept : m_count{0, 0}, m_block{}, m_state{}
{
  // Gives m_state its starting values, which the initialiser list only zeroes.
  Reset();
}

void MMD5Stream::Transform(unsigned int* state, unsigned int const* block) noexcept
{
  Compress(state, block);
}

void MMD5Stream::Reset()
{
  MHashStream::Reset();
  m_count[0] = m_count[1] = 0;
  std::memcpy(m_state, InitialState, sizeof m_state);
}

void MMD5Stream::Write(void const* data, long long count)
{
  if (count <= 0)
    return;
  auto const* bytes = static_cast<unsigned char const*>(data);
  std::size_t n = static_cast<std::size_t>(count);
  // The count is in bits, so this is the number of bytes waiting in m_block, 0 to 63.
  std::size_t index = (m_count[0] >> 3) & 63;

  // The two halves are joined so that the carry reaches the high word; the sum wraps at 2^64, as
  // MD5's length field does.
  std::uint64_t bits = (static_cast<std::uint64_t>(m_count[1]) << 32 | m_count[0]) + (static_cast<std::uint64_t>(n) << 3);
  m_count[0] = static_cast<unsigned int>(bits);
  m_count[1] = static_cast<unsigned int>(bits >> 32);

  std::size_t room = 64 - index;
  if (n < room)
  {
    std::memcpy(m_block + index, bytes, n);
    return;
  }
  // With 10 bytes waiting, a write of 130 fills the block with 54, compresses 64 more straight
  // from the input and keeps the last 12 for the next call.
  std::memcpy(m_block + index, bytes, room);
  CompressBytes(m_state, m_block);
  std::size_t done = room;
  for (; done + 64 <= n; done += 64)
    CompressBytes(m_state, bytes + done);
  std::memcpy(m_block, bytes + done, n - done);
}

void MMD5Stream::Finalize()
{
  unsigned char length[8];
  // The length is saved before the padding goes through Write, which would count the padding as
  // well.
  StoreLE(length, m_count[0]);
  StoreLE(length + 4, m_count[1]);
  static unsigned char const padding[64] = {0x80};
  unsigned int index = (m_count[0] >> 3) & 63;
  // Pads until 56 bytes of a block are filled, leaving 8 for the length. With 3 bytes waiting it
  // adds 53; with 60 there is no room, so it adds 60, which completes this block and puts 56 in
  // the next. At least one byte is added, so the 0x80 mark is present even when the data ends at
  // 56.
  Write(padding, index < 56 ? 56 - index : 120 - index);
  std::memcpy(m_block + 56, length, 8);
  CompressBytes(m_state, m_block);
}

void MMD5Stream::GetHash(unsigned char (&digest)[HashSize]) const noexcept
{
  // Only reads the state, so it can be repeated, but before Finalize it gives an intermediate
  // value that leaves out the bytes still waiting.
  for (int i = 0; i < 4; ++i)
    StoreLE(digest + 4 * i, m_state[i]);
}

void MMD5Stream::WriteHash(MStream& out)
{
  unsigned char digest[HashSize];
  GetHash(digest);
  out.Write(digest, HashSize);
}
