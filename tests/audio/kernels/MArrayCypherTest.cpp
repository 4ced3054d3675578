#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernelTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace
{
  using Bytes = std::vector<unsigned char>;

  Bytes FromHex(std::string const& hex)
  {
    Bytes b;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      b.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return b;
  }

  Bytes Sample(int size)
  {
    Bytes b(size);
    for (int i = 0; i < size; ++i)
      b[i] = static_cast<unsigned char>(i * 131 + (i >> 3) * 7 + 5);
    return b;
  }
}

// Scrambled files must stay readable: this pins the addend, mask and start key (tests/audio/kernels/cypher_golden.py
// produced the vector).
TEST(MArrayCypher, GoldenVectorFromTheStartKeyInEveryBuild)
{
  std::string const text = "Scrambled resource bytes, stored since version 1.";
  Bytes const golden = FromHex("09729ae20b6788e20639a2ce3d42b9dd2944f8f12f61b1e47e09b3cfd1cfd9db9ac2214da5c06451a7cbc3"
                               "2241a38c7e04");
  for (auto const& build : MKERNEL_TEST_BUILDS(MArray_MCypher))
  {
    if (!MKernelTest::Required(build.minimumLevel))
      continue;
    Bytes data(text.begin(), text.end());
    unsigned char key = MCypherStartKey;
    build.function(data.data(), int(data.size()), key);
    EXPECT_EQ(data, golden) << build.name;
    EXPECT_EQ(key, 0xC1) << build.name;
  }
  // The stored formats call it through the pointer.
  Bytes data(text.begin(), text.end());
  unsigned char key = MCypherStartKey;
  MArray_MCypherPtr(data.data(), int(data.size()), key);
  EXPECT_EQ(data, golden);
}

TEST(MArrayCypher, EmptyAndNegativeCountsChangeNeitherDataNorKey)
{
  for (auto const& build : MKERNEL_TEST_BUILDS(MArray_MCypher))
  {
    if (!MKernelTest::Required(build.minimumLevel))
      continue;
    for (int count : {0, -1, -1000})
    {
      Bytes data = Sample(8);
      unsigned char key = 0x33;
      build.function(data.data(), count, key);
      EXPECT_EQ(data, Sample(8)) << build.name << ' ' << count;
      EXPECT_EQ(key, 0x33) << build.name << ' ' << count;
    }
  }
}

TEST(MArrayCypher, OneByteIsXoredWithTheEntryKey)
{
  for (auto const& build : MKERNEL_TEST_BUILDS(MArray_MCypher))
  {
    if (!MKernelTest::Required(build.minimumLevel))
      continue;
    for (int k = 0; k < 256; ++k)
    {
      unsigned char byte = 0xA5, key = static_cast<unsigned char>(k);
      build.function(&byte, 1, key);
      ASSERT_EQ(byte, 0xA5 ^ k) << build.name;
      // The returned key is the one the second byte of a longer run would use.
      unsigned char pair[2] = {0, 0}, fromStart = static_cast<unsigned char>(k);
      build.function(pair, 2, fromStart);
      ASSERT_EQ(pair[1], key) << build.name;
    }
  }
}

// Pieces with the key carried over equal one call, wherever the cut falls (also inside a 2- or 4-byte pass), and
// all builds agree.
TEST(MArrayCypher, PiecesWithTheKeyCarriedEqualOneCall)
{
  Bytes const plain = Sample(300);
  for (unsigned char start : {0x00, 0x5A, 0xFF})
  {
    Bytes whole = plain;
    unsigned char wholeKey = start;
    MArray_MCypher_Default(whole.data(), int(whole.size()), wholeKey);
    for (auto const& build : MKERNEL_TEST_BUILDS(MArray_MCypher))
    {
      if (!MKernelTest::Required(build.minimumLevel))
        continue;
      Bytes one = plain;
      unsigned char oneKey = start;
      build.function(one.data(), int(one.size()), oneKey);
      ASSERT_EQ(one, whole) << build.name;
      ASSERT_EQ(oneKey, wholeKey) << build.name;
      for (int cut = 0; cut <= 300; ++cut)
        for (int second : {1, 2, 3, 5, 7})
        {
          Bytes pieces = plain;
          unsigned char key = start;
          int third = std::min(second, 300 - cut);
          build.function(pieces.data(), cut, key);
          build.function(pieces.data() + cut, third, key);
          build.function(pieces.data() + cut + third, 300 - cut - third, key);
          ASSERT_EQ(pieces, whole) << build.name << " cut " << cut << '+' << third;
          ASSERT_EQ(key, wholeKey);
        }
    }
  }
}

TEST(MArrayCypher, RunningTwiceFromOneStartKeyRestoresTheData)
{
  for (auto const& build : MKERNEL_TEST_BUILDS(MArray_MCypher))
  {
    if (!MKernelTest::Required(build.minimumLevel))
      continue;
    for (int count : {1, 2, 3, 4, 5, 9, 256, 1001})
      for (int start = 0; start < 256; start += 17)
      {
        Bytes data = Sample(count);
        unsigned char first = static_cast<unsigned char>(start), second = first;
        build.function(data.data(), count, first);
        if (count >= 4)
        {
          EXPECT_NE(data, Sample(count));
        }
        build.function(data.data(), count, second);
        ASSERT_EQ(data, Sample(count)) << build.name << ' ' << count;
        ASSERT_EQ(first, second);
      }
  }
}

// The key update visits every byte value before it repeats, so no stored byte is left with a short key cycle.
TEST(MArrayCypher, KeystreamRepeatsOnlyAfter256Bytes)
{
  Bytes zeros(512, 0);
  unsigned char key = MCypherStartKey;
  MArray_MCypherPtr(zeros.data(), 512, key);
  std::set<unsigned char> distinct(zeros.begin(), zeros.begin() + 256);
  EXPECT_EQ(distinct.size(), 256u);
  EXPECT_TRUE(std::equal(zeros.begin(), zeros.begin() + 256, zeros.begin() + 256));
  EXPECT_EQ(key, MCypherStartKey);
}
