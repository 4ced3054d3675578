// The equalizer's band parameters: what Create makes and registers, how a parameter reaches its band's fields and
// processing copy once bound, the equalizer's update mark and change event, and the Q scale's texts.
#include "audio/equalizer/MEqualizerProcessor.h"
#include "parameters/MParameterOwner.h"
#include "parameters/ParameterTestSupport.h"
#include "runtime/MModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace MParameterTesting;

namespace
{
  /// A host list that records what it is given.
  struct Registry : MParameterRegistry
  {
    std::vector<std::pair<MParameter*, std::string>> entries;

    MParameterAutomationSink* AddParameter(MParameter& parameter, MStringT<60> const& section) override
    {
      entries.emplace_back(&parameter, Text(section));
      return nullptr;
    }
    int GetAutomationCount() const noexcept override { return int(entries.size()); }
    MParameter* GetAutomationParameter(int i) const noexcept override { return entries[std::size_t(i)].first; }
  };

  struct ChangeListener : MEventTarget
  {
    int calls = 0;
    void* sender = nullptr;
    void OnChange(MOnNotifyParams& p)
    {
      ++calls;
      sender = p.Sender;
    }
  };

  struct BandParametersFixture : ::testing::Test
  {
    MModule module;
    MEqualizerProcessor eq;

    void SetUp() override
    {
      DrainGlobal();
      eq.Create(module, 6, 0);
      eq.Setup(1, 48000);
    }
    MParameterExtEQ::MBandParameters& Set(int i) { return eq.BandParameters.GetBandSet(i); }
  };
} // namespace

TEST_F(BandParametersFixture, CreateNamesSevenParametersPerBandNeverStoredNorHostParameters)
{
  ASSERT_EQ(eq.BandParameters.GetBandSetCount(), 6);
  char const* const labels[7] = {"Enable", "Frequency", "Gain", "Q", "Type", "Harmonics", "Harmonics semitones"};
  char const* const shortNames[7] = {"Enable", "Frequency", "Gain", "Q", "Type", "Harmonics", "Semitones"};
  // Enable and Type stepped; Frequency, Gain and Q interpolated; the harmonics stepped.
  bool const stepped[7] = {true, false, false, false, true, true, true};
  for (int b = 0; b < 6; ++b)
    for (int i = 0; i < 7; ++i)
    {
      MParameterWithGUI& p = *Set(b).Listed(i);
      EXPECT_EQ(Text(MStringT<60>(p.Name)), std::string(labels[i]) + " " + std::to_string(b + 1));
      EXPECT_EQ(Text(MStringT<60>(p.BaseName)), shortNames[i]);
      EXPECT_FALSE(p.HasFlag(MParameter::Storable)) << "the bands are stored by the equalizer alone";
      EXPECT_FALSE(p.HasFlag(MParameter::HostAutomatable));
      EXPECT_EQ(p.HasFlag(MParameter::Stepped), stepped[i]) << labels[i];
      EXPECT_EQ((p.GetFlags() & 0x01) != 0, i >= 1 && i <= 3) << labels[i];
      EXPECT_EQ(p.Owner, nullptr);
    }

  // The parameters' own defaults: n/7 of the range for band n, whatever the band set-up placed.
  double const span = MEqualizerBase::MAXEQFREQUENCYLOG - MEqualizerBase::MINEQFREQUENCYLOG;
  for (int b = 0; b < 6; ++b)
    EXPECT_DOUBLE_EQ(Set(b).Frequency.Value.GetDefaultValue(), MEqualizerBase::MINEQFREQUENCYLOG + span * (b + 1) / 7);
  EXPECT_NEAR(Set(0).Frequency.Value.GetIncrement(), 0.00075, 1e-15);
  EXPECT_NEAR(Set(0).Gain.Value.GetIncrement(), 0.012, 1e-15);
  EXPECT_NEAR(Set(0).Harmonics.Value.GetIncrement(), 0.0005, 1e-15);
  EXPECT_NEAR(Set(0).HarmonicsSemitones.Value.GetLargeIncrement(), 0.1175, 1e-15);
  EXPECT_NEAR(Set(0).Q.Value.GetIncrement(), 0.00025, 1e-15);
  EXPECT_EQ(Set(0).Type.Value.GetCount(), 10) << "Peak … Notch; no all-pass";
  EXPECT_EQ(Text(Set(0).Type.GetParameterValueTextFrom01(1.0)), "Notch");

  Registry registry;
  eq.BandParameters.AddParametersToPlugin(registry);
  ASSERT_EQ(registry.entries.size(), 42u);
  for (int k = 0; k < 42; ++k)
  {
    EXPECT_EQ(registry.entries[std::size_t(k)].first, Set(k / 7).Listed(k % 7)) << k;
    EXPECT_EQ(registry.entries[std::size_t(k)].second, "EQ " + std::to_string(k / 7 + 1)) << k;
  }

  // A prefix joins with " - ", once.
  std::pair<char const*, char const*> const prefixes[] = {{"Side", "Side - EQ 1"}, {"Side - ", "Side - EQ 1"}};
  for (auto [prefix, expected] : prefixes)
  {
    eq.BandParameters.SectionPrefix = MStringT<60>(prefix);
    Registry named;
    eq.BandParameters.AddParametersToPlugin(named);
    EXPECT_EQ(named.entries.front().second, expected);
  }
}

