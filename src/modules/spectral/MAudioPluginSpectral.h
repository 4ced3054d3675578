#pragma once

// MAudioPluginSpectralT: turns a module class whose ProcessBasicPlugin processes one spectral frame into a block
// plug-in. Blocks are cut into overlapping frames by the multichannel overlap-add FFT processor; every frame's
// input spectra (the plain DFT of the windowed frame, packed: pair 0 holds DC and Nyquist) go to the module's frame
// function, which fills the output spectra; the processor turns them back into audio delayed by the frame size N,
// which is the reported latency. The template adds the "Spectral settings" panel: buffer size, resolution (the hop
// time) and mid/side processing.
//
// Instances are staggered: the k-th spectral instance starts (64·k) mod hop samples into its hop (in the state a
// plain start reaches after that many zero samples), so many instances do not transform in the same block; the delay
// stays exactly N.
//
// Threads: construction and InitializePluginFeatures on the main thread; SetupBasicPlugin under the core's set-up
// locks (it allocates: frames, transforms, the input copies for the block limit); ProcessBasicPlugin on the audio
// thread, no allocation. Buffer size and resolution edits set the plug-in up again from the edited-change queue (the
// main thread), never from the audio thread.
//
// Mode 1 feeds the module's spectrum analyzer (GetFedAnalyzer) with every processed piece: the left/right input and
// the finished output. The input is the block path's own copy (turned back from mid/side), as the grid and hosts
// process in place and the output has overwritten the input by then.

#include "audio/kernels/MKernels.h"
#include "audio/spectral/MAudioFFTProcessor.h"
#include "audio/spectral/MSpectralAnalyzer.h"
#include "kernel/containers/MList.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterDouble.h"
#include "parameters/MParameterInt.h"
#include "plugin/MAudioPlugin.h"
#include "values/MValueScales.h"
#include "values/MValueUnits.h"

#include <algorithm>
#include <cmath>

/// The operations a spectral module offers besides its frame function; nothing in the system calls them but the
/// analyzer feed of mode 1 and the frame processor's forward destinations.
class MAudioPluginSpectralBaseMethods
{
public:
  virtual ~MAudioPluginSpectralBaseMethods() = default;
  /// Mode 1: the module's analyzer when it is to be fed this block (its editor shown, or the analyzer enabled when
  /// hidden), else null. [audio thread]
  virtual MSpectralAnalyzerAdvancedT<float, 1024>* GetFedAnalyzer() { return nullptr; }
  virtual bool IsSpectralProcessingEnabled() { return true; }
  virtual bool ProcessRawSamples(float** inputs, float** outputs, int count)
  {
    (void)inputs;
    (void)outputs;
    (void)count;
    return false;
  }
  virtual void ProcessRawOutputSamples(float** inputs, float** outputs, int count)
  {
    (void)inputs;
    (void)outputs;
    (void)count;
  }
  /// Where the frame processor transforms input spectrum `channel` of `bus` for the coming frame of `size` floats
  /// (MAudioFFTProcessorMultiChannel::ForwardDestination's contract: N + 2 floats on a 64-byte line, read by the
  /// frame function only), or null for the processor's own storage. [audio thread]
  virtual float* GetForwardDestination(int bus, int channel, int size) noexcept
  {
    (void)bus;
    (void)channel;
    (void)size;
    return nullptr;
  }
};

/// The frame of a spectral module at a sample rate.
struct MSpectralFraming
{
  /// N: the power of two nearest to rate / 48000 × 2^exponent (a tie takes the smaller).
  int FrameSize = 0;
  /// 1 − rate × resolution / N, within 0.75 .. 0.99999.
  double Overlap = 0.0;
  /// N − min(N − 1, ⌊overlap × N⌋).
  int Hop = 0;
  /// max(1, rate / ((1 − overlap) × N)), rounded.
  double FrameRate = 0.0;

  /// The framing for `rate` Hz, a buffer-size exponent and a resolution (the wanted hop) in seconds.
  static MSpectralFraming Compute(double rate, int exponent, double resolution) noexcept;
};

/// Stagger of the spectral instances: a process-wide count of instances made (relaxed), and the start offset of
/// instance k for a hop.
struct MSpectralStagger
{
  /// The next instance's index. [any thread; lock-free]
  static int Next() noexcept;
  /// (64·k) mod hop; 0 for a hop below 1.
  static int StartOffset(int k, int hop) noexcept;
};

