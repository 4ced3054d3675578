#pragma once

// Large resource libraries: archives of many files (the preset backups) whose table of contents, the definition, is
// an item tree stored at the archive's end. MLargeResourceLibrary is the archive, the root of its definition tree;
// MLargeResourceLibraryLoader reads one stored file through a fixed-size window, decompressing on the fly.
//
// This is the shell of both classes: their fields, the loader's Clear and the destructors; loading, compiling and
// reading archives build on it. Two fields join when their stream kinds exist: the memory-mapped stream of an
// archive opened by path (unmapped and closed by the destructor) and the loader's bzip2 stream (closed by Clear).
//
// Threads: no lock; each object is used by one thread at a time.

#include "data/MMemoryStream.h"
#include "data/MSizeStream.h"
#include "data/MXmlItem.h"
#include "data/MZLibStream.h"

#include <cstddef>
#include <new>

class MLargeResourceLibrary : public MXmlItem
{
public:
  /// An empty archive: no definition, no stream, flags 0.
  MLargeResourceLibrary() = default;
  /// Frees the definition tree. The stream the archive was loaded from is not owned and stays open.
  ~MLargeResourceLibrary();
  MLargeResourceLibrary(MLargeResourceLibrary const&) = delete;
  MLargeResourceLibrary& operator=(MLargeResourceLibrary const&) = delete;

  /// From the heap, not the item pool: the pool's objects are only the size of an MXmlItem.
  static void* operator new(std::size_t size) { return ::operator new(size); }
  static void operator delete(void* object) noexcept { ::operator delete(object); }

  /// The stream the archive was loaded from (not owned); null before a load.
  MStream* GetStream() const noexcept { return m_stream; }
  /// The flags read from the archive's tail.
  unsigned int GetFlags() const noexcept { return m_flags; }

protected:
  MStream* m_stream = nullptr;
  unsigned int m_flags = 0;
};

class MLargeResourceLibraryLoader
{
public:
  /// Every stream closed, the window empty, no library stream. Allocates nothing.
  MLargeResourceLibraryLoader() noexcept = default;
  /// Clear, then the streams.
  ~MLargeResourceLibraryLoader();
  MLargeResourceLibraryLoader(MLargeResourceLibraryLoader const&) = delete;
  MLargeResourceLibraryLoader& operator=(MLargeResourceLibraryLoader const&) = delete;

  /// Ends what the loader was reading: closes the zlib stream, closes the window (deleting its inner stream when
  /// the window owns it) and empties the memory stream (memory it was attached to is only dropped). The library
  /// stream, start and size are kept. Never throws.
  void Clear() noexcept;

  /// The window the caller reads a stored file from.
  MSizeStream& GetWindow() noexcept { return m_window; }
  /// The memory stream over the mapped bytes of the file being read.
  MMemoryStream& GetMemoryStream() noexcept { return m_memory; }
  /// The decompressor of a zlib-stored file.
  MZLibStream& GetZLibStream() noexcept { return m_zlib; }
  /// The archive's stream (not owned); null before the loader was set up.
  MStream* GetLibraryStream() const noexcept { return m_library; }
  /// Start of the stored file in the archive's stream, and its size before compression.
  long long GetStart() const noexcept { return m_start; }
  long long GetSize() const noexcept { return m_size; }

protected:
  MMemoryStream m_memory;
  MZLibStream m_zlib;
  MSizeStream m_window;
  MStream* m_library = nullptr;
  long long m_start = 0;
  long long m_size = 0;
};
