#pragma once

// The sparse feedback delay network, the reverberator of the reverb module ("r"/"reverb", "rd"/"reverbd",
// "rp"/"reverbp", "rpd"/"reverbpd"): B = Complexity four-line blocks coupled in a ring, block b's mixed rows
// written into block b − 1's lines (block 0's into block B − 1's), so the whole feedback matrix is orthogonal. Each
// line's feedback may pass a low and a high damping shelf (shared by all channels, following channel 0) and, in the
// "p" variants, sub-processor k on line k.
//
// The network reads and mixes chunks and stages the mixed rows; it writes them back once a stride
// S = min(shortest line, 1024) is staged, or earlier (a call ending with 32 or more samples staged, a flush before
// any length changes). Any stride up to the shortest line gives the sample-by-sample result, so the output never
// depends on host block sizes nor on flush points.
//
// Storage: Reserve (set-up) gives every line fixed storage and the staging areas their size for the reserved
// counts; from then on, Complexity and lengths within the bound allocate nothing. A lower Complexity empties the
// blocks beyond it (storage kept); a block taken again starts silent.

#include "audio/filters/MFilter.h"
#include "modules/reverb/MRSFDN4.h"

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace MRS
{
  template<class Block, class Base>
  class FDNSparseT : public Base
  {
  public:
    FDNSparseT() = default;
    ~FDNSparseT() override;

    void UpdateRequirements(GeneratorSettings const& settings, Requirements& requirements) override;
    void Reset() override;
    /// The mean over blocks of their mean line lengths (integer divisions); 0 without blocks.
    int GetDelay(int channel) const override;
    void Initialize(int channel, Settings& settings) override;
    void ProcessChannel(int channel, float* in, float* out, int count) override;
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;
    /// The settings' complexity in four-line blocks and their staging per channel.
    std::size_t EstimateBytes(GeneratorSettings const& settings, int channels) const override;

    /// Hooks on the staged signal of line number `line` (4b + i) just before it is written back.
    virtual void ProcessFeedbackChannel(int channel, int line, float* data, int count) noexcept;
    virtual void ProcessFeedbackMultiChannel(int line, float** data, int count, int channels) noexcept;
    /// The hook on the four lines firstLine … firstLine + 3 of one block, staged `rowStride` floats apart; by
    /// default ProcessFeedbackChannel on each in turn.
    virtual void ProcessFeedbackGroup(int channel, int firstLine, float* rows, int rowStride, int count) noexcept;
    /// The same on the lock-step path: row k of channel c at rows[k · channels + c], each
    /// channel's four rows `rowStride` floats apart; by default ProcessFeedbackMultiChannel on each line in turn.
    virtual void ProcessFeedbackGroupMultiChannel(int firstLine, float** rows, int rowStride, int count,
                                                  int channels) noexcept;

    /// Writes one channel's staged samples back into the lines.
    void ProcessAccumulator(int channel) noexcept;
    /// Writes back everything staged.
    void ProcessAccumulator() noexcept;

    /// Set-up: storage for `channels` channels of up to `blocks` blocks whose lines are at most `longestLine`
    /// samples (channel 0's at most `firstChannelLine` when that is positive: its lengths are drawn afresh, the
    /// others' derived and allowed longer), one region per channel carved per line, and staging areas for them.
    /// Constructs the blocks up to `blocks`. [main thread; allocates]
    void Reserve(int channels, int blocks, int longestLine, int firstChannelLine = 0);

    int GetBlockCount() const noexcept { return BlockCount; }
    Block& GetBlock(int index) const noexcept { return *Blocks[std::size_t(index)]; }
    int GetMinDelay(int channel) const noexcept
    {
      return channel >= 0 && channel < int(MinDelay.size()) ? MinDelay[std::size_t(channel)] : 0;
    }
    int GetPending(int channel) const noexcept
    {
      return channel >= 0 && channel < int(Pending.size()) ? Pending[std::size_t(channel)] : 0;
    }

  protected:
    /// Makes `count` blocks active: new ones constructed (reserved storage given), surplus ones emptied and kept.
    void SetActiveBlocks(int count);
    void RunBlocks(int channel, float const* input, float* out, int stride, int offset, int m) noexcept;
    void GiveStorage(int block);

    /// Every block made so far; the first BlockCount (or ActiveBlocks before the next Initialize) are in use.
    std::vector<std::unique_ptr<Block>> Blocks;
    int ActiveBlocks = 0;
    std::vector<std::vector<float>> Accumulators;
    std::vector<int> Pending;
    std::vector<int> MinDelay;
    std::vector<float*> PointerScratch; ///< 4 × ChannelCount pointers for the lock-step flush
    int Mode = -1;
    int ChannelCount = 0;
    int BlockCount = 0;
    bool DampLow = false;
    bool DampHigh = false;
    int DampLowStep = 1;
    int DampHighStep = 1;

    bool IsReady(int channel) const noexcept;

    /// Reserved line storage of one channel, from the system's virtual memory (pages zero until touched).
    struct Region
    {
      float* Data = nullptr;
      long long Bytes = 0;
      Region() noexcept = default;
      Region(float* data, long long bytes) noexcept : Data(data), Bytes(bytes) {}
      Region(Region&& other) noexcept : Data(std::exchange(other.Data, nullptr)), Bytes(other.Bytes) {}
      Region& operator=(Region&& other) noexcept
      {
        std::swap(Data, other.Data);
        std::swap(Bytes, other.Bytes);
        return *this;
      }
      ~Region();
    };

    std::vector<int> Ready; ///< per channel: the block count of its last Initialize; 0 after Reset
    int LockStepChannels = 0;
    // One region per channel, ReservedLines[c] floats per line (lines never free fixed storage).
    std::vector<Region> Regions;
    int ReservedChannels = 0;
    int ReservedBlocks = 0;
    std::vector<int> ReservedLines;
  };

  template<class Block, class Base>
  class FDNSparseWithFilterT : public FDNSparseT<Block, Base>
  {
  public:
    void Reset() override;
    void Initialize(int channel, Settings& settings) override;
    /// The network's Reserve, and room for the shelf states of `blocks` blocks per channel.
    void Reserve(int channels, int blocks, int longestLine, int firstChannelLine = 0);
    void ProcessFeedbackChannel(int channel, int line, float* data, int count) noexcept override;
    void ProcessFeedbackMultiChannel(int line, float** data, int count, int channels) noexcept override;
    void ProcessFeedbackGroup(int channel, int firstLine, float* rows, int rowStride, int count) noexcept override;
    void ProcessFeedbackGroupMultiChannel(int firstLine, float** rows, int rowStride, int count,
                                          int channels) noexcept override;

    MFilter LowShelf;
    MFilter HighShelf;
    std::vector<std::vector<MFilterState>> LowShelfStates;
    std::vector<std::vector<MFilterState>> HighShelfStates;

  protected:
    /// The shelves alone on one block's four lines: across the lines in one pass where every line takes each
    /// shelf that is on (step 1), else line by line.
    void ShelveGroup(int channel, int firstLine, float* rows, int rowStride, int count) noexcept;
  };

  template<class Block>
  class FDNSparseWithProcessorsT : public FDNSparseWithFilterT<Block, MultiProcessor<Processor>>
  {
  public:
    void ProcessFeedbackChannel(int channel, int line, float* data, int count) noexcept override;
    void ProcessFeedbackMultiChannel(int line, float** data, int count, int channels) noexcept override;
    void ProcessFeedbackGroup(int channel, int firstLine, float* rows, int rowStride, int count) noexcept override;
    void ProcessFeedbackGroupMultiChannel(int firstLine, float** rows, int rowStride, int count,
                                          int channels) noexcept override;
  };

  using Reverb = FDNSparseWithFilterT<FDN4T<0>, Processor>;
  using ReverbDense = FDNSparseWithFilterT<FDN4DenseT<0>, Processor>;
  using ReverbWithProcessors = FDNSparseWithProcessorsT<FDN4T<0>>;
  using ReverbDenseWithProcessors = FDNSparseWithProcessorsT<FDN4DenseT<0>>;

  extern template class FDNSparseT<FDN4T<0>, Processor>;
  extern template class FDNSparseT<FDN4DenseT<0>, Processor>;
  extern template class FDNSparseT<FDN4T<0>, MultiProcessor<Processor>>;
  extern template class FDNSparseT<FDN4DenseT<0>, MultiProcessor<Processor>>;
  extern template class FDNSparseWithFilterT<FDN4T<0>, Processor>;
  extern template class FDNSparseWithFilterT<FDN4DenseT<0>, Processor>;
  extern template class FDNSparseWithFilterT<FDN4T<0>, MultiProcessor<Processor>>;
  extern template class FDNSparseWithFilterT<FDN4DenseT<0>, MultiProcessor<Processor>>;
  extern template class FDNSparseWithProcessorsT<FDN4T<0>>;
  extern template class FDNSparseWithProcessorsT<FDN4DenseT<0>>;
} // namespace MRS
