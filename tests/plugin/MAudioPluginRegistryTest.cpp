// The parameter registry: full names from sections, the host order and binding, host names, the names hash (against
// Python's hashlib), the name map's hash (against a plain one-at-a-time hash in Python), the look-ups with the
// translation of older names, failed interning and the bus names.

#include "kernel/system/MException.h"
#include "parameters/MParameterBool.h"
#include "parameters/ParameterTestSupport.h"
#include "platform/windowsystem/MPlatformAlert.h"
#include "plugin/MAudioPluginBase.h"
#include "plugin/MAudioPluginInterface.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace MParameterTesting;

namespace
{
  struct Plugin : MAudioPluginBase
  {
    Plugin() : MAudioPluginBase(MPluginCreateParams("TestModule", "")) {}
    /// Replaces the registration when set.
    std::function<void(Plugin&)> fill;
    void AddParameters() override
    {
      if (fill)
        fill(*this);
      else
        MAudioPluginBase::AddParameters();
    }

    std::vector<std::unique_ptr<MParameterWithGUI>> owned;
    /// A parameter in the own list, named `name`.
    MParameterWithGUI& Make(std::u16string const& name, bool automatable = true)
    {
      owned.push_back(std::make_unique<MParameterWithGUI>());
      MParameterWithGUI& p = *owned.back();
      p.Initialize(this, MStringT<4>(MStringT<60>(name.c_str())), MStringT<4>("~"), MStringT<60>());
      p.SetFlag(MParameter::HostAutomatable, automatable);
      return p;
    }
    MParameterGroup& MakeHeader(char const* name, bool sectionStart, bool container = false)
    {
      auto header = std::make_unique<MParameterGroup>();
      MParameterGroup& h = *header;
      if (container)
        h.SetGContainer(this, name, 0, 0);
      else
        h.SetG(this, name, "~", "", 0);
      if (sectionStart && container)
        h.GUIFlags = std::uint16_t(h.GUIFlags | 0x08);
      if (!sectionStart)
        h.GUIFlags = std::uint16_t(h.GUIFlags & ~0x08);
      owned.push_back(std::move(header));
      return h;
    }
    /// Registers one own parameter per name, in order, with no section.
    void Fill(std::vector<std::u16string> const& names)
    {
      for (auto const& n : names)
        Make(n);
      InitializeParameters(0);
    }
    std::string Log() { return Text(GetRootRecord().ParameterReplacementLog); }

    /// Told of every SendAutomation (the edited-change handler's call at this level) before it runs.
    std::function<void(int)> onSend;
    void SendAutomation(int index, double value) override
    {
      if (onSend)
        onSend(index);
      MAudioPluginBase::SendAutomation(index, value);
    }
  };

  struct CountingInterface : MAudioPluginNullInterface
  {
    int updates = 0;
    void UpdateParameterNames() override { ++updates; }
  };

  /// Collects alerts instead of writing them to standard error.
  struct AlertCapture
  {
    std::vector<std::string> alerts;
    MPlatform::AlertHandler previous;
    AlertCapture()
    {
      previous = MPlatform::SetAlertHandler([this](std::string_view text) { alerts.emplace_back(text); });
    }
    ~AlertCapture() { MPlatform::SetAlertHandler(previous); }
  };

  std::string Names(Plugin& plugin, bool host)
  {
    std::string out;
    for (int i = 0; i < plugin.GetAutomationCount(); ++i)
      out += (i ? "|" : "") + Text(host ? plugin.GetParameterIDForHost(i, 0) : plugin.GetParameterID(i));
    return out;
  }
}

TEST(MAudioPluginRegistry, SectionsFromGroupHeaders)
{
  Plugin plugin;
  plugin.MakeHeader("Band 1", true);
  plugin.MakeHeader("Dynamics", false);
  plugin.Make(u"Threshold");
  plugin.MakeHeader("Filter", false); // nested again: under the top section, not under "Dynamics"
  plugin.Make(u"Cutoff");
  plugin.MakeHeader("Box", false, true); // a container without the section bit keeps the section
  plugin.Make(u"Q");
  plugin.MakeHeader("Outer", true, true); // with it, the sections end
  plugin.Make(u"Mix");
  MParameterGroup& registered = plugin.MakeHeader("Band 2", true);
  registered.SetFlag(MParameter::HostHidden, false);
  plugin.Make(u"Drive").SetFlag(MParameter::HostHidden, true); // never listed
  plugin.InitializeParameters(0);
  EXPECT_EQ(Names(plugin, false), "Band 1 - Dynamics - Threshold|Band 1 - Filter - Cutoff|Band 1 - Filter - Q|Mix|"
                                  "Band 2 - Band 2");
  EXPECT_EQ(Names(plugin, true), "Threshold (Band 1 - Dynamics)|Cutoff (Band 1 - Filter)|Q (Band 1 - Filter)|Mix|"
                                 "Band 2 (Band 2)");
  EXPECT_EQ(Text(plugin.GetParameterIDForHost(0, 1)), "Band 1 - Dynamics - Threshold");
  EXPECT_EQ(Text(plugin.GetParameterIDForHost(5, 0)), "");
  EXPECT_EQ(Text(plugin.GetParameterID(-1)), "");

  // A section that already ends in "- " gets no second separator; the numbered form sets number and flag.
  Plugin other;
  other.fill = [](Plugin& p) {
    MParameterWithGUI& a = p.Make(u"Gain");
    MParameterWithGUI& b = p.Make(u"Pan");
    a.Number = 9;
    p.AddParameter(a, MStringT<60>("Out - "), 4, 0, 1);
    p.AddParameter(b, MStringT<60>("Out"), 4, -1, 0);
  };
  other.InitializeParameters(0);
  EXPECT_EQ(Names(other, false), "Out - Pan|Out - Gain");
  EXPECT_EQ(other.owned[0]->Number, 9) << "kept the larger";
  EXPECT_EQ(other.owned[1]->Number, 4);
  EXPECT_EQ(other.GetHostParameterCount(), 1) << "automatable 0 cleared the flag, -1 left it";
}

