#pragma once

// MFileDescriptor: one entry of a folder listing (MFile::Iterator). MDirectoryTreeBase: the node of the file
// browser's folder tree, made from an entry.
// Threads: plain values for one thread.

#include "kernel/strings/MString.h"
#include "platform/coreservices/MPlatformCatalog.h"

class MFileDescriptor
{
public:
  virtual ~MFileDescriptor() = default;

  /// Sets IsDirectory from the entry's catalog information: 1 when volumes is nonzero (every entry of a volumes
  /// folder counts as a folder) or the node flags mark a folder, else 0. Returns the folder bit of the node flags
  /// (0 or 1). Writes no other field; a derived descriptor may read more of the information.
  virtual char Initialize(char volumes, MPlatform::CatalogInfo const& info);

  /// The entry's name, or a full path for the synthesized entries of the root listing.
  MStringT<60> Name;
  /// The entry is a folder.
  char IsDirectory = 0;
  /// The entry was synthesized by the iterator (its Name may be a full path; trees show only its last part).
  char IsSpecial = 0;
  /// The entry is the user's home, desktop, documents or downloads folder.
  char IsUserFolder = 0;
};

class MDirectoryTreeBase
{
public:
  /// What a node may own: anything with a virtual destructor.
  class Attachment
  {
  public:
    virtual ~Attachment() = default;
  };

  /// A node for the entry: path and display name are its Name (the display name only the last part of it for a
  /// synthesized entry), the three flags copied; no attachment, flags 0.
  explicit MDirectoryTreeBase(MFileDescriptor const& descriptor);
  /// Deletes the attachment when the node owns it (ObjectMode 2).
  virtual ~MDirectoryTreeBase();
  MDirectoryTreeBase(MDirectoryTreeBase const&) = delete;
  MDirectoryTreeBase& operator=(MDirectoryTreeBase const&) = delete;

  MStringT<60> Path;
  MStringT<60> DisplayName;
  char IsDirectory;
  char IsSpecial;
  char IsUserFolder;
  /// 2: the node owns Object and deletes it; 0: no object.
  int ObjectMode = 0;
  Attachment* Object = nullptr;
  /// Free for the derived node of the file browser.
  unsigned Flags = 0;
};
