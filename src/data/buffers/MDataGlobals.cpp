#include "data/buffers/MDataGlobals.h"

#include "data/buffers/MBuffer.h"
#include "data/codecs/MEncoding.h"
#include "data/xml/MSharedName.h"
#include "data/xml/MXmlItem.h"
#include "kernel/strings/MStringAndHash.h"
#include "kernel/system/MImmortal.h"
#include "kernel/threads/MThreadPool.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace
{
  // Items, attributes, buffers and names are released by whatever destroys them, also by static destructors that run
  // after every other static of the program has gone (a static tree made before the data layer's first use is
  // destroyed after it): the pools are constant-initialised and never destroyed.
  constinit MImmortalT<MDataGlobals::KeyNamePoolType> s_keyNamePool;
  constinit MImmortalT<MDataGlobals::ItemNamePoolType> s_itemNamePool;
  constinit MImmortalT<MDataGlobals::BufferPoolType> s_bufferPool;

  // Destroyed in reverse: the pool's threads stop first.
  struct Objects
  {
    MEncoding Codecs;
    MThreadPool ThreadPool;
    MThreadPool DeadlinePool{MThread::Priority::Critical, std::clamp(MPlatform::HardwareThreadCount() / 2, 2, 6)};
  };

  Objects& Get() noexcept
  {
    static Objects objects;
    return objects;
  }
} // namespace

constinit MImmortalT<MDataGlobals::AttributePoolType> MDataGlobalsDetail::AttributePool;
constinit MImmortalT<MDataGlobals::XmlItemPoolType> MDataGlobalsDetail::XmlItemPool;

MDataGlobals::KeyNamePoolType& MDataGlobals::KeyNamePool() noexcept { return s_keyNamePool.Object; }
MDataGlobals::ItemNamePoolType& MDataGlobals::ItemNamePool() noexcept { return s_itemNamePool.Object; }
MDataGlobals::AttributePoolType& MDataGlobals::AttributePool() noexcept { return MDataGlobalsDetail::AttributePool.Object; }
MDataGlobals::BufferPoolType& MDataGlobals::BufferPool() noexcept { return s_bufferPool.Object; }
MDataGlobals::XmlItemPoolType& MDataGlobals::XmlItemPool() noexcept { return MDataGlobalsDetail::XmlItemPool.Object; }
MEncoding& MDataGlobals::Codecs() noexcept { return Get().Codecs; }
MThreadPool& MDataGlobals::ThreadPool() noexcept { return Get().ThreadPool; }
MThreadPool& MDataGlobals::DeadlinePool() noexcept { return Get().DeadlinePool; }

// ---- Shared name nodes ---------------------------------------------------------------------------------------

static_assert(sizeof(MDataGlobals::KeyNameNode) == MAttributeName::NodeSize);
static_assert(sizeof(MDataGlobals::ItemNameNode) == MItemName::NodeSize);

void* MSharedNameDetail::AllocateNode(std::size_t size)
{
  if (size == sizeof(MDataGlobals::KeyNameNode))
    return s_keyNamePool.Object.Alloc();
  if (size == sizeof(MDataGlobals::ItemNameNode))
    return s_itemNamePool.Object.Alloc();
  return ::operator new(size);
}

void MSharedNameDetail::FreeNode(void* node, std::size_t size) noexcept
{
  if (size == sizeof(MDataGlobals::KeyNameNode))
    s_keyNamePool.Object.Release(node);
  else if (size == sizeof(MDataGlobals::ItemNameNode))
    s_itemNamePool.Object.Release(node);
  else
    ::operator delete(node);
}

// ---- Permanent name nodes ------------------------------------------------------------------------------------

namespace
{
  // One table per kind of name: open addressing over twice the budget of slots, so that a probe stays short when
  // the budget is spent. A slot goes from empty to its node once (published with release) and never changes again,
  // so lookups run without the lock; only a new name takes it. Nodes are carved from blocks that are never freed.
  // The tables are constant-initialised and never destroyed: names held by static objects may be released after
  // every other static has gone.
  template<class Node>
  struct PermanentNames
  {
    static constexpr unsigned SlotBits = 15;
    static constexpr unsigned SlotCount = 1u << SlotBits;
    static constexpr std::size_t BlockBytes = 65536;

