#pragma once

// MControlValue: the content control bound to a value (and, for interval controls, a second "maximum" value, the
// top limit). It shows the value's content (for an interval both texts joined by " .. ", the two exchanged when
// they are out of order), paints a value bar behind it, and edits the value: steps, ratios, the default (at once or
// through the "Default value" menu), the value-set menu or cycling through the value's list, typed text in the
// text-entry dialog (the value adds its panels to it), tempo taps and the saved window state. After every user
// operation on the value OnChange runs at once, also when nothing changed. A control made from a definition owns
// the values the definition made; values handed to it are owned only when the caller says so.
//
// A control without a value shows the empty text and opens, steps, cycles and taps nothing.
//
// MControlValueVerticalDragging: the value control dragged up and down (or sideways) like a physical knob, the
// pointer held where the drag began; the knob, the rotator, the value button and the vertical slider build on it.
//
// MValueTextEntry: how the control opens the text-entry dialog, declared here so the controls never name the
// dialogs; the dialogs install it at load.
//
// MNormalCursor: forces the arrow over a control's window for its scope.
//
// Threads: main thread only.

#include "gui/controls/MControlContent.h"

#include <cstdint>

class MMenu;
class MValue;
class MValueSetListMenu;
class MXmlItem;

class MValueTextEntry
{
public:
  /// What the dialog is: its kind ("ValueByText", or "EditDialog" for the maximum value), its caption, and
  /// whether the value adds its panels.
  struct Request
  {
    char const* Kind = "ValueByText";
    MStringT<60> Caption = MStringT<60>("Enter new value");
    bool Customize = true;
  };
  /// Opens the dialog for `value` with `text` in its edit field "Editor" (all selected, with the value's
  /// character filter and a Cancel button). True when the user confirmed, `text` then holding the edit field's
  /// text. [main thread]
  virtual bool EnterText(MControl& owner, MValue& value, MStringT<60>& text, Request const& request) = 0;

  /// The installed entry, or null. [main thread]
  static MValueTextEntry* Get() noexcept;
  /// Installs `entry` (null removes it); returns the previous one. [load time or tests]
  static MValueTextEntry* Install(MValueTextEntry* entry) noexcept;

protected:
  ~MValueTextEntry() = default; // never deleted through the interface
};

/// Forces the normal cursor (the arrow) over the control's window while it lives; afterwards the window shows
/// again the cursor its controls choose for the pointer.
class MNormalCursor
{
public:
  explicit MNormalCursor(MControl& control);
  ~MNormalCursor();
  MNormalCursor(MNormalCursor const&) = delete;
  MNormalCursor& operator=(MNormalCursor const&) = delete;

private:
  MControl& m_control;
};

class MControlValue : public MControlContent
{
public:
  /// Bits of Options.
  struct Option
  {
    enum Enum : int
    {
      HorizontalBar = 0,
      OwnsValue = 1,
      OwnsMaximumValue = 2,
      ValueSetMenu = 3,
      TextEditing = 4,
      HandleText = 5,
      KeepOrder = 6,
      WindowMenu = 7,
      UnitStyling = 8
    };
  };

  /// A control showing `value` (and `maximumValue`), neither owned; both may be null. [main thread]
  MControlValue(MControl& parent, MStringT<60> const& name, MValue* value = nullptr, MValue* maximumValue = nullptr);
  /// The same, owning each value whose flag is set. [main thread]
  MControlValue(MControl& parent, MStringT<60> const& name, MValue* value, char ownsValue, MValue* maximumValue,
                char ownsMaximumValue);
  /// Frees the owned values, the default menu.
  ~MControlValue() override;

  MValue* GetValue() const noexcept { return m_value; }
  MValue* GetMaximumValue() const noexcept { return m_maximumValue; }
  /// Binds handed values (not owned; either may be null), freeing the owned ones first, then ActualiseContent.
  void SetValues(MValue* value, MValue* maximumValue = nullptr);
  /// Binds `value` (owned when `ownsValue`), freeing an owned one it replaces, then Actualise.
  virtual void SetValue(MValue* value, char ownsValue);
  bool OwnsValues() const noexcept { return GetOption(Option::OwnsValue) || GetOption(Option::OwnsMaximumValue); }

  std::uint16_t Options = 0;
  bool GetOption(int bit) const noexcept { return (Options >> bit) & 1u; }
  void SetOption(int bit, bool on) noexcept
  {
    Options = static_cast<std::uint16_t>(on ? Options | (1u << bit) : Options & ~(1u << bit));
  }
  /// The value bar's alpha: 0 none, negative the style metric ValueButtonAlpha.
  short ButtonAlpha = 0;
  /// The value bar's colourising strength; negative the style metric ValueButtonColorize.
  short ButtonColorize = -1;
  /// The content's alpha without a unit alpha metric.
  unsigned char UnitAlpha = 255;
  /// Style metrics of the content's alpha and tint strength; −1 for none.
  int UnitAlphaMetric = -1;
  int UnitColorizeMetric = -1;

