#include "audio/spectral/MAudioFFTProcessor.h"

#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
  // O = min(N − 1, ⌊r·N⌋), at least 0.
  int OverlapFor(int size, double ratio) noexcept
  {
    double o = std::floor(ratio * size);
    if (!(o > 0)) // NaN too
      return 0;
    return o >= double(size - 1) ? std::max(size - 1, 0) : int(o);
  }

  void Multiply(float const* a, float const* b, float* c, int n) noexcept { MVectorDSP::Multiply(a, b, c, n); }

  void Add(float const* a, float* c, int n) noexcept { MVectorDSP::Add(a, c, c, n); }

  // c[i] += a[i]·b[i], the product rounded before the sum (as a multiply pass followed by an add pass).
  void MultiplyAdd(float const* a, float const* b, float* c, int n) noexcept { MVectorDSP::MultiplyAdd(a, b, c, c, n); }

  void Move(float* target, float const* source, int n) noexcept
  {
    if (n > 0)
      std::memmove(target, source, sizeof(float) * std::size_t(n));
  }

  // The next input frame starts a hop on; when it would run past the array's `span` frames, the overlap it keeps
  // goes back to slot 0 of `frames` arrays `stride` apart.
  void AdvanceInput(int& base, int hop, int overlap, int n, int span, float* const* frames, int count) noexcept
  {
    base += hop;
    if (base + n <= span * n)
      return;
    for (int j = 0; j < count; ++j)
      if (frames[j])
        Move(frames[j], frames[j] + base, overlap);
    base = 0;
  }

  // Before a frame's sums go in at base + hop: when they would run past the array's `span` frames, the n sums held
  // go back to slot 0 and what they leave behind is cleared (everything after the sums stays zero).
  void MakeRoomForSums(int& base, int hop, int n, int span, float* const* sums, int count) noexcept
  {
    if (base + hop + n <= span * n)
      return;
    for (int j = 0; j < count; ++j)
      if (sums[j])
      {
        Move(sums[j], sums[j] + base, n);
        MVectorDSP::Clear(sums[j] + n, base);
      }
    base = 0;
  }

  // Ring positions: `count` values from logical position `at` of a ring of `size`, in at most two runs;
  // run(ring offset, value offset, length).
  template<class Run>
  void InRing(int at, int count, int size, Run const& run)
  {
    int const start = ((at % size) + size) % size;
    int const first = std::min(count, size - start);
    if (first > 0)
      run(start, 0, first);
    if (count > first)
      run(0, first, count - first);
  }

  // The frame of n samples starting at ring position `start` of a ring of n, times the window, into `frame`.
  void WindowFromRing(float const* ring, int start, float const* window, float* frame, int n) noexcept
  {
    Multiply(ring + start, window, frame, n - start);
    Multiply(ring, window + (n - start), frame + (n - start), start);
  }

  void Grow(MStaticList<float, 0>& list, int n)
  {
    if (list.GetCount() < n)
      list.SetCountZeroIfChanged(n);
  }

  // Spectra in the transform's layout: N + 2 values each, every one starting on a 64-byte line (FFTW's aligned
  // plans, the same as for the packed spectra through the member work area).
  constexpr int LineFloats = 16;

  int TransformStride(int n) noexcept
  {
    return (n + 2 + LineFloats - 1) / LineFloats * LineFloats;
  }

  float* OnLine(float* p) noexcept
  {
    auto const address = reinterpret_cast<std::uintptr_t>(p);
    return p + (((address + 63) & ~std::uintptr_t(63)) - address) / sizeof(float);
  }

  // The frame `w` into FFTW's layout in `spectrum` (n + 2 values) by the straight path, its first n values then the
  // packed layout (value 1 Nyquist, repeated at n): Forward's bits without Forward's copy back. Both on lines.
  void ForwardToPacked(MFFT<float> const& fft, float const* w, float* spectrum, int n) noexcept
  {
    fft.ForwardToSpectrum(w, spectrum);
    spectrum[1] = spectrum[n];
  }

  // The packed layout in the first n values of `spectrum` back into the frame `w`: Nyquist to its place, the inverse's
  // gain on every value unless the hook put it on (`scale` false) and the imaginary parts cleared, then the straight
  // inverse: Inverse's bits, with the product in place of Inverse's copy.
  void InverseFromPacked(MFFT<float> const& fft, float* spectrum, float* w, int n, bool scale) noexcept
  {
    spectrum[n] = spectrum[1];
    if (scale)
      fft.ScaleSpectrum(spectrum);
    else
      spectrum[1] = spectrum[n + 1] = 0;
    fft.InverseFromSpectrum(spectrum, w);
  }
} // namespace

