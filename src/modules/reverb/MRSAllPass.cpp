/*
 * Runs Schroeder all-pass diffusers over delay lines, singly or with child processors nested
 * inside the delay loop. LoadParameters decides whether the coefficient comes from the text or
 * from the settings, and Initialize turns it into a decayed value per channel, which must happen
 * before that channel is processed. Processing then goes chunk by chunk: read the line, let any
 * children work on the delayed samples, diffuse, write back.
 */
#include "modules/reverb/MRSAllPass.h"

#include <algorithm>
#include <cmath>

namespace MRS
{
  namespace
  {
    /// One chunk: a holds the delayed values on entry and what the line receives on return.
    void Diffuse(float g, float const* x, float* y, float* a, int count) noexcept
    {
      for (int i = 0; i < count; ++i)
      {
        // Input and delayed sample are read before anything is stored, so x and y may be the same
        // buffer. With g = 0.5, an input of 1 on an empty line gives 0.5 and stores 1; when that
        // returns with silent input, the output is 0.75 and -0.5 is stored.
        float const d = a[i];
        float const v = x[i] - g * d;
        a[i] = v;
        y[i] = g * v + d;
      }
    }
  } // namespace

  template<class DelayBase>
  void AllPassT<DelayBase>::LoadParameters(MStringT<60> text)
  {
    Coefficient = ParameterValue(text, -1.0f, 1.0f);
    // A coefficient of practically zero counts as not given, so Initialize draws one from the
    // settings instead.
    CoefficientGiven = std::fabs(Coefficient) >= 1e-10f;
    int const length = text.GetLength();
    for (int i = 0; i < length; ++i)
      if (text[i] == ';')
      {
        // The text is a by-value copy, so cutting it leaves the caller's intact. Without a
        // semicolon the delay base's parameters are not loaded here.
        text.Delete(0, i + 1);
        DelayBase::LoadParameters(text);
        return;
      }
  }

  template<class DelayBase>
  void AllPassT<DelayBase>::UpdateRequirements(GeneratorSettings const& settings, Requirements& requirements)
  {
    DelayBase::UpdateRequirements(settings, requirements);
    // Must stay the same condition under which Initialize takes a coefficient.
    if (!CoefficientGiven)
      requirements.coefficientACount += 1;
  }

  template<class DelayBase>
  int AllPassT<DelayBase>::GetDelay(int) const
  {
    // The input reaches the output in the same sample, scaled by g, whatever the line's length.
    return 0;
  }

  template<class DelayBase>
  void AllPassT<DelayBase>::Initialize(int channel, Settings& settings)
  {
    if (channel < 0)
      return;
    DelayBase::Initialize(channel, settings);
    std::size_t const c = std::size_t(channel);
    if (Coefficients.size() <= c)
      Coefficients.resize(c + 1, 0.0f);
    // Needs the base's Initialize first, as the line's length sets the decay. At 1000 samples and
    // -0.001 per sample the factor is about 0.368, so a given 0.5 becomes 0.184.
    int const length = this->Lines[c].GetCount();
    float const decay = std::min(float(std::exp(double(length) * settings.decayPerSample)), 1.0f);
    Coefficients[c] = CoefficientGiven ? Coefficient * decay : TakeCoefficientA(settings) * 0.6666667f * decay;
  }

  template<class DelayBase>
  bool AllPassT<DelayBase>::IsAllPassPrepared(int channel) const noexcept
  {
    std::size_t const c = std::size_t(channel);
    return channel >= 0 && c < this->Lines.size() && c < Coefficients.size() && this->Lines[c].GetCount() > 0;
  }

