#pragma once

// MParameterDoubleT<V, T>: a continuous parameter over an embedded value object of kind V (an MValueNumber-based
// kind). The value object's own cell holds the edited value, its range, default and texts; the parameter adds the
// processing value (what the audio code reads) and the previous value (where the gain ramps start). T is the
// number type of the value (double, or float for MValuePercentsF).
//
// Threads: SetParameterEdited runs on the editing thread (editor, host, presets); SetParameterProcessing,
// GetParameterProcessing and GetDVoicedModulated run on the audio thread and allocate nothing. The processing and
// previous values are plain fields: which threads may write them while audio reads is the plug-in core's contract.

#include "audio/kernels/MKernels.h"
#include "kernel/threads/MRelaxed.h"
#include "parameters/MParameterDoubleBase.h"
#include "parameters/MParameterStorage.h"
#include "values/MTypeStorage.h"
#include "values/MValueUnits.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

class MParameterOwner;

/// How a parameter's default construction makes its value object: the kind's own default construction, or for
/// kinds that have none the range their parameters are built with.
template<class V>
struct MParameterDefaultValue
{
  static V Make() { return V(); }
};

/// Pitch parameters span −12..12 semitones (value and default 0).
template<>
struct MParameterDefaultValue<MValuePitch>
{
  static MValuePitch Make() { return MValuePitch(MValuePitch::Storage(0.0), -12.0, 12.0); }
};

/// Widening parameters span −1..2 (value and default 0).
template<>
struct MParameterDefaultValue<MValueWidening>
{
  static MValueWidening Make() { return MValueWidening(MValueWidening::Storage(0.0), -1.0, 2.0); }
};

namespace MParameterDoubleDetail
{
  template<class C, class R, class... A>
  C ClassOf(R (C::*)(A...) const);

  template<class C>
  struct IsValueNumber : std::false_type
  {
  };
  template<class T, class S, int I, int F>
  struct IsValueNumber<MValueNumber<T, S, I, F>> : std::true_type
  {
  };

  /// Whether V keeps the numeric base's ratio mapping: no knob curve (ConvertRatioBack is MValue's identity) and
  /// RatioToValue is MValueNumber's, over a floating-point number. Such a kind's processing write takes the linear
  /// form below.
  template<class V, class T>
  constexpr bool LinearKind()
  {
    if constexpr (std::is_floating_point_v<T> && requires { &V::ConvertRatioBack; &V::RatioToValue; })
      return std::is_same_v<decltype(ClassOf(&V::ConvertRatioBack)), MValue> &&
             IsValueNumber<decltype(ClassOf(&V::RatioToValue))>::value;
    else
      return false;
  }
} // namespace MParameterDoubleDetail

template<class V, class T = double>
class MParameterDoubleT : public MParameterDoubleBase
{
public:
  using ValueKind = V;

  /// The value kind's default construction (its range, MParameterDefaultValue); processing and previous value 0.
  MParameterDoubleT() : Value(MParameterDefaultValue<V>::Make()), Processing(T(0)) {}
  /// The value object made from `arguments` (for example a storage and a range).
  template<class... A>
  explicit MParameterDoubleT(std::in_place_t, A&&... arguments)
      : Value(std::forward<A>(arguments)...), Processing(T(0))
  {
  }

  /// Registration: Initialize, Stepped cleared, Options cleared, previous and processing value := the value's
  /// default (the edited value is left as the owner set it). [main thread; allocates]
  void SetD(MParameterOwner* plugin, MStringT<4> const& name, MStringT<4> const& id, MStringT<4> const& help)
  {
    Initialize(plugin, name, id, MStringT<60>(help));
    SetFlag(Stepped, false);
    Options = 0;
    SetPreviousValue(T(Value.GetDefaultValue()));
    SetProcessingValue(T(Value.GetDefaultValue()));
    MRelaxedStore(Processing.Set, true);
  }

  int GetParameterType() const override { return 1; }
  MValue* GetValue() override { return &Value; }

