#include "data/xml/MXmlItem.h"

#include "data/buffers/MBuffer.h"
#include "data/streams/MMemoryStream.h"
#include "kernel/system/MException.h"
#include "data/buffers/MDataGlobals.h"
#include "data/codecs/MEncoding.h"
#include "kernel/text/MKeywordFilter.h"
#include "kernel/system/MRandom.h"
#include "kernel/text/MStringFormatter.h"

#include <climits>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

// Large documents are bound by memory, not by the readers: a tree's objects stay this small (names are shared nodes,
// the variant's number, buffer object and text share one storage, attributes carry one link).
static_assert(sizeof(MVariant) <= 64);
static_assert(sizeof(MAttribute) <= 80);
static_assert(sizeof(MXmlItem) <= 168);

// ---- Names given as strings ----------------------------------------------------------------------------------

namespace
{
  // Programs build trees from names given as strings, a few names for thousands of items and attributes: each
  // thread keeps the last node it had for a name in one of a few slots, so those share a node as loaded trees do
  // and most new items and attributes allocate nothing for their names. A slot takes the name's permanent node
  // (MSharedName.h); past the table's budget a counted one, renamed in place when no tree holds it any longer. The
  // slots go with their thread; later calls on that thread (static destructors at exit) make a node each.
  class ThreadNames
  {
  public:
    static MAttributeName Key(MStringAndHashT<24> const& key)
    {
      if (key.GetString().IsEmpty())
        return MAttributeName();
      if (ThreadNames* names = Get()) [[likely]]
      {
        // The hash ignores letter case; the first and last characters as given keep "gain" and "Gain" apart.
        MStringDetail::View view = key.GetString().GetView();
        MAttributeName& slot = names->m_keys[Slot(key.GetHash() ^ view.At(0) << 8 ^ view.At(view.Length - 1) << 16)];
        MStringAndHashT<24> const& held = slot.Get();
        bool same = held.GetHash() == key.GetHash() && MSharedNameDetail::SameName(held.GetString().GetView(), view);
        if (!same && !slot.SetPermanent(view))
          slot.Set(key);
        return slot;
      }
      return MAttributeName(key);
    }

    static MItemName Item(MStringT<60> const& name)
    {
      if (name.IsEmpty())
        return MItemName();
      if (ThreadNames* names = Get()) [[likely]]
      {
        MStringDetail::View view = name.GetView();
        MItemName& slot = names->m_items[Slot(unsigned(view.Length) ^ view.At(0) << 8 ^ view.At(view.Length - 1) << 16)];
        if (!MSharedNameDetail::SameName(slot.Get().GetView(), view) && !slot.SetPermanent(view))
          slot.Set(name);
        return slot;
      }
      return MItemName(name);
    }

  private:
    static constexpr unsigned SlotBits = 6;
    static constexpr unsigned SlotCount = 1u << SlotBits;

    // The top bits of a multiplicative hash: names that differ in letter case (by 32 in a code) still spread.
    static unsigned Slot(unsigned mixed) noexcept { return (mixed * 0x9E3779B1u) >> (32 - SlotBits); }

    struct Owner
    {
      ~Owner()
      {
        delete t_names;
        t_names = nullptr;
        t_gone = true;
      }
    };

    static ThreadNames* Get()
    {
      if (ThreadNames* names = t_names) [[likely]]
        return names;
      if (t_gone)
        return nullptr;
      static thread_local Owner owner; // frees the slots when the thread ends
      (void)owner;
      t_names = new ThreadNames;
      return t_names;
    }

    MAttributeName m_keys[SlotCount];
    MItemName m_items[SlotCount];

    static thread_local ThreadNames* t_names;
    static thread_local bool t_gone;
  };

  thread_local ThreadNames* ThreadNames::t_names = nullptr;
  thread_local bool ThreadNames::t_gone = false;
} // namespace

// ---- Attributes ----------------------------------------------------------------------------------------------

MAttribute::MAttribute(MStringAndHashT<24> const& name, MVariant const& value)
    : m_name(ThreadNames::Key(name)), m_value(value)
{
  KeepHash();
}

MAttribute::MAttribute(MStringAndHashT<24> const& name, MVariant&& value)
    : m_name(ThreadNames::Key(name)), m_value(std::move(value))
{
  KeepHash();
}

MAttribute::MAttribute(MAttributeName const& name, MVariant const& value) : m_name(name), m_value(value)
{
  KeepHash();
}

MAttribute::MAttribute(MAttributeName const& name, MVariant&& value) noexcept : m_name(name), m_value(std::move(value))
{
  KeepHash();
}

namespace
{
  // How many attributes ahead destruction fetches: far enough to cover a miss to memory, near enough to stay mostly
  // within the slab being walked.
  constexpr int AttributePrefetchDistance = 16;

