// Saving and loading a signal generator: what a fresh generator writes, round trips of both modes, the older forms,
// the repairs on load and hostile stored values.

#include "audio/generators/MOscillator.h"
#include "data/streams/MMemoryStream.h"
#include "data/xml/MVariant.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/events/MRealtimeThread.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"
#include "support/MTemporaryFolder.h"
#include "support/MTestRequirements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <memory>
#include <vector>

namespace
{
  constexpr int N = MOscillator::PeriodSize;

  // Store is one walk for both directions. The Saving flag makes it write the generator's settings
  // into the item.
  void Save(MOscillator& osc, MXmlItem& item)
  {
    MXmlStore store(MXmlStore::Saving, item);
    osc.Store(store);
  }

  // Without the Saving flag the same walk reads. Exceptions from a damaged item pass through to
  // the caller, which several tests rely on.
  void Load(MOscillator& osc, MXmlItem& item)
  {
    MXmlStore store(0, item);
    osc.Store(store);
  }
}

// Settings at their default are left out of the element. The marker is the exception because its
// absence has a meaning of its own: without it, the first step values load as 1.0 instead of -1.0.
TEST(MOscillatorStore, FreshGeneratorWritesOnlyTheStepPatternMarker)
{
  MOscillator osc;
  MXmlItem item("Osc");
  Save(osc, item);
  ASSERT_EQ(item.GetAttributeCount(), 1);
  ASSERT_TRUE(item.HasAttribute("STEPPRESET"));
  EXPECT_EQ(item.GetAttribute().GetType(), MVariant::Int32);
  EXPECT_EQ(item.GetAttribute().GetInt32(), 0);
  EXPECT_EQ(item.GetSubItemCount(), 0) << "Step and Operations are removed again when empty";
}

TEST(MOscillatorStore, NormalSettingsRoundTrip)
{
  MOscillator osc;
  auto& e = osc.EditedNormal;
  e.value = 7.25;
  e.Smoothness = 0.3;
  e.EnvelopeDepth = 0.4;
  e.StepDepth = 0.6;
  e.Phase = -0.2;
  e.Skew = 0.1;
  e.Halve = 0.05;
  e.Harmonic[4] = 0.35;
  e.HarmonicPhase[4] = 0.5;
  e.PostEnable = true;
  e.PostScale = 2.0;
  // Changing one step value takes the generator off the default pattern, so the marker is no
  // longer written. The untouched StepItems[1] must still come back as -1.0, although an absent
  // value would now read as 1.0.
  e.StepItems[2] = 0.125;
  osc.Normal.StepItemCount = 5;
  osc.Normal.StepTypes[1] = 12;
  osc.Normal.StepBaseLowest = false;
  osc.Normal.Fundamental = 0.5;
  osc.Normal.TransformEnable = true;
  osc.Normal.Transform.AddEnvelopePoints(1.0, 0.0);
  osc.Normal.CustomShape.GetPoint(1).y = 0.5;
  osc.Normal.CustomSamplePresent = true;
  e.CustomSampleDepth = 0.2;
  for (int n = 0; n < N; ++n)
    osc.Normal.CustomSample[n] = MOscillator::Essentials[13][n] * 0.5f;
  osc.Invert = true;
  // Takes the edited values over to the processing side and renders the period. Without both calls
  // the source table would not show the settings above, and the table comparison at the end would
  // be meaningless.
  osc.InitializeByEdited();
  osc.Initialize();
  MXmlItem item("Osc");
  Save(osc, item);
  EXPECT_FALSE(item.HasAttribute("STEPPRESET"));
  EXPECT_TRUE(item.HasSubItem("Envelope"));

  MOscillator loaded;
  Load(loaded, item);
  auto& l = loaded.EditedNormal;
  EXPECT_EQ(l.value, 7.25);
  EXPECT_EQ(l.Smoothness, 0.3);
  EXPECT_EQ(l.StepDepth, 0.6);
  EXPECT_EQ(l.Phase, -0.2);
  EXPECT_EQ(l.Harmonic[4], 0.35);
  EXPECT_EQ(l.HarmonicPhase[4], 0.5);
  EXPECT_TRUE(l.PostEnable);
  EXPECT_EQ(l.PostScale, 2.0);
  EXPECT_EQ(l.StepItems[2], 0.125);
  EXPECT_EQ(l.StepItems[1], -1.0);
  EXPECT_EQ(loaded.Normal.StepItemCount, 5);
  EXPECT_EQ(loaded.Normal.StepTypes[1], 12);
  EXPECT_FALSE(loaded.Normal.StepBaseLowest);
  EXPECT_EQ(loaded.Normal.Fundamental, 0.5);
  EXPECT_TRUE(loaded.Normal.TransformEnable);
  EXPECT_EQ(loaded.Normal.Transform.GetPoint(0).y, 1.0);
  EXPECT_EQ(loaded.Normal.CustomShape.GetPoint(1).y, 0.5);
  EXPECT_TRUE(loaded.Normal.CustomSamplePresent);
  EXPECT_EQ(l.CustomSampleDepth, 0.2);
  // A 24-bit sample has steps of about 1.2e-7, so 1e-6 leaves room for rounding on the way in and
  // out, but not for a coarser format.
  for (int n = 0; n < N; n += 31)
    ASSERT_NEAR(loaded.Normal.CustomSample[n], osc.Normal.CustomSample[n], 1e-6) << "24-bit FLAC";
  EXPECT_TRUE(loaded.Invert);
  // The edited values alone do not show that a load is complete. The processing set must follow
  // them, and the table must have been rendered from it.
  EXPECT_EQ(loaded.ProcessingNormal.value, 7.25) << "processing copy follows";
  for (int n = 0; n < N; n += 17)
    ASSERT_NEAR(loaded.Interpolator.Table[n], osc.Interpolator.Table[n], 1e-5) << "rendered after loading";
}

