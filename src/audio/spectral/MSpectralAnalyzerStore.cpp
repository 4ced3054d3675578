/*
 * Saves and loads an analyzer's settings as attributes, values and sub-items of an XML item. One
 * function serves both directions: the store says whether it is saving or loading, so a name and
 * its default are kept together. Advanced::Store drives the whole pass under the settings lock,
 * wrapping a sub-item in a store of its own and handing it to the record that belongs there.
 * Values absent on load mostly fall back to their defaults, and some older-style plain values
 * override their power-of-two counterparts. A load ends by refreshing the smoothing from what was
 * read.
 */
#include "audio/envelopes/MInterpolation.h"
#include "audio/spectral/MSpectralAnalyzer.h"
#include "data/xml/MXmlStore.h"
#include "values/MKeywordResolver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using Advanced = MSpectralAnalyzerAdvancedT<float, 1024>;

// ---- Plain records ------------------------------------------------------------------------------------------------------

namespace
{
void StoreFloat(MXmlStore& store, MStringAndHashT<24> const& name, float& value, float defaultValue)
{
  MXmlItem& item = store.GetItem();
  if (store.IsSaving())
  {
    // Written when it differs by 1e-10 or more (a NaN is never written, so it loads its default again).
    if (std::fabs(double(value) - double(defaultValue)) >= 1e-10)
      item.SetAttribute(name, value);
    return;
  }
  // GetAttribute takes no name: it returns the attribute the HasAttribute call just before it
  // found, so the two must stay together.
  value = item.HasAttribute(name) ? item.GetAttribute().GetFloat() : defaultValue;
}

// With `always` a save writes the colour even at its default; a load ignores the flag and takes
// the default when the attribute is missing.
void StoreColor(MXmlStore& store, MStringAndHashT<24> const& name, MColor& value, MColor defaultValue, bool always)
{
  MXmlItem& item = store.GetItem();
  if (store.IsSaving())
  {
    if (always || value.GetWord() != defaultValue.GetWord())
      item.SetAttribute(name, value.GetString());
    return;
  }
  if (item.HasAttribute(name))
    value.ParseString(item.GetAttribute().GetString());
  else
    value = defaultValue;
}

// A sub-item a load or save made but left without content goes again.
void RemoveIfEmpty(MXmlItem& parent, MXmlItem* sub)
{
  if (sub && sub->GetAttributeCount() == 0 && sub->GetSubItemCount() == 0)
  {
    // Unlinked before it is deleted, so the parent keeps no pointer to it. The caller's pointer
    // dangles afterwards, which is why callers make this their last step with the sub-item.
    parent.UnlinkSubItem(sub);
    delete sub;
  }
}
} // namespace

void MZoomState::Store(MXmlStore& store, MStringT<60> const& name)
{
  MXmlStore sub(store, *store.GetItem().GetSubItem(name));
  sub.Store("MinX", MinX, 0.0);
  sub.Store("MinY", MinY, 0.0);
  sub.Store("MaxX", MaxX, 1.0);
  sub.Store("MaxY", MaxY, 1.0);
  sub.Store("LX", LX, false);
  sub.Store("LY", LY, false);
}

// The spectrum is the item's raw binary value, not an attribute, so it can share an item with
// attributes.
void MFFTState<1024, float, -200>::Store(MXmlStore& store)
{
  MXmlItem& item = store.GetItem();
  if (store.IsSaving())
  {
    item.SetValue(Values, sizeof(Values), 0);
    return;
  }
  // One float more than accepted tells an oversized value, which leaves the spectrum unchanged.
  std::vector<float> bytes(std::size_t(MaximumStoredCount) + 1);
  int const length = int(bytes.size() * sizeof(float));
  int const copied = item.GetValue(bytes.data(), length, 1, 1);
  // Less than one float, or a completely filled buffer, is rejected before Values is touched.
  if (copied < 4 || copied >= length)
    return;
  // Leftover bytes are dropped: 6 bytes give a count of 1, which fills the whole spectrum with
  // that one level. Other counts that differ from Count are resampled to it.
  int const count = copied / 4;
  if (count == Count)
    std::memcpy(Values, bytes.data(), sizeof(Values));
  else if (count == 1)
    std::fill(Values, Values + Count, bytes[0]);
  else
    MInterpolation::ResizeBufferOutPlace(bytes.data(), count, Values, Count);
}