  // The pools at their fixed addresses: every attribute and item made or destroyed passes here.
  [[gnu::always_inline]] inline MDataGlobals::AttributePoolType& Attributes() noexcept
  {
    return MDataGlobalsDetail::AttributePool.Object;
  }

  [[gnu::always_inline]] inline MDataGlobals::XmlItemPoolType& Items() noexcept
  {
    return MDataGlobalsDetail::XmlItemPool.Object;
  }
} // namespace

// ---- Items ---------------------------------------------------------------------------------------------------

MXmlItem::MXmlItem(MStringT<60> const& name) : m_name(ThreadNames::Item(name)) {}

MXmlItem::~MXmlItem()
{
  // Sub-items and attributes go in one walk; the base's own walk then finds the list empty.
  if (GetFirstSubItem() || m_attributes.GetFirst())
    DestroyContent(true);
}

void MXmlItem::ForgetCachedItemsWithin(MXmlItem const& removed, bool removedStays) noexcept
{
  MXmlItem* start = removedStays ? this : GetParent();
  for (MXmlItem* item = start; item; item = item->GetParent())
  {
    MXmlItem const* cached = item->m_subItemCache;
    if (cached && cached->IsWithin(removed) && !(removedStays && cached == &removed))
      item->m_subItemCache = nullptr;
  }
}

void MXmlItem::Clear() noexcept
{
  ForgetCachedItemsWithin(*this, true);
  DestroyContent(true);
  m_value.Clear();
  m_attributeCache = nullptr;
  m_subItemCache = nullptr;
  m_markers = 0;
}

// ---- Copies --------------------------------------------------------------------------------------------------

namespace
{
  // Deletes a new item through its pooled operator delete when filling it throws.
  struct DeleteItem
  {
    void operator()(MXmlItem* item) const noexcept { delete item; }
  };
  using NewItem = std::unique_ptr<MXmlItem, DeleteItem>;

  // The next item after item in a depth-first walk of root's subtree, or null when the walk is over. The tree's
  // links are the walk's only state, so any depth is fine.
  MXmlItem* NextInTree(MXmlItem const* item, MXmlItem const* root) noexcept
  {
    if (MXmlItem* child = item->GetFirstSubItem())
      return child;
    while (item != root)
    {
      if (MXmlItem* next = item->GetNext())
        return next;
      item = item->GetParent();
    }
    return nullptr;
  }
} // namespace

bool MXmlItem::IsWithin(MXmlItem const& other) const noexcept
{
  for (MXmlItem const* item = this; item; item = item->GetParent())
    if (item == &other)
      return true;
  return false;
}

void MXmlItem::CopyAttributesFrom(MXmlItem const& other)
{
  for (MAttribute const* attribute = other.m_attributes.GetFirst(); attribute; attribute = attribute->GetNext())
    LinkAttribute(new MAttribute(attribute->GetSharedName(), attribute->GetValue()), false);
}

MXmlItem* MXmlItem::NewShallowCopy(MXmlItem const& original)
{
  NewItem item(new MXmlItem(original.m_name));
  item->m_value = original.m_value;
  item->CopyAttributesFrom(original);
  return item.release();
}

MXmlItem& MXmlItem::operator=(MXmlItem const& other)
{
  if (this == &other)
    return *this;
  // Clearing would free other when it lies below this item, and copying into this item while walking other would
  // never end when this item lies below other: then other is copied aside first.
  if (IsWithin(other) || other.IsWithin(*this))
  {
    MXmlItem aside;
    aside = other;
    Clear();
    MoveContentFrom(aside);
    return *this;
  }
  Clear();
  m_name = other.m_name;
  m_value = other.m_value;
  CopyAttributesFrom(other);
  DuplicateHierarchy(other, GetParent());
  return *this;
}

void MXmlItem::MoveContentFrom(MXmlItem& source) noexcept
{
  m_name = std::move(source.m_name);
  m_value = std::move(source.m_value);
  if (MAttribute const* first = source.m_attributes.GetFirst())
  {
    // This item is empty: the run and its mask come along as they are.
    if (!m_attributes.GetFirst())
    {
      m_attributesInRun = source.m_attributesInRun;
      m_attributeEnds = source.m_attributeEnds;
    }
    else
      JoinRun(first, source.m_attributes.GetCount(), true);
    m_attributes.AppendAll(source.m_attributes);
  }
  TakeSubItemsFrom(source);
}

MXmlItem& MXmlItem::operator+=(MXmlItem const& other)
{
  for (MAttribute const* attribute = other.m_attributes.GetFirst(); attribute; attribute = attribute->GetNext())
    SetAttribute(*attribute);
  DuplicateHierarchy(other, GetParent());
  return *this;
}

