#include "gui/MDrawer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace
{
  // A drawer that only keeps a clip rectangle and counts how often it is set.
  class ClipDrawer : public MDrawer
  {
  public:
    MRectT<int> GetClipRect() const override { return Clip; }
    void SetClipRect(MRectT<int> const& clip) override
    {
      Clip = clip;
      ++Sets;
    }
    void FillRectangle(MRectT<int> const&, MColor, MColorOp::Enum) override {}
    void BitBlt(MRectT<int> const&, MBitmap const&, MVector2DT<int>, unsigned char, MColorOp::Enum) override {}
    void StretchBlt(MRectT<int> const&, MBitmap const&, MRectT<int> const&, unsigned char, MColorOp::Enum) override {}

    MRectT<int> Clip{0, 0, 99, 79};
    int Sets = 0;
  };
} // namespace

TEST(MClipRect, NarrowsForTheScopeAndRestores)
{
  struct Case
  {
    MRectT<int> r;
    char intersect;
    MRectT<int> inside;
    bool empty;
    char const* what;
  };
  Case const cases[] = {
    {{10, 10, 200, 50}, 1, {10, 10, 99, 50}, false, "intersected with the clip"},
    {{-20, -20, 300, 300}, 0, {-20, -20, 300, 300}, false, "without intersecting it may widen the clip"},
    {{200, 10, 300, 50}, 1, {0, 0, 99, 79}, true, "outside the clip: empty, nothing changes"},
    {{5, 5, 4, 9}, 0, {0, 0, 99, 79}, true, "right = left - 1 is empty"},
    {{5, 5, 5, 9}, 0, {5, 5, 5, 9}, false, "right = left is one column"},
    {{5, 5, 9, 4}, 1, {0, 0, 99, 79}, true, "bottom = top - 1 is empty"},
  };
  for (Case const& c : cases)
  {
    ClipDrawer d;
    {
      MClipRect scope(d, c.r, c.intersect);
      EXPECT_EQ(d.Clip, c.inside) << c.what;
      EXPECT_EQ(scope.IsEmpty(), c.empty) << c.what;
      EXPECT_EQ(d.Sets, c.empty ? 0 : 1) << c.what;
    }
    EXPECT_EQ(d.Clip, (MRectT<int>(0, 0, 99, 79))) << c.what;
    EXPECT_EQ(d.Sets, c.empty ? 0 : 2) << c.what << ": an empty scope's destructor sets nothing";
  }
}

TEST(MClipRect, SetWorksAgainstTheSavedClip)
{
  ClipDrawer d;
  {
    MClipRect scope(d, MRectT<int>(10, 10, 50, 50), 1);
    scope.Set(MRectT<int>(40, 40, 90, 90), 1);
    EXPECT_EQ(d.Clip, (MRectT<int>(40, 40, 90, 79))) << "against the saved clip, not the current one";
    scope.Set(MRectT<int>(500, 500, 600, 600), 1);
    EXPECT_TRUE(scope.IsEmpty());
    EXPECT_EQ(d.Clip, (MRectT<int>(40, 40, 90, 79))) << "an empty Set keeps the earlier Set's clip";
    scope.Set(MRectT<int>(1, 1, 2, 2), 1);
    EXPECT_FALSE(scope.IsEmpty());
  }
  EXPECT_EQ(d.Clip, (MRectT<int>(0, 0, 99, 79)));

  // An empty constructor and a later Set: the Set's clip is restored at the end too.
  {
    MClipRect scope(d, MRectT<int>(500, 0, 600, 10), 1);
    EXPECT_FALSE(scope.IsChanged());
    scope.Set(MRectT<int>(3, 3, 4, 4), 0);
    EXPECT_TRUE(scope.IsChanged());
  }
  EXPECT_EQ(d.Clip, (MRectT<int>(0, 0, 99, 79)));
}

TEST(MClipRect, AnExceptionLeavingTheScopeRestoresTheClip)
{
  ClipDrawer d;
  EXPECT_THROW(
    {
      MClipRect scope(d, MRectT<int>(1, 2, 3, 4), 1);
      throw std::runtime_error("painting failed");
    },
    std::runtime_error);
  EXPECT_EQ(d.Clip, (MRectT<int>(0, 0, 99, 79)));
}
