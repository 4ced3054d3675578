/*
 * Holds one number of an integer, char or floating type and converts it to and from text,
 * definition attributes, steps and ratios. Reads and writes go through m_value, which points at
 * the object's own number or at a bound variable. The operations that change it store first and
 * then let EnsureRange pull the result into the range; SetValue alone skips that. Bounds are set
 * through StoreRange, which keeps the cached span in step with them, and OnRangeChanged then
 * refits the number and the increments. MValueStepDouble adds rounding to a step by overriding
 * EnsureRange.
 */
#include "values/MValueNumber.h"
#include "kernel/threads/MRelaxed.h"

#include "audio/kernels/MKernels.h"
#include "data/xml/MXmlItem.h"
#include "kernel/text/MStringFormatter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace
{
  using MValueNumberDetail::SaturateTo;

  // An optional '-' and the run of decimal digits at the start: no blank, no '+'; saturates at the 64-bit ends
  // instead of overflowing on long digit runs.
  long long LeadingInteger(MStringT<60> const& text) noexcept
  {
    int length = text.GetLength();
    int i = 0;
    bool negative = length > 0 && text[0].Code == '-';
    if (negative)
      ++i;
    unsigned long long magnitude = 0;
    bool saturated = false;
    for (; i < length; ++i)
    {
      unsigned c = text[i].Code;
      if (c < '0' || c > '9')
        break;
      // Takes a digit only while the new magnitude stays at or below 2^63. After
      // 922337203685477580 an 8 still fits exactly, while a 9 sets the flag.
      if (magnitude > (0x8000000000000000ull - (c - '0')) / 10)
        saturated = true;
      else
        magnitude = magnitude * 10 + (c - '0');
    }
    // A magnitude of 2^63 has no positive long long to negate, so the lowest value is returned
    // directly.
    if (negative)
      return saturated || magnitude >= 0x8000000000000000ull ? std::numeric_limits<long long>::min()
                                                             : -static_cast<long long>(magnitude);
    return saturated || magnitude > 0x7FFFFFFFFFFFFFFFull ? std::numeric_limits<long long>::max()
                                                         : static_cast<long long>(magnitude);
  }

  template<class T>
  T FromVariant(MVariant const& v)
  {
    if constexpr (std::is_same_v<T, int>)
      return v.GetInt32();
    else if constexpr (std::is_same_v<T, char>)
      return static_cast<char>(v.GetInt8());
    else if constexpr (std::is_same_v<T, short>)
      return v.GetInt16();
    else if constexpr (std::is_same_v<T, long long>)
      return v.GetInt64();
    else if constexpr (std::is_same_v<T, float>)
      return v.GetFloat();
    else
      return v.GetDouble();
  }

  // A numeric definition attribute. Definitions are outside input: one whose number is not finite ("nan", "inf",
  // "1e999") counts as absent, so no range or value becomes NaN or infinite.
  template<class T>
  bool ReadDefinitionNumber(MXmlItem& item, MStringAndHashT<24> const& name, T& number)
  {
    if (!item.HasAttribute(name))
      return false;
    // GetAttribute takes no name and returns what the HasAttribute call just before it found, so
    // the two must stay together.
    MVariant const& attribute = item.GetAttribute();
    if (!std::isfinite(attribute.GetDouble()))
      return false;
    // Read again in the value's own type rather than cast from the double, which would lose digits
    // of 64-bit integers above 2^53.
    number = FromVariant<T>(attribute);
    return true;
  }

  // The argument type the scanner reads a pattern's placeholder into.
  template<class T>
  T Scan(MStringScanner& scanner)
  {
    T value{};
    scanner.arg(value);
    return value;
  }
}

// The increments set here equal what ComputeIncrements works out for the range 0..1, so it need
// not run.
template<class T, class S, int I, int F>
MValueNumber<T, S, I, F>::MValueNumber() noexcept
    : m_changed(true), m_own(0), m_value(&m_own), m_increment(I ? T(1) : T(0.00025)),
      m_largeIncrement(I ? T(10) : T(0.0025)), m_default(0)
{
  StoreRange(0, 1);
  SetListFlag(I == 1);
}

