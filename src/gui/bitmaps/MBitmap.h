#pragma once

// MBitmap: the GUI's raster image. It holds width x height MColor pixels row by row from the top (pixel (x, y) is
// element y * width + x), or, when palettised, a palette of 256 colours and one 8-bit index per pixel. Beside the
// pixels: a clip rectangle that drawing honours, a changed flag (the pixels differ from any cached copy), a
// scalable flag and the pixel density, by which a control divides the pixel size to get the size it shows.
//
// Image files: PNG (libpng), JPEG (libjpeg-turbo) and the framework's own MIMG form. Every reader treats its input
// as outside data: a truncated, oversized or broken file raises MException and leaves nothing allocated but what
// the bitmap holds. The size limits are below.
//
// Threads: one bitmap is used by one thread at a time; nothing here belongs on the audio thread (allocates).

#include "audio/types/MColor.h"
#include "gui/MRect.h"
#include "gui/MVector2D.h"
#include "kernel/strings/MString.h"

class MStream;

/// The 256 colours of a palettised bitmap.
struct MPalette
{
  MColor Entries[256];
};

class MBitmap
{
public:
  /// Largest PNG accepted, per side (libpng's user limit); a bigger image fails with "Error loading a PNG file.".
  static constexpr int MaxPNGSide = 1024;
  /// Most bytes libpng may hold for one ancillary chunk while reading (8 MiB).
  static constexpr int MaxPNGChunkBytes = 8 << 20;
  /// Most pixel bytes (width x height x 4) a JPEG or MIMG image may have (256 MiB, 64 Mi pixels): a few bytes of
  /// header could otherwise ask for any amount of memory.
  static constexpr long long MaxImageBytes = 256LL << 20;
  /// Largest MIMG side the format allows.
  static constexpr int MaxMIMGSide = 262144;

  /// An empty bitmap: 0 x 0, clip (0, 0, -1, -1), not palettised, scalable, pixel density 1. Allocates nothing.
  MBitmap() noexcept;
  /// An empty bitmap followed by Create(size).
  explicit MBitmap(MVector2DT<int> size);
  /// An empty bitmap followed by Duplicate(source): the pixels are copied, the flags and density are a new
  /// bitmap's.
  MBitmap(MBitmap const& source);
  /// Clear, then Duplicate(source).
  MBitmap& operator=(MBitmap const& source);
  virtual ~MBitmap();

  /// Makes this (empty) bitmap a copy of the source's size, layout and pixels or palette and indices; the clip
  /// rectangle becomes the whole bitmap and the changed flag is set. [allocates]
  virtual void Duplicate(MBitmap const& source);

  /// Frees the pixels: 0 x 0, clip (0, 0, -1, -1), not palettised. Flags and density stay.
  void Clear() noexcept;

  /// Makes the bitmap width x height opaque white pixels (every byte 0xFF), clip the whole bitmap, changed flag
  /// set. A 32-bit bitmap of this size already keeps its pixels (only the flag is set); a size below 1 in either
  /// direction leaves it empty. Throws std::bad_alloc when the memory cannot be had. [allocates]
  void Create(MVector2DT<int> const& size);
  /// The same with the palettised layout; palette and indices are left for the caller to fill.
  void CreatePalletized(MVector2DT<int> const& size);
  /// The same, copying `palette` into a newly allocated block.
  void CreatePalletized(MVector2DT<int> const& size, MPalette const& palette);

  /// Pixels per row; 0 when empty.
  int GetWidth() const noexcept { return m_width; }
  /// Rows; 0 when empty.
  int GetHeight() const noexcept { return m_height; }
  MVector2DT<int> GetSize() const noexcept { return MVector2DT<int>(m_width, m_height); }
  /// True when the bitmap holds pixel memory (width and height then at least 1).
  bool HasPixels() const noexcept { return m_storage != nullptr; }
  /// True when the storage holds a palette and indices.
  bool IsPalletized() const noexcept { return m_palletized; }

  /// The first pixel of a 32-bit bitmap (null when empty or palettised).
  MColor* GetPixels() noexcept { return m_palletized ? nullptr : static_cast<MColor*>(m_storage); }
  MColor const* GetPixels() const noexcept { return m_palletized ? nullptr : static_cast<MColor*>(m_storage); }
  /// The palette of a palettised bitmap (null otherwise).
  MPalette* GetPalette() noexcept { return m_palletized ? static_cast<MPalette*>(m_storage) : nullptr; }
  MPalette const* GetPalette() const noexcept { return m_palletized ? static_cast<MPalette*>(m_storage) : nullptr; }
  /// The first index byte of a palettised bitmap, rows of `width` bytes (null otherwise).
  unsigned char* GetIndices() noexcept;
  unsigned char const* GetIndices() const noexcept { return const_cast<MBitmap*>(this)->GetIndices(); }
  /// The colour at (x, y), through the palette for a palettised bitmap; the pixel must exist.
  MColor GetPixel(int x, int y) const noexcept;

  /// The clip rectangle: (0, 0, width - 1, height - 1) after every operation that allocates pixels.
  MRectT<int> const& GetClipRect() const noexcept { return m_clip; }
  /// Sets the clip rectangle to `r` limited to the bitmap (may end up empty).
  void SetClipRect(MRectT<int> const& r) noexcept;

