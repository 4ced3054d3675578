#pragma once

// The older oracle entry point: runs script text with Debian's interpreter (VH_ORACLE_PYTHON) on an input text and
// returns its standard output. Kept for the tests written against it; new tests use support/MPythonOracle.h. Like
// that runner it starts the interpreter from an argument vector, never through a shell, with its files in a private
// temporary folder.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

extern char** environ;

inline bool RunPythonOracle(std::string const& script, std::string const& input, std::string& output)
{
  output.clear();
  char const* python = std::getenv("VH_ORACLE_PYTHON");
  if (!python || !*python)
    return false;
  char const* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vh-oracle-XXXXXX";
  if (!mkdtemp(pattern.data()))
    return false;
  std::string const folder = pattern;
  std::string const scriptPath = folder + "/script.py", inputPath = folder + "/input";
  bool ok = bool(std::ofstream(scriptPath, std::ios::binary) << script) &&
            bool(std::ofstream(inputPath, std::ios::binary) << input);
  int pipeEnds[2];
  if (ok && pipe(pipeEnds) == 0)
  {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    char* argv[] = {const_cast<char*>(python), const_cast<char*>(scriptPath.c_str()), nullptr};
    pid_t child = 0;
    ok = posix_spawn(&child, python, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    char buffer[4096];
    ssize_t n;
    while (ok && (n = read(pipeEnds[0], buffer, sizeof(buffer))) > 0)
      output.append(buffer, std::size_t(n));
    close(pipeEnds[0]);
    int status = 0;
    if (ok)
      ok = waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  else
    ok = false;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return ok;
}
