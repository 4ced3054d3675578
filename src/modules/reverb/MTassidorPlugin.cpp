/*
 * Feeds a generated reverb network through a vibrato and a channel-pair mix, then widens, filters
 * and pre-delays its output before Gain and Dry/Wet. The module holds the parameters and a voice
 * holds the signal state. Setup allocates for the worst case, Update turns parameters into
 * generator settings, and ProcessBlock cuts the host's block into pieces that fit the voice's
 * scratch. An instrument claims voice states from a pool that SetupBasicPlugin built beforehand,
 * while other structures use OwnVoice or let a voice build its own state. A voice gives
 * reverberation only after Setup has succeeded.
 */
#include "modules/reverb/MTassidorPlugin.h"

#include "audio/kernels/MKernels.h"
#include "gui/editors/MPresetManagerPluginGroup.h"
#include "kernel/system/MException.h"
#include "modules/MModuleCreation.h"
#include "modules/MModuleParameters.h"
#include "modules/reverb/MPrimeTable.h"
#include "modules/reverb/MRSConstruct.h"
#include "modules/reverb/MRSFDNSparse.h"
#include "modules/reverb/MRSGeneration.h"
#include "platform/accelerate/MVectorDSP.h"
#include "runtime/MGlobals.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

namespace
{
  using namespace MModuleFlags; // the parameter flag bits the module's table sets or clears
  using MModuleParameters::Colour;
  // The editor bit 0x20, set or cleared as the module's table lists; its role is the parameter system's.
  constexpr std::uint16_t EditorBit20 = 0x20;
  constexpr std::uint16_t GroupBoundary = 0x08;
  constexpr std::uint16_t GroupOption40 = 0x40;

  // Feature bits of the plug-in core the module changes.
  constexpr std::uint64_t FeatureCoreParameters = std::uint64_t(1) << 16;
  constexpr std::uint64_t FeatureBit40000 = std::uint64_t(1) << 18;

  // The worst case a regeneration may ask for: 64 blocks of four lines, 256 values in each pool.
  constexpr int ReservedBlocks = 64;
  // Equals ReservedBlocks times the four lines of a block, so the two constants have to change
  // together.
  constexpr int ReservedPool = 256;
  // The farthest prime 256 fresh lines reach, and the largest length scale (Size 1) at 48 kHz.
  constexpr double FarthestPrime = 12437.0;
  constexpr double LargestScaleAt48k = 2.05;

  constexpr double TwoPi = 6.283185307179586;


  /// Documentation text for `key` (empty when the key has no entry), as the parameters' help type.
  MStringT<4> Documentation(char const* key)
  {
    return MStringT<4>(MGlobalsInstance.LoadDocumentation(MStringT<60>(key)));
  }
} // namespace

// ---- Voice --------------------------------------------------------------------------------------------------------

MTassidorPlugin::MVoice::~MVoice()
{
  // The release store pairs with the exchange in CreateVoice: whoever claims the state next sees
  // everything this voice wrote to it. After this line the state may already belong to another
  // voice, so nothing here may touch it again.
  if (State)
    State->Taken.store(false, std::memory_order_release);
  Release_();
}

// Brings a state from the pool back to its starting point on the audio thread. Filter memories,
// modulation rings and pre-delays are emptied, while the storage Setup obtained stays in place.
// The closing Update resets the network and initialises every channel from the current parameters,
// so a new voice picks up edits made since the last one started.
void MTassidorPlugin::MVoice::Restart(MTassidorPlugin& module)
{
  ModulationPhase = InitialModulationPhase;
  std::fill(LowCutStates.begin(), LowCutStates.end(), MFilterState{});
  std::fill(HighCutStates.begin(), HighCutStates.end(), MFilterState{});
  for (auto& line : ModulationDelays)
    line->Clear();
  for (auto& line : PreDelays)
    line->SetCount(0);
  Update(module, true);
}

// With Channels at 0, ProcessBlock treats the voice as not set up and writes silence.
void MTassidorPlugin::MVoice::Release_() noexcept
{
  ChannelSettings.clear();
  Network.reset();
  LowCutStates.clear();
  HighCutStates.clear();
  ModulationDelays.clear();
  PreDelays.clear();
  Channels = 0;
}

// Sizes the buffers for one piece, the longest stretch ProcessBlock handles at once. A host block
// of 512 with fourfold oversampling asks for 2048 samples, kept between 64 and MaxPiece; longer
// blocks are cut up rather than refused. The per-channel pointers lead into the storage vectors,
// so they must be set again whenever that storage is reassigned, as happens here.
void MTassidorPlugin::MVoice::PrepareScratch(MTassidorPlugin& module, int channels)
{
  // Scratch of one piece per channel.
  Piece = std::clamp(std::max(module.HostMaxBlockSize, module.MaxBlockSize) * std::max(module.OversamplingFactor, 1),
                     64, MaxPiece);
  // At least one slot exists even for zero channels.
  std::size_t const slots = std::size_t(std::max(channels, 1));
  ScratchStorage.assign(slots * std::size_t(Piece), 0.0f);
  DryStorage.assign(slots * std::size_t(Piece), 0.0f);
  Phases.assign(std::size_t(Piece), 0.0);
  Scratch.assign(slots, nullptr);
  Dry.assign(slots, nullptr);
  InPointers.assign(slots, nullptr);
  OutPointers.assign(slots, nullptr);
  for (std::size_t c = 0; c < slots; ++c)
  {
    Scratch[c] = ScratchStorage.data() + c * std::size_t(Piece);
    Dry[c] = DryStorage.data() + c * std::size_t(Piece);
  }
}

// Computes the cost of a voice's delay lines before any of it is reserved. With 64 blocks of four
// lines and four-byte floats, each sample of line length costs 1024 bytes per channel. A mono
// voice at 48 kHz therefore needs about 26 MB of address space. The sum is done in long long
// because high rates and many channels would overflow an int.
long long MTassidorPlugin::ReservedLineBytes(double sampleRate, int channels) noexcept
{
  // As the network's Reserve lays them out: four lines per block, channel 0 at its own bound.
  long long const later = std::max(channels, 1) - 1;
  long long const lines = LongestLine(sampleRate, false) + later * LongestLine(sampleRate, channels >= 2);
  return 4LL * ReservedBlocks * lines * static_cast<long long>(sizeof(float));
}

