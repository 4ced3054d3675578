#include "gui/controls/MTreeControlsXml.h"

#include "gui/MControlXmlLoader.h"
#include "gui/controls/MMenuBar.h"
#include "gui/controls/MTreeControl.h"

void MRegisterTreeControls(MControlXmlLoader& loader)
{
  loader.RegisterControl("treecontrol", [](MControl& p) -> MControl* { return new MTreeControl(p, {}); });
  loader.RegisterControl("menubar", [](MControl& p) -> MControl* { return new MMenuBar(p, {}); });
}