TEST(MAudioPluginRegistry, SubPluginEntriesRelayAsEachEntryAlone)
{
  // The whole list relayed at once against one AddSubPluginParameter per entry: names, order, parameters, sources
  // and the hidden flag, under sections that join with and without a separator of their own or need narrowing.
  for (MStringT<60> const& section :
       {MStringT<60>("Sub"), MStringT<60>("Mode - "), MStringT<60>(u"Caf\u00E9 \u0101"), MStringT<60>()})
    for (bool hide : {false, true})
    {
      Plugin source;
      source.Fill({u"Gain", u"Band 2 - Level", u"\u00E9t\u00E9"});
      Plugin each;
      each.SetPluginFlag(MPlugin::SubPlugin, true);
      each.fill = [&](Plugin& p) {
        for (int i = 0; i < source.GetAutomationCount(); ++i)
          p.AddSubPluginParameter(source.GetAutomation(i), section);
      };
      each.InitializeParameters(0);
      std::vector<bool> automatable;
      for (int i = 0; i < source.GetAutomationCount(); ++i)
        automatable.push_back(!hide && source.GetAutomationParameter(i)->HasFlag(MParameter::HostAutomatable));
      Plugin whole;
      whole.SetPluginFlag(MPlugin::SubPlugin, true);
      whole.fill = [&](Plugin& p) { p.AddSubPluginEntries(source, section, hide); };
      whole.InitializeParameters(0);
      ASSERT_EQ(whole.GetAutomationCount(), each.GetAutomationCount());
      EXPECT_EQ(Names(whole, false), Names(each, false));
      for (int i = 0; i < whole.GetAutomationCount(); ++i)
      {
        MAudioPluginBase::MAutomaton& a = whole.GetAutomation(i);
        MAudioPluginBase::MAutomaton& b = each.GetAutomation(i);
        EXPECT_EQ(Text(whole.GetParameterID(i)), Text(each.GetParameterID(i)));
        // Under a section the whole list keeps the source's name bytes behind its prefix; without one it copies.
        if (section.IsEmpty())
        {
          EXPECT_NE(a.Name, b.Name);
        }
        else
        {
          EXPECT_EQ(a.Name, source.GetAutomation(i).Name);
        }
        EXPECT_EQ(a.GetParameter(), b.GetParameter());
        EXPECT_EQ(a.Relay, 1);
        EXPECT_EQ(whole.GetAutomationParameter(i), source.GetAutomationParameter(i));
        EXPECT_EQ(a.GetParameter()->HasFlag(MParameter::HostAutomatable), bool(automatable[size_t(i)]));
      }
    }
}

TEST(MAudioPluginRegistry, NestedListsGiveTheJoinedNamesAndKeepThemPastTheirSources)
{
  // Two sub-plug-in levels relaying whole lists, a top list relaying the upper one: every level gives the joined
  // names and finds each by name, exactly, by a substring and by shared words, as with copied names, while holding
  // the source's bytes; the levels keep their names when the lists below them are rebuilt under other names.
  Plugin leaf;
  leaf.fill = [](Plugin& p) {
    p.AddParameter(p.Make(u"Attack"), MStringT<60>("Envelope"));
    p.AddParameter(p.Make(u"Caf\u00E9"), MStringT<60>());
    p.AddParameter(p.Make(u"Release"), MStringT<60>("Envelope"));
  };
  leaf.InitializeParameters(0);
  Plugin other;
  other.Fill({u"Depth"});
  Plugin middle;
  middle.SetPluginFlag(MPlugin::SubPlugin, true);
  middle.fill = [&](Plugin& p) {
    p.AddSubPluginEntries(leaf, MStringT<60>("Mod 1"), false);
    p.AddSubPluginEntries(other, MStringT<60>("Mod 2 - "), false);
    p.AddSubPluginEntries(leaf, MStringT<60>(u"Mod \u0101"), false);
  };
  middle.InitializeParameters(0);
  Plugin upper;
  upper.SetPluginFlag(MPlugin::SubPlugin, true);
  upper.fill = [&](Plugin& p) { p.AddSubPluginEntries(middle, MStringT<60>("Slot 3"), false); };
  upper.InitializeParameters(0);
  Plugin top;
  top.fill = [&](Plugin& p) { p.AddSubPluginEntries(upper, MStringT<60>("Grid"), false); };
  top.InitializeParameters(0);

  std::string const middleNames = "Mod 1 - Envelope - Attack|Mod 1 - Caf\u00E9|Mod 1 - Envelope - Release|"
                                  "Mod 2 - Depth|Mod a - Envelope - Attack|Mod a - Caf\u00E9|Mod a - Envelope - Release";
  auto prefixed = [](std::string const& prefix, std::string const& names)
  {
    std::string out = prefix;
    for (char c : names)
      out += c == '|' ? "|" + prefix : std::string(1, c);
    return out;
  };
  std::string const upperNames = prefixed("Slot 3 - ", middleNames);
  std::string const topNames = prefixed("Grid - ", upperNames);
  EXPECT_EQ(Names(middle, false), middleNames);
  EXPECT_EQ(Names(upper, false), upperNames);
  EXPECT_EQ(Names(top, false), topNames);
  EXPECT_EQ(Text(upper.GetParameterIDForHost(0, 0)), "Attack (Slot 3 - Mod 1 - Envelope)");
  EXPECT_EQ(upper.GetAutomation(2).Name, leaf.GetAutomation(2).Name) << "the source's bytes, not a copy";
  EXPECT_EQ(top.GetAutomation(3).Name, other.GetAutomation(0).Name);
  for (Plugin* level : {&middle, &upper, &top})
    for (int i = 0; i < level->GetAutomationCount(); ++i)
    {
      MStringT<60> const name = level->GetParameterID(i);
      EXPECT_EQ(level->GetParameterByIDIfExists(name), i) << Text(name);
      EXPECT_EQ(level->GetParameterByID(name, nullptr), i) << Text(name);
    }
  EXPECT_EQ(middle.SearchParameterIDHashMap(MStringT<60>("Mod 1 - Envelope - Attac")), nullptr);
  EXPECT_EQ(middle.SearchParameterIDHashMap(MStringT<60>("Mod 1 - Envelope - Attackk")), nullptr);
  AlertCapture alerts;
  EXPECT_EQ(upper.GetParameterByID(MStringT<60>("Mod 2 - Dep"), nullptr), 3) << "by substring";
  EXPECT_EQ(upper.GetParameterByID(MStringT<60>("Release Envelope Mod a"), nullptr), 6) << "by shared words";

  // The lists below are rebuilt with other names; the levels above still give theirs until they are rebuilt too.
  leaf.ClearParameters();
  leaf.fill = [](Plugin& p) { p.AddParameter(p.Make(u"Hold"), MStringT<60>("Envelope")); };
  leaf.InitializeParameters(0);
  middle.ClearParameters();
  middle.InitializeParameters(0);
  EXPECT_EQ(Names(upper, false), upperNames);
  EXPECT_EQ(Names(top, false), topNames);
  EXPECT_EQ(upper.GetParameterByIDIfExists(MStringT<60>("Slot 3 - Mod a - Envelope - Release")), 6);
  upper.ClearParameters();
  upper.InitializeParameters(0);
  EXPECT_EQ(Names(upper, false), "Slot 3 - Mod 1 - Envelope - Hold|Slot 3 - Mod 2 - Depth|Slot 3 - Mod a - Envelope - Hold");
}

