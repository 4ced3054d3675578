// The parameter base: construction, names and sections, registration's identifier rules, the editor link through a
// control's tags, and how NotifyChanged moves an edit to the processing value. Also the on/off and group kinds.

#include "gui/MControl.h"
#include "gui/MSystemEventParams.h"
#include "gui/editors/MPresetManager.h"
#include "kernel/system/MException.h"
#include "parameters/MInitializationPass.h"
#include "parameters/MParameterBool.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace MParameterTesting;

namespace
{
  /// The base as a continuous parameter with an edited value of its own, to watch NotifyChanged.
  struct PlainParameter : MParameterWithGUI
  {
    // The starting values differ so that a copy can be seen: processed begins at -1, outside the
    // 0..1 ratios, and becomes 0.25 once NotifyChanged copies the edited value.
    double edited = 0.25;
    double processed = -1.0;
    int processingCalls = 0;

    // NotifyChanged takes the ratio it copies from this override.
    double GetParameterEdited() const override { return edited; }
    // Records the ratio and then hands it to the base, which runs OnProcessingChange and marks the
    // owner. Without the base call, the tests that watch listeners or the plug-in's changed mark
    // through this type would see nothing.
    void SetParameterProcessing(double ratio) override
    {
      processed = ratio;
      ++processingCalls;
      MParameterWithGUI::SetParameterProcessing(ratio);
    }
  };

  /// A control that counts its refreshes.
  struct CountingControl : MControl
  {
    int actualised = 0;
    // Counts first and then lets the control do its own refresh, so the counter adds to the normal
    // behaviour and does not replace it.
    void OnPerformActualise(MOnNotifyParams& params) override
    {
      ++actualised;
      MControl::OnPerformActualise(params);
    }
  };

  // The global event processor is shared by the tests of one process, so it is drained at both
  // ends of a test. Tests declare the guard as their first local; it is then destroyed last, after
  // the parameters, controls and listeners that might still have left calls in the queue.
  struct GlobalQueueGuard
  {
    GlobalQueueGuard() { DrainGlobal(); }
    ~GlobalQueueGuard() { DrainGlobal(); }
  };

  // Edge ratios for the switches: NaN fails every ordered comparison, and the infinities lie
  // beyond either end of 0..1.
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double Inf = std::numeric_limits<double>::infinity();
}

TEST(MParameter, NewParameterHasTheConstructionDefaults)
{
  MParameterWithGUI p;
  // The mask keeps the low 25 bits, so the bits above them are not compared here.
  EXPECT_EQ(p.Flags & 0x01FFFFFFu, 0x4F85D8u);
  EXPECT_EQ(p.GUIFlags, 0x5E);
  EXPECT_EQ(p.GetParameterType(), 1);
  EXPECT_EQ(p.GetParameterDefaultValue(), 0.5);
  EXPECT_EQ(p.GetParameterValueCount(), 0);
  EXPECT_EQ(p.GetValueVisualised(), 1.7e308);
  EXPECT_EQ(p.GetValue(), nullptr);
  EXPECT_EQ(p.Owner, nullptr);
  EXPECT_EQ(p.HostIndex, 0);
  EXPECT_TRUE(p.ID.IsEmpty());
  EXPECT_EQ(p.DisplayKind, 0);
  EXPECT_EQ(p.PresentationInt, 100);
  EXPECT_FALSE(p.SetGain(2.0));
  EXPECT_FALSE(p.HasParameterIDForHost());
  EXPECT_EQ(Text(p.GetParameterValueText()), "");
  // A decimal comma is read like a point, and parsing works although the base shows an empty text
  // for its own value.
  EXPECT_DOUBLE_EQ(p.ParseParameterValueText(MStringT<60>("0,75")), 0.75);
  // The named bits are the ones the initial word carries.
  std::uint32_t initial = MParameter::HostVisible | MParameter::HostAutomatable | MParameter::MarkOwnerChanged |
                          MParameter::EditorEnabled | MParameter::Storable | MParameter::StoredInPresets |
                          MParameter::BindEditorTouch | MParameter::BindEditorChange |
                          MParameter::ResendAutomation | MParameter::GroupPresetMode | 0x80 | 0x100;
  // Compares the whole word, so a default bit that is added or dropped without changing the list
  // above fails here.
  EXPECT_EQ(initial, MParameter::InitialFlags);
}

TEST(MParameter, AppendSectionNameCases)
{
  // A case holds the two parts to join and the result. When both parts have text they are joined
  // by " - ", unless the section already ends with exactly that; when one part is empty the other
  // is returned alone.
  struct Case
  {
    char const* section;
    char const* name;
    char const* expected;
  };
  // The later rows are near misses of the separator. "Band -" lacks the last space, so it still
  // gets a full " - " and becomes "Band - - Gain".
  Case const cases[] = {
    {"", "Gain", "Gain"},
    {"Band 1", "", "Band 1"},
    {"", "", ""},
    {"Band 1", "Gain", "Band 1 - Gain"},
    {"Region selection - ", "Threshold", "Region selection - Threshold"},
    {"MultiParameters - ", "Mix", "MultiParameters - Mix"},
    {"Band ", "Gain", "Band  - Gain"},   // a space without a hyphen before it
    {"Band -", "Gain", "Band - - Gain"}, // a hyphen without a space after it
    {"Band - -", "Gain", "Band - - - Gain"},
    {"Band  -", "Gain", "Band  - - Gain"}, // a space and a hyphen: two hyphens between section and name
    {"-", "Gain", "- - Gain"},
  };
  for (Case const& c : cases)
    EXPECT_EQ(Text(MParameter::AppendSectionName(MStringT<60>(c.section), MStringT<60>(c.name))), c.expected)
      << c.section << "|" << c.name;
}

