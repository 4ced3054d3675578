// The state of a plug-in that is only its multi-parameters: instance and advanced settings as attributes, and every
// multi-parameter's processing value in one compressed binary value of the sub-item "MP".

#include "data/xml/MXmlStore.h"
#include "parameters/MParameterStorage.h"
#include "plugin/MAudioPlugin.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

// The stored doubles are in the machine's byte order, which the state's format fixes as little-endian.
static_assert(std::endian::native == std::endian::little, "the \"MP\" value holds little-endian doubles");

namespace
{
  bool InPreset(MXmlStore const& store) noexcept
  {
    return (MParameterStorage::RootOf(store).GetMarkers() & MParameterStorage::PresetMark) != 0;
  }

  /// Whether this kind of tree may not carry the multi-parameter's value: a randomizing trigger never loads one.
  bool Skipped(MMultiParameter const& multi, bool preset) noexcept
  {
    if (multi.Mode == MMultiParameterMode::Trigger && multi.Randomizer)
      return true;
    return preset ? !multi.StorableInPresets : !multi.Storable;
  }

  /// A stored value made safe for the targets: NaN is the minimum, anything else clamped into the range.
  double Loadable(MMultiParameter const& multi, double stored) noexcept
  {
    double const minimum = double(multi.Value.Value.GetMinimum());
    double const maximum = double(multi.Value.Value.GetMaximum());
    if (std::isnan(stored))
      return minimum;
    return std::clamp(stored, std::min(minimum, maximum), std::max(minimum, maximum));
  }
} // namespace

void MAudioPlugin::StorePluginSettings(MXmlStore& store)
{
  if (HasHostingFlag(MultiParametersOnlyState))
    StoreMultiParameters(store, 1);
  else
    Store(store);
}

void MAudioPlugin::StoreMultiParameters(MXmlStore& store, char)
{
  MStringT<60> const mpName("MP");
  if (store.IsLoading() && !store.GetItem().GetExistingSubItem(mpName))
  {
    Store(store);
    return;
  }
  store.StoreNewParameterIDs();
  bool const preset = InPreset(store);
  if (!preset)
    StoreGlobal(store);
  StoreAdvancedSettings(store);

  MXmlItem& item = *store.GetItem().GetSubItem(mpName);
  int const n = MultiParameters.GetCount();
  std::vector<double> values(std::size_t(std::max(n, 0)));
  if (store.IsSaving())
  {
    for (int i = 0; i < n; ++i)
      values[std::size_t(i)] = double(MultiParameters.GetItem(i).Value.GetProcessingValue());
    item.SetValue(values.data(), (long long)values.size() * 8, 1);
    return;
  }

  // A short value throws here, before any multi-parameter changes; an empty one copies nothing and leaves them.
  if (n > 0 && item.GetValue(values.data(), n * 8, 1, 0) == n * 8)
  {
    for (int i = 0; i < n; ++i)
    {
      MMultiParameter& multi = MultiParameters.GetItem(i);
      if (Skipped(multi, preset))
        continue;
      multi.Value.SetEditedAndProcessing(Loadable(multi, values[std::size_t(i)]));
      multi.UpdateAfterLoading();
    }
    for (int i = 0; i < n; ++i)
    {
      MMultiParameter& multi = MultiParameters.GetItem(i);
      if (Skipped(multi, preset) || multi.ControlsMPs)
        continue;
      multi.Value.NotifyChanged(1, 0, 1);
      multi.Process(false, true);
    }
    // Again, so that each sees the others' final values.
    for (int i = 0; i < n; ++i)
    {
      MMultiParameter& multi = MultiParameters.GetItem(i);
      if (!Skipped(multi, preset) && !multi.ControlsMPs)
        multi.Process(false, true);
    }
  }
  SetBaseFlag(InterpolationResetRequest, true);
  Setup();
}
