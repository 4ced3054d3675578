// The multiband base's stored settings: the crossover kind and slope by name (with the older keys and names), the
// switches, the crossover parameters, the analyzer's sub-item, the band layout with every band's gain, panorama, mute
// and bypass, the mix and gain values, the master's and every band plug-in's own settings, then the core's.

#include "modules/multiband/MAudioPluginMB.h"

#include "data/xml/MXmlStore.h"
#include "kernel/system/MException.h"
#include "values/MKeywordResolver.h"

#include <algorithm>
#include <string>

namespace
{
  MStringT<60> Numbered(char const* text, int number)
  {
    return MStringT<60>((std::string(text) + std::to_string(number)).c_str());
  }

  /// A switch member by the switch rule: written when it differs from its default, absent loads the default.
  void StoreSwitch(MXmlStore& store, char const* key, bool& value, bool defaultValue)
  {
    store.Store(MStringAndHashT<24>(key), value, defaultValue);
  }

  /// An older switch, read only: on when present and nonzero.
  bool LegacySwitch(MXmlItem& item, char const* key)
  {
    return item.HasAttribute(MStringAndHashT<24>(key)) && item.GetAttribute().GetInt8() != 0;
  }
} // namespace

void MAudioPluginMB::StoreBandSettings(MXmlStore& store)
{
  MXmlItem& item = store.GetItem();
  int const n = BandPlugins.GetCount();
  if (store.IsSaving())
  {
    if (BandCount != 1)
      item.SetAttribute(MStringAndHashT<24>("BandCount"), MVariant(int(BandCount)));
  }
  else
  {
    int count = 1;
    if (item.HasAttribute(MStringAndHashT<24>("BandCount")))
    {
      int const stored = std::min(item.GetAttribute().GetInt32(), n);
      count = stored >= 2 ? stored : 1;
    }
    BandCount = count;
  }
  for (int j = 0; j + 1 < BandCount && j < BandLimits.GetCount(); ++j)
    BandLimits.GetItem(j).StoreValue(store);
  for (int i = 0; i < BandCount && i < BandGains.GetCount(); ++i)
  {
    BandGains.GetItem(i).StoreValue(store);
    BandPanoramas.GetItem(i).StoreValue(store);
    BandMutes.GetItem(i).StoreValue(store, Numbered("Mute", i), 0);
    BandBypasses.GetItem(i).StoreValue(store, Numbered("Bypass", i), 0);
  }
}

