#pragma once

// Knob-scale and end-value mix-ins over a numeric value kind V (MValueUnits.h). A scale gives the knob a curve
// between the ratio the knob shows and the value's linear ratio; an end value shows a word in place of the number
// at one end of the range. They stack: MValueMinOffT<MValueScalePowerT<MValueTimeMS, 4> >.
//
// Under every scale Increase moves along the knob, so 4000 counts cross the whole knob whatever the curve.
// End texts switch at the threshold 1e-10, and each end value reads its own word back as the end it marks ("Off"
// typed into a MinOff value selects the minimum).
//
// Threads: as the wrapped kind. The curve and array forms allocate nothing and may run on the audio thread.

#include "audio/kernels/MKernels.h"
#include "platform/accelerate/MVectorDSP.h"
#include "values/MValueNumber.h"

#include <cassert>
#include <cmath>
#include <climits>

namespace MValueScaleDetail
{
  /// Increase under a scale: the knob ratio moves by count × 0.00025 within 0..1 and the value follows.
  template<class V>
  bool IncreaseAlongKnob(V& value, int count)
  {
    double r = value.GetMaximum() != value.GetMinimum() ? value.ValueToRatio(double(value.GetValue())) : 0.0;
    r += double(count) * 0.00025;
    r = r < 0 ? 0 : (r > 1 ? 1 : r);
    return value.SetRatio(r);
  }

  /// x·x and then × range + minimum, in one pass (the same roundings as the two steps).
  void SquareThenScale(float* p, int count, float range, float minimum) noexcept;
  void SquareThenScale(double* p, int count, double range, double minimum) noexcept;

  /// e^(x·scale + offset) in one pass, the affine step in float as the multiply-add kernel's default build computes
  /// it, the exponential equal to expf.
  void ExponentialOfAffine(float* p, int count, float scale, float offset) noexcept;

  /// The bipolar curve from knob to value in place, y·|y|·0.5 + 0.5 with y = 2x − 1, in double precision.
  void BipolarBack(float* p, int count) noexcept;
  void BipolarBack(double* p, int count) noexcept;
  /// The bipolar curve (in double precision, rounded to float) and then × range + minimum in float, in one pass:
  /// the elements of the two steps.
  void BipolarBackThenScale(float* p, int count, float range, float minimum) noexcept;

  /// True when the text, without blanks and control characters around it, is `word` (letter case and diacritics
  /// ignored).
  bool IsWord(MStringT<60> const& text, MStringT<60> const& word);
}

/// Power curve: the knob shows the N-th root of the linear ratio (N = 2 or 4), so the value moves slowly near
/// the knob's start.
template<class V, int N>
class MValueScalePowerT : public V
{
  static_assert(N == 2 || N == 4);

public:
  using V::V;

  double ConvertRatio(double x) const override { return N == 4 ? std::sqrt(std::sqrt(x)) : std::sqrt(x); }
  double ConvertRatioBack(double x) const override { return N == 4 ? (x * x) * (x * x) : x * x; }
  void ConvertRatioBackArray(float* p, int count) const override
  {
    if constexpr (N == 4)
      MArray_Sqr4_FloatPtr(p, p, count);
    else
      MVectorDSP::Square(p, 1, p, 1, count);
  }
  void ConvertRatioBackArray(double* p, int count) const override
  {
    if constexpr (N == 4)
      MArray_Sqr4_DoublePtr(p, p, count);
    else
      MVectorDSP::Square(p, 1, p, 1, count);
  }
  // The square and the range in one pass for N = 2 (the kernels already make two passes fast for N = 4).
  void RatioToValueArray(float* p, int count) const override
  {
    if constexpr (N == 2)
      MValueScaleDetail::SquareThenScale(p, count, float(double(this->GetMaximum()) - double(this->GetMinimum())),
                                         float(this->GetMinimum()));
    else
      V::RatioToValueArray(p, count);
  }
  void RatioToValueArray(double* p, int count) const override
  {
    if constexpr (N == 2)
      MValueScaleDetail::SquareThenScale(p, count, double(this->GetMaximum()) - double(this->GetMinimum()),
                                         double(this->GetMinimum()));
    else
      V::RatioToValueArray(p, count);
  }
  bool Increase(int count) override { return MValueScaleDetail::IncreaseAlongKnob(*this, count); }
};

