#pragma once

// MControl: the node of the GUI's control tree and the base of every control, panel and window. So far the parts a
// parameter's editor link needs: the change and system events, the tag set where the link lives, the refresh
// handler and the enabled and visible states. The tree, layouts and drawing come with the rest of the GUI core.

#include "parameters/MParameterEditorLinks.h"

// The change and touch events and the tag set are the editor link's (MParameterEditor), which every control offers.
class MControl : public MParameterEditor
{
public:
  MControl() = default;
  MControl(MControl const&) = delete;
  MControl& operator=(MControl const&) = delete;
  /// Leaves every event its handlers are in (MEventTarget); owned tagged objects are deleted. [main thread]
  ~MControl() override;

  /// Refreshes the control from its value; bound to a parameter's deferred edited event. The base asks for a
  /// repaint. [main thread]
  void OnPerformActualise(MOnNotifyParams& params) override;
  /// Asks for a repaint of the control. The base only counts the requests until drawing exists. [main thread]
  virtual void Invalidate();

  /// Enables (non-zero) or disables the control and asks for a repaint when that changes. [main thread]
  void SetEnabled(char enabled) override;
  /// Shows (non-zero) or hides the control; returns whether the visibility changed. [main thread]
  bool SetVisible(char visible) override;

  /// Whether the control takes input. New controls are enabled.
  bool IsEnabled() const noexcept { return m_enabled; }
  /// Whether the control is shown. New controls are visible.
  bool IsVisible() const noexcept { return m_visible; }
  /// The repaints asked for so far (diagnostics and tests).
  int GetInvalidateCount() const noexcept { return m_invalidateCount; }

  /// Raises OnChange at once with this control as the sender. [main thread]
  void ExecuteOnChangeImmediately();

  /// The tag-set definitions of the styled mark-up that every help text is shown with: names, parameters, values
  /// and keys.
  static constexpr char const* HelpInfoTemplate =
      "<tagset><name style=\"bold\"/><param style=\"bold\" color=\"accent\"/><value style=\"italic\"/>"
      "<key style=\"mono\"/></tagset>";

private:
  bool m_enabled = true;
  bool m_visible = true;
  int m_invalidateCount = 0;
};
