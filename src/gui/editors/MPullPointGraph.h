/*
 * Turns pointer events into edits of a list of points and draws the points with their handles.
 * Event refreshes the value-to-pixel mapping, then hit tests in the order point, width zone,
 * height handle; a press records what it hit in the Contact of that pointer. Move and LeftRelease
 * read the same Contact, so a gesture must keep one contact id from press to release. Painting and
 * hit testing share PixelX, PixelY and HitSize, which keeps what is seen and what can be grabbed
 * together. The owner has to set List before events or painting have any effect.
 */
#pragma once

// MPullPointGraph: a graph layer of draggable points over a value plane. Points move alone or as a selection, switch
// on and off by double-click, change their width with horizontal handles (and a second amount with vertical
// handles), are made by a double-click on empty space (a disabled point is re-used: the list never grows) and reset
// by a right click on a handle. Every edit holds the owner's lock exclusively and is reported through events after
// the lock is released; painting holds it shared. The list belongs to the owner (for the equalizer, its bands).
//
// A point type P provides: Selected, X, Y, Enabled; `double& Width()`, `bool HasWidth() const` (a type with a
// width), `double& Height()`, `bool HasHeight() const` (a type with gain whose amount is enabled), `void Clear()`
// (the defaults, X, Y and Enabled kept), `GetWidthText()`, `GetHeightText()` and `Store(MXmlStore&)`.
//
// Threads: the GUI thread only.

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "gui/MDrawer.h"
#include "gui/MSystemEventParams.h"
#include "gui/bitmaps/MAlphaMask.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/controls/MStyle.h"
#include "gui/editors/MFunctionGraph.h"
#include "gui/editors/MGraphEditor.h"
#include "kernel/events/MEvent.h"
#include "kernel/threads/MSynchronizer.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>

/// A press on a point or one of its handles: the input event and the point's index.
struct MOnPullPointPressParams : MOnSystemEventParams
{
  // Stays −1 until the press code fills in the point that was hit.
  int Index = -1;
};

/// What every pull-point graph shares, whatever its list: flags, contacts, events and bindings.
class MPullPointGraphFlags
{
public:
  // WidthLeft, WidthRight, HeightAbove and HeightBelow choose the handles painted in the one-sided
  // modes; outside those modes both handles are painted. HeightAbove and HeightBelow also limit
  // where PointHeightAtPos finds a handle.
  static constexpr std::uint16_t HeightHandles = 0x0001, HeightAbove = 0x0002, HeightBelow = 0x0004,
                                 WidthHandles = 0x0008, WidthLeft = 0x0010, WidthRight = 0x0020,
                                 OneSidedHeight = 0x0040, OneSidedWidth = 0x0080, ChangedAtOnce = 0x0100,
                                 AxisLeft = 0x0200, AxisRight = 0x0400, AxisTop = 0x0800, AxisBottom = 0x1000,
                                 Markers = 0x2000, RubberBand = 0x4000;
  // All flags but OneSidedHeight, OneSidedWidth and AxisRight: 0x7FFF less 0x0040, 0x0080 and
  // 0x0400 is 0x7B3F.
  static constexpr std::uint16_t Default = 0x7B3F;
  /// The width ratio a reset gives (Q 0.71 on the equalizer's scale).
  static constexpr double DefaultWidth = 0.8746168546108438;
  static constexpr int ContactCount = 16;
  static constexpr int ChangedBits = 256;

  /// One pointer (contact id of the input event; the mouse is 0).
  struct Contact
  {
    // At most one of the three holds an index, −1 meaning none: a press resets the contact and
    // then fills in the first thing it hits. Move depends on this when it tests them in turn.
    int Point = -1, Width = -1, Height = -1;
    // Written by the width and height hit tests: true left of or above the point, and on both
    // sides in the one-sided modes. It gives a handle drag its sign.
    bool Side = false;
    // Kept out of Pressed(), so a band drag neither changes the cursor in GetCursor nor counts as
    // a press in LeftRelease.
    bool Rubber = false;
    // The position from which Move measures its distance. A plain point drag advances it with the
    // pointer; handle drags leave it and put the cursor back on it.
    MVector2DT<int> Anchor;
    // Used when ChangedAtOnce is off. LeftRelease raises one event per set bit, so a hundred moves
    // of one point end in a single report.
    std::bitset<ChangedBits> Changed;
    bool Pressed() const noexcept { return Point >= 0 || Width >= 0 || Height >= 0; }
  };

  // OnPointClicked and OnPointRightClicked go through the global event processor; the others are
  // executed immediately, inside the input event that caused them.
  MEvent<MOnItemParams<int>> OnPointSelected, OnPointClicked, OnPointRightClicked, OnPointChanged, OnPointEnabled;
  MEvent<MOnPullPointPressParams> OnPointPressed, OnWidthPressed, OnHeightPressed;

  std::uint16_t Flags = Default;
  /// Standard pixels; the hit size follows the drawer's scale at every paint.
  int HandleSize = 8;
  // Scaled counterpart of HandleSize, in the pixels the hit tests compare with; until the first
  // paint the hit tests work with this initial 8.
  int HitSize = 8;
  /// Written with the pressed point's index and −1 at release (not owned; null: none).
  int* CurrentIndex = nullptr;
  /// Set while a point is dragged with Alt and Shift (X and width), cleared otherwise (not owned; null: none).
  bool* WidthEdit = nullptr;
  /// The owner's lock over the point data (not owned; null: none).
  MSynchronizer* EditLock = nullptr;
  // Indexed by contact id, so several pointers can hold different points at once. The cursor, the
  // band and the drag label look at contact 0.
  Contact Contacts[ContactCount];
  /// The rubber band's corners in value units.
  double BandX0 = 0, BandY0 = 0, BandX1 = 0, BandY1 = 0;
  // Set by the right press and compared at the right release, which acts when both fall on the
  // same point; −1 for none.
  int RightTarget = -1;

protected:
  static double Clamp(double v, double lo, double hi) noexcept
  {
    // Written as a negation so that NaN enters the branch as well and becomes lo. Clamp(1.3, 0, 1)
    // gives 1 and Clamp(NaN, 0, 1) gives 0. The lower limit is tested last, so lo wins if it
    // exceeds hi.
    if (!(v <= hi))
      v = v != v ? lo : hi;
    return v >= lo ? v : lo;
  }
  void RaiseChanged(int index) { OnPointChanged.ExecuteImmediately(Item(index)); }
  static MOnItemParams<int> Item(int index)
  {
    MOnItemParams<int> p;
    p.Value = index;
    return p;
  }
  /// Reports a change of `index`: at once with flag 0x0100 and `now`, else into the contact's set (up to 255).
  void SetChanged(Contact& c, bool now, int index)
  {
    // In this mode the set stays empty, and LeftRelease has just the current index left to report.
    if (Flags & ChangedAtOnce)
    {
      if (now)
        RaiseChanged(index);
    }
    else if (index >= 0 && index < ChangedBits)
      c.Changed.set(std::size_t(index));
  }
  // Replaces the whole contact, pending change bits included, which is why LeftRelease raises its
  // events before calling this.
  static void Reset(Contact& c) noexcept { c = Contact(); }
};

