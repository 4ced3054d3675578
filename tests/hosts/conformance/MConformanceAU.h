#pragma once

// The Audio Unit driver of vornhelm-conformance: the adapter core in process (no host loads an Audio Unit on Linux).

#include <string>

/// Runs the Audio Unit checks of `only` (open, parameters, state, processing; empty: all) on the product; prints
/// each failure with the seed that reproduces it and returns their number.
int MRunAUConformance(int strictness, unsigned seed, std::string const& only);
