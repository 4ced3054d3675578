#pragma once

// MStyle: what the control core asks of a style: the style for a window, the set-up and teardown of a control,
// painting its background, colours, the conversion of standard units to pixels, metrics and the geometry of a
// control's client area. MBaseStyle answers every question with the plain defaults (no borders, client area the
// whole control, nothing painted) and holds the metrics table and the resize factor; real styles derive from it.

#include "audio/types/MColor.h"
#include "gui/MControlState.h"
#include "gui/MRect.h"
#include "gui/MVector2D.h"
#include "gui/controls/MCursor.h"
#include "values/MEnumerations.h"

#include <array>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

class MAlphaMask;
class MBitmap;
class MCheckBox;
class MControl;
class MControlValue;
class MDrawer;
class MFont;
class MListBox;
class MProgressBar;
class MScrollBar;
struct MSystemEventParams;


/// The metrics of a style's table, by index.
struct MStyleMetrics
{
  enum Enum : int
  {
    DefLayoutSpace = 4,
    DefGridLayoutSpace = 5,
    // Content, value and display controls: the extra width of labels; list rows: the least row height and the
    // check-box side, in standard units.
    LabelSpace = 7,
    ListRowHeight = 8,
    CheckBoxSize = 9,
    // Splitters: the thickness of a painted row bar and column bar, in pixels.
    SplitterRowBar = 22,
    SplitterColumnBar = 23,
    // Tab sets: a tab's extra width left and right of its content and the overlap of neighbouring tabs.
    TabSetLeftSize = 24,
    TabSetRightSize = 25,
    TabSetOverlapSize = 26,
    // Menu bars: an entry's extra width left and right of its content and the overlap of neighbouring entries.
    MenuBarLeftSize = 27,
    MenuBarRightSize = 28,
    MenuBarOverlapSize = 29,
    // The value bar's alpha and colourising strength.
    ValueButtonAlpha = 36,
    ValueButtonColorize = 37,
    // The alpha and tint strength of the value texts of value buttons, switchers, trackers and progress bars.
    UnitAlphaValueButton = 43,
    UnitAlphaSwitcher = 44,
    UnitAlphaTracker = 45,
    UnitAlphaProgressBar = 46,
    UnitColorizeValueButton = 47,
    UnitColorizeSwitcher = 48,
    UnitColorizeTracker = 49,
    // Point graphs: the points' and their axis lines' alphas.
    PointGraphAlpha = 41,
    PointGraphAxisAlpha = 42,
  };
  /// Room for every metric the controls name (indices up to 63).
  static constexpr int Count = 64;
  /// The table's defaults.
  static constexpr std::array<int, Count> Defaults = [] {
    std::array<int, Count> t{};
    // The layout space 1 and the grid layout space 8 pixels.
    t[DefLayoutSpace] = 1;
    t[DefGridLayoutSpace] = 8;
    // Content, value and display controls.
    t[LabelSpace] = 4;
    t[ListRowHeight] = 14;
    t[CheckBoxSize] = 8;
    t[SplitterRowBar] = 6;
    t[SplitterColumnBar] = 6;
    t[TabSetLeftSize] = 4;
    t[TabSetRightSize] = 4;
    t[TabSetOverlapSize] = 2;
    t[MenuBarLeftSize] = 4;
    t[MenuBarRightSize] = 4;
    t[MenuBarOverlapSize] = 0;
    t[ValueButtonAlpha] = 64;
    t[ValueButtonColorize] = 128;
    // Value texts: opaque and untinted.
    t[UnitAlphaValueButton] = 255;
    t[UnitAlphaSwitcher] = 255;
    t[UnitAlphaTracker] = 255;
    t[UnitAlphaProgressBar] = 255;
    t[UnitColorizeValueButton] = 0;
    t[UnitColorizeSwitcher] = 0;
    t[UnitColorizeTracker] = 0;
    // Point graphs.
    t[PointGraphAlpha] = 230;
    t[PointGraphAxisAlpha] = 25;
    return t;
  }();
};

class MStyle
{
public:
  MStyle() = default;
  MStyle(MStyle const&) = delete;
  MStyle& operator=(MStyle const&) = delete;
  virtual ~MStyle() = default;