TEST(MOscillatorStore, LoadingRepairsAndDefaults)
{
  MOscillator osc;
  std::int64_t const seed = osc.Generator.Seed;
  // The flag belongs to the class, so all generators share it. It is turned off here to show that
  // loading an element which does not mention it turns it on again.
  MOscillator::ShowHighlightPosition = false;
  MXmlItem empty("Osc");
  Load(osc, empty);
  EXPECT_TRUE(MOscillator::ShowHighlightPosition);
  EXPECT_NE(osc.Generator.Seed, seed);
  // Without the pattern marker the first 8 step values read as 1.0.
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(osc.EditedNormal.StepItems[i], 1.0) << i;
  EXPECT_EQ(osc.EditedNormal.StepItems[9], -1.0);

  struct Case
  {
    double stored;
    double loaded;
  };
  // Smoothness is held to 0 to 1, so 3.5 loads as 1.0 and -2 as 0.0. NaN needs a case of its own
  // because every ordered comparison with it is false, and a plain range check could let it
  // through.
  for (Case c : {Case{3.5, 1.0}, Case{-2, 0.0}, Case{NAN, 0.0}})
  {
    MXmlItem item("Osc");
    item.SetAttribute("Smoothness", MVariant(c.stored));
    Load(osc, item);
    EXPECT_EQ(osc.EditedNormal.Smoothness, c.loaded) << c.stored;
  }

  // Counts beyond the lists are held to them; an unknown mode name is Normal.
  MXmlItem hostile("Osc");
  hostile.SetAttribute("Mode", MVariant(MStringT<60>("Sideways")));
  // GetSubItem adds the sub-item when there is none, which is how these tests build elements by
  // hand. The stored 999 must come back as 32, since the count later bounds the walk over the step
  // lists.
  hostile.GetSubItem("Step")->SetAttribute("StepItemCount", MVariant(999));
  Load(osc, hostile);
  EXPECT_EQ(osc.Mode, MOscillatorMode::Normal);
  EXPECT_EQ(osc.Normal.StepItemCount, 32);
}

