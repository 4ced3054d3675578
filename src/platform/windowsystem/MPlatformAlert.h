#pragma once

#include <functional>
#include <string_view>

// The modal alert of the window system. Without a display an alert writes its text to standard error and returns at
// once; while a window back end holds a display open (IsDisplayOpen) it starts zenity's information panel with the
// text and returns without waiting for it, since callers may hold the plug-in's locks. Tests install a handler that
// captures the text instead.

namespace MPlatform
{
  /// Receives the UTF-8 text of an alert.
  using AlertHandler = std::function<void(std::string_view utf8)>;

  /// Shows an alert with the UTF-8 text: the installed handler's call, else the panel (with a display) or standard
  /// error. Never waits for the user. [any thread]
  void ShowAlert(std::string_view utf8);

  /// Installs a handler that receives every alert in place of standard error; an empty handler restores standard
  /// error. Returns the handler that was installed before. [any thread]
  AlertHandler SetAlertHandler(AlertHandler handler);

  // ---- Alerts with a title (the window system's drop failures) ---------------------------------------------------
  /// Receives the UTF-8 title and text of a titled alert.
  using TitledAlertHandler = std::function<void(std::string_view title, std::string_view utf8)>;
  /// Shows an alert under a title: the titled handler when one is installed, else as ShowAlert with the text (on
  /// standard error the title comes first, then ": "). [any thread; blocks the caller while it is shown]
  void ShowAlert(std::string_view title, std::string_view utf8);
  /// Installs the titled handler (empty: none); returns the one before. [any thread]
  TitledAlertHandler SetTitledAlertHandler(TitledAlertHandler handler);

  /// Receives the UTF-8 title and text of a read-only text window.
  using TextWindowHandler = std::function<void(std::string_view title, std::string_view text)>;

  /// Shows a long text in a read-only window with a title and returns when it is closed (here: after writing the
  /// title and the text to standard error, or after the installed handler returns). It must never wait headless:
  /// callers may hold the plug-in's locks. [any thread]
  void ShowTextWindow(std::string_view title, std::string_view text);

  /// Installs a handler that receives every text window in place of standard error; an empty handler restores
  /// standard error. Returns the handler that was installed before. [any thread]
  TextWindowHandler SetTextWindowHandler(TextWindowHandler handler);
} // namespace MPlatform
