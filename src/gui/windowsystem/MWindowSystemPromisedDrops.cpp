// Drops whose source promises files: the files are written into one folder of the user's documents, and the tree
// receives their paths there.

#include "gui/windowsystem/MWindowSystemCocoa.h"

#include "data/files/MFile.h"
#include "kernel/strings/MStringList.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "kernel/system/MPathFormat.h"

#include <exception>

MStringT<60> MWindowSystemCocoa::GetPromisedFilesFolder()
{
  MStringT<60> parent = MFile::SystemPath::Get(MFile::SystemPath::Documents);
  if (!MFile::IsDirectory(parent))
    parent = MFile::SystemPath::Get(MFile::SystemPath::Temporary);
  MStringT<60> const folder = MPathFormat<0>::AppendPath(parent, MStringT<60>("Quillaby Dropped Files"));
  MFile::CreatePath(folder);
  return folder;
}

bool MWindowSystemCocoa::ReceivePromisedFiles(MPlatform::DropData const& drop, MStringList& files)
{
  if (!drop.Promise)
    return false;
  MStringT<60> folder;
  std::vector<std::string> names;
  try
  {
    folder = GetPromisedFilesFolder();
    names = drop.Promise(MStringDetail::EncodeUtf8(folder));
  }
  catch (MException const&)
  {
    return false;
  }
  catch (std::exception const&)
  {
    return false;
  }
  for (std::string const& name : names)
  {
    // The source names files inside the folder: a path of its own (or a step out) would put the target's
    // reading anywhere the source likes.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
      continue;
    files.Add(MPathFormat<0>::AppendPath(folder, MStringDetail::DecodeUtf8Lenient(name.data(), name.size())));
  }
  return true;
}
