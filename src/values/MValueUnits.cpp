/*
 * Converts stored numbers to unit texts and typed texts back to numbers. Text operations come in
 * two parallel pairs: GetText_ and SetText_ work on the stored value, while GetRatioText and
 * ParseRatioText apply the same conversion to a knob ratio through RatioToValue and ValueToRatio
 * and store nothing. A formula changed in one pair must change in the other, or the knob and the
 * value would show different texts. Typed and tapped numbers are stored through StoreTyped.
 */
#include "values/MValueUnits.h"
#include "values/MValueTextEditorAddOns.h"

#include "kernel/text/MRounding.h"
#include "kernel/text/MValueTexts.h"

#include <cmath>

namespace
{
  double const Ln10 = 2.302585092994045684;

  // Decibels to amplitude, e^(d × ln 10 ÷ 20); "silence" is amplitude 0, the text that amplitude shows.
  double AmplitudeOf(MStringT<60> const& text)
  {
    // Tested before the number is read: a text without a number reads as 0, which as decibels
    // would be amplitude 1, full level instead of none.
    if (MValueScaleDetail::IsWord(text, "silence"))
      return 0;
    // "-6.02" gives e^(-0.693), about 0.5; "0" gives exactly 1.
    return std::exp(text.GetDouble() * Ln10 / 20);
  }
}

// ---- Percent -----------------------------------------------------------------------------------------------------

MStringT<60> MValuePercents::Text(double value) const
{
  return MLocale().PercentsToString(value);
}

double MValuePercents::Read(MStringT<60> const& text) const
{
  // The factor undoes the percent display: "25" becomes 0.25.
  return text.GetDouble() * 0.01;
}

// This and the next three operations go through the virtual Text and Read, so MValueDryWet changes
// both display and parsing by overriding those two alone.
MStringT<60> MValuePercents::GetText_() const
{
  return Text(GetValue());
}

bool MValuePercents::SetText_(MStringT<60> const& text)
{
  return StoreTyped(Read(text));
}

MStringT<60> MValuePercents::GetRatioText(double ratio) const
{
  return Text(RatioToValue(ratio));
}

double MValuePercents::ParseRatioText(MStringT<60> const& text) const
{
  return ValueToRatio(Read(text));
}

// ---- Volume ------------------------------------------------------------------------------------------------------

MValueVolume::MValueVolume() noexcept
{
  m_own = 1;
  m_default = 1;
}

MStringT<60> MValueVolume::GetText_() const
{
  return MVOLUMETOSTRING(GetValue());
}

bool MValueVolume::SetText_(MStringT<60> const& text)
{
  return StoreTyped(AmplitudeOf(text));
}

MStringT<60> MValueVolume::GetRatioText(double ratio) const
{
  return MVOLUMETOSTRING(RatioToValue(ratio));
}

double MValueVolume::ParseRatioText(MStringT<60> const& text) const
{
  return ValueToRatio(AmplitudeOf(text));
}

MStringT<60> MValueVolumeSqr::GetText_() const
{
  // The stored number is a root, so it is squared before the decibel conversion: 0.5 is amplitude
  // 0.25 and shows about -12.04 dB.
  return MVOLUMETOSTRING(GetValue() * GetValue());
}

bool MValueVolumeSqr::SetText_(MStringT<60> const& text)
{
  // Inverse of the squaring in GetText_: -12.04 dB is amplitude 0.25, stored as 0.5. AmplitudeOf
  // yields 0 or an exponential, so the root never gets a negative number.
  return StoreTyped(std::sqrt(AmplitudeOf(text)));
}

MStringT<60> MValueVolumeSqr::GetRatioText(double ratio) const
{
  double v = RatioToValue(ratio);
  return MVOLUMETOSTRING(v * v);
}

double MValueVolumeSqr::ParseRatioText(MStringT<60> const& text) const
{
  return ValueToRatio(std::sqrt(AmplitudeOf(text)));
}

// ---- Time --------------------------------------------------------------------------------------------------------

MValueTimeMS::MValueTimeMS() noexcept
{
  m_own = 1;
  m_default = 1;
}

MStringT<60> MValueTimeMS::GetText_() const
{
  return MLocale().TimeToStringMS(GetValue());
}