TEST(MOscillatorStore, HarmonicsRoundTripAndOlderForms)
{
  MOscillator osc;
  osc.Mode = MOscillatorMode::Harmonics;
  osc.EditedHarmonics.Magnitudes[1] = 0.5f;
  osc.EditedHarmonics.Phases[1] = 0.25f;
  osc.EditedHarmonics.Clean = 0.3;
  // The seed is larger than the 2147483647 a signed 32-bit value can hold, so it survives only if
  // it is stored and read with 64 bits.
  osc.Generator.Seed = 4000000000;
  osc.Generator.DetectionMode = MOscillator::MHarmonicDetectionMode::Quick;
  osc.EditedNormal.Skew = 0.5; // not written in Harmonics mode
  MXmlItem item("Osc");
  Save(osc, item);
  EXPECT_FALSE(item.HasSubItem("Operations"));
  EXPECT_FALSE(item.HasSubItem("Step"));
  // Unlike GetSubItem, this call does not create the sub-item, so a null result really means that
  // saving wrote no harmonics.
  MXmlItem* harmonics = item.GetExistingSubItem("Harmonics");
  ASSERT_NE(harmonics, nullptr);
  EXPECT_TRUE(harmonics->HasAttribute("Count")) << "written even at 32";
  EXPECT_FALSE(harmonics->HasAttribute("SampleAveraging"));

  MOscillator loaded;
  // The new generator starts in Normal mode, so the mode has to be read before the walk can know
  // which settings to expect. The skew set on the source stays at its default here.
  Load(loaded, item);
  EXPECT_EQ(loaded.Mode, MOscillatorMode::Harmonics);
  EXPECT_EQ(loaded.Generator.Seed, 4000000000);
  EXPECT_EQ(loaded.EditedHarmonics.Magnitudes[1], 0.5f);
  EXPECT_EQ(loaded.EditedHarmonics.Phases[1], 0.25f);
  EXPECT_EQ(loaded.EditedHarmonics.Clean, 0.3);
  EXPECT_EQ(loaded.EditedNormal.Skew, 0.0);
  EXPECT_EQ(loaded.Generator.DetectionMode, MOscillator::MHarmonicDetectionMode::Quick);
  EXPECT_EQ(loaded.ProcessingHarmonics.Magnitudes[1], 0.5f);

  // The older form: numbered "X" and "Y" attributes, a missing element reading 0.
  MXmlItem older("Osc");
  older.SetAttribute("Mode", MVariant(MStringT<60>("Harmonics")));
  MXmlItem* h = older.GetSubItem("Harmonics");
  // X holds the magnitudes and Y the phases, numbered from 0. Y0 is left out, so Phases[0] must
  // load as 0. The same generator held 0.25 in Phases[1], so the 0.125 read back shows that the
  // old list was replaced.
  h->SetAttribute("Count", MVariant(2));
  h->SetAttribute("X0", MVariant(0.75f));
  h->SetAttribute("X1", MVariant(0.5f));
  h->SetAttribute("Y1", MVariant(0.125f));
  Load(loaded, older);
  EXPECT_EQ(loaded.Generator.Count, 2);
  EXPECT_EQ(loaded.EditedHarmonics.Magnitudes[0], 0.75f);
  EXPECT_EQ(loaded.EditedHarmonics.Magnitudes[1], 0.5f);
  EXPECT_EQ(loaded.EditedHarmonics.Phases[0], 0.0f);
  EXPECT_EQ(loaded.EditedHarmonics.Phases[1], 0.125f);

  // A short spectrum value is completed with zeros; a hostile count is held to the lists.
  MXmlItem shortened("Osc");
  shortened.SetAttribute("Mode", MVariant(MStringT<60>("Harmonics")));
  h = shortened.GetSubItem("Harmonics");
  h->SetAttribute("Count", MVariant(100000));
  float const one = 1.0f;
  // Four bytes are a single float, far short of the 256 elements the clamped count covers. Element
  // 0 takes the value, and those up to 255 must be zero rather than left over from the previous
  // load.
  h->GetSubItem("Magnitudes")->SetValue(&one, 4, 1);
  Load(loaded, shortened);
  EXPECT_EQ(loaded.Generator.Count, 256);
  EXPECT_EQ(loaded.EditedHarmonics.Magnitudes[0], 1.0f);
  EXPECT_EQ(loaded.EditedHarmonics.Magnitudes[255], 0.0f);
}

TEST(MOscillatorStore, DamagedCustomSamplesFailClearly)
{
  MOscillator osc;
  // The older raw form must hold all 8192 floats.
  MXmlItem raw("Osc");
  // Forty bytes where the raw form needs 8192 · 4 = 32768. Without the flac attribute the value is
  // taken as raw floats.
  float few[10] = {};
  raw.GetSubItem("CustomSample")->SetValue(few, sizeof few, 0);
  // Caught by hand because the message matters as well as the type. FAIL is reached only if the
  // load wrongly succeeds.
  try
  {
    Load(osc, raw);
    FAIL() << "a short raw sample loads";
  }
  catch (MException const& e)
  {
    EXPECT_EQ(MStringDetail::EncodeUtf8(e.GetMessage()), "Value doesn't have correct format.");
  }
  // A FLAC value that cannot be decoded fails the load too.
  MXmlItem garbage("Osc");
  MXmlItem* sub = garbage.GetSubItem("CustomSample");
  // The text begins with the four-byte marker of a FLAC stream, so a check of the marker alone
  // would accept it. The decoder has to notice that no stream information follows.
  char junk[64] = "fLaC but nothing after it";
  sub->SetValue(junk, sizeof junk, 0);
  sub->SetAttribute("flac", MVariant(true));
  EXPECT_THROW(Load(osc, garbage), MException);

  // A FLAC sample of another length than one period leaves a silent custom sample, still present.
  MAudioBuffer shortSample;
  shortSample.Create(1, 48000.0, 100, 1);
  std::fill(shortSample.samples[0], shortSample.samples[0] + 100, 0.25f);
  MMemoryStream stream;
  shortSample.SaveFLAC(stream);
  MXmlItem wrongLength("Osc");
  sub = wrongLength.GetSubItem("CustomSample");
  sub->SetValue(stream.GetData(), stream.GetSize(), 0);
  sub->SetAttribute("flac", MVariant(true));
  // A marker value: the generator must come out of the load with zeros, not with its previous
  // sample. Note the difference from the two failures above, where the load throws; here it
  // succeeds and the sample counts as present.
  osc.Normal.CustomSample[5] = 0.9f;
  Load(osc, wrongLength);
  EXPECT_TRUE(osc.Normal.CustomSamplePresent);
  EXPECT_EQ(osc.Normal.CustomSample[5], 0.0f);

  // A constant sample round-trips through FLAC.
  MOscillator source;
  source.Normal.CustomSamplePresent = true;
  for (int n = 0; n < N; ++n)
    source.Normal.CustomSample[n] = 0.5f;
  MXmlItem item("Osc");
  Save(source, item);
  MOscillator loaded;
  Load(loaded, item);
  EXPECT_NEAR(loaded.Normal.CustomSample[100], 0.5f, 1e-6);
}

