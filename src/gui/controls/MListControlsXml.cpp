#include "gui/controls/MListControlsXml.h"

#include "gui/MControlXmlLoader.h"
#include "gui/controls/MListBoxContent.h"
#include "gui/controls/MScrollBar.h"

void MRegisterListControls(MControlXmlLoader& loader)
{
  // Made vertical over 0 .. 100 with page 10 at 0; the definition then decides.
  loader.RegisterControl("scrollbar", [](MControl& p) -> MControl* {
    return new MScrollBar(p, {}, MOrientation::Vertical, 0, 100, 0, 10);
  });
  loader.RegisterControl("listbox", [](MControl& p) -> MControl* { return new MListBoxContent(p, {}); });
}
