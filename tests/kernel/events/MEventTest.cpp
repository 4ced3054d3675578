#include "kernel/EventTestSupport.h"
#include "kernel/events/MEvent.h"
#include "kernel/events/MEventSynchronizer.h"
#include "kernel/events/MKeyboardShortcut.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using EventTestSupport::Raise;

namespace
{
  // Every call any listener receives, in order, across the test.
  struct Call
  {
    std::string Who;
    MEventProcessor* Processor;
    void* Sender;
    std::uintptr_t Tag;
  };

  class EventTest : public testing::Test
  {
  protected:
    void SetUp() override
    {
      MEventSynchronizer::SetActive(true);  // the event lock is taken from here on
      Calls().clear();
      Reports().clear();
      m_previousHook = MSetFatalExceptionHook([](MStringT<60> const& report) { Reports().push_back(report); });
    }
    void TearDown() override { MSetFatalExceptionHook(m_previousHook); }

  public:
    static std::vector<Call>& Calls()
    {
      static std::vector<Call> calls;
      return calls;
    }
    static std::vector<MStringT<60>>& Reports()
    {
      static std::vector<MStringT<60>> reports;
      return reports;
    }

  private:
    MFatalExceptionHook m_previousHook = nullptr;
  };

  class Listener : public MEventTarget
  {
  public:
    explicit Listener(std::string name) : Name(std::move(name)) {}

    void OnNotify(MOnNotifyParams& record) { EventTest::Calls().push_back({Name, record.Processor, record.Sender, record.Tag}); }
    void OnNotifyAndBumpTag(MOnNotifyParams& record)
    {
      OnNotify(record);
      ++record.Tag;  // seen by the handlers after this one
    }
    void ThrowFramework(MOnNotifyParams&) { throw MException(MStringT<60>(), "handler failed", 0); }
    void ThrowForeign(MOnNotifyParams&) { throw std::runtime_error("not ours"); }

    std::string Name;
  };

  MOnNotifyParams Notify(void* sender, std::uintptr_t tag = 0)
  {
    return MOnNotifyParams{nullptr, sender, tag};
  }

  std::vector<std::string> Names()
  {
    std::vector<std::string> names;
    for (Call const& c : EventTest::Calls())
      names.push_back(c.Who);
    return names;
  }

  using Names_ = std::vector<std::string>;
}

TEST_F(EventTest, ExecuteImmediatelyReportsWhetherAnyHandlerReturnedNormally)
{
  using Handler = void (Listener::*)(MOnNotifyParams&);
  struct Case
  {
    char const* Name;
    std::vector<Handler> Handlers;
    bool Expected;
    Names_ Ran;
    int ForeignReports;
  };
  Case const cases[] = {
      {"no handler", {}, false, {}, 0},
      {"one handler throwing MException", {&Listener::ThrowFramework}, false, {}, 0},
      {"MException first, then a normal handler", {&Listener::ThrowFramework, &Listener::OnNotify}, true, {"L"}, 0},
      {"foreign exception, then a normal handler", {&Listener::ThrowForeign, &Listener::OnNotify}, true, {"L"}, 1},
      {"only a foreign exception", {&Listener::ThrowForeign}, false, {}, 1},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.Name);
    Calls().clear();
    Reports().clear();
    Listener listener("L");
    MEvent<MOnNotifyParams> event;
    for (Handler h : c.Handlers)
      event.Add(&listener, h);
    EXPECT_EQ(event.ExecuteImmediately(Notify(&listener)), c.Expected);
    EXPECT_EQ(Names(), c.Ran);
    ASSERT_EQ(int(Reports().size()), c.ForeignReports);
    for (auto const& report : Reports())
      EXPECT_EQ(report, MStringT<60>("SYSTEM EXCEPTION! MEvent::ExecuteImmediately"));
  }
}

TEST_F(EventTest, HandlersShareOneRecordInOrder)
{
  Listener first("first");
  Listener second("second");
  MEvent<MOnNotifyParams> event;
  event.Add(&first, &Listener::OnNotifyAndBumpTag);
  event.Add(&second, &Listener::OnNotify);
  EXPECT_TRUE(event.ExecuteImmediately(Notify(nullptr, 7)));
  ASSERT_EQ(Calls().size(), 2u);
  EXPECT_EQ(Calls()[0].Tag, 7u);
  EXPECT_EQ(Calls()[1].Tag, 8u) << "a change one handler makes is seen by the next";
  EXPECT_EQ(Calls()[0].Processor, nullptr) << "an immediate call has no processor";
}

TEST_F(EventTest, ExecuteWithoutHandlerQueuesNothing)
{
  MEventProcessor processor(16);
  MEvent<MOnNotifyParams> event;
  EXPECT_FALSE(event.Execute(processor, Notify(nullptr)));
  EXPECT_FALSE(event.ExecuteOnce(processor, Notify(nullptr)));
  EXPECT_FALSE(event.ExecuteOnceNoCheck(processor, Notify(nullptr)));
  EXPECT_EQ(processor.GetQueuedCount(), 0);
  EXPECT_EQ(event.GetPendingCount(), 0);
}

namespace
{
  struct QueueCase
  {
    char const* Name;
    int Form;  // MEventBase::QueueForm
    std::vector<std::uintptr_t> SenderTags;  // the senders, as small numbers, of the raises before one drain
    std::vector<std::uintptr_t> Expected;    // the senders of the calls the drain runs
  };