namespace
{
  using AttributeReleaser = MDataGlobals::AttributePoolType::Releaser;
  using ItemReleaser = MDataGlobals::XmlItemPoolType::Releaser;

  using MXmlItemDetail::Follows;

  // The attribute index places behind first in its run.
  template<class Attribute>
  [[gnu::always_inline]] inline Attribute* AttributeAt(Attribute* first, int index) noexcept
  {
    using Byte = std::conditional_t<std::is_const_v<Attribute>, char const, char>;
    return reinterpret_cast<Attribute*>(reinterpret_cast<Byte*>(first) + std::size_t(index) * sizeof(MAttribute));
  }

  // A large tree's destruction waits on memory: each attribute is read for its link and for what it must release.
  // Attributes are carved from slabs in address order, so those a few steps ahead mostly lie just behind this one:
  // fetching them early lets the loads overlap. Attributes that lie one after another go back as one range, as a
  // run's do: released one by one they would be handed out again last first, and the next tree's attributes would
  // lie scattered, never in a run. The list is left as it was: its owner forgets it or goes.
  [[gnu::always_inline]] inline void DestroyAttributes(MAttribute* attribute, AttributeReleaser& released) noexcept
  {
    MAttribute* piece = attribute;
    int count = 0;
    while (attribute)
    {
      MAttribute* next = attribute->GetNext();
      __builtin_prefetch(reinterpret_cast<char const*>(attribute) + AttributePrefetchDistance * sizeof(MAttribute));
      attribute->~MAttribute();
      ++count;
      if (!next || !Follows(attribute, next))
      {
        released.ReleaseRange(piece, count);
        piece = next;
        count = 0;
      }
      attribute = next;
    }
  }
} // namespace

void MXmlItem::JoinRun(MAttribute const* first, int count, bool filledLater) noexcept
{
  int index = 0;
  unsigned ends = 0;
  if (MAttribute const* last = m_attributes.GetLast())
  {
    if (!m_attributesInRun || !Follows(last, first))
    {
      m_attributesInRun = false;
      return;
    }
    index = m_attributes.GetCount();
    ends = m_attributeEnds;
  }
  TakeRun(first, count, filledLater, index, ends);
}

void MXmlItem::LinkAttribute(MAttribute* attribute, bool filledLater) noexcept
{
  JoinRun(attribute, 1, filledLater);
  m_attributes.Append(attribute);
}

void MXmlItem::NoteChanged(MAttribute const* attribute) noexcept
{
  if (!m_attributesInRun)
    return;
  std::size_t index = std::size_t(reinterpret_cast<char const*>(attribute) -
                                  reinterpret_cast<char const*>(m_attributes.GetFirst())) / sizeof(MAttribute);
  if (index < std::size_t(RunMaskBits))
    m_attributeEnds |= 1u << index;
}

namespace
{
  // The runs of a tree's items on their way out. A large tree's destruction waits on memory for the attributes that
  // hold something and for what they hold (a text's block, mostly): each run goes through three steps some items
  // apart, so that the loads of several items overlap. Its holders are fetched when the walk reaches its item, what
  // they hold Delay items later, and they end and the run goes back to the pool Delay items after that, in the
  // order the runs came, so that neighbouring runs still join into one range of the pool.
  class RunsOnTheirWay
  {
  public:
    explicit RunsOnTheirWay(AttributeReleaser& released) noexcept : m_released(released) {}
    RunsOnTheirWay(RunsOnTheirWay const&) = delete;
    RunsOnTheirWay& operator=(RunsOnTheirWay const&) = delete;

    // count attributes from first, ends marking the holders among the first RunMaskBits.
    [[gnu::always_inline]] void Add(MAttribute* first, int count, unsigned ends) noexcept
    {
      Push(Run{first, count, ends, false});
      for (; ends; ends &= ends - 1)
      {
        char const* attribute = reinterpret_cast<char const*>(AttributeAt(first, __builtin_ctz(ends)));
        // The name, the kind and the text's mode and block lie in bytes 8 to 40 of an attribute.
        __builtin_prefetch(attribute + 8);
        __builtin_prefetch(attribute + 39);
      }
    }

    // count attributes from first that are not one run: each is read for its link when they end, so they are
    // fetched now. They mostly lie one after another all the same (the list of an item whose attributes reach
    // into another slab, the usual case, breaks once), so the bytes behind first are what is fetched.
    [[gnu::always_inline]] void AddScattered(MAttribute* first, int count) noexcept
    {
      Push(Run{first, count, 0, true});
      char const* begin = reinterpret_cast<char const*>(first);
      int lines = int((std::size_t(count < ScatteredAhead ? count : ScatteredAhead) * sizeof(MAttribute) + 63) / 64);
      for (int line = 0; line < lines; ++line)
        __builtin_prefetch(begin + 64 * line);
    }

