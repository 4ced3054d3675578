#pragma once

// The GUI definition elements of trees and menu bars ("treecontrol", "menubar", "directorytree"), registered with
// the definition loader beside the other control elements.

class MControlXmlLoader;

/// Files the creators of "treecontrol", "menubar" and "directorytree" with `loader`. [main thread; allocates]
void MRegisterTreeControls(MControlXmlLoader& loader);
