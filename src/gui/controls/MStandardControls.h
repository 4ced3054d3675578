#pragma once

// Standard controls, headless: a text edit, a check box bound to a byte, and a push button with a click event. What
// the user does is what the tests and headless hosts call (Type, Toggle, Click); each raises the control's OnChange
// as the drawn control would.

#include "gui/MControl.h"
#include "values/MContent.h"
#include "values/MTypeStorage.h"
#include "kernel/MRelaxed.h"

class MEdit : public MControl
{
public:
  /// An edit under `parent` showing `text`, one line or several. [main thread]
  MEdit(MControl& parent, MStringT<60> const& name, MStringT<60> const& text, char multiLine);

  /// Shows `text`; nothing happens when it is the text already shown. [main thread]
  void SetText(MStringT<60> const& text);
  MStringT<60> const& GetText() const noexcept { return m_text; }
  bool IsMultiLine() const noexcept { return m_multiLine; }
  /// The user typed `text`: it is shown and OnChange fires at once. [main thread]
  void Type(MStringT<60> const& text);

private:
  MStringT<60> m_text;
  bool m_multiLine;
};

class MCheckBox : public MControl
{
public:
  /// A check box showing `content`, checked while `*value` is non-zero (the byte is the caller's and must outlive
  /// the check box when bound). [main thread]
  MCheckBox(MControl& parent, MStringT<60> const& name, MContent const& content, MTypeStorage<char, char> value);

  bool IsChecked() const noexcept { return MRelaxedLoad(*m_value.Pointer) != 0; }
  MContent const& GetContent() const noexcept { return m_content; }
  /// The user clicked: the byte flips between 0 and 1 and OnChange fires at once. [main thread]
  void Toggle();

private:
  MContent m_content;
  MTypeStorage<char, char> m_value;
};

class MButton : public MControl
{
public:
  /// A push button showing `content`; each click raises OnClick and then OnChange. [main thread]
  MButton(MControl& parent, MStringT<60> const& name, MContent const& content);

  MContent const& GetContent() const noexcept { return m_content; }
  /// The standard icon the button shows, −1 for none.
  int Icon = -1;
  /// The user clicked. [main thread]
  void Click();
  MEvent<MOnClickParams, MHandlerNoAdditionals> OnClick;

private:
  MContent m_content;
};
