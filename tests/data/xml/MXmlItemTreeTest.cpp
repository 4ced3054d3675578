// Whole-tree operations of items: values as bytes, keyed lookups, copies, counts, the deep comparison, sorting and
// moving, the iterators, the name map, failures while filling new items, and the random merge against a model
// driven by glibc's jrand48 (the same 48-bit generator as the global one).
#include "data/xml/MXmlItem.h"

#include "data/DataTestSupport.h"
#include "data/buffers/MBuffer.h"
#include "data/streams/MMemoryStream.h"
#include "kernel/system/MException.h"
#include "data/buffers/MDataGlobals.h"
#include "kernel/text/MKeywordFilter.h"
#include "kernel/system/MRandom.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>
#include <zlib.h>

using namespace ItemTest;

namespace
{
  // A plain copy of a tree: what the model of the merge works on and what trees are compared as.
  struct Node
  {
    // All fields are plain text taken from the item, so a comparison of nodes does not see which
    // type a variant had: an integer 1 and the text "1" give equal nodes.
    std::string name;
    std::string value;
    // An ordered list of pairs and not a map, so repeated attribute names survive and the order of
    // the attributes counts when two nodes are compared.
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<Node> subs;
    // Memberwise and recursive through subs: case-sensitive and order-sensitive, so stricter than
    // CompareTheEntireXML, which accepts names in another case and attributes in another order.
    bool operator==(Node const&) const = default;
  };

  // Calls itself once per tree level, so it suits the shallow trees here; the test with 100000
  // levels compares with CompareTheEntireXML instead.
  Node ToNode(MXmlItem const& item)
  {
    Node node{Text(item.GetName()), Text(item.GetValue().GetString()), {}, {}};
    for (MAttribute const* a = item.GetAttributes().GetFirst(); a; a = a->GetNext())
      node.attributes.emplace_back(Text(a->GetName().GetString()), Text(a->GetValue().GetString()));
    for (MXmlItem const* sub = item.GetFirstSubItem(); sub; sub = sub->GetNext())
      node.subs.push_back(ToNode(*sub));
    return node;
  }

  // The node's own name is not applied, so the caller must create the item with it. Attributes and
  // sub-items are appended to what the item already holds, so the item has to start without any
  // for ToNode to give the same node back.
  void FromNode(MXmlItem& item, Node const& node)
  {
    item.SetValue(MVariant(MString(node.value.c_str()) << ""));
    for (auto const& [name, value] : node.attributes)
      item.AppendAttribute(MString(name.c_str()) << "", MVariant(MString(value.c_str()) << ""));
    for (Node const& sub : node.subs)
      FromNode(*item.AddSubItem(MString(sub.name.c_str()) << ""), sub);
  }

  // Every list's count matches its links, and every sub-item names its parent.
  void ExpectConsistentLinks(MXmlItem& root)
  {
    // The walk yields the root itself first, so the root's own lists are checked as well as those
    // below it. The parent link of the root is not looked at.
    MXmlItem::IteratorRecursive it(root);
    while (++it)
    {
      int count = 0;
      MXmlItem* previous = nullptr;
      for (MXmlItem* sub = it->GetFirstSubItem(); sub; sub = sub->GetNext())
      {
        EXPECT_EQ(sub->GetParent(), it.GetCurrent());
        // For the first sub-item previous is still null, so this also checks that the list starts
        // without a stray back link.
        EXPECT_EQ(sub->GetPrevious(), previous);
        previous = sub;
        ++count;
      }
      // After the walk previous holds the last item reached, or null for an empty list, in which
      // case GetLastSubItem must be null too.
      EXPECT_EQ(it->GetLastSubItem(), previous);
      EXPECT_EQ(it->GetSubItemCount(), count);
      int attributes = 0;
      for (MAttribute const* a = it->GetAttributes().GetFirst(); a; a = a->GetNext())
        ++attributes;
      EXPECT_EQ(it->GetAttributeCount(), attributes);
    }
  }

  // glibc's 48-bit generator seeded like ours (seed48 also restores the standard multiplier and addend).
  struct Jrand48
  {
    // The 48 bits of the state in three 16-bit words, lowest word first, as jrand48 expects them.
    // jrand48 advances them in place, so the sequence does not depend on libc's global state.
    unsigned short state[3];
    explicit Jrand48(std::uint64_t seed)
    {
      // Splits the seed by shifts, so the byte order of the machine plays no part. The state
      // 0x330F0001, for example, becomes 0x0001, 0x330F and 0x0000.
      state[0] = static_cast<unsigned short>(seed);
      state[1] = static_cast<unsigned short>(seed >> 16);
      state[2] = static_cast<unsigned short>(seed >> 32);
      unsigned short copy[3] = {state[0], state[1], state[2]};
      // Called for its effect on the multiplier and addend, which jrand48 shares with the global
      // generator; an earlier lcong48 in the process could otherwise have changed the sequence.
      seed48(copy);
    }
    // jrand48 returns a signed 32-bit value in a long. The cast keeps its 32 bits as a
    // non-negative number, which the remainder by 3 in OneInThree relies on.
    unsigned Next() { return static_cast<unsigned>(jrand48(state)); }
    bool Coin() { return (Next() & 1u) != 0; }                 // bit 16 of the state
    unsigned Choice() { return Next() & 7u; }                  // bits 16 to 18
    bool OneInThree() { return Next() % 3u == 0; }            // bits 16 to 47 divisible by 3
  };

  // Overwrites the first attribute of that name in its place and appends only when there is none,
  // so the order of the existing attributes stays as it was.
  void ModelSetAttribute(Node& node, std::string const& name, std::string const& value)
  {
    for (auto& attribute : node.attributes)
      if (attribute.first == name)
      {
        attribute.second = value;
        return;
      }
    node.attributes.emplace_back(name, value);
  }

