#pragma once

// Keyboard shortcuts: an event whose every handler carries the key it answers to. Raising it for a key queues one
// call only when some handler matches; the call then runs every matching handler, in handler order, each with the
// identifier and data of its own shortcut filled in.

#include "kernel/events/MEvent.h"

#include <cstdint>

/// A key that fired (or would fire) shortcuts of a control.
struct MOnKeyboardShortcutParams : MOnNotifyParams
{
  /// The key code as the window system writes it (F1 = 300, letters in upper case).
  int KeyCode = 0;
  /// The event flags with the three button bits cleared (0x10 control, 0x20 option, 0x40 shift).
  std::uint8_t Modifiers = 0;
  /// 1 early (before the focused control saw the key), 0 normal (after it declined it).
  std::uint8_t Phase = 0;
  /// The pointer position in window coordinates.
  MVector2DT<int> Position;
  /// Copied from the matching shortcut when a handler is called.
  int Identifier = 0;
  std::uint64_t Data = 0;

  bool SameCallAs(MOnKeyboardShortcutParams const& other) const noexcept
  {
    return MOnNotifyParams::SameCallAs(other) && KeyCode == other.KeyCode && Modifiers == other.Modifiers &&
           Phase == other.Phase && Position == other.Position;
  }
};

/// The key of one shortcut handler.
struct MKeyboardShortcut
{
  int KeyCode = 0;
  /// The modifiers required (0x10, 0x20, 0x40).
  std::uint8_t Modifiers = 0;
  /// 0: the event's modifiers must equal Modifiers; non-zero: each required one must be held, others may be too.
  std::uint8_t ExtraModifiersAllowed = 0;
  /// Non-zero: fires before the focused control sees the key (early phase).
  std::uint8_t Early = 0;
  int Identifier = 0;
  std::uint64_t Data = 0;

  /// Whether this shortcut answers a key `code` with `modifiers` in `phase` (non-zero early).
  bool Matches(int code, std::uint8_t modifiers, int phase) const noexcept
  {
    if ((Early != 0) != (phase != 0) || KeyCode != code)
      return false;
    return ExtraModifiersAllowed == 0 ? modifiers == Modifiers : (modifiers & Modifiers) == Modifiers;
  }
  bool Matches(MOnKeyboardShortcutParams const& p) const noexcept { return Matches(p.KeyCode, p.Modifiers, p.Phase); }
  void Fill(MOnKeyboardShortcutParams& p) const noexcept
  {
    p.Identifier = Identifier;
    p.Data = Data;
  }
};

class MOnKeyboardShortcut : public MEvent<MOnKeyboardShortcutParams, MKeyboardShortcut>
{
public:
  /// Whether a handler answers the key `code` with `modifiers` in `phase`. [any thread; takes the event lock]
  bool AnyMatches(int code, std::uint8_t modifiers, int phase) const
  {
    return AnyHandler([&](MKeyboardShortcut const& s) { return s.Matches(code, modifiers, phase); });
  }
  /// Queues one call on `processor` when a handler matches `record`; true when one did (the key is consumed).
  /// [main thread; takes the event lock]
  bool ExecuteMatching(MEventProcessor& processor, MOnKeyboardShortcutParams const& record)
  {
    if (!AnyMatches(record.KeyCode, record.Modifiers, record.Phase))
      return false;
    Execute(processor, record);
    return true;
  }
};
