#pragma once

#include <functional>
#include <string_view>

// The modal alert of the window system. On this machine there is no window server: an alert writes its text to
// standard error and returns at once. Tests install a handler that captures the text instead.

namespace MPlatform
{
  /// Receives the UTF-8 text of an alert.
  using AlertHandler = std::function<void(std::string_view utf8)>;

  /// Shows an alert with the UTF-8 text and returns when it is dismissed (here: after writing it to standard error,
  /// or after the installed handler returns). [any thread; blocks the caller while it is shown]
  void ShowAlert(std::string_view utf8);

  /// Installs a handler that receives every alert in place of standard error; an empty handler restores standard
  /// error. Returns the handler that was installed before. [any thread]
  AlertHandler SetAlertHandler(AlertHandler handler);
} // namespace MPlatform