/// The list part of the class chain: the points it edits (not owned).
template<class L>
class MPullPointGraphBase : public MGraph, public MPullPointGraphFlags
{
public:
  // While this is null, events return false, nothing is painted and the ranges fall back to 0 to
  // 1.
  L* List = nullptr;
};

// The base class depends on L, so inherited members must be written with this-> or F::; an
// unqualified name would not be looked up there. Derived graphs can change the look through the
// virtual colour, bitmap and axis-line methods.
template<class L>
class MPullPointGraph : public MGraphWithRanges<MPullPointGraphBase<L>>
{
  using Base = MGraphWithRanges<MPullPointGraphBase<L>>;
  using F = MPullPointGraphFlags;

public:
  using Point = std::remove_reference_t<decltype(std::declval<L&>()[0])>;

  MPullPointGraph() { this->SetFollowsZoom(true, true); }

  void GetRange(double& x0, double& x1, double& y0, double& y1) const override
  {
    // Without a list the unit square stands in, the same ranges that Map sets.
    if (!this->List)
    {
      x0 = y0 = 0;
      x1 = y1 = 1;
      return;
    }
    x0 = this->List->XMinimum;
    x1 = this->List->XMaximum;
    y0 = this->List->YMinimum;
    y1 = this->List->YMaximum;
  }

  /// The mapping from the list's ranges through the editor's zoom onto its mapping rectangle.
  void Zoomed(MGraphEditor& editor) override { Map(editor); }

  // ---- Pixels and values --------------------------------------------------------------------------------------------
  double PixelX(double x) const noexcept
  {
    // InverseXScale is value units per pixel, hence the division and its zero guard. With a shift
    // of 0, InverseXScale 0.01 and LeftPixel 20, value 0.5 lands on pixel 0.5 / 0.01 + 20 = 70.
    return this->InverseXScale != 0 ? (x + this->XShift) / this->InverseXScale + this->LeftPixel : this->LeftPixel;
  }
  // YScale is the other way round, pixels per value unit, so it multiplies here and divides in
  // ValueY. With YScale −100, BottomPixel 220 and no shift, 0.5 lands on pixel 170.
  double PixelY(double y) const noexcept { return (y + this->YShift) * this->YScale + this->BottomPixel; }
  // Exact inverse of PixelX: pixel 70 in the example there gives 50 * 0.01 = 0.5 again.
  double ValueX(int px) const noexcept { return (px - this->LeftPixel) * this->InverseXScale - this->XShift; }
  double ValueY(int py) const noexcept
  {
    // With a zero scale all pixels map to the value at BottomPixel instead of dividing by zero.
    return this->YScale != 0 ? (py - this->BottomPixel) / this->YScale - this->YShift : -this->YShift;
  }

  // ---- Hit tests (positions relative to the editor)
  // -------------------------------------------------------------------
  /// The point under (x, y): the first enabled one hit, else the last disabled one hit; −1 for none.
  int PointAtPos(int x, int y) const
  {
    // The target is a square half as large again as the marker: a hit size of 8 accepts 12 pixels
    // to each side.
    int const t = (3 * this->HitSize) / 2;
    int disabled = -1;
    for (int i = 0; i < Count(); ++i)
    {
      Point const& p = (*this->List)[i];
      if (std::abs(int(PixelX(p.X)) - x) <= t && std::abs(int(PixelY(p.Y)) - y) <= t)
      {
        // An enabled point wins at once, even over a disabled one found earlier. Among overlapping
        // enabled points the lowest index wins, which is also the one painted on top.
        if (p.Enabled)
          return i;
        disabled = i;
      }
    }
    return disabled;
  }
  /// The point whose width zone holds (x, y), its side written into `contact` (when given).
  int PointWidthAtPos(MGraphEditor& editor, int contact, int x, int y, bool sideArgument)
  {
    // The zone spans the full reach of a handle, 58 standard pixels with the default size,
    // wherever the handle itself is drawn at the moment.
    int const w = Standard(editor, this->HandleSize + 50);
    for (int i = 0; i < Count(); ++i)
    {
      Point const& p = (*this->List)[i];
      if (!p.Enabled || !p.HasWidth())
        continue;
      int const px = int(PixelX(p.X)), py = int(PixelY(p.Y));
      if (std::abs(py - y) <= this->HitSize && std::abs(px - x) <= w)
      {
        // The side is left alone when contact is −1, so a hover test cannot disturb a running
        // drag.
        if (contact >= 0)
          this->Contacts[contact].Side = !sideArgument || (this->Flags & F::OneSidedWidth) || x < px;
        return i;
      }
    }
    return -1;
  }
  /// The point whose height handle holds (x, y) (only with flag 0x0001).
  int PointHeightAtPos(MGraphEditor& editor, int contact, int x, int y, bool sideArgument)
  {
    if (!(this->Flags & F::HeightHandles))
      return -1;
    int const w = Standard(editor, this->HandleSize + 50);
    for (int i = 0; i < Count(); ++i)
    {
      Point const& p = (*this->List)[i];
      if (!p.Enabled || !p.HasHeight())
        continue;
      int const px = int(PixelX(p.X)), py = int(PixelY(p.Y));
      // Positive above the point, because pixel rows grow downwards.
      int const d = py - y;
      if (std::abs(px - x) <= this->HitSize && (((this->Flags & F::HeightAbove) && d >= 0 && d <= w) ||
                                                ((this->Flags & F::HeightBelow) && -w <= d && d <= 0)))
      {
        // Same rule as for widths, with above in place of left; the point's own row counts as
        // above.
        if (contact >= 0)
          this->Contacts[contact].Side = !sideArgument || (this->Flags & F::OneSidedHeight) || d >= 0;
        return i;
      }
    }
    return -1;
  }

