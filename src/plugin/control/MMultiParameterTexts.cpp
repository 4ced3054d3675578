// The value texts of multi-parameters: a ratio shown by the value mode, typed text read back, and the value-mode
// expression's templates.

#include "plugin/control/MMultiParameter.h"

#include "kernel/containers/MAlgorithms.h"
#include "kernel/system/MException.h"
#include "kernel/text/MStringFormatter.h"
#include "kernel/text/MValueTexts.h"
#include "plugin/MAudioPlugin.h"
#include "values/MKeywordResolver.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace
{
  // Tolerance for comparing ratios, and the smallest number the logarithmic interpolation works
  // with, so that it never divides by zero or takes the logarithm of zero.
  constexpr double Tiny = 1e-10;

  /// A number that is not finite counts as none (0): texts such as "inf" or "nan" come from outside.
  double Finite(double value) noexcept { return std::isfinite(value) ? value : 0.0; }

  /// The leading number of a text, commas counting as decimal points; 0 for none.
  double NumberOf(MStringT<60> const& text) { return Finite(text.GetDouble()); }

  // The index must lie inside the text; callers test the length or emptiness first.
  unsigned short CodeAt(MStringT<60> const& text, int index) noexcept { return text[index].Code; }

  bool IsDigit(unsigned short c) noexcept { return c >= '0' && c <= '9'; }

  /// Whether a bank name begins like a number: a digit, '+' or '-'.
  bool BeginsLikeNumber(MStringT<60> const& text) noexcept
  {
    // An empty text has no character 0, so this test must come before the read below.
    if (text.IsEmpty())
      return false;
    unsigned short const c = CodeAt(text, 0);
    return IsDigit(c) || c == '+' || c == '-';
  }

  /// Round to the nearest integer, ties to even, limited to the int range (NaN gives 0).
  int RoundToInt(double value) noexcept
  {
    // Only NaN differs from itself. std::clamp would pass it through, and converting NaN to int is
    // undefined.
    if (!(value == value))
      return 0;
    // Clamping comes before the conversion, because a double outside the int range cannot be
    // converted. In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    double const r = std::nearbyint(std::clamp(value, -2147483648.0, 2147483647.0));
    return int(r);
  }

  // Cuts towards zero with the same NaN and range protection as RoundToInt: 2.9 gives 2 and -0.5
  // gives 0.
  int TruncToInt(double value) noexcept
  {
    if (!(value == value))
      return 0;
    return int(std::trunc(std::clamp(value, -2147483648.0, 2147483647.0)));
  }

  /// The non-negative remainder of k by n (n ≥ 1).
  int Wrap(int k, int n) noexcept { return ((k % n) + n) % n; }

  MStringT<60> Percents(double ratio) { return MLocale().PercentsToString(ratio); }

  /// A number with a fixed count of decimals (0: a whole number; magnitudes a whole number cannot hold take the
  /// general form).
  MStringT<60> Fixed(double value, int decimals)
  {
    // The negated comparison also sends NaN to the general form.
    if (decimals == 0 && !(std::fabs(value) < 2147483647.0))
      return MStringT<60>::InitializeFloat(value, 15);
    return MStringT<60>::InitializeFloat(value, char(decimals));
  }

  void Trim(MStringT<60>& text)
  {
    using C = MStringT<60>::CutOffClassificators;
    text.CutOffFromBeginningT(C::Whitespace());
    text.CutOffFromEndT(C::Whitespace());
  }

  // Index of the first c at or after from, or -1. The cast through unsigned char keeps a character
  // above 127 from being sign-extended and then missing its code.
  int Find(MStringT<60> const& text, char c, int from) noexcept
  {
    for (int i = std::max(from, 0); i < text.GetLength(); ++i)
      if (CodeAt(text, i) == (unsigned short)(unsigned char)(c))
        return i;
    return -1;
  }

  /// Holds an atomic guard for a scope: taken when it was 0, else not (and then left alone).
  class Guard
  {
  public:
    explicit Guard(std::atomic<int>& flag) noexcept : m_flag(flag)
    {
      // A single exchange attempt that never waits: a nested call on the same thread is refused
      // instead of hanging on itself.
      int expected = 0;
      m_taken = m_flag.compare_exchange_strong(expected, 1, std::memory_order_acquire);
    }
    ~Guard()
    {
      // A refused guard must not clear the flag, or it would open the scope of the caller that
      // still holds it.
      if (m_taken)
        m_flag.store(0, std::memory_order_release);
    }
    Guard(Guard const&) = delete;
    Guard& operator=(Guard const&) = delete;
    explicit operator bool() const noexcept { return m_taken; }

  private:
    std::atomic<int>& m_flag;
    bool m_taken;
  };

  using Convertor = MMultiParameter::MValueModeExpression::MTextConvertor;

  // Turns one formula result into text. The decimals count matters to Number alone; the other
  // convertors choose their own format.
  MStringT<60> ConvertorText(Convertor::Enum convertor, double v, int decimals)
  {
    switch (convertor)
    {
    case Convertor::Percents:
      return MLocale().PercentsToString(v);
    case Convertor::Volume:
      return MVOLUMETOSTRING(v);
    case Convertor::Panorama:
      return MPANTOSTRING(v);
    case Convertor::Time:
      return MLocale().TimeToStringMS(v);
    case Convertor::Phase:
      return MPHASETOSTRING(v);
    case Convertor::Frequency:
      return MFREQUENCYTOSTRING(v);
    case Convertor::Note:
      // Results below 1, zero and negatives included, are raised to 1 here and in the two cases
      // below, because a pitch comes from the logarithm of the frequency.
      return MFREQUENCYTOSTRINGASNOTE(std::max(v, 1.0));
    case Convertor::Cents:
      return MFREQUENCYTOSTRINGASCENTS(std::max(v, 1.0));
    case Convertor::NoteAndCents:
      return MFREQUENCYTOSTRINGASNOTEWITHCENTS(std::max(v, 1.0));
    case Convertor::Number:
    default:
      return Fixed(v, decimals);
    }
  }
}

