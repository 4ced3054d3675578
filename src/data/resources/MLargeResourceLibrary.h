#pragma once

// Large resource libraries: archives of many files (the preset backups) whose table of contents, the definition, is
// an item tree stored at the archive's end. MLargeResourceLibrary is the archive, the root of its definition tree;
// MLargeResourceLibraryLoader reads one stored file through a fixed-size window, decompressing on the fly;
// MLargeResourceLibraryCompileTask compresses one file on the global thread pool while an archive is compiled.
//
// Archive layout, integers little-endian:
//   files area    the stored bytes of every file, one after another: raw, zlib or bzip2 data
//   definition    S bytes: the definition tree as compressed binary XML (SaveMBX with compression), compressed once
//                 more with flag 2
//   tail          16 bytes MD5 of the definition before the flag-2 compression; 8 bytes S (at most 2 MiB);
//                 4 bytes flags
// Flags: 0x1 files compressed; 0x2 definition compressed once more; 0x4 bzip2 instead of zlib; 0x8 compile on the
// calling thread only (read only by Compile); 0x10 zlib data scrambled (no effect with bzip2).
// Definition: items "file" (attributes "path", optional "srcpath", and "filestart", "filesize" set by Compile) and
// "dir" ("path"), nested as the writer chose. "filestart" counts from the start of the archive.
//
// The digest guards against accidental damage only: MD5 protects nothing against a deliberate change, and the
// scrambler is obfuscation, not encryption. The "path" attributes are outside input for whoever restores files
// from an archive: a restorer must refuse absolute paths and "..".
//
// Threads: no lock inside an archive or loader; each is used by one thread at a time. Compile runs on the caller's
// thread and hands compression to the global pool's workers (see Compile).

#include "data/streams/MBZIPStream.h"
#include "data/streams/MFileMapping.h"
#include "data/streams/MMemoryStream.h"
#include "data/streams/MSizeStream.h"
#include "data/streams/MZLibStream.h"
#include "data/xml/MXmlItem.h"
#include "kernel/strings/MStringList.h"

#include <cstddef>
#include <new>

class MLargeResourceLibraryLoader;

class MLargeResourceLibrary : public MXmlItem
{
public:
  /// Flag bits of the tail and of Compile.
  enum Flags : int
  {
    FlagCompressFiles = 0x1,
    FlagCompressDefinition = 0x2,
    FlagBZip2 = 0x4,
    FlagSequential = 0x8,
    FlagScramble = 0x10
  };

  /// Size of the tail: digest, definition size and flags.
  static constexpr long long TailSize = 28;
  /// Largest stored definition (2 MiB).
  static constexpr long long MaxDefinitionSize = 0x200000;
  /// Most bytes a flag-2 definition may inflate to (64 MiB; a real one is a few MiB at most). Past it: "Source
  /// compressed stream has invalid content." (256).
  static constexpr long long MaxInflatedDefinition = 64LL << 20;
  /// Files compressed on the pool at once: a batch is queued when this many tasks wait.
  static constexpr int BatchSize = 65;

  /// Item and attribute names of the definition: "file", "dir", "path", "srcpath", "filestart", "filesize".
  static char const* const FileItemName;
  static char const* const DirItemName;
  static char const* const AttributePath;
  static char const* const AttributeSourcePath;
  static char const* const AttributeFileStart;
  static char const* const AttributeFileSize;

  /// Decides which definition items are files and opens their sources. Derive from it to store other items or to
  /// read sources from elsewhere.
  class MItemResolver
  {
  public:
    virtual ~MItemResolver() = default;
    /// A new source stream for an item to store (the caller deletes it), or null. Base: null for the root (no
    /// parent) and for items not named "file"; otherwise an MFileStream opened for reading on basePath joined
    /// (MPathFormat<0>::AppendPath) with "srcpath", or "path" when "srcpath" is absent. Missing "path" throws
    /// "Could not find required attribute (path)." (0); open errors pass on (257). [the thread running Compile]
    virtual MStream* IsFile(MStringT<60> const& basePath, MXmlItem& item);
  };

  /// An empty archive: no definition, no stream, flags 0.
  MLargeResourceLibrary() = default;
  /// Frees the definition tree and unmaps a file opened by path. Another stream the archive was loaded from is not
  /// owned and stays open.
  ~MLargeResourceLibrary();
  MLargeResourceLibrary(MLargeResourceLibrary const&) = delete;
  MLargeResourceLibrary& operator=(MLargeResourceLibrary const&) = delete;

  /// From the heap, not the item pool: the pool's objects are only the size of an MXmlItem.
  static void* operator new(std::size_t size) { return ::operator new(size); }
  static void operator delete(void* object) noexcept { ::operator delete(object); }

  /// Maps the file read-only (MFileMapping) and loads the archive from the mapping, which stays until the next load
  /// or destruction; loaders then read stored files from the mapped bytes without copying. Mapping errors pass on
  /// (0); load errors as below, the file then unmapped. [main thread; maps a file; allocates]
  void Load(MStringT<60> const& path);

  /// Reads the tail and the definition of an archive that ends where `stream` ends, checks the digest and fills the
  /// definition tree. The stream must stay alive while files are read through GetFile. Errors, each leaving the
  /// archive empty and without a stream: fewer than 28 bytes, or a definition size S whose S + 28 exceeds the
  /// stream: "Could not read the required data from stream." (256); S above 2 MiB: "Invalid large resource library
  /// format (incorrect definition size {0})." (0); a flag-2 definition that inflates past 64 MiB: "Source
  /// compressed stream has invalid content." (256); a digest that differs: "Resource library file is corrupt."
  /// (0); errors of the decompressors and the item reader pass on. [one thread; allocates; reads the stream]
  void Load(MStream& stream);

