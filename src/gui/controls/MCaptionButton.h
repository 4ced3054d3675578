#pragma once

// MCaptionButton: a button that a window or panel shows in its caption beside close, maximize and the others
// (presets, copy and paste, enable). Its toggle state may be shared with a variable of the owner's; a click marks
// it as set by the user, takes the clicked control's checked state and runs the click event at once. Buttons that
// save their state write it into the window's state file under their name.

#include "audio/types/MColor.h"
#include "gui/MControl.h"
#include "kernel/events/MEvent.h"
#include "kernel/strings/MString.h"
#include "values/MTypeStorage.h"

class MXmlItem;

class MCaptionButton
{
public:
  explicit MCaptionButton(MStringT<60> const& name) : Name(name) {}
  MCaptionButton(MCaptionButton const&) = delete;
  MCaptionButton& operator=(MCaptionButton const&) = delete;
  virtual ~MCaptionButton() = default;

  /// The tag under which the style's control for the button keeps its MCaptionButtonLink.
  static constexpr int LinkTag = 0x49424343;

  /// The name, also the attribute the state is saved under.
  MStringT<60> Name;
  /// The help text shown for the button.
  MStringT<60> Help;
  /// The caption shows the button.
  bool Shown = true;
  /// The toggle state: its own value, or a variable of the owner's shared through MTypeStorage::Bind.
  MTypeStorage<char, char> State{0};
  /// Non-zero once the user clicked the button.
  unsigned char SetByUser = 0;
  /// The state is written into and read from the window's state file.
  bool SaveStateEnabled = false;
  /// The button's colour; alpha 0 takes the owner's colourisation colour.
  MColor Color{0, 0, 0, 0};
  /// The control whose caption shows the button (set by MControl::AddUserCaptionButton).
  MControl* Owner = nullptr;
  /// Raised at once on a click, the owner as sender and the button as item.
  MEvent<MOnItemParams<MCaptionButton*>, MHandlerNoAdditionals> OnClick;

  char GetState() const noexcept { return State.Get(); }
  void SetState(char state) noexcept
  {
    *State.Pointer = state;
    State.Set = true;
  }
  /// Writes the state as an 8-bit 0 or 1 under the name when it is saved; true then, else false.
  virtual bool SaveState(MXmlItem& item);
  /// Reads the state under the name (as a 32-bit integer; kept when missing) when it is saved.
  virtual void LoadState(MXmlItem& item);
};

/// The record the style's control for a caption button keeps under MCaptionButton::LinkTag, with the checked
/// state the control shows.
struct MCaptionButtonLink final : MTaggedObject
{
  MCaptionButton* Button = nullptr;
  bool Checked = false;
};
