/*
 * Splits a signal into bands, runs one child processor on each and sums the results.
 * LoadParameters sets slope, length and splits; Initialize fills in missing splits, designs the
 * filters that all channels share and prepares each channel's own state. ProcessChannel and
 * ProcessMultiChannel then cut a block into pieces, take the bands through Extract and let the
 * children work on them. Both check HasState first, because Extract indexes the per-channel states
 * without checking. Initialize therefore has to run for each channel, and again after the number
 * of children changes.
 */
#include "modules/reverb/MRSCrossover.h"

#include "audio/fft/MFFTSize.h"
#include "kernel/system/MDebugCheck.h"
#include "modules/reverb/MRSConstruct.h"
#include "modules/reverb/MRSParameters.h"
#include "platform/accelerate/MVectorDSP.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace MRS
{
  namespace
  {
    constexpr double Log10Of20 = 1.3010299956639813;
    constexpr double Log10Of20000 = 4.301029995663981;
    // Band and sum buffers of all channels in lock-step, on the stack.
    constexpr int LockStepFloats = 4096;

    // Does nothing when both pointers are equal, which ProcessPiece relies on; memmove also allows
    // buffers that partly overlap.
    void Copy(float const* in, float* out, int count) noexcept
    {
      if (count >= 1 && in != out)
        std::memmove(out, in, sizeof(float) * std::size_t(count));
    }
  } // namespace

  template<int Form>
  CrossoverT<Form>::CrossoverT()
  {
    // A negative entry marks a split that was not given. Initialize looks for the first one and
    // fills from there.
    std::fill(std::begin(Frequencies), std::end(Frequencies), -1.0);
  }

  template<int Form>
  int CrossoverT<Form>::GetBandCount() const noexcept
  {
    return std::min(Children.GetCount(), MaxBands);
  }

  // Slopes between the steps round down through the integer division: 24 to 47 give type 3, 48
  // gives type 4, and the cap holds for anything steeper than the last type.
  template<int Form>
  MCrossoverGeneralizedType::Enum CrossoverT<Form>::TypeForSlope(int slope) noexcept
  {
    if (slope < 12)
      return MCrossoverGeneralizedType::FirstOrderA;
    if (slope < 24)
      return MCrossoverGeneralizedType::Slope12;
    return MCrossoverGeneralizedType::Enum(std::min(slope / 24 + 2, int(MCrossoverGeneralizedType::Slope120)));
  }

  // Scaling by the rate keeps the filter's duration roughly constant: 512 taps become 1024 at
  // 96000 Hz, while at 44100 Hz the product 470 goes back to 512.
  template<int Form>
  int CrossoverT<Form>::FIRLengthAt(double rate, int length) noexcept
  {
    return MNearestPowerOfTwo(std::nearbyint(rate * (1.0 / 48000.0) * double(length)));
  }

  template<int Form>
  void CrossoverT<Form>::LoadParameters(MStringT<60> text)
  {
    int const lowest = Form == 0 ? 6 : 12;
    int const slope = std::min(IntegerParameter(text), 120);
    // Zero and negative slopes end up at the lowest one too.
    Slope = slope <= lowest ? lowest : slope;
    if constexpr (Form == 1)
    {
      if (NextParameterPlease(text))
        return;
      int const length = std::min(IntegerParameter(text), 8192);
      FIRLength = length <= 64 ? 64 : length;
    }
    for (int i = 0; i < MaxBands; ++i)
    {
      if (NextParameterPlease(text))
        return;
      // The lower limit of 20 keeps a given split from being mistaken for the negative "not given"
      // mark, and keeps its logarithm finite in Initialize.
      Frequencies[i] = LimitParameter(NumberParameter(text), 20.0, 20000.0);
    }
  }

  template<int Form>
  int CrossoverT<Form>::GetDelay(int) const
  {
    if constexpr (Form == 0)
      return 0;
    else
      return LinearPhase.GetLatency();
  }

  template<int Form>
  void CrossoverT<Form>::Reset()
  {
    MultiProcessor<Processor>::Reset();
    // Silenced in place: the next block rebuilds the filter memories within the reserved storage.
    for (auto& state : States)
      state->BandCount = 0;
    // Only the contents are cleared. Band counts and FIRStateSizes stay, so the next Initialize
    // can still recognise states that fit.
    for (auto& state : FIRStates)
      for (int b = 0; b < state->Bands.GetCount(); ++b)
        MFIRFFT<double>::ResetState(*state->Bands[b]);
  }

  template<int Form>
  void CrossoverT<Form>::Initialize(int channel, Settings& settings)
  {
    MultiProcessor<Processor>::Initialize(channel, settings);
    int const bands = GetBandCount();
    if (bands < 2 || channel < 0)
      return;
    // Finds the first missing split among the bands - 1 in use. With four bands and only 200 Hz
    // given, j is 1 and the two remaining splits become about 928 and 4309 Hz, dividing the range
    // from 200 to 20000 Hz into three equal ratios.
    for (int j = 0; j <= bands - 2; ++j)
    {
      if (Frequencies[j] >= 0)
        continue;
      double const e = j == 0 ? Log10Of20 : std::log10(Frequencies[j - 1]);
      double const span = Log10Of20000 - e;
      for (int k = j; k <= bands - 2; ++k)
        Frequencies[k] = std::pow(10.0, e + double(k - j + 1) * span / double(bands - j));
      // The inner loop has filled every later split in use. Entries beyond bands - 2 stay
      // negative, so children added later get splits that continue from the last one.
      break;
    }
    double const rate = settings.sampleRate;
    // The design is shared, so it is repeated on each channel's call, while the states below
    // belong to the given channel alone.
    Crossover.Initialize(bands, Frequencies, rate, TypeForSlope(Slope));
    std::size_t const c = std::size_t(channel);
    if constexpr (Form == 0)
    {
      while (States.size() <= c)
        States.push_back(std::make_unique<MCrossoverGeneralized::StateOptimized<double>>());
      States[c]->Reserve(bands, MaxPiece);
    }
    else
    {
      LinearPhase.InitializeByCrossover(bands, Crossover, FIRLengthAt(rate, FIRLength));
      while (FIRStates.size() <= c)
      {
        FIRStates.push_back(std::make_unique<MCrossoverFIRFFT<double>::State>());
        FIRStateSizes.push_back(0);
      }
      MCrossoverFIRFFT<double>::State& state = *FIRStates[c];
      int const size = LinearPhase.GetFilterCount() > 0 ? LinearPhase.GetFilter(0).GetFFTSize() : 0;
      // A state holds data laid out for one transform size, so it is kept only if both the band
      // count and the size match. The size is tracked separately for each channel because channels
      // are initialised one after another against the same filters.
      if (state.Bands.GetCount() != LinearPhase.GetFilterCount() || FIRStateSizes[c] != size)
      {
        // New bands or a new transform size: the states start over (silent), sized for the longest piece.
        LinearPhase.Reserve(state, MaxPiece);
        FIRStateSizes[c] = size;
      }
      else
      {
        // Same sizes: the running convolution carries on into the new filters.
        for (int b = 0; b < state.Bands.GetCount(); ++b)
          LinearPhase.GetFilter(b).Reserve(*state.Bands[b], MaxPiece);
      }
    }
  }

  // The FIR form also compares band counts with the current number of children, so adding a child
  // without a new Initialize gives false instead of an index past the filters.
  template<int Form>
  bool CrossoverT<Form>::HasState(int channel) const noexcept
  {
    std::size_t const c = std::size_t(channel);
    if (channel < 0)
      return false;
    if constexpr (Form == 0)
      return c < States.size();
    else
      return c < FIRStates.size() && LinearPhase.GetFilterCount() == GetBandCount() &&
             FIRStates[c]->Bands.GetCount() == GetBandCount();
  }

  // Needs HasState to be true for the channel. The filter is shared, the memory is per channel,
  // and both callers take the bands in rising order from the same input piece.
  template<int Form>
  void CrossoverT<Form>::Extract(int channel, int band, double const* in, double* out, int n)
  {
    if constexpr (Form == 0)
      Crossover.ProcessOptimized<double>(*States[std::size_t(channel)], band, in, out, n);
    else
      LinearPhase.GetFilter(band).ProcessSamplesFFT(*FIRStates[std::size_t(channel)]->Bands[band], in, out, n);
  }

  template<int Form>
  void CrossoverT<Form>::ProcessPiece(int channel, float const* in, float* out, int n)
  {
    alignas(32) float sum[MaxPiece];
    alignas(32) float band[MaxPiece];
    alignas(32) double input[MaxPiece];
    alignas(32) double split[MaxPiece];
    // The sum builds up in out unless that would overwrite the input the later bands are taken from.
    float* const total = in == out ? sum : out;
    MVectorDSP::ConvertToDouble(in, input, n);
    int const bands = GetBandCount();
    for (int i = 0; i < bands; ++i)
    {
      Extract(channel, i, input, split, n);
      MVectorDSP::ConvertToFloat(split, band, n);
      // The first child writes straight into the total, so it needs no clearing; later bands are
      // processed in place and added.
      if (i == 0)
        Children[0]->ProcessChannel(channel, band, total, n);
      else
      {
        Children[i]->ProcessChannel(channel, band, band, n);
        MVectorDSP::Add(band, total, total, n);
      }
    }
    // When the total was built in out already, this copy returns without doing anything.
    Copy(total, out, n);
  }

  template<int Form>
  void CrossoverT<Form>::ProcessChannel(int channel, float* in, float* out, int count)
  {
    if (count < 1)
      return;
    int const bands = GetBandCount();
    if (bands == 0)
    {
      Copy(in, out, count);
      return;
    }
    if (bands == 1)
    {
      Children[0]->ProcessChannel(channel, in, out, count);
      return;
    }
    // Without a state the output is silenced, since indexing the vectors in Extract would run past
    // their end.
    if (!HasState(channel))
    {
      if (VH_DEBUG_CHECKS)
        MDebugCheckFailed("MRS::CrossoverT::ProcessChannel: the channel was never initialised");
      std::memset(out, 0, sizeof(float) * std::size_t(count));
      return;
    }
    for (int done = 0; done < count;)
    {
      int const n = std::min(MaxPiece, count - done);
      ProcessPiece(channel, in + done, out + done, n);
      done += n;
    }
  }

  template<int Form>
  void CrossoverT<Form>::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    int const bands = GetBandCount();
    // The limit on channels matters only from two bands up, where the fixed stack buffers are
    // used; with one band or none any number of channels passes through.
    if (!MultiChannel || (bands >= 2 && channels > MaxLockStepChannels))
    {
      for (int c = 0; c < channels; ++c)
        ProcessChannel(c, in[c], out[c], count);
      return;
    }
    if (count < 1 || channels < 1)
      return;
    if (bands == 0)
    {
      for (int c = 0; c < channels; ++c)
        Copy(in[c], out[c], count);
      return;
    }
    if (bands == 1)
    {
      Children[0]->ProcessMultiChannel(in, out, count, channels);
      return;
    }
    // All channels are checked before any audio is written, so a block is either processed whole
    // or silent on every channel.
    for (int c = 0; c < channels; ++c)
      if (!HasState(c))
      {
        if (VH_DEBUG_CHECKS)
          MDebugCheckFailed("MRS::CrossoverT::ProcessMultiChannel: a channel was never initialised");
        for (int k = 0; k < channels; ++k)
          std::memset(out[k], 0, sizeof(float) * std::size_t(count));
        return;
      }
    alignas(32) float area[LockStepFloats];
    alignas(32) double input[MaxPiece];
    alignas(32) double split[MaxPiece];
    float* sums[MaxLockStepChannels];
    float* bandBuffers[MaxLockStepChannels];
    // Each channel needs a sum and a band buffer, hence the 2. Two channels get the full 1024
    // samples, six get 341 rounded down to 336, and 64 get 32. Multiples of 8 floats keep every
    // buffer on the 32-byte alignment of area.
    int const piece = std::min(MaxPiece, std::max(8, (LockStepFloats / (2 * channels)) & ~7));
    for (int c = 0; c < channels; ++c)
    {
      sums[c] = area + 2 * c * piece;
      bandBuffers[c] = sums[c] + piece;
    }
    for (int done = 0; done < count;)
    {
      int const n = std::min(piece, count - done);
      for (int i = 0; i < bands; ++i)
      {
        for (int c = 0; c < channels; ++c)
        {
          // The double buffers are shared by all channels, so the input is converted again for
          // every band.
          MVectorDSP::ConvertToDouble(in[c] + done, input, n);
          Extract(c, i, input, split, n);
          MVectorDSP::ConvertToFloat(split, bandBuffers[c], n);
        }
        if (i == 0)
          Children[0]->ProcessMultiChannel(bandBuffers, sums, n, channels);
        else
        {
          Children[i]->ProcessMultiChannel(bandBuffers, bandBuffers, n, channels);
          for (int c = 0; c < channels; ++c)
            MVectorDSP::Add(bandBuffers[c], sums[c], sums[c], n);
        }
      }
      // Written only after the last band has been read from in, which is what allows in and out to
      // be the same buffers.
      for (int c = 0; c < channels; ++c)
        std::memcpy(out[c] + done, sums[c], sizeof(float) * std::size_t(n));
      done += n;
    }
  }

  // The member definitions are visible only here, so these two instantiations supply the code for
  // the extern declarations in the header; another Form would need its own pair.
  template class CrossoverT<0>;
  template class CrossoverT<1>;
} // namespace MRS
