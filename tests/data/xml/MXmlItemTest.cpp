// The item tree: attributes, sub-items, the test-then-read caches, name iteration, clearing and destruction.
#include "data/xml/MXmlItem.h"

#include "data/DataTestSupport.h"
#include "support/MSanitizer.h"
#include "kernel/system/MException.h"
#include "data/buffers/MDataGlobals.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace ItemTest;

TEST(MXmlItemTest, NewItemState)
{
  MXmlItem item("root");
  EXPECT_EQ(Text(item.GetName()), "root");
  EXPECT_EQ(item.GetValue().GetType(), MVariant::String);
  EXPECT_TRUE(item.GetValue().IsEmpty());
  EXPECT_EQ(item.GetAttributeCount(), 0);
  EXPECT_EQ(item.GetSubItemCount(), 0);
  EXPECT_EQ(item.GetParent(), nullptr);
  EXPECT_EQ(item.GetMarkers(), 0);
  EXPECT_EQ(ErrorText([&] { item.GetAttribute(); }),
            "There is no attribute in the cache. Previous call to HasAttribute probably did not succeed.");
  EXPECT_EQ(ErrorText([&] { item.GetSubItem(); }),
            "There is no subitem in the cache. Previous call to HasSubItem probably did not succeed.");
}

TEST(MXmlItemTest, AttributeNamesFoldAsciiCaseOnly)
{
  MXmlItem item("r");
  item.SetAttribute("Gain", MVariant(3));
  item.SetAttribute("GAIN", MVariant(4)); // the same attribute: no second one
  EXPECT_EQ(item.GetAttributeCount(), 1);
  EXPECT_EQ(item.GetExistingAttribute("gain").GetInt32(), 4);

  struct Case
  {
    char const* name;
    bool found;
  };
  item.SetAttribute(MStringAndHashT<24>(MString(u"\u00e9t\u00e9")), MVariant(1));
  Case const cases[] = {{"gain", true}, {"gAiN", true}, {"gains", false}, {"", false}, {"ete", false}};
  for (Case const& c : cases)
    EXPECT_EQ(item.HasAttribute(MString(c.name)), c.found) << c.name;
}

TEST(MXmlItemTest, AttributeCacheAndLookups)
{
  MXmlItem item("r");
  item.SetAttribute("a", MVariant("x"));
  item.SetAttribute("b", MVariant(2.5));

  ASSERT_TRUE(item.HasAttribute("b"));
  MXmlItem other("o");
  other.SetAttribute("b", MVariant(7));
  EXPECT_TRUE(other.HasAttribute("b")); // another item's lookup leaves this cache alone
  EXPECT_DOUBLE_EQ(item.GetAttribute().GetDouble(), 2.5);

  EXPECT_FALSE(item.HasAttribute("c"));
  EXPECT_EQ(ErrorText([&] { item.GetAttribute(); }),
            "There is no attribute in the cache. Previous call to HasAttribute probably did not succeed.");

  EXPECT_EQ(ErrorText([&] { item.GetExistingAttribute("missing"); }), "Could not find required attribute (missing).");
  EXPECT_EQ(Text(item.GetAttribute("a", "fallback")), "x");
  EXPECT_EQ(Text(item.GetAttribute("b", "fallback")), "2.5");
  EXPECT_EQ(Text(item.GetAttribute("z", "fallback")), "fallback");

  // Deleting the cached attribute resets the cache instead of leaving it on a freed object.
  ASSERT_TRUE(item.HasAttribute("a"));
  item.DeleteAttribute("A");
  EXPECT_EQ(item.GetAttributeCount(), 1);
  EXPECT_EQ(ErrorText([&] { item.GetAttribute(); }),
            "There is no attribute in the cache. Previous call to HasAttribute probably did not succeed.");
  item.DeleteAttribute("nothing");
  EXPECT_EQ(item.GetAttributeCount(), 1);
}