    // Ends the runs still on their way.
    void Finish() noexcept
    {
      unsigned from = m_added > 2 * Delay ? m_added - 2 * Delay : 0;
      for (unsigned k = from; k < m_added; ++k)
      {
        if (k + Delay >= m_added)
          Reach(m_runs[k % Slots]);
        End(m_runs[k % Slots]);
      }
      m_added = 0;
    }

  private:
    static constexpr unsigned Delay = 4;
    static constexpr unsigned Slots = 2 * Delay;
    // Attributes of a scattered list fetched ahead at most.
    static constexpr int ScatteredAhead = 24;

    struct Run
    {
      MAttribute* First;
      int Count;
      unsigned Ends;
      bool Scattered; // a list, not a run: its attributes end one by one
    };

    // The slot of the run 2 * Delay before this one ends first, the one Delay before is reached.
    [[gnu::always_inline]] void Push(Run const& run) noexcept
    {
      if (m_added >= 2 * Delay)
        End(m_runs[m_added % Slots]);
      if (m_added >= Delay)
        Reach(m_runs[(m_added - Delay) % Slots]);
      m_runs[m_added % Slots] = run;
      ++m_added;
    }

    static void Reach(Run const& run) noexcept
    {
      for (unsigned ends = run.Ends; ends; ends &= ends - 1)
        AttributeAt(run.First, __builtin_ctz(ends))->PrefetchStorage();
    }

    void End(Run const& run) noexcept
    {
      if (run.Scattered)
      {
        DestroyAttributes(run.First, m_released);
        return;
      }
      for (unsigned ends = run.Ends; ends; ends &= ends - 1)
        AttributeAt(run.First, __builtin_ctz(ends))->~MAttribute();
      for (int i = MXmlItemDetail::RunMaskBits; i < run.Count; ++i)
        AttributeAt(run.First, i)->~MAttribute();
      m_released.ReleaseRange(run.First, run.Count);
    }

    AttributeReleaser& m_released;
    Run m_runs[Slots] = {};
    unsigned m_added = 0;
  };
} // namespace

// Flattened: the pools' common paths and the ends of names, values and attributes inline into the walk.
[[gnu::flatten]] void MXmlItem::DestroyContent(bool attributesToo) noexcept
{
  // One walk for the whole tree, so that the objects of neighbouring items join one run of releases. Each item's
  // attributes go when the walk reaches it, so that they go back in the order the readers took them, and the runs of
  // neighbouring items join into one range of the pool.
  AttributeReleaser attributes(Attributes());
  ItemReleaser items(Items());
  RunsOnTheirWay runs(attributes);
  auto endAttributes = [&](MXmlItem* item) noexcept {
    MAttribute* first = item->m_attributes.GetFirst();
    if (!first)
      return;
    if (item->m_attributesInRun)
      runs.Add(first, item->m_attributes.GetCount(), item->m_attributeEnds);
    else
      runs.AddScattered(first, item->m_attributes.GetCount());
  };
  if (attributesToo)
  {
    endAttributes(this);
    m_attributes.ForgetAll();
    m_attributeCache = nullptr;
  }
  // The item's list still names its attributes, which are gone or on their way: destroy reads no more than the name
  // and the value.
  DestroySubItems(endAttributes, [&](MXmlItem* item) noexcept {
    // With its attributes gone and its sub-items gone before it, all the item's destructor would still do is end the
    // name and the value (the rest is empty lists and plain fields): those end here and the memory goes back.
    item->m_value.~MVariant();
    item->m_name.~MItemName();
    // As a range: items go in the order they were made, sub-items before their parent, which lies just before
    // them, so the ranges join and the next tree's items are handed out in address order again.
    items.ReleaseRange(item, 1);
  });
  runs.Finish();
}

namespace
{
  // The plain walk from the first attribute whose hash matches on. Out of line: the walk up to there holds no
  // frame for the compare.
  [[gnu::noinline]] MAttribute const* FirstMatchFrom(MAttribute const* attribute,
                                                     MStringAndHashT<24> const& name) noexcept
  {
    unsigned const hash = name.GetHash();
    for (; attribute; attribute = attribute->GetNext())
      if (attribute->GetNameHash() == hash && attribute->GetName() == name)
        return attribute;
    return nullptr;
  }
} // namespace