  QueueCase const QueueCases[] = {
      {"Execute queues every call", MEventBase::QueueAlways, {1, 1, 2}, {1, 1, 2}},
      {"ExecuteOnceNoCheck keeps the first", MEventBase::QueueOnceNoCheck, {1, 2, 3}, {1}},
      {"ExecuteOnce with different senders", MEventBase::QueueOnce, {1, 2}, {1, 2}},
      {"ExecuteOnce with equal records", MEventBase::QueueOnce, {1, 1}, {1}},
      {"ExecuteOnce drops only the repeats", MEventBase::QueueOnce, {1, 2, 1, 3, 2}, {1, 2, 3}},
  };
}

TEST_F(EventTest, QueuedFormsFollowTheirRulesAndRunAtTheDrainWithTheProcessorWord)
{
  for (QueueCase const& c : QueueCases)
  {
    SCOPED_TRACE(c.Name);
    Calls().clear();
    MEventProcessor processor(16);
    Listener listener("L");
    MEvent<MOnNotifyParams> event;
    event.Add(&listener, &Listener::OnNotify);
    for (std::uintptr_t sender : c.SenderTags)
      EXPECT_TRUE(Raise(event, processor, c.Form, Notify(reinterpret_cast<void*>(sender))));
    EXPECT_TRUE(Calls().empty()) << "nothing runs before the drain";
    EXPECT_EQ(processor.GetQueuedCount(), int(c.Expected.size()));
    EXPECT_EQ(event.GetPendingCount(), int(c.Expected.size()));
    processor.ExecuteEvents();
    ASSERT_EQ(Calls().size(), c.Expected.size());
    for (std::size_t i = 0; i < c.Expected.size(); ++i)
    {
      EXPECT_EQ(Calls()[i].Sender, reinterpret_cast<void*>(c.Expected[i]));
      EXPECT_EQ(Calls()[i].Processor, &processor);
    }
    EXPECT_EQ(processor.GetQueuedCount(), 0);
    EXPECT_EQ(event.GetPendingCount(), 0);
  }
}

namespace
{
  class SelfRaiser : public MEventTarget
  {
  public:
    MEvent<MOnNotifyParams> Event;
    MEventProcessor* Processor = nullptr;
    int Runs = 0;

    void OnNotify(MOnNotifyParams& record)
    {
      ++Runs;
      Event.Execute(*Processor, record);
    }
  };
}

TEST_F(EventTest, HandlerThatQueuesItsOwnEventRunsAtTheNextDrain)
{
  MEventProcessor processor(16);
  SelfRaiser raiser;
  raiser.Processor = &processor;
  raiser.Event.Add(&raiser, &SelfRaiser::OnNotify);
  raiser.Event.Execute(processor, Notify(nullptr));
  processor.ExecuteEvents();
  EXPECT_EQ(raiser.Runs, 1);
  EXPECT_EQ(processor.GetQueuedCount(), 1);
  processor.ExecuteEvents();
  EXPECT_EQ(raiser.Runs, 2);
  raiser.Event.RemovePendingEvents();
  EXPECT_EQ(processor.GetQueuedCount(), 0);
}

TEST_F(EventTest, AddAvoidDuplicatesAddAndDelete)
{
  Listener listener("L");
  Listener other("O");
  MEvent<MOnNotifyParams> event;
  event.AddAvoidDuplicates(&listener, &Listener::OnNotify);
  event.AddAvoidDuplicates(&listener, &Listener::OnNotify);
  EXPECT_EQ(event.GetHandlerCount(), 1);
  event.AddAvoidDuplicates(&listener, &Listener::OnNotifyAndBumpTag);
  event.AddAvoidDuplicates(&other, &Listener::OnNotify);
  EXPECT_EQ(event.GetHandlerCount(), 3) << "another function or another target is no duplicate";

  MEvent<MOnNotifyParams> twice;
  twice.Add(&listener, &Listener::OnNotify);
  twice.Add(&listener, &Listener::OnNotify);
  twice.Add(&other, &Listener::OnNotify);
  EXPECT_EQ(listener.GetRegisteredEventCount(), 2) << "each event is registered with its target once";
  twice.ExecuteImmediately(Notify(nullptr));
  EXPECT_EQ(Names(), (Names_{"L", "L", "O"}));

  twice.Delete(&listener);
  EXPECT_EQ(twice.GetHandlerCount(), 1);
  EXPECT_EQ(listener.GetRegisteredEventCount(), 1) << "the event is unregistered once its last handler is gone";
  twice.Delete(&listener);  // nothing of it left: changes nothing
  EXPECT_EQ(twice.GetHandlerCount(), 1);
  Calls().clear();
  twice.ExecuteImmediately(Notify(nullptr));
  EXPECT_EQ(Names(), (Names_{"O"}));
}

