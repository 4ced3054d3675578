// The name-cutting members of MPathFormat<0>: pure text work on paths, beside the file filters that use it.
#include "kernel/strings/MStringList.h"
#include "kernel/system/MPathFormat.h"

namespace
{
  int LastOf(MStringT<60> const& text, unsigned code) noexcept
  {
    for (int i = text.GetLength() - 1; i >= 0; --i)
      if (text[i].Code == code)
        return i;
    return -1;
  }

  // A backslash anywhere wins over every slash: paths from Windows-style texts are cut at their own separator.
  int SeparatorOf(MStringT<60> const& path) noexcept
  {
    int backslash = LastOf(path, '\\');
    return backslash >= 0 ? backslash : LastOf(path, '/');
  }

  int CompareWhole(MStringT<60> const& a, MStringT<60> const& b) noexcept
  {
    return MStringT<60>::CompareStrings(a, 0, b, 0, INT_MAX);
  }
} // namespace

MStringT<60> MPathFormat<0>::ExtractFileName(MStringT<60> const& path)
{
  // A path ending in its separator has an empty file name: "/a/b/" gives "".
  int s = SeparatorOf(path);
  if (s < 0)
    return path;
  return path.GetSubString(s + 1, path.GetLength() - s - 1);
}

MStringT<60> MPathFormat<0>::ExtractPath(MStringT<60> const& path)
{
  // Position 0 is the leading '/', and -1 means no separator; both give "/". So "/a/b" becomes
  // "/a", and "/a" and "a" become "/".
  int s = SeparatorOf(path);
  if (s <= 0)
    return "/";
  return path.GetSubString(0, s);
}

MStringT<60> MPathFormat<0>::ExtractExtension(MStringT<60> const& path)
{
  // The folder part is removed first, so the dot in "/a.b/c" is not taken for the start of an
  // extension.
  MStringT<60> name = ExtractFileName(path);
  int dot = LastOf(name, '.');
  // A dot in first place counts too: ".profile" has the extension "profile", and its name without
  // extension is empty.
  if (dot < 0)
    return MStringT<60>();
  return name.GetSubString(dot + 1, name.GetLength() - dot - 1);
}

MStringT<60> MPathFormat<0>::ExtractFileNameNoExt(MStringT<60> const& path)
{
  MStringT<60> name = ExtractFileName(path);
  int dot = LastOf(name, '.');
  if (dot < 0)
    return name;
  return name.GetSubString(0, dot);
}

MStringT<60> MPathFormat<0>::ExtractFilePathNoExt(MStringT<60> const& path)
{
  MStringT<60> extension = ExtractExtension(path);
  if (extension.IsEmpty())
    return path;
  // The extra 1 is the dot: "/a/b.wav" has 8 characters, and 8 - 3 - 1 leaves the 4 of "/a/b".
  return path.GetSubString(0, path.GetLength() - extension.GetLength() - 1);
}

MStringT<60> MPathFormat<0>::ChangeExtension(MStringT<60> path, MStringT<60> const& extension)
{
  int s = path.IsEmpty() ? 0 : SeparatorOf(path);
  // In "/a/b.txt" the dot at 4 lies after the separator at 2, so "/a/b." is kept. In "/a.b/c" the
  // dot at 2 lies before the separator at 4, so a new dot is appended. The extension is therefore
  // given without its dot.
  int d = LastOf(path, '.');
  // A dot before the separator belongs to a folder name.
  if (d >= 0 && d >= (s > 0 ? s : 0))
    path = path.GetSubString(0, d + 1);
  else
    path << MChar('.');
  path << extension;
  return path;
}

MStringT<60> MPathFormat<0>::GetRelativePath(MStringT<60> const& path, MStringT<60> const& base)
{
  if (CompareWhole(path, base) == 0)
    return MStringT<60>();
  if (base.IsEmpty() || base == "/")
    return path;
  MStringList pathPieces;
  MStringList basePieces;
  path.Split(MChar('/'), pathPieces);
  base.Split(MChar('/'), basePieces);
  int n = pathPieces.GetCount() < basePieces.GetCount() ? pathPieces.GetCount() : basePieces.GetCount();
  if (n == 0)
    return path;
  // Two absolute paths share at least the empty piece before their leading '/', so 0 means that
  // the paths have no common start, as with an absolute and a relative one.
  int shared = 0;
  while (shared < n && CompareWhole(pathPieces.GetItem(shared), basePieces.GetItem(shared)) == 0)
    ++shared;
  if (shared == 0)
    return path;
  // Each base piece beyond the shared ones costs one "..", then the rest of path follows: "/a/b/c"
  // against "/a/d" shares "" and "a", so the pieces are "..", "b" and "c".
  MStringT<60> result;
  for (int i = shared; i < basePieces.GetCount(); ++i)
    result = AppendPath(result, "..");
  for (int i = shared; i < pathPieces.GetCount(); ++i)
    result = AppendPath(result, pathPieces.GetItem(i));
  return result;
}
