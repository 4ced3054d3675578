#pragma once

// MKeyboardControl: an on-screen keyboard, a panel of keys that types into an edit field. Which keys it has
// follows the field's character filter (letters when it takes letters, numbers when it takes digits; keys the
// filter refuses are shown disabled) and whether the field has several lines (then also "Tab" and "Enter"). A
// character key sends a character event to the target field (letters as capitals at the start of the text and
// after a sentence end, else in lower case), a special key a key down and up, so the field handles on-screen
// typing exactly as the physical keyboard's. The key set is built once; another filter needs a new keyboard.

#include "gui/MControl.h"
#include "gui/bitmaps/MAlphaMask.h"
#include "gui/controls/MButton.h"
#include "kernel/text/MCharFilter.h"

class MEdit;
class MLayout;

/// One key: a button that remembers the code it sends.
class MKeyboardKey : public MButton
{
public:
  MKeyboardKey(MControl& parent, MStringT<60> const& name, MContent const& content, int code)
      : MButton(parent, name, content), Code(code)
  {
    SetFlag(Flag::TabStop, false);
  }
  /// The character or key code the key sends.
  int Code;
};

class MKeyboardControl : public MControl
{
public:
  /// The keys for `filter` (null: every key, none disabled) and, with `multiLine`, "Tab" and "Enter". [main thread;
  /// allocates]
  MKeyboardControl(MControl& parent, MStringT<60> const& name, MCharFilter::Interface const* filter, char multiLine);
  ~MKeyboardControl() override;

  /// The field the keys type into (not owned); null sends nothing.
  MEdit* TargetEdit = nullptr;
  /// The layout for the shown edit field and the one for extra buttons such as "Close".
  MLayout& GetEditLayout() const noexcept { return *m_editLayout; }
  MLayout& GetButtonLayout() const noexcept { return *m_buttonLayout; }
  /// The named key ("Spacebar", "BackSpace", "Delete", "Tab", "Enter") or the key of a character; null when none.
  MKeyboardKey* FindKey(MStringT<60> const& name) const;
  MKeyboardKey* FindCharacterKey(int code) const;

  /// A character key's press: its character (or the lower-case form) to the target. [main thread]
  void PressCharacter(MKeyboardKey const& key);
  /// A special key's press: key down and key up to the target. [main thread]
  void PressKey(MKeyboardKey const& key);
  /// A keyboard window set to close on deactivation (a click outside it) closes when it loses the activation.
  int Event(MSystemEventParams const& event) override;
  /// Whether a letter typed now keeps its capital (the start of the text or after '.', '!' or '?').
  static bool KeepsCapital(MStringT<60> const& text, int cursor, int selectionFirst);

  MAlphaMask EnterIcon;
  MAlphaMask BackspaceIcon;

private:
  void CreateButtonLine(MControl& container, char const* characters, MCharFilter::Interface const* filter,
                        int leftBorder, int rightBorder);
  MKeyboardKey& AddKey(MControl& parent, MStringT<60> const& name, MContent const& content, int code, bool special);
  void OnPressCharacter(MOnClickParams& params);
  void OnPressKey(MOnClickParams& params);
  MSystemEventParams Record(int kind) const;

  MLayout* m_editLayout = nullptr;
  MLayout* m_buttonLayout = nullptr;
};