// ---- The value-mode expression -----------------------------------------------------------------------------------

MMultiParameter::MValueModeExpression::MValueModeExpression()
{
  // Both sets use the same order, x at 0 and SR at 1; GetString and ParseString fill them by these
  // indices.
  for (MExpression::Parameters* variables : {&m_displayVariables, &m_inverseVariables})
  {
    variables->SetVariableCount(2);
    variables->SetName(0, MStringT<60>("x"));
    variables->SetName(1, MStringT<60>("SR"));
  }
}

// Splits the source into literal text and a list of formulas with the places where their results
// go. "Gain {x*100;1} %" leaves the template "Gain  %" and one item at position 5 with the formula
// x*100 and one decimal.
void MMultiParameter::MValueModeExpression::Build(MStringT<60> const& source)
{
  // The source is recorded before parsing, so a faulty one is not parsed again on each call; its
  // error text stays until the source changes.
  m_displaySource = source;
  m_displayBuilt = true;
  m_template = source;
  m_items.clear();
  try
  {
    int position = 0;
    for (;;)
    {
      int const open = Find(m_template, '{', position);
      if (open < 0)
        break;
      int const close = Find(m_template, '}', open + 1);
      if (close < 0)
        throw MException(MStringT<60>(), MStringT<60>("Missing '}'"), 0);
      MStringT<60> inner = m_template.GetSubString(open + 1, close - open - 1);
      // Removing the braces shifts the rest left, so the search resumes at the same index and each
      // position refers to the template without its expressions.
      m_template.Delete(open, close - open + 1);
      position = open;
      MItem item;
      item.Position = open;
      // What follows the first semicolon is the format: digits and '-' give a decimals count,
      // anything else is looked up as a convertor keyword.
      int const semicolon = Find(inner, ';', 0);
      if (semicolon >= 0)
      {
        MStringT<60> format = inner.GetSubString(semicolon + 1, inner.GetLength() - semicolon - 1);
        inner = inner.GetSubString(0, semicolon);
        bool numeric = true;
        for (int i = 0; i < format.GetLength() && numeric; ++i)
          numeric = IsDigit(CodeAt(format, i)) || CodeAt(format, i) == '-';
        if (numeric)
        {
          // Many digits wrap as a 32-bit number; any value ends within 0..10.
          item.Decimals = std::clamp(format.GetInt32(), 0, 10);
          item.Convertor = Convertor::Number;
        }
        else
        {
          // An index of 0 or below, as for an unknown keyword, falls back to a plain number with
          // two decimals.
          int const index = MKeywordIndexOf<Convertor>(format);
          item.Convertor = index > 0 ? Convertor::Enum(index) : Convertor::Number;
          item.Decimals = 2;
        }
      }
      item.Formula = MExpression::ParseUnique(inner, m_displayVariables);
      m_items.push_back(std::move(item));
    }
    // GetString inserts in list order, so the last place must come first: text put in at the back
    // leaves earlier positions valid. "{x}-{SR}" has positions 0 and 1 in "-"; SR goes in at 1,
    // then x at 0. Neighbours sharing one position also come out in their written order.
    std::reverse(m_items.begin(), m_items.end());
  }
  catch (MException const& e)
  {
    // The error message becomes the template, and with no items left GetString shows it as it is.
    m_template = e.GetMessage();
    m_items.clear();
  }
}