  // ---- Events
  // -----------------------------------------------------------------------------------------------------------
  bool Event(MGraphEditor& editor, MSystemEventParams const& e) override
  {
    if (!this->List)
      return false;
    if (e.Kind == 12)
    {
      // Drops the gestures of all contacts without reporting their pending changes.
      for (auto& c : this->Contacts)
        F::Reset(c);
      return false;
    }
    // The id indexes Contacts, so ids outside 0 to 15 must stop here.
    if (e.ContactID < 0 || e.ContactID >= F::ContactCount)
      return false;
    // Needed before any hit test: the zoom, the editor's size or the list's ranges may have
    // changed since the mapping was last worked out.
    Map(editor);
    int const id = e.ContactID;
    typename F::Contact& c = this->Contacts[id];
    int const x = e.Position.x, y = e.Position.y;
    bool const inside = Inside(editor, x, y);
    bool const ctrl = e.Flags & MSystemEventParams::CommandKey, alt = e.Flags & MSystemEventParams::OptionKey,
               shift = e.Flags & MSystemEventParams::ShiftKey;
    // Change per pixel for width and height drags on a 0 to 1 scale: 200 pixels cross the whole
    // range, or 2000 with the command key.
    double const step = ctrl ? 0.0005 : 0.005;
    switch (e.Kind)
    {
    case MSystemEventParams::LeftDown:
      return LeftPress(editor, e, c, id, x, y, inside, ctrl, alt, shift);
    case 9:
      return Move(editor, c, x, y, ctrl, alt, shift, step);
    case MSystemEventParams::LeftUp:
      return LeftRelease(editor, c);
    case MSystemEventParams::RightDown:
      F::Reset(c);
      this->RightTarget = -1;
      if (!inside)
        return false;
      // Same priority as a left press, point before width before height, so both buttons agree on
      // what lies under the pointer.
      this->RightTarget = PointAtPos(x, y);
      if (this->RightTarget < 0)
        this->RightTarget = PointWidthAtPos(editor, id, x, y, true);
      if (this->RightTarget < 0)
        this->RightTarget = PointHeightAtPos(editor, id, x, y, true);
      return this->RightTarget >= 0;
    case MSystemEventParams::RightUp:
      return RightRelease(editor, id, x, y, inside);
    case MSystemEventParams::LeftDoubleClick:
      return DoubleClick(editor, c, id, x, y, inside);
    case 10:
      return Wheel(editor, c, e, x, y, inside, ctrl, alt);
    default:
      return false;
    }
  }

  /// The cursor for contact 0: 13 while it drags, 9 over a point, 12 in a width zone, 11 on a height handle, −1.
  int GetCursor(MGraphEditor& editor, MVector2DT<int> position) override
  {
    if (!this->List)
      return -1;
    Map(editor);
    // Tested first, so the drag cursor stays even when the pointer leaves the point's hit area.
    if (this->Contacts[0].Pressed())
      return MStdCursor::Hollow;
    if (PointAtPos(position.x, position.y) >= 0)
      return MStdCursor::Move;
    // Contact −1 makes this a pure query that writes no side.
    if (PointWidthAtPos(editor, -1, position.x, position.y, false) >= 0)
      return MStdCursor::Arrowlr;
    if (PointHeightAtPos(editor, -1, position.x, position.y, false) >= 0)
      return MStdCursor::Arrowud;
    return -1;
  }

  /// The four help lines, each a "controlitem" sub-item.
  void GetHelpInfo(MXmlItem& item) override
  {
    static char const* const Lines[] = {
        "<control>Left mouse button</control> can be used to drag a <i>point</i> or <i>point width</i>. Hold "
        "<control>Ctrl</control> for more precision. Hold <control>Shift</control> to keep the X coordinate fixed "
        "and move just with Y. Hold <control>Alt</control> to keep the Y coordinate fixed and move just with X. "
        "Hold <control>Alt + Shift</control> to control the X coordinate and point width.",
        "<control>Left mouse button double-click</control> enables or disables the point.",
        "<control>Shift and left mouse button click</control> on a point adds the point to the selection, which is "
        "highlighted by a circle around the point. It then lets you drag and change the parameters of all points "
        "in the selection at once.",
        "<control>Mouse wheel</control> modifies a <i>point width</i>. Hold <control>Ctrl</control> for more "
        "accuracy."};
    for (char const* line : Lines)
      AddHelpLine(item, line);
  }
  static void AddHelpLine(MXmlItem& item, char const* text)
  {
    // If no sub-item is created, this help line is dropped and the others are still added.
    if (MXmlItem* line = item.AddSubItem(MStringT<60>(MControl::HelpInfoControlItemElement)))
      line->SetValue(MVariant(MStringT<60>(text)));
  }

  /// The list form of the points into `item`.
  bool SaveState(MXmlItem& item) override
  {
    if (this->List)
    {
      // Mode 1 writes and mode 0 in LoadState reads; the list's one Store method serves both, so
      // the two forms cannot drift apart.
      MXmlStore store(1, item);
      this->List->Store(store);
    }
    return true;
  }
  void LoadState(MXmlItem& item) override
  {
    if (this->List)
    {
      MXmlStore store(0, item);
      this->List->Store(store);
    }
  }

  // ---- Painting
  // ---------------------------------------------------------------------------------------------------------
  /// A point's colour of its own (alpha 0: the graph's colour). The base has none.
  virtual MColor GetPointColor(int /*index*/) { return MColor(0, 0, 0, 0); }
  /// A point's marker image (null: a filled circle).
  virtual MBitmap* GetPointBitmap(int /*index*/) { return nullptr; }

  void Paint(MGraphEditor& editor, MDrawer& drawer) override
  {
    if (!this->List || Count() == 0)
      return;
    MClipRect area(drawer, editor.GraphArea, 1);
    if (area.IsEmpty())
      return;
    Map(editor);
    MColor const graph = this->GetColor(drawer.GetColor(this->ColorIndex));
    unsigned const A = std::max<unsigned>(graph.A, 1);
    unsigned const ap = unsigned(std::clamp(drawer.GetMetrics(MStyleMetrics::PointGraphAlpha), 0, 255));
    unsigned const aa = unsigned(std::clamp(drawer.GetMetrics(MStyleMetrics::PointGraphAxisAlpha), 0, 255));
    int const r10 = drawer.ConvertStandardX(this->HandleSize + 10),
              r50 = drawer.ConvertStandardX(this->HandleSize + 50);
    int const t3 = drawer.ConvertStandardX(3), t6 = drawer.ConvertStandardX(6);
    // Refreshed at each paint because the scale can change; the hit tests that follow use this
    // value.
    this->HitSize = drawer.ConvertStandardX(this->HandleSize);
    MColor const shape = drawer.GetColor(MStdColor::Shape);
    // Target brightness for points with a colour of their own: the strongest channel of the shape
    // colour, held between 50 and 200 so that points are neither too dark nor glaring.
    int const Y = std::clamp<int>(std::max({shape.R, shape.G, shape.B}), 50, 200);
    {
      MLockerT<0> lock(this->EditLock);
      // A non-empty PointClip replaces the graph area as the limit for points and handles.
      MClipRect points(drawer, editor.PointClip.IsEmpty() ? editor.GraphArea : editor.PointClip, 1);
      // Painted from last to first, so the lowest index ends on top, in step with PointAtPos.
      for (int i = Count() - 1; i >= 0; --i)
        PaintPoint(editor, drawer, i, graph, A, ap, aa, r10, r50, t3, t6, Y);
    }
    typename F::Contact const& c = this->Contacts[0];
    if (c.Rubber)
    {
      // The band is kept in values and converted here, so it stays on the same part of the plane
      // if the zoom changes during the drag.
      int const xa = int(std::lround(PixelX(this->BandX0))), xb = int(std::lround(PixelX(this->BandX1)));
      int const ya = int(std::lround(PixelY(this->BandY0))), yb = int(std::lround(PixelY(this->BandY1)));
      MRectT<int> const r(std::min(xa, xb), std::min(ya, yb), std::max(xa, xb), std::max(ya, yb));
      MColor fill = drawer.GetColor(MStdColor::Green);
      // Roughly a fifth of the colour's own alpha: 255 gives 12800 / 256 = 50, which keeps the
      // points under the band visible.
      fill.A = static_cast<unsigned char>((fill.A * 50u + 50u) / 256u);
      drawer.FillRectangle(r, fill, MColorOp::AlphaBlend);
      drawer.Rectangle(r, MColor(0x03, 0x00, 0x00, 0xFF), MColorOp::AlphaBlend);
    }
    PaintDragLabel(editor, drawer);
  }

