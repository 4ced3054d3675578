/*
 * Chooses joint or per-channel processing from the channel count; a later single-channel call does
 * not clear the flag.
 */
#include "modules/reverb/MRSProcessorMultiChannel.h"

namespace MRS
{
  void ProcessorMultiChannel::UpdateRequirements(GeneratorSettings const& settings, Requirements&)
  {
    if (settings.channelCount >= 2)
      MultiChannel = true;
  }

  void ProcessorMultiChannel::ProcessChannel(int, float* in, float* out, int count)
  {
    Copy(in, out, count);
  }
} // namespace MRS
