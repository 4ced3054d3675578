#pragma once

// Text by value: a parameter kind whose value is a log10 frequency but whose texts may come from another value
// object, the text provider (a crossover that splits by level or by panorama shows those units instead of
// frequencies). Without a provider the value's own frequency texts apply.
//
// Threads: the parameter's own lock guards the provider choice; every text operation holds it (scoped, waiting), and
// the owner takes it to change the provider. Texts are made off the audio thread.

#include "kernel/threads/MLock.h"
#include "kernel/threads/MSynchronizer.h"
#include "parameters/MParameterDouble.h"
#include "values/MValueUnits.h"

/// A value kind V whose texts come from a text provider when there is one.
template<class V>
class MValueTextByValueT : public V
{
public:
  MValueTextByValueT() noexcept = default;

  /// The text provider, or null. [under GetCurrentProxyLock]
  virtual MValue* GetProxy() const { return TextProvider; }
  /// The lock guarding the provider choice, or null.
  virtual MSynchronizer* GetCurrentProxyLock() const { return ProxyLock; }

  /// GetRatioText of the current value's ratio (0 for an empty range).
  MStringT<60> GetText_() const override
  {
    return GetRatioText(this->GetMaximum() == this->GetMinimum() ? 0.0 : this->ValueToRatio(this->GetValue()));
  }
  /// The value the parsed ratio stands for, stored when it differs; true when it changed.
  bool SetText_(MStringT<60> const& text) override { return this->StoreTyped(this->RatioToValue(ParseRatioText(text))); }
  /// The provider's text for the ratio, else the kind's own (a frequency text).
  MStringT<60> GetRatioText(double ratio) const override
  {
    MLockerT<1> lock(GetCurrentProxyLock());
    if (MValue* provider = GetProxy())
      return provider->GetRatioText(ratio);
    return V::GetRatioText(ratio);
  }
  /// The provider's ratio for the text, else the kind's own (a frequency of 0 or less gives 0).
  double ParseRatioText(MStringT<60> const& text) const override
  {
    MLockerT<1> lock(GetCurrentProxyLock());
    if (MValue* provider = GetProxy())
      return provider->ParseRatioText(text);
    return V::ParseRatioText(text);
  }

  /// The lock over the provider choice; not owned.
  MSynchronizer* ProxyLock = nullptr;
  /// The value whose texts are shown, or null; not owned.
  MValue* TextProvider = nullptr;
};

/// The value of a text-by-value parameter: its owner keeps the provider choice.
template<class V>
class MValueParameterTextByValueT : public MValueTextByValueT<V>
{
public:
  MValueParameterTextByValueT() noexcept = default;
  /// The owning parameter; set by it at construction.
  MParameter* Owner = nullptr;
};

template<class V>
class MParameterTextByValueT : public MParameterDoubleT<MValueParameterTextByValueT<V>, double>
{
public:
  /// The kind's range and default (log10 20 … log10 20000, log10 440 for frequencies), no provider.
  MParameterTextByValueT()
  {
    this->Value.ProxyLock = &Lock;
    this->Value.Owner = this;
  }

  /// With a provider, its text for the edited ratio; else the value's own text. [main thread; allocates]
  MStringT<60> GetParameterValueText() const override
  {
    MLockerT<1> lock(Lock);
    if (MValue* provider = this->Value.TextProvider)
      return provider->GetRatioText(this->GetParameterEdited());
    return this->Value.GetText_();
  }
  MStringT<60> GetParameterValueTextFrom01(double ratio) const override
  {
    MLockerT<1> lock(Lock);
    if (MValue* provider = this->Value.TextProvider)
      return provider->GetRatioText(ratio);
    return this->Value.GetRatioText(ratio);
  }
  double ParseParameterValueText(MStringT<60> const& text) const override
  {
    MLockerT<1> lock(Lock);
    if (MValue* provider = this->Value.TextProvider)
      return provider->ParseRatioText(text);
    return this->Value.ParseRatioText(text);
  }
  /// Changes the provider under the parameter's lock (null: the value's own texts). [main thread]
  void SetTextProvider(MValue* provider)
  {
    MLockerT<1> lock(Lock);
    this->Value.TextProvider = provider;
  }

  /// Guards the provider choice.
  mutable MLock Lock;
};
