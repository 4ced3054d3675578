#pragma once

// MCocoaWindowDescriptor: the window system's record of one window control, kept in the control's tags under
// MWindowSystemCocoa::RecordTag (owned, so emptying the slot deletes it). It holds the back-end window and the
// drawer of its back buffer, the window's own DPI factor, the maximize state and the plug-in whose editor it shows.

#include "gui/MRect.h"
#include "gui/opengl/MDrawerOpenGL.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "kernel/containers/MTagSet.h"
#include "platform/windowsystem/MPlatformWindowBackend.h"

#include <memory>

class MAudioPlugin;
class MControl;

struct MCocoaWindowDescriptor final : MTaggedObject
{
  MPlatform::WindowId Id = 0;
  MControl* Control = nullptr;
  std::unique_ptr<MDrawerToMBitmap> Drawer;
  MColor* DrawerPixels = nullptr;
  /// The window's own DPI factor (R): pixels per point of its extent.
  double DPIFactor = 1.0;
  /// Set at creation and by every Hide; chooses the GPU drawing scale.
  bool ScaleFixPending = true;
  /// The host destroyed the view; the record stays until DestroyWindowControl.
  bool ViewGone = false;
  /// The plug-in whose editor this window shows: told SetPluginWindowDisplayed(false) when its host destroys the
  /// view. Not owned.
  MAudioPlugin* Plugin = nullptr;
  /// The GPU path: the window's GL drawer once it painted through a GL surface, and whether a GPU pass runs
  /// (GetDrawer then answers it).
  std::unique_ptr<MDrawerOpenGL> GpuDrawer;
  bool GpuPainting = false;
};
