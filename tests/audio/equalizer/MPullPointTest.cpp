// The point list of the graph editors: clamping into the graph's ranges, shrinking with or without deleting, and
// its two stored forms.
#include "audio/equalizer/MPullPoint.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"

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

namespace
{
  MXmlItem* Point(MXmlItem& parent, char const* name, double x, double y)
  {
    MXmlItem* p = parent.AddSubItem(name);
    p->SetAttribute("X", MVariant(x));
    p->SetAttribute("Y", MVariant(y));
    return p;
  }
}

TEST(MPullPointList, ConstantCountFormReplacesOnSaveAndLoadsIntoTheExistingPoints)
{
  MPullPointList<MPullPoint> list;
  for (int i = 0; i < 3; ++i)
  {
    list.Add().X = 0.25 * i;
    list[i].Enabled = i != 1;
  }
  MXmlItem saved;
  saved.AddSubItem("stale");
  MXmlStore save(MXmlStore::Saving, saved);
  EXPECT_EQ(list.StoreConstantCount(save), 3);
  // The stale item is gone; a point at 0, enabled, writes nothing; one switched off writes only "Enabled".
  ASSERT_EQ(saved.GetSubItemCount(), 3);
  MXmlItem* first = saved.GetFirstSubItem();
  EXPECT_EQ(first->GetName(), MStringT<60>("point"));
  EXPECT_EQ(first->GetAttributeCount(), 0);
  EXPECT_EQ(first->GetNext()->GetAttributeCount(), 2);
  EXPECT_EQ(first->GetNext()->GetAttribute("Enabled", ""), MStringT<60>("0"));

  // Two items, one of another name between them: both load, the third point keeps its values.
  MXmlItem doc;
  Point(doc, "point", 0.9, 0.1);
  Point(doc, "other", 0.5, 0.5);
  Point(doc, "point", 0.8, 0.2)->SetAttribute("Enabled", MVariant(false));
  list[2].X = 0.7;
  MXmlStore load(0, doc);
  EXPECT_EQ(list.StoreConstantCount(load), 2);
  EXPECT_EQ(list[0].X, 0.9);
  EXPECT_TRUE(list[0].Enabled);
  EXPECT_EQ(list[1].X, 0.8);
  EXPECT_FALSE(list[1].Enabled);
  EXPECT_EQ(list[2].X, 0.7);

  // Surplus items are ignored.
  for (int i = 0; i < 5; ++i)
    Point(doc, "point", 0.1 * i, 0);
  MXmlStore loadMore(0, doc);
  EXPECT_EQ(list.StoreConstantCount(loadMore), 3);
  EXPECT_EQ(list.GetCount(), 3);
}

TEST(MPullPointList, ListFormRemakesThePointsFromDefaultsAndClampsThem)
{
  Counted::alive = 0;
  {
    MPullPointList<Counted> list;
    list.XMaximum = 10;
    list.YMinimum = -5;
    list.YMaximum = 5;
    for (int i = 0; i < 4; ++i)
      list.Add().Y = 1;
    list[3].Selected = true;

    MXmlItem saved;
    MXmlStore save(MXmlStore::Saving, saved);
    list.Store(save);
    EXPECT_EQ(saved.GetSubItemCount(), 4);
    list.Store(save); // saving appends
    EXPECT_EQ(saved.GetSubItemCount(), 8);

    MXmlItem doc;
    Point(doc, "point", 20, -9)->SetAttribute("Enabled", MVariant(false));
    Point(doc, "point", std::nan(""), 2);
    Point(doc, "pointer", 1, 1);
    MXmlStore load(0, doc);
    list.Store(load);
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(Counted::alive, 2);
    EXPECT_EQ(list[0].X, 10);
    EXPECT_EQ(list[0].Y, -5);
    EXPECT_FALSE(list[0].Enabled);
    EXPECT_EQ(list[1].X, 0);
    EXPECT_EQ(list[1].Y, 2);
    EXPECT_TRUE(list[1].Enabled);
    EXPECT_FALSE(list[1].Selected);

    // An empty item empties the list.
    MXmlItem empty;
    MXmlStore loadEmpty(0, empty);
    list.Store(loadEmpty);
    EXPECT_EQ(list.GetCount(), 0);
  }
  EXPECT_EQ(Counted::alive, 0);
}
