#pragma once

// Runs an oracle script kept beside the kernel tests with Debian's Python (numpy, scipy, mpmath), exchanging plain
// text files. Values cross as hexadecimal bit patterns, so nothing is lost to decimal printing.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace MKernelOracle
{
  /// Bits of a double or a float as lower-case hexadecimal.
  inline std::string Hex(double x)
  {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(bits));
    return text;
  }
  inline std::string Hex(float x)
  {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    char text[16];
    std::snprintf(text, sizeof text, "%x", bits);
    return text;
  }

  inline double DoubleFromHex(std::string const& text)
  {
    std::uint64_t bits = std::strtoull(text.c_str(), nullptr, 16);
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
  }

  /// Runs tests/audio/kernels/<script> with `input` as its input file; true with the script's output file in
  /// `output`, false with the reason in `error` (also when the interpreter is not configured).
  inline bool Run(char const* script, std::string const& input, std::string& output, std::string& error)
  {
    char const* python = std::getenv("VH_ORACLE_PYTHON");
    char const* source = std::getenv("VH_SOURCE_DIR");
    if (!python || !*python || !source || !*source)
    {
      error = "VH_ORACLE_PYTHON or VH_SOURCE_DIR is not set";
      return false;
    }
    char const* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vh-oracle-XXXXXX";
    if (!mkdtemp(pattern.data()))
    {
      error = "cannot create a temporary folder";
      return false;
    }
    std::string in = pattern + "/in.txt", out = pattern + "/out.txt";
    std::ofstream(in) << input;
    std::string command = std::string("'") + python + "' '" + source + "/tests/audio/kernels/" + script + "' '" + in +
                          "' '" + out + "'";
    int status = std::system(command.c_str());
    std::stringstream text;
    text << std::ifstream(out).rdbuf();
    output = text.str();
    std::remove(in.c_str());
    std::remove(out.c_str());
    rmdir(pattern.c_str());
    if (status != 0)
    {
      error = "oracle script failed: " + command;
      return false;
    }
    return true;
  }
}
