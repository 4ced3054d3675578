#pragma once

// MResourceLibrary: named binary resources (style sheets, images, nested libraries) kept in one block behind an XML
// index. The library object is the root of its index tree.
//
// Block layout, integers little-endian:
//   0   4  a word that readers ignore (written as 0)
//   4   4  index size I (signed 32-bit)
//   8   4  data size D (signed 32-bit)
//   12  I  the index: an item tree in any form MXmlItem::Load reads
//   12+I D  the data area; each resource's "offset" counts from its start
// Index: under the root, the first sub-item "resources" holds one sub-item per resource whose name begins with
// "resource" (letter case and diacritics ignored), with the attributes "id" (text), "offset" and "size" (integers)
// and optionally "compressed" (when its low byte is not 0 the stored bytes are zlib data).
//
// Outside data: every reader checks the header sizes (0 or more, within the bytes the source has left) before it
// attaches or allocates anything, and every resource's offset + size against the data area, in 64 bits. A block
// that breaks a check is refused with "Could not read the required data from stream." (code 256). Whatever makes a
// load fail, the library is left empty.
//
// Threads: no lock. A library is loaded and read by one thread at a time; the built-in library is loaded once while
// the globals are initialised and read afterwards.

#include "data/buffers/MBuffer.h"
#include "data/streams/MMemoryStream.h"
#include "data/streams/MZLibStream.h"
#include "data/xml/MXmlItem.h"
#include "kernel/containers/MList.h"

#include <cstddef>
#include <new>

class MResourceLibrary : public MXmlItem
{
public:
  /// Extension of library files: "mrf".
  static char const* const FileExt;
  /// Extension of style definition files (libraries whose index root is "mstyle"): "mstyle".
  static char const* const StyleFileExt;
  /// Name of the index item that holds the resources: "resources".
  static char const* const RootName;
  /// Prefix of the names of resource entries: "resource".
  static char const* const ItemName;
  /// The resource's name: "id".
  static char const* const AttributeID;
  /// The compressed flag: "compressed".
  static char const* const AttributeCompressed;

  /// One resource: its name and a window onto its stored bytes inside the library's data area (no copy). It lives
  /// until the library's next Load or Clear, or its destruction.
  class Item
  {
  public:
    /// The resource's name (its "id").
    MStringT<60> const& GetID() const noexcept { return m_id; }
    /// True when the stored bytes are zlib data.
    bool IsCompressed() const noexcept { return m_compressed != 0; }
    /// The stored bytes (compressed ones as stored), inside the library's data area; valid while the item lives.
    unsigned char const* GetStoredData() const noexcept { return m_stream.GetData(); }
    /// Number of stored bytes.
    long long GetStoredSize() const noexcept { return m_stream.GetSize(); }
    /// The index entry the item was made from.
    MXmlItem& GetIndexItem() const noexcept { return *m_indexItem; }

    /// A readable stream of the resource's bytes from their start: the memory stream, rewound, for an uncompressed
    /// resource; for a compressed one the item's zlib stream, set up anew to inflate the stored bytes (never more
    /// than them). Every call starts over and ends what the previous call's stream was reading. A corrupt
    /// compressed resource throws on reading ("Source compressed stream has invalid content.").
    /// [one thread at a time; allocates zlib's state for a compressed resource]
    MStream* GetStream();

    /// The memory stream over the stored bytes, rewound, so the caller reads them in place. A compressed resource
    /// throws "Attempt to attach compressed resource using memory-stream." (code 0). [one thread at a time]
    MStream* GetMemoryStream();

  private:
    friend class MResourceLibrary;
    Item() = default;

    MStringT<60> m_id;
    MMemoryStream m_stream; // attached to the stored bytes
    MZLibStream m_zlib;     // reads a compressed resource
    char m_compressed = 0;
    MXmlItem* m_indexItem = nullptr;
  };

  /// An empty library: no index, no items, no data. Allocates nothing.
  MResourceLibrary() = default;
  /// Clear, then the members.
  ~MResourceLibrary();
  MResourceLibrary(MResourceLibrary const&) = delete;
  MResourceLibrary& operator=(MResourceLibrary const&) = delete;

  /// From the heap, not the item pool: the pool's objects are only the size of an MXmlItem.
  static void* operator new(std::size_t size) { return ::operator new(size); }
  static void operator delete(void* object) noexcept { ::operator delete(object); }

  /// Loads a library in place from a memory stream positioned at the start of a block: the index is parsed from
  /// the stream's memory, the stream's position moves to the data area, and the data area is attached there
  /// without a copy. The stream's memory must outlive the library, or its next Load or Clear. The library is
  /// emptied first. Errors: a header shorter than 12 bytes, a negative size or sizes beyond the bytes left, and
  /// resources outside the data area throw "Could not read the required data from stream." (256); errors of the
  /// index reader and missing "id", "offset" or "size" attributes pass through. The library is then empty.
  /// [one thread at a time; allocates the index tree and the items]
  void Load(MMemoryStream& source);

  /// Loads a library from any stream, copying index and data into memory of its own. Checks and errors as above;
  /// bytes that end before the sizes say are "Could not read the required data from stream." (256) too. When the
  /// stream cannot tell its size, memory grows with the bytes that actually arrive, so a size field alone cannot
  /// make it allocate much more than the data present. [one thread at a time; allocates; may block on I/O]
  void Load(MStream& source);

  /// Opens the file read-only (MFileStream), loads it with Load(MStream&) and closes it. A file that cannot be
  /// opened throws the file stream's message (257) and leaves the library as it was; a load error leaves it empty.
  /// A library file beside the bundle is outside input: it gets every check above. [main thread; file I/O]
  void Load(MStringT<60> const& path);

  /// Deletes every item, empties the index tree and releases the data area: attached data is only dropped (the
  /// memory it was loaded from is not touched), owned data is freed. [one thread at a time; no allocation]
  void Clear() noexcept;

  /// Rebuilds the items from the index: one per sub-item of the root's "resources" item (created empty when absent)
  /// whose name begins with "resource", in index order. Checks and errors as for Load; on an error the items built
  /// so far are deleted. Every Load calls it.
  void DetectResources();

  /// The first item whose id equals `id`, letter case and diacritics ignored, with its stream rewound. Throws
  /// "Cannot find requested resource ({0})." (code 0) with the id when there is none. [one thread at a time]
  Item& Get(MStringT<60> const& id);

  /// Whether Get would find a resource of that id.
  bool Exists(MStringT<60> const& id) const noexcept;

  /// Writes the library: the index tree as it stands (the items are not turned back into entries) as compressed
  /// binary XML of size I, then the word 0, I and the data area's size D, the I index bytes and the D data bytes.
  /// A library loaded and saved loads again into the same items. An index or data area beyond 2^31 - 1 bytes, which
  /// the header cannot hold, throws "Resource library is too large to be saved." (code 0) before anything is
  /// written. Errors of the target pass on. [one thread at a time; allocates the index bytes]
  void Save(MStream& target) const;

  /// Number of items.
  int GetItemCount() const noexcept { return m_items.GetCount(); }
  /// The item at `index` (0 to GetItemCount() - 1), in index order.
  Item& GetItem(int index) noexcept { return m_items.GetItem(index); }
  Item const& GetItem(int index) const noexcept { return m_items.GetItem(index); }
  /// The data area: attached when loaded from memory, owned when loaded from a stream or a file.
  MBuffer const& GetDataArea() const noexcept { return m_data; }

private:
  void LoadCopy(MStream& source);
  void ClearItems() noexcept;

  MList<Item> m_items;
  MBuffer m_data;
};