// ---- Base ---------------------------------------------------------------------------------------------------------

void MAudioFFTProcessorBase::UpdateGeometry() noexcept
{
  m_overlap = OverlapFor(Size, OverlapRatio);
  m_overlapFraction = Size > 0 ? double(m_overlap) / Size : 0;
  m_hopFraction = 1 - OverlapRatio;
}

void MAudioFFTProcessorBase::Actualise()
{
  if (Size <= 0)
    return;
  int const previousOverlap = m_overlap;
  UpdateGeometry();
  m_fft.SetTunedPlans(TunedPlans);
  if (Size != m_window.GetSize())
  {
    m_window.Initialize(Size, MSignalWindowType::Hann, true);
    m_fft.SetSize(Size);
    Reset();
  }
  else if (m_overlap != previousOverlap)
    Reset();
}

void MAudioFFTProcessorBase::Reset()
{
  if (Size == 0)
    return;
  UpdateGeometry();
  int const hop = std::max(Size - m_overlap, 1);
  int const start = ((StartOffset % hop) + hop) % hop;
  m_fill = m_overlap + start;
  m_readPosition = start;
  m_inputBase = 0;
  m_outputBase = 0;
}

void MAudioFFTProcessorBase::PrepareInverseGain() noexcept
{
  double const sum = SynthesisWindowing ? m_window.GetSumOfSquares() : m_window.GetSum();
  m_fft.SetNormalise(false);
  m_fft.SetScale(sum > 0 ? float(m_hopFraction / sum) : 0.0f);
}

// ---- One channel --------------------------------------------------------------------------------------------------

void MAudioFFTProcessor::Actualise()
{
  MAudioFFTProcessorBase::Actualise();
}

void MAudioFFTProcessor::Reset()
{
  if (Size == 0)
    return;
  MAudioFFTProcessorBase::Reset();
  Grow(m_input, InputSpan * Size);
  Grow(m_output, OutputSpan * Size);
  Grow(m_work, Size + LineFloats);
  Grow(m_spectrum, Size + 2 + LineFloats);
  MVectorDSP::Clear(m_input.GetData(), m_input.GetCount());
  MVectorDSP::Clear(m_output.GetData(), m_output.GetCount());
  MVectorDSP::Clear(m_work.GetData(), m_work.GetCount());
  MVectorDSP::Clear(m_spectrum.GetData(), m_spectrum.GetCount());
}

void MAudioFFTProcessor::ProcessBeforeWindowing(int, float*) {}
void MAudioFFTProcessor::ProcessBeforeFFT(int, float*) {}
void MAudioFFTProcessor::ProcessFFT(int, float*) {}
void MAudioFFTProcessor::ProcessOutput(float*, int) {}

