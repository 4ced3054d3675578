#include "audio/equalizer/MEqualizerBase.h"

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/text/MStringFormatter.h"
#include "values/MKeywordResolver.h"

#include <algorithm>
#include <cmath>

char const* const MHighPassType::Names[12] = {
    "Off", "HP 6", "HP 12", "HP 24", "HP 36", "HP 48", "HP 60", "HP 72", "HP 84", "HP 96", "HP 108", "HP 120",
};

MHighPassType::Enum MHighPassType::ParseString(MStringT<60> const& text)
{
  return MParseKeyword<MHighPassType>(text, Fallback);
}

char const* const MLowPassType::Names[12] = {
    "Off", "LP 6", "LP 12", "LP 24", "LP 36", "LP 48", "LP 60", "LP 72", "LP 84", "LP 96", "LP 108", "LP 120",
};

MLowPassType::Enum MLowPassType::ParseString(MStringT<60> const& text)
{
  return MParseKeyword<MLowPassType>(text, Fallback);
}

MEqualizerBase::MEqualizerBase()
{
  Bands.XMinimum = MINEQFREQUENCYLOG;
  Bands.XMaximum = MAXEQFREQUENCYLOG;
  Bands.YMinimum = -24;
  Bands.YMaximum = 24;
  // Design and the band parameters raise the change event from the audio thread too.
  MEventProcessor::Global.AddRealtimeSource();
}

MEqualizerBase::~MEqualizerBase()
{
  MEventProcessor::Global.RemoveRealtimeSource();
}

void MEqualizerBase::BandPoint::Clear()
{
  QRatio = DefaultQRatio;
  Type = MFilterType::Peak;
  Order = 0;
  HarmonicsDepth = 0;
  HarmonicsMaxCount = 16;
  HarmonicsSemitones = 12.0;
  std::fill(std::begin(HarmonicSwitches), std::end(HarmonicSwitches), true);
  HarmonicsLinear = false;
  L = R = true;
  Mute = false;
  RefreshProcessingCopy();
}

MStringT<60> MEqualizerBase::BandPoint::GetWidthText() const
{
  return MStringT<60>(MStringFormatter("Q {0}").arg(RatioToQText(QRatio)));
}

MStringT<60> MEqualizerBase::BandPoint::GetHeightText() const
{
  // The sign is always shown, 0 as "+0.00" too (the formatter's '+' leaves out zero).
  double const g = DynamicGain;
  if (g <= -0.005)
    return MStringT<60>(MStringFormatter("Dynamic gain {0;.2} dB").arg(g));
  return MStringT<60>(MStringFormatter("Dynamic gain +{0;.2} dB").arg(g > 0 ? g : 0.0));
}

double MEqualizerBase::RatioToQ(double ratio) noexcept
{
  return 20.0 - 19.95 * std::pow(std::max(0.0, ratio), 0.25);
}

double MEqualizerBase::QToRatio(double q) noexcept
{
  // The fourth power drops the sign: a Q above 20 would come back as a wide band. Every Q of the scale reads back
  // as before.
  if (!(q <= 20.0))
    q = q != q ? q : 20.0;
  if (q < 0.05)
    q = 0.05;
  double const t = q * 0.050125313283208024 - 1.0025062656641606;
  return std::min(1.0, t * t * t * t);
}

MStringT<60> MEqualizerBase::RatioToQText(double ratio)
{
  return MStringT<60>(MStringFormatter("{0;.2}").arg(RatioToQ(ratio)));
}

void MEqualizerBase::Create(MModule& module, int bandCount, char flag)
{
  Module = &module;
  BandCount = std::clamp(bandCount, 0, MaxBands);
  CreationFlag = flag;
  BandParameters.Create(*this, MStringT<60>());
  InitEqualizerGraph(false);
}