TEST(MParameter, SectionsAndHostNames)
{
  MParameterWithGUI p;
  // The null owner skips registration, which is enough here because names do not depend on a
  // plug-in.
  p.Initialize(nullptr, "Gain", "G", MStringT<60>());
  EXPECT_EQ(Text(p.GetParameterName(1)), "Gain");
  p.InsertSectionName(MStringT<60>("Band 1"));
  EXPECT_EQ(Text(p.GetParameterName(0)), "Band 1 - Gain");
  // Without HostNameWithoutSection the host gets the sectioned name.
  EXPECT_EQ(Text(p.GetParameterName(1)), "Band 1 - Gain");
  // A new section goes in front of those already there, so nested sections are inserted from the
  // innermost outwards: "Band 1" first and "Split" second gives "Split - Band 1 - Gain".
  p.InsertSectionName(MStringT<60>("Split"));
  EXPECT_EQ(Text(p.GetParameterName(0)), "Split - Band 1 - Gain");
  // BaseName keeps the name as it was before any section, and this is the text the host gets once
  // the flag below is set.
  EXPECT_EQ(Text(MStringT<60>(p.BaseName)), "Gain");
  // The flag changes only the host's form, argument 1; form 0 keeps both sections.
  p.SetFlag(MParameter::HostNameWithoutSection, true);
  EXPECT_EQ(Text(p.GetParameterName(1)), "Gain");
  EXPECT_EQ(Text(p.GetParameterName(0)), "Split - Band 1 - Gain");
  // The base class has no name at all.
  EXPECT_EQ(Text(p.MParameter::GetParameterName(0)), "");
}

TEST(MParameter, InitializeIdentifierRules)
{
  // Each row gives the name and identifier passed in, then what the parameter should hold. "~"
  // keeps the identifier it had, and an empty identifier falls back to the name. An empty name
  // with a real identifier leaves both old values, but with "~" the empty name is stored.
  IdentifierCase const cases[] = {
    {"Mix", "~", "Mix", "OldID", false}, // the identifier is not touched (empty on a new parameter)
    {"Mix", "DryWet", "Mix", "DryWet", true},
    {"Mix", "", "Mix", "Mix", true},
    {"", "DryWet", "Old", "OldID", true},
    {"", "~", "", "OldID", false},
    {"~", "~", "~", "OldID", false},
  };
  for (IdentifierCase const& c : cases)
  {
    // A new plug-in for each row makes the count of 1 and the index 0 below exact. It is declared
    // before the parameter, so it outlives the parameter registered with it.
    MPlugin plugin{MPluginCreateParams("TestModule", "")};
    MParameterWithGUI p;
    // Old values are set beforehand so that a field left alone can be told from one that was
    // cleared.
    p.Name = "Old";
    p.ID = "OldID";
    p.Initialize(&plugin, c.name, c.id, MStringT<60>("Help text"));
    ExpectIdentifiers(p, c);
    EXPECT_EQ(Text(p.GetHelpMessage()), "Help text");
    EXPECT_EQ(p.Owner, &plugin);
    // This check is an ASSERT because the next line reads index 0, which needs one registered
    // parameter.
    ASSERT_EQ(plugin.GetParameterCount(), 1);
    EXPECT_EQ(plugin.GetParameter(0), &p);
  }
  MParameterWithGUI orphan;
  orphan.Initialize(nullptr, "X", "", MStringT<60>());
  EXPECT_EQ(orphan.Owner, nullptr);
}

TEST(MParameter, ProcessingMarksTheOwnerOnlyWithMarkOwnerChanged)
{
  struct Case
  {
    bool owned;
    bool mark;
  };
  // Without an owner the flag alone marks nothing, and the listeners still run.
  for (Case c : {Case{true, true}, Case{true, false}, Case{false, true}})
  {
    // The plug-in exists in the unowned case too, so the test can show that it stays unmarked.
    MPlugin plugin{MPluginCreateParams("TestModule", "")};
    PlainParameter p;
    p.Initialize(c.owned ? &plugin : nullptr, "P", "", MStringT<60>());
    p.SetFlag(MParameter::MarkOwnerChanged, c.mark);
    Listener listener;
    p.OnProcessingChange.Add(&listener, &Listener::OnNotify);
    // Called directly, without NotifyChanged, so that just the processing step can mark the owner
    // or reach the listener.
    p.SetParameterProcessing(0.5);
    bool const marked = c.owned && c.mark;
    EXPECT_EQ(plugin.IsChanged(), marked) << c.owned << c.mark;
    EXPECT_EQ(listener.notified, 1);
    EXPECT_EQ(listener.lastSender, &p);
    // TakeChanged returns the mark and clears it, while IsChanged merely looks, so the order of
    // these checks matters.
    EXPECT_EQ(plugin.TakeChanged(), marked);
    EXPECT_FALSE(plugin.IsChanged());
  }
  MPlugin plugin{MPluginCreateParams("TestModule", "")};
  PlainParameter a, b;
  a.Initialize(&plugin, "A", "", MStringT<60>());
  b.Initialize(&plugin, "B", "", MStringT<60>());
  // Both parameters start with the flag from their initial word, so it is switched off first;
  // starting with 1 would show no change.
  plugin.SetAnyChangeNotifyToAll(0);
  EXPECT_FALSE(a.HasFlag(MParameter::MarkOwnerChanged));
  EXPECT_FALSE(b.HasFlag(MParameter::MarkOwnerChanged));
  plugin.SetAnyChangeNotifyToAll(1);
  EXPECT_TRUE(b.HasFlag(MParameter::MarkOwnerChanged));
}

