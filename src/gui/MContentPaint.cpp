// Measuring, painting and definitions of MContent (declared in values/MContent.h over forward-declared GUI types).
#include "values/MContent.h"
#include "values/MContentData.h"

#include "data/xml/MXmlItem.h"
#include "gui/MContentStyle.h"
#include "gui/MDrawer.h"
#include "gui/MDrawerAligned.h"
#include "gui/MFont.h"
#include "gui/MFontProcessor.h"
#include "gui/MRenderingDrawer.h"
#include "gui/MDefinitionAttributes.h"
#include "gui/MSTML.h"
#include "gui/bitmaps/MAlphaMask.h"
#include "gui/bitmaps/MBitmap.h"

#include <algorithm>
#include <memory>

namespace
{
  using Data = MContent::Data;

  /// The alignment names of control definitions and their values.
  struct AlignmentName
  {
    char const* name;
    unsigned char value;
  };
  // The values are bit sets: 1 left, 2 right, 4 top, 8 bottom, and no bit on an axis means centred
  // there. "right,bottom" is 2 + 8 = 10. Paint tests these bits one by one.
  AlignmentName const AlignmentNames[] = {{"center,center", 0}, {"left,center", 1}, {"right,center", 2},
                                          {"center,top", 4},    {"left,top", 5},    {"right,top", 6},
                                          {"center,bottom", 8}, {"left,bottom", 9}, {"right,bottom", 10}};

  unsigned char ParseAlignment(MStringT<60> const& text)
  {
    for (AlignmentName const& a : AlignmentNames)
      if (text == a.name)
        return a.value;
    // An unknown name falls back to centred on both axes.
    return 0;
  }

  int BorderX(Data const& d, MContentStyle& style)
  {
    // The flag decides, not the value, so a content can set a border of 0 and override the style's
    // metric.
    return (d.Kind & MContent::HasBorderX) ? d.BorderX : style.GetMetrics(MContentStyle::XBorderInMContent);
  }
  int BorderY(Data const& d, MContentStyle& style)
  {
    return (d.Kind & MContent::HasBorderY) ? d.BorderY : style.GetMetrics(MContentStyle::YBorderInMContent);
  }

  /// The image's display size: standard units converted and divided by the pixel density when scalable.
  MVector2DT<int> DisplaySize(MBaseBitmap const* image, MContentStyle& style)
  {
    if (!image)
      return MVector2DT<int>(0, 0);
    int w = image->GetWidth();
    int h = image->GetHeight();
    if (image->IsScalable())
    {
      // The density is cut to a whole number and held at 1 or more, which also rules out a
      // division by zero. A scalable image 32 wide at density 2 shows 16 wide if the style
      // converts units one to one.
      int const density = std::max(1, static_cast<int>(image->GetPixelDensity()));
      w = style.ConvertStandardX(w) / density;
      h = style.ConvertStandardY(h) / density;
    }
    return MVector2DT<int>(w, h);
  }

  int Space(Data const& d, MContentStyle& style)
  {
    int const metric = style.GetMetrics(d.TextSide == 0 || d.TextSide == 1 ? MContentStyle::XSpaceInMContent
                                                                          : MContentStyle::YSpaceInMContent);
    // The content can widen the style's gap but not narrow it: with a metric of 4, a Space of 0
    // gives 4 and a Space of 10 gives 10.
    return std::max(metric, d.Space);
  }

  MStringT<60> TextOf(Data const& d)
  {
    // ProcessText works on a copy, so the stored text keeps its unprocessed form.
    MStringT<60> text = d.Text;
    MContent::ProcessText(text);
    return text;
  }

  bool TextSet(Data const& d) { return (d.Kind & MContent::HasText) != 0; }
  bool ImageSet(Data const& d) { return (d.Kind & MContent::HasImage) != 0; }
  // The pointer is tested along with the flag, so callers may dereference STML once this returns
  // true.
  bool STMLSet(Data const& d) { return (d.Kind & MContent::HasSTMLFlag) != 0 && d.STML; }
  bool Beside(Data const& d) { return d.TextSide == 0 || d.TextSide == 1; }

  MColor ColorOf(int standard, std::uint32_t word, MContentStyle& style)
  {
    // -1 selects the content's explicit colour word; other values index the style's standard
    // colours.
    return standard == -1 ? MColor::FromWord(word) : style.GetColor(static_cast<MStdColor::Enum>(standard));
  }

