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
#include "data/resources/MResourceLibrary.h"
#include "gui/bitmaps/MBaseBitmap.h"
#include "kernel/strings/MString.h"

class MStream;
class MColorizationSettings;

/// The 256 colours of a palettised bitmap.
struct MPalette
{
  MColor Entries[256];
};

class MBitmap : public MBaseBitmap
{
public:
  /// Largest PNG accepted per side, the MIMG limit; the pixel bytes are capped by MaxImageBytes as well. A bigger
  /// image fails with "Error loading a PNG file.".
  static constexpr int MaxPNGSide = 262144;
  /// Most bytes libpng may hold for one ancillary chunk while reading (8 MiB).
  static constexpr int MaxPNGChunkBytes = 8 << 20;
  /// Most pixel bytes (width x height x 4) any image file may have (256 MiB, 64 Mi pixels): a few bytes of header
  /// could otherwise ask for any amount of memory.
  static constexpr long long MaxImageBytes = 256LL << 20;
  /// Largest MIMG side the format allows.
  static constexpr int MaxMIMGSide = 262144;

  /// An empty bitmap: 0 x 0, clip (0, 0, -1, -1), not palettised, scalable, pixel density 1. Allocates nothing.
  MBitmap() noexcept;
  /// An empty bitmap followed by Create(size).
  explicit MBitmap(MVector2DT<int> size);
  /// An empty bitmap followed by Duplicate(source): the pixels are copied, the flags, density and attachments are
  /// a new bitmap's.
  MBitmap(MBitmap const& source);
  /// Clear, then Duplicate(source).
  MBitmap& operator=(MBitmap const& source);
  ~MBitmap() override;

  /// Makes this (empty) bitmap a copy of the source's size, layout and pixels or palette and indices; the clip
  /// rectangle becomes the whole bitmap and the changed flag is set. [allocates]
  virtual void Duplicate(MBitmap const& source);

  /// Deletes the cached texture and frees the pixels: 0 x 0, clip (0, 0, -1, -1), not palettised. Flags, density
  /// and attachments stay.
  void Clear() noexcept;

  /// Makes the bitmap width x height opaque white pixels (every byte 0xFF), clip the whole bitmap, changed flag
  /// set. A 32-bit bitmap of this size already keeps its pixels (only the flag is set); a size below 1 in either
  /// direction leaves it empty. Throws std::bad_alloc when the memory cannot be had. [allocates]
  void Create(MVector2DT<int> const& size);
  /// The same with the palettised layout; palette and indices are left for the caller to fill.
  void CreatePalletized(MVector2DT<int> const& size);
  /// The same, copying `palette` into a newly allocated block.
  void CreatePalletized(MVector2DT<int> const& size, MPalette const& palette);

  /// True when the bitmap holds pixel memory (width and height then at least 1).
  bool HasPixels() const noexcept { return m_storage != nullptr; }
  /// True when the storage holds a palette and indices.
  bool IsPalletized() const noexcept { return m_palletized; }

  /// The first pixel of a 32-bit bitmap (null when empty or palettised). The writable forms count a write (a plain
  /// member: threads that write one bitmap together take the pointer once, on one thread), after which GetAddAmounts
  /// makes its amounts again; read through a const bitmap where nothing is written.
  MColor* GetPixels() noexcept
  {
    ++m_writes;
    return m_palletized ? nullptr : static_cast<MColor*>(m_storage);
  }
  MColor const* GetPixels() const noexcept { return m_palletized ? nullptr : static_cast<MColor*>(m_storage); }
  /// The palette of a palettised bitmap (null otherwise).
  MPalette* GetPalette() noexcept
  {
    ++m_writes;
    return m_palletized ? static_cast<MPalette*>(m_storage) : nullptr;
  }
  MPalette const* GetPalette() const noexcept { return m_palletized ? static_cast<MPalette*>(m_storage) : nullptr; }
  /// The first index byte of a palettised bitmap, rows of `width` bytes (null otherwise).
  unsigned char* GetIndices() noexcept;
  unsigned char const* GetIndices() const noexcept;

  /// Add's amounts of every pixel at operation alpha `alpha` (MPixel_AddAmounts: 3 bytes a pixel, rows 3 × width
  /// apart) for a bitmap added again and again: null when the pixels were written or another alpha asked for since
  /// the last call (a one-off blit pays nothing), when palettised or empty, or without memory; made on the second call
  /// in a row, used until the next write. Memory: one block of 3 × width × height + 8 bytes, remade in place, freed
  /// when emptied, destroyed or given other storage. A writable GetPixels pointer kept for later writes is fetched
  /// again after a blit from the bitmap (drawers do). One thread at a time, though const. [allocates once]
  unsigned char const* GetAddAmounts(unsigned alpha) const noexcept;
  /// The colour at (x, y), through the palette for a palettised bitmap; the pixel must exist.
  MColor GetPixel(int x, int y) const noexcept;