/// Square-root curve: the knob shows √ of the linear ratio (negative ratios count as 0).
template<class V>
class MValueScaleSqrT : public V
{
public:
  using V::V;

  double ConvertRatio(double x) const override { return std::sqrt(x > 0 ? x : 0.0); }
  double ConvertRatioBack(double x) const override { return x * x; }
  void ConvertRatioBackArray(float* p, int count) const override { MVectorDSP::Square(p, 1, p, 1, count); }
  void ConvertRatioBackArray(double* p, int count) const override { MVectorDSP::Square(p, 1, p, 1, count); }
  /// The square and the range in one pass.
  void RatioToValueArray(float* p, int count) const override
  {
    MValueScaleDetail::SquareThenScale(p, count, float(double(this->GetMaximum()) - double(this->GetMinimum())),
                                       float(this->GetMinimum()));
  }
  void RatioToValueArray(double* p, int count) const override
  {
    MValueScaleDetail::SquareThenScale(p, count, double(this->GetMaximum()) - double(this->GetMinimum()),
                                       double(this->GetMinimum()));
  }
  bool Increase(int count) override { return MValueScaleDetail::IncreaseAlongKnob(*this, count); }
};

/// Bipolar curve, symmetric about the centre: from knob to value a signed square on each half.
template<class V, int N>
class MValueScalePower11T : public V
{
  static_assert(N == 2);

public:
  using V::V;

  double ConvertRatio(double x) const override
  {
    double y = 2 * x - 1;
    return y < 0 ? -std::sqrt(-y) * 0.5 + 0.5 : std::sqrt(y) * 0.5 + 0.5;
  }
  double ConvertRatioBack(double x) const override
  {
    double y = 2 * x - 1;
    return y * std::fabs(y) * 0.5 + 0.5;
  }
  void ConvertRatioBackArray(float* p, int count) const override { MValueScaleDetail::BipolarBack(p, count); }
  void ConvertRatioBackArray(double* p, int count) const override { MValueScaleDetail::BipolarBack(p, count); }
  /// The curve and the range in one pass over the block: the same elements as the two steps, rounded once.
  void RatioToValueArray(float* p, int count) const override
  {
    MValueScaleDetail::BipolarBackThenScale(p, count, float(double(this->GetMaximum()) - double(this->GetMinimum())),
                                            float(this->GetMinimum()));
  }
  using V::RatioToValueArray;
  bool Increase(int count) override { return MValueScaleDetail::IncreaseAlongKnob(*this, count); }
};

/// Logarithmic scale: the ratio is linear in the logarithm of the value (octaves for frequencies). Values above
/// the maximum give ratios above 1 (no upper clamp). The range must be positive with maximum > minimum; a range
/// that is not keeps the logarithms of the last valid one (those of 1..e before any), so no NaN reaches a ramp.
template<class V>
class MValueScaleLogT : public V
{
public:
  using typename V::Storage;
  using T = typename V::Type;

  MValueScaleLogT() { UpdateLogarithms(); }
  MValueScaleLogT(Storage const& storage, T minimum, T maximum) : V(storage, minimum, maximum)
  {
    LinearIncrements();
    UpdateLogarithms();
  }

  double ValueToRatio(double v) const override
  {
    double clamped = v > double(this->GetMinimum()) ? v : double(this->GetMinimum());
    // Only a range that is not positive (kept on its last valid logarithms) reaches a value ≤ 0: it reads as the
    // knob's start rather than the logarithm's NaN.
    if (!(clamped > 0))
      return 0;
    return (std::log(clamped) - m_logMinimum) / (m_logMaximum - m_logMinimum);
  }
  T RatioToValue(double r) const override
  {
    if (std::isnan(r))
      r = 0;
    return T(std::exp(r * (m_logMaximum - m_logMinimum) + m_logMinimum));
  }
  void RatioToValueArray(float* p, int count) const override
  {
    this->ConvertRatioBackArray(p, count);
    // One pass: the exponential dominates, and a second sweep over the block would only add to it.
    MValueScaleDetail::ExponentialOfAffine(p, count, float(m_logMaximum - m_logMinimum), float(m_logMinimum));
  }
  void RatioToValueArray(double* p, int count) const override
  {
    this->ConvertRatioBackArray(p, count);
    MArray_MultiplyThenAdd_DoublePtr(p, p, count, m_logMaximum - m_logMinimum, m_logMinimum);
    MVectorDSP::Exponential(p, p, count);
  }
  void OnRangeChanged() override
  {
    this->EnsureRange();
    LinearIncrements();
    UpdateLogarithms();
  }
  bool Increase(int count) override { return MValueScaleDetail::IncreaseAlongKnob(*this, count); }

