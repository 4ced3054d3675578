/*
 * Computes MD5 incrementally over bytes that arrive in pieces of any length. Write counts the
 * message in bits, gathers partial blocks in m_block and sends full ones through CompressBytes to
 * Compress, which updates the four chaining words. Finalize pads by way of the same Write and adds
 * the length, after which GetHash and WriteHash only read the words out. The number of waiting
 * bytes is not stored but derived from the bit count, so the two cannot drift apart.
 */
#include "data/streams/MMD5Stream.h"

#include <bit>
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

  inline unsigned int LoadLE(unsigned char const* p) noexcept
  {
    // Built with shifts, so neither the machine's byte order nor the pointer's alignment matters:
    // the bytes 01 23 45 67 give 0x67452301. The casts keep the shift by 24 out of the sign bit of
    // int.
    return unsigned(p[0]) | unsigned(p[1]) << 8 | unsigned(p[2]) << 16 | unsigned(p[3]) << 24;
  }

  inline void StoreLE(unsigned char* p, unsigned int v) noexcept
  {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
  }

  // One step of a round with its shift as a constant; the functions F, G, H and I of RFC 1321 written as the usual
  // cheaper equivalents. a + x + k does not wait for b, c and d, and G's two halves are disjoint bits, so their sum
  // is their union and the half that needs no b is ready early: the chain through b stays short.
  template<int Round, int Shift>
  inline void Step(unsigned int& a, unsigned int b, unsigned int c, unsigned int d, unsigned int x,
                   unsigned int k) noexcept
  {
    unsigned int sum = a + x + k;
    // Round 0 picks, bit by bit, c where b is 1 and d where b is 0.
    if constexpr (Round == 0)
      sum += d ^ (b & (c ^ d));
    else if constexpr (Round == 1)
      sum += (c & ~d) + (b & d);
    else if constexpr (Round == 2)
      sum += b ^ c ^ d;
    else
      sum += c ^ (b | ~d);
    a = b + std::rotl(sum, Shift);
  }

  // Written out step by step: the message index, constant and shift of each of the 64 steps are constants, and the
  // compiler keeps the four words in registers.
  void Compress(unsigned int* state, unsigned int const* x) noexcept
  {
    // The steps work on copies, since the old state is added back at the end. Instead of moving
    // the words after each step, the calls rotate the argument order: a, d, c, b are updated in
    // turn.
    unsigned int a = state[0], b = state[1], c = state[2], d = state[3];
    Step<0, 7>(a, b, c, d, x[0], K[0]);
    Step<0, 12>(d, a, b, c, x[1], K[1]);
    Step<0, 17>(c, d, a, b, x[2], K[2]);
    Step<0, 22>(b, c, d, a, x[3], K[3]);
    Step<0, 7>(a, b, c, d, x[4], K[4]);
    Step<0, 12>(d, a, b, c, x[5], K[5]);
    Step<0, 17>(c, d, a, b, x[6], K[6]);
    Step<0, 22>(b, c, d, a, x[7], K[7]);
    Step<0, 7>(a, b, c, d, x[8], K[8]);
    Step<0, 12>(d, a, b, c, x[9], K[9]);
    Step<0, 17>(c, d, a, b, x[10], K[10]);
    Step<0, 22>(b, c, d, a, x[11], K[11]);
    Step<0, 7>(a, b, c, d, x[12], K[12]);
    Step<0, 12>(d, a, b, c, x[13], K[13]);
    Step<0, 17>(c, d, a, b, x[14], K[14]);
    Step<0, 22>(b, c, d, a, x[15], K[15]);

    // The message index now starts at 1 and advances by 5 modulo 16: 1, 6, 11, 0, 5 and so on.
    Step<1, 5>(a, b, c, d, x[1], K[16]);
    Step<1, 9>(d, a, b, c, x[6], K[17]);
    Step<1, 14>(c, d, a, b, x[11], K[18]);
    Step<1, 20>(b, c, d, a, x[0], K[19]);
    Step<1, 5>(a, b, c, d, x[5], K[20]);
    Step<1, 9>(d, a, b, c, x[10], K[21]);
    Step<1, 14>(c, d, a, b, x[15], K[22]);
    Step<1, 20>(b, c, d, a, x[4], K[23]);
    Step<1, 5>(a, b, c, d, x[9], K[24]);
    Step<1, 9>(d, a, b, c, x[14], K[25]);
    Step<1, 14>(c, d, a, b, x[3], K[26]);
    Step<1, 20>(b, c, d, a, x[8], K[27]);
    Step<1, 5>(a, b, c, d, x[13], K[28]);
    Step<1, 9>(d, a, b, c, x[2], K[29]);
    Step<1, 14>(c, d, a, b, x[7], K[30]);
    Step<1, 20>(b, c, d, a, x[12], K[31]);

    // Here the index starts at 5 and advances by 3 modulo 16: 5, 8, 11, 14, 1.
    Step<2, 4>(a, b, c, d, x[5], K[32]);
    Step<2, 11>(d, a, b, c, x[8], K[33]);
    Step<2, 16>(c, d, a, b, x[11], K[34]);
    Step<2, 23>(b, c, d, a, x[14], K[35]);
    Step<2, 4>(a, b, c, d, x[1], K[36]);
    Step<2, 11>(d, a, b, c, x[4], K[37]);
    Step<2, 16>(c, d, a, b, x[7], K[38]);
    Step<2, 23>(b, c, d, a, x[10], K[39]);
    Step<2, 4>(a, b, c, d, x[13], K[40]);
    Step<2, 11>(d, a, b, c, x[0], K[41]);
    Step<2, 16>(c, d, a, b, x[3], K[42]);
    Step<2, 23>(b, c, d, a, x[6], K[43]);
    Step<2, 4>(a, b, c, d, x[9], K[44]);
    Step<2, 11>(d, a, b, c, x[12], K[45]);
    Step<2, 16>(c, d, a, b, x[15], K[46]);
    Step<2, 23>(b, c, d, a, x[2], K[47]);

    // The last round starts at 0 and advances by 7 modulo 16: 0, 7, 14, 5, 12.
    Step<3, 6>(a, b, c, d, x[0], K[48]);
    Step<3, 10>(d, a, b, c, x[7], K[49]);
    Step<3, 15>(c, d, a, b, x[14], K[50]);
    Step<3, 21>(b, c, d, a, x[5], K[51]);
    Step<3, 6>(a, b, c, d, x[12], K[52]);
    Step<3, 10>(d, a, b, c, x[3], K[53]);
    Step<3, 15>(c, d, a, b, x[10], K[54]);
    Step<3, 21>(b, c, d, a, x[1], K[55]);
    Step<3, 6>(a, b, c, d, x[8], K[56]);
    Step<3, 10>(d, a, b, c, x[15], K[57]);
    Step<3, 15>(c, d, a, b, x[6], K[58]);
    Step<3, 21>(b, c, d, a, x[13], K[59]);
    Step<3, 6>(a, b, c, d, x[4], K[60]);
    Step<3, 10>(d, a, b, c, x[11], K[61]);
    Step<3, 15>(c, d, a, b, x[2], K[62]);
    Step<3, 21>(b, c, d, a, x[9], K[63]);

    // Adding the incoming state chains this block to those before it; the sums wrap modulo 2^32,
    // as the algorithm requires.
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
  Reset();
}

