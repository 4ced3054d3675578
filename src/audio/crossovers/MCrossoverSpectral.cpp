/*
 * Divides each FFT bin of every channel among bands by soft gains, taken from the bin's level in
 * decibels or, in mode 1, from the rise its detector reports. Initialize sets the transform
 * geometry, the split and the detector rows, ProcessFFT handles one frame, and Process pushes
 * samples through the transform when asked for band 0. That call leaves all bands in m_bands, and
 * the calls for the other bands copy from there, so a block has to start with band 0. Detector
 * settings sit in m_detectors, their running state in m_transients.
 */
#include "audio/crossovers/MCrossoverSpectral.h"

#include "audio/kernels/MKernels.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>
#include <cmath>

namespace
{
  constexpr int MaxBandsAtOnce = 64; // the most bands MArray_ScalePairsIntoBands_Float writes in one call
} // namespace

void MCrossoverSpectral::Initialize(Settings& settings)
{
  // Rows are indexed as band * Stride + channel, so a stride below the channel count would make
  // bands share rows: with 2 channels and stride 1, band 0 channel 1 and band 1 channel 0 would
  // both be row 1.
  settings.Stride = std::max(settings.Channels, settings.Stride);
  m_settings = settings;
  int const bands = std::max(settings.BandCount, 0);

  InputBusses = 1;
  OutputBusses = bands;
  Channels = std::max(settings.Channels, 0);
  Stride = settings.Stride;
  Size = settings.FFTSize;
  OverlapRatio = settings.Overlap;
  Actualise();
  // Room for three rows of Size / 2 floats; ProcessFFT returns without writing any band when it
  // finds fewer.
  m_frameScratch.SetCountZeroIfChanged(3 * std::max(Size / 2, 1));

  m_level.Initialize(bands, settings.Thresholds.GetData(), settings.Thresholds.GetCount(), settings.Steepness);

  if (settings.Mode == 1 && Size >= 2)
  {
    int const hop = Size - GetOverlap();
    // A detector receives one value per frame, so it is timed by the frame rate: at 48000 Hz, size
    // 2048 and an overlap of 1536 samples, the hop is 512 and the rate 93.75 per second.
    double const frameRate = settings.SampleRate / hop;
    double const release = settings.TransientRelease;
    // One-pole decay per frame: 93.75 frames per second and a release of 0.01 s give exp(-1 /
    // 0.9375), about 0.344. A release of zero would divide by zero, so it gets a decay of 0
    // instead.
    double const decay = std::fabs(frameRate * release) >= 1e-10 ? std::exp(-1 / (frameRate * release)) : 0.0;
    m_detectors.SetCount(Channels);
    for (auto& list : m_detectors)
    {
      list.SetCount(Size / 2, true);
      for (MTransientDetectorC* d : list)
      {
        d->Time = settings.TransientWindow;
        d->Release = release;
        d->Initialize(frameRate);
        // Written after the detector's Initialize, so this is the value RunDetectors reads.
        d->Decay = decay;
      }
    }
    // The detectors' running state as rows; a new window or frame size starts every bin afresh.
    int const bins = Size / 2;
    m_transients.SetCount(Channels, true);
    for (int c = 0; c < Channels; ++c)
    {
      TransientState& t = *m_transients[c];
      int const window = bins > 0 ? m_detectors[c][0]->SmoothWindow.GetWindowSize() : 0;
      // With the same bins and window length the history runs on, so a change of thresholds, say,
      // does not restart the detectors.
      if (t.Bins == bins && t.WindowSize == window)
        continue;
      t.Bins = bins;
      t.WindowSize = window;
      t.Index = 0;
      t.Window.SetCountZeroIfChanged(window * bins);
      t.Sums.SetCountZeroIfChanged(bins);
      t.Held.SetCountZeroIfChanged(bins);
      t.Before.SetCountZeroIfChanged(bins);
      std::fill(t.Window.begin(), t.Window.end(), 0.0f);
      std::fill(t.Sums.begin(), t.Sums.end(), 0.0);
      std::fill(t.Held.begin(), t.Held.end(), 0.0);
    }
  }
}

