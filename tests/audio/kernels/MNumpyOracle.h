#pragma once

// Runs tests/audio/kernels/array_oracle.py under Debian's Python (numpy) as an outside reference for kernel results.
// Inputs travel as raw float32 files, the result comes back as raw float64; the interpreter is started from an
// argument vector, never through a shell.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace MKernelTest
{
  class NumpyOracle
  {
  public:
    /// Empty when the oracle interpreter is not configured.
    static std::string Interpreter()
    {
      char const* python = std::getenv("VH_ORACLE_PYTHON");
      return python ? python : "";
    }

    /// Hex text of a double, read back exactly by Python's float.fromhex.
    static std::string Hex(double x)
    {
      char text[64];
      std::snprintf(text, sizeof text, "%a", x);
      return text;
    }

    /// `operation` with its text arguments, then one input file per array. Returns the result, or fills `error`.
    static std::vector<double> Run(std::string const& operation, std::vector<std::string> const& arguments,
                                   std::vector<std::vector<float>> const& inputs, std::string& error)
    {
      std::vector<double> result;
      char const* source = std::getenv("VH_SOURCE_DIR");
      std::string python = Interpreter();
      if (python.empty() || !source)
      {
        error = "VH_ORACLE_PYTHON or VH_SOURCE_DIR not set";
        return result;
      }
      std::string pattern = (std::filesystem::temp_directory_path() / "vh-oracle-XXXXXX").string();
      if (!mkdtemp(pattern.data()))
      {
        error = "mkdtemp failed";
        return result;
      }
      std::filesystem::path folder = pattern;
      std::vector<std::string> argv{python, std::string(source) + "/tests/audio/kernels/array_oracle.py", operation,
                                    (folder / "out.f64").string()};
      argv.insert(argv.end(), arguments.begin(), arguments.end());
      for (std::size_t k = 0; k < inputs.size(); ++k)
      {
        std::string name = (folder / ("in" + std::to_string(k) + ".f32")).string();
        std::ofstream(name, std::ios::binary)
          .write(reinterpret_cast<char const*>(inputs[k].data()),
                 static_cast<std::streamsize>(inputs[k].size() * sizeof(float)));
        argv.push_back(name);
      }
      std::vector<char*> args;
      for (std::string& a : argv)
        args.push_back(a.data());
      args.push_back(nullptr);
      pid_t pid = 0;
      int status = 0;
      if (posix_spawn(&pid, python.c_str(), nullptr, nullptr, args.data(), environ) != 0 ||
          waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        error = "oracle script failed";
      else
      {
        std::ifstream in(folder / "out.f64", std::ios::binary | std::ios::ate);
        auto bytes = static_cast<std::size_t>(in.tellg());
        result.resize(bytes / sizeof(double));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(result.data()), static_cast<std::streamsize>(result.size() * sizeof(double)));
      }
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
      return result;
    }
  };
}