template<class Module, int Mode, int DefaultExponent, int DefaultResolutionMs>
class MAudioPluginSpectralT : public Module
{
public:
  /// The processor whose per-frame hook is the owner's ProcessSpectral.
  class FFTProcessorType : public MAudioFFTProcessorMultiChannel
  {
  public:
    void ProcessFFT(float** inputSpectra, float** outputSpectra, int n) override
    {
      if (Owner)
        Owner->ProcessProcessorFrame(inputSpectra, outputSpectra, n);
      else
        for (int b = 0; b < OutputBusses; ++b)
          for (int c = 0; c < Channels; ++c)
            std::fill(outputSpectra[b * Stride + c], outputSpectra[b * Stride + c] + n, 0.0f);
    }
    /// The factor the hook's output spectra must carry: the inverse's gain where the processor leaves it to the
    /// hook (HookAppliesInverseGain in the transform's layout), else 1.
    float HookOutputGain() const noexcept { return SpectraScaled() ? GetFFT().GetAppliedGain() : 1.0f; }
    float* ForwardDestination(int bus, int channel, int size) noexcept override
    {
      return Owner ? Owner->GetForwardDestination(bus, channel, size) : nullptr;
    }
    MAudioPluginSpectralT* Owner = nullptr;
  };

  explicit MAudioPluginSpectralT(MPluginCreateParams const& params)
      : Module(params), StaggerIndex(MSpectralStagger::Next())
  {
    BufferSize.Value.SetRange(8, 14);
    BufferSize.Value.SetDefaultValue(DefaultExponent);
    BufferSize.Value.SetValue(DefaultExponent);
    Resolution.Value.SetRange(0.001, 0.1);
    Resolution.Value.SetDefaultValue(DefaultResolutionMs * 0.001);
    Resolution.Value.SetValue(DefaultResolutionMs * 0.001);
    Resolution.SetEditedAndProcessing(DefaultResolutionMs * 0.001);
    Resolution.SetPreviousValue(DefaultResolutionMs * 0.001);
    FFTProcessor.Owner = this;
  }
  ~MAudioPluginSpectralT() override = default;

  /// The module's features, then the spectral settings panel.
  void InitializePluginFeatures() override
  {
    Module::InitializePluginFeatures();
    SpectralSettingsGroup.SetG(
        this, "Spectral settings", "SpectralSettings",
        "<name>Spectral settings panel</name> controls the properties of the spectral transformation the plugin "
        "operates it. The input signal you are working with is in so-called time-domain. The problem is, the "
        "processing that can be performed in time domain is very limited. So the plugin performs a high-quality "
        "transformation to so-called frequency (or spectral) domain, where there are lots of additional "
        "possibilities. After the processing the plugin converts the data back to time-domain, so that the output "
        "can be played and additionally processed. This panel controls properties of both these transformations.",
        0);
    SpectralSettingsGroup.PresentationBytes[0] = 127;
    SpectralSettingsGroup.PresentationBytes[1] = 0;
    SpectralSettingsGroup.PresentationBytes[2] = 50;
    SpectralSettingsGroup.PresentationBytes[3] = 255;
    BufferSize.SetI(
        this, "Buffer size", "FFTSize",
        "<name>Buffer size</name> controls the block size used for processing. This plugin performs processing in "
        "the so-called spectral domain. This allows it to access features that are normally unavailable, however in "
        "order to do that it requires the audio to be separated into blocks of audio. As a result, the plugin causes "
        "latency. This setting controls the latency length. Additionally, the higher it is the more detail the "
        "plugin has, which usually provides higher audio quality (but this is not always the case!), at the expense "
        "of greater CPU cost and increased latency. Also note that with some settings having too high a buffer size "
        "will produce a sort of time-smearing, ambient-like sound quality. Also note that this value is assigned "
        "only for sampling rates around 44-48KHz, the engine may readjust it for higher sampling rates in order to "
        "get similar audio results.",
        DefaultExponent);
    Resolution.SetD(this, "Resolution", "Resolution",
                    "<name>Resolution</name> defines how accurately the processor can analyze the audio. The lower "
                    "the resolution, the more CPU is needed, but also more of the time domain characteristics are "
                    "preserved, hence potentially higher audio quality.");
    Resolution.SetFlag(MParameter::Stepped, true);
    MidSide.SetB(this, "M/S processing", "MS",
                 "<name>M/S processing</name> makes the plugin intentionally process mid/side instead of left/right "
                 "channels. This usually keeps better stereo coherence. If you disable this, the results usually "
                 "slowly cumulate error between left and right channels, gradually shifting the stereo field. Thought "
                 "this can sort of create some artificial stereo, it cannot be controlled and is usually unwanted.",
                 0, MParameterButtonType::Default, 0);
    // Both set the plug-in up again, which reallocates: from the edited-change queue, never the audio thread.
    BufferSize.OnEditedDeferred.Add(this, &MAudioPluginSpectralT::OnChangeFFTSettings);
    BufferSize.OnEditedDeferred.Add(static_cast<MAudioPlugin*>(this), &MAudioPlugin::OnNotifyLatencyChange);
    Resolution.OnEditedDeferred.Add(this, &MAudioPluginSpectralT::OnChangeFFTSettings);
  }

