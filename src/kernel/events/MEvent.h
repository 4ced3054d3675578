#pragma once

// Typed multicast events. An object that publishes a change holds an MEvent over the record it delivers; objects
// that want to hear about it derive from MEventTarget and add one of their member functions as a handler. Raising an
// event calls every handler at once on the raising thread (ExecuteImmediately) or queues the call on an
// MEventProcessor (Execute and its Once forms), which runs it later on the thread that drains it
// (ExecuteEvents). The library's processor is MEventProcessor::Global, drained by the GUI timer on the main thread.
//
// Locking: every change of a handler list, of a target's list of events, of pending records and of processor queues
// happens under the event lock (MEventSynchronizer). Handlers run outside it, so they may raise events, add or
// delete handlers and destroy targets. The handler loop reads the list without the lock: handlers of an event must
// not be added or removed by another thread while that event executes (checked in debug builds).
//
// Real-time threads (MRealtimeThread): on a marked thread the queued forms neither lock nor allocate. They push the
// call into the processor's lock-free real-time queue; the thread that next drains the processor (or removes
// pending calls, or destroys an event) moves those calls through the ordinary locked path, Once checks included.
// Objects that raise from the audio thread declare their event to the processor (AddRealtimeSource; parameters do)
// and raise it with ExecuteOnceNoCheck, which keeps at most one call of the event in that queue: the queue, grown
// off the audio thread as sources are declared, always has room for them. A call that still finds the queue full
// (undeclared raisers beyond the default capacity) is dropped and counted, never sent down the locked path.

#include "kernel/containers/MList.h"
#include "kernel/containers/MVector2D.h"
#include "kernel/events/MEventSynchronizer.h"
#include "kernel/events/MRealtimeCallQueue.h"
#include "kernel/events/MRealtimeThread.h"
#include "kernel/system/MDebugCheck.h"
#include "kernel/system/MException.h"
#include "platform/threads/MPlatformThreads.h"

#include <atomic>
#include <climits>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

class MControl;
class MEventBase;
class MEventProcessor;
class MThread;
struct MSystemEventParams;

// ---- Parameter records -----------------------------------------------------------------------------------------
// Every record begins with the processor word: the processor that delivers the call, or null for an immediate call.
// SameCallAs compares every field after it (the ExecuteOnce test).

/// A change notification: who raised it and a word most raisers leave 0.
struct MOnNotifyParams
{
  MEventProcessor* Processor = nullptr;
  /// The raising object. A control stores itself as an MControl pointer, so GetControl can give it back.
  void* Sender = nullptr;
  std::uintptr_t Tag = 0;

  /// The sender as a control.
  MControl* GetControl() const noexcept { return static_cast<MControl*>(Sender); }
  bool SameCallAs(MOnNotifyParams const& other) const noexcept
  {
    return Sender == other.Sender && Tag == other.Tag;
  }
};

/// A click on a control, with the event position in window coordinates.
struct MOnClickParams : MOnNotifyParams
{
  MVector2DT<int> Position;

  bool SameCallAs(MOnClickParams const& other) const noexcept
  {
    return MOnNotifyParams::SameCallAs(other) && Position == other.Position;
  }
};

/// A notification about one item: an int, a double or a pointer to an item object.
template<class Item>
struct MOnItemParams : MOnNotifyParams
{
  Item Value{};

  bool SameCallAs(MOnItemParams const& other) const noexcept
  {
    return MOnNotifyParams::SameCallAs(other) && Value == other.Value;
  }
};

/// A notification carrying a text. Not a plain record: it can only be raised immediately.
struct MOnStringParams : MOnNotifyParams
{
  MStringT<60> Text;

  bool SameCallAs(MOnStringParams const& other) const noexcept
  {
    return MOnNotifyParams::SameCallAs(other) && MStringT<60>::CompareStringsCS(Text, 0, other.Text, 0, INT_MAX) == 0;
  }
};

/// A raw window-system event offered to a control.
struct MOnSystemEventParams : MOnNotifyParams
{
  MSystemEventParams* Event = nullptr;

  bool SameCallAs(MOnSystemEventParams const& other) const noexcept
  {
    return MOnNotifyParams::SameCallAs(other) && Event == other.Event;
  }
};

/// A thread starts or finishes.
struct MOnThreadNotifyParams
{
  MEventProcessor* Processor = nullptr;
  MThread* Thread = nullptr;

  bool SameCallAs(MOnThreadNotifyParams const& other) const noexcept { return Thread == other.Thread; }
};

/// The additions of handlers that carry no data of their own.
struct MHandlerNoAdditionals
{
};