  int GetPressedPoint(int contact = 0) const noexcept { return this->Contacts[contact].Point; }

protected:
  int Count() const noexcept { return this->List ? this->List->GetCount() : 0; }
  /// Standard pixels of the editor window's style.
  static int Standard(MGraphEditor& editor, int value)
  {
    // Without a style the value is taken as unscaled pixels.
    MStyle* style = editor.GetMainStyle();
    return style ? style->ConvertStandardX(value) : value;
  }
  Point& At(int i) { return (*this->List)[i]; }

  void Map(MGraphEditor& editor)
  {
    // Copies the list's ranges afresh, because the owner may change them at any time; Actualise
    // then works on these four fields and must come after them.
    this->XMinimum = this->List ? this->List->XMinimum : 0;
    this->XMaximum = this->List ? this->List->XMaximum : 1;
    this->YMinimum = this->List ? this->List->YMinimum : 0;
    this->YMaximum = this->List ? this->List->YMaximum : 1;
    this->Actualise(editor);
  }
  static bool Inside(MGraphEditor& editor, int x, int y) noexcept
  {
    MRectT<int> const& a = editor.ClientArea;
    return x >= a.left && x <= a.right && y >= a.top && y <= a.bottom;
  }
  // Disabled points count too. Callers treat a result of two or more as a group edit.
  int SelectedCount() const
  {
    int n = 0;
    for (int i = 0; i < Count(); ++i)
      n += (*this->List)[i].Selected;
    return n;
  }
  void ClampAll()
  {
    // Repair is the list's own correction and comes first; the loop then holds the widths to 0 to
    // 1. Callers that edit points hold the exclusive lock.
    this->List->Repair();
    for (int i = 0; i < Count(); ++i)
      At(i).Width() = F::Clamp(At(i).Width(), 0, 1);
  }
  /// The edited point first, then every other selected point in list order.
  void ReportOthers(typename F::Contact& c, int edited)
  {
    // Skips the edited point, which the callers report themselves beforehand; otherwise it would
    // be reported twice.
    for (int k = 0; k < Count(); ++k)
      if (k != edited && At(k).Selected)
        this->SetChanged(c, true, k);
  }
  void SetCurrent(int index)
  {
    if (this->CurrentIndex)
      *this->CurrentIndex = index;
  }
  void SetWidthEdit(bool on)
  {
    if (this->WidthEdit)
      *this->WidthEdit = on;
  }
  MVector2DT<int> KeepCursorAt(MGraphEditor& editor, MVector2DT<int> anchor, MVector2DT<int> mouse)
  {
    // Returns the position to measure the next move from, which Move stores as the anchor in fine
    // point drags.
    return editor.SetCursorPos(anchor, mouse, 0);
  }

  bool LeftPress(MGraphEditor& editor, MSystemEventParams const& e, typename F::Contact& c, int id, int x, int y,
                 bool inside, bool ctrl, bool alt, bool shift)
  {
    // Must precede the hit tests, since these write Side into this contact.
    F::Reset(c);
    if (!inside)
      return false;
    MOnPullPointPressParams press;
    // The parameters point at the caller's event, so the press events are executed immediately,
    // while it still exists.
    press.Event = const_cast<MSystemEventParams*>(&e);
    if (int const i = PointAtPos(x, y); i >= 0)
    {
      c.Point = i;
      c.Anchor = MVector2DT<int>(x, y);
      SetCurrent(i);
      bool selectedNow = false;
      // Shift toggles this point and keeps the rest of the selection. A plain press on a selected
      // point changes nothing, so that a group can be grabbed and dragged; on an unselected one it
      // selects that point alone.
      if (shift)
        At(i).Selected = !At(i).Selected;
      else if (!At(i).Selected)
      {
        for (int k = 0; k < Count(); ++k)
          At(k).Selected = k == i;
        selectedNow = true;
      }
      this->OnPointClicked.Execute(MEventProcessor::Global, F::Item(i));
      // Raised at the press whatever ChangedAtOnce says, before the point has moved.
      this->RaiseChanged(i);
      press.Index = i;
      this->OnPointPressed.ExecuteImmediately(press);
      if (selectedNow)
        this->OnPointSelected.ExecuteImmediately(F::Item(i));
      return true;
    }
    // A press on a handle: the handle's point alone selected, its press event raised.
    auto handle = [&](int j, int& pressed, MEvent<MOnPullPointPressParams>& event) {
      pressed = j;
      c.Anchor = MVector2DT<int>(x, y);
      SetCurrent(j);
      // Does nothing if the point is already selected, so a handle drag can act on a whole group.
      SelectOnly(editor, j);
      press.Index = j;
      event.ExecuteImmediately(press);
      return true;
    };
    if (int const j = PointWidthAtPos(editor, id, x, y, true); j >= 0)
      return handle(j, c.Width, this->OnWidthPressed);
    if (int const j = PointHeightAtPos(editor, id, x, y, true); j >= 0)
      return handle(j, c.Height, this->OnHeightPressed);
    for (int k = 0; k < Count(); ++k)
      At(k).Selected = false;
    if ((this->Flags & F::RubberBand) && !ctrl && !alt && !shift)
    {
      // A band starts when there is at least one enabled point, since disabled ones cannot be
      // caught by it.
      bool any = false;
      for (int k = 0; k < Count(); ++k)
        any = any || At(k).Enabled;
      c.Rubber = any;
      // Both corners start at the press, giving an empty band that Move stretches through its
      // second corner.
      this->BandX0 = this->BandX1 = ValueX(x);
      this->BandY0 = this->BandY1 = ValueY(y);
    }
    editor.Invalidate();
    // False even when a band has started; Rubber alone carries that gesture into Move.
    return false;
  }

  void SelectOnly(MGraphEditor& editor, int j)
  {
    // A selected point keeps its companions, which is what makes group edits from a handle
    // possible.
    if (At(j).Selected)
      return;
    for (int k = 0; k < Count(); ++k)
      At(k).Selected = k == j;
    editor.Invalidate();
  }

