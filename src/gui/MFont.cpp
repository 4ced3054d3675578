#include "gui/MFont.h"

#include "gui/MFontProcessor.h"
#include "gui/MRenderingDrawer.h"
#include "gui/bitmaps/MAlphaMask.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "kernel/text/MStringFormatter.h"
#include "runtime/MGlobals.h"
#include "runtime/MModule.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>

FT_LibraryRec_* MFont::Library = nullptr;
int MFont::Initialized = 0;
MList<MFontDescriptor> MFont::SystemFonts;
bool MFont::SystemFontsScanned = false;

namespace
{
  [[maybe_unused]] bool const FontStepsHooked = [] {
    MModuleHooks::SetFontSteps(&MFont::Init, &MFont::Close);
    return true;
  }();

  MString FromFreeType(char const* text)
  {
    return MStringDetail::DecodeUtf8Lenient(text, std::strlen(text));
  }

  MChar Mapped(MFont const& font, MChar c) noexcept
  {
    return font.Capitals && c >= 'a' && c <= 'z' ? MChar(static_cast<unsigned short>(c - 32)) : c;
  }
}

MFontDescriptor::~MFontDescriptor() = default;

void MFontDescriptor::SetFace(FT_FaceRec_* face)
{
  if (!face || !face->family_name || !*face->family_name)
    throw MException(MString(), "Invalid font family name.", 0);
  MString name = FromFreeType(face->family_name);
  if (face->style_name)
  {
    MString const style = FromFreeType(face->style_name);
    if (!(style == "regular") && !(style == "italic") && !(style == "bold"))
      name << " " << style;
  }
  m_face = name;
  m_italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  m_bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
}

int MFontDescriptor::CompareForList(MFontDescriptor const& a, MFontDescriptor const& b) noexcept
{
  if (int const byName = a.m_face.Compare(b.m_face))
    return byName;
  if (a.m_italic != b.m_italic)
    return a.m_italic ? 1 : -1;
  if (a.m_bold != b.m_bold)
    return a.m_bold ? 1 : -1;
  return 0;
}

void MFont::Init()
{
  ++Initialized;
  if (Library)
    return;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0)
    throw MException("", "Could not initialize the font engine.", 257);
  Library = library;
}

void MFont::Close()
{
  if (Initialized <= 0)
    return;
  if (--Initialized > 0)
    return;
  SystemFonts.Clear();
  SystemFontsScanned = false;
  // At exit the globals may already be gone.
  if (MGlobals::IsAlive())
    MFontProcessor::DeleteShared();
  if (Library)
  {
    FT_Done_FreeType(Library);
    Library = nullptr;
  }
}

void MFont::GetSystemFontDescriptor(MStringT<60> const& name, char bold, char italic, char substitute,
                                    MFontDescriptor& descriptor)
{
  ScanSystemFonts();
  MFontDescriptor const* first = nullptr;
  MFontDescriptor const* styled = nullptr;
  for (int i = 0; i < SystemFonts.GetCount() && !styled; ++i)
  {
    MFontDescriptor const& entry = *SystemFonts[i];
    if (!(entry.GetFaceName() == name))
      continue;
    if (!first)
      first = &entry;
    if (entry.IsBold() == (bold != 0) && entry.IsItalic() == (italic != 0))
      styled = &entry;
  }
  if (!first)
    throw MException(MString(), MStringFormatter("Font {0} was not found in the system.").arg(name), 0);
  if (!styled && !substitute)
    throw MException(MString(), MStringFormatter("Font {0} was not found in the system with correct styles.").arg(name),
                     0);
  MFontDescriptor const& chosen = styled ? *styled : *first;
  descriptor.SetPath(chosen.GetPath());
  descriptor.SetFaceName(chosen.GetFaceName());
  descriptor.SetStyles(chosen.IsItalic(), chosen.IsBold());
}

MFont::MFont(MFont const& other)
  : LetterSpacing(other.LetterSpacing), VerticalOffset(other.VerticalOffset),
    ExtraLineSpacing(other.ExtraLineSpacing), Capitals(other.Capitals), m_processor(other.m_processor),
    m_style(other.m_style), m_fromFile(other.m_fromFile)
{
  if (m_processor)
    m_processor->AddReference();
}

MFont& MFont::operator=(MFont const& other)
{
  if (this == &other)
    return *this;
  if (other.m_processor)
    other.m_processor->AddReference();
  Clear();
  m_processor = other.m_processor;
  m_style = other.m_style;
  m_fromFile = other.m_fromFile;
  LetterSpacing = other.LetterSpacing;
  VerticalOffset = other.VerticalOffset;
  ExtraLineSpacing = other.ExtraLineSpacing;
  Capitals = other.Capitals;
  return *this;
}

MFont::~MFont()
{
  Clear();
}