TEST(MParameter, NotifyChangedStartsAutomationOrCopies)
{
  GlobalQueueGuard guard;
  struct Case
  {
    bool separateChange;
    bool stepped;
    char forceCopy;
    bool expectAutomation;
  };
  // Automation starts only when SeparateChange is set, Stepped is clear and no copy is forced. The
  // first row meets all three conditions, and each later row breaks one of them.
  Case const cases[] = {
    {true, false, 0, true},   // automated continuous: the plug-in core ramps
    {true, false, 1, false},  // forced copy
    {true, true, 0, false},   // stepped: copied at once
    {false, false, 0, false}, // not automated
  };
  for (Case const& c : cases)
  {
    PlainParameter p;
    p.SetFlag(MParameter::SeparateChange, c.separateChange);
    p.SetFlag(MParameter::Stepped, c.stepped);
    Listener start, edited, deferred;
    p.OnStartAutomation.Add(&start, &Listener::OnNotify);
    p.OnEditedChange.Add(&edited, &Listener::OnNotify);
    p.OnEditedDeferred.Add(&deferred, &Listener::OnNotify);
    p.NotifyChanged(1, c.forceCopy, 1);
    EXPECT_EQ(start.notified, c.expectAutomation ? 1 : 0);
    // Exactly one of the two ways is taken: either automation starts and the processing value
    // stays untouched, or the value is copied once.
    EXPECT_EQ(p.processingCalls, c.expectAutomation ? 0 : 1);
    if (!c.expectAutomation)
    {
      EXPECT_EQ(p.processed, 0.25);
    }
    EXPECT_EQ(edited.notified, 1);
    // Deferred: nothing until the GUI drains the global queue.
    EXPECT_EQ(deferred.notified, 0);
    DrainGlobal();
    EXPECT_EQ(deferred.notified, 1);
    EXPECT_EQ(deferred.lastSender, &p);

    // With the first and last arguments 0, neither OnEditedChange nor the deferred event is
    // raised, so the count stays 1 and the queue has nothing to run.
    p.NotifyChanged(0, c.forceCopy, 0);
    EXPECT_EQ(edited.notified, 1);
    EXPECT_EQ(DrainGlobal(), 0);
  }
}

namespace
{
  /// A sink that writes what it hears into a shared log, the way a handler beside it does.
  struct LoggingSink : MParameterAutomationSink
  {
    std::string name;
    // The log is borrowed, so the string must outlive the sink. Sharing one string between sinks
    // and handlers is what makes the order of their calls visible.
    std::string* log;
    bool refuse = false;
    int forgotten = 0;
    LoggingSink(std::string n, std::string& l) : name(std::move(n)), log(&l) {}
    // The order of steps matters: the log entry and the new Tag come before the throw, so a
    // refusing sink leaves the same traces as a willing one and the expected text does not change.
    void Hear(char kind, MOnNotifyParams& record)
    {
      *log += name + kind;
      record.Tag = 7; // the next listener sees the same record
      if (refuse)
        throw MException(MStringT<60>("test"), MStringT<60>("refused"), 1);
    }
    void OnChangeEditedHandler(MOnNotifyParams& r) override { Hear('e', r); }
    void OnTouchHandler(MOnSystemEventParams& r) override { Hear('t', r); }
    void OnStartAutomationHandler(MOnNotifyParams& r) override { Hear('s', r); }
    void OnSendAutomationHandler(MOnNotifyParams& r) override { Hear('a', r); }
    // Called when a parameter that still has this sink is destroyed, hence noexcept. The count
    // shows that a sink with several kinds is told once.
    void ForgetSinkPlaces(MParameter&) noexcept override { ++forgotten; }
  };
  struct LoggingHandler : MEventTarget
  {
    // Writes "h" and the Tag it finds: "h0" for a new record, "h7" when a sink changed the record
    // before it. There are two methods because OnTouch passes a different record type.
    std::string* log;
    explicit LoggingHandler(std::string& l) : log(&l) {}
    void OnNotify(MOnNotifyParams& r) { *log += "h" + std::to_string(r.Tag); }
    void OnTouch(MOnSystemEventParams& r) { *log += "h" + std::to_string(r.Tag); }
  };
} // namespace

