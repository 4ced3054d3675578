// The singly linked list form against a plain vector: random appends, removals at every place, moves of whole lists
// and clears must leave the same elements in the same order, with first, last and count right, and delete each owned
// element exactly once (AddressSanitizer reports a double delete or a leak).
#include "data/xml/MChainList.h"
#include "data/xml/MXmlItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace
{
  struct Element : MForwardLinkT<Element>
  {
    explicit Element(int value) : Value(value) {}
    int Value;
  };
  using List = MChainListT<Element, 1>;

  // A list seen as const, and an element seen as const, hand out only const elements: an owner that shows its list
  // so (an item its attributes) sees every change made to them.
  static_assert(std::is_same_v<decltype(std::declval<List const&>().GetFirst()), Element const*>);
  static_assert(std::is_same_v<decltype(std::declval<List const&>().GetLast()), Element const*>);
  static_assert(std::is_same_v<decltype(std::declval<Element const&>().GetNext()), Element const*>);
  static_assert(std::is_same_v<decltype(std::declval<List&>().GetFirst()), Element*>);
  static_assert(
      std::is_same_v<decltype(std::declval<MXmlItem const&>().GetAttributes().GetFirst()), MAttribute const*>);

  std::vector<int> Walk(List const& list)
  {
    std::vector<int> values;
    for (Element const* e = list.GetFirst(); e; e = e->GetNext())
      values.push_back(e->Value);
    return values;
  }

  void ExpectSame(List const& list, std::vector<Element*> const& model, char const* step)
  {
    std::vector<int> expected;
    for (Element* e : model)
      expected.push_back(e->Value);
    ASSERT_EQ(Walk(list), expected) << step;
    ASSERT_EQ(list.GetCount(), int(model.size())) << step;
    ASSERT_EQ(list.GetFirst(), model.empty() ? nullptr : model.front()) << step;
    ASSERT_EQ(list.GetLast(), model.empty() ? nullptr : model.back()) << step;
  }
} // namespace

TEST(MChainListForward, RandomOperationsMatchAVector)
{
  std::mt19937 random(7);
  List list;
  List other;
  std::vector<Element*> model;
  std::vector<Element*> otherModel;
  int next = 0;
  for (int step = 0; step < 4000; ++step)
  {
    unsigned what = random() % 10;
    if (what < 4 || model.empty())
    {
      model.push_back(new Element(next++));
      list.Append(model.back());
    }
    else if (what < 6)
    {
      // Removal at any place, the last included: a following append must link behind the new last.
      std::size_t at = random() % model.size();
      list.Delete(model[at], 0);
      model.erase(model.begin() + long(at));
    }
    else if (what == 6)
    {
      std::size_t at = random() % model.size();
      Element* kept = model[at];
      list.Unlink(kept);
      model.erase(model.begin() + long(at));
      otherModel.push_back(kept);
      other.Append(kept);
    }
    else if (what == 7)
    {
      list.AppendAll(other);
      model.insert(model.end(), otherModel.begin(), otherModel.end());
      otherModel.clear();
      ExpectSame(other, otherModel, "the moved list");
    }
    else if (what == 8 && random() % 8 == 0)
    {
      bool keep = random() % 2;
      std::vector<Element*> taken = model;
      list.Clear(keep ? 1 : 0);
      model.clear();
      if (keep)
        for (Element* e : taken)
        {
          EXPECT_EQ(e->GetNext(), nullptr);
          delete e;
        }
    }
    else
    {
      Element stranger(-1);
      list.Unlink(&stranger); // not in the list: nothing changes
    }
    ExpectSame(list, model, ("step " + std::to_string(step)).c_str());
  }
}

TEST(MChainListForward, DeletedAttributesAtEveryPlaceLeaveTheOthersInOrder)
{
  for (int count = 1; count <= 5; ++count)
    for (int gone = 0; gone < count; ++gone)
    {
      MXmlItem item("r");
      for (int k = 0; k < count; ++k)
        item.SetAttribute(MStringT<60>("a") << k, MVariant(k));
      item.DeleteAttribute(MStringT<60>("a") << gone);
      item.SetAttribute("new", MVariant(99));
      std::string order;
      for (MAttribute const* a = item.GetAttributes().GetFirst(); a; a = a->GetNext())
        order += std::to_string(a->GetValue().GetInt32()) + " ";
      std::string expected;
      for (int k = 0; k < count; ++k)
        if (k != gone)
          expected += std::to_string(k) + " ";
      EXPECT_EQ(order, expected + "99 ") << count << " attributes, deleted " << gone;
      EXPECT_EQ(item.GetAttributeCount(), count);
      EXPECT_EQ(item.GetAttributes().GetLast()->GetValue().GetInt32(), 99);
    }
}
