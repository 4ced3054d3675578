#pragma once

// MControl: the node of the GUI's control tree and the base of every control, panel and window. So far the parts a
// parameter's editor link needs (the change and system events, the tag set where the link lives, the refresh
// handler, the enabled and visible states) and the headless tree: parent, name, owned children, side layouts, help
// message, minimal width, the accepts-dropped-files flag and the initialisation and drop hooks. Drawing comes with
// the rest of the GUI core.

#include "kernel/strings/MString.h"
#include "kernel/strings/MStringList.h"
#include "parameters/MParameterEditorLinks.h"

#include <atomic>
#include <memory>
#include <vector>

class MLayout;

// The change and touch events and the tag set are the editor link's (MParameterEditor), which every control offers.
class MControl : public MParameterEditor
{
public:
  MControl();
  /// A control under `parent` (may be null) named `name`; the parent does not own it unless it adopts it.
  explicit MControl(MControl* parent, MStringT<60> const& name = MStringT<60>());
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
  /// Queues OnChange once on MEventProcessor::Global with this control as the sender. [main thread]
  void ExecuteOnChange();

  // ---- The tree ------------------------------------------------------------------------------------------------
  MControl* GetParent() const noexcept { return m_parent; }
  MStringT<60> const& GetName() const noexcept { return m_name; }
  /// The topmost ancestor (the control itself without a parent).
  MControl& GetTopLevel() noexcept;
  /// Takes ownership of `child` (whose parent should be this control) and returns it. [main thread; allocates]
  MControl* AdoptChild(std::unique_ptr<MControl> child);
  int GetChildCount() const noexcept { return int(m_children.size()); }
  MControl& GetChild(int i) const noexcept { return *m_children[std::size_t(i)]; }
  /// The layouts registered with the control, first to last (MLayout registers itself); owned.
  std::vector<std::unique_ptr<MLayout>>& GetLayouts() noexcept { return m_layouts; }

  // ---- Initialisation, drops and help --------------------------------------------------------------------------
  /// First initialisation: runs InitializeControl. [main thread]
  void Initialize() { InitializeControl(); }
  /// Brings the control up to date with what it shows; nothing in the base. [main thread]
  virtual void InitializeControl() {}
  /// A drop of files onto the control; false (not taken) in the base. [main thread]
  virtual bool AcceptFiles(MStringList& files);
  bool AcceptsDroppedFiles() const noexcept { return m_acceptsFiles; }
  void SetAcceptsDroppedFiles(bool accepts) noexcept { m_acceptsFiles = accepts; }
  MStringT<60> const& GetHelpMessage() const noexcept { return m_help; }
  void SetHelpMessage(MStringT<60> const& help) { m_help = help; }
  /// Minimal client width in pixels ("minclientsizex"); 0 for none.
  int MinClientSizeX = 0;

  /// The tag-set definitions of the styled mark-up that every help text is shown with: names, parameters, values
  /// and keys.
  static constexpr char const* HelpInfoTemplate =
      "<tagset><name style=\"bold\"/><param style=\"bold\" color=\"accent\"/><value style=\"italic\"/>"
      "<key style=\"mono\"/></tagset>";

  /// Modal windows close when the host window loses the focus (set by the product's module at start-up; off at
  /// load). [main thread]
  static inline std::atomic<bool> CloseModalWindowsOnDeactivation{false};
  /// The mouse-button and modifier-key state of the window system: 0x01 left, 0x02 middle, 0x04 right button (a
  /// left click with Control held reads as right), 0x10 Command, 0x20 Alt (Option), 0x40 Shift; 0 headless.
  /// [any thread; lock-free]
  static int GetButtons() noexcept;

private:
  MControl* m_parent = nullptr;
  MStringT<60> m_name;
  std::vector<std::unique_ptr<MControl>> m_children;
  std::vector<std::unique_ptr<MLayout>> m_layouts;
  MStringT<60> m_help;
  bool m_acceptsFiles = false;
  bool m_enabled = true;
  bool m_visible = true;
  int m_invalidateCount = 0;
};
