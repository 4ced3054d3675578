/*
 * Chooses the icon kind for a path. A file is classified by its extension through the shared
 * filters; a folder first looks for an icon file in itself and its parents, and only then is
 * compared with the user's known folders. directoryIcon is written only when the result is
 * DirectoryIcon.
 */
#include "data/files/MFile.h"

#include "data/files/MFileFilter.h"
#include "kernel/system/MPathFormat.h"

MFile::IconKind MFile::FindFileIcon(MStringT<60> const& path, MStringT<60>& directoryIcon)
{
  if (!IsDirectory(path))
  {
    MStringT<60> extension = MPathFormat<0>::ExtractExtension(path);
    // The order decides for an extension listed in more than one filter: audio comes before image,
    // image before text.
    if (MFileFilter::Audio.GetByExtension(extension) != nullptr)
      return IconKind::FileAudio;
    if (MFileFilter::Images.GetByExtension(extension) != nullptr)
      return IconKind::FileImage;
    if (MFileFilter::Text.GetByExtension(extension) != nullptr)
      return IconKind::FileText;
    return IconKind::File;
  }
  // The nearest folder, from the path itself upwards, that holds an icon file decides.
  MStringT<60> current(path);
  // For "/home/a/Music" this looks in "/home/a/Music", "/home/a" and "/home", then stops: the
  // root's own icon file is not looked for.
  while (!current.IsEmpty() && !(current.GetLength() == 1 && current[0].Code == '/'))
  {
    MStringT<60> candidate = MPathFormat<0>::AppendPath(current, DirectoryIconFileName);
    if (Exists(candidate))
    {
      directoryIcon = candidate;
      return IconKind::DirectoryIcon;
    }
    current = MPathFormat<0>::ExtractPath(current); // always shorter: "/" once no separator is left
  }
  struct Known
  {
    SystemPath::Enum Folder;
    IconKind Kind;
  };
  // Home is tested first, so it wins when another known folder resolves to the same path.
  for (Known known : {Known{SystemPath::Home, IconKind::Home}, Known{SystemPath::Documents, IconKind::Documents},
                      Known{SystemPath::Downloads, IconKind::Downloads}, Known{SystemPath::Desktop, IconKind::Desktop}})
    if (path == SystemPath::Get(known.Folder))
      return known.Kind;
  return IconKind::Folder;
}