TEST(MXmlItemTest, AppendedAttributesKeepDuplicatesAndOrder)
{
  MXmlItem item("r");
  item.AppendAttribute("k", MVariant(1));
  item.AppendAttribute("k", MVariant(2));
  item.AppendAttribute("j", MVariant(3));
  MVariant& filled = item.AppendAttribute("k"); // a reader's way: appended empty, filled in place
  EXPECT_TRUE(filled.IsEmpty());
  filled.ResetText().AppendString("4", 1);
  EXPECT_EQ(item.GetAttributeCount(), 4);
  EXPECT_EQ(item.GetExistingAttribute("k").GetInt32(), 1); // the first match wins
  item.SetAttribute("k", MVariant(9));
  std::vector<int> values;
  for (MAttribute const* a = item.GetAttributes().GetFirst(); a; a = a->GetNext())
    values.push_back(a->GetValue().GetInt32());
  EXPECT_EQ(values, (std::vector<int>{9, 2, 3, 4}));
}

TEST(MXmlItemTest, LookupsFindTheFirstMatchWhereverTheAttributesLie)
{
  // The same list of names (duplicates in other letter case among them) as a reader leaves it, side by side, and
  // as one whose attributes lie scattered among another item's: every lookup gives the first match in list order.
  struct Case
  {
    char const* name;
    int value; // 0: none
  };
  Case const cases[] = {{"k", 1}, {"K", 1}, {"j", 3}, {"J", 3}, {"x0", 5}, {"X0", 5}, {"x1", 7}, {"m", 0}, {"", 0}};
  auto fill = [](MXmlItem& item, MXmlItem* other) {
    char const* names[] = {"k", "K", "j", "k", "X0", "x0", "x1"};
    int value = 1;
    for (char const* name : names)
    {
      item.AppendAttribute(MStringAndHashT<24>(MString(name)), MVariant(value++));
      if (other)
        other->AppendAttribute("between", MVariant(0));
    }
  };
  MXmlItem scattered("r");
  MXmlItem other("o");
  fill(scattered, &other);
  MXmlItem built("r");
  fill(built, nullptr);
  MXmlItem read;
  DataTest::LoadMbx(read, DataTest::Mbx(built));
  MXmlItem text;
  DataTest::LoadText(text, "<r k=\"1\" K=\"2\" j=\"3\" k=\"4\" X0=\"5\" x0=\"6\" x1=\"7\"/>");
  for (MXmlItem const* item : {&scattered, &built, &read, text.GetFirstSubItem() ? text.GetFirstSubItem() : &text})
  {
    ASSERT_EQ(item->GetAttributeCount(), 7);
    for (Case const& c : cases)
    {
      SCOPED_TRACE(c.name);
      bool const found = item->HasAttribute(MStringAndHashT<24>(MString(c.name)));
      ASSERT_EQ(found, c.value != 0);
      if (found)
      {
        EXPECT_EQ(item->GetAttribute().GetInt32(), c.value);
      }
    }
  }
  // With a hole in the list the next of the duplicates is the first.
  read.DeleteAttribute("k");
  ASSERT_TRUE(read.HasAttribute("K"));
  EXPECT_EQ(read.GetAttribute().GetInt32(), 2);
  ASSERT_TRUE(read.HasAttribute("x1"));
  EXPECT_EQ(read.GetAttribute().GetInt32(), 7);
}

TEST(MXmlItemTest, SubItemNamesMatchFromTheirFirstCharacterOn)
{
  // Lookups tell names apart from the first character on; case and diacritics are ignored there as everywhere.
  MXmlItem root("r");
  MXmlItem* empty = root.AddSubItem(MStringT<60>());
  MXmlItem* lower = root.AddSubItem("env");
  MXmlItem* accented = root.AddSubItem(MString(u"\u00c9cho"));
  MXmlItem* digit = root.AddSubItem("1st");
  struct Case
  {
    MStringT<60> name;
    MXmlItem* found;
  };
  Case const cases[] = {{MStringT<60>(), empty},  {"ENV", lower},   {"Env", lower},      {"echo", accented},
                        {"ECHO", accented},       {"1ST", digit},   {"nv", nullptr},     {"e", nullptr},
                        {MString(u"\u00e9cho"), accented}, {"2nd", nullptr}};
  for (Case const& c : cases)
    EXPECT_EQ(root.GetExistingSubItem(c.name), c.found) << Text(c.name);

  MXmlItem* second = root.AddSubItem("ENV");
  std::vector<MXmlItem*> visited;
  for (MXmlItem::IteratorName it(root, "Env"); ++it;)
    visited.push_back(it.GetCurrent());
  EXPECT_EQ(visited, (std::vector<MXmlItem*>{lower, second}));
  root.DeleteSubItems("echo");
  root.DeleteSubItems("nv");
  EXPECT_EQ(Names(root), (std::vector<std::string>{"", "env", "1st", "ENV"}));
}