void MAudioPluginMB::Store(MXmlStore& store)
{
  try
  {
    MXmlItem& item = store.GetItem();
    bool const saving = store.IsSaving();
    // 1. The messages of this load start empty.
    GetRootRecord().LoadErrors = MStringT<60>();
    GetRootRecord().LoadErrorContext = MStringT<60>();

    // 2. The analog slope by name.
    MStringAndHashT<24> const modeKey("CrossoverMode");
    if (saving)
      item.SetAttribute(modeKey, MVariant(MStringT<60>(CrossoverAnalogMode.Value.GetText_())));
    else
    {
      int index = item.HasAttribute(modeKey)
                      ? MKeywordIndexOf<MCrossoverGeneralizedType>(item.GetAttribute().GetString())
                      : -1;
      CrossoverAnalogMode.Value.SetIndex(index >= 0 ? index : int(MCrossoverGeneralizedType::Slope24));
    }

    // 3. The kind by name; older settings by their switches.
    MStringAndHashT<24> const typeKey("CrossoverType");
    if (saving)
      item.SetAttribute(typeKey, MVariant(MStringT<60>(CrossoverTypeParameter.Value.GetText_())));
    else if (item.HasAttribute(typeKey))
    {
      MStringT<60> text = item.GetAttribute().GetString();
      // "Disabled" is the former name of "Parallel"; the loaded item says so from now on.
      if (text == MStringT<60>("Disabled"))
      {
        text = MStringT<60>("Parallel");
        item.SetAttribute(typeKey, MVariant(text));
      }
      int const index = MKeywordIndexOf<MCrossoverType>(text);
      CrossoverTypeParameter.Value.SetIndex(index >= 0 ? index : int(MCrossoverType::Analog));
    }
    else
    {
      int kind = MCrossoverType::Analog;
      if (LegacySwitch(item, "CrossoverDisabled"))
        kind = MCrossoverType::Parallel;
      else if (LegacySwitch(item, "CrossoverLevel"))
        kind = MCrossoverType::Level;
      else if (LegacySwitch(item, "LinearPhaseCrossover"))
        kind = LegacySwitch(item, "LinearPhaseCrossoverFixedQ") ? MCrossoverType::Hybrid : MCrossoverType::LinearPhase;
      CrossoverTypeParameter.SetParameterEdited(CrossoverTypeParameter.Value.RatioOfIndex(kind));
    }

    // 4. The switches.
    StoreSwitch(store, "DryWetAffectsInputGain", DryWetAffectsInputGain, false);
    StoreSwitch(store, "DryWetAffectsInputPan", DryWetAffectsInputPan, true);
    StoreSwitch(store, "MBDryWetAffectsInputGain", MBDryWetAffectsInputGain,
                HasFeature(MBDryWetAffectsInputGainDefault));
    StoreSwitch(store, "MBDryWetAffectsOutputGain", MBDryWetAffectsOutputGain,
                HasFeature(MBDryWetAffectsOutputGainDefault));
    StoreSwitch(store, "FilterSideChain", FilterSideChain, true);
    StoreSwitch(store, "CollapsedBandEditor", CollapsedBandEditor, false);
    StoreSwitch(store, "CollapsedMultiBandMeters", CollapsedMultiBandMeters, true);

    // 5. The crossover parameters.
    LevelCrossoverSlope.StoreValue(store);
    LevelCrossoverValue.StoreValue(store);
    CrossoverSpectralResolution.StoreValue(store);
    CrossoverTone.StoreValue(store);
    CrossoverSmoothing.StoreValue(store);
    CrossoverTransientResolution.StoreValue(store);
    CrossoverTransientRelease.StoreValue(store);

    // 6. The crossover analyzer's settings (found or made when saving, read only when present).
    MStringT<60> const analyzerKey("CrossoverAnalyzer2");
    if (saving || item.HasSubItem(analyzerKey))
    {
      MXmlStore analyzer(store, *item.GetSubItem(analyzerKey));
      CrossoverAnalyzer.Store(analyzer);
      // Loaded settings (transform size, averaging, channel mode) take effect now, not at the next set-up.
      if (!saving && SampleRate >= 1)
        CrossoverAnalyzer.InitializeLoaded(SampleRate);
    }

    // 7. The band layout.
    if (!HasFeature(FixedBandLayout))
    {
      MStringAndHashT<24> const linkKey("Link");
      if (saving)
        item.SetAttribute(linkKey, MVariant(Link));
      else if (item.HasAttribute(linkKey))
        Link = item.GetAttribute().GetInt8() != 0;
      StoreBandSettings(store);
    }

    // 8. The mix and gain values and the master switch, each under its feature bit.
    if (HasFeature(HasDryWet))
    {
      DryWet.StoreValue(store);
      StoreSwitch(store, "DryWet0", DryWet0, false);
      StoreSwitch(store, "DryWet100", DryWet100, false);
    }
    if (HasFeature(HasDry))
    {
      Dry.StoreValue(store);
      StoreSwitch(store, "DryWet20", DryWet20, false);
      StoreSwitch(store, "DryWet2100", DryWet2100, false);
    }
    if (HasFeature(HasInputGain))
      InputGain.StoreValue(store);
    if (HasFeature(HasOutputGain))
      OutputGain.StoreValue(store);
    if (HasFeature(HasTemporaryGain))
      TemporaryGain.StoreValue(store);
    if (HasFeature(MasterSwitch))
      StoreSwitch(store, "MasterEnabled", MasterEnabled, true);

    // 9.-10. The master's and the band plug-ins' own settings; their failures end only this section.
    try
    {
      if (MasterPlugin)
      {
        MXmlStore sub(store, *item.GetSubItem(MStringT<60>("master")));
        MasterPlugin->StoreAndUpdateSubPlugin(sub);
      }
      if (saving || item.HasSubItem(MStringT<60>("band0")))
      {
        for (int i = 0; i < BandCount && i < BandPlugins.GetCount(); ++i)
        {
          MXmlStore sub(store, *item.GetSubItem(Numbered("band", i)));
          BandPlugins.GetItem(i).StoreAndUpdateSubPlugin(sub);
        }
      }
      else if (BandPlugins.GetCount() > 0)
      {
        // Settings from before the bands had items of their own: one band, which reads the whole item.
        BandCount = 1;
        MXmlStore sub(store, item);
        BandPlugins.GetItem(0).StoreAndUpdateSubPlugin(sub);
      }
    }
    catch (MException const&)
    {
    }

    // A loaded band layout takes effect at the next rebuild; until then the block processing keeps to the bands
    // the crossover was built for.
    if (!saving)
      CrossoverReinitRequest.store(true, std::memory_order_relaxed);

    // 11. The core's settings.
    MAudioPlugin::Store(store);
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MAudioPluginMB::Store");
  }
}

void MAudioPluginMB::LoadUpdate()
{
  MAudioPlugin::LoadUpdate();
}

void MAudioPluginMB::LoadUpdateGUI()
{
  MAudioPlugin::LoadUpdateGUI();
}
