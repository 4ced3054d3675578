#pragma once

// MBitmapRepository: skin images found by name. A string-keyed map (names match with the letters A to Z in any
// case) of owned on-demand bitmaps; destroying the repository deletes every entry. The library-wide repository is
// the one MGlobalsInstance holds (Global); owners may keep their own, and lookups try theirs first.
//
// Threads: no lock; the GUI builds and reads repositories on the main thread.

#include "kernel/containers/MHashMap.h"
#include "kernel/strings/MString.h"

/// A bitmap that knows its size at once and decodes its pixels on first use. Its fields come with the bitmaps.
class MBitmapOnDemand
{
public:
  MBitmapOnDemand() = default;
  ~MBitmapOnDemand();
  MBitmapOnDemand(MBitmapOnDemand const&) = delete;
  MBitmapOnDemand& operator=(MBitmapOnDemand const&) = delete;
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

  /// The library-wide repository in MGlobalsInstance, made on first use; deleted with the globals at process exit.
  /// [main thread; allocates on first use]
  static MBitmapRepository& Global();

private:
  MHashMapStringT<MBitmapOnDemand, MItemType::OwnedPointer> m_bitmaps;
};
