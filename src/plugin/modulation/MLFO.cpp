/*
 * Runs one modulator of a plug-in: in each block the current mode turns the oscillator shape, the
 * input's level or pitch, an envelope or a random generator into a value, which is then mapped
 * onto the target parameters. SetUndefined and RegisterSettings give the defaults, Initialize
 * prepares for the sample rate, and StoreSettings loads or saves what the current mode needs.
 * Detector, envelope room and meters are made on demand, off the audio thread; where Process
 * misses one, it raises a request and holds its value. The plug-in's processing lock guards these
 * objects, the list's own Lock the targets.
 */
#include "plugin/modulation/MLFO.h"

#include "data/xml/MXmlStore.h"
#include "kernel/events/MRealtimeThread.h"
#include "plugin/MAudioPlugin.h"
#include "runtime/MGlobals.h"
#include "values/MKeywordResolver.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>

namespace
{
  MStringT<4> Documentation(char const* key)
  {
    // While the globals are not alive the help is simply empty, so settings can be registered
    // without them.
    return MGlobals::IsAlive() ? MStringT<4>(MGlobalsInstance.LoadDocumentation(MStringT<60>(key))) : MStringT<4>();
  }

  // Names as strings: a literal name is then referred to, where a pointer would be copied at every registration.
  template<class P, class T>
  void Define(P& parameter, MStringT<4> const& name, T minimum, T maximum, T value, MStringT<4> const& help)
  {
    // The range is set first because the default and the value that follow are meant within it.
    parameter.Value.SetRange(minimum, maximum);
    parameter.Value.SetDefaultValue(value);
    parameter.Value.SetValue(value);
    parameter.Value.SetChanged(true);
    // No owner is passed: the setting is only defined here, and AddAutomation lists it with the
    // plug-in later.
    parameter.SetD(nullptr, name, "~", help);
  }

  /// A setting on the type's own range.
  template<class P, class T>
  void DefineOnType(P& parameter, MStringT<4> const& name, T value, MStringT<4> const& help)
  {
    // Leaves the range alone, so it must already stand. The pitch frequencies, for example, get
    // theirs in the constructor of MLFOPitchSettings.
    parameter.Value.SetDefaultValue(value);
    parameter.Value.SetValue(value);
    parameter.Value.SetChanged(true);
    parameter.SetD(nullptr, name, "~", help);
  }

  template<class P>
  void DefineInt(P& parameter, MStringT<4> const& name, int minimum, int maximum, int value, MStringT<4> const& help)
  {
    parameter.Value.SetRange(minimum, maximum);
    // SetI takes the default as its last argument, so there are no separate default and value
    // steps as in Define.
    parameter.SetI(nullptr, name, "~", help, value);
  }

  // Arrays, not pointers: a string made from an array refers to it, one made from a pointer copies every character,
  // and the settings are registered again on every load.
  char const PhaseHelp[] =
      "<name>Phase</name> defines the offset from zero of the signal curve. The default 75% suits the common shapes "
      "such as sine or triangle: they are at their minimum at 75% and grow to their maximum at 25%.";
  char const IntervalHelp[] =
      "<name>Interval</name> defines the size of the interval from the oscillator shape in addition to "
      "<control>Phase</control>. The phase says where on the shape to start, the interval how large a window of the "
      "shape is used; the default 50% is half a period, in which a sine grows from its minimum to its maximum.";


  // Joined when the program is built, so that the help is one literal (see PhaseHelp).
#define LFO_MOD_HELP_TEXT(first, alone)                                                                                \
  first " At 0% only " alone " is used, at 100% the modulator acts as in <value>Normal</value> mode. To set the LFO "  \
        "parameters, switch to normal mode temporarily."
}

MLFODynamics::MLFODynamics(MAudioPlugin& plugin)
{
  // The defaults come before Initialize, which replaces only the sample rate in these settings and
  // hands the rest to the follower as they are.
  FollowerSettings.InitDefaults();
  Initialize(plugin);
}

// Prepares the detector for the plug-in's rate, channels and block size. It can run again at a
// later set-up: the follower settings other than the rate stay, while the follower's state, the
// delay, the preprocessor states and the transient windows start afresh. It may allocate, so it
// belongs off the audio thread.
void MLFODynamics::Initialize(MAudioPlugin& plugin)
{
  // Without a usable rate the detector is prepared at 44100 Hz; a rate that is not a number also
  // fails the comparison and ends there.
  double const rate = plugin.SampleRate >= 1.0 ? double(plugin.SampleRate) : 44100.0;
  FollowerSettings.SampleRate = rate;
  Follower.ResetState(FollowerState);
  Follower.Initialize(FollowerSettings);
  Follower.InitializeState(FollowerState);
  PreparedSettings = FollowerSettings;
  Delay.Clear();
  Preprocessor.EnabledSideChain = true;
  Preprocessor.Reset(rate);
  std::size_t const channels = std::size_t(std::max(2, int(plugin.ProcessingChannels)));
  // Only ever grown: states left from a wider set-up stay in the list and are reset along with the
  // others.
  if (PreprocessorStates.size() < channels)
    PreprocessorStates.resize(channels);
  for (MDynamicsProcessorPreprocessor::State& state : PreprocessorStates)
    Preprocessor.ResetState(state);
  Transients.Time = 0.05;
  Transients.Initialize(rate);
  Transients.ResetWindows();
  // The detector works in stretches of at most 1024 values, so the follower and the filter need no pooled scratch.
  std::size_t const block = std::size_t(std::clamp(int(plugin.MaxBlockSize), 1, 1024));
  // Each of the three buffers is replaced only when its size differs, so a repeated set-up with
  // the same block allocates nothing for them. A MaxBlockSize of 4096 gives 1024 values here, and
  // with two channels Filtered holds 2048.
  if (Scratch.size() != block)
    Scratch.assign(block, 0.0f);
  if (TransientOut.size() != block)
    TransientOut.assign(block, 0.0f);
  if (Filtered.size() != block * channels)
    Filtered.assign(block * channels, 0.0f);
  // The row pointers are cleared for every channel, so that none from before the set-up survives a
  // buffer replaced above.
  Channels.assign(channels, nullptr);
  FeedbackRows.assign(channels, nullptr);
  AutoTune.sampleRate = rate;
  AutoTune.Initialize();
}

void MLFODynamics::InitDefaults()
{
  // The sample rate comes from the set-up and not from the user's settings, so it is carried
  // across the reset to defaults.
  double const rate = FollowerSettings.SampleRate;
  FollowerSettings.InitDefaults();
  FollowerSettings.SampleRate = rate;
  Follower.InitDefaults();
  Preprocessor.InitDefaults();
}

MLFOFollowerSettings::MLFOFollowerSettings()
{
  // The level limits live in plain fields that the parameters are bound to; FollowerMeters passes
  // the addresses of these fields to the meters as their two level lines.
  LevelMin.Value.Bind(&LevelMinValue);
  LevelMax.Value.Bind(&LevelMaxValue);
}

MLFOEnvelopeSettings::MLFOEnvelopeSettings()
{
  // Bound like the follower's limits: EnvelopeMeters passes these two fields to the meters as the
  // lines "On" and "Off".
  ThresholdOn.Value.Bind(&ThresholdOnValue);
  ThresholdOff.Value.Bind(&ThresholdOffValue);
}

MLFOPitchSettings::MLFOPitchSettings()
{
  for (MLFOPitchFrequencyParameter* p : {&MinFrequency, &MaxFrequency, &MinFrequencyRec, &MaxFrequencyRec})
  {
    // The axis is the logarithm of the frequency in Hz: 20 Hz is 1.301, 440 Hz is 2.643 and 20000
    // Hz is 4.301. Where the plug-in has no audio input, RegisterSettings skips the pitch block
    // and these first values remain.
    p->Value.SetRange(std::log10(20.0), std::log10(20000.0));
    p->Value.SetDefaultValue(std::log10(440.0));
    p->Value.SetValue(std::log10(440.0));
  }
}

MPluginLFO::MPluginLFO(MAudioPlugin& plugin) : MPluginParameterAccessSetT(plugin), m_plugin(&plugin)
{
  // Handlers are attached once: a later SetUndefined (a load without the modulator's item) must not run them twice.
  Enabled.OnProcessingChange.Add(m_plugin, &MAudioPlugin::OnUpdateAnyLFOProcessing);
  Enabled.OnProcessingChange.Add(this, &MPluginLFO::OnLFOEnableChanged);
  // RegisterSettings defines these two only with audio input, so they get their range here in any
  // case.
  PitchModulation.Value.SetRange(0.0, 1.0);
  TransientModulation.Value.SetRange(0.0, 1.0);
  SetUndefined();
  // Must come before InitParameters, which reads the options. Together with the default bits it
  // selects Phase and Count, and Count then takes the number that belongs to WithCount.
  Sync.SyncOptions |= MAudioPluginHostSync::WithCount;
  Sync.InitParameters(nullptr);
  Sync.Update();
  // Attached after SetUndefined, so that defining the defaults above does not run these handlers.
  // A later SetUndefined clears FollowerReinit and EnvelopeReinit once it has registered the
  // settings.
  for (MParameter* p : {static_cast<MParameter*>(&Follower.Attack), static_cast<MParameter*>(&Follower.Release),
                        static_cast<MParameter*>(&Follower.Hold), static_cast<MParameter*>(&Follower.RMSLength),
                        static_cast<MParameter*>(&Follower.Delay)})
    p->OnProcessingChange.Add(this, &MPluginLFO::OnNeedFollowerInitialization);
  for (MParameter* p : {static_cast<MParameter*>(&Envelope.Attack), static_cast<MParameter*>(&Envelope.Release),
                        static_cast<MParameter*>(&Envelope.Hold), static_cast<MParameter*>(&Envelope.RMSLength)})
    p->OnProcessingChange.Add(this, &MPluginLFO::OnNeedEnvelopeInitialization);
  Pitch.FFTSize.OnProcessingChange.Add(this, &MPluginLFO::OnPitchEngineChange);
  Pitch.Accuracy.OnProcessingChange.Add(this, &MPluginLFO::OnPitchEngineChange);
  // Leads to the handler that makes what Process found missing, such as the detector for a mode
  // written after set-up.
  m_offAudioThread.Add(this, &MPluginLFO::OnPrepareOffAudioThread);
  // The notice is raised on the audio thread: the real-time queue keeps room for it.
  MEventProcessor::Global.AddRealtimeSource();
}