// Shows ratio x through the source's formulas. The split source is cached in the object, so calls
// must not overlap; GetRatioText's guard sees to that for calls made through it.
MStringT<60> MMultiParameter::MValueModeExpression::GetString(MStringT<60> const& source, double x, double sampleRate)
{
  if (!m_displayBuilt || MStringT<60>::CompareStringsCS(m_displaySource, 0, source, 0, INT_MAX) != 0)
    Build(source);
  // Without items the template is either purely literal text or the message of a failed Build.
  if (m_items.empty())
    return m_template;
  m_displayVariables.SetValue(0, x);
  m_displayVariables.SetValue(1, sampleRate);
  MStringT<60> result = m_template;
  for (MItem const& item : m_items)
  {
    double const v = item.Formula->Get(m_displayVariables);
    result.Insert(std::min(item.Position, result.GetLength()), ConvertorText(item.Convertor, v, item.Decimals));
  }
  return result;
}

// Reads typed text back through the inverse formula, where x is the typed number. With "x/100",
// typing 25 gives 0.25.
double MMultiParameter::MValueModeExpression::ParseString(MStringT<60> const& source, MStringT<60> const& text,
                                                          double sampleRate)
{
  if (!m_inverseBuilt || MStringT<60>::CompareStringsCS(m_inverseSource, 0, source, 0, INT_MAX) != 0)
  {
    // As in Build, the source is recorded first; an empty or failing one leaves no formula and is
    // not tried again until it changes.
    m_inverseSource = source;
    m_inverseBuilt = true;
    m_inverse.reset();
    try
    {
      if (!source.IsEmpty())
        m_inverse = MExpression::ParseUnique(source, m_inverseVariables);
    }
    catch (MException const&)
    {
      m_inverse.reset();
    }
  }
  double const number = NumberOf(text);
  // Without a formula the number itself is the ratio, not limited here; SetText_ limits it later.
  if (!m_inverse)
    return number;
  m_inverseVariables.SetValue(0, number);
  m_inverseVariables.SetValue(1, sampleRate);
  double const v = m_inverse->Get(m_inverseVariables);
  // NaN has to be caught first because std::clamp returns it unchanged; infinities end at 0 or 1.
  return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
}

// ---- The value object ---------------------------------------------------------------------------------------------

MStringT<60> MMultiParameter::MValueMultiParameter::GetText_() const { return GetRatioText(GetRatio()); }

// Parses to a ratio, limits it to 0..1 and converts it to the value's own scale. The result tells
// whether anything was stored.
bool MMultiParameter::MValueMultiParameter::SetText_(MStringT<60> const& text)
{
  double const ratio = ParseRatioText(text);
  if (!std::isfinite(ratio))
    return false;
  double const value = RatioToValue(std::clamp(ratio, 0.0, 1.0));
  // Within 1e-10 of the current value: nothing changes, not even the changed mark.
  if (std::fabs(double(GetValue()) - value) < 1e-10)
    return false;
  StoreTyped(value);
  return true;
}

MStringT<60> MMultiParameter::MValueMultiParameter::GetRatioText(double ratio) const
{
  return m_owner ? m_owner->GetRatioText(ratio) : Percents(ratio);
}

double MMultiParameter::MValueMultiParameter::ParseRatioText(MStringT<60> const& text) const
{
  // Without an owner the text is read as percents, matching what GetRatioText shows then: "50"
  // gives 0.5.
  return m_owner ? m_owner->ParseRatioText(text) : NumberOf(text) * 0.01;
}