TEST_F(EventTest, DestroyedTargetLeavesEveryEvent)
{
  MEvent<MOnNotifyParams> a;
  MEvent<MOnNotifyParams> b;
  Listener stays("stays");
  a.Add(&stays, &Listener::OnNotify);
  {
    Listener goes("goes");
    a.Add(&goes, &Listener::OnNotify);
    b.Add(&goes, &Listener::OnNotify);
    b.Add(&goes, &Listener::OnNotifyAndBumpTag);
    EXPECT_EQ(goes.GetRegisteredEventCount(), 2);
  }
  EXPECT_EQ(a.GetHandlerCount(), 1);
  EXPECT_EQ(b.GetHandlerCount(), 0);
  a.ExecuteImmediately(Notify(nullptr));
  b.ExecuteImmediately(Notify(nullptr));
  EXPECT_EQ(Names(), (Names_{"stays"}));
}

// A host listens to every module's events: Clear leaves each of many events (inline part and heap alike, two handlers
// on one) and the target can register again afterwards.
TEST_F(EventTest, ClearLeavesEveryOneOfManyEventsAndTheTargetStaysUsable)
{
  Listener stays("stays");
  Listener host("host");
  std::vector<std::unique_ptr<MEvent<MOnNotifyParams>>> events;
  for (int i = 0; i < 300; ++i)
  {
    events.push_back(std::make_unique<MEvent<MOnNotifyParams>>());
    events.back()->Add(&host, &Listener::OnNotify);
    if (i % 7 == 0)
      events.back()->Add(&stays, &Listener::OnNotify);
  }
  events[3]->Add(&host, &Listener::OnNotifyAndBumpTag);
  ASSERT_EQ(host.GetRegisteredEventCount(), 300);
  host.Clear();
  EXPECT_EQ(host.GetRegisteredEventCount(), 0);
  for (int i = 0; i < 300; ++i)
    EXPECT_EQ(events[std::size_t(i)]->GetHandlerCount(), i % 7 == 0 ? 1 : 0) << i;
  EXPECT_EQ(stays.GetRegisteredEventCount(), 43);

  events[5]->Add(&host, &Listener::OnNotify);
  EXPECT_EQ(host.GetRegisteredEventCount(), 1);
  events[5]->ExecuteImmediately(Notify(nullptr));
  events[0]->ExecuteImmediately(Notify(nullptr));
  EXPECT_EQ(Names(), (Names_{"host", "stays"}));
  host.Clear();
  EXPECT_EQ(events[5]->GetHandlerCount(), 0);
}

TEST_F(EventTest, DestroyedEventLeavesItsProcessorAndItsTargets)
{
  MEventProcessor processor(16);
  Listener listener("L");
  MEvent<MOnNotifyParams> survivor;
  survivor.Add(&listener, &Listener::OnNotify);
  {
    auto doomed = std::make_unique<MEvent<MOnNotifyParams>>();
    doomed->Add(&listener, &Listener::OnNotify);
    survivor.Execute(processor, Notify(nullptr, 1));
    doomed->Execute(processor, Notify(nullptr, 2));
    doomed->Execute(processor, Notify(nullptr, 3));
    survivor.Execute(processor, Notify(nullptr, 4));
    EXPECT_EQ(processor.GetQueuedCount(), 4);
    EXPECT_EQ(listener.GetRegisteredEventCount(), 2);
  }
  EXPECT_EQ(processor.GetQueuedCount(), 2);
  EXPECT_EQ(listener.GetRegisteredEventCount(), 1);
  processor.ExecuteEvents();  // would call the destroyed event if an entry were left
  ASSERT_EQ(Calls().size(), 2u);
  EXPECT_EQ(Calls()[0].Tag, 1u);
  EXPECT_EQ(Calls()[1].Tag, 4u);
}

TEST_F(EventTest, RemovePendingEventsDropsEveryQueuedCallOfTheEvent)
{
  MEventProcessor processor(16);
  Listener listener("L");
  MEvent<MOnNotifyParams> dropped;
  MEvent<MOnNotifyParams> kept;
  dropped.Add(&listener, &Listener::OnNotify);
  kept.Add(&listener, &Listener::OnNotify);
  dropped.Execute(processor, Notify(nullptr, 1));
  kept.Execute(processor, Notify(nullptr, 2));
  dropped.Execute(processor, Notify(nullptr, 3));
  dropped.RemovePendingEvents();
  EXPECT_EQ(dropped.GetPendingCount(), 0);
  EXPECT_EQ(processor.GetQueuedCount(), 1);
  processor.ExecuteEvents();
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].Tag, 2u);
  dropped.ExecutePendingEvent();  // nothing pending: nothing happens
  EXPECT_EQ(Calls().size(), 1u);
}

TEST_F(EventTest, DestroyedProcessorDropsItsCallsAndLeavesNoEntryBehind)
{
  Listener listener("L");
  MEvent<MOnNotifyParams> event;
  event.Add(&listener, &Listener::OnNotify);
  {
    MEventProcessor processor(16);
    event.Execute(processor, Notify(nullptr));
    event.Execute(processor, Notify(nullptr));
    EXPECT_EQ(event.GetPendingCount(), 2);
  }
  EXPECT_EQ(event.GetPendingCount(), 0) << "calls still queued are dropped without running";
  EXPECT_TRUE(Calls().empty());
  MEventProcessor next(16);
  EXPECT_TRUE(event.ExecuteOnceNoCheck(next, Notify(nullptr, 5)));
  next.ExecuteEvents();
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].Tag, 5u);
}