  /// Processing := the value the ratio stands for, unclamped (a ratio outside 0..1 reaches outside the range).
  /// A ratio or result that is not finite is ignored: the previous processing value stays and nothing is raised.
  /// [audio or main thread; no allocation]
  void SetParameterProcessing(double ratio) override
  {
    T value;
    if constexpr (MParameterDoubleDetail::LinearKind<V, T>())
    {
      // Value.RatioToValue(ratio) over the span the value keeps with its range, its checks folded into one test of
      // the result's bits; the rare results that test catches (and every one where the kept span is not a number)
      // go to SetLinearProcessingFromRange, which decides from the bounds themselves. The span equals the bounds'
      // difference in every floating-point mode, so the operations are that write's, in order.
      // The test reads the bits in an integer register: a floating-point compare would lengthen each write's chain
      // of dependent floating-point operations, which bounds how many writes of a block overlap.
      if constexpr (std::is_same_v<T, float>)
      {
        // A product beyond the largest float converts to the largest float or an infinity (it lies between the
        // two, so the conversion is defined), and with |minimum| < 2^100 (a condition of the span) the result is
        // then 2^127 or more in magnitude: results there, and those that are not finite, are decided exactly.
        value = float(Value.GetLinearSpan() * ratio) + Value.GetMinimum();
        if (std::uint32_t(std::bit_cast<std::uint32_t>(value) << 1) >= 0xFE000000u) [[unlikely]]
          return SetLinearProcessingFromRange(ratio);
      }
      else
      {
        value = Value.GetMinimum() + ratio * Value.GetLinearSpan();
        if ((std::bit_cast<std::uint64_t>(value) & 0x7FF0000000000000u) == 0x7FF0000000000000u) [[unlikely]]
          return SetLinearProcessingFromRange(ratio);
      }
    }
    else
    {
      if (!std::isfinite(ratio))
        return;
      value = Value.RatioToValue(ratio);
      if (!std::isfinite(double(value)))
        return;
    }
    SetProcessingValue(value);
    MRelaxedStore(Processing.Set, true);
    MParameterDoubleBase::SetParameterProcessing(ratio);
  }

  /// Edited := the value the ratio stands for, then clamped by the value kind; OnEditedDeferred is queued in every
  /// case. True when the stored value changed (a NaN ratio changes nothing). [editing thread]
  bool SetParameterEdited(double ratio) override
  {
    Value.SetChanged(true);
    bool changed = false;
    T edited = Value.GetValue();
    // Unordered comparisons count as equal: a NaN ratio (which a value kind may map to its minimum) or value never
    // replaces the edited value.
    T value = std::isnan(ratio) ? edited : Value.RatioToValue(ratio);
    if (value < edited || value > edited)
    {
      Value.SetValue(value);
      changed = true;
    }
    Value.EnsureRange();
    MParameterDoubleBase::SetParameterEdited(ratio);
    return changed;
  }

  /// The processing value as a ratio, clamped to 0..1 through the knob curve. [audio thread]
  double GetParameterProcessing() const override { return Value.ValueToRatio(double(GetProcessingValue())); }
  /// The edited value as a ratio; 0 for an empty range. [any thread]
  double GetParameterEdited() const override
  {
    if (Value.GetMaximum() == Value.GetMinimum())
      return 0.0;
    return Value.ValueToRatio(double(Value.GetValue()));
  }
  void InitializeByEdited() override
  {
    T edited = Value.GetValue();
    SetProcessingValue(edited);
    MRelaxedStore(Processing.Set, true);
    SetPreviousValue(edited);
  }
  void CopyValueToPrevious() override { SetPreviousValue(Value.GetValue()); }
  /// Edited and processing := v as given (no clamp; each converts it to its own type), the changed flag set;
  /// raises no event. Loading and SetGain use it. [main thread]
  template<class U>
  void SetEditedAndProcessing(U v)
  {
    SetProcessingValue(static_cast<T>(v));
    MRelaxedStore(Processing.Set, true);
    Value.SetChanged(true);
    if (v != Value.GetValue())
      Value.SetValue(v);
  }
  double GetParameterDefaultValue() const override { return Value.ValueToRatio(double(Value.GetDefaultValue())); }
  void EnsureRange() override { Value.EnsureRange(); }
  MStringT<60> GetParameterValueText() const override { return Value.GetText_(); }
  MStringT<60> GetParameterValueTextFrom01(double ratio) const override { return Value.GetRatioText(ratio); }
  double ParseParameterValueText(MStringT<60> const& text) const override { return Value.ParseRatioText(text); }