namespace
{
  // Compares field by field with exact equality, so a NaN would count as a difference. A field
  // added to the set has to be added here too, or the tests that use this function will pass
  // without looking at it.
  bool SameSet(MOscillator::ParameterSetNormal const& a, MOscillator::ParameterSetNormal const& b)
  {
    bool same = a.value == b.value && a.EnvelopeDepth == b.EnvelopeDepth && a.StepDepth == b.StepDepth &&
                a.Smoothness == b.Smoothness && a.CustomSampleDepth == b.CustomSampleDepth && a.Phase == b.Phase &&
                a.Skew == b.Skew && a.FullSkew == b.FullSkew && a.Halve == b.Halve &&
                a.PostEnable == b.PostEnable && a.PostWrap == b.PostWrap && a.PostScale == b.PostScale &&
                a.PostAdd == b.PostAdd;
    for (int i = 0; i < 7; ++i)
      same = same && a.Harmonic[i] == b.Harmonic[i] && a.HarmonicPhase[i] == b.HarmonicPhase[i];
    for (int i = 0; i < MOscillator::MaxSteps; ++i)
      same = same && a.StepItems[i] == b.StepItems[i];
    return same;
  }

  // The same for the harmonic set, with both lists compared over their full length and not just up
  // to the current count.
  bool SameSet(MOscillator::ParameterSetHarmonics const& a, MOscillator::ParameterSetHarmonics const& b)
  {
    bool same = a.Harmonicity == b.Harmonicity && a.Slope == b.Slope && a.Fullness == b.Fullness &&
                a.FundamentalMinimum == b.FundamentalMinimum && a.SampleRatio == b.SampleRatio &&
                a.Sharpen == b.Sharpen && a.Noise == b.Noise && a.Clean == b.Clean && a.Compress == b.Compress &&
                a.Harmonize == b.Harmonize;
    for (int i = 0; i < MOscillator::MaxHarmonics; ++i)
      same = same && a.Magnitudes[i] == b.Magnitudes[i] && a.Phases[i] == b.Phases[i];
    return same;
  }

  /// Fails every preset-state store: a load that stops after the value sets were read.
  struct FailingPresetLink : MOscillatorPresetLink
  {
    // The interface hands out a reference to an event, so the link keeps one as a member to give
    // the reference something that lives as long as the link itself.
    MEvent<MOnNotifyParams> randomize;
    MEvent<MOnNotifyParams>& GetRandomizeEvent() noexcept override { return randomize; }
    void StoreState(MXmlStore&) override { throw MException(MStringT<60>("test"), MStringT<60>("preset state"), 0); }
  };
}

