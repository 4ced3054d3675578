#pragma once

// Gain and volume parameters: continuous parameters that audio code applies as a linear factor ramped across a
// block (ProcessGainParameter, consumed by MAudioPluginBase::ProcessGain) and that a factor can scale (SetGain).
// MParameterGainT holds decibels over −24..+24 dB (over MValueMinOffT<MValueGain> the minimum shows "Off" but still
// ramps as −24 dB); MParameterVolumeT holds the linear amplitude; MParameterVolumeSqrT holds the square root of the
// linear amplitude. The ramp state is Previous alone: after a ramp it equals the processing value, so the next block
// without a change gets a constant factor.

#include "parameters/MParameterDouble.h"

#include <cmath>
#include <limits>
#include <utility>

namespace MParameterGainDetail
{
  /// ln 10 / 20: decibels to a natural exponent.
  inline constexpr double DecibelToExponent = 0.11512925464970228;
  /// 20 / ln 10: a natural logarithm to decibels.
  inline constexpr double ExponentToDecibel = 8.685889638065037;

  /// Clamps to the maximum, then the minimum (which wins on an inverted range); a result that is not a number
  /// becomes the minimum.
  inline double ClampGain(double e, double minimum, double maximum) noexcept
  {
    if (std::isnan(e))
      return minimum;
    if (e > maximum)
      e = maximum;
    if (e < minimum)
      e = minimum;
    return e;
  }

  /// The linear ramp between two factors over count samples: start, per-sample step (0 for count ≤ 0) and whether
  /// the value moved by 1e-10 or more (then `previous` becomes `current`).
  template<class Factor>
  bool Ramp(double current, double& previous, int count, double& start, double& step, double scale,
            Factor const& factor) noexcept
  {
    if (std::fabs(current - previous) >= 1e-10)
    {
      start = factor(previous) * scale;
      step = count > 0 ? (factor(current) * scale - start) / count : 0.0;
      previous = current;
      return true;
    }
    start = factor(current) * scale;
    step = 0.0;
    return false;
  }
}

template<class V>
class MParameterGainT : public MParameterDoubleT<V, double>
{
public:
  /// Over −24..+24 dB, edited value and default 0 dB, increments 0.012 and 0.12 dB.
  MParameterGainT() : MParameterDoubleT<V, double>(std::in_place, typename V::Storage(0.0), -24.0, 24.0)
  {
    this->Value.SetIncrements(48.0 * 0.00025, 48.0 * 0.0025);
  }

  /// edited := edited + the factor in dB, clamped to the range (a factor ≤ 0 or NaN gives the minimum); the
  /// processing value takes it too. Raises no event. [main thread]
  bool SetGain(double factor) override
  {
    double e = this->Value.GetValue() + std::log(factor) * MParameterGainDetail::ExponentToDecibel;
    this->SetEditedAndProcessing(
        MParameterGainDetail::ClampGain(e, this->Value.GetMinimum(), this->Value.GetMaximum()));
    return true;
  }

  /// The ratio of a typed text; a text holding no number selects the minimum (ratio 0), not the 0 dB the value
  /// kind reads it as. [main thread]
  double ParseParameterValueText(MStringT<60> const& text) const override
  {
    for (int i = 0; i < text.GetLength(); ++i)
      if (unsigned(text[i].Code) - unsigned('0') < 10u)
        return this->Value.ParseRatioText(text);
    return 0.0;
  }

