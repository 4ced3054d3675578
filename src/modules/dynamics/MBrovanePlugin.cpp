/*
 * Measures the level of a reference signal and of the same block after an amp, a convolution and a
 * compressor, then scales the result by a per-sample gain formed from the two levels. A block runs
 * from ProcessBasicPlugin or ProcessVoice through the input gain into ProcessBrovane, then the
 * output gain and the dry/wet mix. SetupBasicPlugin sizes the shared processors and the module's
 * own voice, and AnyChangeNotify derives the follower and compressor settings, so both have to
 * come before audio. The impulse response is loaded apart from the block path, from a locked
 * snapshot of the file path and the resampling switch.
 */
#include "modules/dynamics/MBrovanePlugin.h"

#include "audio/convolution/MDeconvolution.h"
#include "audio/kernels/MKernels.h"
#include "audio/scratch/MTemp.h"
#include "data/files/MFileFilter.h"
#include "kernel/system/MException.h"
#include "modules/MModuleCreation.h"
#include "modules/MModuleParameters.h"
#include "runtime/MGlobals.h"
#include "runtime/MModule.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

// The order matters: the index chosen in Mode is passed on as the mode number, so a name moved
// here would select another gain rule.
char const* const MBrovanePlugin::MBrovaneMode::Names[3] = {"Matching", "Matching (no boost)", "Ducking"};

namespace
{
  using namespace MModuleFlags; // the parameter flag bits the module's table sets or clears
  using MModuleParameters::Colour;
  // Core words: FeatureSwitches bit 7, HostingFlags bit 45.
  constexpr std::uint64_t FeatureSwitchBit7 = std::uint64_t(1) << 7;
  constexpr std::uint64_t HostingBit45 = std::uint64_t(1) << 45;
  constexpr auto SwitchButtonType = MParameterButtonType::Enum(1);
  // The square root of one half, handed to both filter designs that follow the convolution.
  constexpr double Root2Half = 0.7071067811865476;
  // ln(10)/20, so exp(DecibelToExponent * dB) is an amplitude gain: 20 dB gives 10 and -40 dB
  // gives 0.01.
  constexpr double DecibelToExponent = 0.11512925464970228;
  /// The largest channel count one block handles with pointer arrays on the stack.
  [[maybe_unused]] constexpr int MaxChannels = 64;


  // Fetches a help text by its key, for the parameters whose wording is not written out at their
  // registration.
  MStringT<4> Doc(char const* key)
  {
    return MStringT<4>(MGlobalsInstance.LoadDocumentation(MStringT<60>(key)));
  }
} // namespace

// ---- The convolution ---------------------------------------------------------------------------------------------

void MBrovanePlugin::ConvolutionProcessorType::GenerateIR(Processor& processor)
{
  // One locked copy serves the whole run, so an edit during a long load cannot pair the new path
  // with the old resampling choice. Without a module the wanted path is that of a default
  // snapshot.
  MSnapshot const wanted = Module ? Module->TakeSnapshot() : MSnapshot{};
  // Nothing thrown here leaves the method: a failed read, an overlong file and an unusable
  // loudness all end in the handler below, which empties both the response and the engines.
  try
  {
    // The file is read only when the path or the switch differs from the last attempt. Otherwise
    // the response already held in memory is handed to the engines again, which is enough when
    // only the processor was made anew.
    if (MStringT<60>::CompareStrings(wanted.Path, 0, LoadedPath, 0, INT_MAX) != 0 ||
        wanted.Resampling != LoadedResampling)
    {
      // Remembered first: a file that fails is not read again until the path or the resampling changes.
      LoadedPath = wanted.Path;
      LoadedResampling = wanted.Resampling;
      LoadCount.fetch_add(1, std::memory_order_relaxed);
      Response.Clear();
      Response.Load(wanted.Path, MaxResponseFrames);
      // Length is tested in seconds at the file's own rate and before resampling, so the limit
      // does not depend on the host's rate. The exception also keeps an overlong response from
      // being resampled and analysed.
      if (double(Response.length) > MaxResponseSeconds * Response.sampleRate)
        throw MException(MStringT<60>(), "The impulse response is longer than 60 seconds.", 0);
      if (wanted.Resampling)
        Response.Resample(GetSampleRate(), 1, 0);
      if (Response.length > 0 && Response.channelCount > 0)
      {
        // Loudness is taken from the first channel alone and the one resulting gain goes to the
        // whole response, which keeps the balance between its channels.
        double const gain = MDeconvolution::GetAdjustLoudnessGain(Response.sampleRate, Response.samples[0],
                                                                  Response.length, MDeconvolution::PinkWeighted);
        // The narrowed value is tested as well as the double: a gain such as 1e39 is finite as a
        // double but becomes infinite as a float.
        float const g = float(gain);
        // A near-silent response would be amplified without bound.
        if (!std::isfinite(gain) || !(gain > 0.0) || !std::isfinite(g))
          throw MException(MStringT<60>(), "The impulse response has no usable loudness.", 0);
        Response.Gain(g, 0, Response.length);
      }
    }
    // Reached with an empty response also after an earlier failure: the path counts as loaded
    // then, so the block above is skipped and the engines are simply cleared.
    if (Response.length <= 0 || Response.channelCount <= 0)
    {
      processor.Clear();
      return;
    }
    // Response channels are dealt out in turn. A mono response feeds every engine, and a stereo
    // one on four channels gives 0, 1, 0, 1.
    for (int i = 0; i < processor.GetChannelCount(); ++i)
      processor.GetEngine(i).Initialize(Response.samples[i % Response.channelCount], Response.length, 1);
  }
  catch (...)
  {
    // The path stays remembered while the response is emptied, so the next run takes the empty
    // branch instead of trying the same file again.
    Response.Clear();
    processor.Clear();
  }
}

// ---- The voice ---------------------------------------------------------------------------------------------------

void MBrovanePlugin::MVoice::Setup(MBrovanePlugin& module)
{
  // At least one channel, so the lists are never empty after set-up even if ProcessedChannels
  // returns 0.
  std::size_t const channels = std::size_t(std::max(1, module.ProcessedChannels()));
  // The largest block expected after oversampling: a host block of 512 at factor 4 gives 2048.
  // SetupBasicPlugin computes m_scratchSamples by the same formula, and the two must stay alike
  // because the compressor states are reserved from both.
  int const maxBlock = std::max({int(module.HostMaxBlockSize) * std::max(1, int(module.OversamplingFactor)),
                                 int(module.MaxBlockSize), 64});
  Amp.assign(channels, MAudioAmp::State{});
  // Compressor states live on the heap behind unique pointers. Existing ones are kept, missing
  // ones are added, and the resize below drops any surplus when the channel count has fallen.
  while (Compressor.size() < channels)
    Compressor.push_back(std::make_unique<MDynamicsProcessorAdvanced::State>());
  Compressor.resize(channels);
  CompressorPointers.resize(channels);
  ReferencePrefilter.resize(channels);
  ProcessedPrefilter.resize(channels);
  for (std::size_t c = 0; c < channels; ++c)
  {
    // The raw pointers are gathered only once the list has its final size. They exist because the
    // compressor and IsFinished take an array of state pointers; the unique pointers remain the
    // owners.
    CompressorPointers[c] = Compressor[c].get();
    module.CompressorProcessor.ResetState(*Compressor[c]);
    module.CompressorProcessor.Reserve(*Compressor[c], maxBlock);
    // Two pre-filter states per channel, because the same filter runs over the reference and over
    // the processed signal in each block and their histories must not mix.
    module.Prefilter.ResetState(ReferencePrefilter[c]);
    module.Prefilter.ResetState(ProcessedPrefilter[c]);
  }
  module.OutputFollower.ResetState(OutputFollower);
  module.ReferenceFollower.ResetState(ReferenceFollower);
  // Three work arrays (reference level, processed level, pre-filter output) plus one dry copy per
  // channel. Stereo with 512 samples needs 512 * 5 = 2560 floats. ProcessBrovane carves the
  // storage up by the same count, so a new array there has to be added here too.
  Scratch.assign(std::size_t(maxBlock) * (3 + channels), 0.0f);
}