void MAudioFFTProcessor::ProcessSamples(float const* in, float* out, int count)
{
  int const n = Size;
  if (n < 2)
    return;
  PrepareInverseGain();
  m_fft.SetSize(n); // sized by Actualise: nothing happens here
  if (count < 1)
    return;
  int const hop = n - m_overlap;
  float* const input = m_input.GetData();
  float* const output = m_output.GetData();
  float* const w = OnLine(m_work.GetData());
  float const* window = m_window.GetValues();
  int taken = 0;
  int delivered = 0;
  while (taken < count)
  {
    float* x = input + m_inputBase;
    int const k = std::min(count - taken, n - m_fill);
    MPerformancePrimitives::Copy(in + taken, x + m_fill, k);
    m_fill += k;
    taken += k;
    if (m_fill < n)
      break;
    ProcessBeforeWindowing(n, x);
    Multiply(x, window, w, n);
    ProcessBeforeFFT(n, w);
    if (SpectrumStep)
      m_fft.ForwardProcessInverse(w, SpectrumStep, SpectrumStepContext, SpectrumStepScales);
    else
    {
      float* const spectrum = OnLine(m_spectrum.GetData());
      ForwardToPacked(m_fft, w, spectrum, n);
      ProcessFFT(n, spectrum);
      InverseFromPacked(m_fft, spectrum, w, n, true);
    }
    float* const outputs[] = {output};
    MakeRoomForSums(m_outputBase, hop, n, OutputSpan, outputs, 1);
    float* y = output + m_outputBase;
    if (SynthesisWindowing)
      MultiplyAdd(w, window, y + hop, n);
    else
      Add(w, y + hop, n);
    int const m = std::min(hop, count - delivered);
    MPerformancePrimitives::Copy(y + m_readPosition, out + delivered, m);
    delivered += m;
    m_readPosition += m - hop;
    // Only y[0, hop + n) holds sums and everything after them is zero: starting the sums a hop on leaves the same
    // contents as shifting them back by a hop.
    m_outputBase += hop;
    float* const inputs[] = {input};
    AdvanceInput(m_inputBase, hop, m_overlap, n, InputSpan, inputs, 1);
    m_fill = m_overlap;
  }
  int const rest = count - delivered;
  MPerformancePrimitives::Copy(output + m_outputBase + m_readPosition, out + delivered, rest);
  m_readPosition += rest;
}

// ---- Busses of channels -------------------------------------------------------------------------------------------

void MAudioFFTProcessorMultiChannel::Actualise()
{
  if (Size <= 0)
    return;
  MAudioFFTProcessorBase::Actualise();
  if (InputBusses <= 1 && OutputBusses <= 1)
    Stride = Channels;
  int const c = std::max(Channels, 0);
  int const s = std::max(Stride, c);
  Stride = s;
  int const bin = std::max(InputBusses, 0);
  int const bout = std::max(OutputBusses, 0);
  int const n = Size;
  bool const changed = m_inputFrames.GetCount() != c * bin * n ||
                       m_outputAccumulators.GetCount() != c * bout * SumsRing * n ||
                       m_inputFramePointers.GetCount() != bin * s || m_outputAccumulatorPointers.GetCount() != bout * s;
  for (auto* table : {&m_inputFramePointers, &m_inputSpectrumPointers, &m_frameSpectrumPointers})
  {
    table->SetCountZeroIfChanged(bin * s);
    std::fill(table->begin(), table->end(), nullptr);
  }
  for (auto* table : {&m_outputAccumulatorPointers, &m_outputSpectrumPointers})
  {
    table->SetCountZeroIfChanged(bout * s);
    std::fill(table->begin(), table->end(), nullptr);
  }
  m_inputFrames.SetCountZeroIfChanged(c * bin * n);
  m_outputAccumulators.SetCountZeroIfChanged(c * bout * SumsRing * n);
  m_transformLayout = SpectraInTransformLayout;
  m_hookAppliesGain = HookAppliesInverseGain;
  int const spectrum = m_transformLayout ? TransformStride(n) : n;
  int const line = m_transformLayout ? LineFloats : 0;
  m_inputSpectra.SetCountZeroIfChanged(c * bin * spectrum + line);
  m_outputSpectra.SetCountZeroIfChanged(c * bout * spectrum + line);
  m_transformFrame.SetCountZeroIfChanged(m_transformLayout ? n + LineFloats : 0);
  float* const inputSpectra = m_transformLayout ? OnLine(m_inputSpectra.GetData()) : m_inputSpectra.GetData();
  float* const outputSpectra = m_transformLayout ? OnLine(m_outputSpectra.GetData()) : m_outputSpectra.GetData();
  for (int b = 0; b < bin; ++b)
    for (int k = 0; k < c; ++k)
    {
      m_inputFramePointers[b * s + k] = m_inputFrames.GetData() + std::size_t(b * c + k) * n;
      m_inputSpectrumPointers[b * s + k] = inputSpectra + std::size_t(b * c + k) * spectrum;
    }
  for (int b = 0; b < bout; ++b)
    for (int k = 0; k < c; ++k)
    {
      m_outputAccumulatorPointers[b * s + k] = m_outputAccumulators.GetData() + std::size_t(b * c + k) * SumsRing * n;
      m_outputSpectrumPointers[b * s + k] = outputSpectra + std::size_t(b * c + k) * spectrum;
    }
  // A new layout would mix one channel's history into another: start clean.
  if (changed)
    Reset();
}