  bool Move(MGraphEditor& editor, typename F::Contact& c, int x, int y, bool ctrl, bool alt, bool shift, double s)
  {
    MVector2DT<int> const mouse(x, y);
    L& list = *this->List;
    if (c.Point >= 0)
    {
      int const i = c.Point;
      {
        MLockerT<1> lock(this->EditLock);
        Point& p = At(i);
        double const x0 = p.X, y0 = p.Y, w0 = p.Width();
        // Alt with Shift takes priority over their separate meanings: horizontal movement sets X
        // and vertical movement sets the width.
        if (alt && shift && p.HasWidth())
        {
          // X follows the pointer itself here, not the distance moved, so a point grabbed off
          // centre jumps under the pointer.
          p.X = F::Clamp(ValueX(x), list.XMinimum, list.XMaximum);
          // A press on the point leaves Side false, so moving up lowers the width: 10 pixels up at
          // step 0.005 turn 0.5 into 0.45.
          int const d = c.Side ? y - c.Anchor.y : c.Anchor.y - y;
          p.Width() = F::Clamp(p.Width() - d * s, 0, 1);
          SetWidthEdit(true);
          if (!ctrl)
            c.Anchor = mouse;
        }
        else
        {
          SetWidthEdit(false);
          // The whole range serves as the starting value of the visible part; its width scales the
          // fine drag below.
          double zx0 = 0, zx1 = 1, zy0 = 0, zy1 = 1;
          this->GetZoom(editor, zx0, zx1, zy0, zy1);
          double const zx = zx1 - zx0, zy = zy1 - zy0;
          if (!ctrl)
          {
            // Relative movement keeps the distance between pointer and point, so nothing jumps at
            // the press. The anchor advances even when the value is held at a limit, so the point
            // follows at once when the pointer turns back.
            if (!shift)
              p.X = F::Clamp(p.X + (x - c.Anchor.x) * this->InverseXScale, list.XMinimum, list.XMaximum);
            if (!alt && this->YScale != 0)
              p.Y = F::Clamp(p.Y + (y - c.Anchor.y) / this->YScale, list.YMinimum, list.YMaximum);
            c.Anchor = mouse;
          }
          else
          {
            // Fine mode moves by 0.0005 of the visible range per pixel: with a range of 1000 and a
            // quarter of it visible, one pixel is 1000 * 0.0005 * 0.25 = 0.125.
            if (!shift)
              p.X = F::Clamp(p.X + (list.XMaximum - list.XMinimum) * 0.0005 * zx * (x - c.Anchor.x), list.XMinimum,
                             list.XMaximum);
            // The order of the subtraction is reversed against X because moving up has to raise
            // the value; in the coarse branch the sign of YScale does this.
            if (!alt)
              p.Y = F::Clamp(p.Y + (list.YMaximum - list.YMinimum) * 0.0005 * zy * (c.Anchor.y - y), list.YMinimum,
                             list.YMaximum);
            // The cursor is sent back to the anchor, so a long, fine movement does not run into
            // the edge of the screen.
            c.Anchor = KeepCursorAt(editor, c.Anchor, mouse);
          }
        }
        // Taken after clamping, so the group shifts by what the edited point really moved: from
        // 0.95 with a limit of 1, a pull of 0.1 gives dx = 0.05.
        double const dx = p.X - x0, dy = p.Y - y0, dw = p.Width() - w0;
        if (SelectedCount() >= 2)
          for (int k = 0; k < Count(); ++k)
            if (k != i && At(k).Selected)
            {
              // Added without limits at this place; ClampAll follows before the lock is released.
              At(k).X += dx;
              At(k).Y += dy;
              At(k).Width() = F::Clamp(At(k).Width() + dw, 0, 1);
            }
        ClampAll();
      }
      // Outside the lock's block, so handlers that run at once are not called with the lock held.
      this->SetChanged(c, true, i);
      ReportOthers(c, i);
      editor.Invalidate();
      return true;
    }
    if (c.Width >= 0)
    {
      int const j = c.Width;
      {
        MLockerT<1> lock(this->EditLock);
        // Positive when the pointer moves towards the point, on either side. On the left, 10
        // pixels further out give d = −10, and 0.5 becomes 0.55.
        int d = c.Side ? x - c.Anchor.x : c.Anchor.x - x;
        // In one-sided mode Side is true everywhere, so the flipped sign makes a move to the right
        // widen and a move to the left narrow, whichever side was grabbed.
        if (this->Flags & F::OneSidedWidth)
          d = -d;
        double const w0 = At(j).Width();
        At(j).Width() = F::Clamp(w0 - d * s, 0, 1);
        // The change left after clamping, handed to the other selected points so that the group's
        // widths move in step.
        double const dw = At(j).Width() - w0;
        if (SelectedCount() >= 2)
          for (int k = 0; k < Count(); ++k)
            if (k != j && At(k).Selected)
              At(k).Width() = F::Clamp(At(k).Width() + dw, 0, 1);
        ClampAll();
      }
      this->SetChanged(c, true, j);
      ReportOthers(c, j);
      editor.Invalidate();
      // The anchor stays where the press was, so the cursor has to return there or the next event
      // would count the same distance again. At the anchor the distance is 0 and no repositioning
      // is needed.
      if (!(mouse == c.Anchor))
        KeepCursorAt(editor, c.Anchor, mouse);
      return true;
    }
    if (c.Height >= 0)
    {
      int const j = c.Height;
      {
        MLockerT<1> lock(this->EditLock);
        int const d = c.Side ? y - c.Anchor.y : c.Anchor.y - y;
        // Maps an amount of −24 to 24 onto 0 to 1, moves it, clamps it and maps it back. From 0,
        // 10 pixels upwards on the upper handle give 0.5 + 0.05 = 0.55, so 48 * 0.55 − 24 = 2.4.
        // Each point steps from its own amount and stops at its own limit.
        auto step = [&](double amount) { return 48 * F::Clamp(0.5 + amount / 48 - d * s, 0, 1) - 24; };
        At(j).Height() = step(At(j).Height());
        if (SelectedCount() >= 2)
          for (int k = 0; k < Count(); ++k)
            if (k != j && At(k).Selected)
              At(k).Height() = step(At(k).Height());
        list.Repair();
      }
      this->SetChanged(c, true, j);
      ReportOthers(c, j);
      editor.Invalidate();
      if (!(mouse == c.Anchor))
        KeepCursorAt(editor, c.Anchor, mouse);
      return true;
    }
    if (c.Rubber)
    {
      this->BandX1 = ValueX(x);
      this->BandY1 = ValueY(y);
      // Sorted here because the band may be drawn in any direction from its first corner.
      double const lx = std::min(this->BandX0, this->BandX1), hx = std::max(this->BandX0, this->BandX1);
      double const ly = std::min(this->BandY0, this->BandY1), hy = std::max(this->BandY0, this->BandY1);
      for (int k = 0; k < Count(); ++k)
      {
        Point& p = At(k);
        // Worked out anew at each move, so points leave the selection when the band shrinks. The
        // small margin keeps points lying exactly on an edge inside despite rounding.
        p.Selected = p.Enabled && lx <= p.X + 1e-10 && p.X <= hx + 1e-10 && ly <= p.Y + 1e-10 && p.Y <= hy + 1e-10;
      }
      editor.Invalidate();
      return true;
    }
    // Nothing is held; the position is merely remembered.
    c.Anchor = mouse;
    return false;
  }

