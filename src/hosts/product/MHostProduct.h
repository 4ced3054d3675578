#pragma once

// The plug-in every host adapter creates, chosen in one place. Until the product's own creation is built, a small
// stereo gain plug-in stands in for it with the product's bus layout (main input, side chain, main output, MIDI
// in), so the adapters and their tests run against a real MAudioPlugin.

#include "parameters/MParameterBool.h"
#include "parameters/MParameterGain.h"
#include "plugin/MAudioPlugin.h"
#include "values/MValueUnits.h"

/// Creates the plug-in the adapters bind; the caller owns it until an interface's SetPlugin takes it. Exceptions
/// pass on. [main thread; allocates]
MAudioPlugin& MCreateHostProduct(MPluginCreateParams const& params);

/// The stand-in: output = input × Gain (dB), sign flipped with Invert; the side chain is read and ignored.
class MHostStandInPlugin : public MAudioPlugin
{
public:
  explicit MHostStandInPlugin(MPluginCreateParams const& params);

  /// [audio thread; no allocation]
  void ProcessBasicPlugin(float** in, float** out, int samples) override;
  int GetTailSamples() override { return 0; }

  MParameterGainT<MValueGainCO> Gain;
  MParameterBool Invert;
};