TEST_F(EventTest, ForwardingKeepsQueuedCallsQueuedAndImmediateCallsImmediate)
{
  MEventProcessor processor(16);
  Listener listener("forwarded");
  MEvent<MOnClickParams> source;
  MEvent<MOnNotifyParams> forwarded;  // a click event forwarded to a notify event
  forwarded.Add(&listener, &Listener::OnNotify);
  source.Add(&forwarded, &MEvent<MOnNotifyParams>::OnEvent);

  MOnClickParams click;
  click.Sender = &listener;
  click.Tag = 3;
  EXPECT_TRUE(source.ExecuteImmediately(click));
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].Processor, nullptr);
  EXPECT_EQ(Calls()[0].Tag, 3u);

  Calls().clear();
  source.Execute(processor, click);
  processor.ExecuteEvents();
  EXPECT_TRUE(Calls().empty()) << "the forwarded call is queued again, for a later drain";
  EXPECT_EQ(forwarded.GetPendingCount(), 1);
  processor.ExecuteEvents();
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].Processor, &processor);
  EXPECT_EQ(Calls()[0].Sender, &listener);
  EXPECT_EQ(Calls()[0].Tag, 3u);
}

namespace
{
  // A target whose MEventTarget part does not start at the object's address, with a virtual handler.
  struct Padding
  {
    virtual ~Padding() = default;
    long Words[3] = {1, 2, 3};
  };

  class BaseHandler : public Padding, public MEventTarget
  {
  public:
    virtual void OnNotify(MOnNotifyParams& record) { Seen.push_back("base " + std::to_string(record.Tag)); }
    std::vector<std::string> Seen;
  };

  class DerivedHandler : public BaseHandler
  {
  public:
    void OnNotify(MOnNotifyParams& record) override { Seen.push_back("derived " + std::to_string(record.Tag)); }
    void OnItem(MOnItemParams<double>& record) { Seen.push_back("item " + std::to_string(record.Value)); }
  };
}

TEST_F(EventTest, HandlersReachVirtualAndBaseClassMembersThroughAnAdjustedTarget)
{
  DerivedHandler target;
  ASSERT_NE(static_cast<void*>(static_cast<MEventTarget*>(&target)), static_cast<void*>(&target));
  MEvent<MOnNotifyParams> event;
  event.Add(&target, &BaseHandler::OnNotify);  // a base-class member pointer to a virtual function
  MEvent<MOnClickParams> clicks;
  clicks.Add(&target, &DerivedHandler::OnNotify);  // a handler of a base record hears the derived one
  MEvent<MOnItemParams<double>> items;
  items.Add(&target, &DerivedHandler::OnItem);

  event.ExecuteImmediately(Notify(nullptr, 1));
  MOnClickParams click;
  click.Tag = 2;
  clicks.ExecuteImmediately(click);
  MOnItemParams<double> item;
  item.Value = 0.5;
  items.ExecuteImmediately(item);
  EXPECT_EQ(target.Seen, (std::vector<std::string>{"derived 1", "derived 2", "item 0.500000"}));
}

namespace
{
  class Remover : public MEventTarget
  {
  public:
    MEvent<MOnNotifyParams>* Event = nullptr;
    std::vector<std::unique_ptr<Listener>>* Victims = nullptr;

    void OnNotify(MOnNotifyParams&)
    {
      EventTest::Calls().push_back({"remover", nullptr, nullptr, 0});
      Victims->clear();  // destroys targets whose handlers follow this one
    }
  };
}

TEST_F(EventTest, HandlerRemovingLaterHandlersNeverCallsThemOrReadsPastTheEnd)
{
  MEvent<MOnNotifyParams> event;
  std::vector<std::unique_ptr<Listener>> victims;
  Remover remover;
  remover.Event = &event;
  remover.Victims = &victims;
  Listener before("before");
  event.Add(&before, &Listener::OnNotify);
  event.Add(&remover, &Remover::OnNotify);
  for (int i = 0; i < 5; ++i)  // enough to move the handler list to the heap and back when they go
  {
    victims.push_back(std::make_unique<Listener>("victim"));
    event.Add(victims.back().get(), &Listener::OnNotify);
  }
  EXPECT_TRUE(event.ExecuteImmediately(Notify(nullptr)));
  EXPECT_EQ(Names(), (Names_{"before", "remover"}));
  EXPECT_EQ(event.GetHandlerCount(), 2);
}

TEST_F(EventTest, OnlyPlainRecordsCanBeQueued)
{
  static_assert(MEvent<MOnNotifyParams>::Queueable);
  static_assert(MEvent<MOnThreadNotifyParams>::Queueable);
  static_assert(MEvent<MOnItemParams<int>>::Queueable);
  static_assert(!MEvent<MOnStringParams>::Queueable, "a string's copy is no raw copy");

  // Text records are raised immediately and reach their handlers intact.
  struct TextListener : MEventTarget
  {
    MStringT<60> Text;
    void OnText(MOnStringParams& record) { Text = record.Text; }
  } listener;
  MEvent<MOnStringParams> texts;
  texts.Add(&listener, &TextListener::OnText);
  MOnStringParams record;
  record.Text = MStringT<60>("a text long enough to live on the heap rather than inside the string object");
  EXPECT_TRUE(texts.ExecuteImmediately(record));
  EXPECT_EQ(listener.Text, record.Text);
}

