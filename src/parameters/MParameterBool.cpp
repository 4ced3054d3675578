/*
 * Registers, edits and converts to text an on/off switch and a panel group that may carry such a
 * value itself. Both turn a ratio into 0 or 1 through StoreEditedState, which filters out edits
 * that change nothing, and both share one text parser and formatter. After a real change the
 * switch runs its base class's edited and processing steps, while the group only queues the
 * deferred edit. Group registration passes through BeginSetG, which resets most option bits, so
 * the remaining ones are set after it.
 */
#include "parameters/MParameterBool.h"

#include "kernel/threads/MRelaxed.h"
#include "parameters/MParameterEditorLinks.h"

namespace
{
  MStringT<60> OnOffText(bool on)
  {
    return on ? MStringT<60>("On") : MStringT<60>("Off");
  }

  // The length test matters because the comparison covers only as many characters as `a` has:
  // without it an empty text or "O" would match "Off".
  bool Equals(MStringT<60> const& a, char const* literal)
  {
    MStringT<60> b(literal);
    return a.GetLength() == b.GetLength() && MStringT<60>::CompareStrings(a, 0, b, 0, a.GetLength()) == 0;
  }

  // The edit of an on/off state: ratio 0.5 and up is on (NaN off); false when that is the current state.
  bool StoreEditedState(char& state, bool& changed, double ratio)
  {
    char edited = ratio >= 0.5 ? 1 : 0;
    if (edited == MRelaxedLoad(state))
      return false;
    MRelaxedStore(state, edited);
    MRelaxedStore(changed, true);
    return true;
  }
}

double MParameterBool::ParseOnOffText(MStringT<60> const& text)
{
  // Display texts read back as what they show: "Off" is off.
  MStringT<60> trimmed = text;
  trimmed.CutOffFromBeginningT(MStringT<60>::CutOffClassificators::Whitespace());
  trimmed.CutOffFromEndT(MStringT<60>::CutOffClassificators::Whitespace());
  // After trimming, " 0 " gives 0, while "0.0" and an empty text match neither literal and give 1.
  if (Equals(trimmed, "0") || Equals(trimmed, "Off"))
    return 0.0;
  return 1.0;
}

// ---- MParameterBool -----------------------------------------------------------------------------------------------

MParameterBool::MParameterBool() noexcept = default;

MParameterBool::~MParameterBool() = default;

void MParameterBool::SetB(MParameterOwner* plugin, MStringT<4> const& name, MStringT<4> const& id, MStringT<4> const& help,
                          char defaultState, MParameterButtonType::Enum buttonType, char option)
{
  Initialize(plugin, name, id, MStringT<60>(help));
  SetFlag(Stepped, true);
  Default = defaultState;
  SetState(defaultState);
  // The upper four bits survive a repeated registration and the lower four are rebuilt: option 0
  // gives 0x0C, 1 gives 0x09 and 2 gives 0x08.
  Options = std::uint8_t((Options & 0xF0) | 0x08 | (option & 1) | (option == 0 ? 0x04 : 0));
  ButtonType = buttonType;
  Extra = 0;
}

MStringT<60> MParameterBool::GetParameterValueText() const
{
  return OnOffText(GetState() != 0);
}

MStringT<60> MParameterBool::GetParameterValueTextFrom01(double ratio) const
{
  return OnOffText(ratio >= 0.5);
}

double MParameterBool::ParseParameterValueText(MStringT<60> const& text) const
{
  return ParseOnOffText(text);
}

bool MParameterBool::SetParameterEdited(double ratio)
{
  if (!StoreEditedState(State, StateChanged, ratio))
    return false;
  MParameterWithGUI::SetParameterEdited(ratio);
  MParameterWithGUI::SetParameterProcessing(ratio);
  return true;
}

// ---- MParameterGroup ----------------------------------------------------------------------------------------------

MParameterGroup::MParameterGroup() noexcept = default;

// Defined here, where MParameterPresetLink is complete: the header only forward-declares it, and
// deleting PresetManager needs the full type.
MParameterGroup::~MParameterGroup() = default;

