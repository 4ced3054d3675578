#pragma once

// MContent: what a control or a menu entry shows, a text with a set of content options. Copies share one
// reference-counted record, so handing a content around (a value's text into a menu entry) copies no text.
//
// Threads: a content object is used by one thread at a time; copies on different threads may share the record,
// whose count is atomic and which is never changed after it is made.

#include "kernel/containers/MSet.h"
#include "kernel/strings/MString.h"
#include "values/MEnumerations.h"

#include <cstdint>

#include <memory>

class MSTML;
// GUI types of the measuring and painting members, which vh_gui defines.
class MDrawer;
class MContentStyle;
class MXmlItem;
class MBitmap;
class MAlphaMask;
class MBaseBitmap;
template<class T>
class MRectT;
template<class T>
class MVector2DT;

class MContent
{
public:
  /// The option set with which plain texts become contents throughout the GUI: members 3 and 4 (bits 24).
  static constexpr MSet<char> TextOptions() noexcept { return MSet<char>{3, 4}; }

  /// An empty content: no text, no options. Allocates nothing.
  MContent() noexcept = default;
  /// A content showing `text` with the given options. Allocates the shared record. [any thread]
  MContent(MStringT<60> const& text, MSet<char> options);
  MContent(MContent const& other) noexcept;
  MContent(MContent&& other) noexcept;
  MContent& operator=(MContent const& other) noexcept;
  MContent& operator=(MContent&& other) noexcept;
  ~MContent();

  /// The text shown (empty for an empty content).
  MStringT<60> GetText() const;
  /// The content options (empty for an empty content).
  MSet<char> GetOptions() const noexcept;
  /// True when the content has no record (made by the default constructor).
  bool IsEmpty() const noexcept { return m_data == nullptr; }
  /// Number of contents sharing the record (0 for an empty content); for tests.
  int GetReferenceCount() const noexcept;

  /// The record's own flags and its greyed state (2: drawn greyed, as a bypassed plug-in's list entry); 0 for an
  /// empty content.
  unsigned char GetDataFlags() const noexcept;
  unsigned char GetGreyedState() const noexcept;
  /// Change this content only: a record shared with other contents is copied first. Nothing for an empty content.
  /// [allocates when shared]
  void SetDataFlags(unsigned char flags);
  void SetGreyedState(unsigned char state);
  /// Makes the content show a styled-text document (the GUI's mark-up; the pointer carries its deleter, so this
  /// layer never names the type). Copies share the document, which is not changed after it is set. Nothing for an
  /// empty content. [allocates when shared]
  void SetSTML(std::shared_ptr<MSTML const> document);
  /// The styled-text document, or null for a plain content.
  MSTML const* GetSTML() const noexcept;

  // ---- What is shown and how: text, image, colours, placement --------------------------------------------------
  // Setters below make the record private first (a new default record for an empty content).

  /// What the content holds (bits): 1 a text, 2 an image, 8 a styled-text document, 0x20 and 0x40 explicit
  /// horizontal and vertical borders.
  enum Kind : unsigned short
  {
    HasText = 1,
    HasImage = 2,
    HasSTMLFlag = 8,
    HasBorderX = 0x20,
    HasBorderY = 0x40
  };
  /// Image kinds: a bitmap, an alpha mask tinted with a colour, a standard icon, a standard bitmap of the style.
  enum ImageKind : int
  {
    ImageBitmap = 0,
    ImageMask = 1,
    ImageIcon = 2,
    ImageStdBitmap = 3
  };
  /// The alignment of the whole content in its rectangle (bits 1 left, 2 right, 4 top, 8 bottom; neither of a
  /// direction centres it): "left,top" (5) paints into the whole rectangle without measuring.
  static constexpr unsigned char AlignLeftTop = 5;

  /// A standard icon with image flags; a text with a standard icon at `side` of it (0 left, 1 right, 2 top, 3
  /// bottom).
  MContent(MStdIcon::Enum icon, MSet<unsigned char> imageFlags);
  MContent(MStringT<60> const& text, MStdIcon::Enum icon, int side);