TEST(MXmlItemTest, SubItemNamesIgnoreCaseAndDiacritics)
{
  MXmlItem root("r");
  MXmlItem* preset = root.AddSubItem("preset");
  EXPECT_EQ(root.GetSubItem("Preset"), preset); // found, nothing created
  EXPECT_EQ(root.GetSubItemCount(), 1);
  MXmlItem* accented = root.AddSubItem(MString(u"caf\u00e9"));
  EXPECT_EQ(root.GetExistingSubItem("CAFE"), accented);
  EXPECT_EQ(root.GetExistingSubItem("other"), nullptr);
  EXPECT_EQ(ErrorText([&] { root.GetExistingSubItemOrException("other"); }),
            "Could not find required subitem (other).");

  MXmlItem* created = root.GetSubItem("fresh");
  EXPECT_EQ(root.GetLastSubItem(), created);
  EXPECT_EQ(created->GetParent(), &root);
  EXPECT_TRUE(created->GetValue().IsEmpty());
  EXPECT_EQ(Names(root), (std::vector<std::string>{"preset", "caf\xe9", "fresh"}));
}

TEST(MXmlItemTest, SubItemCacheAndDeletion)
{
  MXmlItem root("r");
  root.AddSubItem("a");
  MXmlItem* b = root.AddSubItem("b");
  root.AddSubItem("A");

  ASSERT_TRUE(root.HasSubItem("B"));
  EXPECT_EQ(root.GetSubItem(), b);
  EXPECT_FALSE(root.HasSubItem("c"));
  EXPECT_EQ(ErrorText([&] { root.GetSubItem(); }),
            "There is no subitem in the cache. Previous call to HasSubItem probably did not succeed.");

  ASSERT_TRUE(root.HasSubItem("a"));
  root.DeleteSubItems("a"); // the first and the third go
  EXPECT_EQ(Names(root), (std::vector<std::string>{"b"}));
  EXPECT_EQ(ErrorText([&] { root.GetSubItem(); }),
            "There is no subitem in the cache. Previous call to HasSubItem probably did not succeed.");

  ASSERT_TRUE(root.HasSubItem("b"));
  b->Delete();
  EXPECT_EQ(root.GetSubItemCount(), 0);
  EXPECT_EQ(root.GetFirstSubItem(), nullptr);
  EXPECT_EQ(ErrorText([&] { root.GetSubItem(); }),
            "There is no subitem in the cache. Previous call to HasSubItem probably did not succeed.");
}

TEST(MXmlItemTest, DeleteKeepsSiblingLinksRight)
{
  MXmlItem root("r");
  MXmlItem* items[4];
  for (int i = 0; i < 4; ++i)
    items[i] = root.AddSubItem(MString::InitializeInt(i));
  items[1]->Delete();
  EXPECT_EQ(items[0]->GetNext(), items[2]);
  EXPECT_EQ(items[2]->GetPrevious(), items[0]);
  items[3]->Delete();
  EXPECT_EQ(root.GetLastSubItem(), items[2]);
  EXPECT_EQ(items[2]->GetNext(), nullptr);
  items[0]->Delete();
  EXPECT_EQ(root.GetFirstSubItem(), items[2]);
  EXPECT_EQ(items[2]->GetPrevious(), nullptr);
  EXPECT_EQ(root.GetSubItemCount(), 1);
}

TEST(MXmlItemTest, IteratorNameVisitsMatchesInOrder)
{
  MXmlItem root("r");
  for (char const* name : {"resource", "x", "Resource", "resources", "RESOURCE"})
    root.AddSubItem(MString::FromStatic(name))->SetValue(MVariant(MString::FromStatic(name)));
  std::vector<std::string> seen;
  MXmlItem::IteratorName it(root, "resource");
  EXPECT_EQ(it.GetCurrent(), nullptr);
  while (++it)
    seen.push_back(Text(it->GetValue().GetString()));
  EXPECT_EQ(seen, (std::vector<std::string>{"resource", "Resource", "RESOURCE"}));
  EXPECT_FALSE(++it); // stays at the end

  MXmlItem empty("e");
  it.Reset(empty, "resource");
  EXPECT_FALSE(++it);
  MXmlItem::IteratorName unset;
  EXPECT_FALSE(++unset);
}