MPluginLFO::~MPluginLFO()
{
  // Gives back the room that the constructor asked for; the two calls must stay paired, one for
  // each modulator.
  MEventProcessor::Global.RemoveRealtimeSource();
}

void MPluginLFO::InitializeSubSystem()
{
  // Not listed with the plug-in here: the modulator's host registration names them in its own section.
  Envelope.EnvelopeParameters.HostVisible = true;
  // Visibility and options are set before Create, so that it finds them in place.
  Envelope.EnvelopeParameters.Options = MParameterExtADSR::WithTremolo;
  Envelope.EnvelopeParameters.Create(*m_plugin, Envelope.Envelope, MStringT<60>(), 0, nullptr);
  ShapeParameters.InheritedNumber = 5;
  // No generator groups and nothing host-visible beyond the defaults; the envelopes follow the definition.
  ShapeParameters.Options &= static_cast<unsigned char>(
      ~(MParameterExtOscillator::WithGenerator | MParameterExtOscillator::EnvelopesVisible |
        MParameterExtOscillator::ShapeHarmonicsVisible));
  // Follows the clearing of the option bits for the same reason. AddAutomation later sets or
  // clears one more bit, RegisterEnvelopes, before it lists the shape's parameters.
  ShapeParameters.Create(*m_plugin, Signal, MStringT<60>(), 0);
}

// Puts the modulator back to its state without a loaded item: targets, switch, settings and
// running state. The constructor uses it too, so it must not rely on anything that Initialize
// makes; Dynamics, for one, may still be null.
void MPluginLFO::SetUndefined()
{
  MPluginParameterAccessSetT::SetUndefined();
  Enabled.SetB(nullptr, "Enabled", "~", "", 0, MParameterButtonType::Default, 0);
  // Has to agree with the switch just set to off: if it stayed true, OnLFOEnableChanged would take
  // the next switching on for no change and ignore it. A change still waiting for Process is
  // dropped as well.
  m_lastEnabled = false;
  m_pendingEnable.store(0, std::memory_order_relaxed);
  Signal.Assignable = false;
  RestoreWhenDisabled = false;
  PhaseSyncGroup = 0;
  ParameterRangesEnabled = false;
  RegisterSettings();
  Mode = MLFOMode::Normal;
  TransientMode = MLFOTransientMode::Enhanced;
  // A free-running oscillator reads 1.0 as 0, since only the fraction counts. A single shot limits
  // its phase instead of wrapping it, so 1.0 does not send it back to the beginning; that takes a
  // MIDIReset.
  OscillatorPhase = 1.0;
  PhaseIncrement = 0.0;
  FollowerReinit = false;
  EnvelopeReinit = false;
}

