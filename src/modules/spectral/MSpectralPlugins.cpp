#include "modules/spectral/MSpectralPlugins.h"
#include "modules/MModuleParameters.h"

#include "audio/kernels/MKernels.h"
#include "audio/spectral/MSpectralUtils.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/events/MRealtimeThread.h"
#include "kernel/system/MException.h"
#include "kernel/system/MRandom.h"
#include "platform/accelerate/MVectorDSP.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <utility>

// ---- Transformer ---------------------------------------------------------------------------------------------------

// glibc's vector math library (libmvec, linked through libm's script), two lanes in the baseline vector ABI.
extern "C" __m128d _ZGVbN2v_log2(__m128d);
extern "C" __m128d _ZGVbN2v_exp2(__m128d);

namespace
{
  /// x[i] = f(x[i]) two lanes at a time; an odd last value goes with a padding of 1 (finite for both functions).
  void InLanes(__m128d (*f)(__m128d), double* x, int count) noexcept
  {
    int i = 0;
    for (; i + 2 <= count; i += 2)
      _mm_storeu_pd(x + i, f(_mm_loadu_pd(x + i)));
    if (i < count)
      x[i] = _mm_cvtsd_f64(f(_mm_set_pd(1.0, x[i])));
  }

  using namespace MModuleFlags; // the parameter flag bits the module's table sets or clears
  using MModuleParameters::Colour;
  using MModuleParameters::Define;
  constexpr double Log10Of20 = 1.3010299956639813;
  constexpr double Log10Of20000 = 4.301029995663981;
  // log10 and 10^x through the base-2 functions, which glibc computes several times faster (a double's rounding).
  constexpr double Log10Of2 = 0.30102999566398120;
  constexpr double Log2Of10 = 3.3219280948873623;
  /// The least frame maximum and relative peak level the level factor divides by.
  constexpr double MagnitudeFloor = 1e-10;



  /// What the kept peaks' targets are formed from: their frequencies, transform powers and bins (peaks[order[i]]).
  struct PeakTargets
  {
    double const* frequency;
    double const* curve;
    int const* order;
    int const* peaks;
    bool lookUp;
    double identityFromHz, transform2, variate3, pitchRatio, shiftHz;
  };

  /// The kept peaks' targets g·ratio + shift and their unrounded moves p·target/F, two peaks at a time: the
  /// per-peak loop's operations in lanes (the loop then holds only its decisions, without a division in each
  /// peak's chain). g is F, or F + t·(curve − F) for a peak the curve is looked up for, times the variation
  /// 1 + v·(2u − 1) when `draws` (the peaks' draws, in their order) is given; it may be `moved` itself.
  void TargetsInLanes(PeakTargets const& in, double const* draws, double* target, double* moved, int count) noexcept
  {
    int i = 0;
    for (; i + 2 <= count; i += 2)
    {
      __m128d const F = _mm_loadu_pd(in.frequency + i);
      __m128d g = F;
      if (in.lookUp)
      {
        __m128d const curved =
            _mm_add_pd(F, _mm_mul_pd(_mm_set1_pd(in.transform2), _mm_sub_pd(_mm_loadu_pd(in.curve + i), F)));
        // !(F >= from) is the not-greater-or-equal comparison (true for a NaN).
        __m128d const inside =
            _mm_and_pd(_mm_cmple_pd(F, _mm_set1_pd(20000.0)), _mm_cmpnge_pd(F, _mm_set1_pd(in.identityFromHz)));
        g = _mm_or_pd(_mm_and_pd(inside, curved), _mm_andnot_pd(inside, F));
      }
      if (draws)
        g = _mm_mul_pd(g, _mm_add_pd(_mm_set1_pd(1.0),
                                     _mm_mul_pd(_mm_set1_pd(in.variate3),
                                                _mm_sub_pd(_mm_mul_pd(_mm_set1_pd(2.0), _mm_loadu_pd(draws + i)),
                                                           _mm_set1_pd(1.0)))));
      __m128d const t = _mm_add_pd(_mm_mul_pd(g, _mm_set1_pd(in.pitchRatio)), _mm_set1_pd(in.shiftHz));
      __m128d const p = _mm_setr_pd(double(in.peaks[in.order[i]]), double(in.peaks[in.order[i + 1]]));
      _mm_storeu_pd(target + i, t);
      _mm_storeu_pd(moved + i, _mm_div_pd(_mm_mul_pd(p, t), F));
    }
    if (i < count)
    {
      double const F = in.frequency[i];
      double g = F;
      if (F <= 20000.0 && in.lookUp && !(F >= in.identityFromHz))
        g = F + in.transform2 * (in.curve[i] - F);
      if (draws)
        g *= 1.0 + in.variate3 * (2.0 * draws[i] - 1.0);
      target[i] = g * in.pitchRatio + in.shiftHz;
      moved[i] = double(in.peaks[in.order[i]]) * target[i] / F;
    }
  }

  /// Whether one of `count` magnitudes is greater than `limit` (a NaN is not).
  bool AnyLouder(float const* magnitude, int count, float limit) noexcept
  {
    __m128 const l = _mm_set1_ps(limit);
    int t = 0, any = 0;
    for (; t + 4 <= count; t += 4)
      any |= _mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(magnitude + t), l));
    for (; t < count; ++t)
      any |= int(magnitude[t] > limit);
    return any != 0;
  }

  void ResetCurve(MEnvelope& curve, double minX, double maxX, double minY, double maxY, double y0, double y1)
  {
    curve.Points.Clear();
    curve.SetRange(minX, maxX, minY, maxY);
    curve.AddEnvelopePoints(y0, y1);
    curve.Bump();
  }
} // namespace

