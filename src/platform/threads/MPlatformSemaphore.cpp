#include "platform/threads/MPlatformSemaphore.h"

#include <algorithm>
#include <cerrno>
#include <climits>

namespace MPlatform
{
  CountingSemaphore::CountingSemaphore(int maximum, int initial) noexcept
      : m_maximum(std::clamp(maximum, 1, int(SEM_VALUE_MAX)))
  {
    sem_init(&m_semaphore, 0, static_cast<unsigned>(std::clamp(initial, 0, m_maximum)));
  }

  CountingSemaphore::~CountingSemaphore()
  {
    sem_destroy(&m_semaphore);
  }

  bool CountingSemaphore::Wait(bool forever) noexcept
  {
    for (;;)
    {
      int result = forever ? sem_wait(&m_semaphore) : sem_trywait(&m_semaphore);
      if (result == 0)
        return true;
      if (errno != EINTR)
        return false;
    }
  }

  bool CountingSemaphore::Signal() noexcept
  {
    // The maximum is a guard against runaway posting, not a hard limit: a post racing this check may pass it by
    // the number of concurrent signallers, far below SEM_VALUE_MAX.
    if (GetCount() >= m_maximum)
      return false;
    return sem_post(&m_semaphore) == 0;
  }

  int CountingSemaphore::GetCount() const noexcept
  {
    int value = 0;
    sem_getvalue(&m_semaphore, &value);
    return value < 0 ? 0 : value;
  }
} // namespace MPlatform
