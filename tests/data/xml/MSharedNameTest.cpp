// Item and attribute names are shared nodes: one per name in a loaded tree, whatever the reader, shared again by
// copies; renaming one holder never changes another. Short names are permanent nodes of the table of names, shared
// by every tree and never counted; the other nodes go with their last holder, also for documents whose names are all
// different.
#include "data/DataTestSupport.h"
#include "data/StreamTestSupport.h"
#include "data/streams/MMemoryStream.h"
#include "data/xml/MSharedName.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlKeyCache.h"
#include "support/MAllocationCounter.h"
#include "support/MSanitizer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>


namespace
{
  using DataTest::LoadMbx;
  using DataTest::LoadText;
  using DataTest::Mbx;
  using DataTest::Text;
  using TestSanitizer::HeapInUse;

  // Sixty controls in three panels, every control with the same four attributes, and one name of each rarer kind:
  // longer than a cache slot keeps, beyond seven bits.
  std::string Panels(bool doctype)
  {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    if (doctype)
      out += "<!DOCTYPE gui [ <!ELEMENT gui ANY> ]>\n";
    out += "<gui a_name_longer_than_a_cache_slot=\"1\" caf\xC3\xA9=\"2\">\n";
    for (int panel = 0; panel < 3; ++panel)
    {
      out += "<panel id=\"p" + std::to_string(panel) + "\">\n";
      for (int k = 0; k < 20; ++k)
        out += "<control id=\"c" + std::to_string(k) + "\" x=\"" + std::to_string(k * 8) +
               "\" y=\"4\" label=\"knob &amp; trim\"/>\n";
      out += "</panel>\n";
    }
    out += "<an_item_name_longer_than_a_slot/><caf\xC3\xA9/></gui>\n";
    return out;
  }

  std::vector<MXmlItem*> Controls(MXmlItem& tree)
  {
    std::vector<MXmlItem*> controls;
    for (MXmlItem* panel = tree.GetFirstSubItem(); panel; panel = panel->GetNext())
      for (MXmlItem* control = panel->GetFirstSubItem(); control; control = control->GetNext())
        controls.push_back(control);
    return controls;
  }
} // namespace

TEST(MSharedName, RenamesInPlaceOnlyWhenItsHandleIsAlone)
{
  MItemName a(MStringT<60>("first"));
  MStringT<60> const* place = &a.Get();
  EXPECT_EQ(a.GetReferenceCount(), 1);
  a.Set(MStringT<60>("second"));
  EXPECT_EQ(&a.Get(), place) << "a node nobody shares is renamed in place";
  a.Set(a.Get());
  EXPECT_EQ(Text(a.Get()), "second");

  MItemName b = a;
  EXPECT_TRUE(b.SharesNodeWith(a));
  EXPECT_EQ(a.GetReferenceCount(), 2);
  b.Set(b.Get()); // its own, shared name: the text must be copied before the old node is let go
  EXPECT_FALSE(b.SharesNodeWith(a));
  EXPECT_EQ(Text(b.Get()), "second");
  b = a;
  b.Set(MStringT<60>("third"));
  EXPECT_EQ(Text(a.Get()), "second");
  EXPECT_EQ(Text(b.Get()), "third");
  EXPECT_EQ(a.GetReferenceCount(), 1);
  EXPECT_EQ(b.GetReferenceCount(), 1);

  MItemName moved = std::move(b);
  EXPECT_EQ(Text(moved.Get()), "third");
  EXPECT_TRUE(b.Get().IsEmpty());
  b = moved;
  MItemName& alias = b;
  b = alias;
  EXPECT_EQ(moved.GetReferenceCount(), 2);

  // The empty name is the static node: no allocation for it, never counted.
  MAllocationCounter counter;
  MItemName empty;
  MItemName alsoEmpty(MStringT<60>(""));
  MAttributeName emptyKey(MStringAndHashT<24>{});
  a.Set(MStringT<60>());
  EXPECT_EQ(counter.GetCount(), 0);
  EXPECT_TRUE(a.SharesNodeWith(empty));
  EXPECT_TRUE(alsoEmpty.SharesNodeWith(empty));
  EXPECT_EQ(a.GetReferenceCount(), 0);
  EXPECT_EQ(emptyKey.Get().GetHash(), 0u);
}

