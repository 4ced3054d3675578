// The array of 64 alpha masks: every element empty after construction with nothing allocated, filled elements
// keeping their bytes until the array goes, destruction from the last element down to the first (each mask's
// cached texture, a logging stand-in here, dies with it; ASan's leak check sees every buffer freed).

#include "gui/bitmaps/MAlphaMaskArray.h"

#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

namespace
{
  struct LoggingTexture : MCachedTexture
  {
    LoggingTexture(std::vector<int>& log, int index) : Log(log), Index(index) {}
    ~LoggingTexture() override { Log.push_back(Index); }
    std::vector<int>& Log;
    int Index;
  };
} // namespace

TEST(MAlphaMaskArray, SixtyFourEmptyMasksMadeWithoutAllocating)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  alignas(MAlphaMaskArray) unsigned char storage[sizeof(MAlphaMaskArray)];
  MAlphaMaskArray* masks = nullptr;
  {
    MAllocationCounter counter;
    masks = ::new (static_cast<void*>(storage)) MAlphaMaskArray();
    EXPECT_EQ(counter.GetCount(), 0);
  }
  EXPECT_EQ(MAlphaMaskArray::GetCount(), 64);
  for (int i = 0; i < 64; ++i)
  {
    MAlphaMask const& m = (*masks)[i];
    EXPECT_EQ(m.GetWidth(), 0) << i;
    EXPECT_EQ(m.GetHeight(), 0) << i;
    EXPECT_EQ(m.GetClipRect(), MRectT<int>(0, 0, -1, -1)) << i;
    EXPECT_EQ(m.GetBytes(), nullptr) << i;
    EXPECT_EQ(m.GetCachedTexture(), nullptr) << i;
  }
  masks->~MAlphaMaskArray();
}

TEST(MAlphaMaskArray, FilledMasksKeepTheirBytesAndGoFromTheLastToTheFirst)
{
  std::vector<int> log;
  {
    MAlphaMaskArray masks;
    // As the GPU drawer's circle cache: element r − 1 a (2r + 1)-square disc of radius r, for some r.
    for (int r : {1, 2, 7, 33, 64})
    {
      MAlphaMask& m = masks[r - 1];
      m.Create(MVector2DT<int>(2 * r + 1, 2 * r + 1));
      m.Fill(0);
      m.FillCircle(MVector2DT<int>(r, r), r, MAlphaOp::Set{});
      EXPECT_EQ(m.GetWidth(), 2 * r + 1);
      EXPECT_EQ(m.GetItem(r, r), 255) << r;
    }
    EXPECT_EQ(masks[5].GetWidth(), 0);
    EXPECT_EQ(masks[63].GetClipRect(), MRectT<int>(0, 0, 128, 128));
    for (int i = 0; i < 64; ++i)
      masks[i].SetCachedTexture(new LoggingTexture(log, i));
  }
  ASSERT_EQ(log.size(), 64u);
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(log[std::size_t(i)], 63 - i);
}