TEST(MOscillatorStore, ALoadThatStopsEarlyLeavesTheProcessingSetsItHadNotCopiedAtTheirDefaults)
{
  // Every load starts from the defaults; a load that fails part-way leaves each processing set either at its default
  // or, once the walk copied the edited set over it, at that copy.
  MOscillator::ParameterSetNormal const defaultNormal;
  // Untouched sets that serve as the expected state wherever the load stopped before its copy.
  MOscillator::ParameterSetHarmonics const defaultHarmonics;
  struct Case
  {
    char const* what;
    MOscillatorMode::Enum mode;
    bool damagedSample; // fails inside the Normal walk, before its copy
  };
  Case const cases[] = {{"Normal, stopped after the walk", MOscillatorMode::Normal, false},
                        {"Normal, stopped by a damaged sample", MOscillatorMode::Normal, true},
                        {"Harmonics, stopped after the walk", MOscillatorMode::Harmonics, false}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    // Values are set for both modes in each case. Saving writes those of the source's own mode, so
    // the other processing set is expected at its defaults.
    MOscillator source;
    source.Mode = c.mode;
    source.EditedNormal.Phase = 0.25;
    source.EditedNormal.Harmonic[2] = 0.5;
    source.EditedHarmonics.Magnitudes[3] = 0.75f;
    source.EditedHarmonics.Slope = -0.25;
    MXmlItem item("Osc");
    Save(source, item);
    // Replaces the sample with a short raw one, which makes the load throw while the Normal
    // settings are still being read and before they are copied.
    if (c.damagedSample)
    {
      float few[10] = {};
      item.GetSubItem("CustomSample")->SetValue(few, sizeof few, 0);
    }

    MOscillator target;
    target.EditedNormal.Skew = 0.5;
    target.EditedNormal.StepItems[4] = 0.125;
    target.EditedHarmonics.Magnitudes[7] = 0.5f;
    target.EditedHarmonics.Noise = 0.5;
    // Carries the odd values into the processing sets as well. If the load skipped its reset to
    // the defaults, the 0.5 or 0.125 would still be there and the comparisons below would fail.
    target.InitializeByEdited();
    // The failing link is attached after the source was saved and only when the sample is intact.
    // With the damaged sample the load has to stop earlier, on its own.
    if (!c.damagedSample)
      target.PresetManager = std::make_unique<FailingPresetLink>();
    EXPECT_THROW(Load(target, item), MException);

    // Which copy has been made follows from the mode and the stopping point. In the first case the
    // normal set equals the edited one and the harmonic set is at its defaults; in the second both
    // are at their defaults; in the third it is the harmonic set that was copied.
    bool const normalCopied = c.mode == MOscillatorMode::Normal && !c.damagedSample;
    bool const harmonicsCopied = c.mode == MOscillatorMode::Harmonics;
    EXPECT_TRUE(SameSet(target.ProcessingNormal, normalCopied ? target.EditedNormal : defaultNormal));
    EXPECT_TRUE(SameSet(target.ProcessingHarmonics, harmonicsCopied ? target.EditedHarmonics : defaultHarmonics));
    // Equality of two sets would also hold if both had stayed at their defaults, so one value from
    // the saved element is checked directly.
    if (normalCopied)
    {
      EXPECT_EQ(target.ProcessingNormal.Phase, 0.25);
    }
    if (harmonicsCopied)
    {
      EXPECT_EQ(target.ProcessingHarmonics.Magnitudes[3], 0.75f);
    }

    // The same generator then loads completely: both processing sets are the loaded edited ones.
    target.PresetManager.reset();
    // With the link gone, the short sample is the last obstacle to a complete load, so it is taken
    // out of the element.
    if (c.damagedSample)
      item.DeleteSubItems(MStringT<60>("CustomSample"));
    Load(target, item);
    EXPECT_TRUE(SameSet(target.ProcessingNormal, target.EditedNormal));
    EXPECT_TRUE(SameSet(target.ProcessingHarmonics, target.EditedHarmonics));
    // These were 0.5 before the first load and are not in the element, so they must have returned
    // to 0 and not survived either of the two loads.
    EXPECT_EQ(target.ProcessingNormal.Skew, 0.0);
    EXPECT_EQ(target.ProcessingHarmonics.Noise, 0.0);
  }
}

TEST(MOscillatorStore, HostileStoredValuesRenderAFinitePeriod)
{
  // Stored numbers that no editor writes: infinities and NaN in the chain's factors, raw harmonic levels that are
  // not numbers. The period stays finite and within ±1.
  MXmlItem normal("Osc");
  MXmlItem* operations = normal.GetSubItem("Operations");
  operations->SetAttribute("Fundamental", MVariant(std::numeric_limits<double>::infinity()));
  operations->SetAttribute("Harmonic2", MVariant(0.5));
  operations->SetAttribute("PostEnable", MVariant(true));
  operations->SetAttribute("PostWrap", MVariant(true));
  operations->SetAttribute("PostScale", MVariant(std::numeric_limits<double>::quiet_NaN()));
  normal.GetSubItem("Step")->SetAttribute("StepDepth", MVariant(0.5));
  // An infinite step value matters only with some step depth, which is why StepDepth is set along
  // with it. In the same way PostEnable brings the NaN scale into the chain.
  normal.GetSubItem("Step")->SetAttribute("Item0", MVariant(std::numeric_limits<double>::infinity()));

  MXmlItem harmonics("Osc");
  harmonics.SetAttribute("Mode", MVariant(MStringT<60>("Harmonics")));
  MXmlItem* h = harmonics.GetSubItem("Harmonics");
  h->SetAttribute("Count", MVariant(4));
  // Bad and good levels alternate, so a single bad element in the middle of the list is tested as
  // well as one at the start.
  float const levels[4] = {std::numeric_limits<float>::quiet_NaN(), 0.5f, std::numeric_limits<float>::infinity(),
                           0.25f};
  h->GetSubItem("Magnitudes")->SetValue(levels, sizeof levels, 1);

  for (MXmlItem* item : {&normal, &harmonics})
  {
    MOscillator osc;
    Load(osc, *item);
    // Runs past both ends on purpose: the entries at -1, N and N + 1 belong to the table too and
    // must obey the same limits as the period itself.
    for (int n = -1; n < N + 2; ++n)
      ASSERT_TRUE(std::isfinite(osc.Interpolator.Table[n]) && std::fabs(osc.Interpolator.Table[n]) <= 1.0f)
        << item->GetAttributeCount() << " " << n;
  }
}

namespace
{
  // Uses EXPECT because the ASSERT macros return without a value and do not compile in a function
  // that returns a string. After a failed run the caller goes on with whatever output there was.
  std::string Output(MPythonOracle& oracle)
  {
    EXPECT_TRUE(oracle.Run()) << oracle.Error();
    return oracle.Output();
  }

