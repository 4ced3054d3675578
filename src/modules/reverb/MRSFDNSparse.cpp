/*
 * Runs a sparse feedback delay network built from four-line blocks that are coupled in a ring. In
 * the audio path RunBlocks lets the blocks produce output and stage their feedback samples in a
 * per-channel accumulator, and ProcessAccumulator later passes these rows through the feedback
 * hooks and into the neighbouring blocks. The derived classes fill the hooks with damping shelves
 * and then with sub-processors. Reserve can place the lines in one memory region per channel,
 * Initialize sets a channel's lengths, and a channel gives silence until IsReady holds. The layout
 * of staged samples follows from block count, stride and mode, so callers write them back before
 * changing any of these.
 */
#include "modules/reverb/MRSFDNSparse.h"

#include "modules/reverb/MRSGeneration.h"

#include "audio/kernels/MKernels.h"
#include "kernel/system/MDebugCheck.h"
#include "kernel/system/MVirtualMemory.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace MRS
{
  namespace
  {
    // Upper bound of the samples staged per row. The stack copy buffers and the accumulator
    // reservations are sized by it, so no chunk may be longer.
    constexpr int MaxStride = 1024;
    // A call that ends with at least this many samples staged writes them back, so the cost per block stays even.
    constexpr int WriteBackAtEnd = 32;

    // Matches this exact base only. With a plain Processor the `if constexpr` branches that use
    // Children are discarded, so that base needs no such member.
    template<class Base>
    constexpr bool HasChildren = std::is_same_v<Base, MultiProcessor<Processor>>;
  } // namespace

  // The delay lines hold bare pointers into the region, so they must be pointed elsewhere before
  // it goes; Reserve orders its steps accordingly.
  template<class Block, class Base>
  FDNSparseT<Block, Base>::Region::~Region()
  {
    MVirtualFree(Data, Bytes);
  }

  template<class Block, class Base>
  FDNSparseT<Block, Base>::~FDNSparseT() = default;

  template<class Block, class Base>
  void FDNSparseT<Block, Base>::GiveStorage(int block)
  {
    // The regions have no slice for blocks past the reserved count, so an offset computed for one
    // would lie outside them.
    if (block >= ReservedBlocks)
      return;
    Block& b = *Blocks[std::size_t(block)];
    if (int(b.Channels.size()) < ReservedChannels)
      b.Channels.resize(std::size_t(ReservedChannels));
    for (int c = 0; c < ReservedChannels; ++c)
      for (int i = 0; i < 4; ++i)
        b.Channels[std::size_t(c)].Lines[std::size_t(i)].SetStorage(
            Regions[std::size_t(c)].Data + (std::size_t(4 * block + i) * std::size_t(ReservedLines[std::size_t(c)])),
            ReservedLines[std::size_t(c)]);
  }

  // Grows or shrinks the set of blocks in use; a negative count becomes 0. Blocks are never
  // destroyed here, so taking a dropped one back needs no new object. Callers write staged samples
  // back first, as the dropped blocks are emptied.
  template<class Block, class Base>
  void FDNSparseT<Block, Base>::SetActiveBlocks(int count)
  {
    if (count < 0)
      count = 0;
    while (int(Blocks.size()) < count)
    {
      Blocks.push_back(std::make_unique<Block>());
      GiveStorage(int(Blocks.size()) - 1);
    }
    if (count < ActiveBlocks)
    {
      for (int b = count; b < ActiveBlocks; ++b)
        Blocks[std::size_t(b)]->Reset();
      // The channels must take the new count before they run again.
      std::fill(Ready.begin(), Ready.end(), 0);
    }
    ActiveBlocks = count;
  }

  // Takes one region per channel, large enough for 4 × blocks lines, and moves the existing lines
  // into it. All regions are obtained before any member is replaced, so a failed reservation
  // throws while the old regions are still in use.
  template<class Block, class Base>
  void FDNSparseT<Block, Base>::Reserve(int channels, int blocks, int longestLine, int firstChannelLine)
  {
    channels = std::max(channels, 1);
    blocks = std::max(blocks, 1);
    longestLine = std::max(longestLine, 1);
    // Staged samples belong to the lines as they are now, so they go in before the storage
    // changes.
    ProcessAccumulator();
    std::vector<int> lines(std::size_t(channels), longestLine);
    // A positive firstChannelLine can only shorten the lines of channel 0, never lengthen them;
    // the other channels get the full length.
    if (firstChannelLine > 0)
      lines[0] = std::min(firstChannelLine, longestLine);
    std::vector<Region> fresh;
    fresh.reserve(std::size_t(channels));
    for (int c = 0; c < channels; ++c)
    {
      // The leading 4LL makes the whole product 64-bit. 256 blocks of 600000-sample lines need 4 ×
      // 256 × 600000 × 4 = 2457600000 bytes, more than a 32-bit int holds.
      long long const bytes = 4LL * blocks * lines[std::size_t(c)] * static_cast<long long>(sizeof(float));
      auto* region = static_cast<float*>(MVirtualReserve(bytes));
      if (!region)
        throw std::bad_alloc();
      fresh.emplace_back(region, bytes);
    }
    // Lines move into the new regions (what they hold comes along) before the old regions go.
    std::vector<Region> old = std::move(Regions);
    // GiveStorage reads the regions and the three reserved sizes, so all four are replaced before
    // it is called.
    Regions = std::move(fresh);
    ReservedChannels = channels;
    ReservedBlocks = blocks;
    ReservedLines = std::move(lines);
    while (int(Blocks.size()) < blocks)
      Blocks.push_back(std::make_unique<Block>());
    for (int b = 0; b < int(Blocks.size()); ++b)
    {
      // Blocks past the new reservation may still point into an old region, so their lines are
      // detached before that region is released below.
      if (b < blocks)
        GiveStorage(b);
      else
        for (auto& channel : Blocks[std::size_t(b)]->Channels)
          for (auto& line : channel.Lines)
            line.SetStorage(nullptr, 0);
    }
    old.clear();

    // The per-channel vectors only grow, so reserving for fewer channels keeps the entries of
    // those already set up.
    std::size_t const n = std::max(std::size_t(channels), Accumulators.size());
    Accumulators.resize(n);
    // Only capacity is set here. Initialize later resizes within it without allocating, as long as
    // it stays inside the reserved channels, blocks and line length.
    for (int c = 0; c < channels; ++c)
      Accumulators[std::size_t(c)].reserve(std::size_t(4 * blocks) * std::size_t(std::min(longestLine, MaxStride)));
    Pending.resize(n, 0);
    MinDelay.resize(n, 0);
    Ready.resize(n, 0);
    PointerScratch.reserve(4 * n);
  }

  // Counts one base processor plus one more per block, then 4 × blocks lines per channel. Each
  // line costs its own storage and a full accumulator row of 1024 × 4 = 4096 bytes, even if the
  // stride turns out shorter.
  template<class Block, class Base>
  std::size_t FDNSparseT<Block, Base>::EstimateBytes(GeneratorSettings const& settings, int channels) const
  {
    std::size_t const blocks = std::size_t(std::max(settings.complexity, 0));
    std::size_t const perChannel = 4 * blocks * (LineBytes(settings) + MaxStride * sizeof(float));
    return Processor::EstimateBytes(settings, channels) * (1 + blocks) + std::size_t(channels) * perChannel;
  }

  template<class Block, class Base>
  void FDNSparseT<Block, Base>::UpdateRequirements(GeneratorSettings const& settings, Requirements& requirements)
  {
    // Must precede the change of block count, which empties dropped blocks that staged samples may
    // still be bound for.
    ProcessAccumulator();
    // BlockCount keeps its old value until Initialize. If the count shrinks, Ready is cleared, so
    // the channels stay silent until they are initialised again.
    SetActiveBlocks(settings.complexity);
    for (int b = 0; b < ActiveBlocks; ++b)
      Blocks[std::size_t(b)]->UpdateRequirements(settings, requirements);
    // One child that mixes channels is enough to force lock-step for the whole network. The flag
    // is only ever raised here, not lowered.
    if constexpr (HasChildren<Base>)
      for (int i = 0; i < this->Children.GetCount(); ++i)
      {
        this->Children[i]->UpdateRequirements(settings, requirements);
        if (this->Children[i]->MultiChannel)
          this->MultiChannel = true;
      }
  }

  // Empties the network and revokes readiness, so each channel has to be initialised again before
  // it gives sound.
  template<class Block, class Base>
  void FDNSparseT<Block, Base>::Reset()
  {
    if constexpr (HasChildren<Base>)
      for (int i = 0; i < this->Children.GetCount(); ++i)
        this->Children[i]->Reset();
    // Staged samples are dropped rather than written back, since the lines they would enter are
    // emptied next.
    std::fill(Pending.begin(), Pending.end(), 0);
    for (auto& block : Blocks)
      block->Reset();
    for (auto& area : Accumulators)
      std::fill(area.begin(), area.end(), 0.0f);
    std::fill(Ready.begin(), Ready.end(), 0);
  }

  // Truncated mean of the blocks' delays: 1000 and 1001 give 1000. Without blocks the result is 0,
  // which also avoids the division by zero.
  template<class Block, class Base>
  int FDNSparseT<Block, Base>::GetDelay(int channel) const
  {
    int const blocks = std::min(BlockCount, int(Blocks.size()));
    if (blocks < 1)
      return 0;
    long long sum = 0;
    for (int b = 0; b < blocks; ++b)
      sum += Blocks[std::size_t(b)]->GetDelay(channel);
    return int(sum / blocks);
  }

  // Sets up one channel: children first, then every block in order, then the sizes that processing
  // relies on. The accumulator and the pointer table get their full size here so that processing
  // need not allocate.
  template<class Block, class Base>
  void FDNSparseT<Block, Base>::Initialize(int channel, Settings& settings)
  {
    if constexpr (HasChildren<Base>)
      for (int i = 0; i < this->Children.GetCount(); ++i)
        this->Children[i]->Initialize(channel, settings);
    // A negative channel is passed on to the children only; there is no per-channel state for it.
    if (channel < 0)
      return;
    // Every channel flushes first, so nothing staged under the old lengths is dropped.
    ProcessAccumulator();
    std::size_t const n = std::size_t(channel) + 1;
    if (Accumulators.size() < n)
    {
      Accumulators.resize(n);
      Pending.resize(n, 0);
      MinDelay.resize(n, 0);
      Ready.resize(n, 0);
    }
    std::fill(Pending.begin(), Pending.end(), 0);
    ChannelCount = settings.channelCount;
    int const blocks = std::max(settings.complexity, 0);
    SetActiveBlocks(blocks);
    // Set only after the write-back above, which derives the row length from the accumulator size
    // and the old count.
    BlockCount = blocks;
    // Input feeds all blocks at once, so each gets 1/√blocks of it, which keeps the summed squares
    // of the gains from growing with the block count. Four blocks give a factor of 0.5.
    float const inputScale = blocks > 0 ? float(1.0 / std::sqrt(double(blocks))) : 1.0f;
    int shortest = blocks > 0 ? INT_MAX : 0;
    for (int b = 0; b < blocks; ++b)
    {
      Block& block = *Blocks[std::size_t(b)];
      block.Initialize(channel, settings);
      for (float& gain : block.Channels[std::size_t(channel)].InputGains)
        gain *= inputScale;
      shortest = std::min(shortest, block.GetShortestLine(channel));
    }
    MinDelay[std::size_t(channel)] = shortest;
    // Stores the count rather than a flag. If channel 0 was initialised with 4 blocks and channel
    // 1 then with 6, channel 0 no longer matches BlockCount and is not ready.
    Ready[std::size_t(channel)] = blocks;
    // Nothing staged has reached the lines yet, so a row may not outrun the shortest line;
    // otherwise a block would need samples that are not written.
    int const stride = std::min(shortest, MaxStride);
    // One row per line: 4 blocks whose shortest line is 700 samples give 16 × 700 = 11200 floats.
    Accumulators[std::size_t(channel)].resize(std::size_t(4 * blocks) * std::size_t(std::max(stride, 0)));
    // The lock-step write-back needs four row pointers per channel.
    std::size_t const pointers = 4 * std::max<std::size_t>(std::size_t(std::max(ChannelCount, 0)), n);
    if (PointerScratch.size() < pointers)
      PointerScratch.resize(pointers);
  }

  // True when the channel was set up for the block count in force and has a line of at least one
  // sample. Without blocks it is false for every channel.
  template<class Block, class Base>
  bool FDNSparseT<Block, Base>::IsReady(int channel) const noexcept
  {
    return BlockCount >= 1 && channel >= 0 && channel < int(Ready.size()) &&
           Ready[std::size_t(channel)] == BlockCount && MinDelay[std::size_t(channel)] >= 1 &&
           BlockCount <= int(Blocks.size());
  }

  // Runs all blocks over m samples, with their feedback staged from `offset` on in each row. The
  // caller keeps offset + m within stride and passes an input that is not the output buffer.
  template<class Block, class Base>
  void FDNSparseT<Block, Base>::RunBlocks(int channel, float const* input, float* out, int stride, int offset,
                                          int m) noexcept
  {
    float* area = Accumulators[std::size_t(channel)].data();
    for (int b = 0; b < BlockCount; ++b)
    {
      float* rows = area + std::size_t(4 * b) * std::size_t(stride) + std::size_t(offset);
      // All blocks share `out`, which is not cleared beforehand; the last argument tells the first
      // block apart from those that follow it.
      Blocks[std::size_t(b)]->ProcessFDN(channel, input, out, rows, rows + stride, rows + 2 * stride,
                                         rows + 3 * stride, m, b > 0);
    }
  }

  // Runs one channel by itself, with its own pending count and stride. A call is cut wherever the
  // accumulator fills: with stride 400 and nothing pending, 1000 samples run as 400, 400 and 200.
  template<class Block, class Base>
  void FDNSparseT<Block, Base>::ProcessChannel(int channel, float* in, float* out, int count)
  {
    // Lock-step keeps one count for all channels in Pending[0], so its samples are written back
    // while Mode still says how to read that count.
    if (Mode == 0)
      ProcessAccumulator();
    Mode = 1;
    if (count <= 0)
      return;
    if (!IsReady(channel))
    {
      if (VH_DEBUG_CHECKS && BlockCount >= 1)
        MDebugCheckFailed("MRS::FDNSparseT::ProcessChannel: the channel was not initialised");
      std::memset(out, 0, sizeof(float) * std::size_t(count));
      return;
    }
    int const stride = std::min(MinDelay[std::size_t(channel)], MaxStride);
    auto& area = Accumulators[std::size_t(channel)];
    std::size_t const size = std::size_t(4 * BlockCount) * std::size_t(stride);
    // Lock-step may have left the area at a shorter stride shared by all channels. Growing back
    // stays within the capacity Initialize created.
    if (area.size() != size)
    {
      // The write-back derives the stride from the area's size, so it has to run before the
      // resize.
      ProcessAccumulator(channel);
      area.resize(size);
    }
    int& pending = Pending[std::size_t(channel)];
    alignas(32) float copy[MaxStride];
    while (count > 0)
    {
      int const p = pending;
      int const m = std::min(count, stride - p);
      float const* input = in;
      if (in == out)
      {
        // The first block writes `out` while later blocks still read the input, so in-place calls
        // work from a copy. It fits because m never exceeds MaxStride.
        MPerformancePrimitives::Copy(in, copy, m);
        input = copy;
      }
      pending = p + m;
      RunBlocks(channel, input, out, stride, p, m);
      // A full accumulator must be emptied at once: the next chunk length is stride − pending and
      // would be 0, so the loop would never end.
      if (pending >= stride)
        ProcessAccumulator(channel);
      in += m;
      out += m;
      count -= m;
    }
    // Shorter remainders stay staged for later calls. Blocks of 10 samples, for instance, are
    // written back at the fourth call, with 40 pending, if the stride allows that many.
    if (pending >= WriteBackAtEnd)
      ProcessAccumulator(channel);
  }

  // Runs the channels one by one unless some child mixes them. In lock-step all channels share one
  // stride and one pending count, so that the children get the same stretch of every channel
  // together.
  template<class Block, class Base>
  void FDNSparseT<Block, Base>::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    if (!this->MultiChannel)
    {
      for (int c = 0; c < channels; ++c)
        this->ProcessChannel(c, in[c], out[c], count);
      return;
    }
    // Channels run singly may have different counts pending. Writing them all back leaves every
    // count at 0, the common start lock-step needs.
    if (Mode == 1)
      ProcessAccumulator();
    Mode = 0;
    if (count <= 0 || channels <= 0)
      return;
    bool ready = true;
    for (int c = 0; c < channels; ++c)
      ready = ready && IsReady(c);
    // A single channel that is not ready silences all of them, since the children need the
    // complete set.
    if (!ready || PointerScratch.size() < std::size_t(4 * channels))
    {
      if (VH_DEBUG_CHECKS && BlockCount >= 1)
        MDebugCheckFailed("MRS::FDNSparseT::ProcessMultiChannel: a channel was not initialised");
      for (int c = 0; c < channels; ++c)
        std::memset(out[c], 0, sizeof(float) * std::size_t(count));
      return;
    }
    // The staged samples were produced for the former number of channels, so they are written back
    // with that number before it is replaced.
    if (LockStepChannels != channels)
    {
      ProcessAccumulator();
      LockStepChannels = channels;
    }
    // The shortest line over all channels bounds the shared stride: shortest lines of 700 and 500
    // samples give 500 for both.
    int stride = MaxStride;
    for (int c = 0; c < channels; ++c)
      stride = std::min(stride, MinDelay[std::size_t(c)]);
    std::size_t const size = std::size_t(4 * BlockCount) * std::size_t(stride);
    for (int c = 0; c < channels; ++c)
      if (Accumulators[std::size_t(c)].size() != size)
      {
        // Written back under the old row length; then all areas are resized together, because the
        // write-back takes the stride from channel 0 alone.
        ProcessAccumulator();
        for (int k = 0; k < channels; ++k)
          Accumulators[std::size_t(k)].resize(size);
        break;
      }
    alignas(32) float copy[MaxStride];
    for (int done = 0; done < count;)
    {
      int const p = Pending[0];
      int const m = std::min(count - done, stride - p);
      for (int c = 0; c < channels; ++c)
      {
        float const* input = in[c] + done;
        if (in[c] == out[c])
        {
          MPerformancePrimitives::Copy(in[c] + done, copy, m);
          input = copy;
        }
        RunBlocks(c, input, out[c] + done, stride, p, m);
      }
      // Advances only after every channel has run the chunk, as they all stage at the same offset
      // p.
      Pending[0] = p + m;
      if (Pending[0] >= stride)
        ProcessAccumulator();
      done += m;
    }
    if (Pending[0] >= WriteBackAtEnd)
      ProcessAccumulator();
  }

  // Writes one channel's staged samples back through the feedback hooks. Calling it with nothing
  // pending, or for a channel out of range, does nothing.
  template<class Block, class Base>
  void FDNSparseT<Block, Base>::ProcessAccumulator(int channel) noexcept
  {
    if (channel < 0 || channel >= int(Pending.size()))
      return;
    int const m = Pending[std::size_t(channel)];
    if (m <= 0)
      return;
    // Cleared before the checks below, so samples that no longer have blocks to go to are dropped
    // instead of being tried again.
    Pending[std::size_t(channel)] = 0;
    int const blocks = BlockCount;
    if (blocks < 1 || blocks > int(Blocks.size()))
      return;
    float* area = Accumulators[std::size_t(channel)].data();
    // Recovers the stride the rows were staged with, which is why the area must not be resized
    // while samples are pending.
    std::size_t const stride = Accumulators[std::size_t(channel)].size() / std::size_t(4 * blocks);
    for (int b = 0; b < blocks; ++b)
    {
      // Block b takes the rows staged by its successor, the last block those of the first. With 4
      // blocks, block 0 gets rows 4 to 7 and block 3 gets rows 0 to 3; a single block feeds
      // itself.
      int const base = 4 * ((b + 1) % blocks);
      ProcessFeedbackGroup(channel, base, area + std::size_t(base) * stride, int(stride), m);
      Blocks[std::size_t(b)]->ProcessFeedbackSamples(channel, area + std::size_t(base) * stride,
                                                     area + std::size_t(base + 1) * stride,
                                                     area + std::size_t(base + 2) * stride,
                                                     area + std::size_t(base + 3) * stride, m);
    }
  }

  // Writes back everything pending in the way the current mode staged it: channel by channel, or
  // all lock-step channels at once.
  template<class Block, class Base>
  void FDNSparseT<Block, Base>::ProcessAccumulator() noexcept
  {
    if (Mode == 1)
    {
      for (int c = 0; c < int(Pending.size()); ++c)
        ProcessAccumulator(c);
      return;
    }
    if (Mode != 0 || Pending.empty())
      return;
    int const m = Pending[0];
    if (m <= 0)
      return;
    Pending[0] = 0;
    int const blocks = BlockCount;
    int const channels = std::min(LockStepChannels, int(Accumulators.size()));
    if (blocks < 1 || blocks > int(Blocks.size()) || channels < 1 || PointerScratch.size() < std::size_t(4 * channels))
      return;
    std::size_t const stride = Accumulators[0].size() / std::size_t(4 * blocks);
    for (int b = 0; b < blocks; ++b)
    {
      int const base = 4 * ((b + 1) % blocks);
      for (int k = 0; k < 4; ++k)
      {
        // Pointers are grouped by line, then by channel. With 2 channels, entries 0 and 1 are the
        // first line of both and entries 2 and 3 the second.
        float** rows = PointerScratch.data() + std::size_t(k * channels);
        for (int c = 0; c < channels; ++c)
          rows[c] = Accumulators[std::size_t(c)].data() + std::size_t(base + k) * stride;
      }
      // The hook sees all channels before any of them is written, because a child may mix them.
      ProcessFeedbackGroupMultiChannel(base, PointerScratch.data(), int(stride), m, channels);
      for (int c = 0; c < channels; ++c)
      {
        float* area = Accumulators[std::size_t(c)].data();
        Blocks[std::size_t(b)]->ProcessFeedbackSamples(c, area + std::size_t(base) * stride,
                                                       area + std::size_t(base + 1) * stride,
                                                       area + std::size_t(base + 2) * stride,
                                                       area + std::size_t(base + 3) * stride, m);
      }
    }
  }

  // The base hooks leave the feedback unchanged; derived classes override them.
  template<class Block, class Base>
  void FDNSparseT<Block, Base>::ProcessFeedbackChannel(int, int, float*, int) noexcept
  {
  }

  template<class Block, class Base>
  void FDNSparseT<Block, Base>::ProcessFeedbackMultiChannel(int, float**, int, int) noexcept
  {
  }

  // Splits the group into single lines; the pointers of line k start at k × channels. A class that
  // can treat four lines together overrides this.
  template<class Block, class Base>
  void FDNSparseT<Block, Base>::ProcessFeedbackGroupMultiChannel(int firstLine, float** rows, int, int count,
                                                                 int channels) noexcept
  {
    for (int k = 0; k < 4; ++k)
      ProcessFeedbackMultiChannel(firstLine + k, rows + std::size_t(k) * std::size_t(channels), count, channels);
  }

  template<class Block, class Base>
  void FDNSparseT<Block, Base>::ProcessFeedbackGroup(int channel, int firstLine, float* rows, int rowStride,
                                                     int count) noexcept
  {
    for (int k = 0; k < 4; ++k)
      ProcessFeedbackChannel(channel, firstLine + k, rows + std::size_t(k) * std::size_t(rowStride), count);
  }

  // ---- damping shelves ------------------------------------------------------------------------------------------

  template<class Block, class Base>
  void FDNSparseWithFilterT<Block, Base>::Reset()
  {
    FDNSparseT<Block, Base>::Reset();
    for (auto& states : LowShelfStates)
      std::fill(states.begin(), states.end(), MFilterState{});
    for (auto& states : HighShelfStates)
      std::fill(states.begin(), states.end(), MFilterState{});
  }

  // Adds capacity for the filter states, so that a later Initialize within these limits resizes
  // them without allocating.
  template<class Block, class Base>
  void FDNSparseWithFilterT<Block, Base>::Reserve(int channels, int blocks, int longestLine, int firstChannelLine)
  {
    FDNSparseT<Block, Base>::Reserve(channels, blocks, longestLine, firstChannelLine);
    channels = std::max(channels, 1);
    blocks = std::max(blocks, 1);
    if (int(LowShelfStates.size()) < channels)
    {
      LowShelfStates.resize(std::size_t(channels));
      HighShelfStates.resize(std::size_t(channels));
    }
    for (int c = 0; c < channels; ++c)
    {
      LowShelfStates[std::size_t(c)].reserve(std::size_t(4 * blocks));
      HighShelfStates[std::size_t(c)].reserve(std::size_t(4 * blocks));
    }
  }

  template<class Block, class Base>
  void FDNSparseWithFilterT<Block, Base>::Initialize(int channel, Settings& settings)
  {
    FDNSparseT<Block, Base>::Initialize(channel, settings);
    if (channel < 0)
      return;
    // The coefficients and steps are shared by all channels and taken from the record of channel
    // 0, so a change takes effect only when that channel is initialised. The states stay separate
    // per channel and line.
    if (channel == 0)
    {
      this->DampLow = settings.dampLow != 0;
      if (this->DampLow)
      {
        LowShelf.Initialize(MFilterType::LowShelf, settings.dampLowGain, settings.dampLowFrequency,
                            settings.sampleRate, settings.dampLowQ);
        // A step of at least 1 keeps the modulo in the feedback hooks from dividing by zero.
        this->DampLowStep = std::max(settings.dampLowStep, 1);
      }
      this->DampHigh = settings.dampHigh != 0;
      if (this->DampHigh)
      {
        HighShelf.Initialize(MFilterType::HighShelf, settings.dampHighGain, settings.dampHighFrequency,
                             settings.sampleRate, settings.dampHighQ);
        this->DampHighStep = std::max(settings.dampHighStep, 1);
      }
    }
    std::size_t const n = std::size_t(channel) + 1;
    if (LowShelfStates.size() < n)
    {
      LowShelfStates.resize(n);
      HighShelfStates.resize(n);
    }
    // Shrinking and growing again zeroes the states of lines taken again: they start silent, as new lines do.
    std::size_t const lines = std::size_t(4 * this->BlockCount);
    LowShelfStates[channel].resize(lines);
    HighShelfStates[channel].resize(lines);
  }

  template<class Block, class Base>
  void FDNSparseWithFilterT<Block, Base>::ProcessFeedbackChannel(int channel, int line, float* data,
                                                                 int count) noexcept
  {
    std::size_t const c = std::size_t(channel);
    if (this->DampLow && line % this->DampLowStep == 0 && c < LowShelfStates.size() &&
        std::size_t(line) < LowShelfStates[c].size())
      MFilterProcessSamplesFloatPtr(LowShelf, LowShelfStates[c][std::size_t(line)], data, data, count);
    if (this->DampHigh && line % this->DampHighStep == 0 && c < HighShelfStates.size() &&
        std::size_t(line) < HighShelfStates[c].size())
      MFilterProcessSamplesFloatPtr(HighShelf, HighShelfStates[c][std::size_t(line)], data, data, count);
  }

  template<class Block, class Base>
  void FDNSparseWithFilterT<Block, Base>::ProcessFeedbackMultiChannel(int line, float** data, int count,
                                                                      int channels) noexcept
  {
    if (this->DampLow && line % this->DampLowStep == 0)
      for (int c = 0; c < channels; ++c)
        if (std::size_t(c) < LowShelfStates.size() && std::size_t(line) < LowShelfStates[std::size_t(c)].size())
          MFilterProcessSamplesFloatPtr(LowShelf, LowShelfStates[std::size_t(c)][std::size_t(line)], data[c],
                                        data[c], count);
    if (this->DampHigh && line % this->DampHighStep == 0)
      for (int c = 0; c < channels; ++c)
        if (std::size_t(c) < HighShelfStates.size() && std::size_t(line) < HighShelfStates[std::size_t(c)].size())
          MFilterProcessSamplesFloatPtr(HighShelf, HighShelfStates[std::size_t(c)][std::size_t(line)], data[c],
                                        data[c], count);
  }

  // Damps the four lines of a group, in one pass across them where possible and otherwise line by
  // line. Both ways continue from the same per-line states.
  template<class Block, class Base>
  void FDNSparseWithFilterT<Block, Base>::ShelveGroup(int channel, int firstLine, float* rows, int rowStride,
                                                      int count) noexcept
  {
    std::size_t const c = std::size_t(channel);
    std::size_t const last = std::size_t(firstLine) + 3;
    bool const low = this->DampLow, high = this->DampHigh;
    // Each shelf on every line of the group or on none, and states for all four: one pass across the lines.
    bool const across = (!low || this->DampLowStep == 1) && (!high || this->DampHighStep == 1) &&
                        c < LowShelfStates.size() && c < HighShelfStates.size() &&
                        last < LowShelfStates[c].size() && last < HighShelfStates[c].size();
    if (across)
    {
      // A shelf that is off is passed as null; if both are off, the rows are left as they are.
      if (low || high)
        MFilterLanes4ProcessSamplesPtr(low ? &LowShelf : nullptr, LowShelfStates[c].data() + firstLine,
                                       high ? &HighShelf : nullptr, HighShelfStates[c].data() + firstLine, rows,
                                       rowStride, count);
      return;
    }
    // The class name in the call switches virtual dispatch off. Otherwise a derived class with
    // sub-processors would run them here and again in its own group hook.
    for (int k = 0; k < 4; ++k)
      FDNSparseWithFilterT::ProcessFeedbackChannel(channel, firstLine + k,
                                                   rows + std::size_t(k) * std::size_t(rowStride), count);
  }

  template<class Block, class Base>
  void FDNSparseWithFilterT<Block, Base>::ProcessFeedbackGroup(int channel, int firstLine, float* rows,
                                                               int rowStride, int count) noexcept
  {
    ShelveGroup(channel, firstLine, rows, rowStride, count);
  }

  template<class Block, class Base>
  void FDNSparseWithFilterT<Block, Base>::ProcessFeedbackGroupMultiChannel(int firstLine, float** rows,
                                                                           int rowStride, int count,
                                                                           int channels) noexcept
  {
    // rows[c] is the group's first line in channel c. Its other three follow at rowStride, so the
    // remaining pointers are not needed.
    for (int c = 0; c < channels; ++c)
      ShelveGroup(c, firstLine, rows[c], rowStride, count);
  }

  // ---- sub-processors on the feedback lines ---------------------------------------------------------------------

  template<class Block>
  void FDNSparseWithProcessorsT<Block>::ProcessFeedbackChannel(int channel, int line, float* data,
                                                               int count) noexcept
  {
    FDNSparseWithFilterT<Block, MultiProcessor<Processor>>::ProcessFeedbackChannel(channel, line, data, count);
    // The sub-processor works after the shelves, on the damped signal; lines beyond the last child
    // get the shelves only.
    if (line < this->Children.GetCount())
      this->Children[line]->ProcessChannel(channel, data, data, count);
  }

  template<class Block>
  void FDNSparseWithProcessorsT<Block>::ProcessFeedbackMultiChannel(int line, float** data, int count,
                                                                    int channels) noexcept
  {
    FDNSparseWithFilterT<Block, MultiProcessor<Processor>>::ProcessFeedbackMultiChannel(line, data, count,
                                                                                         channels);
    if (line < this->Children.GetCount())
      this->Children[line]->ProcessMultiChannel(data, data, count, channels);
  }

  // Damps all four lines first, then hands each to its own child. Sub-processors with an index of
  // 4 × BlockCount or more are never reached.
  template<class Block>
  void FDNSparseWithProcessorsT<Block>::ProcessFeedbackGroup(int channel, int firstLine, float* rows, int rowStride,
                                                             int count) noexcept
  {
    this->ShelveGroup(channel, firstLine, rows, rowStride, count);
    for (int k = 0; k < 4; ++k)
      if (firstLine + k < this->Children.GetCount())
        this->Children[firstLine + k]->ProcessChannel(channel, rows + std::size_t(k) * std::size_t(rowStride),
                                                      rows + std::size_t(k) * std::size_t(rowStride), count);
  }

  template<class Block>
  void FDNSparseWithProcessorsT<Block>::ProcessFeedbackGroupMultiChannel(int firstLine, float** rows, int rowStride,
                                                                         int count, int channels) noexcept
  {
    for (int c = 0; c < channels; ++c)
      this->ShelveGroup(c, firstLine, rows[c], rowStride, count);
    // Each child gets one line of all channels in a single call, so the shelves of every channel
    // must be finished before this loop.
    for (int k = 0; k < 4; ++k)
      if (firstLine + k < this->Children.GetCount())
      {
        // Entries k × channels onward are the same line in each channel, the form
        // ProcessMultiChannel takes. Input and output are the same pointers, so children must be
        // able to work in place.
        float** lines = rows + std::size_t(k) * std::size_t(channels);
        this->Children[firstLine + k]->ProcessMultiChannel(lines, lines, count, channels);
      }
  }

  // The member bodies exist only in this source file, so another combination of block and base
  // needs its own instantiation here to link.
  template class FDNSparseT<FDN4T<0>, Processor>;
  template class FDNSparseT<FDN4DenseT<0>, Processor>;
  template class FDNSparseT<FDN4T<0>, MultiProcessor<Processor>>;
  template class FDNSparseT<FDN4DenseT<0>, MultiProcessor<Processor>>;
  template class FDNSparseWithFilterT<FDN4T<0>, Processor>;
  template class FDNSparseWithFilterT<FDN4DenseT<0>, Processor>;
  template class FDNSparseWithFilterT<FDN4T<0>, MultiProcessor<Processor>>;
  template class FDNSparseWithFilterT<FDN4DenseT<0>, MultiProcessor<Processor>>;
  template class FDNSparseWithProcessorsT<FDN4T<0>>;
  template class FDNSparseWithProcessorsT<FDN4DenseT<0>>;
} // namespace MRS