  /// The framing for the sample rate and settings, the processor configured and cleared, the core's spectral
  /// frame fields, the mid/side scratch for the block limit; then the module's set-up. [set-up; allocates]
  void SetupBasicPlugin() override
  {
    MSpectralFraming const f =
        MSpectralFraming::Compute(this->SampleRate, BufferSize.Value.GetValue(), Resolution.GetEditedValue());
    FFTProcessor.Size = f.FrameSize;
    FFTProcessor.OverlapRatio = f.Overlap;
    FFTProcessor.Channels = std::max(1, int(this->BaseChannelCount));
    FFTProcessor.Stride = std::max(FFTProcessor.Channels, int(this->ChannelsPerBus));
    FFTProcessor.InputBusses = std::max(1, int(this->InputBuses));
    FFTProcessor.OutputBusses = std::max(1, int(this->OutputBuses));
    FFTProcessor.StartOffset = MSpectralStagger::StartOffset(StaggerIndex, f.Hop);
    if (!m_wasSetUp)
      FFTProcessor.Reset();
    m_wasSetUp = true;
    FFTProcessor.Actualise();
    FFTProcessor.Reset();
    this->SpectralFrameSize = f.FrameSize;
    this->SpectralOverlap = f.Overlap;
    this->SpectralHop = FFTProcessor.GetHop();
    this->SpectralFrameRate = f.FrameRate;
    m_latency = f.FrameSize;
    int const slots = std::max(1, int(this->ChannelsPerBus));
    int const busses = std::max(1, int(this->InputBuses));
    m_inputPointers.SetCountZeroIfChanged(slots * busses);
    m_outputPointers.SetCountZeroIfChanged(slots * std::max(1, int(this->OutputBuses)));
    m_scratchLength = std::max({1, int(this->HostMaxBlockSize) * std::max(1, int(this->OversamplingFactor)),
                                int(this->MaxBlockSize)});
    m_scratch.SetCountZeroIfChanged(slots * busses * m_scratchLength);
    m_discard.SetCountZeroIfChanged(m_scratchLength);
    Module::SetupBasicPlugin();
  }

  /// The frame size of the last set-up.
  int GetLatency() override { return m_latency; }

