#pragma once

// MFontProcessor: renders and keeps the glyphs of one face, style and size, shared (reference counted) by every font
// that asks for the same. Glyphs are rendered by FreeType on first use into 8-bit masks and kept for the processor's
// life: codes 0 to 255 in a direct table, higher codes in the kernel's hash map (32 buckets from the first glyph,
// each sorted by code and searched by halving). The shared list and its lock live in MGlobalsInstance.
//
// Threads: GetCharacter takes the processor's lock for a lookup in the hash map and for every render; a code below
// 256 already rendered is read without it (its record is published by its Loaded flag). Returned records and their
// masks are read without a lock and stay valid while the processor lives. Reference counts are atomic.

#include "data/streams/MMemoryStream.h"
#include "gui/MFont.h"
#include "gui/bitmaps/MAlphaMask.h"
#include "kernel/containers/MHashMap.h"
#include "kernel/threads/MLock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct FT_FaceRec_;
class MStream;

/// One rendered glyph.
struct MFontCharacter
{
  /// Set once the glyph was asked for (also when the face has no glyph for the code); in the direct table written
  /// and read atomically (std::atomic_ref), after the other fields.
  bool Loaded = false;
  /// 0 when the face has no glyph for the code.
  std::uint32_t GlyphIndex = 0;
  /// Horizontal advance in 1/64 pixel.
  std::int32_t Advance = 0;
  /// Vertical advance in whole pixels (0 for horizontal fonts).
  std::int32_t VerticalAdvance = 0;
  /// Pixels from the pen position to the mask's left column, and from the baseline up to its top row.
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  /// The coverage, absent for glyphs without pixels.
  std::unique_ptr<MAlphaMask> Mask;
};

class MFontProcessor : public MFontDescriptor
{
public:
  MFontProcessor();
  ~MFontProcessor() override;
  MFontProcessor(MFontProcessor const&) = delete;
  MFontProcessor& operator=(MFontProcessor const&) = delete;

  /// The shared processor for `descriptor` (face name, italic, bold) at the sizes, with one more reference; made
  /// and listed when none matches (sizes within 1e-4). Styles the face lacks are synthesised with one FreeType
  /// transform: italic shears by 0.25 (0x4000), bold widens by 1.25. Give it back with Release. [GUI thread; takes
  /// the font processor lock; allocates, I/O]
  static MFontProcessor* GetFontProcessor(MFontDescriptor const& descriptor, double verticalSize,
                                          double horizontalSize);
  /// One more reference (for a font copied from another).
  void AddReference() noexcept { m_references.fetch_add(1, std::memory_order_relaxed); }
  /// Drops one reference; the last deletes the processor (and takes it out of the shared list). [takes the font
  /// processor lock for a listed one]
  void Release() noexcept;
  int GetReferenceCount() const noexcept { return m_references.load(std::memory_order_relaxed); }

  /// Opens face 0 from bytes in memory, which must outlive the face; the glyphs of an earlier face are dropped.
  /// FreeType error 2 throws "Invalid file contents. Unknown font file format." (256), others "Invalid file
  /// contents. Invalid font file format." (256), a face without a family name "Invalid font family name." (0); after
  /// any of them the processor has no face.
  void Load(unsigned char const* data, int size);
  /// Reads the file (its path as UTF-8 bytes) or the stream from its position to its end into the processor's
  /// memory, copied once, and opens it. More than INT_MAX bytes are refused while copying ("Invalid file contents.
  /// Invalid font file format.", 256), so an endless stream stops there. On failure the processor has no face and
  /// its memory is empty. The file form records the path on success only; a file that cannot be opened throws the
  /// file stream's error and changes nothing. [I/O; allocates]
  void Load(MStringT<60> const& path);
  void Load(MStream& stream);
  /// Bytes of the font file held (0 without a face).
  long long GetDataSize() const noexcept { return m_file.GetSize(); }
  /// The most bytes a load accepts: INT_MAX (FreeType's count), less for tests of the refusal.
  void SetDataLimit(int bytes) noexcept { m_dataLimit = bytes; }

