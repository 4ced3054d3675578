#pragma once

// MValueEnumT<E>: a value whose internal value is one of the N values of an enumeration E (values/MEnumerations.h
// and its kin: a nested Enum, static Names, ParseString). Its text is the value's name, text is read back by name,
// the ratio spreads the N values evenly over 0..1 (index i at i ÷ (N − 1)), and the list of available values shows
// the names.
//
// A ratio selects the band of width 1 ÷ N that holds it, ties to the even index; a ratio that is not a number
// selects index 0. An index outside 0..N − 1 or without a name shows the empty text. There is no wrap-around.
//
// Threads: no lock. Names are viewed in place, never copied; contents allocate.

#include "data/xml/MXmlItem.h"
#include "kernel/threads/MRelaxed.h"
#include "values/MValue.h"

#include <cmath>

/// The fallback value of enumeration E: E::Fallback when it declares one, else what E::ParseString gives for "".
template<class E>
typename E::Enum MEnumFallback()
{
  if constexpr (requires { E::Fallback; })
    return E::Fallback;
  else
    return E::ParseString(MStringT<60>());
}

template<class E>
class MValueEnumT : public MValue
{
public:
  using Enum = typename E::Enum;
  /// The number of values N (the bound of E::Names).
  static constexpr int Count = static_cast<int>(std::extent_v<decltype(E::Names)>);
  static_assert(Count >= 1);

  /// Own form: index 0, default the fallback value, list flag set.
  MValueEnumT() : m_own(static_cast<Enum>(0)), m_value(&m_own), m_default(int(MEnumFallback<E>()))
  {
    SetListFlag(true);
  }
  /// Bound form: reads and writes `variable` (which must outlive the value), clamping it into 0..N − 1 at once.
  explicit MValueEnumT(Enum& variable)
      : m_own(static_cast<Enum>(0)), m_value(&variable), m_default(int(MEnumFallback<E>()))
  {
    SetListFlag(true);
    int i = Index();
    if (i < 0)
      Write(0);
    else if (i >= Count)
      Write(Count - 1);
  }
  MValueEnumT(MValueEnumT const&) = delete;
  MValueEnumT& operator=(MValueEnumT const&) = delete;

  bool SetDefault() override
  {
    m_changed = true;
    bool changed = Index() != m_default;
    Write(m_default);
    EnsureRange();
    return changed;
  }
  bool IsDefault() const override { return Index() == m_default; }

  /// "id"; then "default" (index and default) and "value" (index, and the default when "default" is absent), both
  /// read by name; then EnsureRange.
  void LoadDefinition(MXmlItem& item) override
  {
    MValue::LoadDefinition(item);
    bool hasDefault = item.HasAttribute("default");
    if (hasDefault)
    {
      m_default = int(E::ParseString(item.GetAttribute().GetString()));
      Write(m_default);
      m_changed = true;
    }
    if (item.HasAttribute("value"))
    {
      Write(int(E::ParseString(item.GetAttribute().GetString())));
      m_changed = true;
      if (!hasDefault)
        m_default = Index();
    }
    EnsureRange();
  }

  /// The name of the index, viewed in place; empty outside 0..N − 1 or for an entry without a name.
  MStringT<60> GetText_() const override { return NameOf(Index()); }
  /// The index of the name (E::ParseString: unknown and empty texts give the fallback value).
  bool SetText_(MStringT<60> const& text) override
  {
    int i = int(E::ParseString(text));
    m_changed = true;
    bool changed = i != Index();
    Write(i);
    return changed;
  }
  void EnsureRange() override
  {
    int i = Index();
    if (i < 0)
    {
      Write(0);
      m_changed = true;
    }
    else if (i >= Count)
    {
      Write(Count - 1);
      m_changed = true;
    }
  }
  /// Moves `steps` positions (the shift is ignored); no wrap-around.
  bool UpDown(int steps, int) override
  {
    int before = Index();
    m_changed = true;
    if (steps != 0)
      Write(Clamped(double(before) + steps));
    EnsureRange();
    return Index() != before;
  }
  /// Moves one position for amounts 1 to 7, |amount| ÷ 4 from 8 on, in the amount's direction; no wrap-around.
  bool Increase(int amount) override
  {
    int before = Index();
    long long m = amount < 0 ? -static_cast<long long>(amount) : amount;
    long long step = amount == 0 ? 0 : (m >= 4 ? m / 4 : 1);
    m_changed = true;
    if (step != 0)
      Write(Clamped(double(before) + double(amount < 0 ? -step : step)));
    EnsureRange();
    return Index() != before;
  }
  double GetRatio() const override { return RatioOf(Clamped(Index())); }
  bool SetRatio(double ratio) override
  {
    int i = IndexOfRatio(ratio);
    m_changed = true;
    bool changed = i != Index();
    Write(i);
    EnsureRange();
    return changed;
  }
  MStringT<60> GetRatioText(double ratio) const override { return NameOf(IndexOfRatio(ratio)); }
  double ParseRatioText(MStringT<60> const& text) const override { return RatioOf(int(E::ParseString(text))); }
  int GetAvailableValueCount() const override { return Count; }
  MContent GetAvailableValueContent(int index) const override
  {
    return MContent(NameOf(index), MContent::TextOptions());
  }
  /// Writes `index` unchecked (a menu passes 0..N − 1); no EnsureRange.
  bool SetAvailableValue(int index) override
  {
    m_changed = true;
    bool changed = index != Index();
    Write(index);
    return changed;
  }

  /// The current index.
  Enum GetValue() const noexcept { return MRelaxedLoad(*m_value); }
  int GetDefaultIndex() const noexcept { return m_default; }
  void SetDefaultIndex(int index) noexcept { m_default = index; }
  bool GetChanged() const noexcept { return m_changed; }
  void SetChanged(bool changed) noexcept { m_changed = changed; }
  bool IsBound() const noexcept { return m_value != &m_own; }

  /// The index of a ratio: [ratio × N − 0.5] (ties to even) within 0..N − 1; not a number gives 0. No allocation.
  static int IndexOfRatio(double ratio) noexcept
  {
    if (std::isnan(ratio))
      return 0;
    double x = std::nearbyint(ratio * Count - 0.5);
    return Clamped(x);
  }
  /// The ratio of an index: index × (1 ÷ (N − 1)); 0 for an enumeration of one value.
  static double RatioOf(int index) noexcept { return Count > 1 ? index * (1.0 / (Count - 1)) : 0.0; }
  /// The name of an index; empty outside 0..N − 1 or without a name.
  static MStringT<60> NameOf(int index) noexcept
  {
    if (index < 0 || index >= Count || !E::Names[index])
      return MStringT<60>();
    return MStringT<60>::FromStatic(E::Names[index]);
  }

private:
  // Clamped in double before narrowing, so no out-of-range cast happens.
  static int Clamped(double x) noexcept { return x < 0 ? 0 : (x > Count - 1 ? Count - 1 : static_cast<int>(x)); }
  int Index() const noexcept { return int(MRelaxedLoad(*m_value)); }
  void Write(int index) noexcept { MRelaxedStore(*m_value, static_cast<Enum>(index)); }

  Enum m_own;
  Enum* m_value;
  bool m_changed = true;
  int m_default;
};