// ---- Targets and events ----------------------------------------------------------------------------------------

/// The heap blocks of handler lists, pending lists and targets' lists of events, each sized for what it holds.
namespace MEventBlocks
{
  /// A block of `bytes` bytes, pointer-aligned. [under the event lock; may allocate; throws std::bad_alloc]
  void* Allocate(std::size_t bytes);
  /// Gives back a block of `bytes` bytes made by Allocate. [under the event lock]
  void Free(void* block, std::size_t bytes) noexcept;
}

/// The base of every object that owns handlers. It records the events that hold at least one of its handlers and
/// leaves them all when it is destroyed, so its owner need do nothing.
class MEventTarget
{
public:
  MEventTarget() noexcept = default;
  /// A copy has handlers nowhere: registrations belong to the object that added them.
  MEventTarget(MEventTarget const&) noexcept {}
  MEventTarget& operator=(MEventTarget const&) noexcept { return *this; }
  /// Removes this target's handlers from every event. [the thread that owns the target; takes the event lock]
  virtual ~MEventTarget();

  /// Records `event` unless it is recorded already. [any thread; takes the event lock; may allocate]
  void RegisterEvent(MEventBase& event);
  /// Records `event`, which the caller knows is not recorded: it holds no other handler of this target. Adding a
  /// handler uses it, so a target that listens to many events (a host to each of its modules) does not search its
  /// whole list on every addition. [any thread; takes the event lock; may allocate]
  void RegisterNewEvent(MEventBase& event);
  /// Forgets `event` if recorded. [any thread; takes the event lock]
  void UnRegisterEvent(MEventBase& event);
  /// Removes this target's handlers from every event it is recorded with. [any thread; takes the event lock]
  void Clear();

  /// The number of events that hold handlers of this target. [any thread; a snapshot under the event lock]
  int GetRegisteredEventCount() const;

private:
  /// A heap list of events in one block: this header, then Capacity event pointers.
  struct EventList
  {
    int Count;
    int Capacity;

    MEventBase** Items() noexcept { return reinterpret_cast<MEventBase**>(this + 1); }
    MEventBase* const* Items() const noexcept { return reinterpret_cast<MEventBase* const*>(this + 1); }
    static std::size_t Bytes(int capacity) noexcept
    {
      return sizeof(EventList) + std::size_t(capacity) * sizeof(MEventBase*);
    }
  };

  /// The heap list, when the events are held in one. [under the event lock]
  EventList* RegisteredList() const noexcept;
  bool IsRegistered(MEventBase const& event) const noexcept;
  void AddRegistration(MEventBase& event);

  // Every event is a target too, and most targets (every event among them) listen to one event or none: the
  // records are null, the one event, or (low bit set) a heap list made for the second.
  // The count lives in the list: a target is two words, so every event and every handler owner is smaller.
  std::uintptr_t m_registered = 0;
};

/// The base of all events: what processors queue and targets record.
class MEventBase : public MEventTarget
{
public:
  /// The forms of a queued raise.
  enum QueueForm : int
  {
    QueueAlways = 0,      // Execute
    QueueOnce = 1,        // ExecuteOnce
    QueueOnceNoCheck = 2  // ExecuteOnceNoCheck
  };

  /// Runs the oldest pending call. [the thread that drains the processor]
  virtual void ExecutePendingEvent() = 0;
  /// Drops every pending call and its processor entries. [any thread; takes the event lock]
  virtual void RemovePendingEvents() = 0;
  /// Removes every handler of `target`. [any thread; takes the event lock]
  virtual void Delete(MEventTarget* target) = 0;

  /// The number of handlers; read without the lock. [any thread]
  int GetHandlerCount() const noexcept { return m_handlerCount.load(std::memory_order_acquire); }
  /// Whether a call raised on a real-time thread is pushed and not yet moved to the pending records: then an
  /// ExecuteOnceNoCheck from a real-time thread queues nothing. Read without the lock. [any thread]
  bool HasRealtimeCallInFlight() const noexcept { return m_realtimeInFlight.load(std::memory_order_acquire) != 0; }
  /// Whether the calling thread is marked real-time and a call is in flight (HasRealtimeCallInFlight): then its
  /// ExecuteOnceNoCheck queues nothing. The two tests are one branch (the mark masks the count), since a block's
  /// automated writes each ask. [any thread]
  bool HasRealtimeCallInFlightHere() const noexcept
  {
    auto const mask = 0u - static_cast<unsigned>(MRealtimeThread::IsMarked());
    return (static_cast<unsigned>(m_realtimeInFlight.load(std::memory_order_acquire)) & mask) != 0;
  }

protected:
  friend class MEventProcessor;