  /// The pixels changed since a cached copy was made (set by the whole-bitmap operations and the readers).
  bool IsChanged() const noexcept { return (m_flags & ChangedFlag) != 0; }
  void SetChanged(bool changed) noexcept { m_flags = changed ? m_flags | ChangedFlag : m_flags & ~ChangedFlag; }
  /// Drawn at the standard size converted for the screen (set by the constructors).
  bool IsScalable() const noexcept { return (m_flags & ScalableFlag) != 0; }
  void SetScalable(bool scalable) noexcept
  {
    m_flags = scalable ? m_flags | ScalableFlag : m_flags & ~ScalableFlag;
  }
  /// Image pixels per standard GUI unit, the divisor of the size shown: 1 by default, 2 for images made for
  /// high-density screens (a 32-pixel icon of density 2 is shown 16 units wide).
  unsigned char GetPixelDensity() const noexcept { return m_density; }
  void SetPixelDensity(unsigned char density) noexcept { m_density = density; }

  /// Every pixel (or palette entry) becomes `color`; changed flag set.
  void Fill(MColor color) noexcept;

  // ---- Lines ---------------------------------------------------------------------------------------------------

  /// A one-pixel antialiased segment (Bresenham walk along the major axis, the walk's pixel and its minor-axis
  /// neighbour sharing a coverage of 255, both ends at full coverage), clipped to the clip rectangle; each pixel
  /// goes through the operation's ProcessShapePixel. Nothing on a palettised or empty bitmap. The pen position is
  /// not touched. Instantiated for MCompoundProcessor<MColorOp::AverageOp, MAlphaOp::Max> (gui/bitmaps/MColorOp.h).
  template<class Operation>
  void Line(MVector2DT<int> from, MVector2DT<int> to, Operation operation);

  /// The integer current point polylines continue from; unset (HasPenPosition false) in a new bitmap.
  MVector2DT<int> GetPenPosition() const noexcept { return m_penPosition; }
  void SetPenPosition(MVector2DT<int> const& position) noexcept
  {
    m_penPosition = position;
    m_penSet = true;
  }
  bool HasPenPosition() const noexcept { return m_penSet; }
  /// Every pixel's (or palette entry's) alpha becomes `alpha`; changed flag set.
  void SetAlpha(unsigned char alpha) noexcept;
  /// R, G, B of every pixel (or palette entry) become 255 minus themselves; changed flag set.
  void Invert() noexcept;
  /// Exchanges R and B of every pixel (or palette entry): BGRA file data into MColor order. The flag is not set.
  void SwapToGetRGBA() noexcept;
  /// A palettised bitmap becomes 32-bit pixels of the colours its indices name; changed flag set. Nothing for a
  /// 32-bit bitmap. [allocates]
  void MakeNonpalletized();

  // ---- Image files -------------------------------------------------------------------------------------------

  /// Reads a PNG. The bitmap is emptied first. Palette and greyscale images become palettised (a palette starts
  /// as opaque white; the file's entries and transparency overwrite the first ones; greyscale entry i is (i, i, i,
  /// 255)), the others 32-bit pixels (RGB opaque). 16-bit channels are scaled to 8 bits. Images above MaxPNGSide
  /// per side, chunks above MaxPNGChunkBytes and every libpng error throw "Error loading a PNG file.";
  /// "Could not initialize libpng." and "Could not initialize libpng info structure." when libpng cannot start.
  /// A failure leaves the bitmap empty or partly read; nothing leaks. [main thread; allocates; reads]
  void LoadPNG(MStream& stream);
  /// LoadPNG from the file at `path`; a file that cannot be opened throws MFileStream's open error.
  void LoadPNG(MStringT<60> const& path);

  /// Decodes a JPEG from the stream's position into opaque 32-bit pixels of the JPEG's size; the old contents
  /// stay until the header has been read. Errors throw "Error loading JPEG file - {0}" with libjpeg's message,
  /// an image above MaxImageBytes the same with "image too large", one of more than 500 scans with "too many
  /// progressive scans". [main thread; allocates; reads]
  void LoadJPG(MStream& stream);
  void LoadJPG(MStringT<60> const& path);

  /// Reads one MIMG image from the stream's position: compressed BGRA pixels (type 0), a JPEG (1), or a JPEG and
  /// a compressed alpha plane, optionally delta-coded per frame of a filmstrip (2). A bad magic, a side outside
  /// 0..262144, more than MaxImageBytes of pixels or (type 2) a JPEG of another size than the header's throw "MIMG
  /// file is corrupt."; another type "Unknown MIMG file type. Please update the software."; data that ends early
  /// the stream read error. [main thread; allocates; reads]
  void LoadMIMG(MStream& stream);
  /// LoadMIMG from the file at `path`, which is closed on every exit.
  void LoadMIMG(MStringT<60> const& path);
  /// LoadMIMG from `size` bytes at `data` (read in place, not copied or owned).
  void LoadMIMG(void const* data, int size);
  /// Reads and checks the 36-byte MIMG header as LoadMIMG does and takes only its width and height, leaving the
  /// stream just after the header. A bitmap holding pixels is emptied first, so its size never disagrees with
  /// its pixel memory; no pixels are allocated.
  void LoadMIMGSize(MStream& stream);
  void LoadMIMGSize(MStringT<60> const& path);

private:
  static constexpr unsigned char ChangedFlag = 1;
  static constexpr unsigned char ScalableFlag = 4;

  void Allocate(MVector2DT<int> const& size, bool palletized);
  void AssignStorage(void* storage, int width, int height, bool palletized) noexcept;

  int m_width = 0;
  int m_height = 0;
  MRectT<int> m_clip;
  unsigned char m_flags = ScalableFlag;
  unsigned char m_density = 1;
  bool m_palletized = false;
  void* m_storage = nullptr; ///< malloc'd: pixels, or the palette followed by the indices
  MVector2DT<int> m_penPosition;
  bool m_penSet = false;
};
