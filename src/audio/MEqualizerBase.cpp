/*
 * Holds the equalizer's bands, builds their default layout and moves them to and from XML. Edits
 * change a band's own fields, and RefreshProcessingCopy publishes them to the copy that design
 * reads, so code that changes bands has to end with a refresh. Loading rebuilds the defaults,
 * overwrites them point by point, clamps the result and refreshes again before it marks the design
 * out of date.
 */
#include "audio/MEqualizerBase.h"

#include "data/MXmlItem.h"
#include "data/MXmlStore.h"

#include <algorithm>
#include <cmath>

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

double MEqualizerBase::RatioToQ(double ratio) noexcept
{
  // A negative ratio counts as 0, because pow of a negative base with exponent 0.25 is NaN.
  return 20.0 - 19.95 * std::pow(std::max(0.0, ratio), 0.25);
}

double MEqualizerBase::QToRatio(double q) noexcept
{
  // The factors are 1 / 19.95 and 20 / 19.95, so t is (q − 20) / 19.95; its negative sign vanishes
  // in the fourth power. Q 0.7071 gives t ≈ −0.967 and ratio ≈ 0.8746, the default. A Q below 0.05
  // is held at ratio 1.
  double const t = q * 0.050125313283208024 - 1.0025062656641606;
  return std::min(1.0, t * t * t * t);
}

void MEqualizerBase::Create(MModule& module, int bandCount, char flag)
{
  Module = &module;
  BandCount = std::clamp(bandCount, 0, MaxBands);
  CreationFlag = flag;
  InitEqualizerGraph(false);
}

void MEqualizerBase::InitEqualizerGraph(bool force)
{
  int const n = BandCount;
  if (force || int(Bands.size()) != n)
  {
    // Growing needs the loop, because resize alone would add null pointers; after it, resize can
    // only shorten the list.
    while (int(Bands.size()) < n)
      Bands.push_back(std::make_unique<BandPoint>());
    Bands.resize(std::size_t(n));
    if (n == 3)
    {
      BandPoint* const b[3] = {Bands[0].get(), Bands[1].get(), Bands[2].get()};
      // log10 of 200 Hz; the 4.0 of the upper shelf is 10 kHz.
      b[0]->X = 2.3010299956639813;
      b[0]->Y = -3;
      b[0]->Type = MFilterType::LowShelf;
      b[2]->X = 4.0;
      b[2]->Y = -3;
      b[2]->Type = MFilterType::HighShelf;
      // The mean of the two logarithms, 2.301 / 2 + 4 / 2 = 3.151, is the geometric centre of the
      // shelves, about 1414 Hz. It needs X of band 0 to be set first.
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
        BandPoint& band = *Bands[std::size_t(i)];
        band.Clear();
        band.Enabled = i == n / 2;
        band.Y = 0;
        // Spaces the bands evenly in log frequency and keeps them off both ends of the range. Five
        // bands lie half a decade apart: the first at 1.801 (63 Hz), the middle one at 2.801 (632
        // Hz).
        band.X = MINEQFREQUENCYLOG + (i + 1) * (MAXEQFREQUENCYLOG - MINEQFREQUENCYLOG) / (n + 1);
      }
      if (n > 0)
      {
        Bands.front()->Type = MFilterType::LowShelf;
        Bands.back()->Type = MFilterType::HighShelf;
      }
    }
  }
  for (auto& band : Bands)
    band->RefreshProcessingCopy();
}

void MEqualizerBase::Repair() noexcept
{
  for (auto& band : Bands)
  {
    // NaN passes through these comparisons unchanged, so BandPoint::Store replaces non-finite
    // values before Repair runs.
    band->X = std::max(std::min(band->X, MAXEQFREQUENCYLOG), MINEQFREQUENCYLOG);
    band->Y = std::max(std::min(band->Y, 24.0), -24.0);
  }
}

void MEqualizerBase::Setup(int channels, double sampleRate)
{
  Channels = channels;
  SampleRate = sampleRate;
  for (auto& band : Bands)
    band->RefreshProcessingCopy();
  UpdateNeeded = true;
}

void MEqualizerBase::Initialize()
{
  // No owner of this library supplies global filter frequencies, so both stay off; the section counts are kept.
  HighPassActive = false;
  LowPassActive = false;
  CurveChanged = true;
}

namespace
{
  // These texts are the keys in stored data, and their position is the index of the switch;
  // renaming one would make existing data lose that setting.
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
  store.Store("X", X, 0.0);
  store.Store("Y", Y, 0.0);
  store.Store("Enabled", Enabled, true);
  MXmlItem& item = store.GetItem();
  if (store.IsSaving())
  {
    // The stored value is Q, not the internal ratio. A Q within 1e-5 of 1/√2 is left out, and
    // loading turns its absence back into DefaultQRatio.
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
    // GetAttribute takes no name: it reads what the HasAttribute call just before it found, so no
    // other lookup may come between the two.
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
    // The sub-item is written only if a switch is off, and then lists just those switches.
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
        // A switch may be stored as an attribute or as a sub-item with a "value" attribute; the
        // attribute wins if both exist. A switch found in neither form keeps its present value.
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

void MEqualizerBase::Store(MXmlStore& store)
{
  MXmlItem& item = store.GetItem();
  if (store.IsSaving())
  {
    MXmlItem* graph = item.GetSubItem("Graph");
    // Old points are removed first, since saving twice into the same item would otherwise add a
    // second set of bands.
    graph->DeleteAllSubItems();
    for (auto& band : Bands)
    {
      MXmlStore sub(store, *graph->AddSubItem("point"));
      band->Store(sub);
    }
    item.GetSubItem("Areas");
    InitEqualizerGraph(false);
  }
  else
  {
    InitEqualizerGraph(true);
    // Bands without a stored point stay at their default position but switched off. Points beyond
    // the band count are ignored.
    for (auto& band : Bands)
      band->Enabled = false;
    MXmlItem* graph = item.GetSubItem("Graph");
    std::size_t loaded = 0;
    for (MXmlItem* point = graph->GetFirstSubItem(); point && loaded < Bands.size(); point = point->GetNext())
    {
      if (!(point->GetName() == MStringT<60>("point")))
        continue;
      // Each band loads from its defaults, whatever the previous item left in it.
      BandPoint& band = *Bands[loaded++];
      band.Enabled = true;
      MXmlStore sub(store, *point);
      band.Store(sub);
    }
    Repair();
    // Repair changes only the edited fields, so this call is needed for its refresh; with the
    // count unchanged it rebuilds nothing.
    InitEqualizerGraph(false);
  }
  store.Store("AutoListenEnabled", AutoListenEnabled, false);
  if (store.IsLoading())
  {
    for (auto& band : Bands)
      band->RefreshProcessingCopy();
    UpdateNeeded = true;
  }
}