void Advanced::MAppearance::Store(MXmlStore& store)
{
  StoreFloat(store, "Fill", Fill, 1.0f);
  StoreFloat(store, "Line", Line, 1.0f);
  store.Store("LineWidth", LineWidth, 1);
  store.Store("Peaks", Peaks, false);
  store.Store("ShowColorValues", ShowColorValues, false);
  store.Store("ShowColorValuesFill", ShowColorValuesFill, false);
  StoreColor(store, "Color0", Color0, DefaultColor0, false);
  StoreColor(store, "Color1", Color1, DefaultColor1, false);
}

// A save writes all five colours. On load a missing one keeps its current value, as no default is
// applied here.
void Advanced::MValueToColor5::Store(MXmlStore& store)
{
  static MStringAndHashT<24> const names[5] = {"Color0", "Color1", "Color2", "Color3", "Color4"};
  MXmlItem& item = store.GetItem();
  for (int i = 0; i < 5; ++i)
  {
    if (store.IsSaving())
      item.SetAttribute(names[i], Colors[i].GetString());
    else if (item.HasAttribute(names[i]))
      Colors[i].ParseString(item.GetAttribute().GetString());
  }
}

// ---- The analyzer's settings ---------------------------------------------------------------------------------------------

namespace
{
// The number of halvings before n drops to 1 or below: floor(log2 n) for n ≥ 2, else 0.
int HalvingCount(int n) noexcept
{
  int count = 0;
  while (n > 1)
  {
    n /= 2;
    ++count;
  }
  return count;
}

void StoreEnvelope(MXmlStore& store, MStringT<60> const& name, MEnvelope& envelope, double yStart, double yEnd)
{
  MXmlStore sub(store, *store.GetItem().GetSubItem(name));
  envelope.Store(sub, 1);
  // An envelope without points gets a pair from yStart and yEnd. On a save this comes after the
  // writing, so it changes the envelope in memory, not the item.
  if (envelope.GetCount() == 0)
    envelope.AddEnvelopePoints(yStart, yEnd);
}
} // namespace