template<class T, class S, int I, int F>
MValueNumber<T, S, I, F>::MValueNumber(Storage const& storage, T minimum, T maximum) noexcept
    : m_changed(storage.Set), m_own(storage.Own), m_value(storage.IsOwn() ? &m_own : storage.Pointer),
      m_increment(0), m_largeIncrement(0), m_default(storage.Get())
{
  StoreRange(minimum, maximum);
  // The limits are applied in place because a virtual call from a constructor would not reach a
  // derived EnsureRange. The default keeps the number from the storage even when the value itself
  // is moved.
  if (MRelaxedLoad(*m_value) > m_maximum)
  {
    MRelaxedStore(*m_value, m_maximum);
    m_changed = true;
  }
  if (MRelaxedLoad(*m_value) < m_minimum)
  {
    MRelaxedStore(*m_value, m_minimum);
    m_changed = true;
  }
  ComputeIncrements();
  // A span of at most 32, such as 0..32 with its 33 entries, counts as a list. The difference is
  // taken in double because int bounds can lie further apart than an int holds.
  SetListFlag(I == 1 && double(m_maximum) - double(m_minimum) < 33);
}

// A copy of a bound value shares the bound variable, but a copy of an unbound one must point at
// its own number. Copying the pointer as it is would leave it aimed into the other object, which
// may be destroyed first.
template<class T, class S, int I, int F>
MValueNumber<T, S, I, F>::MValueNumber(MValueNumber const& other) noexcept
    : MValue(other), m_changed(other.m_changed), m_own(other.m_own),
      m_value(other.IsBound() ? other.m_value : &m_own), m_increment(other.m_increment),
      m_largeIncrement(other.m_largeIncrement), m_default(other.m_default), m_visualSteps(other.m_visualSteps),
      m_originRatio(other.m_originRatio), m_format(other.m_format), m_linearSpan(other.m_linearSpan),
      m_minimum(other.m_minimum), m_maximum(other.m_maximum)
{
}

template<class T, class S, int I, int F>
T MValueNumber<T, S, I, F>::ReadPlain(MStringT<60> const& text) noexcept
{
  // A char acts as a switch: empty text or a leading '0' reads 0, and anything else, "-1"
  // included, reads 1.
  if constexpr (std::is_same_v<T, char>)
    return text.IsEmpty() || text[0].Code == '0' ? 0 : 1;
  else if constexpr (I == 1)
  {
    long long n = LeadingInteger(text); // saturated to 64 bits, then to T
    if (n > static_cast<long long>(std::numeric_limits<T>::max()))
      return std::numeric_limits<T>::max();
    if (n < static_cast<long long>(std::numeric_limits<T>::min()))
      return std::numeric_limits<T>::min();
    return static_cast<T>(n);
  }
  else
    return SaturateTo<T>(text.GetDouble());
}

template<class T, class S, int I, int F>
MStringT<60> MValueNumber<T, S, I, F>::FormatNumber(T value) const
{
  if (!m_format.IsEmpty())
  {
    MStringFormatter formatter{MStringT<60>(m_format)};
    if constexpr (I == 1)
      formatter.arg(static_cast<long long>(value));
    else
      formatter.arg(static_cast<double>(value));
    return formatter.GetString();
  }
  if constexpr (I == 1)
    return MStringT<60>::InitializeInt(static_cast<long long>(value));
  else
    return MStringT<60>::InitializeFloat(static_cast<double>(value), 4);
}

template<class T, class S, int I, int F>
bool MValueNumber<T, S, I, F>::ReadTyped(MStringT<60> const& text, T& value) const
{
  // Without a pattern every text is accepted, and an integer with no leading digits reads as 0.
  // With a pattern the text counts as read only when the scanner reached its one placeholder.
  if (m_format.IsEmpty())
  {
    value = ReadPlain(text);
    return true;
  }
  MStringScanner scanner(MStringT<60>(m_format), text);
  value = Scan<T>(scanner);
  return scanner.GetPlaceholdersReached() == 1;
}