  // The merge as the steps say, on plain nodes (names are lower case, so equality is the kernel's).
  void ModelMerge(Node& self, Node& other, bool recurse, Jrand48& draw)
  {
    // Every draw has to come at the same point as in the kernel's merge, since one draw more or
    // less shifts all later decisions. The draw for the value comes first and is taken even if
    // both values are equal.
    if (draw.Coin())
      self.value = other.value;
    std::size_t i = 0;
    while (i < self.subs.size())
    {
      // Only the direct neighbour counts as a twin, and only a later one: in a, b, a no item has a
      // twin, in a, a, b just the first one has.
      bool twin = i + 1 < self.subs.size() && self.subs[i + 1].name == self.subs[i].name;
      std::size_t j = 0;
      // Takes the first namesake in other. Earlier matches have been erased from other by then, so
      // the second "a" of self meets the second "a" of other.
      while (j < other.subs.size() && other.subs[j].name != self.subs[i].name)
        ++j;
      if (j == other.subs.size())
      {
        // Without a namesake the sub-item stays as it is and no draw is used up.
        ++i;
        continue;
      }
      // Eight equally likely choices: 0 keeps the sub-item, 1 replaces it by the namesake with its
      // whole subtree, 2 deletes it or appends the namesake if there is a twin. The rest, and 2
      // without a twin, merge the pair if recurse is set and otherwise change nothing.
      unsigned k = draw.Choice();
      bool deleted = false;
      if (k == 1)
        self.subs[i] = other.subs[j];
      else if (k == 2 && twin)
      {
        // This second draw is taken only when the choice was 2 and a twin exists. An appended copy
        // lands at the end of self.subs, and as the loop reads the size anew each time, the copy
        // is visited later too.
        if (draw.Coin())
        {
          // The twin moves to index i, so i must not advance afterwards; deleted makes sure of
          // that, or the twin would be skipped.
          self.subs.erase(self.subs.begin() + std::ptrdiff_t(i));
          deleted = true;
        }
        else
          self.subs.push_back(other.subs[j]);
      }
      else if (k != 0 && recurse)
        ModelMerge(self.subs[i], other.subs[j], true, draw);
      // The namesake is used up whatever the choice was, even when nothing was taken from it. It
      // can neither match again nor be appended as a leftover below, and it has to stay until here
      // because the branches above read it.
      other.subs.erase(other.subs.begin() + std::ptrdiff_t(j));
      if (!deleted)
        ++i;
    }
    // Leftovers are the sub-items of other that found no partner. Each costs one draw, and those
    // taken come without their own sub-items, hence the empty last member.
    for (Node const& rest : other.subs)
      if (draw.Coin())
        self.subs.push_back(Node{rest.name, rest.value, rest.attributes, {}});
    // Attributes come last, one draw for each attribute of other, whether or not self has that
    // name. They are copied and not removed, so other keeps its attributes.
    for (auto const& [name, value] : other.attributes)
      if (draw.OneInThree())
        ModelSetAttribute(self, name, value);
  }

  // The remainder of the raw generator output is used instead of a standard distribution: the
  // sequence of mt19937 is fixed by the standard, while the distributions may differ between
  // libraries, so a seed gives the same tree everywhere.
  Node RandomNode(std::mt19937& random, int depth, std::string name)
  {
    // Just three names, so that neighbours with equal names and namesakes in the other tree turn
    // up often; the merge does little without them.
    static char const* const names[] = {"a", "b", "c"};
    Node node{std::move(name), "v" + std::to_string(random() % 4), {}, {}};
    // Up to three attributes, named p, q and r in this order, so a name does not repeat within one
    // node.
    int attributes = int(random() % 4);
    for (int i = 0; i < attributes; ++i)
      node.attributes.emplace_back(std::string(1, char('p' + i)), std::to_string(random() % 3));
    if (depth > 0)
    {
      // Up to four sub-nodes per node. Depth falls by one per level and 0 gives a leaf, so a call
      // with depth 3 makes at most three levels below the node.
      int subs = int(random() % 5);
      for (int i = 0; i < subs; ++i)
        node.subs.push_back(RandomNode(random, depth - 1, names[random() % 3]));
    }
    return node;
  }

  // A buffer variant that claims far more bytes than the heap will give: copying it throws std::bad_alloc.
  MVariant UncopyableValue()
  {
    // Static, so the bytes outlive the variant that is returned and whatever in it still points at
    // them.
    static unsigned char bytes[4] = {1, 2, 3, 4};
    MVariant value;
    value.SetBuffer(bytes, 4, 0);
    // The claimed size is 2 to the power of 50 bytes, one pebibyte. The const_cast is needed as
    // the variant hands out its buffer only as const.
    const_cast<MBuffer*>(value.GetBufferObject())->Attach(bytes, 1LL << 50);
    // The local has to leave by elision or move, since a copy would already throw here, outside
    // the EXPECT_THROW of the caller.
    return value;
  }
} // namespace

// ---- Names and keyed lookups --------------------------------------------------------------------------------------

TEST(MXmlItemTreeTest, NamingPairs)
{
  struct Case
  {
    char const* stored;
    char const* asked;
    bool subItemFound;  // sub-item names: A to Z in any case, diacritics as base letters
    bool attributeFound; // attribute names: A to Z in any case only
  };
  Case const cases[] = {
      {"preset", "Preset", true, true},        {"PRESET", "preset", true, true},
      {"caf\xe9", "cafe", true, false},        {"caf\xe9", "CAF\xc9", true, false},
      {"preset", "presets", false, false},     {"", "", true, true},
      {"\xc9t\xe9", "ete", true, false},       {"a b", "A B", true, true},
  };
  for (Case const& c : cases)
  {
    // A fresh item for each pair, so neither the stored names nor the sub-item created at the end
    // of a round can influence the next one.
    MXmlItem root("r");
    MString stored = MString(c.stored) << "";
    MString asked = MString(c.asked) << "";
    root.AddSubItem(stored);
    // The same text is stored as a sub-item name and as an attribute name, so one pair shows both
    // matching rules side by side.
    root.SetAttribute(MStringAndHashT<24>(stored), MVariant(1));
    EXPECT_EQ(root.GetExistingSubItem(asked) != nullptr, c.subItemFound) << c.stored << " / " << c.asked;
    EXPECT_EQ(root.HasAttribute(MStringAndHashT<24>(asked)), c.attributeFound) << c.stored << " / " << c.asked;
    root.GetSubItem(asked); // creates only when not found
    // A hit leaves the one stored sub-item, a miss has added a second. This ties GetSubItem to the
    // same matching rule as GetExistingSubItem.
    EXPECT_EQ(root.GetSubItemCount(), c.subItemFound ? 1 : 2) << c.stored << " / " << c.asked;
  }
}

TEST(MXmlItemTreeTest, KeyedLookupComparesValuesCaseSensitively)
{
  MXmlItem root("r");
  MXmlItem* first = root.AddSubItem("module");
  first->SetAttribute("id", MVariant("Reverb"));
  MXmlItem* other = root.AddSubItem("other");
  // Has the value in lower case but under another item name, so the later lookup of "module" with
  // "reverb" fails only if both the name and the exact value are checked.
  other->SetAttribute("id", MVariant("reverb"));
  MXmlItem* second = root.AddSubItem("Module");
  // Differs from the lookups in the case of both names and in the type of the value: names match
  // in any case, while the integer is compared through its text.
  second->SetAttribute("ID", MVariant(5));

  EXPECT_EQ(root.GetSubItem("MODULE", "Id", MVariant("Reverb")), first);
  EXPECT_EQ(root.GetExistingSubItem("module", "id", MVariant("5")), second); // the integer 5 equals the text "5"
  EXPECT_EQ(root.GetExistingSubItem("module", "id", MVariant("reverb")), nullptr);
  // The examined sub-items remember the attribute found in them.
  EXPECT_EQ(first->GetAttribute().GetString(), MString("Reverb"));
  EXPECT_EQ(second->GetAttribute().GetInt32(), 5);

  MXmlItem* created = root.GetSubItem("module", "id", MVariant("REVERB")); // case-only difference: a new sub-item
  EXPECT_NE(created, first);
  EXPECT_EQ(root.GetLastSubItem(), created);
  EXPECT_EQ(Text(created->GetName()), "module");
  // The new sub-item gets the attribute that was asked for, so the same lookup would find it the
  // next time.
  EXPECT_EQ(Text(created->GetExistingAttribute("id").GetString()), "REVERB");
  EXPECT_EQ(root.GetSubItemCount(), 4);

  // Gives the root a value of its own, which must play no part in the search for sub-items by
  // value.
  root.SetValue(MVariant("x"));
  first->SetValue(MVariant("Hall"));
  EXPECT_EQ(root.GetExistingSubItemWithValue("module", "Hall"), first);
  EXPECT_EQ(root.GetExistingSubItemWithValue("module", "hall"), nullptr);
  // There is an item named "other" and there is a value "Hall", but not in one item; both
  // conditions have to hold for the same sub-item.
  EXPECT_EQ(root.GetExistingSubItemWithValue("other", "Hall"), nullptr);
}

