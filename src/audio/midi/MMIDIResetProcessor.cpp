/*
 * Passes a note through a chain of early returns, so MIDIReset runs only when no filter rejects
 * it; Store ties the same settings to their attribute names and defaults.
 */
#include "audio/midi/MMIDIResetProcessor.h"

#include "data/xml/MXmlStore.h"

MMIDIResetProcessor::MMIDIResetProcessor()
{
  name = "MIDI reset - (Re)Trigger";
}

void MMIDIResetProcessor::ProcessNote(MMIDINoteParams& params)
{
  {
    MLockerT<1> lock(synchronizer, true, 1);
  }
  if (!resetEnabled)
    return;
  if (params.kind != 0)
  {
    // A count of 1 still passes here, so the count must already include the new note; the note-off
    // branch lets only 0 through.
    if (!noteOn || (noteOnOnlyFirst && params.channelCount > 1))
      return;
  }
  else if (!noteOff || (noteOffOnlyLast && params.channelCount > 0))
    return;
  if (params.note < minNote || params.note > maxNote)
    return;
  if (channel != 0 && channel != params.channel + 1)
    return;
  // The 1e-10 slack keeps velocities on a limit inside despite rounding, and the negated test also
  // rejects NaN.
  if (!(params.velocity >= minVelocity - 1e-10 && params.velocity - 1e-10 <= maxVelocity))
    return;
  MIDIReset();
}

void MMIDIResetProcessor::Store(MXmlStore& store)
{
  store.Store("Enabled", resetEnabled, false);
  store.Store("NoteOn", noteOn, true);
  store.Store("NoteOnOnlyFirst", noteOnOnlyFirst, false);
  store.Store("NoteOff", noteOff, false);
  store.Store("NoteOffOnlyLast", noteOffOnlyLast, false);
  store.Store("MinVelocity", minVelocity, 0.0);
  store.Store("MaxVelocity", maxVelocity, 1.0);
  store.Store("Channel", channel, 0);
  store.Store("MinNote", minNote, 0);
  store.Store("MaxNote", maxNote, 127);
  store.Store("Phase", phase, 0.0);
  store.Store("SingleShot", singleShot, false);
  store.Store("SingleShotReset", singleShotReset, true);
}
