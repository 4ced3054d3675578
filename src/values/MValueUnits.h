#pragma once

// Unit value kinds: numeric values that give their number a unit, how it is shown and how typed text is read back.
// Range, ratio mapping, stepping, default and storing are the numeric base's (MValueNumber.h); a kind overrides the
// four text operations (GetText_, SetText_, GetRatioText, ParseRatioText) and in places SetTime.
//
// Display texts read back as what they show: "silence" reads as amplitude 0, "25% left" as -0.25, "100% wet, 50%
// dry" as 1.5. Plain typed numbers read in the kind's unit ("250" is 250 ms for a time). A number is read from
// the start of the text, commas counting as decimal points; a text without a number reads as 0.
//
// Threads: as MValueNumber; every text operation allocates.

#include "kernel/text/MStringFormatter.h"
#include "values/MValueScales.h"

using MValueDouble = MValueNumber<double, double, 0, 0>;

/// Fraction shown as percent (1 = 100 %), read as percent: "12,5" is 0.125.
class MValuePercents : public MValueDouble
{
public:
  /// Range 0..1, value and default 0.
  MValuePercents() noexcept = default;
  using MValueDouble::MValueDouble;
  MStringT<60> GetText_() const override;
  bool SetText_(MStringT<60> const& text) override;
  MStringT<60> GetRatioText(double ratio) const override;
  double ParseRatioText(MStringT<60> const& text) const override;

protected:
  /// The percent text of a value (overridden by the kinds that show percent differently).
  virtual MStringT<60> Text(double value) const;
  /// The value a typed text stands for.
  virtual double Read(MStringT<60> const& text) const;
};

/// Percent with the origin at the knob's centre.
class MValuePercentsCO : public MValuePercents
{
public:
  MValuePercentsCO() noexcept { SetOriginRatio(0.5); }
  MValuePercentsCO(Storage const& storage, double minimum, double maximum) noexcept
      : MValuePercents(storage, minimum, maximum)
  {
    SetOriginRatio(0.5);
  }
};

/// Decibels, shown and read through the pattern "{+0.2} dB" ("+3.00 dB"); no floor.
class MValueGain : public MValueDouble
{
public:
  MValueGain() { SetFormat("{+0.2} dB"); }
  MValueGain(Storage const& storage, double minimum, double maximum) : MValueDouble(storage, minimum, maximum)
  {
    SetFormat("{+0.2} dB");
  }
};

/// Decibels with the origin at the knob's centre.
class MValueGainCO : public MValueGain
{
public:
  MValueGainCO() { SetOriginRatio(0.5); }
  MValueGainCO(Storage const& storage, double minimum, double maximum) : MValueGain(storage, minimum, maximum)
  {
    SetOriginRatio(0.5);
  }
};

/// Linear amplitude (1 = 0 dB), shown in decibels ("-6.02 dB", "silence" below 1e-10), read as decibels;
/// "silence" reads as 0.
class MValueVolume : public MValueDouble
{
public:
  /// Range 0..1, value and default 1.
  MValueVolume() noexcept;
  using MValueDouble::MValueDouble;
  MStringT<60> GetText_() const override;
  bool SetText_(MStringT<60> const& text) override;
  MStringT<60> GetRatioText(double ratio) const override;
  double ParseRatioText(MStringT<60> const& text) const override;
};

/// Square root of the linear amplitude, shown and read in decibels of its square.
class MValueVolumeSqr : public MValueDouble
{
public:
  MValueVolumeSqr() noexcept = default;
  using MValueDouble::MValueDouble;
  MStringT<60> GetText_() const override;
  bool SetText_(MStringT<60> const& text) override;
  MStringT<60> GetRatioText(double ratio) const override;
  double ParseRatioText(MStringT<60> const& text) const override;
};

/// Seconds, shown as milliseconds ("62 ms"), read as milliseconds; SetTime stores the tapped time.
class MValueTimeMS : public MValueDouble
{
public:
  /// Range 0..1 s, value and default 1 s.
  MValueTimeMS() noexcept;
  using MValueDouble::MValueDouble;
  MStringT<60> GetText_() const override;
  bool SetText_(MStringT<60> const& text) override;
  MStringT<60> GetRatioText(double ratio) const override;
  double ParseRatioText(MStringT<60> const& text) const override;
  /// value := seconds, clamped; true.
  bool SetTime(double seconds) override;
  /// Adds the time panel (tempo sync and tap, MValueTextEditorAddOns). [main thread]
  void CustomizeTextEditor(MEditTextDialog& dialog) override;
};

/// Hertz ("440.0 Hz", "20.0 kHz"), read with "kHz" honoured; Increase moves the knob. SetTime takes a period.
class MValueFrequencyLinear : public MValueNumber<double, double, 0, 1>
{
public:
  /// Range 20..20000 Hz, value and default 1000, increments 1 and 100.
  MValueFrequencyLinear() noexcept;
  using MValueNumber::MValueNumber;
  MStringT<60> GetText_() const override;
  bool SetText_(MStringT<60> const& text) override;
  MStringT<60> GetRatioText(double ratio) const override;
  double ParseRatioText(MStringT<60> const& text) const override;
  /// When seconds − 1e-10 > 0: value := 1 ÷ seconds, clamped, true; else nothing, false.
  bool SetTime(double seconds) override;
  /// Adds the frequency piano when the range reaches into 20..20000 Hz (maximum above 20, minimum below 20000).
  void CustomizeTextEditor(MEditTextDialog& dialog) override;
};

