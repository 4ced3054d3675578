#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The modal layer of the window system for menus and dialogs. On this machine there is no window server: a menu
// closes at once without a choice and a dialog writes its text to standard error and closes with result 0. Tests
// and headless hosts install handlers that choose an entry or answer a dialog instead, as the alert takes its
// handler. Nothing here ever waits: callers may hold the plug-in's locks.

namespace MPlatform
{
  /// One entry of a pop-up menu, in UTF-8.
  struct MenuEntry
  {
    std::string Title;
    std::string Description;
    /// A standard icon number, −1 for none.
    int Icon = -1;
    long long Id = -1;
    /// A separator line (title and id unused).
    bool Separator = false;
    /// A disabled entry is shown dimmed and cannot be chosen.
    bool Enabled = true;
  };

  /// Chooses from a menu: the id of the chosen entry, or −1 when the menu closes without a choice.
  using MenuHandler = std::function<long long(std::string_view title, std::vector<MenuEntry> const& entries)>;

  /// Shows a pop-up menu modally and returns the chosen entry's id; −1 when it closes without a choice, or when the
  /// handler answers an id that no entry (other than a separator) carries. [main thread]
  long long ShowMenu(std::string_view title, std::vector<MenuEntry> const& entries);
  /// Installs the menu handler; an empty handler restores the headless default. Returns the previous one.
  /// [any thread]
  MenuHandler SetMenuHandler(MenuHandler handler);

  /// What a modal dialog shows: its kind ("Info", "Error", "FileSelector", ...), title and UTF-8 text.
  struct DialogRequest
  {
    std::string_view Kind;
    std::string_view Title;
    std::string_view Text;
  };
  /// Answers a dialog with its modal result (1 for the dialog's confirming button, 0 for closing it).
  using DialogHandler = std::function<int(DialogRequest const& request)>;

  /// Shows a modal dialog and returns its result. [main thread]
  int ShowDialog(std::string_view kind, std::string_view title, std::string_view text);
  /// Installs the dialog handler; an empty handler restores the headless default. Returns the previous one.
  /// [any thread]
  DialogHandler SetDialogHandler(DialogHandler handler);
  /// Whether a dialog handler is installed (a test's or a headless host's), which then answers every dialog.
  /// [any thread]
  bool HasDialogHandler();
} // namespace MPlatform
