#pragma once

// Renders a GUI definition on the headless test bed: a window of the given size loads the definition (its root
// element is the window's own), opens (first initialisation lays it out), paints, and what its view shows (the
// presented image, read back as the window system's screenshot) is written as a PNG.

#include "gui/support/MGuiTestBed.h"

#include <functional>
#include <memory>
#include <string>

/// The rendered window, still open, so that a caller may look at its back buffer. `beforeShot` (when set) runs
/// after the first paint and before the screenshot; a bed on a real display shows the window there. MException for
/// a definition that does not load or a PNG that cannot be written.
std::unique_ptr<MControl> RenderGui(MGuiTestBed& bed, std::string const& definitionXml, MVector2DT<int> size,
                                    std::string const& pngPath,
                                    std::function<void(MControl& window)> const& beforeShot = {});