void Advanced::Store(MXmlStore& store)
{
  // Held until the function returns, UpdateSmoothness included, so other holders of this lock
  // never meet half-loaded settings.
  MLockerT<1> settings(m_settingsLock);
  MXmlItem& item = store.GetItem();
  bool const loading = store.IsLoading();
  bool const noCapability = (Features & (InputCapability | SideChainCapability)) == 0;

  store.Store("Enabled", Enabled, true);
  store.Store("Source", Source, 3);
  // Comes after the Store call so that it overrides both a loaded source and the default of 3 when
  // neither capability is present.
  if (noCapability)
    Source = 0;
  store.Store("Slope", Slope, 3.0);
  store.Store("Gain", Gain, 0.0);
  store.Store("Deharmonize", Deharmonize, 0.0);
  store.Store("Decay", Decay, 0.0);

  if (store.IsSaving())
  {
    // Stored by name, and left out for Mix, which is what a load assumes when the attribute is
    // absent. The range check keeps a bad mode from indexing past Names; it is written as an empty
    // string.
    if (AnalyzerChannelMode != MSpectralAnalyzerChannelMode::Mix)
    {
      int const m = AnalyzerChannelMode;
      item.SetAttribute("AnalyzerChannelMode", m >= 0 && m < MSpectralAnalyzerChannelMode::Count
                                                 ? MStringT<60>(MSpectralAnalyzerChannelMode::Names[m])
                                                 : MStringT<60>());
    }
  }
  else
    AnalyzerChannelMode = item.HasAttribute("AnalyzerChannelMode")
                            ? MSpectralAnalyzerChannelMode::ParseString(item.GetAttribute().GetString())
                            : MSpectralAnalyzerChannelMode::Mix;

  store.Store("Normalize", Normalize, true);
  store.Store("NormalizeAbove0", NormalizeAbove0, true);
  store.Store("Freeze", Freeze, false);
  store.Store("SuperResolution", SuperResolution, false);
  store.Store("ViewType", ViewType, 0);
  StoreFloat(store, "Alpha", Alpha, DefaultAlpha);
  store.Store("AverageLength", AverageLength, 0.3);
  store.Store("Smoothness", Smoothness, 0.01);
  store.Store("MinSmoothness", MinSmoothness, 1.0);
  store.Store("TimeResolution", TimeResolution, 0.0);
  store.Store("PeakDetection", PeakDetection, 0.0);
  store.Store("PeakDetectionThreshold", PeakDetectionThreshold, -40.0);
  store.Store("MaximizedSmoothing", MaximizedSmoothing, false);
  store.Store("LogAveraging", LogAveraging, true);
  store.Store("EnableWhenHidden", EnableWhenHidden, false);
  store.Store("UsePeakMax", UsePeakMax, true);
  store.Store("RainbowEnabled", RainbowEnabled, false);
  StoreFloat(store, "RainbowAlpha", RainbowAlpha, 0.6f);

  StoreEnvelope(store, "SmoothnessEnv", m_smoother.WidthEnvelope, 1.0, 0.0);
  Zoom.Store(store, "Zoom");

  store.Store("ResolutiondB", ResolutiondB, -60);
  store.Store("FFTSizePow", FFTSizePow, 12);
  // A plain size wins over the exponent read just above: 4096 gives 12, and 3000 is rounded down
  // to 11, that is 2048.
  if (loading && item.HasAttribute("FFTSize"))
    FFTSizePow = HalvingCount(item.GetAttribute().GetInt32());
  store.Store("OverlapPow", OverlapPow, 2);
  // The same for the overlap: 4 gives 2, the default exponent.
  if (loading && item.HasAttribute("Overlap"))
    OverlapPow = HalvingCount(item.GetAttribute().GetInt32());

  if (store.IsSaving())
  {
    int const w = WindowType;
    item.SetAttribute("WindowType", w >= 0 && w < MSignalWindowType::Count ? MStringT<60>(MSignalWindowType::Names[w])
                                                                           : MStringT<60>());
  }
  else
    WindowType = item.HasAttribute("WindowType") ? MSignalWindowType::ParseString(item.GetAttribute().GetString())
                                                 : MSignalWindowType::Hann;
  StoreColor(store, "AxisColor", AxisColor, MColor(), true);
  StoreColor(store, "GridColor", GridColor, MColor(), true);

  StoreEnvelope(store, "Prefiltering", Prefiltering, 0.0, 0.0);
  {
    // The depth goes into the same sub-item as the envelope's points.
    MXmlStore sub(store, *item.GetSubItem("Prefiltering"));
    sub.Store("Depth", Depth, 1.0);
  }

  static MStringT<60> const kindNames[4] = {"AP0", "AP1", "AP2", "AP3"};
  // kindNames has four entries, so KindCount must not exceed 4.
  for (int i = 0; i < KindCount; ++i)
  {
    MXmlItem* subItem = item.GetSubItem(kindNames[i]);
    MXmlStore sub(store, *subItem);
    sub.Store("Enabled", KindEnabled[i], false);
    Appearances[i].Store(sub);
    RemoveIfEmpty(item, subItem);
  }
  // A load leaves at least one kind enabled: with none stored as on, the first is switched on.
  if (loading && std::none_of(KindEnabled, KindEnabled + KindCount, [](bool on) { return on; }))
    KindEnabled[0] = true;

  store.Store("ComparisonEnable", ComparisonEnable, false);
  // Must run before the test below, since it can decide whether the comparison is read at all.
  if (loading && item.HasAttribute("ShowComparison"))
    ComparisonEnable = item.GetAttribute().GetInt8() != 0;
  // While disabled, the comparison is neither written nor read, so a load then leaves the spectrum
  // in memory as it was.
  if (ComparisonEnable)
  {
    MXmlStore sub(store, *item.GetSubItem("Comparison"));
    Comparison.Store(sub);
    ComparisonAppearance.Store(sub);
  }

  {
    MXmlItem* subItem = item.GetSubItem("Sonogram");
    MXmlStore sub(store, *subItem);
    sub.Store("Enabled", SonogramEnabled, false);
    StoreFloat(sub, "Alpha", SonogramAlpha, 1.0f);
    RemoveIfEmpty(item, subItem);
  }

  // The palette is saved only when it differs from the default. Loading looks it up without
  // creating a sub-item, and its absence resets the colours.
  if (store.IsSaving())
  {
    if (!Colors.IsDefault())
    {
      MXmlStore sub(store, *item.GetSubItem("Colors"));
      Colors.Store(sub);
    }
  }
  else if (MXmlItem* colors = item.GetExistingSubItem("Colors"))
  {
    MXmlStore sub(store, *colors);
    Colors.Store(sub);
  }
  else
    Colors.Reset();

  // Last, because it needs the smoothness values and the envelope already loaded.
  if (loading)
    UpdateSmoothness();
}