  // With decompress at 0 the bytes come back just as they are stored, which is what the outside
  // tools must read. The length is passed explicitly because binary data may contain zero bytes.
  std::string StoredBytes(MXmlItem& item, char decompress)
  {
    MMemoryStream stream;
    item.GetValue(stream, decompress);
    return std::string(reinterpret_cast<char const*>(stream.GetData()), std::size_t(stream.GetSize()));
  }
}

TEST(MOscillatorStore, StoredFormsReadWithOutsideTools)
{
  if (!MPythonOracle::IsConfigured())
  {
    VH_SKIP_OR_FAIL("oracle python not configured");
    return;
  }
  // The custom sample: a FLAC stream that metaflac and flac read as one channel of 8192 24-bit samples at 48 kHz.
  MOscillator osc;
  osc.Normal.CustomSamplePresent = true;
  for (int n = 0; n < N; ++n)
    osc.Normal.CustomSample[n] = float(0.75 * std::sin(2 * M_PI * 3 * n / N));
  MXmlItem item("Osc");
  Save(osc, item);
  MXmlItem* sample = item.GetExistingSubItem("CustomSample");
  ASSERT_NE(sample, nullptr);
  MTest::TemporaryFolder folder;
  {
    // The stream is a temporary and closes at the end of the statement, so the file is complete on
    // disk before the oracle opens it.
    std::ofstream(folder / "sample.flac", std::ios::binary) << StoredBytes(*sample, 0);
  }
  MPythonOracle flac("tests/audio/oscillator_sample_oracle.py");
  flac.Argument("flac").Argument(folder / "sample.flac");
  std::istringstream decoded(Output(flac));
  int channels = 0, rate = 0, bits = 0, total = 0;
  // The output has a fixed order: four format numbers, the first 16 samples, then the count of
  // decoded samples. Reading must follow it, since a skipped number would shift everything after
  // it.
  decoded >> channels >> rate >> bits >> total;
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(rate, 48000);
  EXPECT_EQ(bits, 24);
  EXPECT_EQ(total, N);
  for (int n = 0; n < 16; ++n)
  {
    // The 2 lies outside the sample's range of ±0.75. If the output ends early the read leaves it
    // in place, and the comparison fails instead of passing on an old value.
    double value = 2;
    decoded >> value;
    // The tolerance is 2^-22, two steps of a 24-bit sample, so a stream cut down to 16 bits would
    // not pass.
    EXPECT_NEAR(value, osc.Normal.CustomSample[n], 1.0 / (1 << 22)) << n;
  }
  int count = 0;
  decoded >> count;
  EXPECT_EQ(count, N);

  // The harmonic lists: zlib streams of little-endian floats, the first Count of each.
  MOscillator harmonics;
  harmonics.Mode = MOscillatorMode::Harmonics;
  // Five of the elements are in use, so a list written at its full length would be caught by the
  // size check below.
  harmonics.Generator.Count = 5;
  for (int k = 0; k < 5; ++k)
  {
    harmonics.EditedHarmonics.Magnitudes[k] = 0.5f / float(k + 1);
    harmonics.EditedHarmonics.Phases[k] = 0.125f * float(k);
  }
  MXmlItem hItem("Osc");
  Save(harmonics, hItem);
  MXmlItem* h = hItem.GetExistingSubItem("Harmonics");
  ASSERT_NE(h, nullptr);
  // std::pair deduces the two names as char const*, despite their different lengths, so both pairs
  // have one type and can share a braced list.
  for (auto [name, list] : {std::pair{"Magnitudes", &harmonics.EditedHarmonics.Magnitudes},
                            std::pair{"Phases", &harmonics.EditedHarmonics.Phases}})
  {
    MXmlItem* sub = h->GetExistingSubItem(MStringT<60>(name));
    ASSERT_NE(sub, nullptr) << name;
    std::string const path = folder / (std::string(name) + ".z");
    {
      std::ofstream(path, std::ios::binary) << StoredBytes(*sub, 0);
    }
    MPythonOracle zlib("tests/audio/oscillator_sample_oracle.py");
    zlib.Argument("zlib").Argument(path);
    std::istringstream floats(Output(zlib));
    std::vector<double> got;
    // Reads until the output ends, so the count comes from what was stored and not from what the
    // test expects.
    for (double v; floats >> v;)
      got.push_back(v);
    ASSERT_EQ(got.size(), 5u) << name;
    // The numbers arrive as decimal text and are narrowed to float before an exact comparison, so
    // both the stored bytes and the printed digits must keep the full float.
    for (int k = 0; k < 5; ++k)
      EXPECT_EQ(float(got[std::size_t(k)]), (*list)[k]) << name << k;
  }

  // The text form: xml.etree reads the tree with the keys in the order they were written.
  hItem.SaveXML(MStringT<60>((folder / "osc.xml").c_str()), 0);
  MPythonOracle xml("tests/audio/oscillator_sample_oracle.py");
  xml.Argument("xml").Argument(folder / "osc.xml");
  std::string const walk = Output(xml);
  EXPECT_NE(walk.find("/Osc Mode\n"), std::string::npos) << walk;
  // The list names every key in its order, so a new, renamed or moved key shows up here. The
  // comparison is with text, and a change to it changes what gets written to saved files.
  EXPECT_NE(walk.find("/Osc/Harmonics Count,Harmonicity,Slope,Fullness,FundamentalMinimum,SampleRatio,Seed,"
                      "SamplePosition,SampleFilePath\n"),
            std::string::npos)
    << walk;
  // The blank before the line end separates the path from an empty key list: the two lists carry
  // their data as a value and have no attributes.
  EXPECT_NE(walk.find("/Osc/Harmonics/Magnitudes \n"), std::string::npos) << walk;
  EXPECT_NE(walk.find("/Osc/Harmonics/Phases \n"), std::string::npos) << walk;
}

