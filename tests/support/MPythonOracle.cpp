/*
 * Collects arguments and input through chained calls, then runs one Python child per Run and keeps
 * either its output or a reason for failure. Run writes file arguments and standard input into a
 * temporary folder, spawns the interpreter, drains its standard output through a pipe and only
 * then waits for its exit status. The folder and the spawn actions are local objects, so their
 * destructors release them on each way out. The formatting functions at the end share no state
 * with the runner.
 */
#include "support/MPythonOracle.h"
#include "support/MTestRequirements.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace
{
  // An empty variable counts as unset. The pointer refers to the environment itself, so a caller
  // must not keep it across setenv or unsetenv.
  char const* Setting(char const* name)
  {
    char const* value = std::getenv(name);
    return value && *value ? value : nullptr;
  }

  bool WriteFile(std::string const& path, std::string const& bytes)
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The flush brings a late write error to light while it can still be reported. A file that
    // failed to open also ends here as false.
    return static_cast<bool>(file.flush());
  }

  std::string ReadFile(std::string const& path)
  {
    std::ostringstream text;
    // A missing or empty file inserts no characters, so the result is "" and Run adds no messages
    // to its error.
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
  }

  /// A private folder for one run's files, removed with everything in it when the run ends.
  class TemporaryFolder
  {
  public:
    TemporaryFolder()
    {
      char const* base = Setting("TMPDIR");
      std::string pattern = std::string(base ? base : "/tmp") + "/vh-oracle-XXXXXX";
      // mkdtemp replaces the X's in place, so after success `pattern` holds the real folder name.
      if (mkdtemp(pattern.data()))
        path = pattern;
      else
        failure = "cannot create a temporary folder " + pattern + ": " + std::strerror(errno);
    }
    ~TemporaryFolder()
    {
      if (!path.empty())
      {
        std::error_code ignored;
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::filesystem::remove_all(path, ignored);
      }
    }
    // A copy would remove the folder while the first object still uses it.
    TemporaryFolder(TemporaryFolder const&) = delete;
    TemporaryFolder& operator=(TemporaryFolder const&) = delete;

    std::string path;    ///< empty when the folder could not be made
    std::string failure; ///< why not
  };

  /// Spawn file actions, released however the run ends.
  struct FileActions
  {
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
    FileActions(FileActions const&) = delete;
    FileActions& operator=(FileActions const&) = delete;
  };
}

MPythonOracle::MPythonOracle(std::string script) : script(std::move(script)) {}

MPythonOracle MPythonOracle::Inline(std::string code)
{
  MPythonOracle oracle(std::move(code));
  oracle.inlineCode = true;
  return oracle;
}

bool MPythonOracle::IsConfigured()
{
  bool configured = Setting("VH_ORACLE_PYTHON") && Setting("VH_SOURCE_DIR");
  // After the set-up the oracle is always there: its absence fails the asking test (which then skips in vain).
  if (!configured && MTest::OraclesRequired())
    ADD_FAILURE() << "the Python oracle is not configured (VH_ORACLE_PYTHON, VH_SOURCE_DIR) although "
                     "VH_REQUIRE_ORACLES is set";
  return configured;
}

MPythonOracle& MPythonOracle::Argument(std::string text)
{
  // `arguments` and `isFile` grow together; Run reads both at the same index.
  arguments.push_back(std::move(text));
  isFile.push_back(false);
  return *this;
}

MPythonOracle& MPythonOracle::FileArgument(std::string bytes)
{
  arguments.push_back(std::move(bytes));
  isFile.push_back(true);
  return *this;
}

MPythonOracle& MPythonOracle::Input(std::string bytes)
{
  input = std::move(bytes);
  return *this;
}

bool MPythonOracle::Run()
{
  // Results of an earlier run are dropped, while arguments and input stay, so a second Run repeats
  // the same call.
  output.clear();
  error.clear();
  char const* python = Setting("VH_ORACLE_PYTHON");
  char const* source = Setting("VH_SOURCE_DIR");
  if (!python || !source)
  {
    error = "VH_ORACLE_PYTHON or VH_SOURCE_DIR is not set (ctest sets both)";
    return false;
  }
  TemporaryFolder folder;
  if (folder.path.empty())
  {
    error = folder.failure;
    return false;
  }

  std::vector<std::string> argv{python};
  if (inlineCode)
    argv.insert(argv.end(), {"-c", script});
  else
    argv.push_back(std::string(source) + "/" + script);
  for (std::size_t k = 0; k < arguments.size(); ++k)
  {
    if (!isFile[k])
    {
      argv.push_back(arguments[k]);
      continue;
    }
    // The index is the argument's place among all arguments: after two plain ones, the first file
    // is "argument2".
    std::string path = folder.path + "/argument" + std::to_string(k);
    if (!WriteFile(path, arguments[k]))
    {
      error = "cannot write " + path;
      return false;
    }
    argv.push_back(path);
  }
  // Standard input comes from a file, so the script can never block on a pipe we are not yet writing; standard
  // error goes to a file, for the reason of a failure.
  std::string const inputPath = folder.path + "/input", errorPath = folder.path + "/error";
  if (!WriteFile(inputPath, input))
  {
    error = "cannot write " + inputPath;
    return false;
  }

  int pipeEnds[2];
  // Close-on-exec keeps the child from inheriting the two raw pipe ends; the copy made on its
  // standard output does not carry the flag.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0)
  {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  FileActions files;
  posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, inputPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&files.actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&files.actions, STDERR_FILENO, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // These pointers lead into the strings of `argv`, which must not change until the spawn is done.
  std::vector<char*> args;
  for (std::string& a : argv)
    args.push_back(a.data());
  args.push_back(nullptr);

  pid_t pid = 0;
  // The error number is the return value, not errno. There is no PATH search, so the setting must
  // be a path to the interpreter.
  int const spawned = posix_spawn(&pid, python, &files.actions, nullptr, args.data(), environ);
  // While this process held the write end open, the read loop would never see the end of the
  // output.
  close(pipeEnds[1]);
  if (spawned != 0)
  {
    close(pipeEnds[0]);
    error = std::string("cannot start ") + python + ": " + std::strerror(spawned);
    return false;
  }
  char buffer[65536];
  // Reading comes before waiting: a child that writes more than the pipe holds would block, and
  // waitpid would then never return.
  for (;;)
  {
    ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
    if (n > 0)
      output.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR)
      break;
  }
  close(pipeEnds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR)
    {
      error = std::string("cannot wait for ") + python + ": " + std::strerror(errno);
      return false;
    }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    return true;
  // For inline code `script` is the whole program text, so a fixed name stands in for it.
  error = (inlineCode ? std::string("inline oracle") : script) + (WIFEXITED(status) ? " exited with status " + std::to_string(WEXITSTATUS(status))
                                      : " was ended by signal " + std::to_string(WTERMSIG(status)));
  std::string const messages = ReadFile(errorPath);
  if (!messages.empty())
    error += ":\n" + messages;
  // Partial output of a failed run is dropped, so Output is empty after a failure.
  output.clear();
  return false;
}

namespace MOracleFormat
{
  std::string BitsHex(float x)
  {
    char text[16];
    // "%x" pads nothing: 0.0f gives "0" and -0.0f gives "80000000".
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(std::bit_cast<std::uint32_t>(x)));
    return text;
  }

  std::string BitsHex(double x)
  {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(x)));
    return text;
  }

  std::string HexFloat(double x)
  {
    char text[64];
    // A float passed in widens to double without loss, so one function serves both types.
    std::snprintf(text, sizeof text, "%a", x);
    return text;
  }
}