#if VH_DEBUG_CHECKS
namespace
{
  std::atomic<int> ChecksFailed{0};

  class Blocker : public MEventTarget
  {
  public:
    std::atomic<bool> Entered{false};
    std::atomic<bool> Release{false};
    void OnNotify(MOnNotifyParams&)
    {
      Entered = true;
      while (!Release.load())
        std::this_thread::yield();
    }
  };
}

TEST_F(EventTest, DebugCheckCatchesAnotherThreadChangingHandlersOfAnExecutingEvent)
{
  MDebugCheckHook previous = MSetDebugCheckHook([](char const*) { ChecksFailed.fetch_add(1); });
  ChecksFailed = 0;
  MEvent<MOnNotifyParams> event;
  Blocker blocker;
  Listener late("late");
  event.Add(&blocker, &Blocker::OnNotify);
  std::thread executing([&] { event.ExecuteImmediately(Notify(nullptr)); });
  while (!blocker.Entered.load())
    std::this_thread::yield();
  event.Add(&late, &Listener::OnNotify);  // forbidden: the event executes on another thread
  EXPECT_EQ(ChecksFailed.load(), 1);
  blocker.Release = true;
  executing.join();
  event.Delete(&late);  // allowed again
  EXPECT_EQ(ChecksFailed.load(), 1);
  MSetDebugCheckHook(previous);
}
#endif

// ---- Keyboard shortcuts and guarded calls ------------------------------------------------------------------------

namespace
{
  struct ShortcutListener : MEventTarget
  {
    std::vector<std::string> calls;
    void On(MOnKeyboardShortcutParams& p)
    {
      calls.push_back(std::to_string(p.Identifier) + "/" + std::to_string(p.Data) + "/" + std::to_string(p.Phase));
    }
  };

  struct Owner : MEventTarget
  {
    MEvent<MOnNotifyParams, MHandlerNoAdditionals> Event;
  };
  struct Destroyer : MEventTarget
  {
    Owner* owner = nullptr;
    int calls = 0;
    void On(MOnNotifyParams&)
    {
      ++calls;
      delete owner;
      owner = nullptr;
    }
  };
}

TEST_F(EventTest, ShortcutsMatchByPhaseKeyAndModifiers)
{
  struct Case
  {
    MKeyboardShortcut shortcut;
    int key;
    std::uint8_t modifiers;
    int phase;
    bool matches;
  };
  Case const cases[] = {
      {{'S', 0x10, 0, 0, 1, 0}, 'S', 0x10, 0, true},  {{'S', 0x10, 0, 0, 1, 0}, 'S', 0x50, 0, false},
      {{'S', 0x10, 1, 0, 1, 0}, 'S', 0x50, 0, true},  {{'S', 0x50, 1, 0, 1, 0}, 'S', 0x10, 0, false},
      {{'S', 0x10, 0, 1, 1, 0}, 'S', 0x10, 0, false}, {{'S', 0x10, 0, 1, 1, 0}, 'S', 0x10, 1, true},
      {{'S', 0x10, 0, 0, 1, 0}, 'T', 0x10, 0, false}, {{300, 0, 0, 0, 1, 0}, 300, 0, 0, true},
  };
  for (Case const& k : cases)
    EXPECT_EQ(k.shortcut.Matches(k.key, k.modifiers, k.phase), k.matches)
        << k.key << " " << int(k.modifiers) << " phase " << k.phase;

  // One queued call runs every matching handler, each with its own identifier and data.
  MEventProcessor processor;
  MOnKeyboardShortcut event;
  ShortcutListener listener;
  event.Add(&listener, &ShortcutListener::On, MKeyboardShortcut{'S', 0x10, 0, 0, 1, 11});
  event.Add(&listener, &ShortcutListener::On, MKeyboardShortcut{'T', 0x10, 0, 0, 2, 22});
  event.Add(&listener, &ShortcutListener::On, MKeyboardShortcut{'S', 0x10, 1, 0, 3, 33});
  MOnKeyboardShortcutParams record;
  record.KeyCode = 'S';
  record.Modifiers = 0x10;
  EXPECT_TRUE(event.ExecuteMatching(processor, record));
  record.KeyCode = 'Q';
  EXPECT_FALSE(event.ExecuteMatching(processor, record)) << "nothing matches: nothing queued";
  EXPECT_EQ(processor.GetQueuedCount(), 1);
  processor.ExecuteEvents();
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"1/11/0", "3/33/0"}));
}

