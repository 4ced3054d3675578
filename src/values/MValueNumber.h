#pragma once

// MValueNumber<T, S, I, F>: a number within a range, the base of every continuous and integer value. T is the stored
// type (int, char, short, long long, float, double), S the type its storage passes numbers in, I = 1 for integer
// kinds (rounded ratio mapping, decimal text, one available value per whole number), F = 1 when Increase moves the
// knob by a fixed amount per count instead of the value by the increment.
//
// The number lives in the value itself or in a variable of the owner that the value is bound to at construction
// (MTypeStorage::Bind); editing the value then writes that variable directly.
//
// Ratio mapping: ValueToRatio is ConvertRatio of the clamped linear ratio, RatioToValue is minimum +
// ConvertRatioBack(r) × (maximum − minimum); the knob-scale mix-ins (MValueScales.h) override the hooks. A ratio
// that is not a number counts as 0, and integer results are clamped to T's range before narrowing, so host or
// modulation ratios never reach an out-of-range cast.
//
// Threads: no lock. GetRatio, SetRatio, RatioToValue and the array forms allocate nothing and may run on the audio
// thread on a value the caller owns there; texts allocate.

#include "values/MTypeStorage.h"
#include "kernel/threads/MRelaxed.h"
#include "values/MValue.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace MValueNumberDetail
{
  // A double narrowed to T without an out-of-range cast: not-a-number gives 0, the rest saturates at T's ends.
  template<class T>
  inline T SaturateTo(double value) noexcept
  {
    if constexpr (std::is_integral_v<T>)
    {
      if (std::isnan(value))
        return 0;
      // The largest double below 2^63 is the top of the 64-bit range that survives the round trip.
      constexpr double top = std::is_same_v<T, long long> ? 9223372036854774784.0
                                                           : double(std::numeric_limits<T>::max());
      constexpr double bottom = double(std::numeric_limits<T>::min());
      if (value >= top)
        return std::numeric_limits<T>::max();
      if (value <= bottom)
        return std::numeric_limits<T>::min();
      return static_cast<T>(value);
    }
    else if constexpr (std::is_same_v<T, float>)
    {
      if (value > double(std::numeric_limits<float>::max()))
        return std::numeric_limits<float>::infinity();
      if (value < -double(std::numeric_limits<float>::max()))
        return -std::numeric_limits<float>::infinity();
      return static_cast<float>(value);
    }
    else
      return value;
  }

  /// double(maximum) − double(minimum) where that difference comes out the same under every rounding mode and with
  /// denormals-are-zero or flush-to-zero on (both bounds finite, normal or zero, below 2^100 in magnitude, and their
  /// difference exact, normal and not zero), else not a number. Floating-point kinds only; not a number for
  /// integers.
  /// The magnitude limit lets a linear mapping onto floats tell an overflowed product by its result alone: with
  /// |minimum| < 2^100, a product beyond the largest float gives a result of 2^127 or more.
  template<class T>
  double LinearSpan(T minimum, T maximum) noexcept;
} // namespace MValueNumberDetail

template<class T, class S, int I, int F>
class MValueNumber : public MValue
{
  static_assert(std::is_arithmetic_v<T> && std::is_arithmetic_v<S>);
  static_assert((I == 1) == std::is_integral_v<T>, "integer kinds hold integer types");

public:
  using Type = T;
  using Storage = MTypeStorage<T, S>;
  static constexpr bool IsInteger = I == 1;

  /// Value 0 in 0..1, default 0; integer kinds: increments 1 and 10, list flag set; floating-point kinds: 0.00025
  /// and 0.0025, list flag clear.
  MValueNumber() noexcept;
  /// Over a storage (its own number or a bound variable) with a range: default := the storage's number, the value
  /// clamped into the range, increments from the range; list flag for integer kinds when maximum − minimum < 33.
  MValueNumber(Storage const& storage, T minimum, T maximum) noexcept;
  /// A copy points at its own number when the original held its own, else at the same variable.
  MValueNumber(MValueNumber const& other) noexcept;
  MValueNumber& operator=(MValueNumber const&) = delete;

