#pragma once

// The test host's own run of the product in process: creation through the library's factory behind a small host
// interface, the host parameters and the default graph, the state chunk's round trip, and an offline render of
// files (or built-in signals) into a 32-bit float WAV file.

#include <string>
#include <utility>
#include <vector>

namespace MHostProduct
{
  struct RenderOptions
  {
    std::string in;        ///< main input file; empty: the built-in chords and hits
    std::string sidechain; ///< side-chain file; empty: the built-in pulse when `in` is empty too, else silence
    std::string out = "vornhelm-out.wav";
    int block = 512;
    double tempo = 120.0;
    double rate = 0.0; ///< 0: the main input's rate (48000 for the built-in signals)
    std::string mode;  ///< a blend mode's name or number; empty: the default
    std::string settings; ///< a settings file (text XML or MBX) loaded in place of the embedded default; empty: none
    std::vector<std::pair<std::string, std::string>> values; ///< --set NAME=VALUE, in order
  };

  /// Parses the render options; false with a message in `error` for an unknown or malformed one, or a number out of
  /// its range. (--set texts are checked against their parameters by Run.)
  bool ParseOptions(int argc, char** argv, RenderOptions& options, std::string& error);

  /// The product's blend modes by name, in the order of their numbers. The product's module must be loaded and
  /// referenced.
  std::vector<std::string> ModeNames();

  /// Loads `settings` (--settings), then prints the host parameters with their texts and the graph, round-trips the
  /// state chunk, renders. A settings file that does not load is refused with its reason before anything renders.
  /// Returns the process's exit code: 0; 2 for a mode or a value the product does not take; 1 for any other failure,
  /// with the reason on standard error. The product's module must be loaded and referenced.
  int Run(RenderOptions const& options);
} // namespace MHostProduct
