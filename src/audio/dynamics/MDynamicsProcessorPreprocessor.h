#pragma once

// The detector signal's shaping ahead of a dynamics processor's level follower: a psycho-acoustic weighting, the
// K-weighting, a side-chain low-pass and high-pass, a six-band equalizer, a three-phase rectifier on the quadrature
// pair of the phase shifter, and a gain. Every stage is optional; one channel of one block at a time, with the
// caller's per-channel State.
//
// Threads: settings, `Reset`, `Initialize`, `Store` on the main thread under the owner's exclusive lock;
// `ProcessSamples` on the audio thread, allocation-free once `ResetState` made the channel's equalizer state. An
// equalizer edited since the last block is redesigned there only when its lock is free at once; otherwise the
// block keeps the previous design and the next block retries.

#include "audio/equalizer/MEqualizerProcessor.h"
#include "audio/filters/MFilter.h"
#include "audio/filters/MPhaseShifter.h"
#include "audio/filters/MPsychoAcousticFilter.h"
#include "kernel/events/MEvent.h"

#include <memory>

class MModule;
class MXmlStore;

class MDynamicsProcessorPreprocessor : public MEventTarget
{
public:
  struct State
  {
    MFilterState lowPassState;
    MFilterState highPassState;
    std::unique_ptr<MEqualizerProcessor::State> eqState; ///< made by ResetState
    MFilterState psychoAcousticStates[4];
    MFilterState itu1770States[2];
    MPhaseShifter::State phaseShifterStates;
  };

  /// Defaults; the equalizer has no bands.
  MDynamicsProcessorPreprocessor();
  /// Defaults, and the equalizer's six bands created in `module`.
  explicit MDynamicsProcessorPreprocessor(MModule& module);
  ~MDynamicsProcessorPreprocessor() override = default;

  void Create(MModule& module);
  void InitDefaults();

  /// Saves or loads the settings; the five side-chain filter keys only with `storeSideChainFilter`. The
  /// equalizer's bands go to the sub-item "SideChainEq" only while it is enabled. Non-finite numbers load as
  /// their defaults.
  void Store(MXmlStore& store, char storeSideChainFilter);

  /// Designs every stage for `sampleRate` and the equalizer too, so no block starts with a design pending.
  /// [set-up] Below 1 Hz only the rate is stored.
  void Reset(double sampleRate);
  /// Designs the side-chain low-pass and high-pass. [set-up]
  void Initialize(double sampleRate);
  /// Designs the equalizer now (waiting for its lock). [set-up / main thread]
  void InitializeSideChainEq();

  /// Silences the channel and makes its equalizer state, with room for every section the bands can design.
  /// [set-up] Allocates the first time.
  void ResetState(State& state);
  void InitializeState(State&) {}

  /// True when any stage would change the signal.
  bool IsEnabled() const noexcept;

  /// Runs the enabled stages from `in` into `out` (may be the same buffer); `out` always holds the result.
  /// [audio thread] No allocation for blocks up to 1024 samples; above, reserved scratch blocks.
  void ProcessSamples(State& state, float const* in, float* out, int count, char allowThreePhase);
  /// ProcessSamples of `channels` inputs (`states[k]` with `in[k]`) into rows `rowStride` apart from `rows` (a row
  /// may be its input). Where only the side-chain low-pass and high-pass act, four channels at a time run through
  /// both filters together, one channel per vector lane. [audio thread] No allocation, as ProcessSamples.
  void ProcessRows(State* const* states, float const* const* in, float* rows, int rowStride, int channels, int count,
                   char allowThreePhase);

  bool EnabledSideChain = false;
  double SideChainMinF = 20;
  double SideChainMaxF = 20000;
  double SideChainResonance = 0.7071067811865476;
  double SideChainMaxQ = 0.5;
  double SideChainGain = 1.0;
  bool DynamicsPsychoAcousticPrefiltering = false;
  bool DynamicsPsychoAcousticPrefilteringITU1770 = false;
  bool ThreePhaseFiltering = false;
  bool SideChainEqEnabled = false;
  MEqualizerProcessor sideChainEq;

  double sampleRate = 0;
  MFilter lowPass;
  MFilter highPass;
  bool lowPassActive = false;
  bool highPassActive = false;
  MPsychoAcousticFilter psychoAcousticFilter;
  MPsychoAcousticFilterITU1770 itu1770Filter;
  MPhaseShifter phaseShifter;
};
