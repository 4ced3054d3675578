#pragma once
// Short-time Fourier processing: a stream arriving in blocks of any length is cut into frames of N samples that
// overlap by O = min(N − 1, ⌊r·N⌋) (hop H = N − O), windowed by the Hann complement window (w[i] + w[i + N/2] = 1),
// transformed and handed to a hook as a packed spectrum (audio/fft/MFFT.h); the processors transform the spectrum back
// and overlap-add the frames, so an identity hook returns the input delayed by exactly N samples.
//
// - MAudioFFTProcessorBase: the frame geometry, the transform and the window.
// - MAudioFFTProcessor: one channel in and out, four per-frame hooks.
// - MAudioFFTProcessorMultiChannel: busses of channels in and out; one hook sees all input spectra and fills all
//   output spectra. Channel arrays are indexed b·S + c (bus b, channel c < C, stride S).
// - MAudioFFTReader: analysis only.
//
// Threads: configuration (set the fields, Actualise) at set-up under the owner's lock; Actualise sizes every buffer
// and the transform, so processing allocates nothing and plans nothing. One object is used by one thread at a time.
#include "audio/fft/MFFT.h"
#include "audio/fft/MSignalWindow.h"
#include "kernel/containers/MList.h"

class MAudioFFTProcessorBase
{
public:
  MAudioFFTProcessorBase() = default;
  MAudioFFTProcessorBase(MAudioFFTProcessorBase const&) = delete;
  MAudioFFTProcessorBase& operator=(MAudioFFTProcessorBase const&) = delete;
  virtual ~MAudioFFTProcessorBase() = default;

  /// Applies Size, OverlapRatio and TunedPlans: nothing while Size is 0; the geometry; the window and the transform
  /// for a new size (then Reset), else Reset only when the overlap changed. [set-up] Allocates.
  virtual void Actualise();
  /// Back to the start state of the configuration: fill O + s, read position s, s = StartOffset mod H (the state
  /// s zero samples after the plain start: the first frame completes after H − s samples, the delay stays N).
  /// Nothing while Size is 0.
  virtual void Reset();

  /// N: the output is the input delayed by N samples.
  int GetLatency() const noexcept { return Size; }
  int GetOverlap() const noexcept { return m_overlap; }
  int GetHop() const noexcept { return Size - m_overlap; }
  int GetFill() const noexcept { return m_fill; }
  int GetReadPosition() const noexcept { return m_readPosition; }
  MSignalWindow<float> const& GetWindow() const noexcept { return m_window; }
  MFFT<float> const& GetFFT() const noexcept { return m_fft; }

  /// Frame and FFT length N, a power of two of at least 2; 0 = not configured.
  int Size = 0;
  /// Overlap ratio r (0 ≤ r < 1).
  double OverlapRatio = 0.875;
  /// Multiply each output frame by the window again (the gain then uses the window's sum of squares).
  bool SynthesisWindowing = false;
  /// Samples into the hop the frame schedule starts at (Reset); owners stagger instances so that their frames fall
  /// in different blocks. 0 is the plain schedule.
  int StartOffset = 0;
  /// The transform takes the FFT layer's tuned plans (MFFT::SetTunedPlans: faster at some sizes, other bits), from
  /// the next Actualise.
  bool TunedPlans = false;

protected:
  void UpdateGeometry() noexcept;
  /// Normalise off, scale (1 − r)/S, S the window's sum (or sum of squares with synthesis windowing).
  void PrepareInverseGain() noexcept;

  double m_overlapFraction = 0;
  double m_hopFraction = 0;
  int m_overlap = 0;
  int m_readPosition = 0;
  int m_fill = 0;
  // The single-channel processor's frames slide along arrays longer than they are (InputSpan and OutputSpan frames)
  // instead of being moved every hop: the input frame starts at m_inputBase, the output sums at m_outputBase, and
  // both go back to slot 0 only when the next frame would run past the end. The multichannel processor keeps them
  // in rings (see there). Fill and read position count from these starts.
  static constexpr int InputSpan = 2;
  static constexpr int OutputSpan = 3;
  int m_inputBase = 0;
  int m_outputBase = 0;
  MFFT<float> m_fft;
  MSignalWindow<float> m_window;
};

class MAudioFFTProcessor : public MAudioFFTProcessorBase
{
public:
  void Actualise() override;
  /// The base reset, and the input frame, accumulator and work frame zeroed.
  void Reset() override;
  /// The raw frame of N samples, oldest first, before windowing.
  virtual void ProcessBeforeWindowing(int size, float* frame);
  /// The windowed frame before the transform.
  virtual void ProcessBeforeFFT(int size, float* frame);
  /// The packed spectrum of the windowed frame; what it leaves there is transformed back.
  virtual void ProcessFFT(int size, float* spectrum);
  /// Not called by the processing loop; for owners.
  virtual void ProcessOutput(float* data, int count);

  /// Consumes count samples and produces count samples (in and out separate arrays). [audio thread] No allocation.
  void ProcessSamples(float const* in, float* out, int count);

  /// When set, each frame runs this step on the transform's own spectrum layout (MFFT::ForwardProcessInverse) in
  /// place of ProcessFFT, without the passes that unpack and repack the spectrum.
  MFFT<float>::SpectrumStep SpectrumStep = nullptr;
  void* SpectrumStepContext = nullptr;
  /// When set with SpectrumStep, the step itself leaves every value of the spectrum times the inverse's gain
  /// (GetFFT().GetAppliedGain(), the synthesis scaling, as its last product), so the frame takes no scaling pass.
  bool SpectrumStepScales = false;

protected:
  MStaticList<float, 0> m_input;
  MStaticList<float, 0> m_output;
  /// The windowed frame and, for ProcessFFT, the spectrum in the transform's layout of N + 2 values (the hook sees
  /// the packed layout in its first N), each on a 64-byte line: the transforms run straight between the two.
  MStaticList<float, 0> m_work;
  MStaticList<float, 0> m_spectrum;
};