TEST(MParameter, ASinkPlaceRunsWhereItsHandlerWouldHaveStood)
{
  using Sink = MParameterAutomationSink;
  struct Case
  {
    Sink::Kind kind;
    bool handlerFirst;
    char const* heard;
  };
  // A sink takes a place only while the event has no handler, so it runs first exactly where its handler would
  // have; with a handler there already it is refused (its owner adds a handler after it). Its record changes reach
  // the handlers, and its MException is dropped without stopping them.
  Case const cases[] = {
      {Sink::EditedChange, false, "Aeh7"},    {Sink::EditedChange, true, "h0"},
      {Sink::Touch, false, "Ath7"},           {Sink::Touch, true, "h0"},
      {Sink::StartAutomation, false, "Ash7"}, {Sink::StartAutomation, true, "h0"},
      {Sink::SendAutomation, false, "Aah7"},  {Sink::SendAutomation, true, "h0"},
  };
  // Each row runs on its own parameter and log, so a place taken for one kind cannot affect the
  // next row.
  for (Case const& c : cases)
  {
    SCOPED_TRACE(std::to_string(int(c.kind)) + (c.handlerFirst ? " handler first" : " sink first"));
    std::string log;
    PlainParameter p;
    LoggingSink a("A", log);
    LoggingHandler h(log);
    auto addHandler = [&]
    {
      if (c.kind == Sink::EditedChange)
        p.OnEditedChange.Add(&h, &LoggingHandler::OnNotify);
      else if (c.kind == Sink::Touch)
        p.OnTouch.Add(&h, &LoggingHandler::OnTouch);
      else if (c.kind == Sink::StartAutomation)
        p.OnStartAutomation.Add(&h, &LoggingHandler::OnNotify);
      else
        p.OnSendAutomation.Add(&h, &LoggingHandler::OnNotify);
    };
    auto raise = [&]
    {
      // Clearing the log lets each raise be compared alone, and each raise gets a new record, so a
      // Tag of 7 cannot carry over from an earlier one.
      log.clear();
      if (c.kind == Sink::EditedChange)
        p.RunEditedChange(MOnNotifyParams{});
      else if (c.kind == Sink::Touch)
        p.RunTouch(MOnSystemEventParams{});
      else if (c.kind == Sink::StartAutomation)
        p.RunStartAutomation(MOnNotifyParams{});
      else
        p.RunSendAutomation(MOnNotifyParams{});
      return log;
    };
    if (c.handlerFirst)
      addHandler();
    // TakeSink reports whether the place was given: true without a handler, false when one is
    // already there.
    EXPECT_EQ(p.TakeSink(c.kind, a), !c.handlerFirst);
    if (!c.handlerFirst)
      addHandler();
    // With the sink first for EditedChange, it writes "Ae" and sets Tag to 7, then the handler
    // writes "h7", giving "Aeh7". With the handler first the sink was refused, so just "h0" is
    // heard.
    EXPECT_EQ(raise(), c.heard);
    a.refuse = true;
    EXPECT_EQ(raise(), c.heard) << "an MException ends only the sink's call";
    // DropSink is also called for a sink that was refused and holds no place; the outcome is the
    // same, no sink for this kind and a handler that sees Tag 0.
    p.DropSink(a);
    EXPECT_EQ(p.GetSink(c.kind), nullptr);
    EXPECT_EQ(raise(), "h0");
  }

  // Two places, each taking any kinds; a kind held by one sink is refused to the other.
  std::string log;
  // The sinks are declared outside the block below, so they outlive the parameter and their
  // forgotten counts can be read after it is gone.
  LoggingSink a("A", log), b("B", log), third("C", log);
  {
    PlainParameter p;
    EXPECT_TRUE(p.TakeSink(Sink::EditedChange, a));
    EXPECT_TRUE(p.TakeSink(Sink::Touch, a));
    EXPECT_FALSE(p.TakeSink(Sink::EditedChange, b));
    EXPECT_TRUE(p.TakeSink(Sink::SendAutomation, b));
    // The StartAutomation kind is still free, but a and b occupy both places. The next line
    // succeeds with the same kind because a adds it to the place it already has.
    EXPECT_FALSE(p.TakeSink(Sink::StartAutomation, third)) << "no third place";
    EXPECT_TRUE(p.TakeSink(Sink::StartAutomation, a));
    EXPECT_EQ(p.GetSinkKinds(a), unsigned(Sink::EditedChange | Sink::Touch | Sink::StartAutomation));
    EXPECT_EQ(p.GetSinkKinds(b), unsigned(Sink::SendAutomation));
    EXPECT_EQ(p.GetSinkKinds(third), 0u);
    // Needed for the automation way: with the flag set, a parameter that is not stepped and a copy
    // that is not forced, NotifyChanged raises OnStartAutomation.
    p.SetFlag(MParameter::SeparateChange, true);
    p.NotifyChanged(1, 0, 0);
    // The text also fixes the order: the start of automation is raised before the edited change.
    EXPECT_EQ(log, "AsAe") << "NotifyChanged raises through the places";
  }
  EXPECT_EQ(a.forgotten, 1) << "a destroyed parameter tells each sink once";
  EXPECT_EQ(b.forgotten, 1);
  EXPECT_EQ(third.forgotten, 0);
}

