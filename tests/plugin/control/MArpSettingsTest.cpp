// The arpeggiator's settings and its place in the plug-in: Hold's latch, the enable handler's panic, the stored
// attributes and banks, the host parameters, the plug-in's note routing, and no allocation on the audio thread.
#include "plugin/control/ArpTestSupport.h"

#include "data/xml/MXmlStore.h"
#include "kernel/events/MRealtimeThread.h"
#include "kernel/strings/MStringUtf8.h"
#include "support/MAllocationCounter.h"

#include <atomic>
#include <functional>
#include <thread>
#include <string>

using namespace ArpTesting;

namespace
{
  using Settings = ArpFixture;

  // Converting to a UTF-8 std::string lets the tests compare a stored value with a plain literal
  // and print it when they differ.
  std::string Text(MStringT<60> const& s) { return MStringDetail::EncodeUtf8(s); }

  /// The names of an item's attributes, in order.
  std::vector<std::string> AttributeNames(MXmlItem& item)
  {
    // The list is walked in stored order, so comparing the result with a vector checks that no
    // other attribute is there, as well as the names themselves.
    std::vector<std::string> names;
    for (MAttribute const* a = item.GetAttributes().GetFirst(); a; a = a->GetNext())
      names.push_back(MStringDetail::EncodeUtf8(a->GetName().GetString()));
    return names;
  }
}

TEST_F(Settings, HoldLatchesNotesAndASecondPressReleasesThem)
{
  arp.Hold.SetState(1);
  // With Hold on, a press toggles the count of its note. Here 60 goes to 1, its note-off leaves it
  // at 1, and the later press takes it back to 0.
  Note(60);
  Note(60, false);
  EXPECT_EQ(arp.GetHeldCount(60), 1) << "note-offs do nothing";
  Note(64);
  Note(60);
  EXPECT_EQ(arp.GetHeldCount(60), 0) << "the second press releases";
  EXPECT_EQ(arp.GetHeldCount(64), 1);
  Note(60);

  // Latched notes stay held after Hold is switched off: a press and release leaves them held.
  arp.Hold.SetState(0);
  // Holding counts add up across the two modes: the latched 64 stands at 1, this press makes it 2
  // and the release below takes off just its own share.
  Note(64);
  EXPECT_EQ(arp.GetHeldCount(64), 2);
  Note(64, false);
  EXPECT_EQ(arp.GetHeldCount(64), 1);
  // A step lasts 5512.5 samples (a quarter beat of 22050), so 12000 samples hold three steps. The
  // up row walks the two held notes and wraps: 60, 64, 60.
  Block(12000);
  EXPECT_EQ(NoteNumbersOn(), (std::vector<int>{60, 64, 60}));
  // Pressing once with Hold on again releases them.
  arp.Hold.SetState(1);
  Note(64);
  Note(60);
  EXPECT_EQ(arp.GetHeldCount(64), 0);
  EXPECT_EQ(arp.GetHeldCount(60), 0);

  // Without Hold: counts go up per note-on and down per note-off, never below 0.
  arp.Hold.SetState(0);
  // Counts run 1, 2, 1, then 0. The third note-off arrives at 0 and must leave it there, otherwise
  // the next press would not make the note held.
  Note(62);
  Note(62);
  Note(62, false);
  EXPECT_EQ(arp.GetHeldCount(62), 1);
  Note(62, false);
  Note(62, false);
  EXPECT_EQ(arp.GetHeldCount(62), 0);
}

TEST_F(Settings, SwitchingEnabledPanicsOnceAndOffStopsTheBlock)
{
  arp.Enabled.SetState(0); // the fixture switched it on without the handler
  // The count is taken as a baseline because set-up may already have caused panics; the checks
  // below look at the difference alone.
  int const before = plugin.panics;
  arp.Enabled.SetParameterEdited(1.0);
  EXPECT_EQ(plugin.panics, before + 1);
  arp.Enabled.SetParameterEdited(1.0);
  EXPECT_EQ(plugin.panics, before + 1) << "no change, no panic";
  arp.Enabled.SetParameterEdited(0.0);
  EXPECT_EQ(plugin.panics, before + 2);
  Note(60);
  // Three steps would fall into these 12000 samples with 60 held, so an empty recording shows that
  // the switch stops the output.
  Block(12000);
  EXPECT_TRUE(plugin.messages.empty()) << "off: nothing is emitted";
}

