#pragma once

// Starting programs and handing files and addresses to the desktop's opener. Programs always start from an
// argument vector (posix_spawnp, safe in a multi-threaded host); nothing here goes through a command interpreter.

#include <cstddef>
#include <string>
#include <vector>

namespace MPlatform
{
  /// Starts a program. arguments[0] names it (searched through the folders of PATH when it holds no '/') and is
  /// also the program's first argument; every text is passed as it is, one argument each. When `folder` is not null
  /// and names a folder that can be entered, the program starts there; otherwise in the current folder. Returns the
  /// child's process id, or -1 when it could not be started (an empty vector, a text holding a zero byte, a program
  /// that is missing or cannot run); `error`, when not null, then receives the errno value.
  /// [any thread; does not wait for the program]
  long StartProcess(std::vector<std::string> const& arguments, char const* folder, int* error = nullptr);

  /// Runs a program (as StartProcess starts it) to its end and captures its standard output into `output`: at most
  /// `maxOutput` bytes are kept, the rest is read and dropped so the program never blocks on a full pipe, and
  /// `truncated` (when not null) tells whether any was dropped. Standard input is /dev/null, standard error is
  /// ours. Returns the raw wait status, or -1 when the program could not be started (`error` then receives the
  /// errno value). [any thread; blocks until the program ends]
  int RunProcessCapturingOutput(std::vector<std::string> const& arguments, char const* folder, std::size_t maxOutput,
                                std::string& output, bool* truncated = nullptr, int* error = nullptr);

  /// Waits for a child of StartProcess to end and returns its raw wait status, or -1 when there is no such child.
  /// [any thread; blocks until the child ends]
  int WaitForProcess(long pid);

  /// Lets go of a child that will not be waited for: it and earlier such children are reaped without blocking by
  /// this and later calls of StartProcess and ReleaseProcess, so they do not linger as zombies. [any thread]
  void ReleaseProcess(long pid);

  /// Hands `target` (a path or an address) to the desktop's opener (xdg-open, or the test override) as its one
  /// argument and lets go of the opener without waiting. Returns true when the opener started. [any thread]
  bool OpenWithDefaultHandler(std::string const& target);

  /// Test support only: the program the opener functions start instead of xdg-open (searched through PATH when it
  /// holds no '/'); the empty text restores xdg-open. The library itself never calls it. [any thread]
  void SetOpenerForTesting(std::string const& program);

  /// The opener program in use. [any thread]
  std::string GetOpener();
} // namespace MPlatform