  /// Every pixel (or palette entry) becomes `color`; changed flag set.
  void Fill(MColor color) noexcept;
  /// Takes over the other bitmap's pixels and size (the other is left empty, its texture released); the clip
  /// becomes the whole bitmap and the changed flag is set. Flags, density and attachments stay with each bitmap.
  void TakeStorage(MBitmap& other) noexcept;

  // ---- Fast copies (32-bit bitmaps; no blending) -----------------------------------------------------------------

  /// Copies the pixels of `source` from `sourcePos` into `dest` of this bitmap, clipped as by ClipBlockTransfer; sets
  /// the changed flag when something was copied. Both must be 32-bit; source and this may be the same bitmap.
  void BitBltFast(MRectT<int> dest, MBitmap const& source, MVector2DT<int> sourcePos) noexcept;
  /// Sets every pixel of `rect` within the clip rectangle to `color` (all four channels); sets the changed flag when
  /// something was filled.
  void FillRectangleFast(MRectT<int> rect, MColor color) noexcept;
  /// Keeps only the part inside `rect` (limited to the bitmap), as a 32-bit bitmap; nothing when `rect` is already
  /// the whole bitmap. The new pixels are made before the old ones are released. [allocates]
  void Crop(MRectT<int> rect);

  // ---- Sampling, scaling and rotation (32-bit bitmaps) -----------------------------------------------------------

  /// The bilinear sample at (x, y) in byte weights and integer blending; positions are clamped into the bitmap.
  /// Transparent black for an empty bitmap.
  MColor GetItemf(float x, float y) const noexcept;
  /// The bicubic (Catmull-Rom) sample at (x, y) in single precision; positions are clamped into the bitmap.
  MColor GetItemfCubic(float x, float y) const noexcept;
  /// This bitmap becomes a half-size copy of `source` (W / 2 x H / 2): 2 x 2 blocks averaged, weighted by alpha
  /// where not all opaque; a palettised source keeps its palette and the top-left index of each block. [allocates]
  void CreateHalfSized(MBitmap const& source);
  /// This bitmap becomes `source` at `size`: a duplicate at the same size, the half-size copy at half, else a
  /// stretched copy sampled by `mode` (0 nearest, 1 bilinear, 2 bicubic; a target wider than the source samples at
  /// least bilinearly). `source` must not be this bitmap. [allocates]
  void CreateSized(MBitmap const& source, MVector2DT<int> const& size, int mode);
  /// Resizes in place as CreateSized does; nothing (not even the changed flag) at the current size. The new pixels
  /// are made before the old ones are released. [allocates]
  void ChangeSize(MVector2DT<int> const& size, int mode);
  /// A quarter turn clockwise: the old bottom-left corner becomes the top-left one. [allocates]
  void RotateRight();

  /// Draws the source edges (left, top)-(right, bottom) (sample positions: the destination's first and last columns
  /// and rows sample the edges) scaled into `dest`, limited to the clip rectangle and cut where the positions leave
  /// the source (MRasterScaledBlit.h). Mode 0 takes the nearest pixel (halves to even), 1 samples with GetItemf, 2
  /// with GetItemfCubic, any other draws nothing; a source narrower or lower than 2 pixels uses mode 0. Each sample
  /// is applied in the operation's source form, weight ((alpha + 1) x op alpha) >> 8. Instantiated for
  /// <MColorOp::CopyOp, MBitmap>; the software drawer's members are the template's other instances.
  template<class Operation, class Source>
  void StretchBlt(MRectT<int> dest, Source const& source, float left, float top, float right, float bottom,
                  Operation op, int mode) noexcept;
  /// Draws the source rectangle turned by `angle` (radians) about its centre into `dest` (limited to the clip
  /// rectangle, the picture placed by the unclipped destination), sampling bilinearly; pixels whose source point
  /// falls outside the source rectangle keep their values (MRasterRotatedBlit.h). Instantiated for
  /// <MColorOp::CopyOp, MBitmap>.
  template<class Operation, class Source>
  void RotatedBlt(MRectT<int> dest, Source const& source, float left, float top, float right, float bottom,
                  float angle, Operation op) noexcept;
  /// A one-pixel vertical line from y1 to y2 at x, clipped. Instantiated for MColorOp::OverlayOp.
  template<class Operation>
  void VLine(int x, int y1, int y2, Operation op) noexcept;

  // ---- Repairs and adjustments (a palettised bitmap is adjusted on its palette) ----------------------------------