  /// Saves TransformToStore(edited) when it differs from the default (always with `force`), or loads the processing
  /// and edited value clamped into the range; then the modulation sub-item (parameters/MParameterStorage.h).
  /// Loading fires no event. [main thread, under the plug-in's locks; allocates]
  void Store(MXmlStore& store, char force) override { MParameterStorage::StoreContinuous(*this, store, force); }

  /// Saves TransformToStore(processing value) under `name` when it differs from `defaultValue` by 1e-10 or more,
  /// or loads the edited and processing value clamped into the range, whatever the flags and the preset mark say
  /// (parameters/MParameterStorage.h). [main thread; allocates]
  void StoreValue(MXmlStore& store, MStringAndHash const& name, double defaultValue)
  {
    MParameterStorage::StoreValueContinuous(*this, store, name, defaultValue);
  }
  /// StoreValue under the storage id (the name when the id is empty) with the parameter's own default.
  void StoreValue(MXmlStore& store)
  {
    StoreValue(store, MParameterStorage::ValueName(*this), double(Value.GetDefaultValue()));
  }
  /// What StoreValue loads from an item without the name: `defaultValue` clamped into the range. [main thread]
  void ResetValue(double defaultValue) { MParameterStorage::ResetValueContinuous(*this, defaultValue); }

  /// The stored form of a value; identity (frequency parameters store log10 Hz).
  virtual double TransformToStore(double value) { return value; }
  /// The value of a stored form; identity.
  virtual double TransformFromStore(double stored) { return stored; }

  /// The voice's value for a block of `count` samples: the current processing value without active modulation
  /// (even while it ramps); otherwise the block-start ratio moved by the voice's block modulation (in Hz on the
  /// 20 Hz .. 20 kHz scale in the linear frequency domain), wrapped or clamped to 0..1 and mapped back through the
  /// knob curve into the range. [audio thread; no allocation]
  double GetDVoicedConstant(MVoiceInfo const& voice, int count) const
  {
    MParameterModulation const* modulation = GetModulation();
    if (!modulation || !Modulated)
      return double(GetProcessingValue());
    double const minimum = double(Value.GetMinimum());
    double const maximum = double(Value.GetMaximum());
    double const ratio = Value.ValueToRatio(BlockStart);
    double const m = modulation->GetModulationValue(voice, count);
    double moved = modulation->Domain == MParameterModulation::LinearFrequencyDomain
                       ? MParameterModulation::AddLinearFrequency(ratio, m)
                       : ratio + m;
    moved = MParameterModulation::KeepInRange(moved, modulation->Circular);
    return minimum + (maximum - minimum) * Value.ConvertRatioBack(moved);
  }

  /// What the per-block voiced update found: the value moved over the block (by 1e-10 or more), and the voice
  /// paths may take one value for the whole block (modulation constant and the value unchanged).
  struct MVoicedBlock
  {
    bool Changed = false;
    bool ConstantAndUnchanged = true;
  };

  /// The per-block voiced update, run before the voices of a block for a parameter with a modulation processor:
  /// BlockStart := the previous value, BlockEnd := the processing value, which becomes the previous value;
  /// Modulated when the processor has sources or analog drift; ModulationBlockConstant without active modulation
  /// or when the processor says it is constant always. Without a processor the marks say unmodulated and constant.
  /// [audio thread; no allocation, no lock]
  MVoicedBlock UpdateVoicedBlock() noexcept
  {
    MParameterModulation const* modulation = GetModulation();
    BlockStart = double(GetPreviousValue());
    BlockEnd = double(GetProcessingValue());
    SetPreviousValue(T(BlockEnd));
    bool const active = modulation && (modulation->SourceCount > 0 || modulation->IsAnalogDriftEnabled());
    Modulated = active ? 1 : 0;
    ModulationBlockConstant = (!active || modulation->IsConstantAlways()) ? 1 : 0;
    MVoicedBlock marks;
    marks.Changed = std::fabs(BlockEnd - BlockStart) >= 1e-10;
    marks.ConstantAndUnchanged = ModulationBlockConstant != 0 && !marks.Changed;
    return marks;
  }

  /// The block's per-sample values: the ramp from BlockStart to BlockEnd in the ratio domain (a constant when it
  /// moves by less than 1e-10 per sample, or the start value when modulated without InterpolateModulated), the
  /// modulation added in the ratio domain, then mapped back through the knob curve into the value's range.
  /// [audio thread; no allocation]
  template<class F>
  void GetDVoicedModulated(MVoiceInfo const& voice, int count, F* out) const
  {
    GetDVoicedModulatedPart(voice, count, 0, count, out);
  }