template<class T, class S, int I, int F>
bool MValueNumber<T, S, I, F>::StoreTyped(T value)
{
  // The result compares the numbers before and after limiting. Typing 500 into a 0..127 value that
  // already holds 127 returns false, although the changed flag is set.
  T before = MRelaxedLoad(*m_value);
  MRelaxedStore(*m_value, value);
  m_changed = true;
  EnsureRange();
  return MRelaxedLoad(*m_value) != before;
}

// The number is not limited here; one outside the range stays until the next EnsureRange.
template<class T, class S, int I, int F>
bool MValueNumber<T, S, I, F>::SetValue(T value) noexcept
{
  bool changed = MRelaxedLoad(*m_value) != value;
  MRelaxedStore(*m_value, value);
  m_changed = true;
  return changed;
}

template<class T, class S, int I, int F>
void MValueNumber<T, S, I, F>::SetRange(T minimum, T maximum)
{
  StoreRange(minimum, maximum);
  OnRangeChanged();
}

// The span is worked out with the bounds because it is cached; writing a bound elsewhere would
// leave an old span behind. The value is not touched, so callers that need it inside the new range
// must follow with OnRangeChanged.
template<class T, class S, int I, int F>
void MValueNumber<T, S, I, F>::StoreRange(T minimum, T maximum) noexcept
{
  m_minimum = minimum;
  m_maximum = maximum;
  m_linearSpan = MValueNumberDetail::LinearSpan(minimum, maximum);
}

// The storage text ignores the display pattern because ParseString reads it back with ReadPlain. A
// "+3" made by a pattern would read as 0 there.
template<class T, class S, int I, int F>
MStringT<60> MValueNumber<T, S, I, F>::GetString() const
{
  if constexpr (I == 1)
    return MStringT<60>::InitializeInt(static_cast<long long>(MRelaxedLoad(*m_value)));
  else if constexpr (std::is_same_v<T, float>)
    return MStringT<60>::InitializeFloat(static_cast<double>(MRelaxedLoad(*m_value)), 8);
  else
    return MStringT<60>::InitializeFloat(MRelaxedLoad(*m_value), 10);
}

template<class T, class S, int I, int F>
void MValueNumber<T, S, I, F>::ParseString(MStringT<60> const& text)
{
  MRelaxedStore(*m_value, ReadPlain(text));
  EnsureRange();
}

template<class T, class S, int I, int F>
bool MValueNumber<T, S, I, F>::SetDefault()
{
  m_changed = true;
  bool changed = MRelaxedLoad(*m_value) != m_default;
  MRelaxedStore(*m_value, m_default);
  EnsureRange();
  return changed;
}

// Any nonzero char counts as on, so 1 and 5 are the same default. Floating numbers get an absolute
// tolerance, which for a float near 1 amounts to equality, as its neighbours lie much further
// apart than 1e-10.
template<class T, class S, int I, int F>
bool MValueNumber<T, S, I, F>::IsDefault() const
{
  if constexpr (std::is_same_v<T, char>)
    return (MRelaxedLoad(*m_value) != 0) == (m_default != 0);
  else if constexpr (I == 1)
    return MRelaxedLoad(*m_value) == m_default;
  else
    return std::fabs(MRelaxedLoad(*m_value) - m_default) < T(1e-10);
}