TEST(MSharedName, PermanentNodesAreSharedByExactNameAndNeverChanged)
{
  auto narrow = [](char const* text)
  { return MStringDetail::View::OfBytes(reinterpret_cast<unsigned char const*>(text), int(std::strlen(text))); };
  MAttributeName gain;
  ASSERT_TRUE(gain.SetPermanent(narrow("Gain")));
  EXPECT_TRUE(gain.IsPermanent());
  EXPECT_EQ(gain.GetReferenceCount(), 0);
  EXPECT_EQ(gain.Get().GetHash(), MStringAndHashT<24>("Gain").GetHash());
  EXPECT_EQ(gain.Get().GetString().GetMode(), MStringT<24>::Inline) << "the node owns its characters";

  // One node per name, whatever the storage width of the text it is asked for; letter case makes another name.
  MAttributeName same;
  MStringT<60> wide(u"Gain");
  ASSERT_TRUE(wide.GetView().Wide);
  ASSERT_TRUE(same.SetPermanent(wide.GetView()));
  EXPECT_TRUE(same.SharesNodeWith(gain));
  MAttributeName lower;
  ASSERT_TRUE(lower.SetPermanent(narrow("gain")));
  EXPECT_FALSE(lower.SharesNodeWith(gain));
  EXPECT_EQ(Text(lower.Get().GetString()), "gain");
  MAttributeName upper;
  MStringT<60> wideUpper(u"GAIN");
  ASSERT_TRUE(upper.SetPermanent(wideUpper.GetView()));
  EXPECT_FALSE(upper.SharesNodeWith(gain));
  EXPECT_EQ(Text(upper.Get().GetString()), "GAIN");
  EXPECT_EQ(Text(gain.Get().GetString()), "Gain");
  MItemName accented;
  MStringT<60> name(u"caf\u00e9\u0394");
  ASSERT_TRUE(accented.SetPermanent(name.GetView()));
  EXPECT_EQ(Text(accented.Get()), "caf\xC3\xA9\xCE\x94");

  // Copies and releases count nothing and allocate nothing.
  {
    MAllocationCounter counter;
    std::vector<MAttributeName> copies(100, gain);
    copies.clear();
    EXPECT_EQ(counter.GetCount(), 1); // the vector's own block
  }
  EXPECT_EQ(gain.GetReferenceCount(), 0);

  // A rename of a handle on a permanent node, even its only handle, takes a new node: the table's stays.
  same.Set(MStringAndHashT<24>(MStringT<60>("Level")));
  EXPECT_FALSE(same.IsPermanent());
  EXPECT_EQ(Text(same.Get().GetString()), "Level");
  MAttributeName alone;
  ASSERT_TRUE(alone.SetPermanent(narrow("only_holder_of_this")));
  alone.Set(MStringAndHashT<24>(MStringT<60>("renamed")));
  alone.Set(alone.Get()); // its own, now counted and alone: in place
  MAttributeName again;
  ASSERT_TRUE(again.SetPermanent(narrow("only_holder_of_this")));
  EXPECT_EQ(Text(again.Get().GetString()), "only_holder_of_this");
  EXPECT_EQ(Text(alone.Get().GetString()), "renamed");
  EXPECT_EQ(Text(gain.Get().GetString()), "Gain");

  // Empty names and names beyond the room are refused; the handle keeps what it had.
  std::string const tooLong(std::size_t(MAttributeName::PermanentRoom) + 1, 'k');
  MAttributeName const before = gain;
  EXPECT_FALSE(gain.SetPermanent(narrow("")));
  EXPECT_FALSE(gain.SetPermanent(narrow(tooLong.c_str())));
  EXPECT_TRUE(gain.SharesNodeWith(before));
  std::string const roomy(std::size_t(MItemName::PermanentRoom), 'i');
  MItemName item;
  EXPECT_TRUE(item.SetPermanent(narrow(roomy.c_str())));
  EXPECT_EQ(item.Get().GetMode(), MStringT<60>::Inline);
}

