#pragma once

// Value kinds for shares and plain numbers: whole percent, signed percent, a number with four decimals, and the
// A/B blend shown as both shares. Values are fractions (1 = 100 %); typed numbers read as percent.
//
// Roundings to whole percent go to the nearest integer with halves to the even neighbour (the processor's default
// rounding), so 0.505 shows 50 and 0.515 shows 52.
//
// Threads: as MValueNumber; every text operation allocates.

#include "values/MValueUnits.h"

/// Fraction shown as a whole percent through "{0}%".
class MValuePercentsRough : public MValuePercents
{
public:
  MValuePercentsRough() noexcept = default;
  using MValuePercents::MValuePercents;

protected:
  MStringT<60> Text(double value) const override;
};

/// Fraction shown as a signed percent ("+12.5%", "-20.0%", "+0.50%").
class MValuePercentsWithSign : public MValuePercents
{
public:
  MValuePercentsWithSign() noexcept = default;
  using MValuePercents::MValuePercents;

protected:
  MStringT<60> Text(double value) const override;
};

/// A plain number shown and read through "{0.4}".
class MValueDouble4 : public MValueDouble
{
public:
  MValueDouble4() { SetFormat("{0.4}"); }
  MValueDouble4(Storage const& storage, double minimum, double maximum) : MValueDouble(storage, minimum, maximum)
  {
    SetFormat("{0.4}");
  }
};

/// The share of B in a blend of A and B, shown "A 75% , B 25%". A typed number is the B share in percent; the
/// shown text typed back reads as the B share it names.
class MValueRatioAB : public MValueDouble_TextViaRatio
{
public:
  /// Value and default 1 in 0..1, until the owner sets it up.
  MValueRatioAB() noexcept;
  using MValueDouble_TextViaRatio::MValueDouble_TextViaRatio;
  MStringT<60> GetRatioText(double ratio) const override;
  double ParseRatioText(MStringT<60> const& text) const override;
};