MS_TransformerPlugin::MS_TransformerPlugin(MPluginCreateParams const& params) : MAudioPlugin(params)
{
  Define(DryWet, 0.0, 1.0, 1.0);
  Define(Gain, -24.0, 24.0, 0.0);
  Define(Transform, 0.0, 1.0, 1.0);
  Define(TransformLevel, 0.0, 1.0, 1.0);
  Define(Variate, 0.0, 1.0, 0.0);
  Define(Smearing, 0.0, 1.0, 0.0);
  Define(Feedback, 0.0, 1.0, 0.0);
  Define(PitchShift, -24.0, 24.0, 0.0);
  Define(FrequencyShift, -1.0, 1.0, 0.0);
  FrequencyShift.Value.SetOriginRatio(0.5);
  Define(KeepFormants, 0.0, 1.0, 0.0);
  Define(FormantShift, -12.0, 12.0, 0.0);
  Define(SpectralEnvelope, -1.0, 1.0, 0.5);
  Define(Length, 0.001, 1.0, 0.1);
  Define(Blur, 0.0, 1.0, 1.0);
  m_optionNotice.Add(this, &MS_TransformerPlugin::OnOptionNotice);
  // The option notice may be raised on the audio thread: the queue keeps room for it.
  MEventProcessor::Global.AddRealtimeSource();
  InitializePluginID(MStringT<60>("MTransformer"), MStringT<60>("Pitch Shift"));
  LFOCount = 4;
  MultiParameterCount = 64;
}

MS_TransformerPlugin::~MS_TransformerPlugin()
{
  MEventProcessor::Global.RemoveRealtimeSource();
}

