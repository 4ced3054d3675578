#pragma once

// MTest::XvfbDisplay: an X server of the test's own (Xvfb on a free display, no TCP), with DISPLAY pointing at it
// while the object lives; the server ends with the object. Tests never use the user's display. After the set-up
// a missing Xvfb is a failure (VH_SKIP_OR_FAIL), never a skip.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace MTest
{
  class XvfbDisplay
  {
  public:
    /// Starts Xvfb with one screen of `width` × `height` at 24 bits and waits (at most 10 s) until it accepts
    /// connections. IsRunning tells whether it did, Error why not.
    explicit XvfbDisplay(int width = 1280, int height = 1024)
    {
      if (char const* old = std::getenv("DISPLAY"))
      {
        m_hadDisplay = true;
        m_oldDisplay = old;
      }
      int ends[2];
      if (pipe2(ends, O_CLOEXEC) != 0)
      {
        m_error = "no pipe";
        return;
      }
      std::string const fd = std::to_string(ends[1]);
      std::string const screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
      // -noreset: the server does not restart (refusing connections a moment) whenever its last client leaves.
      std::vector<std::string> arguments{"Xvfb",     "-displayfd", fd,  "-nolisten", "tcp",
                                         "-noreset", "-screen",    "0", screen};
      std::vector<char*> argv;
      for (std::string& argument : arguments)
        argv.push_back(argument.data());
      argv.push_back(nullptr);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      // The same descriptor in the child, without close-on-exec; its noise goes nowhere.
      posix_spawn_file_actions_adddup2(&actions, ends[1], ends[1]);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      pid_t pid = 0;
      int const result = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
      posix_spawn_file_actions_destroy(&actions);
      close(ends[1]);
      if (result != 0)
      {
        close(ends[0]);
        m_error = "Xvfb could not start (install xvfb)";
        return;
      }
      m_pid = pid;
      std::string number;
      auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < deadline)
      {
        pollfd wait{ends[0], POLLIN, 0};
        if (poll(&wait, 1, 100) <= 0)
          continue;
        char c = 0;
        ssize_t const got = read(ends[0], &c, 1);
        if (got <= 0 || c == '\n')
          break;
        number += c;
      }
      close(ends[0]);
      if (number.empty())
      {
        m_error = "Xvfb did not report its display";
        Stop();
        return;
      }
      m_name = ":" + number;
      setenv("DISPLAY", m_name.c_str(), 1);
    }

    ~XvfbDisplay()
    {
      Stop();
      if (m_hadDisplay)
        setenv("DISPLAY", m_oldDisplay.c_str(), 1);
      else
        unsetenv("DISPLAY");
    }

    XvfbDisplay(XvfbDisplay const&) = delete;
    XvfbDisplay& operator=(XvfbDisplay const&) = delete;

    bool IsRunning() const noexcept { return m_pid > 0 && !m_name.empty(); }
    std::string const& Error() const noexcept { return m_error; }
    /// The display's name (":N").
    std::string const& Name() const noexcept { return m_name; }

    /// Ends the server now (a test of a lost connection); DISPLAY still names it.
    void Stop()
    {
      if (m_pid <= 0)
        return;
      kill(m_pid, SIGTERM);
      int status = 0;
      while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR)
      {
      }
      m_pid = -1;
    }

  private:
    pid_t m_pid = -1;
    std::string m_name;
    std::string m_error;
    bool m_hadDisplay = false;
    std::string m_oldDisplay;
  };
} // namespace MTest

namespace MTest
{
  /// Whether a program can be started from PATH (its `--version`-like run is not needed: only the start counts).
  inline bool ProgramOnPath(char const* program)
  {
    std::string const path = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::size_t start = 0;
    while (start <= path.size())
    {
      std::size_t const end = std::min(path.find(':', start), path.size());
      std::string const folder = path.substr(start, end - start);
      if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0)
        return true;
      start = end + 1;
    }
    return false;
  }
} // namespace MTest

/// Fails (skips without the set-up) and returns when a tool the test runs is missing.
#define VH_REQUIRE_PROGRAM(program)                                                                                  \
  if (!::MTest::ProgramOnPath(program))                                                                              \
  {                                                                                                                  \
    VH_SKIP_OR_FAIL(std::string(program) + " is not installed");                                                    \
    return;                                                                                                          \
  }

/// Starts a display for the test or fails (skips without the set-up) and returns.
#define VH_REQUIRE_XVFB(variable, ...)                                                                                 \
  MTest::XvfbDisplay variable{__VA_ARGS__};                                                                            \
  if (!variable.IsRunning())                                                                                           \
  {                                                                                                                    \
    VH_SKIP_OR_FAIL(variable.Error());                                                                                 \
    return;                                                                                                            \
  }
