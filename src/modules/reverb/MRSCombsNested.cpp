/*
 * Runs a feedback loop through child processors one chunk at a time. Each chunk is read from a
 * channel's delay line into buffer a, sent through the children by RunChannel or RunMulti, then
 * given to Mix, which adds the input, writes the sum back to the line and produces the output.
 * Buffer b carries the fed-back signal where it differs from the heard one. Initialize must have
 * run for a channel before it is processed; otherwise the process methods return without advancing
 * its line.
 */
#include "modules/reverb/MRSCombsNested.h"

#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>

namespace MRS
{
  template<char Form, char Law>
  void CombNestedFormT<Form, Law>::Initialize(int channel, Settings& settings)
  {
    CombWithMultiProcessor<Form == 1 ? 1 : 0, Law, SeparateReadDelay>::Initialize(channel, settings);
    // ProcessChannel keeps its buffers on the stack, so only the path for children that mix
    // channels needs Scratch: two blocks per channel, its a and b.
    if (channel >= 0 && this->MultiChannel)
      Scratch.Reserve(channel + 1, 2);
  }

  template<char Form, char Law>
  void CombNestedFormT<Form, Law>::RunChannel(int channel, float* a, float* b, int count)
  {
    auto& subs = this->Children;
    int const n = subs.GetCount();
    if constexpr (Form == 1)
    {
      // b must stay untouched here, because ProcessChannel gives this form a b of a single float.
      for (int i = 0; i < n; ++i)
        subs[i]->ProcessChannel(channel, a, a, count);
    }
    else
    {
      int first = 0;
      if constexpr (Form == 2)
        if (n >= 1)
        {
          subs[0]->ProcessChannel(channel, a, a, count);
          first = 1;
        }
      if (first >= n)
      {
        // Mix feeds b back even when no child is left to fill it. Form 2 with one child thus feeds
        // back S0(d), the same signal that is heard.
        MPerformancePrimitives::Copy(a, b, count);
        return;
      }
      // Reading a and writing b leaves a intact for the output. With three children, form 2 runs
      // S0 on a, S1 from a to b, and S2 on b.
      subs[first]->ProcessChannel(channel, a, b, count);
      for (int i = first + 1; i < n; ++i)
        subs[i]->ProcessChannel(channel, b, b, count);
    }
  }

  template<char Form, char Law>
  void CombNestedFormT<Form, Law>::RunMulti(float** a, float** b, int count, int channels)
  {
    auto& subs = this->Children;
    int const n = subs.GetCount();
    if constexpr (Form == 1)
    {
      for (int i = 0; i < n; ++i)
        subs[i]->ProcessMultiChannel(a, a, count, channels);
    }
    else
    {
      int first = 0;
      if constexpr (Form == 2)
        if (n >= 1)
        {
          subs[0]->ProcessMultiChannel(a, a, count, channels);
          first = 1;
        }
      if (first >= n)
      {
        // The blocks are addressed through Scratch, as Mix does later, and not through the pointer
        // tables.
        for (int c = 0; c < channels; ++c)
          MPerformancePrimitives::Copy(Scratch.Block(0, c), Scratch.Block(1, c), count);
        return;
      }
      subs[first]->ProcessMultiChannel(a, b, count, channels);
      for (int i = first + 1; i < n; ++i)
        subs[i]->ProcessMultiChannel(b, b, count, channels);
    }
  }

  namespace
  {
    /// The mix of one chunk and its write into the line: forms 0 and 2 feed b back and output g·a; form 1 feeds
    /// back and outputs the sum at the summing point. Each input sample is read before the output sample at the
    /// same place is written, so in may be out.
    template<char Form, class Line>
    void Mix(Line& line, float f, float g, float const* x, float* y, float* a, float* b, int count) noexcept
    {
      if constexpr (Form == 1)
      {
        for (int i = 0; i < count; ++i)
        {
          // With f = 0.5, g = 0.5, a[i] = 2 and x[i] = 1, v is 2: the line receives 2 and the
          // output is 1.
          float const v = f * a[i] + x[i];
          y[i] = g * v;
          a[i] = v;
        }
        line.Write(a, count);
      }
      else
      {
        // This loop must finish before ScalarMultiply writes y; when processing in place, the
        // output would otherwise be fed into the loop instead of the input.
        for (int i = 0; i < count; ++i)
          b[i] = f * b[i] + x[i];
        line.Write(b, count);
        MVectorDSP::ScalarMultiply(a, g, y, count);
      }
    }
  } // namespace

