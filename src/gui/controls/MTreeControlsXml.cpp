/*
 * Each creator heap-allocates its control under the parent it is handed and passes an empty second
 * argument; the loader keeps the lambdas under the element names, and the directory tree also
 * receives the root path.
 */
#include "gui/controls/MTreeControlsXml.h"

#include "gui/MControlXmlLoader.h"
#include "gui/controls/MMenuBar.h"
#include "gui/controls/MTreeControl.h"
#include "gui/dialogs/MDirectoryTreeControl.h"

void MRegisterTreeControls(MControlXmlLoader& loader)
{
  loader.RegisterControl("treecontrol", [](MControl& p) -> MControl* { return new MTreeControl(p, {}); });
  loader.RegisterControl("menubar", [](MControl& p) -> MControl* { return new MMenuBar(p, {}); });
  // The whole file system, folders only, with icons and folder settings.
  loader.RegisterControl("directorytree",
                         [](MControl& p) -> MControl*
                         { return new MDirectoryTreeControl(p, {}, MStringT<60>("/"), 0, 1); });
}