  double GetLogMinimum() const noexcept { return m_logMinimum; }
  double GetLogMaximum() const noexcept { return m_logMaximum; }

private:
  void LinearIncrements()
  {
    T x = T((this->GetMaximum() - this->GetMinimum()) * 0.00025);
    T increment = x > 0 ? x : T(1);
    this->SetIncrements(increment, T(10 * increment));
  }
  void UpdateLogarithms()
  {
    double minimum = double(this->GetMinimum()), maximum = double(this->GetMaximum());
    if (!(minimum > 0) || !(maximum > minimum) || !std::isfinite(maximum))
    {
      assert(!"a logarithmic scale needs 0 < minimum < maximum");
      return;
    }
    m_logMinimum = std::log(minimum);
    m_logMaximum = std::log(maximum);
  }

  double m_logMinimum = 0;
  double m_logMaximum = 1;
};

namespace MValueScaleDetail
{
  /// An end value: shows its end text ("Off" unless changed) at one end of the range (the maximum when AtMaximum,
  /// else the minimum) and reads that word as that end.
  template<class V, bool AtMaximum>
  class EndTextT : public V
  {
  public:
    using V::V;

    MStringT<60> GetText_() const override { return AtEnd(double(this->GetValue())) ? m_endText : V::GetText_(); }
    MStringT<60> GetRatioText(double r) const override
    {
      // The ratio tests are written so that a NaN ratio shows the end text at the minimum and the number at the
      // maximum.
      bool atEnd = AtMaximum ? r + 1e-10 >= 1 : !(r > 1e-10);
      return atEnd ? m_endText : V::GetRatioText(r);
    }
    bool SetText_(MStringT<60> const& text) override
    {
      if (IsWord(text, m_endText))
        return this->StoreTyped(End());
      return V::SetText_(text);
    }
    double ParseRatioText(MStringT<60> const& text) const override
    {
      if (IsWord(text, m_endText))
        return this->ValueToRatio(double(End()));
      return V::ParseRatioText(text);
    }

    MStringT<60> const& GetEndText() const noexcept { return m_endText; }
    void SetEndText(MStringT<60> const& text) { m_endText = text; }

  private:
    auto End() const noexcept { return AtMaximum ? this->GetMaximum() : this->GetMinimum(); }
    bool AtEnd(double value) const noexcept
    {
      return AtMaximum ? double(this->GetMaximum()) <= value + 1e-10 : value <= double(this->GetMinimum()) + 1e-10;
    }

    MStringT<60> m_endText = "Off";
  };
}

/// Shows its end text ("Off" unless changed) at or below minimum + 1e-10, and reads that word as the minimum.
template<class V>
class MValueMinOffT : public MValueScaleDetail::EndTextT<V, false>
{
public:
  using MValueScaleDetail::EndTextT<V, false>::EndTextT;
};

/// Shows its end text ("Off" unless changed) when the value is within 1e-10 of the maximum, and reads that word as
/// the maximum.
template<class V>
class MValueMaxOffT : public MValueScaleDetail::EndTextT<V, true>
{
public:
  using MValueScaleDetail::EndTextT<V, true>::EndTextT;
};

/// MValueMinOffT with the end text "Auto"; built over a storage with the range 0..1.
template<class V>
class MValueMinAutoT : public MValueMinOffT<V>
{
public:
  using typename V::Storage;

  MValueMinAutoT() { this->SetEndText("Auto"); }
  explicit MValueMinAutoT(Storage const& storage) : MValueMinOffT<V>(storage, 0, 1)
  {
    this->SetIncrements(0.00025, 0.0025);
    this->SetEndText("Auto");
  }
};
