/*
 * Keeps a selection as root, sub-folder and file name, and derives the entry list and selected
 * index from it. The setters only store names; List, run by InitializeControl and SelectFolder,
 * reads the folder and finds the stored file in it. So after a setter the entries and index still
 * describe the previous listing until List runs.
 */
#include "gui/dialogs/MFileSelector.h"

#include "data/files/MFile.h"
#include "kernel/system/MPathFormat.h"

namespace
{
  /// A folder and a name below the root: "" as the folder of a bare name.
  MStringT<60> FolderOf(MStringT<60> const& path)
  {
    // Splits only when a separator is present: "a/b.txt" goes to ExtractPath, while a bare "b.txt"
    // belongs to the root itself.
    if (path.SearchCST("/") < 0 && path.SearchCST("\\") < 0)
      return MStringT<60>();
    return MPathFormat<0>::ExtractPath(path);
  }
} // namespace

MFileSelector::MFileSelector(MControl& parent, MStringT<60> const& name, MStringT<60> const& root,
                             MFileFilterBase const* filter, MSet<short> options)
    : MControl(&parent, name), m_root(root), m_filter(filter), m_options(options)
{
}

void MFileSelector::SetRootPath(MStringT<60> const& root, char force)
{
  if (root == m_root && !force)
    return;
  m_root = root;
  m_subPath = MStringT<60>();
  m_file = MStringT<60>();
}

void MFileSelector::SetSubPath(MStringT<60> const& path, MStringT<60> const& file)
{
  m_subPath = path;
  m_file = file;
}

void MFileSelector::SetFileSubPath(MStringT<60> const& path)
{
  SetSubPath(FolderOf(path), MPathFormat<0>::ExtractFileName(path));
}

void MFileSelector::InitializeControl()
{
  List();
}

void MFileSelector::List()
{
  m_files.Clear();
  MStringT<60> folder = MPathFormat<0>::GetCorrectPath(MPathFormat<0>::AppendPath(m_root, m_subPath));
  // A folder that does not exist leaves the list empty and the index at -1.
  if (MFile::IsDirectory(folder))
    MFile::GetFileList(0, 1, folder, folder, 0, m_files, m_filter);
  m_selected = -1;
  for (int i = 0; i < m_files.GetCount(); ++i)
    if (m_files[i] == m_file)
      m_selected = i;
  Invalidate();
}

MStringT<60> MFileSelector::GetSelectedFileName() const
{
  return m_selected >= 0 && m_selected < m_files.GetCount() ? m_files[m_selected] : MStringT<60>();
}

void MFileSelector::SelectFolder(MStringT<60> const& path)
{
  SetSubPath(path, MStringT<60>());
  // Only the listing: a derived selector's initialisation would take the selection from elsewhere.
  List();
  ExecuteOnChangeImmediately();
}

void MFileSelector::SelectFile(MStringT<60> const& name)
{
  // The name is kept even when it is not listed, so a later List can still select it.
  m_file = name;
  m_selected = -1;
  for (int i = 0; i < m_files.GetCount(); ++i)
    if (m_files[i] == name)
      m_selected = i;
  ExecuteOnChangeImmediately();
}