TEST_F(BandParametersFixture, BandCountsUpToThirtyTwo)
{
  std::pair<int, int> const counts[] = {{0, 0}, {1, 1}, {3, 3}, {6, 6}, {32, 32}, {33, 32}, {-4, 0}};
  for (auto [asked, made] : counts)
  {
    MEqualizerProcessor e;
    e.Create(module, asked, 0);
    EXPECT_EQ(e.GetBandCount(), made) << asked;
    EXPECT_EQ(e.BandParameters.GetBandSetCount(), made) << asked;
    Registry registry;
    e.BandParameters.AddParametersToPlugin(registry);
    EXPECT_EQ(int(registry.entries.size()), 7 * made) << asked;
    // Every set is bound to its own band.
    for (int i = 0; i < made; ++i)
      EXPECT_EQ(e.BandParameters.GetBandSet(i).Frequency.GetEditedValue(), e.GetBand(i).X) << asked << "/" << i;
    if (made == 1)
    {
      EXPECT_NEAR(std::pow(10.0, e.GetBand(0).X), 632.46, 0.01) << "one band sits mid-range";
    }
    if (made == 3)
    {
      // The three-band layout: all off at 200 Hz, about 1414 Hz and 10 kHz.
      double const hz[3] = {200, 1414.2, 10000};
      for (int i = 0; i < 3; ++i)
      {
        EXPECT_NEAR(std::pow(10.0, e.GetBand(i).X), hz[i], 0.1) << i;
        EXPECT_FALSE(e.GetBand(i).Enabled);
        EXPECT_FALSE(e.BandParameters.GetBandSet(i).Enable.IsOn());
      }
    }
  }
}

TEST_F(BandParametersFixture, EditedValuesLandInTheBandAndNotifyOnce)
{
  ChangeListener listener;
  eq.OnChange.Add(&listener, &ChangeListener::OnChange);
  MEqualizerBase::BandPoint& band = eq.GetBand(2);
  MParameterExtEQ::MBandParameters& p = Set(2);

  struct Case
  {
    MParameter* parameter;
    double ratio;
    double const* field;
    double expected;
  };
  Case const cases[] = {
      {&p.Gain, 0.5, &band.Y, 0.0},
      {&p.Gain, 1.0, &band.Y, 24.0},
      {&p.Frequency, 0.5, &band.X, (MEqualizerBase::MINEQFREQUENCYLOG + MEqualizerBase::MAXEQFREQUENCYLOG) / 2},
      {&p.HarmonicsSemitones, 0.5, &band.HarmonicsSemitones, 24.5},
      {&p.Harmonics, 0.75, &band.HarmonicsDepth, 0.5},
      {&p.Q, 0.25, &band.QRatio, 0.25},
  };
  for (Case const& c : cases)
  {
    eq.UpdateNeeded = false;
    c.parameter->SetParameterEdited(c.ratio);
    EXPECT_NEAR(*c.field, c.expected, 1e-12) << Text(MStringT<60>(static_cast<MParameterWithGUI*>(c.parameter)->Name));
    EXPECT_TRUE(eq.UpdateNeeded);
  }
  EXPECT_NEAR(std::pow(10.0, band.X), 632.46, 0.01);
  // The edits reached the band's fields only: design reads the processing copy.
  EXPECT_NE(band.ProcessingY, band.Y);

  // Type: [10 r − 0.5], ties to even, within Peak … Notch.
  std::pair<double, int> const types[] = {{1.0, 9}, {0.1, 0}, {0.15, 1}, {0.2, 2}, {0.3, 2}, {0.0, 0}};
  for (auto [ratio, index] : types)
  {
    p.Type.SetParameterEdited(ratio);
    EXPECT_EQ(band.Type, index) << ratio;
  }

  // Enable: on from 0.5; a repeat changes nothing but still marks and notifies.
  band.Enabled = false;
  EXPECT_TRUE(p.Enable.SetParameterEdited(0.5));
  EXPECT_TRUE(band.Enabled);
  EXPECT_TRUE(p.Enable.SetParameterEdited(0.49));
  EXPECT_FALSE(band.Enabled);
  eq.UpdateNeeded = false;
  EXPECT_FALSE(p.Enable.SetParameterEdited(0.2));
  EXPECT_TRUE(eq.UpdateNeeded);

  // However many changes: one queued change event, naming a parameter.
  EXPECT_EQ(listener.calls, 0);
  MEventProcessor::Global.ExecuteEvents();
  EXPECT_EQ(listener.calls, 1);
  eq.OnChange.Delete(&listener);
  DrainGlobal();
}