// ---- The module --------------------------------------------------------------------------------------------------

MBrovanePlugin::MBrovanePlugin(MPluginCreateParams const& params)
    : MAudioPlugin(params), DryWet(std::in_place, MValuePercents::Storage(1.0), 0.0, 1.0),
      Dynamics(std::in_place, MValuePercents::Storage(1.0), 0.0, 1.0),
      Speed(std::in_place, MValueTimeMS::Storage(0.04), 0.001, 1.0),
      Attack(std::in_place, MValuePercentsWithSign::Storage(0.0), -1.0, 1.0),
      Sustain(std::in_place, MValuePercentsWithSign::Storage(0.0), -1.0, 1.0),
      AmpDrive(std::in_place, MValuePercents::Storage(0.5), 0.0, 1.0),
      AmpCharacter(std::in_place, MValuePercents::Storage(0.5), 0.0, 1.0),
      CompDryWet(std::in_place, MValuePercents::Storage(0.5), 0.0, 1.0),
      CompRatio(std::in_place, MValueDouble::Storage(20.0), 1.0, 20.0),
      CompAttack(std::in_place, MValueTimeMS::Storage(0.01), 0.0, 1.0),
      CompRelease(std::in_place, MValueTimeMS::Storage(0.1), 0.001, 10.0),
      ConvolutionDryWet(std::in_place, MValuePercents::Storage(0.5), 0.0, 1.0)
{
  // The three numbers are minimum, maximum and default. Where a parameter also has a constructor
  // initialiser above, both state the same range and default and should be changed together.
  MModuleParameters::Define(DryWet, 0.0, 1.0, 1.0);
  MModuleParameters::Define(Dynamics, 0.0, 1.0, 1.0);
  MModuleParameters::Define(Range, 0.0, 60.0, 40.0);
  MModuleParameters::Define(Speed, 0.001, 1.0, 0.04);
  MModuleParameters::Define(Attack, -1.0, 1.0, 0.0);
  MModuleParameters::Define(Sustain, -1.0, 1.0, 0.0);
  MModuleParameters::Define(AmpDrive, 0.0, 1.0, 0.5);
  MModuleParameters::Define(AmpCharacter, 0.0, 1.0, 0.5);
  MModuleParameters::Define(CompDryWet, 0.0, 1.0, 0.5);
  MModuleParameters::Define(CompGainOut, 0.0, 40.0, 12.0);
  MModuleParameters::Define(CompThreshold, 0.01, 1.0, 0.1);
  MModuleParameters::Define(CompRatio, 1.0, 20.0, 20.0);
  MModuleParameters::Define(CompAttack, 0.0, 1.0, 0.01);
  MModuleParameters::Define(CompRelease, 0.001, 10.0, 0.1);
  MModuleParameters::Define(ConvolutionDryWet, 0.0, 1.0, 0.5);
  MModuleParameters::Define(HighPass, 20.0, 20000.0, 20.0);
  MModuleParameters::Define(LowPass, 20.0, 20000.0, 20000.0);
  Mode.Value.SetNames(MBrovaneMode::Names, MBrovaneMode::Count);
  AmpType.Value.SetNames(MAudioAmp::Type::Names, MAudioAmp::Type::Count);
  // All three effect panels start switched on. For an instrument ProcessBrovane ignores the
  // convolution's state, so this value has no effect there.
  Amp.SetState(1);
  Compressor.SetState(1);
  Convolution.SetState(1);
  AmpModel.Saturation.Initialize(0, 1.0, 1, 0);
  OutputFollowerSettings.InitDefaults();
  ReferenceFollowerSettings.InitDefaults();
  CompressorProcessor.shapeFunction = &MDynamicsProcessor::MShapeProcessor::Linear;
  // GenerateIR reaches the wanted file through this pointer. It is set again at feature set-up and
  // before the convolution is initialised.
  Holder.Module = this;

  InitializePluginID(MStringT<60>("MBrovane"), MStringT<60>("Dynamics"));
  // The second input bus carries the side-chain. CurrentInputBuses is set afresh in each block
  // from the Side-chain button.
  InputBuses = CurrentInputBuses = 2;
  OutputBuses = 1;
  LFOCount = 4;
  MultiParameterCount = 64;
  // ProcessBrovane tests this flag at its end and reports the gains only when it is set.
  StructureFlags |= ReportsGainReduction;
  FeatureSwitches |= FeatureSwitchBit7;
  HostingFlags |= HostingBit45;
}

MBrovanePlugin::~MBrovanePlugin() = default;

// The number of channels a block handles, limited by the bus width and by the fixed pointer arrays
// on the stack. Eight base channels on a bus of two give 2; a bus width of 0 counts as 1. The
// result can be 0, so set-up raises it to 1 and the block path returns early.
int MBrovanePlugin::ProcessedChannels() const noexcept
{
  return std::clamp(int(BaseChannelCount), 0, std::min(MaxChannels, std::max(1, int(ChannelsPerBus))));
}

