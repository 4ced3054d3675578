// MValueContentListT: a list value over contents it does not own: index and ratio arithmetic of the list base, the
// entries' texts and contents, typed texts that name an entry, and an unbound or shrunk list that reads nothing.

#include "values/MValueContentList.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace MValueTesting;

namespace
{
  using List = std::vector<MContent>;
  using Value = MValueContentListT<List const*, int>;

  List Entries(std::vector<char const*> const& texts)
  {
    List list;
    for (char const* t : texts)
      list.push_back(t ? MContent(MStringT<60>(t), MContent::TextOptions()) : MContent());
    return list;
  }
}

TEST(MValueContentList, EntriesAreTheTextsAndContents)
{
  List const list = Entries({"Low", "Mid", nullptr, "High"});
  Value value(MStringT<4>("value"));
  EXPECT_EQ(value.GetAvailableValueCount(), 0);
  EXPECT_EQ(Text(value.GetText_()), "") << "unbound: nothing";
  value.SetList(&list);
  EXPECT_EQ(value.GetAvailableValueCount(), 4);
  EXPECT_TRUE(value.GetListFlag());
  value.SetIndex(1);
  EXPECT_EQ(Text(value.GetText_()), "Mid");
  EXPECT_EQ(value.GetContent().GetReferenceCount(), 2) << "the entry itself, shared";
  EXPECT_DOUBLE_EQ(value.GetRatio(), 1.0 / 3.0);
  EXPECT_EQ(Text(value.GetRatioText(1.0)), "High");
  EXPECT_TRUE(value.GetAvailableValueContent(2).IsEmpty());
  EXPECT_TRUE(value.GetAvailableValueContent(9).IsEmpty()) << "outside the list";
  EXPECT_DOUBLE_EQ(value.ParseRatioText(MStringT<60>("high")), 1.0);
  EXPECT_DOUBLE_EQ(value.ParseRatioText(MStringT<60>("Nowhere")), 0.0);
  EXPECT_TRUE(value.SetText_(MStringT<60>("Low")));
  EXPECT_EQ(value.GetIndex(), 0);
  EXPECT_FALSE(value.SetText_(MStringT<60>("Nowhere"))) << "a refused text changes nothing";
  EXPECT_EQ(value.GetIndex(), 0);
  EXPECT_TRUE(value.SetRatio(0.7));
  EXPECT_EQ(value.GetIndex(), 2);

  // The list shrinks: the count follows and the index is clamped; unbound, nothing is read.
  List shorter = Entries({"One", "Two"});
  value.SetList(&shorter);
  value.SetIndex(3);
  value.UpdateCount();
  EXPECT_EQ(value.GetIndex(), 1);
  value.SetList(nullptr);
  EXPECT_EQ(value.GetAvailableValueCount(), 0);
  EXPECT_EQ(Text(value.GetText_()), "");
  EXPECT_EQ(Text(value.GetRatioText(0.5)), "");
}