    std::atomic<Node*> Slots[SlotCount] = {};
    std::atomic<int> Count{0};
    std::mutex Lock;
    unsigned char* Block = nullptr; // the block nodes are carved from, under the lock
    std::size_t Left = 0;
  };

  // Exact: code unit by code unit, whatever the storage width, so a narrow and a wide text of one name are one name.
  unsigned HashOf(MStringDetail::View name) noexcept
  {
    unsigned hash = 2166136261u ^ unsigned(name.Length);
    for (int i = 0; i < name.Length; ++i)
      hash = (hash ^ name.At(i)) * 16777619u;
    return hash;
  }

  MStringDetail::View TextOf(MStringT<60> const& name) noexcept { return name.GetView(); }
  MStringDetail::View TextOf(MStringAndHashT<24> const& name) noexcept { return name.GetString().GetView(); }

  // A copy of the characters in the name's own storage: never a literal of a module that may be unloaded, never a
  // heap block other strings share.
  template<class T>
  T OwnCopy(MStringDetail::View name)
  {
    MStringT<60> text = name.Wide ? MStringT<60>(name.Chars(), name.Length) : MStringT<60>();
    if (!name.Wide)
      text.AppendString(reinterpret_cast<char const*>(name.Bytes()), name.Length);
    return T(text);
  }
} // namespace

namespace
{
  template<class Node>
  constinit MImmortalT<PermanentNames<Node>> s_permanent;
} // namespace

template<class T>
typename MSharedNameT<T>::Node* MSharedNameT<T>::FindPermanent(MStringDetail::View name)
{
  using Table = PermanentNames<Node>;
  Table& table = s_permanent<Node>.Object;
  unsigned const first = (HashOf(name) * 0x9E3779B1u) >> (32 - Table::SlotBits);
  unsigned index = first;
  for (;; index = (index + 1) & (Table::SlotCount - 1))
  {
    Node* node = table.Slots[index].load(std::memory_order_acquire);
    if (!node)
      break;
    if (MSharedNameDetail::SameName(TextOf(node->Name), name))
      return node;
  }
  if (table.Count.load(std::memory_order_relaxed) >= PermanentBudget)
    return nullptr;

  std::lock_guard<std::mutex> hold(table.Lock);
  // Another thread may have filled this slot, or the ones after it, since the look-up.
  for (;; index = (index + 1) & (Table::SlotCount - 1))
  {
    Node* node = table.Slots[index].load(std::memory_order_relaxed);
    if (!node)
      break;
    if (MSharedNameDetail::SameName(TextOf(node->Name), name))
      return node;
  }
  int const count = table.Count.load(std::memory_order_relaxed);
  if (count >= PermanentBudget)
    return nullptr;
  if (table.Left < sizeof(Node))
  {
    table.Block = static_cast<unsigned char*>(::operator new(Table::BlockBytes));
    table.Left = Table::BlockBytes;
  }
  static_assert(sizeof(Node) % alignof(Node) == 0 && alignof(Node) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  Node* node = ::new (table.Block) Node(OwnCopy<T>(name), MSharedNameDetail::Permanent);
  table.Block += sizeof(Node);
  table.Left -= sizeof(Node);
  table.Slots[index].store(node, std::memory_order_release);
  table.Count.store(count + 1, std::memory_order_relaxed);
  return node;
}

template<class T>
int MSharedNameT<T>::GetPermanentCount() noexcept
{
  return s_permanent<Node>.Object.Count.load(std::memory_order_relaxed);
}

template MSharedNameT<MStringAndHashT<24>>::Node* MSharedNameT<MStringAndHashT<24>>::FindPermanent(
    MStringDetail::View);
template MSharedNameT<MStringT<60>>::Node* MSharedNameT<MStringT<60>>::FindPermanent(MStringDetail::View);
template int MSharedNameT<MStringAndHashT<24>>::GetPermanentCount() noexcept;
template int MSharedNameT<MStringT<60>>::GetPermanentCount() noexcept;