  bool LeftRelease(MGraphEditor& editor, typename F::Contact& c)
  {
    // Read before the reset at the end clears it.
    bool const pressed = c.Pressed();
    if (pressed)
      editor.Invalidate();
    // Also read early, because SetCurrent(−1) overwrites it below. The current point gets a final
    // report even when its changes were raised during the drag.
    int const current = this->CurrentIndex ? *this->CurrentIndex : -1;
    bool raised = false;
    // Bounded by the list, whose count may have changed since the press, and by the size of the
    // bit set, since test throws beyond it.
    int const n = std::min(Count(), F::ChangedBits);
    for (int k = 0; k < n; ++k)
      if (c.Changed.test(std::size_t(k)) || k == current)
      {
        this->RaiseChanged(k);
        raised = true;
      }
    // Cleared after the events, so handlers still see which point was being edited.
    SetCurrent(-1);
    SetWidthEdit(false);
    F::Reset(c);
    return pressed || raised;
  }

  bool RightRelease(MGraphEditor& editor, int id, int x, int y, bool inside)
  {
    // Checked against the count again, as the list may be shorter than at the press.
    int const target = this->RightTarget;
    if (!inside || target < 0 || target >= Count())
      return false;
    bool const several = SelectedCount() >= 2;
    // The release must meet the same target as the press; dragging off it before letting go
    // cancels the action.
    if (PointAtPos(x, y) == target)
    {
      this->OnPointRightClicked.Execute(MEventProcessor::Global, F::Item(target));
      return true;
    }
    auto resetAll = [&](auto&& reset)
    {
      {
        MLockerT<1> lock(this->EditLock);
        // The point under the pointer is reset whether selected or not; with two or more selected
        // points, those are reset in the same locked step.
        reset(At(target));
        if (several)
          for (int k = 0; k < Count(); ++k)
            if (At(k).Selected)
              reset(At(k));
        this->List->Repair();
      }
      // Raised directly, not through SetChanged: no left release follows that would deliver
      // collected changes.
      this->RaiseChanged(target);
      if (several)
        for (int k = 0; k < Count(); ++k)
          if (k != target && At(k).Selected)
            this->RaiseChanged(k);
      editor.Invalidate();
      return true;
    };
    // Both resets use the same routine and differ in the value they write: DefaultWidth here, 0
    // for the height.
    if (PointWidthAtPos(editor, id, x, y, true) == target)
      return resetAll([](Point& p) { p.Width() = F::DefaultWidth; });
    if (PointHeightAtPos(editor, id, x, y, true) == target)
      return resetAll([](Point& p) { p.Height() = 0; });
    return false;
  }

  bool DoubleClick(MGraphEditor& editor, typename F::Contact& c, int id, int x, int y, bool inside)
  {
    // Clears what the contact still held, so that a later move cannot continue an earlier drag.
    F::Reset(c);
    if (!inside)
      return false;
    if (int const i = PointAtPos(x, y); i >= 0)
    {
      bool const several = SelectedCount() >= 2;
      {
        MLockerT<1> lock(this->EditLock);
        // The group takes the new state of the clicked point instead of flipping one by one: with
        // one point on and one off, a double-click on the first turns both off.
        bool const enabled = !At(i).Enabled;
        At(i).Enabled = enabled;
        if (several)
          for (int k = 0; k < Count(); ++k)
            if (At(k).Selected)
              At(k).Enabled = enabled;
      }
      // Raised for switching off as well as on; the other selected points are reported as changed
      // instead.
      this->OnPointEnabled.ExecuteImmediately(F::Item(i));
      if (several)
        ReportOthers(c, i);
      editor.Invalidate();
      return true;
    }
    // Resets this point alone, unlike the right click, which includes the selection. The zone is
    // tested before empty space, so no point can be made inside another point's width zone.
    if (int const j = PointWidthAtPos(editor, id, x, y, true); j >= 0)
    {
      {
        MLockerT<1> lock(this->EditLock);
        At(j).Width() = F::DefaultWidth;
      }
      this->RaiseChanged(j);
      editor.Invalidate();
      return true;
    }
    if (int const j = PointHeightAtPos(editor, id, x, y, true); j >= 0)
    {
      {
        MLockerT<1> lock(this->EditLock);
        At(j).Height() = 0;
      }
      this->RaiseChanged(j);
      editor.Invalidate();
      return true;
    }
    // A new point: the disabled one nearest in value units (the first of equal distances).
    double const mx = ValueX(x), my = ValueY(y);
    // Also marks that best holds nothing yet, so the first disabled point is accepted at any
    // distance.
    int nearest = -1;
    double best = 0;
    for (int k = 0; k < Count(); ++k)
      if (!At(k).Enabled)
      {
        // Squared distances order the same as real ones. The axes are not weighted: for a click at
        // (0.5, 0), a point at (0.1, 1) with 1.16 beats one at (0.5, 3) with 9.
        double const d = (At(k).X - mx) * (At(k).X - mx) + (At(k).Y - my) * (At(k).Y - my);
        if (nearest < 0 || d < best)
          nearest = k, best = d;
      }
    // All points are in use, and the list is not extended.
    if (nearest < 0)
      return false;
    {
      MLockerT<1> lock(this->EditLock);
      Point& p = At(nearest);
      // Removes the settings left from the point's earlier use. Clear keeps X, Y and Enabled, so
      // these are written afterwards.
      p.Clear();
      p.Enabled = true;
      p.X = F::Clamp(mx, this->List->XMinimum, this->List->XMaximum);
      p.Y = F::Clamp(my, this->List->YMinimum, this->List->YMaximum);
    }
    // The new point counts as pressed, so it can be dragged straight away while the button is
    // still down, and the release ends the gesture as usual.
    c.Point = nearest;
    c.Anchor = MVector2DT<int>(x, y);
    SetCurrent(nearest);
    this->OnPointEnabled.ExecuteImmediately(F::Item(nearest));
    editor.Invalidate();
    return true;
  }

