#pragma once

// MParameterBool: an on/off switch, and MParameterGroup: a panel group with an optional on/off value of its own.
// Both are discrete (Stepped): their edited value is their processing value, ratio 1 for on and 0 for off, and
// they read their own texts back ("Off" gives 0, "On" 1; "0" gives 0 and any other text 1).

#include "kernel/strings/MStringAndHash.h"
#include "kernel/threads/MRelaxed.h"
#include "parameters/MParameter.h"

#include <cstdint>
#include <memory>

class MParameterEditor;
class MParameterPresetLink;

/// The kinds of button a switch is shown as.
struct MParameterButtonType
{
  enum Enum : int
  {
    Default = 0
  };
};

class MParameterBool : public MParameterWithGUI
{
public:
  MParameterBool() noexcept;
  ~MParameterBool() override;

  /// Registration: Initialize, Stepped, default and state := `defaultState`, options 0x08 with 0x01 from bit 0 of
  /// `option` and 0x04 when `option` is 0, the button type; the extra field 0. [main thread; allocates]
  void SetB(MParameterOwner* plugin, MStringT<4> const& name, MStringT<4> const& id, MStringT<4> const& help,
            char defaultState, MParameterButtonType::Enum buttonType, char option);

  int GetParameterType() const override { return 4; }
  double GetParameterProcessing() const override { return GetState() ? 1.0 : 0.0; }
  double GetParameterEdited() const override { return GetState() ? 1.0 : 0.0; }
  double GetParameterDefaultValue() const override { return Default ? 1.0 : 0.0; }
  int GetParameterValueCount() const override { return 2; }
  MStringT<60> GetParameterValueText() const override;
  /// "On" for a ratio of 0.5 or more, else "Off" (NaN is "Off").
  MStringT<60> GetParameterValueTextFrom01(double ratio) const override;
  double ParseParameterValueText(MStringT<60> const& text) const override;
  /// New state := ratio ≥ 0.5 (NaN: off). Unchanged: false. Otherwise stores it, queues OnEditedDeferred, sets the
  /// processing side (owner mark, OnProcessingChange) and returns true. [main or audio thread]
  bool SetParameterEdited(double ratio) override;

  /// Saves the state as an 8-bit integer when it differs from the default (always with `force`), or loads it
  /// (nonzero is on; missing: the default) and sets StateChanged. [main thread, under the plug-in's locks]
  void Store(MXmlStore& store, char force) override;
  /// Saves or loads the state as an 8-bit integer under `name` with the caller's default, whatever the flags and
  /// the preset mark say; loading writes the state only (parameters/MParameterStorage.h). [main thread; allocates]
  void StoreValue(MXmlStore& store, MStringAndHash const& name, char defaultState);
  /// The texts every on/off value reads back: trimmed and without regard to case, "Off" and "0" give 0, "On" and
  /// any other text 1.
  static double ParseOnOffText(MStringT<60> const& text);

  /// The state, read and written once each (the editing thread writes it while audio reads it).
  /// [any thread; lock-free]
  char GetState() const noexcept { return MRelaxedLoad(State); }
  /// State := `state`, StateChanged set. [editing thread; lock-free]
  void SetState(char state) noexcept
  {
    MRelaxedStore(State, state);
    MRelaxedStore(StateChanged, true);
  }

  /// The switch state (0 or 1); reached through GetState and SetState.
  char State = 0;
  /// Set by every write of the state.
  bool StateChanged = false;
  /// The state restored as default.
  char Default = 0;
  /// 0x01 the registration option, 0x04 set when it was 0, 0x08 set by registration (4 bits).
  std::uint8_t Options = 0;
  MParameterButtonType::Enum ButtonType = MParameterButtonType::Default;
  /// Cleared by registration; read outside the parameter classes.
  std::int64_t Extra = 0;
  /// An object the switch owns for its users; deleted with it.
  std::unique_ptr<MTaggedObject> Attachment;
};