  /// A guarded immediate call running on this thread (ExecuteImmediatelyGuarded): its event and the caller's flag.
  /// The calls of a thread form a stack through Outer; the frames live on the callers' stacks.
  struct GuardedCall
  {
    MEventBase const* Event;
    bool* Destroyed;
    GuardedCall* Outer;
  };
  /// Sets the flag of every guarded call of this event running on the calling thread. [the destroying thread]
  void TellGuardedCalls() const noexcept
  {
    for (GuardedCall* call = s_guardedCalls; call; call = call->Outer)
      if (call->Event == this)
        *call->Destroyed = true;
  }
  // Per thread, not per event: only controls' events are raised guarded, and a word in every event (a parameter
  // has six) would pay for it.
  static inline constinit thread_local GuardedCall* s_guardedCalls = nullptr;

  /// Queues a call that a real-time thread raised, through the locked path. [under the event lock]
  virtual void QueueRealtimeCall(MEventProcessor& processor, int form, void const* record) = 0;
  /// Drops the pending records queued on `processor`, which is going away. [under the event lock]
  virtual void DropPendingFor(MEventProcessor& processor) noexcept = 0;

  /// Mirror of the handler count for lock-free readers (real-time raises), written under the lock.
  std::atomic<int> m_handlerCount{0};
  /// Calls pushed by real-time threads and not yet moved to the pending records.
  std::atomic<int> m_realtimeInFlight{0};
#if VH_DEBUG_CHECKS
  /// Debug checks: executions running and the thread that started the last one.
  std::atomic<int> m_executing{0};
  std::atomic<std::uint32_t> m_executingThread{0};
#endif
};

/// A queue of raised calls, drained by one thread at a time.
class MEventProcessor
{
public:
  /// The library's processor, drained by the GUI timer on the main thread. Other threads and the audio path hand
  /// notifications to the GUI through it.
  static MEventProcessor Global;

  /// The default capacity of the real-time queue: the room for raisers that declare no source.
  static constexpr int DefaultRealtimeCapacity = 1024;

  /// An empty processor whose real-time queue holds `realtimeCapacity` calls besides one per declared source.
  /// [allocates]
  explicit MEventProcessor(int realtimeCapacity = DefaultRealtimeCapacity);
  /// Drops the calls still queued without running them. [takes the event lock]
  virtual ~MEventProcessor();
  MEventProcessor(MEventProcessor const&) = delete;
  MEventProcessor& operator=(MEventProcessor const&) = delete;

  /// Queues one call of `event` (its record is already pending there). [any thread; takes the event lock]
  void ExecuteEvent(MEventBase& event);

  /// Runs the calls queued when it starts, oldest first; calls queued meanwhile, also by the handlers it runs,
  /// wait for the next drain. Real-time calls are first moved into the queue in the order they were raised.
  /// [one thread at a time: the main thread for Global; takes the event lock between calls]
  void ExecuteEvents();

  /// Removes every queued call of `event`. [any thread; takes the event lock]
  void UnRegisterEvent(MEventBase& event);

  /// Queued calls (real-time calls not yet moved excluded). [any thread; a snapshot under the event lock]
  int GetQueuedCount() const;

  /// Real-time raises that found the real-time queue full and were dropped. [any thread]
  long long GetRealtimeOverflowCount() const noexcept { return m_overflows.load(std::memory_order_relaxed); }

  /// Declares one event that is raised on this processor from real-time threads with ExecuteOnceNoCheck, so at
  /// most one call of it waits in the real-time queue at a time. Grows the queue, when needed, to hold one call
  /// per declared source besides the capacity given at construction; calls already queued keep their order.
  /// [any thread but a real-time one: takes the event lock, may allocate and waits for pushes in progress]
  void AddRealtimeSource();

  /// Withdraws one declaration; the queue keeps its size. [any thread; takes the event lock]
  void RemoveRealtimeSource() noexcept;

  /// The number of calls the real-time queue holds. [any thread; a snapshot]
  int GetRealtimeCapacity() const noexcept;

private:
  template<class, class>
  friend class MEvent;

  /// Moves the calls of every processor's real-time queue through the locked path. [takes the event lock]
  static void DrainAllRealtimeCalls();

  /// Pushes a real-time raise; on a full queue counts the overflow and returns false. [any thread] Lock-free.
  bool PushRealtimeCall(MEventBase& event, int form, void const* record, std::size_t size) noexcept;

  /// Moves this processor's real-time calls through the locked path. [under the event lock]
  void DrainRealtimeCalls();
  void DrainRealtimeCalls(MRealtimeCallQueue& queue);