  /// The style to use for a window; the base style is its own.
  virtual MStyle& GetStyleForWindow(MControl&) { return *this; }
  virtual void InitControl(MControl&) {}
  virtual void DestroyControl(MControl&) {}
  virtual void PreparePainting(MControl&) {}
  /// Paints the control's background; true lets the control paint itself on top.
  /// A control's background (MStyleBackgrounds.cpp): the placeholders of buttons (type "button"), check boxes,
  /// progress bars (type "progressbar"), knobs and rotators, vertical sliders and trackers; other types paint
  /// nothing. Always
  /// true: the control goes on painting.
  virtual bool PaintBackground(MControl& control, MDrawer& drawer);
  virtual MColor GetColor(MStdColor::Enum, MControl*, int /*state*/) { return MColor(0, 0, 0); }
  /// The colour the GPU drawer lays over an inactive window; this style's, alpha 0, lays none.
  virtual MColor GetInactiveColor(MControl*) { return MColor(0, 0, 0, 0); }
  // The look a drawer asks for while painting a control (the control may be null). Until a style supplies them: the
  // shared empty mask and bitmap, a font without glyphs, and the colour as given.
  virtual MAlphaMask& GetIcon(MStdIcon::Enum, MControl*, MControlState::Set);
  virtual MBitmap& GetBitmap(MStdBitmap::Enum, MControl*, MControlState::Set);
  virtual MFont& GetFont(MStdFont::Enum, MControl*, MControlState::Set);
  virtual MColor AdjustColor(MColor color, MControl*, MControlState::Set) { return color; }
  /// Opacity of text shadows for a control.
  virtual int GetTextShadowAlpha(MControl&) { return 0; }
  /// The value bar's colour of a value control: the shape colour, its alpha scaled by the bar's alpha (the metric
  /// ValueButtonAlpha when negative), tinted towards the control's colourisation colour by the strength (the
  /// metric ValueButtonColorize when negative).
  virtual MColor GetValueButtonColor(MControl& control, int buttonAlpha, int buttonColorize);
  /// The style's reaction to every event before the control's (caption bars, borders); non-zero consumes it.
  /// The base style takes none.
  virtual int Event(MControl&, MSystemEventParams const&) { return 0; }
  /// The cursor object for a value 0 to 15 (14 and 15 the drop cursors), null for other values. The objects live
  /// as long as the style.
  virtual MCursor* GetCursor(int value, MControl*, int /*state*/)
  {
    return value >= 0 && value < 16 ? &m_cursors[value] : nullptr;
  }

  virtual double GetResizeFactor() const { return 1.0; }
  /// Whether a window position lies in the window's caption (a window movable only by its caption moves from
  /// there); false in the base, which draws no caption.
  virtual bool IsInsideControlCaption(MControl&, MVector2DT<int>) { return false; }
  /// A size in standard units as pixels: times the resize factor, ties to even, unchanged within 0.01 of 1.
  virtual int ConvertStandardX(int value) const { return Convert(value); }
  virtual int ConvertStandardY(int value) const { return Convert(value); }
  virtual int GetMetrics(MStyleMetrics::Enum metric) const
  {
    return metric >= 0 && metric < MStyleMetrics::Count ? MStyleMetrics::Defaults[metric] : 0;
  }

  virtual int GetClientSizeFromSize(MControl&, char /*vertical*/, int size) { return size; }
  virtual int GetSizeFromClientSize(MControl&, char /*vertical*/, int size) { return size; }
  /// Fills the content and client rectangles of a control in its own coordinates: both the whole control here,
  /// except that a check box's client (its label) starts right of its box and the label space.
  virtual void SetupControlClientArea(MControl& control, MRectT<int>& content, MRectT<int>& client);
  virtual MVector2DT<int> GetMinimalClientSize(MControl&) { return {}; }
  /// The control's size for a client size: the same, but a check box adds its box and the label space left of its
  /// label (GetCheckBoxSize) and is at least as high as the box.
  virtual MVector2DT<int> ClientAreaSizeToSize(MControl& control, MVector2DT<int> client, int);
  virtual MVector2DT<int> GetDefaultLayoutBorder(MControl&) { return {}; }
  virtual MVector2DT<int> GetCollapsedControlSize(MControl&) { return {}; }