TEST(MOscillatorStore, ALongFLACSampleIsTheWrongLengthWithoutBeingDecodedWhole)
{
  if (!MPythonOracle::IsConfigured())
  {
    VH_SKIP_OR_FAIL("oracle python not configured");
    return;
  }
  MTest::TemporaryFolder folder;
  std::string const path = folder / "long.flac";
  MPythonOracle sox("tests/audio/oscillator_sample_oracle.py");
  sox.Argument("silence").Argument(path).Argument("10000000");
  ASSERT_TRUE(sox.Run()) << sox.Error();
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being read as the declaration
  // of a function.
  std::string const bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An empty or cut-off file would also load as a wrong length, so the later checks would pass
  // without a long stream ever having been tried.
  ASSERT_GT(bytes.size(), 1000u);

  MXmlItem item("Osc");
  MXmlItem* sub = item.GetSubItem("CustomSample");
  sub->SetValue(bytes.data(), (long long)bytes.size(), 0);
  sub->SetAttribute("flac", MVariant(true));
  MOscillator osc;
  // A marker value that the wrong length has to replace with silence.
  osc.Normal.CustomSample[7] = 0.5f;
  long long bounded = 0;
  {
    // The counter's scope holds just the load, so building the element and reading the file do not
    // count. The result is read before the scope ends.
    MAllocationCounter counter;
    Load(osc, item);
    bounded = counter.GetLargest();
  }
  EXPECT_TRUE(osc.Normal.CustomSamplePresent);
  EXPECT_EQ(osc.Normal.CustomSample[7], 0.0f);

  // Decoding the same stream whole takes its 40 MB; the bounded load never more than a few periods at once.
  long long whole = 0;
  {
    MMemoryStream stream;
    stream.Write(bytes.data(), (long long)bytes.size());
    // Writing leaves the position at the end of the stream, so without this the decoder would find
    // nothing to read.
    stream.Seek(0, MStream::FromStart);
    MAudioBuffer buffer;
    MAllocationCounter counter;
    buffer.LoadFLAC(stream, MAudioBuffer::NoFrameLimit);
    // Ten million samples of four bytes make 40000000 bytes in one block. This shows that the
    // counter would have seen a full decode, and so gives the small figure for the bounded load
    // its meaning.
    whole = counter.GetLargest();
    EXPECT_EQ(buffer.length, 10000000);
  }
  if (MAllocationCounter::IsAvailable())
  {
    // The limit of 1048576 bytes is 32 periods of 8192 floats, generous for a bounded decode and
    // far below the 40 MB of the whole.
    EXPECT_LT(bounded, 1 << 20);
    EXPECT_GE(whole, 40000000);
  }

  // A truncated stream of one period still fails the load clearly.
  MAudioBuffer period;
  period.Create(1, 48000.0, N, 1);
  MMemoryStream encoded;
  period.SaveFLAC(encoded);
  MXmlItem truncated("Osc");
  sub = truncated.GetSubItem("CustomSample");
  // Half the encoded bytes keep the start of the stream but lose its end, unlike the junk text in
  // the test above, which has no valid start either.
  sub->SetValue(encoded.GetData(), encoded.GetSize() / 2, 0);
  sub->SetAttribute("flac", MVariant(true));
  MOscillator other;
  other.Normal.CustomSample[7] = 0.5f;
  try
  {
    Load(other, truncated);
    // libFLAC may end a cut stream early without an error: then it is the wrong length, silent.
    EXPECT_EQ(other.Normal.CustomSample[7], 0.0f);
  }
  catch (MException const& e)
  {
    EXPECT_EQ(MStringDetail::EncodeUtf8(e.GetMessage()), "Could not load FLAC file.");
  }
}