  /// Samples `offset` .. `offset` + `length` − 1 of GetDVoicedModulated over a block of `count` samples, so a caller
  /// can fill a long block in fixed stack chunks. [audio thread; no allocation]
  template<class F>
  void GetDVoicedModulatedPart(MVoiceInfo const& voice, int count, int offset, int length, F* out) const
  {
    static_assert(std::is_same_v<F, float>, "per-sample values are floats");
    if (count <= 0 || length <= 0 || offset < 0)
      return;
    double minimum = double(Value.GetMinimum());
    double maximum = double(Value.GetMaximum());
    double start = Value.ValueToRatio(BlockStart);
    double end = Value.ValueToRatio(BlockEnd);
    double step = (end - start) / count;
    bool ramp = std::fabs(step) >= 1e-10 && (!Modulated || InterpolateModulated);
    if (ramp)
      MArray_CopyIncreasing_FloatPtr(out, length, start + double(offset) * step, step);
    else
      std::fill_n(out, length, float(start));
    if (Modulated)
      if (MParameterModulation const* modulation = GetModulation())
        modulation->GenerateModulation(voice, out, length);
    Value.ConvertRatioBackArray(out, length);
    MArray_MultiplyThenAdd_FloatPtr(out, out, length, float(maximum - minimum), float(minimum));
  }

  // The processing and previous values are written on one thread and read on others (the audio thread sets the
  // processing value while the editor reads it, and the other way round): every access goes through these.
  /// The processing value (in the value's units). [any thread; lock-free]
  T GetProcessingValue() const noexcept { return MRelaxedLoad(*Processing.Pointer); }
  /// Processing := `value` (no event, no changed flag). [any thread; lock-free]
  void SetProcessingValue(T value) noexcept { MRelaxedStore(*Processing.Pointer, value); }
  /// Where the gain and volume ramps start. [any thread; lock-free]
  T GetPreviousValue() const noexcept { return MRelaxedLoad(Previous); }
  void SetPreviousValue(T value) noexcept { MRelaxedStore(Previous, value); }
  /// The edited value (in the value's units). [any thread]
  T GetEditedValue() const noexcept { return Value.GetValue(); }

  /// The value object: edited value, range, default, texts.
  V Value;
  /// The processing value. Right after the value object, whose range ends it: a processing write reads both.
  /// Overlapping: Options lies in the padding after its set flag.
  [[no_unique_address]] MTypeStorage<T, T> Processing;
  /// Cleared by registration; modules set bit 0 (3 bits).
  unsigned char Options = 0;
  /// Where the gain and volume ramps start; reached through GetPreviousValue and SetPreviousValue.
  T Previous = T(0);

private:
  /// The linear processing write of `ratio` over the bounds themselves (RatioToValue with its checks): a ratio or
  /// result that is not finite, and for floats a product beyond the largest float (which RatioToValue saturates to
  /// an infinity), leaves everything as it was. Out of line: processing writes rarely come here.
  [[gnu::cold, gnu::noinline]] void SetLinearProcessingFromRange(double ratio)
  {
    double const minimum = double(Value.GetMinimum());
    double const range = double(Value.GetMaximum()) - minimum;
    T value;
    if constexpr (std::is_same_v<T, float>)
    {
      double const product = range * ratio;
      // |product| ≤ the largest float, as bits (not a number has the largest magnitude bits of all).
      constexpr std::uint64_t largest = std::bit_cast<std::uint64_t>(double(std::numeric_limits<float>::max()));
      if ((std::bit_cast<std::uint64_t>(product) & ~(std::uint64_t(1) << 63)) > largest)
        return;
      value = float(product) + Value.GetMinimum();
      if (std::uint32_t(std::bit_cast<std::uint32_t>(value) << 1) >= 0xFF000000u)
        return;
    }
    else
    {
      value = minimum + ratio * range;
      if ((std::bit_cast<std::uint64_t>(value) & 0x7FF0000000000000u) == 0x7FF0000000000000u)
        return;
    }
    SetProcessingValue(value);
    MRelaxedStore(Processing.Set, true);
    MParameterDoubleBase::SetParameterProcessing(ratio);
  }
};
