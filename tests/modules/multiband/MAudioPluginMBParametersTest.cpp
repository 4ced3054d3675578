// The multiband base's parameters as the host sees them: names, ids, ranges and defaults, the host order with and
// without the optional mix and gain parameters, the fixed band layout, linked band editing by the Link switch or the
// Alt key in the open editor, and which band parameters are in use.

#include "modules/MModuleParameters.h"
#include "modules/multiband/MultibandTestSupport.h"

#include "gui/MControl.h"
#include "kernel/strings/MStringUtf8.h"
#include "platform/windowsystem/MPlatformWindowBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
  using MultibandTest::Plugin;

  // Encodes the fixed-size string as UTF-8, so names and IDs compare with plain literals and a
  // failed check prints readable text.
  std::string Text(MStringT<60> const& s)
  {
    return MStringDetail::EncodeUtf8(s);
  }

  // The sub-plug-in flag is set before InitializePlugin, so initialization already sees it; the
  // test of the second mix parameter relies on this for its default. Callers hold the pointer in a
  // local and work through a reference to it.
  std::unique_ptr<Plugin> Make(std::uint16_t features, bool subPlugin = false)
  {
    auto p = std::make_unique<Plugin>(features);
    if (subPlugin)
      p->SetPluginFlag(MPlugin::SubPlugin, true);
    p->InitializePlugin();
    return p;
  }

  /// The names of the host parameters, in host order.
  std::vector<std::string> HostNames(Plugin& p)
  {
    std::vector<std::string> names;
    // Stops at the host count. The automation list that IndexOf searches also holds parameters the
    // host is not offered.
    for (int i = 0; i < p.GetHostParameterCount(); ++i)
      names.push_back(Text(p.GetParameterID(i)));
    return names;
  }

  // Searches the whole automation list by exact name and returns -1 for a name that is not there.
  // The index found is the one SendAutomation and IsParameterUsed take.
  int IndexOf(Plugin& p, std::string const& name)
  {
    for (int i = 0; i < p.GetAutomationCount(); ++i)
      if (Text(p.GetParameterID(i)) == name)
        return i;
    return -1;
  }

  // The band index counts from zero while the names count from one, so the parameter "Band 2 -
  // Ratio" is read here with band 1. The cast needs band plug-ins of the test's own Band type. The
  // value read is the edited one.
  double Ratio(Plugin& p, int band)
  {
    return static_cast<MultibandTest::Band&>(p.GetBandPlugin(band)).Ratio.GetParameterEdited();
  }

  /// A headless window back end holding `state` as its buttons and modifiers, installed for a scope.
  struct Buttons
  {
    MPlatform::HeadlessWindowBackend backend;
    MPlatform::WindowBackend* previous;
    explicit Buttons(unsigned state) : previous(nullptr)
    {
      backend.SetButtons(state);
      // The call hands back the back end it replaces, which the destructor puts back. The
      // destructor body runs before the member `backend` is destroyed, so the installed pointer
      // never outlives its object.
      previous = MPlatform::SetWindowBackend(&backend);
    }
    ~Buttons() { MPlatform::SetWindowBackend(previous); }
  };
} // namespace

