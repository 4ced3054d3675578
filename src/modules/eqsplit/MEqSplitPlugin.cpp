/*
 * Splits audio into a filtered signal and its complement, steered by a drawn curve.
 * SetupBasicPlugin has to run before audio: it sizes the processors, delays and tables from the
 * quality and the sample rate. RefreshGains then evaluates the curve at the bins' log frequencies
 * and writes the squared values into GainTable, which the FFT processors read through their Owner
 * pointer. ProcessBasicPlugin refreshes that table first, then copies, filters, delays and
 * subtracts stretch by stretch, and feeds the analyzer. Store passes the same curve to and from
 * the saved state.
 */
#include "modules/eqsplit/MEqSplitPlugin.h"

#include "audio/fft/MFFTSize.h"
#include "data/xml/MXmlStore.h"
#include "kernel/system/MException.h"
#include "kernel/text/MValueTexts.h"
#include "modules/MModuleCreation.h"
#include "modules/spectral/MAudioPluginSpectral.h"
#include "platform/accelerate/MVectorDSP.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// The order must follow MQuality::Enum, and because settings hold the name, changing a text
// affects what stored settings can match.
char const* const MEqSplitPlugin::MQuality::Names[5] = {"Low", "Medium", "High", "Very high", "Extreme"};

namespace
{
  constexpr double Log10Of20 = 1.3010299956639813;
  constexpr double Log10Of20000 = 4.301029995663981;
  /// The overlap every processor starts a set-up with, before the quality's is applied.
  constexpr double SetupOverlap = 0.9375;

  // The curve's x axis is log10 of the frequency, so 100 Hz sits at x = 2. InitGraph holds the
  // processing lock around this call, because the point list is briefly empty.
  void ResetToDefaultCurve(MEnvelopeGraph& graph)
  {
    MEnvelope& curve = graph.Envelope;
    curve.Points.Clear();
    curve.Bump();
    graph.PointNameCallback = &MEqSplitPointNameCallback;
    curve.SetRange(Log10Of20, Log10Of20000, 0.0, 1.0);
    curve.AddEnvelopePoints(1.0, 1.0);
    for (int i = 0; i < curve.GetCount(); ++i)
      curve.GetPoint(i).Type = MEnvelopeItemType::Smooth1;
    curve.Bump();
  }
} // namespace

void MEqSplitPlugin::FFTProcessorClass::ProcessFFT(int size, float* spectrum)
{
  // The table is indexed by spectrum entry, so a size mismatch must not reach the loop; the
  // spectrum then passes unscaled.
  if (!Owner || Owner->GainTable.GetCount() != size)
    return;
  float const* gain = Owner->GainTable.GetData();
  for (int i = 0; i < size; ++i)
    spectrum[i] *= gain[i];
}

MEqSplitPlugin::MEqSplitPlugin(MPluginCreateParams const& params)
    : MAudioPlugin(params), StaggerIndex(MSpectralStagger::Next())
{
  InitializePluginID(MStringT<60>("MEqSplit"), MStringT<60>("Filter"));
  MultiParameterCount = 0;
  // The feature is offered (and stored); hearing the difference stays off until the user asks for it.
  FeatureSwitches |= HasAuditionDifference;
  InputBuses = CurrentInputBuses = 1;
  OutputBuses = 2;
  CurrentFFTSize = 0;
  FrequencyTableValid = false;
  Analyzer.Configure(
      [](MModuleAnalyzer::Analyzer& analyzer, bool)
      {
        using Engine = MSpectralAnalyzerT<float, 1024>;
        // Clears all four capability and axis bits before setting two, so the side chain and the
        // first level axis end up off whatever was set before.
        analyzer.Features = static_cast<unsigned char>(
            (analyzer.Features &
             ~(Engine::SideChainCapability | Engine::InputCapability | Engine::LevelAxisFirst | Engine::LevelAxisSecond)) |
            Engine::InputCapability | Engine::LevelAxisSecond);
        analyzer.Source = 2;
        analyzer.Alpha = 0.4f;
        analyzer.DefaultAlpha = 0.4f;
      });
}

MEqSplitPlugin::~MEqSplitPlugin() = default;