TEST_F(EventTest, AGuardedCallSurvivesAHandlerThatDestroysTheEvent)
{
  auto* owner = new Owner;
  Destroyer destroyer;
  destroyer.owner = owner;
  Destroyer second; // would run after the first: must not, the event is gone
  owner->Event.Add(&destroyer, &Destroyer::On);
  owner->Event.Add(&second, &Destroyer::On);
  bool destroyed = false;
  EXPECT_TRUE(owner->Event.ExecuteImmediatelyGuarded(MOnNotifyParams(), destroyed));
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(destroyer.calls, 1);
  EXPECT_EQ(second.calls, 0);

  Owner kept;
  Destroyer harmless;
  kept.Event.Add(&harmless, &Destroyer::On);
  EXPECT_TRUE(kept.Event.ExecuteImmediatelyGuarded(MOnNotifyParams(), destroyed));
  EXPECT_FALSE(destroyed);

  // Guarded calls nest: a handler raises an event guarded again (the same one, or another whose handler destroys
  // the first). Every call of the destroyed event is told, the other's is not, and each returns at once.
  struct Raiser : MEventTarget
  {
    MEvent<MOnNotifyParams, MHandlerNoAdditionals>* inner = nullptr;
    int calls = 0;
    bool innerDestroyed = false;
    void On(MOnNotifyParams&)
    {
      if (++calls == 1 && inner)
        inner->ExecuteImmediatelyGuarded(MOnNotifyParams(), innerDestroyed);
    }
  };
  struct Case
  {
    bool sameEvent;
    bool innerTold;
  };
  for (Case const k : {Case{true, true}, Case{false, false}})
  {
    auto* outerOwner = new Owner;
    Owner other;
    Raiser raiser;
    Destroyer killer;
    killer.owner = outerOwner;
    Destroyer late;
    raiser.inner = k.sameEvent ? &outerOwner->Event : &other.Event;
    outerOwner->Event.Add(&raiser, &Raiser::On);
    raiser.inner->Add(&killer, &Destroyer::On);
    if (!k.sameEvent)
      outerOwner->Event.Add(&late, &Destroyer::On);
    destroyed = false;
    EXPECT_TRUE(outerOwner->Event.ExecuteImmediatelyGuarded(MOnNotifyParams(), destroyed)) << k.sameEvent;
    EXPECT_TRUE(destroyed) << k.sameEvent;
    EXPECT_EQ(raiser.innerDestroyed, k.innerTold) << k.sameEvent;
    EXPECT_EQ(killer.calls, 1) << k.sameEvent;
    EXPECT_EQ(late.calls, 0) << "runs after the event is gone: " << k.sameEvent;
  }
  // The frames are off the thread's stack: destroying an event now tells no stale flag (ASan would see the write).
  delete new Owner;
}

// ---- Storage: an event keeps its handler and pending lists in a block made by the first handler; a target keeps
// one event inline and the rest in a list made for the second.

namespace
{
  // Changes the handlers of the event it listens to while that event is being raised.
  class Changer : public MEventTarget
  {
  public:
    MEvent<MOnNotifyParams>* Event = nullptr;
    std::vector<std::unique_ptr<Listener>>* Added = nullptr;
    std::vector<MEventTarget*> ToDelete;
    int AddCount = 0;

    void OnNotify(MOnNotifyParams&)
    {
      EventTest::Calls().push_back({"changer", nullptr, nullptr, 0});
      for (int i = 0; i < AddCount; ++i)
      {
        Added->push_back(std::make_unique<Listener>("added"));
        Event->Add(Added->back().get(), &Listener::OnNotify);
      }
      for (MEventTarget* target : ToDelete)
        Event->Delete(target);
    }
  };
}

TEST_F(EventTest, AnEventWithoutHandlersIsSmallAndBehavesAsBefore)
{
  // The event itself: vtable, target records, counters and the block pointer (two counters more with the debug
  // checks); guarded calls are kept per thread. It was 216 bytes with its lists inline.
  EXPECT_LE(sizeof(MEvent<MOnNotifyParams>), (VH_DEBUG_CHECKS ? 5 : 4) * sizeof(void*));
  EXPECT_LE(sizeof(MEventTarget), 2 * sizeof(void*));

  MEventProcessor processor(16);
  MEvent<MOnNotifyParams> event;
  Listener listener("L");
  EXPECT_FALSE(event.ExecuteImmediately(Notify(nullptr)));
  EXPECT_FALSE(event.Execute(processor, Notify(nullptr)));
  EXPECT_FALSE(event.ExecuteOnce(processor, Notify(nullptr)));
  EXPECT_FALSE(event.ExecuteOnceNoCheck(processor, Notify(nullptr)));
  bool destroyed = true;
  EXPECT_FALSE(event.ExecuteImmediatelyGuarded(Notify(nullptr), destroyed));
  EXPECT_FALSE(destroyed);
  event.Delete(&listener);
  event.Delete(nullptr);
  event.RemovePendingEvents();
  event.ExecutePendingEvent();
  EXPECT_EQ(event.GetPendingCount(), 0);
  EXPECT_EQ(processor.GetQueuedCount(), 0);
  EXPECT_FALSE(event.AnyHandler([](MHandlerNoAdditionals const&) { return true; }));
  EXPECT_EQ(listener.GetRegisteredEventCount(), 0);

  // Back to that state after a handler came and went: the block is made again for the next one.
  event.Add(&listener, &Listener::OnNotify);
  EXPECT_TRUE(event.AnyHandler([](MHandlerNoAdditionals const&) { return true; }));
  event.Delete(&listener);
  EXPECT_FALSE(event.Execute(processor, Notify(nullptr)));
  EXPECT_EQ(listener.GetRegisteredEventCount(), 0);
  event.Add(&listener, &Listener::OnNotify);
  EXPECT_TRUE(event.Execute(processor, Notify(nullptr, 5)));
  processor.ExecuteEvents();
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].Tag, 5u);
}