// Defines the settings with the values a new modulator starts from. They are not always the values
// a load gives for a missing key: Project starts off but loads as on, and the follower starts
// logarithmic but loads as linear. Items that lack a key rely on the second set (StoreSettings),
// so the two must not be merged.
void MPluginLFO::RegisterSettings()
{
  bool const input = m_plugin->InputBuses > 0;

  // A new modulator runs at 1 Hz, whereas an item without a frequency loads as 0.1 Hz.
  Define(Frequency, "Frequency", 0.001, 100.0, 1.0, "<name>Frequency</name> defines the modulation speed.");
  FollowerValue = 0.0;
  EnvelopeValue = 0.0;
  SideChain.SetB(nullptr, "Side-chain", "~",
                 "<name>Side-chain input</name> makes the modulator analyze the side-chain input instead of the "
                 "regular input.",
                 0, MParameterButtonType::Default, 1);
  FeedbackChannel = 0;
  MIDIResetParameter.SetB(nullptr, "MIDI reset parameter", "~", "", 0, MParameterButtonType::Default, 0);
  MIDIResetParameter.SetFlag(MParameter::HostAutomatable, false);
  // Process restarts the phase only when the button goes from off to on, so the remembered state
  // begins as off.
  MIDIResetPrevious = false;
  ArpReset = false;

  // An existing detector goes back to its defaults; none is made here.
  if (input && Dynamics)
    Dynamics->InitDefaults();

  // Fetched once, because the follower and the envelope's detector show the same texts.
  MStringT<4> const attackHelp = Documentation("D_Attack");
  MStringT<4> const releaseHelp = Documentation("D_Release");
  MStringT<4> const holdHelp = Documentation("D_PeakHold");

  if (input)
  {
    MLFOFollowerSettings& f = Follower;
    Define(f.LFOModulation, "LFO modulation", 0.0, 1.0, 0.0,
           LFO_MOD_HELP_TEXT("<name>LFO modulation</name> defines the amount of LFO modulation to be applied in "
                             "addition to the follower.",
                             "the follower"));
    f.Maximize = false;
    f.FollowerMode = MLFOFollowerMode::Logarithmic;
    Define(f.LevelMin, "Level min", -120.0, 0.0, -50.0,
           "<name>Level min</name> defines the minimum input level that is transformed into a modulator value of 0%. "
           "With levels from -50 dB to -20 dB, an input at -50 dB or lower gives 0%, at -20 dB or above 100%.");
    Define(f.LevelMax, "Level max", -120.0, 0.0, 0.0,
           "<name>Level max</name> defines the maximum input level that is transformed into a modulator value of "
           "100%. With levels from -50 dB to -20 dB, an input at -50 dB or lower gives 0%, at -20 dB or above 100%.");
    f.LevelMax.Value.SetOriginRatio(1.0);
    Define(f.Attack, "Attack", 0.0, 1.0, 0.01, attackHelp);
    Define(f.Release, "Release", 0.0, 10.0, 0.1, releaseHelp);
    f.ReleaseTimeMode = 0;
    Define(f.Hold, "Hold", 0.0, 10.0, 0.0, holdHelp);
    Define(f.RMSLength, "RMS length", 0.0, 1.0, 0.01, Documentation("D_RMSLength"));
    Define(f.Delay, "Delay", 0.0, 10.0, 0.0,
           "<name>Delay</name> defines how much the follower output should be delayed. It is a powerful way to keep "
           "attacks intact for example.");
    f.Delay.SetFlag(MParameter::Stepped, true);
    f.Project = false;
    Define(f.PhaseShift, "Phase", 0.0, 1.0, 0.75, PhaseHelp);
    Define(f.IntervalSize, "Interval size", 0.0, 2.0, 0.5, IntervalHelp);
    Define(f.Threshold, "Threshold", 0.0, 1.0, 0.025,
           "<name>Maximize</name> enables threshold-based maximization. Normally the input drives the follower; in "
           "this mode each input sample counts as 0 or 1 by whether it lies below or above the threshold, which gives "
           "very fast and sharp transitions.");
    DefineOnType(f.BandPassMin, "Bandpass min", 20.0,
                 "<name>Minimum</name> defines the high-pass filter cut-off frequency. The band-pass is disabled if "
                 "both the minimum and maximum frequencies are set to their limits, thus from 20Hz to 20kHz.");
    DefineOnType(f.BandPassMax, "Bandpass max", 20000.0,
                 "<name>Maximum</name> defines the low-pass filter cut-off frequency. The band-pass is disabled if "
                 "both the minimum and maximum frequencies are set to their limits, thus from 20Hz to 20kHz.");
    f.BandPassMax.Value.SetOriginRatio(1.0);
    Define(f.BandPassQ, "Bandpass Q", 0.05, 10.0, 0.7071067811865476,
           "<name>Q</name> defines the bandwidth for the high-pass and low-pass filters.");
    Define(PitchModulation, "Pitch modulation", 0.0, 1.0, 0.0,
           "<name>Pitch modulation</name> lets you employ the pitch detector (configurable from the <reference>Pitch "
           "tab</reference>) in the detector. The pitch in Hz is transformed to mimic the level axis, so the follower "
           "can react to each new note of a legato line whose level stays flat; half-way settings react to both level "
           "and pitch.");
    Define(TransientModulation, "Transient modulation", 0.0, 1.0, 0.0,
           "<name>Transient modulation</name> lets you detect transients and blend that detection with the control "
           "signal. The modulator can so be driven by transients detected in the level or in the pitch.");
  }

  MLFOEnvelopeSettings& e = Envelope;
  Define(e.LFOModulation, "LFO modulation", 0.0, 1.0, 0.0,
         LFO_MOD_HELP_TEXT("<name>LFO modulation</name> defines the amount of LFO modulation applied in addition to "
                           "the envelope.",
                           "the envelope"));
  // The trigger source of a plug-in without audio input. The input branch below changes it to
  // Audio, so this assignment has to come first.
  e.TriggerSource = MLFOEnvelopeMode::MIDI;
  e.ActionOn = MLFOEnvelopeAction::StartSingle;
  e.ActionOff = MLFOEnvelopeAction::StopSingle;
  e.Trigger.SetB(nullptr, "Trigger", "~",
                 "<name>Trigger</name> button servers for manual triggering. It can be associated to other modulators "
                 "as well for example, so it enables you to trigger the envelope pretty much any way.",
                 0, MParameterButtonType::Default, 0);
  e.Envelope.ImmediateRelease = false;
  // The edited and the processing parameters are written together, so that the envelope does not
  // begin with two different shapes.
  e.Envelope.EditedParameters.Attack = e.Envelope.ProcessingParameters.Attack = 0.02;
  e.Envelope.EditedParameters.Release = e.Envelope.ProcessingParameters.Release = 0.2;
  e.Envelope.EditedParameters.Sustain = e.Envelope.ProcessingParameters.Sustain = 1.0;
  if (input)
  {
    e.TriggerSource = MLFOEnvelopeMode::Audio;
    Define(e.ThresholdOn, "Threshold on", -80.0, 0.0, -40.0,
           "<name>Threshold On</name> defines the note-on level. When the input rises above it the envelope starts and "
           "stays in its sustain stage until the level falls below <reference>Threshold Off</reference>.");
    Define(e.ThresholdOff, "Threshold off", -80.0, 0.0, -60.0,
           "<name>Threshold Off</name> defines the note off level. When the level falls below it the release stage "
           "starts.");
    Define(e.Attack, "Detector Attack", 0.0, 1.0, 0.01, attackHelp);
    Define(e.Release, "Detector Release", 0.0, 10.0, 0.01, releaseHelp);
    e.ReleaseTimeMode = 0;
    Define(e.Hold, "Detector Hold", 0.0, 10.0, 0.02, holdHelp);
    Define(e.RMSLength, "RMS length", 0.0, 1.0, 0.02,
           "<name>RMS length</name> defines the window length used for smoothing the input. Without smoothing, single "
           "peaks and short transients would cause note-ons and the gaps note-offs; a longer window smooths more and "
           "delays more, and a too short one behaves unpredictably.");
    DefineOnType(e.BandPassMin, "Bandpass min", 20.0,
                 "<name>Minimum</name> defines the high-pass filter cut-off frequency. The bandpass is disabled if both "
                 "frequencies are set to their limits, thus from 20Hz to 20kHz.");
    DefineOnType(e.BandPassMax, "Bandpass max", 20000.0,
                 "<name>Maximum</name> defines the low-pass filter cut-off frequency.The bandpass is disabled if both "
                 "frequencies are set to their limits, thus from 20Hz to 20kHz.");
    e.BandPassMax.Value.SetOriginRatio(1.0);
    Define(e.BandPassQ, "Bandpass Q", 0.05, 10.0, 0.7071067811865476,
           "<name>Q</name> defines the bandwidth for the high-pass and low-pass filters.");
  }
  e.Project = false;
  Define(e.PhaseShift, "Phase", 0.0, 1.0, 0.75, PhaseHelp);
  Define(e.IntervalSize, "Interval size", 0.0, 2.0, 0.5, IntervalHelp);

  MLFORandomSettings& r = Random;
  Define(r.LFOModulation, "LFO modulation", 0.0, 1.0, 0.0,
         LFO_MOD_HELP_TEXT("<name>LFO modulation</name> defines the amount of LFO modulation applied in addition to "
                           "the random generator.",
                           "the randomizer"));
  Define(r.Speed, "Speed", -10.0, 10.0, 0.0,
         "<name>Speed</name> defines the speed of the random changes proportional to the current tempo. 0% means that "
         "the speed is the same as your song's tempo.");
  // Half of −10..10 is 0, the setting at which the random changes run at the song's own speed.
  r.Speed.Value.SetOriginRatio(0.5);
  Define(r.Smoothness, "Smoothness", 0.0, 1.0, 1.0,
         "<name>Smoothness</name> defines the amount of smoothing of the randomizer curve in order to minimize abrupt "
         "edges.");
  r.Mode = MLFORandomMode::Smooth;
  r.EachTargetDifferent = false;
  r.SyncToLFO = false;
  r.Project = false;
  Define(r.PhaseShift, "Phase", 0.0, 1.0, 0.75, PhaseHelp);
  Define(r.IntervalSize, "Interval size", 0.0, 2.0, 0.5, IntervalHelp);
  r.TrueRandom = false;
  r.LastStep = 0;

  if (input)
  {
    MLFOPitchSettings& p = Pitch;
    Define(p.LFOModulation, "LFO modulation", 0.0, 1.0, 0.0,
           LFO_MOD_HELP_TEXT("<name>LFO modulation</name> defines the amount of LFO modulation applied in addition "
                             "to the pitch detector.",
                             "the pitch detector"));
    DefineInt(p.ShiftOctaves, "Shift octaves", -10, 10, 0,
              "<name>Octaves</name> shifts the detected pitch by the specified number of octaves.");
    // Half of −10..10 is 0 octaves, the unshifted pitch; the semitones use the middle of −24..24
    // in the same way.
    p.ShiftOctaves.Value.SetOriginRatio(0.5);
    DefineInt(p.ShiftSemitones, "Shift semitones", -24, 24, 0,
              "<name>Semitones</name> shifts the detected pitch by the specified number of semitones.");
    p.ShiftSemitones.Value.SetOriginRatio(0.5);
    Define(p.ShiftCents, "Shift cents", -100.0, 100.0, 0.0,
           "<name>Cents</name> shifts the detected pitch by the specified number of cents of a semitone. The actual "
           "pitch change is the sum of these 3 control values.");
    p.ShiftCents.Value.SetFormat("{+0.1}");
    // 1.301 is 20 Hz on the logarithmic axis and the 4.301 of the maximum is 20000 Hz, so by
    // default the targets' travel is spread over the whole range of the type.
    DefineOnType(p.MinFrequency, "Min frequency", 1.3010299956639813,
                 "<name>Min frequency</name> defines the frequency, which will cause the modulated parameters to have "
                 "their minimum values. This sets the range of the parameters by frequency instead of by values.");
    DefineOnType(p.MaxFrequency, "Max frequency", 4.301029995663981,
                 "<name>Max frequency</name> defines the frequency, which will cause the modulated parameters to have "
                 "their maximum values. This sets the range of the parameters by frequency instead of by values.");
    p.MaxFrequency.Value.SetOriginRatio(1.0);
    // 1.699 is 50 Hz, and the 3.0 of the upper limit is 1000 Hz. An item without the upper key
    // loads 4.301, 20000 Hz, instead.
    DefineOnType(p.MinFrequencyRec, "Min recognized frequency", 1.6989700043360187,
                 "<name>Min frequency</name> defines the minimum recognizable frequency. Lower frequencies count as "
                 "errors and are ignored: female vocals rarely go below 100 Hz, so this limit keeps out hum and vocal "
                 "tract noise.");
    DefineOnType(p.MaxFrequencyRec, "Max recognized frequency", 3.0,
                 "<name>Max frequency</name> defines the maximum recognizable frequency. Higher frequencies count as "
                 "errors: vocals rarely go above 1000 Hz, which keeps harmonics from being taken for the fundamental. "
                 "Above 2200 Hz the smart search for fundamentals is switched off.");
    p.MaxFrequencyRec.Value.SetOriginRatio(1.0);
    p.PitchDetectionMode.SetE(nullptr, "Pitch detection mode", "PitchDetectionMode",
                              "<name>Pitch detection mode</name> controls the way the pitch is detected. The default "
                              "<value>Robust</value> algorithm uses spectrum and time properties and the relation of "
                              "the loudest harmonics to the fundamental; for inharmonic instruments such as bells the "
                              "other modes may work better.",
                              MPitchDetectionMode::Robust);
    Define(p.Stabilization, "Stabilization", 0.0, 1.0, 0.01,
           "<name>Stabilization</name> specifies how quickly can the pitch make bigger changes. It helps with material "
           "such as voice whose short inharmonic pieces would make the detector jump too quickly.");
    Define(p.Speed, "Speed", 0.0, 1.0, 0.75,
           "<name>Speed</name> specifies how quickly the pitch can change. A lower value smooths pitch changes for "
           "parameters that do not take abrupt changes well, and can be used creatively.");
    Define(p.Threshold, "Threshold", 0.0, 1.0, 0.1,
           "<name>Threshold</name> controls the minimum input level for the pitch to change. It reduces artifacts at "
           "the beginnings and ends of vocal phrases and makes the detector ignore noise between performances.");
    Define(p.Accuracy, "Detection accuracy", 0.0, 1.0, 0.8,
           "<name>Accuracy</name> defines how quickly and accurately the detector will work at the expense of higher "
           "CPU usage.");
    DefineInt(p.FFTSize, "FFT size", 8, 14, 12,
              "<name>FFT size</name> defines the resolution of the pitch detector (for 44/48kHz sampling rates, "
              "automatically converted when needed). A larger size gives a more accurate pitch and a slower response.");
    Define(p.AutoTuneSpeed, "Auto-tune speed", 0.0, 1.0, 0.5,
           "<name>Speed</name> defines how quickly the plugin adjusts, when a note has been changed. Higher speed makes "
           "the results immediately in tune, but can cause less natural results.");
    Define(p.AutoTuneDepth, "Auto-tune depth", 0.0, 1.0, 0.5,
           "<name>Depth</name> defines how accurate the output should be. With 100% depth the output of the detector "
           "shall be exactly in tune. With a lower depth the plugin tolerates more deviation.");
    p.AutoTuneEnable = false;
  }
}

bool MPluginLFO::UpdateParameterSet()
{
  // Both always run.
  bool const targets = MPluginParameterAccessSetT::UpdateParameterSet();
  // The result is kept in a variable because a direct || would skip this call whenever the targets
  // had already reported a change.
  bool const shape = ShapeParameters.UpdateParameterSet() != 0;
  return targets || shape;
}

void MPluginLFO::DetectAssignable()
{
  MPluginParameterAccessSetT::DetectAssignable();
  // The shape's parameters are not in the target list, so the base call above does not reach them.
  ShapeParameters.DetectAssignable(m_plugin->GetRootPlugin());
}

void MPluginLFO::PrepareParameters()
{
  MPluginParameterAccessSetT::PrepareParameters();
  // Preparing takes the plug-in's processing lock (the generators' render lock). A list being loaded holds its own
  // lock here, which a processing thread takes while holding the processing lock, so that load prepares after
  // releasing it (TargetsLoaded).
  if (GetTargetCount() > 0 && !GetLock().IsHeldByCurrentThread())
    m_plugin->PrepareModulatorSmoothing();
}

void MPluginLFO::TargetsLoaded()
{
  // Unlike PrepareParameters this does not test the list's lock: the caller must have released it,
  // or the order of the two locks would be reversed against a processing thread.
  if (GetTargetCount() > 0)
    m_plugin->PrepareModulatorSmoothing();
}

