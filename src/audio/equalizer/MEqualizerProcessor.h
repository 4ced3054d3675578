#pragma once

// The equalizer's processing form: `Initialize` turns the bands into a flat list of designed sections (a band gives
// its main section plus its cascade stages or harmonics), and `ProcessSamples` runs one channel's block through that
// list and then through the global high-pass and low-pass.
//
// Threads: `Initialize` runs under the owner's lock (waiting), or through `TryInitialize` without waiting on the
// audio thread. `ProcessSamples` takes no lock; it never allocates once the state was reset (`ResetState` reserves
// room for every section the bands can design).

#include "audio/equalizer/MEqualizerBase.h"

#include <vector>

struct MEqualizerProcessorFilter
{
  /// A designed section, the channels it acts on and the band it came from.
  struct Filter
  {
    MFilter Section;
    bool L = true, R = true;
    MEqualizerBase::BandPoint const* Band = nullptr;

    /// The bytes may move (MFilter's are relocatable; the band pointer is not owned).
    static constexpr bool Relocatable = true;
  };
};

class MEqualizerProcessor : public MEqualizerBase
{
public:
  /// One channel's running state.
  struct State
  {
    std::vector<MFilterState> FilterStates; ///< one per section in use
    MFilterState HighPassStates[10];
    MFilterState LowPassStates[10];

    /// Zeroes and releases the section states.
    void Clear()
    {
      FilterStates.clear();
      FilterStates.shrink_to_fit();
    }
  };

  /// Rebuilds the section list from the bands, holding the lock (waiting). Does nothing below a sample rate of 1.
  /// [owner's thread] Throws MException "Could not acquire lock." when the lock refuses entry.
  void Initialize() override;
  /// As `Initialize`, but only when the lock is free at once; false (nothing changed) when it is taken.
  /// [audio thread] Never waits.
  bool TryInitialize();

  /// As the base's creation step, and reserves the section list for every section the bands can design.
  /// [main thread; allocates]
  void Create(MModule& module, int bandCount, char flag);
  /// As the base, and reserves the section list for every section the bands can design (band count × 17), so
  /// that design on the audio thread never allocates. [main thread; allocates]
  void Setup(int channels, double sampleRate) override;
  /// Reserves the state's section list (band count × 17), so that processing never allocates. [set-up thread]
  void InitializeState(State& state);
  /// Silences the state and reserves as InitializeState. [set-up thread] Allocates.
  void ResetState(State& state);

  /// Filters `count` samples of `channel` from `in` to `out` (they may be the same buffer). [audio thread]
  void ProcessSamples(int channel, State& state, float const* in, float* out, int count);

  int GetFilterCount() const noexcept { return FilterCount; }
  MEqualizerProcessorFilter::Filter const& GetFilter(int i) const { return Filters[std::size_t(i)]; }

private:
  void Design();
  void ProcessBand(BandPoint const& band);
  MEqualizerProcessorFilter::Filter& Append(BandPoint const& band);

  std::vector<MEqualizerProcessorFilter::Filter> Filters;
  int FilterCount = 0;
  bool ListeningNow = false;
};
