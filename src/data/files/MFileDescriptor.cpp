/*
 * Classifies a catalogue entry as folder or not, and builds tree nodes from descriptors.
 */
#include "data/files/MFileDescriptor.h"

#include "kernel/system/MPathFormat.h"

char MFileDescriptor::Initialize(char volumes, MPlatform::CatalogInfo const& info)
{
  char folder = (info.NodeFlags & MPlatform::NodeIsFolder) ? 1 : 0;
  // With volumes set, even a non-folder is marked a folder, yet 0 is returned.
  IsDirectory = volumes || folder ? 1 : 0;
  return folder;
}

MDirectoryTreeBase::MDirectoryTreeBase(MFileDescriptor const& descriptor)
  : Path(descriptor.Name), DisplayName(descriptor.Name), IsDirectory(descriptor.IsDirectory),
    IsSpecial(descriptor.IsSpecial), IsUserFolder(descriptor.IsUserFolder)
{
  // Path keeps the full name: "/usr/lib" displays as "lib".
  if (IsSpecial)
    DisplayName = MPathFormat<0>::ExtractFileName(descriptor.Name);
}

MDirectoryTreeBase::~MDirectoryTreeBase()
{
  // Object is owned only in mode 2.
  if (ObjectMode == 2)
    delete Object;
}