// Each case sets one setting on a new arpeggiator, saves it, checks that its attribute is the only
// one written, and loads the item into another new one. The set and check functions must therefore
// touch the same single setting, and the value set must differ from the default.
TEST_F(Settings, EveryAttributeIsWrittenOnlyAwayFromItsDefaultAndReadsBack)
{
  struct Case
  {
    char const* name;
    std::function<void(MArp&)> set;
    std::function<bool(MArp&)> check;
  };
  Case const cases[] = {
      {"Enabled", [](MArp& a) { a.Enabled.SetState(1); }, [](MArp& a) { return a.Enabled.GetState() == 1; }},
      {"Steps", [](MArp& a) { a.Steps.Value.SetValue(5); }, [](MArp& a) { return a.Steps.Value.GetValue() == 5; }},
      {"Rate", [](MArp& a) { a.Rate.Value.SetIndex(7); }, [](MArp& a) { return a.Rate.Value.GetIndex() == 7; }},
      {"Octaves", [](MArp& a) { a.Octaves.Value.SetValue(3); }, [](MArp& a) { return a.Octaves.Value.GetValue() == 3; }},
      {"NoteLength", [](MArp& a) { a.NoteLength.SetEditedAndProcessing(0.5); },
       [](MArp& a) { return a.NoteLength.GetProcessingValue() == 0.5; }},
      {"NoteLength8", [](MArp& a) { a.NoteLength8 = true; }, [](MArp& a) { return a.NoteLength8; }},
      {"Shuffle", [](MArp& a) { a.Shuffle.SetEditedAndProcessing(1.5); },
       [](MArp& a) { return a.Shuffle.GetProcessingValue() == 1.5; }},
      {"SequenceLength", [](MArp& a) { a.SequenceLength.Value.SetValue(12); },
       [](MArp& a) { return a.SequenceLength.Value.GetValue() == 12; }},
      {"Channel", [](MArp& a) { a.Channel.Value.SetValue(3); }, [](MArp& a) { return a.Channel.Value.GetValue() == 3; }},
      {"Bank", [](MArp& a) { a.Bank.Value.SetValue(7); }, [](MArp& a) { return a.Bank.Value.GetValue() == 7; }},
      {"Tempo", [](MArp& a) { a.Tempo.SetEditedAndProcessing(140.0); },
       [](MArp& a) { return a.Tempo.Value.GetValue() == 140.0 && a.Tempo.GetProcessingValue() == 140.0; }},
      {"Hold", [](MArp& a) { a.Hold.SetState(1); }, [](MArp& a) { return a.Hold.GetState() == 1; }},
      {"Monophonic", [](MArp& a) { a.Monophonic = true; }, [](MArp& a) { return a.Monophonic; }},
      {"IgnoreVelocity", [](MArp& a) { a.IgnoreVelocity = false; }, [](MArp& a) { return !a.IgnoreVelocity; }},
      {"AutoReset", [](MArp& a) { a.AutoReset = false; }, [](MArp& a) { return !a.AutoReset; }},
  };

  // At the defaults nothing is written (with the storage default of Rate, "1/16x").
  {
    MArp fresh(plugin);
    // Construction leaves Rate at index 2, while storage treats index 4 as the default. Without
    // this line a Rate attribute would be written and the list would not be empty.
    fresh.Rate.Value.SetIndex(4);
    MXmlItem item(MStringT<60>("Arp"));
    MXmlStore save(MXmlStore::Saving, item);
    fresh.Store(save, 1);
    EXPECT_EQ(AttributeNames(item), std::vector<std::string>{});
    EXPECT_EQ(item.GetSubItemCount(), 0) << "a default bank writes no matrix";
  }
  // Kept as it stands: the constructed Rate, "1/8x", is not the storage default and is written.
  {
    MArp fresh(plugin);
    MXmlItem item(MStringT<60>("Arp"));
    MXmlStore save(MXmlStore::Saving, item);
    fresh.Store(save, 1);
    EXPECT_EQ(AttributeNames(item), std::vector<std::string>{"Rate"});
    // Rate is stored as its index in the list of rates, not as the text "1/8x".
    EXPECT_EQ(Text(item.GetAttribute("Rate", MStringT<60>())), "2");
  }
  for (Case const& c : cases)
  {
    MArp source(plugin);
    // Rate is moved to the storage default first, so that the setting of the case is the only one
    // left to be written.
    source.Rate.Value.SetIndex(4);
    c.set(source);
    MXmlItem item(MStringT<60>("Arp"));
    MXmlStore save(MXmlStore::Saving, item);
    source.Store(save, 1);
    std::vector<std::string> const expected = c.name == std::string("Rate") ? std::vector<std::string>{"Rate"}
                                                                           : std::vector<std::string>{c.name};
    EXPECT_EQ(AttributeNames(item), expected) << c.name;
    MArp target(plugin);
    // The target must fail the check before loading. If a case used the default value, the check
    // after loading would pass without anything having been read.
    EXPECT_FALSE(c.check(target)) << c.name;
    MXmlStore load(0, item);
    target.Store(load, 1);
    EXPECT_TRUE(c.check(target)) << c.name;
    // The target was constructed with Rate at index 2. In the cases other than Rate the attribute
    // is missing, so ending at 4 shows that loading applies the storage default and does not keep
    // the old value.
    EXPECT_EQ(target.Rate.Value.GetIndex(), c.name == std::string("Rate") ? 7 : 4) << c.name;
  }

  // Without withEnabled the switch is neither written nor read.
  MArp source(plugin);
  source.Enabled.SetState(1);
  MXmlItem item(MStringT<60>("Arp"));
  MXmlStore save(MXmlStore::Saving, item);
  // The second argument of Store is withEnabled. Enabled is on here, away from its default, so it
  // would be written if the argument were 1.
  source.Store(save, 0);
  EXPECT_FALSE(item.HasAttribute("Enabled"));
}