void MS_TransformerPlugin::InitializePluginFeatures()
{
  MAudioPlugin::InitializePluginFeatures();
  SelectedTab = 0;
  HistoryLength = 0;
  WriteIndex = 0;
  // The analyzer compares the input with the output: the input and second-axis level features, no side-chain.
  Analyzer.Configure(
      [](MModuleAnalyzer::Analyzer& analyzer, bool)
      {
        using Engine = MSpectralAnalyzerT<float, 1024>;
        analyzer.Features = static_cast<unsigned char>((analyzer.Features | Engine::InputCapability |
                                                        Engine::LevelAxisSecond) &
                                                       ~(Engine::SideChainCapability | Engine::LevelAxisFirst));
        analyzer.Source = 2;
      });

  DryWet.SetD(this, "Dry/Wet", "DryWet",
              "<name>Dry/Wet</name> defines how powerful the effect is, thus this is the ratio between dry and wet "
              "signals.");
  Gain.SetD(this, "Gain", "",
            "<name>Gain</name> defines power modification applied to the wet signal. You can use it to make the "
            "processed signal similar in loudness if needed, hence making dry/wet easier to use.");
  Gain.ShortName = MStringT<4>("Output");
  Gain.SetFlag(ParameterFlag80, false);
  Gain.SetFlag(ParameterFlag2000, true);
  Globals.SetG(this, "Globals", "", "<name>Globals panel</name> controls the global parameters of the processor.", 0);
  Transform.SetD(
      this, "Transform", "",
      "<name>Transform</name> controls the depth of the transformation. Unlike <reference>Dry/Wet</reference> this "
      "doesn't just mix the unprocessed and processed signals, but controls the amount of the transformation. With 0% "
      "the transformation graph won't matter at all. With 100% the output frequencies will follow the graph "
      "completely. This is useful because often even small changes in the transformation shape cause huge changes in "
      "the audio, so you can use this parameter to reduce the effect.");
  TransformLevel.SetD(
      this, "Transform level", "TransformLevel",
      "<name>Transform level</name> controls the depth of the level transformation. Unlike "
      "<reference>Dry/Wet</reference> this doesn't just mix the unprocessed and processed signals, but controls the "
      "amount of the transformation. With 0% the level graph won't matter at all. With 100% the output frequencies "
      "will follow the graph completely. This is useful because often even small changes in the level shape cause "
      "huge changes in the audio, so you can use this parameter to reduce the effect.");
  Variate.SetD(this, "Variate", "",
               "<name>Variate</name> controls the amount of random variations in the signal. 0% disables the effect "
               "completely. Increasing the value usually brings some form of doubling and choir, increasing it "
               "further continues with something that could be called demonization up to a complete destruction.");
  Smearing.SetD(this, "Smearing", "",
                "<name>Smearing</name> is a unique feature that lets you smear the input in time. The default 0% "
                "disables it completely. The higher the value is, the more smeared the sound, usually it causes kind "
                "of a reverberation. With 100% the input spectrum gets completely frozen.");
  Feedback.SetD(this, "Feedback", "",
                "<name>Feedback</name> controls how much of the output signal is added to the input, block by block. "
                "Note that spectral feedback does something quite different from classic time domain feedback. The "
                "best thing to do is to try it and see how it sounds.");
  PitchShift.SetD(this, "Pitch shift", "PitchShift", "<name>Pitch shift</name> defines the pitch change in semitones.");
  FrequencyShift.SetD(this, "Frequency shift", "FreqShift",
                      "<name>Frequency shift</name> defines the amount by which each frequency is shifted. The more "
                      "you move each frequency, the more they will lose harmonic relationship and start sounding "
                      "dirty and distorted.");
  FrequencyShift.SetFlag(FineInterpolation, true);
  KeepFormants.SetD(
      this, "Keep formants", "KeepFormants",
      "<name>Keep formants</name> makes the algorithm try to reduce the altering of the spectral envelope. Most "
      "natural instruments including the human voice do not change the complete spectrum when changing pitch. "
      "However the pitch shifting algorithm does that since it does not follow the complex physical laws, which "
      "results in the typical mickey-mouse effect etc. Keep formats tries to approximate these physical laws and "
      "usually results in more natural results.");
  FormantShift.SetD(this, "Formant shift", "FormantShift",
                    "<name>Formant shift</name> lets you manually alter the formant information (in semitones), which "
                    "generally results in no pitch shifting, but can create the mickey-mouse effect for example.");
  SpectralEnvelope.SetD(
      this, "Spectral envelope", "SpectralEnvelopeDepth",
      "<name>Spectral envelope</name> controls the amount of processing caused by the spectral envelope "
      "transformation graph. It can be used to lower or increase the amount of spectral envelope alteration, which is "
      "especially useful when processing natural vocals. When a negative number is set, the actual graph becomes "
      "inverted. By default it is 50%, because full processing is usually too much.");
  SpectralEnvelope.ShortName = MStringT<4>("Envelope");
  KeepBelowPitch.SetB(this, "Keep below pitch", "KeepBelowPitch",
                      "<name>Keep below pitch</name> option enables the integrated pitch detector and makes sure that "
                      "nothing below the current pitch gets processed. This is known to vastly improve basic pitch "
                      "shifting for monophonic instruments such as vocals, where there is often lots of rumble below "
                      "the pitch, which only produce artifacts when shifted.",
                      0, MParameterButtonType::Default, 0);
  KillBelowPitch.SetB(this, "Kill below pitch", "KillBelowPitch",
                      "<name>Kill below pitch</name> is a strongest alternative to <reference>Keep below "
                      "pitch</reference>, which doesn't let anything below the fundamental frequency pass at all. In "
                      "essence this should clear any potential low-frequency rumble.",
                      0, MParameterButtonType::Default, 0);
  KeepAbove20k.SetB(this, "Keep above 20kHz", "KeepAbove20k",
                    "<name>Keep above 20kHz</name> option makes the plugin retain any content above 20kHz, which is "
                    "removed by default as it is inaudible anyway.",
                    0, MParameterButtonType::Default, 0);
  SmearingSettings.SetG(this, "Smearing settings", "Smearing",
                        "<name>Smearing settings</name> controls the parameters of the smearing/time freeze processor.",
                        0);
  SmearingSettings.GroupOptions = std::uint16_t(SmearingSettings.GroupOptions | MParameterGroup::Collapsible |
                                                MParameterGroup::CollapsedByDefault);
  SmearingSettings.Collapsed = 1;
  Length.SetD(this, "Length", "",
              "<name>Length</name> controls the length of the interval from which the spectrum will be frozen. Lower "
              "values tend to produce stiff and unnatural results.");
  Blur.SetD(this, "Blur", "",
            "<name>Blur</name> controls the time-based bluriness caused by applying different parts of the spectrum "
            "from different times.");
  KeepPhase.SetB(this, "Keep phase", "KeepPhase",
                 "<name>Keep phase</name> option makes the processor keep the phase of the individual frequencies.", 1,
                 MParameterButtonType::Default, 0);

  // Read at every frame: no change needs the owner's change notification.
  for (MParameter* p : std::initializer_list<MParameter*>{
           &DryWet, &Gain, &Transform, &TransformLevel, &Variate, &Smearing, &Feedback, &PitchShift, &FrequencyShift,
           &KeepFormants, &FormantShift, &SpectralEnvelope, &Length, &Blur})
    p->SetFlag(MParameter::MarkOwnerChanged, false);
  for (MParameterBool* p : {&KeepBelowPitch, &KillBelowPitch, &KeepAbove20k, &KeepPhase})
    p->SetFlag(MParameter::MarkOwnerChanged | MParameter::HostVisible, false);
  TransformLevel.Number = 130000;
  Smearing.Number = 91200;
  Feedback.Number = 91200;
  SpectralEnvelope.Number = 110600;
  Length.Number = 100200;
  Blur.Number = 100200;
  KeepPhase.Number = 100200;
  for (MParameterWithGUI* p : std::initializer_list<MParameterWithGUI*>{&Transform, &TransformLevel, &Variate,
                                                                         &Smearing, &Feedback})
    Colour(*p, 127, 0, 0);
  for (MParameterWithGUI* p : std::initializer_list<MParameterWithGUI*>{&KeepFormants, &FormantShift,
                                                                         &SpectralEnvelope})
    Colour(*p, 0, 127, 27);
  KeepBelowPitch.OnProcessingChange.Add(this, &MS_TransformerPlugin::OnKeepBelowPitch);
  KillBelowPitch.OnProcessingChange.Add(this, &MS_TransformerPlugin::OnKillBelowPitch);

  ResetCurve(TransformCurve, Log10Of20, Log10Of20000, Log10Of20, Log10Of20000, Log10Of20, Log10Of20000);
  ResetCurve(LevelCurve, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0);
  ResetCurve(SpectralEnvelopeCurve, Log10Of20, Log10Of20000, -1.0, 1.0, 0.0, 0.0);
  for (MEnvelope* curve : {&TransformCurve, &LevelCurve, &SpectralEnvelopeCurve})
    curve->OnItemEvent.Add(this, &MS_TransformerPlugin::OnCurveItems);
  struct Set
  {
    MParameterExtEnvelope& points;
    MEnvelope& curve;
    char const* name;
    int version;
  };
  for (Set set : {Set{TransformPoints, TransformCurve, "Transform", 0}, Set{LevelPoints, LevelCurve, "Level", 0},
                  Set{SpectralEnvelopePoints, SpectralEnvelopeCurve, "Spectral envelope", 110700}})
  {
    set.points.ExposedPoints = MParameterExtEnvelope::ShadowPoints;
    set.points.CompatibilityPoints = 5;
    set.points.CompatibilitySwitch = MAudioPluginBase::AutomationCompatibilityMode.load(std::memory_order_relaxed);
    set.points.Version = set.version;
    set.points.Create(*this, set.curve, MStringT<60>(set.name), 1);
  }
  SpectralEnvelopeEnabled = 0;
}

void MS_TransformerPlugin::SetupGUI()
{
  MAudioPlugin::SetupGUI();
}

void MS_TransformerPlugin::OnCurveItems(MOnItemParams<int>&)
{
  TransformComputer.Reserve(TransformCurve.GetCount() + 8);
  LevelComputer.Reserve(LevelCurve.GetCount() + 8);
  SpectralEnvelopeComputer.Reserve(SpectralEnvelopeCurve.GetCount() + 8);
}

