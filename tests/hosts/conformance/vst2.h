#pragma once

#include <string>

/// Runs the VST2 checks of vornhelm-conformance on the library at `path` (the groups as the VST3 ones; `only` picks
/// one, empty runs all but threads); the number of failures, each printed with the seed that reproduces it.
int RunVst2Conformance(std::string const& path, int strictness, unsigned seed, std::string const& only, bool deepBind);
