/*
 * Starts child processes with posix_spawnp, waits for them or reaps them later, and hands targets
 * to the desktop's opener. StartProcess and RunProcessCapturingOutput both go through Spawn. A
 * child is then either waited for through WaitForProcess or given to ReleaseProcess, which parks
 * its id in a list that later spawns and releases sweep. That list and the opener override share
 * one non-recursive mutex, so code holding it must not call a function that takes it.
 */
#include "platform/launch/MPlatformLaunch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
  // Guards the opener override and the children let go of.
  std::mutex launchLock;
  std::string openerOverride;
  std::vector<long> releasedChildren;

  // The caller must hold launchLock, as the list is changed in place. WNOHANG makes waitpid return
  // at once: 0 for a running child, its id when reaped here, -1 when there is no such child.
  void ReapReleasedChildren()
  {
    std::erase_if(releasedChildren, [](long pid) {
      int status = 0;
      pid_t result = waitpid(pid_t(pid), &status, WNOHANG);
      // Gone (reaped here, or already by someone else): drop it. Still running (0): keep it for a later call.
      return result != 0;
    });
  }

  bool IsEnterableFolder(char const* folder)
  {
    struct stat info;
    return stat(folder, &info) == 0 && S_ISDIR(info.st_mode) && access(folder, X_OK) == 0;
  }

  // Destroys the actions only when their initialisation succeeded, which Used records; destroying
  // an uninitialised object is undefined.
  struct FileActions
  {
    posix_spawn_file_actions_t Actions;
    bool Used = false;
    ~FileActions()
    {
      if (Used)
        posix_spawn_file_actions_destroy(&Actions);
    }
  };
  // Starts the program; `outputFd`, when not negative, becomes its standard output and /dev/null its input.
  long Spawn(std::vector<std::string> const& arguments, char const* folder, int outputFd, int* error)
  {
    auto fail = [error](int code) {
      if (error)
        *error = code;
      return -1L;
    };
    if (arguments.empty() || arguments[0].empty())
      return fail(ENOENT);
    // The vector is built before the child exists: between creating it and starting the program only the spawn
    // machinery runs, which is what a multi-threaded host requires.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string const& argument : arguments)
    {
      if (argument.find('\0') != std::string::npos)
        return fail(EINVAL);
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    // posix_spawnp takes no count and finds the end of the arguments by this null entry. The other
    // pointers borrow the caller's strings, which outlive the call.
    argv.push_back(nullptr);

    FileActions actions;
    bool const inFolder = folder && *folder && IsEnterableFolder(folder);
    if (inFolder || outputFd >= 0)
    {
      if (posix_spawn_file_actions_init(&actions.Actions) != 0)
        return fail(ENOMEM);
      actions.Used = true;
    }
    if (inFolder && posix_spawn_file_actions_addchdir_np(&actions.Actions, folder) != 0)
      return fail(ENOMEM);
    // The pipe's ends are close-on-exec; dup2 gives the child a standard output without that flag.
    if (outputFd >= 0 && (posix_spawn_file_actions_adddup2(&actions.Actions, outputFd, 1) != 0 ||
                          posix_spawn_file_actions_addopen(&actions.Actions, 0, "/dev/null", O_RDONLY, 0) != 0))
      return fail(ENOMEM);

    pid_t pid = 0;
    // posix_spawnp returns the error number itself instead of setting errno, so `result` survives
    // the reaping below, whose waitpid calls may change errno.
    int result = posix_spawnp(&pid, argv[0], actions.Used ? &actions.Actions : nullptr, nullptr, argv.data(), environ);
    {
      std::lock_guard<std::mutex> guard(launchLock);
      ReapReleasedChildren();
    }
    if (result != 0)
      return fail(result);
    return long(pid);
  }
} // namespace

namespace MPlatform
{
  long StartProcess(std::vector<std::string> const& arguments, char const* folder, int* error)
  {
    return Spawn(arguments, folder, -1, error);
  }

  int RunProcessCapturingOutput(std::vector<std::string> const& arguments, char const* folder, std::size_t maxOutput,
                                std::string& output, bool* truncated, int* error)
  {
    output.clear();
    if (truncated)
      *truncated = false;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
    {
      if (error)
        *error = errno;
      return -1;
    }
    long const pid = Spawn(arguments, folder, ends[1], error);
    // The parent's copy of the write end must be closed before reading, since read reports end of
    // file only once no writer is left.
    close(ends[1]);
    if (pid < 0)
    {
      close(ends[0]);
      return -1;
    }
    char chunk[4096];
    for (;;)
    {
      ssize_t const got = read(ends[0], chunk, sizeof chunk);
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0)
        break;
      // The output never grows past maxOutput, so the subtraction cannot wrap. With maxOutput 5000
      // and two full chunks of 4096, the second has room for 904 bytes and 3192 are dropped.
      std::size_t const room = maxOutput - output.size();
      std::size_t const kept = std::size_t(got) < room ? std::size_t(got) : room;
      output.append(chunk, kept);
      if (kept < std::size_t(got) && truncated)
        *truncated = true;
    }
    close(ends[0]);
    return WaitForProcess(pid);
  }

  int WaitForProcess(long pid)
  {
    int status = 0;
    pid_t result;
    do
      result = waitpid(pid_t(pid), &status, 0);
    while (result < 0 && errno == EINTR);
    return result == pid_t(pid) ? status : -1;
  }

  void ReleaseProcess(long pid)
  {
    std::lock_guard<std::mutex> guard(launchLock);
    if (pid > 0)
      releasedChildren.push_back(pid);
    ReapReleasedChildren();
  }

  bool OpenWithDefaultHandler(std::string const& target)
  {
    long pid = StartProcess({GetOpener(), target}, nullptr);
    if (pid < 0)
      return false;
    ReleaseProcess(pid);
    return true;
  }

  void SetOpenerForTesting(std::string const& program)
  {
    std::lock_guard<std::mutex> guard(launchLock);
    openerOverride = program;
  }

  std::string GetOpener()
  {
    std::lock_guard<std::mutex> guard(launchLock);
    // Returns a copy, since the override may be replaced as soon as the lock is released.
    return openerOverride.empty() ? std::string("xdg-open") : openerOverride;
  }
} // namespace MPlatform
