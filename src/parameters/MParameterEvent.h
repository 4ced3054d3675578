#pragma once

// MParameterEventT<P, Source>: one of a parameter's events, made on its first handler. A product holds thousands of
// parameters with six events each, and most of those events never get a handler: each is then one null word instead
// of a whole event. It speaks the event's operations; one that finds no event does what the empty event would.
//
// Source: the event is raised from real-time threads with ExecuteOnceNoCheck on MEventProcessor::Global, so while it
// exists it is declared there as a real-time source (room for its one call). An event without handlers never
// enters that queue, so an event not made needs no room.

#include "kernel/events/MEvent.h"
#include "kernel/events/MEventSynchronizer.h"

#include <atomic>
#include <new>

/// What every parameter event answers without its record type.
class MParameterEventBase
{
public:
  MParameterEventBase() noexcept = default;
  MParameterEventBase(MParameterEventBase const&) = delete;
  MParameterEventBase& operator=(MParameterEventBase const&) = delete;

  /// The number of handlers; 0 before the first. Read without the lock. [any thread]
  int GetHandlerCount() const noexcept
  {
    MEventBase const* event = m_event.load(std::memory_order_acquire);
    return event ? event->GetHandlerCount() : 0;
  }
  /// Whether the event has been made (it stays once made). [any thread]
  bool IsMade() const noexcept { return m_event.load(std::memory_order_acquire) != nullptr; }

protected:
  ~MParameterEventBase() = default;

  /// Null until the first handler; written once, under the event lock, and read without it.
  std::atomic<MEventBase*> m_event{nullptr};
};

template<class P, bool Source = false>
class MParameterEventT : public MParameterEventBase
{
public:
  using Event = MEvent<P, MHandlerNoAdditionals>;

  MParameterEventT() noexcept = default;
  /// Destroys the event, as the event's own destructor does (handlers and pending calls dropped).
  ~MParameterEventT()
  {
    if (Event* event = Find())
    {
      event->~Event();
      MEventSynchronizer lock;
      MEventBlocks::Free(event, sizeof(Event));
      if constexpr (Source)
        MEventProcessor::Global.RemoveRealtimeSource();
    }
  }

  /// The event, made now when it is not yet. [any thread (a source: not a real-time one); takes the event lock;
  /// allocates once]
  Event& Get()
  {
    if (Event* event = Find())
      return *event;
    return Make();
  }
  /// The event, or null before the first handler. [any thread]
  Event* Find() const noexcept { return static_cast<Event*>(m_event.load(std::memory_order_acquire)); }

  // The event's operations (kernel/events/MEvent.h).
  template<class Owner, class Class, class Q, class R>
  void Add(Owner* target, R (Class::*function)(Q&))
  {
    Get().Add(target, function);
  }
  template<class Owner, class Class, class Q, class R>
  void AddAvoidDuplicates(Owner* target, R (Class::*function)(Q&))
  {
    Get().AddAvoidDuplicates(target, function);
  }
  void Delete(MEventTarget* target)
  {
    if (Event* event = Find())
      event->Delete(target);
  }
  bool ExecuteImmediately(P record)
  {
    Event* event = Find();
    return event && event->ExecuteImmediately(record);
  }
  bool Execute(MEventProcessor& processor, P record)
  {
    Event* event = Find();
    return event && event->Execute(processor, record);
  }
  bool ExecuteOnce(MEventProcessor& processor, P record)
  {
    Event* event = Find();
    return event && event->ExecuteOnce(processor, record);
  }
  bool ExecuteOnceNoCheck(MEventProcessor& processor, P record)
  {
    Event* event = Find();
    return event && event->ExecuteOnceNoCheck(processor, record);
  }
  void RemovePendingEvents()
  {
    if (Event* event = Find())
      event->RemovePendingEvents();
  }
  int GetPendingCount() const
  {
    Event* event = Find();
    return event ? event->GetPendingCount() : 0;
  }

private:
  [[gnu::noinline]] Event& Make()
  {
    MEventSynchronizer lock;
    if (Event* event = Find())
      return *event;
    // From the event blocks' slabs, as handler lists are: no heap call per parameter that gets a handler.
    void* block = MEventBlocks::Allocate(sizeof(Event));
    if constexpr (Source)
    {
      // Declared before the event is published: no real-time raise can find it without its room.
      try
      {
        MEventProcessor::Global.AddRealtimeSource();
      }
      catch (...)
      {
        MEventBlocks::Free(block, sizeof(Event));
        throw;
      }
    }
    auto* event = ::new (block) Event();
    m_event.store(event, std::memory_order_release);
    return *event;
  }
};