bool MValueTimeMS::SetText_(MStringT<60> const& text)
{
  // Typed milliseconds become stored seconds: "250" is stored as 0.25.
  return StoreTyped(text.GetDouble() * 0.001);
}

MStringT<60> MValueTimeMS::GetRatioText(double ratio) const
{
  return MLocale().TimeToStringMS(RatioToValue(ratio));
}

double MValueTimeMS::ParseRatioText(MStringT<60> const& text) const
{
  return ValueToRatio(text.GetDouble() * 0.001);
}

bool MValueTimeMS::SetTime(double seconds)
{
  // StoreTyped's result is dropped, so the caller gets true even when the tapped time had to be
  // clamped.
  StoreTyped(seconds);
  return true;
}

// ---- Frequency ---------------------------------------------------------------------------------------------------

MValueFrequencyLinear::MValueFrequencyLinear() noexcept
{
  m_own = 1000;
  m_default = 1000;
  StoreRange(20, 20000);
  m_increment = 1;
  m_largeIncrement = 100;
}

MStringT<60> MValueFrequencyLinear::GetText_() const
{
  return MFREQUENCYTOSTRING(GetValue());
}

bool MValueFrequencyLinear::SetText_(MStringT<60> const& text)
{
  return StoreTyped(MSTRINGTOFREQUENCY(text));
}

MStringT<60> MValueFrequencyLinear::GetRatioText(double ratio) const
{
  return MFREQUENCYTOSTRING(RatioToValue(ratio));
}

double MValueFrequencyLinear::ParseRatioText(MStringT<60> const& text) const
{
  return ValueToRatio(MSTRINGTOFREQUENCY(text));
}

bool MValueFrequencyLinear::SetTime(double seconds)
{
  // Refuses zero, negative and vanishingly short periods before the division; the negated
  // comparison also catches NaN. A period of 0.002 s passes and becomes 500 Hz.
  if (!(seconds - 1e-10 > 0))
    return false;
  StoreTyped(1 / seconds);
  return true;
}

MValueFrequencyLog::MValueFrequencyLog() noexcept
{
  // The stored number is an exponent, so value, default, range and increments are all in log10
  // units. The range runs from about 1.301 to 4.301, three decades; one increment of 0.00075 is
  // 1/4000 of it and multiplies the frequency by about 1.0017.
  m_own = std::log10(440.0);
  m_default = m_own;
  StoreRange(std::log10(20.0), std::log10(20000.0));
  m_increment = 0.00075;
  m_largeIncrement = 0.0075;
}

MStringT<60> MValueFrequencyLog::GetText_() const
{
  // e^(v × ln 10) is 10^v: a stored 3 shows as 1000 Hz.
  return MFREQUENCYTOSTRING(std::exp(GetValue() * Ln10));
}

bool MValueFrequencyLog::SetText_(MStringT<60> const& text)
{
  double f = MSTRINGTOFREQUENCY(text);
  // Zero has no finite logarithm and a negative number none at all, so the old value stays.
  if (!(f > 0))
    return false;
  return StoreTyped(std::log10(f));
}

MStringT<60> MValueFrequencyLog::GetRatioText(double ratio) const
{
  return MFREQUENCYTOSTRING(std::exp(RatioToValue(ratio) * Ln10));
}

double MValueFrequencyLog::ParseRatioText(MStringT<60> const& text) const
{
  double f = MSTRINGTOFREQUENCY(text);
  // A ratio cannot report a refusal the way SetText_ does, so unusable text maps to 0, the minimum
  // end of the knob.
  if (!(f > 0))
    return 0;
  return ValueToRatio(std::log10(f));
}

bool MValueFrequencyLog::SetTime(double seconds)
{
  if (!(seconds - 1e-10 > 0))
    return false;
  StoreTyped(std::log10(1 / seconds));
  return true;
}

// ---- Pitch, panorama, degrees ------------------------------------------------------------------------------------

MValuePitch::MValuePitch()
{
  SetFormat("{0;+.02}");
  SetOriginRatio(0.5);
}

MValuePitch::MValuePitch(Storage const& storage, double minimum, double maximum)
    : MValueDouble(storage, minimum, maximum)
{
  SetFormat("{0;+.02}");
  SetOriginRatio(0.5);
}

