/*
 * Normalises and joins paths as plain text and reads the current folder and environment through
 * the platform layer. GetCorrectPath asks GetCurrentPath for a prefix when a path is relative, and
 * GetCurrentPath sends its own result back through GetCorrectPath. Text from the platform is
 * decoded leniently from UTF-8.
 */
#include "kernel/system/MPathFormat.h"

#include "kernel/strings/MStringUtf8.h"
#include "platform/windowsystem/MPlatformEnvironment.h"

#include <string>

namespace
{
  bool IsSeparator(MChar c) noexcept
  {
    return c.Code == '/' || c.Code == '\\';
  }

  bool StartsWithParentStep(MStringT<60> const& part) noexcept
  {
    if (part.GetLength() < 2 || part[0].Code != '.' || part[1].Code != '.')
      return false;
    // A name that merely begins with two dots, such as "..a", is not a step.
    return part.GetLength() == 2 || part[2].Code == '/';
  }
} // namespace

MStringT<60> MPathFormat<0>::GetCorrectPath(MStringT<60> path)
{
  if (path.IsEmpty())
    return "/";
  path.ReplaceAll(MChar('\\'), MChar('/'));
  // The length test keeps the root "/" from being emptied, so path[0] below stays valid.
  if (path.GetLength() > 1 && path[path.GetLength() - 1].Code == '/')
    path.Delete(path.GetLength() - 1, 1);
  if (path[0].Code == '/')
    return path;
  if (path[0].Code == '~')
  {
    MStringT<60> result = MGetEnvVariable("HOME");
    result << path.GetSubString(1, path.GetLength() - 1);
    return result;
  }
  MStringT<60> result = GetCurrentPath();
  result << MStringT<60>("/") << path;
  return result;
}

MStringT<60> MPathFormat<0>::AppendPath(MStringT<60> base, MStringT<60> part)
{
  if (base.GetLength() == 1 && IsSeparator(base[0]))
  {
    if (part.IsEmpty() || part[0].Code == '/')
      return part;
    base << part;
    return base;
  }
  if (base.IsEmpty())
    return part;
  if (part.IsEmpty() || (part.GetLength() == 1 && IsSeparator(part[0])))
    return base;
  if (base[base.GetLength() - 1].Code != '/')
    base << MChar('/');
  if (part[0].Code == '/')
    part.Delete(0, 1);
  // Each round drops one step from part and one folder from base. For "/a/b" and "../c", base is
  // "/a/b/" here, the cut at index 2 leaves "/a/", and the result is "/a/c".
  while (base.GetLength() >= 2 && StartsWithParentStep(part))
  {
    int length = base.GetLength();
    // A base whose last piece is itself ".." keeps the step: "../" joined with "../x" is "../../x".
    if (length > 2 && base[length - 1].Code == '/' && base[length - 2].Code == '.' && base[length - 3].Code == '.' &&
        (length == 3 || base[length - 4].Code == '/'))
      break;
    part.Delete(0, part.GetLength() == 2 ? 2 : 3);
    int cut = -1;
    // Starts before the trailing '/', which would otherwise be found at once and remove nothing.
    for (int i = length - 2; i >= 0; --i)
      if (base[i].Code == '/')
      {
        cut = i;
        break;
      }
    // A relative base is used up: "a/" with "../b" gives "b".
    if (cut < 0)
    {
      base = MStringT<60>();
      break;
    }
    base = base.GetSubString(0, cut + 1);
    if (base.GetLength() == 1)
      break;
  }
  base << part;
  return base;
}

MStringT<60> MPathFormat<0>::GetCurrentPath()
{
  std::string folder = MPlatform::GetCurrentFolder();
  // An empty folder text becomes "/", and an absolute one returns before the relative branch,
  // which ends the mutual calls.
  return GetCorrectPath(MStringDetail::DecodeUtf8Lenient(folder.data(), folder.size()));
}

MStringT<60> MGetEnvVariable(MStringT<60> const& name)
{
  std::string key;
  key.reserve(size_t(name.GetLength()));
  for (int i = 0; i < name.GetLength(); ++i)
  {
    // The platform takes a byte string, so each character is narrowed to its low byte, those from
    // 256 up after losing their diacritics.
    MChar c = name[i];
    if (c.Code >= 256)
      c = c.GetWithoutDiacritics();
    key.push_back(static_cast<char>(c.Code & 0xFF));
  }
  std::string value;
  if (!MPlatform::GetEnvironmentVariable(key.c_str(), value))
    return MStringT<60>();
  return MStringDetail::DecodeUtf8Lenient(value.data(), value.size());
}
