/*
 * Runs menus and dialogs through installed handlers and returns their answers. Both slots share
 * one mutex, held only to copy, swap or test a handler. With no handler a menu gives -1 at once,
 * and a dialog prints its title and text and gives 0.
 */
#include "platform/windowsystem/MPlatformModal.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace MPlatform
{
  namespace
  {
    std::mutex HandlerLock;
    MenuHandler Menu;
    DialogHandler Dialog;

    // The result is copied before the guard is destroyed, so the caller owns a handler that a
    // later swap cannot change.
    template<class H>
    H Current(H const& handler)
    {
      std::lock_guard<std::mutex> hold(HandlerLock);
      return handler;
    }
  } // namespace

  long long ShowMenu(std::string_view title, std::vector<MenuEntry> const& entries)
  {
    // The handler runs outside the lock, so it may itself show a menu or install another handler.
    MenuHandler handler = Current(Menu);
    if (!handler)
      return -1;
    long long chosen = handler(title, entries);
    // An answer counts only if a non-separator entry carries it: with ids 3 and 7, an answer of 5
    // becomes -1.
    for (MenuEntry const& entry : entries)
      if (!entry.Separator && entry.Id == chosen)
        return chosen;
    return -1;
  }

  MenuHandler SetMenuHandler(MenuHandler handler)
  {
    std::lock_guard<std::mutex> hold(HandlerLock);
    return std::exchange(Menu, std::move(handler));
  }

  int ShowDialog(std::string_view kind, std::string_view title, std::string_view text)
  {
    DialogHandler handler = Current(Dialog);
    if (handler)
      return handler(DialogRequest{kind, title, text});
    std::fwrite(title.data(), 1, title.size(), stderr);
    std::fputc('\n', stderr);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    return 0;
  }

  DialogHandler SetDialogHandler(DialogHandler handler)
  {
    std::lock_guard<std::mutex> hold(HandlerLock);
    return std::exchange(Dialog, std::move(handler));
  }

  bool HasDialogHandler()
  {
    std::lock_guard<std::mutex> hold(HandlerLock);
    return static_cast<bool>(Dialog);
  }
} // namespace MPlatform