TEST(MXmlItemTest, ClearKeepsNameAndPlaceInTheTree)
{
  MXmlItem root("r");
  MXmlItem* a = root.AddSubItem("a");
  MXmlItem* b = root.AddSubItem("b");
  a->SetAttribute("x", MVariant(1));
  a->SetValue(MVariant("v"));
  a->AddSubItem("deep")->AddSubItem("deeper");
  a->SetMarkers(3);
  ASSERT_TRUE(a->HasAttribute("x"));
  ASSERT_TRUE(a->HasSubItem("deep"));

  a->Clear();
  EXPECT_EQ(Text(a->GetName()), "a");
  EXPECT_EQ(a->GetParent(), &root);
  EXPECT_EQ(a->GetNext(), b);
  EXPECT_TRUE(a->GetValue().IsEmpty());
  EXPECT_EQ(a->GetAttributeCount(), 0);
  EXPECT_EQ(a->GetSubItemCount(), 0);
  EXPECT_EQ(a->GetMarkers(), 0);
  EXPECT_THROW(a->GetAttribute(), MException);
  EXPECT_THROW(a->GetSubItem(), MException);
}

TEST(MXmlItemTest, ObjectsGoBackToTheirPools)
{
  // Destroying a tree returns every item and attribute: building it again takes no new block.
  auto build = []
  {
    MXmlItem* root = new MXmlItem("root");
    for (int i = 0; i < 2000; ++i)
    {
      MXmlItem* item = root->AddSubItem("item");
      item->SetAttribute("index", MVariant(i));
      item->AddSubItem("child")->SetAttribute("v", MVariant("text"));
    }
    return root;
  };
  build()->Delete();
  int items = MDataGlobals::XmlItemPool().GetBlockCount();
  int attributes = MDataGlobals::AttributePool().GetBlockCount();
  for (int round = 0; round < 5; ++round)
    build()->Delete();
  EXPECT_EQ(MDataGlobals::XmlItemPool().GetBlockCount(), items);
  EXPECT_EQ(MDataGlobals::AttributePool().GetBlockCount(), attributes);
}

TEST(MXmlItemTest, DeepTreesAreDestroyedWithoutRecursion)
{
  // Far deeper than any reader accepts: destruction and clearing walk the tree without using the stack per level.
  MXmlItem root("r");
  MXmlItem* item = &root;
  for (int i = 0; i < 200000; ++i)
    item = item->AddSubItem("n");
  root.AddSubItem("sibling")->AddSubItem("x");
  root.DeleteAllSubItems();
  EXPECT_EQ(root.GetSubItemCount(), 0);

  auto* owned = new MXmlItem("o");
  item = owned;
  for (int i = 0; i < 200000; ++i)
    item = item->AddSubItem("n");
  owned->Delete();
}

TEST(MXmlItemTest, DestroyedSubtreesOfEveryShapeLeaveUsableLists)
{
  // Lists are emptied as the walk leaves them: first, middle and last children with and without subtrees, at
  // several depths; whatever stays (this item, a kept sibling subtree) must be whole and usable afterwards.
  auto grow = [](MXmlItem& at, int depth, int width, auto& self) -> void
  {
    if (depth == 0)
      return;
    for (int i = 0; i < width; ++i)
    {
      MXmlItem* child = at.AddSubItem("c");
      child->SetAttribute("i", MVariant(i));
      if (i != 1) // the middle child stays a leaf
        self(*child, depth - 1, width, self);
    }
  };
  int items = MDataGlobals::XmlItemPool().GetBlockCount();
  int attributes = MDataGlobals::AttributePool().GetBlockCount();
  for (int round = 0; round < 3; ++round)
  {
    MXmlItem root("r");
    root.SetAttribute("kept", MVariant(1));
    grow(root, 5, 3, grow);
    MXmlItem* kept = root.AddSubItem("kept");
    grow(*kept, 3, 2, grow);
    ASSERT_TRUE(root.HasSubItem("c"));
    kept->GetFirstSubItem()->DeleteAllSubItems(); // a subtree inside a tree
    EXPECT_EQ(kept->GetFirstSubItem()->GetSubItemCount(), 0);
    EXPECT_EQ(kept->GetSubItemCount(), 2);
    root.DeleteSubItems("c");
    EXPECT_EQ(root.GetSubItemCount(), 1);
    EXPECT_EQ(root.GetFirstSubItem(), kept);
    EXPECT_EQ(kept->GetPrevious(), nullptr);
    root.DeleteAllSubItems();
    EXPECT_EQ(root.GetSubItemCount(), 0);
    EXPECT_EQ(root.GetFirstSubItem(), nullptr);
    EXPECT_EQ(root.GetLastSubItem(), nullptr);
    EXPECT_THROW(root.GetSubItem(), MException);
    EXPECT_EQ(root.GetExistingAttribute("kept").GetInt32(), 1);
    root.AddSubItem("again");
    EXPECT_EQ(root.GetSubItemCount(), 1);
    grow(root, 4, 3, grow);
    root.Clear();
    EXPECT_EQ(root.GetSubItemCount(), 0);
    EXPECT_EQ(root.GetAttributeCount(), 0);
  }
  EXPECT_LE(MDataGlobals::XmlItemPool().GetBlockCount(), items + 1);
  EXPECT_LE(MDataGlobals::AttributePool().GetBlockCount(), attributes + 1);
}