int MEqSplitPlugin::FFTSizeFor(int quality, double sampleRate) noexcept
{
  // The clamp keeps an out-of-range index inside SizeAt48k. For example, High at 96000 Hz doubles
  // 8192 to 16384, while at 44100 Hz the scaled 7526.4 goes back to 8192.
  quality = std::clamp(quality, 0, MQuality::Count - 1);
  return MTransformSizeAtRate(sampleRate, MQuality::SizeAt48k[quality]);
}

void MEqSplitPlugin::InitializePluginFeatures()
{
  MAudioPlugin::InitializePluginFeatures();
  Quality.SetE(this, "Quality", "",
               "<name>Quality</name> defines size of the FFT kernel, which hugely affects CPU consumption and audio "
               "processing accuracy.",
               IsPobrexa() ? MQuality::Medium : MQuality::High);
  // A new size reallocates: set up again from the edited-change queue (automation of an enumeration queues it too),
  // then the latency notice.
  Quality.OnEditedDeferred.Add(this, &MEqSplitPlugin::OnQualityEdited);
  Graph.Envelope.OnItemEvent.Add(this, &MEqSplitPlugin::OnCurveItems);
  InitGraph();
  Shape.ExposedPoints = MParameterExtEnvelope::ShadowPoints;
  Shape.CompatibilityPoints = 5;
  Shape.CompatibilitySwitch = MAudioPluginBase::AutomationCompatibilityMode.load(std::memory_order_relaxed);
  Shape.Create(*this, Graph.Envelope, MStringT<60>("Shape"), 1);
}

void MEqSplitPlugin::InitGraph()
{
  MLockerT<1> lock(GetProcessingLock());
  ResetToDefaultCurve(Graph);
}

void MEqSplitPlugin::OnCurveItems(MOnItemParams<int>&)
{
  // The editing thread grows the evaluator before the audio thread rebuilds it, and asks for a gain refresh.
  m_computer.Reserve(Graph.Envelope.GetCount() + 8);
  SetChanged();
}

void MEqSplitPlugin::OnQualityEdited(MOnNotifyParams& params)
{
  // Set-up comes first because GetLatency reads the processors it resizes; a notice sent earlier
  // would announce the old frame size.
  MAudioPlugin::Setup();
  OnNotifyLatencyChange(params);
}

void MEqSplitPlugin::SetupBasicPlugin()
{
  DestroyVoices();
  Graph.Envelope.Lock = &GetProcessingLock();
  int const channels = std::max(1, int(BaseChannelCount));
  m_channels = channels;
  int const quality = std::clamp(Quality.Value.GetIndex(), 0, MQuality::Count - 1);
  // At least 4, the smallest size for which RefreshGains has a bin between DC and Nyquist.
  int const n = std::max(4, FFTSizeFor(quality, SampleRate));
  std::size_t const count = std::size_t(channels);
  while (Processors.size() > count)
    Processors.pop_back();
  while (Processors.size() < count)
    Processors.push_back(std::make_unique<FFTProcessorClass>());
  Delays.resize(count);
  // Each processor's own set-up overlap first (one reset on the first switch to windowed output), then the
  // quality's size and overlap; every change applies at once, also between two qualities of the same size.
  for (std::size_t c = 0; c < count; ++c)
  {
    FFTProcessorClass& p = *Processors[c];
    p.Owner = this;
    p.OverlapRatio = SetupOverlap;
    if (!p.SynthesisWindowing)
    {
      p.SynthesisWindowing = true;
      p.Reset();
    }
    p.Reset();
    Delays[c].Release();
    p.OverlapRatio = MQuality::Overlaps[quality];
    p.Size = n;
    p.Actualise();
    // The offset depends on the hop, which is known only once the new size and overlap have been
    // actualised above.
    p.StartOffset = MSpectralStagger::StartOffset(StaggerIndex, p.GetHop());
    p.Reset();
    // The delay equals the processor's latency, so the dry samples line up with the filtered ones
    // when they are subtracted.
    Delays[c].SetCountNoInterpolation(p.GetLatency());
    Delays[c].Clear();
  }
  if (CurrentFFTSize != n)
    FrequencyTableValid = false;
  CurrentFFTSize = n;
  FrequencyTable.SetCountZeroIfChanged(n / 2);
  double* table = FrequencyTable.GetData();
  // Bin k lies at k * SampleRate / n: at 48000 Hz with n = 8192, bin 1024 is 6000 Hz and stores
  // about 3.778. The floor of 1 Hz keeps bin 0 from taking the log of zero. The table is refilled
  // at every set-up, since the rate can change while n stays the same.
  for (int k = 0; k < n / 2; ++k)
    table[k] = std::log10(std::max(double(k) * SampleRate / n, 1.0));
  FrequencyTableValid = true;
  GainTable.SetCountZeroIfChanged(n);
  m_computer.Reserve(std::max(Graph.Envelope.GetCount() + 8, 64));
  // Longest stretch processed at once, in oversampled samples: a host block of 512 at factor 4
  // needs 2048. It is also the spacing between channels in m_inputCopy.
  m_blockLimit = std::max({1, int(HostMaxBlockSize) * std::max(1, int(OversamplingFactor)), int(MaxBlockSize)});
  m_inputCopy.SetCountZeroIfChanged(channels * m_blockLimit);
  m_copyPointers.SetCountZeroIfChanged(channels);
  Analyzer.SetUp(GetProcessingLock(), SampleRate);
}

