#pragma once

// List values: an index into a list of names. MValueListBaseT<I> holds the index, its default and the entry count
// and does all index arithmetic; MValueList adds a static table of 8-bit names and the texts; MValueStaticStringList
// is what owners (enumerated parameters) instantiate. The names table is static data, never owned.
//
// Index and ratio: index i stands for i ÷ (count − 1), and a ratio r selects the entry whose equal share of the
// knob contains it, [count × r − 0.5] (nearest, ties to even) limited to the table. With fewer than two entries
// every ratio is 0; no name outside the table is ever read (the text there is empty).
//
// Threads: no locks; as every value, one thread at a time. Texts allocate; ratio operations do not.

#include "values/MValue.h"
#include "kernel/threads/MRelaxed.h"

#include <algorithm>
#include <climits>
#include <cmath>

template<class I>
class MValueListBaseT : public MValue
{
public:
  /// Empty list (count 0), index and default 0, list flag set, changed flag set.
  MValueListBaseT() noexcept { SetListFlag(true); }
  MValueListBaseT(MValueListBaseT const&) = delete;
  MValueListBaseT& operator=(MValueListBaseT const&) = delete;

  /// The storage form of a list is the name of its entry.
  MStringT<60> GetString() const override { return GetText_(); }
  /// SetText_(text), then EnsureRange.
  void ParseString(MStringT<60> const& text) override
  {
    SetText_(text);
    EnsureRange();
  }
  bool SetDefault() override { return Write(m_default); }
  bool IsDefault() const override { return MRelaxedLoad(*m_value) == m_default; }
  /// Count 0 or a negative index: 0; an index at or past the count: count − 1.
  void EnsureRange() override
  {
    I index = MRelaxedLoad(*m_value);
    if (m_count <= 0 || index < 0)
      index = 0;
    else if (index >= m_count)
      index = m_count - 1;
    if (index != MRelaxedLoad(*m_value))
    {
      MRelaxedStore(*m_value, index);
      m_changed = true;
    }
  }
  bool UpDown(int count, int) override { return Write(Offset(count)); }
  /// One entry for |count| ≤ 3, a quarter as many entries beyond.
  bool Increase(int count) override
  {
    long long magnitude = count < 0 ? -(long long)count : count;
    long long step = magnitude == 0 ? 0 : (magnitude <= 3 ? 1 : magnitude / 4);
    return Write(Offset(count < 0 ? -step : step));
  }
  double GetRatio() const override { return RatioOfIndex(MRelaxedLoad(*m_value)); }
  bool SetRatio(double ratio) override { return Write(IndexOfRatio(ratio)); }
  int GetAvailableValueCount() const override { return int(m_count); }
  /// Index := i, not clamped (the next EnsureRange brings it back).
  bool SetAvailableValue(int index) override
  {
    m_changed = true;
    bool changed = MRelaxedLoad(*m_value) != I(index);
    MRelaxedStore(*m_value, I(index));
    return changed;
  }

  /// The index entry i of the list stands for (clamped to the table); 0 for fewer than two entries.
  double RatioOfIndex(long long index) const noexcept
  {
    if (m_count < 2)
      return 0.0;
    index = std::clamp<long long>(index, 0, m_count - 1);
    return double(index) / double(m_count - 1);
  }
  /// The entry a ratio selects: [count × r − 0.5] limited to 0..count − 1; NaN selects 0.
  I IndexOfRatio(double ratio) const noexcept
  {
    if (m_count <= 0 || std::isnan(ratio))
      return 0;
    double x = std::nearbyint(double(m_count) * ratio - 0.5);
    x = std::clamp(x, 0.0, double(m_count - 1));
    return I(x);
  }

  /// The current index.
  I GetIndex() const noexcept { return MRelaxedLoad(*m_value); }
  /// Writes the index (changed flag set); true when it differs. Not clamped.
  bool SetIndex(I index) noexcept { return SetAvailableValue(int(index)); }
  I GetCount() const noexcept { return m_count; }
  I GetDefaultIndex() const noexcept { return m_default; }
  void SetDefaultIndex(I index) noexcept { m_default = index; }
  /// Binds the index to a variable of the owner (which must outlive the value); nullptr goes back to the own index.
  void Bind(I* variable) noexcept { m_value = variable ? variable : &m_own; }
  bool GetChanged() const noexcept { return m_changed; }
  void SetChanged(bool changed) noexcept { m_changed = changed; }

protected:
  /// Sets the count (the owner's table size; negative counts as 0).
  void SetCount(I count) noexcept { m_count = count < 0 ? 0 : count; }

  bool Write(I index)
  {
    m_changed = true;
    I before = MRelaxedLoad(*m_value);
    MRelaxedStore(*m_value, index);
    EnsureRange();
    return MRelaxedLoad(*m_value) != before;
  }
  I Offset(long long delta) const noexcept
  {
    return I(std::clamp<long long>((long long)MRelaxedLoad(*m_value) + delta, INT_MIN, INT_MAX));
  }

  I m_count = 0;
  I m_default = 0;
  I m_own = 0;
  I* m_value = &m_own;
  bool m_changed = true;
};

/// A list over a static table of zero-terminated 8-bit names.
template<class Name, class Table, class I>
class MValueList : public MValueListBaseT<I>
{
public:
  MValueList() noexcept = default;

  /// Binds the names table (static data, not owned) and its entry count.
  void SetNames(Table names, I count) noexcept
  {
    m_names = names;
    this->SetCount(names ? count : 0);
  }
  Table GetNames() const noexcept { return m_names; }

  /// The name at the index; empty outside the table.
  MStringT<60> GetText_() const override { return NameAt(MRelaxedLoad(*this->m_value)); }
  /// The first name equal to the text (whole texts, letter case and diacritics ignored) becomes the index; no
  /// equal name: nothing changes, false.
  bool SetText_(MStringT<60> const& text) override
  {
    I index = Find(text);
    if (index < 0)
      return false;
    this->m_changed = true;
    bool changed = MRelaxedLoad(*this->m_value) != index;
    MRelaxedStore(*this->m_value, index);
    return changed;
  }
  MStringT<60> GetRatioText(double ratio) const override
  {
    if (this->m_count <= 0)
      return MStringT<60>();
    return NameAt(this->IndexOfRatio(ratio));
  }
  /// The ratio of the first equal name; 0 for no equal name or fewer than two entries.
  double ParseRatioText(MStringT<60> const& text) const override
  {
    I index = Find(text);
    return index < 0 ? 0.0 : this->RatioOfIndex(index);
  }
  MContent GetAvailableValueContent(int index) const override
  {
    return MContent(NameAt(I(index)), MContent::TextOptions());
  }

  /// The first index whose name equals `text` (case and diacritics ignored), or −1.
  I Find(MStringT<60> const& text) const
  {
    for (I i = 0; i < this->m_count; ++i)
      if (MStringT<60>::CompareStrings(text, 0, MStringT<60>(m_names[i]), 0, INT_MAX) == 0)
        return i;
    return -1;
  }
  /// The name at index; empty outside the table.
  MStringT<60> NameAt(I index) const
  {
    if (!m_names || index < 0 || index >= this->m_count || !m_names[index])
      return MStringT<60>();
    return MStringT<60>(m_names[index]);
  }

private:
  Table m_names = nullptr;
};

/// The list value owners instantiate: storage key "value", list flag set, empty until the owner binds its names.
class MValueStaticStringList : public MValueList<char const*, char const* const*, int>
{
public:
  MValueStaticStringList() noexcept = default;
};