// Registers every parameter after the base's own features and marks those whose edits must lead to
// AnyChangeNotify. An instrument build registers no convolution parameters, which is why the other
// methods test the same flag before they touch the convolution.
void MBrovanePlugin::InitializePluginFeatures()
{
  MAudioPlugin::InitializePluginFeatures();
  if (MModule* module = GetCreateParams().Module)
  {
    Prefilter.Create(*module);
    CompressorProcessor.Create(*module);
  }
  Holder.Module = this;
  bool const voices = HasStructureFlag(Instrument);

  Globals.SetG(this, "Globals", "", "<name>Globals panel</name> controls the main parameters of the plugin.", 0);
  SideChain.SetB(this, "Side-chain", "SideChain",
                 "<name>Side-chain</name> button selects the side-chain input of the plugin for processing. By "
                 "default it is disabled and the original input (before processing by amp, convolution and "
                 "compressor) is used. Therefore the plugin makes the processed signal dynamics match the original. "
                 "However you may use the side-chain input to make the processed signal match the dynamics of any "
                 "other signal.",
                 0, SwitchButtonType, 0);
  char const* const dryWetHelp = "<name>Dry/Wet</name> defines ratio between dry and wet signals. 100% means fully "
                                 "processed, 0% means no processing at all.";
  DryWet.SetD(this, "Dry/Wet", "DryWet", dryWetHelp);
  Dynamics.SetD(this, "Dynamics", "",
                "<name>Dynamics</name> controls the amount of dynamics processing. 100% means the dynamics processor "
                "fully matches (depending on the <reference>Mode</reference>) the dynamics to the original, 0% means "
                "there will be no dynamics matching at all and the plugin will serve just as an amp, convolution and "
                "compression multi-effect. If you don't use the integrated effects and use the side-chain feature, "
                "then this parameter serves the same purpose as <reference>Dry/Wet</reference>.");
  // The default given at the end of this call is the mode that never raises the level.
  Mode.SetE(this, "Mode", "",
            "<name>Mode</name> defines what kind of dynamics processing the plugin performs. Essentially the plugin "
            "measures the input level (either unprocessed input after the input gain, or the sidechain) and the "
            "output level processed by the amp, convolution and compressor and performs some operation on these "
            "levels.<p><value>Matching</value> makes the output dynamics match the input dynamics. That's the most "
            "typical operation. All the included processors - amp, convolution and compressor - generally lower the "
            "output dynamics and lengthen the signal envelopes. Matching then lets you restore some of the original "
            "dynamics back.<p><value>Matching (no boost)</value> works in the same way, but it never amplifies the "
            "output signal. This mode is the default.<p><value>Ducking</value> does the opposite - it lowers the "
            "output level if the original level increases. While this might be useful for classic side-chain "
            "ducking, it seems very useful with integrated effects as well since it produces a sort of pumping, "
            "highlighting the prolonged signal envelopes. Ducking generally requires some sort of threshold, which "
            "is defined by the <reference>Range</reference> parameter, it is '-range' to be exact.",
            MBrovaneMode::MatchingNoBoost);
  Drive.SetD(this, "Drive", "GainIn",
             "<name>Drive</name> defines the input gain, the power modification applied to the input signal. Please "
             "note that the input signal level (if the side-chain is not used) is measured after this input gain, "
             "hence it also affects the integrated processors, especially amp.");
  Range.SetD(this, "Range", "",
             "<name>Range</name> controls the maximum gain that the plugin can perform. Please note that its effect "
             "is not the same as dry/wet nor as the dynamics parameters, since it only ensures the gain won't exceed "
             "a particular level, but otherwise there is no change in the dynamics processing.");
  GainOut.SetD(this, "Gain Out", "GainOut",
               "<name>Output gain</name> defines the power modification applied to the output signal. It is "
               "performed after the dynamics processing, hence its main purpose is to fix the output level so that "
               "the <reference>Dry/Wet</reference> parameter is easier to use.");
  Speed.SetD(this, "Speed", "",
             "<name>Speed</name> defines the time response of the plugin. It essentially controls the attack, "
             "release and other characteristics of both level followers - the first one used on the original input "
             "/ side-chain and the second used on the processed signal.");
  Attack.SetD(this, "Attack", "",
              "<name>Attack</name> controls the time response of the plugin in addition to the "
              "<reference>Speed</reference> parameters and its effect usually sounds as changing the level of the "
              "initial transient, the attack. Therefore it is a very effective way to manipulate the envelope of the "
              "sound, especially useful on drums.");
  Sustain.SetD(this, "Sustain", "",
               "<name>Sustain</name> controls the time response of the plugin in addition to the "
               "<reference>Speed</reference> parameters and its effect usually sounds as changing the length of the "
               "sustain. While the amp, convolution and compressor usually lower the dynamics eventually making the "
               "signal envelope longer, the processor is designed to restore the original dynamics, but using this "
               "sustain parameter you can actually make the envelope longer intentionally. That's very useful for "
               "phattening drums for example.");
  PsychoAcousticPrefiltering.SetB(this, "Psycho-acoustic prefiltering", "PsychoAcousticPrefiltering",
                                  Doc("D_PsychoAcousticPrefiltering"), 0, SwitchButtonType, 0);

  Amp.SetG(this, "Amp", "EnableAmp",
           "<name>Amp panel</name> controls the integrated vintage amp simulator. The effect order is amp -> "
           "convolution -> compressor.",
           1, 1);
  Colour(Amp, 127, 0, 0);
  AmpType.SetE(this, "Type", "AmpType",
               "<name>Type</name> defines the sound character, which basically controls the amount and dirtiness of "
               "the distortion.",
               MAudioAmp::Type::Vintage1);
  AmpDrive.SetD(this, "Drive", "AmpDrive", "<name>Drive</name> controls the input gain resulting in the amount of "
                                           "distortion.");
  AmpCharacter.SetD(this, "Character", "AmpCharacter",
                    "<name>Character</name> controls the distribution of higher harmonics, hence, again, sound "
                    "character.");

  Compressor.SetG(this, "Compressor", "EnableComp",
                  "<name>Compressor panel</name> controls the integrated compressor. The effect order is amp -> "
                  "convolution -> compressor.",
                  2, 1);
  Colour(Compressor, 127, 93, 0);
  CompDryWet.SetD(this, "Dry/Wet", "CompDryWet", Doc("Comp_DryWet"));
  CompGainOut.SetD(this, "Gain Out", "CompGainOut",
                   "<name>Output gain</name> defines the power modification applied to the output signal. Since the "
                   "compressor output is followed by the main dynamics processing, this can have a big impact on the "
                   "output.");
  CompThreshold.SetD(this, "Threshold", "CompThreshold", Doc("D_Threshold"));
  CompRatio.SetD(this, "Ratio", "CompRatio", Doc("D_Ratio"));
  CompAttack.SetD(this, "Attack", "CompAttack", Doc("D_Attack"));
  // The only compressor control with an edit handler: changing the attack also triggers the base's
  // latency notice. The cast is needed because the handler is a member of the base class.
  CompAttack.OnEditedDeferred.Add(static_cast<MAudioPlugin*>(this), &MAudioPlugin::OnNotifyLatencyChangeContinuous);
  CompRelease.SetD(this, "Release", "CompRelease", Doc("D_Release"));
  CompMeasureInput.SetB(this, "Measure input", "CompMeasureInput",
                        "<name>Measure input</name> switch makes the compressor measure the level of the original "
                        "unprocessed input. That may be handy if you use heavy distortion in amp for example, so that "
                        "the compressor input already doesn't have much dynamics.",
                        0, MParameterButtonType::Default, 0);

  // The convolution belongs to the module and not to a voice: there is one holder and one set of
  // filter states. Running several voices through them would mix their histories, so an instrument
  // goes without.
  if (!voices)
  {
    Convolution.SetG(this, "Convolution", "EnableConvolution",
                     "<name>Convolution panel</name> controls the integrated convolution reverb. The effect order is "
                     "amp -> convolution -> compressor.",
                     1, 1);
    Colour(Convolution, 114, 127, 0);
    ConvolutionDryWet.SetD(this, "Dry/Wet", "ConvolutionDryWet", dryWetHelp);
    ConvolutionWidth.SetD(this, "Widening", "ConvolutionWidth", Doc("P_Widening"));
    // Widening has its origin at one third of the knob's travel, unlike Attack and Sustain, whose
    // origin is in the middle.
    ConvolutionWidth.Value.SetOriginRatio(1.0 / 3.0);
    HighPass.SetD(this, "High-pass", "HP",
                  "<name>High-pass</name> defines the high-pass filter cut-off frequency which may be used to remove "
                  "part of the convolution spectrum.");
    LowPass.SetD(this, "Low-pass", "LP",
                 "<name>Low-pass</name> defines the low-pass filter cut-off frequency which may be used to remove part "
                 "of the convolution spectrum.");
    // The default file name in the next call is relative, and this folder is the base it is given.
    // UpdateSnapshot later asks for the full path.
    File.SetBaseFolder(MModule::GetDataPath_User(MStringT<60>("Impulse Responses"), 1));
    File.SetT(this, "File", "ConvolutionFile",
              "<name>File</name> lets you choose an impulse response file to process. The Factory library installed "
              "with the plugin comes with lots of IRs from plates to rooms, halls, box simulations etc. Plates are "
              "often a good choice to start with.",
              MStringT<60>("Plate/Medium 01.flac"), MParameterText::FileKind, &MFileFilter::Audio);
    // File and Resampling share one handler, since a change of either makes the loaded response
    // out of date.
    File.OnEditedDeferred.Add(this, &MBrovanePlugin::OnSampleChange);
    Resampling.SetB(this, "Resampling", "ConvolutionResampling",
                    "<name>Resampling</name> activates automatic resampling to current sampling rate. It is disabled "
                    "by default for sake of backwards compatibility.",
                    0, SwitchButtonType, 0);
    Resampling.OnEditedDeferred.Add(this, &MBrovanePlugin::OnSampleChange);
  }

  // The any-change set: the follower and compressor settings; every other value is read per block.
  SetAnyChangeNotifyToAll(0);
  // Each parameter that AnyChangeNotify reads is in this list. One that is read there but missing
  // here would be edited without the followers or the compressor taking up the new value.
  for (MParameter* p : {static_cast<MParameter*>(&Speed), static_cast<MParameter*>(&Attack),
                        static_cast<MParameter*>(&Sustain), static_cast<MParameter*>(&CompDryWet),
                        static_cast<MParameter*>(&CompGainOut), static_cast<MParameter*>(&CompThreshold),
                        static_cast<MParameter*>(&CompRatio), static_cast<MParameter*>(&CompAttack),
                        static_cast<MParameter*>(&CompRelease), static_cast<MParameter*>(&CompMeasureInput),
                        static_cast<MParameter*>(&Resampling)})
    p->SetFlag(MParameter::MarkOwnerChanged, true);

  Drive.SetFlag(ParameterFlag80, false);
  GainOut.SetFlag(ParameterFlag80, false);
  GainOut.SetFlag(ParameterFlag2000, true);
  CompGainOut.SetFlag(ParameterFlag80, false);
  // The continuous parameters' option bit 0.
  Drive.Options |= 1;
  GainOut.Options |= 1;
  Range.Options |= 1;
  Speed.Options |= 1;
  Attack.Options |= 1;
  Sustain.Options |= 1;
  CompAttack.Options |= 1;
  CompRelease.Options |= 1;
  CompThreshold.Options |= 1;
  CompRatio.Options |= 1;
  DryWet.SetFlag(ParameterFlag2000, true);
  Dynamics.SetFlag(ParameterFlag2000, true);
  for (MParameter* p : {static_cast<MParameter*>(&AmpDrive), static_cast<MParameter*>(&AmpCharacter),
                        static_cast<MParameter*>(&CompThreshold), static_cast<MParameter*>(&CompRatio)})
    p->SetFlag(FineInterpolation, true);
  Resampling.SetFlag(MParameter::HostVisible, false);
  Mode.Options |= 2;
  AmpType.Options |= 2;
  AmpType.SetFlag(MParameter::EditorEnabled, false);
  // Origin 0 suits the controls that grow from the bottom of their range. Attack and Sustain run
  // from -1 to 1, so their neutral 0 lies at ratio 0.5.
  Range.Value.SetOriginRatio(0.0);
  CompGainOut.Value.SetOriginRatio(0.0);
  CompRatio.Value.SetOriginRatio(0.0);
  Attack.Value.SetOriginRatio(0.5);
  Sustain.Value.SetOriginRatio(0.5);
  // Gives the first snapshot its default file, so a response can be generated before the user has
  // edited anything.
  UpdateSnapshot();
}