  // ---- Scroll bars and list rows (MStyleLists.cpp): placeholders a real style replaces ----------------
  /// The arrow length of a bar: its thickness, at most a third of its length.
  virtual int GetScrollBarArrowSize(MScrollBar& bar);
  /// The least locator length: 8 standard units along the bar's orientation.
  virtual int GetScrollBarMinimalLocatorSize(MScrollBar& bar);
  /// A bar's mouse events and cursors: the bar's defaults with this style's arrow size.
  virtual int ProcessScrollBarMouseEvent(MScrollBar& bar, MSystemEventParams const& event);
  virtual int GetScrollBarCursor(MScrollBar& bar, MVector2DT<int> const& position, MCursor** cursor);
  /// Places the locator (CalculateLocatorPosition), then fills it in the shape colour.
  virtual void PaintScrollBar(MScrollBar& bar, MDrawer& drawer);
  /// A list row behind its content (`state` an MListItemState byte): a selected row filled in the blue colour, the
  /// current one otherwise framed in it.
  virtual void PaintControlItem(MListBox& list, MDrawer& drawer, MRectT<int> r, unsigned char state, bool current);
  /// An item's check box: framed in the text colour, filled inside when checked, in the shape colour when grayed.
  virtual void PaintControlCheck(MListBox& list, MDrawer& drawer, unsigned char state, MRectT<int> r);
  // ---- Splitters (MStyleSplitters.cpp): a placeholder a real style replaces -------------------------------------
  /// A splitter's bar (`orientation` an MOrientation: 2 a column bar, 1 a row bar): filled in the shape colour, in
  /// the blue colour while it is dragged.
  virtual void PaintSplitter(MControl& splitter, MDrawer& drawer, MRectT<int> r, int orientation, bool active);
  /// A tab of a tab set: the selected one filled in the shape colour, the others in the blue colour.
  virtual void PaintTabSetButton(MControl& tabSet, MDrawer& drawer, MRectT<int> r, bool selected);
  // ---- Tree rows and menu bars (MStyleTrees.cpp): placeholders a real style replaces ----------------------------
  /// A tree row behind its content (`state` an MListItemState byte): the selected row filled in the blue colour.
  virtual void PaintTreeControlItem(MControl& tree, MDrawer& drawer, MRectT<int> r, unsigned char state,
                                    bool selected);
  /// A tree row's check box: framed in the text colour, filled inside when checked, in the shape colour when grayed.
  virtual void PaintTreeControlCheck(MControl& tree, MDrawer& drawer, unsigned char state, MRectT<int> r);
  /// A connecting line (horizontal or vertical) in the shape colour.
  virtual void PaintTreeControlLine(MControl& tree, MDrawer& drawer, int x1, int y1, int x2, int y2);
  /// A parent cross: the box framed in the text colour with a minus, and a plus while closed.
  virtual void PaintTreeControlParentCross(MControl& tree, MDrawer& drawer, MRectT<int> box, int x, int y,
                                           bool open);
  /// A menu bar's entry: the selected one filled in the blue colour.
  virtual void PaintMenuBarItem(MControl& bar, MDrawer& drawer, MRectT<int> r, bool selected, bool hasMenu);
  // ---- Button and progress-bar backgrounds (MStyleBackgrounds.cpp): placeholders a real style replaces --------
  /// A button's content rectangle framed in the text colour and filled inside: in the control's colourisation
  /// colour when it has one (a switched coloured button's green or red), else in blue while clicked, else in shape.
  virtual void PaintButtonBackground(MControl& button, MDrawer& drawer);
  /// A progress bar's content rectangle filled in shape, its left part of ratio GetRatio(Value) (kept to 0..1,
  /// rounded to whole pixels) in blue.
  virtual void PaintProgressBarBackground(MProgressBar& bar, MDrawer& drawer);
  // ---- Check boxes (MStyleCheckBoxes.cpp): a placeholder a real style replaces ----------------------------------
  /// The side of a check box's box in pixels: the metric CheckBoxSize in standard units.
  virtual int GetCheckBoxSize(MControl& box);
  /// A check box's box at the control's left, centred vertically and at most as high: framed in the
  /// text colour and filled inside in blue when on, in shape when grayed (a state outside 0 .. 2, which a bound
  /// byte may hold, shows grayed); a radio button's or grouped box's fill keeps one more pixel off the frame.
  virtual void PaintCheckBoxBackground(MCheckBox& box, MDrawer& drawer);
  // ---- Knob, slider and tracker looks (MStyleValueControls.cpp): placeholders a real style replaces -------------
  /// A knob's or rotator's square (the client height, at the client's left, centred vertically): a ring over the
  /// travel in shape, the part from the value's origin to its ratio in blue, and a pointer from the centre in the
  /// text colour. Ratio r of the travel lies at the angle a(r) = pi/4 - pi/2 + 3pi/2 r, at (cx - R cos a, cy - R
  /// sin a): ratio 0 lower left, 0.5 straight up, 1 lower right. A square under 4 pixels paints nothing. Right of
  /// the square and the label space: a knob's label in the upper half and the value text below it (the whole
  /// height without a label), in its case.
  virtual void PaintKnobBackground(MControlValue& knob, MDrawer& drawer);
  /// A slider's groove (a quarter of the client width, at least 2 pixels, centred) between the handle's centre
  /// rows at 0 and 1 in shape, the rows from the origin's to the ratio's in blue, and the handle
  /// (GetVTrackerButtonArea) in the text colour with a grip line in shape across its centre row.
  virtual void PaintVTrackerBackground(MControlValue& slider, MDrawer& drawer);
  /// A tracker drawn as the slider across: the blue part runs from the origin to the ratio, or for an interval
  /// between the two values' handles, and each value has its handle (GetTrackerButtonArea).
  virtual void PaintTrackerBackground(MControlValue& tracker, MDrawer& drawer);
  // ---- Geometry of the value controls: plain placeholder shapes until a style draws them -----------------------
  /// The least client area of a knob: its square of 32 standard units and 64 for the text right of it.
  virtual MVector2DT<int> GetKnobMinimalClientAreaSize(MControl&)
  {
    return MVector2DT<int>(ConvertStandardX(96), ConvertStandardY(32));
  }
  /// A vertical slider's handle for `ratio` in the control's coordinates: the client width, 10 pixels high, its
  /// bottom edge on the client's bottom at ratio 0 and its top edge on the client's top at 1.
  virtual MRectT<int> GetVTrackerButtonArea(MControl& control, double ratio);
  /// A tracker's handle for `ratio`: 10 pixels wide, the client height, from the client's left (0) to its right (1).
  virtual MRectT<int> GetTrackerButtonArea(MControl& control, double ratio);
  /// The ratio, not limited to 0..1, that the x of a position (control coordinates) stands for: the handle's
  /// centre there. Not a number for a track no longer than the handle.
  virtual double GetTrackerRatio(MControl& control, MVector2DT<int> position);

protected:
  MCursor m_cursors[16]{MCursor(0),  MCursor(1),  MCursor(2),  MCursor(3),  MCursor(4),  MCursor(5),
                        MCursor(6),  MCursor(7),  MCursor(8),  MCursor(9),  MCursor(10), MCursor(11),
                        MCursor(12), MCursor(13), MCursor(14), MCursor(15)};