// Lists the modulator's parameters with the plug-in, grouped in nested sections. Settings that
// RegisterSettings defines only with audio input are listed under the same condition; the two have
// to be kept in step, or a parameter without a definition would reach the host's list.
void MPluginLFO::AddAutomation()
{
  bool const input = m_plugin->InputBuses > 0;
  MStringT<60> section("Mod ");
  // Index counts from 0 and the section's name from 1, so index 2 gives "Mod 3", placed under
  // "Modulators".
  section << (Index + 1);
  section = MParameter::AppendSectionName(MStringT<60>("Modulators"), section);
  auto tab = [&](char const* name) { return MParameter::AppendSectionName(section, MStringT<60>(name)); };
  auto add = [&](MParameter& parameter, MStringT<60> const& at, int version) { m_plugin->AddParameter(parameter, at, version, -1, 1); };

  // The switch and the range proxies take their numbers as given.
  Enabled.Number = 0;
  Enabled.SetFlag(0x80, false);
  m_plugin->AddParameter(Enabled, section);
  // HasProxies is part of the condition, so that without proxies the loop ends before a proxy is
  // dereferenced.
  for (int slot = 0; slot < ProxySlots && HasProxies(); ++slot)
    for (int kind = 0; kind < ProxyKinds; ++kind)
    {
      MParameter& proxy = *GetRangeProxy(slot, kind);
      // In the first slot kind 1 carries 3 and the other kinds 0; in the later slots every kind
      // carries 71.
      proxy.Number = slot > 0 ? 71 : kind == 1 ? 3 : 0;
      proxy.SetFlag(0x80, false);
      m_plugin->AddParameter(proxy, section);
    }
  add(Frequency, section, 0);
  add(Sync.Enabled, section, 110000);
  add(Sync.LengthParameter, section, 75);
  add(Sync.TypeParameter, section, 75);
  add(Sync.Phase, section, 75);
  m_plugin->AddParameter(Sync.CountParameter, section, 100200, 1, 0);
  add(MIDIResetParameter, section, 120000);
  ShapeParameters.Section = tab("Shape");
  // The bit is set or cleared each time, so that a repeated registration does not keep the choice
  // of an earlier definition.
  if (m_plugin->GetRootRecord().Definition.ModulatorAutomateShape)
    ShapeParameters.Options |= MParameterExtOscillator::RegisterEnvelopes;
  else
    ShapeParameters.Options &= static_cast<unsigned char>(~MParameterExtOscillator::RegisterEnvelopes);
  ShapeParameters.AddParametersToPlugin(*m_plugin);
  if (input)
  {
    add(SideChain, section, 120000);
    MStringT<60> const at = tab("Follower");
    MLFOFollowerSettings& f = Follower;
    add(f.LFOModulation, at, 10);
    add(f.Attack, at, 5);
    add(f.Release, at, 5);
    add(f.Hold, at, 62);
    add(f.RMSLength, at, 62);
    add(f.Delay, at, 100300);
    add(f.PhaseShift, at, 5);
    add(f.IntervalSize, at, 5);
    add(f.Threshold, at, 5);
    add(f.LevelMin, at, 9);
    add(f.LevelMax, at, 9);
    add(f.BandPassMin, at, 6);
    add(f.BandPassMax, at, 6);
    add(f.BandPassQ, at, 6);
    add(PitchModulation, section, 90000);
    add(TransientModulation, section, 90000);
  }
  {
    MStringT<60> const at = tab("Envelope");
    MLFOEnvelopeSettings& e = Envelope;
    add(e.LFOModulation, at, 10);
    add(e.Trigger, at, 140000);
    if (input)
    {
      add(e.ThresholdOn, at, 5);
      add(e.ThresholdOff, at, 5);
      add(e.Attack, at, 90000);
      add(e.Release, at, 90000);
      add(e.Hold, at, 90000);
      add(e.RMSLength, at, 5);
      add(e.BandPassMin, at, 90000);
      add(e.BandPassMax, at, 90000);
      add(e.BandPassQ, at, 90000);
    }
    add(e.PhaseShift, at, 5);
    add(e.IntervalSize, at, 5);
    // The section is set before the parameters are added, as with the shape above, so that they
    // are listed under it.
    e.EnvelopeParameters.SetSection(at);
    e.EnvelopeParameters.AddParametersToPlugin(*m_plugin);
  }
  {
    MStringT<60> const at = tab("Randomizer");
    MLFORandomSettings& r = Random;
    add(r.LFOModulation, at, 10);
    add(r.Speed, at, 10);
    add(r.Smoothness, at, 10);
    add(r.PhaseShift, at, 10);
    add(r.IntervalSize, at, 10);
  }
  if (input)
  {
    MStringT<60> const at = tab("Pitch");
    MLFOPitchSettings& p = Pitch;
    add(p.LFOModulation, at, 50);
    add(p.ShiftOctaves, at, 50);
    add(p.ShiftSemitones, at, 50);
    add(p.ShiftCents, at, 50);
    add(p.MinFrequency, at, 50);
    add(p.MaxFrequency, at, 50);
    add(p.MinFrequencyRec, at, 54);
    add(p.MaxFrequencyRec, at, 54);
    add(p.PitchDetectionMode, at, 160500);
    add(p.Stabilization, at, 55);
    add(p.Speed, at, 74);
    add(p.Threshold, at, 51);
    add(p.Accuracy, at, 51);
    add(p.FFTSize, at, 150000);
    add(p.AutoTuneSpeed, at, 50);
    add(p.AutoTuneDepth, at, 50);
  }
}

// Prepares the modulator for the plug-in's current rate and input and puts its running state back
// to the start. It allocates and may plan the pitch engine, so it must not run on the audio
// thread. A detector from an earlier set-up is prepared again instead of being replaced.
void MPluginLFO::Initialize()
{
  // Renders take the plug-in's processing lock, so an edit's render never overlaps a piece reading the table; the
  // audio thread, which holds that lock already, only tries it again (Process).
  Signal.Synchronizer = &m_plugin->GetProcessingLock();
  OscillatorPhase = 1.0;
  PhaseIncrement = 0.0;
  FollowerValue = 0.0;
  EnvelopeValue = 0.0;
  // Rate and lock are given first; the envelope's own Initialize further down runs once both are
  // in place.
  Envelope.Envelope.SetSampleRate(m_plugin->SampleRate);
  Envelope.Envelope.SetSynchronizer(&m_plugin->GetProcessingLock());
  // The state a forced start leaves (the flags clear, the level 0), which a state made later starts in; in "MIDI
  // Envelope" (or once it had it) the envelope's room is reserved here, off the audio thread.
  if (MADSR::State* state = Envelope.EnvelopeState.get())
  {
    state->Releasing = state->ReleasePending = state->Finished = false;
    state->FadingIn = true;
    state->Position = -1e50;
    state->ReleaseCountdown = 1e50;
    state->ReleaseScale = 1.0;
    state->TremoloPhase = 0.0;
    state->TremoloAmount = 0.0;
  }
  if (Mode == MLFOMode::MIDIEnvelope || m_envelopeRoom)
    ReserveEnvelope();
  // A request raised before this set-up is dropped. If the envelope still has no room, Process
  // raises it again in its next "MIDI Envelope" block.
  m_envelopeWanted.store(false, std::memory_order_relaxed);
  Envelope.HeldNotes = 0;
  // Starts from the button's present state and not from off, so that a button already on is not
  // remembered as released.
  Envelope.LastTrigger = Envelope.Trigger.GetState() != 0;
  Envelope.Envelope.Initialize();
  FollowerReinit = false;
  EnvelopeReinit = false;
  Random.Position = 0.0;
  {
    std::uint32_t const seed = Draw();
    for (std::uint64_t& word : Random.GeneratorState)
      word = seed;
    // The factor is 1 / 4294967295 and brings a 32-bit draw into 0..1 with both ends included: the
    // largest draw gives 1.
    Random.Value = Draw() * 2.3283064370807974e-10;
  }
  Pitch.LastValue = 0.0;
  Sync.Update();
  // The exchange clears the mark before the shape is rendered, so a change arriving during the
  // render marks it again and is not lost. Rendering here spares the first block the work.
  if (Signal.UpdatePending.exchange(false))
    Signal.Initialize();
  // Made here in the modes that run it and kept once made; a load that switches to one makes it (StoreSettings), and
  // a mode written directly after set-up has the main thread make it at the audio thread's request.
  if (m_plugin->InputBuses > 0)
  {
    if (Dynamics)
      Dynamics->Initialize(*m_plugin);
    else if (UsesDetector(Mode))
      Dynamics = std::make_unique<MLFODynamics>(*m_plugin);
  }
  // Cleared like the envelope's request: Process repeats it while a mode that needs the detector
  // finds none.
  m_detectorWanted.store(false, std::memory_order_relaxed);
  if (m_plugin->InputBuses > 0 && Dynamics)
  {
    InitializeDetector();
    // The pitch engine for the rate and the stored FFT size and accuracy; planned here, never on the audio thread.
    MLFODynamics& d = *Dynamics;
    PitchEngineShape(d.PitchSize, d.PitchOverlap);
    // An engine made but not yet taken over may belong to another rate or size, so it is dropped
    // together with its flag.
    d.PitchEnginePending.store(false, std::memory_order_relaxed);
    d.PendingPitchEngine.reset();
    // Each set-up restarts the engine; remaking it would compute its window and plans again for nothing. A mode
    // that never runs it holds none: a load that switches to one makes it (StoreSettings).
    if (d.PitchEngine && d.PitchSize > 0 && m_plugin->SampleRate >= 1.0)
      ConfigurePitchEngine(*d.PitchEngine, d.PitchSize, d.PitchOverlap);
    else if (UsesDetector(Mode))
      d.PitchEngine = MakePitchEngine(d.PitchSize, d.PitchOverlap);
    else
      d.PitchEngine.reset();
  }
  if (m_plugin->InputBuses > 0)
  {
    // The mode's set is made here; every set made is set up again, and one made later is set up as it is made.
    if (Mode == MLFOMode::Envelope)
      FollowerMeters();
    else if (Mode == MLFOMode::MIDIEnvelope)
      EnvelopeMeters();
    // The set of a mode used before may still exist, so both pointers are tried and a null one is
    // skipped.
    for (MModulatorMeters* meters : {Follower.Meters2.get(), Envelope.Meters2.get()})
      if (meters)
        SetUpMeters(*meters);
    // From here on MadeMeters sets up a new set as it makes it, since this loop no longer reaches
    // it.
    m_metersSetUp = true;
  }
}