class MParameterGroup : public MParameterWithGUI
{
public:
  /// Group option bits (14 bits).
  enum GroupOption : std::uint16_t
  {
    /// The group's panel can be collapsed; its collapsed state is stored under its key + "Collapsed".
    Collapsible = 0x0004,
    /// The collapsed state's default.
    CollapsedByDefault = 0x0008,
    /// The group does not end an enclosing group in the plug-in core's group storing.
    KeepsEnclosingGroup = 0x0400,
    /// A container group.
    Container = 0x0800,
    /// The group has an on/off value.
    HasValue = 0x1000,
    /// The registration option.
    OptionBit = 0x2000,
  };

  MParameterGroup() noexcept;
  ~MParameterGroup() override;

  /// Registration of a group with an on/off value. [main thread; allocates]
  void SetG(MParameterOwner* plugin, MStringT<4> const& name, MStringT<4> const& id, MStringT<4> const& help, char option,
            char value);
  /// Registration of a group without a value of its own (HostHidden set). [main thread; allocates]
  void SetG(MParameterOwner* plugin, MStringT<4> const& name, MStringT<4> const& id, MStringT<4> const& help, char option);
  /// Registration of a container group: never stored ("~"), Container set, KeepsEnclosingGroup := `flag`, GUI
  /// bit 0x08 cleared. [main thread; allocates]
  void SetGContainer(MParameterOwner* plugin, MStringT<4> const& name, char option, char flag);

  int GetParameterType() const override { return 7; }
  double GetParameterProcessing() const override { return GetState() ? 1.0 : 0.0; }
  double GetParameterEdited() const override { return GetState() ? 1.0 : 0.0; }
  double GetParameterDefaultValue() const override { return Default ? 1.0 : 0.0; }
  int GetParameterValueCount() const override { return 2; }
  MStringT<60> GetParameterValueText() const override;
  MStringT<60> GetParameterValueTextFrom01(double ratio) const override;
  double ParseParameterValueText(MStringT<60> const& text) const override;
  /// New state := ratio ≥ 0.5 (NaN: off). Unchanged: false. Otherwise stores it and queues OnEditedDeferred (no
  /// processing call); true. [main thread]
  bool SetParameterEdited(double ratio) override;
  /// A group with a value (HasValue) stores its switch as an on/off parameter does; a Collapsible group its
  /// collapsed state, saved when collapsed or collapsed by default and loaded only from trees without the preset
  /// mark (absent: the default).
  /// [main thread, under the plug-in's locks]
  void Store(MXmlStore& store, char force) override;
  /// Asks the owned preset manager, if any, to randomize the group. [main thread]
  void GenerateRandomSettingsSmart() override;
  /// With an editor: enabled as EditorEnabled says and visible as GUI bit 0x02 says. [main thread]
  void UpdateEditorState() override;
  /// Forgets the editor and the second control.
  void RemoveEditorReferences() override;
  /// UpdateEditorState, then the preset manager's preset name. [main thread]
  void SetupGUI() override;

  /// The state, as the switch's. [any thread; lock-free]
  char GetState() const noexcept { return MRelaxedLoad(State); }
  void SetState(char state) noexcept
  {
    MRelaxedStore(State, state);
    MRelaxedStore(StateChanged, true);
  }

  char State = 0;
  bool StateChanged = false;
  char Default = 0;
  /// The panel is collapsed (with Collapsible); a view setting, so presets neither carry nor change it.
  char Collapsed = 0;
  /// GroupOption bits and the registration's 0x10 and 0x40.
  std::uint16_t GroupOptions = 0;
  /// Cleared by registration; read outside the parameter classes.
  unsigned char Extra = 0;
  /// The group's preset manager, owned; null for none.
  std::unique_ptr<MParameterPresetLink> PresetManager;
  /// A second control of the group's editor; not owned.
  MParameterEditor* SecondControl = nullptr;

private:
  void BeginSetG(MParameterOwner* plugin, MStringT<4> const& name, MStringT<4> const& id, MStringT<4> const& help);
};