  /// The block path: the inputs copied first (the processor needs input and output apart, and hosts and the grid
  /// process in place), with two or more channels and "M/S processing" on every input bus as mid/side, the
  /// processor, then every output bus back to left/right. Inputs that no output overlaps and that mid/side leaves
  /// as they are go to the processor as they are: it copies them into its frames anyway. [audio thread; no
  /// allocation]
  void ProcessBasicPlugin(float** inputs, float** outputs, int count) override
  {
    if (!inputs || !outputs || count <= 0 || FFTProcessor.Size < 2)
      return;
    int const slots = std::max(1, int(this->ChannelsPerBus));
    int const busses = std::max(1, int(this->InputBuses));
    int const outSlots = std::min(slots * std::max(1, int(this->OutputBuses)), m_outputPointers.GetCount());
    if (m_inputPointers.GetCount() < slots * busses || m_scratchLength < 1)
      return;
    bool const midSide = this->BaseChannelCount >= 2 && MidSide.GetState() && slots >= 2;
    int const channels = std::min(FFTProcessor.Channels, slots);
    float** copy = m_inputPointers.GetData();
    float** pieceOut = m_outputPointers.GetData();
    // Pieces of at most the scratch length: a block longer than the limit set up for still allocates nothing.
    for (int done = 0; done < count;)
    {
      int const n = std::min(count - done, m_scratchLength);
      // Output pointers as the processor will take them (the pieces of the missing ones are the module's own).
      auto overlapsAnOutput = [&](float const* from) {
        for (int o = 0; o < outSlots; ++o)
          if (float const* to = outputs[o] ? outputs[o] + done : nullptr; to && from < to + n && to < from + n)
            return true;
        return false;
      };
      for (int b = 0; b < busses; ++b)
        for (int c = 0; c < slots; ++c)
        {
          int const i = b * slots + c;
          float const* from = inputs[i];
          if (c >= channels)
          {
            copy[i] = nullptr;
            continue;
          }
          if (from && !midSide && !overlapsAnOutput(from + done))
          {
            copy[i] = const_cast<float*>(from + done); // read only: the processor copies it into its frame
            continue;
          }
          // The processor reads every channel it was set up for: a missing one (an unconnected bus) is silence.
          float* to = m_scratch.GetData() + std::size_t(i) * std::size_t(m_scratchLength);
          if (from)
            std::copy(from + done, from + done + n, to);
          else
            std::fill(to, to + n, 0.0f);
          copy[i] = to;
        }
      if (midSide)
        for (int b = 0; b < busses; ++b)
          if (copy[b * slots] && copy[b * slots + 1])
            MArray_LRtoMS_FloatPtr(copy[b * slots], copy[b * slots + 1], copy[b * slots], copy[b * slots + 1], n);
      // The processor writes every channel it was set up for: a missing output goes to a discarded piece.
      for (int i = 0; i < outSlots; ++i)
        pieceOut[i] = outputs[i] ? outputs[i] + done : i % slots < channels ? m_discard.GetData() : nullptr;
      FFTProcessor.Process(copy, pieceOut, n);
      if (midSide)
        for (int b = 0; (b + 1) * slots <= outSlots; ++b)
        {
          float* left = pieceOut[b * slots];
          float* right = pieceOut[b * slots + 1];
          if (left && right)
            MArray_MStoLR_FloatPtr(left, right, left, right, n);
        }
      if constexpr (Mode == 1)
        if (MSpectralAnalyzerAdvancedT<float, 1024>* analyzer = this->GetFedAnalyzer())
          if (copy[0] && pieceOut[0] && (channels < 2 || (copy[1] && pieceOut[1])))
          {
            if (midSide && copy[1])
              MArray_MStoLR_FloatPtr(copy[0], copy[1], copy[0], copy[1], n);
            analyzer->Process(copy, copy, pieceOut, n, channels);
          }
      done += n;
    }
  }

  /// The module's frame function, called directly. n is the frame size N (floats per spectrum).
  virtual void ProcessSpectral(float** inputSpectra, float** outputSpectra, int n)
  {
    Module::ProcessBasicPlugin(inputSpectra, outputSpectra, n);
  }

  /// The frame function as the processor runs it; a module that puts FFTProcessor.HookOutputGain() on its outputs
  /// itself overrides it to pass that gain in.
  virtual void ProcessProcessorFrame(float** inputSpectra, float** outputSpectra, int n)
  {
    ProcessSpectral(inputSpectra, outputSpectra, n);
  }

  /// A set-up of the whole plug-in with the new settings. [main thread]
  void OnChangeFFTSettings(MOnNotifyParams&) { this->MAudioPlugin::Setup(); }

  FFTProcessorType FFTProcessor;
  MParameterGroup SpectralSettingsGroup;
  MParameterIntT<MValueIntPow2> BufferSize;
  MParameterDoubleT<MValueScalePowerT<MValueTimeMS, 2>, double> Resolution;
  MParameterBool MidSide;
  /// This instance's place in the stagger (test hook: set it, then set up).
  int StaggerIndex = 0;

private:
  bool m_wasSetUp = false;
  int m_latency = 0;
  int m_scratchLength = 0;
  MStaticList<float*, 0> m_inputPointers;
  MStaticList<float*, 0> m_outputPointers;
  MStaticList<float, 0> m_scratch;
  /// Where the processor's output for a missing output channel goes: one block piece, never read.
  MStaticList<float, 0> m_discard;
};