TEST(MAudioPluginRegistry, ARefreshKeepsAListWhoseFullNamesAreSplitElsewhere)
{
  // The same entries once relayed through a level (prefix "Mod 1 - Envelope - ", bytes "Attack") and once joined
  // whole: the names are alike, so the refresh keeps the present list.
  Plugin leaf;
  leaf.Fill({u"Attack"});
  Plugin envelope;
  envelope.SetPluginFlag(MPlugin::SubPlugin, true);
  envelope.fill = [&](Plugin& p) { p.AddSubPluginEntries(leaf, MStringT<60>("Envelope"), false); };
  envelope.InitializeParameters(0);
  bool whole = false;
  Plugin host;
  host.fill = [&](Plugin& p) {
    if (whole)
      p.AddSubPluginParameter(leaf.GetAutomation(0), MStringT<60>("Mod 1 - Envelope"));
    else
      p.AddSubPluginEntries(envelope, MStringT<60>("Mod 1"), false);
  };
  host.InitializeParameters(0);
  ASSERT_NE(host.GetAutomation(0).Prefix, 0);
  MAudioPluginBase::MAutomaton const* const kept = &host.GetAutomation(0);
  whole = true;
  EXPECT_FALSE(host.RefreshParameters(0));
  EXPECT_EQ(&host.GetAutomation(0), kept);
  EXPECT_EQ(Names(host, false), "Mod 1 - Envelope - Attack");
  whole = false;
  EXPECT_FALSE(host.RefreshParameters(0));
}

TEST(MAudioPluginRegistry, OrderBindingAndTheFillingOnce)
{
  for (bool sub : {false, true})
  {
    Plugin plugin;
    Plugin source;
    CountingInterface host;
    plugin.HostInterface = &host;
    plugin.SetPluginFlag(MPlugin::SubPlugin, sub);
    MParameterWithGUI& relayedParameter = source.Make(u"Far");
    source.InitializeParameters(0);
    plugin.fill = [&](Plugin& p) {
      p.AddParameter(p.Make(u"A", false), MStringT<60>());
      p.AddParameter(p.Make(u"B"), MStringT<60>());
      p.AddParameter(p.Make(u"C", false), MStringT<60>());
      p.AddSubPluginParameter(source.GetAutomation(0), MStringT<60>("Sub"));
    };
    plugin.InitializeParameters(0);
    EXPECT_EQ(Names(plugin, false), sub ? "A|B|C|Sub - Far" : "B|Sub - Far|C|A")
        << "only a root list moves the automatable entries, in their order, to the front";
    EXPECT_EQ(plugin.GetHostParameterCount(), 2);
    for (int i = 0; i < plugin.GetAutomationCount(); ++i)
    {
      MAudioPluginBase::MAutomaton& entry = plugin.GetAutomation(i);
      EXPECT_EQ(entry.Index, i);
      EXPECT_EQ(plugin.GetAutomationParameter(i), entry.GetParameter()) << "the look-up follows the moved entries";
      EXPECT_TRUE(entry.GetParameter()->HasFlag(MParameter::SeparateChange));
      EXPECT_EQ(EventsHeard(entry, *entry.GetParameter()), entry.Relay ? 1 : 4)
          << "edited change, touch, send (a host interface exists) and start; a relay hears the first two through "
             "its source entry and never starts automation";
      if (entry.Relay)
      {
        EXPECT_EQ(entry.GetParameter()->Owner, static_cast<MParameterOwner*>(&source)) << "a relay keeps the owner";
        EXPECT_EQ(entry.GetParameter()->HostIndex, 0);
      }
      else
        EXPECT_EQ(entry.GetParameter()->HostIndex, i);
    }
    EXPECT_EQ(&relayedParameter, plugin.GetAutomationParameter(sub ? 3 : 1));

    // A filled list is not filled again; cleared, the handlers are gone with the entries.
    plugin.InitializeParameters(0);
    EXPECT_EQ(plugin.GetAutomationCount(), 4);
    plugin.ClearParameters();
    EXPECT_EQ(plugin.GetAutomationCount(), 0);
    EXPECT_EQ(Listeners(relayedParameter, MParameterAutomationSink::EditedChange), 1)
        << "only the source's own entry is left";
  }

  // Without a host interface nothing listens for re-sent automation; without registration nothing is filled.
  Plugin plain;
  plain.Fill({u"X"});
  EXPECT_EQ(EventsHeard(plain.GetAutomation(0), *plain.GetAutomation(0).GetParameter()), 3);
  Plugin disabled;
  disabled.SetBaseFlag(MAudioPluginBase::RegistrationEnabled, false);
  disabled.Fill({u"X"});
  EXPECT_EQ(disabled.GetAutomationCount(), 0);
}

TEST(MAudioPluginRegistry, RebuiltListsOfChangingSizesKeepEveryEntryBoundOnce)
{
  // Lists that grow past the storage of the one before, shrink, and grow again, with room reserved part way: every
  // entry names its parameter and is its parameter's only listener, so a cleared entry left nothing bound behind.
  Plugin plugin;
  std::vector<MParameterWithGUI*> parameters;
  for (int i = 0; i < 300; ++i)
  {
    std::string const digits = std::to_string(i);
    parameters.push_back(&plugin.Make(u"P" + std::u16string(digits.begin(), digits.end())));
  }
  int count = 0;
  plugin.fill = [&](Plugin& p) {
    for (int i = 0; i < count; ++i)
    {
      // Room reserved part way, short of the rest: the appends run through it into blocks added after it.
      if (i == count / 3)
        p.ReserveEntries(count / 3);
      p.AddParameter(*parameters[std::size_t(i)], MStringT<60>());
    }
  };
  for (int n : {1, 8, 9, 40, 300, 3, 0, 17, 300})
  {
    count = n;
    plugin.ClearParameters();
    plugin.InitializeParameters(0);
    ASSERT_EQ(plugin.GetAutomationCount(), n);
    for (int i = 0; i < 300; ++i)
    {
      MParameterWithGUI& parameter = *parameters[std::size_t(i)];
      ASSERT_EQ(Listeners(parameter, MParameterAutomationSink::EditedChange), i < n ? 1 : 0)
          << "list of " << n << ", entry " << i;
      ASSERT_EQ(Listeners(parameter, MParameterAutomationSink::Touch), i < n ? 1 : 0)
          << "list of " << n << ", entry " << i;
      if (i >= n)
        continue;
      MAudioPluginBase::MAutomaton& entry = plugin.GetAutomation(i);
      ASSERT_EQ(entry.GetParameter(), &parameter);
      ASSERT_EQ(plugin.GetAutomationParameter(i), &parameter);
      ASSERT_EQ(entry.Index, i);
      ASSERT_EQ(Text(plugin.GetParameterID(i)), "P" + std::to_string(i));
    }
  }

  // A list that relays another plug-in's parameters unbinds them when it is destroyed filled.
  Plugin source;
  source.Fill({u"Far", u"Near"});
  {
    Plugin host;
    host.fill = [&](Plugin& p) {
      for (int i = 0; i < 2; ++i)
        p.AddSubPluginParameter(source.GetAutomation(i), MStringT<60>("Sub"));
    };
    host.InitializeParameters(0);
    EXPECT_EQ(Listeners(*source.GetAutomationParameter(1), MParameterAutomationSink::EditedChange), 1)
        << "the relay rides the chain";
    EXPECT_EQ(source.GetAutomation(1).Up, &host.GetAutomation(1));
  }
  EXPECT_EQ(source.GetAutomation(1).Up, nullptr) << "the destroyed relay left the chain";
  EXPECT_EQ(Listeners(*source.GetAutomationParameter(0), MParameterAutomationSink::EditedChange), 1);
  EXPECT_EQ(Listeners(*source.GetAutomationParameter(1), MParameterAutomationSink::EditedChange), 1);
}

