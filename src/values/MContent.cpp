/*
 * Implements a copy-on-write value: copies of a content point to one counted record, and a setter
 * first makes sure that it holds the record alone. Copying raises the count, Release lowers it and
 * frees the record with the last owner. Setters reach the record through MakeUnique, which leaves
 * an empty content empty, or through MakePrivate, which gives it a record. Getters never create
 * one and answer for an empty content with fixed values. The Kind bits tell which parts are set.
 */
#include "values/MContent.h"
#include "values/MContentData.h"

// A new record must start with a count of 1, held by this content, since Release frees it on the
// drop from 1.
MContent::MContent(MStringT<60> const& text, MSet<char> options) : m_data(new Data)
{
  m_data->Text = text;
  m_data->Options = options;
  m_data->Kind = HasText;
}

MContent::MContent(MStdIcon::Enum icon, MSet<unsigned char> imageFlags) : m_data(new Data)
{
  m_data->Kind = HasImage;
  m_data->ImageKind = ImageIcon;
  m_data->Icon = icon;
  m_data->ImageFlags = imageFlags;
}

MContent::MContent(MStringT<60> const& text, MStdIcon::Enum icon, int side) : m_data(new Data)
{
  m_data->Text = text;
  m_data->Kind = HasText | HasImage;
  m_data->ImageKind = ImageIcon;
  m_data->Icon = icon;
  m_data->TextSide = side;
}

MContent::MContent(MContent const& other) noexcept : m_data(other.m_data)
{
  // Relaxed is enough: the source holds a reference throughout, so the record cannot vanish
  // meanwhile.
  if (m_data)
    m_data->References.fetch_add(1, std::memory_order_relaxed);
}

MContent::MContent(MContent&& other) noexcept : m_data(other.m_data)
{
  other.m_data = nullptr;
}

MContent& MContent::operator=(MContent const& other) noexcept
{
  // Taken before the release: other may be this object.
  Data* data = other.m_data;
  // Assigning a content to itself takes a count of 1 to 2 and back to 1, so the record survives.
  if (data)
    data->References.fetch_add(1, std::memory_order_relaxed);
  Release();
  m_data = data;
  return *this;
}

MContent& MContent::operator=(MContent&& other) noexcept
{
  // Without this test a self-move would release the record and leave the content empty.
  if (this != &other)
  {
    Release();
    m_data = other.m_data;
    other.m_data = nullptr;
  }
  return *this;
}

MContent::~MContent()
{
  Release();
}