// Gives the longest line a network can ask for at this rate. At 48 kHz the scale is 2.05, so 12437
// becomes 25496, which is then rounded up to a prime; at 96 kHz the scale doubles. Channels whose
// lengths are derived from another channel use a different limit. The rate is clamped first, so
// zero or a huge rate still gives a finite length.
int MTassidorPlugin::LongestLine(double sampleRate, bool derived) noexcept
{
  double const scale = LargestScaleAt48k * std::clamp(sampleRate, 1.0, 1e7) / 48000.0;
  if (derived)
    return MRS::DerivedDelayLimit(scale);
  return MPrimeTable::RoundUp(int(std::lround(FarthestPrime * scale)));
}

// Builds everything the voice needs, so that processing and Restart can run without allocating.
// The network is held in a local pointer and handed to the voice only when the lines, filters and
// scratch are ready. On failure the exception goes on to the caller, but the voice is left in a
// state ProcessBlock can handle.
void MTassidorPlugin::MVoice::Setup(MTassidorPlugin& module)
{
  int const channels = module.ProcessedChannels();
  double const sr = module.SampleRate;
  try
  {
    Channels = 0;
    // A rate and channel count whose lines would pass the address-space budget fail here, before anything is kept.
    if (ReservedLineBytes(sr, channels) > ReserveBudgetBytes)
      throw std::length_error("the reverb's delay lines exceed the address space a voice may reserve");
    std::unique_ptr<MRS::Processor> network;
    // A network reserved for the same channels and rate is kept: Update(module, true) resets it (lines emptied,
    // their fixed storage kept) and initialises every channel, so it starts as a new one would without mapping
    // and touching its lines again.
    if (Network && NetworkChannels == channels && NetworkRate == sr)
      network = std::move(Network);
    // Frees a network that did not match before the new one reserves its lines, so the two
    // reservations never exist side by side. After a move this does nothing.
    Network.reset();
    if (!network)
    {
      network = MRS::Construct(MStringT<60>("r"), 1);
      // Lines, shelf states and staging for the worst case: regeneration on the audio thread then takes nothing
      // new (address space only; pages are touched as lines use them).
      if (auto* reverb = dynamic_cast<MRS::Reverb*>(network.get()))
        reverb->Reserve(std::max(channels, 1), ReservedBlocks, LongestLine(sr, channels >= 2),
                        LongestLine(sr, false));
      // Noted only after the reserve succeeded; a later Setup compares against these to decide
      // whether the network can stay.
      NetworkChannels = channels;
      NetworkRate = sr;
    }
    ModulationPhase = InitialModulationPhase;

    PreDelays.resize(std::size_t(channels));
    ModulationDelays.resize(std::size_t(channels));
    LowCutStates.assign(std::size_t(channels), MFilterState{});
    HighCutStates.assign(std::size_t(channels), MFilterState{});
    ChannelSettings.resize(std::size_t(channels));
    // One second in samples, the full range of Predelay. ProcessReverb limits its delay to this
    // number, so both must keep using the same value.
    PreDelayLimit = int(std::min(std::ceil(std::max(sr, 0.0)), 1e7));
    for (int c = 0; c < channels; ++c)
    {
      auto& settings = ChannelSettings[std::size_t(c)];
      if (!settings)
        settings = std::make_unique<MRS::Settings>();
      // Existing records are reused: their contents return to the defaults, then each pool gets
      // room for the largest generation.
      settings->SetDefault();
      settings->Reserve(ReservedPool, ReservedPool, ReservedPool);
      // The pre-delay line keeps the storage of 1 s while it is unset.
      auto& pre = PreDelays[std::size_t(c)];
      if (!pre)
        pre = std::make_unique<MDelayMod<float>>();
      pre->SetCount(0);
      pre->Reserve(PreDelayLimit);
      auto& line = ModulationDelays[std::size_t(c)];
      if (!line)
        line = std::make_unique<MDelayInterpolated<float>>();
      // The depth is half the swing, because the sine moves the delay by up to twice this many
      // samples. ModulationSamples must already be up to date here.
      line->SetMaximumDepth(std::max(module.ModulationSamples, 0), false);
      line->Clear();
    }

    PrepareScratch(module, channels);

    // Network and Channels are set before Update, which does nothing without a network and loops
    // over Channels.
    Network = std::move(network);
    Channels = channels;
    Update(module, true);
  }
  catch (...)
  {
    // Never half-built: without a network the wet part is silent. The dry part still passes through Gain and
    // Dry/Wet when its scratch can be had; failing that too, the voice gives silence.
    Network.reset();
    // Zero while the scratch is being rebuilt, so a second failure cannot leave a channel count
    // without buffers behind it.
    Channels = 0;
    try
    {
      PrepareScratch(module, channels);
      Channels = channels;
    }
    catch (...)
    {
      // ProcessBlock tests for this before its loop, which advances by Piece and would never end
      // with 0.
      Piece = 0;
    }
    throw;
  }
}

