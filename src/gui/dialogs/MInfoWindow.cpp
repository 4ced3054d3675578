#include "gui/dialogs/MInfoWindow.h"

#include "gui/controls/MButton.h"
#include "gui/controls/MControlContent.h"
#include "values/MContent.h"

MInfoWindow::MInfoWindow(MControl& root, MControl& owner, MContent const& content, MStringT<60> const& title)
    : MControl(root, MStringT<60>("InfoWindow"))
{
  Close = CreateCloseButton(MContent(MStringT<60>("Close"), MContent::TextOptions()));
  Text = new MControlContent(*this, MStringT<60>("Text"), content);
  Text->SetFlag(Flag::TabStop, false);
  Text->MinClientSizeX = 240;
  SetClientLayout(Text);
  SetFlag(Flag::CloseOnEscape, true);
  // Position (0, 0) and size (1, 1): the window takes its measured size and is placed over the owner.
  MakeWindow(&owner, title, 1, MVector2DT<int>(0, 0), MVector2DT<int>(1, 1), 0);
  PlaceWindowOverControl(owner, 0);
}