namespace
{
  // A text in a heap block of its own (a copy, no longer the literal) and an attribute name past the permanent
  // room, whose counts show each release of a holder.
  MVariant HeapText()
  {
    MString value("a value longer than an inline text holds");
    value << MString(".");
    return MVariant(value);
  }
  MStringAndHashT<24> CountedKey()
  {
    return MStringAndHashT<24>(MString("an attribute name past the permanent room"));
  }
} // namespace

TEST(MXmlItemTest, EveryWayOfDestroyingATreeReleasesWhatItHolds)
{
  // Heap texts and counted names are shared with holders outside the tree, whose counts show every release; buffer
  // values are checked by the leak checker of the sanitizer build.
  MVariant const text = HeapText();
  MStringAndHashT<24> const key = CountedKey();
  MXmlItem outside(MString("an item name longer than the fifty-nine characters a permanent item name holds"));
  outside.SetAttribute(key, MVariant(0));
  MAttribute const& keyHolder = *outside.GetAttributes().GetFirst();
  ASSERT_FALSE(keyHolder.GetSharedName().IsPermanent());
  ASSERT_FALSE(outside.GetSharedName().IsPermanent());
  int const textCount = text.GetText().GetReferenceCount();
  int const keyCount = keyHolder.GetSharedName().GetReferenceCount();
  int const nameCount = outside.GetSharedName().GetReferenceCount();
  ASSERT_GE(textCount, 1);
  auto texts = [&] { return text.GetText().GetReferenceCount() - textCount; };
  auto keys = [&] { return keyHolder.GetSharedName().GetReferenceCount() - keyCount; };
  auto names = [&] { return outside.GetSharedName().GetReferenceCount() - nameCount; };

  // The root holds one text under the counted key; "branch" holds three levels of three items, each with the text as
  // value and under the key, a byte buffer below it, and the next level below the first; plain items on both sides.
  auto grow = [&](MXmlItem& root)
  {
    root.SetAttribute(key, text);
    root.AddSubItem("before")->SetAttribute("plain", MVariant(1));
    MXmlItem* level = root.AddSubItem("branch");
    for (int depth = 0; depth < 3; ++depth)
    {
      MXmlItem* first = nullptr;
      for (int i = 0; i < 3; ++i)
      {
        MXmlItem* item = level->AddSubItem(outside.GetSharedName());
        item->SetValue(text);
        item->AppendAttribute(key, MVariant(text));
        item->AppendAttribute("short", MVariant(i));
        unsigned char const bytes[40] = {1, 2, 3};
        item->AddSubItem("data")->SetValue(bytes, sizeof bytes, 0);
        first = first ? first : item;
      }
      level = first;
    }
    root.AddSubItem("after");
  };

  struct Way
  {
    char const* Name;
    void (*Destroy)(MXmlItem*& root);
    bool KeepsRootAttributes;
    int SubItemsLeft;
  };
  Way const ways[] = {
      {"delete", [](MXmlItem*& root) { delete std::exchange(root, nullptr); }, false, 0},
      {"Delete", [](MXmlItem*& root) { std::exchange(root, nullptr)->Delete(); }, false, 0},
      {"Clear", [](MXmlItem*& root) { root->Clear(); }, false, 0},
      {"DeleteAllSubItems", [](MXmlItem*& root) { root->DeleteAllSubItems(); }, true, 0},
      {"DeleteSubItems", [](MXmlItem*& root) { root->DeleteSubItems("branch"); }, true, 2},
      {"Delete of the branch", [](MXmlItem*& root) { root->GetExistingSubItem("branch")->Delete(); }, true, 2},
      {"assignment", [](MXmlItem*& root) { *root = MXmlItem(); }, false, 0},
      {"load over it", [](MXmlItem*& root) { DataTest::LoadText(*root, "<x a=\"1\"/>"); }, false, 0},
  };
  for (Way const& way : ways)
  {
    auto* root = new MXmlItem("root");
    grow(*root);
    ASSERT_EQ(texts(), 19) << way.Name;
    ASSERT_EQ(keys(), 10) << way.Name;
    ASSERT_EQ(names(), 9) << way.Name;
    way.Destroy(root);
    EXPECT_EQ(texts(), way.KeepsRootAttributes ? 1 : 0) << way.Name;
    EXPECT_EQ(keys(), way.KeepsRootAttributes ? 1 : 0) << way.Name;
    EXPECT_EQ(names(), 0) << way.Name;
    if (root)
    {
      EXPECT_EQ(root->GetSubItemCount(), way.SubItemsLeft) << way.Name;
      delete root;
    }
    EXPECT_EQ(texts(), 0) << way.Name;
    EXPECT_EQ(keys(), 0) << way.Name;
  }
}

