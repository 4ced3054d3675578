#pragma once

// MSwitcher: a value control for values with few choices: two small repeat buttons ("Right" up, "Left" down), the
// Up and Down keys and the wheel step the value one available value at a time; a left click or Return opens the
// value-set menu. Without a bound value the buttons, keys and wheel do nothing (and are consumed).
//
// Threads: main thread only.

#include "gui/controls/MControlValue.h"
#include "gui/controls/MStyle.h"

class MRepeaterButton;

class MSwitcher : public MControlValue
{
public:
  /// With `withButtons`, the up and down buttons, each in a right-side layout of its own (up first).
  MSwitcher(MControl& parent, MStringT<60> const& name, MValue* value = nullptr, char withButtons = 1);

  bool HasHelpInfo() const noexcept { return true; }
  unsigned char DetectResizability() override { return 1; }
  int Event(MSystemEventParams const& event) override;
  /// "link" over the switcher's own area while a value is bound.
  int GetCursor(MVector2DT<int> position, MCursor** cursor) override;
  void GetHelpInfo(MXmlItem& item) override;

  MRepeaterButton* GetUpButton() const noexcept { return m_up; }
  MRepeaterButton* GetDownButton() const noexcept { return m_down; }

  void OnUpButtonClick(MOnClickParams&) { Step(1); }
  void OnDownButtonClick(MOnClickParams&) { Step(-1); }

private:
  /// UpDown on the value; a refresh and OnChange only when it changed.
  void Step(int direction);
  bool Inside(MSystemEventParams const& event) const noexcept;
  bool ButtonsShown() const noexcept;

  MRepeaterButton* m_up = nullptr;
  MRepeaterButton* m_down = nullptr;
};