void MEqSplitPlugin::RefreshGains(bool force) noexcept
{
  int const n = GainTable.GetCount();
  if (n < 4 || FrequencyTable.GetCount() != n / 2)
    return;
  bool rebuilt = false;
  try
  {
    rebuilt = m_computer.Initialize(Graph.Envelope, 0, 0);
  }
  catch (MException const&)
  {
    // The lock could not be taken or a point is invalid: the previous gains stay for this block.
    return;
  }
  // An unchanged curve leaves the table as it is; force rewrites it anyway, which a table of a new
  // size needs.
  if (!rebuilt && !force)
    return;
  float* gain = GainTable.GetData();
  double const* frequency = FrequencyTable.GetData();
  // Both entries of a bin's pair get the same real gain, so its level changes but not its phase. A
  // curve value of 0.5 gives 0.25, about -12 dB.
  for (int k = 1; k < n / 2; ++k)
  {
    double const y = m_computer.Get(frequency[k]);
    float const g = float(y * y);
    gain[2 * k] = g;
    gain[2 * k + 1] = g;
  }
  // DC and Nyquist share the first pair and borrow their neighbours' gains. With n = 8 the loop
  // fills entries 2 to 7, then entry 0 copies entry 2 and entry 1 copies entry 7.
  gain[0] = gain[2];
  gain[1] = gain[n - 1];
}

void MEqSplitPlugin::AnyChangeNotify()
{
  MLockerT<1> lock(Lock);
  RefreshGains(true);
}

int MEqSplitPlugin::GetLatency()
{
  // One processor can answer for all, because set-up gives them the same size.
  return Processors.empty() ? 0 : Processors.front()->GetLatency();
}

void MEqSplitPlugin::ProcessSpace(int samples)
{
  if (MModuleAnalyzer::Analyzer* const analyzer = Analyzer.Get())
    analyzer->ProcessSilence(samples);
}

void MEqSplitPlugin::ProcessUpdate()
{
  MAudioPlugin::ProcessUpdate();
  if (MModuleAnalyzer::Analyzer* const analyzer = Analyzer.Get())
    if (analyzer->IsSpectrumActive() || analyzer->SonogramEnabled)
      analyzer->InvalidateGraphs();
}

