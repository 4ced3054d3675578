#pragma once

// MControlValue: a control bound to a value (and, for range controls, a second "maximum" value). It shows the
// value's text and content, lets the user pick from the value's list of available values (the value-set menu, or
// cycling through it with a click), type a new value in the text-entry dialog "ValueByText" (the value adds its
// panels to it), and tap a tempo into time and frequency values. A control made from a definition owns the values
// the definition made; values handed to it stay their owner's.
//
// A control without a value shows the empty text and opens, cycles and taps nothing.
//
// MControlValueVerticalDragging: the value control dragged up and down (or sideways) like a physical knob, the
// pointer held where the drag began; the knob, the rotator, the value button and the vertical slider build on it.
//
// MValueTextEntry: how the control opens the text-entry dialog, declared here so the controls never name the
// dialogs; the dialogs install it at load.
//
// Threads: main thread only.

#include "gui/MControl.h"
#include "values/MContent.h"

class MValue;
class MValueSetListMenu;
class MXmlItem;

class MValueTextEntry
{
public:
  /// Opens the dialog "ValueByText" ("Enter new value") for `value` with `text` in its edit field "Editor"; the
  /// value's CustomizeTextEditor adds its panels. True when the user confirmed, `text` then holding the edit
  /// field's text. [main thread]
  virtual bool EnterText(MControl& owner, MValue& value, MStringT<60>& text) = 0;

  /// The installed entry, or null. [main thread]
  static MValueTextEntry* Get() noexcept;
  /// Installs `entry` (null removes it); returns the previous one. [load time or tests]
  static MValueTextEntry* Install(MValueTextEntry* entry) noexcept;

protected:
  ~MValueTextEntry() = default; // never deleted through the interface
};

class MControlValue : public MControl
{
public:
  /// A control showing `value` (and `maximumValue`), neither owned; both may be null. [main thread]
  MControlValue(MControl& parent, MStringT<60> const& name, MValue* value = nullptr, MValue* maximumValue = nullptr);
  /// Frees the values a definition made.
  ~MControlValue() override;

  MValue* GetValue() const noexcept { return m_value; }
  MValue* GetMaximumValue() const noexcept { return m_maximumValue; }
  /// Binds handed values (not owned; either may be null), freeing the owned ones first, then ActualiseContent.
  void SetValues(MValue* value, MValue* maximumValue = nullptr);
  bool OwnsValues() const noexcept { return m_owned; }

  /// Reads the common attributes and children (MControl::LoadDefinition), then the control's value elements: frees the values it owned and clears both pointers first, then makes the
  /// value of the sub-item "value" and the second value of the sub-item "maxvalue" (MControlXmlLoader::CreateValue;
  /// an unknown type leaves that one null). Errors (a missing "type") pass on; whatever was made before stays
  /// owned and freed with the control. [main thread]
  void LoadDefinition(MXmlItem& item) override;

  /// Invalidates the control, then ActualiseContent.
  void Actualise();
  /// Rebuilds the shown text and content from the bound value (the empty text without a value).
  virtual void ActualiseContent();
  MStringT<60> const& GetText() const noexcept { return m_text; }
  MContent const& GetContent() const noexcept { return m_content; }
  /// The label of the control: the empty text as a plain-text content.
  virtual MContent GetLabelContent() const;

  /// What a click opens: the value-set menu when the value's list flag is set, else the text entry. True when
  /// the value changed.
  bool OpenValueEditor();
  /// Steps through the list of available values (wrapping) when the value's list flag is set and there is no
  /// second value: entry (i + step) mod n from the current entry i. True when the value changed.
  bool CycleValue(int step);
  /// The value-set menu (button grid, column window or list menu; see MValueSetMenu.h): a choice calls
  /// SetAvailableValue, raises OnChange at once and re-initialises the window. Nothing without a value or with the
  /// value-set menu switched off. True when the value changed.
  bool ShowValueSetMenu();
  /// The list menu last shown by ShowValueSetMenu (kept until the next one), or null.
  MValueSetListMenu* GetValueSetListMenu() const noexcept { return m_valueSetMenu; }
  /// The text entry "ValueByText": the confirmed text is read by the value's SetText_. True when it changed.
  bool EnterValueByText();
  /// A tempo tap: the first remembers the moment; every later one sets the time between the last two taps (on
  /// the second value when `useMaximum` and there is one) and, when that changed it, refreshes the control and
  /// raises OnChange at once. True when the value changed.
  bool ProcessTempoTap(bool firstTap, bool useMaximum);