// The owner's origin limited to 0..1; a missing owner or a number that is not finite gives 0.
double MMultiParameter::MValueMultiParameter::GetOrigin() const
{
  if (!m_owner)
    return 0.0;
  double const origin = m_owner->Origin;
  return std::isfinite(origin) ? std::clamp(origin, 0.0, 1.0) : 0.0;
}

int MMultiParameter::MValueMultiParameter::GetAvailableValueCount() const
{
  return m_owner ? m_owner->Value.GetParameterValueCount() : 0;
}

// ---- Texts --------------------------------------------------------------------------------------------------------

int MMultiParameter::LimitedBankCount() const noexcept { return std::clamp(BankCount, 1, MaxBanks); }

// How many bank steps the ratio range covers. With 4 banks, cyclic mode gives 4, so ratio 1 is
// position 4 and wraps to bank 0; otherwise it gives 3 and ratio 1 is the last bank. A single bank
// without cycling gives 0, so the parsers check before dividing.
int MMultiParameter::BankDivisor() const noexcept
{
  int const n = LimitedBankCount();
  return CyclicMode ? n : n - 1;
}

MStringT<60> MMultiParameter::BankNameAt(int index) const
{
  // BankCount may exceed the stored names; the banks beyond them have an empty name.
  if (index < 0 || index >= BankName.GetCount())
    return MStringT<60>();
  return BankName.Get(index);
}

MStringT<60> MMultiParameter::GetRatioText(double ratio)
{
  // These tests use the ratio before any stepping and come before the guard, so "Off" is shown
  // even in a nested call.
  if ((MinIsOff && ratio <= Tiny) || (MaxIsOff && ratio + Tiny >= 1.0) ||
      (OriginIsOff && std::fabs(Origin - ratio) < Tiny))
    return MStringT<60>("Off");
  // RatioText may ask the first target for its text, and that target can itself be a
  // multi-parameter's value that calls back here. The guard ends such a loop with plain percents,
  // and keeps a second caller out of the expression's cache.
  Guard guard(m_textGuard);
  if (!guard)
    return Percents(ratio);
  return RatioText(ratio);
}

