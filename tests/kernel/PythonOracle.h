#pragma once

// Runs a Python script of Debian's interpreter (VH_ORACLE_PYTHON) on an input text and returns its output, for tests
// that check our arithmetic against an outside implementation.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

inline bool RunPythonOracle(std::string const& script, std::string const& input, std::string& output)
{
  char const* python = std::getenv("VH_ORACLE_PYTHON");
  if (!python || !*python)
    return false;
  char scriptPath[] = "/tmp/vh_oracle_script_XXXXXX";
  char inputPath[] = "/tmp/vh_oracle_input_XXXXXX";
  int scriptFile = mkstemp(scriptPath);
  int inputFile = mkstemp(inputPath);
  if (scriptFile < 0 || inputFile < 0)
    return false;
  bool written = write(scriptFile, script.data(), script.size()) == ssize_t(script.size()) &&
                 write(inputFile, input.data(), input.size()) == ssize_t(input.size());
  close(scriptFile);
  close(inputFile);
  output.clear();
  if (written)
  {
    std::string command = std::string("'") + python + "' " + scriptPath + " < " + inputPath;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
      char buffer[4096];
      size_t n;
      while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, n);
      written = pclose(pipe) == 0;
    }
    else
      written = false;
  }
  unlink(scriptPath);
  unlink(inputPath);
  return written;
}
