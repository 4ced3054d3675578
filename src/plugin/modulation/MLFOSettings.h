#pragma once

// The settings groups of a modulator: one per mode other than the plain LFO (follower, envelope, randomizer, pitch
// detector). Each is a plain aggregate of its settings; ranges, defaults and registration are the modulator's
// SetUndefined. The detectors' machinery (followers, filters, the pitch engine, the meter sets) is not held here.

#include "audio/generators/MADSR.h"
#include "audio/pitch/MPitchDetector.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterDouble.h"
#include "parameters/MParameterEnum.h"
#include "parameters/MParameterFrequency.h"
#include "parameters/MParameterGain.h"
#include "parameters/MParameterInt.h"
#include "plugin/modulation/MModulatorMeters.h"
#include "plugin/modulation/MParameterExtADSR.h"
#include "values/MValueIntKinds.h"
#include "values/MValueScales.h"
#include "values/MValueShareKinds.h"
#include "values/MValueUnits.h"

#include <cstdint>
#include <memory>

using MLFOPercentParameter = MParameterDoubleT<MValuePercents, double>;
using MLFOTimeParameter = MParameterDoubleT<MValueScalePowerT<MValueTimeMS, 4>, double>;
using MLFODegreesParameter = MParameterDoubleT<MValueDegrees01, double>;
using MLFOBandPassMinParameter =
    MParameterFrequency_StoreLogT<MParameterDoubleT<MValueMinOffT<MValueScaleLogT<MValueFrequencyLinear>>, double>>;
using MLFOBandPassMaxParameter =
    MParameterFrequency_StoreLogT<MParameterDoubleT<MValueMaxOffT<MValueScaleLogT<MValueFrequencyLinear>>, double>>;
using MLFOQParameter = MParameterDoubleT<MValueScalePowerT<MValueDouble4, 4>, double>;
using MLFOPitchFrequencyParameter = MParameterFrequency_GetSetLogT<MParameterDoubleT<MValueFrequencyLog, double>>;

struct MLFOFollowerMode
{
  enum Enum : int
  {
    Linear = 0,
    Squared = 1,
    Logarithmic = 2,
    Direct = 3,
  };
  static constexpr char const* Names[4] = {"Linear", "Squared", "Logarithmic", "Direct"};
};

struct MLFOTransientMode
{
  enum Enum : int
  {
    Enhanced = 0,
    Basic = 1,
    EnhancedAttackOnly = 2,
    BasicAttackOnly = 3,
  };
  static constexpr char const* Names[4] = {"Enhanced", "Basic", "Enhanced (attack only)", "Basic (attack only)"};
};

struct MLFOEnvelopeMode
{
  enum Enum : int
  {
    MIDI = 0,
    Audio = 1,
  };
  static constexpr char const* Names[2] = {"MIDI", "Audio"};
};

struct MLFOEnvelopeAction
{
  enum Enum : int
  {
    StartSingle = 0,
    Start = 1,
    StartForced = 2,
    StartLegato = 3,
    StopSingle = 4,
    Stop = 5,
    Ignore = 6,
  };
  static constexpr char const* Names[7] = {"Start single", "Start", "Start forced", "Start legato",
                                           "Stop single",  "Stop",  "Ignore"};
};

struct MLFORandomMode
{
  enum Enum : int
  {
    Smooth = 0,
    Steps = 1,
    ChangeOnMIDINote = 2,
  };
  static constexpr char const* Names[3] = {"Smooth", "Steps", "Change on MIDI note"};
};

/// Mode "Envelope": the level follower of the input.
struct MLFOFollowerSettings
{
  /// Level min and Level max bound to their edited values.
  MLFOFollowerSettings();

  MLFOPercentParameter LFOModulation;
  MLFOTimeParameter Attack;
  MLFOTimeParameter Release;
  MLFOTimeParameter Hold;
  MLFOTimeParameter RMSLength;
  MLFOTimeParameter Delay;
  int ReleaseTimeMode = 0;
  bool Project = false;
  MLFODegreesParameter PhaseShift;
  MLFODegreesParameter IntervalSize;
  bool Maximize = false;
  int FollowerMode = MLFOFollowerMode::Logarithmic;
  MParameterGainT<MValueGain> LevelMin;
  MParameterGainT<MValueGain> LevelMax;
  MParameterVolumeT<MValueVolume> Threshold;
  MLFOBandPassMinParameter BandPassMin;
  MLFOBandPassMaxParameter BandPassMax;
  MLFOQParameter BandPassQ;
  /// The edited values of LevelMin and LevelMax (bound), which the level lines read.
  double LevelMinValue = 0.0;
  double LevelMaxValue = 0.0;
  /// The follower's meters ("Meters2"): detector level, output, input graph; null until the modulator makes them
  /// (MPluginLFO::FollowerMeters), with their level lines bound to LevelMinValue and LevelMaxValue.
  std::unique_ptr<MModulatorMeters> Meters2;
};

