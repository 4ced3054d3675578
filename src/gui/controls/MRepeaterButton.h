#pragma once

// MRepeaterButton: a button that clicks when it is pressed (left button or Return) and keeps clicking while it is
// held, ever faster: after FirstDelay (500 ms), then each interval 0.9 times the last (fraction dropped), never below
// MinimumInterval (40 ms). A release never clicks; every press starts over. The repeated clicks carry the pointer's
// position in the window at the tick ((0, 0) without a system window).
//
// Threads: main thread only (the timer ticks on the main run loop).

#include "gui/controls/MButton.h"
#include "runtime/MTimer.h"

class MRepeaterButton : public MButton, public MTimer
{
public:
  MRepeaterButton(MControl& parent, MStringT<60> const& name, MContent const& content);
  ~MRepeaterButton() override;

  /// A press (left button down or double click, Return down): one click now, the repetition armed.
  void Push(MVector2DT<int> position);
  void PushKey(MVector2DT<int> position) { Push(position); }
  /// A release: the repetition stops; no click.
  void Unpush() noexcept { Stop(); }
  void UnpushKey() noexcept { Stop(); }
  /// A tick of the repetition: one click at the pointer, the next interval shortened.
  void OnTimer() override;

  /// Clears the pressed states and stops the repetition.
  void InitializeControl() override;
  int PreEvent(MControl* child, MSystemEventParams const& event) override;
  int Event(MSystemEventParams const& event) override;

  int GetCurrentInterval() const noexcept { return CurrentInterval; }
  /// The position the last click carried (window coordinates).
  MVector2DT<int> GetLastClickPosition() const noexcept { return m_lastClick; }

  /// Milliseconds: until the next repeated click, the least interval, and from the press to the first repetition.
  int CurrentInterval = 0;
  int const MinimumInterval = 40;
  int const FirstDelay = 500;

private:
  /// One click carrying `position`: OnClick, OnChange, and the modal value's end of the window; false when a
  /// handler destroyed the button.
  bool ClickSurvived(MVector2DT<int> position);

  MVector2DT<int> m_lastClick;
  bool m_keyPushed = false;
  bool* m_destroyed = nullptr;
};