MAttribute const* MXmlItem::FindAttribute(MStringAndHashT<24> const& name) const noexcept
{
  unsigned const hash = name.GetHash();
  MAttribute const* first = m_attributes.GetFirst();
  if (m_attributesInRun)
  {
    // A run lies in list order at known places: the hashes load without waiting on each link. It is linked in the
    // same order, so the walk goes on from the first hash match as it would from the start.
    int const count = m_attributes.GetCount();
    for (int i = 0; i < count; ++i)
      if (AttributeAt(first, i)->GetNameHash() == hash)
        return FirstMatchFrom(AttributeAt(first, i), name);
    return nullptr;
  }
  for (MAttribute const* attribute = first; attribute; attribute = attribute->GetNext())
    if (attribute->GetNameHash() == hash)
      return FirstMatchFrom(attribute, name);
  return nullptr;
}

MAttribute* MXmlItem::FindAttribute(MStringAndHashT<24> const& name) noexcept
{
  return const_cast<MAttribute*>(std::as_const(*this).FindAttribute(name));
}

void MXmlItem::SetAttribute(MStringAndHashT<24> const& name, MVariant const& value)
{
  if (MAttribute* attribute = FindAttribute(name))
  {
    attribute->GetValue() = value;
    NoteChanged(attribute);
  }
  else
    // A constructor that throws hands the object back to the pool before anything is linked.
    LinkAttribute(new MAttribute(name, value), false);
}

void MXmlItem::AppendAttribute(MStringAndHashT<24> const& name, MVariant&& value)
{
  LinkAttribute(new MAttribute(name, std::move(value)), false);
}

MVariant& MXmlItem::AppendAttribute(MStringAndHashT<24> const& name)
{
  MAttribute* attribute = new MAttribute(name, MVariant());
  LinkAttribute(attribute, true);
  return attribute->GetValue();
}

MVariant& MXmlItem::AppendAttribute(MAttributeName const& name)
{
  MAttribute* attribute = new MAttribute(name);
  LinkAttribute(attribute, true);
  return attribute->GetValue();
}

void MXmlItem::SetAttribute(MAttribute const& source)
{
  if (MAttribute* attribute = FindAttribute(source.GetName()))
  {
    attribute->GetValue() = source.GetValue();
    NoteChanged(attribute);
  }
  else
    LinkAttribute(new MAttribute(source.GetSharedName(), source.GetValue()), false);
}

bool MXmlItem::HasAttribute(MStringAndHashT<24> const& name) const
{
  m_attributeCache = FindAttribute(name);
  return m_attributeCache != nullptr;
}

MVariant const& MXmlItem::GetAttribute() const
{
  if (!m_attributeCache)
    throw MException(
        MString(),
        MString("There is no attribute in the cache. Previous call to HasAttribute probably did not succeed."), 0);
  return m_attributeCache->GetValue();
}

MVariant const& MXmlItem::GetExistingAttribute(MStringAndHashT<24> const& name) const
{
  if (!HasAttribute(name))
    throw MException(MString(), MString::Format("Could not find required attribute ({0}).").arg(name.GetString()), 0);
  return m_attributeCache->GetValue();
}

MStringT<60> MXmlItem::GetAttribute(MStringAndHashT<24> const& name, MStringT<60> const& fallback) const
{
  if (!HasAttribute(name))
    return fallback;
  return m_attributeCache->GetValue().GetString();
}

void MXmlItem::DeleteAttribute(MStringAndHashT<24> const& name)
{
  if (MAttribute* attribute = FindAttribute(name))
  {
    if (m_attributeCache == attribute)
      m_attributeCache = nullptr;
    // The run has a hole now.
    m_attributesInRun = false;
    m_attributes.Delete(attribute, 0);
  }
}

// ---- Value ---------------------------------------------------------------------------------------------------

void MXmlItem::SetValue(void const* data, long long length, char compress)
{
  if (length > 0)
    m_value.SetBuffer(data, length, compress);
  else
    m_value.Clear();
}

long long MXmlItem::GetValue(MStream& stream, char decompress) const
{
  if (m_value.IsEmpty())
    return 0;
  long long written;
  if (m_value.IsCompressed() && !decompress)
  {
    // The variant always inflates a compressed buffer; the stored bytes are asked for here.
    MBuffer const* buffer = m_value.GetBufferObject();
    written = buffer->GetSize();
    stream.Write(buffer->GetData(), written);
  }
  else
    written = m_value.GetBuffer(stream, decompress, 1, LLONG_MAX);
  try
  {
    stream.Seek(0, MStream::FromStart);
  }
  catch (MException const&)
  {
    // A stream that cannot seek still received every byte.
  }
  return written;
}

