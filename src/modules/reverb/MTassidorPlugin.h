#pragma once

// The reverb module: a sparse feedback delay network with damping shelves (the structure text "r") tuned by the
// settings generator, wrapped in an input modulation (a vibrato of up to 10 ms), a 2/3 : 1/3 mix of channel pairs,
// stereo widening, low-cut and high-cut filters, a pre-delay, then gain and an equal-power dry/wet.
//
// Threads: construction and registration on the main thread. Set-up (SetupBasicPlugin) builds the voice's network
// and reserves the worst case of every list, delay line and pool a later regeneration may ask for, so regeneration
// (AnyChangeNotify, on the audio thread before the next block) and block processing allocate nothing. No lock of
// its own.

#include "audio/delays/MDelay.h"
#include "audio/filters/MFilter.h"
#include "audio/types/MRSSettings.h"
#include "modules/reverb/MRSProcessor.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterDouble.h"
#include "parameters/MParameterEnum.h"
#include "parameters/MParameterFrequency.h"
#include "parameters/MParameterGain.h"
#include "parameters/MParameterInt.h"
#include "plugin/MAudioPlugin.h"
#include "values/MValueScales.h"
#include "values/MValueUnits.h"

#include <atomic>
#include <memory>
#include <vector>

class MTassidorPlugin : public MAudioPlugin
{
public:
  // ---- Constants of the processing ---------------------------------------------------------------------------------
  /// Depth at or below which the input modulation is off.
  static constexpr double ModulationThreshold = 1e-5;
  /// The modulation phase every set-up starts from.
  static constexpr double InitialModulationPhase = 0.41715546637241624;
  static constexpr double CutQ = 0.6;
  /// Cut-off ceiling as a fraction of the sample rate.
  static constexpr double CutCeiling = 0.499;
  /// A moving cut-off is redesigned every RampStep samples.
  static constexpr int RampStep = 32;
  /// The longest block processed at once; longer ones run in pieces.
  static constexpr int MaxPiece = 8192;
  /// Address space one voice's delay lines may reserve (16 GiB). Stereo at 768 kHz takes 1.25 GB, 16 channels at
  /// 768 kHz about 13 GB; beyond the budget set-up fails cleanly instead of exhausting the process's address space
  /// (or, under strict overcommit, its commit charge) once several instances or voices reserve alike.
  static constexpr long long ReserveBudgetBytes = 1LL << 34;

  /// The signal state of one voice: the network, its per-channel settings and the lines and filter states around
  /// it, with the scratch a block needs, all sized by Setup.
  class MVoice : public MVoiceData
  {
  public:
    MVoice() noexcept = default;
    ~MVoice() override;

    /// Builds the network for the module's channel count and sample rate (or keeps the one built for both),
    /// reserves its worst case, restarts every line and state, then Update(module, true). On an error the voice is
    /// left without a network (the wet part is silent), never half-built. [set-up thread; allocates]
    void Setup(MTassidorPlugin& module);
    /// Refills the generator settings from the parameters and regenerates each channel; a channel is initialised
    /// again when its settings changed or with `reset` (which first clears the network's signal state).
    /// [audio thread after set-up; no allocation within the reserve]
    void Update(MTassidorPlugin& module, bool reset);

    /// Back to the state of a fresh set-up without building anything: the phase, the filter states, silent
    /// modulation lines, unset pre-delays, and the network reset and initialised for every channel.
    /// [audio thread; no allocation]
    void Restart(MTassidorPlugin& module);

    /// The channels the voice was set up for (after a failed set-up: those its dry path serves).
    int GetChannels() const noexcept { return Channels; }

    /// Per-voice path: the reserved state a host voice plays (null: the voice plays its own members); the state is
    /// given back when the host voice is destroyed.
    MVoice* State = nullptr;
    /// A reserved state handed to a host voice.
    std::atomic<bool> Taken{false};

    std::vector<std::unique_ptr<MDelayMod<float>>> PreDelays;
    std::vector<std::unique_ptr<MDelayInterpolated<float>>> ModulationDelays;
    /// Radians in [0, 2π), shared by all channels.
    double ModulationPhase = InitialModulationPhase;
    std::vector<MFilterState> LowCutStates;
    std::vector<MFilterState> HighCutStates;
    std::unique_ptr<MRS::Processor> Network;
    /// The channels and rate Network was built and reserved for; a set-up with both unchanged reuses it.
    int NetworkChannels = -1;
    double NetworkRate = -1.0;
    std::vector<std::unique_ptr<MRS::Settings>> ChannelSettings;

    // ---- Scratch sized at set-up (Piece samples per channel) -------------------------------------------------------
    int Channels = 0;
    int Piece = 0;
    /// The longest pre-delay the lines hold without growing.
    int PreDelayLimit = 0;
    std::vector<float> ScratchStorage; ///< network source, channel by channel
    std::vector<float> DryStorage;     ///< copies of inputs that share their output buffer
    std::vector<double> Phases;
    std::vector<float*> Scratch, Dry, InPointers, OutPointers;
    MFilter CutFilter;

  private:
    void Release_() noexcept;
    /// Piece, the scratch and the pointer lists for `channels` channels. [set-up thread; allocates]
    void PrepareScratch(MTassidorPlugin& module, int channels);
  };

  /// One input, one output; ID "MTassidor", group "Reverb". [main thread; allocates]
  explicit MTassidorPlugin(MPluginCreateParams const& params);
  ~MTassidorPlugin() override;

