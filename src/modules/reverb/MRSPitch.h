#pragma once

// The FFT pitch shifter of the reverb structure language ("pitch"): one MPitchShifter per channel with formant
// control. Without a pitch field the transposition comes from the record (the generator's spareValue, which the
// reverb module sets to 0); without a formant field a formant shift within an octave is drawn per channel.
//
// Set-up: the FFT size follows the sample rate (FFTSizeAtRate), and a shifter's frame processing is re-dimensioned
// only when its size or sample rate changes, so a regeneration on the audio thread allocates and plans nothing. The
// shifter's latency (its FFT size) is not reported: GetDelay is 0.
//
// Threads: none of its own; used by the thread that runs its tree. Processing allocates nothing.

#include "audio/pitch/MPitchShifter.h"
#include "modules/reverb/MRSProcessor.h"

#include <memory>
#include <vector>

namespace MRS
{
  /// "pitch(size;semitones;formant;envelope)".
  class Pitch : public Processor
  {
  public:
    /// Field 1: the FFT size at 48000 Hz (FFTSizeParameter, always read); field 2: semitones limited to ±24, or
    /// a field that starts with "c" to take the record's; field 3: formant shift in semitones, limited to ±24;
    /// field 4: the envelope amount, limited to [0, 1].
    void LoadParameters(MStringT<60> text) override;
    /// Every shifter's frame state cleared and its synthesis voice released (the next Initialize sizes it again).
    void Reset() override;
    /// The channel's shifter: size, ratios and envelope amount. [allocates for a new channel, size or rate]
    void Initialize(int channel, Settings& settings) override;
    /// In place through a stack copy of the input in pieces of at most 1024 samples. [no allocation]
    void ProcessChannel(int channel, float* in, float* out, int count) override;
    /// ProcessChannel per channel.
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;

    int FFTSize = 1024;
    double PitchValue = 0;
    bool PitchGiven = false;
    double Formant = 0;
    bool FormantGiven = false;
    double EnvelopeAmount = 1.0;
    std::vector<std::unique_ptr<MPitchShifter>> Shifters;
  };
} // namespace MRS
