#pragma once

// The processors of the reverb structure language. A reverb network is a tree of MRS::Processor objects: groups own
// an ordered list of children, leaves (delays, combs, filters, levels ...) own none. The tree is compiled from
// structure text (MRSConstruct.h); generation (MRS::Settings::Generate) fills one MRS::Settings record per channel,
// and each processor takes what it needs from its channel's record in Initialize, in depth-first, child-0-first
// order, so the order in which a group initialises its children is part of its contract.
//
// Calling order over a tree's life: construction; LoadParameters once with the processor's parameter text (only
// when the text gave one); Add for each child in text order; then, per (re)generation, UpdateRequirements on the
// root and Initialize(c, settings of channel c) for every channel whose settings changed, channels 0 up; Reset when
// the owner clears the signal state; ProcessChannel or ProcessMultiChannel per block; destruction. A caller that runs
// a root chooses by its MultiChannel flag: set, one ProcessMultiChannel call for the block; clear, ProcessChannel for
// each channel in turn. Groups apply the same rule inside.
//
// Threads: no lock and nothing atomic. A tree and its records are used by one thread at a time; Initialize and
// processing of one tree never run concurrently. Processing works in place on the caller's buffers (in and out may
// be the same) and allocates nothing: per-channel state grows in Initialize.

#include "audio/types/MRSSettings.h"
#include "kernel/containers/MList.h"
#include "kernel/strings/MString.h"

#include <cstddef>
#include <cstring>

namespace MRS
{
  /// The contract of every element of a network, with the base behaviour of each operation.
  class Processor
  {
  public:
    Processor() noexcept = default;
    Processor(Processor const&) = delete;
    Processor& operator=(Processor const&) = delete;
    virtual ~Processor();

    /// Takes `child` as the last child and owns it from then on; true when taken. The base accepts no children:
    /// false, and the caller keeps the child.
    virtual bool Add(Processor& child);
    /// Reads the processor's parameter text (values separated by ";", see NextParameterPlease). The base ignores it.
    virtual void LoadParameters(MStringT<60> text);
    /// Adds to `requirements` what Initialize will take from one channel's record; sets MultiChannel when the
    /// processor mixes channels. The base takes nothing.
    virtual void UpdateRequirements(GeneratorSettings const& settings, Requirements& requirements);
    /// Empties the signal state (delay lines of length 0). The base has none.
    virtual void Reset();
    /// The squared output level reported to a group that normalises a sum of branches: 1.0.
    virtual double GetLevelSqr() const;
    /// The latency in samples the processor adds on `channel`: 0 for the base.
    virtual int GetDelay(int channel) const;
    /// Prepares channel `channel` (from 0) from its record, taking values through the record's cursors. Per-channel
    /// state lists grow here when a new channel index arrives. The base does nothing. [allocates]
    virtual void Initialize(int channel, Settings& settings);
    /// Processes `count` samples of one channel from `in` to `out` (the same buffer allowed). [no allocation]
    virtual void ProcessChannel(int channel, float* in, float* out, int count) = 0;
    /// Processes `channels` channels of a block, in[c] and out[c] the buffers of channel c (the same arrays
    /// allowed). [no allocation]
    virtual void ProcessMultiChannel(float** in, float** out, int count, int channels) = 0;
    /// An estimate (erring high) of the bytes this processor's own part holds once initialised for `channels`
    /// channels from records generated with `settings`, children not included; called after LoadParameters, before
    /// anything is initialised, by a compile with a memory limit. The base: a flat 4 KiB for the object and its
    /// small per-channel values.
    virtual std::size_t EstimateBytes(GeneratorSettings const& settings, int channels) const;

    /// True when this processor, or one inside it, must see all channels of a block at once because it mixes
    /// channels. Set in UpdateRequirements (groups: when a child's is set after that child's call); never cleared.
    bool MultiChannel = false;
  };

  /// A processor over `Base` that owns an ordered list of sub-processors. Over MRS::Processor it is the serial group
  /// (token "s"/"serial"), the base of most groups. Over a processor with a part of its own (a comb, an all-pass),
  /// requirements and reset run the base's part first, then the sub-processors'; Initialize initialises the
  /// sub-processors first, so they take their values before the base takes its own. The reported delay is the sum
  /// of the sub-processors', and processing runs them as a chain without the base's part: derived classes that
  /// combine the two replace those operations.
  template<class Base>
  class MultiProcessor : public Base
  {
  public:
    using Base::Base;

    /// Appends the child and owns it; true. Throws std::bad_alloc, the child then still the caller's.
    bool Add(Processor& child) override
    {
      Children.Add(&child);
      return true;
    }

    void UpdateRequirements(GeneratorSettings const& settings, Requirements& requirements) override
    {
      Base::UpdateRequirements(settings, requirements);
      for (int i = 0; i < Children.GetCount(); ++i)
      {
        Children[i]->UpdateRequirements(settings, requirements);
        if (Children[i]->MultiChannel)
          this->MultiChannel = true;
      }
    }

    void Reset() override
    {
      Base::Reset();
      for (int i = 0; i < Children.GetCount(); ++i)
        Children[i]->Reset();
    }

    void Initialize(int channel, Settings& settings) override
    {
      for (int i = 0; i < Children.GetCount(); ++i)
        Children[i]->Initialize(channel, settings);
      Base::Initialize(channel, settings);
    }

    /// The sum of the children's delays (0 without children).
    int GetDelay(int channel) const override
    {
      int sum = 0;
      for (int i = 0; i < Children.GetCount(); ++i)
        sum += Children[i]->GetDelay(channel);
      return sum;
    }

    /// Child 0 from `in` to `out`, every further child in place on `out`; without children a copy (none in place).
    void ProcessChannel(int channel, float* in, float* out, int count) override
    {
      int const n = Children.GetCount();
      if (n == 0)
      {
        if (count >= 1 && in != out)
          std::memmove(out, in, sizeof(float) * std::size_t(count));
        return;
      }
      Children[0]->ProcessChannel(channel, in, out, count);
      for (int i = 1; i < n; ++i)
        Children[i]->ProcessChannel(channel, out, out, count);
    }

    /// Flag clear: the own ProcessChannel per channel (so a derived group's per-channel processing runs). Flag set:
    /// child 0 over the input arrays, every further child over the output arrays, each through its multichannel
    /// call (a child whose flag is clear falls back to per-channel processing itself); without children a copy of
    /// each channel whose buffers differ.
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override
    {
      if (!this->MultiChannel)
      {
        for (int c = 0; c < channels; ++c)
          this->ProcessChannel(c, in[c], out[c], count);
        return;
      }
      int const n = Children.GetCount();
      if (n == 0)
      {
        if (in != out && count >= 1)
          for (int c = 0; c < channels; ++c)
            if (in[c] != out[c])
              std::memmove(out[c], in[c], sizeof(float) * std::size_t(count));
        return;
      }
      Children[0]->ProcessMultiChannel(in, out, count, channels);
      for (int i = 1; i < n; ++i)
        Children[i]->ProcessMultiChannel(out, out, count, channels);
    }

    /// Number of children.
    int GetChildCount() const noexcept { return Children.GetCount(); }
    /// Child `index` (0 to GetChildCount() − 1).
    Processor& GetChild(int index) const noexcept { return *Children[index]; }

  protected:
    /// The owned children in list order; destroyed in that order with the group.
    MList<Processor> Children;
  };

  /// The serial group.
  using Serial = MultiProcessor<Processor>;

  extern template class MultiProcessor<Processor>;
} // namespace MRS