void MEqualizerBase::InitEqualizerGraph(bool force)
{
  int const n = BandCount;
  if (force || Bands.GetCount() != n)
  {
    while (Bands.GetCount() < n)
      Bands.Add();
    Bands.DeleteAllFrom(n, false);
    if (n == 3)
    {
      BandPoint* const b[3] = {&Bands[0], &Bands[1], &Bands[2]};
      b[0]->X = 2.3010299956639813;
      b[0]->Y = -3;
      b[0]->Type = MFilterType::LowShelf;
      b[2]->X = 4.0;
      b[2]->Y = -3;
      b[2]->Type = MFilterType::HighShelf;
      b[1]->X = b[0]->X * 0.5 + 2.0;
      b[1]->Y = 3;
      b[1]->Type = MFilterType::Peak;
      for (BandPoint* band : b)
      {
        band->QRatio = 0.9;
        band->Enabled = false;
      }
    }
    else
    {
      for (int i = 0; i < n; ++i)
      {
        BandPoint& band = Bands[i];
        band.Clear();
        band.Enabled = i == n / 2;
        band.Y = 0;
        band.X = MINEQFREQUENCYLOG + (i + 1) * (MAXEQFREQUENCYLOG - MINEQFREQUENCYLOG) / (n + 1);
      }
      if (n > 0)
      {
        Bands[0].Type = MFilterType::LowShelf;
        Bands[n - 1].Type = MFilterType::HighShelf;
      }
    }
  }
  for (int i = 0; i < Bands.GetCount(); ++i)
    Bands[i].RefreshProcessingCopy();
  BandParameters.UpdateParameterAssociations();
}

void MEqualizerBase::Setup(int channels, double sampleRate)
{
  Channels = channels;
  SampleRate = sampleRate;
  for (int i = 0; i < Bands.GetCount(); ++i)
    Bands[i].RefreshProcessingCopy();
  // The global sections run in fused pairs; their pair sections exist from here on, so a redesign on the audio
  // thread only marks them changed.
  if (!HighPassSections[0].AllowOrder4)
  {
    HighPassSections[0].AllowOrder4 = true;
    MFilterPrepareOrder4Chain(HighPassSections, nullptr, 10);
  }
  if (!LowPassSections[0].AllowOrder4)
  {
    LowPassSections[0].AllowOrder4 = true;
    MFilterPrepareOrder4Chain(LowPassSections, nullptr, 10);
  }
  UpdateNeeded = true;
}

namespace
{
  /// Designs a global filter of slope index `k` (1: one first-order section, 2 … 11: that row of Butterworth
  /// sections) into `sections`; returns the section count.
  int DesignGlobal(MFilter* sections, int k, bool highPass, double frequency, double sampleRate)
  {
    if (k <= 0)
      return 0;
    if (k == 1)
    {
      sections[0].Initialize(highPass ? MFilterType::HighPass6 : MFilterType::LowPass6, 0, frequency, sampleRate,
                             0.7071067811865476);
      return 1;
    }
    MHigherOrderFilterDefinition const& row = MHigherOrderFilterDefinitions[std::min(k, 11) - 2];
    for (int i = 0; i < row.Count; ++i)
      sections[i].Initialize(highPass ? MFilterType::HighPass : MFilterType::LowPass, 0, frequency, sampleRate,
                             row.Q[i]);
    return row.Count;
  }

  int TypeIndex(int const* type, int fallback) noexcept
  {
    return type ? std::clamp(MRelaxedLoad(*type), 0, 11) : fallback;
  }
}

void MEqualizerBase::Initialize()
{
  HighPassActive = false;
  LowPassActive = false;
  if (!Listening() && !MRelaxedLoad(AutoListenActive))
  {
    if (HighPassFrequency)
    {
      double const f = std::pow(10.0, MRelaxedLoad(*HighPassFrequency));
      // Below 21 Hz the high-pass is off and the previous sections stay as they are.
      if (f >= 21.0)
      {
        HighPassActive = 0.499 * SampleRate >= f;
        if (HighPassActive)
          HighPassCount = DesignGlobal(HighPassSections, TypeIndex(HighPassType, MHighPassType::Fallback), true, f,
                                       SampleRate);
      }
    }
    if (LowPassFrequency)
    {
      double const f = std::pow(10.0, MRelaxedLoad(*LowPassFrequency));
      if (f <= 19999.0)
      {
        LowPassActive = 0.499 * SampleRate >= f;
        if (LowPassActive)
          LowPassCount = DesignGlobal(LowPassSections, TypeIndex(LowPassType, MLowPassType::Fallback), false, f,
                                      SampleRate);
      }
    }
  }
  CurveChanged = true;
  MOnNotifyParams record;
  record.Sender = this;
  OnChange.ExecuteOnceNoCheck(MEventProcessor::Global, record);
}