void MCrossoverSpectral::Reserve(int maxBlock)
{
  // Process asks for the same layout with its own count, so a block within this length finds the
  // rows large enough.
  m_bands.SetBusCountIfLower(OutputBusses, Channels, Stride, std::max(maxBlock, 1));
}

void MCrossoverSpectral::Process(int band, float* const* in, float* const* out, int count)
{
  if (count < 1)
    return;
  int const c = std::max(Channels, 0);
  // The transform advances once per block, on band 0; running it for another band too would feed
  // it the same input twice.
  if (band == 0 && Size >= 2 && OutputBusses > 0)
  {
    m_bands.SetBusCountIfLower(OutputBusses, c, Stride, count);
    MAudioFFTProcessorMultiChannel::Process(in, m_bands.GetChannels(), count);
  }
  // A band outside the split, or rows laid out for another channel count, leaves nothing to copy,
  // and the output is cleared in full below.
  bool const present = band >= 0 && band < m_bands.GetBusCount() && m_bands.GetChannelsPerBus() == c;
  int const available = present ? std::min(count, m_bands.GetSampleCount()) : 0;
  for (int k = 0; k < c; ++k)
  {
    // With a stride of 2, channel 1 of band 3 is row 7.
    if (available > 0)
      MPerformancePrimitives::Copy(m_bands.GetChannel(band * m_bands.GetStride() + k), out[k], available);
    MVectorDSP::Clear(out[k] + available, count - available);
  }
}

void MCrossoverSpectral::ResetCrossover()
{
  Reset();
  for (auto& list : m_detectors)
    for (MTransientDetectorC* d : list)
    {
      d->ResetWindows();
      d->HeldValue = 0;
    }
  // Window and Sums have to be cleared together: each sum is the total of its bin's column, and a
  // push adjusts it by differences, so a mismatch would be carried on from frame to frame.
  for (TransientState* t : m_transients)
  {
    t->Index = 0;
    std::fill(t->Window.begin(), t->Window.end(), 0.0f);
    std::fill(t->Sums.begin(), t->Sums.end(), 0.0);
    std::fill(t->Held.begin(), t->Held.end(), 0.0);
  }
}

void MCrossoverSpectral::RunDetectors(int c, float* level, int bins) noexcept
{
  TransientState& t = *m_transients[c];
  // Bin 0's detector speaks for the whole channel, since Initialize gives every bin the same
  // settings.
  MTransientDetectorC const& d = *m_detectors[c][0];
  int const n = t.WindowSize;
  if (n < 1)
    return;
  double const scale = d.SmoothWindow.GetScale();
  double const sensitivity = d.Sensitivity;
  double const limit = d.Limit;
  double const decay = d.Decay;
  // Start of the row for this frame: with 1024 bins and Index 3, value 3072 of the window.
  float* const slot = t.Window.GetData() + std::size_t(t.Index) * std::size_t(bins);
  double* const sums = t.Sums.GetData();
  double* const before = t.Before.GetData();
  double* const held = t.Held.GetData();
  // Every bin's push, as one detector's window takes it (the new value plus what the sum held less the value that
  // leaves), then every bin's rise, each a pass lanes wide.
  if (MArray_PushWindowRow_FloatPtr(level, slot, sums, before, bins) != 0) [[unlikely]]
    // inf − inf would keep a sum NaN after the value has left the window: recount those while they are not finite.
    for (int j = 0; j < bins; ++j)
      if (!std::isfinite(sums[j]))
      {
        // The total is taken over all n rows of the bin's column, independent of the spoiled
        // running sum.
        double sum = 0;
        for (int k = 0; k < n; ++k)
          sum += t.Window[std::size_t(k) * std::size_t(bins) + std::size_t(j)];
        sums[j] = sum;
      }
  // The slot moved to holds the oldest row, whose values leave the sums at the next push; with 5
  // rows, slot 4 is followed by slot 0.
  t.Index = t.Index + 1 == n ? 0 : t.Index + 1;
  MArray_TransientRise_FloatPtr(before, sums, held, level, bins, scale, sensitivity, limit, decay);
}

