/*
 * Runs a feedback network of four delay lines per channel. InitializeFDN turns a channel's
 * generated delays and coefficients into line lengths and gains, and has to run before processing
 * and again after Reset. ProcessChannel cuts a block into chunks no longer than the shortest line;
 * for each, ProcessFDN reads the lines, forms the output and calls the virtual
 * PerformFeedbackMatrix, and ProcessFeedbackSamples stores the result back. The dense variant
 * replaces only the matrix and its scale.
 */
#include "modules/reverb/MRSFDN4.h"

#include "modules/reverb/MRSGeneration.h"

#include "kernel/system/MDebugCheck.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace MRS
{
  namespace
  {
    // Sizes the five stack buffers in ProcessChannel, 20 KiB of floats together, and caps
    // BlockLimit so that a chunk fits in them.
    constexpr int MaxChunk = 1024;
  }

  template<int Law>
  void FDN4T<Law>::UpdateRequirements(GeneratorSettings const&, Requirements& requirements)
  {
    // These counts must match what InitializeFDN takes for one channel, or later values would fall
    // back to the defaults of the Take functions.
    requirements.delayCount += 4;
    requirements.coefficientACount += 4;
    requirements.coefficientBCount += 4;
  }

  template<int Law>
  std::size_t FDN4T<Law>::EstimateBytes(GeneratorSettings const& settings, int channels) const
  {
    return Processor::EstimateBytes(settings, channels) + std::size_t(channels) * 4 * LineBytes(settings);
  }

  template<int Law>
  void FDN4T<Law>::Reset()
  {
    // Lengths of 0 make GetShortestLine return 0, so ProcessChannel outputs silence until the
    // channel is initialised again.
    for (Channel& channel : Channels)
      for (auto& line : channel.Lines)
        line.Empty();
  }

  template<int Law>
  int FDN4T<Law>::GetDelay(int channel) const
  {
    if (channel < 0 || channel >= int(Channels.size()))
      return 0;
    auto const& lines = Channels[std::size_t(channel)].Lines;
    // Integer division drops the fraction: lengths 100, 200, 301 and 402 give 1003 / 4 = 250.
    return (lines[0].GetCount() + lines[1].GetCount() + lines[2].GetCount() + lines[3].GetCount()) / 4;
  }

  template<int Law>
  int FDN4T<Law>::GetShortestLine(int channel) const noexcept
  {
    if (channel < 0 || channel >= int(Channels.size()))
      return 0;
    auto const& lines = Channels[std::size_t(channel)].Lines;
    return std::min(std::min(lines[0].GetCount(), lines[1].GetCount()),
                    std::min(lines[2].GetCount(), lines[3].GetCount()));
  }

  template<int Law>
  void FDN4T<Law>::Initialize(int channel, Settings& settings)
  {
    // Each row of the sparse matrix has two entries of ±1 and so a length of √2; the scale 1/√2
    // makes the matrix orthogonal.
    InitializeFDN(channel, settings, 0.70710677f);
  }

  template<int Law>
  void FDN4T<Law>::InitializeFDN(int channel, Settings& settings, float scale)
  {
    if (channel < 0)
      return;
    if (int(Channels.size()) <= channel)
      Channels.resize(std::size_t(channel) + 1);
    Channel& c = Channels[std::size_t(channel)];
    c.BlockLimit = MaxChunk;
    std::array<float, 4> raw{};
    for (int i = 0; i < 4; ++i)
    {
      int const d = TakeDelay(settings);
      // Longer lines lose more per pass, so the loops decay at the same rate in time. With
      // decayPerSample at -0.0001, a delay of 1000 gives exp(-0.1), about 0.905. The cap at 1
      // keeps a positive rate from making the loop grow.
      float const g = std::min(1.0f, float(std::exp(double(d) * settings.decayPerSample)));
      c.FeedbackGains[i] = g * scale;
      c.Lines[i].SetCount(d);
      c.InputGains[i] = TakeCoefficientA(settings);
      float const r = TakeCoefficientB(settings);
      raw[i] = r;
      // For g = 0.6, law 0 gives r / √1.5625 = 0.8·r and law 1 gives 0.4·r. At g = 1 both come to
      // 0, since law 0 then divides by infinity.
      double const gd = g;
      if constexpr (Law == 0)
        c.OutputGains[i] = float(double(r) / std::sqrt(std::max(1.0 / (1.0 - gd * gd), 0.01)));
      else
        c.OutputGains[i] = float(double(r) * (1.0 - gd));
    }
    // The actual lengths: a line that could not take its length keeps the old one.
    c.BlockLimit = std::min(MaxChunk, GetShortestLine(channel));
    // Scales the input gains to a sum of squares of 1: four gains of 1 become 0.5 each. Gains that
    // are nearly all zero stay unscaled, which avoids dividing by a vanishing sum.
    float s = 0;
    for (float b : c.InputGains)
      s += b * b;
    if (s > 0.00001f)
    {
      float const k = 1.0f / std::sqrt(s);
      for (float& b : c.InputGains)
        b *= k;
    }
    // The factor comes from the raw coefficients, not from the weights, so the attenuation set by
    // the law survives. Raw values of 1, 1, 1, 1 give a factor of 2 / √4 = 1.
    float t = 0;
    for (float r : raw)
      t += r * r;
    if (t > 0.00001f)
    {
      float const k = 2.0f / std::sqrt(t);
      for (float& w : c.OutputGains)
        w *= k;
    }
  }

  template<int Law>
  void FDN4T<Law>::ProcessFDN(int channel, float const* input, float* out, float* y0, float* y1, float* y2,
                              float* y3, int count, bool accumulate) noexcept
  {
    Channel& c = Channels[std::size_t(channel)];
    // Each read needs count to be at most the shortest line. The output is formed before the
    // matrix step because that step overwrites y0 to y3. As input is read only after out is
    // written, the two must not share memory.
    c.Lines[0].Read(y0, count);
    c.Lines[1].Read(y1, count);
    c.Lines[2].Read(y2, count);
    c.Lines[3].Read(y3, count);
    float const w0 = c.OutputGains[0], w1 = c.OutputGains[1], w2 = c.OutputGains[2], w3 = c.OutputGains[3];
    if (accumulate)
      for (int k = 0; k < count; ++k)
        out[k] += w0 * y0[k] + w1 * y1[k] + w2 * y2[k] + w3 * y3[k];
    else
      for (int k = 0; k < count; ++k)
        out[k] = w0 * y0[k] + w1 * y1[k] + w2 * y2[k] + w3 * y3[k];
    PerformFeedbackMatrix(channel, input, y0, y1, y2, y3, count);
  }

  template<int Law>
  void FDN4T<Law>::ProcessFeedbackSamples(int channel, float const* y0, float const* y1, float const* y2,
                                          float const* y3, int count) noexcept
  {
    // Has to follow ProcessFDN with the same count, so that read and write positions keep their
    // distance in each line.
    Channel& c = Channels[std::size_t(channel)];
    c.Lines[0].Write(y0, count);
    c.Lines[1].Write(y1, count);
    c.Lines[2].Write(y2, count);
    c.Lines[3].Write(y3, count);
  }

  template<int Law>
  void FDN4T<Law>::PerformFeedbackMatrix(int channel, float const* input, float* y0, float* y1, float* y2,
                                         float* y3, int count) noexcept
  {
    Channel const& c = Channels[std::size_t(channel)];
    float const g0 = c.FeedbackGains[0], g1 = c.FeedbackGains[1], g2 = c.FeedbackGains[2], g3 = c.FeedbackGains[3];
    float const b0 = c.InputGains[0], b1 = c.InputGains[1], b2 = c.InputGains[2], b3 = c.InputGains[3];
    for (int k = 0; k < count; ++k)
    {
      float const x = input[k];
      float const v0 = g0 * y0[k], v1 = g1 * y1[k], v2 = g2 * y2[k], v3 = g3 * y3[k];
      y0[k] = v1 + v2 + b0 * x;
      y1[k] = -v0 - v3 + b1 * x;
      y2[k] = v0 - v3 + b2 * x;
      y3[k] = v1 - v2 + b3 * x;
    }
  }

  template<int Law>
  void FDN4T<Law>::ProcessChannel(int channel, float* in, float* out, int count)
  {
    if (count <= 0)
      return;
    // The length test also catches a channel that was emptied by Reset. A limit of 0 would keep
    // the loop below from ever advancing.
    if (channel < 0 || channel >= int(Channels.size()) || GetShortestLine(channel) < 1)
    {
      if (VH_DEBUG_CHECKS)
        MDebugCheckFailed("MRS::FDN4T::ProcessChannel: the channel was never initialised");
      std::memset(out, 0, sizeof(float) * std::size_t(count));
      return;
    }
    int const limit = Channels[std::size_t(channel)].BlockLimit;
    alignas(32) float copy[MaxChunk], y0[MaxChunk], y1[MaxChunk], y2[MaxChunk], y3[MaxChunk];
    while (count > 0)
    {
      // With a shortest line of 300, a block of 512 runs as 300 and 212. A longer chunk would need
      // samples that this same chunk has yet to write back.
      int const m = std::min(limit, count);
      float const* input = in;
      // ProcessFDN writes out before the matrix reads the input, so in-place processing needs the
      // input saved first.
      if (in == out)
      {
        MPerformancePrimitives::Copy(in, copy, m);
        input = copy;
      }
      ProcessFDN(channel, input, out, y0, y1, y2, y3, m, false);
      ProcessFeedbackSamples(channel, y0, y1, y2, y3, m);
      in += m;
      out += m;
      count -= m;
    }
  }

  template<int Law>
  void FDN4T<Law>::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    for (int c = 0; c < channels; ++c)
      this->ProcessChannel(c, in[c], out[c], count);
  }

  template<int Law>
  void FDN4DenseT<Law>::Initialize(int channel, Settings& settings)
  {
    // Each row of the dense matrix has four entries of ±1 and so a length of 2; the scale 0.5
    // makes it orthogonal.
    this->InitializeFDN(channel, settings, 0.5f);
  }

  template<int Law>
  void FDN4DenseT<Law>::PerformFeedbackMatrix(int channel, float const* input, float* y0, float* y1, float* y2,
                                              float* y3, int count) noexcept
  {
    auto const& c = this->Channels[std::size_t(channel)];
    float const g0 = c.FeedbackGains[0], g1 = c.FeedbackGains[1], g2 = c.FeedbackGains[2], g3 = c.FeedbackGains[3];
    float const b0 = c.InputGains[0], b1 = c.InputGains[1], b2 = c.InputGains[2], b3 = c.InputGains[3];
    for (int k = 0; k < count; ++k)
    {
      float const x = input[k];
      float const v0 = g0 * y0[k], v1 = g1 * y1[k], v2 = g2 * y2[k], v3 = g3 * y3[k];
      y0[k] = -v0 + v1 - v2 - v3 + b0 * x;
      y1[k] = -v0 - v1 + v2 - v3 + b1 * x;
      y2[k] = -v0 - v1 - v2 + v3 + b2 * x;
      y3[k] = v0 - v1 - v2 - v3 + b3 * x;
    }
  }

  // The member definitions are in this source file, so another Law value needs an instantiation
  // here and its extern declaration in the header.
  template class FDN4T<0>;
  template class FDN4T<1>;
  template class FDN4DenseT<0>;
  template class FDN4DenseT<1>;
} // namespace MRS
