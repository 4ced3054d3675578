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

#include <cmath>

class MAlphaMask;
class MBitmap;
class MControl;
class MDrawer;
class MFont;
struct MSystemEventParams;


/// The metrics of a style's table, by index.
struct MStyleMetrics
{
  enum Enum : int
  {
    DefLayoutSpace = 4,
    DefGridLayoutSpace = 5
  };
  static constexpr int Count = 6;
  /// The table's defaults: the layout space 1 and the grid layout space 8 pixels.
  static constexpr int Defaults[Count] = {0, 0, 0, 0, 1, 8};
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
  virtual bool PaintBackground(MControl&, MDrawer&) { return true; }
  virtual MColor GetColor(MStdColor::Enum, MControl*, int /*state*/) { return MColor(0, 0, 0); }
  // The look a drawer asks for while painting a control (the control may be null). Until a style supplies them: the
  // shared empty mask and bitmap, a font without glyphs, and the colour as given.
  virtual MAlphaMask& GetIcon(MStdIcon::Enum, MControl*, MControlState::Set);
  virtual MBitmap& GetBitmap(MStdBitmap::Enum, MControl*, MControlState::Set);
  virtual MFont& GetFont(MStdFont::Enum, MControl*, MControlState::Set);
  virtual MColor AdjustColor(MColor color, MControl*, MControlState::Set) { return color; }
  /// Opacity of text shadows for a control.
  virtual int GetTextShadowAlpha(MControl&) { return 0; }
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
  /// Fills the content and client rectangles of a control in its own coordinates: both the whole control here.
  virtual void SetupControlClientArea(MControl& control, MRectT<int>& content, MRectT<int>& client);
  virtual MVector2DT<int> GetMinimalClientSize(MControl&) { return {}; }
  virtual MVector2DT<int> ClientAreaSizeToSize(MControl&, MVector2DT<int> client, int) { return client; }
  virtual MVector2DT<int> GetDefaultLayoutBorder(MControl&) { return {}; }
  virtual MVector2DT<int> GetCollapsedControlSize(MControl&) { return {}; }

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

private:
  double m_resizeFactor = 1.0;
  int m_metrics[MStyleMetrics::Count];
};
