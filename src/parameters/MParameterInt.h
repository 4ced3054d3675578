#pragma once

// MParameterIntT<V>: an integer parameter over an embedded integer value kind (MValueNumber<int, int, 1, 0> and
// kin). Discrete: the edited value is the processing value; ratios are (value − minimum) / (maximum − minimum).

#include "kernel/system/MRandom.h"
#include "parameters/MParameter.h"
#include "parameters/MParameterStorage.h"

#include <algorithm>
#include <climits>
#include <cmath>

class MParameterOwner;

template<class V>
class MParameterIntT : public MParameterWithGUI
{
public:
  /// Option bits (7 bits).
  enum Option : unsigned char
  {
    /// GenerateRandomSettings may change the value.
    RandomAllowed = 0x10,
    /// Set by registration.
    Registered = 0x20,
  };

  MParameterIntT() = default;

  /// Registration: Initialize, Stepped, Options := 0x20, default and edited value := `defaultValue`.
  /// [main thread; allocates]
  void SetI(MParameterOwner* plugin, MStringT<4> const& name, MStringT<4> const& id, MStringT<4> const& help,
            int defaultValue)
  {
    Initialize(plugin, name, id, MStringT<60>(help));
    SetFlag(Stepped, true);
    Options = Registered;
    Value.SetDefaultValue(defaultValue);
    Value.SetValue(defaultValue);
  }

  int GetParameterType() const override { return 2; }
  MValue* GetValue() override { return &Value; }

  /// Edited := minimum + ratio × (maximum − minimum), clamped, rounded to the nearest integer (ties to even); a NaN
  /// ratio counts as 0. Unchanged: false, nothing queued. Otherwise stores it, queues OnEditedDeferred, true.
  /// [editing thread]
  bool SetParameterEdited(double ratio) override
  {
    if (std::isnan(ratio))
      ratio = 0.0;
    double minimum = double(Value.GetMinimum());
    double maximum = double(Value.GetMaximum());
    double v = minimum + ratio * (maximum - minimum);
    // Clamped before rounding, so infinities and far ratios never reach the integer conversion.
    v = std::min(v, maximum);
    v = std::max(v, minimum);
    if (std::isnan(v))
      v = minimum;
    auto value = static_cast<typename V::Type>(std::nearbyint(v));
    if (value == Value.GetValue())
      return false;
    Value.SetValue(value);
    MParameterWithGUI::SetParameterEdited(ratio);
    return true;
  }

  double GetParameterProcessing() const override { return RatioOf(Value.GetValue()); }
  double GetParameterEdited() const override { return RatioOf(Value.GetValue()); }
  double GetParameterDefaultValue() const override { return RatioOf(Value.GetDefaultValue()); }
  /// maximum − minimum + 1 (limited to the int range; 0 for an inverted range).
  int GetParameterValueCount() const override
  {
    long long n = (long long)Value.GetMaximum() - (long long)Value.GetMinimum() + 1;
    return int(std::clamp<long long>(n, 0, INT_MAX));
  }
  void EnsureRange() override { Value.EnsureRange(); }
  /// With RandomAllowed: edited := minimum + r mod (maximum − minimum + 1), r the global generator's next draw;
  /// nothing for an empty or inverted range. [main thread]
  void GenerateRandomSettings() override
  {
    if (!(Options & RandomAllowed))
      return;
    long long minimum = (long long)Value.GetMinimum();
    long long count = (long long)Value.GetMaximum() - minimum + 1;
    if (count <= 0)
      return;
    long long r = (long long)MRand::Global.Next();
    Value.SetValue(static_cast<typename V::Type>(minimum + r % count));
  }
  /// Saves the 32-bit value when it differs from the default (always with `force`), or loads it clamped into the
  /// range (parameters/MParameterStorage.h). Loading fires no event. [main thread, under the plug-in's locks]
  void Store(MXmlStore& store, char force) override { MParameterStorage::StoreInteger(*this, store, force); }
  /// Saves or loads the 32-bit value under `name` with the caller's default, loads clamped into the range
  /// (parameters/MParameterStorage.h). [main thread; allocates]
  void StoreValue(MXmlStore& store, MStringAndHash const& name, int defaultValue)
  {
    MParameterStorage::StoreValueInteger(*this, store, name, defaultValue);
  }
  /// What StoreValue loads from an item without the name: `defaultValue` clamped into the range. [main thread]
  void ResetValue(int defaultValue) { MParameterStorage::ResetValueInteger(*this, defaultValue); }
  MStringT<60> GetParameterValueText() const override { return Value.GetText_(); }
  MStringT<60> GetParameterValueTextFrom01(double ratio) const override { return Value.GetRatioText(ratio); }
  double ParseParameterValueText(MStringT<60> const& text) const override { return Value.ParseRatioText(text); }

  /// The value object: edited value, range, default, texts.
  V Value;
  /// Option bits.
  unsigned char Options = 0;

private:
  double RatioOf(double v) const
  {
    double minimum = double(Value.GetMinimum());
    double maximum = double(Value.GetMaximum());
    if (!(maximum > minimum))
      return 0.0;
    return std::clamp((v - minimum) / (maximum - minimum), 0.0, 1.0);
  }
};