template<class T, class S, int I, int F>
void MValueNumber<T, S, I, F>::LoadDefinition(MXmlItem& item)
{
  MValue::LoadDefinition(item);
  T number{};
  // Both bounds are gathered before storing, so an attribute that is absent or not finite keeps
  // the present bound.
  T minimum = m_minimum, maximum = m_maximum;
  if (ReadDefinitionNumber(item, "min", number))
    minimum = number;
  if (ReadDefinitionNumber(item, "max", number))
    maximum = number;
  StoreRange(minimum, maximum);
  bool hasDefault = ReadDefinitionNumber(item, "default", number);
  if (hasDefault)
  {
    m_default = number;
    MRelaxedStore(*m_value, m_default);
    m_changed = true;
  }
  // Read after "default" so that "value" decides the current number. Default 5 with value 8 gives
  // 8 and keeps 5 as the default, while value 8 alone sets both to 8.
  if (ReadDefinitionNumber(item, "value", number))
  {
    MRelaxedStore(*m_value, number);
    if (!hasDefault)
      m_default = MRelaxedLoad(*m_value);
  }
  if (item.HasAttribute("format"))
    m_format = item.GetAttribute().GetString();
  // Comes last because the number and the bounds may both have been replaced without a check; it
  // limits the number and recomputes the increments.
  OnRangeChanged();
}

template<class T, class S, int I, int F>
MCharFilter::Interface const& MValueNumber<T, S, I, F>::GetCharFilter() const
{
  if constexpr (I == 1)
    return MCharFilter::Integer;
  else
    return MCharFilter::Float;
}

template<class T, class S, int I, int F>
MStringT<60> MValueNumber<T, S, I, F>::GetText_() const
{
  return FormatNumber(MRelaxedLoad(*m_value));
}

// Text that does not fit the pattern leaves both the number and the changed flag as they were.
template<class T, class S, int I, int F>
bool MValueNumber<T, S, I, F>::SetText_(MStringT<60> const& text)
{
  T value;
  if (!ReadTyped(text, value))
    return false;
  return StoreTyped(value);
}

template<class T, class S, int I, int F>
void MValueNumber<T, S, I, F>::EnsureRange()
{
  // The maximum is tested first and the minimum last, so with reversed bounds the minimum wins.
  // The changed flag is raised only when the number moves.
  if (MRelaxedLoad(*m_value) > m_maximum)
  {
    MRelaxedStore(*m_value, m_maximum);
    m_changed = true;
  }
  if constexpr (I == 1)
  {
    if (MRelaxedLoad(*m_value) < m_minimum)
    {
      MRelaxedStore(*m_value, m_minimum);
      m_changed = true;
    }
  }
  else if (!(MRelaxedLoad(*m_value) >= m_minimum)) // not a number becomes the minimum too
  {
    MRelaxedStore(*m_value, m_minimum);
    m_changed = true;
  }
}

template<class T, class S, int I, int F>
bool MValueNumber<T, S, I, F>::UpDown(int count, int shift)
{
  T before = MRelaxedLoad(*m_value);
  // Each shift doubles the small increment until the large one caps it. With increments 1 and 10,
  // shifts 0 to 3 step by 1, 2, 4 and 8, and from shift 4 on the step is 10.
  double step = std::ldexp(double(m_increment), shift < 0 ? 0 : (shift > 64 ? 64 : shift));
  if (!(step < double(m_largeIncrement)))
    step = double(m_largeIncrement);
  m_changed = true;
  // The integer sum is made in double and saturated, since adding in T could overflow.
  if constexpr (I == 1)
    MRelaxedStore(*m_value, SaturateTo<T>(double(MRelaxedLoad(*m_value)) + double(count) * step));
  else
    MRelaxedStore(*m_value, static_cast<T>(MRelaxedLoad(*m_value) + T(count) * T(step)));
  EnsureRange();
  return MRelaxedLoad(*m_value) != before;
}