TEST(MAudioPluginMBParameters, HostOrderOfTheDefaultFeatureWord)
{
  auto owned = Make(MAudioPluginMB::InitialFeatureFlags);
  Plugin& p = *owned;
  std::vector<std::string> const names = HostNames(p);
  // The expected run is located by its first name, not by position, so parameters listed ahead of
  // the mix are tolerated.
  auto first = std::find(names.begin(), names.end(), "Dry/Wet");
  ASSERT_NE(first, names.end());
  std::vector<std::string> expected = {"Dry/Wet",
                                       "Input gain",
                                       "Output gain",
                                       "Crossover type",
                                       "Crossover analog mode",
                                       "Level crossover slope",
                                       "Level crossover value",
                                       "Crossover tone",
                                       "Crossover smoothing",
                                       "Crossover transient release",
                                       "Crossover transient resolution",
                                       "Crossover spectral resolution"};
  // All six bands have their parameters whatever the number of active bands. Limits lie between
  // neighbouring bands, hence five of them against six gains and six panoramas.
  for (int i = 1; i <= 6; ++i)
    expected.push_back("Band gain " + std::to_string(i));
  for (int i = 1; i <= 5; ++i)
    expected.push_back("Band limit " + std::to_string(i));
  for (int i = 1; i <= 6; ++i)
    expected.push_back("Band panorama " + std::to_string(i));
  std::vector<std::string> got(first, std::min(names.end(), first + std::ptrdiff_t(expected.size())));
  EXPECT_EQ(got, expected);
  // Then the band plug-ins' parameters under their sections, band 1 first.
  auto band1 = std::find(names.begin(), names.end(), "Band 1 - Ratio");
  auto band6 = std::find(names.begin(), names.end(), "Band 6 - Ratio");
  ASSERT_NE(band1, names.end());
  ASSERT_NE(band6, names.end());
  // The run has 12 + 6 + 5 + 6 = 29 names. With the first at index k the last is at k + 28, and
  // the first band's ratio must come after that.
  EXPECT_GT(band1 - names.begin(), first - names.begin() + std::ptrdiff_t(expected.size()) - 1);
  EXPECT_LT(band1, band6);
  // Mutes and bypasses are listed but not offered; nothing of "Dry" or "Temporary gain".
  for (char const* absent : {"Band mute 1", "Band bypass 6", "Dry", "Temporary gain", "Wet"})
    EXPECT_EQ(std::find(names.begin(), names.end(), absent), names.end()) << absent;
  // A name missing from the automation list would give -1 and fail here too, so this shows that
  // the parameter is listed as well as kept from the host.
  EXPECT_GE(IndexOf(p, "Band mute 1"), p.GetHostParameterCount());
  EXPECT_GE(IndexOf(p, "Band bypass 6"), p.GetHostParameterCount());

  // Ids, ranges and defaults.
  EXPECT_EQ(Text(MStringT<60>(p.BandGains.GetItem(0).ID)), "Gain0");
  // IDs count from zero and names from one: "Limit0" belongs to "Band limit 1".
  EXPECT_EQ(Text(MStringT<60>(p.BandLimits.GetItem(0).ID)), "Limit0");
  EXPECT_EQ(Text(MStringT<60>(p.BandPanoramas.GetItem(5).ID)), "Pan5");
  EXPECT_EQ(Text(MStringT<60>(p.BandMutes.GetItem(2).ID)), "Mute2");
  EXPECT_EQ(Text(MStringT<60>(p.CrossoverTone.ID)), "CSSlope");
  // "~": not stored by the parameter system (Store keeps the two enumerations by name).
  EXPECT_FALSE(p.CrossoverTypeParameter.HasFlag(MParameter::Storable));
  EXPECT_FALSE(p.CrossoverAnalogMode.HasFlag(MParameter::Storable));
  EXPECT_EQ(p.CrossoverTypeParameter.Value.GetCount(), 14);
  EXPECT_EQ(p.CrossoverAnalogMode.Value.GetIndex(), MCrossoverGeneralizedType::Slope24);
  EXPECT_DOUBLE_EQ(p.CrossoverTransientResolution.Value.GetMaximum(), 0.2);
  EXPECT_DOUBLE_EQ(p.CrossoverTransientRelease.GetProcessingValue(), 0.05);
  EXPECT_DOUBLE_EQ(p.CrossoverTone.Value.GetMinimum(), -12.0);
  EXPECT_DOUBLE_EQ(p.CrossoverSpectralResolution.GetProcessingValue(), 0.5);
  EXPECT_DOUBLE_EQ(p.DryWet.GetProcessingValue(), 1.0);
  EXPECT_TRUE(p.CrossoverTone.HasFlag(MParameter::Stepped));
  EXPECT_TRUE(p.BandLimits.GetItem(3).HasFlag(MModuleFlags::FineInterpolation));
  EXPECT_FALSE(p.BandPanoramas.GetItem(0).HasFlag(MModuleFlags::ParameterFlag80));
  EXPECT_TRUE(p.BandGains.GetItem(0).HasFlag(MModuleFlags::ParameterFlag80));
}