TEST(MXmlNameCache, HandsOutOneNodePerNameAndReusesTheNodesNoTreeHolds)
{
  MXmlKeyCache cache;
  auto bytes = [](std::string const& s) { return reinterpret_cast<unsigned char const*>(s.data()); };
  std::string id = "id";
  MAttributeName held = cache.Get(bytes(id), 2);
  EXPECT_TRUE(held.IsPermanent()); // the table's node, not counted
  EXPECT_EQ(held.GetReferenceCount(), 0);
  MXmlKeyCache other; // another load finds the same node
  EXPECT_TRUE(other.Get(bytes(id), 2).SharesNodeWith(held));
  EXPECT_TRUE(cache.Get(bytes(id), 2).SharesNodeWith(held));
  EXPECT_EQ(held.Get().GetHash(), MStringAndHashT<24>("id").GetHash());

  // A decoded text of the same 7-bit name finds the same node, in either storage width.
  EXPECT_TRUE(cache.Get(MStringT<60>(u"id")).SharesNodeWith(held));
  EXPECT_TRUE(cache.Get(MStringT<60>("id")).SharesNodeWith(held));
  // Names the cache does not keep: each a node of its own, the text intact.
  MStringT<60> accented(u"caf\u00e9");
  MAttributeName first = cache.Get(accented);
  EXPECT_FALSE(cache.Get(accented).SharesNodeWith(first));
  EXPECT_EQ(Text(first.Get().GetString()), "caf\xC3\xA9");
  std::string longName(40, 'n');
  EXPECT_EQ(cache.Get(MStringT<60>(longName.c_str())).Get().GetString().GetLength(), 40);

  // A slot takes the next name's permanent node when it is needed (made once, in blocks); held names stay as they
  // were.
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i)
    names.push_back("name" + std::to_string(i));
  long long looseAllocations;
  {
    MAllocationCounter counter;
    for (std::string const& name : names)
      cache.Get(bytes(name), int(name.size()));
    looseAllocations = counter.GetCount();
  }
  EXPECT_LT(looseAllocations, 200) << "a node per slot, not per name";
  std::vector<MAttributeName> kept;
  for (std::string const& name : names)
    kept.push_back(cache.Get(bytes(name), int(name.size())));
  for (std::size_t i = 0; i < names.size(); ++i)
    ASSERT_EQ(Text(kept[i].Get().GetString()), names[i]) << "a held name changed when its slot was reused";
  EXPECT_EQ(Text(held.Get().GetString()), "id");

  MXmlItemNameCache items;
  std::string control = "control";
  MItemName item = items.Get(bytes(control), 7);
  EXPECT_TRUE(items.Get(MStringT<60>("control")).SharesNodeWith(item));
  EXPECT_EQ(Text(item.Get()), "control");
}

TEST(MXmlSharedNames, EveryReaderGivesOneNodePerName)
{
  struct Case
  {
    char const* What;
    std::function<void(MXmlItem&)> Load;
  };
  std::string text = Panels(false);
  std::string withDoctype = Panels(true);
  MXmlItem reference;
  LoadText(reference, text);
  std::string mbx = Mbx(reference);
  std::vector<Case> cases = {
      {"text in place", [&](MXmlItem& t) { LoadText(t, text); }},
      {"line reader", [&](MXmlItem& t) {
         StreamTest::ByteSource source(text, 7);
         t.LoadXML(source);
       }},
      {"document type", [&](MXmlItem& t) { LoadText(t, withDoctype); }},
      {"MBX", [&](MXmlItem& t) { LoadMbx(t, mbx); }},
      {"any form", [&](MXmlItem& t) {
         MMemoryStream source;
         source.Write(mbx.data(), static_cast<long long>(mbx.size()));
         source.Seek(0, MStream::FromStart);
         t.Load(source);
       }},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.What);
    MXmlItem tree;
    c.Load(tree);
    EXPECT_EQ(tree.CompareTheEntireXML(reference), 0);
    std::vector<MXmlItem*> controls = Controls(tree);
    ASSERT_EQ(controls.size(), 60u);
    MXmlItem* first = controls[0];
    // Short names are the permanent nodes: every load of every reader shares them, uncounted.
    EXPECT_TRUE(first->GetSharedName().IsPermanent());
    EXPECT_EQ(first->GetSharedName().GetReferenceCount(), 0);
    EXPECT_TRUE(first->GetSharedName().SharesNodeWith(Controls(reference)[0]->GetSharedName()));
    EXPECT_TRUE(tree.GetFirstSubItem()->GetSharedName().IsPermanent());
    for (MXmlItem* control : controls)
    {
      EXPECT_TRUE(control->GetSharedName().SharesNodeWith(first->GetSharedName()));
      MAttribute const* mine = control->GetAttributes().GetFirst();
      for (MAttribute const* a = first->GetAttributes().GetFirst(); a; a = a->GetNext(), mine = mine->GetNext())
        EXPECT_TRUE(mine->GetSharedName().SharesNodeWith(a->GetSharedName())) << Text(a->GetName().GetString());
    }
    // The panels' "id" is the controls' "id".
    EXPECT_TRUE(tree.GetFirstSubItem()->GetAttributes().GetFirst()->GetSharedName().SharesNodeWith(
        first->GetAttributes().GetFirst()->GetSharedName()));
    EXPECT_TRUE(first->GetAttributes().GetFirst()->GetSharedName().SharesNodeWith(
        Controls(reference)[0]->GetAttributes().GetFirst()->GetSharedName()));
    // Names the caches do not keep are whole, each in a node of its own.
    MAttribute const* longName = tree.GetAttributes().GetFirst();
    EXPECT_EQ(Text(longName->GetName().GetString()), "a_name_longer_than_a_cache_slot");
    EXPECT_EQ(longName->GetName().GetHash(), MStringAndHashT<24>("a_name_longer_than_a_cache_slot").GetHash());
    EXPECT_EQ(longName->GetSharedName().GetReferenceCount(), 1);
    EXPECT_EQ(Text(longName->GetNext()->GetName().GetString()), "caf\xC3\xA9");
    EXPECT_EQ(Text(tree.GetLastSubItem()->GetName()), "caf\xC3\xA9");
    EXPECT_EQ(Text(tree.GetLastSubItem()->GetPrevious()->GetName()), "an_item_name_longer_than_a_slot");
  }
}

