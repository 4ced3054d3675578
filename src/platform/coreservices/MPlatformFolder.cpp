/*
 * Walks a folder through a directory stream and filters the mount table for points below given
 * folders. The iterator's whole state is one stream pointer, null while closed: Open sets it, Next
 * reads from it and Close releases it.
 */
#include "platform/coreservices/MPlatformFolder.h"

#include "platform/coreservices/MPlatformCatalog.h"
#include "platform/coreservices/MPlatformFileErrors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mntent.h>
#include <sys/stat.h>

namespace MPlatform
{
  FileResult FolderIterator::Open(char const* path)
  {
    Close();
    m_folder = ::opendir(path);
    if (m_folder != nullptr)
      return FileResult::Ok;
    return Detail::ResultOfError(errno);
  }

  bool FolderIterator::Next(std::string& name, unsigned& nodeFlags)
  {
    if (m_folder == nullptr)
      return false;
    for (;;)
    {
      // readdir leaves errno alone at the end of the folder, so after a null entry zero means the
      // end and nonzero a read error.
      errno = 0;
      dirent* entry = ::readdir(m_folder);
      if (entry == nullptr)
        return false;
      char const* n = entry->d_name;
      if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
        continue;
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN)
      {
        // Some file systems leave the type out of the entry; ask for it without following a link.
        struct stat info;
        // If this fails, the type stays unknown and the entry is still reported, without the
        // folder flag.
        if (::fstatat(::dirfd(m_folder), n, &info, AT_SYMLINK_NOFOLLOW) == 0)
          type = S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
      }
      name.assign(n);
      nodeFlags = type == DT_DIR ? NodeIsFolder : 0;
      return true;
    }
  }

  void FolderIterator::Close() noexcept
  {
    if (m_folder != nullptr)
      ::closedir(m_folder);
    m_folder = nullptr;
  }

  void GetMountPoints(std::vector<std::string> const& under, std::vector<std::string>& points, char const* table)
  {
    FILE* file = ::setmntent(table, "re");
    if (file == nullptr)
      return;
    mntent entry;
    char buffer[4096];
    // getmntent_r decodes the table's octal escapes (\040 for a blank) in the mount point.
    while (::getmntent_r(file, &entry, buffer, sizeof buffer) != nullptr)
    {
      // Copied, since the next getmntent_r call reuses the buffer behind it.
      std::string point = entry.mnt_dir;
      // The slash must follow the folder's name: "/media" takes "/media/usb", but neither
      // "/mediafiles" nor "/media" itself.
      for (std::string const& folder : under)
        if (point.size() > folder.size() + 1 && point.compare(0, folder.size(), folder) == 0 &&
            point[folder.size()] == '/')
        {
          // A point mounted over twice is listed once.
          bool known = false;
          for (std::string const& p : points)
            known = known || p == point;
          if (!known)
            points.push_back(point);
          break;
        }
    }
    ::endmntent(file);
  }
} // namespace MPlatform