  bool Wheel(MGraphEditor& editor, typename F::Contact& c, MSystemEventParams const& e, int x, int y, bool inside,
             bool ctrl, bool alt)
  {
    if (alt || !inside)
      return false;
    int const i = PointAtPos(x, y);
    // The wheel works over the marker itself, not over the width zone, and leaves other events
    // untouched by returning false.
    if (i < 0 || !At(i).HasWidth())
      return false;
    int const v = e.WheelDelta;
    // Deltas of 120 or more count in units of 120, smaller ones as one step by their sign: 240
    // gives 2, 30 gives 1, −30 gives −1 and 0 gives 0.
    int const steps = std::abs(v) > 119 ? v / 120 : (v > 0) - (v < 0);
    // The travel of the painted handle in pixels, so one step moves it by about one pixel: 58 − 18
    // = 40 gives a step of 0.025. A span of 0 or less is replaced by 1 to avoid dividing by it.
    int const span = Standard(editor, this->HandleSize + 50) - Standard(editor, this->HandleSize + 10);
    double const step = ctrl ? 0.0005 : 1.0 / (span > 0 ? span : 1);
    {
      MLockerT<1> lock(this->EditLock);
      double const w0 = At(i).Width();
      At(i).Width() = F::Clamp(w0 + steps * step, 0, 1);
      // Again the change after clamping, so the selection follows the real movement.
      double const dw = At(i).Width() - w0;
      if (SelectedCount() >= 2)
        for (int k = 0; k < Count(); ++k)
          if (k != i && At(k).Selected)
            At(k).Width() = F::Clamp(At(k).Width() + dw, 0, 1);
      this->List->Repair();
    }
    this->SetChanged(c, true, i);
    ReportOthers(c, i);
    editor.Invalidate();
    return true;
  }

  void PaintPoint(MGraphEditor& editor, MDrawer& drawer, int i, MColor graph, unsigned A, unsigned ap, unsigned aa,
                  int r10, int r50, int t3, int t6, int Y)
  {
    Point& p = At(i);
    MBitmap* bitmap = GetPointBitmap(i);
    if (bitmap && (bitmap->GetWidth() < 1 || bitmap->GetHeight() < 1))
      bitmap = nullptr; // an empty image counts as none
    int markerW = 16, markerH = 16;
    if (bitmap)
    {
      // High-density images hold more pixels per displayed pixel: at scale 1, a 32-pixel image of
      // density 2 is shown 16 wide. The minimum of 1 prevents a division by zero.
      int const f = std::max(1, int(bitmap->GetPixelDensity()));
      markerW = drawer.ConvertStandardX(bitmap->GetWidth()) / f;
      markerH = drawer.ConvertStandardY(bitmap->GetHeight()) / f;
      this->HitSize = std::max(1, markerW / 2);
    }
    int const hit = this->HitSize;
    int const px = int(std::lround(PixelX(p.X))), py = int(std::lround(PixelY(p.Y)));
    // The drag label is painted after the points, so the position set here belongs to the current
    // paint.
    if (this->Contacts[0].Point == i)
      editor.CursorTextPosition = MVector2DT<int>(px, py);
    MColor band = GetPointColor(i);
    unsigned bandAlpha = band.A;
    // Alpha 0 means no colour of its own, so the graph's colour and alpha are used unchanged.
    if (band.A == 0)
    {
      band = graph;
      bandAlpha = A;
    }
    else
    {
      int const M = std::max({band.R, band.G, band.B});
      // Brings the strongest channel to Y and keeps the proportions: (100, 50, 0) with Y = 200
      // becomes (200, 100, 0). Black has no proportions and turns into a grey of Y, which also
      // avoids dividing by zero.
      auto scale = [&](unsigned char v) { return static_cast<unsigned char>(M == 0 ? Y : v * Y / M); };
      band = MColor(scale(band.R), scale(band.G), scale(band.B), band.A);
    }
    // Disabled points keep about a fifth of the alpha: 255 becomes 50.
    unsigned const m = p.Enabled ? A : (A * 51) / 256;
    // Adding 1 before multiplying lets full values stay full after the division by 256: 256 * 255
    // / 256 = 255.
    unsigned const Z = ((bandAlpha + 1) * (((ap + 1) * m) / 256)) / 256;
    MColor const point(band.R, band.G, band.B, static_cast<unsigned char>(std::min(Z, 255u)));
    MColor const axis(graph.R, graph.G, graph.B, static_cast<unsigned char>(std::min(((A + 1) * aa) / 256, 255u)));
    MRectT<int> const& g = editor.GraphArea;
    // Disabled points show their marker alone, without axis lines or handles, matching the handle
    // hit tests, which skip them.
    if (p.Enabled)
    {
      PaintPointAxisLines(drawer, g, MVector2DT<int>(px, py), axis, point);
      if ((this->Flags & F::WidthHandles) && p.HasWidth())
        PaintWidthHandles(drawer, p, px, py, hit, r10, r50, t3, t6, point);
      if ((this->Flags & F::HeightHandles) && p.HasHeight())
        PaintHeightHandles(drawer, p, px, py, hit, r10, r50, t3, t6, point);
    }
    if (this->Flags & F::Markers)
    {
      if (p.Selected)
      {
        // The ring reaches 8 standard pixels beyond the marker; with both at 8 pixels, R is 16 and
        // the mask 33 wide, the odd size leaving a true centre pixel.
        int const R = drawer.ConvertStandardX(8) + hit;
        // The mask is rebuilt when its size changes, not for each selected point: a full circle is
        // drawn and the marker's circle is cut out of it.
        if (m_ring.GetWidth() != 2 * R + 1)
        {
          m_ring.Create(MVector2DT<int>(2 * R + 1, 2 * R + 1));
          m_ring.Fill(0);
          m_ring.FillCircle(MVector2DT<int>(R, R), R, MAlphaOp::Set{255});
          m_ring.FillCircle(MVector2DT<int>(R, R), hit, MAlphaOp::Set{0});
        }
        MColor const ring(band.R, band.G, band.B, static_cast<unsigned char>(std::min(((Z + 1) * 60) / 256, 255u)));
        drawer.AlphaMask(MRectT<int>(px - R, py - R, px + R, py + R), m_ring, MVector2DT<int>(0, 0), ring,
                         MColorOp::AlphaBlend);
      }
      // An image takes its transparency from the graph alone; the style's point alpha and the
      // point's colour affect the drawn circle instead.
      unsigned char const alpha = static_cast<unsigned char>(std::min(p.Enabled ? A : (A * 51) / 256, 255u));
      if (bitmap)
      {
        // Copied pixel by pixel when no scaling is needed. Rectangle edges are inclusive, hence
        // the − 1: width 16 at px 100 covers 92 to 107.
        if (bitmap->GetWidth() == markerW && bitmap->GetHeight() == markerH)
          drawer.BitBlt(MRectT<int>(px - markerW / 2, py - markerH / 2, px - markerW / 2 + markerW - 1,
                                    py - markerH / 2 + markerH - 1),
                        *bitmap, MVector2DT<int>(0, 0), alpha, MColorOp::AlphaBlend);
        else
          drawer.StretchBltCenter(MVector2DT<int>(px, py), *bitmap, MVector2DT<int>(markerW, markerH), alpha,
                                  MColorOp::AlphaBlend);
      }
      else
        drawer.FillCircle(MVector2DT<int>(px, py), hit, point, MColorOp::AlphaBlend);
    }
  }

