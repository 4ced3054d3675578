#pragma once

// The stereo conversion modules: one stereo bus split into two buses and joined back, left and right as two
// dual-mono buses ("LR to L&R", "L&R to LR") or mid and side ("LR to MS", "MS to LR"). No parameters, no state.
//
// Threads: construction on the main thread; processing on the audio thread, touching only the buffers passed in
// (no allocation). Per sample every input is read before any output is written, so outputs may alias inputs.

#include "plugin/MAudioPlugin.h"

#include <algorithm>

/// What the four modules share: their ID, group and buses, the voice path running the block path, and no tail.
class MStereoConversionPlugin : public MAudioPlugin
{
public:
  int GetTailSamples() override { return 0; }
  /// ProcessBasicPlugin on the voice's buffers; 0. [audio thread]
  int ProcessVoice(MVoiceInfo const& voice, MVoiceData* data, float** in, float** out, int samples, char flag) override;

protected:
  /// ID `pluginID` in the group "Tools" with `inputBuses` and `outputBuses`. [main thread; allocates]
  MStereoConversionPlugin(MPluginCreateParams const& params, char const* pluginID, int inputBuses, int outputBuses);
  /// The bus stride (at least 1) and the processed channels (at most the stride).
  int Stride() const noexcept { return std::max(1, int(ChannelsPerBus)); }
  int Channels() const noexcept { return std::clamp(int(BaseChannelCount), 0, Stride()); }
  /// The splitting modules outside a stereo pair and two output buses: each input channel to the same channel of
  /// both output buses (bus 1 only when the module has it).
  void CopyToBothBuses(float** in, float** out, int samples);
  /// The joining modules outside a stereo pair: input bus 0 to output bus 0, input bus 1 ignored.
  void CopyFirstBus(float** in, float** out, int samples);
  /// True when there is nothing to process: no output or samples, or no input, in which case the processed
  /// channels of every output bus are cleared.
  bool ClearWithoutInput(float** in, float** out, int samples);
  /// The splitting modules: input channels l and r to both channels of output buses 0 (x) and 1 (y): blocks of
  /// WholePassSamples or more on buffers apart by `whole(l, r, x0, x1, y0, y1, samples)` (whole-array passes),
  /// others by one pass of `split(x0, x1, y0, y1, l, r, samples)`, which reads each sample's inputs before writing
  /// its outputs. Outside a stereo pair and two buses CopyToBothBuses.
  template<class Whole, class Split>
  void SplitBuses(float** in, float** out, int samples, Whole const& whole, Split const& split);
  static constexpr int WholePassSamples = 256;
  /// The joining modules: channel 0 of input buses 0 (a) and 1 (b) into the stereo pair of output bus 0, by
  /// `whole(a, b, l, r, samples)` where no output lies on an input, else by `join(a, b, l, r)` sample by sample;
  /// with `join` nullptr, `whole` serves every layout itself. Outside a stereo pair CopyFirstBus.
  template<class Whole, class Join>
  void JoinBuses(float** in, float** out, int samples, Whole whole, Join join);
};

/// "LR to MS": mid (L + R) × 0.5 on both channels of bus 0, side (L − R) × 0.5 on both channels of bus 1.
class MLR2MSPlugin : public MStereoConversionPlugin
{
public:
  explicit MLR2MSPlugin(MPluginCreateParams const& params);
  void ProcessBasicPlugin(float** in, float** out, int samples) override;
};

/// The basic build: the same module, marked basic by its creator.
class MLR2MSPluginBasic final : public MLR2MSPlugin
{
public:
  using MLR2MSPlugin::MLR2MSPlugin;
  ~MLR2MSPluginBasic() override;
};

/// A new MLR2MSPlugin (basic build); the caller owns it.
MAudioPlugin& MLR2MSPluginBasicInterface(MPluginCreateParams& params);

/// "MS to LR": A + B and A − B from the first channels A, B of the two input buses.
class MMS2LRPlugin : public MStereoConversionPlugin
{
public:
  explicit MMS2LRPlugin(MPluginCreateParams const& params);
  void ProcessBasicPlugin(float** in, float** out, int samples) override;
};

/// The basic build: the same module, marked basic by its creator.
class MMS2LRPluginBasic final : public MMS2LRPlugin
{
public:
  using MMS2LRPlugin::MMS2LRPlugin;
  ~MMS2LRPluginBasic() override;
};

/// A new MMS2LRPlugin (basic build); the caller owns it.
MAudioPlugin& MMS2LRPluginBasicInterface(MPluginCreateParams& params);

/// "LR to L&R": L on both channels of bus 0, R on both channels of bus 1.
class MLR2LandRPlugin : public MStereoConversionPlugin
{
public:
  explicit MLR2LandRPlugin(MPluginCreateParams const& params);
  void ProcessBasicPlugin(float** in, float** out, int samples) override;
};

/// The basic build: the same module, marked basic by its creator.
class MLR2LandRPluginBasic final : public MLR2LandRPlugin
{
public:
  using MLR2LandRPlugin::MLR2LandRPlugin;
  ~MLR2LandRPluginBasic() override;
};

/// A new MLR2LandRPlugin (basic build); the caller owns it.
MAudioPlugin& MLR2LandRPluginBasicInterface(MPluginCreateParams& params);

/// "L&R to LR": the first channels of the two input buses as left and right.
class MLandR2LRPlugin : public MStereoConversionPlugin
{
public:
  explicit MLandR2LRPlugin(MPluginCreateParams const& params);
  void ProcessBasicPlugin(float** in, float** out, int samples) override;
};

/// The basic build: the same module, marked basic by its creator.
class MLandR2LRPluginBasic final : public MLandR2LRPlugin
{
public:
  using MLandR2LRPlugin::MLandR2LRPlugin;
  ~MLandR2LRPluginBasic() override;
};

/// A new MLandR2LRPlugin (basic build); the caller owns it.
MAudioPlugin& MLandR2LRPluginBasicInterface(MPluginCreateParams& params);