void MS_TransformerPlugin::SetupBasicPlugin()
{
  DestroyVoices();
  for (MEnvelope* curve : {&TransformCurve, &LevelCurve, &SpectralEnvelopeCurve})
    curve->Lock = &GetProcessingLock();
  TransformComputer.Reserve(std::max(TransformCurve.GetCount() + 8, 64));
  LevelComputer.Reserve(std::max(LevelCurve.GetCount() + 8, 64));
  SpectralEnvelopeComputer.Reserve(std::max(SpectralEnvelopeCurve.GetCount() + 8, 64));
  int const channels = std::max(1, int(BaseChannelCount));
  int const n = std::max(2, int(SpectralFrameSize));
  m_frameSize = n;
  Transformers.resize(std::size_t(channels));
  Voices.resize(std::size_t(channels));
  for (int c = 0; c < channels; ++c)
  {
    if (!Transformers[std::size_t(c)])
      Transformers[std::size_t(c)] = std::make_unique<MFrequencyTransformer>();
    Transformers[std::size_t(c)]->Initialize(SpectralOverlap, SampleRate, n);
    Voices[std::size_t(c)].Clear(n);
  }
  std::size_t const frame = std::size_t(channels) * std::size_t(n);
  FeedbackSpectra.SetCountZeroIfChanged(int(frame));
  WorkSpectra.SetCountZeroIfChanged(int(frame));
  MVectorDSP::Clear(FeedbackSpectra.GetData(), int(frame));
  MVectorDSP::Clear(WorkSpectra.GetData(), int(frame));
  PeakCapacity = 0;
  for (auto const& ft : Transformers)
    PeakCapacity = std::max(PeakCapacity, ft->Peaks.GetCount());
  PeakOrder.SetCountZeroIfChanged(PeakCapacity);
  PeakValues.SetCountZeroIfChanged(5 * PeakCapacity);
  RegionMoves.SetCountZeroIfChanged(PeakCapacity);
  // The history for the longest "Length" (1 s), so that frames never allocate, within the byte limit. Each
  // channel's slot holds N + 2 floats on a 64-byte line: the frame processor can transform into it directly.
  int const hop = std::max(1, int(SpectralHop));
  HistoryStride = (n + 2 + HistoryLineFloats - 1) / HistoryLineFloats * HistoryLineFloats;
  m_historyFrame = std::size_t(channels) * std::size_t(HistoryStride);
  long long frames = std::max<long long>(1, (long long)std::floor(1.0 * SampleRate) / hop);
  long long const limit = (long long)(HistoryByteLimit / (m_historyFrame * sizeof(float)));
  frames = std::clamp<long long>(frames, 1, std::max<long long>(1, limit));
  HistoryCapacity = int(frames);
  History.SetCountZeroIfChanged(int(std::size_t(HistoryCapacity) * m_historyFrame) + HistoryLineFloats);
  // Only what frames wrote since the last clear: beyond it the history is still 0 (growth adds zeros), and the
  // whole of it is up to 256 MB at every set-up.
  MVectorDSP::Clear(History.GetData(), int(std::min(HistoryWritten, std::size_t(History.GetCount()))));
  HistoryWritten = 0;
  HistoryLength = 0;
  HistoryUsed = HistoryCapacity;
  WriteIndex = 0;
  RandomState = 0;
  Analyzer.SetUp(GetProcessingLock(), SampleRate);
}

MSpectralAnalyzerAdvancedT<float, 1024>* MS_TransformerPlugin::GetFedAnalyzer()
{
  MModuleAnalyzer::Analyzer* const analyzer = Analyzer.Get();
  bool const shown = PluginWindowControl && IsPluginWindowDisplayed();
  return analyzer && (shown || analyzer->EnableWhenHidden) ? analyzer : nullptr;
}

void MS_TransformerPlugin::ProcessRawOutputSamples(float** inputs, float** outputs, int count)
{
  if (MModuleAnalyzer::Analyzer* const analyzer = GetFedAnalyzer(); analyzer && inputs && outputs && count > 0)
    analyzer->Process(inputs, inputs, outputs, count, std::max(1, int(BaseChannelCount)));
}

int MS_TransformerPlugin::PrepareHistory() noexcept
{
  int const hop = std::max(1, int(SpectralHop));
  int h = int((long long)std::floor(Length.GetProcessingValue() * SampleRate) / hop);
  if (h < 2)
    h = 1;
  h = std::min(h, std::max(1, HistoryCapacity));
  if (h > HistoryUsed)
  {
    // Frames beyond those used since set-up start clear.
    MVectorDSP::Clear(HistorySlot(HistoryUsed, 0), int(std::size_t(h - HistoryUsed) * m_historyFrame));
    HistoryUsed = h;
  }
  HistoryLength = h;
  WriteIndex = WriteIndex % h;
  return h;
}

float* MS_TransformerPlugin::HistorySlot(int index, int channel) noexcept
{
  auto const address = reinterpret_cast<std::uintptr_t>(History.GetData());
  float* const base = History.GetData() + (((address + 63) & ~std::uintptr_t(63)) - address) / sizeof(float);
  return base + std::size_t(index) * m_historyFrame + std::size_t(channel) * std::size_t(HistoryStride);
}

float* MS_TransformerPlugin::GetForwardDestination(int bus, int channel, int size) noexcept
{
  int const channels =
      std::min({std::max(1, int(BaseChannelCount)), int(Transformers.size()), int(Voices.size())});
  if (!ForwardIntoHistory || bus != 0 || channel < 0 || channel >= channels || size != m_frameSize || size < 4 ||
      HistoryStride < size + 2 || std::size_t(channel + 1) * std::size_t(HistoryStride) > m_historyFrame)
    return nullptr;
  // The frame writes its input into the history exactly when it neither smears (the draws read the slot's older
  // frame) nor skips the history: the same test on the same value.
  float const s = std::sqrt(float(Smearing.GetProcessingValue()));
  if (s > 1e-8f || !(1.0f - s > 1e-8f))
    return nullptr;
  PrepareHistory();
  return HistorySlot(WriteIndex, channel);
}

