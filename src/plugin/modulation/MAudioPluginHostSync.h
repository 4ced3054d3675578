#pragma once

// MAudioPluginHostSync: the host tempo synchronisation of a periodic process. The settings (the "Synchronization"
// switch, note length, note type, count and phase) become one sync rate in cycles per whole note (Update), which
// Process turns per block into an increment per sample from the host's tempo and, while the transport plays, into
// an absolute phase from the song position. Length, Type, Count and Modify are parameters over the plain fields the
// rate is computed from, so the host, the editor and the store all reach the same values.
//
// Threads: Update and Process on the audio thread inside the owner's processing (no lock, no allocation); Store
// under the owner's locks.

#include "audio/midi/MMIDI.h"
#include "kernel/events/MEvent.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterDouble.h"
#include "parameters/MParameterEnum.h"
#include "parameters/MParameterInt.h"
#include "values/MValueScales.h"
#include "values/MValueUnits.h"

#include <cstdint>

class MParameterOwner;
class MXmlStore;

/// The abstract base: the switch, the rate and the per-block conversion every tempo-synchronised process offers.
class MAudioPluginHostSyncBase : public MEventTarget
{
public:
  /// Cycles per whole note of the note lengths "128" … "1 / 128" (2^(i − 7)); entry 15 is no valid index's.
  static constexpr double NoteLengthValues[16] = {1.0 / 128, 1.0 / 64, 1.0 / 32, 1.0 / 16, 1.0 / 8, 1.0 / 4,
                                                  1.0 / 2,   1.0,      2.0,      4.0,      8.0,     16.0,
                                                  32.0,      64.0,     128.0,    0.0};
  static constexpr char const* NoteTypeNames[4] = {"Straight", "Triplets", "Dotted", "Tuplets"};

  ~MAudioPluginHostSyncBase() override = default;
  /// Recomputes the sync rate from the settings.
  virtual void Update() = 0;
  /// The phase offset of the cycle, 0..1.
  virtual double GetPhase() const = 0;

  /// Registers the switch "Synchronization" (id "sync", off) with `plugin`, which may be null. [main thread]
  void InitParameterEnabled(MParameterOwner* plugin);
  /// With the switch on and a tempo known: increment := tempo × rate ÷ (sample rate × 240) cycles per sample and,
  /// while the transport plays at a song position ≥ 0, phase := GetPhase() + position × rate ÷ 4 (not wrapped).
  /// Otherwise both keep the caller's values. [audio thread; no allocation]
  void Process(MMIDIState const& transport, double& phase, double& increment, double sampleRate) const noexcept;

  /// The switch (the "Synchronization" group's on/off value).
  MParameterBool Enabled;
  /// Cycles per whole note; −1 until the first Update.
  double Rate = -1.0;
  /// Appended to the switch's name (after a blank) and to every storage id, so one owner can hold several syncs;
  /// set before InitParameters. Empty for the modulators.
  MStringT<60> NameSuffix;

protected:
  /// The storage id: `stem` followed by the name suffix.
  MStringT<60> StorageID(char const* stem) const;
};

class MAudioPluginHostSync : public MAudioPluginHostSyncBase
{
public:
  /// Bits of SyncOptions.
  static constexpr std::uint8_t WithPhase = 0x01;
  static constexpr std::uint8_t WithCount = 0x02;
  static constexpr std::uint8_t WithCountLate = 0x04;
  static constexpr std::uint8_t WithModify = 0x08;
  static constexpr std::uint8_t DoubleSpeedNames = 0x10;

  /// The note length names, one cycle in whole notes ("128" … "1 / 128"), and the double-speed names (half of it).
  static constexpr char const* NoteLengthNames[15] = {
      "128", "64", "32", "16", "8", "4", "2", "1", "1 / 2", "1 / 4", "1 / 8", "1 / 16", "1 / 32", "1 / 64", "1 / 128"};
  static constexpr char const* NoteLengthNamesDoubleSpeed[15] = {"64",     "32",     "16",     "8",       "4",
                                                                 "2",      "1",      "1 / 2",  "1 / 4",   "1 / 8",
                                                                 "1 / 16", "1 / 32", "1 / 64", "1 / 128", "1 / 256"};

  /// Options WithPhase and WithCountLate; Phase 0 within 0..1; the parameters bound to their fields.
  MAudioPluginHostSync();
  ~MAudioPluginHostSync() override = default;

  /// Registers, with `plugin` (may be null), the switch, Length ("1 / 4"), Type ("Straight"), then the settings the
  /// options select: Phase (0.25), Modify (1, number 110300), Count (1, number 110300 with WithCount, else 160900);
  /// sets Columns first. [main thread]
  void InitParameters(MParameterOwner* plugin);
  /// Rate := the length's value × the type's factor ÷ Count (when it exists) ÷ Modify (when it exists).
  void Update() override;
  /// The Phase setting's processing value while the setting exists (WithPhase), else 0. [audio thread]
  double GetPhase() const override;
  /// "Enabled", "Length" (index − 7), "Type", "Phase", "Count", "Modify", each written only away from its stored
  /// default; a load clamps Length into 0..14, Type into 0..3, Count into 1..64 and Modify into 0.5..1.5, then
  /// updates the rate. [main thread, under the owner's locks]
  void Store(MXmlStore& store);

  /// Phase offset of the cycle (1 = one whole cycle, shown in degrees).
  MParameterDoubleT<MValueDegrees01, double> Phase;
  std::uint8_t SyncOptions = WithPhase | WithCountLate;
  /// Note length index 0..14 into NoteLengthValues, note type 0..3, note lengths per cycle 1..64, rate scale (the
  /// edited value; the rate reads the Modify parameter's processing value). The parameters below read and write
  /// them. [written on the editing thread, read by Update on the audio thread, each once]
  int Length = 9;
  int Type = 0;
  int Count = 1;
  double Modify = 1.0;

  MParameterStringList LengthParameter;
  MParameterStringList TypeParameter;
  MParameterIntT<MValueNumber<int, int, 1, 0>> CountParameter;
  MParameterDoubleT<MValueScaleSqrT<MValuePercents>, double> ModifyParameter;
  /// Columns of the panel: 2 when it shows 2 or 4 settings (Length and Type, and the optional ones), else 3.
  int Columns = 2;
};
