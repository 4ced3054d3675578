#pragma once

// The filter processors of the reverb structure language, one second-order section per channel:
//   "f"/"filter"        MRS::Filter      any named type up to "Notch": frequency; type name; Q; gain (dB)
//   "fl"/"filterl"      MRS::FilterL     the generator's low damping shelf, frequency and Q scattered by drawn
//                                        octaves: frequency scatter; Q scatter
//   "fh"/"filterh"      MRS::FilterH     the same for the high damping shelf
//   "fa"/"filtera"      MRS::FilterA     an all-pass at a given or drawn frequency, with a drawn Q: frequency; Q
//   "fam"/"filteramod"  MRS::FilterAMod  an all-pass whose frequency and Q a sine sweeps, redesigned every 32
//                                        samples: frequency depth; Q depth (octaves); rate (Hz); frequency; Q
// Draws come from the channel record's generator, so a network is reproducible from its seed; the shelves take
// theirs even while damping is off, so switching it does not move the draws of the processors after them. Filter
// states (and the sweep phases) survive Initialize; Reset clears them.
//
// Threads: as every processor (MRSProcessor.h); processing allocates nothing.

#include "audio/filters/MFilter.h"
#include "modules/reverb/MRSProcessor.h"

#include <vector>

namespace MRS
{
  class FilterBase : public Processor
  {
  public:
    /// Zeroes every channel's filter state.
    void Reset() override;
    /// Each channel through its own section (in place allowed); a copy while disabled or for a channel that has
    /// no section.
    void ProcessChannel(int channel, float* in, float* out, int count) override;
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;

    bool Enabled = true;
    std::vector<MFilter> Filters;      ///< per channel
    std::vector<MFilterState> States;  ///< per channel

  protected:
    /// Grows both lists to hold `channel`; new entries are zero (an empty section and silence). [allocates]
    void Grow(int channel);
  };

  class Filter : public FilterBase
  {
  public:
    /// Four values; an empty or missing one keeps its value. The frequency is at least 1 Hz; the type is looked
    /// up by name among "Peak" .. "Notch" (anything else, or an empty name, is "Peak"; no field after the first
    /// ";" keeps the type); Q 0.01 .. 100; gain −100 .. 100 dB.
    void LoadParameters(MStringT<60> text) override;
    /// The section at min(frequency, 0.499 × rate).
    void Initialize(int channel, Settings& settings) override;

    double Frequency = 8000;
    double Q = 0.7071067811865476;
    double Gain = -6;
    int Type = MFilterType::LowPass6;
  };

  class FilterL : public FilterBase
  {
  public:
    /// Two values: FrequencyValue (at least 1) and QValue (0.01 .. 100); an empty or missing one keeps its value.
    void LoadParameters(MStringT<60> text) override;
    /// Enabled from the damping switch; frequency × 2^(FrequencyValue × s) and Q × 2^(QValue × s') with signed
    /// draws s, s' (each only when its scatter is not 0, and taken while disabled too).
    void Initialize(int channel, Settings& settings) override;

    /// Shelves: the scatter of frequency and Q in octaves (0: none). All-passes: the frequency (0: drawn) and
    /// the largest Q.
    double FrequencyValue = 0;
    double QValue = 0;

  protected:
    /// The shelf of `type` from the damping fields given.
    void InitializeShelf(int channel, Settings& settings, bool enabled, MFilterType::Enum type, double frequency,
                         double q, double gain);
  };

  class FilterH : public FilterL
  {
  public:
    void Initialize(int channel, Settings& settings) override;
  };

  class FilterA : public FilterL
  {
  public:
    FilterA() { QValue = 1.0; }
    /// Three values of the first coefficient pool, which the all-pass does not take (it draws instead).
    void UpdateRequirements(GeneratorSettings const& settings, Requirements& requirements) override;
    /// The frequency given, or 20 × 1000^u from a unit draw; Q = u'² × (QValue − 0.05) + 0.05.
    void Initialize(int channel, Settings& settings) override;

  protected:
    /// The centre frequency (given or drawn) and Q (drawn) of one channel, in draw order.
    void DrawCentre(Settings& settings, double& frequency, double& q);
  };

  class FilterAMod : public FilterA
  {
  public:
    /// Pieces the section is redesigned after.
    static constexpr int Piece = 32;

    /// Frequency depth and Q depth (−10 .. 10 octaves), the rate in Hz (a value that is not finite counts as
    /// absent), then the all-pass's frequency and Q.
    void LoadParameters(MStringT<60> text) override;
    /// The channel's centre and rate (the rate drawn 0.1 .. 1.1 Hz unless given); its phase is kept.
    void Initialize(int channel, Settings& settings) override;
    void Reset() override;
    void ProcessChannel(int channel, float* in, float* out, int count) override;
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;

    bool RateGiven = false;
    double Rate = 0.2;
    double FrequencyDepth = 1.0;
    double QDepth = 0;
    double SampleRate = 0;
    std::vector<double> CentreFrequency; ///< per channel, Hz
    std::vector<double> CentreQ;         ///< per channel
    std::vector<double> Phase;           ///< per channel, radians
    std::vector<double> PhaseStep;       ///< per channel, radians per sample
  };
} // namespace MRS