  MPointerList<MEventBase, 32> m_queue;
  // The real-time queue is replaced by a larger one when sources are declared. Pushers announce themselves in
  // m_realtimePushers before they load the pointer (both sequentially consistent); the replacing thread swaps the
  // pointer, then waits until no pusher is left before it drains and frees the old queue, so no push can land in a
  // freed queue or be lost. The swap, the drains and the count of sources are guarded by the event lock.
  std::atomic<MRealtimeCallQueue*> m_realtime;
  std::atomic<int> m_realtimePushers{0};
  int m_realtimeBase;
  int m_realtimeSources = 0;
  std::atomic<long long> m_overflows{0};
  // Live processors, so an event that dies with real-time calls in flight can find them. Guarded by the event lock.
  MEventProcessor* m_nextProcessor = nullptr;
  MEventProcessor* m_previousProcessor = nullptr;
};

/// One handler: a target, a member function of the target's class and the caller that joins them.
template<class P, class Target, class Additions>
struct MHandler
{
  /// Room for any member function pointer (two words in the Itanium ABI: function and this-adjustment).
  struct FunctionBytes
  {
    alignas(void*) unsigned char Bytes[2 * sizeof(void*)];
  };
  using CallerFunction = void (*)(Target* target, FunctionBytes const& function, P& record);

  Target* TargetObject;
  FunctionBytes Function;
  CallerFunction Caller;
  [[no_unique_address]] Additions Additional;

  /// The caller for handlers of class Owner (a target class) whose member function belongs to Class (Owner or a
  /// base of it) and takes a record of type Q (P or a base of P).
  template<class Owner, class Class, class Q, class R>
  struct StubOwner
  {
    using Member = R (Class::*)(Q&);
    static_assert(sizeof(Member) <= sizeof(FunctionBytes));

    static void Caller(Target* target, FunctionBytes const& function, P& record)
    {
      Member member;
      std::memcpy(&member, function.Bytes, sizeof(Member));
      Owner* owner = static_cast<Owner*>(target);
      (owner->*member)(static_cast<Q&>(record));
    }
  };

  bool SameFunctionAs(MHandler const& other) const noexcept
  {
    return TargetObject == other.TargetObject && Caller == other.Caller &&
           std::memcmp(Function.Bytes, other.Function.Bytes, sizeof(Function.Bytes)) == 0;
  }
};

/// An event over the record type P. Plain records (trivially copyable, at most 64 bytes) can be queued; others
/// (MOnStringParams) only raised immediately.
template<class P, class Additions = MHandlerNoAdditionals>
class MEvent : public MEventBase
{
public:
  using Record = P;
  using Handler = MHandler<P, MEventTarget, Additions>;
  /// Whether calls of this event may be queued: the pending records are copied as raw memory.
  static constexpr bool Queueable = std::is_trivially_copyable_v<P>;

  MEvent() = default;
  MEvent(MEvent const&) = delete;
  MEvent& operator=(MEvent const&) = delete;

  /// Leaves the processors that hold its calls and the targets of its handlers. [takes the event lock]
  ~MEvent() override;

  /// Appends a handler: `function`, a member function of `target`'s class (or of a base of it) taking a record of
  /// type P or a base of P by reference. Duplicates are allowed. [any thread; takes the event lock; may allocate]
  template<class Owner, class Class, class Q, class R>
  void Add(Owner* target, R (Class::*function)(Q&), Additions const& additions = Additions())
  {
    AddHandler(MakeHandler(target, function, additions), false);
  }

  /// As Add, unless the same target already has the same member function here.
  template<class Owner, class Class, class Q, class R>
  void AddAvoidDuplicates(Owner* target, R (Class::*function)(Q&), Additions const& additions = Additions())
  {
    AddHandler(MakeHandler(target, function, additions), true);
  }

  /// Removes every handler of `target`; unregisters this event from it if any was removed.
  void Delete(MEventTarget* target) override;

  /// Calls every handler now, in order, with the same record (a change one handler makes is seen by the next).
  /// An MException from a handler is dropped; any other exception is reported as "SYSTEM EXCEPTION!" with
  /// "MEvent::ExecuteImmediately"; the remaining handlers still run. True when at least one handler returned
  /// normally. [any thread; takes no lock; allocates nothing itself]
  bool ExecuteImmediately(P record) { return CallHandlers(record, "MEvent::ExecuteImmediately"); }