// Works under GetRatioText's guard. It first snaps the ratio to a step, then picks the text by
// value mode; ParseText reads the results back.
MStringT<60> MMultiParameter::RatioText(double r)
{
  bool stepped = false;
  int const k = StepCount.Value.GetValue();
  if (k >= 2)
  {
    // Snaps to the nearest of k evenly spaced ratios, both ends included. With k = 5, 0.3 becomes
    // 1.2 steps, rounds to 1 and gives 0.25.
    r = std::nearbyint(r * (k - 1)) / (k - 1);
    stepped = true;
  }
  int mode = int(ValueMode);
  bool const banks = Mode == MMultiParameterMode::Banks;
  // The bank-name modes need banks; outside Banks mode they show percents. The range test relies
  // on these enum values being consecutive.
  if (mode >= MMultiParameterValueMode::ByBankName && mode <= MMultiParameterValueMode::ByBankNumberAndName &&
      !banks)
    mode = MMultiParameterValueMode::Percents;
  int const n = LimitedBankCount();
  int const m = BankDivisor();
  switch (mode)
  {
  case MMultiParameterValueMode::PercentsPlusMinus:
    // Maps 0..1 to -1..1, so ratio 0.75 shows as +50%.
    return MLocale().PercentsToStringPlus(2.0 * r - 1.0);
  case MMultiParameterValueMode::ByFirstParameter:
  {
    if (Targets.GetCount() == 0)
      return Percents(r);
    MPluginMultiParameterItem& first = *Targets[0];
    // The target receives the value it would get at this ratio, from the banks or from the curve,
    // and words it in its own units.
    double const v = banks ? GetValueInBanksMode(first, r) : GetValueAt(r);
    MParameter* parameter = first.GetTargetParameter();
    return parameter ? parameter->GetParameterValueTextFrom01(v) : MStringT<60>();
  }
  case MMultiParameterValueMode::ByBankName:
    // A ratio below 0 stays at the first bank, while position n in cyclic mode wraps round to it.
    return BankNameAt(Wrap(std::max(0, RoundToInt(r * m)), n));
  case MMultiParameterValueMode::ByBankNamesWithPercents:
  {
    // Shows the mix of two neighbouring banks. Three banks A, B and C without cycling have m = 2,
    // so ratio 0.625 gives position 1.25, h = 1 and u = 0.25, shown as "75% B, 25% C".
    double const v = r * m;
    // In 64 bits: a ratio far outside 0..1 (a host's) saturates at the end of int, where the next bank would
    // overflow.
    long long h = TruncToInt(v);
    double u = v - double(h);
    // Within a thousandth of the next bank counts as having reached it, and that bank's name then
    // stands alone.
    if (u > 0.999)
    {
      ++h;
      u = 0.0;
    }
    // A position of -1 or below has no bank on its left, so the name stays empty instead of
    // wrapping.
    MStringT<60> const first = h < 0 ? MStringT<60>() : BankNameAt(Wrap(int(h % n), n));
    // Negated so that NaN, and the negative u of a position between -1 and 0, also end with the
    // single name.
    if (!(u >= 0.001))
      return first;
    MStringT<60> const second = h < -1 ? MStringT<60>() : BankNameAt(Wrap(int((h + 1) % n), n));
    return MStringFormatter("{0}% {1}, {2}% {3}")
        .arg(RoundToInt(100.0 - 100.0 * u))
        .arg(first)
        .arg(RoundToInt(100.0 * u))
        .arg(second)
        .GetString();
  }
  case MMultiParameterValueMode::ByBankNameInterpolated:
  case MMultiParameterValueMode::ByBankNameInterpolatedLog:
  {
    // The fallback for both interpolated modes whenever the names cannot be blended as numbers.
    int const nearest = Wrap(std::max(0, RoundToInt(r * m)), n);
    if (GUIAllowSteppedContinous && !stepped)
      return BankNameAt(nearest);
    double const position = r * m;
    // At ratio 1 without cycling the index is the last bank and its neighbour wraps to bank 0; f
    // is then 0, so the neighbour's number has no effect.
    int const index = std::clamp(TruncToInt(position), 0, n - 1);
    MStringT<60> const a = BankNameAt(Wrap(index, n));
    MStringT<60> const b = BankNameAt(Wrap(index + 1, n));
    if (!BeginsLikeNumber(a) || !BeginsLikeNumber(b))
      return BankNameAt(nearest);
    double const va = NumberOf(a), vb = NumberOf(b);
    double const f = position - index;
    double value;
    if (mode == MMultiParameterValueMode::ByBankNameInterpolated)
      value = va + (vb - va) * f;
    else
    {
      // Geometric blend for quantities heard by ratio: halfway between "100 Hz" and "400 Hz" gives
      // 100 * 4^0.5 = 200, where the linear mode gives 250. Both ends are raised to Tiny, since
      // zero or negative numbers have no logarithm.
      double const low = std::max(va, Tiny);
      value = low * std::pow(std::max(vb, Tiny) / low, f);
    }
    value = Finite(value);
    double const magnitude = std::fabs(value);
    MStringT<60> text;
    // A positive result carries a plus sign when either bank name is written with one.
    if (value > 1e-4 && (CodeAt(a, 0) == '+' || CodeAt(b, 0) == '+'))
      text << "+";
    // Fewer decimals as the number grows: none from 1000, one from 100, otherwise two.
    text << Fixed(value, magnitude >= 1000.0 ? 0 : (magnitude >= 100.0 ? 1 : 2));
    // The unit comes from the first bank's name: everything from its first character that is not a
    // digit, sign or point. "100 Hz" contributes " Hz".
    for (int i = 0; i < a.GetLength(); ++i)
    {
      unsigned short const c = CodeAt(a, i);
      if (!IsDigit(c) && c != '+' && c != '-' && c != '.')
      {
        text << a.GetSubString(i, a.GetLength() - i);
        break;
      }
    }
    return text;
  }
  case MMultiParameterValueMode::ByBankNumber:
    // Banks count from 1 and the fraction is kept: with m = 3, ratio 0.5 shows "2.50".
    return Fixed(r * m + 1.0, 2);
  case MMultiParameterValueMode::ByBankNumberAndName:
  {
    double const w = r * m;
    MStringT<60> text = Fixed(w + 1.0, 2);
    text << " " << BankNameAt(Wrap(std::max(0, RoundToInt(w)), n));
    return text;
  }
  case MMultiParameterValueMode::Expression:
    return GetValueModeExpression().GetString(VMExpression, r, m_plugin->SampleRate);
  case MMultiParameterValueMode::Percents:
  default:
    return Percents(r);
  }
}

