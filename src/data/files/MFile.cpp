#include "data/files/MFile.h"

#include "data/files/MFilePlatformPath.h"
#include "data/streams/MFileStream.h"
#include "kernel/strings/MStringList.h"
#include "kernel/system/MException.h"
#include "kernel/system/MPathFormat.h"
#include "kernel/text/MStringFormatter.h"
#include "platform/coreservices/MPlatformCatalog.h"
#include "platform/coreservices/MPlatformFile.h"
#include "platform/coreservices/MPlatformFileTree.h"
#include "platform/libc/MPlatformRandom.h"

#include <ctime>
#include <memory>

using MPlatform::FileResult;

namespace
{
  /// The normalised path as the platform layer takes it.
  std::string PlatformPath(MStringT<60> const& path)
  {
    return MFileDetail::PlatformBytes(MPathFormat<0>::GetCorrectPath(path));
  }

  /// 0 missing, 1 file, 2 folder (links followed).
  int KindOf(MStringT<60> const& path)
  {
    MPlatform::FileReference reference;
    if (MPlatform::MakeFileReference(PlatformPath(path).c_str(), reference) != FileResult::Ok)
      return 0;
    return reference.IsFolder ? 2 : 1;
  }

  [[noreturn]] void ThrowCouldNotCreatePath(MStringT<60> const& path)
  {
    throw MException(MStringT<60>(), MStringFormatter("Could not create path \"{0}\".").arg(path), 0);
  }

  void SetFromSeconds(MDateTime& moment, long long seconds)
  {
    std::time_t instant = static_cast<std::time_t>(seconds);
    std::tm broken;
    // gmtime_r: gmtime's shared buffer races with every other caller in the host process.
    if (gmtime_r(&instant, &broken) == nullptr)
      return;
    moment.Date = MDate(broken.tm_year + 1900, broken.tm_mon + 1, broken.tm_mday);
    moment.Time.Hour = static_cast<signed char>(broken.tm_hour);
    moment.Time.Minute = static_cast<signed char>(broken.tm_min);
    moment.Time.Second = static_cast<signed char>(broken.tm_sec);
  }

  /// Creates the new file at path (no link followed); Ok, Exists when the name is taken, or another failure.
  FileResult CreateExclusively(MStringT<60> const& path)
  {
    return MPlatform::CreateNewFile(MFileDetail::PlatformBytes(path).c_str());
  }

  [[noreturn]] void ThrowCannotCreateFile(MStringT<60> const& path)
  {
    throw MException(MStringT<60>(),
                     MStringFormatter("File \"{0}\" could not be created. Make sure there is no write-protected file "
                                      "already existing.")
                       .arg(path),
                     257);
  }

  void CopyEntry(MStringT<60> const& source, MStringT<60> const& destination, bool topLevel)
  {
    MPlatform::CatalogInfo info;
    std::string from = PlatformPath(source);
    bool isLink = MPlatform::GetCatalogInfo(from.c_str(), false, info) == FileResult::Ok && info.IsSymbolicLink;
    if (isLink && !topLevel)
    {
      // Inside a tree a link is never entered: one to a folder is left out (it may lead back up the tree), one to
      // a file gives the file's content.
      if (MPlatform::GetCatalogInfo(from.c_str(), true, info) == FileResult::Ok &&
          (info.NodeFlags & MPlatform::NodeIsFolder))
        return;
      MFile::CopyFile(source, destination);
      return;
    }
    if (!MFile::IsDirectory(source))
    {
      MFile::CopyFile(source, destination);
      return;
    }
    // Listed before the destination is made: a destination inside the source is then not copied into itself.
    MStringList names;
    MFile::GetFileList(1, 1, source, source, 0, names, nullptr, nullptr);
    MFile::CreatePath(destination);
    for (int i = 0; i < names.GetCount(); ++i)
      CopyEntry(MPathFormat<0>::AppendPath(source, names[i]), MPathFormat<0>::AppendPath(destination, names[i]),
                false);
  }
} // namespace

bool MFile::Exists(MStringT<60> const& path, char)
{
  return KindOf(path) != 0;
}

bool MFile::IsFile(MStringT<60> const& path, char)
{
  return KindOf(path) == 1;
}

bool MFile::IsDirectory(MStringT<60> const& path, char)
{
  return KindOf(path) == 2;
}

bool MFile::IsPathAccessible(MStringT<60> const& path, char flag)
{
  return IsDirectory(path, flag);
}

bool MFile::IsHidden(MStringT<60> const&, MStringT<60> const& name)
{
  return !name.IsEmpty() && name[0].Code == '.';
}

long long MFile::GetFileSize(MStringT<60> const& path)
{
  try
  {
    MFileStream file(path, MSet<unsigned char>{MFileStream::ModeRead});
    return file.GetSize();
  }
  catch (MException const&)
  {
    return -1;
  }
}

void MFile::GetFileTime(MStringT<60> const& path, MDateTime* created, MDateTime* modified, MDateTime* accessed)
{
  MPlatform::CatalogInfo info;
  if (MPlatform::GetCatalogInfo(PlatformPath(path).c_str(), true, info) != FileResult::Ok)
    throw MException(MStringT<60>(), MStringFormatter("Cannot retrieve file time of  \"{0}\".").arg(path), 0);
  if (created)
    SetFromSeconds(*created, info.CreationDate);
  if (modified)
    SetFromSeconds(*modified, info.ContentModDate);
  if (accessed)
    SetFromSeconds(*accessed, info.AccessDate);
}

