#pragma once

// The ratio module, which blends its main input (after volume, panorama and input gain) with its side-chain along
// one of the blender's curves, and its multiband twin, which splits both inputs into bands and blends each band with
// a ratio module of its own (modules/multiband/MAudioPluginMB.h).
//
// Threads: construction and feature set-up on the main thread; the block and voice paths on the audio thread
// (no allocation once set up: the scratch of long blocks is reserved at set-up).

#include "modules/MModuleCreation.h"
#include "modules/multiband/MAudioPluginMB.h"
#include "modules/ratio/MRatioBlender.h"
#include "plugin/MAudioPlugin.h"

#include <cstdint>
#include <limits>

class MRatioPlugin : public MAudioPlugin
{
public:
  /// Two input buses (main, side-chain), one output; ID "MRatio", group "Tools". [main thread; allocates]
  explicit MRatioPlugin(MPluginCreateParams const& params);
  ~MRatioPlugin() override;

  /// The mode's curve is shown by the editor: a change asks for a repaint only.
  void AnyChangeNotify() override;
  /// Main input × volume with panorama, × gain; then, unless the side-chain shares the main bus's buffers, the blend
  /// with the side-chain (a moved ratio ramps over the block); without an input the outputs are cleared.
  /// [audio thread; no allocation]
  void ProcessBasicPlugin(float** in, float** out, int samples) override;
  /// No tail.
  int GetTailSamples() override { return 0; }
  /// The core's features, then the parameters in host order. [main thread; allocates]
  void InitializePluginFeatures() override;
  /// The core's change notification, then the per-block update of each parameter with a modulation processor.
  void ProcessVoicesBefore(int samples) override;
  /// The block path per voice, with each parameter's voiced value; per-sample weights while the ratio moves or is
  /// modulated within the block. Returns 0. [audio thread; no allocation]
  int ProcessVoice(MVoiceInfo const& voice, MVoiceData* data, float** in, float** out, int samples, char flag) override;
  /// Reserves the scratch of blocks longer than the stack serves. [set-up; allocates]
  void SetupBasicPlugin() override;

  /// Blocks up to this length take their weights from the stack, longer ones from the scratch pools.
  static constexpr int StackSamples = 1024;

  MParameterDoubleT<MValuePercents, double> Ratio;
  MParameterGainT<MValueGainCO> Gain;
  MParameterVolumeSqrT<MValueVolumeSqr> Volume;
  MPanParameter Panorama;
  MParameterStringList Mode;
  MRatioBlender Blender;

private:
  /// The ratio needs per-sample weights in the voices of this block (set by ProcessVoicesBefore).
  bool m_voiceRatioMoves = false;
  /// Whether the side-chain bus holds signal of its own (its first channel is not the main bus's).
  bool HasSideChain(float** in) const noexcept;
  /// out[c] = out[c] × main[i] + side[c] × side weight[i] on the processed channels.
  void MixPerSample(float** in, float** out, int samples, float const* sideWeights, float const* mainWeights);
  /// out[c] = out[c] × main + side[c] × side weight on the processed channels.
  void MixConstant(float** in, float** out, int samples, float sideWeight, float mainWeight);
  int ProcessedChannels() const noexcept;
  /// With the panorama held at the centre (or one channel) and a side-chain: the main signal's volume and gain and
  /// the blend, a held block in one pass per channel. False, having changed nothing, where the general path serves.
  bool ProcessCentred(float** in, float** out, int samples);
  /// A stereo block with both side-chain channels on a kept centred plan whose snapshot still holds: the blend alone.
  /// False, having changed nothing, otherwise.
  [[gnu::always_inline]] inline bool ProcessHeldStereo(float** in, float** out, int samples);
  /// Every block the held stereo path does not take. Out of line, so that a held block's path saves no registers for
  /// it.
  [[gnu::noinline]] void ProcessGeneral(float** in, float** out, int samples);
  /// The blend of the processed main signal in `out` with the side-chain: a ramp from `current` to `target` (which
  /// becomes the processing value) or the held weights.
  [[gnu::noinline]] void BlendMainWithSideChain(float** in, float** out, int samples, double target, double current);
  /// The main signal unchanged, the ratio moving from `current` to `target`: the per-sample blend. Out of line (as the
  /// blend above), so that a held block's frame holds no weight scratch.
  [[gnu::noinline]] void BlendMovingUnscaled(float** in, float** out, int samples, double current, double target);
  /// What the centred path read: the panorama's, volume's and gain's processing and previous values, the edited and
  /// processing ratio and the mode's index.
  struct CentredSnapshot
  {
    double Values[9];
  };
  /// A held centred block's work, a function of its snapshot alone: each channel's main signal scaled by the held
  /// volume and gain where they are not unity, blended with its side-chain by the mode's weights.
  struct CentredPlan
  {
    bool Held = false;
    bool ScaleVolume = false;
    bool ScaleGain = false;
    std::uint32_t Mode = 0;
    float Volume = 1.0f;
    float Gain = 1.0f;
    float Main = 1.0f;
    float Side = 0.0f;
  };
  void BlendHeld(float** in, float** out, int samples, CentredPlan const& plan);
  CentredSnapshot ReadCentredSnapshot() const noexcept;
  /// Whether a value now differs in its bits from the kept snapshot.
  [[gnu::always_inline]] inline bool CentredSnapshotDiffers() const noexcept;
  /// NaN first: no snapshot matches before the first plan.
  CentredSnapshot m_centredSnapshot{{std::numeric_limits<double>::quiet_NaN()}};
  CentredPlan m_centredPlan;
  /// The weights of the edited ratio in the current mode, kept from the last block while both hold.
  void HeldWeights(float& side, float& main);
  std::uint32_t m_heldMode = ~0u;
  double m_heldRatio = 0.0;
  float m_heldSide = 0.0f;
  float m_heldMain = 1.0f;
  /// Without an input the processed output channels are cleared.
  void ClearOutputs(float** out, int samples);
};

/// The basic build: the same module, marked basic by its creator.
class MRatioPluginBasic final : public MRatioPlugin
{
public:
  using MRatioPlugin::MRatioPlugin;
  ~MRatioPluginBasic() override;
};

/// A new MRatioPlugin (basic build); the caller owns it.
MAudioPlugin& MRatioPluginBasicInterface(MPluginCreateParams& params);

/// The multiband ratio module: six band plug-ins of the basic ratio module, three of them active (split at 200 and
/// 2000 Hz), each blending its band of the main input with the same band of the side-chain. Everything else
/// (crossover, band parameters, processing, storage) is the multiband base's.
class MRatioMBPlugin final : public MAudioPluginMB
{
public:
  /// ID "MRatioMB", group "Tools"; six ratio bands; modulator count 4, 64 multi-parameters when not a band or
  /// sub-plug-in; two input buses (main, side-chain), one output. [main thread; allocates]
  explicit MRatioMBPlugin(MPluginCreateParams const& params);
  ~MRatioMBPlugin() override;

  static constexpr int BandPluginCount = 6;
  static constexpr int ModulatorCount = 4;
  static constexpr int FullMultiParameterCount = 64;

  MRatioPluginBasic& GetRatioBand(int i) noexcept { return static_cast<MRatioPluginBasic&>(GetBandPlugin(i)); }
};

/// A new MRatioMBPlugin (no basic build: it keeps its own modulators and multi-parameters); the caller owns it.
MAudioPlugin& MRatioMBPluginInterface(MPluginCreateParams& params);
