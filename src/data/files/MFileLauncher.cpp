#include "data/files/MFileLauncher.h"

#include "data/files/MFile.h"
#include "kernel/strings/MStringList.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "kernel/system/MPathFormat.h"
#include "kernel/text/MStringFormatter.h"
#include "platform/launch/MPlatformLaunch.h"

#include <cstring>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{
  // The exit status a program started by the launcher is taken as not having started.
  constexpr int NotStartedStatus = 100;

  [[noreturn]] void ThrowNotStarted(MStringT<60> const& path)
  {
    throw MException(MStringT<60>(), MStringT<60>::Format("Could not execute file \"{0}\".").arg(path), 0);
  }
} // namespace

int MFileLauncher::ExecuteFile(MStringT<60> path, MStringList const* arguments, MStringT<60> const& folder, char wait,
                               char)
{
  // The empty path would normalise to the root folder; it names no program and opens nothing.
  MStringT<60> normalised = path.IsEmpty() ? MStringT<60>() : MPathFormat<0>::GetCorrectPath(path);
  if (!normalised.IsEmpty() && MFile::IsDirectory(normalised))
  {
    // A folder (or an application folder) opens in the desktop's handler, as one argument.
    std::string target = MStringDetail::EncodeUtf8(normalised);
    if (target[0] == '-')
      target.insert(0, "./");
    if (!MPlatform::OpenWithDefaultHandler(target))
      ThrowNotStarted(path);
    return 0;
  }

  // Everything the child needs is prepared here, before it exists; a text holding U+0000 cannot be passed and makes
  // the start fail like a missing program.
  std::vector<std::string> argv;
  argv.push_back(MStringDetail::EncodeUtf8(path));
  if (arguments)
    for (MStringT<60> const& argument : *arguments)
      argv.push_back(MStringDetail::EncodeUtf8(argument));
  std::string folderBytes = MStringDetail::EncodeUtf8(folder);
  bool useFolder = !folderBytes.empty() && folderBytes.find('\0') == std::string::npos;

  long pid = MPlatform::StartProcess(argv, useFolder ? folderBytes.c_str() : nullptr);
  if (!wait)
  {
    if (pid > 0)
      MPlatform::ReleaseProcess(pid);
    return 0;
  }
  if (pid < 0)
    ThrowNotStarted(path);
  int status = MPlatform::WaitForProcess(pid);
  if (status == -1 || (WIFEXITED(status) && WEXITSTATUS(status) == NotStartedStatus))
    ThrowNotStarted(path);
  return status;
}

void MFileLauncher::ExecuteWWW(MStringT<60> const& address)
{
  if (address.IsEmpty() || address[0].Code == '-')
    return;
  std::string target;
  if (address[0].Code == '/')
    target = "file://" + PercentEncode(address, "/");
  else
    target = MStringDetail::EncodeUtf8(address);
  MPlatform::OpenWithDefaultHandler(target);
}

void MFileLauncher::ExecuteMail(MStringT<60> const& address, MStringT<60> const& subject)
{
  try
  {
    // Encoded, so that '?', '&' or '#' in either part cannot add header fields or cut the address short.
    std::string uri = "mailto:" + PercentEncode(address, "@");
    if (!subject.IsEmpty())
      uri += "?subject=" + PercentEncode(subject, "");
    MPlatform::OpenWithDefaultHandler(uri);
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MFileLauncher::ExecuteMail");
  }
}

void MFileLauncher::ExecuteBrowser(MStringT<60> const& path)
{
  if (path.IsEmpty())
    return;
  std::string target = MStringDetail::EncodeUtf8(path);
  if (target[0] == '-')
    target.insert(0, "./");
  MPlatform::OpenWithDefaultHandler(target);
}

std::string MFileLauncher::PercentEncode(MStringT<60> const& text, char const* keep)
{
  std::string bytes = MStringDetail::EncodeUtf8(text);
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes)
  {
    unsigned char c = static_cast<unsigned char>(ch);
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~' || (c != 0 && keep && std::strchr(keep, c));
    if (plain)
      out += char(c);
    else
    {
      out += '%';
      out += MChar::HexaCharacters[c >> 4];
      out += MChar::HexaCharacters[c & 15];
    }
  }
  return out;
}
