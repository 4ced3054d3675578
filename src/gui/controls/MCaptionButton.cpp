/*
 * Moves a caption button's toggle state to and from an XML item and ties the button to its owning
 * control. A click is traced back to its button through the link record tagged on the clicked
 * control.
 */
#include "gui/controls/MCaptionButton.h"

#include "data/xml/MXmlItem.h"
#include "gui/controls/MCheckBox.h"

bool MCaptionButton::SaveState(MXmlItem& item)
{
  if (!SaveStateEnabled)
    return false;
  item.SetAttribute(Name, MVariant(static_cast<signed char>(GetState() != 0 ? 1 : 0)));
  return true;
}

void MCaptionButton::LoadState(MXmlItem& item)
{
  if (!SaveStateEnabled)
    return;
  // A stored 5 loads as 1; with no attribute the current state is written back, which still marks
  // it as set.
  char const value = item.HasAttribute(Name) ? (item.GetAttribute().GetInt32() != 0 ? 1 : 0) : GetState();
  SetState(value);
}

void MControl::AddUserCaptionButton(MCaptionButton* button)
{
  if (!button)
    return;
  m_captionButtons.emplace_back(button);
  button->Owner = this;
  if (button->Color.A == 0)
    button->Color = ColorizeColor;
}

void MControl::OnCaptionButtonClickHandler(MOnNotifyParams& params)
{
  MControl* clicked = params.GetControl();
  if (!clicked)
    return;
  auto* link = static_cast<MCaptionButtonLink*>(clicked->Tags.Find(MCaptionButton::LinkTag));
  if (!link || !link->Button)
    return;
  MCaptionButton& button = *link->Button;
  // The checked state the clicked control shows: a check box's value, else the link's own on/off state.
  auto const* box = dynamic_cast<MCheckBox const*>(clicked);
  bool const checked = box ? box->IsChecked() : link->Checked;
  button.SetByUser = 1;
  // Compares on against off only, so a state of 2 under a checked box stays 2.
  if ((button.GetState() != 0) != checked)
    button.SetState(checked ? 1 : 0);
  MOnItemParams<MCaptionButton*> item;
  item.Sender = this;
  item.Value = &button;
  button.OnClick.ExecuteImmediately(item);
}
