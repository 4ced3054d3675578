#include "platform/windowsystem/MPlatformFileDialog.h"

#include "platform/launch/MPlatformLaunch.h"
#include "platform/windowsystem/MPlatformEnvironment.h"

#include <mutex>
#include <sys/wait.h>
#include <utility>
#include <vector>

namespace MPlatform
{
  namespace
  {
    std::mutex HandlerLock;
    FileDialogHandler Handler;

    bool HasDisplay()
    {
      std::string value;
      return (GetEnvironmentVariable("DISPLAY", value) && !value.empty()) ||
             (GetEnvironmentVariable("WAYLAND_DISPLAY", value) && !value.empty());
    }
  } // namespace

  std::string ShowFileDialog(bool save, std::string_view title)
  {
    FileDialogHandler handler;
    {
      std::lock_guard<std::mutex> hold(HandlerLock);
      handler = Handler;
    }
    // The handler runs outside the lock, so it may install another one.
    if (handler)
      return handler(save, title);
    if (!HasDisplay())
      return std::string();
    // The title is one argument whatever it holds; a zero byte would end it in the child, so it ends it here.
    std::string_view const shown = title.substr(0, title.find('\0'));
    std::vector<std::string> arguments{DialogProgram, "--file-selection"};
    if (save)
      arguments.emplace_back("--save");
    arguments.push_back("--title=" + std::string(shown));
    std::string output;
    bool truncated = false;
    int const status = RunProcessCapturingOutput(arguments, nullptr, MaxFileDialogOutput, output, &truncated);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || truncated)
      return std::string();
    // One path, ended by the line break zenity prints after it.
    std::size_t const end = output.find('\n');
    if (end != std::string::npos)
      output.resize(end);
    return output;
  }

  FileDialogHandler SetFileDialogHandler(FileDialogHandler handler)
  {
    std::lock_guard<std::mutex> hold(HandlerLock);
    return std::exchange(Handler, std::move(handler));
  }
} // namespace MPlatform
