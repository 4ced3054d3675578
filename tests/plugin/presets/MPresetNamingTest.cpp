// The naming step of saving a preset: what it proposes, what it writes, and when it asks nothing or declines.

#include "plugin/presets/MPresetNaming.h"

#include "data/xml/MXmlItem.h"
#include "kernel/strings/MStringUtf8.h"
#include "plugin/presets/MPresetBase.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace
{
  std::string Text(MStringT<60> const& s)
  {
    return MStringDetail::EncodeUtf8(s);
  }

  /// Answers as a user would: records what it was asked, then types `typed` (when set) and `info`.
  struct ScriptedEntry final : MPresetNameEntry
  {
    // The name and info are in-out: they arrive as the proposal and leave as the answer. Both are
    // changed even when the entry is set to cancel, so a caller that ignored the result would
    // write the cancelled text.
    bool EnterNameAndInfo(MControl&, MStringT<60> const& title, MStringT<60> const& prompt, MStringT<60>& name,
                          MStringT<60>& info) override
    {
      ++asked;
      askedTitle = Text(title);
      askedPrompt = Text(prompt);
      proposed = Text(name);
      proposedInfo = Text(info);
      // An empty `typed` stands for a user who accepts the proposal as it is. The info has no such
      // case and is replaced each time.
      if (!typed.empty())
        name = MStringT<60>(typed.c_str());
      info = MStringT<60>(typedInfo.c_str());
      return confirm;
    }
    int asked = 0;
    bool confirm = true;
    std::string typed, typedInfo, askedTitle, askedPrompt, proposed, proposedInfo;
  };

  /// Installs an entry for one test and puts the previous one back.
  struct Installed
  {
    // Install hands back the entry it replaces, which the destructor reinstalls. Declare this
    // after the entry it installs: locals are destroyed in reverse order, so the entry is then
    // uninstalled while it still exists.
    explicit Installed(MPresetNameEntry* entry) : previous(MPresetNameEntry::Install(entry)) {}
    ~Installed() { MPresetNameEntry::Install(previous); }
    MPresetNameEntry* previous;
  };

  // Nothing here touches the control: the entry only passes it on.
  alignas(64) char StandIn[64];
  MControl& NoControl()
  {
    return *reinterpret_cast<MControl*>(StandIn);
  }

  std::string Attribute(MXmlItem& item, char const* name)
  {
    return item.HasAttribute(MStringT<60>(name)) ? Text(item.GetAttribute().GetString()) : std::string("<none>");
  }
} // namespace

TEST(MPresetNaming, ProposesTheGivenNameOrTheNextNumberAndWritesTheAnswers)
{
  struct Case
  {
    int index;
    char const* given;
    char const* typed;
    char const* proposed;
    char const* written;
  };
  // Without a given name the proposal is the index plus one: 3 gives "Preset 4" and -1 gives
  // "Preset 0". INT_MAX must give 2147483648, which does not fit a 32-bit int, so the addition has
  // to be done in a wider type. A given name replaces the number, and typed text replaces either
  // one.
  Case const cases[] = {
      {3, "", "", "Preset 4", "Preset 4"},
      {0, "", "", "Preset 1", "Preset 1"},
      {INT_MAX, "", "", "Preset 2147483648", "Preset 2147483648"},
      {-1, "", "", "Preset 0", "Preset 0"},
      {7, "Warm Room", "", "Warm Room", "Warm Room"},
      {7, "Warm Room", "Bright Pad", "Warm Room", "Bright Pad"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.proposed);
    ScriptedEntry entry;
    entry.typed = c.typed;
    entry.typedInfo = "for strings";
    // Created anew in each pass and destroyed before `entry`, so no pass leaves a dangling entry
    // installed for the next.
    Installed installed(&entry);
    MXmlItem item(MStringT<60>("Preset"));
    ASSERT_TRUE(MNamePreset(item, c.index, NoControl(), 0, MStringT<60>(c.given)));
    EXPECT_EQ(entry.asked, 1);
    EXPECT_EQ(entry.askedTitle, "Information");
    EXPECT_EQ(entry.askedPrompt, "Enter the name of the new preset");
    EXPECT_EQ(entry.proposed, c.proposed);
    EXPECT_EQ(entry.proposedInfo, "");
    EXPECT_EQ(Attribute(item, "name"), c.written);
    EXPECT_EQ(Attribute(item, "info"), "for strings");
  }
}

TEST(MPresetNaming, SilentAsksNothingAndCancelOrNoEntryLeavesTheItemUntouched)
{
  ScriptedEntry entry;
  MXmlItem item(MStringT<60>("Preset"));
  item.SetAttribute("name", MVariant(MStringT<60>("Kept")));
  {
    Installed installed(&entry);
    // With the silent argument set, the call succeeds without asking, and the given name "Other"
    // is not written either.
    EXPECT_TRUE(MNamePreset(item, 0, NoControl(), 1, MStringT<60>("Other"))) << "silent";
    EXPECT_EQ(entry.asked, 0);
    EXPECT_EQ(Attribute(item, "name"), "Kept") << "a save over a preset keeps its name";

    entry.confirm = false;
    entry.typed = "Typed then cancelled";
    // The scripted entry has already changed its name and info when it returns false, so the
    // unchanged item shows that answers are written only after a confirmation.
    EXPECT_FALSE(MNamePreset(item, 0, NoControl(), 0, MStringT<60>()));
    EXPECT_EQ(entry.asked, 1);
    EXPECT_EQ(Attribute(item, "name"), "Kept");
    // Only the original name is there, so the cancelled call has not added an info attribute.
    EXPECT_EQ(item.GetAttributeCount(), 1);
  }
  {
    // Installs no entry at all. A naming step that has to ask then declines like a cancel.
    Installed none(nullptr);
    EXPECT_FALSE(MNamePreset(item, 0, NoControl(), 0, MStringT<60>())) << "nobody can answer";
    EXPECT_EQ(item.GetAttributeCount(), 1);
  }
}

TEST(MPresetNaming, ThePresetBaseSavesThroughTheSameStep)
{
  ScriptedEntry entry;
  entry.typed = "Named";
  Installed installed(&entry);
  MPresetBase base;
  MXmlItem item(MStringT<60>("Preset"));
  ASSERT_TRUE(base.SavePreset(item, 2, NoControl(), 0, MStringT<60>()));
  // Index 2 becomes "Preset 3", the same numbering as in the direct calls above.
  EXPECT_EQ(entry.proposed, "Preset 3");
  EXPECT_EQ(Attribute(item, "name"), "Named");
  entry.confirm = false;
  MXmlItem other(MStringT<60>("Preset"));
  EXPECT_FALSE(base.SavePreset(other, 2, NoControl(), 0, MStringT<60>()));
  // A declined save leaves a new item without a single attribute.
  EXPECT_EQ(other.GetAttributeCount(), 0);
}