TEST(MAudioPluginRegistry, AnEntryHearsItsParameterWhereItsHandlerWouldHaveStood)
{
  // An entry listens through its parameter's sink place (no handler block) only when it would have been the first
  // listener; behind another listener it binds a handler, so every edit reaches the listeners in binding order.
  Plugin plugin;
  std::string heard;
  plugin.onSend = [&](int i) { heard += "s" + std::to_string(i); };
  MParameterWithGUI& early = plugin.Make(u"Early");
  MParameterWithGUI& late = plugin.Make(u"Late");
  struct Listener : MEventTarget
  {
    std::string* log;
    void OnNotify(MOnNotifyParams&) { *log += "L"; }
  };
  Listener before, after;
  before.log = after.log = &heard;
  early.OnEditedChange.Add(&before, &Listener::OnNotify);
  plugin.InitializeParameters(0);
  late.OnEditedChange.Add(&after, &Listener::OnNotify);
  auto edit = [&](MParameter& p)
  {
    heard.clear();
    p.NotifyChanged(1, 0, 0);
    return heard;
  };
  using Sink = MParameterAutomationSink;
  EXPECT_EQ(early.GetSink(Sink::EditedChange), nullptr);
  EXPECT_EQ(early.GetSink(Sink::Touch), &plugin.GetAutomation(0));
  EXPECT_EQ(late.GetSinkKinds(plugin.GetAutomation(1)),
            unsigned(Sink::EditedChange | Sink::Touch | Sink::StartAutomation));
  EXPECT_EQ(edit(early), "Ls0");
  EXPECT_EQ(edit(late), "s1L");

  // Rebuilt, the late parameter has a listener first: its new entry binds a handler behind it.
  plugin.ClearParameters();
  EXPECT_EQ(late.GetSink(Sink::EditedChange), nullptr) << "a destroyed entry empties its places";
  EXPECT_EQ(edit(late), "L");
  plugin.InitializeParameters(0);
  EXPECT_EQ(edit(late), "Ls1");
  EXPECT_EQ(Listeners(late, Sink::EditedChange), 2);
}

TEST(MAudioPluginRegistry, EditsTravelUpOneChainPerParameterThroughRebuiltLists)
{
  // Three levels, as a product nests its modules: every level hears each edit once, lowest first, with one
  // edited-change and one touch handler per parameter, however the levels' lists are rebuilt or destroyed.
  CountingInterface host;
  Plugin source;
  Plugin middle;
  auto top = std::make_unique<Plugin>();
  top->HostInterface = &host;
  middle.SetPluginFlag(MPlugin::SubPlugin, true);
  std::string heard;
  source.onSend = [&](int i) { heard += "s" + std::to_string(i); };
  middle.onSend = [&](int i) { heard += "m" + std::to_string(i); };
  top->onSend = [&](int i) { heard += "t" + std::to_string(i); };
  source.Fill({u"Far", u"Near"});
  MParameterWithGUI& own = middle.Make(u"Own");
  middle.fill = [&](Plugin& p) {
    p.AddParameter(own, MStringT<60>());
    for (int i = 0; i < source.GetAutomationCount(); ++i)
      p.AddSubPluginParameter(source.GetAutomation(i), MStringT<60>("Sub"));
  };
  top->fill = [&](Plugin& p) {
    for (int i = 0; i < middle.GetAutomationCount(); ++i)
      p.AddSubPluginParameter(middle.GetAutomation(i), MStringT<60>("Mid"));
  };
  middle.InitializeParameters(0);
  top->InitializeParameters(0);
  ASSERT_EQ(Names(*top, false), "Mid - Own|Mid - Sub - Far|Mid - Sub - Near");
  MParameter& near = *source.GetAutomationParameter(1);

  auto edit = [&] {
    heard.clear();
    near.NotifyChanged(1, 0, 0);
    return heard;
  };
  auto handlers = [&]
  {
    return Listeners(near, MParameterAutomationSink::EditedChange) * 10 +
           Listeners(near, MParameterAutomationSink::Touch);
  };

  struct Step
  {
    char const* what;
    std::function<void()> change;
    char const* heard;
    int handlers;
  };
  std::vector<Step> const steps = {
      {"built", [] {}, "s1m2t2", 11},
      {"top refreshed alike", [&] { EXPECT_FALSE(top->RefreshParameters(0)); }, "s1m2t2", 11},
      // The top keeps its list and listens itself until it is rebuilt; the middle rejoins the chain.
      {"middle rebuilt", [&] { middle.ClearParameters(); middle.InitializeParameters(0); }, "s1m2t2", 22},
      {"top refreshed alike after it", [&] { EXPECT_FALSE(top->RefreshParameters(0)); }, "s1m2t2", 22},
      {"top rebuilt", [&] { top->ClearParameters(); top->InitializeParameters(0); }, "s1m2t2", 11},
      {"middle refreshed alike", [&] { EXPECT_FALSE(middle.RefreshParameters(0)); }, "s1m2t2", 11},
      {"middle refreshed with one entry fewer",
       [&] {
         middle.fill = [&](Plugin& p) { p.AddSubPluginParameter(source.GetAutomation(1), MStringT<60>("Sub")); };
         EXPECT_TRUE(middle.RefreshParameters(0));
       },
       "s1m0t2", 22},
      {"top refreshed to the new list", [&] { EXPECT_TRUE(top->RefreshParameters(0)); }, "s1m0t0", 11},
      {"top destroyed", [&] { top.reset(); }, "s1m0", 11},
  };
  // A relay that keeps its source reads the parameter through it: every level's entry names its own list's
  // parameter, whether it rides the chain or listens itself after its source went.
  auto parametersAgree = [&](Plugin* level)
  {
    for (int i = 0; level && i < level->GetAutomationCount(); ++i)
      if (level->GetAutomation(i).GetParameter() != level->GetAutomationParameter(i))
        return false;
    return true;
  };
  for (Step const& step : steps)
  {
    step.change();
    EXPECT_EQ(edit(), step.heard) << step.what;
    EXPECT_EQ(handlers(), step.handlers) << step.what << ": edited-change handlers × 10 + touch handlers";
    for (Plugin* level : {&source, &middle, top.get()})
      EXPECT_TRUE(parametersAgree(level)) << step.what;
  }

  // A level whose call fails ends only its own level's work; one that rebuilds its own list during the call stops
  // the walk without reading its destroyed entry, and the next edit finds every level again.
  middle.onSend = [&](int) { throw MException(MStringT<60>("test"), MStringT<60>("refused"), 1); };
  EXPECT_EQ(edit(), "s1");
  middle.onSend = [&](int i) {
    heard += "m" + std::to_string(i);
    middle.ClearParameters();
    middle.InitializeParameters(0);
  };
  EXPECT_EQ(edit(), "s1m0");
  middle.onSend = [&](int i) { heard += "m" + std::to_string(i); };
  EXPECT_EQ(edit(), "s1m0");
  EXPECT_EQ(handlers(), 11);
}