// Copies the parameters into one settings block and regenerates each channel's record from it.
// With reset, the network is emptied first and every channel is initialised. Without it, only
// channels for which Generate returns true are initialised again, and the others play on
// undisturbed.
void MTassidorPlugin::MVoice::Update(MTassidorPlugin& module, bool reset)
{
  if (!Network)
    return;
  if (reset)
    Network->Reset();
  MRS::GeneratorSettings gs;
  gs.independentDelays = 0;
  gs.seedWithIndex = 0;
  gs.fixedRate = 0;
  gs.complexity = module.Complexity.Value.GetValue();
  gs.length = module.Length.GetProcessingValue();
  gs.sampleRate = module.SampleRate;
  gs.channelCount = Channels;
  gs.size = module.Size.GetProcessingValue();
  gs.seed = module.Seed.Value.GetValue();
  // The sign is turned: a Delay focus of −1, the default, reaches the generator as a shape of +1.
  gs.delayShape = -module.DelayFocus.GetProcessingValue();
  gs.coefficientAShape = -4.0;
  gs.coefficientBShape = -4.0;
  gs.delayWidth = module.DelayWidth.GetProcessingValue();
  gs.coefficientAWidth = 0.0;
  gs.coefficientBWidth = 0.0;
  gs.delayMin = module.DelayMin.GetProcessingValue();
  gs.delayMax = module.DelayMax.GetProcessingValue();
  gs.delayOrder = module.DelayOrder.Value.GetIndex();
  gs.coefficientAOrder = 0;
  gs.coefficientBOrder = 0;
  bool const low = module.DampLow.GetState() != 0;
  bool const high = module.DampHigh.GetState() != 0;
  gs.dampLow = low ? 1 : 0;
  gs.dampHigh = high ? 1 : 0;
  // A damping filter that is off sends zeros in place of its knob values, so turning those knobs
  // leaves the generator settings identical.
  gs.dampLowFrequency = low ? module.DampLowFrequency.GetProcessingValue() : 0.0;
  gs.dampLowQ = low ? module.DampLowQ.GetProcessingValue() : 0.0;
  gs.dampLowGain = low ? module.DampLowGain.GetProcessingValue() : 0.0;
  gs.dampHighFrequency = high ? module.DampHighFrequency.GetProcessingValue() : 0.0;
  gs.dampHighQ = high ? module.DampHighQ.GetProcessingValue() : 0.0;
  gs.dampHighGain = high ? module.DampHighGain.GetProcessingValue() : 0.0;
  gs.dampLowStep = 1;
  gs.dampHighStep = 1;
  gs.spareValue = 0.0;
  // A complexity beyond the reserve would allocate on the audio thread.
  gs.complexity = std::clamp(gs.complexity, 0, ReservedBlocks);
  for (int c = 0; c < Channels; ++c)
  {
    // Channels go in ascending order because each is handed the record of the channel before it,
    // which must already be generated. The index offset of 1024 per channel gives channel 0 offset
    // 0, channel 1 offset 1024 and so on.
    MRS::Settings& settings = *ChannelSettings[std::size_t(c)];
    MRS::Settings* previous = c > 0 ? ChannelSettings[std::size_t(c - 1)].get() : nullptr;
    if (settings.Generate(*Network, gs, 1024 * c, previous) || reset)
      Network->Initialize(c, settings);
  }
}

// ---- Module -------------------------------------------------------------------------------------------------------

MTassidorPlugin::MTassidorPlugin(MPluginCreateParams const& params) : MAudioPlugin(params)
{
  MModuleParameters::Define(DryWet, 0.0, 1.0, 0.25);
  MModuleParameters::Define(Length, 0.1, 60.0, 2.0);
  MModuleParameters::Define(Size, 0.0, 1.0, 0.5);
  // Both cut-offs are stored as log10 of the frequency, so 20 Hz is 1.301 and 2000 Hz is 3.301;
  // PerformBaseFilter raises 10 to the value. Their defaults sit at the ends of the ranges, where
  // ProcessReverb skips the filter altogether.
  MModuleParameters::Define(LowCut, std::log10(20.0), std::log10(2000.0), std::log10(20.0));
  MModuleParameters::Define(HighCut, std::log10(1000.0), std::log10(20000.0), std::log10(20000.0));
  MModuleParameters::Define(Predelay, 0.0, 1.0, 0.0);
  MModuleParameters::Define(Gain, -24.0, 24.0, 0.0);
  MModuleParameters::Define(Widening, -1.0, 2.0, 0.0);
  MModuleParameters::Define(DampLowFrequency, 20.0, 20000.0, 200.0);
  MModuleParameters::Define(DampLowGain, -20.0, 0.0, -3.0);
  MModuleParameters::Define(DampLowQ, 0.05, 0.7071067811865476, 0.4);
  MModuleParameters::Define(DampHighFrequency, 20.0, 20000.0, 8000.0);
  MModuleParameters::Define(DampHighGain, -20.0, 0.0, -3.0);
  MModuleParameters::Define(DampHighQ, 0.05, 0.7071067811865476, 0.4);
  // The upper end matches ReservedBlocks. A wider range would have no effect without a larger
  // reserve, because Update clamps to that constant.
  Complexity.Value.SetRange(1, 64);
  Complexity.Value.SetDefaultValue(8);
  Complexity.Value.SetValue(8);
  MModuleParameters::Define(Modulation, 0.0, 1.0, 0.0);
  Seed.Value.SetRange(0, INT_MAX);
  Seed.Value.SetDefaultValue(12345678);
  Seed.Value.SetValue(12345678);
  MModuleParameters::Define(DelayMin, 0.0, 1.0, 0.05);
  MModuleParameters::Define(DelayMax, 0.0, 1.0, 0.5);
  MModuleParameters::Define(DelayFocus, -4.0, 4.0, -1.0);
  MModuleParameters::Define(DelayWidth, 0.0, 1.0, 0.2);
  MModuleParameters::Define(ModulationRate, 0.01, 10.0, 0.2);
  HighCut.Value.SetOriginRatio(1.0);
  // Places the origin at the neutral value: in a range from −1 to 2, 0 lies one third of the way
  // up. The damping gains below run from −20 to 0, so their origin is at 1.
  Widening.Value.SetOriginRatio(1.0 / 3.0);
  DampLowGain.Value.SetOriginRatio(1.0);
  DampHighGain.Value.SetOriginRatio(1.0);

  InitializePluginID(MStringT<60>("MTassidor"), MStringT<60>("Reverb"));
  InputBuses = CurrentInputBuses = 1;
  OutputBuses = 1;
  MultiParameterCount = 4;
  LFOCount = 0;
  MultiParameterIDLimit = INT_MAX;
  FeatureSwitches &= ~(HasAGC | FeatureCoreParameters);
  FeatureSwitches |= FeatureBit40000;
}