int MXmlItem::GetValue(void* target, int length, char decompress, int mode) const
{
  if (length <= 0)
    return 0;
  if (m_value.IsEmpty())
  {
    if (mode != 0)
      std::memset(target, 0, std::size_t(length));
    return 0;
  }
  MMemoryStream bytes;
  if (m_value.IsCompressed() && !decompress)
  {
    MBuffer const* buffer = m_value.GetBufferObject();
    long long n = buffer->GetSize() < length ? buffer->GetSize() : length;
    bytes.Write(buffer->GetData(), n);
  }
  else
    m_value.GetBuffer(bytes, decompress, 1, length);
  int copied = int(bytes.GetSize() < length ? bytes.GetSize() : length);
  if (copied < length && mode == 0)
    throw MException(MString(), MString("Value doesn't have correct format."), 0);
  if (copied > 0)
    std::memcpy(target, bytes.GetData(), std::size_t(copied));
  if (copied < length && mode != 1)
    std::memset(static_cast<unsigned char*>(target) + copied, 0, std::size_t(length - copied));
  return copied;
}

// ---- Sub-items -----------------------------------------------------------------------------------------------

namespace
{
  // The folded code of a name's first character; 0 for the empty name, which gets no quick answer.
  [[gnu::always_inline]] inline unsigned LeadCode(MStringT<60> const& name) noexcept
  {
    MStringDetail::View const view = name.GetView();
    return view.Length > 0 ? MStringDetail::ComparisonCode<false>(view.At(0)) : 0;
  }

  // Names whose first characters differ after folding are unequal, as the full compare finds at once: most
  // sub-items are told apart so without its call.
  [[gnu::always_inline]] inline bool SameName(MStringT<60> const& name, MStringT<60> const& wanted,
                                              unsigned lead) noexcept
  {
    MStringDetail::View const view = name.GetView();
    if (lead != 0 && view.Length > 0 && MStringDetail::ComparisonCode<false>(view.At(0)) != lead)
      return false;
    // Equal code units are equal after folding too (the usual hit: a name looked up as it was stored).
    return MStringDetail::SameCodeUnits(view, wanted.GetView()) || name == wanted;
  }
} // namespace

MXmlItem* MXmlItem::FindSubItem(MStringT<60> const& name) const noexcept
{
  unsigned const lead = LeadCode(name);
  for (MXmlItem* item = GetFirstSubItem(); item; item = item->GetNext())
    if (SameName(item->m_name.Get(), name, lead))
      return item;
  return nullptr;
}

MXmlItem* MXmlItem::GetSubItem(MStringT<60> const& name)
{
  if (MXmlItem* item = FindSubItem(name))
    return item;
  return AddSubItem(name);
}

MXmlItem* MXmlItem::AddSubItem(MStringT<60> const& name)
{
  MXmlItem* item = new MXmlItem(name);
  LinkSubItem(item);
  return item;
}

bool MXmlItem::HasSubItem(MStringT<60> const& name) const
{
  m_subItemCache = FindSubItem(name);
  return m_subItemCache != nullptr;
}

MXmlItem* MXmlItem::GetSubItem() const
{
  if (!m_subItemCache)
    throw MException(MString(),
                     MString("There is no subitem in the cache. Previous call to HasSubItem probably did not succeed."),
                     0);
  return m_subItemCache;
}

MXmlItem* MXmlItem::GetExistingSubItem(MStringT<60> const& name) const
{
  return FindSubItem(name);
}

MXmlItem* MXmlItem::GetExistingSubItemOrException(MStringT<60> const& name) const
{
  if (MXmlItem* item = FindSubItem(name))
    return item;
  throw MException(MString(), MString::Format("Could not find required subitem ({0}).").arg(name), 0);
}

void MXmlItem::UnlinkSubItem(MXmlItem* item) noexcept
{
  item->ForgetCachedItemsWithin(*item, false);
  UnlinkFromList(item);
}

void MXmlItem::DeleteAllSubItems() noexcept
{
  ForgetCachedItemsWithin(*this, true);
  DestroyContent(false);
  m_subItemCache = nullptr;
}

void MXmlItem::DeleteSubItems(MStringT<60> const& name) noexcept
{
  unsigned const lead = LeadCode(name);
  MXmlItem* item = GetFirstSubItem();
  while (item)
  {
    MXmlItem* next = item->GetNext();
    if (SameName(item->m_name.Get(), name, lead))
    {
      UnlinkSubItem(item);
      delete item;
    }
    item = next;
  }
}

bool MXmlItem::HasSubItemRecursive(MStringT<60> const& name) const
{
  MXmlItem const* item = GetFirstSubItem();
  while (item)
  {
    if (item->m_name.Get() == name)
    {
      // Every item on the path down to the hit remembers it.
      MXmlItem* hit = const_cast<MXmlItem*>(item);
      for (MXmlItem const* above = item->GetParent(); above; above = above->GetParent())
      {
        above->m_subItemCache = hit;
        if (above == this)
          break;
      }
      return true;
    }
    // Searched without a hit unless the hit lies below it, when the path overwrites this.
    item->m_subItemCache = nullptr;
    item = NextInTree(item, this);
  }
  m_subItemCache = nullptr;
  return false;
}