// Handlers added during a raise wait for the next raise, also when they move the list out of its inline part;
// handlers deleted during it are not called, also when the last one goes and the block with it.
TEST_F(EventTest, HandlersAddedOrDeletedDuringARaiseAcrossEveryStorageForm)
{
  struct Case
  {
    int HandlersBefore;  // plain listeners after the changer
    int Added;
    bool DeleteAll;      // the changer deletes every handler, itself included
  };
  for (Case c : {Case{0, 1, false}, Case{0, 5, false}, Case{1, 1, false}, Case{4, 40, false}, Case{0, 0, true},
                 Case{3, 0, true}, Case{2, 2, false}})
  {
    SCOPED_TRACE(testing::Message() << c.HandlersBefore << " before, " << c.Added << " added, delete all "
                                    << c.DeleteAll);
    Calls().clear();
    MEvent<MOnNotifyParams> event;
    std::vector<std::unique_ptr<Listener>> added;
    std::vector<std::unique_ptr<Listener>> before;
    Changer changer;
    changer.Event = &event;
    changer.Added = &added;
    changer.AddCount = c.Added;
    event.Add(&changer, &Changer::OnNotify);
    for (int i = 0; i < c.HandlersBefore; ++i)
    {
      before.push_back(std::make_unique<Listener>("before"));
      event.Add(before.back().get(), &Listener::OnNotify);
    }
    if (c.DeleteAll)
    {
      changer.ToDelete.push_back(&changer);
      for (auto& b : before)
        changer.ToDelete.push_back(b.get());
    }
    EXPECT_TRUE(event.ExecuteImmediately(Notify(nullptr)));
    Names_ expected{"changer"};
    if (!c.DeleteAll)
      expected.insert(expected.end(), std::size_t(c.HandlersBefore), "before");
    EXPECT_EQ(Names(), expected) << "the added handlers wait, the deleted ones are not called";

    int const left = (c.DeleteAll ? 0 : 1 + c.HandlersBefore) + c.Added;
    EXPECT_EQ(event.GetHandlerCount(), left);
    EXPECT_EQ(changer.GetRegisteredEventCount(), c.DeleteAll ? 0 : 1);
    for (auto const& a : added)
    {
      EXPECT_EQ(a->GetRegisteredEventCount(), 1);
    }

    Calls().clear();
    changer.AddCount = 0;
    changer.ToDelete.clear();
    event.ExecuteImmediately(Notify(nullptr));
    EXPECT_EQ(int(Calls().size()), left) << "every handler left runs at the next raise";
  }
}

// Many handlers of many targets and many of one: order kept through deletions, the targets' records moving
// between the inline form, the list and none.
TEST_F(EventTest, ManyHandlersAndTargetsOfManyEventsKeepOrderAndRecords)
{
  std::vector<std::unique_ptr<Listener>> listeners;
  for (int i = 0; i < 64; ++i)
    listeners.push_back(std::make_unique<Listener>(std::to_string(i)));
  std::vector<std::unique_ptr<MEvent<MOnNotifyParams>>> events;
  for (int e = 0; e < 5; ++e)
    events.push_back(std::make_unique<MEvent<MOnNotifyParams>>());
  Listener& busy = *listeners[0];
  for (auto& event : events)
  {
    for (auto& l : listeners)
      event->Add(l.get(), &Listener::OnNotify);
    for (int k = 0; k < 10; ++k)
      event->Add(&busy, &Listener::OnNotifyAndBumpTag);  // a run of one target's handlers at the end
  }
  EXPECT_EQ(busy.GetRegisteredEventCount(), 5);
  EXPECT_EQ(listeners[1]->GetRegisteredEventCount(), 5);
  EXPECT_EQ(events[2]->GetHandlerCount(), 74);

  for (int i = 1; i < 64; i += 2)
    events[2]->Delete(listeners[std::size_t(i)].get());
  events[2]->ExecuteImmediately(Notify(nullptr, 100));
  Names_ expected;
  for (int i = 0; i < 64; i += 2)
    expected.push_back(std::to_string(i));
  expected.insert(expected.end(), 10, "0");
  EXPECT_EQ(Names(), expected);
  EXPECT_EQ(Calls().back().Tag, 109u) << "one record passed along the whole run";
  EXPECT_EQ(listeners[1]->GetRegisteredEventCount(), 4);

  // A target's records: list down to one event and back up, then none.
  Listener& one = *listeners[1];
  for (int e = 0; e < 5; ++e)
    if (e != 3)
      events[std::size_t(e)]->Delete(&one);
  EXPECT_EQ(one.GetRegisteredEventCount(), 1);
  events[0]->Add(&one, &Listener::OnNotify);
  EXPECT_EQ(one.GetRegisteredEventCount(), 2);
  events[3]->Delete(&one);
  events[0]->Delete(&one);
  EXPECT_EQ(one.GetRegisteredEventCount(), 0);
  events[4]->Add(&one, &Listener::OnNotify);
  EXPECT_EQ(one.GetRegisteredEventCount(), 1);

  // Destroying events and targets in either form leaves nothing behind (AddressSanitizer checks the rest).
  events[4].reset();
  EXPECT_EQ(one.GetRegisteredEventCount(), 0);
  EXPECT_EQ(busy.GetRegisteredEventCount(), 4);
  listeners[2].reset();
  EXPECT_EQ(events[0]->GetHandlerCount(), 72);
  busy.Clear();
  EXPECT_EQ(busy.GetRegisteredEventCount(), 0);
  EXPECT_EQ(events[0]->GetHandlerCount(), 61);
  Calls().clear();
  events[1]->ExecuteImmediately(Notify(nullptr));
  EXPECT_EQ(Calls().size(), 61u);
}