  /// Without voices: the built-in voice's Update without reset (regeneration). [audio thread; no allocation]
  void AnyChangeNotify() override;
  /// The wet path, then Gain on it and the equal-power Dry/Wet; in and out may share buffers, and blocks longer
  /// than the set-up's piece run in pieces. [audio thread; no allocation]
  void ProcessBasicPlugin(float** in, float** out, int count) override;
  /// The core's features, then the 27 groups and parameters in host order; with the per-voice flag and a modulation
  /// manager in the instrument settings, Dry/Wet and Gain get modulation processors. [main thread; allocates]
  void InitializePluginFeatures() override;
  /// Voices destroyed, ModulationSamples for the rate, then without the per-voice flag the built-in voice set up,
  /// with it GetVoiceCapacity() reserved voice states. [set-up thread; allocates]
  void SetupBasicPlugin() override;
  /// Three decays of Length (below -160 dB), the pre-delay and 20 ms.
  int GetTailSamples() override;
  /// The size of MVoice; builds an empty one in `memory` when given.
  int AllocateVoice(MVoiceData* memory) override;
  /// With the per-voice flag: hands the voice a free reserved state, restarted (no allocation); false when every
  /// reserved state is taken. Without it (a host that never set the flag): sets the voice itself up; true.
  bool CreateVoice(MVoiceInfo const& info, MVoiceData* voice) override;
  /// The change notification, then the voiced block update of Gain and Dry/Wet where they have a modulation
  /// processor.
  void ProcessVoicesBefore(int samples) override;
  /// The wet path over the voice's state, then its voiced gain and dry/wet; 0. [audio thread; no allocation]
  int ProcessVoice(MVoiceInfo const& info, MVoiceData* voice, float** in, float** out, int count, char flag) override;

  /// The wet path of one piece (count ≤ the voice's Piece) from `in` to `out`, which must differ.
  void ProcessReverb(MVoice& voice, float** in, float** out, int count);
  /// The channels processed: the base channel count within the bus stride.
  int ProcessedChannels() const noexcept;
  /// The longest delay line any setting may ask of channel 0 and of later channels at `sampleRate`.
  static int LongestLine(double sampleRate, bool derived) noexcept;
  /// Bytes of delay-line storage one voice reserves for `channels` channels at `sampleRate` (before rounding to
  /// pages); set-up fails above ReserveBudgetBytes.
  static long long ReservedLineBytes(double sampleRate, int channels) noexcept;

  // ---- Parameters, in registration order ---------------------------------------------------------------------------
  using MTime = MParameterDoubleT<MValueScalePowerT<MValueTimeMS, 4>, double>;
  using MPercent = MParameterDoubleT<MValuePercents, double>;
  using MLowCut = MParameterFrequency_GetSetLogT<MParameterDoubleT<MValueMinOffT<MValueFrequencyLog>, double>>;
  using MHighCut = MParameterFrequency_GetSetLogT<MParameterDoubleT<MValueMaxOffT<MValueFrequencyLog>, double>>;
  using MFrequency = MParameterFrequency_GetSetT<MParameterDoubleT<MValueScaleLogT<MValueFrequencyLinear>, double>>;
  using MInteger = MParameterIntT<MValueNumber<int, int, 1, 0>>;

  MParameterGroup Globals;
  MPercent DryWet;
  MTime Length;
  MPercent Size;
  MLowCut LowCut;
  MHighCut HighCut;
  MParameterGainT<MValueGainCO> Gain;
  MParameterDoubleT<MValueWidening, double> Widening;
  MTime Predelay;
  MParameterGroup DampLow;
  MParameterGainT<MValueGain> DampLowGain;
  MFrequency DampLowFrequency;
  MParameterDoubleT<MValueDouble2, double> DampLowQ;
  MParameterGroup DampHigh;
  MParameterGainT<MValueGain> DampHighGain;
  MFrequency DampHighFrequency;
  MParameterDoubleT<MValueDouble2, double> DampHighQ;
  MParameterGroup Designer;
  MInteger Complexity;
  MParameterDoubleT<MValueMinOffT<MValuePercents>, double> Modulation;
  MFrequency ModulationRate;
  MInteger Seed;
  MPercent DelayMin;
  MPercent DelayMax;
  MParameterEnumT<MRS::Order> DelayOrder;
  MParameterDoubleT<MValuePercentsCO, double> DelayFocus;
  MPercent DelayWidth;

  /// The built-in voice, used without the per-voice flag.
  MVoice OwnVoice;
  /// The per-voice path's states, set up at set-up for the voice capacity; host voices take and give them back.
  /// The list never shrinks, so a state a host voice holds stays alive.
  std::vector<std::unique_ptr<MVoice>> ReservedVoices;
  int ReservedVoiceCount = 0;
  /// Samples in 5 ms at the current rate (truncated); set by SetupBasicPlugin.
  int ModulationSamples = 0;

private:
  /// One cut filter over every channel in place; a moving cut-off steps through the block every RampStep samples.
  template<class P>
  void PerformBaseFilter(MVoice& voice, P& cutoff, MFilterType::Enum type, float** buffers, int count,
                         std::vector<MFilterState>& states);
  /// The block chain over `voice` in pieces: the wet path, then gain and dry/wet (voiced with `info`).
  void ProcessBlock(MVoiceInfo const* info, MVoice& voice, float** in, float** out, int count);
};

/// The basic build: the same module, marked basic by its creator.
class MTassidorPluginBasic final : public MTassidorPlugin
{
public:
  using MTassidorPlugin::MTassidorPlugin;
  ~MTassidorPluginBasic() override;
};

/// A new MTassidorPlugin (basic build); the caller owns it.
MAudioPlugin& MTassidorPluginBasicInterface(MPluginCreateParams& params);