TEST(MXmlSharedNames, RenamingOneHolderLeavesEveryOther)
{
  MXmlItem tree;
  LoadText(tree, Panels(false));
  std::vector<MXmlItem*> controls = Controls(tree);
  MItemName const control = controls[0]->GetSharedName(); // permanent: the rename below must not change it
  ASSERT_TRUE(control.IsPermanent());
  controls[5]->SetName(MStringT<60>("fader"));
  EXPECT_FALSE(controls[5]->GetSharedName().IsPermanent());
  EXPECT_EQ(controls[5]->GetSharedName().GetReferenceCount(), 1);
  for (std::size_t i = 0; i < controls.size(); ++i)
    EXPECT_EQ(Text(controls[i]->GetName()), i == 5 ? "fader" : "control");
  EXPECT_EQ(tree.GetFirstSubItem()->GetExistingSubItem(MStringT<60>("FADER")), controls[5]);
  // Now alone on its node: renamed in place, and back to a name equal to the others' without joining their node.
  MStringT<60> const* place = &controls[5]->GetName();
  controls[5]->SetName(MStringT<60>("control"));
  EXPECT_EQ(&controls[5]->GetName(), place);
  EXPECT_FALSE(controls[5]->GetSharedName().SharesNodeWith(controls[4]->GetSharedName()));
  // Renaming to the name a holder already has, through the shared text itself.
  controls[7]->SetName(controls[7]->GetName());
  EXPECT_EQ(Text(controls[7]->GetName()), "control");
  EXPECT_EQ(Text(control.Get()), "control");
  // Sharing another item's node.
  controls[9]->SetName(tree.GetFirstSubItem()->GetSharedName());
  EXPECT_EQ(Text(controls[9]->GetName()), "panel");
  EXPECT_TRUE(controls[9]->GetSharedName().SharesNodeWith(tree.GetFirstSubItem()->GetSharedName()));
  // A program's "control" is the loaded trees' node; the renamed holders kept theirs.
  MXmlItem built;
  EXPECT_TRUE(built.AddSubItem(MStringT<60>("control"))->GetSharedName().SharesNodeWith(control));
  EXPECT_EQ(Text(controls[5]->GetName()), "control");
  EXPECT_EQ(Text(controls[4]->GetName()), "control");
  // Stored forms carry the new names.
  MXmlItem again;
  LoadMbx(again, Mbx(tree));
  EXPECT_EQ(again.CompareTheEntireXML(tree), 0);
  EXPECT_EQ(Text(Controls(again)[9]->GetName()), "panel");
}