  template<class DelayBase>
  void AllPassT<DelayBase>::ProcessChannel(int channel, float* in, float* out, int count)
  {
    if (count <= 0)
      return;
    if (!IsAllPassPrepared(channel))
    {
      Unprepared("MRS::AllPassT::ProcessChannel: the channel was not initialised", out, count);
      return;
    }
    auto& line = this->Lines[std::size_t(channel)];
    int const length = line.GetCount();
    float const g = Coefficients[std::size_t(channel)];
    alignas(32) float a[MaxPiece];
    for (int done = 0; done < count;)
    {
      // A chunk never exceeds the line, because later samples would need values this chunk has yet
      // to write. The prepared check rules out a zero length, which would loop forever.
      int const c = std::min({length, count - done, MaxPiece});
      line.Read(a, c);
      Diffuse(g, in + done, out + done, a, c);
      line.Write(a, c);
      done += c;
    }
  }

  template<class DelayBase>
  void AllPassT<DelayBase>::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    for (int c = 0; c < channels; ++c)
      this->ProcessChannel(c, in[c], out[c], count);
  }

  void AllPassNested::Initialize(int channel, Settings& settings)
  {
    MultiProcessor::Initialize(channel, settings);
    if (channel >= 0 && MultiChannel)
      Scratch.Reserve(channel + 1, 1);
  }

  int AllPassNested::GetDelay(int) const
  {
    return 0;
  }

  void AllPassNested::ProcessChannel(int channel, float* in, float* out, int count)
  {
    if (count <= 0)
      return;
    if (!IsAllPassPrepared(channel))
    {
      Unprepared("MRS::AllPassNested::ProcessChannel: the channel was not initialised", out, count);
      return;
    }
    auto& line = Lines[std::size_t(channel)];
    int const length = line.GetCount();
    float const g = Coefficients[std::size_t(channel)];
    int const n = Children.GetCount();
    alignas(32) float a[MaxPiece];
    for (int done = 0; done < count;)
    {
      int const c = std::min({length, count - done, MaxPiece});
      line.Read(a, c);
      // Children run in place on the delayed signal, so their effect reaches both the output and
      // the feedback.
      for (int i = 0; i < n; ++i)
        Children[i]->ProcessChannel(channel, a, a, c);
      Diffuse(g, in + done, out + done, a, c);
      line.Write(a, c);
      done += c;
    }
  }

  void AllPassNested::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    if (!MultiChannel)
    {
      for (int c = 0; c < channels; ++c)
        ProcessChannel(c, in[c], out[c], count);
      return;
    }
    if (count <= 0 || channels <= 0)
      return;
    if (!AllChannelsPrepared("MRS::AllPassNested::ProcessMultiChannel: a channel was not initialised", Scratch, out,
                             count, channels, [this](int c) { return IsAllPassPrepared(c); }))
      return;
    // Children take all channels in one call, so the shortest line limits everyone: lines of 300
    // and 200 allow at most 200.
    int chunk = MaxPiece;
    for (int c = 0; c < channels; ++c)
      chunk = std::min(chunk, Lines[std::size_t(c)].GetCount());
    int const n = Children.GetCount();
    float** const a = Scratch.Table(0);
    for (int done = 0; done < count;)
    {
      int const c = std::min(chunk, count - done);
      for (int ch = 0; ch < channels; ++ch)
      {
        a[ch] = Scratch.Block(0, ch);
        Lines[std::size_t(ch)].Read(a[ch], c);
      }
      for (int i = 0; i < n; ++i)
        Children[i]->ProcessMultiChannel(a, a, c, channels);
      for (int ch = 0; ch < channels; ++ch)
      {
        float* block = Scratch.Block(0, ch);
        Diffuse(Coefficients[std::size_t(ch)], in[ch] + done, out[ch] + done, block, c);
        Lines[std::size_t(ch)].Write(block, c);
      }
      done += c;
    }
  }

  // The member templates are defined in this source file, so another delay type needs its own
  // instantiation here to link.
  template class AllPassT<DelayBaseT<MDelay<float>>>;
  template class AllPassT<DelayBaseT<MDelaySeparateRead<float>>>;
} // namespace MRS