namespace
{
  std::size_t const BufferBytes = std::size_t(1) << 20;

  // A root with a text in a heap block, holding an element with these attributes, then an element of one attribute.
  std::string Element(std::vector<std::pair<std::string, std::string>> const& attributes)
  {
    std::string text = "<r held=\"a text of the root longer than an inline text holds\"><c";
    for (auto const& [name, value] : attributes)
      text += " " + name + "=\"" + value + "\"";
    return text + "/><d b=\"1\"/></r>";
  }
} // namespace

TEST(MXmlItemTest, AttributesTheReadersMadeReleaseWhatTheyHold)
{
  // The readers leave an item's attributes side by side, and destroying it reads only those that hold something:
  // texts in a heap block, counted names and buffers, also past the first 32 attributes. Each such text and name is
  // shared with a holder here, whose count shows the release; the leak checker of the sanitizer build sees buffers.
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string const longText = "a value longer than an inline text holds";
  std::string const longName = "an_attribute_name_past_the_permanent_room";
  for (int i = 0; i < 40; ++i)
    attributes.push_back({"a" + std::to_string(i), std::to_string(i)});
  for (int i : {0, 5, 31, 32, 39})
    attributes[std::size_t(i)].second = longText + std::to_string(i);
  for (int i : {3, 33})
    attributes[std::size_t(i)].first = longName + std::to_string(i);
  MXmlItem source;
  DataTest::LoadText(source, Element(attributes));
  // Buffers large enough for the heap in use to show each one.
  std::vector<unsigned char> const bytes(BufferBytes, 7);
  MVariant buffer;
  buffer.SetBuffer(bytes.data(), static_cast<long long>(bytes.size()), 0);
  source.GetFirstSubItem()->SetAttribute("a7", buffer);
  source.GetFirstSubItem()->SetAttribute("a36", buffer);
  std::string const mbx = DataTest::Mbx(source);

  // Each case on a thread of its own, whose objects come from slabs it never used: the readers then take a tree's
  // objects one after another, as on a thread that loads and destroys trees of one kind.
  for (bool binary : {false, true})
    for (bool intoFilled : {false, true})
      std::thread(
          [&]
          {
            std::size_t const heap = TestSanitizer::HeapInUse();
            auto* tree = new MXmlItem();
            if (intoFilled)
              DataTest::LoadText(*tree, "<old a=\"1\"><b/></old>");
            if (binary)
              DataTest::LoadMbx(*tree, mbx);
            else
              DataTest::LoadText(*tree, Element(attributes));
            std::vector<MStringT<24>> texts;
            std::vector<MAttributeName> names;
            for (MXmlItem const* item :
                 {static_cast<MXmlItem const*>(tree), static_cast<MXmlItem const*>(tree->GetFirstSubItem())})
              for (MAttribute const* a = item->GetAttributes().GetFirst(); a; a = a->GetNext())
              {
                if (a->GetValue().GetType() == MVariant::String && a->GetValue().GetText().GetReferenceCount() > 0)
                  texts.push_back(a->GetValue().GetText());
                if (!a->GetSharedName().IsPermanent())
                  names.push_back(a->GetSharedName());
              }
            ASSERT_EQ(texts.size(), 6u) << binary << intoFilled;
            ASSERT_EQ(names.size(), 2u) << binary << intoFilled;
            delete tree;
            EXPECT_LT(TestSanitizer::HeapInUse(), heap + BufferBytes / 2) << binary << intoFilled;
            for (MStringT<24> const& text : texts)
              EXPECT_EQ(text.GetReferenceCount(), 1) << Text(MStringT<60>(text)) << " " << binary << intoFilled;
            for (MAttributeName const& name : names)
              EXPECT_EQ(name.GetReferenceCount(), 1)
                  << Text(MStringT<60>(name.Get().GetString())) << " " << binary << intoFilled;
          })
          .join();
}