TEST(MAudioPluginRegistry, AHostEntryKeepsItsParameterWhenTheLevelBelowDropsItsRelay)
{
  // A relay reaches its parameter through its source entry. When the middle level is rebuilt without the relay of
  // "Far", the top's entry for it loses its source and must go on hearing "Far", not whatever the middle's new list
  // holds at the old relay's place.
  Plugin source;
  Plugin middle;
  Plugin top;
  middle.SetPluginFlag(MPlugin::SubPlugin, true);
  std::string heard;
  top.onSend = [&](int i) { heard += "t" + std::to_string(i); };
  source.Fill({u"Far", u"Near"});
  middle.fill = [&](Plugin& p) {
    for (int i = 0; i < source.GetAutomationCount(); ++i)
      p.AddSubPluginParameter(source.GetAutomation(i), MStringT<60>("Sub"));
  };
  top.fill = [&](Plugin& p) {
    for (int i = 0; i < middle.GetAutomationCount(); ++i)
      p.AddSubPluginParameter(middle.GetAutomation(i), MStringT<60>("Mid"));
  };
  middle.InitializeParameters(0);
  top.InitializeParameters(0);
  MParameter& far = *source.GetAutomationParameter(0);
  MParameter& near = *source.GetAutomationParameter(1);
  auto edit = [&](MParameter& p) {
    heard.clear();
    p.NotifyChanged(1, 0, 0);
    return heard;
  };
  ASSERT_EQ(edit(far), "t0");
  middle.fill = [&](Plugin& p) { p.AddSubPluginParameter(source.GetAutomation(1), MStringT<60>("Sub")); };
  EXPECT_TRUE(middle.RefreshParameters(0));
  ASSERT_EQ(Names(top, false), "Mid - Sub - Far|Mid - Sub - Near");
  EXPECT_EQ(top.GetAutomation(0).GetParameter(), &far);
  EXPECT_EQ(top.GetAutomation(0).GetDown(), nullptr);
  EXPECT_EQ(top.GetAutomation(1).GetParameter(), &near);
  EXPECT_EQ(edit(far), "t0");
  EXPECT_EQ(edit(near), "t1");
  EXPECT_EQ(Listeners(far, MParameterAutomationSink::EditedChange), 2) << "the source's own entry and the top's";
}

TEST(MAudioPluginRegistry, AFillThatFailsAfterRelayingLeavesNoLinkToItsSources)
{
  // The relayed entries of a failed fill were never bound: destroyed after their source plug-in is gone, they must
  // not reach back into it (the sanitizer build reads freed memory otherwise).
  auto source = std::make_unique<Plugin>();
  source->Fill({u"Far", u"Near"});
  Plugin host;
  host.fill = [&](Plugin& p) {
    for (int i = 0; i < 2; ++i)
      p.AddSubPluginParameter(source->GetAutomation(i), MStringT<60>("Sub"));
    throw MException(MStringT<60>("test"), MStringT<60>("refused"), 1);
  };
  EXPECT_THROW(host.InitializeParameters(0), MException);
  EXPECT_EQ(source->GetAutomation(0).Up, nullptr);
  MParameter& far = *source->GetAutomationParameter(0);
  EXPECT_EQ(Listeners(far, MParameterAutomationSink::EditedChange), 1);
  source.reset();
  host.ClearParameters();
  EXPECT_EQ(host.GetAutomationCount(), 0);
}

TEST(MAudioPluginRegistry, NamesHashAgainstPython)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  std::vector<std::u16string> hostNames = {u"Band 1 - Dynamics - Threshold", u"G\u00e4in", u"\u03a9mega \u0151",
                                           u"Out"};
  auto make = [&](char16_t const* hidden) {
    auto plugin = std::make_unique<Plugin>();
    for (auto const& n : hostNames)
      plugin->Make(n);
    plugin->Make(hidden, false);
    plugin->InitializeParameters(0);
    return plugin;
  };
  CountingInterface host;
  auto plugin = make(u"Hidden");
  EXPECT_EQ(Text(plugin->GetParameterNamesHash()), "") << "no host interface";
  plugin->HostInterface = &host;
  std::string hash = Text(plugin->GetParameterNamesHash());

  std::string input;
  for (auto const& n : hostNames)
  {
    for (char16_t c : n)
      input += std::to_string(int(c)) + " ";
    input += "\n";
  }
  MPythonOracle oracle = MPythonOracle::Inline(
      "import sys, hashlib, unicodedata\n"
      "data = b''\n"
      "for line in sys.stdin.read().split('\\n'):\n"
      "    for code in map(int, line.split()):\n"
      "        if code >= 256:\n"
      "            code = ord(unicodedata.normalize('NFD', chr(code))[0])\n"
      "        data += bytes([code & 0xFF])\n"
      "print(hashlib.md5(data).hexdigest().upper(), end='')\n");
  ASSERT_TRUE(oracle.Input(input).Run()) << oracle.Error();
  EXPECT_EQ(hash, oracle.Output());
  EXPECT_EQ(hash.size(), 32u);

  auto changedBeyond = make(u"Other hidden");
  changedBeyond->HostInterface = &host;
  EXPECT_EQ(Text(changedBeyond->GetParameterNamesHash()), hash) << "entries beyond the host count do not count";
  changedBeyond->SetPluginFlag(MPlugin::SubPlugin, true);
  EXPECT_EQ(Text(changedBeyond->GetParameterNamesHash()), "") << "a sub-plug-in reports no names";

  // UpdateParameterNames tells the host only when forced or when the names changed.
  Plugin reported;
  reported.HostInterface = &host;
  reported.Make(u"One");
  reported.InitializePlugin();
  reported.UpdateParameterNames(0);
  EXPECT_EQ(host.updates, 0);
  reported.UpdateParameterNames(1);
  EXPECT_EQ(host.updates, 1);
  reported.owned[0]->Name = MStringT<4>("Two");
  reported.ClearParameters();
  reported.InitializeParameters(1);
  reported.UpdateParameterNames(0);
  reported.UpdateParameterNames(0);
  EXPECT_EQ(host.updates, 2);
  EXPECT_EQ(Text(reported.GetStoredParameterNamesHash()), Text(reported.GetParameterNamesHash()));
}

