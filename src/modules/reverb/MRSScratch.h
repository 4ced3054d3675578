#pragma once

// What the groups, combs and all-passes of the structure language share: the longest piece they work on at once,
// and the scratch of their multichannel paths.
//
// Scratch: ProcessChannel keeps its blocks on the stack, at most MaxPiece floats each, so stack use per nested
// processor is bounded whatever block length a caller passes. The multichannel paths need blocks for every channel;
// those live in a ChannelScratch that Initialize sizes for the channels it meets (off the audio thread), so
// processing allocates nothing and the stack does not grow with the channel count.

#include "modules/reverb/MRSParameters.h"

#include <memory>
#include <vector>

namespace MRS
{
  /// The longest piece a group or recirculating processor handles at once; a longer call is worked in pieces. The
  /// output is the same, since every processor is independent of the block length.
  inline constexpr int MaxPiece = 1024;

  /// Per-channel scratch blocks of MaxPiece floats (32-byte aligned) and pointer tables, one entry per channel.
  class ChannelScratch
  {
  public:
    /// Room for `channels` channels of `blocks` blocks each and for `blocks` + 2 pointer tables; grows only.
    /// [Initialize; allocates]
    void Reserve(int channels, int blocks);
    /// The channels there is room for (0 before Reserve).
    int GetChannels() const noexcept { return Channels; }
    /// Block `block` of channel `channel`.
    float* Block(int block, int channel) const noexcept
    {
      return Base + (std::size_t(channel) * std::size_t(Blocks) + std::size_t(block)) * MaxPiece;
    }
    /// Pointer table `table` (0 to blocks + 1), GetChannels() entries, filled by the caller.
    float** Table(int table) noexcept { return Tables.data() + std::size_t(table) * std::size_t(Channels); }

  private:
    std::unique_ptr<float[]> Storage;
    float* Base = nullptr;
    int Channels = 0;
    int Blocks = 0;
    std::vector<float*> Tables;
  };

  /// Reports a channel processed before Initialize prepared it (a debug check; none for a null `who`) and clears
  /// `count` samples of `out`.
  void Unprepared(char const* who, float* out, int count) noexcept;

  /// Whether a multichannel call can run: `scratch` has room for `channels` and `prepared(c)` holds for each;
  /// otherwise every output is silenced, with one debug check naming `who`.
  template<class Prepared>
  bool AllChannelsPrepared(char const* who, ChannelScratch const& scratch, float** out, int count, int channels,
                           Prepared&& prepared)
  {
    bool ok = channels <= scratch.GetChannels();
    for (int c = 0; c < channels && ok; ++c)
      ok = prepared(c);
    if (!ok)
      for (int c = 0; c < channels; ++c)
        Unprepared(c ? nullptr : who, out[c], count);
    return ok;
  }
} // namespace MRS
