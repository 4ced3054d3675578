// Control content: text and options shared by copies, and the empty content.
#include "values/MContent.h"

#include <gtest/gtest.h>

#include <utility>

TEST(MContent, CopiesShareOneRecord)
{
  MContent empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_TRUE(empty.GetText().IsEmpty());
  // An empty content holds no record, so the count is 0 rather than 1.
  EXPECT_EQ(empty.GetReferenceCount(), 0);

  MContent a("Bypass", MContent::TextOptions());
  // Bits 3 and 4 give 8 + 16 = 24.
  EXPECT_EQ(a.GetOptions().GetBits(), 24) << "members 3 and 4";
  {
    MContent b = a;
    MContent c;
    c = b;
    EXPECT_EQ(a.GetReferenceCount(), 3);
    EXPECT_TRUE(c.GetText() == "Bypass");
    // The move hands over c's share: d replaces c among the holders and the count stays 3.
    MContent d = std::move(c);
    EXPECT_TRUE(c.IsEmpty());
    EXPECT_EQ(a.GetReferenceCount(), 3);
    d = a; // self-shared assignment keeps the record alive
    EXPECT_EQ(a.GetReferenceCount(), 3);
  }
  // b and d have died with the block and c was already empty, which leaves a alone.
  EXPECT_EQ(a.GetReferenceCount(), 1);
  MContent& alias = a;
  a = alias;
  EXPECT_TRUE(a.GetText() == "Bypass") << "assigning a content to itself keeps it";
  EXPECT_EQ(a.GetReferenceCount(), 1);
}

TEST(MContent, ChangingTheRecordLeavesItsOtherSharersAlone)
{
  MContent empty;
  empty.SetGreyedState(2);
  EXPECT_TRUE(empty.IsEmpty()) << "nothing to change";
  EXPECT_EQ(empty.GetGreyedState(), 0);

  MContent a("Delay", MContent::TextOptions());
  MContent b = a;
  // The first setter gives b a record of its own, and the second changes that same record. This
  // leaves a as the sole holder of the old one.
  b.SetGreyedState(2);
  b.SetDataFlags(0x10);
  EXPECT_EQ(b.GetGreyedState(), 2);
  EXPECT_EQ(b.GetDataFlags(), 0x10);
  EXPECT_EQ(a.GetGreyedState(), 0) << "a shared record is copied before it changes";
  EXPECT_EQ(a.GetDataFlags(), 0);
  EXPECT_EQ(a.GetReferenceCount(), 1);
  EXPECT_TRUE(b.GetText() == "Delay");
  EXPECT_EQ(b.GetOptions().GetBits(), 24);
  MContent c = b;
  EXPECT_EQ(c.GetGreyedState(), 2) << "copies share the changed record";
  EXPECT_EQ(b.GetReferenceCount(), 2);
}
