#pragma once

// MButton: a push button with a click event, headless: a click is Click.

#include "gui/MControl.h"
#include "values/MContent.h"

class MButton : public MControl
{
public:
  /// A push button showing `content`; each click raises OnClick and then OnChange, and a button with a modal
  /// value then ends its window's modal run with it. [main thread]
  MButton(MControl& parent, MStringT<60> const& name, MContent const& content);

  MContent const& GetContent() const noexcept { return m_content; }
  /// The standard icon the button shows, −1 for none.
  int Icon = -1;
  /// The user clicked. [main thread]
  void Click();
  /// The modal value (MModalValue) a click ends the window's modal run with; 0 for none.
  int ModalValue = 0;
  /// Makes the button the window's default button (font "bold"): it joins the window's post-event controls and
  /// clicks on a Return key nothing else took. [main thread]
  void SetDefault();
  bool IsDefault() const noexcept { return m_default; }
  int PostEvent(MSystemEventParams const& event) override;

private:
  MContent m_content;
  bool m_default = false;
};
