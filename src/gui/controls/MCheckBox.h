#pragma once

// MCheckBox: a check box, two states (0 off, 1 on) or three (2 grayed), in a byte of its own or bound to a byte of
// the caller's; a click or Return steps it and raises OnChange at once. A right click offers the default value (or
// resets at once, as MWindows::RightClickDefault and the Command key decide); the state saves as "check".
//
// MCheckBoxGroup ties boxes together as radio buttons: the box last changed is checked, the others are cleared.
// A group and its boxes may be destroyed in either order: a box leaves its group as it dies, and a dying group
// clears its boxes' link to it.

#include "gui/controls/MControlContent.h"
#include "kernel/threads/MRelaxed.h"
#include "values/MContent.h"
#include "values/MTypeStorage.h"

#include <vector>

class MCheckBoxGroup;

class MCheckBox : public MControlContent
{
public:
  /// Bits of CheckBoxFlags.
  static constexpr unsigned char RadioButton = 1;
  static constexpr unsigned char ThreeState = 2;

  /// A check box showing `content` as its label (a content control: the style draws the box, the label is painted
  /// at content alpha 180 and never in capitals). A bound `state` binds the box to the caller's byte (which must
  /// outlive the box); an own one gives its value when written, else 0. The value is normalised (negative as a
  /// signed byte → 1, 2 … 127 → 2) and written back, and becomes DefaultState. [main thread]
  MCheckBox(MControl& parent, MStringT<60> const& name, MContent const& content, MTypeStorage<char, char> state);
  /// Leaves the group. [main thread]
  ~MCheckBox() override;

  char GetState() const noexcept { return MRelaxedLoad(*m_state.Pointer); }
  bool IsChecked() const noexcept { return GetState() != 0; }
  bool IsBound() const noexcept { return !m_state.IsOwn(); }
  MCheckBoxGroup* GetGroup() const noexcept { return m_group; }

  /// Rebinds or writes the state (no normalising, no change notification; the group follows a change).
  void SetCheck(MTypeStorage<char, char> state);
  /// The user's step: the next state (0 → 1 → 2 → 0 with ThreeState, else on ↔ off), then OnChange at once,
  /// changed or not. [main thread]
  void Click(MVector2DT<int> const& position);
  /// A click (headless hosts and tests).
  void Toggle() { Click(MVector2DT<int>()); }
  /// The default value: with event parameters the menu or the reset as the settings decide; without, the reset.
  /// True when something was done. [main thread]
  bool Default(MSystemEventParams const* params);
  /// The "Default value" / "Help" menu; true when an entry was run. [main thread]
  bool DefaultMenu();
  /// The box's image for a state: none for 0, 1 and 2 (the style paints the box); throws "Invalid checkbox state
  /// to get image to." for any other state.
  void* GetImage(int state) const;

  /// The common and content attributes, then "threestate", "default", "check" and "radiobutton".
  void LoadDefinition(MXmlItem& item) override;
  int Event(MSystemEventParams const& event) override;
  int GetCursor(MVector2DT<int> position, MCursor** cursor) override;
  /// The control's state and "check".
  bool SaveState(MXmlItem& item) override;
  /// "check" (DefaultState when absent), normalised as the constructor normalises.
  void LoadState(MXmlItem& item) override;
  void SetDefaultState() override;

  unsigned char CheckBoxFlags = 0;
  int DefaultState = 0;

private:
  friend class MCheckBoxGroup;
  static char Normalise(char value) noexcept;
  void Write(char value) noexcept { MRelaxedStore(*m_state.Pointer, value); }
  /// The set step: a new value is taken, repainted and the group follows; an equal one only marks written.
  void SetStep(char value);
  void GroupStep();

  MTypeStorage<char, char> m_state;
  MCheckBoxGroup* m_group = nullptr;
};

class MCheckBoxGroup
{
public:
  MCheckBoxGroup() = default;
  /// Clears every box's link to this group. [main thread]
  ~MCheckBoxGroup();
  MCheckBoxGroup(MCheckBoxGroup const&) = delete;
  MCheckBoxGroup& operator=(MCheckBoxGroup const&) = delete;

  /// Adds `box` (leaving any group it was in): a group with a selected box clears the new one; otherwise a checked
  /// new box becomes the selected one. [main thread; allocates]
  void Add(MCheckBox& box);
  /// Takes `box` out of the group (the selected box included). [main thread]
  void Remove(MCheckBox& box) noexcept;
  int GetCount() const noexcept { return int(m_boxes.size()); }
  MCheckBox* GetSelected() const noexcept { return m_selected; }

private:
  friend class MCheckBox;
  std::vector<MCheckBox*> m_boxes;
  MCheckBox* m_selected = nullptr;
};