  /// The font of STML documents: the content's, "normal" when unset.
  MFont* STMLFont(Data const& d, MContentStyle& style) { return style.GetFont(d.Font < 0 ? 0 : d.Font); }

  void PaintImage(MDrawer& drawer, Data const& d, MContentStyle& style, MRectT<int> const& r, MBaseBitmap* image,
                  unsigned char alpha)
  {
    if (!image || image->GetWidth() <= 0 || image->GetHeight() <= 0)
      return;
    MVector2DT<int> const size = DisplaySize(image, style);
    // Rectangles include their right and bottom edges, hence the minus 1.
    MRectT<int> const from(0, 0, image->GetWidth() - 1, image->GetHeight() - 1);
    // The casts below rely on GetBitmap returning an alpha mask for exactly these two kinds and a
    // colour bitmap for the others; a new image kind has to be added in both places.
    if (d.ImageKind == MContent::ImageMask || d.ImageKind == MContent::ImageIcon)
    {
      MColor color = ColorOf(d.ImageTint, d.ExplicitColor, style);
      // Adding 1 before the shift makes 255 neutral: a colour alpha of 100 at alpha 255 gives 101
      // * 255 >> 8 = 100, and alpha 0 gives 0.
      color.A = static_cast<unsigned char>(((color.A + 1) * alpha) >> 8);
      MDrawerAligned::Blt(drawer, r, static_cast<MAlphaMask&>(*image), from, d.ImageFlags, color,
                          MColorOp::AlphaBlend, size);
    }
    else
    {
      // A colour bitmap takes no tint; only the alpha of the style's Shape colour is used, to fade
      // it along with the control.
      int const g = style.GetColor(MStdColor::Shape).A;
      MDrawerAligned::Blt(drawer, r, static_cast<MBitmap&>(*image), from, d.ImageFlags,
                          static_cast<unsigned char>(((g + 1) * alpha) >> 8), MColorOp::AlphaBlend, size);
    }
  }
}

// Icons and standard bitmaps are fetched from the style at each call, so they follow the style
// passed in. A null result is expected by the callers: DisplaySize turns it into 0 by 0 and
// PaintImage draws nothing.
MBaseBitmap* MContent::GetBitmap(MContentStyle& style) const
{
  Data const* d = MContentAccess::Of(*this);
  if (!d || !ImageSet(*d))
    return nullptr;
  switch (d->ImageKind)
  {
  case ImageBitmap:
    return static_cast<MBitmap*>(d->Image);
  case ImageMask:
    return static_cast<MAlphaMask*>(d->Image);
  case ImageIcon:
    return style.GetIcon(d->Icon);
  case ImageStdBitmap:
    return style.GetBitmap(d->StdBitmap);
  default:
    return nullptr;
  }
}

// The natural size, with no width or height imposed. A document takes precedence over text and
// image, as in the other measuring methods and in Paint.
MVector2DT<int> MContent::GetSize(MDrawer&, MContentStyle& style) const
{
  Data const* d = MContentAccess::Of(*this);
  if (!d)
    return MVector2DT<int>(0, 0);
  int const bx = BorderX(*d, style);
  int const by = BorderY(*d, style);
  int w = 0, h = 0;
  if (STMLSet(*d))
  {
    if (MFont* font = STMLFont(*d, style))
    {
      // The smallest possible height comes first, because the width is then asked for at that
      // height.
      h = d->STML->ComputeTotallyMinimalHeight(*font);
      w = d->STML->GetWidth(*font, h);
    }
  }
  else if (TextSet(*d))
  {
    MFont* font = style.GetFont(d->Font);
    MStringT<60> const text = TextOf(*d);
    int tw = 0, th = 0;
    // A text that is set but empty still takes one line of height, so a control does not collapse
    // when its text is cleared.
    if (text.IsEmpty())
      th = font && font->GetProcessor() ? font->GetProcessor()->GetLineHeight() : 0;
    else if (font)
    {
      MVector2DT<int> const size = font->GetTextSize(text);
      tw = size.x;
      th = size.y;
    }
    if (ImageSet(*d))
    {
      MVector2DT<int> const i = DisplaySize(GetBitmap(style), style);
      int const s = Space(*d, style);
      if (Beside(*d))
      {
        w = i.x + tw + s;
        h = std::max(i.y, th);
      }
      else
      {
        w = std::max(tw, i.x);
        h = i.y + th + s;
      }
    }
    else
    {
      w = tw;
      h = th;
    }
  }
  else if (ImageSet(*d))
  {
    MVector2DT<int> const i = DisplaySize(GetBitmap(style), style);
    w = i.x;
    h = i.y;
  }
  // Without width there is no horizontal border, while the vertical one is still added: an empty
  // text with a line height of 15 and a border of 2 measures 0 by 19.
  if (w > 0)
    w += 2 * bx;
  h += 2 * by;
  return MVector2DT<int>(w, h);
}