TEST(MXmlItemTest, AttributesAddedInTurnsReleaseWhatTheyHoldAndTheirMemory)
{
  // Attributes given to several items in turns lie apart from the others of their item (in pieces of one to five
  // side by side), so destruction reads such lists one by one. What they hold goes back (heap texts shared with a
  // holder here, counted names), and so does their memory, the pieces as ranges: on a thread of its own, trees made
  // again and again take no new block.
  MVariant const text = HeapText();
  MStringAndHashT<24> const key = CountedKey();
  std::thread(
      [&]
      {
        int const textCount = text.GetText().GetReferenceCount();
        auto build = [&](int width)
        {
          auto* root = new MXmlItem("root");
          std::vector<MXmlItem*> items;
          for (int i = 0; i < 400; ++i)
            items.push_back(root->AddSubItem("item"));
          // Round k gives attribute k to each item of a group of width in turn.
          for (std::size_t group = 0; group < items.size(); group += std::size_t(width))
            for (int k = 0; k < 12; ++k)
              for (std::size_t i = group; i < group + std::size_t(width) && i < items.size(); ++i)
              {
                if (k == 3)
                  items[i]->AppendAttribute(key, MVariant(text));
                else if (k == 7)
                  items[i]->SetAttribute("t", text);
                else
                  items[i]->SetAttribute(MStringAndHashT<24>(MString(("a" + std::to_string(k)).c_str())), MVariant(k));
              }
          return root;
        };
        build(3)->Delete();
        int const items = MDataGlobals::XmlItemPool().GetBlockCount();
        int const attributes = MDataGlobals::AttributePool().GetBlockCount();
        for (int width : {3, 2, 5, 1, 4})
        {
          MXmlItem* root = build(width);
          ASSERT_EQ(text.GetText().GetReferenceCount(), textCount + 800) << width;
          root->Delete();
          EXPECT_EQ(text.GetText().GetReferenceCount(), textCount) << width;
          EXPECT_EQ(MDataGlobals::XmlItemPool().GetBlockCount(), items) << width;
          EXPECT_EQ(MDataGlobals::AttributePool().GetBlockCount(), attributes) << width;
        }
      })
      .join();
}