  int Convert(int value) const noexcept
  {
    double const f = GetResizeFactor();
    if (std::fabs(f - 1.0) < 0.01)
      return value;
    double const v = std::nearbyint(double(value) * f);
    return v >= 2147483647.0 ? 2147483647 : v <= -2147483648.0 ? int(-2147483647 - 1) : int(v);
  }
};

class MBaseStyle : public MStyle
{
public:
  MBaseStyle() noexcept
  {
    for (int i = 0; i < MStyleMetrics::Count; ++i)
      m_metrics[i] = MStyleMetrics::Defaults[i];
  }

  double GetResizeFactor() const override { return m_resizeFactor; }
  /// Sets the factor standard units are scaled by (1 at construction); a factor that is not positive and finite is
  /// ignored. [main thread]
  void SetResizeFactor(double factor) noexcept
  {
    if (std::isfinite(factor) && factor > 0)
      m_resizeFactor = factor;
  }
  int GetMetrics(MStyleMetrics::Enum metric) const override
  {
    return metric >= 0 && metric < MStyleMetrics::Count ? m_metrics[metric] : 0;
  }
  void SetMetrics(MStyleMetrics::Enum metric, int value) noexcept
  {
    if (metric >= 0 && metric < MStyleMetrics::Count)
      m_metrics[metric] = value;
  }

  // ---- Capitals (MStyleFonts.cpp) -----------------------------------------------------------------------------
  /// Whether the style writes the texts of controls with the capitals flag in capitals (off at construction).
  void SetCapitals(bool on) noexcept { m_capitals = on; }
  bool GetCapitals() const noexcept { return m_capitals; }
  /// Whether `control`'s texts are written in capitals: the style's setting and the control's capitals flag.
  bool WantsCapitals(MControl const* control) const noexcept;
  /// The base font; for a control that wants capitals, that font drawing a to z as A to Z.
  MFont& GetFont(MStdFont::Enum id, MControl* control, MControlState::Set state) override;

protected:
  /// A copy of `font` with the capitals flag set, kept by the style per font and brought up to date at every call;
  /// a derived style's GetFont returns it for controls that want capitals.
  MFont& CapitalsOf(MFont& font);

private:
  double m_resizeFactor = 1.0;
  int m_metrics[MStyleMetrics::Count];
  bool m_capitals = false;
  /// Deletes a font where MFont is complete, so this header need not include it.
  struct FontDeleter
  {
    void operator()(MFont* font) const noexcept;
  };
  std::vector<std::pair<MFont const*, std::unique_ptr<MFont, FontDeleter>>> m_capitalFonts;
};