// A host listens to every module's events: one target's list grows past the small blocks into the heap, and loses
// events from its middle, by destruction and by Clear, keeping the others.
TEST_F(EventTest, ATargetOfHundredsOfEventsKeepsEachRecordThroughGrowthAndRemoval)
{
  Listener host("H");
  std::vector<std::unique_ptr<MEvent<MOnNotifyParams>>> events;
  for (int e = 0; e < 300; ++e)
  {
    events.push_back(std::make_unique<MEvent<MOnNotifyParams>>());
    events.back()->Add(&host, &Listener::OnNotify);
  }
  EXPECT_EQ(host.GetRegisteredEventCount(), 300);
  for (std::size_t e = 0; e < events.size(); e += 3)
    events[e]->Delete(&host);
  for (std::size_t e = 1; e < events.size(); e += 3)
    events[e].reset();
  EXPECT_EQ(host.GetRegisteredEventCount(), 100);
  for (auto const& event : events)
    if (event)
      event->ExecuteImmediately(Notify(nullptr, 7));
  EXPECT_EQ(Calls().size(), 100u);
  // Adding after removals finds no stale record: the target is recorded once per event holding its handler.
  events[0]->Add(&host, &Listener::OnNotify);
  events[2]->AddAvoidDuplicates(&host, &Listener::OnNotify);
  EXPECT_EQ(host.GetRegisteredEventCount(), 101);
  host.Clear();
  EXPECT_EQ(host.GetRegisteredEventCount(), 0);
  for (auto const& event : events)
  {
    if (event)
    {
      EXPECT_EQ(event->GetHandlerCount(), 0);
    }
  }
  events[5]->Add(&host, &Listener::OnNotify);
  EXPECT_EQ(host.GetRegisteredEventCount(), 1);
}

// The blocks of every size an event or a target asks for, across the slab classes and past them into the heap: each
// aligned and distinct, holding what was written until it is given back, and given back in any order.
TEST_F(EventTest, EventBlocksOfEverySizeHoldTheirBytesUntilFreed)
{
  MEventSynchronizer lock;
  struct Block
  {
    unsigned char* Bytes;
    std::size_t Size;
  };
  std::vector<Block> blocks;
  for (std::size_t size : {std::size_t(8), std::size_t(40), std::size_t(48), std::size_t(49), std::size_t(80),
                           std::size_t(144), std::size_t(145), std::size_t(272), std::size_t(273), std::size_t(4000)})
    for (int k = 0; k < 300; ++k)
    {
      auto* bytes = static_cast<unsigned char*>(MEventBlocks::Allocate(size));
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(bytes) % alignof(void*), 0u);
      std::memset(bytes, int(blocks.size() % 251), size);
      blocks.push_back({bytes, size});
    }
  // Every other block goes back and is taken again: the pool hands out freed blocks, never a live one.
  for (std::size_t i = 0; i < blocks.size(); i += 2)
    MEventBlocks::Free(blocks[i].Bytes, blocks[i].Size);
  for (std::size_t i = 0; i < blocks.size(); i += 2)
  {
    blocks[i].Bytes = static_cast<unsigned char*>(MEventBlocks::Allocate(blocks[i].Size));
    std::memset(blocks[i].Bytes, int(i % 251), blocks[i].Size);
  }
  for (std::size_t i = 0; i < blocks.size(); ++i)
  {
    bool intact = true;
    for (std::size_t b = 0; b < blocks[i].Size; ++b)
      intact = intact && blocks[i].Bytes[b] == static_cast<unsigned char>(i % 251);
    EXPECT_TRUE(intact) << "block " << i << " of " << blocks[i].Size << " bytes";
  }
  for (std::size_t i = blocks.size(); i-- > 0;)
    MEventBlocks::Free(blocks[i].Bytes, blocks[i].Size);
}

// A call stays pending when its handlers go, the drain runs it with none, and the event stays usable.
TEST_F(EventTest, APendingCallOutlivesItsHandlersAndTheEventStaysUsable)
{
  MEventProcessor processor(16);
  Listener listener("L");
  {
    MEvent<MOnNotifyParams> event;
    event.Add(&listener, &Listener::OnNotify);
    EXPECT_TRUE(event.Execute(processor, Notify(nullptr, 1)));
    event.Delete(&listener);
    EXPECT_EQ(event.GetPendingCount(), 1);
    processor.ExecuteEvents();
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(event.GetPendingCount(), 0);
    event.Add(&listener, &Listener::OnNotify);
    EXPECT_TRUE(event.Execute(processor, Notify(nullptr, 2)));
    processor.ExecuteEvents();
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].Tag, 2u);

    // Destroyed with a call pending and no handler: its processor entry goes with it.
    EXPECT_TRUE(event.Execute(processor, Notify(nullptr, 3)));
    event.Delete(&listener);
  }
  EXPECT_EQ(processor.GetQueuedCount(), 0);
  processor.ExecuteEvents();
  EXPECT_EQ(Calls().size(), 1u);
  EXPECT_EQ(listener.GetRegisteredEventCount(), 0);
}
