#pragma once

// MButton: the push button and switch button. A content control that reacts to the left button and to Return: the
// press shows it pushed, the release inside its visible rectangle (or the Return key's release) clicks it. A click
// switches a switch button (its own byte, a bound outside byte, or an integer shared by several buttons as radio
// buttons), queues the change event and queues OnClick; a button with a modal value runs OnClick at once and ends
// its window with the value. It may show other contents while switched, highlighted (secondary) or when there is
// room (adaptive), and paints a pressed or hovered fill when it has no background of its own.
//
// OnClick is the button's own event (it hides the control's queued click of every control), so the handlers run
// once per click, as the click's rules say.

#include "gui/controls/MControlContent.h"
#include "values/MTypeStorage.h"

class MButton : public MControlWithForwardGenerateDocCallback<MControlContent>
{
public:
  struct Preset
  {
    enum Enum : int
    {
      Ok = 0,
      Cancel = 1,
      Close = 2,
      Yes = 3,
      No = 4,
      Process = 5
    };
  };
  /// Bits of ButtonFlags.
  struct ButtonFlag
  {
    enum Enum : int
    {
      SwitchedContentOn = 0,
      MousePushed = 1,
      KeyPushed = 2,
      Switchable = 4,
      SwitchOnClick = 5,
      Unswitchable = 6,
      AdaptiveOn = 7,
      ButtonColored = 8,
      DefaultButton = 10
    };
  };

  /// A preset: "Ok" (modal value 1), "Cancel" and "Close" (2), "Yes" (3), "No" (4) as one-line texts, "Process"
  /// with the "process" icon left of the text (no modal value); minimal client height 24. [main thread]
  MButton(MControl& parent, MStringT<60> const& id, Preset::Enum preset);
  /// A push button showing `content` (centred). [main thread]
  MButton(MControl& parent, MStringT<60> const& id, MContent const& content);
  /// A switch button whose state is `*switched` (the caller's byte, which must outlive the button), or its own
  /// byte when null. [main thread]
  MButton(MControl& parent, MStringT<60> const& id, MContent const& content, char* switched);
  /// A push button showing `content` whose click runs `onClick` of `target` (a click handler as OnClick.Add takes
  /// it); none for a null target. The target's death removes the handler. [main thread; allocates]
  template<class Owner, class Class, class Q, class R>
  MButton(MControl& parent, MStringT<60> const& id, MContent const& content, Owner* target, R (Class::*onClick)(Q&))
      : MButton(parent, id, content)
  {
    if (target)
      OnClick.Add(target, onClick);
  }

  /// The click: raised with the button as sender and the click position.
  MEvent<MOnClickParams, MHandlerNoAdditionals> OnClick;
  /// The modal value (MModalValue) a click ends the window's modal run with; 0 for none.
  int ModalValue = 0;
  /// The standard icon the button shows, −1 for none (a caption for callers; the content shows the image).
  int Icon = -1;

  std::uint16_t ButtonFlags = 0;
  bool GetButtonFlag(int bit) const noexcept { return (ButtonFlags >> bit) & 1u; }
  void SetButtonFlag(int bit, bool on) noexcept
  {
    ButtonFlags = static_cast<std::uint16_t>(on ? ButtonFlags | (1u << bit) : ButtonFlags & ~(1u << bit));
  }
  unsigned char ClickedAlpha = 255;
  unsigned char BackgroundAlpha = 255;
  unsigned char InversionOverride = 255;
  int SwitchedValue = 0;
  int UnswitchedValue = -1;
  MTypeStorage<char, char> Switched{char(0)};
  MTypeStorage<char, char> SecondaryShown{char(0)};

  // ---- Contents ---------------------------------------------------------------------------------------------------
  /// Every content a button installs is centred.
  void InitContent(MContent& content) override;
  void SetSwitchedContent(MContent const& content);
  void DisableSwitchedContent();
  void SetSecondaryContent(MContent const& content);
  /// The main content in another standard colour, as the secondary content.
  void SetSecondaryContentColor(MStdColor::Enum color);
  void SetAdaptiveContent(MContent const& content);
  /// The adaptive content when AdaptiveOn, a drawer and room for it; else the secondary content while shown; else
  /// the switched content while switched (the byte decides); else the main content. Called under the lock.
  MContent GetContent(MDrawer* drawer, MVector2DT<int> const& available) override;
  using MControlContent::GetContent;

  // ---- Switching --------------------------------------------------------------------------------------------------
  /// Switched: with value storage, the integer holds SwitchedValue; without, the byte in use is not 0.
  bool IsSwitched() const noexcept;
  /// With value storage `state` is not used: a selected button writes UnswitchedValue only when Unswitchable, an
  /// unselected one writes SwitchedValue. Without: the byte in use becomes `state`. A change repaints.
  void SetSwitched(char state);
  void SetValueStorage(int* storage);
  int* GetValueStorage() const noexcept { return m_valueStorage; }
  void SetSwitchedValue(int value);
  void SetUnswitchedValue(int value);
  /// Type "button" with a background, "nobackground" without. No repaint.
  void SetShowBackground(char show);
  /// Makes the button the window's default button (font "bold"): it joins the window's post-event controls and
  /// clicks on the release of a Return key nothing else took. [main thread]
  void SetDefault();
  bool IsDefault() const noexcept { return GetButtonFlag(ButtonFlag::DefaultButton); }

  // ---- Input ------------------------------------------------------------------------------------------------------
  /// The click at a window position: switching, the change event queued, then OnClick (at once with the modal
  /// end for a modal button, else queued). [main thread]
  virtual void Click(MVector2DT<int> const& position);
  /// A click from code: the same switching, then OnClick and the change event at once, then the modal end.
  void Click();
  /// True: the button stays pushed.
  virtual bool Push(MVector2DT<int> const& position);
  /// Clicks when the position lies inside the visible rectangle.
  virtual void Unpush(MVector2DT<int> const& position);
  virtual void PushKey(MVector2DT<int> const&) {}
  virtual void UnpushKey(MVector2DT<int> const& position) { Click(position); }
  int Event(MSystemEventParams const& event) override;
  int PostEvent(MSystemEventParams const& event) override;
  int GetControlState() const noexcept override;
  int GetCursor(MVector2DT<int> position, MCursor** cursor) override;
  void InitializeControl() override;

  // ---- Painting, definitions, state -------------------------------------------------------------------------------
  bool PaintBackground(MDrawer& drawer) override;
  /// The fill of a button without background for a state and the shape colour's alpha (0 for none).
  unsigned char GetFillAlpha(int state, unsigned char shapeAlpha) const noexcept;
  /// The common and content attributes, then "switchable", "unswitchable", "buttoncolored", "switched",
  /// "switchedvalue", "unswitchedvalue", "modalvalue", "showbackground".
  void LoadDefinition(MXmlItem& item) override;
  /// "switched" 0 or 1 for a button with value storage or a switchable one.
  bool SaveState(MXmlItem& item) override;
  void LoadState(MXmlItem& item) override;

private:
  void Init();
  void Toggle();
  void LayOutAgain();

  MContent m_switchedContent;
  MContent m_secondaryContent;
  MContent m_adaptiveContent;
  int* m_valueStorage = nullptr;
};