// Wraps the content into `width`, borders included, and returns the height this needs. `usedWidth`
// may be null; otherwise it receives the width really taken, again with borders, or 0 for a
// content without data.
int MContent::GetHeight(MDrawer&, MContentStyle& style, int width, int* usedWidth) const
{
  Data const* d = MContentAccess::Of(*this);
  if (!d)
  {
    if (usedWidth)
      *usedWidth = 0;
    return 0;
  }
  int const bx = BorderX(*d, style);
  int const by = BorderY(*d, style);
  int const inner = width - 2 * bx;
  int h = 0, used = 0;
  if (STMLSet(*d))
  {
    if (MFont* font = STMLFont(*d, style))
      h = d->STML->ComputeMinimalHeight(*font, inner, used);
  }
  else
  {
    MVector2DT<int> i(0, 0);
    bool const image = ImageSet(*d);
    if (image)
      i = DisplaySize(GetBitmap(style), style);
    // The image alone is the starting result, and it stands when the text is empty or there is no
    // font, without a gap.
    used = i.x;
    h = i.y;
    MStringT<60> const text = TextSet(*d) ? TextOf(*d) : MStringT<60>();
    MFont* font = style.GetFont(d->Font);
    if (!text.IsEmpty() && font)
    {
      MRenderingStringSource source(text, *font);
      int const s = image ? Space(*d, style) : 0;
      int tw = 0;
      if (image && Beside(*d))
      {
        // Text beside an image wraps in what the image and gap leave over: a width of 120 with
        // borders of 2, an image of 16 and a gap of 4 leaves 116 - 16 - 4 = 96.
        int const th = MRenderingDrawer::ComputeMinimalHeight(source, inner - i.x - s, &tw, d->Options);
        h = std::max(i.y, th);
        used = i.x + s + tw;
      }
      else if (image)
      {
        int const th = MRenderingDrawer::ComputeMinimalHeight(source, inner, &tw, d->Options);
        h = i.y + s + th;
        used = std::max(i.x, tw);
      }
      else
      {
        h = MRenderingDrawer::ComputeMinimalHeight(source, inner, &tw, d->Options);
        used = tw;
      }
    }
  }
  if (usedWidth)
    *usedWidth = used + 2 * bx;
  return h + 2 * by;
}

// The counterpart of GetHeight: the height is given, and the result is the smallest width at which
// the wrapped content fits it, borders included.
int MContent::GetWidth(MDrawer&, MContentStyle& style, int height) const
{
  Data const* d = MContentAccess::Of(*this);
  if (!d)
    return 0;
  int const bx = BorderX(*d, style);
  int const by = BorderY(*d, style);
  int const inner = height - 2 * by;
  int w = 0;
  if (STMLSet(*d))
  {
    if (MFont* font = STMLFont(*d, style))
      w = d->STML->GetWidth(*font, inner);
  }
  else
  {
    bool const image = ImageSet(*d);
    MVector2DT<int> const i = image ? DisplaySize(GetBitmap(style), style) : MVector2DT<int>(0, 0);
    w = i.x;
    MStringT<60> const text = TextSet(*d) ? TextOf(*d) : MStringT<60>();
    MFont* font = style.GetFont(d->Font);
    if (!text.IsEmpty() && font)
    {
      MRenderingStringSource source(text, *font);
      int const s = image ? Space(*d, style) : 0;
      // Only an image above or below the text uses up height. With an inner height of 56, an image
      // of 16 and a gap of 4, the text gets 36, whereas beside the image it keeps all 56.
      if (!image)
        w = MRenderingDrawer::ComputeMinimalWidth(source, inner, d->Options);
      else if (Beside(*d))
        w = i.x + s + MRenderingDrawer::ComputeMinimalWidth(source, inner, d->Options);
      else
        w = std::max(i.x, MRenderingDrawer::ComputeMinimalWidth(source, inner - (i.y + s), d->Options));
    }
  }
  return w + 2 * bx;
}

