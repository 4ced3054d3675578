#pragma once

// The volume and panorama module: output gain, volume, separate left and right gains, a panorama with an adjustable
// pan law and a stereo widening on one stereo bus. No latency, no tail, no signal state; the gain parameters keep
// their previous processing values, so a change ramps over the block it arrives in.
//
// Threads: construction and feature set-up on the main thread; the block and voice paths on the audio thread
// (no allocation).

#include "plugin/MAudioPlugin.h"

#include <limits>

class MVolumePanoramaPlugin : public MAudioPlugin
{
public:
  /// One input bus, one output bus; ID "MSFVolumePanorama", group "Filter". [main thread; allocates]
  explicit MVolumePanoramaPlugin(MPluginCreateParams const& params);
  ~MVolumePanoramaPlugin() override;

  /// Gain, volume, the left gain, then on a stereo pair the right gain and the panorama with its law, then the
  /// widening with power compensation; without an input the outputs are cleared. [audio thread; no allocation]
  void ProcessBasicPlugin(float** in, float** out, int samples) override;
  int GetTailSamples() override { return 0; }
  /// The core's features, then the parameters in host order. [main thread; allocates]
  void InitializePluginFeatures() override;
  /// The core's change notification, then the per-block update of each parameter with a modulation processor.
  void ProcessVoicesBefore(int samples) override;
  /// Per voice: gain, volume, panorama with its law, then the left and right gains (not per voice) and the
  /// widening. Returns 0. [audio thread; no allocation]
  int ProcessVoice(MVoiceInfo const& voice, MVoiceData* data, float** in, float** out, int samples, char flag) override;

  MParameterVolumeSqrT<MValueVolumeSqr> Volume;
  MParameterGainT<MValueGainCO> Gain;
  MPanParameter Panorama;
  MPanLawParameter PanoramaLaw;
  MParameterGainT<MValueGainCO> GainLeft;
  MParameterGainT<MValueGainCO> GainRight;
  MWidthParameter Widening;

private:
  /// Without an input the processed output channels are cleared.
  void ClearOutputs(float** out, int samples);
  /// A stereo block with every level, the panorama and the widening held, on a plan the block path has checked
  /// against the snapshot: the gains folded into one factor per channel and applied with the panorama in one pass
  /// (a copy at unity), then the widening.
  [[gnu::noinline]] void ProcessHeldStereo(float** in, float** out, int samples);
  /// The kept plan's block on stereo input and output: false, having changed nothing, for a Moving plan.
  [[gnu::always_inline]] inline bool ProcessPlan(float** in, float** out, int samples);
  /// A block whose values moved since the kept snapshot: a new plan, then its block. Out of line, as below.
  [[gnu::noinline]] void ProcessPlanned(float** in, float** out, int samples);
  /// Every other block: no output or no input, a mono bus, a level, the panorama or the widening moving. Out of line,
  /// so that a held block's path saves no registers for it.
  [[gnu::noinline]] void ProcessMoving(float** in, float** out, int samples);
  /// The pan law's factor of the processing value, 1 within 1e-5 of unity; kept while the law holds.
  double LawFactor();
  double m_lawDecibels = std::numeric_limits<double>::quiet_NaN();
  double m_lawFactor = 1.0;

  /// What the held path read: processing values of Gain, Volume, Gain left, Gain right, Panorama, Widening and
  /// the law, then the previous values of the first six.
  struct HeldSnapshot
  {
    double Values[13];
  };
  enum class HeldKind : unsigned char
  {
    Moving,   ///< a level, the panorama or the widening moves: the general path
    Centre,   ///< one factor per channel (a copy at unity)
    Pan,      ///< the channel factors, then the panorama (with its law)
    PanAlone, ///< Pan with equal channel factors, the plain law and no widening: one panorama pass
  };
  /// The held block's work for one snapshot: a held plan is a function of the snapshot alone.
  struct HeldPlan
  {
    HeldKind Kind = HeldKind::Moving;
    bool Widen = false;
    float Factors[2] = {1.0f, 1.0f};
    float Pan = 0.0f;
    float Law = 1.0f;
  };
  HeldSnapshot ReadSnapshot() const noexcept;
  /// Whether a value now differs in its bits from the kept snapshot.
  [[gnu::always_inline]] inline bool SnapshotDiffers() const noexcept;
  /// Keeps a fresh snapshot and its plan: Moving unless all six are held.
  [[gnu::noinline]] void PlanHeld(int samples);
  /// NaN bits first: no snapshot matches before the first plan.
  HeldSnapshot m_heldSnapshot{{std::numeric_limits<double>::quiet_NaN()}};
  HeldPlan m_heldPlan;
};

/// The basic build: the same module, marked basic by its creator.
class MVolumePanoramaPluginBasic final : public MVolumePanoramaPlugin
{
public:
  using MVolumePanoramaPlugin::MVolumePanoramaPlugin;
  ~MVolumePanoramaPluginBasic() override;
};

/// A new MVolumePanoramaPlugin (basic build); the caller owns it.
MAudioPlugin& MVolumePanoramaPluginBasicInterface(MPluginCreateParams& params);