MTassidorPlugin::~MTassidorPlugin() = default;

// The one channel count that Setup, ProcessBlock and the filters agree on. It may be 0, and it
// never exceeds the channels of one bus: 8 base channels on a two-channel bus give 2. The inner
// maximum keeps the upper bound of the clamp at or above the lower one.
int MTassidorPlugin::ProcessedChannels() const noexcept
{
  return std::clamp(int(BaseChannelCount), 0, std::max(1, int(ChannelsPerBus)));
}

void MTassidorPlugin::InitializePluginFeatures()
{
  MAudioPlugin::InitializePluginFeatures();

  Globals.SetG(this, "Globals", "", "<name>Globals panel</name> contains basic audio processing features.", 0);
  Globals.GroupOptions = std::uint16_t(Globals.GroupOptions & ~GroupOption40);

  DryWet.SetD(this, "Dry/Wet", "DryWet", Documentation("Reverb_DryWet"));
  // MarkOwnerChanged is cleared on the parameters that are read afresh while processing, such as
  // this one, the cut-offs, Predelay, Gain, Widening and the modulation pair. The parameters
  // Update copies into the generator settings do not have it cleared here. A parameter that moves
  // from one group to the other needs its flag changed as well.
  DryWet.SetFlag(MParameter::MarkOwnerChanged, false);
  DryWet.GUIFlags = std::uint16_t(DryWet.GUIFlags | EditorBit20);

  Length.SetD(this, "Length", "Length",
              "<name>Length</name> controls the decay length, an approximate time until the reverb decays to -60dB. "
              "Note that the actual decay time may vary with several other settings.");
  Length.SetFlag(MParameter::Stepped | ParameterFlag4000, true);
  Length.GUIFlags = std::uint16_t(Length.GUIFlags | EditorBit20);

  Size.SetD(this, "Size", "Size",
            "<name>Size</name> controls the virtual room size. Principially this controls lengths of the various "
            "delays used by the algorithm.");
  Size.SetFlag(MParameter::Stepped, true);

  LowCut.SetD(this, "Low-cut", "HPF",
              "<name>Low-cut</name> defines the low-cut filter frequency used to remove bass from the reverberation "
              "signal.");
  LowCut.SetFlag(MParameter::MarkOwnerChanged, false);
  Colour(LowCut, 0x00, 0x7F, 0x1B);

  HighCut.SetD(this, "High-cut", "LPF",
               "<name>High-cut</name> defines the high-cut filter frequency used to remove treble from the "
               "reverberation signal.");
  HighCut.SetFlag(MParameter::MarkOwnerChanged, false);
  Colour(HighCut, 0x00, 0x7F, 0x1B);

  Predelay.SetD(this, "Predelay", "", Documentation("Reverb_Predelay"));
  Predelay.SetFlag(MParameter::MarkOwnerChanged, false);
  Predelay.SetFlag(ParameterFlag4000, true);
  Predelay.Options |= 0x01;

  Gain.SetD(this, "Gain", "",
            "<name>Gain</name> defines the gain performed on the reverberation signal. You can use it to match the "
            "input level, so that <reference>Dry/Wet</reference> becomes easy to use and won't fool your ears by "
            "changing the output loudness.");
  Gain.SetFlag(MParameter::MarkOwnerChanged | ParameterFlag80, false);
  Gain.Options |= 0x01;

  // The shared help text comes first and the remark specific to this reverb is appended to it.
  MStringT<60> widening = MGlobalsInstance.LoadDocumentation(MStringT<60>("P_Widening"));
  widening << "<p>Please note that this algorithm is applied to the reverberation signal only. This is one of the "
              "ways to push the audio further away (lower values) or closer (higher values). The advantage is that "
              "the original signal's width is kept intact, yet the brain is often able to understand the distance "
              "clues.";
  Widening.SetD(this, "Widening", "", MStringT<4>(widening));
  Widening.SetFlag(MParameter::MarkOwnerChanged, false);
  Colour(Widening, 0x00, 0x7F, 0x7D);
  Widening.Options |= 0x01;

  // The state of this group, not a separate parameter, is what Update reads to decide whether the
  // low damping is on; Damp High works the same way.
  DampLow.SetG(this, "Damp Low", "DampLow",
               "<name>Damp Low panel</name> contains parameters of the low frequency dampening filter. Its purpose is "
               "to simulate absorption by air and walls.",
               0, 1);
  DampLow.GUIFlags = std::uint16_t(DampLow.GUIFlags & ~GroupBoundary);
  Colour(DampLow, 0x00, 0x7F, 0x1B);
  DampLowFrequency.SetD(this, "Frequency", "DampLowF",
                        "<name>Frequency</name> controls the filter frequency. The higher it is, the more of the bass "
                        "content is removed and less muffled the sound will be.");
  DampLowGain.SetD(this, "Gain", "DampLowG",
                   "<name>Gain</name> controls the filter gain, hence amount of the dampening. The lower it is, the "
                   "more of the bass content is removed and less muffled the sound will be.");
  DampLowGain.Options |= 0x01;
  DampLowQ.SetD(this, "Q", "DampLowQ",
                "<name>Q</name> controls the filter Q. The lower it is the smoother the effect will be, but it will "
                "also be less focused the low frequencies desired to attenuate.");
  DampLowQ.Options |= 0x01;

  DampHigh.SetG(this, "Damp High", "DampHigh",
                "<name>Damp High panel</name> contains parameters of the high frequency dampening filter. Its purpose "
                "is to simulate absorption by air and walls.",
                1, 1);
  DampHigh.GUIFlags = std::uint16_t(DampHigh.GUIFlags & ~GroupBoundary);
  Colour(DampHigh, 0x00, 0x7F, 0x1B);
  DampHighFrequency.SetD(this, "Frequency", "DampHighF",
                         "<name>Frequency</name> controls the filter frequency. The lower it is, the darker the sound "
                         "will be.");
  DampHighGain.SetD(this, "Gain", "DampHighG",
                    "<name>Gain</name> controls the filter gain, hence amount of the dampening. The lower it is, the "
                    "darker the sound will be.");
  DampHighGain.Options |= 0x01;
  DampHighQ.SetD(this, "Q", "DampHighQ",
                 "<name>Q</name> controls the filter Q. The lower it is the smoother the effect will be, but it will "
                 "also be less focused the high frequencies desired to attenuate.");
  DampHighQ.Options |= 0x01;

  Designer.SetG(this, "Designer", "Designer",
                "<name>Designer panel</name> controls the advanced parameters of the reverberation algorithm. Presets "
                "and randomization are the safest bet if you want to play it safe.",
                0);
  Designer.GUIFlags = std::uint16_t(Designer.GUIFlags & ~GroupBoundary);
  new MPresetManagerPluginGroup(Designer, MStringT<60>("MTassidorDesigner"), 3); // owned by the group
  Designer.GroupOptions =
      std::uint16_t(Designer.GroupOptions | MParameterGroup::Collapsible | MParameterGroup::CollapsedByDefault);
  Designer.Collapsed = 1;

  Complexity.SetI(this, "Complexity", "Complexity",
                  "<name>Complexity</name> controls the structure of reverb. The higher the value is, the more complex "
                  "and likely more natural the output will be, however the CPU requirements will increase as well.",
                  8);
  Complexity.Options = static_cast<unsigned char>(Complexity.Options & ~0x07);

  Modulation.SetD(this, "Modulation", "Modulation",
                  "<name>Depth</name> controls the depth of the input modulation useful to further improve the "
                  "realisticity of the produced reverberation. If you enable it, the input signal is modulated first, "
                  "which often provides a pleasing evolving character at the expense of additional CPU requirements. "
                  "It can sound very artificial when overused.");
  Modulation.SetFlag(MParameter::MarkOwnerChanged, false);
  Modulation.SetFlag(FineInterpolation, true);

  Seed.SetI(this, "Seed", "Seed",
            "<name>Seed</name> controls the pseudorandom value generator for the internal reveration algorithm. When "
            "the seed is the same, the reverb always produces the same results. By clicking the button you can "
            "create a completely new sequence, hence it is an easy way to randomly change the results without "
            "messing with complicated parameters the reverb is based on. There are billions of combinations the "
            "generator can produce.",
            12345678);
  // Clears the three lowest bits and sets 0x10, leaving the remaining bits as SetI made them.
  Seed.Options = static_cast<unsigned char>((Seed.Options & ~0x17) | 0x10);

  DelayMin.SetD(this, "Delay min", "DelayMin",
                "<name>Delay min</name> controls the minimum for the delay length used in the reverb. This way you can "
                "make sparser or denser reflections and control the algorithm in general.");
  DelayMax.SetD(this, "Delay max", "DelayMax",
                "<name>Delay max</name> controls the maximum for the delay length used in the reverb. This way you can "
                "make sparser or denser reflections and control the algorithm in general.");
  DelayFocus.SetD(this, "Delay focus", "FocusDelay",
                  "<name>Delay focus</name> controls the preference for the delay lengths used in the reverb. Lower "
                  "values tend to produce shorter delays, which in effect causes quicker increase in the reflection "
                  "density over time. Conversely, higher values tend to produce longer delays, which then slow down "
                  "the density. However the output can still become very dense, just in longer time.");
  DelayWidth.SetD(this, "Delay width", "WidthDelay",
                  "<name>Delay width</name> controls the tendency to produce different delay lengths for different "
                  "channels, hence to provide wider stereo spectrum as a result of different processing in each "
                  "channel. It is extended to surround as well.");
  // The casts give the braced list a single element type, which the loop needs.
  for (MParameterDoubleBase* p : {static_cast<MParameterDoubleBase*>(&DelayMin),
                                  static_cast<MParameterDoubleBase*>(&DelayMax),
                                  static_cast<MParameterDoubleBase*>(&DelayFocus),
                                  static_cast<MParameterDoubleBase*>(&DelayWidth)})
    p->SetFlag(MParameter::Stepped, true);
  DelayMin.Options |= 0x01;
  DelayMax.Options |= 0x01;
  DelayFocus.Options |= 0x01;
  DelayWidth.Options |= 0x01;

  DelayOrder.SetE(
      this, "Delay order", "OrderDelay",
      "<name>Delay order</name> controls the order of the delay lengths. On its own it doesn't make much sense, but "
      "along with other order settings it lets you set lowest coefficients for smallest delays for example. Think "
      "about it this way: an algorithmic reverb is always based on some form of complex delay system. For starters "
      "you can think of several delays in series, one after the other. Now if the first delay is short, while the "
      "next delays are longer, the first echo will occur very quickly and then the density will get lower. "
      "Conversely if the first delay is long, the first echo will arrive sooner and the density will increase "
      "afterwards. If they are not sorted, anything is possible. In practice the situation is always far more "
      "complex, but the classic advice is try every option and see what suits you best. In most cases sorting "
      "provides tigher results, while no sorting results in more ambient results.",
      0);

  ModulationRate.SetD(this, "Modulation rate", "ModulationRate",
                      "<name>Modulation rate</name> controls the speed of the input modulation. The faster it is, the "
                      "more pronounced the effect is. It can sound very artificial when overused.");
  ModulationRate.SetFlag(MParameter::MarkOwnerChanged, false);
  ModulationRate.Options |= 0x01;

  // Per voice, Dry/Wet and Gain follow the modulation sources of the manager the host's settings hold.
  if (HasStructureFlag(Instrument) && InstrumentSettings && InstrumentSettings->ModulationManager)
  {
    DryWet.EnableModulation(*InstrumentSettings->ModulationManager);
    Gain.EnableModulation(*InstrumentSettings->ModulationManager);
  }
}