// The lower limit for layout: text counts with the least width it can be wrapped to, not its
// natural width as in GetSize.
int MContent::GetMinimalWidth(MDrawer&, MContentStyle& style) const
{
  Data const* d = MContentAccess::Of(*this);
  if (!d)
    return 0;
  int const bx = BorderX(*d, style);
  int w = 0;
  if (STMLSet(*d))
  {
    if (MFont* font = STMLFont(*d, style))
      w = d->STML->ComputeTotallyMinimalWidth(*font);
  }
  else
  {
    bool const image = ImageSet(*d);
    MVector2DT<int> const i = image ? DisplaySize(GetBitmap(style), style) : MVector2DT<int>(0, 0);
    w = i.x;
    MStringT<60> const text = TextSet(*d) ? TextOf(*d) : MStringT<60>();
    MFont* font = style.GetFont(d->Font);
    if (!text.IsEmpty() && font)
    {
      MRenderingStringSource source(text, *font);
      int const tw = MRenderingDrawer::ComputeTotallyMinimalWidth(source, d->Options);
      // The gap counts only when image and text share a row; stacked, the wider of the two
      // decides.
      if (image && Beside(*d))
        w = i.x + tw + std::max(style.GetMetrics(MContentStyle::XSpaceInMContent), d->Space);
      else
        w = std::max(tw, i.x);
    }
  }
  return w + 2 * bx;
}

int MContent::GetMinimalHeight(MDrawer&, MContentStyle& style) const
{
  Data const* d = MContentAccess::Of(*this);
  if (!d)
    return 0;
  int const by = BorderY(*d, style);
  int h = 0;
  if (STMLSet(*d))
  {
    if (MFont* font = STMLFont(*d, style))
      h = d->STML->ComputeTotallyMinimalHeight(*font);
  }
  else
  {
    bool const image = ImageSet(*d);
    MVector2DT<int> const i = image ? DisplaySize(GetBitmap(style), style) : MVector2DT<int>(0, 0);
    h = i.y;
    MStringT<60> const text = TextSet(*d) ? TextOf(*d) : MStringT<60>();
    MFont* font = style.GetFont(d->Font);
    if (!text.IsEmpty() && font)
    {
      // Measured without a width to wrap at, so this is the height of the text with just its own
      // line breaks.
      int const th = font->GetTextSize(text).y;
      if (image && Beside(*d))
        h = std::max(th, i.y);
      else if (image)
        h = th + i.y + std::max(style.GetMetrics(MContentStyle::YSpaceInMContent), d->Space);
      else
        h = th;
    }
  }
  return h + 2 * by;
}

