#pragma once

// Helpers of the parameter tests: readable texts, an event listener that counts calls, and the drain of the global
// event processor that the GUI timer would do.

#include "kernel/MEvent.h"
#include "kernel/MString.h"
#include "kernel/MStringUtf8.h"

#include <string>

namespace MParameterTesting
{
  inline std::string Text(MStringT<60> const& s) { return MStringDetail::EncodeUtf8(s); }

  /// Counts the calls of each event it listens to and remembers the last sender.
  struct Listener : MEventTarget
  {
    int notified = 0;
    int touched = 0;
    void* lastSender = nullptr;
    MSystemEventParams* lastEvent = nullptr;

    void OnNotify(MOnNotifyParams& params)
    {
      ++notified;
      lastSender = params.Sender;
    }
    void OnTouch(MOnSystemEventParams& params)
    {
      ++touched;
      lastSender = params.Sender;
      lastEvent = params.Event;
    }
  };

  /// Runs every call queued on the global processor (what the GUI timer does); returns how many were queued.
  inline int DrainGlobal()
  {
    int queued = MEventProcessor::Global.GetQueuedCount();
    MEventProcessor::Global.ExecuteEvents();
    return queued;
  }
}