TEST(MParameter, EventsAreMadeByTheirFirstHandlerAndStay)
{
  GlobalQueueGuard guard;
  MPlugin plugin{MPluginCreateParams("TestModule", "")};
  // Held by pointer so that the test can end the parameter's life in the middle, while the plug-in
  // and the listeners live on.
  auto p = std::make_unique<PlainParameter>();
  p->Initialize(&plugin, "P", "", MStringT<60>());
  // The position in this array is the position in the text that made returns, so "110000" means
  // OnProcessingChange and OnEditedDeferred. The pointers lead into the parameter and must not be
  // used after it is reset.
  MParameterEventBase const* const events[] = {&p->OnProcessingChange, &p->OnEditedDeferred, &p->OnEditedChange,
                                               &p->OnStartAutomation,  &p->OnSendAutomation, &p->OnTouch};
  auto made = [&] {
    std::string marks;
    for (MParameterEventBase const* e : events)
      marks += e->IsMade() ? '1' : '0';
    return marks;
  };
  // Raising events that have no handler makes none of them and queues nothing; the owner is still marked.
  p->SetFlag(MParameter::SeparateChange, true);
  // The first call takes the automation way and the second forces a copy, so together they pass
  // the start, edited, deferred and processing events.
  p->NotifyChanged(1, 0, 1);
  p->NotifyChanged(1, 1, 1);
  p->SetParameterEdited(0.5);
  p->RunTouch(MOnSystemEventParams{});
  p->RunSendAutomation(MOnNotifyParams{});
  EXPECT_EQ(made(), "000000");
  EXPECT_EQ(MEventProcessor::Global.GetQueuedCount(), 0);
  EXPECT_EQ(p->OnEditedDeferred.GetPendingCount(), 0);
  // Taking the mark also clears it, so the later check tells about the calls made after this
  // point.
  EXPECT_TRUE(plugin.TakeChanged());

  // The first handler makes its event alone; removing it keeps the event, which then runs nothing.
  Listener processing, deferred;
  p->OnProcessingChange.Add(&processing, &Listener::OnNotify);
  p->OnEditedDeferred.Add(&deferred, &Listener::OnNotify);
  EXPECT_EQ(made(), "110000");
  p->SetParameterProcessing(0.25);
  EXPECT_EQ(processing.notified, 1);
  p->OnProcessingChange.Delete(&processing);
  // Removal works on both sides: the event has no handler and the listener no registration, yet
  // the event itself stays made.
  EXPECT_EQ(p->OnProcessingChange.GetHandlerCount(), 0);
  EXPECT_EQ(processing.GetRegisteredEventCount(), 0);
  p->SetParameterProcessing(0.75);
  EXPECT_EQ(processing.notified, 1);
  EXPECT_TRUE(plugin.TakeChanged()) << "a made event without handlers still lets the owner be marked";
  EXPECT_EQ(made(), "110000");

  // A call pending on the global processor leaves with the parameter, and so do the handlers' registrations.
  p->SetParameterEdited(0.5);
  // The pending count belongs to this one event and the queued count to the whole processor; the
  // single edit adds one to each.
  EXPECT_EQ(p->OnEditedDeferred.GetPendingCount(), 1);
  EXPECT_EQ(MEventProcessor::Global.GetQueuedCount(), 1);
  EXPECT_EQ(deferred.GetRegisteredEventCount(), 1);
  p.reset();
  // Checked before any drain: destroying the parameter itself removed the call, so no later drain
  // can run into an object that is gone.
  EXPECT_EQ(MEventProcessor::Global.GetQueuedCount(), 0);
  EXPECT_EQ(deferred.GetRegisteredEventCount(), 0);
  DrainGlobal();
  EXPECT_EQ(deferred.notified, 0);
}

TEST(MParameter, RealtimeRoomIsDeclaredByTheDeferredEventsFirstHandler)
{
  // Parameters whose deferred event has no handler take no room in the global real-time queue (none of their raises
  // can enter it); once each has a handler, the queue holds one call for every one of them.
  GlobalQueueGuard guard;
  // The capacity is read rather than assumed, because other objects in the process may have raised
  // it already; the checks below are relative to it.
  int const capacity = MEventProcessor::Global.GetRealtimeCapacity();
  std::vector<std::unique_ptr<PlainParameter>> parameters;
  // Twice the capacity is more than the queue could hold at one call each, so room claimed by mere
  // construction would have to show as growth.
  for (int i = 0; i < 2 * capacity; ++i)
    parameters.push_back(std::make_unique<PlainParameter>());
  EXPECT_EQ(MEventProcessor::Global.GetRealtimeCapacity(), capacity);
  Listener listener;
  for (auto& p : parameters)
    p->OnEditedDeferred.Add(&listener, &Listener::OnNotify);
  // A lower bound, not an exact size: one call for each parameter plus the default room must fit,
  // and the queue may be larger.
  EXPECT_GE(MEventProcessor::Global.GetRealtimeCapacity(), 2 * capacity + MEventProcessor::DefaultRealtimeCapacity);
}

TEST(MParameter, EditorLinkBindsBothWaysAndTagsTheControl)
{
  GlobalQueueGuard guard;
  PlainParameter p;
  // With SeparateChange off, an edit in the control is copied to the processing value at once
  // instead of starting automation.
  p.SetFlag(MParameter::SeparateChange, false);
  CountingControl control;
  p.RegisterEditor(control);
  // In an empty tag set the editor tag lands in slot 2, its home slot.
  EXPECT_EQ(control.Tags.GetSlotTag(2), MParameter::EditorTag);
  EXPECT_EQ(MParameter::GetParameterByControl(control), &p);

  // An edit in the control copies the edited value and refreshes the control later, on the GUI's drain.
  control.ExecuteOnChangeImmediately();
  EXPECT_EQ(p.processingCalls, 1);
  // The value is copied inside the call, but the refresh waits in the global queue, so the count
  // is still 0 here.
  EXPECT_EQ(control.actualised, 0);
  DrainGlobal();
  EXPECT_EQ(control.actualised, 1);

  // Touch gestures reach OnTouch with the same event record.
  Listener touch;
  p.OnTouch.Add(&touch, &Listener::OnTouch);
  MSystemEventParams event;
  MOnSystemEventParams record;
  record.Sender = &control;
  record.Event = &event;
  control.OnSystemEventNotify.ExecuteImmediately(record);
  EXPECT_EQ(touch.touched, 1);
  // The parameter puts itself in as the sender, replacing the control, while the event pointer
  // goes through unchanged.
  EXPECT_EQ(touch.lastSender, &p);
  EXPECT_EQ(touch.lastEvent, &event);

  // A second parameter on the same control replaces the first.
  PlainParameter second;
  second.RegisterEditor(control);
  EXPECT_EQ(MParameter::GetParameterByControl(control), &second);
  int paraSlots = 0;
  // All 16 slots are searched, since a leftover tag of the first parameter could sit beside the
  // new one and the lookup above would not show it. Each match adds 1.
  for (int i = 0; i < 16; ++i)
    paraSlots += control.Tags.GetSlotTag(i) == MParameter::EditorTag;
  EXPECT_EQ(paraSlots, 1);

  MControl plain;
  EXPECT_EQ(MParameter::GetParameterByControl(plain), nullptr);
}