double MS_TransformerPlugin::NextUniform() noexcept
{
  RandomState = MRand::Step(RandomState);
  std::uint32_t u = std::uint32_t(RandomState >> 16);
  if (u == 0xFFFFFFFFu)
    u = 0;
  return double(u) / 4294967295.0;
}

void MS_TransformerPlugin::RebuildComputers() noexcept
{
  // A lock that cannot be taken keeps the previous evaluator for this frame.
  struct Pair
  {
    MEnvelopeComputer& computer;
    MEnvelope& curve;
  };
  for (Pair p : {Pair{TransformComputer, TransformCurve}, Pair{LevelComputer, LevelCurve},
                 Pair{SpectralEnvelopeComputer, SpectralEnvelopeCurve}})
    try
    {
      p.computer.Initialize(p.curve, 0, 0);
    }
    catch (MException const&)
    {
    }
}

void MS_TransformerPlugin::ProcessBasicPlugin(float** inputSpectra, float** outputSpectra, int n)
{
  int const channels =
      std::min({std::max(1, int(BaseChannelCount)), int(Transformers.size()), int(Voices.size())});
  if (!inputSpectra || !outputSpectra || n != m_frameSize || n < 4 || channels < 1)
  {
    if (outputSpectra)
      for (int c = 0; c < std::max(1, int(BaseChannelCount)); ++c)
        if (outputSpectra[c])
          std::fill(outputSpectra[c], outputSpectra[c] + n, 0.0f);
    return;
  }
  RebuildComputers();

  int const e = n / 2;
  double const rate = SampleRate;
  float const outputGain = OutputGain;
  float const s = std::sqrt(float(Smearing.GetProcessingValue()));
  float const wet = float(std::pow(10.0, (Gain.GetProcessingValue() + 6.0 * double(s)) / 20.0) *
                          DryWet.GetProcessingValue());
  float const dry = float(1.0 - DryWet.GetProcessingValue());
  double const pitchRatio = std::exp2(PitchShift.GetProcessingValue() / 12.0);
  double const shift = FrequencyShift.GetProcessingValue();
  double const shiftHz = 1000.0 * shift * shift * shift;
  double const keepFormants = KeepFormants.GetProcessingValue();
  double const formantShift = FormantShift.GetProcessingValue();
  double const formantFactor =
      std::fabs(keepFormants) >= 1e-10 || std::fabs(formantShift) >= 1e-10 ? std::exp2(-formantShift / 12.0) : 1.0;
  double const envelopeDepth = SpectralEnvelope.GetProcessingValue();
  bool const warp = SpectralEnvelopeEnabled != 0 && std::fabs(envelopeDepth) > 1e-8;
  bool const keepBelow = KeepBelowPitch.GetState() != 0;
  bool const killBelow = KillBelowPitch.GetState() != 0;
  bool const detect = keepBelow || killBelow;
  bool const keepAbove = KeepAbove20k.GetState() != 0;
  bool const keepPhase = KeepPhase.GetState() != 0;
  double const transform = Transform.GetProcessingValue();
  double const transform2 = transform * transform;
  double const level = TransformLevel.GetProcessingValue();
  double const level2 = level * level;
  double const variate = Variate.GetProcessingValue();
  double const variate3 = variate * variate * variate;
  float const feedback = float(Feedback.GetProcessingValue());
  float const feedback2 = feedback * feedback;
  int const h = PrepareHistory();
  double const blurExponent = std::pow(50.0, 1.0 - Blur.GetProcessingValue());
  // Where the transform and level curves are y = x (the defaults), they give each peak's own frequency and the
  // level factor 1 without their lookups, logarithms and powers. The level curve reads √a, a in 1e-10 … 1; the
  // transform curve log10 F: its identity span in Hz, with room for the rounding of the logarithm.
  MEnvelopeComputer::IdentitySpan const transformSpan = TransformComputer.GetIdentitySpan();
  double const identityFromHz = transformSpan.Covers(transformSpan.from, Log10Of20000)
                                    ? std::pow(10.0, transformSpan.from) * (1.0 + 1e-9)
                                    : 1.7e308;
  bool const levelIdentity = LevelComputer.GetIdentitySpan().Covers(0.99e-5, 1.0);

  for (int c = 0; c < channels; ++c)
  {
    MFrequencyTransformer& ft = *Transformers[std::size_t(c)];
    MFrequencyTransformer::Voice& voice = Voices[std::size_t(c)];
    float* w = WorkSpectra.GetData() + std::size_t(c) * n;
    float* fb = FeedbackSpectra.GetData() + std::size_t(c) * n;
    float const* in = inputSpectra[c];
    float* out = outputSpectra[c];
    if (!in || !out)
      continue;
    float* const channelHistory = HistorySlot(0, c);
    auto historyOf = [&](int index) { return channelHistory + std::size_t(index) * m_historyFrame; };
    ft.DetectPitch = detect;
    int const keptEnd = keepAbove ? e : ft.FirstBinAbove(20000.0);

    // Smearing: every bin (or float) from a drawn history frame, then towards the input. x^1 is x: the default
    // blur spares the power.
    auto draw = [&] {
      double const x = NextUniform();
      return blurExponent == 1.0 ? x : std::pow(x, blurExponent);
    };
    // Without smearing and feedback the frame analysed is the input itself: it is read in place, not copied.
    float const* analysed = w;
    if (s > 1e-8f)
    {
      if (h > 1)
      {
        if (keepPhase)
          for (int k = 0; k < n; k += 2)
          {
            int const slot = int(MSpectralRoundToNearest(draw() * (h - 1)));
            float const* source = historyOf(std::clamp(slot, 0, h - 1));
            w[k] = source[k];
            w[k + 1] = source[k + 1];
          }
        else
          for (int k = 0; k < n; ++k)
          {
            int const slot = int(MSpectralRoundToNearest(draw() * (h - 1)));
            w[k] = historyOf(std::clamp(slot, 0, h - 1))[k];
          }
        MArray_CombineI_FloatPtr(w, in, n, s, 1.0f - s);
      }
      else
        MArray_Combine_FloatPtr(w, historyOf(0), in, n, s, 1.0f - s);
    }
    else if (feedback2 > 1e-10f)
      std::memcpy(w, in, sizeof(float) * std::size_t(n));
    else
      analysed = in;

    // The history keeps the smeared input before feedback is added. Feedback only bounds the frame's largest
    // component, so below it each frame may gain energy; kept in the history, that gain would feed the next draws
    // and a silent input's tail would grow for seconds. Without it, in silence every history value is s times an
    // older one, and the frame built on a draw shrinks with the history. Without smearing the frame processor may
    // have transformed the input into the slot itself (GetForwardDestination): the values the copy would write.
    if (1.0f - s > 1e-8f)
    {
      float* const slot = historyOf(WriteIndex);
      if (slot != in)
        std::memcpy(slot, analysed, sizeof(float) * std::size_t(n));
      HistoryWritten = std::max(HistoryWritten, std::size_t(slot + HistoryStride - History.GetData()));
    }
    // Feedback never raises the frame's largest component, a silent one included: feedback into silence stays
    // silent, so in silence the loop only contracts (m2 > m1 ≥ 0 keeps the ratio finite).
    if (feedback2 > 1e-10f)
    {
      float const m1 = MVectorDSP::MaximumMagnitude(w, n);
      MArray_MultiplyAdd_FloatPtr(w, fb, n, feedback2);
      float const m2 = MVectorDSP::MaximumMagnitude(w, n);
      if (m2 > m1)
      {
        float const scale = m1 / m2;
        for (int k = 0; k < n; ++k)
          w[k] *= scale;
      }
    }
    // Analysis. Without the pitch detector only the peaks' true frequencies are read: they are computed once the
    // peaks are known, and the phases only where a kept peak's region or a later frame's kept peak reads them.
    if (detect)
    {
      ft.ProcessFFTBinAnalysis(analysed, 1, INT_MAX);
      ft.ProcessPitchDetector(analysed);
    }
    else
      ft.ProcessFFTBinAnalysisDeferred(analysed, keptEnd);
    float const* magnitude = ft.Magnitudes.GetData();
    // Taken before FinishBinFrequencies, which hands this frame's phases on to the next frame by exchanging the
    // arrays: the pointer keeps reading them.
    float const* phase = ft.Phases.GetData();
    double const* frequency = ft.BinFrequencies.GetData();
    int* peaks = ft.Peaks.GetData();
    int* bounds = ft.RegionBounds.GetData();
    int const peakCount = MSpectralUtils::DetectPeaks<float>(magnitude, e, peaks, bounds, ft.Peaks.GetCount());
    ft.PeakCount = peakCount;
    // The peaks below keptEnd, in increasing order: only they can be kept, and their regions end at the bound after
    // the last of them.
    int const keepable = int(std::lower_bound(peaks, peaks + peakCount, keptEnd) - peaks);
    if (!detect)
    {
      if (keepable > 0)
        ft.ExtendPhases(analysed, bounds[keepable]);
      ft.FinishBinFrequencies(peaks, keepable);
    }
    float* envelope = ft.Envelope.GetData();
    // Only the envelope warp and the formant reads use the envelope: without them (the defaults) its six smoothing
    // passes are not run.
    bool const plainFormants = keepFormants == 0.0 && formantFactor == 1.0;
    if (warp || !plainFormants)
      MSpectralUtils::GenerateSpectralEnvelope<float>(envelope, magnitude, e, ft.SampleRate);
    // The analysis took the same maximum, unless the detector's products changed the magnitudes since.
    double const largest =
        !detect && ft.ProductCount == 0 ? double(ft.PeakMagnitude) : double(MVectorDSP::Maximum(magnitude, e));
    double const maxMagnitude = std::max(largest, MagnitudeFloor);
    // The level factor is relative to the frame's largest magnitude; below the floor that reference would be the
    // floor itself, and a vanishing frame would come out at the floor's level for ever (feedback and smearing keep
    // feeding it). Such a frame holds nothing: it re-synthesises nothing.
    int const movedPeaks = largest < MagnitudeFloor ? 0 : peakCount;
    bool const finiteMaximum = maxMagnitude <= 1.7976931348623157e308;

    // The moves write the new phases over the voice's own, and only once every peak has read its old phase at its
    // target: no copy of the phases per frame. The first loud frame after silence reads its targets' phases as 0,
    // while the bins no region reaches keep theirs. The magnitudes are zeros here: the set-up clears them, and the
    // synthesis below clears bins 1 .. e − 1 as it reads them (no move writes bin 0).
    double* M = ft.SynthesisMagnitudes.GetData();
    double* voicePhase = voice.Phases.GetData();
    bool restarted = false;
    if (ft.PeakMagnitude < MFrequencyTransformer::SilentLimit)
      voice.Silent = true;
    else if (voice.Silent)
    {
      voice.Silent = false;
      restarted = true;
    }

    double const omega = ft.PhaseAdvancePerBin;
    double const binWidth = ft.BinWidth;
    double const binsPerHz = ft.BinsPerHz;
    bool const fundamentalKnown = detect && ft.Pitch > 0;
    // The peaks that pass the frequency checks, then their logarithms and powers in lanes: the transform's
    // 10^curve(log10 F) and the warp's 2^(−depth·σ(log10 F)). The random draws below stay in the peaks' order.
    bool const transformed = transform2 > 1e-10;
    int* order = PeakOrder.GetData();
    double* peakF = PeakValues.GetData();
    double* powerOfCurve = peakF + PeakCapacity;
    double* warpFactor = powerOfCurve + PeakCapacity;
    int kept = 0;
    double lowestF = 1.7e308;
    bool levelled = true; // every kept peak's magnitude at most the maximum (false for a NaN)
    for (int k = 0, last = std::min({movedPeaks, PeakCapacity, keepable}); k < last; ++k)
    {
      int const p = peaks[k];
      if (p < 1 || p >= e)
        continue;
      double const F = frequency[p];
      if (!(F >= 10.0) || (F > 20000.0 && !keepAbove))
        continue;
      order[kept] = k;
      peakF[kept] = F;
      lowestF = std::min(lowestF, F);
      levelled &= double(magnitude[p]) <= maxMagnitude;
      ++kept;
    }
    // The peaks inside the transform curve's identity span keep their frequency; the curve is looked up only when a
    // peak lies outside it.
    bool const lookUp = transformed && lowestF < identityFromHz;
    if ((lookUp || warp) && kept > 0)
    {
      std::memcpy(powerOfCurve, peakF, sizeof(double) * std::size_t(kept));
      InLanes(&_ZGVbN2v_log2, powerOfCurve, kept);
      if (warp)
      {
        for (int i = 0; i < kept; ++i)
          warpFactor[i] = -envelopeDepth * SpectralEnvelopeComputer.GetTwoWay(powerOfCurve[i] * Log10Of2);
        InLanes(&_ZGVbN2v_exp2, warpFactor, kept);
      }
      if (lookUp)
      {
        for (int i = 0; i < kept; ++i)
          powerOfCurve[i] =
              peakF[i] > 20000.0 ? 0.0 : TransformComputer.GetTwoWay(powerOfCurve[i] * Log10Of2) * Log2Of10;
        InLanes(&_ZGVbN2v_exp2, powerOfCurve, kept);
      }
    }
    double* peakTarget = warpFactor + PeakCapacity;
    double* peakMoved = peakTarget + PeakCapacity;
    // The draws, one per kept peak in the peaks' order, go where the moves will be.
    bool const varied = variate3 > 1e-10;
    if (varied)
      for (int i = 0; i < kept; ++i)
        peakMoved[i] = NextUniform();
    TargetsInLanes(PeakTargets{peakF, powerOfCurve, order, peaks, lookUp, identityFromHz, transform2, variate3,
                               pitchRatio, shiftHz},
                   varied ? peakMoved : nullptr, peakTarget, peakMoved, kept);
    // A kept peak's gain is the wet level, unless the level curve, its magnitude (a NaN, or above the maximum the
    // detector's products changed) or the envelope warp make it another: then every kept peak's gain is formed
    // first, where the curve powers were (TargetsInLanes has read them).
    bool const formedGains = !levelIdentity || !levelled || !finiteMaximum || warp;
    double* const peakGain = formedGains ? powerOfCurve : nullptr;
    if (formedGains)
      for (int i = 0; i < kept; ++i)
      {
        int const p = peaks[order[i]];
        // An identity level curve gives λ² = a, so the gain is the wet level itself; the relative level a is then
        // not needed (below a finite maximum it is a NaN only for a NaN magnitude, which takes the formula).
        double gain = double(wet);
        if (!levelIdentity || !(double(magnitude[p]) <= maxMagnitude) || !finiteMaximum)
        {
          double const a = std::max(double(magnitude[p]) / maxMagnitude, MagnitudeFloor);
          double const lambda = LevelComputer.GetTwoWay(std::sqrt(a));
          gain = ((lambda * lambda - a) * level2 + a) * wet / a;
        }
        if (warp)
        {
          double b = MSpectralRoundToNearest(peakF[i] * warpFactor[i] * n / rate);
          int const bin = int(std::max(std::min(b, double(e - 1)), 0.0));
          gain *= std::clamp(double(std::max(envelope[bin], 1e-10f) / std::max(envelope[p], 1e-10f)), 0.1, 10.0);
        }
        peakGain[i] = gain;
      }
    // The moves and their phase steps, decided before any move writes the voice's phases.
    RegionMove* const moves = RegionMoves.GetData();
    int const fundamentalBin = fundamentalKnown ? ft.FundamentalBin : 0;
    MSpectralMoveInputs const decisions{order, peaks, bounds, peakF, peakTarget, peakMoved, peakGain,
                                        phase, voicePhase, double(wet), omega, binWidth, binsPerHz, e,
                                        fundamentalBin, keepAbove, killBelow, restarted};
    int const moveCount = MArray_DecideRegionMoves_DoublePtr(decisions, moves, kept);
    // Runs of plain moves go to the move kernel together, in their order: the bins read lie inside the spectrum and
    // no bin's factor can be limited (the gain leaves nothing above the wet level, or no bin is louder than the
    // peak), so each destination keeps the louder amplitude with its phase, the same operations as the loop below.
    // Without formed gains every gain is the wet level, and every region lies within 1 .. e (inside its peak's
    // bounds): with plain formants every move is plain.
    int run = 0;
    for (int i = 0; (formedGains || !plainFormants) && i < moveCount; ++i)
    {
      RegionMove const& move = moves[i];
      int const p = move.peak, from = move.from, to = move.to, destination = move.destination;
      double const gain = move.gain, phi0 = move.phi0;
      double const peakMagnitude = magnitude[p];
      if (plainFormants && from >= 0 && to <= e &&
          (!(gain > double(wet)) || !AnyLouder(magnitude + from, to - from, float(peakMagnitude))))
        continue;
      MArray_MoveRegionsLouder_DoublePtr(M, voicePhase, magnitude, phase, moves + run, i - run, e);
      run = i + 1;
      if (plainFormants)
      {
        // The formant bin f is q itself, so the envelope ratio is exactly 1 for a finite spectrum: the loop below
        // without its floor, clamp and quotient.
        for (int q = from, d = destination; q < to && d < e; ++q, ++d)
        {
          int const qq = std::clamp(q, 0, e - 1);
          double const mq = magnitude[qq];
          double const factor =
              mq > peakMagnitude && gain > double(wet) ? std::max(gain * peakMagnitude / mq, double(wet)) : gain;
          double const amplitude = mq * factor;
          if (amplitude > M[d])
          {
            M[d] = amplitude;
            voicePhase[d] = phase[qq] + phi0;
          }
        }
        continue;
      }
      for (int q = from, d = destination; q < to && d < e; ++q, ++d)
      {
        int const qq = std::clamp(q, 0, e - 1);
        int const f = std::clamp(int(std::floor(((d - qq) * keepFormants + qq) * formantFactor)), 0, e - 1);
        // A region can hold bins louder than its peak (its first and last bins, ties). The boost the level curve
        // gives a weak peak (up to 1/a) must not lift such a bin above the level the peak itself comes out at, or
        // above its own level at the wet gain: otherwise a bin leaves up to 1e10 times louder than the frame's
        // largest magnitude, and feedback and smearing carry it on.
        double factor = gain;
        if (double(magnitude[qq]) > peakMagnitude && gain > double(wet))
          factor = std::max(gain * peakMagnitude / double(magnitude[qq]), double(wet));
        double const amplitude =
            magnitude[qq] * factor *
            std::min(double(std::max(envelope[f], 1e-10f)) / double(std::max(envelope[qq], 1e-10f)), 100.0);
        if (amplitude > M[d])
        {
          M[d] = amplitude;
          voicePhase[d] = phase[qq] + phi0;
        }
      }
    }

    MArray_MoveRegionsLouder_DoublePtr(M, voicePhase, magnitude, phase, moves + run, moveCount - run, e);

    // In float through the vectorised polar form (the phases stay within a few π, where its cosines and sines are
    // within 1e-7): the pairs of bins 1 .. e − 1 added to the dry part dry·in, in one pass that also keeps them for
    // feedback; the output takes them times the output gain, and the magnitudes read are cleared for the next frame.
    // Pair 0 is the dry part alone.
    MArray_AddPolarDoubleOnto_FloatPtr(M + 1, voicePhase + 1, in + 2, dry, outputGain, out + 2, fb + 2, e - 1);
    fb[0] = in[0] * dry;
    fb[1] = in[1] * dry;
    out[0] = fb[0] * outputGain;
    out[1] = fb[1] * outputGain;
  }
  // Channels beyond the state set up for (a layout change not set up yet) stay silent.
  for (int c = channels; c < int(BaseChannelCount); ++c)
    if (outputSpectra[c])
      std::fill(outputSpectra[c], outputSpectra[c] + n, 0.0f);
  ++WriteIndex;
}

