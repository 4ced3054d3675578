/*
 * Applies gains, exchanges or averages channels, converts between stereo and mid/side, and
 * modulates a signal by a chain, straight on the caller's buffers. Loading the text sets a linear
 * gain, a width or a depth; what the text leaves open is taken from the record in Initialize, and
 * the processing methods then only read these members. As an output may be its own channel's
 * input, the order of copies and writes decides whether a result is right. Mul in particular has
 * to keep the unprocessed input until its children have finished.
 */
#include "modules/reverb/MRSChannelUtilities.h"

#include "audio/kernels/MKernels.h"
#include "modules/reverb/MRSDelay.h"
#include "modules/reverb/MRSParameters.h"
#include "platform/accelerate/MVectorDSP.h"

#include <algorithm>
#include <cmath>

namespace MRS
{
  namespace
  {
    // Scratch of an in-place "mul", on the stack: blocks longer than it fits for all channels run in pieces, which
    // the chain allows (every processor's block output equals its sample-by-sample output).
    constexpr int MulScratchFloats = 4096;

    // Equal pointers and empty blocks fall through without work, so callers need not test for
    // in-place channels.
    void Copy(float const* in, float* out, int count) noexcept
    {
      if (count >= 1 && in != out)
        std::memmove(out, in, sizeof(float) * std::size_t(count));
    }
  } // namespace

  // ---- Level ------------------------------------------------------------------------------------------------------

  void Level::LoadParameters(MStringT<60> text)
  {
    if (text == "in")
    {
      Mode = FromPoolA;
      return;
    }
    if (text == "out")
    {
      Mode = FromPoolB;
      return;
    }
    // The limit bounds the linear gain to 1e-5 .. 1e5, so the exponential below cannot overflow a
    // float.
    double const dB = LimitParameter(NumberParameter(text), -100.0, 100.0);
    // The factor is ln(10) / 20, which makes this 10^(dB / 20): 20 dB gives 10, −20 dB gives 0.1
    // and 0 dB gives exactly 1.
    Gain = float(std::exp(dB * 0.11512925464970228));
  }

  void Level::UpdateRequirements(GeneratorSettings const&, Requirements& requirements)
  {
    // Tests Mode just as Initialize does, so the values requested match the values taken; a fixed
    // gain requests none.
    if (Mode == FromPoolA)
      requirements.coefficientACount += 1;
    else if (Mode == FromPoolB)
      requirements.coefficientBCount += 1;
  }

  void Level::Initialize(int, Settings& settings)
  {
    if (Mode == FromPoolA)
      Gain = TakeCoefficientA(settings);
    else if (Mode == FromPoolB)
      Gain = TakeCoefficientB(settings);
  }

  void Level::ProcessChannel(int, float* in, float* out, int count)
  {
    if (count < 1)
      return;
    // Unity gain becomes a copy, which costs nothing in place. Floats next to 1 are about 6e-8
    // away, so in effect only a gain of exactly 1 passes this test.
    if (std::fabs(double(Gain - 1.0f)) >= 1e-10)
      MVectorDSP::ScalarMultiply(in, Gain, out, count);
    else
      Copy(in, out, count);
  }

