/*
 * Runs feedback combs: delayed samples, scaled by a gain, are added to the input and written back
 * to the line. Initialize derives that gain from the loop length and the decay rate, then the
 * output gain from it, so it must come before processing. The process methods work in pieces no
 * longer than the line: read, compute, write back. SerialTapFB keeps this loop but sends the
 * delayed signal through its children one after another and outputs a weighted sum of the taps
 * between them.
 */
#include "modules/reverb/MRSCombs.h"

#include "modules/reverb/MRSGroupsImpl.h"

#include <cmath>

namespace MRS
{
  template<char Tap, char Law, class DelayBase>
  void CombT<Tap, Law, DelayBase>::LoadParameters(MStringT<60> text)
  {
    ParamsGiven = true;
    Gain = ParameterValue(text, -1.0f, 1.0f);
    // A gain of practically 0 counts as not given, and Initialize then takes a coefficient from
    // the record in its place.
    GainGiven = std::fabs(Gain) >= 1e-10f;
    int const length = text.GetLength();
    for (int i = 0; i < length; ++i)
      if (text[i] == ';')
      {
        // Everything after the first semicolon goes to the delay, so "0.5;20" hands it "20".
        // Without a semicolon the delay's own parameters are not touched.
        text.Delete(0, i + 1);
        DelayBase::LoadParameters(text);
        return;
      }
  }

  template<char Tap, char Law, class DelayBase>
  void CombT<Tap, Law, DelayBase>::UpdateRequirements(GeneratorSettings const& settings, Requirements& requirements)
  {
    DelayBase::UpdateRequirements(settings, requirements);
    // Same condition as in Initialize: without any text the feedback follows the decay alone, a
    // usable gain scales it, and a text without one costs a coefficient A.
    if (ParamsGiven && !GainGiven)
      requirements.coefficientACount += 1;
  }

  template<char Tap, char Law, class DelayBase>
  void CombT<Tap, Law, DelayBase>::Initialize(int channel, Settings& settings)
  {
    if (channel < 0)
      return;
    DelayBase::Initialize(channel, settings);
    // Has to follow the base's Initialize, which sets up the line. The call is virtual, so a comb
    // with children can count their delay as part of the loop.
    int const loop = this->GetDelay(channel);
    std::size_t const c = std::size_t(channel);
    if (FeedbackGains.size() <= c)
    {
      FeedbackGains.resize(c + 1, 0.0f);
      OutputGains.resize(c + 1, 0.0f);
    }
    // A loop of 2000 samples at −0.0005 per sample gives exp(−1) ≈ 0.368. The cap at 1 keeps the
    // loop from growing if the rate is positive.
    float f = std::min(float(std::exp(double(std::max(loop, 1)) * settings.decayPerSample)), 1.0f);
    // The record is read in a fixed order: feedback sign, coefficient if needed, output sign.
    // Reordering these steps would give different values from the same record.
    if (settings.NextSignNegative())
      f = -f;
    if (ParamsGiven)
      f *= GainGiven ? Gain : TakeCoefficientA(settings);
    float g;
    if constexpr (Law == 0)
    {
      // Echoes with gains 1, f, f² … have the power 1 / (1 − f²), and g brings that to 1: f = 0.6
      // gives q = 0.64 and g = 0.8, where the linear law gives 0.4. At f = ±1 the reciprocal is
      // infinite and g becomes 0, which mutes the comb.
      float const q = 1.0f - f * f;
      g = float(1.0 / std::sqrt(std::max(1.0 / double(q), 1e-10)));
    }
    else
      g = 1.0f - std::fabs(f);
    if (settings.NextSignNegative())
      g = -g;
    FeedbackGains[c] = f;
    OutputGains[c] = g;
  }

  // The length test matters for more than the sound: an empty line would give pieces of 0 samples,
  // and the process loops would never end.
  template<char Tap, char Law, class DelayBase>
  bool CombT<Tap, Law, DelayBase>::IsCombPrepared(int channel) const noexcept
  {
    std::size_t const c = std::size_t(channel);
    return channel >= 0 && c < this->Lines.size() && c < FeedbackGains.size() && this->Lines[c].GetCount() > 0;
  }

