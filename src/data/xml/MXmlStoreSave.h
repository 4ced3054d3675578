#pragma once

// MXmlStoreSave: a saving store over a root item of its own, for collecting settings into a fresh tree (the
// editor's "Save plugin settings" writes the tree it gathers).

#include "data/xml/MXmlStore.h"

namespace MXmlStoreSaveDetail
{
  /// Holds the root, so it is built before the store that refers to it.
  struct Root
  {
    explicit Root(MStringT<60> const& name) : Item(name) {}
    MXmlItem Item;
  };
} // namespace MXmlStoreSaveDetail

class MXmlStoreSave : private MXmlStoreSaveDetail::Root, public MXmlStore
{
public:
  /// A saving store over a new empty item named `name`. [any thread; allocates as the tree grows]
  explicit MXmlStoreSave(MStringT<60> const& name) : Root(name), MXmlStore(Saving, Root::Item) {}
  MXmlStoreSave(MXmlStoreSave const&) = delete;
  MXmlStoreSave& operator=(MXmlStoreSave const&) = delete;

  /// The store's own root item.
  MXmlItem& GetRoot() noexcept { return Root::Item; }
};