// The editors' captions: the short names, while the host keeps the full names (the host order above).
TEST(MAudioPluginMBParameters, ShortNamesAreTheCaptionsAndLeaveTheHostNames)
{
  // The default word alone lacks the temporary gain, whose row below must also be found among the
  // host names.
  std::uint16_t const all = MAudioPluginMB::InitialFeatureFlags | MAudioPluginMB::HasTemporaryGain;
  auto owned = Make(all);
  Plugin& p = *owned;
  // Rows refer to the plug-in's own parameters, so `owned` has to outlive the table. An empty
  // short name means the parameter is expected to have none.
  struct Row
  {
    MParameterWithGUI const& parameter;
    char const* name;
    char const* shortName;
  } const rows[] = {
      {p.DryWet, "Dry/Wet", ""},
      {p.InputGain, "Input gain", "Input"},
      {p.OutputGain, "Output gain", "Output"},
      {p.TemporaryGain, "Temporary gain", ""},
      {p.CrossoverTypeParameter, "Crossover type", ""},
      {p.CrossoverAnalogMode, "Crossover analog mode", ""},
      {p.LevelCrossoverSlope, "Level crossover slope", "Level slope"},
      {p.LevelCrossoverValue, "Level crossover value", "Level"},
      {p.CrossoverTone, "Crossover tone", "Tone"},
      {p.CrossoverSmoothing, "Crossover smoothing", "Smoothing"},
      {p.CrossoverTransientRelease, "Crossover transient release", "Transient release"},
      {p.CrossoverTransientResolution, "Crossover transient resolution", "Transient resolution"},
      {p.CrossoverSpectralResolution, "Crossover spectral resolution", "Spectral resolution"},
      {p.BandGains.GetItem(0), "Band gain 1", ""},
      {p.BandLimits.GetItem(0), "Band limit 1", ""},
  };
  std::vector<std::string> const names = HostNames(p);
  for (Row const& row : rows)
  {
    EXPECT_EQ(Text(MStringT<60>(row.parameter.Name)), row.name);
    EXPECT_EQ(Text(MStringT<60>(row.parameter.ShortName)), row.shortName) << row.name;
    EXPECT_NE(std::find(names.begin(), names.end(), row.name), names.end()) << row.name;
  }
}

TEST(MAudioPluginMBParameters, TheSecondMixParameterRenamesTheFirstAndStartsDryInASubPlugin)
{
  std::uint16_t const features = MAudioPluginMB::InitialFeatureFlags | MAudioPluginMB::HasDry |
                                 MAudioPluginMB::HasTemporaryGain;
  auto owned = Make(features);
  std::vector<std::string> const names = HostNames(*owned);
  auto wet = std::find(names.begin(), names.end(), "Wet");
  ASSERT_NE(wet, names.end());
  // Guards the reads at fixed offsets below: the second mix parameter directly follows the first,
  // two places are left for the input and output gains, and the temporary gain is fourth.
  ASSERT_LT(wet + 4, names.end());
  EXPECT_EQ(*(wet + 1), "Dry");
  EXPECT_EQ(*(wet + 4), "Temporary gain");
  // Only the displayed name changes to "Wet"; the ID stays the same with or without the second
  // parameter.
  EXPECT_EQ(Text(MStringT<60>(owned->DryWet.ID)), "DryWet");
  EXPECT_EQ(Text(MStringT<60>(owned->Dry.ID)), "DryWet2");
  EXPECT_DOUBLE_EQ(owned->Dry.GetProcessingValue(), 1.0);
  auto sub = Make(features, true);
  // In a sub-plug-in the default itself is 0, not just the current value, so both are checked.
  EXPECT_DOUBLE_EQ(sub->Dry.GetProcessingValue(), 0.0);
  EXPECT_DOUBLE_EQ(sub->Dry.Value.GetDefaultValue(), 0.0);
}

TEST(MAudioPluginMBParameters, AFixedLayoutSpreadsSixBandsEvenlyAndOffersNoBandParameter)
{
  auto owned = Make(MAudioPluginMB::InitialFeatureFlags | MAudioPluginMB::FixedBandLayout);
  Plugin& p = *owned;
  EXPECT_EQ(p.BandCount, 6);
  // Limits are held as base-10 logarithms. Six bands share the three decades from 20 to 20000,
  // half a decade each: k = 1 gives about 63.2, k = 2 gives 200 and k = 5 about 6325.
  for (int k = 1; k <= 5; ++k)
    EXPECT_NEAR(std::pow(10.0, p.BandLimits.GetItem(k - 1).GetProcessingValue()), 20.0 * std::pow(10.0, k / 2.0),
                1e-6)
        << k;
  // A search limited to position 0 is a prefix test, which catches both "Band gain 1" and "Band 1
  // - Ratio".
  for (std::string const& name : HostNames(p))
    EXPECT_NE(name.rfind("Band", 0), 0u) << name;
}