TEST(MXmlSharedNames, CopiesShareNamesAndOutliveTheOriginal)
{
  auto original = std::make_unique<MXmlItem>();
  LoadText(*original, Panels(false));
  MXmlItem copy;
  copy = *original;
  MXmlItem added;
  added += *original;
  MXmlItem merged;
  merged.SetAttribute(MStringAndHashT<24>("ID"), MVariant(1));
  merged += *original->GetFirstSubItem();
  MXmlItem* lastControl = Controls(*original).back();
  EXPECT_TRUE(lastControl->GetSharedName().IsPermanent());
  // The long item name is counted: the original's, its copy's and the one of the copy added as a sub-item.
  MItemName const& longItem = original->GetLastSubItem()->GetPrevious()->GetSharedName();
  ASSERT_FALSE(longItem.IsPermanent());
  EXPECT_EQ(longItem.GetReferenceCount(), 3);
  EXPECT_TRUE(Controls(copy)[0]->GetSharedName().SharesNodeWith(lastControl->GetSharedName()));
  EXPECT_TRUE(copy.GetAttributes().GetFirst()->GetSharedName().SharesNodeWith(
      original->GetAttributes().GetFirst()->GetSharedName()));
  // An attribute set by a copy keeps the name it had: "ID" stays as it was written.
  EXPECT_EQ(Text(merged.GetAttributes().GetFirst()->GetName().GetString()), "ID");
  EXPECT_EQ(merged.GetAttributes().GetFirst()->GetValue().GetString(), MStringT<60>("p0"));

  MXmlItem reference;
  LoadText(reference, Panels(false));
  original.reset();
  EXPECT_EQ(copy.CompareTheEntireXML(reference), 0);
  EXPECT_EQ(copy.GetLastSubItem()->GetPrevious()->GetSharedName().GetReferenceCount(), 2);
  EXPECT_EQ(Text(copy.GetAttributes().GetFirst()->GetName().GetString()), "a_name_longer_than_a_cache_slot");
}

TEST(MXmlSharedNames, TreesBuiltFromStringsShareANodePerNameButKeepEveryNameAsGiven)
{
  std::vector<std::string> const itemNames = {"preset", "Preset", "bank", "pr\xC3\xA9set"};
  std::vector<std::string> const keys = {"gain", "Gain", "GAIN", "frequency", "a_key_longer_than_inline_room"};
  std::vector<MStringT<60>> itemStrings;
  for (std::string const& name : itemNames)
    itemStrings.emplace_back(name.c_str());
  std::vector<MStringAndHashT<24>> keyStrings;
  for (std::string const& key : keys)
    keyStrings.emplace_back(MStringT<60>(key.c_str()));
  auto build = [&](MXmlItem& root)
  {
    for (int i = 0; i < 400; ++i)
    {
      MXmlItem* item = root.AddSubItem(itemStrings[std::size_t(i) % itemStrings.size()]);
      item->SetAttribute(keyStrings[std::size_t(i) % keyStrings.size()], MVariant(i));
      item->AppendAttribute(MStringAndHashT<24>("value"), MVariant(i));
    }
  };
  {
    MXmlItem warm; // fills the pools' lists, so that the count below is the names'
    build(warm);
  }
  MXmlItem root;
  long long allocations;
  {
    MAllocationCounter counter;
    build(root);
    allocations = counter.GetCount();
  }
  // Twelve hundred items and attributes, a node per name at most.
  EXPECT_LE(allocations, 10);
  std::vector<MXmlItem*> items;
  for (MXmlItem* item = root.GetFirstSubItem(); item; item = item->GetNext())
    items.push_back(item);
  ASSERT_EQ(items.size(), 400u);
  for (std::size_t i = 0; i < items.size(); ++i)
  {
    // Names equal apart from letter case are other names: each is stored as it was given.
    EXPECT_EQ(Text(items[i]->GetName()), MStringDetail::EncodeUtf8(MString(itemNames[i % itemNames.size()].c_str())));
    EXPECT_EQ(Text(items[i]->GetAttributes().GetFirst()->GetName().GetString()), keys[i % keys.size()]);
    EXPECT_TRUE(items[i]->GetSharedName().SharesNodeWith(items[i % itemNames.size()]->GetSharedName()));
    EXPECT_TRUE(items[i]->GetAttributes().GetLast()->GetSharedName().SharesNodeWith(
        items[0]->GetAttributes().GetLast()->GetSharedName()));
  }
  // A rename leaves the node the next new item of the old name gets.
  items[0]->SetName(MStringT<60>("renamed"));
  EXPECT_EQ(Text(root.AddSubItem(MStringT<60>("preset"))->GetName()), "preset");
  EXPECT_EQ(Text(items[4]->GetName()), "preset");
  EXPECT_EQ(Text(items[0]->GetName()), "renamed");
  // Written and read back, the tree is the same.
  MXmlItem again;
  LoadMbx(again, Mbx(root));
  EXPECT_EQ(again.CompareTheEntireXML(root), 0);
  EXPECT_EQ(Text(again.GetFirstSubItem()->GetName()), "renamed");
}