  unsigned short GetKind() const noexcept;
  /// Replaces the text and sets the text bit; every other setting stays.
  void SetTextValue(MStringT<60> const& text);
  void SetTextFlags(MSet<char> flags);
  void SetIcon(MStdIcon::Enum icon);
  void SetStdBitmap(MStdBitmap::Enum bitmap);
  /// Borrowed images: they must outlive every content that shows them.
  void SetBitmap(MBitmap& bitmap);
  void SetMask(MAlphaMask& mask, MStdColor::Enum tint);
  void SetImageFlags(MSet<unsigned char> flags);
  /// Opacities, 255 opaque.
  void SetTextAlpha(unsigned char alpha);
  void SetImageAlpha(unsigned char alpha);
  /// Standard colours of the text and of the mask tint; -1 takes the explicit colour (an RGBA word, R lowest).
  void SetTextColor(int color);
  void SetImageTint(int color);
  void SetExplicitColor(std::uint32_t word);
  /// A standard font; -1 the font of the control being painted.
  void SetFont(int font);
  void SetTextSide(int side);
  /// The space between text and image; it counts only where it exceeds the style's.
  void SetSpace(int space);
  /// Both borders (16 bits each), which then replace the style's border metrics.
  void SetBorderSize(int x, int y);
  void SetAlignment(unsigned char alignment);

  int GetTextFlagsBits() const noexcept { return GetOptions().GetBits(); }
  unsigned char GetTextAlpha() const noexcept;
  unsigned char GetImageAlpha() const noexcept;
  int GetTextColor() const noexcept;
  int GetImageTint() const noexcept;
  std::uint32_t GetExplicitColor() const noexcept;
  int GetFont() const noexcept;
  MSet<unsigned char> GetImageFlags() const noexcept;
  int GetImageKind() const noexcept;
  int GetTextSide() const noexcept;
  int GetSpace() const noexcept;
  unsigned char GetAlignment() const noexcept;
  /// The stored border sizes (meaningful while their bits are set).
  int GetBorderX() const noexcept;
  int GetBorderY() const noexcept;

  /// Replaces every " # " by one blank (texts of value lists carry it as a separator); applied before measuring
  /// and painting.
  static void ProcessText(MStringT<60>& text);

  // ---- Defined in vh_gui (gui/MContentPaint.cpp) -----------------------------------------------------------------

  /// Reads "stml" (which then wins over "text", "icon" and "bitmap"), "text", "icon", "bitmap", "font",
  /// "alignment", "borderx", "bordery" and "spacebetweentextandbitmap" of a control definition; absent ones change
  /// nothing, unknown keywords give 0. [main thread; allocates]
  void LoadDefinition(MXmlItem& item);
  /// The image as a bitmap: the borrowed one, or the style's icon or standard bitmap; null without image.
  MBaseBitmap* GetBitmap(MContentStyle& style) const;
  /// Natural size, borders included.
  MVector2DT<int> GetSize(MDrawer& drawer, MContentStyle& style) const;
  /// Height needed at `width`; the width actually used through the optional pointer.
  int GetHeight(MDrawer& drawer, MContentStyle& style, int width, int* usedWidth) const;
  /// Smallest width at which the content fits into `height`.
  int GetWidth(MDrawer& drawer, MContentStyle& style, int height) const;
  int GetMinimalWidth(MDrawer& drawer, MContentStyle& style) const;
  int GetMinimalHeight(MDrawer& drawer, MContentStyle& style) const;
  /// Paints into `r` (clipped to it): `alignment` replaces the content's own when given, `alpha` scales every
  /// opacity. [main thread]
  void Paint(MDrawer& drawer, MContentStyle& style, MRectT<int> const& r, unsigned char const* alignment,
             unsigned char alpha) const;

  /// The shared record (values/MContentData.h).
  struct Data;

private:
  friend struct MContentAccess;
  void Release() noexcept;
  /// Makes the record this content's alone.
  void MakeUnique();
  /// As MakeUnique, and makes a default record for an empty content.
  void MakePrivate();

  Data* m_data = nullptr;
};