double MMultiParameter::ParseRatioText(MStringT<60> const& text)
{
  // A separate guard from the text's, so parsing may run while a text is being made. A nested
  // parse, as when targets lead back here, gives 0.
  Guard guard(m_parseGuard);
  if (!guard)
    return 0.0;
  return Finite(ParseText(text));
}

// Needs at least one target, which the caller checks. The result counts only when done is true;
// otherwise the caller tries another reading.
double MMultiParameter::ParseByFirstParameter(MStringT<60> const& text, bool& done)
{
  // Banks mode: the first target's value read through its shape, found between two neighbouring banks.
  done = false;
  MPluginMultiParameterItem& first = *Targets[0];
  MParameter* parameter = first.GetTargetParameter();
  double c = parameter ? Finite(parameter->ParseParameterValueText(text)) : 0.0;
  if (first.ShapeEnabled)
  {
    auto shaped = [&first](double x) { return first.ApplyShape(x); };
    // Undoes the shape: searches for the input whose shaped output is the typed value, since the
    // banks hold values from before shaping.
    c = MAlgorithms::BinarySearchFunction(c, 0.0, 1.0, shaped, Tiny, Tiny);
  }
  int const n = LimitedBankCount();
  int const m = BankDivisor();
  // Returns before the division by m below, with done still false.
  if (n < 2 || m < 1)
    return 0.0;
  double const* b = first.GetBankValues();
  // The first pair that encloses the value wins. Bank values 0, 0.4 and 1 with c = 0.7 match at i
  // = 1 with h = 0.5, and m = 2 gives ratio 0.75. Equal neighbours give h = 0, avoiding a division
  // by zero.
  for (int i = 0; i <= n - 2; ++i)
  {
    if (std::min(b[i], b[i + 1]) <= c + Tiny && c <= std::max(b[i], b[i + 1]) + Tiny)
    {
      double const h = std::fabs(b[i + 1] - b[i]) < Tiny ? 0.0 : (c - b[i]) / (b[i + 1] - b[i]);
      done = true;
      return std::clamp((i + h) / m, 0.0, 1.0);
    }
  }
  return 0.0;
}

