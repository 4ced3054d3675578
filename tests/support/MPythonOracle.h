#pragma once

// Runs an oracle script kept in the source tree with Debian's Python (VH_ORACLE_PYTHON, which has numpy, scipy and
// mpmath), for tests that check our arithmetic against an outside implementation. The interpreter is started from an
// argument vector, never through a shell. What the script reads travels on its standard input or in temporary files
// made in a private folder under TMPDIR (default /tmp) that is removed after the run; what it answers is its
// standard output.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

class MPythonOracle
{
public:
  /// `script` is relative to VH_SOURCE_DIR, e.g. "tests/audio/kernels/array_oracle.py".
  explicit MPythonOracle(std::string script);

  /// An oracle that runs a few lines of Python given as text (`python -c`), for checks too small for a file.
  static MPythonOracle Inline(std::string code);

  /// True when VH_ORACLE_PYTHON and VH_SOURCE_DIR are both set (ctest sets them when the build found Debian's
  /// interpreter). Tests skip when this is false and fail when a configured oracle cannot run; when the set-up ran
  /// (VH_REQUIRE_ORACLES), false also records a failure of the calling test, so its skip cannot pass.
  static bool IsConfigured();

  /// Appends a plain argument.
  MPythonOracle& Argument(std::string text);
  /// Appends the path of a temporary file that holds `bytes`; the file exists only during Run().
  MPythonOracle& FileArgument(std::string bytes);
  /// What the script reads on its standard input (nothing by default).
  MPythonOracle& Input(std::string bytes);

  /// Runs the script and waits for it. True when it exited with status 0, its standard output then in Output();
  /// false with the reason in Error() (not configured, no temporary folder, cannot start, a non-zero exit status
  /// with the script's standard error, ended by a signal).
  bool Run();

  std::string const& Output() const { return output; }
  std::string const& Error() const { return error; }

private:
  std::string script;
  bool inlineCode = false; ///< `script` is the code itself
  std::vector<std::string> arguments;
  std::vector<bool> isFile; ///< per argument: the bytes of a temporary file rather than the text itself
  std::string input;
  std::string output;
  std::string error;
};

// Values cross to and from the oracle scripts exactly: as bit patterns in hexadecimal, as C99 hexadecimal floats
// (Python's float.hex and float.fromhex), or as raw little-endian arrays.
namespace MOracleFormat
{
  /// The bit pattern of a float or a double in lower-case hexadecimal, without leading zeros or prefix.
  std::string BitsHex(float x);
  std::string BitsHex(double x);

  /// The float or double whose bit pattern `text` spells in hexadecimal.
  template <typename T>
  T FromBitsHex(std::string const& text)
  {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>);
    unsigned long long bits = std::stoull(text, nullptr, 16);
    if constexpr (std::is_same_v<T, float>)
      return std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    else
      return std::bit_cast<double>(static_cast<std::uint64_t>(bits));
  }

  /// `x` as a C99 hexadecimal float ("%a"), read back exactly by float.fromhex.
  std::string HexFloat(double x);

  /// The bytes of an array as the machine holds it, for numpy.fromfile or struct.unpack.
  template <typename T>
  std::string RawBytes(std::vector<T> const& values)
  {
    return std::string(reinterpret_cast<char const*>(values.data()), values.size() * sizeof(T));
  }

  /// An array read from raw bytes (numpy's tofile or tobytes); a partial last element is dropped.
  template <typename T>
  std::vector<T> FromRawBytes(std::string const& bytes)
  {
    std::vector<T> values(bytes.size() / sizeof(T));
    if (!values.empty())
      std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
  }
}