void MEqSplitPlugin::ProcessBasicPlugin(float** inputs, float** outputs, int samples)
{
  if (!inputs || !outputs || samples <= 0)
    return;
  int const stride = std::max(1, int(ChannelsPerBus));
  // The smallest of these counts bounds every per-channel array used below, even if the layout has
  // changed since the last set-up.
  int const channels = std::min({int(BaseChannelCount), stride, m_channels, int(Processors.size())});
  // A curve edit or automation since the last block refreshes the gains; an unchanged curve costs a compare.
  RefreshGains(false);
  MModuleAnalyzer::Analyzer* const analyzer = Analyzer.Get();
  bool const analyze = analyzer && (IsPluginWindowDisplayed() || analyzer->EnableWhenHidden);
  float** copies = m_copyPointers.GetData();
  // Blocks above the limit are cut up to fit the input copy: 5000 samples with a limit of 2048 run
  // as 2048, 2048 and 904.
  for (int done = 0; done < samples;)
  {
    int const count = std::min(samples - done, m_blockLimit);
    for (int c = 0; c < channels; ++c)
    {
      float* copy = m_inputCopy.GetData() + std::size_t(c) * std::size_t(m_blockLimit);
      copies[c] = copy;
      float* out1 = outputs[c] ? outputs[c] + done : nullptr;
      // Output pointers lie bus after bus, so with a stride of 8, channel 1 of the second output
      // is outputs[9].
      float* out2 = outputs[stride + c] ? outputs[stride + c] + done : nullptr;
      // The input copied first: the grid and hosts process in place, and output 1 may be the input.
      if (inputs[c])
        std::copy(inputs[c] + done, inputs[c] + done + count, copy);
      else
        std::fill(copy, copy + count, 0.0f);
      if (out1)
        Processors[std::size_t(c)]->ProcessSamples(copy, out1, count);
      if (out2)
      {
        // Runs after the processor because the subtraction needs this stretch's output 1. A
        // delayed sample of 0.8 with 0.3 filtered leaves 0.5 here. If output 1 is null, nothing is
        // subtracted.
        Delays[std::size_t(c)].ProcessSamples(copy, out2, count);
        if (out1)
          for (int i = 0; i < count; ++i)
            out2[i] -= out1[i];
      }
    }
    if (analyze && channels > 0)
    {
      float* out1[64];
      // Limits the analyzer to the 64 pointers of the stack array; a channel without output 1
      // shows its input copy instead.
      int const shown = std::min(channels, 64);
      for (int c = 0; c < shown; ++c)
        out1[c] = outputs[c] ? outputs[c] + done : copies[c];
      analyzer->Process(copies, copies, out1, count, shown);
    }
    done += count;
  }
  // Channels beyond those set up (a layout not set up yet) are silent on both outputs.
  for (int c = std::max(channels, 0); c < std::min(int(BaseChannelCount), stride); ++c)
    for (int bus = 0; bus < 2; ++bus)
      if (float* out = outputs[bus * stride + c])
        std::fill(out, out + samples, 0.0f);
}

void MEqSplitPlugin::Store(MXmlStore& store)
{
  MAudioPlugin::Store(store);
  MXmlItem& item = store.GetItem();
  if (store.IsLoading())
  {
    // Loading without stored areas installs an empty item, so areas from the previous state do not
    // linger.
    if (item.HasSubItem(MStringT<60>("Areas")))
      Areas = *item.GetSubItem();
    else
      Areas = MXmlItem(MStringT<60>("Areas"));
  }
  else
    *item.GetSubItem(MStringT<60>("Areas")) = Areas;
  {
    MXmlStore sub(store, *item.GetSubItem(MStringT<60>("Graph")));
    Graph.Envelope.Store(sub, 1);
  }
  if (store.IsLoading() && Graph.Envelope.GetCount() < 2)
    InitGraph();
  if (store.IsLoading())
    Graph.Envelope.Bump();
  MXmlStore analyzer(store, *item.GetSubItem(MStringT<60>("Analyzer")));
  Analyzer.Store(analyzer);
}

MStringT<60> MEqSplitPointNameCallback(MEnvelopeGraph*, MEnvelopeItem* item)
{
  if (!item)
    return MStringT<60>();
  // The value is squared as in RefreshGains, so the text shows the gain applied: x = 3 and y = 0.5
  // read as 1000 Hz and about -12 dB.
  MStringT<60> text("Frequency : ");
  text << MFREQUENCYTOSTRING(std::pow(10.0, item->x)) << "\nGain : " << MVOLUMETOSTRING_NODB(item->y * item->y)
       << " dB";
  return text;
}

MEqSplitPluginBasic::~MEqSplitPluginBasic() = default;

MAudioPlugin& MEqSplitPluginBasicInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MEqSplitPluginBasic>(params, true);
}
