/*
 * Lists folders: the iterator hands out one entry per call, and the list functions collect paths
 * by running it, folder by folder when recursion is asked for. The constructor normalises the path
 * and picks the mode; GetNext then delivers the real entries first and the synthesized ones after
 * them. The recursive walk adds to one shared list, which is sorted once when the outermost call
 * has finished.
 */
#include "data/files/MFile.h"

#include "data/files/MFileFilter.h"
#include "data/files/MFilePlatformPath.h"
#include "kernel/strings/MStringList.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "kernel/system/MPathFormat.h"

#include <string>
#include <vector>

namespace
{
  // The root listing: the top folders of the system, then the user's own folders as full paths.
  constexpr char const* RootFolders[] = {"opt", "usr", "home", "media", "mnt"};
  constexpr MFile::SystemPath::Enum RootUserFolders[] = {MFile::SystemPath::Home, MFile::SystemPath::Desktop,
                                                         MFile::SystemPath::Documents, MFile::SystemPath::Downloads};
  // The 5 top folders plus the 4 user folders. GetNext also uses 5 as the index where the second
  // table begins, so the tables and both numbers have to change together.
  constexpr int RootEntryCount = 9;

  bool SameText(MStringT<60> const& a, char const* b)
  {
    MStringT<60> literal = MStringT<60>::FromStatic(b);
    return MStringT<60>::CompareStrings(a, 0, literal, 0, INT_MAX) == 0;
  }

  void SetSynthesized(MFileDescriptor& descriptor, MStringT<60>&& name, char userFolder)
  {
    descriptor.Name = static_cast<MStringT<60>&&>(name);
    descriptor.IsDirectory = 1;
    descriptor.IsSpecial = 1;
    descriptor.IsUserFolder = userFolder;
  }
} // namespace

MFile::Iterator::Iterator(MStringT<60> const& path, char includeFolders, char includeFiles,
                          MFileFilterBase const* filter)
  : m_path(path), m_includeFolders(includeFolders), m_includeFiles(includeFiles), m_filter(filter)
{
  MStringT<60> normalised = MPathFormat<0>::GetCorrectPath(path);
  // A single character is the root "/". No folder is opened for it, as its whole listing comes
  // from the two tables above.
  if (normalised.GetLength() == 1)
  {
    m_mode = Root;
    m_syntheticIndex = 0;
    return;
  }
  // Index 0 marks one synthesized entry as still to come. The folder itself is still opened below,
  // since its real entries are listed first.
  if (SameText(normalised, "/home"))
  {
    m_mode = Users;
    m_syntheticIndex = 0;
  }
  // A failed open is not reported: the listing then has no real entries, though "/home" still
  // yields the user's own folder. Under "/media" and "/mnt" each entry is to count as a folder,
  // which Initialize does when m_volumes is 1.
  if (m_folder.Open(MFileDetail::PlatformBytes(normalised).c_str()) == MPlatform::FileResult::Ok)
    m_volumes = SameText(normalised, "/media") || SameText(normalised, "/mnt") ? 1 : 0;
}

