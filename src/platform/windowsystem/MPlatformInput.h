#pragma once

// The mouse-button and modifier-key state the window system reports. On this machine there is no window server, so
// the headless state is 0 (nothing pressed); tests and headless hosts set the state they want to simulate.

namespace MPlatform
{
  /// Bits of the state: buttons and modifier keys.
  constexpr int LeftButton = 0x01;
  constexpr int MiddleButton = 0x02;
  constexpr int RightButton = 0x04;
  constexpr int CommandKey = 0x10;
  constexpr int AltKey = 0x20;
  constexpr int ShiftKey = 0x40;

  /// The current state (0 headless unless set). [any thread; lock-free]
  int GetButtons() noexcept;
  /// Sets the reported state; returns the previous one. [any thread; lock-free]
  int SetButtons(int state) noexcept;
} // namespace MPlatform