template<class T, class S, int I, int F>
bool MValueNumber<T, S, I, F>::Increase(int count)
{
  if constexpr (F == 1)
  {
    // Moves along the ratio instead of the value, 1/4000 of the way per count, so a count of 4
    // adds 0.001. Limiting it to 0..1 stops the movement at the ends.
    double r = GetRatio() + double(count) * 0.00025;
    r = r < 0 ? 0 : (r > 1 ? 1 : r);
    return SetRatio(r);
  }
  else
  {
    T before = MRelaxedLoad(*m_value);
    if constexpr (I == 1)
    {
      // Widened before negation, because INT_MIN has no positive int. Counts of 1 to 7 in either
      // direction move one increment, 8 moves two and -12 moves three down; 0 does not move.
      long long m = count < 0 ? -static_cast<long long>(count) : count;
      long long s = count < 0 ? -1 : (count > 0 ? 1 : 0);
      long long notches = m >= 4 ? m / 4 : 1;
      double moved = double(MRelaxedLoad(*m_value)) + double(s * notches) * double(m_increment);
      MRelaxedStore(*m_value, SaturateTo<T>(moved));
    }
    else
      MRelaxedStore(*m_value, static_cast<T>(MRelaxedLoad(*m_value) + T(count) * m_increment));
    m_changed = true;
    EnsureRange();
    return MRelaxedLoad(*m_value) != before;
  }
}

template<class T, class S, int I, int F>
double MValueNumber<T, S, I, F>::ValueToRatio(double value) const
{
  // The subtractions run in double so that integer bounds cannot overflow. A value outside the
  // range ends at 0 or 1, and the linear share then passes ConvertRatio to become a ratio.
  double q = (value - double(m_minimum)) / (double(m_maximum) - double(m_minimum));
  if (!(q <= 1)) // not a number gives 1
    q = 1;
  if (q < 0)
    q = 0;
  return ConvertRatio(q);
}

template<class T, class S, int I, int F>
double MValueNumber<T, S, I, F>::GetRatio() const
{
  // An empty range would divide 0 by 0, which ValueToRatio turns into 1; the answer here is 0
  // instead.
  if (m_maximum == m_minimum)
    return 0;
  return ValueToRatio(double(MRelaxedLoad(*m_value)));
}

template<class T, class S, int I, int F>
double MValueNumber<T, S, I, F>::GetRatioVisual() const
{
  double r = GetRatio();
  // Rounds only the returned ratio to evenly spaced positions and leaves the stored number alone.
  // With 5 steps, 0.3 becomes 1.2, rounds to 1 and shows as 0.25. Fewer than 2 steps means no
  // rounding, as one step would divide by zero.
  if constexpr (I == 0)
    if (m_visualSteps >= 2)
      r = std::nearbyint(r * (m_visualSteps - 1)) / (m_visualSteps - 1);
  return r;
}

template<class T, class S, int I, int F>
void MValueNumber<T, S, I, F>::RatioToValueArray(float* ratios, int count) const
{
  // Works in place: the array holds ratios on entry and values on return. The ratios must be
  // turned back into linear shares before they are scaled by the span and moved by the minimum.
  // Over -12..12 a linear share of 0.5 gives 0.5 × 24 - 12 = 0.
  ConvertRatioBackArray(ratios, count);
  MArray_MultiplyThenAdd_FloatPtr(ratios, ratios, count, float(double(m_maximum) - double(m_minimum)),
                                  float(m_minimum));
}

template<class T, class S, int I, int F>
void MValueNumber<T, S, I, F>::RatioToValueArray(double* ratios, int count) const
{
  ConvertRatioBackArray(ratios, count);
  MArray_MultiplyThenAdd_DoublePtr(ratios, ratios, count, double(m_maximum) - double(m_minimum), double(m_minimum));
}

template<class T, class S, int I, int F>
bool MValueNumber<T, S, I, F>::SetRatio(double ratio)
{
  T v = RatioToValue(ratio);
  m_changed = true;
  bool changed = MRelaxedLoad(*m_value) != v;
  MRelaxedStore(*m_value, v);
  // The stored number can still move here, for instance when MValueStepDouble rounds it to its
  // step.
  EnsureRange();
  return changed;
}

template<class T, class S, int I, int F>
MStringT<60> MValueNumber<T, S, I, F>::GetRatioText(double ratio) const
{
  return FormatNumber(RatioToValue(ratio));
}

template<class T, class S, int I, int F>
double MValueNumber<T, S, I, F>::ParseRatioText(MStringT<60> const& text) const
{
  T value;
  // Text that does not fit the pattern gives ratio 0, the same answer as the low end of the range.
  if (!ReadTyped(text, value))
    return 0;
  return ValueToRatio(double(value));
}

