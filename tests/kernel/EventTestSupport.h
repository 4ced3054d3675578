#pragma once

// Helpers of the event tests.

#include "kernel/events/MEvent.h"

namespace EventTestSupport
{
  /// Raises the event through the queuing call that `form` names (an MEventBase queue form).
  inline bool Raise(MEvent<MOnNotifyParams>& event, MEventProcessor& processor, int form, MOnNotifyParams record)
  {
    switch (form)
    {
    case MEventBase::QueueOnce:
      return event.ExecuteOnce(processor, record);
    case MEventBase::QueueOnceNoCheck:
      return event.ExecuteOnceNoCheck(processor, record);
    default:
      return event.Execute(processor, record);
    }
  }
} // namespace EventTestSupport