  /// Gain ramp in dB: from the previous block's factor to the processing value's, one step per sample. The factors
  /// come from values clamped to the range: a processing value that followed a ratio outside 0..1 never gives an
  /// infinite or overflowing factor. Final, so that code holding the gain kind itself calls it directly and inlines
  /// the held-level path. [audio thread; no allocation]
  bool ProcessGainParameter(int count, double& start, double& step, double scale) final
  {
    // A held level whose factor is kept is the common block: answered without a stack frame, the exponential or a
    // store (what the ramp below would give for it, bit for bit).
    double const current = this->GetProcessingValue();
    if (std::fabs(current - this->GetPreviousValue()) < 1e-10)
    {
      double const db = MParameterGainDetail::ClampGain(current, this->Value.GetMinimum(), this->Value.GetMaximum());
      if (db == MRelaxedLoad(m_factorDecibels))
      {
        start = MRelaxedLoad(m_factor) * scale;
        step = 0.0;
        return false;
      }
    }
    return RampGain(count, start, step, scale);
  }

private:
  [[gnu::noinline]] bool RampGain(int count, double& start, double& step, double scale)
  {
    double previous = this->GetPreviousValue();
    double const minimum = this->Value.GetMinimum();
    double const maximum = this->Value.GetMaximum();
    bool moved = MParameterGainDetail::Ramp(this->GetProcessingValue(), previous, count, start, step, scale,
                                            [=, this](double db) {
                                              db = MParameterGainDetail::ClampGain(db, minimum, maximum);
                                              return FactorOf(db);
                                            });
    this->SetPreviousValue(previous);
    return moved;
  }

  /// The factor of a clamped level; a held gain asks for the same one every block, so the last is kept rather than
  /// computed again (the ramp state, and so this, belongs to the thread that processes).
  double FactorOf(double db) noexcept
  {
    if (db != MRelaxedLoad(m_factorDecibels))
    {
      MRelaxedStore(m_factor, std::exp(db * MParameterGainDetail::DecibelToExponent));
      MRelaxedStore(m_factorDecibels, db);
    }
    return MRelaxedLoad(m_factor);
  }

  double m_factorDecibels = std::numeric_limits<double>::quiet_NaN();
  double m_factor = 0.0;
};

template<class V>
class MParameterVolumeT : public MParameterDoubleT<V, double>
{
public:
  /// The value kind's own range (MValueVolume: 0..1, value and default 1).
  MParameterVolumeT() = default;
  template<class... A>
  explicit MParameterVolumeT(std::in_place_t, A&&... arguments)
      : MParameterDoubleT<V, double>(std::in_place, std::forward<A>(arguments)...)
  {
  }

  /// edited := edited × factor, clamped to the range (a NaN result gives the minimum); the processing value takes
  /// it too. Raises no event. [main thread]
  bool SetGain(double factor) override
  {
    double e = double(this->Value.GetValue()) * factor;
    this->SetEditedAndProcessing(
        MParameterGainDetail::ClampGain(e, this->Value.GetMinimum(), this->Value.GetMaximum()));
    return true;
  }

  /// Amplitude ramp: linear from the previous to the processing amplitude, both clamped to the range first.
  /// [audio thread; no allocation]
  bool ProcessGainParameter(int count, double& start, double& step, double scale) override
  {
    double previous = this->GetPreviousValue();
    double const minimum = this->Value.GetMinimum();
    double const maximum = this->Value.GetMaximum();
    bool moved = MParameterGainDetail::Ramp(this->GetProcessingValue(), previous, count, start, step, scale,
                                            [=](double v) { return MParameterGainDetail::ClampGain(v, minimum, maximum); });
    this->SetPreviousValue(previous);
    return moved;
  }
};

template<class V>
class MParameterVolumeSqrT : public MParameterDoubleT<V, double>
{
public:
  /// edited := |edited| × √factor, clamped to the range (a factor < 0 or NaN gives the minimum); the processing
  /// value takes it too. Raises no event. [main thread]
  bool SetGain(double factor) override
  {
    double e = std::fabs(double(this->Value.GetValue())) * std::sqrt(factor);
    this->SetEditedAndProcessing(
        MParameterGainDetail::ClampGain(e, this->Value.GetMinimum(), this->Value.GetMaximum()));
    return true;
  }

  /// Volume ramp: the square of the square-root amplitude, clamped to the range first (as the gain ramp).
  /// [audio thread; no allocation]
  bool ProcessGainParameter(int count, double& start, double& step, double scale) override
  {
    double previous = this->GetPreviousValue();
    double const minimum = this->Value.GetMinimum();
    double const maximum = this->Value.GetMaximum();
    bool moved = MParameterGainDetail::Ramp(this->GetProcessingValue(), previous, count, start, step, scale,
                                            [=](double v) {
                                              v = MParameterGainDetail::ClampGain(v, minimum, maximum);
                                              return v * v;
                                            });
    this->SetPreviousValue(previous);
    return moved;
  }
};