// The pre-filter keeps settings of its own beyond the registered parameters. They go into a
// sub-item after the base's data, and the sub-item's name is part of the stored format.
void MBrovanePlugin::Store(MXmlStore& store)
{
  MAudioPlugin::Store(store);
  MXmlStore sub(store, *store.GetItem().GetSubItem(MStringT<60>("Preprocessor")));
  Prefilter.Store(sub, 0);
}

// Publishes the wanted file for GenerateIR. The values are gathered before the lock is taken, so
// the lock is held only for the copy and a reader waits as briefly as possible.
void MBrovanePlugin::UpdateSnapshot()
{
  MSnapshot s;
  s.Path = File.GetTFullPath();
  s.Resampling = Resampling.GetState() ? 1 : 0;
  std::lock_guard<std::mutex> guard(m_snapshotLock);
  m_snapshot = s;
}

// Returns a copy made under the same lock, so path and resampling always come from one update and
// stay valid after the lock is released.
MBrovanePlugin::MSnapshot MBrovanePlugin::TakeSnapshot() const
{
  std::lock_guard<std::mutex> guard(m_snapshotLock);
  return m_snapshot;
}

// The snapshot has to be refreshed before the request. In the other order GenerateIR could still
// see the old path, find it already loaded and keep the old response.
void MBrovanePlugin::OnSampleChange(MOnNotifyParams&)
{
  UpdateSnapshot();
  Holder.RequestRegenerate();
}

// Prepares everything that depends on the sample rate, block size or channel count. The block path
// relies on the memory reserved here, so a new buffer belongs here and not in ProcessBrovane.
void MBrovanePlugin::SetupBasicPlugin()
{
  // Voices go first, because their lists and scratch were sized for the previous settings.
  DestroyVoices();
  int const channels = std::max(1, ProcessedChannels());
  // The same bound as in MVoice::Setup; AnyChangeNotify and CreateVoice use it to reserve the
  // compressor states.
  m_scratchSamples = std::max({int(HostMaxBlockSize) * std::max(1, int(OversamplingFactor)), int(MaxBlockSize), 64});
  AmpModel.Initialize(SampleRate);
  // The record of applied amp settings is reset along with the model, so values applied before the
  // initialisation are no longer taken as current.
  m_ampApplied = MAmpSettings{};
  MAudioAmp::ReserveScratch(m_scratchSamples, false);
  if (!HasStructureFlag(Instrument))
  {
    // The snapshot comes before the holder's initialisation, so a response generated from here on
    // finds the current path.
    UpdateSnapshot();
    Holder.Module = this;
    Holder.Initialize(channels, SampleRate, 1);
  }
  CompressorProcessor.Reset(SampleRate);
  // The compressor's curve has at most 5 points (origin, floor, threshold, range end, top); 8 leaves room.
  MDynamicsProcessor::ReserveShape(CompressorSettings.Shape, m_compressorShapeSpare, CompressorShapePoints);
  CompressorProcessor.shapeParams.processing.Reserve(CompressorShapePoints);
  Prefilter.Reset(SampleRate);
  // One filter history per channel for the whole module. The loops that use these lists also stop
  // at their size.
  HighPassStates.assign(std::size_t(channels), MFilterState{});
  LowPassStates.assign(std::size_t(channels), MFilterState{});
  // Comes last because the voice resets its states through the compressor and the pre-filter,
  // which were themselves reset for the new sample rate just above.
  if (!HasStructureFlag(Instrument))
    Voice.Setup(*this);
}