void MMD5Stream::Transform(unsigned int* state, unsigned int const* block) noexcept
{
  // The words must already have their numeric values; unlike CompressBytes, nothing converts them
  // from bytes here.
  Compress(state, block);
}

void MMD5Stream::Reset()
{
  MHashStream::Reset();
  // m_block needs no clearing: with the count at 0 none of its bytes are waiting, and later ones
  // are written before they are read.
  m_count[0] = m_count[1] = 0;
  std::memcpy(m_state, InitialState, sizeof m_state);
}

void MMD5Stream::Write(void const* data, long long count)
{
  if (count <= 0)
    return;
  auto const* bytes = static_cast<unsigned char const*>(data);
  std::size_t n = static_cast<std::size_t>(count);
  // After 70 bytes the count is 560 bits, and 560 / 8 modulo 64 gives 6 waiting bytes. The low
  // word suffices, because a block's 512 bits divide 2^32.
  std::size_t index = (m_count[0] >> 3) & 63;

  // Added in 64 bits to carry between the halves: a low word of 0xFFFFFFF8 plus one byte becomes 0
  // with the high word raised by 1.
  std::uint64_t bits = (static_cast<std::uint64_t>(m_count[1]) << 32 | m_count[0]) + (static_cast<std::uint64_t>(n) << 3);
  m_count[0] = static_cast<unsigned int>(bits);
  m_count[1] = static_cast<unsigned int>(bits >> 32);

  // With 60 bytes waiting and 70 new ones, the room is 4: one block completes in m_block, the next
  // 64 bytes are compressed in place and 2 are kept.
  std::size_t room = 64 - index;
  if (n < room)
  {
    std::memcpy(m_block + index, bytes, n);
    return;
  }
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
  // The length is saved before padding, because Write adds the padding to m_count as well.
  StoreLE(length, m_count[0]);
  StoreLE(length + 4, m_count[1]);
  static unsigned char const padding[64] = {0x80};
  unsigned int index = (m_count[0] >> 3) & 63;
  // With 3 bytes waiting, 53 are added; with 60 waiting, also 60, which completes one block and
  // leaves 56 in the next. At least one byte is added, so the 0x80 marker always fits.
  Write(padding, index < 56 ? 56 - index : 120 - index);
  // Exactly 56 bytes wait now, so the length fills the block. It bypasses Write and is not
  // counted, so a new message needs Reset first.
  std::memcpy(m_block + 56, length, 8);
  CompressBytes(m_state, m_block);
}

void MMD5Stream::GetHash(unsigned char (&digest)[HashSize]) const noexcept
{
  for (int i = 0; i < 4; ++i)
    StoreLE(digest + 4 * i, m_state[i]);
}

void MMD5Stream::WriteHash(MStream& out)
{
  unsigned char digest[HashSize];
  GetHash(digest);
  out.Write(digest, HashSize);
}