// ---- Values as bytes --------------------------------------------------------------------------------------------

TEST(MXmlItemTreeTest, GetValueModes)
{
  unsigned char const five[5] = {1, 2, 3, 4, 5};
  struct Case
  {
    bool empty;
    // Decides what happens when fewer bytes are stored than asked for. With 5 bytes stored and 8
    // wanted, 0 throws, 1 copies the 5 and leaves the other 3 alone, 2 copies the 5 and zeroes the
    // rest, and 7 acts like 2. An empty value does not throw in mode 0 and is returned as zeroes
    // in modes 1 and 2.
    int mode;
    int returned;
    bool throws;
    unsigned char expected[8];
  };
  // The target starts as 0xEE everywhere.
  Case const cases[] = {
      {false, 0, 0, true, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {false, 1, 5, false, {1, 2, 3, 4, 5, 0xEE, 0xEE, 0xEE}},
      {false, 2, 5, false, {1, 2, 3, 4, 5, 0, 0, 0}},
      {false, 7, 5, false, {1, 2, 3, 4, 5, 0, 0, 0}},
      {true, 0, 0, false, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {true, 1, 0, false, {0, 0, 0, 0, 0, 0, 0, 0}},
      {true, 2, 0, false, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (Case const& c : cases)
  {
    MXmlItem item("v");
    // A length of 0 makes the value empty, although the pointer is valid.
    item.SetValue(five, c.empty ? 0 : 5, 0);
    EXPECT_EQ(item.GetValue().IsEmpty(), c.empty);
    unsigned char target[8];
    // A filler that is neither zero nor one of the stored bytes, so untouched, zeroed and copied
    // bytes can be told apart.
    std::memset(target, 0xEE, sizeof target);
    if (c.throws)
      EXPECT_EQ(ErrorText([&] { item.GetValue(target, 8, 0, c.mode); }), "Value doesn't have correct format.");
    else
      EXPECT_EQ(item.GetValue(target, 8, 0, c.mode), c.returned) << "mode " << c.mode;
    // Checked after a throw as well: the length must be tested before anything is written, so the
    // target is still all filler then.
    EXPECT_EQ(std::memcmp(target, c.expected, 8), 0) << "empty " << c.empty << " mode " << c.mode;
  }

  // Enough bytes: exactly length of them, in every mode.
  MXmlItem item("v");
  item.SetValue(five, 5, 0);
  unsigned char three[3] = {};
  EXPECT_EQ(item.GetValue(three, 3, 0, 0), 3);
  EXPECT_EQ(three[2], 3);
  // A length of zero or below yields 0 and no exception, here in mode 2, so callers need not check
  // for it first.
  EXPECT_EQ(item.GetValue(three, 0, 0, 2), 0);
  EXPECT_EQ(item.GetValue(three, -4, 0, 2), 0);
}

TEST(MXmlItemTreeTest, ValueBytesThroughStreams)
{
  std::string plain(3000, 'x');
  // A pattern that repeats every 7 characters compresses well, which the later check that the
  // stored stream is shorter than the text depends on.
  for (std::size_t i = 0; i < plain.size(); ++i)
    plain[i] = char('a' + i % 7);

  // Stored compressed: decompress gives the bytes back, without it the zlib stream itself comes out, which zlib's
  // own inflater reads.
  MXmlItem item("v");
  item.SetValue(plain.data(), (long long)plain.size(), 1);
  ASSERT_TRUE(item.GetValue().IsCompressed());
  MMemoryStream inflated;
  EXPECT_EQ(item.GetValue(inflated, 1), (long long)plain.size());
  EXPECT_EQ(inflated.GetPosition(), 0); // rewound
  EXPECT_EQ(std::string(reinterpret_cast<char const*>(inflated.GetData()), std::size_t(inflated.GetSize())), plain);
  MMemoryStream stored;
  // Returns the number of bytes written, here the size of the compressed stream, which is what the
  // inflater needs as its input length.
  long long n = item.GetValue(stored, 0);
  EXPECT_LT(n, (long long)plain.size());
  std::string back(plain.size(), '\0');
  uLongf backSize = uLongf(back.size());
  // backSize is the capacity on entry and the inflated length on return. A result that is too
  // short would also show in the next comparison, since back was filled with zero bytes and the
  // text has none.
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &backSize, stored.GetData(), uLong(n)), Z_OK);
  EXPECT_EQ(back, plain);

  unsigned char first[4];
  // Decompression applies to the overload with a raw pointer too: the length counts plain bytes,
  // and as 3000 are there, the strict mode 0 accepts a request for 4.
  EXPECT_EQ(item.GetValue(first, 4, 1, 0), 4);
  EXPECT_EQ(std::memcmp(first, "abcd", 4), 0);

  // A "$" text, as buffers come back from text XML.
  MXmlItem text("t");
  text.SetValue(MVariant("$AQID"));
  unsigned char decoded[3] = {};
  EXPECT_EQ(text.GetValue(decoded, 3, 0, 0), 3);
  EXPECT_EQ(decoded[0], 1);
  EXPECT_EQ(decoded[2], 3);

  // SetValue with no bytes leaves the value empty; reading it writes nothing and does not rewind.
  MXmlItem none("n");
  // Puts a value in first, so the next call is seen to remove it and not merely to leave an empty
  // item empty.
  none.SetValue(MVariant("something"));
  none.SetValue(plain.data(), 0, 1);
  EXPECT_TRUE(none.GetValue().IsEmpty());
  EXPECT_EQ(none.GetValue().GetType(), MVariant::String);
  MMemoryStream untouched;
  untouched.Write("abc", 3);
  EXPECT_EQ(none.GetValue(untouched, 1), 0);
  // Still 3, behind the written text; a rewind, as the non-empty read above does, would give 0.
  EXPECT_EQ(untouched.GetPosition(), 3);
  EXPECT_EQ(untouched.GetSize(), 3);
}

// ---- Copies -----------------------------------------------------------------------------------------------------

TEST(MXmlItemTreeTest, AssignmentCopiesEverythingButPlaceAndMarkers)
{
  MXmlItem source("src");
  source.SetValue(MVariant(2.5));
  source.AppendAttribute("a", MVariant(1));
  source.AppendAttribute("a", MVariant(2)); // duplicates are copied as they are
  source.AddSubItem("x")->AddSubItem("y")->SetAttribute("deep", MVariant("d"));
  source.AddSubItem("z");

  MXmlItem root("root");
  // Siblings on both sides of the target, so the checks of its links below would notice an
  // assignment that unlinked or moved it.
  MXmlItem* before = root.AddSubItem("before");
  MXmlItem* target = root.AddSubItem("target");
  MXmlItem* after = root.AddSubItem("after");
  // Old content that must vanish: the comparison with the source fails if the attribute or the
  // sub-item named "old" survives.
  target->SetAttribute("old", MVariant(0));
  target->AddSubItem("old");
  target->SetMarkers(3);

  *target = source;
  EXPECT_EQ(ToNode(*target), ToNode(source));
  EXPECT_EQ(target->GetParent(), &root);
  EXPECT_EQ(target->GetPrevious(), before);
  EXPECT_EQ(target->GetNext(), after);
  EXPECT_EQ(target->GetMarkers(), 0);
  // The deep comparison looks every attribute of the other tree up by name, first match: the second "a" meets the
  // first one, so trees with a repeated attribute name never compare equal.
  EXPECT_NE(target->CompareTheEntireXML(source), 0);
  source.DeleteAttribute("a");
  target->DeleteAttribute("a");
  EXPECT_EQ(target->CompareTheEntireXML(source), 0);
  ExpectConsistentLinks(root);
  // Deep copies: changing the copy leaves the source alone.
  target->GetFirstSubItem()->GetFirstSubItem()->SetAttribute("deep", MVariant("changed"));
  // Both chains of calls go down through "x" to "y". The copy's "y" was changed just before, so a
  // shared node would show "changed" here.
  EXPECT_EQ(Text(source.GetFirstSubItem()->GetFirstSubItem()->GetExistingAttribute("deep").GetString()), "d");
}

TEST(MXmlItemTreeTest, AssignmentWithinOneTree)
{
  // To itself: nothing changes.
  MXmlItem root("root");
  root.SetAttribute("k", MVariant(1));
  root.AddSubItem("a")->AddSubItem("b")->AddSubItem("c");
  Node whole = ToNode(root);
  // Assigning through a reference keeps compilers from warning about a plain self-assignment.
  MXmlItem& same = root;
  root = same;
  EXPECT_EQ(ToNode(root), whole);

  // An item takes a copy of its own descendant (which the clearing destroys), and a descendant takes a copy of the
  // item above it (whose copy would otherwise walk into itself).
  MXmlItem* b = root.GetFirstSubItem()->GetFirstSubItem();
  // Has to be taken before the assignment: b lies inside root, so the pointer must not be used
  // once root has been overwritten.
  Node bNode = ToNode(*b);
  root = *b;
  EXPECT_EQ(ToNode(root), bNode);
  ExpectConsistentLinks(root);

  MXmlItem top("top");
  top.AddSubItem("a")->AddSubItem("b");
  // Taken first because the assignment changes top as well: inner is part of it, so afterwards top
  // is no longer the tree that was copied.
  Node topNode = ToNode(top);
  MXmlItem* inner = top.GetFirstSubItem()->GetFirstSubItem();
  *inner = top;
  EXPECT_EQ(ToNode(*inner), topNode);
  // The original "a" and the one inside the copy. The copy was taken of the tree as it stood
  // before, so it does not contain itself.
  EXPECT_EQ(top.GetSubItemCountRecursive("a"), 2);
  ExpectConsistentLinks(top);
}

TEST(MXmlItemTreeTest, AddingMergesAttributesAndAppendsSubItems)
{
  MXmlItem item("item");
  item.SetValue(MVariant("mine"));
  item.SetAttribute("a", MVariant(1));
  item.SetAttribute("b", MVariant(2));
  item.AddSubItem("s");

  MXmlItem other("other");
  other.SetValue(MVariant("theirs"));
  // Meets the existing "a": the value becomes 10, but the spelling "a" and its place in front of
  // "b" stay, as the expected node shows. The unknown "c" is appended at the end.
  other.SetAttribute("A", MVariant(10));
  other.SetAttribute("c", MVariant(30));
  other.AddSubItem("s")->AddSubItem("t");

  item += other;
  EXPECT_EQ(Text(item.GetName()), "item");
  EXPECT_EQ(Text(item.GetValue().GetString()), "mine");
  Node expected{"item", "mine", {{"a", "10"}, {"b", "2"}, {"c", "30"}}, {{"s", "", {}, {}}, {"s", "", {}, {{"t", "", {}, {}}}}}};
  EXPECT_EQ(ToNode(item), expected);

  // Adding an item to itself appends one copy of each of its sub-items, not an endless walk.
  item += item;
  // Only the two sub-items present at the start are copied, 2 + 2 = 4, and with them the single
  // "t", which makes two.
  EXPECT_EQ(Names(item), (std::vector<std::string>{"s", "s", "s", "s"}));
  EXPECT_EQ(item.GetSubItemCountRecursive("t"), 2);
  ExpectConsistentLinks(item);
}

TEST(MXmlItemTreeTest, DuplicateHierarchyCopiesDeepTreesWithoutRecursion)
{
  MXmlItem source("s");
  MXmlItem* item = &source;
  // Every new item goes below the previous one, so this is a single chain. Whatever walks it must
  // not use a stack frame per level, and that includes the destruction of both trees at the end of
  // the test.
  for (int i = 0; i < 100000; ++i)
  {
    item = item->AddSubItem("n");
    item->SetAttribute("i", MVariant(i));
  }
  // A second sub-item at the top, behind the chain: the copy has to find its way back up from the
  // bottom to reach it.
  source.AddSubItem("last");
  MXmlItem copy("c");
  copy.DuplicateHierarchy(source, nullptr);
  EXPECT_EQ(copy.GetSubItemCountRecursive("n"), 100000);
  EXPECT_EQ(Names(copy), (std::vector<std::string>{"n", "last"}));
  EXPECT_EQ(copy.GetParent(), nullptr);
  EXPECT_NE(copy.CompareTheEntireXML(source), 0); // the roots' names differ
  // The hierarchy was copied without the name of the root, so equality is reached only after
  // renaming.
  copy.SetName("s");
  EXPECT_EQ(copy.CompareTheEntireXML(source), 0);
  EXPECT_TRUE(copy.HasSubItemRecursive("last"));
  int deepest = -1;
  MXmlItem::IteratorRecursive it(copy);
  while (++it)
    deepest = it.GetDepth() > deepest ? it.GetDepth() : deepest;
  // The root has depth 0 and the first "n" depth 1, so the last of 100000 nested items is at depth
  // 100000.
  EXPECT_EQ(deepest, 100000);
}

// ---- Counts, recursive search and the caches ------------------------------------------------------------------

TEST(MXmlItemTreeTest, RecursiveCounts)
{
  MXmlItem root("x"); // the item itself is not counted
  MXmlItem* outer = root.AddSubItem("x");
  outer->AddSubItem("X")->AddSubItem("y");
  root.AddSubItem("y")->AddSubItem("x");
  struct Case
  {
    char const* name;
    int count;
  };
  // "x" is found as outer, as the "X" below it and below the top "y", so 3 with the root left out.
  // Asking for "X" gives the same count since case does not matter.
  Case const cases[] = {{"x", 3}, {"y", 2}, {"z", 0}, {"X", 3}};
  for (Case const& c : cases)
    EXPECT_EQ(root.GetSubItemCountRecursive(MString(c.name)), c.count) << c.name;

  MXmlItem nested("r");
  nested.AddSubItem("x")->AddSubItem("x");
  EXPECT_EQ(nested.GetSubItemCountRecursive("x"), 2);

  // The keyword count searches "<attribute A> <attribute B>" of the items of that name at any depth.
  MXmlItem presets("presets");
  // Returns the new item so that calls can be nested, which puts one preset below another. A null
  // author leaves the attribute out altogether instead of storing an empty one.
  auto add = [](MXmlItem& parent, char const* name, char const* author)
  {
    MXmlItem* p = parent.AddSubItem("preset");
    p->SetAttribute("name", MVariant(MString(name) << ""));
    if (author)
      p->SetAttribute("author", MVariant(MString(author) << ""));
    return p;
  };
  add(presets, "Bass Lead", "Anna");
  add(*add(presets, "Pad", nullptr), "Warm Pad", "Ben");
  add(*presets.AddSubItem("folder"), "Pluck", "Anna");
  // Its name attribute contains "Bass" but the item is not called "preset", so the search for
  // "bass" must still give 1.
  presets.AddSubItem("other")->SetAttribute("name", MVariant("Bass"));
  struct SearchCase
  {
    char const* filter;
    int count;
  };
  // An empty filter accepts all four presets. "pad&ben" needs both words, "lead|pluck" one of
  // them. "d b" matches only across the joint of the two attributes, in "Warm Pad Ben".
  SearchCase const searches[] = {{"", 4}, {"bass", 1}, {"anna", 2}, {"pad", 2}, {"pad&ben", 1}, {"d b", 1},
                                 {"lead|pluck", 2}, {"nobody", 0}};
  for (SearchCase const& s : searches)
  {
    MKeywordFilter filter;
    filter.Initialize(MString(s.filter) << "");
    EXPECT_EQ(presets.GetSubItemCountRecursiveSearch("preset", "name", "author", filter), s.count) << s.filter;
  }
}

TEST(MXmlItemTreeTest, CachesAcrossHitsAndDeletes)
{
  char const* const attributeError =
      "There is no attribute in the cache. Previous call to HasAttribute probably did not succeed.";
  char const* const subItemError =
      "There is no subitem in the cache. Previous call to HasSubItem probably did not succeed.";
  struct Case
  {
    char const* what;
    // A plain function pointer: the lambdas capture nothing and get the tree as an argument. They
    // return void, which the ASSERT macros inside them require.
    void (*run)(MXmlItem& root);
    // Null means that nothing may be thrown; the comparison then expects the placeholder text from
    // ErrorText.
    char const* expectedError;
  };
  Case const cases[] = {
      {"attribute hit, then deleted",
       [](MXmlItem& root)
       {
         ASSERT_TRUE(root.HasAttribute("k"));
         root.DeleteAttribute("K");
         root.GetAttribute();
       },
       attributeError},
      {"attribute hit, another deleted",
       [](MXmlItem& root)
       {
         ASSERT_TRUE(root.HasAttribute("k"));
         // Only the loss of the remembered attribute empties the cache; deleting its neighbour
         // must leave the hit usable.
         root.DeleteAttribute("j");
         EXPECT_EQ(root.GetAttribute().GetInt32(), 1);
       },
       nullptr},
      {"sub-item hit, then Delete",
       [](MXmlItem& root)
       {
         ASSERT_TRUE(root.HasSubItem("a"));
         root.GetExistingSubItem("a")->Delete();
         root.GetSubItem();
       },
       subItemError},
      {"sub-item hit, DeleteAllSubItems",
       [](MXmlItem& root)
       {
         ASSERT_TRUE(root.HasSubItem("b"));
         root.DeleteAllSubItems();
         root.GetSubItem();
       },
       subItemError},
      {"recursive hit, then an item above it deleted",
       [](MXmlItem& root)
       {
         ASSERT_TRUE(root.HasSubItemRecursive("deep"));
         EXPECT_EQ(Text(root.GetSubItem()->GetName()), "deep");
         // The deleted item is neither the root nor the hit but lies between them. The root
         // remembers an item two levels further down, so the deletion has to reach the caches
         // above it, or root would hand out a destroyed item.
         root.GetExistingSubItem("a")->GetExistingSubItem("mid")->Delete();
         root.GetSubItem();
       },
       subItemError},
      {"recursive hit, then the middle item cleared",
       [](MXmlItem& root)
       {
         ASSERT_TRUE(root.HasSubItemRecursive("deep"));
         MXmlItem* a = root.GetExistingSubItem("a");
         EXPECT_EQ(Text(a->GetSubItem()->GetName()), "deep"); // every item on the path remembers the hit
         a->Clear();
         root.GetSubItem();
       },
       subItemError},
      {"recursive hit survives deleting elsewhere",
       [](MXmlItem& root)
       {
         ASSERT_TRUE(root.HasSubItemRecursive("deep"));
         root.GetExistingSubItem("b")->Delete();
         EXPECT_EQ(Text(root.GetSubItem()->GetName()), "deep");
       },
       nullptr},
      {"recursive miss",
       [](MXmlItem& root)
       {
         ASSERT_TRUE(root.HasSubItem("a"));
         // A failed search also forgets the earlier hit on "a", so a caller who ignores the result
         // gets an error and not a stale item.
         EXPECT_FALSE(root.HasSubItemRecursive("nowhere"));
         root.GetSubItem();
       },
       subItemError},
  };
  for (Case const& c : cases)
  {
    MXmlItem root("r");
    root.SetAttribute("k", MVariant(1));
    root.SetAttribute("j", MVariant(2));
    // The chain a, mid, deep gives the recursive cases an item in the middle to remove, while "b"
    // lies off that path.
    root.AddSubItem("a")->AddSubItem("mid")->AddSubItem("deep");
    root.AddSubItem("b");
    std::string error = ErrorText([&] { c.run(root); });
    EXPECT_EQ(error, c.expectedError ? c.expectedError : "<no exception>") << c.what;
  }
}

TEST(MXmlItemTreeTest, RecursiveSearchIsDepthFirst)
{
  MXmlItem root("r");
  MXmlItem* a = root.AddSubItem("a");
  MXmlItem* deepHit = a->AddSubItem("m")->AddSubItem("hit");
  // This hit is nearer to the root but comes later in depth-first order, so a search level by
  // level would return it instead.
  root.AddSubItem("hit");
  ASSERT_TRUE(root.HasSubItemRecursive("HIT"));
  EXPECT_EQ(root.GetSubItem(), deepHit); // below the first sub-item before the second sub-item
  EXPECT_EQ(a->GetSubItem(), deepHit);
}

// ---- Deep comparison --------------------------------------------------------------------------------------------

TEST(MXmlItemTreeTest, CompareTheEntireXML)
{
  // Builds a new tree on the heap with each call, so every case starts from two equal trees that
  // share no items.
  auto base = []
  {
    MXmlItem* root = new MXmlItem("Root");
    root->SetAttribute("a", MVariant(1));
    root->SetAttribute("b", MVariant("text"));
    MXmlItem* x = root->AddSubItem("x");
    x->SetValue(MVariant(0.5));
    x->AddSubItem("inner")->SetAttribute("c", MVariant(3));
    root->AddSubItem("y");
    return root;
  };
  struct Case
  {
    char const* what;
    void (*change)(MXmlItem& other);
    bool equal;
    // Set where the counts differ or an attribute name is missing in the other tree. For other
    // differences only a nonzero result is demanded, not its sign or size.
    bool one; // the result is exactly 1
  };
  Case const cases[] = {
      {"identical", [](MXmlItem&) {}, true, false},
      {"attributes in another order",
       [](MXmlItem& o)
       {
         // Removing "a" and adding "A" puts it behind "b", so this case covers another order and
         // another case of the name at once.
         o.DeleteAttribute("a");
         o.SetAttribute("A", MVariant(1));
       },
       true, false},
      {"name in another case and with a diacritic", [](MXmlItem& o) { o.SetName(MString(u"R\u00f3OT")); }, true, false},
      {"double within 1e-10", [](MXmlItem& o) { o.GetExistingSubItem("x")->SetValue(MVariant(0.5 + 1e-12)); }, true,
       false},
      {"sub-items in another order", [](MXmlItem& o) { o.MoveItem(1, 0); }, false, false},
      {"one attribute more", [](MXmlItem& o) { o.SetAttribute("z", MVariant(0)); }, false, true},
      {"one sub-item more", [](MXmlItem& o) { o.AddSubItem("z"); }, false, true},
      {"deep sub-item count", [](MXmlItem& o) { o.GetExistingSubItem("x")->AddSubItem("extra"); }, false, true},
      {"attribute renamed", [](MXmlItem& o)
       {
         o.DeleteAttribute("b");
         o.SetAttribute("q", MVariant("text"));
       },
       false, true},
      {"attribute value case", [](MXmlItem& o) { o.SetAttribute("b", MVariant("Text")); }, false, false},
      {"deep attribute value",
       [](MXmlItem& o) { o.GetExistingSubItem("x")->GetExistingSubItem("inner")->SetAttribute("c", MVariant(4)); },
       false, false},
      {"value", [](MXmlItem& o) { o.SetValue(MVariant("v")); }, false, false},
      {"NaN against a number", [](MXmlItem& o) { o.GetExistingSubItem("x")->SetValue(MVariant(std::nan(""))); }, false,
       false},
      {"float NaN attribute", [](MXmlItem& o) { o.SetAttribute("a", MVariant(std::nanf(""))); }, false, false},
  };
  for (Case const& c : cases)
  {
    MXmlItem* mine = base();
    MXmlItem* other = base();
    c.change(*other);
    int result = mine->CompareTheEntireXML(*other);
    EXPECT_EQ(result == 0, c.equal) << c.what << " gave " << result;
    if (c.one)
    {
      EXPECT_EQ(result, 1) << c.what;
    }
    // The trees were made with new and have no parent, so each is destroyed through its root,
    // which takes the sub-items along.
    mine->Delete();
    other->Delete();
  }
}

// ---- Order ------------------------------------------------------------------------------------------------------

TEST(MXmlItemTreeTest, MoveItem)
{
  struct Case
  {
    int from;
    // The index the item has after the move, not a gap in the old list: moving 0 to 1 in "abc"
    // gives "bac". A target past either end is clamped, so 100 means last and -5 means first,
    // while a source out of range moves nothing.
    int to;
    char const* expected;
  };
  Case const cases[] = {{0, 100, "bca"}, {2, -5, "cab"}, {0, 2, "bca"}, {2, 0, "cab"}, {1, 1, "abc"},
                        {0, 1, "bac"}, {1, 0, "bac"},   {2, 1, "acb"},  {5, 0, "abc"}, {-1, 0, "abc"}};
  for (Case const& c : cases)
  {
    MXmlItem root("r");
    for (char const* n : {"a", "b", "c"})
      root.AddSubItem(MString(n) << "");
    root.MoveItem(c.from, c.to);
    std::string order;
    for (std::string const& n : Names(root))
      order += n;
    EXPECT_EQ(order, c.expected) << c.from << " -> " << c.to;
    ExpectConsistentLinks(root);
  }
  MXmlItem single("s");
  single.AddSubItem("only");
  single.MoveItem(0, 3);
  EXPECT_EQ(Names(single), (std::vector<std::string>{"only"}));
}

TEST(MXmlItemTreeTest, SortByAttribute)
{
  struct Case
  {
    std::vector<char const*> values; // null: the attribute is missing
    std::vector<int> expectedOrder;  // indices into values
  };
  Case const cases[] = {
      {{"b", "A", "c"}, {1, 0, 2}},
      {{"9", "10"}, {1, 0}},                       // text order, not numeric
      {{"x", nullptr, "a", nullptr}, {1, 3, 2, 0}}, // missing sorts first, and stays stable
      {{"b", "B", "a", "b"}, {2, 0, 1, 3}},        // equal texts keep their order
      {{"\xe9t\xe9", "ete", "f", "E"}, {3, 0, 1, 2}},
      {{"d", "c", "b", "a", "e"}, {3, 2, 1, 0, 4}},
      {{"single"}, {0}},
      {{}, {}},
  };
  for (Case const& c : cases)
  {
    MXmlItem root("r");
    // Keeps the items in the order of creation, since the sort relinks the list and expectedOrder
    // refers to the original positions.
    std::vector<MXmlItem*> items;
    for (char const* value : c.values)
    {
      MXmlItem* item = root.AddSubItem("i");
      if (value)
        item->SetAttribute("Name", MVariant(MString(value) << ""));
      // Comparing pointers later, not texts, is what shows the order of equal values and that the
      // sort moves the items themselves instead of copying them.
      items.push_back(item);
    }
    // The attribute was stored as "Name", so the sort has to look it up without regard to case.
    root.SortByAttribute("name");
    std::vector<MXmlItem*> expected;
    for (int i : c.expectedOrder)
      expected.push_back(items[std::size_t(i)]);
    std::vector<MXmlItem*> got;
    for (MXmlItem* sub = root.GetFirstSubItem(); sub; sub = sub->GetNext())
      got.push_back(sub);
    EXPECT_EQ(got, expected) << c.values.size() << " values";
    ExpectConsistentLinks(root);
  }

  // The name comparator orders by name, ignoring case.
  MXmlItem named("n");
  for (char const* n : {"beta", "Alpha", "gamma", "alpha"})
    named.AddSubItem(MString(n) << "");
  named.BubbleSort(MXmlItemComparatorByName());
  // "Alpha" stays ahead of "alpha" because it was added first and the two count as equal.
  EXPECT_EQ(Names(named), (std::vector<std::string>{"Alpha", "alpha", "beta", "gamma"}));
}

TEST(MXmlItemTreeTest, SortMatchesAStableSortOfRandomLists)
{
  // A fixed seed, so a failing round can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round)
  {
    MXmlItem root("r");
    std::vector<std::pair<std::string, MXmlItem*>> model;
    // From 0 to 29 items, so empty lists and lists of one are among the rounds.
    int n = int(random() % 30);
    for (int i = 0; i < n; ++i)
    {
      // Five letters for up to 29 items give many ties, and ties are where an unstable sort would
      // differ from the model.
      std::string value(1, char('a' + random() % 5));
      MXmlItem* item = root.AddSubItem("i");
      item->SetAttribute("k", MVariant(MString(value.c_str()) << ""));
      model.emplace_back(value, item);
    }
    std::stable_sort(model.begin(), model.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
    root.SortByAttribute("k");
    MXmlItem* sub = root.GetFirstSubItem();
    for (auto const& entry : model)
    {
      // ASSERT and not EXPECT, since sub is null if the list is shorter than the model, and the
      // next line would then dereference it.
      ASSERT_EQ(sub, entry.second);
      sub = sub->GetNext();
    }
    ExpectConsistentLinks(root);
  }
}

// ---- Iterators --------------------------------------------------------------------------------------------------

TEST(MXmlItemTreeTest, Iterators)
{
  MXmlItem root("root");
  // Covers a prefix in mixed case, a name shorter than the prefix and a name with other text, with
  // matches before and after the ones to be skipped.
  for (char const* n : {"param1", "Param2", "par", "other", "PARAMETER"})
    root.AddSubItem(MString(n) << "");
  std::vector<std::string> seen;
  MXmlItem::IteratorPrefix prefix(root, "param");
  while (++prefix)
    seen.push_back(Text(prefix->GetName()));
  EXPECT_EQ(seen, (std::vector<std::string>{"param1", "Param2", "PARAMETER"}));
  // An exhausted iterator stays exhausted; Reset is what starts it again.
  EXPECT_FALSE(++prefix);
  seen.clear();
  prefix.Reset(root, "");
  while (++prefix)
    seen.push_back(Text(prefix->GetName()));
  EXPECT_EQ(seen.size(), 5u);

  // Depth first, a parent before its sub-items.
  MXmlItem tree("t");
  MXmlItem* a = tree.AddSubItem("a");
  a->AddSubItem("a1")->AddSubItem("a11");
  a->AddSubItem("a2");
  tree.AddSubItem("b");
  tree.AddSubItem("c")->AddSubItem("c1");
  seen.clear();
  std::vector<int> depths;
  MXmlItem::IteratorRecursive all(tree);
  // There is no current item until the first increment, which is why the loops advance before they
  // read.
  EXPECT_EQ(all.GetCurrent(), nullptr);
  while (++all)
  {
    seen.push_back(Text(all->GetName()));
    depths.push_back(all.GetDepth());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"t", "a", "a1", "a11", "a2", "b", "c", "c1"}));
  // Depth counts from the item the walk started at. It can fall by more than one between two
  // steps, as a walk leaving a deep branch climbs several levels at once.
  EXPECT_EQ(depths, (std::vector<int>{0, 1, 2, 3, 2, 1, 1, 2}));
  EXPECT_FALSE(++all);

  // A lone item yields exactly once; so does a sub-item walked as a root (its siblings are not its tree).
  MXmlItem lone("lone");
  int count = 0;
  MXmlItem::IteratorRecursive once(lone);
  while (++once)
    ++count;
  EXPECT_EQ(count, 1);
  count = 0;
  MXmlItem::IteratorRecursive sub(*tree.GetExistingSubItem("b"));
  while (++sub)
    ++count;
  EXPECT_EQ(count, 1);
  // An iterator without a tree simply has nothing to yield.
  MXmlItem::IteratorRecursive unset;
  EXPECT_FALSE(++unset);
}

// ---- Name map ---------------------------------------------------------------------------------------------------

TEST(MXmlItemTreeTest, NameMapBucketsAndDuplicates)
{
  // The string hash of "a" (one 16-bit unit in the low word of one 64 x 64 -> 128-bit product, folded, then the
  // length), from a few lines of Python, fixes the bucket.
  unsigned expectedHash = 0x663F5319u;
  // The oracle is optional. Without it the constant above is still compared with the kernel's
  // hash; with it, the constant itself is worked out again.
  if (MPythonOracle::IsConfigured())
  {
    MPythonOracle oracle = MPythonOracle::Inline(
        "M = (1 << 64) - 1\n"
        "p = ((ord('a') ^ 0x9E3779B97F4A7C15) & M) * 0xC2B2AE3D27D4EB4F\n"
        "h = (p & M) ^ (p >> 64)\n"
        "h = ((h ^ 1) * 0xD6E8FEB86659FD93) & M\n"
        "h ^= h >> 29\n"
        "print('%08X' % ((h ^ (h >> 32)) & 0xFFFFFFFF))\n");
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    EXPECT_EQ(oracle.Output(), "663F5319\n");
  }
  MXmlItemNameMap map;
  EXPECT_EQ(map.Get("a"), nullptr); // nothing added yet
  // The buckets are made by the first Add, which is why a lookup has to cope with a map that has
  // none.
  EXPECT_EQ(map.GetBucketCount(), 0);
  EXPECT_EQ(MXmlItemNameMap::Hash("a"), expectedHash);
  EXPECT_EQ(MXmlItemNameMap::Hash("A"), expectedHash); // A to Z lowered

  MXmlItem one("a");
  MXmlItem two("A");
  map.Add("a", &one);
  EXPECT_EQ(map.GetBucketCount(), 32);
  // With 32 buckets the low five bits of the hash choose one: 0x19 is 25, so both entries end up
  // in bucket 25.
  EXPECT_EQ(map.GetBucket(int(expectedHash & 31)).GetCount(), 1);
  EXPECT_EQ(map.Get("A"), &one);
  map.Add("A", &two); // a second entry of an equal name is kept
  EXPECT_EQ(map.GetCount(), 2);
  EXPECT_EQ(map.GetBucket(int(expectedHash & 31)).GetCount(), 2);
  MXmlItem* found = map.Get("a");
  // Which of two entries with equal names is returned is left open, so the test accepts either.
  EXPECT_TRUE(found == &one || found == &two);
  EXPECT_EQ(map.Get("b"), nullptr);

  // Many names: every one is found, and each bucket stays in name order, also past its inline part.
  std::vector<MXmlItem*> items;
  MXmlItemNameMap big;
  for (int i = 0; i < 600; ++i)
  {
    items.push_back(new MXmlItem(MString("n") << i));
    big.Add(items.back()->GetName(), items.back());
  }
  for (MXmlItem* item : items)
    EXPECT_EQ(big.Get(item->GetName()), item);
  for (int b = 0; b < 32; ++b)
  {
    auto const& bucket = big.GetBucket(b);
    // 600 names over 32 buckets are 18.75 on average. The check makes sure that each bucket is
    // well filled, or the order test below would prove little.
    EXPECT_GT(bucket.GetCount(), 4);
    for (int i = 1; i < bucket.GetCount(); ++i)
      EXPECT_LE(bucket[i - 1].Key.Item.Compare(bucket[i].Key.Item), 0);
  }
  // The plain map does not own its items, so they are destroyed by hand, and no lookup in big may
  // follow.
  for (MXmlItem* item : items)
    item->Delete();

  // The owning form destroys its items with their subtrees.
  int blocks = MDataGlobals::XmlItemPool().GetBlockCount();
  {
    MXmlItemOwningNameMap owning;
    MXmlItem* owned = new MXmlItem("owned");
    // Three items taken from the pool. The map goes out of scope at the closing brace, before the
    // blocks are counted again, so all three must be back by then.
    owned->AddSubItem("child")->AddSubItem("grandchild");
    owning.Add("owned", owned);
    EXPECT_EQ(owning.Get("OWNED"), owned);
  }
  EXPECT_EQ(MDataGlobals::XmlItemPool().GetBlockCount(), blocks);
}

// ---- Failures while filling new objects -------------------------------------------------------------------------

TEST(MXmlItemTreeTest, HalfMadeObjectsGoBackToTheirPools)
{
  MVariant huge = UncopyableValue();
  // The object each pool hands out next (last in, first out), learnt by taking and returning it.
  auto nextAttribute = []
  {
    void* p = MDataGlobals::AttributePool().Alloc();
    // Released at once, so the pool is left as it was and the next real allocation gets the same
    // block.
    MDataGlobals::AttributePool().Release(p);
    return p;
  };
  auto nextItem = []
  {
    void* p = MDataGlobals::XmlItemPool().Alloc();
    MDataGlobals::XmlItemPool().Release(p);
    return p;
  };

  MXmlItem root("r");
  root.SetAttribute("keep", MVariant(1));
  root.AddSubItem("s")->SetAttribute("id", MVariant(1));
  Node before = ToNode(root);

  void* attribute = nextAttribute();
  // The new attribute takes the block learnt above and then fails to copy the value. If it were
  // lost, the pool would hand out a different block in the check that follows.
  EXPECT_THROW(root.SetAttribute("new", huge), std::bad_alloc);
  EXPECT_EQ(ToNode(root), before);
  EXPECT_EQ(nextAttribute(), attribute);

  void* item = nextItem();
  // No sub-item has this id, so one is created, and filling its attribute fails. The item and the
  // attribute must then both go back, and the list of root must not keep the half-made item.
  EXPECT_THROW(root.GetSubItem("s", "id", huge), std::bad_alloc);
  EXPECT_EQ(ToNode(root), before);
  EXPECT_EQ(nextItem(), item);
  EXPECT_EQ(nextAttribute(), attribute);

  // A copy whose sub-item cannot be filled: the item and its attribute go back, the list is left as it was.
  MXmlItem source("src");
  // The uncopyable value is passed as a temporary, as storing it by copy would already throw here;
  // the failure is meant to come when the sub-item is copied.
  source.AddSubItem("bad")->AppendAttribute("v", UncopyableValue());
  // Both blocks are learnt again, because building source has taken blocks from the pools since
  // the last time.
  item = nextItem();
  attribute = nextAttribute();
  EXPECT_THROW(root += source, std::bad_alloc);
  EXPECT_EQ(ToNode(root), before);
  EXPECT_EQ(nextItem(), item);
  EXPECT_EQ(nextAttribute(), attribute);
  ExpectConsistentLinks(root);
}

// ---- Random merge -----------------------------------------------------------------------------------------------

TEST(MXmlItemTreeTest, RandomMergeFollowsTheDrawsOfJrand48)
{
  for (int seed = 1; seed <= 50; ++seed)
  {
    std::mt19937 random{unsigned(seed)};
    Node mineNode = RandomNode(random, 3, "root");
    Node otherNode = RandomNode(random, 3, "root");
    // Every fifth seed merges without recursion, so the branch of the model that leaves matched
    // pairs alone is covered too.
    bool recurse = seed % 5 != 0;

    MXmlItem mine("root");
    MXmlItem other("root");
    FromNode(mine, mineNode);
    FromNode(other, otherNode);
    // A different state for each seed: seed 1 gives 0x330F0001 and seed 2 gives 0x33100002, both
    // within the 48 bits of the generator.
    std::uint64_t state = 0x330E0000ull + std::uint64_t(seed) * 0x10001ull;
    // Must stand before the merge, which draws from the global generator, and gets the same state
    // as the model below, so both sides see the same sequence.
    MRand::ScopedState scoped(MRand::Global, state);
    mine.RandomMerge(other, recurse ? 1 : 0);

    Jrand48 draw(state);
    ModelMerge(mineNode, otherNode, recurse, draw);
    ASSERT_EQ(ToNode(mine), mineNode) << "seed " << seed;
    // The merge also changes other, since matched sub-items are removed from it, so what is left
    // there is compared too.
    ASSERT_EQ(ToNode(other), otherNode) << "seed " << seed;
    // One more draw from both sides: if the merge had taken more or fewer draws than the model,
    // the two generators would stand at different places even though the trees agree.
    EXPECT_EQ(MRand::Global.Next(), draw.Next()) << "seed " << seed << ": a different number of draws";
    ExpectConsistentLinks(mine);
    ExpectConsistentLinks(other);
  }
}

TEST(MXmlItemTreeTest, RandomMergeInvariantsOverManySeeds)
{
  for (int seed = 100; seed < 150; ++seed)
  {
    std::mt19937 random{unsigned(seed)};
    Node mineNode = RandomNode(random, 3, "root");
    Node otherNode = RandomNode(random, 3, "root");
    MXmlItem mine("root");
    MXmlItem other("root");
    FromNode(mine, mineNode);
    FromNode(other, otherNode);
    MRand::ScopedState scoped(MRand::Global, std::uint64_t(seed) << 20);
    // Without recursion on purpose: a sub-item merged with its namesake would match neither
    // original tree, and the check at the end of the loop relies on finding each one unchanged.
    mine.RandomMerge(other, 0);
    ExpectConsistentLinks(mine);
    ExpectConsistentLinks(other);
    // Every original sub-item of mine is visited (a deleted one is followed by its twin) and removes one namesake
    // from other, so a name survives in other only where other had more of it than mine.
    for (MXmlItem* rest = other.GetFirstSubItem(); rest; rest = rest->GetNext())
    {
      // mineNode and otherNode still describe the trees before the merge, so the counts below are
      // those of the original sub-items.
      std::string name = Text(rest->GetName());
      int inMine = 0, inOther = 0;
      for (Node const& n : mineNode.subs)
        inMine += n.name == name;
      for (Node const& n : otherNode.subs)
        inOther += n.name == name;
      EXPECT_GT(inOther, inMine) << "seed " << seed << " kept " << name;
    }
    // Items that step 3 appended carry no sub-items: every sub-item of mine now either came from mine's own
    // subtree, from a step-2 copy of a sub-item of other, or is a childless step-3 copy.
    for (MXmlItem* sub = mine.GetFirstSubItem(); sub; sub = sub->GetNext())
    {
      Node node = ToNode(*sub);
      // Leaves are accepted without a closer look, which covers the childless copies; only
      // sub-items with a subtree of their own must equal one of the originals.
      bool known = node.subs.empty();
      for (Node const& n : mineNode.subs)
        known = known || n == node;
      for (Node const& n : otherNode.subs)
        known = known || n == node;
      EXPECT_TRUE(known) << "seed " << seed << ": " << node.name;
    }
  }
}

TEST(MXmlItemTreeTest, RandomMergeRefusesItsOwnTree)
{
  MXmlItem root("r");
  MXmlItem* a = root.AddSubItem("a");
  a->AddSubItem("b");
  Node before = ToNode(root);
  // Three ways to overlap: the item itself, an item below it and, last, an item above it. A merge
  // removes sub-items from its argument, which here would be part of the tree being changed.
  EXPECT_EQ(ErrorText([&] { root.RandomMerge(root, 1); }), "Cannot merge an item with its own tree.");
  EXPECT_EQ(ErrorText([&] { root.RandomMerge(*a, 1); }), "Cannot merge an item with its own tree.");
  EXPECT_EQ(ErrorText([&] { a->RandomMerge(root, 1); }), "Cannot merge an item with its own tree.");
  // The refusal has to come before the first change, so the tree is the same after all three
  // attempts.
  EXPECT_EQ(ToNode(root), before);
}