// Turns the parameters into settings for the two level followers and the compressor, then brings
// the module's own voice in line with them. Both followers share every option except their times;
// that difference is what Attack and Sustain act on.
void MBrovanePlugin::AnyChangeNotify()
{
  for (MDynamicsProcessorFollower::Settings* s : {&OutputFollowerSettings, &ReferenceFollowerSettings})
  {
    s->SampleRate = SampleRate;
    s->RMSLength = 0.0;
    s->PeakHold = 0.0;
    s->TrueRMS = true;
    s->TrueHold = true;
    s->ReleaseTimeMode = MDynamicsProcessorFollower::MReleaseTimeProcessor::Mode::Opto;
    s->AttackMode = MDynamicsProcessorFollower::MAttackReleaseProcessor::Mode::Fast;
    s->ReleaseMode = MDynamicsProcessorFollower::MAttackReleaseProcessor::Mode::Fast;
  }
  double const speed = Speed.GetProcessingValue();
  // The processed signal is followed at plain Speed, so shaping only the reference below changes
  // the ratio between the two levels.
  OutputFollowerSettings.Attack = OutputFollowerSettings.Release = speed;
  // The factor is 10 to the power of -Attack. With Speed at 40 ms, +1 gives 4 ms and -1 gives 400
  // ms. A faster reference rises ahead of the processed level, so the matching gain is higher
  // during a transient.
  ReferenceFollowerSettings.Attack = speed * std::exp(-2.302585092994046 * Attack.GetProcessingValue());
  // The factor is 20 to the power of Sustain. From 40 ms, +1 gives 800 ms and -1 gives 2 ms. A
  // reference that falls more slowly keeps the matching gain up while the processed signal decays.
  ReferenceFollowerSettings.Release = speed * std::exp2(4.321928094887363 * Sustain.GetProcessingValue());
  OutputFollower.Initialize(OutputFollowerSettings);
  ReferenceFollower.Initialize(ReferenceFollowerSettings);

  // One Settings reused: its curve is rebuilt over the points made at set-up, so nothing is allocated or freed here.
  MDynamicsProcessor::Settings& settings = CompressorSettings;
  settings.ResetForReuse();
  double const threshold = CompThreshold.GetProcessingValue();
  settings.SampleRate = SampleRate;
  settings.Attack = CompAttack.GetProcessingValue();
  settings.Release = CompRelease.GetProcessingValue();
  // The knob holds an amplitude and the settings take its square: the default 0.1 becomes 0.01.
  // The curve's item below uses the same square, and the two must agree.
  settings.Threshold = threshold * threshold;
  settings.ReleaseTimeMode = MDynamicsProcessorFollower::MReleaseTimeProcessor::Mode::Manual;
  settings.AttackMode = MDynamicsProcessorFollower::MAttackReleaseProcessor::Mode::Fast;
  settings.ReleaseMode = MDynamicsProcessorFollower::MAttackReleaseProcessor::Mode::Fast;
  settings.Amount = CompDryWet.GetProcessingValue();
  // From decibels to an amplitude factor; the default of 12 dB gives about 3.98.
  settings.OutputGain = std::exp(DecibelToExponent * CompGainOut.GetProcessingValue());
  settings.ShapeMode = MDynamicsProcessor::ShapeMode::Logarithmic;
  double const ratio = CompRatio.GetProcessingValue();
  CompressorItem = MDynamicsProcessor::ItemSettings{};
  CompressorItem.threshold = threshold * threshold;
  // The top of the knob stands for an unlimited ratio: 20, which is also the default, is replaced
  // by a number close to the largest double. 19.9 is still used as it is. The small tolerance
  // absorbs rounding in the stored value.
  CompressorItem.ratio = std::fabs(ratio - 20.0) < 1e-10 ? 1.7e308 : ratio;
  CompressorItem.smoothing = 0.0;
  CompressorItem.range = 96.0;
  CompressorItem.above = true;
  // Runs after the item is complete, as it builds the curve from it, and before Initialize, which
  // takes the settings with the finished curve. The spare storage was reserved at set-up.
  MDynamicsProcessor::RebuildShape(&CompressorItem, 1, nullptr, settings.Shape, m_compressorShapeSpare, 20.0, false);
  settings.GainFactor = 1.0;
  CompressorProcessor.useFollower = true;
  // Both switches follow Measure input, and ProcessBrovane picks the detector signal by the same
  // button, so the three have to be changed together.
  CompressorProcessor.sideChainInput = CompMeasureInput.GetState() != 0;
  CompressorProcessor.sideChainActive = CompMeasureInput.GetState() != 0;
  CompressorProcessor.Initialize(settings);

  // The module's own voice must take up the new settings as well. The voices of an instrument get
  // the same three calls in CreateVoice.
  if (!HasStructureFlag(Instrument))
  {
    OutputFollower.InitializeState(Voice.OutputFollower);
    ReferenceFollower.InitializeState(Voice.ReferenceFollower);
    for (auto& state : Voice.Compressor)
    {
      CompressorProcessor.InitializeState(*state);
      CompressorProcessor.Reserve(*state, m_scratchSamples);
    }
  }
}

// With the compressor off there is no state to wait for. Otherwise its states decide, and the
// count is held to the pointers that exist, which is 0 for a voice that was never set up.
bool MBrovanePlugin::IsFinishedReady()
{
  if (!Compressor.GetState())
    return true;
  int const channels = std::min(ProcessedChannels(), int(Voice.CompressorPointers.size()));
  return CompressorProcessor.IsFinished(channels, Voice.CompressorPointers.data());
}

// Called without memory it only tells the size to provide. With memory it constructs the record in
// place, and the lists stay empty until CreateVoice.
int MBrovanePlugin::AllocateVoice(MVoiceData* memory)
{
  if (memory)
    new (static_cast<void*>(memory)) MVoice();
  return int(sizeof(MVoice));
}

