#pragma once

// MSharedNameT: the name of an XML item or attribute as a handle to one immutable node, so that the thousands of
// items and attributes of a stored tree that carry the same few names hold one copy of each name and copying a tree
// copies a pointer per name.
//
// A node is permanent or counted. Permanent nodes come from a bounded table of names, one node per distinct short
// name, shared by every tree on every thread and never freed: the readers' name caches and the slots of trees built
// from strings hand them out, so copying and releasing a handle to one takes no atomic operation (a locked
// operation waits for the store buffer, which a load fills with first stores into new items and attributes). The
// empty name is a permanent static node, so empty names (every new item) allocate nothing. Past the table's budget,
// and for names made by the constructor or by Set, nodes are counted and go with their last holder, so documents of
// distinct names cannot grow memory without bound.
// A node is never changed while it is shared, and a permanent one never: Set gives the handle a new node
// (copy-on-write) unless this handle is the only owner of a counted node, which may reuse it in place.
// Threads: handles sharing a node may be copied and destroyed on different threads at once. A permanent node's count
// holds a negative mark that is only read. A counted node's count is atomic: a new reference is counted relaxed (it
// is made from a reference its thread already holds), a release is acquire-release so that the thread that frees a
// node sees every use of it by the other owners. The table is read without a lock (a slot, once published with
// release, never changes) and filled under its lock. One handle is used by one thread at a time.

#include "kernel/strings/MString.h"
#include "kernel/strings/MStringAndHash.h"
#include "kernel/system/MImmortal.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace MSharedNameDetail
{
  /// Nodes come from the data layer's thread-cached pools of name nodes (MDataGlobals), one per node size: documents
  /// of distinct names (a plug-in state stores each parameter under its own name) make and free a node per name.
  /// [any thread]
  void* AllocateNode(std::size_t size);
  void FreeNode(void* node, std::size_t size) noexcept;

  /// The count of a permanent node: never written, below every count of a counted node.
  inline constexpr int Permanent = -(1 << 30);

  /// Whether two texts are one name: code unit by code unit, whatever their storage width ("Gain" and "gain" are two
  /// names, though equal attribute keys).
  inline bool SameName(MStringDetail::View a, MStringDetail::View b) noexcept
  {
    if (a.Length != b.Length)
      return false;
    if (a.Wide == b.Wide)
      return std::memcmp(a.Data, b.Data, std::size_t(a.Length) * (a.Wide ? sizeof(MChar) : 1)) == 0;
    for (int i = 0; i < a.Length; ++i)
      if (a.At(i) != b.At(i))
        return false;
    return true;
  }
}

template<class T>
class MSharedNameT
{
  struct Node
  {
    constexpr explicit Node(int references) noexcept : References(references) {}
    Node(T const& name, int references) : References(references), Name(name) {}

    static void* operator new(std::size_t size) { return MSharedNameDetail::AllocateNode(size); }
    static void operator delete(void* node, std::size_t size) noexcept { MSharedNameDetail::FreeNode(node, size); }

    std::atomic<int> References{1};
    T Name;
  };
  static_assert(std::atomic<int>::is_always_lock_free);

public:
  /// Bytes of a node (the pools are sized by it).
  static constexpr std::size_t NodeSize = sizeof(Node);
  /// Characters a permanent name may have: what the name's text holds without a heap block.
  static constexpr int PermanentRoom = [] {
    if constexpr (requires { T::InlineCapacity; })
      return T::InlineCapacity;
    else
      return std::remove_cvref_t<decltype(std::declval<T const&>().GetString())>::InlineCapacity;
  }();
  /// Permanent nodes the table of this kind of name makes at most, for the life of the process: room for the names of
  /// many plug-in states and GUI definitions, and at most 1.1 MiB of attribute-name or 2.1 MiB of item-name nodes
  /// (plus 256 KiB of slots per kind) that a hostile document can pin.
  static constexpr int PermanentBudget = 16384;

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

  /// Points this handle at the permanent node of name (1 to PermanentRoom characters, compared code unit by code
  /// unit: "Gain" and "gain" are two names) and returns true, when the table has that node or room for a new one;
  /// otherwise returns false and leaves the handle as it was. Looks up without a lock; a new name takes the table's
  /// lock and may allocate. [any thread]
  bool SetPermanent(MStringDetail::View name)
  {
    if (name.Length < 1 || name.Length > PermanentRoom)
      return false;
    Node* node = FindPermanent(name);
    if (!node)
      return false;
    Release(m_node);
    m_node = node;
    return true;
  }

  /// Whether the handle holds a permanent node (the empty name's included): never counted, never freed.
  bool IsPermanent() const noexcept { return m_node->References.load(std::memory_order_relaxed) < 0; }
  /// The number of permanent nodes of this kind made so far (the empty name's not counted). For tests. [any thread]
  static int GetPermanentCount() noexcept;

  /// Whether both handles hold the same node (the same name, without a comparison).
  bool SharesNodeWith(MSharedNameT const& other) const noexcept { return m_node == other.m_node; }
  /// The number of handles on this node; 0 for a permanent node (the empty name's too), which is not counted. For
  /// tests.
  int GetReferenceCount() const noexcept
  {
    int references = m_node->References.load(std::memory_order_acquire);
    return references < 0 ? 0 : references;
  }

private:
  // Never destroyed: items in static objects may release their names after every other static has gone.
  static constinit inline MImmortalT<Node> s_empty{MSharedNameDetail::Permanent};

  static Node* EmptyNode() noexcept { return &s_empty.Object; }

  static bool IsEmptyName(MStringT<60> const& name) noexcept { return name.IsEmpty(); }
  static bool IsEmptyName(MStringAndHashT<24> const& name) noexcept { return name.GetString().IsEmpty(); }

  // The table of this kind of name (MDataGlobals.cpp): its permanent node of name, found or made; nullptr past the
  // budget.
  static Node* FindPermanent(MStringDetail::View name);

  static Node* NewNode(T const& name) { return IsEmptyName(name) ? EmptyNode() : new Node(name, 1); }

  // A plain read tells a permanent node: its count is never written, so the read contends with nobody.
  static void Acquire(Node* node) noexcept
  {
    if (node->References.load(std::memory_order_relaxed) >= 0)
      node->References.fetch_add(1, std::memory_order_relaxed);
  }

  static void Release(Node* node) noexcept
  {
    if (node->References.load(std::memory_order_relaxed) >= 0 &&
        node->References.fetch_sub(1, std::memory_order_acq_rel) == 1)
      delete node;
  }

  Node* m_node;
};

/// The shared name of an attribute: the key with its hash.
using MAttributeName = MSharedNameT<MStringAndHashT<24>>;
/// The shared name of an item.
using MItemName = MSharedNameT<MStringT<60>>;
