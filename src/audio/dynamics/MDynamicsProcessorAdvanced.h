#pragma once

// MDynamicsProcessorAdvanced: the gain computer with a side-chain front end and a look-ahead. The detection signal
// comes from the main or the side-chain input, is shaped by the side-chain preprocessor, and the main signal can be
// delayed so that the gain reacts before the transient it answers to. Also a pass-through mode, a mode that outputs
// the detection signal for listening, and a test for a remaining tail.
//
// Threads: no locks. Create, Reset, Initialize, InitializeState, Reserve and ResetState on the owner's set-up path
// under its processing lock; ProcessChannels and IsFinished on the audio thread, allocation-free once Reserve
// covered the block size.

#include "audio/delays/MDelay.h"
#include "audio/dynamics/MDynamicsProcessor.h"
#include "audio/dynamics/MDynamicsProcessorPreprocessor.h"

class MModule;

class MDynamicsProcessorAdvanced : public MDynamicsProcessor
{
public:
  struct State : MDynamicsProcessor::State
  {
    MDynamicsProcessorPreprocessor::State preprocessorState;
    MDynamicsReportArray detectionBuffer; ///< the channel's detection signal after preprocessing
    MDelay<float> lookAheadDelay;

    /// As the base's Clear, and the detection buffer and delay released.
    void Clear() noexcept;
  };

  /// Creates the preprocessor's equalizer bands in `module`. [main thread, once]
  void Create(MModule& module);
  /// Designs the preprocessor for `sampleRate`. [set-up]
  void Reset(double sampleRate);
  /// Derives everything from `settings` (its TrueRMS and LevelFloor are overwritten first). [set-up]
  void Initialize(Settings& settings);
  /// Silences the channel; until InitializeState the main signal passes undelayed. [set-up] Releases the delay.
  void ResetState(State& state);
  /// Prepares the channel after Initialize, setting the look-ahead length. [set-up] Allocates for the delay.
  void InitializeState(State& state);
  /// Sizes the report arrays, the detection buffer and the scratch for blocks of up to maxBlock samples and makes
  /// the preprocessor's equalizer state, so processing allocates nothing. [set-up] Allocates.
  void Reserve(State& state, int maxBlock);

  /// Whether nothing audible is left to emit: false while a channel's envelope still falls from at least 1e-5, or
  /// a look-ahead delay still holds a sample of magnitude 1e-8 or more. [audio thread]
  bool IsFinished(int channels, State** states) const;

  /// One block of `channels` channels. `in` and `out` may hold the same buffers; `sideChain` is read only when
  /// sideChainActive; with gainOnly the gains are written to `out`. [audio thread]
  void ProcessChannels(float** in, float** out, float** sideChain, int n, int channels, State** states,
                       bool gainOnly);

  bool passThrough = false;
  double link = 1;
  int lookAhead = 0;
  bool useTrueRms = true;
  bool useThresholdFloor = false;
  MDynamicsProcessorPreprocessor preprocessor;
  bool monitorSideChain = false;
  bool sideChainInput = false;
  bool sideChainActive = false;
  bool lookAheadActive = false;
};
