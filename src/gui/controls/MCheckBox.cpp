/*
 * Keeps a one-byte state, the box's own or a caller's, in step with input, saved state and the
 * other boxes of a group. Clicks and resets go through SetStep, which writes, repaints and lets
 * GroupStep clear the other boxes; OnChange follows. LoadState and SetDefaultState write the byte
 * directly, so they neither move the group's selection nor raise OnChange. Group and boxes hold
 * raw pointers to each other, and both destructors undo these links.
 */
#include "gui/controls/MCheckBox.h"

#include "data/xml/MXmlItem.h"
#include "gui/MSystemEventParams.h"
#include "gui/controls/MMenu.h"
#include "gui/controls/MWindows.h"
#include "gui/controls/MWindowsModule.h"
#include "kernel/system/MException.h"

#include <algorithm>

MCheckBox::MCheckBox(MControl& parent, MStringT<60> const& name, MContent const& content,
                     MTypeStorage<char, char> state)
    : MControlContent(parent, name, content),
      m_state(state.IsOwn() ? MTypeStorage<char, char>(char(0)) : state)
{
  // An own state passes its value on only if it was marked as set; otherwise the box starts at 0.
  if (state.IsOwn())
    m_state.Own = state.Set ? state.Own : char(0);
  char const value = Normalise(GetState());
  Write(value);
  m_state.Set = true;
  DefaultState = value;
  ControlType = MControlType::Checkbox;
  LayoutRatio.y = 0;
  SetFlag(Flag::HoverLook, true);
  SetFlag(CapitalsFlag, false);
  ContentAlpha = 180;
}

MCheckBox::~MCheckBox()
{
  // A box leaves its group as it dies, so the group never steps through a dangling pointer.
  if (m_group)
    m_group->Remove(*this);
}

char MCheckBox::Normalise(char value) noexcept
{
  // The cast makes the sign test independent of whether plain char is signed: byte 0xFF reads as
  // -1 and gives 1, while 5 gives 2.
  auto const v = static_cast<signed char>(value);
  if (v < 0)
    return 1;
  return v > 2 ? char(2) : value;
}

void MCheckBox::SetStep(char value)
{
  // Marked before the comparison, so that storing an equal value still counts as written although
  // nothing is repainted.
  m_state.Set = true;
  if (value == GetState())
    return;
  Write(value);
  Invalidate();
  GroupStep();
}

void MCheckBox::GroupStep()
{
  if (!m_group)
    return;
  // The box that changed is forced to 1 whatever it was set to. Clicking the selected box first
  // writes 0, then this loop puts it back to 1, so a click can't leave the group without a checked
  // box. Write is used because SetStep on another box would run GroupStep again with that box as
  // the selected one.
  for (MCheckBox* box : m_group->m_boxes)
  {
    char const wanted = box == this ? char(1) : char(0);
    if (box->GetState() != wanted)
    {
      box->Write(wanted);
      box->m_state.Set = true;
      box->Invalidate();
    }
  }
  m_group->m_selected = this;
}

void MCheckBox::SetCheck(MTypeStorage<char, char> state)
{
  if (!state.IsOwn())
  {
    m_state.Set = true;
    if (m_state.Pointer == state.Pointer)
      return;
    m_state.Pointer = state.Pointer;
  }
  else if (state.Set)
  {
    m_state.Set = true;
    if (state.Own == GetState())
      return;
    Write(state.Own);
  }
  else
  {
    if (m_state.IsOwn())
      return;
    // Unbinding shows whatever the box's own byte holds; the value of the byte bound until now is
    // not copied over.
    m_state.Pointer = &m_state.Own;
  }
  Invalidate();
  GroupStep();
}

void MCheckBox::Click(MVector2DT<int> const&)
{
  int const state = static_cast<signed char>(GetState());
  // With ThreeState 1 goes to 2 and 2 to 0. Without it any non-zero state, 2 included, goes to 0.
  char const next = (CheckBoxFlags & ThreeState) ? char((state + 1) % 3) : char(state == 0 ? 1 : 0);
  SetStep(next);
  ExecuteOnChangeImmediately();
}

bool MCheckBox::Default(MSystemEventParams const* params)
{
  if (params)
  {
    bool const reset = MWindows::RightClickDefault.load(std::memory_order_relaxed) != 0;
    bool const command = (params->Flags & 0x70) == 0x10;
    // The modifier inverts the setting: the menu opens when both are on or both are off, and the
    // reset below runs when just one of them is.
    if (reset == command)
      return DefaultMenu();
  }
  if (static_cast<signed char>(GetState()) == DefaultState)
    return false;
  SetStep(char(DefaultState));
  ExecuteOnChangeImmediately();
  Initialize();
  return true;
}

