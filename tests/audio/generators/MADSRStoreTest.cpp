// Saving and loading an ADSR envelope: what the defaults write, the drawn shapes against the parametric stages,
// enumerations by name, round trips, the rebuild after a load and the randomizer's tremolo switch.

#include "audio/generators/MADSR.h"
#include "audio/generators/MOscillator.h"
#include "data/xml/MVariant.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MRandom.h"
#include "support/MPythonOracle.h"
#include "support/MTestRequirements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  // MXmlStore carries the direction, so the same MADSR::Store call writes here and reads in Load.
  // The envelope cannot be const: a save makes a missing tremolo generator and copies the edited
  // settings to the processing ones.
  void Save(MADSR& adsr, MXmlItem& item)
  {
    MXmlStore store(MXmlStore::Saving, item);
    adsr.Store(store);
  }

  void Load(MADSR& adsr, MXmlItem& item)
  {
    MXmlStore store(0, item);
    adsr.Store(store);
  }

  // Takes only x and y, so curvature, smoothing and flags are not compared. Pairs in a vector
  // allow an exact == against a literal list.
  std::vector<std::pair<double, double>> Points(MEnvelope const& e)
  {
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < e.GetCount(); ++i)
      points.emplace_back(e.GetPoint(i).x, e.GetPoint(i).y);
    return points;
  }

  using PointList = std::vector<std::pair<double, double>>;
  // Positions run from 0 to 1 and are stretched to the stage lengths when the envelope is built.
  // The attack rises to 1 halfway and ends at 0.5.
  PointList const DefaultAttack = {{0, 0}, {0.5, 1}, {1, 0.5}};
  PointList const DefaultRelease = {{0, 1}, {1, 0}};

  std::string Attribute(MXmlItem& item, char const* name)
  {
    // HasAttribute also selects the attribute it finds, and the argument-less GetAttribute below
    // reads that one, so the order matters. The marker keeps a missing attribute apart from an
    // empty one.
    if (!item.HasAttribute(MStringAndHashT<24>(name)))
      return "<none>";
    return MStringDetail::EncodeUtf8(item.GetAttribute().GetString());
  }
}

TEST(MADSRStore, DefaultsWriteOnlyTheTremoloShape)
{
  MADSR adsr;
  MXmlItem item("ADSR");
  Save(adsr, item);
  EXPECT_EQ(item.GetAttributeCount(), 0);
  ASSERT_EQ(item.GetSubItemCount(), 1);
  MXmlItem* shape = item.GetExistingSubItem("TremoloShape");
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->GetAttributeCount(), 1);
  EXPECT_TRUE(shape->HasAttribute("STEPPRESET"));
  EXPECT_NE(adsr.TremoloShape, nullptr) << "saving creates the generator";

  // Switches and the rate: written only away from their defaults.
  adsr.ImmediateRelease = false;
  // Half of the 1e-10 tolerance: the value really differs from the default but still counts as it.
  adsr.EditedParameters.TremoloRate = MADSR::DefTremoloRate + 5e-11;
  MXmlItem changed("ADSR");
  Save(adsr, changed);
  ASSERT_TRUE(changed.HasAttribute("ImmediateRelease"));
  EXPECT_EQ(changed.GetAttribute().GetType(), MVariant::Int8);
  EXPECT_EQ(changed.GetAttribute().GetInt32(), 0);
  EXPECT_FALSE(changed.HasAttribute("TremoloRate")) << "within 1e-10 of log10 6";
  adsr.EditedParameters.TremoloRate = 1.0;
  Save(adsr, changed);
  EXPECT_EQ(Attribute(changed, "TremoloRate"), "1");

  MADSR loaded;
  // Moved off its default first, so the check below shows that a missing attribute resets the
  // switch instead of leaving it alone.
  loaded.ImmediateRelease = false;
  MXmlItem empty("ADSR");
  Load(loaded, empty);
  EXPECT_TRUE(loaded.ImmediateRelease);
  EXPECT_FALSE(empty.HasSubItem("TremoloShape")) << "the sub-item made for the load is removed again";
}