// The stored index is limited to 0..9: 12 becomes 9, -3 becomes 0, and 5 is kept. A null string in
// the table means that the attribute is left out of the item.
TEST_F(Settings, ALoadedRateIsClampedAndAMissingOneIsTheSixteenth)
{
  struct Case
  {
    char const* stored;
    int index;
  } const cases[] = {{"12", 9}, {"-3", 0}, {"5", 5}, {nullptr, 4}};
  for (Case c : cases)
  {
    MXmlItem item(MStringT<60>("Arp"));
    if (c.stored)
      item.SetAttribute("Rate", MVariant(std::stoi(c.stored)));
    // Index 1 is none of the expected results, so a load that left Rate alone would fail in every
    // case.
    arp.Rate.Value.SetIndex(1);
    MXmlStore load(0, item);
    arp.Store(load, 1);
    EXPECT_EQ(arp.Rate.Value.GetIndex(), c.index) << (c.stored ? c.stored : "missing");
  }
  // A hostile Steps or Channel is clamped by its parameter.
  MXmlItem item(MStringT<60>("Arp"));
  item.SetAttribute("Steps", MVariant(1000));
  item.SetAttribute("Channel", MVariant(-4));
  MXmlStore load(0, item);
  arp.Store(load, 1);
  // Steps ends at its upper limit, 1000 to 32, and Channel at its lower one, -4 to 0, which is the
  // "Off" setting.
  EXPECT_EQ(arp.Steps.Value.GetValue(), 32);
  EXPECT_EQ(arp.Channel.Value.GetValue(), 0);
}