TEST(MXmlSharedNames, AttributesKeepTheirNameHashWhateverTheirValueBecomes)
{
  // The hash sits beside the value: no assignment, move or reload of the value may carry another one in.
  MXmlItem tree;
  LoadText(tree, Panels(false));
  MXmlItem* control = Controls(tree)[0];
  MAttribute const* first = control->GetAttributes().GetFirst();
  MAttribute const* x = first->GetNext();
  MAttribute const* y = x->GetNext();
  // An item's attributes change only through the item.
  control->SetAttribute(x->GetName(), y->GetValue());
  control->SetAttribute(y->GetName(), first->GetValue());
  // Values moved between attributes of no item.
  MAttribute loose(x->GetSharedName(), y->GetValue());
  MAttribute other(y->GetSharedName(), first->GetValue());
  loose.GetValue() = other.GetValue();
  other.GetValue() = std::move(loose.GetValue());
  for (MAttribute const* a : {&loose, &other})
    EXPECT_EQ(a->GetNameHash(), a->GetName().GetHash()) << Text(a->GetName().GetString());
  control->SetAttribute("label", MVariant(2.5));
  control->SetAttribute("id", tree.GetFirstSubItem()->GetAttributes().GetFirst()->GetValue());
  MVariant buffer;
  buffer.SetBuffer("bytes", 5, 1);
  control->SetAttribute("x", buffer);
  MXmlItem copy;
  copy = *control;
  for (MXmlItem const* item : {static_cast<MXmlItem const*>(control), static_cast<MXmlItem const*>(&copy)})
    for (MAttribute const* a = item->GetAttributes().GetFirst(); a; a = a->GetNext())
    {
      EXPECT_EQ(a->GetNameHash(), a->GetName().GetHash()) << Text(a->GetName().GetString());
      EXPECT_TRUE(item->HasAttribute(MStringAndHashT<24>(a->GetName().GetString())));
    }
  EXPECT_EQ(Text(control->GetExistingAttribute("ID").GetString()), "p0");
  EXPECT_TRUE(copy.GetExistingAttribute("X").IsCompressed());
  EXPECT_EQ(copy.GetExistingAttribute("label").GetDouble(), 2.5);
}

TEST(MXmlSharedNames, AMillionDistinctNamesAreAllFreed)
{
  // A hostile document: every item and every attribute named differently, so no cache ever hits.
  constexpr int Items = 10000;
  constexpr int PerItem = 100;
  std::string text = "<r>";
  text.reserve(Items * PerItem * 16);
  for (int i = 0; i < Items; ++i)
  {
    text += "<i" + std::to_string(i);
    for (int k = 0; k < PerItem; ++k)
      text += " a" + std::to_string(i * PerItem + k) + "=\"\"";
    text += "/>";
  }
  text += "</r>";

  std::string mbx;
  auto round = [&]
  {
    MXmlItem tree;
    LoadText(tree, text);
    ASSERT_EQ(tree.GetSubItemCount(), Items);
    ASSERT_EQ(Text(tree.GetLastSubItem()->GetAttributes().GetLast()->GetName().GetString()),
              "a" + std::to_string(Items * PerItem - 1));
    mbx = Mbx(tree);
    tree.Clear();
    LoadMbx(tree, mbx);
    ASSERT_EQ(Text(tree.GetLastSubItem()->GetName()), "i" + std::to_string(Items - 1));
  };
  round(); // fills the pools' caches, which keep their objects for the next tree
  std::size_t before = HeapInUse();
  round();
  std::size_t after = HeapInUse();
  // Every node of the second round was freed with its tree (a million nodes would be tens of megabytes).
  EXPECT_LT(after, before + (std::size_t(8) << 20)) << "before " << before << ", after " << after;
}
