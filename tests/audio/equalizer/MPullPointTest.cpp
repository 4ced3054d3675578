// The point list of the graph editors: clamping into the graph's ranges and shrinking with or without deleting.
#include "audio/equalizer/MPullPoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
  struct Counted : MPullPoint
  {
    static inline int alive = 0;
    Counted() { ++alive; }
    ~Counted() { --alive; }
  };
}

TEST(MPullPointList, RepairClampsEveryPointUpperBoundFirst)
{
  MPullPointList<MPullPoint> list;
  list.XMinimum = 1;
  list.XMaximum = 4;
  list.YMinimum = -24;
  list.YMaximum = 24;
  double const xs[] = {5, 0, 2.5, std::nan(""), 4};
  double const ys[] = {-30, 30, 3, 0, std::nan("")};
  for (int i = 0; i < 5; ++i)
  {
    list.Add().X = xs[i];
    list[i].Y = ys[i];
  }
  list.Repair();
  double const x[] = {4, 1, 2.5, 1, 4};
  double const y[] = {-24, 24, 3, 0, -24};
  for (int i = 0; i < 5; ++i)
  {
    EXPECT_EQ(list[i].X, x[i]) << i;
    EXPECT_EQ(list[i].Y, y[i]) << i;
  }
  // An inverted range: the lower bound wins.
  list.XMinimum = 3;
  list.XMaximum = 2;
  list.Repair();
  EXPECT_EQ(list[0].X, 3);
}

TEST(MPullPointList, ShrinkingDeletesOrDetachesAndGivesMemoryBack)
{
  {
    MPullPointList<Counted> list;
    for (int i = 0; i < 20; ++i)
      list.Add();
    EXPECT_EQ(Counted::alive, 20);
    list.DeleteAllFrom(12, false);
    EXPECT_EQ(list.GetCount(), 12);
    EXPECT_EQ(Counted::alive, 12);

    // Detached points are the caller's.
    std::vector<std::unique_ptr<Counted>> kept;
    for (int i = 10; i < 12; ++i)
      kept.emplace_back(&list[i]);
    list.DeleteAllFrom(10, true);
    EXPECT_EQ(list.GetCount(), 10);
    EXPECT_EQ(Counted::alive, 12);
    kept.clear();
    EXPECT_EQ(Counted::alive, 10);

    list.DeleteAllFrom(-3, false);
    EXPECT_EQ(list.GetCount(), 0);
    list.DeleteAllFrom(5, false);
    EXPECT_EQ(list.GetCount(), 0);
  }
  EXPECT_EQ(Counted::alive, 0);
}