void MFile::SetFilePermissions(MStringT<60> const& path, int mode)
{
  std::string target = PlatformPath(path);
  MPlatform::FileReference reference;
  if (MPlatform::MakeFileReference(target.c_str(), reference) != FileResult::Ok)
    return;
  if (MPlatform::SetPermissions(target.c_str(), unsigned(mode) & 0xFFFF) != FileResult::Ok)
    throw MException(MStringT<60>(), MStringFormatter("Cannot change file attributes for \"{0}\".").arg(path), 0);
}

void MFile::CreateDir(MStringT<60> const& path)
{
  if (IsDirectory(path))
    return;
  MStringT<60> normalised = MPathFormat<0>::GetCorrectPath(path);
  // The name comes from the normalised path, so "/a/b/" and "a\b" name the folder "b" rather than nothing or a
  // name holding a separator.
  std::string parent = MFileDetail::PlatformBytes(MPathFormat<0>::ExtractPath(normalised));
  std::string name = MFileDetail::PlatformBytes(MPathFormat<0>::ExtractFileName(normalised));
  FileResult result = MPlatform::CreateFolder(parent.c_str(), name.c_str());
  // Another thread may have made the same folder in between; that is success too.
  if (result != FileResult::Ok && !IsDirectory(path))
    ThrowCouldNotCreatePath(path);
}

void MFile::CreatePath(MStringT<60> const& path)
{
  if (path.IsEmpty() || IsDirectory(path))
    return;
  for (int i = 1; i < path.GetLength(); ++i)
    if (path[i].Code == '/')
      CreateDir(path.GetSubString(0, i));
  CreateDir(path);
  if (!IsDirectory(path))
    ThrowCouldNotCreatePath(path);
}

void MFile::Copy(MStringT<60> const& source, MStringT<60> const& destination)
{
  CopyEntry(source, destination, true);
}

void MFile::CopyFile(MStringT<60> const& source, MStringT<60> const& destination)
{
  constexpr long long BlockSize = 65536;
  MFileStream input(source, MSet<unsigned char>{MFileStream::ModeRead});
  // The stream writes a new 0644 file beside the destination and renames it over the old one when closed, so an
  // interrupted copy (or a copy onto itself) never destroys the destination's old content.
  MFileStream output(destination, MSet<unsigned char>{MFileStream::ModeWrite, MFileStream::ModeCreate});
  std::unique_ptr<unsigned char[]> block(new unsigned char[BlockSize]);
  for (;;)
  {
    long long count = input.Read(block.get(), BlockSize);
    if (count <= 0)
      break;
    output.Write(block.get(), count);
    if (count < BlockSize)
      break;
  }
  input.Close();
  output.Close();
}

void MFile::DeleteFile(MStringT<60> const& path)
{
  if (!IsFile(path))
    throw MException(MStringT<60>(), MStringFormatter("There is no file \"{0}\".").arg(path), 0);
  if (MPlatform::DeleteFile(PlatformPath(path).c_str()) != FileResult::Ok)
    throw MException(MStringT<60>(), MStringFormatter("Could not delete object \"{0}\".").arg(path), 0);
}

void MFile::Rename(MStringT<60> const& from, MStringT<60> const& to)
{
  // Without replacing: the system's rename would silently destroy an item at `to`.
  if (MPlatform::MoveItem(PlatformPath(from).c_str(), PlatformPath(to).c_str()) != FileResult::Ok)
    throw MException(MStringT<60>(), MStringFormatter("Could not rename file \"{0}\" to \"{1}\".").arg(from).arg(to), 0);
}

void DeleteHelper(MStringT<60> const& path)
{
  if (MPlatform::RemoveItem(PlatformPath(path).c_str()) != FileResult::Ok)
    throw MException(MStringT<60>(), MStringFormatter("Could not delete object \"{0}\".").arg(path), 0);
}

void MFile::Delete(MStringT<60> const& path)
{
  DeleteHelper(path);
}

MStringT<60> MFile::GetTemporaryFileName(char reuse, MStringT<60> const& suffix)
{
  MStringT<60> folder = SystemPath::Get(SystemPath::Temporary);
  // Bounded so that a folder that takes no file cannot keep the caller forever.
  constexpr int MaxAttempts = 10000;
  MStringT<60> candidate;
  for (int attempt = 0; attempt < MaxAttempts; ++attempt)
  {
    MStringT<60> name;
    if (reuse)
    {
      if (attempt > 0)
        name << attempt;
    }
    else
    {
      unsigned int drawn = 0;
      if (!MPlatform::GetRandomBytes(&drawn, sizeof drawn))
        ThrowCannotCreateFile(MPathFormat<0>::AppendPath(folder, suffix));
      name << (drawn == 0xFFFFFFFFu ? 0 : static_cast<int>(drawn));
    }
    name << suffix;
    candidate = MPathFormat<0>::AppendPath(folder, name);
    if (reuse && Exists(candidate))
    {
      try
      {
        DeleteFile(candidate);
      }
      catch (MException const&)
      {
      }
      if (Exists(candidate))
        continue;
    }
    // Created here and now with O_EXCL and no link followed: a name planted in the shared folder between the test
    // and the use only moves the search on.
    FileResult result = CreateExclusively(candidate);
    if (result == FileResult::Ok)
      return candidate;
    if (result != FileResult::Exists)
      break;
  }
  ThrowCannotCreateFile(candidate);
}

MStringT<60> MFile::GetLogPath(MStringT<60> name)
{
  return MPathFormat<0>::AppendPath(SystemPath::Get(SystemPath::Logs), name);
}