// Rebuilds the voice state for the current sample rate and channel layout. Voices go first,
// because in an instrument they point into the pool that is about to be set up again, and
// destroying them gives their states back.
void MTassidorPlugin::SetupBasicPlugin()
{
  DestroyVoices();
  // Computed before any Setup, which sizes the modulation rings from it. At 48 kHz this is 240
  // samples, so a full swing covers 480 samples or 10 ms.
  ModulationSamples = int(std::clamp(SampleRate * 0.005, 0.0, 1e7));
  try
  {
    if (!HasStructureFlag(Instrument))
    {
      OwnVoice.Setup(*this);
      return;
    }
    // Voices are created on the audio thread: their states are built now, as many as the capacity.
    int const capacity = GetVoiceCapacity();
    // Counts only states whose Setup succeeded, and CreateVoice looks no further. If the sixth
    // state fails, the first five remain playable. The vector itself never shrinks, so a smaller
    // capacity just leaves the surplus states out of use.
    ReservedVoiceCount = 0;
    if (int(ReservedVoices.size()) < capacity)
      ReservedVoices.resize(std::size_t(capacity));
    for (int i = 0; i < capacity; ++i)
    {
      auto& state = ReservedVoices[std::size_t(i)];
      if (!state)
        state = std::make_unique<MVoice>();
      state->Setup(*this);
      ReservedVoiceCount = i + 1;
    }
  }
  catch (...)
  {
    // The core's set-up reports nothing further: the voice is left without a network and its wet part is silent.
  }
}