void MParameterGroup::BeginSetG(MParameterOwner* plugin, MStringT<4> const& name, MStringT<4> const& id,
                                MStringT<4> const& help)
{
  // Keeps only HasValue and OptionBit and sets 0x10 and 0x40, so 0x1C0C becomes 0x1050.
  // Collapsible, CollapsedByDefault, KeepsEnclosingGroup and Container are lost here and must be
  // set after registration.
  GroupOptions = std::uint16_t((GroupOptions & 0x3000) | 0x50);
  SetFlag(BindEditorTouch, false);
  Extra = 0;
  DisplayKind = 2;
  Initialize(plugin, name, id, MStringT<60>(help));
  SetFlag(Stepped, true);
}

void MParameterGroup::SetG(MParameterOwner* plugin, MStringT<4> const& name, MStringT<4> const& id, MStringT<4> const& help,
                           char option, char value)
{
  // Known before registration, which checks the storage ids of the groups that store a value.
  GroupOptions = std::uint16_t(GroupOptions | HasValue);
  BeginSetG(plugin, name, id, help);
  GroupOptions = std::uint16_t((GroupOptions & ~OptionBit) | HasValue | ((option & 1) ? OptionBit : 0));
  Default = value;
  SetState(value);
}

void MParameterGroup::SetG(MParameterOwner* plugin, MStringT<4> const& name, MStringT<4> const& id, MStringT<4> const& help,
                           char option)
{
  // Cleared before BeginSetG, whose mask would otherwise carry the bit from an earlier
  // registration into Initialize.
  GroupOptions = std::uint16_t(GroupOptions & ~HasValue);
  BeginSetG(plugin, name, id, help);
  GroupOptions = std::uint16_t((GroupOptions & ~(OptionBit | HasValue)) | ((option & 1) ? OptionBit : 0));
  Default = 0;
  SetState(0);
  SetFlag(HostHidden, true);
}

void MParameterGroup::SetGContainer(MParameterOwner* plugin, MStringT<4> const& name, char option, char flag)
{
  SetG(plugin, name, MStringT<4>("~"), MStringT<4>(), option);
  // Has to follow SetG, which sets 0x10 again and drops Container. With option and flag both 1 the
  // bits go from 0x2050 to 0x2840, then to 0x2C40.
  GroupOptions = std::uint16_t((GroupOptions & ~0x10) | Container);
  GroupOptions = std::uint16_t(flag ? (GroupOptions | KeepsEnclosingGroup) : (GroupOptions & ~KeepsEnclosingGroup));
  GUIFlags = std::uint16_t(GUIFlags & ~0x08);
}

MStringT<60> MParameterGroup::GetParameterValueText() const
{
  return OnOffText(GetState() != 0);
}

MStringT<60> MParameterGroup::GetParameterValueTextFrom01(double ratio) const
{
  return OnOffText(ratio >= 0.5);
}

double MParameterGroup::ParseParameterValueText(MStringT<60> const& text) const
{
  return MParameterBool::ParseOnOffText(text);
}

bool MParameterGroup::SetParameterEdited(double ratio)
{
  if (!StoreEditedState(State, StateChanged, ratio))
    return false;
  QueueEditedDeferred();
  return true;
}

void MParameterGroup::GenerateRandomSettingsSmart()
{
  if (PresetManager)
    PresetManager->Randomize();
}

void MParameterGroup::UpdateEditorState()
{
  if (!Editor)
    return;
  Editor->SetEnabled((Flags & EditorEnabled) ? 1 : 0);
  Editor->SetVisible((GUIFlags & 0x02) ? 1 : 0);
}

// Only drops the pointers and deletes nothing; afterwards UpdateEditorState returns early until an
// editor is set again.
void MParameterGroup::RemoveEditorReferences()
{
  Editor = nullptr;
  SecondControl = nullptr;
}

void MParameterGroup::SetupGUI()
{
  UpdateEditorState();
  if (PresetManager)
    PresetManager->UpdatePresetName();
}
