#pragma once

// The EQ split module ("MEqSplit", group "Filter"): one input divided into two outputs by a curve drawn over
// frequency. Output 1 is the input filtered in the frequency domain by the curve's square (one overlap-add FFT
// processor per channel); output 2 is the input delayed by the frame size minus output 1, so the two always add up
// to the delayed input. The latency is the frame size, which follows "Quality" and the sample rate. A spectrum
// analyzer compares the input with output 1.
//
// Threads: construction and InitializePluginFeatures on the main thread. SetupBasicPlugin under the core's set-up
// locks sizes everything (processors, delays, tables, the input copy, the curve evaluator). A "Quality" edit sets the
// module up again from the edited-change queue (the main thread), then notifies the latency change; the audio
// thread's AnyChangeNotify and a curve change only refresh the gain table, already sized. ProcessBasicPlugin on the
// audio thread allocates nothing.

#include "audio/envelopes/MEnvelopeComputer.h"
#include "audio/delays/MDelay.h"
#include "audio/spectral/MAudioFFTProcessor.h"
#include "audio/spectral/MSpectralAnalyzer.h"
#include "data/xml/MXmlItem.h"
#include "gui/editors/MGraph.h"
#include "modules/MModuleAnalyzer.h"
#include "kernel/threads/MLock.h"
#include "parameters/MParameterEnum.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/modulation/MParameterExtEnvelope.h"

#include <memory>
#include <vector>

class MEqSplitPlugin : public MAudioPlugin
{
public:
  /// The FFT size class, stored by name.
  struct MQuality
  {
    enum Enum : int
    {
      Low = 0,
      Medium = 1,
      High = 2,
      VeryHigh = 3,
      Extreme = 4,
    };
    static constexpr int Count = 5;
    static char const* const Names[5];
    /// The FFT size at 48 kHz and the overlap of each class.
    static constexpr int SizeAt48k[5] = {2048, 4096, 8192, 8192, 8192};
    static constexpr double Overlaps[5] = {0.75, 0.75, 0.875, 0.875, 0.96875};
  };

  /// One channel's processor: its spectrum multiplied by the owner's gain table.
  class FFTProcessorClass : public MAudioFFTProcessor
  {
  public:
    FFTProcessorClass() { OverlapRatio = 0.875; }
    void ProcessFFT(int size, float* spectrum) override;
    MEqSplitPlugin* Owner = nullptr;
  };

  /// One input, two outputs; ID "MEqSplit", group "Filter"; the analyzer shows input and output 1.
  explicit MEqSplitPlugin(MPluginCreateParams const& params);
  ~MEqSplitPlugin() override;

  /// The FFT size for a quality at a sample rate: the power of two nearest to rate / 48000 × the 48 kHz size (a
  /// tie takes the smaller).
  static int FFTSizeFor(int quality, double sampleRate) noexcept;

  /// Refreshes the gain table from the curve (no allocation; the sizes come from the last set-up).
  /// [audio thread, or set-up]
  void AnyChangeNotify() override;
  /// The core's state, then "Areas", "Graph" (fewer than two points load the default curve) and "Analyzer".
  void Store(MXmlStore& store) override;
  /// Output 1 the filtered input, output 2 the delayed input minus output 1. [audio thread; no allocation]
  void ProcessBasicPlugin(float** inputs, float** outputs, int samples) override;
  void ProcessUpdate() override;
  /// The first processor's frame size; 0 without a processor.
  int GetLatency() override;
  /// Twice the frame size: output 2 is the input delayed by N, and a frame reaches N samples further, so a host
  /// that stops after the tail keeps all of both outputs (the crossover's spectral kinds report the same).
  int GetTailSamples() override { return 2 * GetLatency(); }
  /// Silence reaches the analyzer. [audio thread]
  void ProcessSpace(int samples) override;
  void InitializePluginFeatures() override;
  /// Processors, delays, tables and evaluator for the channel count, the quality and the rate. [set-up; allocates]
  void SetupBasicPlugin() override;

  /// The default curve: two points at 1 over 20 Hz .. 20 kHz, "Smooth 1". Takes the processing lock. [main thread]
  void InitGraph();

  /// A "Quality" edit: a set-up with the new size and overlap, then the latency notice. [main thread]
  void OnQualityEdited(MOnNotifyParams& params);

  MParameterEnumT<MQuality> Quality;
  MEnvelopeGraph Graph;
  MParameterExtEnvelope Shape;
  MLock Lock;
  /// Per-bin gain in the packed layout (entry 0 DC, 1 Nyquist, then pairs); n entries.
  MStaticList<float, 0> GainTable;
  /// log10 of each bin's frequency (at least 0); n / 2 entries.
  MStaticList<double, 0> FrequencyTable;
  int CurrentFFTSize = 0;
  bool FrequencyTableValid = false;
  std::vector<std::unique_ptr<FFTProcessorClass>> Processors;
  std::vector<MDelay<float>> Delays;
  /// Input against output 1; made by the set-up or a load of its settings (Analyzer.Make() for any other use).
  MModuleAnalyzer Analyzer;
  /// The areas' stored item, kept as loaded and written back.
  MXmlItem Areas{MStringT<60>("Areas")};
  /// This instance's place in the spectral modules' stagger (test hook: set it, then set up).
  int StaggerIndex = 0;

private:
  void OnCurveItems(MOnItemParams<int>& params);
  /// Rebuilds the gain table when the curve changed since the last build (or `force`). [no allocation]
  void RefreshGains(bool force) noexcept;
  MEnvelopeComputer m_computer;
  MStaticList<float, 0> m_inputCopy;
  MStaticList<float*, 0> m_copyPointers;
  int m_blockLimit = 0;
  int m_channels = 0;
};

/// The basic build: the same module, marked basic by its creator.
class MEqSplitPluginBasic final : public MEqSplitPlugin
{
public:
  using MEqSplitPlugin::MEqSplitPlugin;
  ~MEqSplitPluginBasic() override;
};

/// The text a curve point shows: "Frequency : <10^x as a frequency>\nGain : <y² in dB, no unit> dB".
MStringT<60> MEqSplitPointNameCallback(MEnvelopeGraph* graph, MEnvelopeItem* item);

/// A new MEqSplitPluginBasic, marked basic and as a sub-plug-in; the caller owns it.
MAudioPlugin& MEqSplitPluginBasicInterface(MPluginCreateParams& params);
