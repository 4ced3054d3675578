#pragma once

// What the group, comb and all-pass tests share: compiling a text, preparing channels from a record, running a
// signal through a processor in blocks, and a multichannel run over per-channel buffers.

#include "RSNetworkModel.h"
#include "RSTestProcessors.h"
#include "kernel/system/MDebugCheck.h"
#include "modules/reverb/MRSConstruct.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace RSTest
{
  inline std::unique_ptr<MRS::Processor> Build(char const* text)
  {
    return MRS::Construct(MStringT<60>(text), 1);
  }

  /// A processor of type T compiled from `text` (which must give one).
  template<class T>
  std::unique_ptr<T> BuildAs(char const* text)
  {
    std::unique_ptr<MRS::Processor> p = Build(text);
    T* t = dynamic_cast<T*>(p.get());
    if (!t)
    {
      ADD_FAILURE() << text << " does not build the expected class";
      return nullptr;
    }
    p.release();
    return std::unique_ptr<T>(t);
  }

  /// Requirements, then channels 0 … channels − 1 initialised, each from its own copy of `record` (cursors as given).
  /// Returns the copies after their Initialize.
  inline std::vector<MRS::Settings> Prepare(MRS::Processor& p, MRS::Settings const& record, int channels = 1)
  {
    MRS::Requirements r;
    p.UpdateRequirements(record, r);
    std::vector<MRS::Settings> used;
    for (int c = 0; c < channels; ++c)
    {
      used.push_back(record);
      p.Initialize(c, used.back());
    }
    return used;
  }

  /// `input` through channel `channel` of `p` in blocks of `block`, in place or into a separate buffer.
  inline std::vector<float> Run(MRS::Processor& p, std::vector<float> const& input, int block, int channel = 0,
                                bool inPlace = false)
  {
    std::vector<float> in = input, out(input.size(), -7.0f);
    for (std::size_t start = 0; start < in.size(); start += std::size_t(block))
    {
      int const k = int(std::min(in.size() - start, std::size_t(block)));
      if (inPlace)
        p.ProcessChannel(channel, in.data() + start, in.data() + start, k);
      else
        p.ProcessChannel(channel, in.data() + start, out.data() + start, k);
    }
    return inPlace ? in : out;
  }

  /// Channel c of `inputs` through ProcessMultiChannel in blocks of `block`; checks the caller's pointer arrays are
  /// left as they were.
  inline std::vector<std::vector<float>> RunMulti(MRS::Processor& p, std::vector<std::vector<float>> inputs, int block,
                                                  bool inPlace = false)
  {
    int const channels = int(inputs.size());
    std::vector<std::vector<float>> outputs(inputs.size(), std::vector<float>(inputs[0].size(), -7.0f));
    std::size_t const n = inputs[0].size();
    for (std::size_t start = 0; start < n; start += std::size_t(block))
    {
      int const k = int(std::min(n - start, std::size_t(block)));
      std::vector<float*> in, out;
      for (int c = 0; c < channels; ++c)
      {
        in.push_back(inputs[std::size_t(c)].data() + start);
        out.push_back(inPlace ? in.back() : outputs[std::size_t(c)].data() + start);
      }
      std::vector<float*> const inCopy = in, outCopy = out;
      p.ProcessMultiChannel(in.data(), inPlace ? in.data() : out.data(), k, channels);
      EXPECT_EQ(in, inCopy);
      EXPECT_EQ(out, outCopy);
    }
    return inPlace ? inputs : outputs;
  }

  /// A test signal: a decaying pseudo-random sequence with an impulse at 0.
  inline std::vector<float> Signal(int n, unsigned seed = 1)
  {
    std::vector<float> x(static_cast<std::size_t>(n));
    unsigned s = seed * 2654435761u + 1;
    for (int i = 0; i < n; ++i)
    {
      s = s * 1664525u + 1013904223u;
      x[std::size_t(i)] = (float(s >> 8) / 16777216.0f - 0.5f) * (i < n / 2 ? 1.0f : 0.0f);
    }
    x[0] = 1.0f;
    return x;
  }

  /// Counts the failed debug checks while it lives.
  class CheckCounter
  {
  public:
    CheckCounter() : Previous(MSetDebugCheckHook(&Count)) { Failed() = 0; }
    ~CheckCounter() { MSetDebugCheckHook(Previous); }
    static int& Failed()
    {
      static int failed = 0;
      return failed;
    }

  private:
    static void Count(char const*) { ++Failed(); }
    MDebugCheckHook Previous;
  };

  /// The state one step before `state`.
  inline std::uint64_t StepBack(std::uint64_t state)
  {
    std::uint64_t const mask = (std::uint64_t(1) << 48) - 1, a = 0x5DEECE66DULL;
    std::uint64_t inverse = 1; // Newton's iteration for a⁻¹ mod 2^48 (a is odd)
    for (int i = 0; i < 6; ++i)
      inverse = (inverse * (2 - a * inverse)) & mask;
    return ((state - 11) * inverse) & mask;
  }
  /// The state from which the next draw of a record's generator gives `draw` (bits 16 … 47 of the new state).
  inline std::uint64_t StateBefore(std::uint32_t draw)
  {
    return StepBack(std::uint64_t(draw) << 16);
  }

} // namespace RSTest
