// The two-dimensional fixed array: row-after-row layout, element order of construction and destruction, and the
// unwinding of a throwing element.
#include "kernel/containers/MArray2.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace
{
  struct Recorder
  {
    static inline std::vector<std::string> Log;
    static inline int ThrowAt = -1;
    static inline int Next = 0;
    int Number;
    Recorder() : Number(Next++)
    {
      if (Number == ThrowAt)
        throw std::runtime_error("element failed");
      Log.push_back("+" + std::to_string(Number));
    }
    Recorder(Recorder const&) = delete;
    ~Recorder() { Log.push_back("-" + std::to_string(Number)); }
  };

  void ResetRecorder(int throwAt = -1)
  {
    Recorder::Log.clear();
    Recorder::ThrowAt = throwAt;
    Recorder::Next = 0;
  }
}

TEST(MArray2Test, RowsFollowEachOtherInMemory)
{
  MArray2<char, 4, 32, 0> matrix;
  static_assert(sizeof(matrix) == 128);
  static_assert(MArray2<char, 25, 32>::GetByteCount() == 800);
  EXPECT_EQ(matrix.GetRowCount(), 4);
  EXPECT_EQ(matrix.GetColumnCount(), 32);
  EXPECT_EQ(matrix.GetCount(), 128);
  matrix.Fill(0);
  matrix(2, 5) = 7;
  EXPECT_EQ(matrix[2 * 32 + 5], 7);
  EXPECT_EQ(matrix.GetRow(2)[5], 7);
  EXPECT_EQ(matrix.GetRow(3), matrix.Data() + 96);
  EXPECT_EQ(reinterpret_cast<char const*>(&matrix)[69], 7) << "no padding before the elements";

  MArray2<char, 4, 32, 0> copy(matrix);
  EXPECT_TRUE(copy == matrix);
  copy(3, 31) = 1;
  EXPECT_FALSE(copy == matrix);
  MArray2<int, 2, 3> filled(std::in_place, 9);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(filled(r, c), 9);
}

TEST(MArray2Test, ConstructsInIndexOrderAndUnwindsBackward)
{
  ResetRecorder();
  {
    MArray2<Recorder, 2, 2> array;
    EXPECT_EQ(array(1, 0).Number, 2);
  }
  EXPECT_EQ(Recorder::Log, (std::vector<std::string>{"+0", "+1", "+2", "+3", "-3", "-2", "-1", "-0"}));
  ResetRecorder(4);
  EXPECT_THROW((MArray2<Recorder, 3, 2>()), std::runtime_error);
  EXPECT_EQ(Recorder::Log, (std::vector<std::string>{"+0", "+1", "+2", "+3", "-3", "-2", "-1", "-0"}));
}