bool MFile::Iterator::GetNext(MFileDescriptor& descriptor)
{
  if ((m_mode == Ordinary || m_mode == Users) && m_folder.IsOpen())
  {
    std::string name;
    MPlatform::CatalogInfo info;
    while (m_folder.Next(name, info.NodeFlags))
    {
      descriptor.Name = MStringDetail::DecodeUtf8Lenient(name.data(), name.size());
      descriptor.Initialize(m_volumes, info);
      // Folders depend on their include flag alone and never reach the filter; a file needs its
      // flag and, if there is a filter, its consent. The filter sees the bare name, not the full
      // path.
      bool accepted = descriptor.IsDirectory
                        ? m_includeFolders != 0
                        : m_includeFiles != 0 && (m_filter == nullptr || m_filter->Is(descriptor.Name));
      if (accepted)
      {
        ++m_delivered;
        return true;
      }
    }
    // Closing makes later calls skip this block. The call that runs out of real entries goes on
    // below, so it can still deliver a synthesized one.
    m_folder.Close();
    if (m_mode == Users && m_delivered == 0)
      m_mode = UsersExhausted;
  }
  if (m_syntheticIndex < 0)
    return false;
  if (m_mode == Users || m_mode == UsersExhausted)
  {
    // The user's own folder always ends the listing, also when it came among the real entries.
    SetSynthesized(descriptor, MPathFormat<0>::ExtractFileName(SystemPath::Get(SystemPath::Home)), 1);
    m_syntheticIndex = -1;
    return true;
  }
  if (m_mode == Root)
  {
    // Indices 0 to 4 take the system folders and 5 to 8 the user's: index 6 gives
    // RootUserFolders[1], the desktop. After index 8 the position becomes -1 and the next call
    // returns false.
    int index = m_syntheticIndex;
    if (index < 5)
      SetSynthesized(descriptor, MStringT<60>::FromStatic(RootFolders[index]), 0);
    else
      SetSynthesized(descriptor, SystemPath::Get(RootUserFolders[index - 5]), 1);
    m_syntheticIndex = index + 1 < RootEntryCount ? index + 1 : -1;
    return true;
  }
  return false;
}

void MFile::GetFileList(char folders, char files, MStringT<60> base, MStringT<60> path, char recursive,
                        MStringList& list, MFileFilterBase const* filter, GetFileListProgress* progress)
{
  MStringT<60> normalised = MPathFormat<0>::GetCorrectPath(path);
  // The prefix is what listed paths begin with, separate from the folder read on disk: with base
  // "/a" and path "/a/b" it is "b", so a file x in that folder is listed as "b/x".
  MStringT<60> prefix =
    base.IsEmpty() ? normalised : MPathFormat<0>::GetRelativePath(normalised, MPathFormat<0>::GetCorrectPath(base));
  if (IsDirectory(normalised))
  {
    GetFileListRecursed(folders, files, normalised, prefix, recursive, list, filter, progress);
    // Sorts the whole list, including what the caller had put into it before the call.
    list.SortAlphaNum();
    return;
  }
  // A path that names a file lists just that file; one that names nothing leaves the list as it
  // was.
  if (files && Exists(normalised) && (filter == nullptr || filter->Is(normalised)))
    list.Add(prefix);
}

void MFile::GetFileListRecursed(char folders, char files, MStringT<60> const& folder, MStringT<60> const& prefix,
                                char recursive, MStringList& list, MFileFilterBase const* filter,
                                GetFileListProgress* progress)
{
  // A refusal skips this folder with everything below it, but the parent's loop goes on and asks
  // again for the next subfolder.
  if (progress != nullptr && !progress->OnDirectory(folder))
    return;
  // Each level catches its own exceptions, so a failure ends only this folder's listing: entries
  // already added stay, and the parent continues with its next entry.
  try
  {
    // Folders are fetched whenever recursion needs them, even when they are not listed.
    Iterator entries(folder, folders || recursive ? 1 : 0, files, filter);
    MFileDescriptor entry;
    while (entries.GetNext(entry))
    {
      MStringT<60> listed = MPathFormat<0>::AppendPath(prefix, entry.Name);
      if (entry.IsDirectory)
      {
        if (folders)
          list.Add(listed);
        // Links come as files, so this only ever descends into real folders: a link to a parent cannot loop.
        if (recursive)
          GetFileListRecursed(folders, files, MPathFormat<0>::AppendPath(folder, entry.Name), listed, recursive, list,
                              filter, progress);
      }
      else
        list.Add(listed);
    }
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MFile::GetFileListRecursed");
  }
}

void MFile::GetDriveList(MStringList& list)
{
  std::vector<std::string> points;
  MPlatform::GetMountPoints({"/media", "/mnt"}, points);
  for (std::string const& point : points)
    list.Add(MStringDetail::DecodeUtf8Lenient(point.data(), point.size()));
  list.SortAlphaNum();
}