  template<char Form, char Law>
  void CombNestedFormT<Form, Law>::ProcessChannel(int channel, float* in, float* out, int count)
  {
    if (count <= 0)
      return;
    if (!this->IsCombPrepared(channel))
    {
      Unprepared("MRS::CombNestedT::ProcessChannel: the channel was not initialised", out, count);
      return;
    }
    std::size_t const ch = std::size_t(channel);
    auto& line = this->Lines[ch];
    int const length = line.GetCount();
    float const f = this->FeedbackGains[ch];
    float const g = this->OutputGains[ch];
    alignas(32) float a[MaxPiece];
    alignas(32) float b[Form == 1 ? 1 : MaxPiece];
    for (int done = 0; done < count;)
    {
      // A line of 100 and a count of 250 give chunks of 100, 100 and 50 if MaxPiece is at least
      // 100. The loop advances only while c is at least 1, so it relies on the prepared check
      // above for a sized line.
      int const c = std::min({length, count - done, MaxPiece});
      line.Read(a, c);
      RunChannel(channel, a, b, c);
      Mix<Form>(line, f, g, in + done, out + done, a, b, c);
      done += c;
    }
  }

  template<char Form, char Law>
  void CombNestedFormT<Form, Law>::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    if (!this->MultiChannel)
    {
      // Without a mixing child each channel runs alone, in chunks set by its own line rather than
      // by the shortest one.
      for (int c = 0; c < channels; ++c)
        this->ProcessChannel(c, in[c], out[c], count);
      return;
    }
    if (count <= 0 || channels <= 0)
      return;
    if (!AllChannelsPrepared("MRS::CombNestedT::ProcessMultiChannel: a channel was not initialised", Scratch, out,
                             count, channels, [this](int c) { return this->IsCombPrepared(c); }))
      return;
    int chunk = MaxPiece;
    // All channels share one chunk size, so lines of 100 and 64 samples give chunks of at most 64.
    for (int c = 0; c < channels; ++c)
      chunk = std::min(chunk, this->Lines[std::size_t(c)].GetCount());
    float** const a = Scratch.Table(0);
    float** const b = Scratch.Table(1);
    for (int done = 0; done < count;)
    {
      int const c = std::min(chunk, count - done);
      // Every line is read before RunMulti, since a mixing child needs the same chunk of all
      // channels. The tables are refilled for each chunk, so pointers changed by a child do not
      // carry over.
      for (int ch = 0; ch < channels; ++ch)
      {
        a[ch] = Scratch.Block(0, ch);
        b[ch] = Scratch.Block(1, ch);
        this->Lines[std::size_t(ch)].Read(a[ch], c);
      }
      RunMulti(a, b, c, channels);
      for (int ch = 0; ch < channels; ++ch)
      {
        std::size_t const k = std::size_t(ch);
        Mix<Form>(this->Lines[k], this->FeedbackGains[k], this->OutputGains[k], in[ch] + done, out[ch] + done,
                  Scratch.Block(0, ch), Scratch.Block(1, ch), c);
      }
      done += c;
    }
  }

  // The template bodies are visible only in this source file, so a new form and law pair needs an
  // instantiation here and its extern declaration in the header.
  template class CombNestedFormT<0, 0>;
  template class CombNestedFormT<1, 0>;
  template class CombNestedFormT<0, 1>;
  template class CombNestedFormT<1, 1>;
  template class CombNestedFormT<2, 0>;
  template class CombNestedFormT<2, 1>;
} // namespace MRS