// An analysed sample's harmonic lists take storage only when something writes them: a generator without a sample,
// saved and loaded, holds none; one with a sample round-trips its lists byte for byte and regenerates the same
// harmonics; and lists never written read as zeros in a regeneration on the audio thread, which allocates nothing.
TEST(MOscillatorStore, SampleHarmonicsTakeStorageOnlyWhenWritten)
{
  // A hard requirement, unlike the test above, which skips its size checks when the counter is not
  // available. Without counting, the zero expected below would mean nothing.
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  // Asks both lists whether they hold storage without touching their elements, so the question
  // cannot itself cause an allocation.
  auto holds = [](MOscillator const& osc) {
    return osc.Generator.SampleMagnitudes.HasStorage() || osc.Generator.SamplePhases.HasStorage();
  };
  // Compares bit patterns and not values, so a -0 in place of 0 or a changed NaN would count as a
  // difference. The pointer must reach over all MaxHarmonics floats.
  auto bytes = [](float const* values) {
    return std::string(reinterpret_cast<char const*>(values), sizeof(float) * MOscillator::MaxHarmonics);
  };

  MOscillator plain;
  plain.Mode = MOscillatorMode::Harmonics;
  plain.SetDefault(true);
  EXPECT_FALSE(holds(plain));
  MXmlItem without("Osc");
  Save(plain, without);
  MOscillator reloaded;
  Load(reloaded, without);
  EXPECT_FALSE(holds(plain)) << "saving reads them";
  EXPECT_FALSE(holds(reloaded));

  MOscillator analysed;
  analysed.Mode = MOscillatorMode::Harmonics;
  // Saving writes the first Count elements of a list, so the count is raised to the full 256. With
  // fewer, the tail would load as zeros and the byte comparison would fail.
  analysed.Generator.Count = 256;
  analysed.Generator.SampleAvailable = true;
  for (int k = 0; k < MOscillator::MaxHarmonics; ++k)
  {
    // Writing through the index is what gives these lists their storage, in contrast to the plain
    // generator above.
    analysed.Generator.SampleMagnitudes[k] = float(1.0 / (k + 1));
    analysed.Generator.SamplePhases[k] = float(k % 7) / 7.0f;
  }
  analysed.EditedHarmonics.SampleRatio = 0.6;
  MXmlItem with("Osc");
  Save(analysed, with);
  MOscillator loaded;
  Load(loaded, with);
  ASSERT_TRUE(loaded.Generator.SampleAvailable);
  EXPECT_EQ(bytes(loaded.Generator.SampleMagnitudes.Read()), bytes(analysed.Generator.SampleMagnitudes.Read()));
  EXPECT_EQ(bytes(loaded.Generator.SamplePhases.Read()), bytes(analysed.Generator.SamplePhases.Read()));
  // Regenerates into each generator's own edited set, so the equality below covers the settings
  // the load restored as well as the two sample lists.
  for (MOscillator* osc : {&analysed, &loaded})
    osc->HarmonicGenerator(osc->EditedHarmonics);
  EXPECT_EQ(bytes(loaded.EditedHarmonics.Magnitudes.Data()), bytes(analysed.EditedHarmonics.Magnitudes.Data()));
  EXPECT_EQ(bytes(loaded.EditedHarmonics.Phases.Data()), bytes(analysed.EditedHarmonics.Phases.Data()));

  // Marked available with nothing written: the same harmonics as lists of zeros written out.
  MOscillator unwritten, zeros;
  // Both generators get the same mode, ratio and seed, so the storage of the sample lists is the
  // one difference left between them.
  for (MOscillator* osc : {&unwritten, &zeros})
  {
    osc->Mode = MOscillatorMode::Harmonics;
    osc->Generator.SampleAvailable = true;
    osc->EditedHarmonics.SampleRatio = 0.3;
    osc->Generator.Seed = 77;
  }
  // Write gives the list storage even though the values are all zero, which makes this the
  // written-out counterpart of the untouched lists.
  std::fill_n(zeros.Generator.SampleMagnitudes.Write(), MOscillator::MaxHarmonics, 0.0f);
  std::fill_n(zeros.Generator.SamplePhases.Write(), MOscillator::MaxHarmonics, 0.0f);
  zeros.HarmonicGenerator(zeros.EditedHarmonics);
  {
    MRealtimeThread::Scope audio;
    MAllocationCounter counter;
    // Runs with the thread marked as the audio thread and with allocations counted. The lists have
    // to supply their zeros without creating storage for them.
    unwritten.HarmonicGenerator(unwritten.EditedHarmonics);
    EXPECT_EQ(counter.GetCount(), 0);
  }
  // Checked after the regeneration, since a read that quietly created the lists would show here.
  EXPECT_FALSE(holds(unwritten));
  EXPECT_EQ(bytes(unwritten.EditedHarmonics.Magnitudes.Data()), bytes(zeros.EditedHarmonics.Magnitudes.Data()));
  EXPECT_EQ(bytes(unwritten.EditedHarmonics.Phases.Data()), bytes(zeros.EditedHarmonics.Phases.Data()));
}
