#include "hosts/product/MHostProduct.h"

#include <cmath>

MAudioPlugin& MCreateHostProduct(MPluginCreateParams const& params)
{
  return *new MHostStandInPlugin(params);
}

MHostStandInPlugin::MHostStandInPlugin(MPluginCreateParams const& params) : MAudioPlugin(params)
{
  InputBuses = 2;
  CurrentInputBuses = 2;
  OutputBuses = 1;
  MaxChannels = 2;
  // A plain gain: none of the multi-parameters and MIDI mappings a full plug-in creates by default.
  MultiParameterCount = 0;
  ControllerCount = 0;
  Gain.SetD(this, "Gain", "Gain", "Output gain");
  Invert.SetB(this, "Invert", "Invert", "Inverts the polarity", 0, MParameterButtonType::Default, 0);
}

void MHostStandInPlugin::ProcessBasicPlugin(float** in, float** out, int samples)
{
  double const decibels = Gain.GetProcessingValue();
  float factor = float(std::pow(10.0, decibels / 20.0));
  if (Invert.GetState())
    factor = -factor;
  for (int c = 0; c < BaseChannelCount && c < 2; ++c)
  {
    if (!out[c])
      continue;
    float const* source = in ? in[c] : nullptr;
    for (int i = 0; i < samples; ++i)
      out[c][i] = source ? source[i] * factor : 0.0f;
  }
}