// The reverse of RatioText. Bank modes are tried first; a case that finds no answer breaks out of
// the switch and falls through to the general readings at the end.
double MMultiParameter::ParseText(MStringT<60> const& text)
{
  int const mode = int(ValueMode);
  int const n = LimitedBankCount();
  int const m = BankDivisor();
  // One bank without cycling has no bank positions to divide by: every bank text reads as ratio 0.
  auto byBank = [m](double position) { return m < 1 ? 0.0 : std::clamp(position / m, 0.0, 1.0); };
  if (Mode == MMultiParameterMode::Banks && mode >= MMultiParameterValueMode::ByFirstParameter &&
      mode <= MMultiParameterValueMode::ByBankNumberAndName)
  {
    switch (mode)
    {
    case MMultiParameterValueMode::ByFirstParameter:
      if (Targets.GetCount() > 0)
      {
        bool done = false;
        double const ratio = ParseByFirstParameter(text, done);
        if (done)
          return ratio;
      }
      // No pair of banks encloses the value, or there is no target: the general readings below
      // take over.
      break;
    case MMultiParameterValueMode::ByBankName:
    {
      MStringT<60> wanted = text;
      Trim(wanted);
      // Without an exact match the highest similarity wins, ties going to the lower bank. If
      // nothing is similar, best stays 0 and the ratio is 0.
      int best = 0, bestScore = 0;
      bool found = false;
      for (int i = 0; i < n; ++i)
      {
        MStringT<60> const name = BankNameAt(i);
        // A name typed as it is shown wins over one that merely contains it.
        if (!name.IsEmpty() && name.Compare(wanted) == 0)
          return byBank(i);
        int const score = name.GetSimilarity_SubStringsT(wanted);
        if (score > 0 && (!found || score > bestScore))
        {
          best = i;
          bestScore = score;
          found = true;
        }
      }
      return byBank(best);
    }
    case MMultiParameterValueMode::ByBankNameInterpolated:
    case MMultiParameterValueMode::ByBankNameInterpolatedLog:
    {
      double const x = NumberOf(text);
      // Looks for the first neighbouring pair whose range contains the number. Between "100" and
      // "400", typing 250 gives t = 0.5 in the linear mode, halfway from bank i to the next.
      for (int i = 0; i + 1 < n; ++i)
      {
        double const a = NumberOf(BankNameAt(i)), b = NumberOf(BankNameAt(i + 1));
        double t;
        if (mode == MMultiParameterValueMode::ByBankNameInterpolated)
          t = std::fabs(b - a) >= 1e-8 ? (x - a) / (b - a) : a;
        else
        {
          // Mirrors the geometric blend of RatioText, with the same lower limit: 200 between 100
          // and 400 gives log 2 / log 4 = 0.5.
          double const low = std::max(a, Tiny), high = std::max(b, Tiny);
          t = std::fabs(std::log(high / low)) >= 1e-12 ? std::log(std::max(x, Tiny) / low) / std::log(high / low) : a;
        }
        if (t >= -Tiny && t <= 1.0000000001)
          return byBank(t + i);
      }
      // A number outside each pair's range is read as percents at the end of the method.
      break;
    }
    case MMultiParameterValueMode::ByBankNamesWithPercents:
    {
      // The shown form "P% name, Q% next" (or a bank's name alone) reads back as the position it shows; any other
      // text is a bank number counting from 1.
      MStringT<60> wanted = text;
      Trim(wanted);
      int const comma = Find(wanted, ',', 0);
      MStringT<60> left = comma < 0 ? wanted : wanted.GetSubString(0, comma);
      MStringT<60> right = comma < 0 ? MStringT<60>() : wanted.GetSubString(comma + 1, wanted.GetLength() - comma - 1);
      // Takes "75% B" apart into 75 and "B"; false when there is no percent sign.
      auto split = [](MStringT<60> part, double& percent, MStringT<60>& name) {
        Trim(part);
        int const sign = Find(part, '%', 0);
        if (sign < 0)
          return false;
        percent = NumberOf(part.GetSubString(0, sign));
        name = part.GetSubString(sign + 1, part.GetLength() - sign - 1);
        Trim(name);
        return true;
      };
      // Exact comparison, where the first of equal names wins and an empty name matches no bank.
      auto bankOf = [&](MStringT<60> const& name) {
        for (int i = 0; i < n; ++i)
          if (!name.IsEmpty() && BankNameAt(i).Compare(name) == 0)
            return i;
        return -1;
      };
      double p = 0.0, q = 0.0;
      MStringT<60> first, second;
      if (comma >= 0 && split(left, p, first) && split(right, q, second))
      {
        int const h = bankOf(first);
        int const next = bankOf(second);
        // The second bank must follow the first, cyclically. Dividing by p + q evens out rounded
        // percentages: "75% B, 25% C" gives 1 + 0.25, and m = 2 returns 0.625.
        if (h >= 0 && next == Wrap(h + 1, n) && p + q > 0.0)
          return byBank(h + q / (p + q));
      }
      else if (comma < 0)
      {
        int const h = bankOf(wanted);
        if (h >= 0)
          return byBank(h);
      }
      return byBank(NumberOf(text) - 1.0);
    }
    default:
      // The remaining modes show a bank number first, and only the leading number is read: "2.50
      // Name" gives position 1.5, which with m = 3 is ratio 0.5.
      return byBank(NumberOf(text) - 1.0);
    }
  }
  if (mode == MMultiParameterValueMode::Expression)
    return GetValueModeExpression().ParseString(VMExpressionToValue, text, m_plugin->SampleRate);
  if (mode == MMultiParameterValueMode::ByFirstParameter && Targets.GetCount() > 0)
  {
    MParameter* parameter = Targets[0]->GetTargetParameter();
    double const h = parameter ? Finite(parameter->ParseParameterValueText(text)) : 0.0;
    double low = GetValueAt(0.0);
    // A value already met at ratio 0 needs no search and gives the start of the range.
    if (!(std::fabs(low - h) > Tiny))
      return 0.0;
    auto curve = [this](double x) { return GetValueAt(x); };
    // Finds the ratio at which the curve produces the typed value.
    return MAlgorithms::BinarySearchFunction(h, 0.0, 1.0, curve, Tiny, Tiny);
  }
  // Reverses 2r - 1 in percents: typing 50 gives 0.75 and -100 gives 0.
  if (mode == MMultiParameterValueMode::PercentsPlusMinus)
    return NumberOf(text) * 0.005 + 0.5;
  return NumberOf(text) * 0.01;
}