TEST(MParameter, EditorTagProbesFromSlotTwoAndWraps)
{
  // Foreign tags whose home slot is 2 push "PARA" along 3, 4, ... 15, 0, 1.
  for (int taken = 0; taken <= 15; ++taken)
  {
    MControl control;
    // Adding multiples of 16 gives different tags with the same home slot. At most 15 are added,
    // so one slot stays free for the editor tag.
    for (int i = 0; i < taken; ++i)
      control.Tags.Add(0x02 + 16 * (i + 1), 1, nullptr); // home slot 2, filled in probe order
    MParameterWithGUI p;
    p.RegisterEditor(control);
    // With 13 taken the slot is 15, with 14 it wraps to 0, and with 15 it is 1, the last free one.
    int expectedSlot = (2 + taken) % 16;
    EXPECT_EQ(control.Tags.GetSlotTag(expectedSlot), MParameter::EditorTag) << taken;
    EXPECT_EQ(MParameter::GetParameterByControl(control), &p);
  }
}

TEST(MParameter, EditorTagOnAFullSetRaisesBeforeBindingAnything)
{
  MControl control;
  // Sixteen consecutive tags fill every slot, so no probe can find room.
  for (int i = 0; i < 16; ++i)
    control.Tags.Add(0x1000 + i, 1, nullptr);
  MParameterWithGUI p;
  // Caught by hand because the message and the code are both checked, which a plain check for a
  // throw would not do.
  try
  {
    p.RegisterEditor(control);
    FAIL() << "no exception";
  }
  catch (MException const& e)
  {
    EXPECT_EQ(Text(e.GetMessage()), "Tag set is full.");
    EXPECT_EQ(e.GetCode(), 0);
  }
  // The tag must be placed before any handler is bound. If binding came first, the exception would
  // leave a half-made link, with the control calling a parameter that cannot be found from it.
  EXPECT_EQ(control.OnChange.GetHandlerCount(), 0);
  EXPECT_EQ(control.OnSystemEventNotify.GetHandlerCount(), 0);
  EXPECT_EQ(p.OnEditedDeferred.GetHandlerCount(), 0);
  EXPECT_EQ(MParameter::GetParameterByControl(control), nullptr);
}

TEST(MParameter, WithoutBindEditorChangeTheControlStillRefreshes)
{
  GlobalQueueGuard guard;
  PlainParameter p;
  // Both flags are cleared before RegisterEditor, because that is where the bindings are made.
  p.SetFlag(MParameter::BindEditorChange, false);
  p.SetFlag(MParameter::BindEditorTouch, false);
  CountingControl control;
  p.RegisterEditor(control);
  EXPECT_EQ(control.OnChange.GetHandlerCount(), 0);
  EXPECT_EQ(control.OnSystemEventNotify.GetHandlerCount(), 0);
  control.ExecuteOnChangeImmediately();
  EXPECT_EQ(p.processingCalls, 0);
  // The refresh travels by the parameter's deferred event, which RegisterEditor binds regardless
  // of these two flags, so the control still follows the parameter.
  EXPECT_TRUE(p.SetParameterEdited(0.5));
  DrainGlobal();
  EXPECT_EQ(control.actualised, 1);
  EXPECT_EQ(control.GetInvalidateCount(), 1);
}

TEST(MParameter, EditorStateFollowsFlags)
{
  MParameterWithGUI p;
  p.UpdateEditorState(); // no editor: nothing
  MControl editor;
  // The editor is set directly, without RegisterEditor, so no tag or handler takes part in this
  // test.
  p.Editor = &editor;
  p.SetFlag(MParameter::EditorEnabled, false);
  // Bit 0x02 decides whether the editor is visible. The cast is there because the bit operations
  // work in int.
  p.GUIFlags = std::uint16_t(p.GUIFlags & ~0x02);
  p.SetupGUI();
  EXPECT_FALSE(editor.IsEnabled());
  EXPECT_FALSE(editor.IsVisible());
  p.SetFlag(MParameter::EditorEnabled, true);
  p.GUIFlags = std::uint16_t(p.GUIFlags | 0x02);
  p.UpdateEditorState();
  EXPECT_TRUE(editor.IsEnabled());
  EXPECT_TRUE(editor.IsVisible());
  // Drops just the pointer; the control is a local of this test and lives on.
  p.RemoveEditorReferences();
  EXPECT_EQ(p.Editor, nullptr);
}

// ---- On/off and group ---------------------------------------------------------------------------------------------

TEST(MParameterBool, RegistrationOptions)
{
  MPlugin plugin{MPluginCreateParams("TestModule", "")};
  for (char option : {0, 1, 2, 3})
  {
    MParameterBool b;
    b.SetB(&plugin, "Bypass", "", "", 1, MParameterButtonType::Default, option);
    // Bit 0x08 is set for each option, bit 0x01 follows the option's lowest bit, and 0x04 comes
    // with option 0 alone. Options 0, 1, 2 and 3 therefore give 0x0C, 0x09, 0x08 and 0x09.
    std::uint8_t expected = std::uint8_t(0x08 | (option & 1) | (option == 0 ? 0x04 : 0));
    EXPECT_EQ(b.Options, expected) << int(option);
    EXPECT_TRUE(b.HasFlag(MParameter::Stepped));
    EXPECT_EQ(b.State, 1);
    EXPECT_EQ(b.Default, 1);
    EXPECT_EQ(b.Extra, 0);
    EXPECT_EQ(Text(MStringT<60>(b.ID)), "Bypass");
  }
  MParameterBool zero, one;
  zero.SetB(nullptr, "A", "", "", 0, MParameterButtonType::Default, 0);
  one.SetB(nullptr, "B", "", "", 0, MParameterButtonType::Default, 1);
  EXPECT_EQ(zero.Options, 0x0C);
  EXPECT_EQ(one.Options, 0x09);
}