TEST(MADSRStore, DrawnShapesReplaceTheStageSettings)
{
  MADSR adsr;
  adsr.CustomShape = true;
  // Attack is still written in the drawn form because it sets the length the drawn attack is
  // stretched to.
  adsr.EditedParameters.Attack = 1.0;
  adsr.EditedParameters.Delay = 0.2;
  adsr.EditedParameters.Sustain = 0.9;
  adsr.EditedParameters.Smoothing = 0.3;
  adsr.EnvelopeAttack().GetPoint(1).y = 0.75;
  MXmlItem item("ADSR");
  Save(adsr, item);
  EXPECT_EQ(Attribute(item, "CustomShape"), "1");
  EXPECT_EQ(Attribute(item, "Attack"), "1");
  EXPECT_TRUE(item.HasSubItem("EnvelopeAttack"));
  EXPECT_TRUE(item.HasSubItem("EnvelopeRelease"));
  // Delay, Sustain and Smoothing were changed above, so only the drawn form explains their
  // absence. The other keys hold defaults, which a parametric save would leave out as well.
  for (char const* key : {"Delay", "Hold", "HoldLevel", "Decay", "AttackShape", "DecayShape", "ReleaseShape",
                          "Sustain", "Smoothing"})
    EXPECT_FALSE(item.HasAttribute(MStringAndHashT<24>(key))) << key;

  // Loading the drawn form keeps the stage settings the envelope had.
  MADSR other;
  // 0.7 and 0.1 differ from both the defaults and the 0.2 and 0.3 of the saved envelope, so a
  // value that was reset or copied would show.
  other.EditedParameters.Delay = 0.7;
  other.EditedParameters.Smoothing = 0.1;
  Load(other, item);
  EXPECT_TRUE(other.CustomShape);
  EXPECT_EQ(other.EditedParameters.Attack, 1.0);
  EXPECT_EQ(other.EditedParameters.Delay, 0.7);
  EXPECT_EQ(other.EditedParameters.Smoothing, 0.1);
  EXPECT_EQ(other.ProcessingParameters.Delay, 0.7);
  EXPECT_EQ(Points(other.EnvelopeAttack()), (PointList{{0, 0}, {0.5, 0.75}, {1, 0.5}}));

  // Loading the parametric form reads the stages and resets both drawings.
  MXmlItem plain("ADSR");
  // Without a CustomShape attribute the load takes the parametric branch. There a missing stage
  // setting returns to its default, which is why Smoothing goes from 0.1 to 0 below.
  plain.SetAttribute("Delay", MVariant(0.25));
  Load(other, plain);
  EXPECT_FALSE(other.CustomShape);
  EXPECT_EQ(other.EditedParameters.Delay, 0.25);
  EXPECT_EQ(other.EditedParameters.Smoothing, 0.0);
  EXPECT_EQ(Points(other.EnvelopeAttack()), DefaultAttack);
  EXPECT_EQ(Points(other.EnvelopeRelease()), DefaultRelease);
}

TEST(MADSRStore, EnumerationsLoadByName)
{
  struct Case
  {
    char const* key;
    char const* name;
    int value;
  };
  // The two settings index different name lists: "1/4" is 15 in one and 7 in the other, and "1/8
  // T" is 18 in one and unknown in the other. Unknown and empty names give 0.
  Case const cases[] = {
    {"TempoSync", "1/8 T", 18},   {"TempoSync", "1/4", 15},     {"TempoSync", "Sideways", 0},
    {"TempoSync", "", 0},         {"ADSRTempoSync", "Straight", 1}, {"ADSRTempoSync", "1/4", 7},
    {"ADSRTempoSync", "1/8 T", 0},
  };
  for (Case const& c : cases)
  {
    MADSR adsr;
    // No case expects 3, so a result of 0 must have been written by the load and not left over.
    adsr.TempoSync = adsr.ADSRTempoSync = 3;
    MXmlItem item("ADSR");
    item.SetAttribute(MStringAndHashT<24>(c.key), MVariant(MStringT<60>(c.name)));
    Load(adsr, item);
    EXPECT_EQ(std::string(c.key) == "TempoSync" ? adsr.TempoSync : adsr.ADSRTempoSync, c.value) << c.name;
  }
  MADSR adsr;
  adsr.TempoSync = 18;
  adsr.ADSRTempoSync = 3;
  MXmlItem item("ADSR");
  Save(adsr, item);
  EXPECT_EQ(Attribute(item, "TempoSync"), "1/8 T");
  EXPECT_EQ(Attribute(item, "ADSRTempoSync"), "Straight & Triplets (8)");
}