TEST_F(Settings, BanksAreSavedWhenTheyCameIntoBeingAndLoadWithTheirSizeRules)
{
  // Bank 2 and bank 64 come into being when processing selects them.
  arp.Bank.Value.SetValue(2);
  // Running a block with the bank selected is what marks it as existing. GetBank just hands out
  // the bank, so bank 3, never selected, is not saved.
  Block(64);
  arp.Bank.Value.SetValue(64);
  Block(64);
  arp.Bank.Value.SetValue(1);
  MArp::MBank& b64 = arp.GetBank(64);
  b64.Matrix(5, 3) = 1;
  // Octave columns all clear in bank 2: saved with row 2 set in every column.
  MArp::MBank& b2 = arp.GetBank(2);
  // After these two lines column 7 has row 0 set and the other 31 columns are empty, which gives
  // the save both a column to keep and columns to fill.
  b2.OctaveMatrix.Fill(0);
  b2.OctaveMatrix(0, 7) = 1;
  b2.VelocityMatrix(3, 0) = 1;

  MXmlItem item(MStringT<60>("Arp"));
  MXmlStore save(MXmlStore::Saving, item);
  arp.Store(save, 1);
  EXPECT_TRUE(item.HasSubItem(MStringT<60>("Bank2")));
  EXPECT_TRUE(item.HasSubItem(MStringT<60>("Bank64")));
  EXPECT_FALSE(item.HasSubItem(MStringT<60>("Bank3")));
  // The matrices of bank 1 lie directly under the "Arp" item, while the other banks have a "BankN"
  // item of their own. A matrix at its default is left out in either place.
  EXPECT_FALSE(item.HasSubItem(MStringT<60>("Matrix"))) << "bank 1 is at its defaults";
  MXmlItem& bank2 = *item.GetSubItem(MStringT<60>("Bank2"));
  EXPECT_FALSE(bank2.HasSubItem(MStringT<60>("Matrix")));
  ASSERT_TRUE(bank2.HasSubItem(MStringT<60>("OctaveMatrix")));
  EXPECT_TRUE(bank2.GetSubItem()->GetValue().IsCompressed());
  // The octave matrix has 5 rows of 32 columns, one byte per cell, stored row by row: 5 × 32 =
  // 160, and cell (r, c) is at r × 32 + c.
  char octaves[160] = {};
  ASSERT_EQ(bank2.GetSubItem()->GetValue(octaves, 160, 1, 0), 160);
  for (int c = 0; c < 32; ++c)
  {
    EXPECT_EQ(octaves[0 * 32 + c], c == 7 ? 1 : 0) << c;
    EXPECT_EQ(octaves[2 * 32 + c], c == 7 ? 0 : 1) << "row 2 filled into empty column " << c;
  }
  EXPECT_TRUE(bank2.HasSubItem(MStringT<60>("VelocityMatrix")));
  EXPECT_FALSE(bank2.HasSubItem(MStringT<60>("LengthMatrix")));

  MArp target(plugin);
  // Bank 5 is not in the saved item. It is marked and edited here so that the load has something
  // to remove.
  target.GetBank(5).Exists = true;
  target.GetBank(5).Matrix(0, 0) = 1;
  MXmlStore load(0, item);
  target.Store(load, 1);
  EXPECT_FALSE(target.GetBank(5).Exists) << "loading deletes banks 2 .. 64 first";
  EXPECT_TRUE(target.GetBank(5).IsDefaultSequence());
  EXPECT_TRUE(target.GetBank(2).Exists);
  EXPECT_TRUE(target.GetBank(64).Exists);
  EXPECT_TRUE(target.GetBank(64).Matrix == b64.Matrix);
  // The stored bytes contain the 31 cells of row 2 that the save filled in. The match with b2
  // holds because saving fills the empty columns in the source's own matrix too, so Store changes
  // the banks even when it saves.
  EXPECT_TRUE(target.GetBank(2).OctaveMatrix == b2.OctaveMatrix);
  EXPECT_TRUE(target.GetBank(2).VelocityMatrix == b2.VelocityMatrix);
}

// Each of the four matrices gets a different kind of unsuitable value. The note matrix is the
// lenient one: a short value fills its first rows, while a short octave matrix is dropped for the
// default.
TEST_F(Settings, StoredMatricesOfTheWrongSizeFallBackOrFillTheirFirstRows)
{
  MXmlItem item(MStringT<60>("Arp"));
  // 768 bytes are 24 rows of 32, one row less than the matrix has. The diagonal pattern (row r,
  // column r) would show any shift in rows or columns, and row 24 must end up clear.
  std::vector<char> bytes(768, 0);
  for (int r = 0; r < 24; ++r)
    bytes[size_t(r * 32 + r)] = 1;
  item.GetSubItem(MStringT<60>("Matrix"))->SetValue(bytes.data(), 768, 1);
  std::vector<char> shortOctaves(100, 1);
  item.GetSubItem(MStringT<60>("OctaveMatrix"))->SetValue(shortOctaves.data(), 100, 0);
  // The velocity matrix takes 4 × 32 = 128 bytes, so the last 172 of these 300 are ignored. Byte
  // 31 is row 0, column 31.
  std::vector<char> longVelocity(300, 0);
  longVelocity[31] = 1;
  item.GetSubItem(MStringT<60>("VelocityMatrix"))->SetValue(longVelocity.data(), 300, 1);
  item.GetSubItem(MStringT<60>("LengthMatrix"))->SetValue(MVariant(MStringT<60>("not a buffer")));

  MXmlStore load(0, item);
  arp.Store(load, 1);
  MArp::MBank& bank = arp.GetBank(1);
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 32; ++c)
      EXPECT_EQ(bank.Matrix(r, c), r < 24 && c == r ? 1 : 0) << r << " " << c;
  EXPECT_TRUE(bank.IsDefaultOctaves()) << "a shorter octave matrix gives the default";
  for (int i = 0; i < 128; ++i)
    EXPECT_EQ(bank.VelocityMatrix[i], i == 31 ? 1 : 0) << "a longer one is cut; " << i;
  EXPECT_TRUE(MArp::MBank::IsDefaultMatrix(bank.LengthMatrix));

  // An empty Matrix value gives the default.
  MXmlItem empty(MStringT<60>("Arp"));
  // Asking for the sub-item creates it, so the item has a "Matrix" entry without a value, which is
  // not the same case as a missing entry. The bank still holds the diagonal from above, so a
  // default result must come from this load.
  empty.GetSubItem(MStringT<60>("Matrix"));
  MXmlStore loadEmpty(0, empty);
  arp.Store(loadEmpty, 1);
  EXPECT_TRUE(arp.GetBank(1).IsDefaultSequence());
}