template<class T, class S, int I, int F>
double MValueNumber<T, S, I, F>::GetOrigin() const
{
  // The origin is kept as a linear share and takes the same conversion as a value in ValueToRatio,
  // so it lines up with GetRatio.
  return ConvertRatio(m_originRatio);
}

template<class T, class S, int I, int F>
int MValueNumber<T, S, I, F>::GetAvailableValueCount() const
{
  if constexpr (I == 0)
    return 0;
  else if constexpr (std::is_same_v<T, long long>)
  {
    // Counted in unsigned 64 bits (a range of the whole type would overflow the signed difference) and kept to the
    // int range, so a wide range gives the largest count instead of a truncated or negative one.
    if (m_maximum < m_minimum)
      return 0;
    unsigned long long const span =
        static_cast<unsigned long long>(m_maximum) - static_cast<unsigned long long>(m_minimum);
    // Tested before adding 1, so the sum always fits an int: a span of 0x7FFFFFFE gives exactly
    // 0x7FFFFFFF.
    return span >= 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<int>(span + 1);
  }
  else
  {
    // The narrower types count in 64 bits, where the full int range gives 2^32 without overflow.
    // 0..127 has 128 entries, and reversed bounds such as 5..2 give -2, which becomes 0.
    long long n = static_cast<long long>(m_maximum) - static_cast<long long>(m_minimum) + 1;
    return n < 0 ? 0 : (n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n));
  }
}

template<class T, class S, int I, int F>
void MValueNumber<T, S, I, F>::ComputeIncrements() noexcept
{
  if constexpr (I == 1)
  {
    // An increment is 1/4000 of the range cut to a whole number, but at least 1. 0..10000 gives
    // 2.5, so 2 and a large increment of 20; 0..127 gives 1 and 10.
    double k = std::trunc((double(m_maximum) - double(m_minimum)) * 0.00025);
    m_increment = k >= 2 ? SaturateTo<T>(k) : T(1);
  }
  else
  {
    T x = static_cast<T>((m_maximum - m_minimum) * T(0.00025));
    // An empty or reversed range gives no positive step, so 1 stands in and stepping never loses
    // its direction.
    m_increment = x > 0 ? x : T(1);
  }
  m_largeIncrement = SaturateTo<T>(10.0 * double(m_increment));
}

template<class T, class S, int I, int F>
void MValueNumber<T, S, I, F>::OnRangeChanged()
{
  // The call is virtual, so a new range on a MValueStepDouble also rounds the number to its step.
  EnsureRange();
  ComputeIncrements();
}

namespace MValueNumberDetail
{
  namespace
  {
    // A bound's place for LinearSpan: false when it is not finite, subnormal in T, or 2^100 or more in magnitude;
    // else whether it is zero and, if not, the exponents of its highest and lowest set bits. Read from the bits, so
    // no floating-point mode changes the answer.
    template<class T>
    bool SpanBound(T x, bool& zero, int& high, int& low) noexcept
    {
      using U = std::conditional_t<std::is_same_v<T, float>, std::uint32_t, std::uint64_t>;
      constexpr int fraction = std::numeric_limits<T>::digits - 1;
      constexpr int bias = std::numeric_limits<T>::max_exponent - 1;
      // Clearing the sign bit makes -0 count as zero and lets both signs share the exponent tests.
      U const magnitude = std::bit_cast<U>(x) & (~U(0) >> 1);
      zero = magnitude == 0;
      if (zero)
        return true;
      int const field = int(magnitude >> fraction);
      // An exponent field of 0 is subnormal here, as zero has already returned; the highest field
      // holds infinity and not a number.
      if (field == 0 || field == 2 * bias + 1)
        return false;
      high = field - bias;
      if (high >= 100)
        return false;
      // The leading 1 is not stored in the bits, so it is added before counting. For 6 = 4 + 2 as
      // a float, high is 2 and the count is 22, so low is 2 - 23 + 22 = 1.
      low = high - fraction + std::countr_zero(magnitude | (U(1) << fraction));
      return true;
    }
  } // namespace