TEST(MADSRStore, SaveAndLoadRoundTripAndRebuild)
{
  MADSR adsr;
  MADSR::ParameterSet& p = adsr.EditedParameters;
  // Multiples of 1/8 (0.125, 0.25, 0.375 and so on) are exact in binary and differ from each
  // other, so exact comparison works and two swapped settings would show.
  for (int i = 0; i < MADSR::ParameterSet::Count; ++i)
    p[i] = 0.125 * (i + 1);
  adsr.ImmediateRelease = false;
  adsr.TremoloInDecayStage = adsr.TremoloInReleaseStage = adsr.TremoloRandomPhase = adsr.TremoloBySustain = true;
  adsr.TempoSync = 7;
  adsr.ADSRTempoSync = 6;
  // The tremolo generator is made on demand, so it has to exist before its setting is written
  // through the pointer.
  adsr.EnsureTremoloShape();
  adsr.TremoloShape->EditedNormal.value = 11.0;
  MXmlItem item("ADSR");
  Save(adsr, item);
  for (int i = 0; i < MADSR::ParameterSet::Count; ++i)
    EXPECT_EQ(adsr.ProcessingParameters[i], p[i]) << "saving copies edited to processing";

  MADSR loaded;
  loaded.SetSampleRate(48000);
  Load(loaded, item);
  for (int i = 0; i < MADSR::ParameterSet::Count; ++i)
  {
    EXPECT_EQ(loaded.EditedParameters[i], p[i]) << i;
    EXPECT_EQ(loaded.ProcessingParameters[i], p[i]) << i;
  }
  EXPECT_FALSE(loaded.ImmediateRelease);
  EXPECT_TRUE(loaded.TremoloInDecayStage && loaded.TremoloInReleaseStage && loaded.TremoloRandomPhase &&
              loaded.TremoloBySustain);
  EXPECT_EQ(loaded.TempoSync, 7);
  EXPECT_EQ(loaded.ADSRTempoSync, 6);
  ASSERT_NE(loaded.TremoloShape, nullptr);
  EXPECT_EQ(loaded.TremoloShape->EditedNormal.value, 11.0);
  EXPECT_TRUE(loaded.NeedsInitialize);

  // The load rebuilt the shared envelope from what it read: an attack of 0.25 s (no tempo snapping) at 48 kHz.
  MADSR plain;
  // The rate has to be set before the load, because the load rebuilds the envelope in samples:
  // with no delay, 0.25 s * 48000 gives the 12000 expected below.
  plain.SetSampleRate(48000);
  MXmlItem attack("ADSR");
  attack.SetAttribute("Attack", MVariant(0.25));
  Load(plain, attack);
  EXPECT_EQ(plain.SharedState.AttackEnd, 12000.0);

  // A drawn shape round-trips; the stage settings come back with the fresh envelope's values.
  MADSR drawn;
  drawn.CustomShape = true;
  drawn.EditedParameters.Decay = 0.5;
  drawn.EnvelopeRelease().GetPoint(0).y = 0.6;
  MXmlItem drawnItem("ADSR");
  Save(drawn, drawnItem);
  MADSR fresh;
  Load(fresh, drawnItem);
  EXPECT_TRUE(fresh.CustomShape);
  // The drawn form left out the 0.5, so the fresh envelope keeps the value it was constructed
  // with.
  EXPECT_EQ(fresh.EditedParameters.Decay, MADSR::ParameterSet().Decay);
  EXPECT_EQ(Points(fresh.EnvelopeRelease()), (PointList{{0, 0.6}, {1, 0}}));
  EXPECT_EQ(Points(fresh.EnvelopeAttack()), DefaultAttack);
}

// A generator that never draws holds no drawn parts: its drawn-form save writes what a made generator's writes, a
// parametric load keeps them unmade, and the first drawn load makes them with what it read.
TEST(MADSRStore, DrawnPartsAreMadeByTheirFirstUse)
{
  MADSR unmade, made;
  for (MADSR* adsr : {&unmade, &made})
  {
    adsr->CustomShape = true;
    adsr->EditedParameters.Attack = 0.5;
  }
  // Called only for its side effect: the first use of this accessor makes the drawn parts.
  // DrawnAttack and DrawnRelease, used below, read the defaults even when nothing was made.
  static_cast<void>(made.EnvelopeAttack());
  ASSERT_TRUE(made.HasDrawnShapes());
  MXmlItem fromUnmade("ADSR"), fromMade("ADSR");
  Save(unmade, fromUnmade);
  Save(made, fromMade);
  EXPECT_FALSE(unmade.HasDrawnShapes()) << "a save makes nothing";
  EXPECT_TRUE(fromUnmade.HasSubItem("EnvelopeAttack"));
  EXPECT_TRUE(fromUnmade.HasSubItem("EnvelopeRelease"));
  EXPECT_EQ(fromUnmade.CompareTheEntireXML(fromMade), 0);
  EXPECT_EQ(Points(unmade.DrawnAttack()), DefaultAttack);
  EXPECT_EQ(Points(unmade.DrawnRelease()), DefaultRelease);

  MADSR loaded;
  MXmlItem plain("ADSR");
  plain.SetAttribute("Delay", MVariant(0.25));
  Load(loaded, plain);
  EXPECT_FALSE(loaded.HasDrawnShapes());
  // Moves one point off the default so the load has to bring in real data, not just make default
  // parts.
  made.EnvelopeRelease().GetPoint(0).y = 0.6;
  MXmlItem drawn("ADSR");
  Save(made, drawn);
  Load(loaded, drawn);
  EXPECT_TRUE(loaded.HasDrawnShapes());
  EXPECT_EQ(Points(loaded.DrawnRelease()), (PointList{{0, 0.6}, {1, 0}}));
  MXmlItem again("ADSR");
  Save(loaded, again);
  EXPECT_EQ(again.CompareTheEntireXML(drawn), 0);
}