  // ---- MStorable / MValue -------------------------------------------------------------------------------------
  /// Integers in decimal, double with 10 significant digits, float fixed with 8 decimals.
  MStringT<60> GetString() const override;
  /// Reads as SetText_ without a pattern, stores without touching the changed flag, then EnsureRange.
  void ParseString(MStringT<60> const& text) override;
  bool SetDefault() override;
  /// Integers: equal (8-bit: same truth); floating-point: within 1e-10.
  bool IsDefault() const override;
  /// "id", "min", "max", "default", "value", "format", then OnRangeChanged.
  void LoadDefinition(MXmlItem& item) override;
  MCharFilter::Interface const& GetCharFilter() const override;
  MStringT<60> GetText_() const override;
  bool SetText_(MStringT<60> const& text) override;
  void EnsureRange() override;
  bool UpDown(int count, int shift) override;
  bool Increase(int count) override;
  double ValueToRatio(double value) const override;
  double GetRatio() const override;
  double GetRatioVisual() const override;
  bool SetRatio(double ratio) override;
  MStringT<60> GetRatioText(double ratio) const override;
  double ParseRatioText(MStringT<60> const& text) const override;
  double GetOrigin() const override;
  int GetAvailableValueCount() const override;

  // ---- Numeric operations -------------------------------------------------------------------------------------
  /// Clamps the value and recomputes both increments from the range; call after changing minimum or maximum.
  virtual void OnRangeChanged();
  /// The value a ratio stands for, not clamped and not stored. [any thread] No allocation.
  /// Always inline where the kind is known: parameters convert every automated write through it, and the explicit
  /// instantiations below would otherwise keep it out of line.
  [[gnu::always_inline]] virtual T RatioToValue(double ratio) const
  {
    if (std::isnan(ratio))
      ratio = 0;
    double c = ConvertRatioBack(ratio);
    if (std::isnan(c))
      c = 0;
    double range = double(m_maximum) - double(m_minimum);
    if constexpr (I == 1)
      return MValueNumberDetail::SaturateTo<T>(double(m_minimum) + std::trunc(range * c + 0.5));
    else if constexpr (std::is_same_v<T, float>)
      return MValueNumberDetail::SaturateTo<float>(range * c) + m_minimum;
    else
      return m_minimum + c * (m_maximum - m_minimum);
  }
  /// `count` ratios to values in place (continuous also for integer kinds). [audio thread] No allocation.
  virtual void RatioToValueArray(float* ratios, int count) const;
  virtual void RatioToValueArray(double* ratios, int count) const;