// Works in three steps: shrink the rectangle to the aligned block, inset it by the borders, then
// split it between text and image. A null `alignment` means the content's own.
void MContent::Paint(MDrawer& drawer, MContentStyle& style, MRectT<int> const& rect, unsigned char const* alignment,
                     unsigned char alpha) const
{
  Data const* d = MContentAccess::Of(*this);
  if (!d)
    return;
  int const bx = BorderX(*d, style);
  int const by = BorderY(*d, style);
  MRectT<int> r = rect;
  MColor c = ColorOf(d->TextColor, d->ExplicitColor, style);
  // Two fades in a row, the content's text alpha and then the caller's. From 255, two alphas of
  // 128 give 128 and then 129 * 128 >> 8 = 64.
  c.A = static_cast<unsigned char>(((((c.A + 1) * d->TextAlpha) >> 8) + 1) * alpha >> 8);
  unsigned char const ia = static_cast<unsigned char>(((alpha + 1) * d->ImageAlpha) >> 8);
  MFont* font = style.GetFont(d->Font);
  unsigned char const a = alignment ? *alignment : d->Alignment;
  // Left-top needs no measuring, since the content starts at the rectangle's own corner.
  if (a != AlignLeftTop)
  {
    // Height first, for the full width, then the narrowest width that still fits that height; this
    // gives a tight block to align. Both include the borders, so the inset has to come after the
    // alignment.
    int const h = GetHeight(drawer, style, r.right - r.left + 1, nullptr);
    int const w = GetWidth(drawer, style, h);
    if (h > 0 && w > 0)
    {
      int const rw = r.right - r.left + 1;
      int const rh = r.bottom - r.top + 1;
      // Clamping keeps the block inside the rectangle when the content is larger than the space it
      // gets.
      int const w2 = std::min(w, rw);
      int const h2 = std::min(h, rh);
      // Left wins over right and top over bottom; a set start keeps the rectangle's extent.
      if (!(a & 1) && (a & 2))
        r.left = r.right + 1 - w2;
      else if (!(a & 1))
      {
        // In a rectangle from 0 to 99, a block 40 wide is centred at 30 to 69; aligned right it
        // would start at 60.
        r.left += (rw - w2) / 2;
        r.right = r.left + w2 - 1;
      }
      if (!(a & 4) && (a & 8))
        r.top = r.bottom + 1 - h2;
      else if (!(a & 4))
      {
        r.top += (rh - h2) / 2;
        r.bottom = r.top + h2 - 1;
      }
    }
  }
  r = MRectT<int>(r.left + bx, r.top + by, r.right - bx, r.bottom - by);
  // The clip uses the full rectangle, not the inset one, so drawing may reach into the borders but
  // not past the caller's area. It has to stay in scope until the painting below is done.
  MClipRect clip(drawer, rect, 1);
  if (clip.IsEmpty())
    return;
  if (STMLSet(*d))
  {
    if (MFont* documentFont = STMLFont(*d, style))
      d->STML->Paint(drawer, *documentFont, r, d->TextColor == -1 ? c : style.GetColor(MStdColor::Text));
    return;
  }
  bool const text = TextSet(*d);
  bool const image = ImageSet(*d);
  if (text && image)
  {
    // Looked up once, so the size that splits the rectangle belongs to the same image that is
    // painted.
    MBaseBitmap* bitmap = GetBitmap(style);
    MVector2DT<int> const i = DisplaySize(bitmap, style);
    MStringT<60> const shown = TextOf(*d);
    int const s = Space(*d, style);
    MRectT<int> textRect, imageRect;
    switch (d->TextSide)
    {
    // Text left, image right. With r from 0 to 99, an image of 16 and a gap of 4, the text gets 0
    // to 79 and the image 84 to 99, leaving exactly 4 pixels between them. The other sides mirror
    // this.
    case 0:
      textRect = MRectT<int>(r.left, r.top, r.right - i.x - s, r.bottom);
      imageRect = MRectT<int>(r.right - i.x + 1, r.top, r.right, r.bottom);
      break;
    case 1:
      textRect = MRectT<int>(r.left + i.x + s, r.top, r.right, r.bottom);
      imageRect = MRectT<int>(r.left, r.top, r.left + i.x - 1, r.bottom);
      break;
    case 2:
      textRect = MRectT<int>(r.left, r.top, r.right, r.bottom - i.y - s);
      imageRect = MRectT<int>(r.left, r.bottom - i.y + 1, r.right, r.bottom);
      break;
    case 3:
      textRect = MRectT<int>(r.left, r.top + i.y + s, r.right, r.bottom);
      imageRect = MRectT<int>(r.left, r.top, r.right, r.top + i.y - 1);
      break;
    // A side outside 0 to 3 draws neither text nor image.
    default:
      return;
    }
    // Without a font the text is left out, but the image is still painted in its own part.
    if (font)
      MDrawerAligned::TextOut(drawer, *font, textRect, shown, d->Options, c, MColorOp::AlphaBlend);
    PaintImage(drawer, *d, style, imageRect, bitmap, ia);
  }
  else if (text)
  {
    if (font)
      MDrawerAligned::TextOut(drawer, *font, r, TextOf(*d), d->Options, c, MColorOp::AlphaBlend);
  }
  else if (image)
    PaintImage(drawer, *d, style, r, GetBitmap(style), ia);
}

