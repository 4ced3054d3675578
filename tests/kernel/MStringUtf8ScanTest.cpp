// The sixteen-byte UTF-8 check against its byte-wise reference: every accepted and refused form at every place
// around the blocks' edges, and random mixtures of them.
#include "kernel/MStringUtf8Scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{
  bool Vector(std::string const& bytes)
  {
    auto const* p = reinterpret_cast<unsigned char const*>(bytes.data());
    return MStringDetail::IsPlainUtf8(p, p + bytes.size());
  }

  bool Scalar(std::string const& bytes)
  {
    auto const* p = reinterpret_cast<unsigned char const*>(bytes.data());
    return MStringDetail::IsPlainUtf8Scalar(p, p + bytes.size());
  }

  struct Form
  {
    std::string Bytes;
    bool Plain;
  };

  std::vector<Form> const Forms = {
      {"a", true},
      {"\r\n", true},
      {"\n", true},
      {"\xC2\x80", true},
      {"\xDF\xBF", true},
      {"\xE0\xA0\x80", true},
      {"\xED\x9F\xBF", true},
      {"\xEE\x80\x80", true},
      {"\xEF\xBB\xBE", true},
      {"\xEF\xBF\xBF", true},
      {"\xF0\x90\x80\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {std::string(1, '\0'), false},
      {"\r", false},
      {"\r\r\n", false},
      {"\x80", false},
      {"\xBF", false},
      {"\xC0\x80", false},
      {"\xC1\xBF", false},
      {"\xC2", false},
      {"\xC2\xC2\x80", false},
      {"\xE0\x9F\xBF", false},
      {"\xE4\xB8", false},
      {"\xE4\x41\x80", false},
      {"\xED\xA0\x80", false},
      {"\xED\xBF\xBF", false},
      {"\xEF\xBB\xBF", false},
      {"\xF0\x8F\xBF\xBF", false},
      {"\xF0\x9F\x98", false},
      {"\xF4\x90\x80\x80", false},
      {"\xF5\x80\x80\x80", false},
      {"\xF8\x88\x80\x80\x80", false},
      {"\xFF", false},
      {"\xD0\x94\x80", false},
      {"\xE4\xB8\xAD\x80", false},
  };
} // namespace

TEST(MStringUtf8Scan, EveryFormAtEveryPlaceAroundTheBlocks)
{
  for (Form const& form : Forms)
    for (std::string fill : {"x", "\xD0\x94", "\xE4\xB8\xAD"})
      for (int before = 0; before <= 40; ++before)
        for (int after : {0, 1, 2, 17, 40})
        {
          std::string head;
          while (int(head.size()) < before)
            head += fill;
          std::string tail;
          while (int(tail.size()) < after)
            tail += fill;
          std::string bytes = head + form.Bytes + tail;
          EXPECT_EQ(Scalar(bytes), form.Plain) << testing::PrintToString(bytes);
          EXPECT_EQ(Vector(bytes), form.Plain) << testing::PrintToString(bytes);
        }
}

TEST(MStringUtf8Scan, RandomMixturesAgreeWithTheByteRules)
{
  std::mt19937 random(29);
  long long plain = 0;
  for (int round = 0; round < 200000; ++round)
  {
    std::string bytes(std::size_t(random() % 3), 'x');
    for (int pieces = int(random() % 12); pieces > 0; --pieces)
    {
      // Mostly accepted forms, so that the refused one sits deep in the data.
      Form const& form = Forms[random() % (random() % 8 == 0 ? Forms.size() : 12)];
      bytes += form.Bytes;
      if (random() % 4 == 0)
        bytes += std::string(random() % 20, 'y');
    }
    bool expected = Scalar(bytes);
    plain += expected;
    ASSERT_EQ(Vector(bytes), expected) << testing::PrintToString(bytes);
  }
  // Both outcomes are well represented.
  EXPECT_GT(plain, 20000);
  EXPECT_LT(plain, 180000);
}
