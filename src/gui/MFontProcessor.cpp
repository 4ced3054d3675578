/*
 * Turns font bytes into rendered glyphs through FreeType and keeps the processors that fonts
 * share. GetFontProcessor returns a matching listed processor or builds one: the path form of Load
 * opens a stream, the stream form copies it into m_file, the byte form opens the face, then
 * SynthesizeStyles and SetSize prepare it for listing. Transform and size must be settled before
 * the first GetCharacter, since kept glyphs are not rendered again. The face reads m_file while
 * open, so it is closed before those bytes change. FontProcessorLock guards the shared list,
 * m_lock the rendering and the glyph map.
 */
#include "gui/MFontProcessor.h"

#include "data/streams/MFileStream.h"
#include "kernel/system/MException.h"
#include "kernel/threads/MSynchronizer.h"
#include "runtime/MGlobals.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

namespace
{
  [[noreturn]] void ThrowSize()
  {
    throw MException(MString(), "Unable to accept required font size.", 0);
  }

  /// A size whose 64-fold is an int (and finite).
  bool SizeFits(double size) noexcept
  {
    // ApplySize multiplies by 64 for FreeType's 26.6 format, so sizes from about 33.5 million up
    // are refused here, as are NaN and infinity, before any cast to an integer.
    return std::isfinite(size) && std::fabs(size * 64.0) < static_cast<double>(INT_MAX);
  }

  bool SizesMatch(double a, double b) noexcept { return std::fabs(a - b) < 1e-4; }
}

MFontProcessor::MFontProcessor() = default;

MFontProcessor::~MFontProcessor()
{
  // Runs before the members are destroyed, so m_file still holds the bytes when FreeType lets go
  // of the face. The FreeType library must still be running at this point.
  CloseFace();
}

void MFontProcessor::CloseFace() noexcept
{
  if (m_face)
  {
    FT_Done_Face(m_face);
    m_face = nullptr;
  }
}

void MFontProcessor::Load(unsigned char const* data, int size)
{
  if (!MFont::Library)
    throw MException(MString(), "Could not initialize the font engine.", 257);
  CloseFace();
  // Glyphs and measures belong to the old face; after a failed load they must not be taken for
  // those of a new one.
  ClearGlyphs();
  m_ascent = 0;
  m_descent = 0;
  m_lineHeight = 0;
  FT_Face face = nullptr;
  FT_Error const error = FT_New_Memory_Face(MFont::Library, data, std::max(0, size), 0, &face);
  if (error != 0)
  {
    MString message("Invalid file contents. ");
    message << (error == FT_Err_Unknown_File_Format ? "Unknown font file format." : "Invalid font file format.");
    throw MException(MString(), message, 256);
  }
  // Stored before SetFace, which can throw, so that the handler below finds the face and closes
  // it.
  m_face = face;
  try
  {
    SetFace(face);
  }
  catch (...)
  {
    CloseFace();
    throw;
  }
}

void MFontProcessor::Load(MStream& stream)
{
  try
  {
    // The face reads the old bytes until it is closed.
    CloseFace();
    m_file.Clear();
    // One byte more than the limit tells an oversized (or endless) stream without reading all of it.
    stream.CopyTo(m_file, static_cast<long long>(m_dataLimit) + 1);
    if (m_file.GetSize() > m_dataLimit)
      throw MException(MString(), "Invalid file contents. Invalid font file format.", 256);
    // The check above keeps the size within m_dataLimit, an int, so the cast loses nothing.
    Load(m_file.GetData(), static_cast<int>(m_file.GetSize()));
  }
  catch (...)
  {
    CloseFace();
    m_file.Clear();
    throw;
  }
}

void MFontProcessor::Load(MStringT<60> const& path)
{
  MFileStream file(path, MSet<unsigned char>{MFileStream::ModeRead});
  Load(file);
  SetPath(path);
}

bool MFontProcessor::ApplySize(double verticalSize, double horizontalSize)
{
  FT_Error error;
  if (verticalSize < 0 || horizontalSize < 0)
  {
    // A vertical size of -16 with horizontal 0 asks for 16 by 16 pixels.
    auto const height = static_cast<FT_UInt>(-verticalSize);
    auto const width = horizontalSize == 0 ? height : static_cast<FT_UInt>(-horizontalSize);
    error = FT_Set_Pixel_Sizes(m_face, width, height);
  }
  else
  {
    // A size of 12 becomes 768 in 26.6 format; the resolution arguments of 0 make FreeType assume
    // 72 dpi, where one point is one pixel.
    auto const height = static_cast<FT_F26Dot6>(verticalSize * 64.0);
    auto const width = horizontalSize == 0 ? height : static_cast<FT_F26Dot6>(horizontalSize * 64.0);
    error = FT_Set_Char_Size(m_face, width, height, 0, 0);
  }
  if (error != 0)
    return false;
  FT_Size_Metrics const& metrics = m_face->size->metrics;
  // FreeType's descender is negative below the baseline, hence the sign change. With ascender 704,
  // descender -192 and height 832 this gives ascent 11, descent 3 and line height max(14, 13) =
  // 14, so ascent and descent fit into a line.
  int const ascent = static_cast<int>(metrics.ascender / 64);
  int const descent = static_cast<int>(-metrics.descender / 64);
  int const lineHeight = std::max(ascent + descent, static_cast<int>(metrics.height / 64));
  if (lineHeight <= 0)
    return false;
  // Written only once the size is accepted, so a refused attempt leaves the previous measures.
  m_ascent = ascent;
  m_descent = descent;
  m_lineHeight = lineHeight;
  return true;
}

