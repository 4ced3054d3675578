#pragma once

// The directory tree: a tree control over the folders (and, when asked, the files) below a root path, read from disk
// only when a folder is first opened and dropped again when it closes, so the next opening sees what changed on
// disk. Names starting with a dot are hidden among folders; siblings sort by priority, files ahead of folders, then
// by name in natural order without case. With details shown each entry gets its icon and a folder's
// ".dirsettings" (any stored XML form, only read) may give its label's font and its priority. The root is
// labelled "Root", or its path.
//
// Threads: main thread only; reads the file system while folders open.

#include "data/files/MFileDescriptor.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/controls/MTreeControl.h"

class MDirectoryTreeDynamic : public MDirectoryTreeBase, public MTreeT<MDirectoryTreeDynamic>
{
public:
  /// A child for the entry `descriptor` of the folder `parentPath`; with `details` its icon and settings are read.
  /// Note the order: details first. [main thread; file I/O]
  MDirectoryTreeDynamic(MStringT<60> const& parentPath, char details, char files, MFileDescriptor const& descriptor);
  /// A root for `rootPath`: a folder with an empty label; no icon, no settings read. Note the order: files first.
  MDirectoryTreeDynamic(MStringT<60> const& rootPath, char files, char details, char priority);

  /// Reads the sub-items of a folder (nothing for a file); an unreadable folder ends the listing silently.
  /// [main thread; file I/O]
  void LoadSubItems();
  /// The full path, and the path relative to the root (empty for the root).
  MStringT<60> GetPath() const;
  MStringT<60> GetSubPath() const;
  /// True when the folder has no visible sub-folder; probed with one listing step and cached until closed.
  bool IsEmpty();
  /// The label with its icon and font.
  MContent GetContent(MControl& tree, MListItemState::Set state);

  // What the tree control asks of a node.
  MListItemState::Set GetState() const noexcept { return State; }
  bool IsOpen() const noexcept { return (State & MListItemState::OpenBit) != 0; }
  /// Opening reads the sub-items once; closing drops them, so the next opening reads the disk again.
  void SetOpen(bool open);
  bool IsEnabled() const noexcept { return (State & MListItemState::EnabledBit) != 0; }
  int GetCheck() const noexcept { return State & MListItemState::CheckMask; }
  void SetCheck(int check) noexcept
  {
    State = static_cast<unsigned char>((State & ~MListItemState::CheckMask) | (check & MListItemState::CheckMask));
  }
  bool HasCheckBox() const noexcept { return (State & MListItemState::HasCheckBoxBit) != 0; }
  bool HasSubItems() { return !IsEmpty(); }

  /// First sort key among siblings (lower first).
  signed char Priority = 0;
  /// Enabled and with a check box, closed, unchecked.
  unsigned char State = MListItemState::EnabledBit | MListItemState::HasCheckBoxBit;
  bool Loaded = false;
  bool EmptinessKnown = false;
  bool Empty = false;
  bool ShowFiles = false;
  bool ShowDetails = false;
  /// An MStdFont for the label, -1 for the control's.
  int Font = -1;
  /// The tree's root path (meaningful in the root).
  MStringT<60> RootPath;
  MBitmap OwnBitmap;
  /// The shared icon of MFile::GetFileIcon, or null.
  MBitmap* Icon = nullptr;

private:
  void ReadSettings(MStringT<60> const& path);
};

class MDirectoryTreeControl : public MTreeControlT<MDirectoryTreeDynamic>
{
public:
  /// A tree of the folders below `rootPath` (with `showFiles` the files too; with `showDetails` icons and folder
  /// settings, and rows at least 18 high), its root open. [main thread; file I/O]
  MDirectoryTreeControl(MControl& parent, MStringT<60> const& name, MStringT<60> const& rootPath, char showFiles,
                        char showDetails);

  /// The root's label: "Root" or the root path, in italics.
  MContent RootContent;

  MStringT<60> GetRootPath() const { return Root ? Root->GetPath() : MStringT<60>(); }
  /// The path of `item`, the root's when null; the sub-path of `item`, empty when null.
  MStringT<60> GetPath(MDirectoryTreeDynamic const* item = nullptr) const;
  MStringT<60> GetSubPath(MDirectoryTreeDynamic const* item) const;
  /// The node at `subPath` ("/"-separated, letter case ignored), reading folders on the way; a missing part gives
  /// the deepest node found with `nearest`, else null.
  MDirectoryTreeDynamic* GetSubPathItem(MStringT<60> const& subPath, char nearest);
  /// A new open root for `path`, labelled with the path when `pathAsLabel` (and the path is neither empty nor "/"),
  /// else "Root"; with `notify` OnChange and OnSelChange are queued.
  void SetRootPath(MStringT<60> const& path, char notify, char pathAsLabel);
  /// Selects the nearest node of an absolute path or of a sub-path, opening its ancestors.
  void SetSelectedPath(MStringT<60> const& path, char notify);
  void SetSelectedSubPath(MStringT<60> const& subPath, char notify);

  MContent GetItemContent(MDirectoryTreeDynamic& item, MListItemState::Set state) override;
  /// The control's state and the selected folder as "selected" (an "item" with "id" per folder from the top);
  /// always true.
  bool SaveState(MXmlItem& item) override;
  /// The control's state, then the deepest stored folder that still exists is selected (the root when none).
  void LoadState(MXmlItem& item) override;
};