TEST_F(BandParametersFixture, ProcessingValuesBindingAndTheGraphsEdits)
{
  MEqualizerBase::BandPoint& band = eq.GetBand(1);
  MParameterExtEQ::MBandParameters& p = Set(1);
  double const x = band.X;

  // Frequency writes the processing copy only; the harmonics have no copy and write the band itself.
  p.Frequency.SetParameterProcessing(1.0);
  EXPECT_EQ(band.X, x);
  EXPECT_EQ(band.ProcessingX, MEqualizerBase::MAXEQFREQUENCYLOG);
  p.Harmonics.SetParameterProcessing(1.0);
  EXPECT_EQ(band.HarmonicsDepth, 1.0);
  p.Gain.SetParameterProcessing(0.0);
  EXPECT_EQ(band.ProcessingY, -24);

  // A drag in the graph is at once the parameters' edited value.
  band.X = 3.0;
  band.Y = -6;
  EXPECT_EQ(p.Frequency.GetEditedValue(), 3.0);
  EXPECT_EQ(p.Gain.GetEditedValue(), -6);
  band.Enabled = true;
  EXPECT_EQ(p.Enable.GetParameterEdited(), 1.0);
  EXPECT_EQ(Text(p.Enable.GetParameterValueText()), "On");
  EXPECT_EQ(Text(p.Q.GetParameterValueText()), "0.71");

  // InitializeByEdited on one band's parameter refreshes every band's processing copy.
  eq.GetBand(4).X = 2.5;
  p.Type.InitializeByEdited();
  EXPECT_EQ(band.ProcessingX, 3.0);
  EXPECT_EQ(band.ProcessingY, -6);
  EXPECT_EQ(eq.GetBand(4).ProcessingX, 2.5);

  // Binding brings the all-pass types back to Notch; a redone band set-up binds the same bands anew.
  eq.GetBand(0).Type = MFilterType::AllPass;
  eq.GetBand(3).Type = MFilterType::AllPass1;
  eq.BandParameters.UpdateParameterAssociations();
  EXPECT_EQ(eq.GetBand(0).Type, MFilterType::Notch);
  EXPECT_EQ(eq.GetBand(3).Type, MFilterType::Notch);
  eq.InitEqualizerGraph(true);
  EXPECT_EQ(p.Frequency.GetEditedValue(), eq.GetBand(1).X);
  EXPECT_EQ(p.Q.Value.Band, &eq.GetBand(1));

  // Designs follow what the parameters set for processing.
  for (int i = 0; i < 6; ++i)
    eq.GetBand(i).Enabled = false;
  Set(1).Enable.SetParameterEdited(1.0);
  Set(1).Type.SetParameterEdited(0.0);
  Set(1).Frequency.SetParameterProcessing(0.5);
  Set(1).Gain.SetParameterProcessing(0.75);
  eq.Initialize();
  ASSERT_EQ(eq.GetFilterCount(), 1);
  EXPECT_NEAR(eq.GetFilter(0).Section.Frequency, 632.46, 0.01);
  EXPECT_NEAR(eq.GetFilter(0).Section.Gain, 12, 1e-12);
}

