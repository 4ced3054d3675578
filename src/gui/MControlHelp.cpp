/*
 * Stores a control's help text and, if it is not empty, turns on the control's own help button;
 * GetHelpInfo writes only a non-empty text out.
 */
#include "gui/MControl.h"

#include "data/xml/MXmlItem.h"

namespace
{
  constexpr int UseParentHelpBit = 52;
  constexpr int HelpButtonBit = 3;
}

void MControl::SetHelpMessage(MStringT<60> const& help)
{
  m_help = help;
  if (help.IsEmpty())
    return;
  SetFlag(UseParentHelpBit, false);
  CaptionButtonsShown = static_cast<unsigned char>(CaptionButtonsShown | (1u << HelpButtonBit));
}

void MControl::GetHelpInfo(MXmlItem& item)
{
  if (!m_help.IsEmpty())
    item.SetAttribute(MStringAndHashT<24>(HelpInfoInstanceAttribute), MVariant(m_help));
}
