// The multiband base's structure: construction, the band plug-ins and their default layout, the parameters of the
// plug-in and of its bands, and the housekeeping a parent does for its children (set-up, lists, block size).

#include "modules/multiband/MAudioPluginMB.h"
#include "modules/MModuleParameters.h"

#include "data/xml/MXmlStore.h"
#include "kernel/system/MException.h"
#include "kernel/text/MStringFormatter.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
  /// Range, default and value of a continuous parameter before its registration (SetD then takes the default as its
  /// processing and previous value).
  template<class P>
  void Prepare(P& p, double minimum, double maximum, double value)
  {
    // The range is set before the default and the value, so both are written with the final limits
    // already in place. Callers run this before SetD, which takes the default over as processing
    // value.
    p.Value.SetRange(minimum, maximum);
    p.Value.SetDefaultValue(value);
    if (p.Value.GetValue() != value)
      p.Value.SetValue(value);
  }

  /// Edited and processing value := `value` clamped to the parameter's range, marked changed.
  template<class P>
  void SetClamped(P& p, double value)
  {
    // The range is read from the parameter itself, so it must already be set, with minimum not
    // above maximum, as std::clamp requires. A value outside it ends at the nearer bound instead
    // of failing.
    p.SetEditedAndProcessing(std::clamp(value, double(p.Value.GetMinimum()), double(p.Value.GetMaximum())));
  }

  // Names shown to the user count from 1 and IDs from 0, so callers pass different numbers for the
  // same band: band 0 is named "Band gain 1" and has the ID "Gain0". Settings are stored under the
  // 0-based form, so changing that base would lose saved values.
  MStringT<60> Numbered(char const* text, int number)
  {
    return MStringT<60>((std::string(text) + std::to_string(number)).c_str());
  }
} // namespace

MAudioPluginMB::MAudioPluginMB(MPluginCreateParams const& params) : MAudioPlugin(params)
{
  MaxMeterChannels = 2;
  HostingFlags |= MultibandHostBit;
  // Text providers for the band limits under kinds whose split is not a frequency. Their ranges
  // are set here because InitializePluginFeatures does not touch them.
  LimitLevelValue.SetRange(0.0, 1.0);
  LimitPercentValue.SetRange(0.0, 1.0);
  LimitPanoramaValue.SetRange(-1.0, 1.0);
}

MAudioPluginMB::~MAudioPluginMB()
{
  BeginDestruction();
  // The registry can list parameters that belong to the master and the band plug-ins (see
  // AddParameters), so it is emptied while those objects still exist. Deleting the plug-ins first
  // would leave it pointing at freed parameters.
  ClearParameters();
  MasterPlugin.reset();
  BandPlugins.Clear();
}

void MAudioPluginMB::CreateDefaultBands(int count, bool loadBandDefaults)
{
  // Six is the number of rows in DefaultLimits. The inner max keeps the upper bound at 1 when
  // there are no band plug-ins, so the clamp stays valid. With four band plug-ins a request for 8
  // gives 4 and a request for 0 gives 1.
  count = std::clamp(count, 1, std::min(6, std::max(1, BandPlugins.GetCount())));
  // Limits are held as log10 of the frequency, while the table is in Hz. For three bands, row 2
  // holds 200 and 2000, so limits 0 and 1 become about 2.301 and 3.301. A single band has no split
  // and skips this.
  if (count >= 2)
    for (int j = 0; j <= count - 2 && j < BandLimits.GetCount(); ++j)
      SetClamped(BandLimits.GetItem(j), std::log10(DefaultLimits[count - 1][j]));
  // Each list is checked on its own because the parameter lists are sized by
  // InitializePluginFeatures, separately from the band plug-ins. A list that is still empty is
  // passed over.
  for (int i = 0; i < count; ++i)
  {
    if (i < BandGains.GetCount())
      SetClamped(BandGains.GetItem(i), 0.0);
    if (i < BandPanoramas.GetCount())
      SetClamped(BandPanoramas.GetItem(i), 0.0);
    if (i < BandMutes.GetCount())
      BandMutes.GetItem(i).SetState(0);
    if (i < BandBypasses.GetCount())
      BandBypasses.GetItem(i).SetState(0);
    if (loadBandDefaults && i < BandPlugins.GetCount())
    {
      // Opened with 0 the store loads; InitializePluginFeatures opens the same item with 1 to save
      // band 0 into it. That save must have happened before `loadBandDefaults` is of use.
      MXmlStore store(0, DefaultBandSettings);
      BandPlugins.GetItem(i).Store(store);
    }
  }
  // Only the wanted count changes here, and the crossover is not rebuilt. Blocks run the smaller
  // of this and BuiltBandCount, so added bands stay silent until the next build.
  BandCount = count;
}

