#pragma once

// MEdit: a text edit, one line or several, headless: what the user types is what tests and headless hosts call
// (Type), which raises OnChange as the drawn edit would.

#include "gui/MControl.h"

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