  /// Reads the common attributes, children and content attributes, then the control's value elements: frees the
  /// values it owned and clears both pointers first, then makes the value of the sub-item "value" and the second
  /// value of the sub-item "maxvalue" (MControlXmlLoader::CreateValue; an unknown type leaves that one null), each
  /// owned. Errors (a missing "type") pass on; whatever was made before stays owned and freed with the control.
  void LoadDefinition(MXmlItem& item) override;
  void InitializeControl() override;
  /// ActualiseContent, then the content's size.
  void GetMinimalClientAreaSize(int& width, int& height) override;
  /// The value bar, then the content with the capitals flag cleared (restored also when painting throws).
  void Paint(MDrawer& drawer) override;

  /// Invalidates the control, then ActualiseContent.
  virtual void Actualise();
  /// Rebuilds the content from the values: the empty text without a value; an interval in order (exchanged once,
  /// with OnChange, unless KeepOrder) as "A .. B"; else the value's content; then the unit styling and text flags 25.
  virtual void ActualiseContent();
  /// The text shown.
  MStringT<60> GetText() const { return GetContent().GetText(); }
  /// The label of the control: the empty text as a plain-text content.
  virtual MContent GetLabelContent() const;
  /// The name for captions: the attached label's text when it has one, else GetLabelContent's.
  virtual MStringT<60> GetValueName(char maximum) const;

  /// Steps the value (the maximum value with `maximum`): nothing for 0 steps or without that value; otherwise
  /// Actualise when it changed and OnChange in every case.
  void Increase(int steps, char maximum);
  void IncreaseMouseWheel(int steps, char maximum) { Increase(steps, maximum); }
  /// Sets the ratio clamped to 0 … 1 (a ratio that is not a number keeps the current one); Actualise when it
  /// changed, OnChange in every case.
  void SetRatio(double ratio, char maximum);
  /// With an event and a value: the default menu when MWindows::RightClickDefault agrees with "Ctrl alone", true.
  /// Otherwise both values to their defaults, OnChange, Actualise when either changed; whether either changed.
  bool Default(MSystemEventParams const* event);
  /// The menu "Default value" (and "Help" with a help text); true when an entry was chosen.
  bool DefaultMenu();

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
  /// The text entry for the value ("ValueByText", "Enter new value" and " : " and the name) or with `maximum` for
  /// the maximum value ("EditDialog", "Enter new maximum value …", no panels); nothing without that value. The
  /// confirmed text is read by SetText_, EnsureRange follows, then OnChange and Actualise. True when confirmed.
  bool ShowEditText(char maximum);
  /// ShowEditText(0); true when the value changed.
  bool EnterValueByText();
  /// A tempo tap on the value (the maximum value with `useMaximum`, the value when there is none): a press
  /// (`start`) remembers the moment for every value control; the next release sets the time since it (SetTime,
  /// Actualise when that changed it, OnChange) and forgets it. A release without a pending press, or after a clock
  /// set back, applies nothing. True when the value changed.
  bool ProcessTempoTap(bool start, bool useMaximum);

  /// The state: the values under "Value" and "MaxValue" (an empty item removed again).
  bool SaveState(MXmlItem& item) override;
  /// "selected" chooses that available value (an index outside the value's entries is ignored) and nothing else
  /// loads; otherwise the values from "Value" (or the item itself) and "MaxValue". Then Actualise and OnStateChange.
  void LoadState(MXmlItem& item) override;
  void SetDefaultState() override;

  /// The value bar's colour: the style's, or without a style the shape colour at the bar's alpha.
  MColor GetValueBarColor(MDrawer& drawer);
  /// The value bar for a client rectangle (empty when there is nothing to fill).
  MRectT<int> GetValueBarRect(MRectT<int> const& client) const;
  /// The content colour of the unit styling: the tint's alpha ((a + 1) × m) >> 8, then each channel of `base`
  /// blended towards the tint (unchanged at alpha 0, the tint at 255); the base's alpha stays.
  static MColor BlendUnitColor(MColor base, MColor tint, int strength) noexcept;

  /// The moment of the pending tap in milliseconds, 0 for none (shared by every value control).
  static inline long long TempoTapLast = 0;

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

  void Init(char ownsValue, char ownsMaximumValue);
  bool ResetValues();

  MValue* m_value = nullptr;
  MValue* m_maximumValue = nullptr;
  std::unique_ptr<MMenu> m_defaultMenu;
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
  void GetHelpInfo(MXmlItem& item) override;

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