void MAudioFFTProcessorMultiChannel::Reset()
{
  if (Size == 0)
    return;
  MAudioFFTProcessorBase::Reset();
  MVectorDSP::Clear(m_inputFrames.GetData(), m_inputFrames.GetCount());
  MVectorDSP::Clear(m_outputAccumulators.GetData(), m_outputAccumulators.GetCount());
}

void MAudioFFTProcessorMultiChannel::ProcessFFT(float**, float**, int) {}

float* MAudioFFTProcessorMultiChannel::TransformFrame() noexcept
{
  return OnLine(m_transformFrame.GetData());
}

void MAudioFFTProcessorMultiChannel::Process(float* const* in, float* const* out, int count)
{
  int const n = Size;
  if (n < 2)
    return;
  PrepareInverseGain();
  m_fft.SetSize(n);
  if (count < 1)
    return;
  int const hop = n - m_overlap;
  int const c = std::max(Channels, 0);
  int const s = Stride;
  int const bin = std::max(InputBusses, 0);
  int const bout = std::max(OutputBusses, 0);
  int const ring = SumsRing * n;
  float const* window = m_window.GetValues();
  int taken = 0;
  int delivered = 0;
  while (taken < count)
  {
    int const k = std::min(count - taken, n - m_fill);
    for (int b = 0; b < bin; ++b)
      for (int j = 0; j < c; ++j)
      {
        float const* from = in[b * s + j] + taken;
        float* const frame = m_inputFramePointers[b * s + j];
        InRing(m_inputBase + m_fill, k, n, [&](int at, int offset, int length) {
          MPerformancePrimitives::Copy(from + offset, frame + at, length);
        });
      }
    m_fill += k;
    taken += k;
    if (m_fill < n)
      break;
    for (int b = 0; b < bin; ++b)
      for (int j = 0; j < c; ++j)
      {
        float* spectrum = m_inputSpectrumPointers[b * s + j];
        float const* frame = m_inputFramePointers[b * s + j];
        if (m_transformLayout)
        {
          if (float* const destination = ForwardDestination(b, j, n))
            spectrum = destination;
          m_frameSpectrumPointers[b * s + j] = spectrum;
          float* const windowed = TransformFrame();
          WindowFromRing(frame, m_inputBase, window, windowed, n);
          ForwardToPacked(m_fft, windowed, spectrum, n);
        }
        else
        {
          WindowFromRing(frame, m_inputBase, window, spectrum, n);
          m_fft.Forward(spectrum);
        }
      }
    ProcessFFT(m_transformLayout ? m_frameSpectrumPointers.GetData() : m_inputSpectrumPointers.GetData(),
               m_outputSpectrumPointers.GetData(), n);
    int const m = std::min(hop, count - delivered);
    if (out)
    {
      for (int b = 0; b < bout; ++b)
        for (int j = 0; j < c; ++j)
        {
          float* w = m_outputSpectrumPointers[b * s + j];
          float* const y = m_outputAccumulatorPointers[b * s + j];
          if (m_transformLayout)
          {
            float* const frame = TransformFrame();
            InverseFromPacked(m_fft, w, frame, n, !m_hookAppliesGain);
            w = frame;
          }
          else
            m_fft.Inverse(w);
          // The sums end n on from the ring's base; the frame goes in a hop on: its first n − hop values onto the
          // sums, the rest onto what a linear array would hold there, zeros (x + 0, so −0 comes out as +0 as before).
          InRing(m_outputBase + hop, n - hop, ring, [&](int at, int offset, int length) {
            if (SynthesisWindowing)
              MultiplyAdd(w + offset, window + offset, y + at, length);
            else
              Add(w + offset, y + at, length);
          });
          InRing(m_outputBase + n, hop, ring, [&](int at, int offset, int length) {
            int const i = n - hop + offset;
            if (SynthesisWindowing)
            {
              Multiply(w + i, window + i, y + at, length);
              MVectorDSP::ScalarAdd(y + at, 0.0f, y + at, length);
            }
            else
              MVectorDSP::ScalarAdd(w + i, 0.0f, y + at, length);
          });
          float* const to = out[b * s + j] + delivered;
          InRing(m_outputBase + m_readPosition, m, ring, [&](int at, int offset, int length) {
            MPerformancePrimitives::Copy(y + at, to + offset, length);
          });
        }
      m_outputBase = (m_outputBase + hop) % ring; // the sums start a hop on
    }
    delivered += m;
    m_readPosition += m - hop;
    m_inputBase = (m_inputBase + hop) % n; // the next frame starts a hop on; its last hop samples come in over the
                                           // first hop of this one
    m_fill = m_overlap;
  }
  int const rest = count - delivered;
  if (out)
    for (int b = 0; b < bout; ++b)
      for (int j = 0; j < c; ++j)
      {
        float const* const y = m_outputAccumulatorPointers[b * s + j];
        float* const to = out[b * s + j] + delivered;
        InRing(m_outputBase + m_readPosition, rest, ring, [&](int at, int offset, int length) {
          MPerformancePrimitives::Copy(y + at, to + offset, length);
        });
      }
  m_readPosition += rest;
}

