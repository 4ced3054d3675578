#pragma once

// MSharedNameT: the name of an XML item or attribute as a handle to one immutable, reference-counted node, so that
// the thousands of items and attributes of a stored tree that carry the same few names hold one copy of each name
// and copying a tree copies a pointer per name.
//
// A node is never changed while it is shared: Set gives the handle a new node (copy-on-write) unless this handle is
// its only owner, which may reuse it in place. The empty name is one static node that is never counted, so empty
// names (every new item) allocate nothing.
// Threads: handles sharing a node may be copied and destroyed on different threads at once. The count is atomic:
// a new reference is counted relaxed (it is made from a reference its thread already holds), a release is
// acquire-release so that the thread that frees a node sees every use of it by the other owners. One handle is
// used by one thread at a time.

#include "kernel/MString.h"
#include "kernel/MStringAndHash.h"

#include <atomic>
#include <cstddef>
#include <new>
#include <utility>

namespace MSharedNameDetail
{
  /// Nodes come from the data layer's thread-cached pools of name nodes (MDataGlobals), one per node size: documents
  /// of distinct names (a plug-in state stores each parameter under its own name) make and free a node per name.
  /// [any thread]
  void* AllocateNode(std::size_t size);
  void FreeNode(void* node, std::size_t size) noexcept;
}

template<class T>
class MSharedNameT
{
  struct Node
  {
    constexpr Node() noexcept = default;
    explicit Node(T const& name) : Name(name) {}

    static void* operator new(std::size_t size) { return MSharedNameDetail::AllocateNode(size); }
    static void operator delete(void* node, std::size_t size) noexcept { MSharedNameDetail::FreeNode(node, size); }

    std::atomic<int> References{1};
    T Name;
  };
  static_assert(std::atomic<int>::is_always_lock_free);

public:
  /// Bytes of a node (the pools are sized by it).
  static constexpr std::size_t NodeSize = sizeof(Node);

  /// Handles move as raw bytes: a node never points back at its handles.
  static constexpr bool Relocatable = true;

  /// The empty name (the static node; no allocation).
  MSharedNameT() noexcept : m_node(EmptyNode()) {}
  /// A handle to a new node holding a copy of name; the empty name takes the static node. Allocates otherwise.
  explicit MSharedNameT(T const& name) : m_node(NewNode(name)) {}
  /// Shares the other's node.
  MSharedNameT(MSharedNameT const& other) noexcept : m_node(other.m_node) { Acquire(m_node); }
  /// Takes the other's node; the other is left the empty name.
  MSharedNameT(MSharedNameT&& other) noexcept : m_node(std::exchange(other.m_node, EmptyNode())) {}
  ~MSharedNameT() { Release(m_node); }

  MSharedNameT& operator=(MSharedNameT const& other) noexcept
  {
    Node* node = other.m_node;
    Acquire(node); // first: other may be this handle
    Release(m_node);
    m_node = node;
    return *this;
  }
  MSharedNameT& operator=(MSharedNameT&& other) noexcept
  {
    if (this != &other)
    {
      Release(m_node);
      m_node = std::exchange(other.m_node, EmptyNode());
    }
    return *this;
  }

  /// The name; valid while this handle keeps its node.
  T const& Get() const noexcept { return m_node->Name; }

  /// Renames: the node is changed in place when this handle is its only owner, otherwise the handle takes a new
  /// node and the other owners keep the old name. name may be this handle's own name. Allocates for a new node.
  void Set(T const& name)
  {
    if (m_node != EmptyNode() && m_node->References.load(std::memory_order_acquire) == 1)
    {
      if (IsEmptyName(name))
      {
        Release(m_node);
        m_node = EmptyNode();
      }
      else
        m_node->Name = name;
      return;
    }
    Node* node = NewNode(name); // before the release: name may live in the old node
    Release(m_node);
    m_node = node;
  }

  /// Whether both handles hold the same node (the same name, without a comparison).
  bool SharesNodeWith(MSharedNameT const& other) const noexcept { return m_node == other.m_node; }
  /// The number of handles on this node; 0 for the static empty node, which is not counted. For tests.
  int GetReferenceCount() const noexcept
  {
    return m_node == EmptyNode() ? 0 : m_node->References.load(std::memory_order_acquire);
  }

private:
  // Never destroyed: items in static objects may release their names after every other static has gone.
  union EmptyHolder
  {
    constexpr EmptyHolder() noexcept : node() {}
    ~EmptyHolder() {}
    Node node;
  };
  static constinit inline EmptyHolder s_empty;

  static Node* EmptyNode() noexcept { return &s_empty.node; }

  static bool IsEmptyName(MStringT<60> const& name) noexcept { return name.IsEmpty(); }
  static bool IsEmptyName(MStringAndHashT<24> const& name) noexcept { return name.GetString().IsEmpty(); }

  static Node* NewNode(T const& name) { return IsEmptyName(name) ? EmptyNode() : new Node(name); }

  static void Acquire(Node* node) noexcept
  {
    if (node != EmptyNode())
      node->References.fetch_add(1, std::memory_order_relaxed);
  }

  static void Release(Node* node) noexcept
  {
    if (node != EmptyNode() && node->References.fetch_sub(1, std::memory_order_acq_rel) == 1)
      delete node;
  }

  Node* m_node;
};

/// The shared name of an attribute: the key with its hash.
using MAttributeName = MSharedNameT<MStringAndHashT<24>>;
/// The shared name of an item.
using MItemName = MSharedNameT<MStringT<60>>;