// Sizes the voice first and only then initialises its follower and compressor states, because
// Setup creates the compressor states the loop visits. A null record is accepted and also returns
// true.
bool MBrovanePlugin::CreateVoice(MVoiceInfo const&, MVoiceData* data)
{
  if (data)
  {
    auto& voice = static_cast<MVoice&>(*data);
    voice.Setup(*this);
    OutputFollower.InitializeState(voice.OutputFollower);
    ReferenceFollower.InitializeState(voice.ReferenceFollower);
    for (auto& state : voice.Compressor)
    {
      CompressorProcessor.InitializeState(*state);
      CompressorProcessor.Reserve(*state, m_scratchSamples);
    }
  }
  return true;
}

namespace
{
  /// The gain limits of a range in dB, as floats.
  struct MGainLimits
  {
    // The two limits are reciprocal: a range of 40 dB gives 0.01 and 100. A range of 0 makes both
    // 1, which pins every gain to 1.
    float floorGain;
    float ceilingGain;
    explicit MGainLimits(double rangeDB)
        : floorGain(float(std::exp(-DecibelToExponent * rangeDB))),
          ceilingGain(float(std::exp(DecibelToExponent * rangeDB)))
    {
    }
    // Takes limits worked out earlier, so a block with an unchanged range needs no exponentials.
    MGainLimits(float floor, float ceiling) : floorGain(floor), ceilingGain(ceiling) {}
  };

  // std::max, std::min and std::clamp on values: the same comparisons and results (NaN and signed zeros included),
  // without the references that keep the compiler from vectorising the gain loop.
  inline float MaxOf(float a, float b) noexcept { return a < b ? b : a; }
  inline float MinOf(float a, float b) noexcept { return b < a ? b : a; }
  // A NaN fails both comparisons and is returned as it is, not replaced by a limit.
  inline float ClampOf(float v, float lo, float hi) noexcept { return v < lo ? lo : hi < v ? hi : v; }

  /// A gain held to the limits and scaled by the dynamics amount.
  inline float Limited(float g, MGainLimits const& limits, float d) noexcept
  {
    // The clamp comes before the blend, so Range bounds the full gain and Dynamics then moves it
    // towards 1. A gain of 0.1 at d = 0.5 gives 0.1 * 0.5 + 0.5 = 0.55; at d = 0 the result is 1
    // whatever the levels are.
    g = ClampOf(g, limits.floorGain, limits.ceilingGain);
    return g * d + (1.0f - d);
  }

  // The gain of one sample from the reference level r and the processed level p. This is the plain
  // form of the rule; MatchingGains must give the same values for the same mode.
  inline float Matching(int mode, float r, float p, MGainLimits const& limits, float d) noexcept
  {
    float const floorGain = limits.floorGain;
    // Raising both levels to the floor prevents a division by zero. When both are silent the
    // quotient is floor/floor = 1, so silence is neither boosted nor cut.
    r = MaxOf(r, MBrovanePlugin::LevelFloor);
    p = MaxOf(p, MBrovanePlugin::LevelFloor);
    float g = 1.0f;
    switch (mode)
    {
    case MBrovanePlugin::MBrovaneMode::Matching:
      // With r = 0.5 and p = 0.25 the gain is 2, which lifts the processed signal back to the
      // reference. The mode below would cap this at 1.
      g = r / p;
      break;
    case MBrovanePlugin::MBrovaneMode::MatchingNoBoost:
      g = MinOf(r / p, 1.0f);
      break;
    default:
      // Ducking looks only at the reference, and the range sets its threshold. At 40 dB floorGain
      // is 0.01: r = 0.005 gives 1 (no ducking), r = 0.1 gives 0.1, and r = 1 gives 0.01, the
      // lowest gain possible.
      g = MaxOf(MinOf(floorGain / r, 1.0f), floorGain);
      break;
    }
    return Limited(g, limits, d);
  }

  /// The gains of a block in place of the reference levels `r`, from the processed levels `p` (separate arrays);
  /// with `left` and `right` given, each gain also scales those two channels in the same pass (the gains' last
  /// pass reads nothing they write).
  template<int Mode>
  void MatchingGains(float* __restrict r, float const* __restrict p, int n, MGainLimits const limits, float const d,
                     float* __restrict left = nullptr, float* __restrict right = nullptr) noexcept
  {
    // Carries out the final pass for whichever gain rule is passed in. The channels are scaled
    // only when both pointers are given, so a single one is ignored.
    auto const last = [&](auto gain)
    {
      if (left && right)
        for (int i = 0; i < n; ++i)
        {
          // The gain is read before r[i] is overwritten, since the rule takes its level or
          // quotient from that same element. The restrict qualifiers promise that neither channel
          // overlaps the other or the level arrays, so callers must not pass two channels that
          // share a buffer.
          float const g = gain(i);
          r[i] = g;
          left[i] *= g;
          right[i] *= g;
        }
      else
        for (int i = 0; i < n; ++i)
          r[i] = gain(i);
    };
    if constexpr (Mode == MBrovanePlugin::MBrovaneMode::MatchingNoBoost)
    {
      // The quotients first: in one loop GCC moves the division behind a branch (it may trap) and the loop stays
      // scalar. The same operations on the same values.
      for (int i = 0; i < n; ++i)
        r[i] = MaxOf(r[i], MBrovanePlugin::LevelFloor) / MaxOf(p[i], MBrovanePlugin::LevelFloor);
      // By now r holds quotients and no longer levels. With a range of 40 dB a quotient of 3
      // becomes 1, and 0.001 is raised to 0.01.
      last([&](int i) { return Limited(MinOf(r[i], 1.0f), limits, d); });
    }
    else
      last([&](int i) { return Matching(Mode, r[i], p[i], limits, d); });
  }

  // Any mode other than the first two runs as ducking, which agrees with the default case in
  // Matching.
  void MatchingGainsOf(int mode, float* r, float const* p, int n, MGainLimits const& limits, float d,
                       float* left = nullptr, float* right = nullptr) noexcept
  {
    // The mode chosen once per block, so that each loop is free of branches.
    if (mode == MBrovanePlugin::MBrovaneMode::Matching)
      MatchingGains<MBrovanePlugin::MBrovaneMode::Matching>(r, p, n, limits, d, left, right);
    else if (mode == MBrovanePlugin::MBrovaneMode::MatchingNoBoost)
      MatchingGains<MBrovanePlugin::MBrovaneMode::MatchingNoBoost>(r, p, n, limits, d, left, right);
    else
      MatchingGains<MBrovanePlugin::MBrovaneMode::Ducking>(r, p, n, limits, d, left, right);
  }
} // namespace

// The rule for a single pair of levels. It derives the limits anew at each call, which costs two
// exponentials, so a block should go through MatchingGains.
float MBrovanePlugin::MatchingGain(int mode, float r, float p, double rangeDB, double dynamics) noexcept
{
  return Matching(mode, r, p, MGainLimits(rangeDB), float(dynamics));
}

// The reference array is both input and output: it enters with levels and leaves with gains. An
// out-of-range mode is pulled to the nearest valid one, and left and right take effect only as a
// pair.
void MBrovanePlugin::MatchingGains(int mode, float* reference, float const* processed, int samples, double rangeDB,
                                   double dynamics, float* left, float* right) noexcept
{
  MatchingGainsOf(std::clamp(mode, 0, MBrovaneMode::Count - 1), reference, processed, samples, MGainLimits(rangeDB),
                  float(dynamics), left, right);
}

