#pragma once

// MPluginDescriptor: one module kind the modular host can place in its grid: its names, its group, the lines it
// reads and writes, whether it takes MIDI, and the creator of its plug-in object. The module registry makes one per
// kind; the host's descriptor list owns them.

#include "kernel/strings/MString.h"

class MAudioPlugin;
struct MPluginCreateParams;

class MPluginDescriptor
{
public:
  using Creator = MAudioPlugin& (*)(MPluginCreateParams&);

  /// Copies the texts: an empty `id` becomes `name`, then an empty `fullNameBase` becomes `id`.
  /// [main thread; allocates]
  MPluginDescriptor(MStringT<60> const& name, MStringT<60> const& id, MStringT<60> const& fullNameBase,
                    MStringT<60> const& category, Creator factory, int inputCount, int outputCount, char midiInput);

  /// The short name shown to the user; the slot's first name.
  MStringT<60> name;
  /// The kind's identifier, stored with each slot.
  MStringT<60> id;
  /// The text unique full names are built from (the base, a blank and a number).
  MStringT<60> fullNameBase;
  /// The group the kind belongs to.
  MStringT<60> category;
  /// Lines read; negative: a variable number chosen by the slot.
  int inputCount;
  /// Lines written; negative: variable, starting at the absolute value.
  int outputCount;
  /// The starting value of the slot's "EnableMIDIInput".
  char midiInput;
  /// Makes the module's plug-in object; the caller owns it.
  Creator factory;
};