TEST(MAudioPluginRegistry, NameMapHashAgainstPython)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  std::vector<std::string> texts = {"a", "", "A", "Band 1 - Gain", "BAND 1 - gain", std::string("\xe9t\xe9"),
                                    std::string("\x80\xff")};
  std::string input;
  for (auto const& t : texts)
  {
    for (unsigned char c : t)
      input += std::to_string(int(c)) + " ";
    input += "\n";
  }
  MPythonOracle oracle = MPythonOracle::Inline(
      "import sys\n"
      "for line in sys.stdin.read().split('\\n')[:-1]:\n"
      "    b = [int(x) for x in line.split()]\n"
      "    h = 0\n"
      "    for c in b:\n"
      "        c = c + 32 if 65 <= c <= 90 else c\n"
      "        c = (c - 256) & 0xFFFF if c >= 128 else c\n"
      "        h = (h + c) & 0xFFFFFFFF; h = (h + (h << 10)) & 0xFFFFFFFF; h ^= h >> 6\n"
      "    if b: h = (h + (h << 3)) & 0xFFFFFFFF\n"
      "    h ^= h >> 11; h = (h + (h << 15)) & 0xFFFFFFFF\n"
      "    print('%08X' % h)\n");
  ASSERT_TRUE(oracle.Input(input).Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  for (auto const& t : texts)
  {
    std::string expected;
    lines >> expected;
    char ours[16];
    std::snprintf(ours, sizeof ours, "%08X", MAudioPluginBase::HashParameterID(t.data(), int(t.size())));
    EXPECT_EQ(ours, expected) << t;
  }
  EXPECT_EQ(MAudioPluginBase::HashParameterID("a", 1), 0xCA2E9442u);
}

TEST(MAudioPluginRegistry, LookupsByParameterAndExactName)
{
  AlertCapture capture;
  Plugin plugin;
  plugin.Fill({u"Band 1 Mix", u"Band 1 - Gain", u"Gain"});
  MParameterWithGUI stranger;
  EXPECT_EQ(plugin.GetParameterIndex(*plugin.owned[1]), 1);
  EXPECT_EQ(plugin.GetParameterIndex(stranger), -1);
  EXPECT_EQ(plugin.SearchParameterIDHashMap(MStringT<60>("Gain")), nullptr) << "the map is built by name look-ups";

  EXPECT_EQ(plugin.GetParameterByIDIfExists(MStringT<60>("Gain")), 2);
  EXPECT_EQ(plugin.GetParameterByIDIfExists(MStringT<60>()), 0) << "no search for an empty name";
  EXPECT_TRUE(capture.alerts.empty());
  EXPECT_EQ(plugin.GetParameterByIDIfExists(MStringT<60>("gain")), -1) << "exact case";
  EXPECT_EQ(plugin.GetParameterByIDIfExists(MStringT<60>("Mix")), 0) << "found as \"Band 1 Mix\" after the alert";
  ASSERT_EQ(capture.alerts.size(), 2u);
  EXPECT_EQ(capture.alerts[0], "Parameter doesn't exist! Module 'TestModule', parameter 'gain'");

  // Exact hits never touch the replacement log.
  EXPECT_EQ(plugin.GetParameterByID(MStringT<60>("Band 1 - Gain"), nullptr), 1);
  EXPECT_EQ(plugin.Log(), "");
}

TEST(MAudioPluginRegistry, EveryNameOfALargeListIsFoundAtItsEntry)
{
  // Names as a host of many modules lists them: long shared prefixes, and some that differ only in case or in
  // their last byte. A repeated name finds its first entry.
  AlertCapture capture;
  Plugin plugin;
  std::vector<std::u16string> names;
  for (int i = 0; i < 3000; ++i)
  {
    char ascii[64];
    std::snprintf(ascii, sizeof ascii, "Wet - Mode %c - Grid - Module %c - Parameter %d", 'A' + i % 16,
                  'a' + (i / 16) % 26, i / 416);
    std::u16string name;
    for (char const* p = ascii; *p; ++p)
      name.push_back(char16_t(*p));
    names.push_back(name);
  }
  names.push_back(u"Wet - Mode A - Grid - Module a - PARAMETER 0");
  names.push_back(u"Wet - Mode A - Grid - Module a - Parameter 0"); // the first entry's name again
  plugin.Fill(names);
  int found = 0;
  for (int i = 0; i < 3000; ++i)
    found += plugin.GetParameterByIDIfExists(MStringT<60>(names[i].c_str())) == i;
  EXPECT_EQ(found, 3000);
  EXPECT_EQ(plugin.GetParameterByIDIfExists(MStringT<60>("Wet - Mode A - Grid - Module a - PARAMETER 0")), 3000);
  EXPECT_EQ(plugin.GetParameterByIDIfExists(MStringT<60>("Wet - Mode A - Grid - Module a - Parameter 0")), 0)
      << "a repeated name finds its first entry";
  EXPECT_EQ(plugin.SearchParameterIDHashMap(MStringT<60>("Wet - Mode A - Grid - Module a - Parameter")), nullptr);
  EXPECT_EQ(plugin.SearchParameterIDHashMap(MStringT<60>("Wet - Mode A - Grid - Module a - Parameter 00")), nullptr);
  EXPECT_TRUE(capture.alerts.empty());
}

