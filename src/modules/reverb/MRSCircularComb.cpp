#include "modules/reverb/MRSCircularComb.h"

#include "audio/kernels/MKernels.h"
#include "kernel/system/MDebugCheck.h"
#include "modules/reverb/MRSLockStep.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace MRS
{
  template<char Comb, char AllPass>
  void CircularCombT<Comb, AllPass>::UpdateRequirements(GeneratorSettings const& settings, Requirements& requirements)
  {
    MultiProcessor<Processor>::UpdateRequirements(settings, requirements);
    // Has to match the loop in Initialize, which takes one delay, one A and one B per line. Five
    // children give m = 2, so the ring itself adds two of each.
    int const m = GetLineCount();
    requirements.delayCount += m;
    requirements.coefficientACount += m;
    requirements.coefficientBCount += m;
  }

  template<char Comb, char AllPass>
  void CircularCombT<Comb, AllPass>::Reset()
  {
    MultiProcessor<Processor>::Reset();
    // An emptied line has no length, so IsReady turns false and the channel has to be initialised
    // again before it processes.
    for (Channel& channel : Channels)
      for (auto& line : channel.Lines)
        line.Empty();
  }

  // Also compares the stored lines with the present child count, so adding or removing a pair of
  // children after Initialize makes the channel unready instead of letting the process loops index
  // past its lines and gains.
  template<char Comb, char AllPass>
  bool CircularCombT<Comb, AllPass>::IsReady(int channel) const noexcept
  {
    if (channel < 0 || channel >= int(Channels.size()))
      return false;
    Channel const& c = Channels[std::size_t(channel)];
    int const m = GetLineCount();
    // Reset empties every line, Initialize sizes every line: the first line tells both.
    return m >= 1 && int(c.Lines.size()) == m && c.Lines[0].GetCount() >= 1;
  }

  template<char Comb, char AllPass>
  int CircularCombT<Comb, AllPass>::GetDelay(int channel) const
  {
    int const m = GetLineCount();
    if (m < 1 || channel < 0 || channel >= int(Channels.size()) ||
        int(Channels[std::size_t(channel)].Lines.size()) != m)
      return 0;
    // The sum is 64 bits wide so that many long lines cannot overflow it. The division drops the
    // fraction: lengths 1000 and 1501 with children of no delay give 1250.
    long long sum = 0;
    for (int k = 0; k < m; ++k)
      sum +=
          (long long)(Channels[std::size_t(channel)].Lines[std::size_t(k)].GetCount()) + Children[k]->GetDelay(channel);
    return int(sum / m);
  }

  template<char Comb, char AllPass>
  void CircularCombT<Comb, AllPass>::Initialize(int channel, Settings& settings)
  {
    // The children draw from the record before the ring does; moving this call would change which
    // values each of them receives.
    MultiProcessor<Processor>::Initialize(channel, settings);
    int const m = GetLineCount();
    if (m < 1 || channel < 0)
      return;
    std::size_t const um = std::size_t(m);
    if (int(Channels.size()) <= channel)
      Channels.resize(std::size_t(channel) + 1);
    Channel& c = Channels[std::size_t(channel)];
    c.Lines.resize(um);
    c.InputGains.resize(um);
    c.OutputGains.resize(um);
    c.FeedbackGains.resize(um);

    double sumA = 0, sumB = 0;
    for (int k = 0; k < m; ++k)
    {
      int length = TakeDelay(settings);
      if (VH_DEBUG_CHECKS && length < 1)
        MDebugCheckFailed("MRS::CircularCombT::Initialize: a delay length below 1");
      // IsReady demands at least one sample in the line, and the chunk length is bounded by it, so
      // 0 must not get through.
      length = std::max(length, 1);
      // The gain follows the line's length, so long and short lines decay at the same rate per
      // sample: 1000 samples at −0.001 give exp(−1) ≈ 0.368. The cap at 1 keeps a positive rate
      // from making the ring grow.
      float const f = std::min(1.0f, float(std::exp(double(length) * settings.decayPerSample)));
      c.FeedbackGains[std::size_t(k)] = f;
      c.Lines[std::size_t(k)].SetCount(length);
      float const a = TakeCoefficientA(settings);
      float const b = TakeCoefficientB(settings);
      c.InputGains[std::size_t(k)] = a;
      // Sums the raw squares; the scales need the totals, so they are applied after the loop.
      sumA += double(a * a);
      sumB += double(b * b);
      double const fd = f;
      double factor = 1.0;
      // A feedback gain of 0.6 gives 1 / √(1 / 0.64) = 0.8 in the square-root law and 0.4 in the
      // linear one. The first law tests for 1 separately, because 1 − F² would then be a zero
      // divisor.
      if constexpr (AllPass == 0)
      {
        if constexpr (Comb == 0)
          factor = fd < 1.0 ? 1.0 / std::sqrt(std::max(1.0 / (1.0 - fd * fd), 0.01)) : 0.0;
        else
          factor = 1.0 - fd;
      }
      c.OutputGains[std::size_t(k)] = float(double(b) * factor);
    }
    // Raw input values 0.3 and 0.4 have a square sum of 0.25, so the scale is 2 and the gains
    // become 0.6 and 0.8. The floor of 1e-10 prevents a division by zero when all values are 0.
    float const inputScale = float(1.0 / std::sqrt(std::max(sumA, 1e-10)));
    // sumB leaves out the feedback factor, so this normalisation does not cancel it. With two
    // lines and raw values 0.3 and 0.4 the scale is √(2 / 0.25) ≈ 2.83.
    float const outputScale = float(std::sqrt(double(m) / std::max(sumB, 1e-10)));
    MVectorDSP::ScalarMultiply(c.InputGains.data(), inputScale, c.InputGains.data(), m);
    MVectorDSP::ScalarMultiply(c.OutputGains.data(), outputScale, c.OutputGains.data(), m);
    // The actual lengths: a line that could not take its length keeps the old one.
    c.BlockLimit = MaxChunk;
    // A chunk is read from a line before its new samples are written, so it must not be longer
    // than the line. Lines of 300 and 2000 samples give a limit of 300.
    for (auto const& line : c.Lines)
      c.BlockLimit = std::min(c.BlockLimit, std::max(1, line.GetCount()));

    if (settings.channelCount == channel + 1)
    {
      JointBlockLimit = MaxChunk;
      // Channels whose line count differs from m are not set up for the present ring and must not
      // restrict it.
      for (int k = 0; k <= channel; ++k)
        if (int(Channels[std::size_t(k)].Lines.size()) == m)
          JointBlockLimit = std::min(JointBlockLimit, Channels[std::size_t(k)].BlockLimit);
    }
    else
      JointBlockLimit = 0;

    if (this->MultiChannel)
    {
      // The pointer tables never shrink, and their size later tells ProcessMultiChannel how many
      // channels have scratch. Two channels need 2 × 3 × 1024 = 6144 floats.
      std::size_t const channels = std::max(LinePointers.size(), std::size_t(channel) + 1);
      LockStep.resize(std::max(LockStep.size(), channels * 3 * MaxChunk));
      LinePointers.resize(channels);
      TransferPointers.resize(channels);
      InPointers.resize(channels);
      OutPointers.resize(channels);
    }
  }

  template<char Comb, char AllPass>
  void CircularCombT<Comb, AllPass>::Enter(Channel& c, int k, float const* input, float* a, float const* x,
                                           int h) noexcept
  {
    // Reads before the write below, so the samples are those stored in earlier chunks. The
    // all-pass form hands them to the line child as they are; its input joins only in Leave.
    c.Lines[std::size_t(k)].Read(a, h);
    if constexpr (AllPass == 0)
      MArray_CombineI_FloatPtr(a, input, h, c.FeedbackGains[std::size_t(k)], c.InputGains[std::size_t(k)]);
    if (k >= 1)
      c.Lines[std::size_t(k)].Write(x, h);
  }

  template<char Comb, char AllPass>
  void CircularCombT<Comb, AllPass>::Leave(Channel const& c, int k, float const* input, float* a, float* y,
                                           int h) noexcept
  {
    float const o = c.OutputGains[std::size_t(k)];
    if constexpr (AllPass == 0)
    {
      if (k == 0)
        MVectorDSP::ScalarMultiply(a, o, y, h);
      else
        MArray_MultiplyAdd_FloatPtr(y, a, h, o);
    }
    else
    {
      // With f = 0.5, o = 1 and a scaled input of 1 on an empty line, v = 1 and y = 0.5; when that
      // 1 returns as d without new input, v = −0.5 and y = 0.75. The value v, not y, goes on to
      // the transfer child.
      float const f = c.FeedbackGains[std::size_t(k)], g = c.InputGains[std::size_t(k)];
      if (k == 0)
        for (int i = 0; i < h; ++i)
        {
          float const d = a[i];
          float const v = g * input[i] - f * d;
          y[i] = o * (f * v + d);
          a[i] = v;
        }
      else
        for (int i = 0; i < h; ++i)
        {
          float const d = a[i];
          float const v = g * input[i] - f * d;
          y[i] += o * (f * v + d);
          a[i] = v;
        }
    }
  }

  template<char Comb, char AllPass>
  void CircularCombT<Comb, AllPass>::ProcessChannel(int channel, float* in, float* out, int count)
  {
    int const m = GetLineCount();
    if (m < 1)
    {
      if (count > 0 && in != out)
        std::memmove(out, in, sizeof(float) * std::size_t(count));
      return;
    }
    if (count < 1)
      return;
    if (!IsReady(channel))
    {
      if (VH_DEBUG_CHECKS)
        MDebugCheckFailed("MRS::CircularCombT::ProcessChannel: the channel was never initialised");
      std::memset(out, 0, sizeof(float) * std::size_t(count));
      return;
    }
    Channel& c = Channels[std::size_t(channel)];
    int const limit = c.BlockLimit;
    alignas(32) float a[MaxChunk], y[MaxChunk], x[MaxChunk];
    while (count > 0)
    {
      int const h = std::min(limit, count);
      for (int k = 0; k < m; ++k)
      {
        Enter(c, k, in, a, x, h);
        Children[k]->ProcessChannel(channel, a, a, h);
        Leave(c, k, in, a, y, h);
        // Leaves x for the next round of the loop, where Enter stores it in line k + 1.
        Children[m + k]->ProcessChannel(channel, a, x, h);
      }
      // Closes the ring: x now holds the last line's transfer output.
      c.Lines[0].Write(x, h);
      // The output is gathered in y and copied only now, because every line still reads the input
      // and out may be the same buffer.
      MPerformancePrimitives::Copy(y, out, h);
      in += h;
      out += h;
      count -= h;
    }
  }

  template<char Comb, char AllPass>
  void CircularCombT<Comb, AllPass>::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    if (!this->MultiChannel)
    {
      for (int c = 0; c < channels; ++c)
        this->ProcessChannel(c, in[c], out[c], count);
      return;
    }
    int const m = GetLineCount();
    if (m < 1)
    {
      if (count > 0)
        for (int c = 0; c < channels; ++c)
          if (in[c] != out[c])
            std::memmove(out[c], in[c], sizeof(float) * std::size_t(count));
      return;
    }
    if (count < 1 || channels < 1)
      return;
    // The limit over the channels that run: the joint limit once every channel is initialised, never 0.
    auto const step = PrepareLockStep(
        "MRS::CircularCombT::ProcessMultiChannel: a channel was never initialised", out, count, channels,
        int(LinePointers.size()), MaxChunk, [this](int c) { return IsReady(c); },
        [this](int c) { return Channels[std::size_t(c)].BlockLimit; });
    if (step.Ready == 0)
      return;
    int const ready = step.Ready;
    int const limit = step.Limit;
    for (int c = 0; c < ready; ++c)
    {
      // Each channel's area holds the line signal first, the output at 1024 and the transfer
      // signal at 2048, hence the a[c] + MaxChunk below.
      float* area = LockStep.data() + std::size_t(c) * 3 * MaxChunk;
      LinePointers[std::size_t(c)] = area;
      TransferPointers[std::size_t(c)] = area + 2 * MaxChunk;
      // These copies are advanced chunk by chunk, so the caller's own pointer arrays stay
      // unchanged.
      InPointers[std::size_t(c)] = in[c];
      OutPointers[std::size_t(c)] = out[c];
    }
    float** a = LinePointers.data();
    float** x = TransferPointers.data();
    while (count > 0)
    {
      int const h = std::min(limit, count);
      for (int k = 0; k < m; ++k)
      {
        // Every channel must have entered line k before its child runs, since a child that mixes
        // channels needs all of them for the same chunk. The per-channel loops therefore cannot be
        // merged.
        for (int c = 0; c < ready; ++c)
          Enter(Channels[std::size_t(c)], k, InPointers[std::size_t(c)], a[c], x[c], h);
        Children[k]->ProcessMultiChannel(a, a, h, ready);
        for (int c = 0; c < ready; ++c)
          Leave(Channels[std::size_t(c)], k, InPointers[std::size_t(c)], a[c], a[c] + MaxChunk, h);
        Children[m + k]->ProcessMultiChannel(a, x, h, ready);
      }
      for (int c = 0; c < ready; ++c)
      {
        Channels[std::size_t(c)].Lines[0].Write(x[c], h);
        MPerformancePrimitives::Copy(a[c] + MaxChunk, OutPointers[std::size_t(c)], h);
        InPointers[std::size_t(c)] += h;
        OutPointers[std::size_t(c)] += h;
      }
      count -= h;
    }
  }

  // The member definitions live here, so another combination of arguments needs its own line here
  // and in the header.
  template class CircularCombT<0, 0>;
  template class CircularCombT<1, 0>;
  template class CircularCombT<0, 1>;
} // namespace MRS