TEST(ArpPluginFeatures, TheFeatureSwitchMakesTheArpeggiatorAndItsHostParameters)
{
  ArpPlugin without(false);
  EXPECT_EQ(without.Arp, nullptr);

  // The two ids differ in the parameter numbers checked at the end; everything else must be the
  // same for both.
  for (char const* id : {"TestModule", "Tessarin"})
  {
    ArpPlugin plugin(true, id);
    ASSERT_NE(plugin.Arp, nullptr);
    MArp& arp = *plugin.Arp;
    EXPECT_TRUE(plugin.HasStructureFlag(MAudioPlugin::ProducesMIDI));
    for (int i = 0; i < plugin.LFOs.GetCount(); ++i)
      EXPECT_TRUE(plugin.LFOs.GetItem(i).HasArpeggiator);
    // The order of this table is the expected order of registration: entries 0 to 7 are the host
    // parameters, 8 to 10 are Bank, Tempo and Hold.
    MParameter* const order[] = {&arp.Enabled,        &arp.Steps,   &arp.Rate, &arp.Octaves, &arp.NoteLength,
                                 &arp.Shuffle,        &arp.SequenceLength, &arp.Channel, &arp.Bank,
                                 &arp.Tempo,          &arp.Hold};
    std::vector<int> indexes;
    for (MParameter* p : order)
    {
      // Parameters are found by address, not by name or number. A result of -1 means not
      // registered, and the assertion then stops the test before the index is used.
      int found = -1;
      for (int i = 0; i < plugin.GetAutomationCount(); ++i)
        if (plugin.GetAutomationParameter(i) == p)
          found = i;
      ASSERT_GE(found, 0);
      indexes.push_back(found);
      // rfind with position 0 can match at the very start only, so this is a test for the prefix
      // "Arpeggiator".
      EXPECT_EQ(Text(plugin.GetAutomationName(found)).rfind("Arpeggiator", 0), 0u) << Text(plugin.GetAutomationName(found));
    }
    // Hosts see the first eight in order; Bank, Tempo and Hold are not host parameters and follow in order.
    for (int i = 1; i < 8; ++i)
      EXPECT_LT(indexes[size_t(i - 1)], indexes[size_t(i)]) << i;
    EXPECT_LT(indexes[8], indexes[9]);
    EXPECT_LT(indexes[9], indexes[10]);
    // The base depends on the id and applies to Enabled and Tempo, whereas the numbers of Channel
    // and Bank are the same for both ids.
    int const base = std::string(id) == "Tessarin" ? 91100 : 0;
    EXPECT_EQ(arp.Enabled.Number, base);
    EXPECT_EQ(arp.Tempo.Number, base);
    EXPECT_EQ(arp.Channel.Number, 140000);
    EXPECT_EQ(arp.Bank.Number, 140300);
    EXPECT_FALSE(arp.Bank.HasFlag(MParameter::HostAutomatable));
    EXPECT_FALSE(arp.Tempo.HasFlag(MParameter::HostAutomatable));
    EXPECT_FALSE(arp.Hold.HasFlag(MParameter::HostAutomatable));
  }
}

