// The control structure dump: a picture of a control tree for people (IDs, descendant counts, states that differ
// from the usual ones, geometry, layouts), written as text XML into the log folder. Nothing loads it back.
#include "gui/MControl.h"

#include "gui/MLayout.h"
#include "data/files/MFile.h"
#include "data/xml/MXmlItem.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"

#include <algorithm>
#include <string>

namespace
{
  MStringT<60> Pair(MVector2DT<int> v)
  {
    std::string const text = std::to_string(v.x) + "," + std::to_string(v.y);
    return MStringDetail::DecodeUtf8Lenient(text.data(), text.size());
  }

  // Both numbers are bits for GetFlag, not for GetFlag2, which has numbering of its own.
  constexpr int UseParentHelpBit = 52;
  constexpr int HelpRootBit = 55;
}

// Fills the item for this control, then recurses with a new item per child, so the nesting of the
// items mirrors the control tree. Exceptions pass through to GenerateControlStructure, which
// handles MException.
void MControl::GenerateControlStructure_(MXmlItem& item)
{
  item.SetAttribute("ID", MVariant(GetID()));
  item.SetAttribute("SUBCONTROLS", MVariant(GetSubControlTotalCount()));
  if (!IsVisibleTotally())
    item.SetAttribute("Visible", MVariant(char(0)));
  // This is the control's own flag, next to the overall visibility above. If only "Visible" is
  // written, the control's own flag is not the cause.
  if (!GetFlag(Flag::Visible))
    item.SetAttribute("VisibleControl", MVariant(char(0)));
  if (!IsEnabled())
    item.SetAttribute("Enabled", MVariant(char(0)));
  if (GetFlag(Flag::Plastic))
    item.SetAttribute("Plastic", MVariant(char(1)));
  if (GetFlag(UseParentHelpBit))
    item.SetAttribute("UseParentHelp", MVariant(char(1)));
  if (GetFlag(HelpRootBit))
    item.SetAttribute("HelpRoot", MVariant(char(1)));
  if (!GetFlag(Flag::ShowSubControlHelp))
    item.SetAttribute("ShowSubControlHelp", MVariant(char(0)));
  if (!GetFlag2(Flag2::LendsEnabledLook))
    item.SetAttribute("EnabledSubControls", MVariant(char(0)));
  if (IsCollapsed())
    item.SetAttribute("Collapsed", MVariant(char(1)));
  // Bit 1 stands for the x direction and bit 2 for y: a result of 3 writes neither attribute, a
  // result of 1 writes only "ResizableY".
  unsigned char const resizable = DetectResizability();
  if (!(resizable & 1))
    item.SetAttribute("ResizableX", MVariant(char(0)));
  if (!(resizable & 2))
    item.SetAttribute("ResizableY", MVariant(char(0)));
  item.SetAttribute("Pos", MVariant(Pair(GetPosition())));
  item.SetAttribute("MinSize", MVariant(Pair(GetMinimalSize())));
  MVector2DT<int> size = GetSize();
  // A collapsed control takes its height from the collapsed size and the larger of the two widths:
  // 300 x 200 with a collapsed size of 120 x 24 is written as "300,24".
  if (IsCollapsed())
    size = MVector2DT<int>(std::max(size.x, GetCollapsedSize().x), GetCollapsedSize().y);
  item.SetAttribute("Size", MVariant(Pair(size)));
  item.SetAttribute("TotalPos", MVariant(Pair(GetAbsoluteOrigin())));
  item.SetAttribute("LayoutRatio", MVariant(Pair(LayoutRatio)));
  if (MControl* client = GetClientLayout())
    item.SetAttribute("ClientLayout", MVariant(client->GetID()));
  for (std::unique_ptr<MLayout> const& layout : GetLayouts())
  {
    std::string text;
    // The separator follows the last ID as well, so controls A and B give "A, B, ", and a layout
    // without controls gives an empty value.
    for (int i = 0; i < layout->GetCount(); ++i)
      text += MStringDetail::EncodeUtf8(layout->GetControl(i).GetID()) + ", ";
    // AddSubItem makes a separate item per layout although they share one name.
    item.AddSubItem(MStringT<60>("layout"))->SetValue(MVariant(MStringDetail::DecodeUtf8Lenient(text.data(), text.size())));
  }
  for (int i = 0; i < GetChildCount(); ++i)
    GetChild(i).GenerateControlStructure_(*item.AddSubItem(MStringT<60>("control")));
}

// Returns true on success, the reverse of SaveState() and LoadState(). Only MException becomes
// false; other exceptions reach the caller.
bool MControl::GenerateControlStructure()
{
  try
  {
    MXmlItem root(MStringT<60>("ControlStructure"));
    GenerateControlStructure_(root);
    std::string const name = "ControlStructure_" + MStringDetail::EncodeUtf8(SafeFileNamePart(GetID())) + ".xml";
    root.SaveXML(MFile::GetLogPath(MStringDetail::DecodeUtf8Lenient(name.data(), name.size())), 0);
    return true;
  }
  catch (MException const&)
  {
    return false;
  }
}