  // ---- Members ------------------------------------------------------------------------------------------------
  /// The current value (own number or bound variable).
  T GetValue() const noexcept { return MRelaxedLoad(*m_value); }
  /// Writes the value unclamped and sets the changed flag; true when it differs. Callers clamp with EnsureRange.
  bool SetValue(T value) noexcept;
  /// Points the value at an outside variable (which must outlive the value), or back at its own number for null.
  /// Nothing is copied or clamped: the variable's number is the value from now on. [main thread]
  void Bind(T* variable) noexcept { m_value = variable ? variable : &m_own; }
  /// True when the value lives in an outside variable.
  bool IsBound() const noexcept { return m_value != &m_own; }
  T GetMinimum() const noexcept { return m_minimum; }
  T GetMaximum() const noexcept { return m_maximum; }
  /// MValueNumberDetail::LinearSpan of the range, kept with it. [any thread]
  double GetLinearSpan() const noexcept { return m_linearSpan; }
  /// Sets the range, then OnRangeChanged.
  void SetRange(T minimum, T maximum);
  T GetDefaultValue() const noexcept { return m_default; }
  void SetDefaultValue(T value) noexcept { m_default = value; }
  T GetIncrement() const noexcept { return m_increment; }
  T GetLargeIncrement() const noexcept { return m_largeIncrement; }
  /// Sets both increments (OnRangeChanged recomputes them).
  void SetIncrements(T increment, T largeIncrement) noexcept
  {
    m_increment = increment;
    m_largeIncrement = largeIncrement;
  }
  /// The changed flag: set by every write of the value; nothing here clears it.
  bool GetChanged() const noexcept { return m_changed; }
  void SetChanged(bool changed) noexcept { m_changed = changed; }
  /// Visual step count: from 2 up, floating-point kinds draw their ratio snapped to that many positions.
  int GetVisualStepCount() const noexcept { return m_visualSteps; }
  void SetVisualStepCount(int count) noexcept { m_visualSteps = count; }
  /// The linear ratio where bipolar controls start (GetOrigin passes it through ConvertRatio).
  double GetOriginRatio() const noexcept { return m_originRatio; }
  void SetOriginRatio(double ratio) noexcept { m_originRatio = ratio; }
  /// The format pattern (one placeholder) of display texts and typed readings; empty for the built-in forms.
  MStringT<4> const& GetFormat() const noexcept { return m_format; }
  void SetFormat(MStringT<4> const& format) { m_format = format; }

protected:
  /// Stores a number read from text: changed flag set, EnsureRange, true when the value changed.
  bool StoreTyped(T value);
  /// The built-in or patterned display text of a number.
  MStringT<60> FormatNumber(T value) const;
  /// Reads a typed text (pattern or built-in form); false when the pattern refuses it.
  bool ReadTyped(MStringT<60> const& text, T& value) const;
  /// Reads a text in the built-in form (leading integer, truth value or number).
  static T ReadPlain(MStringT<60> const& text) noexcept;
  /// The increment rule of OnRangeChanged for the current range.
  void ComputeIncrements() noexcept;

  // The flag and the own number first: they fill the end of MValue's last word.
  bool m_changed;
  T m_own;
  T* m_value;
  T m_increment;
  T m_largeIncrement;
  T m_default;
  int m_visualSteps = 0;
  double m_originRatio = 0;
  MStringT<4> m_format;

  /// Sets both bounds (and the span kept with them) without OnRangeChanged.
  void StoreRange(T minimum, T maximum) noexcept;

private:
  // The span and the range last: a parameter's processing write reads them, and the parameter's processing fields
  // follow the value object, so the write finds both in one cache line. Written only by StoreRange.
  double m_linearSpan;
  T m_minimum;
  T m_maximum;
};

/// A double value that snaps to a fixed step (0.01 unless a definition or SetStep says otherwise).
class MValueStepDouble : public MValueNumber<double, double, 0, 0>
{
public:
  MValueStepDouble() noexcept = default;
  MValueStepDouble(Storage const& storage, double minimum, double maximum) noexcept
      : MValueNumber(storage, minimum, maximum)
  {
  }

  /// The numeric definition, then "step"; a step that is not a finite number above 0 is ignored.
  void LoadDefinition(MXmlItem& item) override;
  /// Snaps to the step (changed flag set), then clamps.
  void EnsureRange() override;

  double GetStep() const noexcept { return m_step; }
  /// Sets the step; a step that is not a finite number above 0 is ignored (the previous step stays). The value
  /// snaps at the next EnsureRange.
  void SetStep(double step) noexcept;

private:
  double m_step = 0.01;
  double m_reciprocalStep = 100;
};

extern template class MValueNumber<int, int, 1, 0>;
extern template class MValueNumber<char, char, 1, 0>;
extern template class MValueNumber<short, int, 1, 0>;
extern template class MValueNumber<long long, long long, 1, 0>;
extern template class MValueNumber<float, double, 0, 0>;
extern template class MValueNumber<double, double, 0, 0>;
extern template class MValueNumber<double, double, 0, 1>;