void MEqualizerBase::ProcessUpdate()
{
  if (CurveChanged.exchange(false) && CurveControl)
    CurveControl->Invalidate();
}

namespace
{
  constexpr char const* SwitchNames[MEqualizerBase::MaxHarmonics] = {
      "Item0", "Item1", "Item2",  "Item3",  "Item4",  "Item5",  "Item6",  "Item7",
      "Item8", "Item9", "Item10", "Item11", "Item12", "Item13", "Item14", "Item15"};

  /// A stored switch: empty text or text starting with 0 is off.
  bool SwitchFromText(MStringT<60> const& text)
  {
    return text.GetLength() > 0 && text[0] != '0';
  }
}

void MEqualizerBase::BandPoint::Store(MXmlStore& store)
{
  MPullPoint::Store(store);
  MXmlItem& item = store.GetItem();
  if (store.IsSaving())
  {
    double const q = RatioToQ(QRatio);
    if (std::fabs(q - 0.7071067811865460) > 1e-5)
      item.SetAttribute("q", MVariant(q));
    if (Type != MFilterType::Peak)
      item.SetAttribute("type", MVariant(MStringT<60>(Type >= 0 && Type < MFilterType::NamedCount
                                                          ? MFilterType::Names[Type]
                                                          : MFilterType::Names[0])));
  }
  else
  {
    QRatio = item.HasAttribute("q") ? QToRatio(item.GetAttribute().GetDouble()) : DefaultQRatio;
    int type = MFilterType::Peak;
    if (item.HasAttribute("type"))
    {
      type = MFilterType::ParseString(item.GetAttribute().GetString());
      // Only the ten band types load back; both all-pass names share one text and are not band types here.
      if (type > MFilterType::Notch)
        type = MFilterType::Peak;
    }
    Type = type;
  }
  store.Store("Order", Order, 0);
  store.Store("Harmonics.Depth", HarmonicsDepth, 0.0);
  store.Store("Harmonics.MaxCount", HarmonicsMaxCount, 16);
  store.Store("Harmonics.Semitones", HarmonicsSemitones, 12.0);
  store.Store("Harmonics.Linear", HarmonicsLinear, false);
  store.Store("L", L, true);
  store.Store("R", R, true);
  store.Store("Mute", Mute, false);
  if (store.IsSaving())
  {
    bool const anyOff = std::find(std::begin(HarmonicSwitches), std::end(HarmonicSwitches), false) !=
                        std::end(HarmonicSwitches);
    if (anyOff)
    {
      MXmlItem* h = item.GetSubItem("Harmonics");
      for (int i = 0; i < MaxHarmonics; ++i)
        if (!HarmonicSwitches[i])
          h->SetAttribute(MStringAndHashT<24>(MStringT<60>(SwitchNames[i])), MVariant(static_cast<signed char>(0)));
    }
  }
  else
  {
    if (item.HasSubItem("Harmonics"))
    {
      MXmlItem* h = item.GetSubItem();
      for (int i = 0; i < MaxHarmonics; ++i)
      {
        if (h->HasAttribute(MStringAndHashT<24>(MStringT<60>(SwitchNames[i]))))
          HarmonicSwitches[i] = SwitchFromText(h->GetAttribute().GetString());
        else if (MXmlItem* sub = h->GetExistingSubItem(MStringT<60>(SwitchNames[i])); sub && sub->HasAttribute("value"))
          HarmonicSwitches[i] = SwitchFromText(sub->GetAttribute().GetString());
      }
    }
    // Stored files are outside input: keep the numbers design relies on finite and in range.
    if (!std::isfinite(X))
      X = 0;
    if (!std::isfinite(Y))
      Y = 0;
    if (!std::isfinite(HarmonicsDepth))
      HarmonicsDepth = 0;
    if (!std::isfinite(HarmonicsSemitones))
      HarmonicsSemitones = 12;
    if (!std::isfinite(QRatio) || QRatio < 0)
      QRatio = DefaultQRatio;
    RefreshProcessingCopy();
  }
}