  // ---- Switches the dragging kinds, switchers, trackers and the value-set menu read (all on at construction) ----
  /// The value-set menu may open.
  bool ValueSetMenuOption = true;
  /// Shift-clicks, clicks on a text area and double clicks open the text entry (or the value-set menu).
  bool TextEditingOption = true;
  /// The value-set menu may use its column window for long or sectioned sets.
  bool WindowMenuOption = true;

protected:
  /// The value changed: Actualise, then OnChange at once.
  void ValueChanged();

  /// The drag state of the dragging kinds; bit 0 set while dragging.
  unsigned char m_dragState = 0;

private:
  void FreeOwned() noexcept;
  // The value-set menu's choice (MValueSetMenu.cpp): from the closed list menu, or a window's modal result.
  bool ShowValueSetMenuHandler();
  bool ApplyValueSetChoice(int result);

  MValue* m_value = nullptr;
  MValue* m_maximumValue = nullptr;
  bool m_owned = false;
  MStringT<60> m_text;
  MContent m_content;
  double m_lastTap = 0;
  bool m_tapped = false;
  MValueSetListMenu* m_valueSetMenu = nullptr;
};

class MControlValueVerticalDragging : public MControlValue
{
public:
  /// A control for `value` (not owned; may be null): a drag of `GetStepDivisor()` units makes one step, the
  /// divisor 1000 / n for a value of 1 to 1000 available values, else 1 (computed here, once).
  MControlValueVerticalDragging(MControl& parent, MStringT<60> const& name, MValue* value = nullptr);

  /// The control has help information to show.
  bool HasHelpInfo() const noexcept { return true; }
  /// Whether a press at `position` (control coordinates) is meant for text entry; no point is, here.
  virtual bool IsTextArea(MVector2DT<int> position) const;
  /// Sets the dragging bit (bit 0) of the drag state.
  void StartDragging() noexcept { m_dragState = static_cast<unsigned char>(m_dragState | Dragging); }
  /// A drag starts at `position`: dragging, the anchor there, no remainder, the value's ratio saved.
  void StartDragging(MVector2DT<int> position);
  /// A drag ends: clears the dragging bit.
  virtual void FinishDragging() noexcept { m_dragState = static_cast<unsigned char>(m_dragState & ~Dragging); }
  unsigned char GetDragState() const noexcept { return m_dragState; }
  bool IsDragging() const noexcept { return m_dragState & Dragging; }
  /// Drags move half as fast (coarse drags only).
  void SetReducedSpeed(bool on) noexcept { SetDragBit(ReducedSpeed, on); }
  /// The drag follows horizontal movement (to the right increases) instead of vertical.
  void SetHorizontal(bool on) noexcept { SetDragBit(Horizontal, on); }

  int GetStepDivisor() const noexcept { return m_stepDivisor; }
  int GetStepRemainder() const noexcept { return m_stepRemainder; }
  MVector2DT<int> GetAnchor() const noexcept { return m_anchor; }

  /// Presses, releases, drags, the wheel, Home, End, the arrows and Escape (see MControlValueVerticalDragging.cpp).
  int Event(MSystemEventParams const& event) override;
  /// "link" where a press enters text, "hollow" while dragging, else "arrowlr" or "arrowud".
  int GetCursor(MVector2DT<int> position, MCursor** cursor) override;
  /// The usage hints ("controlitem" sub-items; the text-entry hint only with text editing on).
  virtual void GetHelpInfo(MXmlItem& item);

protected:
  enum DragBits : unsigned char
  {
    Dragging = 1,
    ReducedSpeed = 2,
    Horizontal = 4
  };
  void SetDragBit(unsigned char bit, bool on) noexcept
  {
    m_dragState = static_cast<unsigned char>(on ? m_dragState | bit : m_dragState & ~bit);
  }
  /// The step divisor is that of a control made without a value (the loader's knobs).
  void SetStepDivisor(int divisor) noexcept { m_stepDivisor = divisor < 1 ? 1 : divisor; }

private:
  bool TextTrigger(MSystemEventParams const& event, MVector2DT<int> position) const;
  void TextAction();
  void DragStep(MSystemEventParams const& event, MVector2DT<int> position);

  MVector2DT<int> m_anchor;
  int m_stepDivisor = 1;
  int m_stepRemainder = 0;
  double m_savedRatio = 0;
};