void MS_TransformerPlugin::MakeExclusive(MParameterBool& other)
{
  int expected = 0;
  if (!OptionGuard.compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
    return;
  struct Release
  {
    std::atomic<int>& guard;
    ~Release() { guard.store(0, std::memory_order_release); }
  } release{OptionGuard};
  if (!other.GetState())
    return;
  other.SetState(0);
  // The notice runs the option's handlers; on the audio thread it goes through the real-time queue instead.
  if (MRealtimeThread::IsMarked())
  {
    MOnNotifyParams record;
    record.Sender = &other;
    m_optionNotice.ExecuteOnceNoCheck(MEventProcessor::Global, record);
  }
  else
    other.NotifyChanged(1, 0, 1);
}

void MS_TransformerPlugin::OnOptionNotice(MOnNotifyParams& params)
{
  if (auto* option = static_cast<MParameterBool*>(params.Sender))
  {
    int expected = 0;
    if (!OptionGuard.compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
      return;
    option->NotifyChanged(1, 0, 1);
    OptionGuard.store(0, std::memory_order_release);
  }
}

void MS_TransformerPlugin::OnKeepBelowPitch(MOnNotifyParams&)
{
  if (KeepBelowPitch.GetState())
    MakeExclusive(KillBelowPitch);
}

void MS_TransformerPlugin::OnKillBelowPitch(MOnNotifyParams&)
{
  if (KillBelowPitch.GetState())
    MakeExclusive(KeepBelowPitch);
}

void MS_TransformerPlugin::Store(MXmlStore& store)
{
  MAudioPlugin::Store(store);
  MXmlItem& item = store.GetItem();
  // A curve missing from the settings, or loaded without points (an empty curve reads 0 everywhere, which would map
  // every peak to 1 Hz or to silence), is its default line again, its ranges kept.
  struct Curve
  {
    MEnvelope& curve;
    char const* name;
    double y0, y1;
  };
  for (Curve c : {Curve{TransformCurve, "Transform", Log10Of20, Log10Of20000}, Curve{LevelCurve, "LevelTransform", 0.0, 1.0},
                  Curve{SpectralEnvelopeCurve, "SpectralEnvelope", 0.0, 0.0}})
  {
    MStringT<60> const name(c.name);
    if (store.IsLoading() && !item.HasSubItem(name))
    {
      ResetCurve(c.curve, c.curve.MinX, c.curve.MaxX, c.curve.MinY, c.curve.MaxY, c.y0, c.y1);
      continue;
    }
    MXmlStore sub(store, *item.GetSubItem(name));
    c.curve.Store(sub, 1);
    if (store.IsLoading() && c.curve.GetCount() == 0)
      ResetCurve(c.curve, c.curve.MinX, c.curve.MaxX, c.curve.MinY, c.curve.MaxY, c.y0, c.y1);
  }
  store.Store(MStringAndHashT<24>(MStringT<60>("SpectralEnvelopeEnabled")), SpectralEnvelopeEnabled, char(0));
  store.Store(MStringAndHashT<24>(MStringT<60>("SelectedTab")), SelectedTab, 0);
  MStringT<60> const analyzer("Analyzer");
  if (!store.IsLoading() || item.HasSubItem(analyzer))
  {
    MXmlStore sub(store, *item.GetSubItem(analyzer));
    Analyzer.Store(sub);
  }
}

MTransformerPlugin::~MTransformerPlugin() = default;
MTransformerPluginBasic::~MTransformerPluginBasic() = default;

MAudioPlugin& MTransformerPluginBasicInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MTransformerPluginBasic>(params, true);
}

MAudioPlugin& MTransformerPluginInterface(MPluginCreateParams& params)
{
  // The grid wires a second input to the full build; the frame function reads the first C spectra only.
  MAudioPlugin& plugin = MCreateEffectModule<MTransformerPlugin>(params, false);
  plugin.InputBuses = plugin.CurrentInputBuses = 2;
  return plugin;
}