TEST(MAudioPluginRegistry, ANameSplitAnywhereBetweenPrefixAndBytesFindsItsFirstEntry)
{
  // "Grid - Mod 1 - Gain" three times: relayed as "Grid - " + "Mod 1 - Gain", as "Grid - Mod 1 - " + "Gain", and
  // an own entry joined whole, in every order of the three. Searches walk a group before indexing it: the first
  // entry is found either way, however often the name is searched, and near names are not.
  Plugin leaf;
  leaf.Fill({u"Gain", u"Mix"});
  Plugin joined;
  joined.SetPluginFlag(MPlugin::SubPlugin, true);
  joined.fill = [&](Plugin& p) { p.AddSubPluginParameter(leaf.GetAutomation(0), MStringT<60>("Mod 1")); };
  joined.InitializeParameters(0);
  Plugin viewed;
  viewed.SetPluginFlag(MPlugin::SubPlugin, true);
  viewed.fill = [&](Plugin& p) { p.AddSubPluginEntries(leaf, MStringT<60>("Mod 1"), false); };
  viewed.InitializeParameters(0);
  MParameterWithGUI& own = leaf.Make(u"Gain");
  int const orders[][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (auto const& order : orders)
  {
    Plugin host;
    host.SetPluginFlag(MPlugin::SubPlugin, true);
    host.fill = [&](Plugin& p) {
      for (int form : order)
        if (form == 0)
          p.AddSubPluginEntries(joined, MStringT<60>("Grid"), false);
        else if (form == 1)
          p.AddSubPluginEntries(viewed, MStringT<60>("Grid"), false);
        else
          p.AddParameter(own, MStringT<60>("Grid - Mod 1"));
    };
    host.InitializeParameters(0);
    ASSERT_EQ(host.GetAutomationCount(), 4);
    auto firstNamed = [&](char const* name)
    {
      for (int i = 0; i < host.GetAutomationCount(); ++i)
        if (Text(host.GetParameterID(i)) == name)
          return i;
      return -1;
    };
    int const gain = firstNamed("Grid - Mod 1 - Gain");
    int const mix = firstNamed("Grid - Mod 1 - Mix");
    ASSERT_GE(mix, 0);
    std::string const what = std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]);
    // More rounds than a group is walked before its slots are made.
    for (int round = 0; round < 10; ++round)
    {
      EXPECT_EQ(host.GetParameterByIDIfExists(MStringT<60>("Grid - Mod 1 - Gain")), gain) << what << " " << round;
      EXPECT_EQ(host.GetParameterByIDIfExists(MStringT<60>("Grid - Mod 1 - Mix")), mix) << what << " " << round;
      for (char const* near : {"Grid - Mod 1 - ", "Grid - Mod 1 - Gai", "Grid - Mod 1 - Gains", "Grid - ", "Gain"})
        EXPECT_EQ(host.SearchParameterIDHashMap(MStringT<60>(near)), nullptr) << what << " " << near;
    }
  }
}

TEST(MAudioPluginRegistry, TranslationOfOlderNames)
{
  struct Case
  {
    char const* name;
    char const* resolved; // null: not found
    bool logged;
    bool similarity;
  };
  Case const cases[] = {
      {"Gain", "Band 1 - Gain", true, false},
      {"Gain Band 2", "Band 2 - Gain", true, true},
      {"Gain X", "Band 1 - Gain", true, true},
      {"Modulators - LFO 12 - Range", "Modulators - Mod 12 - Parameter 1 Range", true, false},
      {"LFO 3 - Value", "Modulators - Mod 3 - Parameter 1 Value", true, false},
      {"MIDI controllers - Controller 5 - Value", "MIDI controllers - 5 - Value", true, false},
      {"MIDI note controllers - Note controller 7 - Note", "MIDI note controllers - 7 - Note", true, false},
      {"Output Gain (Left)", "Output Left Gain", true, false},
      {"MultiParameter 2 Value", "MultiParameters - Param 2 Value", true, false},
      {"MultiParameters - Param 4 - Range", "MultiParameters - Param 4 - Parameter 1 Range", true, false},
      {"Equalizer band 1 - Freq", "EQ 1 - Freq", true, false},
      {"Env - velocity MAX", "Env - Enable", true, false},
      {"Region selection - Start", "Legato - Start", false, false},
      {"Band 1 - Drive", "Drive", true, false},
      {"Qqq", nullptr, false, false},
  };
  AlertCapture capture;
  Plugin plugin;
  plugin.Fill({u"Band 1 - Gain", u"Band 2 - Gain", u"Modulators - Mod 12 - Parameter 1 Range",
               u"Modulators - Mod 3 - Parameter 1 Value", u"MIDI controllers - 5 - Value",
               u"MIDI note controllers - 7 - Note", u"Output Left Gain", u"MultiParameters - Param 2 Value",
               u"MultiParameters - Param 4 - Parameter 1 Range", u"EQ 1 - Freq", u"Env - Enable", u"Legato - Start",
               u"Drive"});
  for (Case const& c : cases)
  {
    plugin.GetRootRecord().ParameterReplacementLog = MStringT<60>();
    MStringT<60> resolved("untouched");
    int index = plugin.GetParameterByID(MStringT<60>(c.name), &resolved);
    if (!c.resolved)
    {
      EXPECT_EQ(index, -1) << c.name << ": no common word resolves to nothing";
      EXPECT_EQ(plugin.Log(), "") << c.name;
      continue;
    }
    ASSERT_GE(index, 0) << c.name;
    EXPECT_EQ(Text(plugin.GetParameterID(index)), c.resolved) << c.name;
    std::string line = std::string(c.name) + "   >>>>   " + c.resolved + (c.similarity ? "   (similarity!)" : "") + "\n";
    EXPECT_EQ(plugin.Log(), c.logged ? line : "") << c.name;
    EXPECT_EQ(Text(resolved), c.logged ? c.resolved : "untouched") << c.name;
  }
}

TEST(MAudioPluginRegistry, SimilarityFollowsTheListThroughSetChanges)
{
  // Word lists are kept by full name across lists: each step's answers are those of a plug-in that never saw the
  // lists before it. The lists keep their count where names swap words, so only the names tell them apart, and a
  // run of lists of new names outgrows the kept words more than once.
  std::vector<std::vector<std::u16string>> lists = {
      {u"Band 1 - Gain", u"Band 2 - Drive", u"Output Level"},
      {u"Band 2 - Gain", u"Band 1 - Drive", u"Output Level"},
      {u"Band 1 - Gain", u"Band 2 - Drive", u"Output Level"},
      {u"Band 1 - Gain", u"Band 2 - Drive", u"Output Level", u"Input Level (Band 2)"},
      {u"Band 2 - Gain", u"Band 1 - Drive", u"Output Level"},
  };
  for (int i = 0; i < 400; ++i)
  {
    std::string const digits = std::to_string(i);
    std::u16string const n(digits.begin(), digits.end());
    lists.push_back({u"Band " + n + u" - Gain", u"Drive " + n, u"Level"});
  }
  lists.push_back(lists[1]);
  lists.push_back(lists[3]);
  char const* const queries[] = {"Gain Band 2", "Drive Band 1", "Level Input", "Band 7", "Drive 399", "Gain"};
  AlertCapture capture;
  Plugin plugin;
  std::vector<std::u16string> const* current = &lists[0];
  plugin.fill = [&](Plugin& p) {
    for (std::u16string const& name : *current)
      p.AddParameter(p.Make(name), MStringT<60>());
  };
  for (std::size_t step = 0; step < lists.size(); ++step)
  {
    current = &lists[step];
    plugin.ClearParameters();
    plugin.InitializeParameters(0);
    // A list registered alike keeps its words.
    if (step % 2)
      plugin.RefreshParameters(0);
    Plugin fresh;
    fresh.Fill(lists[step]);
    for (char const* query : queries)
    {
      int const expected = fresh.GetParameterByID(MStringT<60>(query), nullptr);
      ASSERT_EQ(plugin.GetParameterByID(MStringT<60>(query), nullptr), expected) << step << " " << query;
    }
  }
}

