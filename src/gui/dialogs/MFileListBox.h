#pragma once

// MFileListBox: a list box of one folder's entries: optionally its sub-directories (never those whose names begin
// with "."), then the files a filter accepts, each with its name and, on request, the system's icon for it. Rows
// sort files before directories, each group in natural order of the names shown.

#include "gui/bitmaps/MBitmap.h"
#include "gui/controls/MListBoxWithList.h"

#include <memory>

class MButton;
class MEditTextDialog;
class MFileFilter;
class MLayout;
struct MOnNotifyParams;
struct MOnStringParams;

class MFileListBoxItem : public MListBoxItemWithFeatures
{
public:
  /// The name inside the folder, with extension: the row's identity.
  MStringT<60> FileName;
  /// The text shown.
  MStringT<60> ShowName;
  bool Directory = false;
  /// A bitmap the icon lookup may fill.
  MBitmap OwnBitmap;
  /// The icon found (not owned; the icon cache keeps it), or null.
  MBitmap* Icon = nullptr;

  /// The show name (one line, vertically centred); as picture the icon, else the own bitmap when it holds pixels,
  /// else "directory" for a directory; a row with a picture is aligned "left,center".
  MContent GetContent(MListBox&, MListItemState::Set) override;
  bool CanGenerateID() const override { return true; }
  MStringT<60> GetItemID() const override { return FileName; }
  /// Natural order of the file name against `text`; 0 when equal.
  int Compare(MStringT<60> const& text) const override;
};

class MFileListBox : public MListBoxWithListT<MListBoxItemProvider_FromList<MList<MFileListBoxItem, 0>>>
{
public:
  /// An empty list (no path, no filter) that computes its column count; with `showIcons` a row height of 17 or
  /// less becomes 18. [main thread]
  MFileListBox(MControl& parent, MStringT<60> const& id, char showDirectories, char showIcons);

  MStringT<60> Path;
  /// Not owned; null lists every file.
  MFileFilter const* Filter = nullptr;
  char ShowDirectories;
  char ShowIcons;

  /// Shows the folder `path` through `filter` (rebuilds every row). [main thread; I/O]
  void SetPath(MStringT<60> const& path, MFileFilter const* filter);
  /// A file's name without its extension while the filter has exactly one extension; else the whole name.
  MStringT<60> GenerateShowName(MFileListBoxItem const& item) const;
  /// The selected file's name; empty when nothing is selected, the index is outside the list or it is a
  /// directory.
  MStringT<60> GetSelectedFileName() const;
  /// The path joined with the selected file's name; empty in the same cases.
  MStringT<60> GetSelectedFilePath() const;

  /// Closes a rename dialog still open.
  ~MFileListBox() override;
  /// Adds the buttons "rename" and "delete", without tab stop and with a background unless `flat`, to `layout`, or
  /// to a new bottom side layout of the list when it is null. [main thread]
  void CreateButtons(MLayout* layout, char flat);
  MButton* RenameButton = nullptr;
  MButton* DeleteButton = nullptr;

  /// Asks for a new name of the selected file (the dialog does not block); nothing without a selected file.
  void OnFileRename(MOnNotifyParams& params);
  /// The name entered: trimmed, given the filter's one extension back when it has exactly one, then the file is
  /// renamed within its folder and the list follows. A name that is empty, "." or "..", or holds a path separator,
  /// is refused with an error, as a failing rename is.
  void OnRenameEntered(MOnStringParams& params);
  /// Asks whether to delete the selected file; on yes deletes it and its row (an error is shown when that fails).
  void OnFileDelete(MOnNotifyParams& params);
  void OnFileDelete();
  /// The Delete key deletes the selected file; handled.
  bool OnDeleteKey() override;
  /// The open rename dialog, or null.
  MEditTextDialog* GetRenameDialog() const noexcept { return m_renameDialog.get(); }

private:
  std::unique_ptr<MEditTextDialog> m_renameDialog;
  MStringT<60> m_renaming;
};
