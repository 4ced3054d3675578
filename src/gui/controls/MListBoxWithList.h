#pragma once

// A list box that keeps its own rows: MListBoxItemProvider_FromList answers a list box from a list of row pointers
// (an MList of one row type), and MListBoxWithListT is a list box made with such a provider over a new empty list
// that the provider owns, and the list box owns the provider: deleting the list box deletes the provider, the list
// and every row.

#include "gui/controls/MListBox.h"
#include "kernel/containers/MList.h"

#include <algorithm>
#include <memory>

template<class L>
class MListBoxItemProvider_FromList : public MListBoxItemProvider
{
public:
  /// A provider over `list` (may be null); with `ownsList` it deletes the list, and so its rows, with itself.
  explicit MListBoxItemProvider_FromList(L* list = nullptr, bool ownsList = false) noexcept
      : List(list), OwnsList(ownsList)
  {
  }
  ~MListBoxItemProvider_FromList() override
  {
    if (OwnsList)
      delete List;
  }
  MListBoxItemProvider_FromList(MListBoxItemProvider_FromList const&) = delete;
  MListBoxItemProvider_FromList& operator=(MListBoxItemProvider_FromList const&) = delete;

  int GetCount() override { return List ? List->GetCount() : 0; }
  /// Row `index` (not checked; null without a list).
  MListBoxItem* GetItem(int index) override { return List ? (*List)[index] : nullptr; }
  int GetIndexOf(MListBoxItem& item) override
  {
    int const count = GetCount();
    for (int i = 0; i < count; ++i)
      if (static_cast<MListBoxItem*>((*List)[i]) == &item)
        return i;
    return -1;
  }
  /// Both indexes are kept to the list; the rows between shift by one towards `from`. Moves pointers in place, so
  /// it neither allocates nor can lose a row.
  bool Move(int from, int to) override
  {
    if (from == to)
      return true;
    int const count = GetCount();
    if (count == 0)
      return true;
    from = std::clamp(from, 0, count - 1);
    to = std::clamp(to, 0, count - 1);
    auto* data = List->GetData();
    if (from < to)
      std::rotate(data + from, data + from + 1, data + to + 1);
    else if (to < from)
      std::rotate(data + to, data + from, data + from + 1);
    return true;
  }

  L* List;
  bool OwnsList;
};

template<class P>
class MListBoxWithListT : public MListBox
{
public:
  using Provider_t = P;
  using List_t = std::remove_pointer_t<decltype(P::List)>;

  /// A list box whose provider, owned by it, works over a new empty list that the provider owns.
  /// [main thread; allocates]
  MListBoxWithListT(MControl& parent, MStringT<60> const& name) : MListBoxWithListT(&parent, name) {}
  /// Under no parent: a list window of its own.
  MListBoxWithListT(MControl* parent, MStringT<60> const& name) : MListBox(parent, name)
  {
    auto list = std::make_unique<List_t>();
    auto provider = std::make_unique<P>(list.get(), true);
    list.release();
    SetProvider(provider.release(), true);
  }

  P& GetListProvider() noexcept { return *static_cast<P*>(Provider); }
  /// The rows.
  List_t& GetList() noexcept { return *GetListProvider().List; }
};