/// log10 of hertz, so the knob is linear in octaves; shown as the frequency. A typed frequency ≤ 0 is refused.
class MValueFrequencyLog : public MValueDouble
{
public:
  /// Range log10 20..log10 20000, value and default log10 440, increments 0.00075 and 0.0075.
  MValueFrequencyLog() noexcept;
  using MValueDouble::MValueDouble;
  MStringT<60> GetText_() const override;
  /// Reads a frequency f; f ≤ 0 (or no number) changes nothing and returns false; else value := log10 f.
  bool SetText_(MStringT<60> const& text) override;
  MStringT<60> GetRatioText(double ratio) const override;
  double ParseRatioText(MStringT<60> const& text) const override;
  /// When seconds − 1e-10 > 0: value := log10(1 ÷ seconds), clamped, true; else nothing, false.
  bool SetTime(double seconds) override;
  /// As MValueFrequencyLinear's, over the range in hertz (10 to the power of minimum and maximum).
  void CustomizeTextEditor(MEditTextDialog& dialog) override;
};

/// Semitones: "0" within 1e-10 of zero, else "+0.50" / "-7.00"; origin at the centre.
class MValuePitch : public MValueDouble
{
public:
  MValuePitch();
  MValuePitch(Storage const& storage, double minimum, double maximum);
  MStringT<60> GetText_() const override;
  MStringT<60> GetRatioText(double ratio) const override;
};

/// −1 full left .. +1 full right, shown "center", "25% right", "25% left"; "25% left" reads as −0.25.
class MValuePanorama : public MValueDouble
{
public:
  /// Range −1..1, value and default 0, increments 0.0005 and 0.005, origin 0.5.
  MValuePanorama() noexcept;
  MValuePanorama(Storage const& storage, double minimum, double maximum) noexcept
      : MValueDouble(storage, minimum, maximum)
  {
    SetOriginRatio(0.5);
  }
  MStringT<60> GetText_() const override;
  bool SetText_(MStringT<60> const& text) override;
  MStringT<60> GetRatioText(double ratio) const override;
  double ParseRatioText(MStringT<60> const& text) const override;
};

/// Turns (1 = 360°), shown "90° (25.0%)", read as degrees.
class MValueDegrees01 : public MValueDouble
{
public:
  MValueDegrees01() noexcept = default;
  using MValueDouble::MValueDouble;
  MStringT<60> GetText_() const override;
  bool SetText_(MStringT<60> const& text) override;
  MStringT<60> GetRatioText(double ratio) const override;
  double ParseRatioText(MStringT<60> const& text) const override;
};

/// Stereo width as percent with "Mono" at the minimum; the origin is the ratio of the value 0.
class MValueWidening : public MValueMinOffT<MValuePercents>
{
public:
  MValueWidening(Storage const& storage, double minimum, double maximum);
};

/// 0 fully dry .. 1 both full .. 2 fully wet, shown "100% wet, 50% dry"; reads that text back, or a plain number
/// as percent.
class MValueDryWet : public MValuePercents
{
public:
  MValueDryWet();
  MValueDryWet(Storage const& storage, double minimum, double maximum);

protected:
  MStringT<60> Text(double value) const override;
  double Read(MStringT<60> const& text) const override;
};

/// A plain number shown and read through "{0.2}".
class MValueDouble2 : public MValueDouble
{
public:
  MValueDouble2() { SetFormat("{0.2}"); }
  MValueDouble2(Storage const& storage, double minimum, double maximum) : MValueDouble(storage, minimum, maximum)
  {
    SetFormat("{0.2}");
  }
};

/// A base for kinds that think in ratios: GetText_ is GetRatioText(GetRatio()), SetText_ is
/// SetRatio(ParseRatioText(text)).
class MValueDouble_TextViaRatio : public MValueDouble
{
public:
  using MValueDouble::MValueDouble;
  MStringT<60> GetText_() const override { return GetRatioText(GetRatio()); }
  bool SetText_(MStringT<60> const& text) override { return SetRatio(ParseRatioText(text)); }
};

/// A ratio such as a compressor's: "4.00 : 1" from 1 up, "1 : 1.50" below 1 (2 − v), "Infinity" at Limit.
template<int Limit>
class MValueRatioT : public MValueDouble_TextViaRatio
{
public:
  using MValueDouble_TextViaRatio::MValueDouble_TextViaRatio;

  MStringT<60> GetRatioText(double ratio) const override
  {
    double v = RatioToValue(ratio);
    if (std::fabs(v - Limit) < 1e-10)
      return "Infinity";
    if (v + 1e-10 >= 1)
      return MStringFormatter("{0.2} : 1").arg(v).GetString();
    return MStringFormatter("1 : {0.2}").arg(2 - v).GetString();
  }
  /// "1 : y" (blanks around the colon) gives 2 − y; any other text its leading number ("Infinity" is infinite).
  double ParseRatioText(MStringT<60> const& text) const override
  {
    MStringScanner scanner("1 : {0}", text);
    double y = 0;
    scanner.arg(y);
    double v = scanner.GetPlaceholdersReached() == 1 ? 2 - y : text.GetDouble();
    return ValueToRatio(v);
  }
};

/// An integer exponent n (0..30) shown as 2^n; a typed number k reads as floor(log2 k) (0 for k ≤ 1).
class MValueIntPow2 : public MValueNumber<int, int, 1, 0>
{
public:
  MValueIntPow2() noexcept = default;
  using MValueNumber::MValueNumber;
  MStringT<60> GetText_() const override;
  bool SetText_(MStringT<60> const& text) override;
  MStringT<60> GetRatioText(double ratio) const override;
  double ParseRatioText(MStringT<60> const& text) const override;

private:
  MStringT<60> PowerText(int exponent) const;
  static int ReadExponent(MStringT<60> const& text) noexcept;
};