void MFont::Clear() noexcept
{
  MFontProcessor* processor = m_processor;
  m_processor = nullptr;
  if (!processor)
    return;
  try
  {
    processor->Release();
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MFont::Clear");
  }
}

void MFont::SetProcessor(MFontProcessor* processor) noexcept
{
  Clear();
  m_processor = processor;
}

void MFont::LoadFile(MStream& stream, char bold, char italic, double height, double width)
{
  Clear();
  m_style = MFontStyle();
  m_style.Bold = bold != 0;
  m_style.Italic = italic != 0;
  m_style.VerticalSize = height;
  m_style.HorizontalSize = width;
  m_fromFile = true;
  m_processor = new MFontProcessor();
  m_processor->Load(stream);
  m_processor->SynthesizeStyles(italic != 0, bold != 0);
  m_processor->SetSize(height, width);
}

void MFont::Load(MFontStyle const& style)
{
  if (m_processor && !m_fromFile && m_style.Bold == style.Bold && m_style.Italic == style.Italic &&
      m_style.Name == style.Name && m_style.SubstituteStyle == style.SubstituteStyle &&
      std::fabs(m_style.VerticalSize - style.VerticalSize) < 1e-10 &&
      std::fabs(m_style.HorizontalSize - style.HorizontalSize) < 1e-10)
    return;
  m_style = style;
  MFontDescriptor descriptor;
  GetSystemFontDescriptor(style.Name, style.Bold, style.Italic, style.SubstituteStyle, descriptor);
  // The wanted styles, so the processor synthesises what the face lacks.
  descriptor.SetStyles(style.Italic, style.Bold);
  Load(descriptor, style.VerticalSize, style.HorizontalSize);
}

void MFont::Load(MFontDescriptor const& descriptor, double verticalSize, double horizontalSize)
{
  Clear();
  m_fromFile = false;
  m_processor = MFontProcessor::GetFontProcessor(descriptor, verticalSize, horizontalSize);
}

int MFont::GetCharacterAdvance(MChar c) const
{
  if (!m_processor)
    return 0;
  return (m_processor->GetCharacter(Mapped(*this, c)).Advance + LetterSpacing) / 64;
}

int MFont::GetTextWidth(MStringT<60> const& text) const
{
  int width = 0;
  for (int i = 0; i < text.GetLength(); ++i)
    width += GetCharacterAdvance(text.GetCharacter(i));
  return width;
}

MVector2DT<int> MFont::GetTextSize(MStringT<60> const& text)
{
  MRenderingStringSource source(text, *this);
  MRenderingDrawer drawer(MRectT<int>(0, 0, 2147483645, 2147483645), source, MSet<char>{});
  return MVector2DT<int>(drawer.GetWidestLine(), drawer.GetTotalHeight());
}

int MFont::GetTextLengthToFit(MStringT<60> const& text, int width, int* usedWidth) const
{
  int used = 0;
  int breakAt = 0;
  int breakWidth = 0;
  bool broken = false;
  int i = 0;
  bool stopped = false;
  for (; i < text.GetLength(); ++i)
  {
    MChar const c = text.GetCharacter(i);
    if (c == '\n')
    {
      breakAt = i + 1;
      breakWidth = used;
      broken = true;
      stopped = true;
      break;
    }
    if (c <= 32)
    {
      breakAt = i + 1;
      breakWidth = used;
      broken = true;
      if (c != ' ' && c != '\t')
        continue;
    }
    int const advance = GetCharacterAdvance(c);
    if (used + advance > width)
    {
      stopped = true;
      break;
    }
    used += advance;
  }
  int const count = stopped && broken ? breakAt : i;
  if (usedWidth)
    *usedWidth = stopped && broken ? breakWidth : used;
  return count;
}

int MFont::GetTextLengthToFitNWA(MStringT<60> const& text, int width, int* usedWidth) const
{
  int used = 0;
  int i = 0;
  for (; i < text.GetLength(); ++i)
  {
    MChar const c = text.GetCharacter(i);
    if (c == '\n')
      break;
    if (c < 32 && c != '\t')
      continue;
    int const advance = GetCharacterAdvance(c);
    if (used + advance > width)
      break;
    used += advance;
  }
  if (usedWidth)
    *usedWidth = used;
  return i;
}

void MFont::GetVerticalTextAlphaMask(MStringT<60> const& text, MAlphaMask& mask, char counterClockwise)
{
  MVector2DT<int> const size = GetTextSize(text);
  MAlphaMask flat;
  flat.Create(size);
  flat.Fill(0);
  flat.AlignedTextOut(MRectT<int>(0, 0, size.x - 1, size.y - 1), text, *this, MSet<char>::FromBits(25),
                      MAlphaOp::Add{255});
  if (counterClockwise)
    flat.GetRotatedL(mask);
  else
    flat.GetRotatedR(mask);
}