MStringT<60> MValuePitch::GetText_() const
{
  // Zero is shown without a sign; the tolerance also keeps a rounding residue such as -1e-12 out
  // of the signed format. Reading typed text stays with the base class.
  return std::fabs(GetValue()) < 1e-10 ? MStringT<60>("0") : FormatNumber(GetValue());
}

MStringT<60> MValuePitch::GetRatioText(double ratio) const
{
  double v = RatioToValue(ratio);
  return std::fabs(v) < 1e-10 ? MStringT<60>("0") : FormatNumber(v);
}

// Value and default keep the base's 0, which is the middle of -1..1 and so agrees with the origin
// ratio of 0.5.
MValuePanorama::MValuePanorama() noexcept
{
  StoreRange(-1, 1);
  m_increment = 0.0005;
  m_largeIncrement = 0.005;
  SetOriginRatio(0.5);
}

namespace
{
  // Percent, negative when the text names the left side as the display text does ("25% left").
  double PanoramaOf(MStringT<60> const& text)
  {
    // "25% left" gives -0.25 and "25% right" 0.25; "center" holds no number and gives 0. A plain
    // "-25" also means left.
    double p = text.GetDouble() * 0.01;
    return text.SearchT("left") >= 0 ? -p : p;
  }
}

MStringT<60> MValuePanorama::GetText_() const
{
  return MPANTOSTRING(GetValue());
}

bool MValuePanorama::SetText_(MStringT<60> const& text)
{
  return StoreTyped(PanoramaOf(text));
}

MStringT<60> MValuePanorama::GetRatioText(double ratio) const
{
  return MPANTOSTRING(RatioToValue(ratio));
}

double MValuePanorama::ParseRatioText(MStringT<60> const& text) const
{
  return ValueToRatio(PanoramaOf(text));
}

MStringT<60> MValueDegrees01::GetText_() const
{
  return MPHASETOSTRING(GetValue());
}

bool MValueDegrees01::SetText_(MStringT<60> const& text)
{
  // Degrees become turns: "90" is stored as 0.25.
  return StoreTyped(text.GetDouble() * (1.0 / 360));
}

MStringT<60> MValueDegrees01::GetRatioText(double ratio) const
{
  return MPHASETOSTRING(RatioToValue(ratio));
}

double MValueDegrees01::ParseRatioText(MStringT<60> const& text) const
{
  return ValueToRatio(text.GetDouble() * (1.0 / 360));
}

// ---- Widening and dry/wet ----------------------------------------------------------------------------------------

MValueWidening::MValueWidening(Storage const& storage, double minimum, double maximum)
    : MValueMinOffT<MValuePercents>(storage, minimum, maximum)
{
  SetEndText("Mono");
  // The ratio at which the value is 0, (0 - minimum) ÷ (maximum - minimum) with both signs turned:
  // a range of -1..2 gives 1/3. The bounds must differ, since their difference is the divisor.
  SetOriginRatio(minimum / (minimum - maximum));
}

MValueDryWet::MValueDryWet()
{
  // Text and Read spell out this same pattern themselves, so a new wording has to be changed in
  // every copy or displayed texts stop reading back.
  SetFormat("{0}% wet, {1}% dry");
}

MValueDryWet::MValueDryWet(Storage const& storage, double minimum, double maximum)
    : MValuePercents(storage, minimum, maximum)
{
  SetFormat("{0}% wet, {1}% dry");
}

MStringT<60> MValueDryWet::Text(double value) const
{
  // Each side is capped at 100 %, so one side is always full: 1.5 gives 100 wet and 50 dry, 0.25
  // gives 25 wet and 100 dry. Rounding to whole percent means 0.254 reads back as 0.25.
  int wet = MRoundToInt32((value < 1 ? value : 1) * 100);
  int dry = MRoundToInt32((2 - value < 1 ? 2 - value : 1) * 100);
  return MStringFormatter("{0}% wet, {1}% dry").arg(wet).arg(dry).GetString();
}