namespace
{
  // The content attributes with their hashes, made once: every content element looks them all up.
  struct ContentKeys
  {
    MStringAndHashT<24> const stml{"stml"};
    MStringAndHashT<24> const text{"text"};
    MStringAndHashT<24> const icon{"icon"};
    MStringAndHashT<24> const bitmap{"bitmap"};
    MStringAndHashT<24> const font{"font"};
    MStringAndHashT<24> const alignment{"alignment"};
    MStringAndHashT<24> const borderx{"borderx"};
    MStringAndHashT<24> const bordery{"bordery"};
    MStringAndHashT<24> const spacebetweentextandbitmap{"spacebetweentextandbitmap"};
  };

  ContentKeys const& ContentKeysOnce()
  {
    // Built on the first call and shared from then on; the language makes this initialisation
    // thread-safe.
    static ContentKeys const keys;
    return keys;
  }
}

// Overlays the element's attributes on the current content: an absent attribute leaves its field
// as it was, except that "stml" first resets most of the record. With "stml" present, "text",
// "icon" and "bitmap" are not looked at.
void MContent::LoadDefinition(MXmlItem& item)
{
  Data* d = MContentAccess::Private(*this);
  ContentKeys const& k = ContentKeysOnce();
  MDefinitionAttributes const attributes(item);
  auto text = [&](MStringAndHashT<24> const& name, MStringT<60>& value) {
    if (!attributes.Has(name))
      return false;
    // Has moves the item to the attribute it finds, and GetAttribute reads that one, so no other
    // lookup may come between the two.
    value = item.GetAttribute().GetString();
    return true;
  };
  MStringT<60> value;
  if (text(k.stml, value))
  {
    // Remembered before the options are reset, as option 4 is the one that survives the change to
    // a document.
    bool const single = d->Options.Contains(4);
    // The defaults of a fresh record, then the document alone.
    Data fresh;
    d->Text = MStringT<60>();
    d->Options = fresh.Options;
    d->TextAlpha = fresh.TextAlpha;
    d->TextColor = fresh.TextColor;
    d->Font = fresh.Font;
    d->ImageFlags = fresh.ImageFlags;
    d->ImageAlpha = fresh.ImageAlpha;
    d->ImageTint = fresh.ImageTint;
    d->ImageKind = fresh.ImageKind;
    d->Image = nullptr;
    d->TextSide = fresh.TextSide;
    d->Space = fresh.Space;
    if (single)
      d->Options.Include(4);
    auto document = std::make_shared<MSTML>();
    document->Load(value);
    d->STML = std::move(document);
    // Assigned rather than combined, which drops the text, image and border flags; the border
    // attributes below can set theirs again.
    d->Kind = HasSTMLFlag;
  }
  else
  {
    if (text(k.text, value))
    {
      d->Kind = static_cast<unsigned short>(d->Kind | HasText);
      d->Text = value;
    }
    // An icon wins: "bitmap" is read only when there is no "icon".
    if (text(k.icon, value))
    {
      d->ImageKind = ImageIcon;
      d->Icon = MStdIcon::ParseString(value);
      d->Kind = static_cast<unsigned short>(d->Kind | HasImage);
    }
    else if (text(k.bitmap, value))
    {
      d->ImageKind = ImageStdBitmap;
      d->StdBitmap = MStdBitmap::ParseString(value);
      d->Kind = static_cast<unsigned short>(d->Kind | HasImage);
    }
  }
  // From here on the attributes apply to both forms. They must follow the "stml" branch, whose
  // reset would otherwise wipe the font and the space.
  if (text(k.font, value))
    d->Font = MStdFont::ParseString(value);
  if (text(k.alignment, value))
    d->Alignment = ParseAlignment(value);
  if (attributes.Has(k.borderx))
  {
    // Value and flag belong together, since BorderX ignores the value while the flag is clear.
    // That lets borderx="0" remove the style's border.
    d->BorderX = item.GetAttribute().GetInt16();
    d->Kind = static_cast<unsigned short>(d->Kind | HasBorderX);
  }
  if (attributes.Has(k.bordery))
  {
    d->BorderY = item.GetAttribute().GetInt16();
    d->Kind = static_cast<unsigned short>(d->Kind | HasBorderY);
  }
  // No flag is needed here: Space takes the larger of this and the style's metric, so a smaller
  // value has no effect.
  if (attributes.Has(k.spacebetweentextandbitmap))
    d->Space = item.GetAttribute().GetInt32();
}