// Squares each channel, averages the squares over the channels and runs the follower over the
// result in place. Stereo samples of 0.6 and 0.8 give (0.36 + 0.64) / 2 = 0.5. One level serves
// all channels, so the gain made from it leaves the stereo image alone. It needs at least one
// channel, which ProcessBrovane ensures.
void MBrovanePlugin::MeasureLevel(float** source, std::vector<MDynamicsProcessorPreprocessor::State>& states,
                                  MDynamicsProcessorFollower& follower,
                                  MDynamicsProcessorFollower::State& followerState, float* level, float* scratch,
                                  int samples, int channels)
{
  // With no stage enabled the pre-filter copies its input: the squares are then read from the source itself. The
  // first channel's squares are stored (the same bits as added to zero), the average is taken in the last pass.
  bool const copies = !Prefilter.IsEnabled();
  float const average = 1.0f / float(channels);
  for (int c = 0; c < channels; ++c)
  {
    float const* x = source[c];
    if (!copies)
    {
      // One scratch array serves every channel in turn, so its squares must be added to the level
      // before the next channel overwrites it.
      Prefilter.ProcessSamples(states[std::size_t(c)], source[c], scratch, samples, 1);
      x = scratch;
    }
    bool const last = c == channels - 1;
    if (c == 0 && last)
      for (int i = 0; i < samples; ++i)
        level[i] = (x[i] * x[i]) * average;
    else if (c == 0 && copies && channels == 2)
    {
      // Both channels in one loop: the same products, sum and scaling as the two loops below.
      float const* y = source[1];
      for (int i = 0; i < samples; ++i)
        level[i] = (x[i] * x[i] + y[i] * y[i]) * average;
      // The second channel is already summed and averaged; another pass of the outer loop would
      // count it twice.
      break;
    }
    else if (c == 0)
      for (int i = 0; i < samples; ++i)
        level[i] = x[i] * x[i];
    else if (last)
      for (int i = 0; i < samples; ++i)
        level[i] = (level[i] + x[i] * x[i]) * average;
    else
      for (int i = 0; i < samples; ++i)
        level[i] += x[i] * x[i];
  }
  // Not floored here: Matching floors both levels as it reads them.
  follower.ProcessFollower(followerState, level, samples);
}

// The core of a block. On entry out holds the input after Drive, while in is the untouched input
// with the side-chain behind it. The reference is measured first, the effects then work on out,
// the result is measured again, and the gains from both levels are applied to out.
void MBrovanePlugin::ProcessBrovane(MVoice& voice, float** in, float** out, int samples)
{
  // Bounded by the voice's own lists. A voice without set-up has none, and the block then leaves
  // with out unchanged.
  int const channels = std::min(ProcessedChannels(), int(voice.Amp.size()));
  if (channels <= 0 || samples <= 0)
    return;
  double const rangeDB = Range.GetProcessingValue();
  double const dynamics = Dynamics.GetProcessingValue();
  // Set before either measurement, so both signals pass the same pre-filter and their levels stay
  // comparable.
  Prefilter.DynamicsPsychoAcousticPrefiltering = PsychoAcousticPrefiltering.GetState() != 0;
  bool const sideChain = SideChain.GetState() != 0;
  CurrentInputBuses = sideChain ? 2 : 1;

  // Block scratch: reference level, processed level, a pre-filter output, then a dry copy per channel; from the
  // voice's own storage when it covers the block, else from the pools.
  std::size_t const scratchCount = std::size_t(samples) * std::size_t(3 + channels);
  // Declared at function level so that pooled memory, when needed, outlives every pointer taken
  // from it below.
  std::optional<MTemp> pooled;
  float* next = voice.Scratch.data();
  if (scratchCount > voice.Scratch.size())
    next = pooled.emplace(int(sizeof(float)) * samples * (3 + channels) + 256).Take<float>(int(scratchCount));
  // Hands out consecutive stretches of one block length. The calls below number 3 + channels,
  // exactly what scratchCount allows for.
  auto const take = [&next, samples] { return std::exchange(next, next + samples); };
  float* reference = take();
  float* processed = take();
  float* scratch = take();
  float* dry[MaxChannels];
  for (int c = 0; c < channels; ++c)
    dry[c] = take();

  // The reference: the side-chain (a missing one reads as the main input), else the driven input.
  int const stride = std::max(1, int(ChannelsPerBus));
  // This must be measured before the amp runs, because the amp and the later effects replace the
  // contents of out.
  float** source = out;
  // Side-chain pointers follow those of the main bus: with a stride of 2 they are in[2] and in[3].
  // Both choices in this branch read from in and are therefore taken before the Drive gain.
  if (sideChain)
    source = in && in[stride] ? in + stride : in;
  MeasureLevel(source ? source : out, voice.ReferencePrefilter, ReferenceFollower, voice.ReferenceFollower,
               reference, scratch, samples, channels);

  // With the convolution on, the amp writes the convolution's dry copy directly: for one or two distinct channels
  // that the convolution writes every sample of (each channel has an engine, which passes its input through
  // without a response). Otherwise in place and copied, as channels sharing a buffer have always been.
  bool const convolution = !HasStructureFlag(Instrument) && Convolution.GetState();
  bool const amp = Amp.GetState() != 0;
  bool const direct = amp && convolution && (channels == 1 || (channels == 2 && out[0] != out[1])) &&
                      Holder.GetChannelCount() >= channels &&
                      Holder.GetCurrentProcessor().GetChannelCount() >= channels;
  // When the amp writes to the dry buffers, out still holds the signal from before the amp until
  // the convolution fills it. That is why the direct route requires a convolution that writes
  // every sample.
  float** ampOut = direct ? dry : out;
  if (amp)
  {
    // A negative list index falls back to the first amp type.
    MAmpSettings const wanted{std::max(0, AmpType.Value.GetIndex()), AmpDrive.GetProcessingValue(),
                              AmpCharacter.GetProcessingValue()};
    // Derived again only when a value differs from the one it was derived from.
    if (!(wanted.Type == m_ampApplied.Type && wanted.Drive == m_ampApplied.Drive &&
          wanted.Character == m_ampApplied.Character))
    {
      // The model is shared by all voices and only the state passed to the process calls is per
      // voice, so one comparison covers them all.
      AmpModel.SetParameters(MAudioAmp::Type::Enum(wanted.Type), wanted.Drive, wanted.Character, 0);
      m_ampApplied = wanted;
    }
    int c = 0;
    if (channels == 2 && out[0] != out[1])
    {
      // Two separate channels are processed together, and c = 2 then leaves nothing for the loop
      // below. Other layouts go through that loop one channel at a time.
      AmpModel.ProcessSamplesPair(voice.Amp[0], voice.Amp[1], out[0], out[1], ampOut[0], ampOut[1], samples);
      c = 2;
    }
    for (; c < channels; ++c)
      AmpModel.ProcessSamples(voice.Amp[std::size_t(c)], out[c], ampOut[c], samples);
  }

  if (convolution)
  {
    // The dry copy is taken after the amp, so the convolution's own mix blends with the amplified
    // signal and not with the plug-in's input.
    if (!direct)
      for (int c = 0; c < channels; ++c)
        std::memcpy(dry[c], out[c], sizeof(float) * std::size_t(samples));
    Holder.ProcessSamples(dry, out, samples);
    // From here to the mix below only the wet signal is changed; widening and both filters leave
    // the dry copy as it was.
    ProcessWidening(ConvolutionWidth, out, samples, false);
    double const highPass = HighPass.GetProcessingValue();
    double const lowPass = LowPass.GetProcessingValue();
    // Keeps the corners just under half the sample rate: 23952 Hz at 48 kHz. A corner above this
    // skips its filter instead of being moved down.
    double const limit = 0.499 * SampleRate;
    // The designs are made again only when the corner or the sample rate differs from the one they were made for.
    if (highPass >= 21.0 && highPass <= limit)
    {
      // Frequency and rate are recorded together with the design. A design kept across a change of
      // sample rate would have its corner in the wrong place.
      if (!(m_highPass.Frequency == highPass && m_highPass.Rate == SampleRate))
      {
        m_highPass.Filter.Initialize(MFilterType::HighPass, 0.0, highPass, SampleRate, Root2Half);
        m_highPass.Frequency = highPass;
        m_highPass.Rate = SampleRate;
      }
      for (int c = 0; c < channels && c < int(HighPassStates.size()); ++c)
        MFilterMultiProcessSamplesPtr(&m_highPass.Filter, &HighPassStates[std::size_t(c)], 1, out[c], out[c],
                                      samples, 0);
    }
    // The two ends of the knobs mean off: High-pass does nothing below 21 Hz, and Low-pass does
    // nothing above 19999 Hz, which includes its default of 20000.
    if (lowPass <= 19999.0 && lowPass <= limit)
    {
      if (!(m_lowPass.Frequency == lowPass && m_lowPass.Rate == SampleRate))
      {
        m_lowPass.Filter.Initialize(MFilterType::LowPass, 0.0, lowPass, SampleRate, Root2Half);
        m_lowPass.Frequency = lowPass;
        m_lowPass.Rate = SampleRate;
      }
      for (int c = 0; c < channels && c < int(LowPassStates.size()); ++c)
        MFilterMultiProcessSamplesPtr(&m_lowPass.Filter, &LowPassStates[std::size_t(c)], 1, out[c], out[c],
                                      samples, 0);
    }
    ProcessDryWet(ConvolutionDryWet, dry, out, samples, true);
  }

  if (Compressor.GetState())
  {
    // With Measure input on, the compressor reacts to the input before Drive, amp and convolution.
    // Without an input it falls back to the signal it compresses.
    float** detector = CompMeasureInput.GetState() && in ? in : out;
    CompressorProcessor.ProcessChannels(out, out, detector, samples, channels, voice.CompressorPointers.data(),
                                        false);
  }

  // Measured after all effects, with a follower and filter histories separate from those of the
  // reference.
  MeasureLevel(out, voice.ProcessedPrefilter, OutputFollower, voice.OutputFollower, processed, scratch, samples,
               channels);
  // An invalid list index is clamped: -1 becomes the first mode.
  int const mode = std::clamp(Mode.Value.GetIndex(), 0, MBrovaneMode::Count - 1);
  // The limits' exponentials only when "Range" differs from the value they were made from.
  if (!(rangeDB == m_limitsRangeDB))
  {
    // The two limits and the range they came from are stored together, so the test above stays
    // true to what is cached.
    MGainLimits const made(rangeDB);
    m_limitsFloor = made.floorGain;
    m_limitsCeiling = made.ceilingGain;
    m_limitsRangeDB = rangeDB;
  }
  MGainLimits const limits(m_limitsFloor, m_limitsCeiling);
  float const d = float(dynamics);
  // A stereo pair takes its gains in the pass that forms them.
  bool const pair = channels == 2 && out[0] != out[1];
  // After this call reference holds the gains and no longer levels; the loop below and the gain
  // report rely on that.
  MatchingGainsOf(mode, reference, processed, samples, limits, d, pair ? out[0] : nullptr, pair ? out[1] : nullptr);
  for (int c = pair ? 2 : 0; c < channels; ++c)
    for (int i = 0; i < samples; ++i)
      out[c][i] *= reference[i];

  if (HasStructureFlag(ReportsGainReduction))
  {
    float* gains[MaxChannels];
    // All channels share one gain, so every entry points to the same array and the report shows
    // equal reduction on each.
    for (int c = 0; c < channels; ++c)
      gains[c] = reference;
    ProcessGainReport(this, gains, samples, channels);
  }
}