  /// One point's axis lines: one-pixel rectangles, in the point colour with flag 0x2000, else the axis colour.
  virtual void PaintPointAxisLines(MDrawer& drawer, MRectT<int> const& g, MVector2DT<int> at, MColor axis, MColor point)
  {
    MColor const c = (this->Flags & F::Markers) ? point : axis;
    bool const l = this->Flags & F::AxisLeft, r = this->Flags & F::AxisRight;
    bool const t = this->Flags & F::AxisTop, b = this->Flags & F::AxisBottom;
    // A missing side ends the line at the point. With the default flags the horizontal line runs
    // from the left edge to the point and the vertical one across the whole height.
    if (l || r)
      drawer.FillRectangle(MRectT<int>(l ? g.left : at.x, at.y, r ? g.right : at.x, at.y), c, MColorOp::AlphaBlend);
    if (t || b)
      drawer.FillRectangle(MRectT<int>(at.x, t ? g.top : at.y, at.x, b ? g.bottom : at.y), c, MColorOp::AlphaBlend);
  }

  void PaintWidthHandles(MDrawer& drawer, Point& p, int px, int py, int hit, int r10, int r50, int t3, int t6,
                         MColor color)
  {
    double const w = p.Width();
    int left = 0, right = 0; // offsets; 0 for none
    // Both handles share one offset that grows linearly with the width: with r10 = 18 and r50 =
    // 58, a width of 0.5 puts them 38 pixels out.
    if (!(this->Flags & F::OneSidedWidth))
      left = right = int(std::lround(r10 + w * (r50 - r10)));
    else
    {
      bool const hasLeft = this->Flags & F::WidthLeft, hasRight = this->Flags & F::WidthRight;
      if (hasLeft && hasRight)
      {
        // With both sides allowed, 0.5 is the neutral middle, where both handles rest at r10.
        // Above it the right handle alone moves out, below it the left one: with 18 and 58, 0.75
        // gives right 38, 0.25 gives left 38 and 0 gives left 58.
        if (std::fabs(w - 0.5) < 0.001)
          left = right = r10;
        else if (w >= 0.5)
          right = int(std::lround((w - 0.5) * 2 * (r50 - r10) + r10));
        else
          left = int(std::lround(r50 - w * 2 * (r50 - r10)));
      }
      else
      {
        // A single side uses the whole 0 to 1 range for its one handle; a side without its flag
        // gets 0 and is not drawn.
        int const o = int(std::lround(r10 + w * (r50 - r10)));
        left = hasLeft ? o : 0;
        right = hasRight ? o : 0;
      }
    }
    if (left > 0)
    {
      int const hx = px - left;
      // The stem ends at the marker's edge, so the translucent colours of stem and marker do not
      // add up across the marker.
      drawer.FillRectangle(MRectT<int>(hx + t3 / 2, py - t3 / 2, px - hit, py + t3 / 2), color, MColorOp::AlphaBlend);
      drawer.FillRectangle(MRectT<int>(hx - t3 / 2, py - t6 / 2, hx + t3 / 2, py + t6 / 2), color,
                           MColorOp::AlphaBlend);
    }
    if (right > 0)
    {
      int const hx = px + right;
      drawer.FillRectangle(MRectT<int>(px + hit, py - t3 / 2, hx - t3 / 2, py + t3 / 2), color, MColorOp::AlphaBlend);
      drawer.FillRectangle(MRectT<int>(hx - t3 / 2, py - t6 / 2, hx + t3 / 2, py + t6 / 2), color,
                           MColorOp::AlphaBlend);
    }
  }

  void PaintHeightHandles(MDrawer& drawer, Point& p, int px, int py, int hit, int r10, int r50, int t3, int t6,
                          MColor color)
  {
    // Brings −24 to 24 to −0.5 to 0.5, the scale the offsets below are built on.
    double const q = p.Height() / 48;
    int up = 0, down = 0;
    // An amount of 0 lies in the middle of the travel: with 18 and 58 it gives 38, −24 gives 18
    // and 24 gives 58.
    if (!(this->Flags & F::OneSidedHeight))
      up = down = int(std::lround((q + 0.5) * (r50 - r10) + r10));
    else
    {
      bool const hasUp = this->Flags & F::HeightAbove, hasDown = this->Flags & F::HeightBelow;
      if (hasUp && hasDown)
      {
        // Here 0 is the resting position and the sign picks the handle: 12 gives up = 0.25 * 2 *
        // 40 + 18 = 38, −12 gives down = 38, and −24 reaches the full 58. Amounts within 0.048 of
        // 0 count as neutral.
        if (std::fabs(q) < 0.001)
          up = down = r10;
        else if (p.Height() >= 0)
          up = int(std::lround(q * 2 * (r50 - r10) + r10));
        else
          down = int(std::lround(r50 - (q + 0.5) * 2 * (r50 - r10)));
      }
      else
      {
        int const o = int(std::lround((q + 0.5) * (r50 - r10) + r10));
        up = hasUp ? o : 0;
        down = hasDown ? o : 0;
      }
    }
    if (up > 0)
    {
      int const hy = py - up;
      drawer.FillRectangle(MRectT<int>(px - t3 / 2, hy + t3 / 2, px + t3 / 2, py - hit), color, MColorOp::AlphaBlend);
      drawer.FillRectangle(MRectT<int>(px - t6 / 2, hy - t3 / 2, px + t6 / 2, hy + t3 / 2), color,
                           MColorOp::AlphaBlend);
    }
    if (down > 0)
    {
      int const hy = py + down;
      drawer.FillRectangle(MRectT<int>(px - t3 / 2, py + hit, px + t3 / 2, hy - t3 / 2), color, MColorOp::AlphaBlend);
      drawer.FillRectangle(MRectT<int>(px - t6 / 2, hy - t3 / 2, px + t6 / 2, hy + t3 / 2), color,
                           MColorOp::AlphaBlend);
    }
  }

  void PaintDragLabel(MGraphEditor& editor, MDrawer& drawer)
  {
    typename F::Contact const& c = this->Contacts[0];
    MStringT<60> text;
    // The indexes are compared with the count again, since the list may have become shorter while
    // a drag is going on.
    if (c.Point >= 0 && c.Point < Count())
    {
      Point& p = At(c.Point);
      // A dragged point shows its position plus a line for each handle type that is switched on
      // and present; a dragged handle shows its own value alone.
      text = editor.GetPositionText(p.X, p.Y);
      if ((this->Flags & F::WidthHandles) && p.HasWidth())
      {
        text << "\n";
        text << p.GetWidthText();
      }
      if ((this->Flags & F::HeightHandles) && p.HasHeight())
      {
        text << "\n";
        text << p.GetHeightText();
      }
    }
    else if (c.Width >= 0 && c.Width < Count())
      text = At(c.Width).GetWidthText();
    else if (c.Height >= 0 && c.Height < Count())
      text = At(c.Height).GetHeightText();
    else
      return;
    editor.PaintCursorText(drawer, text, MColor());
  }

  // Cached selection ring, shared by all points and empty until the first selected point is
  // painted.
  MAlphaMask m_ring;
};