  /// Sets the size: both zero or positive are a character size in points at 72 dpi (horizontal 0 takes the
  /// vertical), either negative the negated values are pixel sizes. A refused size is retried at 0.9 of the
  /// vertical size; at 1.0 or below, or for a size that is not finite or whose 64-fold leaves the int range, throws
  /// "Unable to accept required font size." (0).
  void SetSize(double verticalSize, double horizontalSize);
  /// Sets the FreeType transform (16.16 fixed point) of synthesised styles.
  void SetTransform(long xx, long xy, long yx, long yy) noexcept;
  /// Synthesises the requested styles the face lacks with one transform, and sets the flags: italic (shear 0.25,
  /// with bold also a 1.25 stretch) when italic is requested from a face that is not italic, else bold (the 1.25
  /// stretch) when bold is requested from a face that is not bold, else nothing.
  void SynthesizeStyles(bool italic, bool bold) noexcept;

  /// The record of a code, rendered on first use. [takes the processor's lock but for a rendered code below 256;
  /// allocates on first use of a code]
  MFontCharacter const& GetCharacter(MChar code);
  /// The glyphs of codes from 256 on, held in the hash map (owned records).
  using GlyphMap = MHashMapBaseT<MHashMapItemT<MStaticListItem<MChar>, MListItem<MFontCharacter>, 0>>;
  GlyphMap const& GetGlyphMap() const noexcept { return m_glyphs; }
  /// Drops every rendered glyph (both tables; their masks freed); the next glyph above 255 makes the 32 buckets
  /// anew. Not locked: as loading, only while no other thread draws with the processor.
  void ClearGlyphs() noexcept;

  int GetAscent() const noexcept { return m_ascent; }
  int GetDescent() const noexcept { return m_descent; }
  int GetLineHeight() const noexcept { return m_lineHeight; }
  double GetVerticalSize() const noexcept { return m_verticalSize; }
  double GetHorizontalSize() const noexcept { return m_horizontalSize; }
  FT_FaceRec_* GetFace() const noexcept { return m_face; }

  /// Puts a processor into the shared cache, which owns it from then on (deleted by MFont::Close or
  /// MGlobals::Destroy). When the cache cannot grow the processor is deleted and std::bad_alloc passes on. [any
  /// thread; takes the font processor lock; allocates]
  static void AddShared(MFontProcessor* processor);
  /// Number of shared processors. [any thread; takes the font processor lock]
  static int GetSharedCount();
  /// Deletes every shared processor, whatever its use, and frees the cache's storage. [any thread; takes the font
  /// processor lock]
  static void DeleteShared() noexcept;

protected:
  /// Renders one glyph into a record: FT_Load_Glyph with flags 0x24 (render 8-bit, force the auto-hinter), the
  /// bitmap copied row by row through its pitch. Virtual so that layout tests can give fixed measures.
  virtual void GrabCharacter(MChar code, MFontCharacter& record);
  /// For processors without a face (tests): sets the measures SetSize would.
  void SetMetrics(int ascent, int descent, int lineHeight) noexcept
  {
    m_ascent = ascent;
    m_descent = descent;
    m_lineHeight = lineHeight;
  }

private:
  bool ApplySize(double verticalSize, double horizontalSize);
  void CloseFace() noexcept;

  /// One reference for its maker (GetFontProcessor, or whoever hands it to MFont::SetProcessor).
  std::atomic<int> m_references{1};
  bool m_registered = false;
  FT_FaceRec_* m_face = nullptr;
  MLock m_lock;
  MMemoryStream m_file;
  int m_dataLimit = 2147483647;
  double m_verticalSize = 0;
  double m_horizontalSize = 0;
  int m_ascent = 0;
  int m_descent = 0;
  int m_lineHeight = 0;
  MFontCharacter m_table[256];
  GlyphMap m_glyphs;
};