void MAudioPluginMB::GetAudioPluginList(MPointerList<MAudioPlugin, 0>& list)
{
  list.Add(this);
  if (MasterPlugin)
    list.Add(MasterPlugin.get());
  for (int i = 0; i < BandPlugins.GetCount(); ++i)
    list.Add(&BandPlugins.GetItem(i));
}

void MAudioPluginMB::DestroyPlugin()
{
  MAudioPlugin::DestroyPlugin();
  if (MasterPlugin)
    MasterPlugin->DestroyPlugin();
  for (int i = 0; i < BandPlugins.GetCount(); ++i)
    BandPlugins.GetItem(i).DestroyPlugin();
}

// One try block covers the whole sequence, so an exception in any step skips all the steps after
// it.
void MAudioPluginMB::Setup_Locked()
{
  try
  {
    MAudioPlugin::Setup_Locked();
    SplitSideChain = false;
    // Inactive bands are set up as well, so a band that becomes active later is ready without
    // another set-up.
    for (int i = 0; i < BandPlugins.GetCount(); ++i)
      SetupSubPlugin(BandPlugins.GetItem(i), true);
    if (MasterPlugin)
      SetupSubPlugin(*MasterPlugin, true);
    // The first argument has no effect; the second clears the filters' running state, so nothing
    // from before the set-up rings on.
    ReInitializeCrossover(false, true);
    // The delay lines get their full room here, because the audio thread later changes only their
    // lengths and must not allocate.
    PrepareAlignmentDelays();
    CrossoverAnalyzer.SetUp(GetProcessingLock(), SampleRate);
    ResetCrossoverState();
    ReserveScratch();
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    // Reached only for exceptions that are not an MException; those end in the handler above
    // without a report from here.
    MReportSystemException("MAudioPluginMB::Setup_Locked");
  }
}

void MAudioPluginMB::SetupGUI()
{
  try
  {
    MAudioPlugin::SetupGUI();
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MAudioPluginMB::SetupGUI");
  }
}

void MAudioPluginMB::UpdateMaxBlockSize()
{
  try
  {
    MAudioPlugin::UpdateMaxBlockSize();
    int size = MaxBlockSize;
    if (MasterPlugin)
      size = std::min(size, MasterPlugin->MaxBlockSize);
    // Only active bands count, so the result depends on BandCount. With a core limit of 1024, a
    // master at 512 and an active band at 256 the result is 256, even if an inactive band allows
    // just 64.
    for (int i = 0; i < BandCount && i < BandPlugins.GetCount(); ++i)
      size = std::min(size, BandPlugins.GetItem(i).MaxBlockSize);
    MaxBlockSize = std::max(size, 1);
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MAudioPluginMB::UpdateMaxBlockSize");
  }
}

void MAudioPluginMB::ProcessUpdate()
{
  try
  {
    if (PluginWindowControl && IsPluginWindowDisplayed())
      MAudioPlugin::ProcessUpdate();
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MAudioPluginMB::ProcessUpdate");
  }
}