// The path with the module's own voice. Without an input the output is silenced and no state moves
// on.
void MBrovanePlugin::ProcessBasicPlugin(float** in, float** out, int samples)
{
  if (!out || samples <= 0)
    return;
  if (!in)
  {
    ZeroDestination(out, samples);
    return;
  }
  // Drive writes its result to out and leaves in as it was. The final mix needs in as the dry
  // signal, so Dry/Wet at 0% returns the input without Drive or Gain Out.
  ProcessGain(Drive, in, out, samples, 1.0, false);
  ProcessBrovane(Voice, in, out, samples);
  ProcessGain(GainOut, out, samples, 1.0);
  ProcessDryWet(DryWet, in, out, samples, false);
}

// After the base's own preparation, refreshes the three values that ProcessVoice applies per
// voice. A parameter without modulation needs no update.
void MBrovanePlugin::ProcessVoicesBefore(int samples)
{
  MAudioPlugin::ProcessVoicesBefore(samples);
  if (Drive.GetModulation())
    Drive.UpdateVoicedBlock();
  if (GainOut.GetModulation())
    GainOut.UpdateVoicedBlock();
  if (DryWet.GetModulation())
    DryWet.UpdateVoicedBlock();
}

// The same chain as ProcessBasicPlugin with the gains and the mix taken per voice. The order of
// the four steps must match there and here, or a voice would sound different from the plain
// effect.
int MBrovanePlugin::ProcessVoice(MVoiceInfo const& voice, MVoiceData* data, float** in, float** out, int samples, char)
{
  if (!out || samples <= 0)
    return 0;
  if (!in)
  {
    ZeroDestination(out, samples);
    return 0;
  }
  int const channels = ProcessedChannels();
  // A null record plays through the module's own voice. SetupBasicPlugin leaves that one without
  // lists in an instrument, so ProcessBrovane would return at once there.
  MVoice& state = data ? static_cast<MVoice&>(*data) : Voice;
  ProcessVoiceGain(voice, Drive, in, out, samples, 1.0f, channels);
  ProcessBrovane(state, in, out, samples);
  ProcessVoiceGain(voice, GainOut, out, out, samples, 1.0f, channels);
  ProcessVoiceDryWet(voice, DryWet, in, out, samples, false);
  return 0;
}

MBrovanePluginBasic::~MBrovanePluginBasic() = default;

MAudioPlugin& MBrovanePluginBasicInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MBrovanePluginBasic>(params, true);
}