double MValueDryWet::Read(MStringT<60> const& text) const
{
  // The display text names both sides; dry below 100 % marks the wet half (above 1), else the wet share is it.
  MStringScanner scanner("{0}% wet, {1}% dry", text);
  if (scanner.GetPlaceholdersReached() == 2)
  {
    double wet = scanner.GetCapture(0).GetDouble(), dry = scanner.GetCapture(1).GetDouble();
    // "100% wet, 50% dry" gives 2 - 0.5 = 1.5; "25% wet, 100% dry" gives 0.25; 100 on both sides
    // gives 1.
    return dry < 100 ? 2 - dry / 100 : wet / 100;
  }
  return text.GetDouble() * 0.01;
}

// ---- Powers of two -----------------------------------------------------------------------------------------------

MStringT<60> MValueIntPow2::PowerText(int exponent) const
{
  // Exponents beyond 0..30 have no text of their own; the shift stays defined.
  exponent = exponent < 0 ? 0 : (exponent > 30 ? 30 : exponent);
  long long power = 1LL << exponent;
  // A format receives the power, not the exponent: for exponent 10 it is filled with 1024.
  if (!GetFormat().IsEmpty())
    return MStringFormatter(MStringT<60>(GetFormat())).arg(power).GetString();
  return MStringT<60>::InitializeInt(power);
}

// Only leading digits count, so "12.5" reads as 12 and gives 3. The result can reach 59 for very
// long numbers, beyond the 30 that PowerText shows.
int MValueIntPow2::ReadExponent(MStringT<60> const& text) noexcept
{
  long long k = 0;
  int length = text.GetLength(), i = 0;
  bool negative = length > 0 && text[0].Code == '-';
  if (negative)
    ++i;
  for (; i < length && text[i].Code >= '0' && text[i].Code <= '9'; ++i)
    k = k > 100000000000000000LL ? k : k * 10 + (text[i].Code - '0'); // saturates long before overflow
  if (negative || k <= 1)
    return 0;
  int exponent = 0;
  // Counts halvings, which rounds down to a power of two: 1000 takes nine to reach 1, so it gives
  // 9, shown as 512.
  while (k >= 2)
  {
    k /= 2;
    ++exponent;
  }
  return exponent;
}

MStringT<60> MValueIntPow2::GetText_() const
{
  return PowerText(GetValue());
}

bool MValueIntPow2::SetText_(MStringT<60> const& text)
{
  return StoreTyped(ReadExponent(text));
}

MStringT<60> MValueIntPow2::GetRatioText(double ratio) const
{
  // Computed in double so that maximum - minimum cannot overflow int, then rounded to an exponent:
  // ratio 0.34 over 0..10 is 3.4, giving 3 and the text for 8.
  return PowerText(MRoundToInt32(double(GetMinimum()) + ratio * (double(GetMaximum()) - double(GetMinimum()))));
}

double MValueIntPow2::ParseRatioText(MStringT<60> const& text) const
{
  return ValueToRatio(ReadExponent(text));
}

// ---- Text-editor panels -----------------------------------------------------------------------------------------

namespace
{
  void AddFrequencyPianoFor(MEditTextDialog& dialog, double minimum, double maximum)
  {
    // Both comparisons are strict: a range of 0.1..20 only touches the audible band and gets no
    // piano.
    if (maximum > 20 && minimum < 20000)
      MValueTextEditorAddOns::AddFrequencyPiano(dialog, minimum, maximum);
  }
}

// The panel writes milliseconds, the unit SetText_ reads.
void MValueTimeMS::CustomizeTextEditor(MEditTextDialog& dialog)
{
  MValueTextEditorAddOns::AddTimePanel(dialog);
}

void MValueFrequencyLinear::CustomizeTextEditor(MEditTextDialog& dialog)
{
  AddFrequencyPianoFor(dialog, GetMinimum(), GetMaximum());
}

// The creator expects hertz, so the stored bounds are raised to powers of ten: 2..3 is passed as
// 100..1000.
void MValueFrequencyLog::CustomizeTextEditor(MEditTextDialog& dialog)
{
  // Compared in log10, so a range ending at log10 20 does not reach the piano by a rounding of 10^x.
  if (GetMaximum() > std::log10(20.0) && GetMinimum() < std::log10(20000.0))
    MValueTextEditorAddOns::AddFrequencyPiano(dialog, std::pow(10.0, GetMinimum()), std::pow(10.0, GetMaximum()));
}