MXmlItem* MXmlItem::GetExistingSubItem(MStringT<60> const& name, MStringT<60> const& attributeName,
                                       MVariant const& value) const
{
  MStringAndHashT<24> key(attributeName);
  for (MXmlItem* item = GetFirstSubItem(); item; item = item->GetNext())
  {
    if (!(item->m_name.Get() == name))
      continue;
    MAttribute const* attribute = std::as_const(*item).FindAttribute(key);
    item->m_attributeCache = attribute;
    if (attribute && attribute->GetValue().Compare(value) == 0)
      return item;
  }
  return nullptr;
}

MXmlItem* MXmlItem::GetSubItem(MStringT<60> const& name, MStringT<60> const& attributeName, MVariant const& value)
{
  if (MXmlItem* item = GetExistingSubItem(name, attributeName, value))
    return item;
  NewItem item(new MXmlItem(name));
  item->SetAttribute(MStringAndHashT<24>(attributeName), value);
  MXmlItem* added = item.release();
  LinkSubItem(added);
  return added;
}

MXmlItem* MXmlItem::GetExistingSubItemWithValue(MStringT<60> const& name, MStringT<60> const& text) const
{
  MVariant wanted(text);
  for (MXmlItem* item = GetFirstSubItem(); item; item = item->GetNext())
    if (item->m_name.Get() == name && item->m_value.Compare(wanted) == 0)
      return item;
  return nullptr;
}

int MXmlItem::GetSubItemCountRecursive(MStringT<60> const& name) const
{
  int count = 0;
  for (MXmlItem const* item = GetFirstSubItem(); item; item = NextInTree(item, this))
    if (item->m_name.Get() == name)
      ++count;
  return count;
}

int MXmlItem::GetSubItemCountRecursiveSearch(MStringT<60> const& name, MStringT<60> const& attributeA,
                                             MStringT<60> const& attributeB, MKeywordFilter const& filter) const
{
  MStringAndHashT<24> keyA(attributeA);
  MStringAndHashT<24> keyB(attributeB);
  int count = 0;
  for (MXmlItem const* item = GetFirstSubItem(); item; item = NextInTree(item, this))
  {
    if (!(item->m_name.Get() == name))
      continue;
    MStringT<60> text = item->GetAttribute(keyA, MStringT<60>());
    text << MStringT<60>(" ") << item->GetAttribute(keyB, MStringT<60>());
    if (filter.Is(text))
      ++count;
  }
  return count;
}

void MXmlItem::SortByAttribute(MStringT<60> const& attributeName)
{
  BubbleSort(MXmlItemComparatorByAttribute(attributeName));
}

namespace
{
  // Steps 1 to 4 of the deep comparison for one pair of items; the sub-items follow in the walk.
  int CompareOneItem(MXmlItem const& mine, MXmlItem const& other)
  {
    if (mine.GetAttributeCount() != other.GetAttributeCount() || mine.GetSubItemCount() != other.GetSubItemCount())
      return 1;
    if (int result = MStringT<60>::CompareStrings(mine.GetName(), 0, other.GetName(), 0, INT_MAX))
      return result;
    if (int result = mine.GetValue().Compare(other.GetValue()))
      return result;
    for (MAttribute const* attribute = other.GetAttributes().GetFirst(); attribute; attribute = attribute->GetNext())
    {
      if (!mine.HasAttribute(attribute->GetName()))
        return 1;
      if (int result = attribute->GetValue().Compare(mine.GetAttribute()))
        return result;
    }
    return 0;
  }
} // namespace

int MXmlItem::CompareTheEntireXML(MXmlItem const& other) const
{
  // Both trees are walked in step: equal sub-item counts at every pair keep the two walks on matching items.
  MXmlItem const* mine = this;
  MXmlItem const* theirs = &other;
  while (mine)
  {
    if (int result = CompareOneItem(*mine, *theirs))
      return result;
    if (mine->GetFirstSubItem())
    {
      mine = mine->GetFirstSubItem();
      theirs = theirs->GetFirstSubItem();
      continue;
    }
    while (mine != this && !mine->GetNext())
    {
      mine = mine->GetParent();
      theirs = theirs->GetParent();
    }
    if (mine == this)
      break;
    mine = mine->GetNext();
    theirs = theirs->GetNext();
  }
  return 0;
}

namespace
{
  bool Coin() noexcept
  {
    return (MRand::Global.Next() & 1u) != 0;
  }
  unsigned Choice() noexcept
  {
    return MRand::Global.Next() & 7u;
  }
  bool OneInThree() noexcept
  {
    return MRand::Global.Next() % 3u == 0;
  }
} // namespace