void MAudioPluginMB::InitializePluginFeatures()
{
  // 1. The core's features as a full plug-in, then the core capability bit.
  StructureFlags &= ~Basic;
  // The Basic bit is cleared before this call so that the core sees a full plug-in; the bands keep
  // their own Basic mark from CreateBandPlugins.
  MAudioPlugin::InitializePluginFeatures();
  StructureFlags |= BandCapability;

  // 2. The plug-in's own parameters, in host order, each under its feature bit; none has an owning plug-in, so the
  // core's generic storing leaves them to Store.
  if (HasFeature(HasDryWet))
  {
    Prepare(DryWet, 0.0, 1.0, 1.0);
    // The caption depends on whether a separate Dry exists, but the ID stays "DryWet" in both
    // cases, and Dry uses "DryWet2".
    DryWet.SetD(nullptr, HasFeature(HasDry) ? "Wet" : "Dry/Wet", "DryWet", "");
  }
  if (HasFeature(HasDry))
  {
    // Dry starts at 0 inside a parent and at 1 when the plug-in stands alone.
    Prepare(Dry, 0.0, 1.0, IsSubPlugin() ? 0.0 : 1.0);
    Dry.SetD(nullptr, "Dry", "DryWet2", "");
  }
  if (HasFeature(HasInputGain))
  {
    Prepare(InputGain, -24.0, 24.0, 0.0);
    InputGain.SetD(nullptr, "Input gain", "InputGain",
                   "<name>Input gain</name> defines the power modification applied to the incoming signal, before it "
                   "is split into bands.");
    InputGain.ShortName = MStringT<4>("Input");
  }
  if (HasFeature(HasOutputGain))
  {
    Prepare(OutputGain, -24.0, 24.0, 0.0);
    OutputGain.SetD(nullptr, "Output gain", "OutputGain",
                    "<name>Output gain</name> defines the power modification applied to the output signal, right "
                    "after it is summed from the bands.");
    OutputGain.ShortName = MStringT<4>("Output");
  }
  if (HasFeature(HasTemporaryGain))
  {
    Prepare(TemporaryGain, -24.0, 24.0, 0.0);
    TemporaryGain.SetD(nullptr, "Temporary gain", "TempGain",
                       "<name>Temp gain</name> defines a temporary power modification applied to the input signal "
                       "and then reversed on the output. You can achieve the same effect by setting "
                       "<reference>Input gain</reference> to a value <value>G</value> and <reference>Output "
                       "gain</reference> to value <value>-G</value>.");
  }
  CrossoverTypeParameter.SetE(nullptr, "Crossover type", "~", "", MCrossoverType::Analog);
  // Handlers are attached after SetE or SetD, so setting the initial values calls none of them.
  // This one listens to the deferred edit, as a new kind needs a rebuild on the main thread.
  CrossoverTypeParameter.OnEditedDeferred.Add(this, &MAudioPluginMB::OnCrossoverTypeChange);
  CrossoverAnalogMode.SetE(nullptr, "Crossover analog mode", "~", "", MCrossoverGeneralizedType::Slope24);
  CrossoverAnalogMode.OnEditedDeferred.Add(this, &MAudioPluginMB::OnCrossoverTypeChange);
  Prepare(LevelCrossoverSlope, 0.0, 1.0, 0.5);
  LevelCrossoverSlope.SetD(nullptr, "Level crossover slope", "CrossoverLevelSlope", "");
  // Unlike the crossover type, this may fire on any thread, and its handler only raises a request
  // that a later block carries out.
  LevelCrossoverSlope.OnProcessingChange.Add(this, &MAudioPluginMB::OnCrossoverLevelSlopeChange);
  Prepare(LevelCrossoverValue, 0.0, 1.0, 0.0);
  LevelCrossoverValue.SetD(nullptr, "Level crossover value", "CrossoverLevelValue", "");
  Prepare(CrossoverTone, -12.0, 12.0, 0.0);
  CrossoverTone.SetD(nullptr, "Crossover tone", "CSSlope", "");
  Prepare(CrossoverSmoothing, 0.0, 1.0, 0.0);
  CrossoverSmoothing.SetD(nullptr, "Crossover smoothing", "CSSmoothing", "");
  Prepare(CrossoverTransientRelease, 0.0, 1.0, 0.05);
  CrossoverTransientRelease.SetD(nullptr, "Crossover transient release", "CSTransientRelease", "");
  Prepare(CrossoverTransientResolution, 0.0, 0.2, 0.05);
  CrossoverTransientResolution.SetD(nullptr, "Crossover transient resolution", "CSTransientResolution", "");
  // The editors' captions; hosts see the names.
  LevelCrossoverSlope.ShortName = MStringT<4>("Level slope");
  LevelCrossoverValue.ShortName = MStringT<4>("Level");
  CrossoverTone.ShortName = MStringT<4>("Tone");
  CrossoverSmoothing.ShortName = MStringT<4>("Smoothing");
  CrossoverTransientRelease.ShortName = MStringT<4>("Transient release");
  CrossoverTransientResolution.ShortName = MStringT<4>("Transient resolution");
  // The casts give the braced list a single element type, which the range-based loop needs to
  // deduce it.
  for (MParameter* p : {static_cast<MParameter*>(&CrossoverTone), static_cast<MParameter*>(&CrossoverSmoothing),
                        static_cast<MParameter*>(&CrossoverTransientRelease),
                        static_cast<MParameter*>(&CrossoverTransientResolution)})
  {
    p->SetFlag(MParameter::Stepped, true);
    // All four share the handler that sets one atomic flag, so several changes before the next
    // block lead to a single rebuild.
    p->OnProcessingChange.Add(this, &MAudioPluginMB::OnCrossoverChange);
  }
  Prepare(CrossoverSpectralResolution, 0.0, 1.0, 0.5);
  CrossoverSpectralResolution.SetD(nullptr, "Crossover spectral resolution", "CSSpectralResolution", "");
  CrossoverSpectralResolution.ShortName = MStringT<4>("Spectral resolution");
  CrossoverSpectralResolution.SetFlag(MParameter::Stepped, true);
  // The FFT size changes with it: rebuilt on the main thread (edited change), never on the audio thread.
  CrossoverSpectralResolution.OnEditedDeferred.Add(this, &MAudioPluginMB::OnCrossoverAccuracyChange);

  // 3.-5. The per-band parameters.
  int const n = BandPlugins.GetCount();
  // With a fixed layout, the gains, panoramas and limits are withheld from host automation. Mutes
  // and bypasses have that flag cleared in either case.
  bool const visible = !HasFeature(FixedBandLayout);
  BandGains.SetCount(n, true);
  BandPanoramas.SetCount(n, true);
  BandMutes.SetCount(n, true);
  BandBypasses.SetCount(n, true);
  // There is one limit between each pair of neighbouring bands; the max keeps the count at 0 when
  // there are no bands.
  BandLimits.SetCount(std::max(n - 1, 0), true);
  for (int i = 0; i < n; ++i)
  {
    MBandGain& gain = BandGains.GetItem(i);
    Prepare(gain, -24.0, 24.0, 0.0);
    gain.SetD(nullptr, Numbered("Band gain ", i + 1), Numbered("Gain", i), "");
    MBandPanorama& pan = BandPanoramas.GetItem(i);
    Prepare(pan, -1.0, 1.0, 0.0);
    pan.SetD(nullptr, Numbered("Band panorama ", i + 1), Numbered("Pan", i), "");
    MParameterBool& mute = BandMutes.GetItem(i);
    mute.SetB(nullptr, Numbered("Band mute ", i + 1), Numbered("Mute", i), "", 0, MParameterButtonType::Default, 0);
    MParameterBool& bypass = BandBypasses.GetItem(i);
    bypass.SetB(nullptr, Numbered("Band bypass ", i + 1), Numbered("Bypass", i), "", 0, MParameterButtonType::Default,
                0);
    gain.SetFlag(MParameter::HostAutomatable, visible);
    pan.SetFlag(MParameter::HostAutomatable, visible);
    mute.SetFlag(MParameter::HostAutomatable, false);
    bypass.SetFlag(MParameter::HostAutomatable, false);
    // The gain is left out on purpose of this list, so it keeps its bit while the other three lose
    // it.
    for (MParameter* p : {static_cast<MParameter*>(&pan), static_cast<MParameter*>(&mute),
                          static_cast<MParameter*>(&bypass)})
      p->SetFlag(MModuleFlags::ParameterFlag80, false);
  }
  for (int j = 0; j + 1 < n; ++j)
  {
    MBandLimit& limit = BandLimits.GetItem(j);
    // No Prepare here: a limit keeps the range of its own value type and gets its value and stored
    // default from the layout steps below.
    limit.SetD(nullptr, Numbered("Band limit ", j + 1), Numbered("Limit", j), "");
    limit.SetFlag(MModuleFlags::FineInterpolation, true);
    limit.OnProcessingChange.Add(this, &MAudioPluginMB::OnCrossoverChange);
    limit.SetFlag(MParameter::HostAutomatable, visible);
  }

  // 6. The band layout.
  if (!HasFeature(FixedBandLayout) || n < 2)
  {
    BandCount = std::clamp(DefaultBandCount, 1, std::max(n, 1));
    // This sets BandCount again, capped at six. Band defaults cannot be loaded yet, because
    // DefaultBandSettings is filled only further down.
    CreateDefaultBands(DefaultBandCount, false);
  }
  else
  {
    BandCount = n;
    // The splits are spaced evenly over the three decades from 20 Hz to 20 kHz. With three bands,
    // k = 1 gives 1.301 + 1 = 2.301, or 200 Hz, and k = 2 gives 2 kHz.
    for (int k = 1; k < n; ++k)
      SetClamped(BandLimits.GetItem(k - 1), std::log10(20.0) + 3.0 * double(k) / double(n));
  }

  // The first layout is the limits' stored default: a fresh plug-in writes no limit.
  for (int j = 0; j < BandLimits.GetCount(); ++j)
  {
    MBandLimit& limit = BandLimits.GetItem(j);
    limit.Value.SetDefaultValue(limit.Value.GetValue());
  }

  // 7. The band plug-ins as children.
  for (int i = 0; i < n; ++i)
  {
    MAudioPlugin& band = BandPlugins.GetItem(i);
    PrepareSubPlugin(band, true);
    // The flags are written after PrepareSubPlugin, so these values stand whatever that call sets.
    band.SetPluginFlag(BandClearedPluginFlag, false);
    band.HostingFlags |= BandPluginBit;
    band.BandIndex = i;
  }
  if (MasterPlugin)
  {
    PrepareSubPlugin(*MasterPlugin, true);
    MasterPlugin->SetPluginFlag(BandClearedPluginFlag, false);
    MasterPlugin->HostingFlags &= ~MasterClearedBit;
    // A negative index keeps the master apart from the bands, whose indexes start at 0.
    MasterPlugin->BandIndex = -1;
  }

  // 8. A band type with a side-chain gives the plug-in one too.
  if (n > 0)
  {
    // Asking band 0 is enough, as all bands are of one module class.
    MAudioPlugin& band0 = BandPlugins.GetItem(0);
    // The bus count is only ever raised here, for example from 1 to 2 for a band with a
    // side-chain. This has to come before the analyzer is configured, which tests the same count.
    InputBuses = std::max(InputBuses, band0.InputBuses);
    CurrentInputBuses = std::max(CurrentInputBuses, InputBuses);
    if (band0.HasStructureFlag(ReportsGainReduction))
      StructureFlags |= ReportsGainReduction;
    // 9. Band 0's settings as the defaults of a band.
    MXmlStore store(1, DefaultBandSettings);
    band0.Store(store);
  }

  // 10. The crossover analyzer: the input (and the side-chain as its second signal when there is one) beside the
  // output, the levels on the second axis.
  CrossoverAnalyzer.Configure(
      [](MModuleAnalyzer::Analyzer& analyzer, bool sideChain)
      {
        using Analyzer = MSpectralAnalyzerT<float, 1024>;
        analyzer.Source = sideChain ? 3 : 2;
        // All four bits are cleared first, so the outcome does not depend on what the analyzer had
        // set. The cast is needed because the bit operations promote to int.
        unsigned char features = static_cast<unsigned char>(
            analyzer.Features & ~(Analyzer::SideChainCapability | Analyzer::InputCapability | Analyzer::LevelAxisFirst |
                                  Analyzer::LevelAxisSecond));
        features |= Analyzer::InputCapability | Analyzer::LevelAxisSecond;
        if (sideChain)
          features |= Analyzer::SideChainCapability;
        analyzer.Features = features;
        analyzer.Alpha = 0.3f;
        analyzer.DefaultAlpha = 0.3f;
      },
      InputBuses >= 2);
}
