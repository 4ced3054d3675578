/*
 * Delivers alerts and text windows to installed handlers, or to a fallback when the slot is empty.
 * Three handler slots share one mutex: setters swap a slot under it, and show functions copy what
 * they need under it, then call the copy unlocked. Only the untitled alert tries a zenity panel
 * before standard error.
 */
#include "platform/windowsystem/MPlatformAlert.h"

#include "platform/launch/MPlatformLaunch.h"
#include "platform/windowsystem/MPlatformEnvironment.h"
#include "platform/windowsystem/MPlatformFileDialog.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace MPlatform
{
  namespace
  {
    std::mutex HandlerLock;
    AlertHandler Handler;
    TextWindowHandler TextHandler;
    TitledAlertHandler TitledHandler;
  } // namespace

  void ShowAlert(std::string_view title, std::string_view utf8)
  {
    TitledAlertHandler titled;
    AlertHandler plain;
    {
      // One lock covers both copies, so the pair belongs to the same moment even if another thread
      // is installing handlers.
      std::lock_guard<std::mutex> hold(HandlerLock);
      titled = TitledHandler;
      plain = Handler;
    }
    if (titled)
    {
      titled(title, utf8);
      return;
    }
    if (plain)
    {
      // The plain handler has no title parameter, so the title is dropped here.
      plain(utf8);
      return;
    }
    // A string_view need not end in a zero byte, so the text is written by length.
    std::fwrite(title.data(), 1, title.size(), stderr);
    std::fputs(": ", stderr);
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }

  TitledAlertHandler SetTitledAlertHandler(TitledAlertHandler handler)
  {
    std::lock_guard<std::mutex> hold(HandlerLock);
    // The old handler moves into the result, so it is destroyed by the caller, after the lock is
    // released.
    return std::exchange(TitledHandler, std::move(handler));
  }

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
    // With a display the panel is zenity's, started without waiting for it: callers may hold the plug-in's locks.
    // The text is one argument, shown as it stands (no mark-up).
    if (IsDisplayOpen())
    {
      // A zero byte would end the argument in the child, so "ab\0cd" shows "ab"; without one, find
      // gives npos and substr keeps everything.
      std::string_view const shown = utf8.substr(0, utf8.find('\0'));
      long const pid = StartProcess({DialogProgram, "--info", "--no-markup", "--text=" + std::string(shown)}, nullptr);
      // A negative id means no panel was started; control then falls through to standard error so
      // the text is not lost.
      if (pid >= 0)
      {
        ReleaseProcess(pid);
        return;
      }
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

  void ShowTextWindow(std::string_view title, std::string_view text)
  {
    TextWindowHandler handler;
    {
      std::lock_guard<std::mutex> hold(HandlerLock);
      handler = TextHandler;
    }
    if (handler)
    {
      handler(title, text);
      return;
    }
    std::fwrite(title.data(), 1, title.size(), stderr);
    std::fputc('\n', stderr);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }

  TextWindowHandler SetTextWindowHandler(TextWindowHandler handler)
  {
    std::lock_guard<std::mutex> hold(HandlerLock);
    return std::exchange(TextHandler, std::move(handler));
  }
} // namespace MPlatform