namespace
{
  /// A global filter's frequency (log10 Hz, written when it is not the default) and slope name. A loaded frequency
  /// that is not a number keeps the default and one out of the band range is clamped into it; a missing slope keeps
  /// the current one, an unknown name gives the fallback.
  template<class Slopes>
  void StoreGlobalFilter(MXmlStore& store, MStringAndHashT<24> const& frequencyKey, MStringAndHashT<24> const& typeKey,
                         double& frequency,
                         int* type, double defaultFrequency)
  {
    double f = MRelaxedLoad(frequency);
    store.Store(frequencyKey, f, defaultFrequency);
    if (store.IsLoading())
    {
      if (!std::isfinite(f))
        f = defaultFrequency;
      f = std::clamp(f, MEqualizerBase::MINEQFREQUENCYLOG, MEqualizerBase::MAXEQFREQUENCYLOG);
      MRelaxedStore(frequency, f);
    }
    if (!type)
      return;
    MXmlItem& item = store.GetItem();
    if (store.IsSaving())
    {
      int const index = std::clamp(MRelaxedLoad(*type), 0, Slopes::Count - 1);
      item.SetAttribute(typeKey, MVariant(MStringT<60>(Slopes::Names[index])));
    }
    else if (item.HasAttribute(typeKey))
      MRelaxedStore(*type, int(Slopes::ParseString(item.GetAttribute().GetString())));
  }
}

void MEqualizerBase::Store(MXmlStore& store)
{
  MXmlItem& item = store.GetItem();
  if (store.IsSaving())
  {
    MXmlStore graph(store, *item.GetSubItem("Graph"));
    Bands.StoreConstantCount(graph);
    store.StoreObject("Areas", Areas);
    InitEqualizerGraph(false);
  }
  else
  {
    InitEqualizerGraph(true);
    for (int i = 0; i < Bands.GetCount(); ++i)
      Bands[i].Enabled = false;
    // The bands were just remade from their defaults, so each loads from them whatever the tree held before.
    MXmlStore graph(store, *item.GetSubItem("Graph"));
    Bands.StoreConstantCount(graph);
    Repair();
    store.StoreObject("Areas", Areas);
    InitEqualizerGraph(false);
  }
  bool autoListen = MRelaxedLoad(AutoListenEnabled);
  store.Store("AutoListenEnabled", autoListen, false);
  MRelaxedStore(AutoListenEnabled, autoListen);
  // The global filters' settings, only for an owner that supplied them.
  if (HighPassFrequency)
    StoreGlobalFilter<MHighPassType>(store, MStringAndHashT<24>(MStringT<60>("HighPassF")),
                                     MStringAndHashT<24>(MStringT<60>("HighPassType")), *HighPassFrequency,
                                     HighPassType, MINEQFREQUENCYLOG);
  if (LowPassFrequency)
    StoreGlobalFilter<MLowPassType>(store, MStringAndHashT<24>(MStringT<60>("LowPassF")),
                                    MStringAndHashT<24>(MStringT<60>("LowPassType")), *LowPassFrequency, LowPassType,
                                    MAXEQFREQUENCYLOG);
  if (store.IsLoading())
  {
    for (int i = 0; i < Bands.GetCount(); ++i)
      Bands[i].RefreshProcessingCopy();
    UpdateNeeded = true;
  }
}