  /// Gives fully transparent pixels the colour of their nearest visible neighbours (alpha stays 0), so filtering
  /// does not bleed a stray colour in from the transparent area. 32-bit bitmaps only; the flag is not set.
  /// [allocates a work list]
  void FixZeroAlpha();
  /// R, G, B become clamp(((v - 127) x C) / 255 + Bo + 127) with C and Bo the arguments times 255; sets the flag.
  void AdjustContrastBrightness(double contrast, double brightness) noexcept;
  /// Turns the hue, scales the saturation by (1 + saturation) and offsets the value, all in byte HSV; sets the flag.
  void AdjustHSV(double hue, double saturation, double value) noexcept;
  /// Saturation becomes clamp(offset + saturation x factor); sets the flag.
  void ChangeSaturation(int offset, float factor) noexcept;
  /// The brightest channel m becomes 255 - m, the others in proportion, so the hue stays; sets the flag.
  void InvertBrightness() noexcept;
  /// Recolours and adjusts by the settings (nothing, flag included, for settings that do not colourise).
  void Colorize(MColorizationSettings const& settings) noexcept;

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
  /// The fractional current point, kept apart from the integer one; (0, 0) until set.
  MVector2DT<double> GetPenPositionF() const noexcept { return m_penPositionF; }
  void SetPenPositionF(MVector2DT<double> const& position) noexcept { m_penPositionF = position; }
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
  /// per side or MaxImageBytes in all, chunks above MaxPNGChunkBytes and every libpng error throw "Error loading a
  /// PNG file.";
  /// "Could not initialize libpng." and "Could not initialize libpng info structure." when libpng cannot start.
  /// A failure leaves the bitmap empty or partly read; nothing leaks. [main thread; allocates; reads]
  void LoadPNG(MStream& stream);
  /// LoadPNG from the file at `path`; a file that cannot be opened throws MFileStream's open error.
  void LoadPNG(MStringT<60> const& path);

  /// Writes the bitmap as a PNG at compression level 9: a palettised bitmap as 8-bit palette with all 256 entries
  /// (and all 256 alpha values in a tRNS chunk when some entry is not opaque), any other as 8-bit RGBA. An empty
  /// bitmap throws "Empty image cannot be saved to PNG."; libpng errors and failing writes "Error loading a PNG
  /// file." (the library's one message for both ways). [main thread; writes]
  void SavePNG(MStream& stream) const;
  /// SavePNG into the file at `path`, created or replaced.
  void SavePNG(MStringT<60> const& path) const;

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
  /// Empties the bitmap and sets only its size, for a bitmap whose pixels are produced later (an on-demand copy).
  void SetSizeWithoutPixels(MVector2DT<int> const& size) noexcept;

  /// Decodes a TGA (uncompressed or run-length, 8-bit grey, 16-, 24- and 32-bit colour, colour-mapped with 24- or
  /// 32-bit entries). The bitmap is emptied first. `toDirectColor` nonzero turns colour-mapped images into 32-bit
  /// pixels, zero keeps them palettised. Rows stored bottom-up (descriptor bit 5 clear) are flipped. Width or height
  /// 0 gives an empty bitmap. Errors: "Invalid file contents. No TGA header present." and "Invalid file contents.
  /// Invalid TGA header." (code 256; the latter also for images above MaxImageBytes), "TGA image file is corrupt."
  /// and the stream read error for data that ends early. [main thread; allocates; reads]
  void LoadTGA(MStream& stream, char toDirectColor);
  void LoadTGA(MStringT<60> const& path, char toDirectColor);
  void LoadTGA(MResourceLibrary::Item& item, char toDirectColor);

  /// Loads an image file by its extension (letter case ignored): "png", "mimg", "jpg" or "jpeg" by their readers;
  /// when none matches or that reader fails, as a TGA. When nothing reads it: "Could not load image \"{0}\"."
  /// with the path. [main thread; allocates; reads]
  void Load(MStringT<60> const& path);

private:
  void Allocate(MVector2DT<int> const& size, bool palletized);
  void AssignStorage(void* storage, int width, int height, bool palletized) noexcept;

  void DropAddAmounts() noexcept;

  bool m_palletized = false;
  void* m_storage = nullptr; ///< malloc'd: pixels, or the palette followed by the indices
  /// Counts the calls that may write the pixels (the writable accessors, every change of storage).
  unsigned long long m_writes = 0;
  // Add's amounts (malloc'd, 3 × width × height bytes, or null) and the write count and alpha they, or the last call
  // without them, were asked for.
  mutable unsigned char* m_addAmounts = nullptr;
  mutable unsigned long long m_amountsWrites = ~0ull;
  mutable unsigned m_amountsAlpha = 0;
  mutable bool m_amountsMade = false;
  MVector2DT<int> m_penPosition;
  bool m_penSet = false;
  MVector2DT<double> m_penPositionF;
};