TEST(MParameterBool, RatiosTextsAndEdits)
{
  GlobalQueueGuard guard;
  MPlugin plugin{MPluginCreateParams("TestModule", "")};
  MParameterBool b;
  b.SetB(&plugin, "On", "", "", 0, MParameterButtonType::Default, 0);
  EXPECT_EQ(b.GetParameterType(), 4);
  EXPECT_EQ(b.GetParameterValueCount(), 2);
  EXPECT_EQ(Text(b.GetParameterValueText()), "Off");
  // The threshold belongs to the upper half: 0.5 is "On", 0.4999 is "Off", and NaN counts as
  // "Off".
  EXPECT_EQ(Text(b.GetParameterValueTextFrom01(0.5)), "On");
  EXPECT_EQ(Text(b.GetParameterValueTextFrom01(0.4999)), "Off");
  EXPECT_EQ(Text(b.GetParameterValueTextFrom01(NaN)), "Off");

  Listener processing, deferred;
  b.OnProcessingChange.Add(&processing, &Listener::OnNotify);
  b.OnEditedDeferred.Add(&deferred, &Listener::OnNotify);
  struct Case
  {
    double ratio;
    bool changed;
    char state;
  };
  // The rows run in order on one switch, so changed is relative to the state the row before left.
  // 0.5, NaN, 7.0 and -3.0 flip it, four changes in all; 0.9 and Inf keep it on, and -Inf finds it
  // already off.
  Case const cases[] = {{0.2, false, 0}, {0.5, true, 1}, {0.9, false, 1}, {Inf, false, 1},   {NaN, true, 0},
                        {-Inf, false, 0}, {7.0, true, 1}, {-3.0, true, 0}, {0.4999, false, 0}};
  int changes = 0;
  for (Case const& c : cases)
  {
    // Clears the mark of an earlier row, so that IsChanged below speaks for this edit alone.
    plugin.TakeChanged();
    EXPECT_EQ(b.SetParameterEdited(c.ratio), c.changed) << c.ratio;
    EXPECT_EQ(b.State, c.state) << c.ratio;
    EXPECT_EQ(b.GetParameterEdited(), c.state ? 1.0 : 0.0);
    // A switch has no separate ramp: the processing value equals the edited one as soon as the
    // edit returns.
    EXPECT_EQ(b.GetParameterProcessing(), b.GetParameterEdited());
    EXPECT_EQ(plugin.IsChanged(), c.changed);
    changes += c.changed;
    // The counts run on over all rows, so a notification for an edit that changed nothing would be
    // noticed here.
    EXPECT_EQ(processing.notified, changes);
    DrainGlobal();
    EXPECT_EQ(deferred.notified, changes);
  }
}

TEST(MParameterBool, DisplayTextsReadBackAsTheyShow)
{
  struct Case
  {
    char const* text;
    double ratio;
  };
  // Only "0" and "off", in any letter case and with white space around them, read as 0. The whole
  // text must match, so "Offset" is 1; it is compared as text and not as a number, so "00" is 1 as
  // well. An empty text also reads as 1.
  Case const cases[] = {{"0", 0.0}, {"Off", 0.0}, {"off", 0.0}, {" OFF ", 0.0}, {"\tOff\n", 0.0}, {"On", 1.0},
                        {"on", 1.0}, {"1", 1.0},   {"yes", 1.0}, {"", 1.0},      {"Offset", 1.0}, {"00", 1.0}};
  MParameterBool b;
  MParameterGroup g;
  for (Case const& c : cases)
  {
    EXPECT_EQ(b.ParseParameterValueText(MStringT<60>(c.text)), c.ratio) << c.text;
    EXPECT_EQ(g.ParseParameterValueText(MStringT<60>(c.text)), c.ratio) << c.text;
  }
  // Every text a switch shows reads back to its own ratio.
  for (double r : {0.0, 1.0})
    EXPECT_EQ(b.ParseParameterValueText(b.GetParameterValueTextFrom01(r)), r);
}

namespace
{
  struct CountingPresetManager : MPresetManager
  {
    // The counters live in the test, because the group owns the manager and the test keeps no
    // pointer to it.
    int* randomized;
    int* named;
    CountingPresetManager(int* r, int* n) : randomized(r), named(n) {}
    void Randomize() override { ++*randomized; }
    void UpdatePresetName() override { ++*named; }
  };
}