// Tilt, smoothing and detectors work on linear levels; the conversion to decibels comes last
// because the split's thresholds are in dB. The gains then multiply the untouched input bins, so
// the levels steer the split without altering the sound themselves.
void MCrossoverSpectral::ProcessFFT(float** inSpectra, float** outSpectra, int size)
{
  int const e = size / 2;
  int const bands = m_level.GetBandCount();
  if (e < 1 || bands < 1 || m_frameScratch.GetCount() < 3 * e)
    return;
  float* magnitude = m_frameScratch.GetData();
  float* level = magnitude + e;
  float* scratch = level + e;
  // Makes levels comparable between FFT sizes: at size 1024 the factor is 1/32, so a magnitude of
  // 32 becomes level 1.
  float const rootScale = float(std::sqrt(1.0 / size));
  bool const transient = m_settings.Mode == 1 && m_detectors.GetCount() >= Channels;
  bool const scaled = SpectraScaled();
  float const gain = GetFFT().GetAppliedGain();
  for (int c = 0; c < Channels; ++c)
  {
    // A band's bin is the input bin times the band's gain, so the phase is kept without a trip through polar form.
    MArray_Magnitude_FloatPtr(inSpectra[c], magnitude, e);
    MVectorDSP::ScalarMultiply(magnitude, rootScale, level, e);
    if (std::fabs(m_settings.Tilt) >= 1e-10)
      MArray_SlopeFFTPtr(level, level, e, m_settings.Tilt, m_settings.SampleRate);
    if (m_settings.SmoothingWidth > 0)
    {
      // The average goes to a separate row and is copied back, because each bin needs its
      // neighbours' levels from before smoothing.
      MArray_MovingAverage_FloatPtr(scratch, level, e, m_settings.SmoothingWidth, 1);
      MPerformancePrimitives::Copy(scratch, level, e);
    }
    // The state rows are addressed by their bin count, so the detectors run just when that count
    // matches this frame.
    if (transient && m_detectors[c].GetCount() >= e && m_transients.GetCount() > c &&
        m_transients[c]->Bins == e)
      RunDetectors(c, level, e);
    MArray_LevelDecibels_FloatPtr(level, level, e);
    float const* x = inSpectra[c];
    // The row table on the stack holds MaxBandsAtOnce pointers; a larger split goes band by band
    // below.
    if (bands <= MaxBandsAtOnce)
    {
      // Every band from one read of the bins, the gains' sums O(bands) per bin; the inverse's gain as the last
      // product when the spectra stay in the transform's layout.
      float* rows[MaxBandsAtOnce];
      for (int b = 0; b < bands; ++b)
        rows[b] = outSpectra[b * Stride + c];
      if (scaled)
        MArray_ScalePairsIntoBandsScaled_FloatPtr(x, level, rows, bands, e, m_level.GetSteepness(),
                                                  m_level.GetUpper(), m_level.GetLower(), gain);
      else
        MArray_ScalePairsIntoBands_FloatPtr(x, level, rows, bands, e, m_level.GetSteepness(), m_level.GetUpper(),
                                            m_level.GetLower());
    }
    else
      for (int b = 0; b < bands; ++b)
      {
        float* const row = outSpectra[b * Stride + c];
        MArray_ScalePairsByBandGain_FloatPtr(x, level, row, e, m_level.GetSteepness(), m_level.GetUpper(),
                                             m_level.GetLower(), b, bands);
        // The one-band routine takes no gain, so it is applied here, over size floats because the
        // e bins are pairs.
        if (scaled)
          MVectorDSP::ScalarMultiply(row, gain, row, size);
      }
  }
}