void MXmlItem::RandomMerge(MXmlItem& other, char recurse)
{
  if (IsWithin(other) || other.IsWithin(*this))
    throw MException(MString(), MString("Cannot merge an item with its own tree."), 0);

  if (Coin())
    m_value = other.m_value;

  MXmlItem* current = GetFirstSubItem();
  while (current)
  {
    MXmlItem* following = current->GetNext();
    bool twinFollows = following && following->m_name.Get() == current->m_name.Get();
    MXmlItem* source = other.FindSubItem(current->m_name.Get());
    if (!source)
    {
      current = following;
      continue;
    }
    unsigned k = Choice();
    bool deleted = false;
    if (k == 1)
      *current = *source;
    else if (k == 2 && twinFollows)
    {
      if (Coin())
      {
        UnlinkSubItem(current);
        delete current;
        deleted = true;
      }
      else
      {
        NewItem copy(NewShallowCopy(*source));
        copy->DuplicateHierarchy(*source, nullptr);
        LinkSubItem(copy.release());
      }
    }
    else if (k != 0 && recurse)
      current->RandomMerge(*source, 1);
    other.UnlinkSubItem(source);
    delete source;
    // The next sibling is read only now: a copy appended above may have become it.
    current = deleted ? following : current->GetNext();
  }

  for (MXmlItem* rest = other.GetFirstSubItem(); rest; rest = rest->GetNext())
    if (Coin())
      LinkSubItem(NewShallowCopy(*rest));

  for (MAttribute const* attribute = other.m_attributes.GetFirst(); attribute; attribute = attribute->GetNext())
    if (OneInThree())
      SetAttribute(*attribute);
}

// ---- Comparators ---------------------------------------------------------------------------------------------

int MXmlItemComparatorByAttribute::Compare(MXmlItem const& a, MXmlItem const& b) const
{
  return MStringT<60>::CompareStrings(a.GetAttribute(m_name, MStringT<60>()), 0, b.GetAttribute(m_name, MStringT<60>()),
                                      0, INT_MAX);
}

int MXmlItemComparatorByName::Compare(MXmlItem const& a, MXmlItem const& b) const noexcept
{
  return MStringT<60>::CompareStrings(a.GetName(), 0, b.GetName(), 0, INT_MAX);
}

// ---- Iterators -----------------------------------------------------------------------------------------------

void MXmlItem::IteratorName::Reset(MXmlItem& parent, MStringT<60> const& name) noexcept
{
  m_parent = &parent;
  m_current = nullptr;
  m_name = name;
  m_started = false;
}

bool MXmlItem::IteratorName::operator++()
{
  if (!m_parent)
    return false;
  MXmlItem* item = m_started ? (m_current ? m_current->GetNext() : nullptr) : m_parent->GetFirstSubItem();
  m_started = true;
  unsigned const lead = LeadCode(m_name);
  while (item && !SameName(item->m_name.Get(), m_name, lead))
    item = item->GetNext();
  m_current = item;
  return item != nullptr;
}

void MXmlItem::IteratorPrefix::Reset(MXmlItem& parent, MStringT<60> const& prefix) noexcept
{
  m_parent = &parent;
  m_current = nullptr;
  m_prefix = prefix;
  m_started = false;
}

bool MXmlItem::IteratorPrefix::operator++()
{
  if (!m_parent)
    return false;
  MXmlItem* item = m_started ? (m_current ? m_current->GetNext() : nullptr) : m_parent->GetFirstSubItem();
  m_started = true;
  int length = m_prefix.GetLength();
  while (item && MStringT<60>::CompareStrings(item->m_name.Get(), 0, m_prefix, 0, length) != 0)
    item = item->GetNext();
  m_current = item;
  return item != nullptr;
}

void MXmlItem::IteratorRecursive::Reset(MXmlItem& item) noexcept
{
  m_root = &item;
  m_current = nullptr;
  m_depth = 0;
  m_started = false;
}

bool MXmlItem::IteratorRecursive::operator++() noexcept
{
  if (!m_root)
    return false;
  if (!m_started)
  {
    m_started = true;
    m_current = m_root;
    return true;
  }
  if (!m_current)
    return false;
  if (MXmlItem* child = m_current->GetFirstSubItem())
  {
    m_current = child;
    ++m_depth;
    return true;
  }
  MXmlItem* item = m_current;
  while (item != m_root)
  {
    if (MXmlItem* next = item->GetNext())
    {
      m_current = next;
      return true;
    }
    item = item->GetParent();
    --m_depth;
  }
  m_current = nullptr;
  m_depth = 0;
  return false;
}