// In an instrument nothing is regenerated here: a sounding voice keeps the network it started
// with, and the next voice reads the new values through Restart.
void MTassidorPlugin::AnyChangeNotify()
{
  if (!HasStructureFlag(Instrument))
    OwnVoice.Update(*this, false);
}

int MTassidorPlugin::GetTailSamples()
{
  // The network falls by 60 dB per Length: three of them bring full scale below -160 dB, past what a host hears;
  // the pre-delay and the modulation's 10 ms come first.
  double const seconds = 3.0 * std::clamp(Length.GetProcessingValue(), 0.0, 60.0) +
                         std::clamp(Predelay.GetProcessingValue(), 0.0, 1.0) + 0.02;
  // With a Length of 2 s and no pre-delay the tail is 6.02 s, about 288960 samples at 48 kHz. The
  // cap keeps the conversion within an int at extreme rates.
  return int(std::ceil(std::min(std::max(SampleRate, 0.0) * seconds, 1e9)));
}

// A null voice description selects the plain Gain and Dry/Wet instead of the versions that follow
// each voice's modulation.
void MTassidorPlugin::ProcessBasicPlugin(float** in, float** out, int count)
{
  ProcessBlock(nullptr, OwnVoice, in, out, count);
}

// Prepares separate dry and wet pointers for each piece, runs the reverb into the output buffers,
// scales that by Gain and finally mixes the dry signal back in. Gain thus acts on the
// reverberation alone. The dry buffers must survive ProcessReverb unchanged, which is why any
// signal it alters on the way to the network goes to Scratch instead.
void MTassidorPlugin::ProcessBlock(MVoiceInfo const* info, MVoice& voice, float** in, float** out, int count)
{
  if (!out || count < 0)
    return;
  int const channels = ProcessedChannels();
  if (count == 0)
  {
    // A moving cut-off takes its new value over.
    if (channels <= voice.GetChannels() && channels > 0)
    {
      // With a count of 0 the filter function stores the new cut-off and returns before it touches
      // any buffer, so whatever these pointers hold is not read.
      PerformBaseFilter(voice, LowCut, MFilterType::HighPass, voice.OutPointers.data(), 0, voice.LowCutStates);
      PerformBaseFilter(voice, HighCut, MFilterType::LowPass, voice.OutPointers.data(), 0, voice.HighCutStates);
    }
    return;
  }
  if (channels == 0)
    return;
  if (channels > voice.GetChannels() || voice.Piece <= 0)
  {
    // Not set up for these channels: silence rather than a read beyond the voice's lists.
    for (int c = 0; c < channels; ++c)
      if (out[c])
        std::memset(out[c], 0, sizeof(float) * std::size_t(count));
    return;
  }
  // One missing output abandons the whole block before anything is written, since the stages below
  // write to every channel.
  for (int c = 0; c < channels; ++c)
    if (!out[c])
      return;
  // With a piece of 2048, a block of 5000 runs as 2048, 2048 and 904 samples. All filters, lines
  // and phases carry over from one piece to the next.
  for (int offset = 0; offset < count; offset += voice.Piece)
  {
    int const n = std::min(voice.Piece, count - offset);
    for (int c = 0; c < channels; ++c)
    {
      float* source = in ? in[c] : nullptr;
      float* target = out[c] + offset;
      // The output is cleared before the input is read again: an input sharing its buffer is copied first.
      if (!source)
      {
        // A missing input counts as silence, and the network still runs, so the tail rings out.
        std::memset(voice.Dry[std::size_t(c)], 0, sizeof(float) * std::size_t(n));
        voice.InPointers[std::size_t(c)] = voice.Dry[std::size_t(c)];
      }
      else if (source + offset == target)
      {
        std::memcpy(voice.Dry[std::size_t(c)], source + offset, sizeof(float) * std::size_t(n));
        voice.InPointers[std::size_t(c)] = voice.Dry[std::size_t(c)];
      }
      else
        voice.InPointers[std::size_t(c)] = source + offset;
      voice.OutPointers[std::size_t(c)] = target;
    }
    float** const dry = voice.InPointers.data();
    float** const wet = voice.OutPointers.data();
    ProcessReverb(voice, dry, wet, n);
    if (info)
    {
      ProcessVoiceGain(*info, Gain, wet, wet, n, 1.0f, INT_MAX);
      ProcessVoiceDryWet(*info, DryWet, dry, wet, n, true);
    }
    else
    {
      ProcessGain(Gain, wet, wet, n, 1.0, false);
      ProcessDryWet(DryWet, dry, wet, n, true);
    }
  }
}

