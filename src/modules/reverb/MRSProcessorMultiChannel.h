#pragma once

// MRS::ProcessorMultiChannel: the base of the structure language's processors that exchange signal between channels
// ("swap", "mono", "widening", "lrtoms", "mstolr", "autopan"). Such a processor asks for lock-step processing
// whenever the network runs more than one channel; with a single channel the tree runs channel by channel, and the
// per-channel operation passes the signal through unchanged.
//
// Threads: as every processor (MRSProcessor.h). Processing allocates nothing.

#include "modules/reverb/MRSProcessor.h"

namespace MRS
{
  class ProcessorMultiChannel : public Processor
  {
  public:
    /// Sets MultiChannel when the network runs two channels or more; takes nothing from the records.
    void UpdateRequirements(GeneratorSettings const& settings, Requirements& requirements) override;
    /// Copies `in` to `out` (nothing in place): one channel on its own has no partner to mix with.
    void ProcessChannel(int channel, float* in, float* out, int count) override;
    /// The channel mixing itself, left to each derived processor.
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override = 0;

  protected:
    /// Copies `count` samples when the buffers differ and count is at least 1.
    static void Copy(float const* in, float* out, int count) noexcept
    {
      if (count >= 1 && in != out)
        std::memmove(out, in, sizeof(float) * std::size_t(count));
    }
  };
} // namespace MRS