/// Mode "MIDI Envelope": an ADSR started by notes, the Trigger button or input thresholds.
struct MLFOEnvelopeSettings
{
  /// Threshold on and Threshold off bound to their edited values.
  MLFOEnvelopeSettings();

  MLFOPercentParameter LFOModulation;
  /// Its room for building on the audio thread is reserved by the modulator when the mode is prepared.
  MADSR Envelope{MADSR::SharedRoom::WhenReserved};
  /// Host parameters of the envelope, made by the modulator's InitializeSubSystem.
  MParameterExtADSR EnvelopeParameters;
  /// The running envelope; made with the envelope's room (MPluginLFO::ReserveEnvelope), so a modulator that never
  /// runs this mode holds none.
  std::unique_ptr<MADSR::State> EnvelopeState;
  int HeldNotes = 0;
  bool Project = false;
  MLFODegreesParameter PhaseShift;
  MLFODegreesParameter IntervalSize;
  int TriggerSource = MLFOEnvelopeMode::MIDI;
  int ActionOn = MLFOEnvelopeAction::StartSingle;
  int ActionOff = MLFOEnvelopeAction::StopSingle;
  MParameterBool Trigger;
  bool LastTrigger = false;
  int MIDIChannel = 0;
  int MIDINoteMin = 0;
  int MIDINoteMax = 127;
  MParameterGainT<MValueGain> ThresholdOn;
  MParameterGainT<MValueGain> ThresholdOff;
  MLFOTimeParameter Attack;
  MLFOTimeParameter Release;
  MLFOTimeParameter Hold;
  MLFOTimeParameter RMSLength;
  int ReleaseTimeMode = 0;
  MLFOBandPassMinParameter BandPassMin;
  MLFOBandPassMaxParameter BandPassMax;
  MLFOQParameter BandPassQ;
  double ThresholdOnValue = 0.0;
  double ThresholdOffValue = 0.0;
  /// The audio trigger's meters ("Meters2" of "AudioEnvelope"); null until the modulator makes them
  /// (MPluginLFO::EnvelopeMeters), with their lines bound to ThresholdOnValue and ThresholdOffValue.
  std::unique_ptr<MModulatorMeters> Meters2;
};

/// Mode "Random".
struct MLFORandomSettings
{
  MLFOPercentParameter LFOModulation;
  MLFOPercentParameter Speed;
  MLFOPercentParameter Smoothness;
  int Mode = MLFORandomMode::Smooth;
  bool EachTargetDifferent = false;
  bool SyncToLFO = false;
  bool Project = false;
  MLFODegreesParameter PhaseShift;
  MLFODegreesParameter IntervalSize;
  double Position = 0.0;
  bool TrueRandom = false;
  std::int64_t LastStep = 0;
  std::uint64_t GeneratorState[4] = {};
  double Value = 0.0;
};

/// Mode "Pitch": the detected pitch of the input.
struct MLFOPitchSettings
{
  MLFOPitchSettings();

  MLFOPercentParameter LFOModulation;
  MLFOPitchFrequencyParameter MinFrequency;
  MLFOPitchFrequencyParameter MaxFrequency;
  MLFOPitchFrequencyParameter MinFrequencyRec;
  MLFOPitchFrequencyParameter MaxFrequencyRec;
  MParameterEnumT<MPitchDetectionMode> PitchDetectionMode;
  MParameterDoubleT<MValueTimeMS, double> Stabilization;
  MParameterDoubleT<MValuePercentsCO, double> Speed;
  MParameterVolumeT<MValueVolume> Threshold;
  MLFOPercentParameter Accuracy;
  MParameterIntT<MValueIntPow2> FFTSize;
  bool AutoTuneEnable = false;
  MLFOPercentParameter AutoTuneSpeed;
  MLFOPercentParameter AutoTuneDepth;
  MParameterIntT<MValueIntSigned> ShiftOctaves;
  MParameterIntT<MValueIntSigned> ShiftSemitones;
  MParameterDoubleT<MValuePitch, double> ShiftCents;
  double LastValue = 0.0;
};
