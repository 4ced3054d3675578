#pragma once

// The plain reference of the MIDI controller benchmark: decoding controller messages and storing the mapped values
// into their target parameters, in a unit of its own compiled at -O3 so the compiler cannot see through the
// benchmark.

class MParameter;

namespace MIDIControlPlain
{
  /// For each three-byte message (`count` of them, packed): a control change on controller c below 128 whose
  /// `targets[c]` is set stores base[c] + (top[c] − base[c]) × (max(data, 1) − 1) / 126 into it (edited, and
  /// processing when the edit changed it).
  void DecodeAndStore(unsigned char const* messages, int count, MParameter* const* targets, double const* base,
                      double const* top);
} // namespace MIDIControlPlain