// ---- Reader -------------------------------------------------------------------------------------------------------

void MAudioFFTReader::Actualise()
{
  m_fill = std::min(m_fill, Size);
  if (Size <= 0)
    return;
  m_window.Actualise(Size, MSignalWindowType::Hann, false);
  m_overlap = OverlapFor(Size, OverlapRatio);
  m_overlapFraction = double(m_overlap) / Size;
  m_hopFraction = 1 - OverlapRatio;
  Grow(m_input, Size);
  Grow(m_work, Size + LineFloats);
  Grow(m_spectrum, Size + 2 + LineFloats);
  m_fft.SetSize(Size);
}

void MAudioFFTReader::Reset()
{
  if (Size == 0)
    return;
  m_fill = 0;
  MVectorDSP::Clear(m_input.GetData(), m_input.GetCount());
  MVectorDSP::Clear(m_work.GetData(), m_work.GetCount());
  MVectorDSP::Clear(m_spectrum.GetData(), m_spectrum.GetCount());
}

void MAudioFFTReader::ProcessBeforeWindowing(int, float*) {}
void MAudioFFTReader::ProcessBeforeFFT(int, float*) {}
void MAudioFFTReader::ProcessFFT(int, float*) {}

void MAudioFFTReader::Process(float const* in, int count)
{
  int const n = Size;
  if (n < 2)
    return;
  m_fft.SetSize(n);
  if (count < 1)
    return;
  int const hop = n - m_overlap;
  float* x = m_input.GetData();
  float* const w = OnLine(m_work.GetData());
  float* const spectrum = OnLine(m_spectrum.GetData());
  int taken = 0;
  while (taken < count)
  {
    int const k = std::min(count - taken, n - m_fill);
    MPerformancePrimitives::Copy(in + taken, x + m_fill, k);
    m_fill += k;
    taken += k;
    if (m_fill < n)
      break;
    ProcessBeforeWindowing(n, x);
    Multiply(x, m_window.GetValues(), w, n);
    ProcessBeforeFFT(n, w);
    ForwardToPacked(m_fft, w, spectrum, n);
    ProcessFFT(n, spectrum);
    Move(x, x + hop, m_overlap);
    m_fill = m_overlap;
  }
}