// Gives the envelope and its voice state the memory they need; calling it again keeps an existing
// state. It allocates, so it stays off the audio thread. The flag is set last because Process
// takes it as leave to run the envelope.
void MPluginLFO::ReserveEnvelope()
{
  Envelope.Envelope.ReserveShared();
  if (!Envelope.EnvelopeState)
    Envelope.EnvelopeState = std::make_unique<MADSR::State>();
  Envelope.EnvelopeState->Reserve();
  m_envelopeRoom = true;
}

// For a load that may meet a running block: the processing lock keeps Process out while the room
// is made.
void MPluginLFO::PrepareEnvelope()
{
  MLockerT<1> lock(&m_plugin->GetProcessingLock(), true, 1);
  ReserveEnvelope();
}

void MPluginLFO::SetUpMeters(MModulatorMeters& meters)
{
  // The meters' contents are guarded by the editor lock, whereas the pointer to the set is
  // exchanged under the processing lock (MadeMeters).
  meters.SetSynchronizer(&m_plugin->GetEditorLock());
  meters.Initialize(1, m_plugin->SampleRate);
  meters.Reset();
}

// Returns the existing set or makes one. The new set is fully built, and set up if a set-up has
// already run, before the processing lock is taken, so that a block can be held up only for the
// exchange of the pointer and never sees a half-made set.
MModulatorMeters& MPluginLFO::MadeMeters(std::unique_ptr<MModulatorMeters>& meters, double const* first,
                                         MStringT<60> const& firstLabel, double const* second,
                                         MStringT<60> const& secondLabel)
{
  if (meters)
    return *meters;
  std::unique_ptr<MModulatorMeters> made = MModulatorMeters::Create();
  made->SetLevelLines(first, firstLabel, second, secondLabel);
  if (m_metersSetUp)
    SetUpMeters(*made);
  // The audio thread reads the set inside a block, under the processing lock.
  MLockerT<1> lock(&m_plugin->GetProcessingLock(), true, 1);
  meters = std::move(made);
  return *meters;
}

MModulatorMeters& MPluginLFO::FollowerMeters()
{
  return MadeMeters(Follower.Meters2, &Follower.LevelMinValue, MStringT<60>("Level Min"), &Follower.LevelMaxValue,
                    MStringT<60>("Level Max"));
}

MModulatorMeters& MPluginLFO::EnvelopeMeters()
{
  return MadeMeters(Envelope.Meters2, &Envelope.ThresholdOnValue, MStringT<60>("On"), &Envelope.ThresholdOffValue,
                    MStringT<60>("Off"));
}

// Reads the shape at position p, in periods, with linear interpolation between two neighbouring
// entries. The table must hold ShapeSize + 1 values, because the last place also reads the entry
// after it. A position that scales to x = 10.25 gives three quarters of entry 10 and one quarter
// of entry 11; one that is not finite gives 0.
double MPluginLFO::LookupShape(float const* table, double p) noexcept
{
  double const x = double(ShapeSize) * p;
  if (!std::isfinite(x))
    return 0.0;
  // Floor and a non-negative remainder: for x ≥ 0 the same as truncation; a negative position reads the place of
  // the table it stands for instead of before its start.
  double const whole = std::floor(x);
  float const f = float(x - whole);
  double r = whole;
  // Positions inside one period skip the costly remainder. A position of exactly 1 takes the
  // branch and reads entry 0.
  if (!(r >= 0.0 && r < double(ShapeSize)))
  {
    // std::fmod keeps the sign, so one period is added to a negative remainder. For x = −0.25 the
    // floor is −1 and the fraction 0.75, which becomes entry ShapeSize − 1 and reads three
    // quarters of the way to the table's closing entry.
    r = std::fmod(whole, double(ShapeSize));
    if (r < 0.0)
      r += double(ShapeSize);
  }
  int const i = std::min(int(r), ShapeSize - 1);
  float const a = table[i];
  float const b = table[i + 1];
  return double(a + (b - a) * f);
}

// Computes one value for a piece of n samples and writes it to the targets. The order matters: a
// waiting switch is applied first, then phase and speed are settled, a changed shape is rendered,
// the mode makes its value from the phase at the piece's start, and only then does the phase
// advance. The caller holds the processing lock, so detector, envelope and meters cannot be
// exchanged meanwhile.
void MPluginLFO::Process(float** in, int n, int channels)
{
  // 1 stands for a waiting switch to on and 2 for one to off. The list's lock is only tried, and
  // while it is taken the mark stays for the next piece.
  if (int const pending = m_pendingEnable.load(std::memory_order_acquire))
    if (ApplyEnableChange(pending == 1, false))
      m_pendingEnable.store(0, std::memory_order_release);

  double const rate = m_plugin->SampleRate;
  double const frequency = double(Frequency.GetProcessingValue());
  // Cycles per sample: 1 Hz at 48000 Hz is about 0.0000208. With an unusable rate or frequency the
  // phase stands still.
  PhaseIncrement = rate >= 1.0 && std::isfinite(frequency) ? frequency / rate : 0.0;
  // Recomputed for each piece, because edits change the plain fields behind the sync and not its
  // rate.
  Sync.Update();
  // Tempo sync takes precedence over the phase group, which is consulted only while the switch is
  // off.
  bool const synchronised = Sync.Enabled.GetState() != 0;
  // Four phase records exist: only groups 1 to 4 share a phase, others run free as 0 does.
  if (PhaseSyncGroup >= 1 && PhaseSyncGroup <= 4 && !synchronised)
    MAudioPlugin::SynchronizePhase(m_plugin->GetRootRecord(), PhaseSyncGroup - 1, OscillatorPhase, PhaseIncrement, n);
  MMIDIState const& transport = m_plugin->transport;
  if (resetEnabled)
  {
    // The song position never overrides a phase that notes restart; the tempo still sets the speed.
    double ignored = OscillatorPhase;
    Sync.Process(transport, ignored, PhaseIncrement, rate);
    // Only the step from off to on restarts the phase; a button that stays on would otherwise pin
    // it to the start in every piece.
    bool const reset = MIDIResetParameter.GetState() != 0;
    if (reset && !MIDIResetPrevious)
      MIDIReset();
    MIDIResetPrevious = reset;
  }
  else
    Sync.Process(transport, OscillatorPhase, PhaseIncrement, rate);

  // A changed shape is rendered here when the generator's lock is free (held re-entrantly by its render), else at a
  // later piece.
  if (Signal.UpdatePending.load(std::memory_order_acquire) && Signal.Synchronizer &&
      Signal.Synchronizer->Enter(!MRealtimeThread::IsMarked(), 1, false))
  {
    // Cleared before the render and not after it, so that an edit arriving meanwhile marks the
    // shape again and a later piece renders it.
    Signal.UpdatePending.store(false, std::memory_order_release);
    Signal.Initialize();
    Signal.Synchronizer->Exit(1);
  }

  double position;
  // A single shot runs through the shape once and then holds, so its position is limited to the
  // oscillator's end. In all other cases only the fraction of the phase counts.
  bool const oneShot = resetEnabled && singleShot;
  if (oneShot)
    position = std::isfinite(OscillatorPhase) ? std::clamp(OscillatorPhase, 0.0, GetOscillatorMax()) : 0.0;
  else
    position = std::isfinite(OscillatorPhase) ? OscillatorPhase - std::floor(OscillatorPhase) : 0.0;
  // Kept for the display: ProcessUpdate sends the notice with Signal as its sender.
  Signal.HighlightPosition = position;

  bool const input = m_plugin->InputBuses > 0;
  // Without audio input neither mode has anything to analyse, so the mode itself is changed and
  // stays changed. "MIDI Envelope" and "Random" remain, as notes or the generator can drive them.
  if (!input && (Mode == MLFOMode::Envelope || Mode == MLFOMode::Pitch))
    Mode = MLFOMode::Normal;
  // The "Envelope" mode reads the shape itself, only where its LFO modulation counts.
  double const lfo = Mode == MLFOMode::Envelope ? 0.0 : LookupShape(Signal.PeriodTable(), position);
  // Null and 0 are what the mode methods receive when no detector ran, as with a MIDI envelope on
  // a plug-in without audio input, so they have to accept both.
  int detectorCount = 0;
  int detectorChannels = channels;
  float** detector = nullptr;
  if (input && UsesDetector(Mode))
  {
    if (Dynamics)
      detector = DetectorInput(in, n, detectorCount, detectorChannels);
    else
    {
      // A mode written after set-up: the main thread makes the machinery; the value holds until then.
      m_detectorWanted.store(true, std::memory_order_release);
      RequestOffAudioThread();
    }
  }
  switch (Mode)
  {
  case MLFOMode::Normal:
    ModulatorValue = lfo;
    break;
  case MLFOMode::Envelope:
    ProcessFollowerMode(position, detector, detectorCount, detectorChannels);
    break;
  case MLFOMode::Pitch:
  {
    // Never more samples than a feedback bus holds.
    double const m = ProcessPitchDetector(detector, std::min(n, detectorCount), false);
    // Blends from the detected value to the shape: 0% leaves m, 100% gives lfo. With m = 0.2, lfo
    // = −0.6 and 25% the result is 0.2 − 0.2 = 0.
    ModulatorValue = m + double(Pitch.LFOModulation.GetProcessingValue()) * (lfo - m);
    break;
  }
  case MLFOMode::MIDIEnvelope:
    // A mode written after set-up: the main thread gives the envelope its room; the value holds until then.
    if (m_envelopeRoom)
      ProcessEnvelopeMode(lfo, n, detector, detectorCount, detectorChannels);
    else
      RequestEnvelope();
    break;
  case MLFOMode::Random:
    ProcessRandomMode(lfo, n);
    break;
  default:
    ModulatorValue = 0.0;
    break;
  }

  if (n > 0)
  {
    // The phase moves on by the whole piece after the value was taken at its start. From 0.9 with
    // an increment of 0.001 and 200 samples it reaches 1.1 and wraps to 0.1.
    double phase = OscillatorPhase + PhaseIncrement * n;
    // One value that is not finite would otherwise stay in the phase for all later pieces.
    if (!std::isfinite(phase))
      phase = 0.0;
    // A single shot holds at its end: any phase past it reads the same, so the phase stops growing there.
    OscillatorPhase = oneShot ? std::min(phase, 2.0) : phase - std::floor(phase);
  }

  // The audio thread does not wait for the list to change hands: the targets take the next piece's value.
  if (!Lock.Enter(!MRealtimeThread::IsMarked(), 1, false))
    return;
  // The targets are mapped from 0..1, so −1 becomes 0, −0.5 becomes 0.25 and 1 stays 1.
  double const u = 0.5 * ModulatorValue + 0.5;
  bool const perTarget = Mode == MLFOMode::Random && Random.EachTargetDifferent;
  for (int i = 0; i < Targets.GetCount(); ++i)
  {
    MPluginLFOParameter& target = *Targets[i];
    if (!target.ParameterEnabled)
      continue;
    // Null for a target that names no parameter of the present host list; it is passed over and
    // the others still get their value.
    MParameter* parameter = target.GetTargetParameter();
    if (!parameter)
      continue;
    // Targets 64 places apart share a random value: target 70 uses the one of target 6.
    double const amount = perTarget ? 0.5 * TargetValues[i % 64] + 0.5 : u;
    // Without a shape only MapTarget's range step remains (no expressions here): inline, as the multi-parameters do.
    double const ratio = target.ShapeEnabled
                           ? MapTarget(i, amount, false)
                           : MapThroughRange(target.UseFirstRange && i > 0 ? *Targets[0] : target, target.Invert,
                                             std::isnan(amount) ? 0.0 : std::clamp(amount, 0.0, 1.0));
    // The target is resolved again after the edit, and the processing value is written only if it
    // still names the same parameter. The pointer taken before the edit is thus not trusted to be
    // the target's own afterwards.
    if (parameter->SetParameterEdited(ratio) && target.GetTargetParameter() == parameter)
      parameter->SetParameterProcessing(ratio);
  }
  // The loop passes over targets with continue and never returns, so the lock taken before it is
  // given back here.
  Lock.Exit(1);
}