  /// As ExecuteImmediately, for an event whose owner a handler may destroy (a control's system event): when the
  /// event is destroyed by a handler, `destroyed` becomes true and the call returns at once without touching it.
  /// Nested guarded calls of the event (a handler raising it again) are all told.
  /// [the owner's thread only: the event must be destroyed on the thread that runs its guarded calls]
  bool ExecuteImmediatelyGuarded(P record, bool& destroyed)
  {
    destroyed = false;
    // The frame is taken off the thread's stack before this call returns, so the stack never holds it dangling;
    // GCC cannot see that and warns of a dangling pointer.
    struct Frame
    {
      GuardedCall call;
      ~Frame() { s_guardedCalls = call.Outer; }
    } frame{{this, &destroyed, s_guardedCalls}};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
    s_guardedCalls = &frame.call;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    return CallHandlers(record, "MEvent::ExecuteImmediately", &destroyed);
  }

  /// Queues one call on `processor`. False (nothing queued) when the event has no handler, or on a real-time thread
  /// when the processor's real-time queue is full (the call is dropped and counted).
  /// [any thread; takes the event lock and may allocate, except on a real-time thread: lock-free, no allocation]
  bool Execute(MEventProcessor& processor, P record) { return Raise(processor, record, QueueAlways); }

  /// As Execute, unless a pending call has an equal record (every field after the processor word); then true and
  /// nothing is queued.
  bool ExecuteOnce(MEventProcessor& processor, P record) { return Raise(processor, record, QueueOnce); }

  /// As Execute, unless any call is pending (on a real-time thread: also one pushed and not yet drained); then true
  /// and the new record is dropped. However many real-time threads raise it, the event holds at most one slot of the
  /// real-time queue: the form for sources declared with MEventProcessor::AddRealtimeSource.
  bool ExecuteOnceNoCheck(MEventProcessor& processor, P record) { return Raise(processor, record, QueueOnceNoCheck); }

  /// Runs the oldest pending call; handler exceptions as in ExecuteImmediately, named
  /// "MEvent::ExecutePendingEvent". [the thread that drains the processor]
  void ExecutePendingEvent() override;

  /// Drops every pending call and its processor entries. [any thread; takes the event lock]
  void RemovePendingEvents() override;

  /// The forwarding handler: add it to another event to pass that event's calls on to this one. A queued call is
  /// queued again on the same processor; an immediate call is executed immediately.
  void OnEvent(P& record);

  /// Calls pending on processors. [any thread; a snapshot under the event lock]
  int GetPendingCount() const;

  /// Whether some handler's additions answer true to `match`. [any thread; takes the event lock]
  template<class F>
  bool AnyHandler(F&& match) const
  {
    MEventSynchronizer lock;
    if (m_lists)
      for (int i = 0; i < m_lists->Count; ++i)
        if (match(m_lists->Items()[i].Additional))
          return true;
    return false;
  }

protected:
  void QueueRealtimeCall(MEventProcessor& processor, int form, void const* record) override;
  void DropPendingFor(MEventProcessor& processor) noexcept override;

private:
  // Pending records are raw copies, so only plain records get a real list (chosen lazily: the list of a non-plain
  // record may not even be named).
  struct NoPending
  {
  };
  template<bool Plain, class = void>
  struct PendingListOf
  {
    using Type = MStaticList<NoPending, 0>;
  };
  template<class Unused>
  struct PendingListOf<true, Unused>
  {
    using Type = MStaticList<P, 1>;
  };
  using PendingList = typename PendingListOf<Queueable>::Type;

  // Most events (a parameter's six) never get a handler, so the handlers live in a block made by the first
  // addition: this header, then Capacity handlers (one at first, doubling as more come). The pending list is made by
  // the first queued call. Pending records exist only while the block does: a call is queued only with a handler.
  // The block goes when the last handler is deleted with no call pending, otherwise with the event.
  struct Lists
  {
    int Count;
    int Capacity;
    PendingList* Pending;

    Handler* Items() noexcept { return reinterpret_cast<Handler*>(this + 1); }
    Handler const* Items() const noexcept { return reinterpret_cast<Handler const*>(this + 1); }
    int PendingCount() const noexcept { return Pending ? Pending->GetCount() : 0; }
    static std::size_t Bytes(int capacity) noexcept
    {
      return sizeof(Lists) + std::size_t(capacity) * sizeof(Handler);
    }
  };
  // Handlers are moved as raw memory when the block grows or a handler is deleted.
  static_assert(std::is_trivially_copyable_v<Handler> && alignof(Handler) <= alignof(Lists));