TEST(MAudioPluginMBParameters, LinkedEditsReachEveryOtherActiveBandOnce)
{
  auto owned = Make(MAudioPluginMB::InitialFeatureFlags);
  Plugin& p = *owned;
  int const ratio2 = IndexOf(p, "Band 2 - Ratio");
  ASSERT_GE(ratio2, 0);
  // Band 4 lies beyond the three active bands; its starting ratio is kept to show that linking
  // leaves it alone.
  double const start = Ratio(p, 3);

  // Link off and no Alt: nothing is copied.
  p.SendAutomation(ratio2, 0.7);
  EXPECT_NE(Ratio(p, 0), 0.7);

  p.Link = true;
  static_cast<MultibandTest::Band&>(p.GetBandPlugin(1)).Ratio.SetParameterEdited(0.7);
  p.SendAutomation(ratio2, 0.7);
  EXPECT_NEAR(Ratio(p, 0), 0.7, 1e-12);
  EXPECT_NEAR(Ratio(p, 2), 0.7, 1e-12);
  // Band 4 is not active.
  EXPECT_DOUBLE_EQ(Ratio(p, 3), start);
  // The guard must be released after a linked edit, since a held guard stops linking, as the last
  // step of this test shows.
  EXPECT_EQ(p.LinkGuard.load(), 0);

  // "Band gain 2" names no band plug-in: its sixth character is 'g'.
  int const gain2 = IndexOf(p, "Band gain 2");
  ASSERT_GE(gain2, 0);
  p.BandGains.GetItem(1).SetParameterEdited(0.9);
  p.SendAutomation(gain2, 0.9);
  // 0.5 is the untouched value of the neighbouring gains; a linked copy would have made it 0.9.
  EXPECT_NEAR(p.BandGains.GetItem(0).GetParameterEdited(), 0.5, 1e-12);
  EXPECT_NEAR(p.BandGains.GetItem(2).GetParameterEdited(), 0.5, 1e-12);

  // A guard already held (an edit being linked) links nothing further.
  p.LinkGuard = 1;
  // Band 1 still has 0.7 from the linked edit above, so a copy of 0.2 would show.
  p.SendAutomation(IndexOf(p, "Band 3 - Ratio"), 0.2);
  EXPECT_NEAR(Ratio(p, 0), 0.7, 1e-12);
  p.LinkGuard = 0;
}

TEST(MAudioPluginMBParameters, AltInTheOpenEditorLinksWithoutTheSwitch)
{
  auto owned = Make(MAudioPluginMB::InitialFeatureFlags);
  Plugin& p = *owned;
  int const ratio3 = IndexOf(p, "Band 3 - Ratio");
  ASSERT_GE(ratio3, 0);
  MControl editor;
  p.PluginWindowControl = &editor;
  p.SetPluginWindowDisplayed(1);
  {
    // With no buttons held, the same edit as below must not be copied, which leaves the modifier
    // as the only difference between the two blocks.
    Buttons none(0);
    EXPECT_EQ(MControl::GetButtons(), 0);
    p.SendAutomation(ratio3, 0.25);
    EXPECT_NE(Ratio(p, 0), 0.25);
  }
  {
    Buttons alt(0x20);
    EXPECT_EQ(MControl::GetButtons(), 0x20);
    // The source band's ratio is never set here, so the 0.25 that reaches the other bands is the
    // value passed to SendAutomation.
    p.SendAutomation(ratio3, 0.25);
    EXPECT_NEAR(Ratio(p, 0), 0.25, 1e-12);
    EXPECT_NEAR(Ratio(p, 1), 0.25, 1e-12);
    // Alt with the editor closed does nothing.
    p.SetPluginWindowDisplayed(0);
    // A value different from the last one is sent, so that 0.25 staying in band 1 proves nothing
    // was copied.
    p.SendAutomation(ratio3, 0.75);
    EXPECT_NEAR(Ratio(p, 0), 0.25, 1e-12);
  }
  // `editor` is declared after `owned` and so is destroyed first; clearing the pointer keeps the
  // plug-in from holding a dead control.
  p.PluginWindowControl = nullptr;
}

TEST(MAudioPluginMBParameters, BandParametersAreInUseWhileTheirBandExists)
{
  auto owned = Make(MAudioPluginMB::InitialFeatureFlags);
  Plugin& p = *owned;
  EXPECT_TRUE(p.IsParameterUsed(IndexOf(p, "Band 3 - Ratio")));
  EXPECT_FALSE(p.IsParameterUsed(IndexOf(p, "Band 4 - Ratio")));
  // Band 4 is inactive, yet its gain counts as in use: the band count decides only for the
  // parameters of the band plug-ins.
  EXPECT_TRUE(p.IsParameterUsed(IndexOf(p, "Band gain 4")));
  EXPECT_TRUE(p.IsParameterUsed(IndexOf(p, "Dry/Wet")));
  // Indices outside the list count as in use, including the -1 that IndexOf gives for an unknown
  // name.
  EXPECT_TRUE(p.IsParameterUsed(-1));
  EXPECT_TRUE(p.IsParameterUsed(1 << 30));
  p.CreateDefaultBands(6, false);
  // The answer follows the current band count: with six bands created, the sixth band's ratio is
  // in use.
  EXPECT_TRUE(p.IsParameterUsed(IndexOf(p, "Band 6 - Ratio")));
}