TEST(MAudioPluginRegistry, HostileNamesAndAnEmptyList)
{
  AlertCapture capture;
  Plugin empty;
  empty.Fill({});
  EXPECT_EQ(empty.GetParameterByID(MStringT<60>("Gain"), nullptr), -1);
  EXPECT_EQ(capture.alerts.size(), 2u) << "the name as given and as rewritten";
  EXPECT_EQ(empty.Log(), "");

  // Brackets anywhere, unbalanced or nested: every edit stays inside the text and the loop ends.
  Plugin plugin;
  plugin.Fill({u"Alpha Beta", u"Gamma"});
  char const* hostile[] = {"(", ")", "()", "(Left)", "x(Left)", "((((", ")(", "((a)", "(a)(b)(c)", "A (", "LFO ",
                           "LFO 123456789012", "Modulators - LFO -", "MultiParameters - Param ", "MultiParameter ",
                           "Band 1 - ", "MIDI controllers - Controller "};
  for (char const* name : hostile)
  {
    int index = plugin.GetParameterByID(MStringT<60>(name), nullptr);
    EXPECT_GE(index, -1) << name;
    EXPECT_LT(index, 2) << name;
  }
  std::string long_(5000, '(');
  long_ += std::string(5000, ')');
  EXPECT_LT(plugin.GetParameterByID(MStringT<60>(long_.c_str()), nullptr), 2);
}

TEST(MAudioPluginRegistry, AFailedInterningAppendsNothing)
{
  Plugin plugin;
  std::u16string huge(9000, u'x');
  plugin.fill = [&](Plugin& p) {
    p.AddParameter(p.Make(u"Before"), MStringT<60>());
    EXPECT_THROW(p.AddParameter(p.Make(huge), MStringT<60>()), MException);
    p.AddParameter(p.Make(u"After"), MStringT<60>());
  };
  plugin.InitializeParameters(0);
  EXPECT_EQ(Names(plugin, false), "Before|After");
  AlertCapture capture;
  EXPECT_EQ(plugin.GetParameterByID(MStringT<60>("After"), nullptr), 1);
}

TEST(MAudioPluginRegistry, RelayedNamesKeepTheSetsBoundAndTheirEmptyFormAtEveryLevel)
{
  // A leaf name of 8,000 bytes relays under "Mod" (8,006 bytes joined) and then under sections that bring the joined
  // name to 8,192 bytes (refused: the set stores at most 8,191) or one below; an empty name relays as the bare
  // section. The bounds a level keeps must carry what the level below added.
  struct Case
  {
    int section; // bytes of the upper section, " - " included
    bool refused;
  };
  Case const cases[] = {{3 + 183, true}, {3 + 182, false}, {3 + 1, false}};
  for (bool withEmpty : {false, true})
    for (Case const& c : cases)
    {
      Plugin leaf;
      std::vector<std::u16string> names{std::u16string(8000, u'x'), u"Gain"};
      if (withEmpty)
        names.push_back(u"");
      leaf.Fill(names);
      Plugin middle;
      middle.SetPluginFlag(MPlugin::SubPlugin, true);
      middle.fill = [&](Plugin& p) { p.AddSubPluginEntries(leaf, MStringT<60>("Mod"), false); };
      middle.InitializeParameters(0);
      ASSERT_EQ(middle.GetAutomationCount(), int(names.size()));
      EXPECT_EQ(middle.GetParameterID(0).GetLength(), 8006);
      if (withEmpty)
      {
        EXPECT_EQ(Text(middle.GetParameterID(2)), "Mod");
      }
      std::string const section(std::size_t(c.section - 3), 's');
      Plugin upper;
      upper.SetPluginFlag(MPlugin::SubPlugin, true);
      bool threw = false;
      upper.fill = [&](Plugin& p) {
        try
        {
          p.AddSubPluginEntries(middle, MStringT<60>(section.c_str()), false);
        }
        catch (MException const&)
        {
          threw = true;
        }
      };
      upper.InitializeParameters(0);
      std::string const what = std::to_string(c.section) + (withEmpty ? " with an empty name" : "");
      EXPECT_EQ(threw, c.refused) << what;
      if (c.refused)
        continue;
      ASSERT_EQ(upper.GetAutomationCount(), int(names.size())) << what;
      EXPECT_EQ(upper.GetParameterID(0).GetLength(), c.section + 8006) << what;
      EXPECT_EQ(Text(upper.GetParameterID(1)), section + " - Mod - Gain") << what;
      if (withEmpty)
      {
        EXPECT_EQ(Text(upper.GetParameterID(2)), section + " - Mod") << what;
      }
      // One level more: the long name now refuses any section.
      Plugin top;
      bool topThrew = false;
      top.fill = [&](Plugin& p) {
        try
        {
          p.AddSubPluginEntries(upper, MStringT<60>(std::string(std::size_t(8192 - 3 - 8006 - c.section), 't').c_str()),
                                false);
        }
        catch (MException const&)
        {
          topThrew = true;
        }
      };
      if (8192 - 3 - 8006 - c.section > 0)
      {
        top.InitializeParameters(0);
        EXPECT_TRUE(topThrew) << what;
      }
    }
}

TEST(MAudioPluginRegistry, BusNames)
{
  struct Case
  {
    int inputs;
    int outputs;
    char const* expected;
  };
  Case const cases[] = {
      {1, 1, "In|Out"},
      {2, 1, "In Sidechain|Out"},
      {3, 2, "In 1 In 2 In 3|Out 1 Out 2"},
      {0, 0, "|Out"},
  };
  for (Case const& c : cases)
  {
    Plugin plugin;
    plugin.InputBuses = c.inputs;
    plugin.OutputBuses = c.outputs;
    std::string text;
    for (int b = 0; b < c.inputs; ++b)
      text += (b ? " " : "") + Text(plugin.GetInputBusName(b));
    text += "|";
    for (int b = 0; b < (c.outputs > 0 ? c.outputs : 1); ++b)
      text += (b ? " " : "") + Text(plugin.GetOutputBusName(b));
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(plugin.GetCurrentOutputBusCount(), c.outputs);
  }
}