TEST(MADSRStore, RandomizeSwitchesTheTremoloOffInTwoDrawsOfThree)
{
  constexpr int Draws = 300;
  // 48 bits, the state size of the drand48 family. The script below splits it into the words
  // 0xABCD, 0x1234 and 0x5EED, lowest first.
  std::uint64_t const seed = 0x5EED1234ABCDull;
  std::vector<int> off;
  MADSR adsr;
  {
    MRandT<MRandBase, unsigned int>::ScopedState scoped(MRandT<MRandBase, unsigned int>::Global, seed);
    for (int i = 0; i < Draws; ++i)
    {
      // Switched on again before each draw; otherwise the first draw that turns the tremolo off
      // would make all later ones count as off.
      adsr.EditedParameters.Tremolo = adsr.ProcessingParameters.Tremolo = 0.5;
      adsr.SharedState.TremoloOn = true;
      adsr.RandomizeUsingPresets();
      bool const isOff = adsr.EditedParameters.Tremolo == 0.0;
      // The edited value, the processing value and the built state must agree straight after the
      // call, with no rebuild in between.
      EXPECT_EQ(adsr.ProcessingParameters.Tremolo == 0.0, isOff);
      EXPECT_EQ(adsr.SharedState.TremoloOn, !isOff);
      off.push_back(isOff ? 1 : 0);
    }
  }
  int count = 0;
  for (int v : off)
    count += v;
  // 200 are expected with a standard deviation of about 8, so 30 is a wide margin, and the fixed
  // seed makes the count repeatable.
  EXPECT_NEAR(count, Draws * 2 / 3, 30);

  if (!MPythonOracle::IsConfigured())
  {
    VH_SKIP_OR_FAIL("oracle python not configured");
    return;
  }
  // Replays the draws with the C library: remainder 0 keeps the tremolo, 1 or 2 switches it off.
  // The mask turns the signed result into an unsigned one, which changes the remainder: -1 % 3 is
  // 2 in Python, but 4294967295 % 3 is 0.
  auto oracle = MPythonOracle::Inline(R"PY(
import ctypes, sys
libc = ctypes.CDLL("libc.so.6")
s = int(sys.argv[1], 16)
xs = (ctypes.c_ushort * 3)(s & 0xFFFF, (s >> 16) & 0xFFFF, (s >> 32) & 0xFFFF)
libc.jrand48.restype = ctypes.c_long
print("".join("1" if (libc.jrand48(xs) & 0xFFFFFFFF) % 3 else "0" for _ in range(int(sys.argv[2]))))
)PY");
  std::ostringstream hex;
  hex << std::hex << seed;
  oracle.Argument(hex.str()).Argument(std::to_string(Draws));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::string expected = oracle.Output();
  while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r'))
    expected.pop_back();
  std::string got;
  for (int v : off)
    got += char('0' + v);
  // Comparing the sequence, not just the count, also shows that each call takes exactly one number
  // from the generator.
  EXPECT_EQ(got, expected);
}

TEST(MADSRStore, AStoredTremoloRateBeyondAnyUsePlaysFinitely)
{
  // log10 of the rate: 1e308 makes the phase step infinite, so the phase leaves the finite numbers after a block.
  MADSR adsr;
  adsr.SetSampleRate(48000.0);
  MXmlItem item("ADSR");
  // 0.0001 s is 4.8 samples at 48 kHz, so attack and decay both end inside the first block of 256
  // and the later blocks read the held sustain.
  item.SetAttribute("Attack", MVariant(0.0001));
  item.SetAttribute("Decay", MVariant(0.0001));
  item.SetAttribute("Tremolo", MVariant(0.5));
  item.SetAttribute("TremoloRate", MVariant(1e308));
  item.SetAttribute("TremoloInDecayStage", MVariant(true));
  item.SetAttribute("TremoloInReleaseStage", MVariant(true));
  Load(adsr, item);
  MADSR::State voice;
  adsr.Start(voice, 0.0);
  for (int block = 0; block < 4; ++block)
    EXPECT_TRUE(std::isfinite(adsr.GetT(voice, 256.0))) << block;
  // The release takes its own path through GetT, so it is checked with the phase already spoiled
  // by the four blocks before.
  adsr.Stop(voice, 0.0, 1);
  EXPECT_TRUE(std::isfinite(adsr.GetT(voice, 256.0)));
}