  /// A loader positioned at the start of the stored bytes of a "file" item, whose window yields exactly
  /// "filesize" bytes (decompressed with flag 1). Over a mapped archive it reads the mapped bytes, and several
  /// loaders may read at once; over another stream loaders share its position and are used one at a time. The caller owns and deletes it. Missing "filestart" or "filesize"
  /// throws the missing-attribute error (0); a negative start or size, a start beyond the archive's end, or raw
  /// bytes that pass it throw "Could not read the required data from stream." (256); an archive that is not loaded
  /// throws "Large resource library is not loaded." (258). The char argument is not used. [one thread; allocates]
  MLargeResourceLibraryLoader* GetFile(MXmlItem& fileItem, char unused = 0);

  /// Appends to parent a new "dir" item when MFile::IsDirectory says path is a folder, else a "file" item, with
  /// "path" set to path. [main thread; reads the file system]
  static void AddToDefinition(MStringT<60> path, MXmlItem& parent);
  /// AddToDefinition for every path of the list, in list order.
  static void CreateDefinitionFromPath(MStringList const& paths, MXmlItem& parent);

  /// Stores every file the resolver names while walking `definition` depth-first (the root first) into `out`,
  /// records "filestart" and "filesize" (the bytes read from the source) on its item, then writes the definition
  /// and the tail (WriteTail). `out` must be at position 0 (a new file or stream): the reader takes "filestart" from
  /// the archive's start, so any other start throws "A large resource library must be compiled at the start of its
  /// stream." (0) before anything is written.
  /// With flag 1 and without flag 8 the files are compressed on the global thread pool (started when it has no
  /// workers) in batches of 65, each batch waited for before the next; files then lie in the order their tasks
  /// finished. Otherwise they are stored on the calling thread in definition order. Any error (a source that
  /// cannot be opened or read, a failed write) ends Compile with an MException and writes no tail: errors of the
  /// calling thread pass on; errors of pool tasks are gathered after their batch and thrown together, one message
  /// per line (256). The caller discards the partial output. [main thread; blocks until done; allocates]
  static void Compile(MStringT<60> const& basePath, MXmlItem& definition, MStream& out, MItemResolver& resolver,
                      int flags);

  /// Writes the definition tree (SaveMBX, compressed), compressed once more with flag 2, then the tail: the MD5
  /// of the SaveMBX bytes, the stored size S and the flags. [any one thread; allocates]
  static void WriteTail(MXmlItem const& definition, MStream& out, int flags);

  /// The stream the archive was loaded from (not owned); null before a load.
  MStream* GetStream() const noexcept { return m_stream; }
  /// The flags read from the archive's tail.
  unsigned int GetFlags() const noexcept { return m_flags; }

protected:
  MFileMapping m_mapping; // the archive opened by path
  MStream* m_stream = nullptr;
  unsigned int m_flags = 0;
  long long m_end = 0; // size of the archive's stream
};

class MLargeResourceLibraryLoader
{
public:
  /// Decompression kinds of Initialize.
  enum Kind : int
  {
    KindRaw = 0,
    KindZLib = 1,
    KindBZip2 = 2
  };

  /// Every stream closed, the window empty, no library stream. Allocates nothing.
  MLargeResourceLibraryLoader() noexcept = default;
  /// Clear, then the streams.
  ~MLargeResourceLibraryLoader();
  MLargeResourceLibraryLoader(MLargeResourceLibraryLoader const&) = delete;
  MLargeResourceLibraryLoader& operator=(MLargeResourceLibraryLoader const&) = delete;

  /// Sets the loader up to read one stored file: Clear, then the source is the mapped bytes from `start` to `end`
  /// (no copy) when `mapped` is given, otherwise `library` sought to `start`; kind 0 reads the source as it is,
  /// kind 1 inflates zlib data (unscrambling when `scramble` is set), kind 2 bzip2 data; any other kind leaves the
  /// window closed. The window opens over that stream with `size` bytes, not seekable. A start below 0 or beyond
  /// `end`, a negative size, or raw bytes that pass `end` throw "Could not read the required data from stream."
  /// (256) with the window closed, so nothing is ever read outside [0, end). [one thread; allocates zlib's state]
  void Initialize(unsigned char* mapped, MStream& library, long long start, long long size, long long end, int kind,
                  char scramble);

  /// Ends what the loader was reading: closes the zlib and bzip2 streams, closes the window (deleting its inner stream when
  /// the window owns it) and empties the memory stream (memory it was attached to is only dropped). The library
  /// stream, start and size are kept. Never throws.
  void Clear() noexcept;

  /// The window the caller reads a stored file from.
  MSizeStream& GetWindow() noexcept { return m_window; }
  /// The memory stream over the mapped bytes of the file being read.
  MMemoryStream& GetMemoryStream() noexcept { return m_memory; }
  /// The decompressor of a zlib-stored file.
  MZLibStream& GetZLibStream() noexcept { return m_zlib; }
  /// The decompressor of a bzip2-stored file.
  MBZIPStream& GetBZip2Stream() noexcept { return m_bzip2; }
  /// The archive's stream (not owned); null before the loader was set up.
  MStream* GetLibraryStream() const noexcept { return m_library; }
  /// Start of the stored file in the archive's stream, and its size before compression.
  long long GetStart() const noexcept { return m_start; }
  long long GetSize() const noexcept { return m_size; }

protected:
  MMemoryStream m_memory;
  MBZIPStream m_bzip2;
  MZLibStream m_zlib;
  MSizeStream m_window;
  MStream* m_library = nullptr;
  long long m_start = 0;
  long long m_size = 0;
};