class MAudioFFTProcessorMultiChannel : public MAudioFFTProcessorBase
{
public:
  /// The base, then (with at most one bus each way the stride becomes C) the pointer tables, frames,
  /// accumulators and spectrum storages sized and laid out. [set-up] Allocates.
  void Actualise() override;
  /// The base reset, all input frames and accumulators zeroed.
  void Reset() override;
  /// Sees the C·Bin input spectra (pointer table indexed b·S + c) and fills the output spectra (same indexing);
  /// an output spectrum is transformed back whatever the hook leaves in it.
  virtual void ProcessFFT(float** inSpectra, float** outSpectra, int size);

  /// Consumes count samples of every input channel in[b·S + c] and produces count samples of every output channel
  /// out[b·S + c]; out may be null (analysis only). [audio thread] No allocation.
  void Process(float* const* in, float* const* out, int count);

  /// Channels per bus C, channel stride S, input and output bus counts.
  int Channels = 1;
  int Stride = 1;
  int InputBusses = 1;
  int OutputBusses = 1;
  /// Taken at Actualise: the spectra sit in the transform's own arrays of N + 2 values, so neither direction runs a
  /// repacking pass. The input and output spectra's first N values are the packed layout as always (value N of an
  /// input repeats Nyquist); the frame multiplies each output by GetFFT().GetAppliedGain(), the repacking's product
  /// per value, and moves Nyquist to value N itself. The same bits as without.
  bool SpectraInTransformLayout = false;
  /// With SpectraInTransformLayout, taken at Actualise: the hook writes its outputs already times the gain (its last
  /// product; see SpectraScaled), sparing the frame that pass.
  bool HookAppliesInverseGain = false;

protected:
  /// Whether the hook's output spectra must carry the inverse's gain (SpectraInTransformLayout with
  /// HookAppliesInverseGain at the last Actualise).
  bool SpectraScaled() const noexcept { return m_transformLayout && m_hookAppliesGain; }

  /// With the transform's layout, asked for every input spectrum of a frame before its forward transform: an area of
  /// at least N + 2 floats on a 64-byte line to transform into in place of the processor's own (the hook then sees
  /// that pointer in its table; the processor reads nothing of it afterwards), or null for the own. Without the
  /// transform's layout it is not asked. [audio thread]
  virtual float* ForwardDestination(int bus, int channel, int size) noexcept
  {
    (void)bus;
    (void)channel;
    (void)size;
    return nullptr;
  }

  /// Each channel's input frame is a ring of N samples starting at m_inputBase (the new samples go in over the
  /// oldest hop), its output sums a ring of SumsRing·N starting at m_outputBase: no frame or sum is ever moved.
  static constexpr int SumsRing = 2;
  MStaticList<float, 0> m_inputFrames;
  MStaticList<float, 0> m_outputAccumulators;
  MStaticList<float*, 0> m_inputFramePointers;
  MStaticList<float*, 0> m_outputAccumulatorPointers;
  MStaticList<float, 0> m_inputSpectra;
  MStaticList<float, 0> m_outputSpectra;
  MStaticList<float*, 0> m_inputSpectrumPointers;
  MStaticList<float*, 0> m_outputSpectrumPointers;

private:
  /// The frame's input spectra as the hook sees them: the own ones or the destinations ForwardDestination gave.
  MStaticList<float*, 0> m_frameSpectrumPointers;
  /// A frame of N real values for the transforms out of place (SpectraInTransformLayout), on a 64-byte line.
  float* TransformFrame() noexcept;

  bool m_transformLayout = false;
  bool m_hookAppliesGain = false;
  MStaticList<float, 0> m_transformFrame;
};

class MAudioFFTReader
{
public:
  MAudioFFTReader() = default;
  MAudioFFTReader(MAudioFFTReader const&) = delete;
  MAudioFFTReader& operator=(MAudioFFTReader const&) = delete;
  virtual ~MAudioFFTReader() = default;

  /// The plain Hann window of N points, the geometry, frames grown to N (never shrunk), the transform sized; the
  /// fill is kept (at most N). No reset. [set-up] Allocates.
  virtual void Actualise();
  /// Fill 0 and the frames zeroed: the first frame needs N samples.
  virtual void Reset();
  virtual void ProcessBeforeWindowing(int size, float* frame);
  virtual void ProcessBeforeFFT(int size, float* frame);
  virtual void ProcessFFT(int size, float* spectrum);

  /// Consumes count samples; the hooks run once per completed frame, first after N samples, then every H.
  /// [audio thread] No allocation.
  void Process(float const* in, int count);

  int GetOverlap() const noexcept { return m_overlap; }
  int GetHop() const noexcept { return Size - m_overlap; }
  int GetFill() const noexcept { return m_fill; }

  int Size = 0;
  double OverlapRatio = 0.875;

protected:
  double m_overlapFraction = 0;
  double m_hopFraction = 0;
  int m_overlap = 0;
  MStaticList<float, 0> m_input;
  /// The windowed frame and the spectrum (N + 2 values, the packed layout in the first N), as in MAudioFFTProcessor.
  MStaticList<float, 0> m_work;
  MStaticList<float, 0> m_spectrum;
  int m_fill = 0;
  MSignalWindow<float> m_window;
  MFFT<float> m_fft;
};
