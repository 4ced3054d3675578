#pragma once

// MControlContent: a control that shows one content (text, mark-up, icon, bitmap or mask) in its client area and
// measures itself by it; instead of the content it can show a text turned a quarter turn (rendered into a mask at
// the next paint or measurement, in the style's font). Every access to the content goes through the control's own
// recursive lock, so a handler may replace it while the GUI paints. Statics, labels, colour boxes, buttons and
// value controls derive from it.
//
// MControlWithForwardGenerateDocCallback<Base>: a control base with the two documentation events (preparing and
// forwarding the generated documentation), which it runs from the two hooks.
//
// Threads: main thread; SetContent may come from any handler (under the lock).

#include "gui/MControl.h"
#include "gui/bitmaps/MAlphaMask.h"
#include "kernel/threads/MLock.h"
#include "values/MContent.h"

#include "gui/MContentStyle.h"

class MDrawer;

class MControlContent : public MControl
{
public:
  /// Shares `content`'s record; InitContent is not called. [main thread; allocates]
  MControlContent(MControl& parent, MStringT<60> const& id, MContent const& content);
  ~MControlContent() override;

  /// Under the lock: shares `content`, InitContent on it, then a repaint.
  void SetContent(MContent const& content);
  /// Under the lock: shares `content` (the old record freed when this was its last holder) and InitContent on it;
  /// no repaint, for a caller that sets up a control before it is shown or repaints itself. [any thread]
  void SetContentUnsafe(MContent const& content);
  /// The content as set (no lock; main-thread readers).
  MContent const& GetContent() const noexcept { return m_content; }
  /// A centred one-line label: horizontal layout ratio 100, placement "center,center" and text flags 25 on a
  /// private copy of the content. No lock, no repaint.
  void SetCenteredLabel();
  /// Shows `text` turned (left: counter-clockwise, reading upwards) instead of the content from the next paint or
  /// measurement on; an empty text after a non-empty one leaves the emptied mask shown. No repaint.
  void SetVerticalText(MStringT<60> const& text, char left);
  MStringT<60> GetVerticalText();
  /// Renders a pending vertical text into the mask and makes the content show it.
  void PreparePainting();

  /// The common attributes, then the content attributes ("stml", "text", "icon", "bitmap", "font", "alignment",
  /// "borderx", "bordery", "spacebetweentextandbitmap").
  void LoadDefinition(MXmlItem& item) override;
  /// The control's style data go, and the vertical text is rendered again with the next style's font.
  void DeInitializeStyle() override;
  /// The content's natural size, or for a plastic control its smallest wrap width and the height it needs there.
  void GetMinimalClientAreaSize(int& width, int& height) override;
  /// The content's width at a height (`horizontal` non-zero) or its height at a width.
  int GetPlasticClientSize(char horizontal, int size) override;
  /// A type above 1 is painted by the style; an inverted control of type 0 or 1 is filled with the contrast colour
  /// of the shape colour; otherwise nothing.
  bool PaintBackground(MDrawer& drawer) override;
  /// The content in the client rectangle, clipped to it, at ContentAlpha; a clip missing the client rectangle
  /// paints nothing and takes no lock.
  void Paint(MDrawer& drawer) override;

  /// Called on every content the control installs; nothing here.
  virtual void InitContent(MContent&) {}
  /// The content to show for a drawer (null while measuring) and the available client size; called under the
  /// lock. Here always the content.
  virtual MContent GetContent(MDrawer* drawer, MVector2DT<int> const& available);
  virtual MContent& GetContentRef() { return m_content; }

  /// Black becomes white, a largest component m below 128 scales every component by 255 / m, anything brighter
  /// becomes black; the alpha is kept.
  static MColor ContrastColor(MColor color) noexcept;

  /// The lock over the content, the vertical text and its mask (recursive).
  MLock& GetContentLock() noexcept { return m_contentLock; }
  /// The opacity the content is painted with.
  unsigned char ContentAlpha = 255;
  /// Flags bit 40 off: the style draws no capitals for the control's texts; bit 46 the control's inverted look.
  static constexpr int CapitalsFlag = 40;
  static constexpr int InvertedFlag = 46;
  /// Flags bit 48: the base inversion (the style's inversion is its exclusive-or with the inverted flag).
  static constexpr int BaseInversionFlag = 48;

protected:
  MContent m_content;
  MLock m_contentLock;
  MStringT<60> m_verticalText;
  MAlphaMask m_verticalTextMask;
  char m_verticalTextLeft = 1;
  bool m_reportMinimalWidth = true;
  bool m_reportMinimalHeight = true;
};

/// What a drawer answers of the style, in the form a content asks it (fonts, colours, metrics, icons).
class MDrawerContentStyle final : public MContentStyle
{
public:
  explicit MDrawerContentStyle(MDrawer& drawer) noexcept : m_drawer(drawer) {}
  MFont* GetFont(int font) override;
  MColor GetColor(MStdColor::Enum color) override;
  int GetMetrics(Metric metric) override;
  MAlphaMask* GetIcon(MStdIcon::Enum icon) override;
  MBitmap* GetBitmap(MStdBitmap::Enum bitmap) override;
  int ConvertStandardX(int value) override;
  int ConvertStandardY(int value) override;

private:
  MDrawer& m_drawer;
};

template<class Base>
class MControlWithForwardGenerateDocCallback : public Base
{
public:
  using Base::Base;

  /// Raised by the documentation generator before and after it writes the control's documentation.
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnPrepareGenerateDoc;
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnForwardGenerateDoc;
  virtual void PrepareGenerateDoc() { Raise(OnPrepareGenerateDoc); }
  virtual void ForwardGenerateDoc() { Raise(OnForwardGenerateDoc); }

private:
  void Raise(MEvent<MOnNotifyParams, MHandlerNoAdditionals>& event)
  {
    MOnNotifyParams params;
    params.Sender = static_cast<MControl*>(this);
    event.ExecuteImmediately(params);
  }
};
