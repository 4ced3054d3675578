#pragma once

// MArp (MAudioPlugin::MArp): the plug-in's arpeggiator, so far what the rest of the plug-in reads of it: its
// Enabled switch, its Channel (0: it captures the input notes; above 0: input notes also pass through), its own
// MIDI processor part, and the reset point of its pattern, at which every modulator of the plug-in whose ArpReset is
// on restarts at its MIDI-reset Phase. Its creation, pattern processing, storage and host registration come with
// the arpeggiator itself.
//
// Threads: settings on the main thread; ResetModulators on the audio thread inside the plug-in's processing.

#include "audio/midi/MMIDI.h"
#include "parameters/MParameterBool.h"

class MAudioPlugin;

class MArp
{
public:
  /// Enabled off ("Enabled", not stored under an id of its own), Channel 0. [main thread]
  explicit MArp(MAudioPlugin& plugin);
  MArp(MArp const&) = delete;
  MArp& operator=(MArp const&) = delete;

  /// A reset point of the pattern: every modulator whose ArpReset is on takes its MIDI-reset Phase (reduced to one
  /// cycle; a non-finite Phase gives 0) as its running phase. [audio thread; no allocation]
  void ResetModulators() noexcept;

  MParameterBool Enabled;
  /// 0: the arpeggiator captures the input notes; 1 to 16: they pass through too.
  int Channel = 0;
  /// The arpeggiator's own MIDI processor part (its held notes and transport).
  MMIDIProcessorBase MIDI;

private:
  MAudioPlugin* m_plugin;
};