// Brings the meters up to date and announces the oscillator position for display. Errors end here:
// an MException is dropped and anything else is reported, so that a failing display does not
// disturb the caller.
void MPluginLFO::ProcessUpdate()
{
  try
  {
    for (MModulatorMeters* meters : {Follower.Meters2.get(), Envelope.Meters2.get()})
      if (meters)
        meters->Update();
    // The notice is needed only while positions are displayed; the meters above are updated either
    // way.
    if (!MOscillator::ShowHighlightPosition)
      return;
    MOnNotifyParams record;
    record.Sender = &Signal;
    Signal.OnPositionChange.ExecuteOnceNoCheck(MEventProcessor::Global, record);
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MAudioPlugin::MLFO::ProcessUpdate");
  }
}

// Passes a note to whatever reacts to it: first the retrigger logic of the base, then the random
// generator, then the envelope. A modulator that is switched off ignores notes altogether,
// note-offs included.
void MPluginLFO::ProcessNote(MMIDINoteParams& params)
{
  if (!Enabled.GetState())
    return;
  MMIDIResetProcessor::ProcessNote(params);
  // In MIDI a note-on with velocity 0 means note-off, so it must not draw a new random value.
  bool const noteOn = params.kind == 1 && params.velocity > 0.0;
  if (Mode == MLFOMode::Random && Random.Mode == MLFORandomMode::ChangeOnMIDINote && noteOn)
    Random.Value = Draw() * 2.3283064370807974e-10;
  // A note-on with velocity 0 passes this test as well, so ProcessEnvelopeNote has to tell on from
  // off itself.
  if (Mode == MLFOMode::MIDIEnvelope && Envelope.TriggerSource == MLFOEnvelopeMode::MIDI && params.kind != 2)
    ProcessEnvelopeNote(params);
}

// Puts the oscillator back to the start phase of the retrigger settings. Only the fraction counts,
// so 1.25 starts at 0.25 and 1.0 at 0; a start that is not finite counts as 0.
void MPluginLFO::MIDIReset()
{
  if (!Enabled.GetState())
    return;
  double const start = phase - std::floor(phase);
  OscillatorPhase = std::isfinite(start) ? start : 0.0;
}

// Saves the targets' values on switching on and restores them on switching off, when
// RestoreWhenDisabled asks for it. Repeated notices of the same state are dropped: a second "on"
// would overwrite the saved values with already modulated ones.
void MPluginLFO::OnLFOEnableChanged(MOnNotifyParams&)
{
  bool const on = Enabled.GetState() != 0;
  if (on == m_lastEnabled)
    return;
  // Recorded even when nothing is restored, so that the comparison still holds if
  // RestoreWhenDisabled is switched on later.
  m_lastEnabled = on;
  if (!RestoreWhenDisabled)
    return;
  bool const realtime = MRealtimeThread::IsMarked();
  // An ordinary thread waits for the list's lock. The real-time thread only tries it and, if it is
  // taken, leaves 1 for on or 2 for off to Process. Success clears an older mark, which would
  // otherwise be applied after this newer state.
  if (!ApplyEnableChange(on, !realtime))
    m_pendingEnable.store(on ? 1 : 2, std::memory_order_release);
  else
    m_pendingEnable.store(0, std::memory_order_release);
}

// Returns false only when the list's lock was not obtained, and then nothing has been changed, so
// the call can be repeated as it is.
bool MPluginLFO::ApplyEnableChange(bool on, bool wait)
{
  if (!Lock.Enter(wait, 1, false))
    return false;
  for (int i = 0; i < Targets.GetCount(); ++i)
  {
    MPluginLFOParameter& target = *Targets[i];
    MParameter* parameter = target.GetTargetParameter();
    // The backup is taken for every target, also for one that is not enabled, so that one enabled
    // while the modulator runs has a value to return to.
    if (on)
      target.ValueBackup = parameter ? parameter->GetParameterEdited() : 0.0;
    else if (target.ParameterEnabled && target.ValueBackup >= 0.0 && parameter)
    {
      // Reached only with a backup of 0 or more; −1 marks a target without one. As in Process, the
      // target is resolved again before the processing value is written.
      if (parameter->SetParameterEdited(target.ValueBackup) && target.GetTargetParameter() == parameter)
        parameter->SetParameterProcessing(target.ValueBackup);
    }
  }
  Lock.Exit(1);
  return true;
}

void MPluginLFOParameter::Store(MXmlStore& store, void* context)
{
  MPluginParameterAccess::Store(store, context);
  MXmlItem& item = store.GetItem();
  if (store.IsSaving())
  {
    // −1 means that there is no backup. Such a target is saved without the key, and a missing key
    // loads as −1 again.
    if (std::fabs(ValueBackup + 1.0) >= 1e-10)
      item.SetAttribute("ValueBackup", MVariant(ValueBackup));
  }
  else
    ValueBackup = item.HasAttribute("ValueBackup") ? item.GetAttribute().GetDouble() : -1.0;
}

namespace
{
  /// A sub-item in either direction: made when saving; when loading the tree's own, or an empty stand-in (a
  /// missing sub-item loads every default and the loaded tree is left as it was).
  class MSubItem
  {
  public:
    MSubItem(MXmlStore& parent, MXmlItem& owner, char const* name)
    {
      MStringT<60> const key(name);
      m_item = parent.IsSaving() ? owner.GetSubItem(key) : owner.GetExistingSubItem(key);
      if (!m_item)
        m_item = &m_empty;
      m_store.emplace(parent, *m_item);
    }
    MXmlStore& Store() noexcept { return *m_store; }
    MXmlItem& Item() noexcept { return *m_item; }

  private:
    /// Unnamed: a load only reads it, and naming it would cost a name look-up per block.
    MXmlItem m_empty;
    // Points into the owner's tree or at m_empty of this very object. It must therefore not
    // outlive the owner, and a copy would point into the object it was copied from.
    MXmlItem* m_item = nullptr;
    // Optional because the store needs the item, which the constructor's body has to find first.
    std::optional<MXmlStore> m_store;
  };

  bool IsEmpty(MXmlItem const& item) { return item.GetAttributeCount() == 0 && item.GetSubItemCount() == 0; }

  /// A keyword: always written by name (a value outside the table as entry 0's); loading an empty or unknown
  /// name gives entry 0, a missing key `loadDefault`.
  template<class E>
  void StoreKeyword(MXmlStore& store, MStringAndHashT<24> const& name, int& value, int loadDefault)
  {
    // Taken from the name table itself, so a keyword added there is covered by both range tests
    // without a change here.
    constexpr int count = static_cast<int>(std::extent_v<decltype(E::Names)>);
    MXmlItem& item = store.GetItem();
    if (store.IsSaving())
    {
      item.SetAttribute(name, MVariant(MStringT<60>(E::Names[value >= 0 && value < count ? value : 0])));
      return;
    }
    if (!item.HasAttribute(name))
    {
      value = loadDefault;
      return;
    }
    // GetAttribute without a name reads the attribute that HasAttribute has just found, so no
    // other look-up on the item may come between the two.
    int const index = MKeywordIndexOf<E>(item.GetAttribute().GetString());
    value = index >= 0 && index < count ? index : 0;
  }

  /// A parameter back to its own default, clamped into its range, set as a load from an item without it sets it.
  template<class P>
  void ResetToDefault(P& parameter)
  {
    // Some parameters take the value to reset to and get their default in its own type; the others
    // know it and are called without one.
    if constexpr (requires { parameter.ResetValue(0); })
      parameter.ResetValue(decltype(parameter.Value.GetDefaultValue())(parameter.Value.GetDefaultValue()));
    else
      parameter.ResetValue();
  }

  using MReleaseTimeModeNames = MDynamicsProcessorFollower::MReleaseTimeProcessor::Mode;
}