TEST_F(Settings, ThePluginRoutesPerformedNotesToTheArpeggiator)
{
  // Notes enter through the plug-in here. The fixture's Note calls the arpeggiator directly and
  // would bypass the routing under test.
  auto perform = [&](int note, bool on) {
    MMIDINoteParams p;
    p.note = static_cast<signed char>(note);
    p.kind = on ? 1 : 0;
    p.velocity = 1;
    plugin.ProcessNotePerform(p, true);
  };
  // Channel "Off": the arpeggiator captures the note.
  perform(60, true);
  EXPECT_EQ(arp.GetHeldCount(60), 1);
  EXPECT_EQ(plugin.GetHeldAllChannels(60), 0);
  // Channel 1: the note passes through too.
  arp.Channel.Value.SetValue(1);
  perform(62, true);
  EXPECT_EQ(arp.GetHeldCount(62), 1);
  EXPECT_EQ(plugin.GetHeldAllChannels(62), 1);
  // Off: the plug-in alone.
  arp.Enabled.SetState(0);
  perform(64, true);
  EXPECT_EQ(arp.GetHeldCount(64), 0);
  EXPECT_EQ(plugin.GetHeldAllChannels(64), 1);

  // The plug-in's own note state follows the arpeggiator's notes.
  arp.Enabled.SetState(1);
  // SetState does not run the enable handler, so there is no panic and 60 and 62 are still held
  // when the block starts.
  arp.Channel.Value.SetValue(0);
  Block(100);
  // Earlier 60 was captured and the plug-in's count was 0, so this 1 comes from the note played at
  // sample 4. Its note-off is due 5510 samples later, well after this block of 100.
  EXPECT_EQ(plugin.GetHeldAllChannels(60), 1) << "the note-on of step 0 reached the plug-in's MIDI state";

  // Set-up restarts the running state.
  plugin.DestroyVoices();
  EXPECT_EQ(arp.GetHeldCount(60), 0);
  EXPECT_EQ(arp.GetPendingCount(), 0);
}

TEST_F(Settings, StoredWithThePluginUnderArp)
{
  arp.Steps.Value.SetValue(6);
  MXmlItem item(MStringT<60>("settings"));
  MXmlStore save(MXmlStore::Saving, item);
  plugin.StoreSubSystems(save);
  ASSERT_TRUE(item.HasSubItem(MStringT<60>("Arp")));
  EXPECT_EQ(Text(item.GetSubItem()->GetAttribute("Steps", MStringT<60>())), "6");
  EXPECT_EQ(Text(item.GetSubItem()->GetAttribute("Enabled", MStringT<60>())), "1");

  ArpPlugin other;
  MXmlStore load(0, item);
  other.StoreSubSystems(load);
  EXPECT_EQ(other.Arp->Steps.Value.GetValue(), 6);
  EXPECT_EQ(other.Arp->Enabled.GetState(), 1);

  // At its defaults the arpeggiator leaves no "Arp" item, saving or loading.
  ArpPlugin fresh;
  // A newly constructed Rate counts as changed for storage and would be enough to create the "Arp"
  // item.
  fresh.Arp->Rate.Value.SetIndex(4);
  MXmlItem empty(MStringT<60>("settings"));
  MXmlStore saveEmpty(MXmlStore::Saving, empty);
  fresh.StoreSubSystems(saveEmpty);
  EXPECT_FALSE(empty.HasSubItem(MStringT<60>("Arp")));
  MXmlStore loadEmpty(0, empty);
  // This plug-in still has Steps at 6 from the load above, so reading 8 afterwards shows that a
  // missing item resets the settings and does not leave them as they were.
  other.StoreSubSystems(loadEmpty);
  EXPECT_FALSE(empty.HasSubItem(MStringT<60>("Arp")));
  EXPECT_EQ(other.Arp->Steps.Value.GetValue(), 8) << "a missing item loads the defaults";
}