  template<class T>
  double LinearSpan(T minimum, T maximum) noexcept
  {
    // Not a number is the answer for a span that cannot be relied on, and integer types always get
    // it.
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    if constexpr (!std::is_floating_point_v<T>)
      return none;
    else
    {
      bool zeroMinimum = false, zeroMaximum = false;
      int highMinimum = 0, lowMinimum = 0, highMaximum = 0, lowMaximum = 0;
      if (!SpanBound(minimum, zeroMinimum, highMinimum, lowMinimum) ||
          !SpanBound(maximum, zeroMaximum, highMaximum, lowMaximum))
        return none;
      // With a zero bound the difference is the other bound or its negative, which is exact
      // without a test.
      if (!zeroMinimum && !zeroMaximum)
      {
        // The difference is a multiple of 2^low below 2^(high + 1) in magnitude: exact when those bits fit a
        // double's 53 (an exact result other than zero is the same in every rounding mode), and normal when not
        // zero as long as 2^low is.
        int const high = std::max(highMinimum, highMaximum) + 1;
        // For 0.5..8, high is 4 and low is -1, so 6 bits are enough. In double, 0.1 has its lowest
        // bit at 2^-55, so 0.1..1 would need 57 bits and is refused.
        int const low = std::min(lowMinimum, lowMaximum);
        constexpr int lowestNormal = std::numeric_limits<double>::min_exponent - 1;
        if (high - low + 1 > std::numeric_limits<double>::digits || low < lowestNormal)
          return none;
      }
      // An empty range's difference is −0 when rounding down, +0 otherwise.
      double const span = double(maximum) - double(minimum);
      return span != 0.0 ? span : none;
    }
  }

  template double LinearSpan<float>(float, float) noexcept;
  template double LinearSpan<double>(double, double) noexcept;
} // namespace MValueNumberDetail

// The template bodies are in this source file, so other sources can link only to the combinations
// instantiated here; a new one needs its own line.
template class MValueNumber<int, int, 1, 0>;
template class MValueNumber<char, char, 1, 0>;
template class MValueNumber<short, int, 1, 0>;
template class MValueNumber<long long, long long, 1, 0>;
template class MValueNumber<float, double, 0, 0>;
template class MValueNumber<double, double, 0, 0>;
template class MValueNumber<double, double, 0, 1>;

// ---- MValueStepDouble --------------------------------------------------------------------------------------------

void MValueStepDouble::SetStep(double step) noexcept
{
  // A step of 0, a negative or non-finite step would collapse every later EnsureRange onto one end.
  if (!(step > 0) || !std::isfinite(step) || !std::isfinite(1 / step))
    return;
  // The step and its reciprocal must change together, since EnsureRange divides with one and
  // multiplies with the other. The current number is not rounded until EnsureRange next runs.
  m_step = step;
  m_reciprocalStep = 1 / step;
}

void MValueStepDouble::LoadDefinition(MXmlItem& item)
{
  MValueNumber::LoadDefinition(item);
  // A step that SetStep refuses leaves the earlier one in force.
  if (item.HasAttribute("step"))
    SetStep(item.GetAttribute().GetDouble());
}

void MValueStepDouble::EnsureRange()
{
  // Rounds to the nearest multiple of the step counted from zero, not from the minimum, with
  // halves going up. With step 0.25, 0.6 becomes 2.4 + 0.5, is cut to 2 and stored as 0.5.
  MRelaxedStore(*m_value, std::floor(MRelaxedLoad(*m_value) * m_reciprocalStep + 0.5) * m_step);
  m_changed = true;
  // Limits come after rounding so that the bounds win: with step 0.25 and maximum 1.1, 1.2 rounds
  // to 1.25 and ends at 1.1. Not a number passes through the rounding and becomes the minimum
  // here.
  MValueNumber::EnsureRange();
}