void MContent::Release() noexcept
{
  // acq_rel: the last owner must see every other owner's reads finished before it frees the record.
  if (m_data && m_data->References.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete m_data;
  m_data = nullptr;
}

MStringT<60> MContent::GetText() const
{
  return m_data ? m_data->Text : MStringT<60>();
}

MSet<char> MContent::GetOptions() const noexcept
{
  return m_data ? m_data->Options : MSet<char>();
}

int MContent::GetReferenceCount() const noexcept
{
  return m_data ? m_data->References.load(std::memory_order_relaxed) : 0;
}

unsigned char MContent::GetDataFlags() const noexcept
{
  return m_data ? m_data->DataFlags : 0;
}

unsigned char MContent::GetGreyedState() const noexcept
{
  return m_data ? m_data->GreyedState : 0;
}

// A count of 1 allows writing in place, as no other content can reach the record. The copy is made
// before the release, so a failed allocation leaves the content as it was; if the other owners let
// go in between, Release frees the old record.
void MContent::MakeUnique()
{
  // Records never change once shared: a writer takes its own copy.
  if (!m_data || m_data->References.load(std::memory_order_acquire) == 1)
    return;
  Data* copy = new Data(*m_data);
  Release();
  m_data = copy;
}

void MContent::MakePrivate()
{
  if (!m_data)
    m_data = new Data;
  else
    MakeUnique();
}

// An empty content stays empty and the flags are dropped, unlike in the setters that use
// MakePrivate.
void MContent::SetDataFlags(unsigned char flags)
{
  MakeUnique();
  if (m_data)
    m_data->DataFlags = flags;
}

void MContent::SetGreyedState(unsigned char state)
{
  MakeUnique();
  if (m_data)
    m_data->GreyedState = state;
}

void MContent::SetSTML(std::shared_ptr<MSTML const> document)
{
  MakeUnique();
  if (m_data)
  {
    // Tested before the move below, which empties the pointer. The other Kind bits stay, so a text
    // remains stored beside the document.
    if (document)
      m_data->Kind = static_cast<unsigned short>(m_data->Kind | HasSTMLFlag);
    else
      m_data->Kind = static_cast<unsigned short>(m_data->Kind & ~HasSTMLFlag);
    m_data->STML = std::move(document);
  }
}

// The pointer is borrowed: it is valid only while some owner still holds the document.
MSTML const* MContent::GetSTML() const noexcept
{
  return m_data ? m_data->STML.get() : nullptr;
}

unsigned short MContent::GetKind() const noexcept
{
  return m_data ? m_data->Kind : 0;
}

void MContent::SetTextValue(MStringT<60> const& text)
{
  MakePrivate();
  m_data->Text = text;
  m_data->Kind = static_cast<unsigned short>(m_data->Kind | HasText);
}

// Leaves the text bit alone: options set on an empty content do not make it count as holding a
// text.
void MContent::SetTextFlags(MSet<char> flags)
{
  MakePrivate();
  m_data->Options = flags;
}

// Each image setter replaces the image kind, so the last one called decides what is shown; fields
// of an earlier kind stay in the record unused.
void MContent::SetIcon(MStdIcon::Enum icon)
{
  MakePrivate();
  m_data->ImageKind = ImageIcon;
  m_data->Icon = icon;
  m_data->Kind = static_cast<unsigned short>(m_data->Kind | HasImage);
}

void MContent::SetStdBitmap(MStdBitmap::Enum bitmap)
{
  MakePrivate();
  m_data->ImageKind = ImageStdBitmap;
  m_data->StdBitmap = bitmap;
  m_data->Kind = static_cast<unsigned short>(m_data->Kind | HasImage);
}

void MContent::SetBitmap(MBitmap& bitmap)
{
  MakePrivate();
  m_data->ImageKind = ImageBitmap;
  // Bitmap and mask share this one pointer, and ImageKind tells them apart, so both must be set
  // together.
  m_data->Image = &bitmap;
  m_data->Kind = static_cast<unsigned short>(m_data->Kind | HasImage);
}

void MContent::SetMask(MAlphaMask& mask, MStdColor::Enum tint)
{
  MakePrivate();
  m_data->ImageKind = ImageMask;
  m_data->Image = &mask;
  m_data->ImageTint = tint;
  m_data->Kind = static_cast<unsigned short>(m_data->Kind | HasImage);
}

void MContent::SetImageFlags(MSet<unsigned char> flags)
{
  MakePrivate();
  m_data->ImageFlags = flags;
}

void MContent::SetTextAlpha(unsigned char alpha)
{
  MakePrivate();
  m_data->TextAlpha = alpha;
}

void MContent::SetImageAlpha(unsigned char alpha)
{
  MakePrivate();
  m_data->ImageAlpha = alpha;
}

void MContent::SetTextColor(int color)
{
  MakePrivate();
  m_data->TextColor = color;
}

void MContent::SetImageTint(int color)
{
  MakePrivate();
  m_data->ImageTint = color;
}

void MContent::SetExplicitColor(std::uint32_t word)
{
  MakePrivate();
  m_data->ExplicitColor = word;
}

void MContent::SetFont(int font)
{
  MakePrivate();
  m_data->Font = font;
}

void MContent::SetTextSide(int side)
{
  MakePrivate();
  m_data->TextSide = side;
}

void MContent::SetSpace(int space)
{
  MakePrivate();
  m_data->Space = space;
}

// Sets both bits even for 0, so a zero border counts as explicit. Values must fit a short, -32768
// to 32767.
void MContent::SetBorderSize(int x, int y)
{
  MakePrivate();
  m_data->BorderX = static_cast<short>(x);
  m_data->BorderY = static_cast<short>(y);
  m_data->Kind = static_cast<unsigned short>(m_data->Kind | HasBorderX | HasBorderY);
}

void MContent::SetAlignment(unsigned char alignment)
{
  MakePrivate();
  m_data->Alignment = alignment;
}

// For an empty content the getters below report opaque, the control's own font (-1), side 1 and
// left-top alignment.
unsigned char MContent::GetTextAlpha() const noexcept { return m_data ? m_data->TextAlpha : 255; }
unsigned char MContent::GetImageAlpha() const noexcept { return m_data ? m_data->ImageAlpha : 255; }
int MContent::GetTextColor() const noexcept { return m_data ? m_data->TextColor : 0; }
int MContent::GetImageTint() const noexcept { return m_data ? m_data->ImageTint : 1; }
std::uint32_t MContent::GetExplicitColor() const noexcept { return m_data ? m_data->ExplicitColor : 0xFFFFFFFFu; }
int MContent::GetFont() const noexcept { return m_data ? m_data->Font : -1; }
MSet<unsigned char> MContent::GetImageFlags() const noexcept
{
  return m_data ? m_data->ImageFlags : MSet<unsigned char>();
}
int MContent::GetImageKind() const noexcept { return m_data ? m_data->ImageKind : 0; }
int MContent::GetTextSide() const noexcept { return m_data ? m_data->TextSide : 1; }
int MContent::GetSpace() const noexcept { return m_data ? m_data->Space : 0; }
unsigned char MContent::GetAlignment() const noexcept { return m_data ? m_data->Alignment : AlignLeftTop; }
int MContent::GetBorderX() const noexcept { return m_data ? m_data->BorderX : 0; }
int MContent::GetBorderY() const noexcept { return m_data ? m_data->BorderY : 0; }

void MContent::ProcessText(MStringT<60>& text)
{
  // In "a # b" the match is at 1; deleting two characters from 2 leaves "a b". The search goes on
  // behind the blank that was kept.
  for (int at = text.SearchCST(" # "); at >= 0; at = text.SearchCST(" # ", at + 1))
    text.Delete(at + 1, 2);
}