  template<char Tap, char Law, class DelayBase>
  void CombT<Tap, Law, DelayBase>::ProcessChannel(int channel, float* in, float* out, int count)
  {
    if (count <= 0)
      return;
    if (!IsCombPrepared(channel))
    {
      Unprepared("MRS::CombT::ProcessChannel: the channel was not initialised", out, count);
      return;
    }
    auto& line = this->Lines[std::size_t(channel)];
    int const length = line.GetCount();
    float const f = FeedbackGains[std::size_t(channel)];
    float const g = OutputGains[std::size_t(channel)];
    alignas(32) float loop[MaxPiece];
    for (int done = 0; done < count;)
    {
      // Within a piece no sample may depend on one computed in the same piece, so the line's
      // length is the bound. A line of 300 samples splits a block of 700 into at least 300, 300
      // and 100.
      int const c = std::min({length, count - done, MaxPiece});
      line.Read(loop, c);
      float const* x = in + done;
      float* y = out + done;
      // Each input sample is read before the output sample at the same place is written: in may be out.
      for (int i = 0; i < c; ++i)
      {
        // Tap 0 puts out the delayed sample, so the input is first heard a full line later; the
        // other tap puts out the sum, which lets it through at once. With f = 0.5, x = 1 and d =
        // 0.4, w is 1.2, and this is what goes back into the line.
        float const d = loop[i];
        float const w = x[i] + f * d;
        loop[i] = w;
        y[i] = g * (Tap == 0 ? d : w);
      }
      line.Write(loop, c);
      done += c;
    }
  }

