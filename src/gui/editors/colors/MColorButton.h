#pragma once

// MColorButton: a button that shows a colour, bound to an outside MColor or holding its own (white opaque until
// set). MColorSelectButton is the colour button of GUI definitions ("colorselectbutton").

#include "audio/types/MColor.h"
#include "gui/controls/MButton.h"
#include "values/MTypeStorage.h"

class MColorButton : public MButton
{
public:
  using Storage = MTypeStorage<MColor, MColor const&>;

  /// A push button with an empty text content and no click handler; Color bound by the storage rule (a bound
  /// storage shows the outside colour; an own value with its set flag is copied; else white opaque). [main thread]
  MColorButton(MControl& parent, MStringT<60> const& id, Storage const& color);

  /// The colour shown and its set flag.
  Storage Color;

  /// Stores `color` with the set flag and repaints when it changed.
  void SetColor(MColor color);
  /// The button's definition, then "color" (hex RRGGBBAA, or RRGGBB with alpha 255).
  void LoadDefinition(MXmlItem& item) override;
  /// 32 × 16 standard units.
  void GetMinimalClientAreaSize(int& width, int& height) override;
  /// A frame 4 pixels inside the client area in the shape colour, filled 5 pixels inside with the colour under
  /// the shape colour's alpha.
  void Paint(MDrawer& drawer) override;
  /// The control's state (not the button's), then "color".
  bool SaveState(MXmlItem& item) override;
  /// The control's state, then "color" (absent: the current colour).
  void LoadState(MXmlItem& item) override;
};

class MColorEditor;
struct MOnNotifyParams;

class MColorSelectButton : public MColorButton
{
public:
  /// Own colour white, not set.
  MColorSelectButton(MControl& parent, MStringT<60> const& id);
  /// Tells a running Click that the button is gone.
  ~MColorSelectButton() override;

  /// The button's click, then the colour editor as a modal window "Select a color" owned by the button's window,
  /// with Ok and Cancel: the button follows the editing live; Ok keeps the editor's colour, anything else restores
  /// the colour from before. The change event is raised either way. [main thread; runs a modal loop]
  void Click(MVector2DT<int> const& position) override;
  /// The editor's red, green, blue and alpha become the button's colour; the change event is raised.
  void OnEditorChange(MOnNotifyParams& params);

private:
  MColorEditor* m_editor = nullptr;
  bool* m_alive = nullptr;
};

/// The rule every colour storage is taken by: a bound storage binds `target` to the outside colour; an own value
/// with its set flag is copied into the current colour of `target`; the set flag is copied.
void MTakeColorStorage(MColorButton::Storage& target, MColorButton::Storage const& source) noexcept;
