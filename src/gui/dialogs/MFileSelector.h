#pragma once

// MFileSelector: a directory tree beside a file list, below a root folder, headless: the selected folder (a path
// relative to the root) and the files of that folder the filter accepts, with the selected file. The user's clicks
// are what tests and headless hosts call (SelectFolder, SelectFile), each raising OnChange.

#include "gui/MControl.h"
#include "kernel/containers/MSet.h"

class MFileFilterBase;

class MFileSelector : public MControl
{
public:
  /// A selector under `parent` below `root`, listing what `filter` accepts (null: every file); `options` as the
  /// caller gives them. [main thread]
  MFileSelector(MControl& parent, MStringT<60> const& name, MStringT<60> const& root, MFileFilterBase const* filter,
                MSet<short> options);

  /// Root := `root`; the folder and file are forgotten when it differs (or with `force`). [main thread]
  void SetRootPath(MStringT<60> const& root, char force = 0);
  MStringT<60> const& GetRootPath() const noexcept { return m_root; }
  /// Selects the folder `path` (relative to the root) and in it the file `file` (empty for none). [main thread]
  void SetSubPath(MStringT<60> const& path, MStringT<60> const& file);
  /// Selects a file by its path relative to the root: its folder and its name. [main thread]
  void SetFileSubPath(MStringT<60> const& path);
  void SetMinVisibleRows(int rows) noexcept { m_minRows = rows; }
  int GetMinVisibleRows() const noexcept { return m_minRows; }
  MSet<short> GetOptions() const noexcept { return m_options; }
  /// Lists the selected folder and finds the selected file in it. [main thread; file I/O]
  void InitializeControl() override;

  /// The directory tree's selection: the folder's path relative to the root ("" for the root itself).
  MStringT<60> const& GetSubPath() const noexcept { return m_subPath; }
  /// The file list: entries, the selected index (−1 for none) and the selected file's name (empty for none).
  int GetEntryCount() const noexcept { return m_files.GetCount(); }
  int GetSelectionIndex() const noexcept { return m_selected; }
  MStringT<60> GetSelectedFileName() const;
  MStringT<60> const& GetEntry(int i) const noexcept { return m_files[i]; }

  /// The user selected the folder `path` (relative to the root): it is listed and OnChange fires. [main thread]
  void SelectFolder(MStringT<60> const& path);
  /// The user selected the file `name` of the list (none when it is not listed): OnChange fires. [main thread]
  void SelectFile(MStringT<60> const& name);

private:
  void List();

  MStringT<60> m_root;
  MStringT<60> m_subPath;
  MStringT<60> m_file;
  MFileFilterBase const* m_filter;
  MSet<short> m_options;
  int m_minRows = 0;
  MStringList m_files;
  int m_selected = -1;
};
