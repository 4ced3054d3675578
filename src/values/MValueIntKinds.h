#pragma once

// Integer value kinds beside the plain MValueNumber<int, int, 1, 0>: a signed count shown with its sign, and a
// zero-based index shown one-based (bank 0 reads "1"). Owners set range and default after construction.
//
// Threads: as MValueNumber; every text operation allocates.

#include "values/MValueNumber.h"

class MContent;

/// A signed count shown and read through "{+0}" ("+3", "-2"). The '+' it shows reads back: "+2" is 2.
class MValueIntSigned : public MValueNumber<int, int, 1, 0>
{
public:
  /// Range 0..1, value and default 0.
  MValueIntSigned() { SetFormat("{+0}"); }
  MValueIntSigned(Storage const& storage, int minimum, int maximum)
      : MValueNumber<int, int, 1, 0>(storage, minimum, maximum)
  {
    SetFormat("{+0}");
  }
  bool SetText_(MStringT<60> const& text) override;
  double ParseRatioText(MStringT<60> const& text) const override;

private:
  /// The text without a '+' before its number (the scanner reads only '-').
  static MStringT<60> WithoutPlus(MStringT<60> const& text);
};

/// A zero-based index shown plus one; typed numbers ("-" and digits, the pattern not used) are taken one-based.
/// Ratios map to the nearest index, halves to even, without a knob scale.
class MValueIntPlus1 : public MValueNumber<int, int, 1, 0>
{
public:
  MValueIntPlus1() noexcept = default;
  using MValueNumber::MValueNumber;
  MStringT<60> GetText_() const override;
  bool SetText_(MStringT<60> const& text) override;
  MStringT<60> GetRatioText(double ratio) const override;
  double ParseRatioText(MStringT<60> const& text) const override;
  /// Entry `index` of a value menu: shows minimum + index + 1.
  MContent GetAvailableValueContent(int index) const override;
  /// Selects minimum + index, limited to the range; true when the value changed.
  bool SetAvailableValue(int index) override;

private:
  MStringT<60> OneBased(long long index) const;
  /// The typed one-based number as an index (not limited).
  static long long ReadIndex(MStringT<60> const& text) noexcept;
};
