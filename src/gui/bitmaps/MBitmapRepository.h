#pragma once

// MBitmapRepository: skin images found by name. A string-keyed map (names match with the letters A to Z in any
// case) of owned on-demand bitmaps; destroying the repository deletes every entry. The library-wide repository is
// the one MGlobalsInstance holds (Global); owners may keep their own, and lookups try theirs first.
//
// MBitmapOnDemand knows its size at once and decodes its pixels on first use: from an MIMG file, from MIMG data
// compiled into the library, or as a recoloured copy of another on-demand bitmap. MBitmapSet groups the sizes in
// which one skin image exists and hands a control the one that fits its width, making half-size versions when that
// fits better. The repository also holds the two decoders of delta-coded knob filmstrips.
//
// Threads: no lock; the GUI builds and reads repositories and sets on the main thread.

#include "gui/bitmaps/MBitmap.h"
#include "gui/bitmaps/MColorizationSettings.h"
#include "kernel/containers/MHashMap.h"
#include "kernel/containers/MList.h"
#include "kernel/strings/MString.h"

class MStream;

class MBitmapOnDemand
{
public:
  /// Not loaded, no copy source, no path, no data, default settings, repair clear, an empty bitmap.
  MBitmapOnDemand() = default;
  /// Destroys the bitmap and releases the path.
  ~MBitmapOnDemand();
  MBitmapOnDemand(MBitmapOnDemand const&) = delete;
  MBitmapOnDemand& operator=(MBitmapOnDemand const&) = delete;

  /// Prepares loading from a file. A path with an extension other than "mimg" is loaded at once (MBitmap::Load) and
  /// colourised. Otherwise ".mimg" is added when there is no extension and, when that file exists, only its size is
  /// read; when it does not, the same path with the extension "png" is loaded at once. Loader errors pass on.
  /// [main thread; reads]
  void Preload(MStringT<60> const& path, MColorizationSettings const& settings, char repair);
  /// Prepares loading from MIMG data in memory (kept by reference: it must outlive this object); reads the size
  /// from its header, whose errors pass on.
  void Preload(void const* data, int size, MColorizationSettings const& settings, char repair);
  /// Makes this a not-yet-loaded recoloured copy of `source` (not owned) with the source's size.
  void PreloadCopy(MBitmapOnDemand& source, MColorizationSettings const& settings);
  /// Wraps a bitmap made elsewhere (a half-size version): marked loaded, the pixels taken over from `bitmap`.
  void SetLoaded(MBitmap& bitmap) noexcept;

  /// The bitmap, its pixels produced on the first call (copied, read from the data or read from the path, repaired
  /// when asked, then colourised). A failure is not retried: it throws once "Error loading image from a copy.",
  /// "Error loading image from a data storage." or "Error loading image {0}." (the path), and later calls return
  /// what the failed loader left. [main thread; allocates; reads]
  MBitmap& GetBitmap();
  /// The bitmap as it stands, pixels or not (its size is known from the start).
  MBitmap const& PeekBitmap() const noexcept { return m_bitmap; }
  bool IsLoaded() const noexcept { return m_loaded != 0; }
  MColorizationSettings const& GetSettings() const noexcept { return m_settings; }

private:
  char m_loaded = 0;
  MBitmapOnDemand* m_copySource = nullptr;
  MStringT<60> m_path;
  void const* m_data = nullptr;
  int m_dataSize = 0;
  MColorizationSettings m_settings;
  char m_repair = 0;
  MBitmap m_bitmap;
};

class MBitmapRepository
{
public:
  MBitmapRepository() noexcept = default;
  /// Deletes every entry.
  ~MBitmapRepository() = default;
  MBitmapRepository(MBitmapRepository const&) = delete;
  MBitmapRepository& operator=(MBitmapRepository const&) = delete;

  /// Adds `bitmap` under `name`; the repository owns it from then on (deleted with it, also when adding fails).
  /// [main thread; allocates]
  void Add(MStringT<60> const& name, MBitmapOnDemand* bitmap);
  /// The bitmap registered under `name`, or null.
  MBitmapOnDemand* Get(MStringT<60> const& name) noexcept { return m_bitmaps.Get(name); }
  /// Number of entries.
  int GetCount() const noexcept { return m_bitmaps.GetCount(); }

  /// Registers MIMG data compiled into the library under `name`: an on-demand bitmap with default settings that
  /// knows its size at once and decodes on first use. The data must stay valid as long as the repository. A header
  /// that does not read throws its MIMG error and registers nothing. [main thread; allocates]
  void LoadBitmapMIMG(MStringT<60> const& name, void const* data, int size);

  /// Knob filmstrip, method 1, in place: every byte from row `frameHeight` on becomes (stored + the decoded byte one
  /// frame above + 128) mod 256. Nothing more for a single frame; nothing at all for a frame height below 1.
  static void DecompressKnobImage1(MBitmap& bitmap, int frameHeight);
  /// Knob filmstrip, method 2, in place: width x height alpha bytes are read from `alpha` in blocks of at most 4096
  /// (a short block throws the stream read error), then every frame after the first gets (alpha + the first
  /// frame's alpha + 128) mod 256 for its pixels inside the bitmap. Nothing for a frame height below 1.
  static void DecompressKnobImage2(MBitmap& bitmap, int frameHeight, MStream& alpha);

  /// The library-wide repository in MGlobalsInstance, made on first use; deleted with the globals at process exit.
  /// [main thread; allocates on first use]
  static MBitmapRepository& Global();

private:
  MHashMapStringT<MBitmapOnDemand, MItemType::OwnedPointer> m_bitmaps;
};

class MBitmapSet
{
public:
  MBitmapSet() = default;
  /// Deletes the entries the set made itself.
  ~MBitmapSet();
  MBitmapSet(MBitmapSet const&) = delete;
  MBitmapSet& operator=(MBitmapSet const&) = delete;

  /// Empties the set; the half-size entries it made are deleted.
  void Clear() noexcept;

  /// Fills the set with `name` and its numbered siblings (Knob, then Knob2, Knob3, ... up to 63 while they exist),
  /// each at the front, so the set ends in reverse order of loading. Never throws for missing images.
  void LoadGlobal(MStringT<60> name, MBitmapRepository* repository, MColorizationSettings const& settings,
                  MStringT<60> const& folder);
  /// Adds one image to the front: found in `repository`, then in the library-wide one, else (with a repository and
  /// a folder) preloaded from the folder and added to `repository`. Colourising settings use, or make, the variant
  /// "name#ID" that copies the base entry. False when the image is found nowhere or does not load.
  bool LoadGlobalOne(MStringT<60> name, MBitmapRepository* repository, MColorizationSettings const& settings,
                     MStringT<60> const& folder);
  /// Puts `entry` at `index` (limited to 0..count); a nonzero `owned` makes the set delete it.
  void Insert(int index, MBitmapOnDemand& entry, char owned);

  /// The bitmap for a target width of `size` pixels: the first entry at least 8 wide whose width + 2 reaches
  /// `size` (the last entry when none does); with `allowHalf`, a front entry that still halves within the target
  /// (even sides) yields a new half-size entry at the front. An empty set returns one empty bitmap.
  MBitmap& GetBitmap(int size, char allowHalf);

  int GetCount() const noexcept { return m_entries.GetCount(); }
  MBitmapOnDemand& GetEntry(int index) noexcept { return *m_entries[index]; }

private:
  MPointerList<MBitmapOnDemand, 4> m_entries;
  MList<MBitmapOnDemand, 4> m_owned;
};
