#pragma once

// MMIDIResetProcessor: a MIDI processor that watches incoming notes and calls the reset hook MIDIReset when a note
// passes its filters (note on or off, first or last note, velocity, note and channel ranges). The LFO modulators
// derive from it, implement the hook, store its settings with their own and read the oscillator's maximum phase.
//
// Threads: as MMIDIProcessorBase; ProcessNote waits for the owner's synchronizer only to release it again before its
// checks. Store runs on the owner's thread under the owner's lock.

#include "audio/midi/MMIDI.h"

class MXmlStore;

class MMIDIResetProcessor : public MMIDIProcessorBase
{
public:
  /// The base state, the settings at their initial values, name "MIDI reset - (Re)Trigger".
  MMIDIResetProcessor();

  /// Calls MIDIReset when the note passes every filter (see the fields). [audio thread]
  void ProcessNote(MMIDINoteParams& params) override;
  /// The reset hook of the deriving class.
  virtual void MIDIReset() = 0;

  /// 1.0 when singleShotReset is set, else 1 − 2^−13.
  double GetOscillatorMax() const noexcept { return singleShotReset ? 1.0 : 0.9998779296875; }

  /// Saves or loads the settings as attributes of the store's current item ("Enabled", "NoteOn", ...,
  /// "SingleShotReset"); values equal to their initial values are not written, missing ones load them.
  void Store(MXmlStore& store);

  bool noteOn = true;           ///< note ons trigger
  bool noteOnOnlyFirst = false; ///< ... only the first note held on the channel
  bool noteOff = false;         ///< note offs trigger
  bool noteOffOnlyLast = false; ///< ... only the release of the channel's last note
  double minVelocity = 0;
  double maxVelocity = 1;
  int minNote = 0;
  int maxNote = 127;
  int channel = 0;  ///< 0 any, 1..16 one MIDI channel (0..15)
  double phase = 0; ///< kept for the owner
  bool resetEnabled = false;
  bool singleShot = false; ///< kept for the owner
  bool singleShotReset = true;
};