// Makes the detector when an item needs it before a set-up has. The processing lock covers both
// making and preparing, so a running block sees either no detector or a finished one.
void MPluginLFO::MakeDetectorForStore(bool loading)
{
  MLockerT<1> lock(&m_plugin->GetProcessingLock(), true, 1);
  Dynamics = std::make_unique<MLFODynamics>(*m_plugin);
  // A load after a set-up prepares it as that set-up would have, before the rest of the item loads into it; a save
  // writes the machinery's defaults.
  if (loading && m_plugin->SampleRate >= 1.0)
  {
    InitializeDetector();
    // The detector has just been prepared, so requests to initialise it that were raised earlier
    // are already met.
    FollowerReinit = false;
    EnvelopeReinit = false;
  }
}

// Loads or saves everything but the switch and the targets, with one sequence for both directions.
// The mode is read early because it decides which blocks follow: only the block of the current
// mode is written, and a load puts the settings of the other modes back to their defaults, so that
// nothing of the item loaded before remains. The sequence must be kept, as later steps rely on
// values loaded by earlier ones.
void MPluginLFO::StoreSettings(MXmlStore& store)
{
  MXmlItem& item = store.GetItem();
  bool const saving = store.IsSaving();
  int const inputs = m_plugin->InputBuses;
  bool const input = inputs != 0;

  // 1. The LFO frequency, as stored (within the parameter's range; a non-finite number loads the default).
  double frequency = double(Frequency.Value.GetValue());
  store.Store("Frequency", frequency, 0.1);
  if (!saving)
  {
    Frequency.Value.SetValue(std::isfinite(frequency) ? frequency : 0.1);
    // Brings a finite number outside the range back into it: a stored 500 becomes 100.
    Frequency.EnsureRange();
  }
  Frequency.InitializeByEdited();

  // 2. The item's own keys.
  store.Store("RestoreWhenDisabled", RestoreWhenDisabled, false);
  store.Store("PhaseSyncGroup", PhaseSyncGroup, 0);
  {
    int mode = int(Mode);
    // Has to come before the blocks below, which all test Mode. For an older item step 6 may still
    // replace it before the first of those tests.
    StoreKeyword<MLFOMode>(store, "Mode", mode, MLFOMode::Normal);
    Mode = static_cast<MLFOMode::Enum>(mode);
  }
  // 3.
  if (inputs == 2)
    SideChain.StoreValue(store, "SideChain", 0);
  // 4. Retrigger settings; an item left empty is not kept.
  {
    MSubItem reset(store, item, "MIDIReset");
    MMIDIResetProcessor::Store(reset.Store());
    if (HasArpeggiator)
      reset.Store().Store("ArpReset", ArpReset, false);
    if (IsEmpty(reset.Item()))
      item.DeleteSubItems(MStringT<60>("MIDIReset"));
  }

  // 5.–9. The detector blocks exist only with audio input.
  if (input)
  {
    MSubItem envelope(store, item, "Envelope");
    MXmlStore& e = envelope.Store();
    // 6. An older item switched the follower mode on or off by itself.
    if (!saving && envelope.Item().HasAttribute("Enabled"))
      Mode = envelope.Item().GetAttribute().GetInt8() != 0 ? MLFOMode::Envelope : MLFOMode::Normal;
    MLFOFollowerSettings& f = Follower;
    if (Mode == MLFOMode::Envelope)
    {
      f.LFOModulation.StoreValue(e, "LFOModulation", 0.0);
      f.Attack.StoreValue(e, "Attack", 0.01);
      f.Release.StoreValue(e, "Release", 0.1);
      StoreKeyword<MReleaseTimeModeNames>(e, "ReleaseTimeMode", f.ReleaseTimeMode, 0);
      f.Hold.StoreValue(e, "Hold", 0.0);
      f.RMSLength.StoreValue(e, "RMSLength", 0.01);
      f.Delay.StoreValue(e, "Delay", 0.0);
      e.Store("Project", f.Project, true);
      f.PhaseShift.StoreValue(e, "PhaseShift", 0.75);
      f.IntervalSize.StoreValue(e, "IntervalSize", 0.5);
      e.Store("Maximize", f.Maximize, false);
      // A missing keyword loads as Linear although a new modulator starts as Logarithmic, so items
      // without it keep the linear follower.
      StoreKeyword<MLFOFollowerMode>(e, "FollowerMode", f.FollowerMode, MLFOFollowerMode::Linear);
      f.LevelMin.StoreValue(e, "LevelMin", -50.0);
      f.LevelMax.StoreValue(e, "LevelMax", 0.0);
      f.Threshold.StoreValue(e, "Threshold", 0.025);
      {
        MSubItem meters(e, envelope.Item(), "Meters2");
        // FollowerMeters makes the set if there is none yet and takes the processing lock for
        // that.
        FollowerMeters().Store(meters.Store());
      }
      f.BandPassMin.StoreValue(e, "BandPassMin", double(f.BandPassMin.Value.GetDefaultValue()));
      f.BandPassMax.StoreValue(e, "BandPassMax", double(f.BandPassMax.Value.GetDefaultValue()));
      f.BandPassQ.StoreValue(e, "BandPassQ", 0.7071067811865476);
    }
    else if (!saving)
    {
      // The parameters return to the defaults given in RegisterSettings.
      ResetToDefault(f.LFOModulation);
      ResetToDefault(f.Attack);
      ResetToDefault(f.Release);
      ResetToDefault(f.Hold);
      ResetToDefault(f.RMSLength);
      ResetToDefault(f.Delay);
      ResetToDefault(f.PhaseShift);
      ResetToDefault(f.IntervalSize);
      ResetToDefault(f.LevelMin);
      ResetToDefault(f.LevelMax);
      ResetToDefault(f.Threshold);
      ResetToDefault(f.BandPassMin);
      ResetToDefault(f.BandPassMax);
      ResetToDefault(f.BandPassQ);
      f.ReleaseTimeMode = 0;
      // The plain fields take what a missing key would load, Project on and a linear follower, and
      // not the first values of RegisterSettings.
      f.Project = true;
      f.Maximize = false;
      f.FollowerMode = MLFOFollowerMode::Linear;
    }

    // 7. The follower dynamics of the two modes that follow the input's level.
    if (Mode == MLFOMode::Envelope || Mode == MLFOMode::MIDIEnvelope)
    {
      // From here to the end of the branch the detector is used without a null test, when saving
      // as well as when loading.
      if (!Dynamics)
        MakeDetectorForStore(!saving);
      PitchModulation.StoreValue(store, "PitchModulation", 0.0);
      TransientModulation.StoreValue(store, "TransientModulation", 0.0);
      StoreKeyword<MLFOTransientMode>(store, "TransientMode", TransientMode, MLFOTransientMode::Enhanced);
      // Saving makes the "Advanced" sub-item, loading only takes one that exists. Without it the
      // detector returns to its defaults, so that no setting of the previous item stays behind.
      MXmlItem* advanced = saving ? envelope.Item().GetSubItem(MStringT<60>("Advanced"))
                                  : envelope.Item().GetExistingSubItem(MStringT<60>("Advanced"));
      if (advanced)
      {
        MXmlStore a(e, *advanced);
        Dynamics->FollowerSettings.Store(a);
        using Curve = MDynamicsProcessorFollower::MAttackReleaseProcessor::Mode;
        // The custom curves are stored only for modes that use them. The test relies on the modes
        // that FollowerSettings.Store has just loaded.
        if (Dynamics->FollowerSettings.AttackMode >= Curve::Custom)
        {
          MSubItem shape(a, *advanced, "CustomAttackShape");
          Dynamics->Follower.CustomAttackShape.Store(shape.Store(), 1);
        }
        if (Dynamics->FollowerSettings.ReleaseMode >= Curve::Custom)
        {
          MSubItem shape(a, *advanced, "CustomReleaseShape");
          Dynamics->Follower.CustomReleaseShape.Store(shape.Store(), 1);
        }
        Dynamics->Preprocessor.Store(a, 1);
      }
      else
        Dynamics->InitDefaults();
      // Runs after both branches, so that the side-chain equaliser follows the loaded settings as
      // well as the defaults.
      if (!saving)
        Dynamics->Preprocessor.InitializeSideChainEq();
    }
    else if (!saving)
    {
      // 8.
      ResetToDefault(PitchModulation);
      ResetToDefault(TransientModulation);
      TransientMode = MLFOTransientMode::Enhanced;
      // Cleared before step 9 reads the stored key: a plug-in without feedback channels ends with
      // 0, one with them takes the item's value.
      if (Mode == MLFOMode::Pitch)
        FeedbackChannel = 0;
      if (!Dynamics && Mode == MLFOMode::Pitch)
        MakeDetectorForStore(true);
      // A detector that the new mode does not use is kept and only loses its old settings, so that
      // switching back needs no new one.
      if (Dynamics)
        Dynamics->InitDefaults();
    }
    // 9.
    if (HasFeedbackChannels)
      e.Store("FeedbackChannel", FeedbackChannel, 0);
  }

  // 10.–11. The envelope: MIDI part and audio part.
  MLFOEnvelopeSettings& v = Envelope;
  if (Mode == MLFOMode::MIDIEnvelope)
  {
    // Only a load makes the room, and only the first one; a save leaves the envelope as it is.
    if (!saving && !m_envelopeRoom)
      PrepareEnvelope();
    {
      MSubItem midi(store, item, "MIDIEnvelope");
      MXmlStore& m = midi.Store();
      v.Envelope.Store(m);
      StoreKeyword<MLFOEnvelopeAction>(m, "ActionOn", v.ActionOn, MLFOEnvelopeAction::StartSingle);
      StoreKeyword<MLFOEnvelopeAction>(m, "ActionOff", v.ActionOff, MLFOEnvelopeAction::StopSingle);
      m.Store("MIDIChannel", v.MIDIChannel, 0);
      m.Store("MIDINoteMin", v.MIDINoteMin, 0);
      m.Store("MIDINoteMax", v.MIDINoteMax, 127);
    }
    MSubItem audio(store, item, "AudioEnvelope");
    MXmlStore& a = audio.Store();
    v.LFOModulation.StoreValue(a, "LFOModulation", 0.0);
    v.Trigger.StoreValue(a, "Trigger", 0);
    if (input)
    {
      StoreKeyword<MLFOEnvelopeMode>(a, "Threshold", v.TriggerSource, MLFOEnvelopeMode::Audio);
      // The parameter's own default also serves as the value of a missing key, −40 here and −60
      // for the lower threshold, so changing it in RegisterSettings changes what such items load.
      v.ThresholdOn.StoreValue(a, "ThresholdOn", double(v.ThresholdOn.Value.GetDefaultValue()));
      v.ThresholdOff.StoreValue(a, "ThresholdOff", double(v.ThresholdOff.Value.GetDefaultValue()));
      v.Attack.StoreValue(a, "Attack", double(v.Attack.Value.GetDefaultValue()));
      v.Release.StoreValue(a, "Release", double(v.Release.Value.GetDefaultValue()));
      StoreKeyword<MReleaseTimeModeNames>(a, "ReleaseTimeMode", v.ReleaseTimeMode, 0);
      v.Hold.StoreValue(a, "Hold", double(v.Hold.Value.GetDefaultValue()));
      v.RMSLength.StoreValue(a, "RMSLength", double(v.RMSLength.Value.GetDefaultValue()));
      v.BandPassMin.StoreValue(a, "BandPassMin", double(v.BandPassMin.Value.GetDefaultValue()));
      v.BandPassMax.StoreValue(a, "BandPassMax", double(v.BandPassMax.Value.GetDefaultValue()));
      v.BandPassQ.StoreValue(a, "BandPassQ", 0.7071067811865476);
    }
    a.Store("Project", v.Project, true);
    v.PhaseShift.StoreValue(a, "PhaseShift", 0.75);
    v.IntervalSize.StoreValue(a, "IntervalSize", 0.5);
    MSubItem meters(a, audio.Item(), "Meters2");
    // Makes the envelope's meters on demand, like the follower's above.
    EnvelopeMeters().Store(meters.Store());
  }
  else if (!saving)
  {
    v.ActionOn = MLFOEnvelopeAction::StartSingle;
    v.ActionOff = MLFOEnvelopeAction::StopSingle;
    ResetToDefault(v.LFOModulation);
    v.Trigger.SetState(0);
    if (input)
    {
      // Without audio input the source is left alone, as only this branch may choose Audio.
      v.TriggerSource = MLFOEnvelopeMode::Audio;
      v.ReleaseTimeMode = 0;
      ResetToDefault(v.ThresholdOn);
      ResetToDefault(v.ThresholdOff);
      ResetToDefault(v.Attack);
      ResetToDefault(v.Release);
      ResetToDefault(v.Hold);
      ResetToDefault(v.RMSLength);
      ResetToDefault(v.BandPassMin);
      ResetToDefault(v.BandPassMax);
      ResetToDefault(v.BandPassQ);
    }
    // On, as a missing key would load it, although a new modulator starts with it off.
    v.Project = true;
    ResetToDefault(v.PhaseShift);
    ResetToDefault(v.IntervalSize);
  }

  // 12. The randomizer.
  MLFORandomSettings& r = Random;
  // Nothing here needs machinery of its own, so this block has no preparing step, unlike the
  // detector and envelope modes.
  if (Mode == MLFOMode::Random)
  {
    MSubItem random(store, item, "Random");
    MXmlStore& s = random.Store();
    r.LFOModulation.StoreValue(s, "LFOModulation", 0.0);
    r.Speed.StoreValue(s, "Speed", 0.0);
    r.Smoothness.StoreValue(s, "Smoothness", 1.0);
    StoreKeyword<MLFORandomMode>(s, "Mode", r.Mode, MLFORandomMode::Smooth);
    s.Store("SyncToLFO", r.SyncToLFO, false);
    s.Store("EachTargetDifferent", r.EachTargetDifferent, false);
    s.Store("Project", r.Project, true);
    r.PhaseShift.StoreValue(s, "PhaseShift", 0.75);
    r.IntervalSize.StoreValue(s, "IntervalSize", 0.5);
    s.Store("TrueRandom", r.TrueRandom, false);
  }
  else if (!saving)
  {
    ResetToDefault(r.LFOModulation);
    ResetToDefault(r.Speed);
    ResetToDefault(r.Smoothness);
    ResetToDefault(r.PhaseShift);
    ResetToDefault(r.IntervalSize);
    r.Mode = MLFORandomMode::Smooth;
    r.SyncToLFO = false;
    r.EachTargetDifferent = false;
    r.Project = true;
    r.TrueRandom = false;
  }

  // 13. The pitch detector.
  if (input)
  {
    MLFOPitchSettings& p = Pitch;
    if (Mode == MLFOMode::Pitch)
    {
      MSubItem pitch(store, item, "Pitch");
      MXmlStore& s = pitch.Store();
      p.LFOModulation.StoreValue(s, "LFOModulation", 0.0);
      p.ShiftOctaves.StoreValue(s, "ShiftOctaves", 0);
      p.ShiftSemitones.StoreValue(s, "ShiftSemitones", 0);
      p.ShiftCents.StoreValue(s, "ShiftCents", 0.0);
      p.MinFrequency.StoreValue(s, "MinFrequency", 1.3010299956639813);
      p.MaxFrequency.StoreValue(s, "MaxFrequency", 4.301029995663981);
      p.MinFrequencyRec.StoreValue(s, "MinFrequencyRec", 1.6989700043360187);
      // 4.301 is 20000 Hz, whereas a new modulator starts with 1000 Hz. An item without the key is
      // thus not limited; Stabilization, Speed and Threshold likewise load values that differ from
      // the new ones.
      p.MaxFrequencyRec.StoreValue(s, "MaxFrequencyRec", 4.301029995663981);
      p.PitchDetectionMode.StoreValue(s, "PitchDetectionMode");
      p.Stabilization.StoreValue(s, "Stabilization", 0.0);
      p.Speed.StoreValue(s, "Speed", 1.0);
      p.Threshold.StoreValue(s, "Threshold", 0.0);
      p.Accuracy.StoreValue(s, "Accuracy", 0.8);
      p.FFTSize.StoreValue(s, "FFTSize", 12);
      s.Store("AutoTuneEnable", p.AutoTuneEnable, false);
      p.AutoTuneSpeed.StoreValue(s, "AutoTuneSpeed", 0.5);
      p.AutoTuneDepth.StoreValue(s, "AutoTuneDepth", 0.5);
    }
    else if (!saving)
    {
      // These go back to the defaults of RegisterSettings, such as 1000 Hz for the upper
      // recognised frequency, and not to the values of missing keys used above.
      ResetToDefault(p.LFOModulation);
      ResetToDefault(p.ShiftOctaves);
      ResetToDefault(p.ShiftSemitones);
      ResetToDefault(p.ShiftCents);
      ResetToDefault(p.MinFrequency);
      ResetToDefault(p.MaxFrequency);
      ResetToDefault(p.MinFrequencyRec);
      ResetToDefault(p.MaxFrequencyRec);
      ResetToDefault(p.PitchDetectionMode);
      ResetToDefault(p.Stabilization);
      ResetToDefault(p.Speed);
      ResetToDefault(p.Threshold);
      ResetToDefault(p.Accuracy);
      ResetToDefault(p.AutoTuneSpeed);
      ResetToDefault(p.AutoTuneDepth);
      p.AutoTuneEnable = false;
    }
  }

  // 14. The LFO shape and the tempo sync, in every mode.
  {
    MSubItem signal(store, item, "Signal");
    Signal.Store(signal.Store());
  }
  {
    MSubItem sync(store, item, "Sync");
    // A load recomputes the sync rate itself at its end, so no further Update is needed here.
    Sync.Store(sync.Store());
  }
  // 15. Loaded values take effect at once.
  if (!saving)
    m_plugin->SetBaseFlag(MAudioPluginBase::InterpolationResetRequest, true);

  // A load after a set-up prepares the detector from everything it loaded, as a set-up after it would: the times of
  // "MIDI Envelope" load after the follower's block, and the follower's "Advanced" settings after both. The stored
  // block keeps what it loaded, so the item saves again as it was.
  if (!saving && Dynamics && UsesDetector(Mode) && m_plugin->SampleRate >= 1.0)
  {
    // Keeps Process out until the detector is prepared and the loaded settings are back in place;
    // between the two steps FollowerSettings may hold the mode's working values.
    MLockerT<1> lock(&m_plugin->GetProcessingLock(), true, 1);
    MDynamicsProcessorFollower::Settings const stored = Dynamics->FollowerSettings;
    InitializeDetector();
    Dynamics->FollowerSettings = stored;
    FollowerReinit = false;
    EnvelopeReinit = false;
  }

  // A load that switches to a mode that may run the pitch engine makes it here, off the audio thread (a set-up
  // makes it too).
  if (!saving && Dynamics && UsesDetector(Mode) && !Dynamics->PitchEngine &&
      !Dynamics->PitchEnginePending.load(std::memory_order_acquire) && m_plugin->SampleRate >= 1.0)
    PreparePitchEngine();

  // 16.–17. An item without targets always loads with the ranges off.
  bool ranges = ParameterRangesEnabled;
  store.Store("ParameterRangesEnabled", ranges, true);
  if (!saving && ranges && !item.HasSubItem(MStringT<60>("Parameter")))
    ranges = false;
  // When saving, the local copy is unchanged, so this assignment matters only for a load.
  ParameterRangesEnabled = ranges;
}

// Stores the switch and the target list, the part that StoreSettings leaves out.
void MPluginLFO::StoreParameters(MXmlStore& store)
{
  MXmlItem& item = store.GetItem();
  MStringT<60> const presetName("ParameterListPreset");
  // Fetched with GetSubItem and not GetExistingSubItem, because it is dereferenced at the end
  // without a null test.
  MXmlItem* preset = item.GetSubItem(presetName);
  bool on = Enabled.GetState();
  store.Store("Enabled", on, false);
  if (store.IsLoading())
  {
    Enabled.SetState(on);
    // A loaded state is the one a later switch compares with: switching off after a load that switched on is a change.
    m_lastEnabled = on;
  }
  StoreParameterList(store);
  // Removes the sub-item fetched above if the list put nothing into it, so that no bare entry
  // stays in the item.
  if (preset->GetAttributeCount() == 0 && preset->GetSubItemCount() == 0)
    item.DeleteSubItems(presetName);
}