TEST(MXmlItemTest, AttributesChangedAfterTheyWereMadeReleaseWhatTheyHold)
{
  // Every way of changing an attribute of an item the readers made, or of adding one to it, lets its destruction
  // release what the attribute holds then: the text and the counted key are shared with holders here.
  MVariant const text = HeapText();
  MStringAndHashT<24> const key = CountedKey();
  // A thread's attributes of one name share the node it made last: each thread holds its own.
  MAttributeName const* counted = nullptr;
  int keyCount = 0;
  int const textCount = text.GetText().GetReferenceCount();
  auto texts = [&] { return text.GetText().GetReferenceCount() - textCount; };
  auto keys = [&] { return counted->GetReferenceCount() - keyCount; };
  std::vector<unsigned char> const bytes(BufferBytes, 7);
  MVariant buffer;
  buffer.SetBuffer(bytes.data(), static_cast<long long>(bytes.size()), 0);

  // Items of 12 attributes and of 40, past the 32 whose holders an item notes.
  std::string documents[2];
  for (int size : {12, 40})
  {
    std::vector<std::pair<std::string, std::string>> attributes;
    for (int i = 0; i < size; ++i)
      attributes.push_back({"a" + std::to_string(i), std::to_string(i)});
    documents[size > 12] = Element(attributes);
  }
  std::string document;

  struct Way
  {
    char const* Name;
    std::function<void(MXmlItem& item)> Change;
    int Texts;
    int Keys;
  };
  Way const ways[] = {
      {"SetAttribute of one", [&](MXmlItem& c) { c.SetAttribute("a3", text); }, 1, 0},
      {"SetAttribute past the first 32", [&](MXmlItem& c) { c.SetAttribute("a37", text); }, 1, 0},
      {"SetAttribute of a new one", [&](MXmlItem& c) { c.SetAttribute(key, text); }, 1, 1},
      {"AppendAttribute with its value", [&](MXmlItem& c) { c.AppendAttribute(key, MVariant(text)); }, 1, 1},
      {"AppendAttribute filled later", [&](MXmlItem& c) { c.AppendAttribute(MStringAndHashT<24>("z")) = text; }, 1, 0},
      {"AppendAttribute of a shared name filled later", [&](MXmlItem& c) { c.AppendAttribute(*counted) = text; }, 1, 1},
      {"AppendAttribute filled later on a new item",
       [&](MXmlItem& c)
       {
         MXmlItem* item = c.GetParent()->AddSubItem("new");
         item->AppendAttribute("p", MVariant(1));
         item->AppendAttribute(MStringAndHashT<24>("z")) = text;
         item->AppendAttribute(*counted) = text;
       },
       2, 1},
      {"a buffer", [&](MXmlItem& c) { c.SetAttribute("a2", buffer); }, 0, 0},
      {"adding an item",
       [&](MXmlItem& c)
       {
         MXmlItem other("other");
         other.SetAttribute("a5", text);
         other.SetAttribute(key, text);
         c += other;
       },
       2, 1},
      {"a change, then a deletion before it",
       [&](MXmlItem& c)
       {
         c.SetAttribute("a6", text);
         c.DeleteAttribute("a0");
       },
       1, 0},
      {"a deletion, then a change",
       [&](MXmlItem& c)
       {
         c.DeleteAttribute("a4");
         c.SetAttribute("a9", text);
       },
       1, 0},
      {"Clear, then a change",
       [&](MXmlItem& c)
       {
         c.Clear();
         c.AppendAttribute("a", MVariant(1));
         c.SetAttribute("a", text);
       },
       1, 0},
      {"assigned a changed copy",
       [&](MXmlItem& c)
       {
         MXmlItem other;
         DataTest::LoadText(other, document);
         other.GetFirstSubItem()->SetAttribute("a8", text);
         other.GetFirstSubItem()->SetAttribute(key, text);
         c = *other.GetFirstSubItem();
       },
       2, 1},
      {"a load over the root, then a change",
       [&](MXmlItem& c)
       {
         MXmlItem* root = c.GetParent();
         DataTest::LoadMbx(*root, DataTest::Mbx(*root));
         root->GetFirstSubItem()->SetAttribute("a1", text);
       },
       1, 0},
  };
  // Each case on a thread of its own, as above.
  for (std::string const& each : documents)
    for (bool binary : {false, true})
      for (Way const& way : ways)
        std::thread(
            [&]
            {
              document = each;
              MXmlItem holder("holder");
              holder.SetAttribute(key, MVariant(0));
              counted = &holder.GetAttributes().GetFirst()->GetSharedName();
              ASSERT_FALSE(counted->IsPermanent());
              keyCount = counted->GetReferenceCount();
              MXmlItem loaded;
              DataTest::LoadText(loaded, document);
              std::size_t const heap = TestSanitizer::HeapInUse();
              auto* tree = new MXmlItem();
              if (binary)
                DataTest::LoadMbx(*tree, DataTest::Mbx(loaded));
              else
                DataTest::LoadText(*tree, document);
              int const size = tree->GetFirstSubItem()->GetAttributeCount();
              way.Change(*tree->GetFirstSubItem());
              EXPECT_EQ(texts(), way.Texts) << way.Name << " " << binary << " " << size;
              EXPECT_EQ(keys(), way.Keys) << way.Name << " " << binary << " " << size;
              delete tree;
              EXPECT_LT(TestSanitizer::HeapInUse(), heap + BufferBytes / 2) << way.Name << " " << binary << " " << size;
              EXPECT_EQ(texts(), 0) << way.Name << " " << binary << " " << size;
              EXPECT_EQ(keys(), 0) << way.Name << " " << binary << " " << size;
            })
            .join();
}