// Writes only the wet signal: vibrato, pair mix, network, widening, low cut, high cut, pre-delay.
// The variable source points to the latest input of the chain, either the caller's buffers or
// Scratch. The output is cleared at the start, so each early return leaves silence.
void MTassidorPlugin::ProcessReverb(MVoice& voice, float** in, float** out, int count)
{
  int const channels = std::min(ProcessedChannels(), voice.GetChannels());
  for (int c = 0; c < channels; ++c)
    std::memset(out[c], 0, sizeof(float) * std::size_t(count));
  if (!voice.Network || channels <= 0 || count <= 0)
    return;
  // Scratch and Phases hold one piece per channel and no more.
  count = std::min(count, voice.Piece);
  double const sr = SampleRate;
  float** source = in;
  float** const scratch = voice.Scratch.data();

  // Input modulation: a vibrato whose delay swings between 3 and 3 + 2·amp samples, the same phase on every channel.
  double const depth = Modulation.GetProcessingValue();
  // At or below the threshold the whole stage drops out, including its shortest delay of three
  // samples, and the rings are not written.
  if (depth > ModulationThreshold && sr > 0.0)
  {
    // A processing value beyond the range (a ratio above 1) never reads outside the line.
    double const amp = std::min(depth, 1.0) * double(ModulationSamples);
    double const omega = ModulationRate.GetProcessingValue() * TwoPi / sr;
    double* const phases = voice.Phases.data();
    double next = voice.ModulationPhase;
    // Such a tiny step is treated as standing still. The slowest rate in range, 0.01 Hz, still
    // gives about 1.3e-6 radians per sample at 48 kHz and takes the other branch.
    if (std::fabs(omega) < 1e-10)
      std::fill_n(phases, count, voice.ModulationPhase);
    else
    {
      MArray_CopyIncreasing_DoublePtr(phases, count, voice.ModulationPhase, omega);
      next = voice.ModulationPhase + double(count) * omega;
    }
    // fmod keeps the sign of its argument, so a negative phase is lifted by one turn. A phase that
    // is not finite restarts at 0 instead of spoiling every later block.
    next = std::fmod(next, TwoPi);
    if (!std::isfinite(next))
      next = 0.0;
    else if (next < 0.0)
      next += TwoPi;
    voice.ModulationPhase = next;
    // The array is reused in place: first phases, then their sines, then (sine − 1)·amp, which are
    // read offsets in [−2·amp, 0] shared by all channels.
    MVectorDSP::Sine(phases, phases, count);
    MArray_AddThenMultiply_DoublePtr(phases, phases, count, -1.0, amp);
    for (int c = 0; c < channels; ++c)
    {
      MDelayInterpolated<float>& line = *voice.ModulationDelays[std::size_t(c)];
      int const size = line.GetCount();
      float* const ring = line.GetBuffer();
      // Without a usable ring the channel passes through unmodulated, so the stages below still
      // find its signal in Scratch.
      if (size < 8 || !ring)
      {
        std::memcpy(scratch[c], in[c], sizeof(float) * std::size_t(count));
        continue;
      }
      // Wrapping with a mask works because the ring size is a power of two.
      int const mask = size - 1;
      // A local copy of the write position. It has to advance in step with WriteSample, which
      // moves the line's own position once per sample.
      int w = line.GetPosition();
      // Starting three places short of the ring's end keeps the newest of the four points at w −
      // 1, the last sample written. With a ring of 512 and an amp of 240, the read position runs
      // from 29 to 509, so the oldest point stays at index 28 or above.
      double const base = double(size - 3);
      float const* const x = in[c];
      float* const y = scratch[c];
      for (int k = 0; k < count; ++k)
      {
        double const p = base + phases[k];
        int const i = int(p);
        float const f = float(p - double(i));
        float const ym1 = ring[(w + i - 1) & mask];
        float const y0 = ring[(w + i) & mask];
        float const y1 = ring[(w + i + 1) & mask];
        float const y2 = ring[(w + i + 2) & mask];
        // Catmull-Rom coefficients for the stretch between y0 and y1. A fraction of 0 gives y0 and
        // a fraction of 1 gives y1, so the output has no jump when the read position crosses to
        // the next sample.
        float const c1 = (y1 - ym1) * 0.5f;
        float const c2 = ym1 - 2.5f * y0 + 2.0f * y1 - y2 * 0.5f;
        float const c3 = (y2 - ym1) * 0.5f + 1.5f * (y0 - y1);
        y[k] = y0 + f * (c1 + f * (c2 + f * c3));
        line.WriteSample(x[k]);
        w = (w + 1) & mask;
      }
    }
    source = scratch;
  }

  // Channel pairs mixed 2/3 : 1/3, both from the unmixed signals; an odd last channel passes unchanged.
  if (channels >= 2)
  {
    // A left sample of 0.9 with silence on the right becomes 0.6 and 0.3.
    for (int c = 0; c + 1 < channels; c += 2)
      MArray_Combine2_FloatPtr(scratch[c], scratch[c + 1], source[c], source[c + 1], count, double(2.0f / 3.0f),
                               double(1.0f / 3.0f));
    // When the modulation ran, the odd channel is already in Scratch and needs no copy.
    if ((channels & 1) && source != scratch)
      std::memcpy(scratch[channels - 1], source[channels - 1], sizeof(float) * std::size_t(count));
    source = scratch;
  }

  // A network marked MultiChannel takes all channels in a single call; the others are run one
  // channel at a time.
  if (voice.Network->MultiChannel)
    voice.Network->ProcessMultiChannel(source, out, count, channels);
  else
    for (int c = 0; c < channels; ++c)
      voice.Network->ProcessChannel(c, source[c], out[c], count);

  if (channels >= 2)
    ProcessWidening(Widening, out, count, true);
  // At the bottom of its range the low cut is skipped entirely, not run at 20 Hz, and the high cut
  // likewise at its top. The small margin absorbs rounding in the stored value.
  if (LowCut.GetEditedValue() > double(LowCut.Value.GetMinimum()) + 1e-10)
    PerformBaseFilter(voice, LowCut, MFilterType::HighPass, out, count, voice.LowCutStates);
  if (HighCut.GetEditedValue() < double(HighCut.Value.GetMaximum()) - 1e-10)
    PerformBaseFilter(voice, HighCut, MFilterType::LowPass, out, count, voice.HighCutStates);

  // Delaying the wet signal last leaves the dry signal on time. A setting of 0.02 s at 48 kHz
  // gives 960 samples, and anything that rounds to 0 skips the line.
  double const delay = std::nearbyint(sr * Predelay.GetProcessingValue());
  if (delay >= 1.0)
  {
    // Within the storage set-up reserved (1 s), so the audio thread never grows a line.
    int const d = int(std::min(delay, double(voice.PreDelayLimit)));
    for (int c = 0; c < channels; ++c)
    {
      MDelayMod<float>& line = *voice.PreDelays[std::size_t(c)];
      line.SetCount(d);
      line.ProcessSamples(out[c], count);
    }
  }
}

