/*
 * Fills a buffer through getrandom, looping because a call may return fewer bytes than asked or be
 * interrupted by a signal.
 */
#include "platform/libc/MPlatformRandom.h"

#include <cerrno>
#include <sys/random.h>

namespace MPlatform
{
  bool GetRandomBytes(void* bytes, std::size_t count)
  {
    auto* out = static_cast<unsigned char*>(bytes);
    while (count > 0)
    {
      ssize_t n = ::getrandom(out, count, 0);
      if (n < 0)
      {
        if (errno == EINTR)
          continue;
        return false;
      }
      out += n;
      count -= std::size_t(n);
    }
    return true;
  }
} // namespace MPlatform