  template<char Tap, char Law, class DelayBase>
  void CombT<Tap, Law, DelayBase>::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    for (int c = 0; c < channels; ++c)
      this->ProcessChannel(c, in[c], out[c], count);
  }

  template<char Tap, char Law, class DelayBase>
  int CombWithMultiProcessor<Tap, Law, DelayBase>::GetDelay(int channel) const
  {
    // CombT::Initialize uses this sum as its loop length: a line of 1000 samples and 200 from the
    // children decay as one loop of 1200.
    return DelayBase::GetDelay(channel) + MultiProcessor<CombT<Tap, Law, DelayBase>>::GetDelay(channel);
  }

  int SerialTapFB::GetDelay(int channel) const
  {
    // Goes straight to the comb's rule, past ParallelT, because the children here sit in series
    // inside the loop and lengthen it.
    return CombWithMultiProcessor::GetDelay(channel);
  }

  bool SerialTapFB::IsPrepared(int channel) const noexcept
  {
    // Processing needs the tap weights and normalizer as well as the line and its gains, so both
    // checks must hold.
    return ParallelT::IsPrepared(channel) && IsCombPrepared(channel);
  }

  void SerialTapFB::ProcessChannel(int channel, float* in, float* out, int count)
  {
    if (count <= 0)
      return;
    int const n = Children.GetCount();
    // Without children there is no tap to hear, so the output is silence and the line is left as
    // it is.
    if (n == 0)
    {
      MVectorDSP::Clear(out, count);
      return;
    }
    if (!IsPrepared(channel))
    {
      Unprepared("MRS::SerialTapFB::ProcessChannel: the channel was not initialised", out, count);
      return;
    }
    std::size_t const ch = std::size_t(channel);
    auto& line = Lines[ch];
    int const length = line.GetCount();
    float const f = FeedbackGains[ch];
    float const gain = Normalizers[ch] * OutputGains[ch];
    float const* weights = Weights[ch].data();
    // With two or more children the last one has no tap: 1 or 2 children give 1 tap, 3 give 2 and
    // 5 give 4. The last index n − 1 then equals taps, so no child is skipped or run twice.
    int const taps = n >= 3 ? n - 1 : 1;
    alignas(32) float loop[MaxPiece];
    alignas(32) float sum[MaxPiece];
    for (int done = 0; done < count;)
    {
      int const c = std::min({length, count - done, MaxPiece});
      line.Read(loop, c);
      // The children work in place on loop, so each tap carries the effect of all the children
      // before it.
      Children[0]->ProcessChannel(channel, loop, loop, c);
      MVectorDSP::ScalarMultiply(loop, weights[0], sum, c);
      for (int i = 1; i < taps; ++i)
      {
        Children[i]->ProcessChannel(channel, loop, loop, c);
        MArray_MultiplyAdd_FloatPtr(sum, loop, c, weights[i]);
      }
      // Runs after the last tap has been added, so it shapes only what returns to the line and is
      // heard from the next pass on.
      if (n >= 2)
        Children[n - 1]->ProcessChannel(channel, loop, loop, c);
      float const* x = in + done;
      // The input joins after the taps, so it reaches the output only after passing the line. It
      // is read before out is written below, which allows both to be the same buffer.
      for (int j = 0; j < c; ++j)
        loop[j] = f * loop[j] + x[j];
      line.Write(loop, c);
      MVectorDSP::ScalarMultiply(sum, gain, out + done, c);
      done += c;
    }
  }

  void SerialTapFB::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    if (count <= 0 || channels <= 0)
      return;
    int const n = Children.GetCount();
    if (n == 0)
    {
      for (int c = 0; c < channels; ++c)
        MVectorDSP::Clear(out[c], count);
      return;
    }
    if (!MultiChannel)
    {
      for (int c = 0; c < channels; ++c)
        ProcessChannel(c, in[c], out[c], count);
      return;
    }
    if (!AllChannelsPrepared("MRS::SerialTapFB::ProcessMultiChannel: a channel was not initialised", Scratch, out,
                             count, channels, [this](int c) { return IsPrepared(c); }))
      return;
    // The channels advance together, so the shortest line bounds them all: lines of 400 and 250
    // samples allow pieces of at most 250.
    int chunk = MaxPiece;
    for (int c = 0; c < channels; ++c)
      chunk = std::min(chunk, Lines[std::size_t(c)].GetCount());
    int const taps = n >= 3 ? n - 1 : 1;
    float** const loops = Scratch.Table(0);
    for (int done = 0; done < count;)
    {
      int const c = std::min(chunk, count - done);
      for (int ch = 0; ch < channels; ++ch)
      {
        // Block 0 carries a channel's loop signal and block 1 its tap sum, as loop and sum do in
        // ProcessChannel.
        loops[ch] = Scratch.Block(0, ch);
        Lines[std::size_t(ch)].Read(loops[ch], c);
      }
      Children[0]->ProcessMultiChannel(loops, loops, c, channels);
      for (int ch = 0; ch < channels; ++ch)
        MVectorDSP::ScalarMultiply(Scratch.Block(0, ch), Weights[std::size_t(ch)][0], Scratch.Block(1, ch), c);
      for (int i = 1; i < taps; ++i)
      {
        // Each child takes all channels before any of them is tapped, because it may mix them.
        Children[i]->ProcessMultiChannel(loops, loops, c, channels);
        for (int ch = 0; ch < channels; ++ch)
          MArray_MultiplyAdd_FloatPtr(Scratch.Block(1, ch), Scratch.Block(0, ch), c,
                                      Weights[std::size_t(ch)][std::size_t(i)]);
      }
      if (n >= 2)
        Children[n - 1]->ProcessMultiChannel(loops, loops, c, channels);
      for (int ch = 0; ch < channels; ++ch)
      {
        std::size_t const k = std::size_t(ch);
        float* loop = Scratch.Block(0, ch);
        float const* x = in[ch] + done;
        float const f = FeedbackGains[k];
        for (int j = 0; j < c; ++j)
          loop[j] = f * loop[j] + x[j];
        Lines[k].Write(loop, c);
        MVectorDSP::ScalarMultiply(Scratch.Block(1, ch), Normalizers[k] * OutputGains[k], out[ch] + done, c);
      }
      done += c;
    }
  }

  // The template bodies are defined here, so each combination of tap, law and line type in use has
  // to be listed.
  template class CombT<0, 0, DelayBaseT<MDelay<float>>>;
  template class CombT<1, 0, DelayBaseT<MDelay<float>>>;
  template class CombT<0, 1, DelayBaseT<MDelay<float>>>;
  template class CombT<1, 1, DelayBaseT<MDelay<float>>>;
  template class CombT<0, 0, SeparateReadDelay>;
  template class CombT<1, 0, SeparateReadDelay>;
  template class CombT<0, 1, SeparateReadDelay>;
  template class CombT<1, 1, SeparateReadDelay>;
  template class CombWithMultiProcessor<0, 0, SeparateReadDelay>;
  template class CombWithMultiProcessor<1, 0, SeparateReadDelay>;
  template class CombWithMultiProcessor<0, 1, SeparateReadDelay>;
  template class CombWithMultiProcessor<1, 1, SeparateReadDelay>;
  template class ParallelT<1, CombWithMultiProcessor<0, 0, SeparateReadDelay>>;
} // namespace MRS