  template<class Owner, class Class, class Q, class R>
  static Handler MakeHandler(Owner* target, R (Class::*function)(Q&), Additions const& additions)
  {
    static_assert(std::is_base_of_v<MEventTarget, Owner>, "handler targets derive from MEventTarget");
    static_assert(std::is_base_of_v<Class, Owner>, "the member function belongs to the target's class");
    static_assert(std::is_same_v<Q, P> || std::is_base_of_v<Q, P>, "the handler takes this record or a base of it");
    using Stub = typename Handler::template StubOwner<Owner, Class, Q, R>;
    Handler handler{static_cast<MEventTarget*>(target), {}, &Stub::Caller, additions};
    typename Stub::Member member = function;
    std::memcpy(handler.Function.Bytes, &member, sizeof(member));
    return handler;
  }

  void AddHandler(Handler const& handler, bool avoidDuplicates);
  /// Frees the block once it holds neither handlers nor pending records. [under the event lock]
  void ReleaseEmptyLists() noexcept;
  /// Frees the block and its pending list. [under the event lock]
  static void FreeLists(Lists* lists) noexcept;
  bool CallHandlers(P& record, char const* functionName, bool const* destroyed = nullptr);
  /// A real-time raise usually settles here without a call: no handler, or (ExecuteOnceNoCheck) a call already in
  /// flight, which the exchange in RaiseQueued would find as well. Meters raise every block.
  bool Raise(MEventProcessor& processor, P& record, int form)
  {
    if (MRealtimeThread::IsMarked())
    {
      if (m_handlerCount.load(std::memory_order_acquire) == 0)
        return false;
      if (form == QueueOnceNoCheck && m_realtimeInFlight.load(std::memory_order_acquire) != 0)
        return true;
    }
    return RaiseQueued(processor, record, form);
  }
  [[gnu::noinline]] bool RaiseQueued(MEventProcessor& processor, P& record, int form);
  bool QueueLocked(MEventProcessor& processor, P record, int form);
  void CheckNotExecutingElsewhere() const noexcept;

  /// Null until the first handler is added. Changed under the event lock; the handler loop reads it without it.
  Lists* m_lists = nullptr;
};

// ---- MEvent implementation --------------------------------------------------------------------------------------

template<class P, class Additions>
MEvent<P, Additions>::~MEvent()
{
  if (s_guardedCalls)
    TellGuardedCalls();
  if (m_lists == nullptr && m_realtimeInFlight.load() == 0)
    return;
  MEventSynchronizer lock;
  // Calls a real-time thread pushed must not outlive the event in a processor's real-time queue.
  if (m_realtimeInFlight.load(std::memory_order_acquire) > 0)
    MEventProcessor::DrainAllRealtimeCalls();
  if (Lists* lists = m_lists)
  {
    if constexpr (Queueable)
    {
      // A call is pending exactly while its processor holds an entry; each record names its processor.
      for (int i = 0; i < lists->PendingCount(); ++i)
        if (MEventProcessor* processor = (*lists->Pending)[i].Processor)
          processor->UnRegisterEvent(*this);
    }
    for (int i = 0; i < lists->Count; ++i)
      lists->Items()[i].TargetObject->UnRegisterEvent(*this);
    m_lists = nullptr;
    FreeLists(lists);
  }
  m_handlerCount.store(0, std::memory_order_release);
}

template<class P, class Additions>
void MEvent<P, Additions>::ReleaseEmptyLists() noexcept
{
  if (m_lists && m_lists->Count == 0 && m_lists->PendingCount() == 0)
  {
    Lists* lists = m_lists;
    m_lists = nullptr;
    FreeLists(lists);
  }
}

template<class P, class Additions>
void MEvent<P, Additions>::FreeLists(Lists* lists) noexcept
{
  if (lists->Pending)
  {
    lists->Pending->~PendingList();
    MEventBlocks::Free(lists->Pending, sizeof(PendingList));
  }
  MEventBlocks::Free(lists, Lists::Bytes(lists->Capacity));
}

template<class P, class Additions>
void MEvent<P, Additions>::CheckNotExecutingElsewhere() const noexcept
{
#if VH_DEBUG_CHECKS
  if (m_executing.load(std::memory_order_acquire) > 0 &&
      m_executingThread.load(std::memory_order_relaxed) != MPlatform::CurrentThreadNumber())
    MDebugCheckFailed("handlers of an event changed while another thread executes it");
#endif
}

