#include "platform/windowsystem/MPlatformAlert.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace MPlatform
{
  namespace
  {
    std::mutex HandlerLock;
    AlertHandler Handler;
  } // namespace

  void ShowAlert(std::string_view utf8)
  {
    AlertHandler handler;
    {
      std::lock_guard<std::mutex> hold(HandlerLock);
      handler = Handler;
    }
    // The handler runs outside the lock, so it may itself show an alert or install another handler.
    if (handler)
    {
      handler(utf8);
      return;
    }
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }

  AlertHandler SetAlertHandler(AlertHandler handler)
  {
    std::lock_guard<std::mutex> hold(HandlerLock);
    return std::exchange(Handler, std::move(handler));
  }
} // namespace MPlatform
