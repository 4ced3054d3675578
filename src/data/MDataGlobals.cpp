/*
 * Holds the data layer's shared pools, codecs and thread pool in one object built on first use,
 * and hands out references to its parts. The name nodes of MSharedNameT are allocated and freed
 * here too, and the node's size alone decides which pool serves it.
 */
#include "data/MDataGlobals.h"

#include "data/MBuffer.h"
#include "data/MEncoding.h"
#include "data/MSharedName.h"
#include "data/MXmlItem.h"
#include "kernel/MThreadPool.h"

namespace
{
  // Destroyed in reverse: the pool's threads stop first, the pools of objects go last, the name nodes (which items
  // and attributes release as they go) after them.
  struct Objects
  {
    MDataGlobals::KeyNamePoolType KeyNamePool;
    MDataGlobals::ItemNamePoolType ItemNamePool;
    MDataGlobals::AttributePoolType AttributePool;
    MDataGlobals::BufferPoolType BufferPool;
    MDataGlobals::XmlItemPoolType XmlItemPool;
    MEncoding Codecs;
    MThreadPool ThreadPool;
  };

  Objects& Get() noexcept
  {
    // A function-local static is built once even when threads race for the first call, and code
    // running during static initialisation can already use it.
    static Objects objects;
    return objects;
  }
} // namespace

MDataGlobals::KeyNamePoolType& MDataGlobals::KeyNamePool() noexcept { return Get().KeyNamePool; }
MDataGlobals::ItemNamePoolType& MDataGlobals::ItemNamePool() noexcept { return Get().ItemNamePool; }
MDataGlobals::AttributePoolType& MDataGlobals::AttributePool() noexcept { return Get().AttributePool; }
MDataGlobals::BufferPoolType& MDataGlobals::BufferPool() noexcept { return Get().BufferPool; }
MDataGlobals::XmlItemPoolType& MDataGlobals::XmlItemPool() noexcept { return Get().XmlItemPool; }
MEncoding& MDataGlobals::Codecs() noexcept { return Get().Codecs; }
MThreadPool& MDataGlobals::ThreadPool() noexcept { return Get().ThreadPool; }

// ---- Shared name nodes ---------------------------------------------------------------------------------------

static_assert(sizeof(MDataGlobals::KeyNameNode) == MAttributeName::NodeSize);
// Pools are chosen by size, so if these sizes drifted apart, name nodes would miss their pool and
// fall through to the general heap.
static_assert(sizeof(MDataGlobals::ItemNameNode) == MItemName::NodeSize);

namespace
{
  // Found once: every name a reader or a program makes passes here.
  MDataGlobals::KeyNamePoolType& KeyNames() noexcept
  {
    static MDataGlobals::KeyNamePoolType& pool = MDataGlobals::KeyNamePool();
    return pool;
  }

  MDataGlobals::ItemNamePoolType& ItemNames() noexcept
  {
    static MDataGlobals::ItemNamePoolType& pool = MDataGlobals::ItemNamePool();
    return pool;
  }
} // namespace

void* MSharedNameDetail::AllocateNode(std::size_t size)
{
  // FreeNode must test the sizes in this same order: were both node sizes equal, the first test
  // would win in both functions and a node would still return to the pool it came from.
  if (size == sizeof(MDataGlobals::KeyNameNode))
    return KeyNames().Alloc();
  if (size == sizeof(MDataGlobals::ItemNameNode))
    return ItemNames().Alloc();
  return ::operator new(size);
}

void MSharedNameDetail::FreeNode(void* node, std::size_t size) noexcept
{
  if (size == sizeof(MDataGlobals::KeyNameNode))
    KeyNames().Release(node);
  else if (size == sizeof(MDataGlobals::ItemNameNode))
    ItemNames().Release(node);
  else
    ::operator delete(node);
}