void MFontProcessor::SetSize(double verticalSize, double horizontalSize)
{
  if (!SizeFits(verticalSize) || !SizeFits(horizontalSize) || !m_face)
    ThrowSize();
  // Only the vertical size shrinks: 12 is tried, then about 10.8, then 9.72. A horizontal size of
  // 0 follows it down, any other stays as given. The magnitude is compared because pixel sizes are
  // negative.
  while (!ApplySize(verticalSize, horizontalSize))
  {
    verticalSize *= static_cast<double>(0.9f);
    if (std::fabs(verticalSize) <= 1.0)
      ThrowSize();
  }
  m_verticalSize = verticalSize;
  m_horizontalSize = horizontalSize;
}

void MFontProcessor::SetTransform(long xx, long xy, long yx, long yy) noexcept
{
  if (!m_face)
    return;
  // FreeType applies the matrix to glyphs loaded from now on, advances included; records already
  // rendered keep their old shape.
  FT_Matrix matrix{xx, xy, yx, yy};
  FT_Set_Transform(m_face, &matrix, nullptr);
}

void MFontProcessor::SynthesizeStyles(bool italic, bool bold) noexcept
{
  if (italic && !IsItalic())
  {
    // Setting a transform replaces the one before, so shear and stretch must go into a single
    // matrix. With xy = 0x4000 a point 8 pixels above the baseline moves 2 to the right; with xx =
    // 0x14000 a width of 8 becomes 10.
    bool const addBold = bold && !IsBold();
    SetTransform(addBold ? 0x14000 : 0x10000, 0x4000, 0, 0x10000);
    SetStyles(true, IsBold() || addBold);
  }
  else if (bold && !IsBold())
  {
    SetTransform(0x14000, 0, 0, 0x10000);
    SetStyles(IsItalic(), true);
  }
}

void MFontProcessor::ClearGlyphs() noexcept
{
  for (MFontCharacter& record : m_table)
    record = MFontCharacter();
  m_glyphs.Clear(false);
}

void MFontProcessor::GrabCharacter(MChar code, MFontCharacter& record)
{
  // Set even if nothing can be rendered, so a missing glyph is remembered as an empty record with
  // no advance instead of being looked up again.
  record.Loaded = true;
  record.GlyphIndex = m_face ? FT_Get_Char_Index(m_face, static_cast<unsigned short>(code)) : 0;
  if (record.GlyphIndex == 0 || FT_Load_Glyph(m_face, record.GlyphIndex, 0x24) != 0)
    return;
  FT_GlyphSlot const glyph = m_face->glyph;
  FT_Bitmap const& bitmap = glyph->bitmap;
  if (bitmap.width > 0 && bitmap.rows > 0 && bitmap.buffer)
  {
    // The glyph slot's bitmap is overwritten by the next glyph loaded from this face, so the
    // pixels are copied.
    auto mask = std::make_unique<MAlphaMask>();
    int const width = static_cast<int>(bitmap.width);
    int const rows = static_cast<int>(bitmap.rows);
    mask->Create(MVector2DT<int>(width, rows));
    // The pitch may exceed the width, and is negative for bitmaps stored bottom-up: the top row then is the last.
    int const pitch = bitmap.pitch;
    // With pitch -16 and 10 rows the top row starts at buffer + 144, and each step of the loop
    // goes back 16 bytes until it ends at buffer.
    unsigned char const* top =
      pitch >= 0 ? bitmap.buffer : bitmap.buffer + static_cast<long long>(-pitch) * (rows - 1);
    for (int y = 0; y < rows; ++y)
      std::memcpy(mask->GetBytes() + static_cast<long long>(y) * width, top + static_cast<long long>(y) * pitch,
                  static_cast<std::size_t>(width));
    record.Mask = std::move(mask);
  }
  else
    record.Mask.reset();
  record.Advance = static_cast<std::int32_t>(glyph->advance.x);
  record.VerticalAdvance = static_cast<std::int32_t>(glyph->advance.y / 64);
  record.Left = glyph->bitmap_left;
  record.Top = glyph->bitmap_top;
}