// Runs one cut filter over all channels, in place. The coefficients in CutFilter are shared and
// redesigned as needed, while each channel keeps its memory in states; that is why low cut and
// high cut can take turns with the same filter object. A changed cut-off is approached in steps of
// RampStep samples, which avoids a jump.
template<class P>
void MTassidorPlugin::PerformBaseFilter(MVoice& voice, P& cutoff, MFilterType::Enum type, float** buffers, int count,
                                        std::vector<MFilterState>& states)
{
  double const sr = SampleRate;
  int const channels = std::min({ProcessedChannels(), voice.GetChannels(), int(states.size())});
  auto design = [&](double x)
  {
    // Turns log10 back into hertz and caps it at a fixed fraction of the sample rate, so a 20 kHz
    // setting remains usable at low rates.
    double const hz = std::min(std::pow(10.0, x), CutCeiling * sr);
    voice.CutFilter.Initialize(type, 0.0, hz, sr, CutQ);
  };
  double const x1 = cutoff.GetProcessingValue();
  double const x0 = cutoff.GetPreviousValue();
  if (std::fabs(x1 - x0) < 1e-10)
  {
    if (count <= 0)
      return;
    design(x1);
    for (int c = 0; c < channels; ++c)
      MFilterProcessSamplesFloatPtr(voice.CutFilter, states[std::size_t(c)], buffers[c], buffers[c], count);
    return;
  }
  // Stored before the count is tested, so an empty block also takes the new value over. It also
  // means the ramp finishes within this call, and the next piece runs at the steady cut-off.
  cutoff.SetPreviousValue(x1);
  if (count < 1)
    return;
  // The ramp is even in log10, so it moves by equal ratios: halfway from 100 Hz to 1000 Hz it
  // stands at 316 Hz. It begins at the old value and stops one step short of the new one, which
  // the next call uses.
  double const step = (x1 - x0) * double(RampStep) / double(count);
  double x = x0;
  for (int at = 0; at < count; at += RampStep, x += step)
  {
    int const n = std::min(RampStep, count - at);
    design(x);
    for (int c = 0; c < channels; ++c)
      MFilterProcessSamplesFloatPtr(voice.CutFilter, states[std::size_t(c)], buffers[c] + at, buffers[c] + at, n);
  }
}

// Null memory only asks for the size. Otherwise the voice is constructed in the caller's memory,
// which must hold at least the number of bytes returned.
int MTassidorPlugin::AllocateVoice(MVoiceData* memory)
{
  if (memory)
    new (memory) MVoice();
  return int(sizeof(MVoice));
}

// Gives a voice its signal state. In an instrument it claims a prepared state from the pool, and
// false means that all of them are in use. Otherwise the voice builds its own state, and a failed
// Setup still returns true because the dry part can play.
bool MTassidorPlugin::CreateVoice(MVoiceInfo const&, MVoiceData* voice)
{
  if (!voice)
    return true;
  auto& created = *static_cast<MVoice*>(voice);
  if (HasStructureFlag(Instrument))
  {
    // A voice that already holds a state keeps it, without a restart; claiming a second one would
    // leave the first marked as taken.
    if (created.State)
      return true;
    for (int i = 0; i < ReservedVoiceCount; ++i)
    {
      MVoice& state = *ReservedVoices[std::size_t(i)];
      // Set anew in each pass, because a failed exchange overwrites it with true and the next
      // attempt would then match a taken state.
      bool expected = false;
      if (state.Taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
      {
        // Restarted only after the claim succeeded, when no other voice can be using the state.
        state.Restart(*this);
        created.State = &state;
        return true;
      }
    }
    return false;
  }
  try
  {
    created.Setup(*this);
  }
  catch (...)
  {
    // Left without a network: the voice's wet part is silent.
  }
  return true;
}

// Refreshes the voiced values of Gain and Dry/Wet once per block, ahead of the voices that read
// them in ProcessBlock.
void MTassidorPlugin::ProcessVoicesBefore(int samples)
{
  MAudioPlugin::ProcessVoicesBefore(samples);
  if (Gain.GetModulation())
    Gain.UpdateVoicedBlock();
  if (DryWet.GetModulation())
    DryWet.UpdateVoicedBlock();
}

int MTassidorPlugin::ProcessVoice(MVoiceInfo const& info, MVoiceData* voice, float** in, float** out, int count,
                                  char)
{
  // Without a voice the module's own state plays. An instrument voice is only a handle, so its
  // signal state is looked up through State; a voice with its own storage has none and is used
  // directly.
  MVoice* played = voice ? static_cast<MVoice*>(voice) : &OwnVoice;
  if (played->State)
    played = played->State;
  ProcessBlock(&info, *played, in, out, count);
  return 0;
}

MTassidorPluginBasic::~MTassidorPluginBasic() = default;

MAudioPlugin& MTassidorPluginBasicInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MTassidorPluginBasic>(params, true);
}