template<class P, class Additions>
void MEvent<P, Additions>::AddHandler(Handler const& handler, bool avoidDuplicates)
{
  MEventSynchronizer lock;
  CheckNotExecutingElsewhere();
  Lists* lists = m_lists;
  int const count = lists ? lists->Count : 0;
  if (avoidDuplicates)
    for (int i = 0; i < count; ++i)
      if (lists->Items()[i].SameFunctionAs(handler))
        return;
  // The target is recorded with this event exactly while the event holds one of its handlers.
  bool recorded = false;
  for (int i = 0; i < count && !recorded; ++i)
    recorded = lists->Items()[i].TargetObject == handler.TargetObject;
  // A full block is replaced by one of twice the room. The handler loop may be running on this thread (a handler
  // adding handlers): it reads the block afresh at every step.
  Lists* grown = nullptr;
  if (lists == nullptr || count == lists->Capacity)
  {
    int const capacity = lists ? 2 * lists->Capacity : 1;
    grown = static_cast<Lists*>(MEventBlocks::Allocate(Lists::Bytes(capacity)));
    grown->Count = count;
    grown->Capacity = capacity;
    grown->Pending = lists ? lists->Pending : nullptr;
    if (count > 0)
      std::memcpy(static_cast<void*>(grown->Items()), lists->Items(), std::size_t(count) * sizeof(Handler));
  }
  Lists* const target = grown ? grown : lists;
  target->Items()[count] = handler;
  if (!recorded)
  {
    try
    {
      handler.TargetObject->RegisterNewEvent(*this);
    }
    catch (...)
    {
      // Without the registration the target's destructor would not find this handler: the handler is not added.
      if (grown)
        MEventBlocks::Free(grown, Lists::Bytes(grown->Capacity));
      throw;
    }
  }
  target->Count = count + 1;
  if (grown)
  {
    m_lists = grown;
    if (lists)
      MEventBlocks::Free(lists, Lists::Bytes(lists->Capacity));
  }
  m_handlerCount.store(count + 1, std::memory_order_release);
}

template<class P, class Additions>
void MEvent<P, Additions>::Delete(MEventTarget* target)
{
  MEventSynchronizer lock;
  CheckNotExecutingElsewhere();
  Lists* const lists = m_lists;
  if (lists == nullptr)
    return;
  // The others keep their order.
  Handler* const items = lists->Items();
  int kept = 0;
  for (int i = 0; i < lists->Count; ++i)
    if (items[i].TargetObject != target)
    {
      if (kept != i)
        items[kept] = items[i];
      ++kept;
    }
  bool const removed = kept != lists->Count;
  lists->Count = kept;
  m_handlerCount.store(kept, std::memory_order_release);
  // A raise in progress on this thread reads the block afresh at every step and finds it gone.
  ReleaseEmptyLists();
  if (removed && target)
    target->UnRegisterEvent(*this);
}

template<class P, class Additions>
bool MEvent<P, Additions>::CallHandlers(P& record, char const* functionName, bool const* destroyed)
{
#if VH_DEBUG_CHECKS
  m_executingThread.store(MPlatform::CurrentThreadNumber(), std::memory_order_relaxed);
  m_executing.fetch_add(1, std::memory_order_acq_rel);
#endif
  bool anyReturned = false;
  int count = m_lists ? m_lists->Count : 0;
  for (int i = 0; i < count; ++i)
  {
    // Read afresh at every step: a handler may have added or deleted handlers (the block may have been replaced by a
    // larger one, or gone); never read past the current end, and copy the handler out before calling it.
    Lists const* lists = m_lists;
    if (lists == nullptr || i >= lists->Count)
      break;
    Handler handler = lists->Items()[i];
    // Additions that carry a match rule (keyboard shortcuts) pick their handlers and fill in their own data.
    if constexpr (requires(Additions const& a, P& r) {
                    { a.Matches(r) } -> std::convertible_to<bool>;
                    a.Fill(r);
                  })
    {
      if (!handler.Additional.Matches(record))
        continue;
      handler.Additional.Fill(record);
    }
    try
    {
      handler.Caller(handler.TargetObject, handler.Function, record);
      anyReturned = true;
    }
    catch (MException const&)
    {
    }
    catch (...)
    {
      MReportSystemException(functionName);
    }
    // A handler destroyed the event (its owner): nothing of it may be read any more.
    if (destroyed && *destroyed)
      return anyReturned;
  }
#if VH_DEBUG_CHECKS
  m_executing.fetch_sub(1, std::memory_order_acq_rel);
#endif
  return anyReturned;
}