  void Level::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    if (count < 1)
      return;
    bool const scales = std::fabs(double(Gain - 1.0f)) >= 1e-10;
    for (int c = 0; c < channels; ++c)
    {
      if (scales)
        MVectorDSP::ScalarMultiply(in[c], Gain, out[c], count);
      else
        Copy(in[c], out[c], count);
    }
  }

  void LevelC::LoadParameters(MStringT<60> text)
  {
    // Skips the dB conversion and the test for the pool words, so the inherited Initialize finds a
    // fixed mode and leaves the gain alone. A text of −0.5 halves and inverts the signal.
    Gain = float(LimitParameter(NumberParameter(text), -1.0, 1.0));
  }

  // ---- Channel exchange -------------------------------------------------------------------------------------------

  void Swap::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    if (count < 1)
      return;
    for (int c = 0; c < channels; c += 2)
    {
      // An odd last channel has no partner and passes through: of 5 channels, 0/1 and 2/3 are
      // exchanged and 4 is copied.
      if (c + 1 >= channels)
      {
        Copy(in[c], out[c], count);
        break;
      }
      float* const a = in[c];
      float* const b = in[c + 1];
      float* const outA = out[c];
      float* const outB = out[c + 1];
      // Each channel's aliasing on its own: write first the output whose own input is no longer needed.
      if (outA == a && outB == b)
        MVectorDSP::Swap(a, b, count);
      else if (outA == b && outB == a)
        continue; // the arrays already name the channels exchanged
      else if (outB != b)
      {
        // outB is not b's buffer, so b survives this write and can still be copied to outA, even
        // if outA is a.
        Copy(a, outB, count);
        Copy(b, outA, count);
      }
      else
      {
        // Here outB is b, so b has to be saved into outA before it is overwritten. outA cannot be
        // a, as the fully in-place pair was handled above, so a is still intact for the second
        // copy.
        Copy(b, outA, count);
        Copy(a, outB, count);
      }
    }
  }

  void Mono::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    if (count < 1 || channels < 1)
      return;
    // out[0] is the accumulator. The other outputs are written only after every input has been
    // summed, since in place an earlier write would destroy an input still to be added.
    Copy(in[0], out[0], count);
    if (channels < 2)
      return;
    for (int c = 1; c < channels; ++c)
      MVectorDSP::Add(in[c], out[0], out[0], count);
    // Three channels holding 1, 2 and 6 sum to 9 and come out as 3 each.
    MVectorDSP::ScalarMultiply(out[0], float(1.0 / double(channels)), out[0], count);
    for (int c = 1; c < channels; ++c)
      Copy(out[0], out[c], count);
  }

  void Widening::LoadParameters(MStringT<60> text)
  {
    float const x = float(LimitParameter(NumberParameter(text), -1.0, 4.0));
    Width = x + 1.0f;
    WidthGiven = true;
  }

  void Widening::Initialize(int, Settings& settings)
  {
    if (WidthGiven)
      return;
    // Cubing keeps the sign but pulls the draw towards 0, so drawn widths gather around 1: v = 0.5
    // gives 1.125, v = −0.5 gives 0.875.
    double const v = settings.NextSymmetric();
    Width = float(v * v * v + 1.0);
  }

  void Widening::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    if (count < 1)
      return;
    for (int c = 0; c < channels; ++c)
      Copy(in[c], out[c], count);
    // Works in place on the copies made above; a lone channel has no width to change and stays a
    // copy.
    if (channels >= 2)
      MArray_StereoControl_FloatPtr(out[0], out[1], out[0], out[1], count, Width, 1);
  }

  void LRtoMS::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    if (count < 1 || channels < 1)
      return;
    if (channels < 2)
    {
      Copy(in[0], out[0], count);
      return;
    }
    // Both outputs depend on both inputs, so the pair is converted in one call; one channel at a
    // time would overwrite L in place before the side is formed. L = 1 and R = 0.5 give 0.75 and
    // 0.25.
    MArray_LRtoMS_FloatPtr(out[0], out[1], in[0], in[1], count);
    for (int c = 2; c < channels; ++c)
      Copy(in[c], out[c], count);
  }

  void MStoLR::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    if (count < 1 || channels < 1)
      return;
    if (channels < 2)
    {
      Copy(in[0], out[0], count);
      return;
    }
    MArray_MStoLR_FloatPtr(out[0], out[1], in[0], in[1], count);
    for (int c = 2; c < channels; ++c)
      Copy(in[c], out[c], count);
  }

  // ---- Amplitude modulation by a chain ----------------------------------------------------------------------------

  void Mul::LoadParameters(MStringT<60> text)
  {
    Depth = float(LimitParameter(NumberParameter(text), 0.0, 1.0));
  }

  // Reads each sample before writing it, so out may be the chain's or the input's buffer. With
  // depth 0.25, chain 0.5 and input 0.8 the result is (0.125 + 0.75) × 0.8 = 0.7; depth 0 returns
  // the input.
  void Mul::Modulate(float const* chain, float const* in, float* out, int count) const noexcept
  {
    float const m = Depth;
    float const k = 1.0f - m;
    for (int i = 0; i < count; ++i)
      out[i] = (chain[i] * m + k) * in[i];
  }

  void Mul::ProcessChannel(int channel, float* in, float* out, int count)
  {
    if (count < 1)
      return;
    if (in != out)
    {
      // With separate buffers out can hold the chain's result, because the input is still there
      // for the multiplication; no scratch is needed.
      MultiProcessor<Processor>::ProcessChannel(channel, in, out, count);
      Modulate(out, in, out, count);
      return;
    }
    alignas(32) float scratch[MulScratchFloats];
    for (int done = 0; done < count;)
    {
      int const n = std::min(MulScratchFloats, count - done);
      // The children write to the scratch so that the input survives for Modulate. A block of
      // 10000 samples runs as 4096, 4096 and 1808.
      MultiProcessor<Processor>::ProcessChannel(channel, in + done, scratch, n);
      Modulate(scratch, in + done, out + done, n);
      done += n;
    }
  }

  void Mul::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    if (!MultiChannel)
    {
      for (int c = 0; c < channels; ++c)
        ProcessChannel(c, in[c], out[c], count);
      return;
    }
    if (count < 1 || channels < 1)
      return;
    // One in-place channel sends them all through the scratch, since the children take every
    // channel in a single call.
    bool inPlace = false;
    for (int c = 0; c < channels; ++c)
      inPlace = inPlace || in[c] == out[c];
    if (!inPlace)
    {
      MultiProcessor<Processor>::ProcessMultiChannel(in, out, count, channels);
      for (int c = 0; c < channels; ++c)
        Modulate(out[c], in[c], out[c], count);
      return;
    }
    if (channels > MaxLockStepChannels)
    {
      for (int c = 0; c < channels; ++c)
        ProcessChannel(c, in[c], out[c], count);
      return;
    }
    alignas(32) float scratch[MulScratchFloats];
    float* inputs[MaxLockStepChannels];
    float* chains[MaxLockStepChannels];
    // Pieces keep every channel's scratch on a 32-byte boundary.
    int const piece = std::max(8, (MulScratchFloats / channels) & ~7);
    for (int done = 0; done < count;)
    {
      int const n = std::min(piece, count - done);
      for (int c = 0; c < channels; ++c)
      {
        inputs[c] = in[c] + done;
        // For 3 channels, 4096 / 3 = 1365 is rounded down to 1360, so the channels start at 0,
        // 1360 and 2720 and 4080 floats are used.
        chains[c] = scratch + c * piece;
      }
      MultiProcessor<Processor>::ProcessMultiChannel(inputs, chains, n, channels);
      for (int c = 0; c < channels; ++c)
        Modulate(chains[c], inputs[c], out[c] + done, n);
      done += n;
    }
  }
} // namespace MRS