bool MCheckBox::DefaultMenu()
{
  // The inner scope destroys the menu before the chosen action runs.
  long long chosen;
  {
    MMenuT<MList<MMenuItem, 0>> menu(*this, MStringT<60>());
    menu.Add(new MMenuItem(MStringT<60>("Default value"), MStringT<60>("Resets the parameter to its default value."),
                           MStdIcon::Reset, 1));
    if (!GetHelpMessage().IsEmpty())
      menu.Add(new MMenuItem(MStringT<60>("Help"), MStringT<60>("Displays information about the parameter."),
                             MStdIcon::Help, 2));
    chosen = menu.DoModal();
  }
  if (chosen == 1)
  {
    // A null argument skips the choice between menu and reset, so this can't open the menu again.
    // The result is true even if the state already was the default.
    Default(nullptr);
    return true;
  }
  if (chosen == 2)
  {
    if (MWindowsModule* module = GetModule())
      module->DoHelp(0, this);
    return true;
  }
  return false;
}

void* MCheckBox::GetImage(int state) const
{
  if (state < 0 || state > 2)
    throw MException(MStringT<60>(), MStringT<60>("Invalid checkbox state to get image to."), 0);
  return nullptr;
}

void MCheckBox::LoadDefinition(MXmlItem& item)
{
  MControlContent::LoadDefinition(item);
  if (item.HasAttribute("threestate"))
    CheckBoxFlags = static_cast<unsigned char>((CheckBoxFlags & ~ThreeState) |
                                               ((item.GetAttribute().GetInt8() & 1) ? ThreeState : 0));
  if (item.HasAttribute("default"))
    DefaultState = item.GetAttribute().GetInt8();
  // SetStep lets a group follow the loaded state, but OnChange is not raised.
  if (item.HasAttribute("check"))
    SetStep(static_cast<char>(item.GetAttribute().GetInt8()));
  if (item.HasAttribute("radiobutton"))
    CheckBoxFlags = static_cast<unsigned char>((CheckBoxFlags & ~RadioButton) |
                                               ((item.GetAttribute().GetInt8() & 1) ? RadioButton : 0));
}

int MCheckBox::Event(MSystemEventParams const& event)
{
  switch (event.Kind)
  {
  case MSystemEventParams::LeftDown:
  {
    // Only a press on the visible part toggles (the position is in the box's own coordinates).
    MRectT<int> const& visible = GetVisibleRect();
    MVector2DT<int> const p = event.Position;
    if (p.x >= visible.left && p.x <= visible.right && p.y >= visible.top && p.y <= visible.bottom)
      Click(p);
    return 1;
  }
  case MSystemEventParams::RightUp:
    Default(&event);
    return 1;
  case 13:
    if (event.KeyCode == MSystemEventParams::KeyReturn)
    {
      Click(MVector2DT<int>());
      return 1;
    }
    break;
  case 14:
    // Consumed without a second click, so the base class does not see this half of a key event
    // whose other half was handled above.
    if (event.KeyCode == MSystemEventParams::KeyReturn)
      return 1;
    break;
  default:
    break;
  }
  return MControlContent::Event(event);
}

int MCheckBox::GetCursor(MVector2DT<int>, MCursor**) { return MStdCursor::Link; }

bool MCheckBox::SaveState(MXmlItem& item)
{
  MControlContent::SaveState(item);
  // Going through signed char saves byte 0xFF as -1 on every platform, not as 255 where plain char
  // is unsigned.
  item.SetAttribute("check", MVariant(int(static_cast<signed char>(GetState()))));
  return true;
}

void MCheckBox::LoadState(MXmlItem& item)
{
  MControlContent::LoadState(item);
  int const value = item.HasAttribute("check") ? item.GetAttribute().GetInt32() : DefaultState;
  // A state file is outside input: a value beyond 0 .. 2 would make every paint throw, so it is normalised as
  // the constructor normalises.
  Write(Normalise(static_cast<char>(value & 0xFF)));
  m_state.Set = true;
}

void MCheckBox::SetDefaultState()
{
  MControlContent::SetDefaultState();
  Write(static_cast<char>(DefaultState & 0xFF));
  m_state.Set = true;
}

MCheckBoxGroup::~MCheckBoxGroup()
{
  // Without this, a box destroyed later would call Remove on a group that no longer exists.
  for (MCheckBox* box : m_boxes)
    box->m_group = nullptr;
}

void MCheckBoxGroup::Add(MCheckBox& box)
{
  // Leaving the old group first also drops the box from being that group's selected one.
  if (box.m_group && box.m_group != this)
    box.m_group->Remove(box);
  if (std::find(m_boxes.begin(), m_boxes.end(), &box) == m_boxes.end())
    m_boxes.push_back(&box);
  box.m_group = this;
  if (m_selected)
  {
    // Adding the selected box a second time must not clear it.
    if (m_selected != &box)
    {
      box.Write(0);
      box.m_state.Set = true;
    }
  }
  else if (box.IsChecked())
    m_selected = &box;
}

void MCheckBoxGroup::Remove(MCheckBox& box) noexcept
{
  m_boxes.erase(std::remove(m_boxes.begin(), m_boxes.end(), &box), m_boxes.end());
  // The box keeps its state, but the group has no selected box until one changes or a checked one
  // is added.
  if (m_selected == &box)
    m_selected = nullptr;
  if (box.m_group == this)
    box.m_group = nullptr;
}
