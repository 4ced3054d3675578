#pragma once

// The 8-bit form of a text that interned names and name look-ups share.

#include "kernel/strings/MString.h"

/// Writes text's GetLength() characters to out, one byte each with no terminator: a literal's own bytes; otherwise
/// below 256 a character's low byte, above it the low byte of its base character when it has one, else its low 8
/// bits. [any thread] No allocation.
void MNarrowText(char* out, MStringT<60> const& text) noexcept;