TEST(MEqualizerQScale, TextsAndTheirReadingBack)
{
  EXPECT_EQ(Text(MEqualizerBase::RatioToQText(0)), "20.00");
  EXPECT_EQ(Text(MEqualizerBase::RatioToQText(1)), "0.05");
  EXPECT_EQ(Text(MEqualizerBase::RatioToQText(MEqualizerBase::DefaultQRatio)), "0.71");
  MEqualizerBase::BandPoint band;
  EXPECT_EQ(Text(band.GetWidthText()), "Q 0.71");
  EXPECT_EQ(Text(band.GetHeightText()), "Dynamic gain +0.00 dB");
  band.DynamicGain = -3.5;
  EXPECT_EQ(Text(band.GetHeightText()), "Dynamic gain -3.50 dB");
  EXPECT_TRUE(band.L && band.R && !band.Mute);

  // Every Q of the scale reads back; beyond its ends the nearer end (a Q of 30 is not a wide band).
  for (double q : {0.05, 0.5, 0.7071067811865476, 1.0, 4.0, 12.5, 20.0})
    EXPECT_NEAR(MEqualizerBase::RatioToQ(MEqualizerBase::QToRatio(q)), q, 1e-9) << q;
  EXPECT_EQ(MEqualizerBase::QToRatio(30), 0);
  EXPECT_EQ(MEqualizerBase::QToRatio(1e300), 0);
  EXPECT_EQ(MEqualizerBase::QToRatio(0.001), 1);
  EXPECT_EQ(MEqualizerBase::QToRatio(-5), 1);

  MValueQ value;
  EXPECT_EQ(value.GetValue(), MEqualizerBase::DefaultQRatio);
  EXPECT_EQ(Text(value.GetText_()), "0.71");
  EXPECT_TRUE(value.SetText_("2"));
  EXPECT_NEAR(MEqualizerBase::RatioToQ(value.GetValue()), 2, 1e-12);
  EXPECT_FALSE(value.SetText_("2.0"));
  EXPECT_TRUE(value.SetText_("45"));
  EXPECT_EQ(value.GetValue(), 0) << "a Q above the scale is the narrowest band";
  EXPECT_NEAR(value.ParseRatioText("0.7071067811865476"), MEqualizerBase::DefaultQRatio, 1e-12);
  EXPECT_EQ(Text(value.GetRatioText(1)), "0.05");
}

TEST(MEqualizerGlobalFilterTypes, TwelveNamesEachAndTheirFallback)
{
  EXPECT_EQ(MHighPassType::ParseString("hp 36"), MHighPassType::HP36);
  EXPECT_EQ(MHighPassType::ParseString("Off"), MHighPassType::Off);
  EXPECT_EQ(MHighPassType::ParseString("HP 120"), MHighPassType::HP120);
  EXPECT_EQ(MHighPassType::ParseString(""), MHighPassType::HP12);
  EXPECT_EQ(MHighPassType::ParseString("LP 24"), MHighPassType::HP12);
  EXPECT_EQ(MLowPassType::ParseString("lp 6"), MLowPassType::LP6);
  EXPECT_EQ(MLowPassType::ParseString("LP 108"), MLowPassType::LP108);
  EXPECT_EQ(MLowPassType::ParseString("nonsense"), MLowPassType::LP12);
  for (int i = 0; i < 12; ++i)
  {
    EXPECT_EQ(MHighPassType::ParseString(MStringT<60>(MHighPassType::Names[i])), i);
    EXPECT_EQ(MLowPassType::ParseString(MStringT<60>(MLowPassType::Names[i])), i);
  }
}

TEST_F(BandParametersFixture, RatiosBeyondTheRangeNeverDesignUnstableSections)
{
  // A host may send ratios outside 0 … 1, which reach the processing copy unclamped.
  for (int i = 0; i < 6; ++i)
    eq.GetBand(i).Enabled = false;
  MParameterExtEQ::MBandParameters& p = Set(0);
  p.Enable.SetParameterEdited(1);
  p.Type.SetParameterEdited(0);
  for (double ratio : {40.0, -3.0, 16.0})
  {
    p.Gain.SetParameterProcessing(ratio);
    p.Q.SetParameterProcessing(ratio);
    p.Harmonics.SetParameterProcessing(ratio);
    p.Frequency.SetParameterProcessing(0.3);
    eq.Initialize();
    ASSERT_GT(eq.GetFilterCount(), 0) << ratio;
    for (int i = 0; i < eq.GetFilterCount(); ++i)
    {
      MFilter const& s = eq.GetFilter(i).Section;
      EXPECT_LE(std::fabs(s.Gain), 24) << ratio << "/" << i;
      EXPECT_GE(s.Q, 0.05) << ratio << "/" << i;
      for (double c : {s.B0, s.B1, s.B2, s.A1, s.A2})
        EXPECT_TRUE(std::isfinite(c)) << ratio << "/" << i;
      // Both poles inside the unit circle: |a2| < 1 and |a1| < 1 − a2 for y = … + A1·y[n−1] + A2·y[n−2].
      EXPECT_LT(std::fabs(s.A2), 1) << ratio << "/" << i;
      EXPECT_LT(std::fabs(s.A1), 1 - s.A2) << ratio << "/" << i;
    }
  }
}
