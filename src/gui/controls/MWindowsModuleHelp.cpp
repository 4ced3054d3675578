// F1 help: the help texts of a control, its caption buttons and its sub-controls gathered into one styled text and
// shown in the information window.
#include "gui/controls/MWindowsModule.h"

#include "data/xml/MXmlItem.h"
#include "gui/MControl.h"
#include "gui/MSTML.h"
#include "gui/controls/MCaptionButton.h"
#include "gui/dialogs/MDialogs.h"
#include "values/MContent.h"

#include <memory>

namespace
{
  constexpr int UseParentHelpBit = 52;
  constexpr int SubControlsHelpBit = 55;
  constexpr char const* Paragraph = "<p><s/>";
  constexpr char const* SubParagraph = "<p><s/><left>";
  constexpr char const* F1Hint =
      "<p/><p><i><cgreen>Move mouse cursor on a control and press F1 to get detailed info about it. If the F1 key is "
      "captured by another application, try using Ctrl+F1 or Ctrl+H.</cgreen></i>";

  bool Info(MXmlItem const& item, MStringT<60>& info)
  {
    if (!item.HasAttribute(MStringAndHashT<24>(MControl::HelpInfoInstanceAttribute)))
      return false;
    info = item.GetExistingAttribute(MStringAndHashT<24>(MControl::HelpInfoInstanceAttribute)).GetString();
    return true;
  }
}

MStringT<60> MWindowsModule::GetSubControlHelp(int reason, MControl& control)
{
  MStringT<60> text;
  if (!control.GetFlag(MControl::Flag::ShowSubControlHelp))
    return text;
  for (std::shared_ptr<MCaptionButton> const& button : control.GetCaptionButtons())
    if (button && button->Shown && !button->Help.IsEmpty())
      text << SubParagraph << button->Help;
  for (int i = 0; i < control.GetChildCount(); ++i)
  {
    MControl& child = control.GetChild(i);
    if (!child.IsVisible())
      continue;
    if (child.GetFlag(SubControlsHelpBit))
    {
      text << GetSubControlHelp(reason, child);
    }
    else if (child.GetFlag(MControl::Flag::OwnHelpInParent))
    {
      MXmlItem item;
      child.GetHelpInfo(item);
      MStringT<60> info;
      if (Info(item, info))
        text << SubParagraph << info;
    }
  }
  return text;
}

MStringT<60> MWindowsModule::GetHelpText(int reason, MControl& control)
{
  // The control, then its parents while it takes their help, short of the window; the last one reached (the first
  // without bit 52, or the window) answers last, so the outermost text wins.
  MXmlItem item;
  MControl* asked = &control;
  while (!asked->IsTopLevel() && asked->GetFlag(UseParentHelpBit) && asked->GetParent())
  {
    asked->GetHelpInfo(item);
    asked = asked->GetParent();
  }
  asked->GetHelpInfo(item);

  MStringT<60> const sub = GetSubControlHelp(reason, control);
  MStringT<60> info;
  bool const hasInfo = Info(item, info);
  if (!hasInfo && sub.IsEmpty())
    return MStringT<60>();
  MStringT<60> text(MControl::HelpInfoTemplate);
  if (hasInfo)
    text << Paragraph << info;
  if (!sub.IsEmpty())
    text << sub << F1Hint;
  return text;
}

void MWindowsModule::DoHelp(int reason, MControl* control)
{
  if (!control)
    return;
  HelpRequests.push_back(HelpRequest{reason, control});
  if (HelpHook)
    HelpHook(reason, control);
  MStringT<60> const text = GetHelpText(reason, *control);
  if (text.IsEmpty())
    return;
  auto document = std::make_shared<MSTML>();
  document->Load(text);
  // The content paints the styled text; its plain text, one line per paragraph, is what a dialog handler reads.
  MStringT<60> shown;
  for (MStringT<60> const& paragraph : document->GetParagraphs())
  {
    if (!shown.IsEmpty())
      shown << "\n";
    shown << paragraph;
  }
  MContent content(shown, MContent::TextOptions());
  content.SetSTML(std::move(document));
  // Over the control (and so its window): a control handed in directly may belong to no window yet.
  MShowInfo(*control, content, MStringT<60>("Help"));
}
