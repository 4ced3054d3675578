#pragma once

// MVector2DEditor: a small round control that edits a direction, a unit 2-D vector of doubles (or (0, 0)), drawn
// as a line from the centre of a circle. Dragging with the left button points the vector at the pointer. The y
// component grows downwards, as screen rows do. A vector the owner writes into a bound storage is drawn as it is.

#include "gui/MControl.h"
#include "kernel/containers/MVector2D.h"
#include "values/MTypeStorage.h"

class MVector2DEditor : public MControl
{
public:
  using Storage = MTypeStorage<MVector2DT<double>, MVector2DT<double> const&>;

  /// Binds Vector by the storage rule (a bound storage edits the outside vector; an own value with its set flag is
  /// copied); a tab stop, control type "display", layout ratios 0, placed "center,center". [main thread]
  MVector2DEditor(MControl& parent, MStringT<60> const& id, Storage const& vector);

  /// The edited vector (the editor's own or an outside one) and its set flag.
  Storage Vector;

  /// The common attributes, then "value": two numbers separated by a comma, else by a semicolon (numbers not read
  /// stay 0); stored normalised when it differs. No change event.
  void LoadDefinition(MXmlItem& item) override;
  /// Raises the set flag; stores (x, y) normalised to unit length and repaints only when a component differs from
  /// the current one by 1e-10 or more.
  void SetVector(double x, double y);
  /// 64 × 64 standard units.
  void GetMinimalClientAreaSize(int& width, int& height) override;
  void Paint(MDrawer& drawer) override;
  /// A left press or a move while the left button pressed on the editor is held points the vector at the pointer
  /// and queues the change event; both are handled.
  int Event(MSystemEventParams const& event) override;
  bool HasHelpInfo() const noexcept { return true; }
  void GetHelpInfo(MXmlItem& item) override;
  /// The base state, then "x" and "y". True.
  bool SaveState(MXmlItem& item) override;
  /// The base state, then "x" and "y" (a missing one keeps its component).
  void LoadState(MXmlItem& item) override;
};