TEST(MParameterGroup, RegistrationForms)
{
  MPlugin plugin{MPluginCreateParams("TestModule", "")};
  MParameterGroup withValue;
  withValue.SetG(&plugin, "Band", "BandOn", "", 1, 1);
  EXPECT_EQ(withValue.GetParameterType(), 7);
  // Bits 0x1000 and 0x2000 come with the two trailing arguments; the form without a value below
  // has just 0x50.
  EXPECT_EQ(withValue.GroupOptions, 0x50 | 0x1000 | 0x2000);
  EXPECT_EQ(withValue.State, 1);
  EXPECT_EQ(withValue.Default, 1);
  EXPECT_EQ(withValue.DisplayKind, 2);
  EXPECT_TRUE(withValue.HasFlag(MParameter::Stepped));
  // The initial word carries this bit, so registration as a group must clear it.
  EXPECT_FALSE(withValue.HasFlag(MParameter::BindEditorTouch));
  EXPECT_FALSE(withValue.HasFlag(MParameter::HostHidden));

  MParameterGroup noValue;
  // Set beforehand to show that registering without a value resets the state to 0.
  noValue.State = 1;
  noValue.SetG(&plugin, "Panel", "", "", 0);
  EXPECT_EQ(noValue.GroupOptions, 0x50);
  EXPECT_TRUE(noValue.HasFlag(MParameter::HostHidden));
  EXPECT_TRUE(noValue.HasFlag(MParameter::Stepped));
  EXPECT_FALSE(noValue.HasFlag(MParameter::BindEditorTouch));
  EXPECT_EQ(noValue.State, 0);
  EXPECT_EQ(noValue.Default, 0);
  EXPECT_EQ(noValue.DisplayKind, 2);

  MParameterGroup container;
  container.SetGContainer(&plugin, "Box", 1, 1);
  EXPECT_FALSE(container.HasFlag(MParameter::Storable));
  EXPECT_TRUE(container.ID.IsEmpty());
  EXPECT_EQ(container.GroupOptions, 0x40 | 0x0800 | 0x0400 | 0x2000);
  // A new parameter's GUIFlags, 0x5E, include bit 0x08, so the container form has cleared it.
  EXPECT_EQ(container.GUIFlags & 0x08, 0);
  MParameterGroup container2;
  container2.SetGContainer(nullptr, "Box", 0, 0);
  EXPECT_EQ(container2.GroupOptions, 0x40 | 0x0800);
  // The plug-in holds withValue, noValue and container; container2 was given no owner and is not
  // counted.
  EXPECT_EQ(plugin.GetParameterCount(), 3);
}

TEST(MParameterGroup, EditsQueueWithoutProcessing)
{
  GlobalQueueGuard guard;
  MPlugin plugin{MPluginCreateParams("TestModule", "")};
  MParameterGroup g;
  g.SetG(&plugin, "Band", "", "", 0, 0);
  Listener processing, deferred;
  g.OnProcessingChange.Add(&processing, &Listener::OnNotify);
  g.OnEditedDeferred.Add(&deferred, &Listener::OnNotify);
  // Both ratios mean off, which the group already is, so they return false and queue nothing.
  EXPECT_FALSE(g.SetParameterEdited(0.1));
  EXPECT_FALSE(g.SetParameterEdited(NaN));
  EXPECT_TRUE(g.SetParameterEdited(0.75));
  EXPECT_EQ(g.GetParameterEdited(), 1.0);
  EXPECT_EQ(Text(g.GetParameterValueText()), "On");
  // Unlike the on/off kind, a changed group runs no processing event and leaves its owner
  // unmarked; the edit goes to the deferred event alone.
  EXPECT_EQ(processing.notified, 0);
  EXPECT_FALSE(plugin.IsChanged());
  DrainGlobal();
  // Three edits but one call: just the one that changed the state was queued.
  EXPECT_EQ(deferred.notified, 1);
}

TEST(MParameterGroup, PresetManagerAndEditor)
{
  int randomized = 0, named = 0;
  MParameterGroup g;
  g.SetG(nullptr, "Band", "", "", 0, 0);
  g.GenerateRandomSettingsSmart(); // no manager: nothing
  g.SetupGUI();
  // The group takes ownership of the manager. The calls made before it existed are not counted, so
  // each counter ends at 1.
  g.PresetManager = std::make_unique<CountingPresetManager>(&randomized, &named);
  g.GenerateRandomSettingsSmart();
  MControl editor, second;
  g.Editor = &editor;
  g.SecondControl = &second;
  g.SetFlag(MParameter::EditorEnabled, false);
  g.SetupGUI();
  EXPECT_EQ(randomized, 1);
  EXPECT_EQ(named, 1);
  EXPECT_FALSE(editor.IsEnabled());
  g.RemoveEditorReferences();
  EXPECT_EQ(g.Editor, nullptr);
  // A group holds two links to controls, and both must be dropped, or the second would point to a
  // control that may be gone.
  EXPECT_EQ(g.SecondControl, nullptr);
}

// Within a pass an object is due once while it stays the last one made; outside a pass always; a nested pass starts
// afresh and the outer one continues after it as it was.
TEST(MInitializationPass, DueOncePerRunWithinAPass)
{
  // The integers serve only as two distinct addresses; their values play no part.
  int a = 0, b = 0;
  EXPECT_TRUE(MInitializationPass::Due(&a));
  EXPECT_TRUE(MInitializationPass::Due(&a));
  {
    MInitializationPass::Scope pass;
    EXPECT_TRUE(MInitializationPass::Due(&a));
    EXPECT_FALSE(MInitializationPass::Due(&a));
    // Just the last object is remembered, not all that were seen: a, a, b, a gives true, false,
    // true, true.
    EXPECT_TRUE(MInitializationPass::Due(&b));
    EXPECT_TRUE(MInitializationPass::Due(&a)) << "made again after another object: changes nothing";
    {
      MInitializationPass::Scope inner;
      EXPECT_TRUE(MInitializationPass::Due(&a));
      EXPECT_FALSE(MInitializationPass::Due(&a));
    }
    // When the inner scope ends, the outer pass has its own last object back, which is a, so a is
    // not due again.
    EXPECT_FALSE(MInitializationPass::Due(&a));
  }
  EXPECT_TRUE(MInitializationPass::Due(&a));
  EXPECT_TRUE(MInitializationPass::Due(&a));
  {
    MInitializationPass::Scope next;
    EXPECT_TRUE(MInitializationPass::Due(&a)) << "a new pass forgets the last one's objects";
  }
}
