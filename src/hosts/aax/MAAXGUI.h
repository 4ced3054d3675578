#pragma once

// MAAXGUI: the editor object an AAX host knows for one instance. So far what the adapter reaches through it: the
// host's view container, which the host hands over while it shows the editor, and the binding to the instance's
// adapter. Creating the editor window, placing it into the host's view and reporting its size come with the editors.

#include "hosts/aax/MAudioPluginAAXAdapter.h"

class MAAXGUI
{
public:
  MAAXGUI() = default;
  MAAXGUI(MAAXGUI const&) = delete;
  MAAXGUI& operator=(MAAXGUI const&) = delete;
  /// Unbinds from the adapter, so that it never reaches a destroyed editor object. [main thread]
  virtual ~MAAXGUI();

  /// The host's view container; null before the host hands one over and after it takes it away. [main thread]
  MAAXViewContainer* GetViewContainer() const noexcept { return m_viewContainer; }
  void SetViewContainer(MAAXViewContainer* container) noexcept { m_viewContainer = container; }

  /// The instance's adapter while bound (its GUI then points back here), else null.
  MAudioPluginAAXAdapter* Adapter = nullptr;

private:
  MAAXViewContainer* m_viewContainer = nullptr;
};