TEST_F(Settings, TheBlockAllocatesNothing)
{
  // Eight notes over two octaves make a chord step of up to 16 notes, a heavy load for the block.
  for (int n : {48, 50, 52, 55, 57, 60, 64, 67})
    Note(n);
  arp.Octaves.Value.SetValue(2);
  // Warm-up: every bank selected once, the step event's first queueing.
  for (int b = 1; b <= MArp::BankCount; ++b)
  {
    arp.Bank.Value.SetValue(b);
    Block(64);
  }
  MRealtimeThread::Scope realtime;
  size_t const before = plugin.messages.size();
  // The recorder reserves room for 100000 messages at construction, so its push_back adds nothing
  // to this count.
  MAllocationCounter counter;
  for (int i = 0; i < 10000; ++i)
  {
    // The bank changes every 100 blocks, or 6400 samples, a little more than one step, and each
    // change also edits the selected bank between blocks.
    if (i % 100 == 0)
    {
      arp.Bank.Value.SetValue(1 + (i / 100) % MArp::BankCount);
      MArp::MBank& bank = arp.GetBank(arp.Bank.Value.GetValue());
      bank.Matrix(MArp::ChordRow, (i / 100) % 32) = 1;
    }
    Block(64);
  }
  EXPECT_EQ(counter.GetCount(), 0);
  // 10000 blocks of 64 samples make 640000 samples, about 116 steps. One note per step already
  // gives some 232 note-ons and note-offs, so this shows that the arpeggiator was playing while
  // nothing was allocated.
  EXPECT_GT(plugin.messages.size(), before + 200);
}

TEST_F(Settings, ThePluginRunsTheArpeggiatorWithEveryPiece)
{
  Note(60);
  // The call goes to the plug-in's own audio preparation, not to arp.Process. The 100 samples
  // reach step 0 at sample 4 but not its note-off, hence exactly one message.
  plugin.ProcessAudio_Prepare(nullptr, 100);
  ASSERT_EQ(plugin.messages.size(), 1u);
  EXPECT_EQ(plugin.messages[0], (Message{4, 0x90, 60, 127}));
}

TEST_F(Settings, TheSustainPedalHoldsTheArpeggiatorsNotesUntilItGoesUp)
{
  auto perform = [&](int note, bool on) {
    MMIDINoteParams p;
    p.note = static_cast<signed char>(note);
    p.kind = on ? 1 : 0;
    p.velocity = 1;
    plugin.ProcessNotePerform(p, true);
  };
  plugin.ProcessSustain(0, 0, 0, true, 1.0);
  // With the pedal down the note-off is kept back: the first press counts 1, its release changes
  // nothing, and the second press adds 1. Pedal up applies the one kept note-off, which leaves 1
  // for the key still down.
  perform(60, true);
  perform(60, false);
  EXPECT_EQ(arp.GetHeldCount(60), 1) << "sustained";
  perform(60, true); // pressed again while the pedal is down
  plugin.ProcessSustain(0, 0, 0, false, 0.0);
  EXPECT_EQ(arp.GetHeldCount(60), 1) << "the pedal's release takes the first note-off only; the key is still down";
  perform(60, false);
  EXPECT_EQ(arp.GetHeldCount(60), 0);
}

TEST_F(Settings, EmittingOnlyTriesTheMIDIProcessorsLock)
{
  // The lock that emitting tries is set to the plug-in's processing lock, so the test can decide
  // which thread holds it.
  plugin.synchronizer = &plugin.GetProcessingLock();
  Note(60);
  {
    // The audio thread holds the processing lock around its blocks: the arpeggiator enters it again.
    MLockerT<1> processing(plugin.GetProcessingLock(), true, 1);
    // The same thread already owns the lock, so trying it again must succeed; a refusal would lose
    // the note-on at sample 4.
    Block(100);
  }
  EXPECT_EQ(plugin.messages.size(), 1u);

  // Another thread holds it: the block emits nothing and does not wait.
  std::atomic<int> stage{0};
  // The stage variable orders the two threads: 1 says that the lock is held, 2 tells the holder to
  // let go. The block must run between the two.
  std::thread holder([&] {
    MLockerT<1> processing(plugin.GetProcessingLock(), true, 1);
    stage = 1;
    while (stage.load() != 2)
      std::this_thread::yield();
  });
  while (stage.load() != 1)
    std::this_thread::yield();
  // The note-on from the first block is removed, so the recording shows just what happens while
  // the lock is taken.
  plugin.messages.clear();
  // A note-off and two further steps fall due in these 12000 samples. If the block waited for the
  // lock, stage would never become 2 and the test would hang.
  Block(12000);
  stage = 2;
  holder.join();
  EXPECT_TRUE(plugin.messages.empty());
  // The pointer is cleared before the fixture is torn down, so the plug-in is not destroyed while
  // still referring to its own lock.
  plugin.synchronizer = nullptr;
}