template<class P, class Additions>
bool MEvent<P, Additions>::RaiseQueued(MEventProcessor& processor, P& record, int form)
{
  static_assert(Queueable, "only plain records can be queued: their copies are raw memory");
  static_assert(sizeof(P) <= MRealtimeCallQueue::MaxRecordSize, "queued records are at most 64 bytes");
  if (MRealtimeThread::IsMarked())
  {
    if (m_handlerCount.load(std::memory_order_acquire) == 0)
      return false;
    // Counted before the push, so a destructor that finds no count finds no call in any queue either. A call
    // already in flight is pending for ExecuteOnceNoCheck: only the raise that takes the count from 0 pushes, so
    // the event never holds more than its one slot, even with several real-time threads.
    if (form == QueueOnceNoCheck)
    {
      int none = 0;
      if (!m_realtimeInFlight.compare_exchange_strong(none, 1, std::memory_order_acq_rel, std::memory_order_acquire))
        return true;
    }
    else
      m_realtimeInFlight.fetch_add(1, std::memory_order_acq_rel);
    if (processor.PushRealtimeCall(*this, form, &record, sizeof(P)))
      return true;
    // Full (counted by the processor): dropped, since the locked path may wait and allocate.
    m_realtimeInFlight.fetch_sub(1, std::memory_order_acq_rel);
    return false;
  }
  MEventSynchronizer lock;
  return QueueLocked(processor, record, form);
}

template<class P, class Additions>
bool MEvent<P, Additions>::QueueLocked(MEventProcessor& processor, P record, int form)
{
  if constexpr (Queueable)
  {
    if (m_lists == nullptr || m_lists->Count == 0)
      return false;
    if (m_lists->Pending == nullptr)
      m_lists->Pending = ::new (MEventBlocks::Allocate(sizeof(PendingList))) PendingList();
    auto& pending = *m_lists->Pending;
    if (form == QueueOnceNoCheck && pending.GetCount() > 0)
      return true;
    if (form == QueueOnce)
      for (int i = 0; i < pending.GetCount(); ++i)
        if (pending[i].SameCallAs(record))
          return true;
    record.Processor = &processor;
    pending.Add(record);
    try
    {
      processor.ExecuteEvent(*this);
    }
    catch (...)
    {
      // Keep records and processor entries one to one.
      pending.Delete(pending.GetCount() - 1, false, false);
      throw;
    }
    return true;
  }
  else
  {
    return false;
  }
}

template<class P, class Additions>
void MEvent<P, Additions>::QueueRealtimeCall(MEventProcessor& processor, int form, void const* record)
{
  if constexpr (Queueable)
  {
    P copy;
    std::memcpy(static_cast<void*>(&copy), record, sizeof(P));
    m_realtimeInFlight.fetch_sub(1, std::memory_order_acq_rel);
    QueueLocked(processor, copy, form);
  }
}

template<class P, class Additions>
void MEvent<P, Additions>::DropPendingFor(MEventProcessor& processor) noexcept
{
  if constexpr (Queueable)
    if (m_lists && m_lists->Pending)
      for (int i = m_lists->Pending->GetCount() - 1; i >= 0; --i)
        if ((*m_lists->Pending)[i].Processor == &processor)
          m_lists->Pending->Delete(i, false, false);
}

template<class P, class Additions>
void MEvent<P, Additions>::ExecutePendingEvent()
{
  if constexpr (Queueable)
  {
    P record;
    {
      MEventSynchronizer lock;
      // The block stays while handlers may be running on another thread: it goes only with a handler's deletion.
      if (m_lists == nullptr || m_lists->PendingCount() == 0)
        return;
      record = (*m_lists->Pending)[0];
      m_lists->Pending->Delete(0, false, false);
    }
    CallHandlers(record, "MEvent::ExecutePendingEvent");
  }
}

template<class P, class Additions>
void MEvent<P, Additions>::RemovePendingEvents()
{
  if constexpr (Queueable)
  {
    MEventSynchronizer lock;
    if (m_realtimeInFlight.load(std::memory_order_acquire) > 0)
      MEventProcessor::DrainAllRealtimeCalls();
    if (m_lists == nullptr || m_lists->PendingCount() == 0)
      return;
    auto& pending = *m_lists->Pending;
    for (int i = 0; i < pending.GetCount(); ++i)
      if (MEventProcessor* processor = pending[i].Processor)
        processor->UnRegisterEvent(*this);
    pending.Clear(false, false);
  }
}

template<class P, class Additions>
void MEvent<P, Additions>::OnEvent(P& record)
{
  if constexpr (Queueable)
  {
    if (record.Processor)
    {
      // Queued on the drainer's side: no real-time path here, the locked one keeps the order of the drain.
      MEventSynchronizer lock;
      QueueLocked(*record.Processor, record, QueueAlways);
      return;
    }
  }
  P copy = record;
  copy.Processor = nullptr;
  ExecuteImmediately(copy);
}

template<class P, class Additions>
int MEvent<P, Additions>::GetPendingCount() const
{
  MEventSynchronizer lock;
  return m_lists ? m_lists->PendingCount() : 0;
}