MFontCharacter const& MFontProcessor::GetCharacter(MChar code)
{
  unsigned short const value = code;
  if (value < 256)
  {
    // A record of the direct table is filled once, then published by its flag: a warm lookup takes no lock.
    MFontCharacter& record = m_table[value];
    std::atomic_ref<bool> const loaded(record.Loaded);
    if (loaded.load(std::memory_order_acquire))
      return record;
    MLockerT<1> lock(m_lock);
    // Another thread may have rendered the code while this one waited for the lock.
    if (!loaded.load(std::memory_order_relaxed))
    {
      // GrabCharacter sets Loaded first, which in the table's own record would let readers without
      // the lock see unfinished fields. A local record takes the result, and the release store
      // publishes the finished copy.
      MFontCharacter fresh;
      GrabCharacter(code, fresh);
      record.GlyphIndex = fresh.GlyphIndex;
      record.Advance = fresh.Advance;
      record.VerticalAdvance = fresh.VerticalAdvance;
      record.Left = fresh.Left;
      record.Top = fresh.Top;
      record.Mask = std::move(fresh.Mask);
      loaded.store(true, std::memory_order_release);
    }
    return record;
  }
  // Lookups need the lock here as well, because another thread may be adding to the map.
  MLockerT<1> lock(m_lock);
  if (MFontCharacter* found = m_glyphs.Get(code))
    return *found;
  auto record = std::make_unique<MFontCharacter>();
  GrabCharacter(code, *record);
  MFontCharacter* stored = record.get();
  // The map's item owns the record from its making on.
  m_glyphs.Add(code, record.release());
  return *stored;
}

MFontProcessor* MFontProcessor::GetFontProcessor(MFontDescriptor const& descriptor, double verticalSize,
                                                 double horizontalSize)
{
  // Held through search, load and listing, so two callers cannot build the same processor twice.
  // AddShared takes it again on this thread, so the lock has to be re-entrant.
  MLockerT<1> lock(MGlobalsInstance.FontProcessorLock);
  for (int i = 0; i < MGlobalsInstance.FontProcessors.GetCount(); ++i)
  {
    MFontProcessor* listed = MGlobalsInstance.FontProcessors[i];
    // The path takes no part in the match. SynthesizeStyles has set the flags of added styles, so
    // a plain face listed as bold is found by the next bold request.
    if (listed->GetFace() && listed->GetFaceName() == descriptor.GetFaceName() &&
        listed->IsItalic() == descriptor.IsItalic() && listed->IsBold() == descriptor.IsBold() &&
        SizesMatch(listed->m_verticalSize, verticalSize) && SizesMatch(listed->m_horizontalSize, horizontalSize))
    {
      listed->AddReference();
      return listed;
    }
  }
  // If loading or sizing throws, the unique_ptr deletes the processor and nothing has been listed.
  auto processor = std::make_unique<MFontProcessor>();
  processor->Load(descriptor.GetPath());
  processor->SynthesizeStyles(descriptor.IsItalic(), descriptor.IsBold());
  processor->SetSize(verticalSize, horizontalSize);
  processor->m_references.store(1, std::memory_order_relaxed);
  processor->m_registered = true;
  MFontProcessor* result = processor.release();
  AddShared(result);
  return result;
}

void MFontProcessor::Release() noexcept
{
  // An unlisted processor (made outside the shared list) is shared by copied fonts too: it goes with its last
  // reference, not at the first release.
  if (!m_registered)
  {
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) <= 1)
      delete this;
    return;
  }
  // Taken before the count drops; otherwise GetFontProcessor could hand out the processor between
  // its last release and its removal. The lock is global, so it outlives the deletion below.
  MLockerT<1> lock(MGlobalsInstance.FontProcessorLock);
  if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
  {
    if (MGlobalsInstance.FontProcessors.Remove(this))
      delete this;
  }
}

void MFontProcessor::AddShared(MFontProcessor* processor)
{
  MLockerT<1> lock(MGlobalsInstance.FontProcessorLock);
  MGlobalsInstance.FontProcessors.Add(processor, [](MFontProcessor* doomed) noexcept { delete doomed; });
}

int MFontProcessor::GetSharedCount()
{
  MLockerT<1> lock(MGlobalsInstance.FontProcessorLock);
  return MGlobalsInstance.FontProcessors.GetCount();
}

void MFontProcessor::DeleteShared() noexcept
{
  MLockerT<1> lock(MGlobalsInstance.FontProcessorLock);
  MGlobalsInstance.FontProcessors.DeleteAll();
}
