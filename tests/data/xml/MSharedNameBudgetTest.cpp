// The table of permanent names is bounded: once a process has met as many distinct names as the budget allows, new
// names get counted nodes that go with their last holder, while the names met before stay permanent and shared. Its
// own program, since it spends the budget for the rest of the process.
#include "data/DataTestSupport.h"
#include "data/streams/MMemoryStream.h"
#include "data/xml/MSharedName.h"
#include "data/xml/MXmlItem.h"
#include "support/MSanitizer.h"

#include <gtest/gtest.h>

#include <string>


namespace
{
  using DataTest::LoadMbx;
  using DataTest::LoadText;
  using DataTest::Mbx;
  using DataTest::Text;
  using TestSanitizer::HeapInUse;

  // Distinct item names i<n> and attribute names a<n>, a hundred attributes per item, from `first` on.
  std::string Distinct(int first, int items)
  {
    std::string text = "<r>";
    for (int i = first; i < first + items; ++i)
    {
      text += "<i" + std::to_string(i);
      for (int k = 0; k < 100; ++k)
        text += " a" + std::to_string(i * 100 + k) + "=\"\"";
      text += "/>";
    }
    return text + "</r>";
  }
} // namespace

TEST(MSharedNameBudget, PastTheBudgetNamesAreCountedAndFreedWhileEarlierNamesStayShared)
{
  MXmlItem early;
  LoadText(early, "<gui><control id=\"1\"/><control id=\"2\"/></gui>");
  MItemName const control = early.GetFirstSubItem()->GetSharedName();
  MAttributeName const id = early.GetFirstSubItem()->GetAttributes().GetFirst()->GetSharedName();
  ASSERT_TRUE(control.IsPermanent());
  ASSERT_TRUE(id.IsPermanent());

  // A million distinct attribute names and twenty thousand item names, loaded twice: the table stops at its budget.
  constexpr int Items = 10000;
  std::string const first = Distinct(0, Items);
  std::string const second = Distinct(Items, Items);
  auto round = [&]
  {
    for (std::string const* text : {&first, &second})
    {
      MXmlItem tree;
      LoadText(tree, *text);
      ASSERT_EQ(tree.GetSubItemCount(), Items);
      MXmlItem again;
      LoadMbx(again, Mbx(tree));
      ASSERT_EQ(again.CompareTheEntireXML(tree), 0);
    }
  };
  round();
  EXPECT_EQ(MAttributeName::GetPermanentCount(), MAttributeName::PermanentBudget);
  EXPECT_EQ(MItemName::GetPermanentCount(), MItemName::PermanentBudget);
  // Past the budget the nodes went with their trees: a second round leaves the heap as it found it (a million
  // counted nodes would be tens of megabytes).
  std::size_t before = HeapInUse();
  round();
  std::size_t after = HeapInUse();
  EXPECT_LT(after, before + (std::size_t(8) << 20)) << "before " << before << ", after " << after;
  EXPECT_EQ(MAttributeName::GetPermanentCount(), MAttributeName::PermanentBudget);

  // Names met before the budget was spent are still the shared permanent nodes, for a reader and for a program.
  MXmlItem later;
  LoadText(later, "<gui><control id=\"3\"/></gui>");
  EXPECT_TRUE(later.GetFirstSubItem()->GetSharedName().SharesNodeWith(control));
  EXPECT_TRUE(later.GetFirstSubItem()->GetAttributes().GetFirst()->GetSharedName().SharesNodeWith(id));
  EXPECT_TRUE(later.AddSubItem(MStringT<60>("control"))->GetSharedName().SharesNodeWith(control));

  // A new name now gets a counted node: one per reader load, counted by its holders, renamed in place when alone.
  MXmlItem fresh;
  LoadText(fresh, "<r><fresh name_after_budget=\"1\"/><fresh name_after_budget=\"2\"/></r>");
  MXmlItem* item = fresh.GetFirstSubItem();
  EXPECT_FALSE(item->GetSharedName().IsPermanent());
  EXPECT_EQ(item->GetSharedName().GetReferenceCount(), 2);
  EXPECT_TRUE(item->GetNext()->GetSharedName().SharesNodeWith(item->GetSharedName()));
  EXPECT_EQ(item->GetAttributes().GetFirst()->GetSharedName().GetReferenceCount(), 2);
  item->GetNext()->SetName(MStringT<60>("other"));
  EXPECT_EQ(Text(item->GetName()), "fresh");
  EXPECT_EQ(item->GetSharedName().GetReferenceCount(), 1);
  MAttributeName name = item->GetAttributes().GetFirst()->GetSharedName();
  EXPECT_FALSE(name.SetPermanent(MStringDetail::View::OfBytes(reinterpret_cast<unsigned char const*>("new"), 3)));
  EXPECT_EQ(Text(name.Get().GetString()), "name_after_budget") << "a refused name leaves the handle as it was";
}
