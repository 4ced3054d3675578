/*
 * Distorts audio in one chain per voice: gate, amp stage with a feedback loop, destroyer curves,
 * clamp, style and tone filters, output gain and dry/wet mix. ProcessBasicPlugin and ProcessVoice
 * both end in ProcessDistortion, the first with the module's own voice and the second with the
 * voice the host passes. Filter coefficients and the gate curve belong to the module and are
 * designed in AnyChangeNotify, while histories, feedback lines and shaper curves belong to an
 * MVoice and are sized by its Setup. SetupBasicPlugin marks the style as undesigned, so the next
 * change notification designs its filters for the current rate. GetTailSamples estimates from the
 * same settings how long the feedback loop rings. A multiband module at the end hosts this module
 * as its band plugin.
 */
#include "modules/distortion/MDistortionPlugin.h"

#include "audio/kernels/MKernels.h"
#include "audio/scratch/MTemp.h"
#include "kernel/system/MException.h"
#include "kernel/text/MStringFormatter.h"
#include "modules/MModuleCreation.h"
#include "modules/MModuleParameters.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

namespace
{
  using namespace MModuleFlags; // the parameter flag bits the module's table sets or clears
  // ln(10)/20, so exp(dB * DecibelToExponent) is a linear gain: -20 dB gives exp(-2.302585) = 0.1.
  constexpr double DecibelToExponent = 0.11512925464970228;
  // Drift oscillator steps per block, in radians times the sample rate.
  constexpr double DriftStep1 = 25.6;
  // The first step is 1.3 times this one, so the two drift sines keep moving against each other.
  // At 48000 Hz the first advances about 0.000533 radians a block, a full turn in roughly 11800
  // blocks.
  constexpr double DriftStep2 = 19.692307692307693;

  /// The nearest integer (halves to even), NaN as 0 and far values at the int limits.
  int NearestInt(double v) noexcept
  {
    // Rounding stays in double until the range is checked, because converting an out-of-range
    // double or a NaN to int is undefined. In the default rounding mode 2.5 gives 2 and 3.5 gives
    // 4.
    double r = std::nearbyint(v);
    if (std::isnan(r))
      return 0;
    if (r >= double(INT_MAX))
      return INT_MAX;
    if (r <= double(INT_MIN))
      return INT_MIN;
    return int(r);
  }

  /// `value` within ±limit, NaN as 0.
  double LimitNaNToZero(double value, double limit) noexcept
  {
    // A NaN is the one value that differs from itself. It has to be caught here, since both
    // comparisons below are false for NaN and would let it through.
    if (!(value == value))
      return 0.0;
    return value > limit ? limit : (value < -limit ? -limit : value);
  }

  /// Runs `body`; an MException is dropped, any other exception reported as a system exception naming `where`.
  template<class F>
  void Guarded(char const* where, F&& body) noexcept
  {
    // The function is noexcept, so an exception that left it would end the process. After an
    // exception the rest of the body has not run, so bodies must order their steps with that in
    // mind.
    try
    {
      body();
    }
    catch (MException const&)
    {
    }
    catch (...)
    {
      // Building the message or raising the report can itself throw, hence a second try inside the
      // handler.
      try
      {
        MFATALEXCEPTION(MStringFormatter("SYSTEM EXCEPTION! {0}").arg(MStringT<60>(where)).GetString());
      }
      catch (...)
      {
      }
    }
  }

  /// The ramp rule of the chain's amount stages: a moved amount ramps from the previous value to the new one over
  /// the block (and becomes the previous value even for an empty block); a held amount mixes at that amount; a held
  /// amount below 1e-10 skips the stage, processor state included. Arithmetic in double.
  template<class Amount, class Processor>
  void RunStage(Amount& amount, float** out, int channels, int n, Processor& processor)
  {
    // The previous value is where the last block ended. Comparing it with the current one decides
    // between a ramp, a constant mix and skipping the stage.
    double const a = double(amount.GetProcessingValue());
    double const p = double(amount.GetPreviousValue());
    if (std::fabs(a - p) >= 1e-10)
    {
      // Stored before the early return below, so an empty block uses up the change and the next
      // block mixes at the new amount without a ramp.
      amount.SetPreviousValue(a);
      if (channels < 1 || n < 1)
        return;
      // The ramp starts at the old amount and stops one step short of the new one. From 0 to 1
      // over 4 samples the mix is 0, 0.25, 0.5, 0.75, and the next block goes on at 1.
      double const step = (a - p) / n;
      for (int c = 0; c < channels; ++c)
      {
        // Select points the processor at one channel's state, and that channel's whole block runs
        // before the next is selected. The ramp restarts at the old amount for each channel, so
        // the channels fade alike.
        processor.Select(c);
        float* x = out[c];
        double e = p;
        for (int j = 0; j < n; ++j)
        {
          double const v = double(x[j]);
          double const s = processor.Process(v);
          x[j] = float(v + (s - v) * e);
          e += step;
        }
      }
      return;
    }
    // Written as a negated comparison so that a NaN amount, which also fails the ramp test above,
    // skips the stage instead of spreading into the samples.
    if (!(std::fabs(a) >= 1e-10))
      return;
    for (int c = 0; c < channels; ++c)
    {
      processor.Select(c);
      float* x = out[c];
      for (int j = 0; j < n; ++j)
      {
        double const v = double(x[j]);
        double const s = processor.Process(v);
        x[j] = float(v + (s - v) * a);
      }
    }
  }

  /// A stage that keeps no state: the same curve on every channel.
  template<class Curve>
  struct StatelessProcessor
  {
    Curve curve;
    // Present because RunStage calls Select on each processor; with no state there is nothing to
    // switch.
    void Select(int) noexcept {}
    double Process(double x) const noexcept { return curve(x); }
  };
  // Deduces the curve's type, which for a lambda cannot be spelled out. Callers keep the result in
  // a named variable because RunStage takes its processor by non-const reference.
  template<class Curve>
  StatelessProcessor<Curve> Stateless(Curve curve)
  {
    return StatelessProcessor<Curve>{curve};
  }
} // namespace

// ---- Amp styles --------------------------------------------------------------------------------------------------

char const* const MDistortionPlugin::DistortionCharacterNames[StyleCount] = {
    "Default", "Deep 1", "Deep 2", "Metal 1", "Metal 2",     "Metal 3", "Metal Bright 1", "Metal Bright 2",
    "Rock 1",  "Rock 2", "Pop",    "Country", "Alternative", "Bass 1",  "Bass 2"};

// Rows are indexed by the style number and must stay in the order of DistortionCharacterNames. A
// row holds its band count, a gain in dB and the bands, each with type, log10 of the frequency,
// gain in dB and Q. The first band of "Deep 1" is thus a high shelf of -24 dB at 10^3.807378,
// about 6418 Hz. The count must match the bands listed, since it sets how many filters run.
MDistortionPlugin::StyleRow const MDistortionPlugin::DistortionCharacters[StyleCount] = {
    // "Default"
    {0, 0, {}},
    // "Deep 1"
    {5,
     5,
     {
         {MFilterType::HighShelf, 3.807378, -24, 1.109306},
         {MFilterType::HighShelf, 2.278081, -6.820524, 1.109306},
         {MFilterType::Peak, 4.287846, -24, 6.868528},
         {MFilterType::Peak, 3.625737, 11.142857, 2.760307},
         {MFilterType::Peak, 3.025151, -9.795162, 2.760307},
     }},
    // "Deep 2"
    {6,
     2,
     {
         {MFilterType::LowShelf, 2.448003, -24, 0.179159},
         {MFilterType::LowShelf, 1.53101, -24, 1.109306},
         {MFilterType::Peak, 2.073003, 19.531059, 1.91688},
         {MFilterType::Peak, 4.076909, -19.585537, 2.760307},
         {MFilterType::Peak, 2.629643, -12.15286, 3.312369},
         {MFilterType::Peak, 3.608159, 8.319465, 3.974842},
     }},
    // "Metal 1"
    {5,
     0,
     {
         {MFilterType::LowShelf, 1.867925, -24, 1.109306},
         {MFilterType::Peak, 3.719487, 11.142857, 3.312369},
         {MFilterType::LowPass, 4.05103, -24, 0.704994},
         {MFilterType::LowShelf, 1.545659, -7.198227, 1.109306},
         {MFilterType::Peak, 3.256596, -8.626063, 5.723773},
     }},
    // "Metal 2"
    {6,
     -1.67,
     {
         {MFilterType::LowShelf, 1.72144, -20.811151, 1.109306},
         {MFilterType::HighShelf, 4.032964, -19.453022, 1.109306},
         {MFilterType::Peak, 3.605229, 11.142857, 3.393034},
         {MFilterType::Peak, 3.865971, -12.37217, 9.89068},
         {MFilterType::Peak, 3.180425, -9.717313, 6.868528},
         {MFilterType::Peak, 2.831792, 7.38515, 6.868528},
     }},
    // "Metal 3"
    {6,
     4,
     {
         {MFilterType::Peak, 4.261479, -24, 0.534966},
         {MFilterType::Peak, 4.279057, -24, 3.312369},
         {MFilterType::LowShelf, 3.479253, -5.35557, 1.109306},
         {MFilterType::HighShelf, 4.299565, -24, 1.109306},
         {MFilterType::LowShelf, 1.384526, -12.759366, 1.109306},
         {MFilterType::Peak, 3.877953, 4.707022, 1.554652},
     }},
    // "Metal Bright 1"
    {6,
     1.5,
     {
         {MFilterType::LowShelf, 1.841557, -24, 1.109306},
         {MFilterType::HighShelf, 4.132573, -23.472854, 1.109306},
         {MFilterType::Peak, 3.209721, -16.053974, 3.312369},
         {MFilterType::Peak, 3.69312, 6.857143, 4.769811},
         {MFilterType::Peak, 2.638432, -8.524951, 2.300256},
         {MFilterType::LowShelf, 1.551518, -6.726797, 1.109306},
     }},
    // "Metal Bright 2"
    {6,
     -2,
     {
         {MFilterType::LowShelf, 1.882573, -24, 1.109306},
         {MFilterType::Peak, 3.710698, 16.203049, 2.760307},
         {MFilterType::Peak, 4.15894, 19.337365, 9.89068},
         {MFilterType::LowShelf, 1.595464, -7.677461, 1.109306},
         {MFilterType::Peak, 3.898198, -12.105015, 9.89068},
         {MFilterType::Peak, 2.612065, -4.575653, 1.5974},
     }},
    // "Rock 1"
    {6,
     -1,
     {
         {MFilterType::LowShelf, 1.686284, -18.296695, 1.109306},
         {MFilterType::Peak, 3.622807, 12.403198, 4.769811},
         {MFilterType::Peak, 4.103276, -11.499479, 6.868528},
         {MFilterType::Peak, 3.183354, -9.407073, 4.769811},
         {MFilterType::Peak, 2.840581, 8.282744, 9.89068},
         {MFilterType::Peak, 3.863042, 6.8341, 6.868528},
     }},
    // "Rock 2"
    {6,
     1,
     {
         {MFilterType::LowShelf, 1.859135, -24, 1.109306},
         {MFilterType::Peak, 4.287846, -24, 0.445805},
         {MFilterType::LowShelf, 1.554448, -18.636905, 1.109306},
         {MFilterType::Peak, 3.215581, -14.742268, 4.769811},
         {MFilterType::Peak, 3.657964, 9.959796, 5.723773},
         {MFilterType::Peak, 3.901128, -8.05652, 6.868528},
     }},
    // "Pop"
    {6,
     -3,
     {
         {MFilterType::Peak, 4.299565, -24, 0.05},
         {MFilterType::LowShelf, 1.938237, -24, 1.109306},
         {MFilterType::HighShelf, 3.842534, -24, 1.109306},
         {MFilterType::HighShelf, 4.06519, -22.374108, 1.109306},
         {MFilterType::Peak, 3.397221, 10.376613, 0.445805},
         {MFilterType::LowShelf, 1.475346, -21.931327, 0.924421},
     }},
    // "Country"
    {6,
     3,
     {
         {MFilterType::LowShelf, 3.089604, -17.342604, 0.05},
         {MFilterType::LowShelf, 1.610112, -12.726744, 1.109306},
         {MFilterType::Peak, 4.120854, -23.932879, 5.723773},
         {MFilterType::Peak, 2.213628, 11.879379, 1.331167},
         {MFilterType::Peak, 3.681401, 15.087682, 3.312369},
         {MFilterType::Peak, 2.831792, 13.102349, 9.89068},
     }},
    // "Alternative"
    {5,
     1,
     {
         {MFilterType::Peak, 4.299565, -21.68049, 0.05},
         {MFilterType::LowShelf, 1.90894, -24, 1.109306},
         {MFilterType::HighShelf, 4.185307, -18.820501, 1.109306},
         {MFilterType::Peak, 3.359135, 5.09516, 0.371504},
         {MFilterType::LowShelf, 1.683354, -4.544441, 1.109306},
     }},
    // "Bass 1"
    {6,
     4,
     {
         {MFilterType::Peak, 4.032964, -24, 0.05},
         {MFilterType::Peak, 4.299565, -24, 0.124416},
         {MFilterType::LowShelf, 1.81226, -24, 1.109306},
         {MFilterType::HighShelf, 4.097417, -24, 1.109306},
         {MFilterType::LowShelf, 1.569096, -16.919482, 1.109306},
         {MFilterType::Peak, 3.247807, 5.707731, 0.257989},
     }},
    // "Bass 2"
    {6,
     4,
     {
         {MFilterType::Peak, 4.141362, -24, 0.05},
         {MFilterType::LowShelf, 1.859135, -24, 1.109306},
         {MFilterType::HighShelf, 3.810307, -24, 1.109306},
         {MFilterType::LowShelf, 1.580815, -20.064015, 1.109306},
         {MFilterType::HighShelf, 4.112065, -24, 1.109306},
         {MFilterType::Peak, 3.385503, -14.261518, 3.974842},
     }},
};

// ---- Bias value --------------------------------------------------------------------------------------------------

MDistortionPlugin::MValueDistortionBias::MValueDistortionBias() : MValueDouble(Storage(0.0), -1.0, 1.0)
{
  SetOriginRatio(0.5);
}

// The word follows the magnitude alone and the lower bounds are inclusive: -0.3 reads "-30%
// (tube)", 0.25 is already "tube" and 0.5 already "extreme".
MStringT<60> MDistortionPlugin::MValueDistortionBias::Text(double value)
{
  double const magnitude = std::fabs(value);
  char const* word = magnitude < 0.25 ? "transistor" : (magnitude < 0.5 ? "tube" : "extreme");
  return MStringFormatter("{0}% ({1})").arg(NearestInt(value * 100.0)).arg(MStringT<60>(word)).GetString();
}

MStringT<60> MDistortionPlugin::MValueDistortionBias::GetText_() const
{
  return Text(GetValue());
}

bool MDistortionPlugin::MValueDistortionBias::SetText_(MStringT<60> const& text)
{
  // Typed numbers are percentages, matching Text: 30 becomes 0.3.
  return StoreTyped(text.GetDouble() * 0.01);
}

MStringT<60> MDistortionPlugin::MValueDistortionBias::GetRatioText(double ratio) const
{
  // Formats the value a given ratio would have, without touching the stored one.
  return Text(RatioToValue(ratio));
}

double MDistortionPlugin::MValueDistortionBias::ParseRatioText(MStringT<60> const& text) const
{
  // Takes the same percent scale as SetText_, but returns the ratio and stores nothing.
  return ValueToRatio(text.GetDouble() * 0.01);
}

// ---- Wave shaper -------------------------------------------------------------------------------------------------

void MDistortionPlugin::DistortionShaper::Initialize(double h, double b, double i, double d1, double d2) noexcept
{
  // Knots k = 0..6 at x = −1, −2/3 … 1; V the values, D the slopes of sin(θx)/θ.
  static constexpr double X[7] = {-1.0, -2.0 / 3.0, -1.0 / 3.0, 0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0};
  // The small constant keeps the divisions by theta defined at zero harshness, where sin(θx)/θ
  // becomes practically a straight line. At h = 1 theta is about π/2, so the value at x = 1 falls
  // to 0.637 and the slope there to 0.
  double const theta = h * h * 1.5707963266948965 + 1e-10;
  double V[7];
  double D[7];
  V[3] = 0.0;
  D[3] = 1.0;
  // The undisturbed curve is odd, so one sine serves two knots: k = 1 fills knots 4 and 2 with
  // opposite values and equal slopes. Knot 3 is the origin, set above.
  for (int k = 1; k <= 3; ++k)
  {
    V[3 + k] = std::sin(theta * X[3 + k]) / theta;
    V[3 - k] = -V[3 + k];
    D[3 + k] = D[3 - k] = std::cos(theta * X[3 + k]);
  }
  // Bias shrinks one half of the curve and leaves the other as it is, which makes the shaping
  // asymmetric. The origin knot belongs to neither half, so zero input stays at zero.
  if (std::fabs(b) >= 1e-10)
  {
    if (b > 0)
    {
      // The factor runs from 1 at b = 0 down to 0.1 at b = 1, so the negative half never collapses
      // entirely; b = 0.5 gives 0.55. Values and slopes are scaled together to keep the half's
      // shape.
      double const g = std::max(1.0 - b, 0.0) * 0.9 + 0.1;
      for (int k = 0; k < 3; ++k)
      {
        V[k] *= g;
        D[k] *= g;
      }
    }
    else
    {
      // The mirror case for negative bias, acting on the positive half: b = -0.5 also gives 0.55.
      double const f = std::max(1.0 + b, 0.0) * 0.9 + 0.1;
      for (int k = 4; k < 7; ++k)
      {
        V[k] *= f;
        D[k] *= f;
      }
    }
  }
  // A level in dB turned into a factor, growing as bias and harshness flatten the curve. With b =
  // 0 and h = 0.2 it is 0.16 dB, about 1.019; with both at 1 it is 10 dB, about 3.16.
  Scale = std::exp((6.0 * std::fabs(b) + 4.0 * h * h) * 0.05 * 2.302585092994046);
  // Imperfection bends the curve in two ways. The knots at ±1/3 move towards zero and those at
  // ±2/3 away from it by 0.1·i, a fixed change, while the slopes move with d1 and d2, the drifting
  // part. At i = 0.2 the knots move by 0.02 and the slope at the origin stays between 0.98 and
  // 1.02. This must follow the bias step, or the offsets would be scaled too.
  if (std::fabs(i) >= 1e-10)
  {
    double const p = 0.05 * i * d1;
    double const q = 0.05 * i * d2;
    double const lift = 0.1 * i;
    V[1] -= lift;
    V[2] += lift;
    V[4] -= lift;
    V[5] += lift;
    D[0] += 0.01 * p;
    D[1] += q;
    D[2] -= p;
    D[3] = 1.0 + p - q;
    D[4] -= q;
    D[5] += p;
    D[6] += 0.01 * q;
  }
  else
    D[3] = 1.0;
  // Segment k + 1 spans knots k to k + 1. Neighbours are given the same value and slope at the
  // knot they share, so the curve has no step or corner there.
  for (int k = 0; k < 6; ++k)
    Segments[k + 1].InitializeByDerivatives(MVector2DT<double>(X[k], V[k]), D[k],
                                            MVector2DT<double>(X[k + 1], V[k + 1]), D[k + 1]);
  // Segments 0 and 7 carry the curve on as straight lines beyond -1 and 1 with the end slopes, so
  // inputs outside the knots still have a defined output.
  Segments[0].InitializeLinearByDerivative(MVector2DT<double>(X[0], V[0]), D[0]);
  Segments[7].InitializeLinearByDerivative(MVector2DT<double>(X[6], V[6]), D[6]);
}

// ---- Voice -------------------------------------------------------------------------------------------------------

namespace
{
  /// The 10 ms feedback line length at `sampleRate`: trunc(0.01·sr), at least 1, bounded for hostile rates.
  int FeedbackDelayLength(double sampleRate) noexcept
  {
    // 44100 Hz gives 441 samples. The negated test below also catches a NaN or zero rate, and the
    // upper bound of 1048576 is applied before the conversion to int.
    double const length = std::trunc(sampleRate * 0.01);
    if (!(length >= 1.0))
      return 1;
    return length > double(1 << 20) ? (1 << 20) : int(length);
  }
} // namespace

void MDistortionPlugin::MVoice::Setup(MDistortionPlugin& plugin)
{
  try
  {
    // Sizing comes first because it is the step that allocates; nothing below may run on lists of
    // unequal length.
    SizeLists(std::size_t(plugin.ProcessedChannels()), FeedbackDelayLength(plugin.SampleRate));
  }
  catch (...)
  {
    // Lists of different lengths would be read past their ends: a voice that could not be sized has no channels.
    SizeLists(0, 1);
    // Rethrown so that the caller skips its remaining steps. ProcessDistortion takes the channel
    // count from Shapers, finds none here and passes the input through.
    throw;
  }
  GateState = {};
  // Restarts the count of amp blocks, so the curves built below stay fixed for the first 256
  // blocks before drift sets in.
  BlockCounter = 0;
  HoldCountdown = 0;
  // Without a usable rate 44100 stands in, so that the divisions give finite phases.
  double const sr = plugin.SampleRate > 0 ? plugin.SampleRate : 44100.0;
  DriftPhase1 = DriftStep1 / sr;
  DriftPhase2 = DriftStep2 / sr;
  // Needs both the sized Shapers and the phases set above.
  BuildShapers(plugin);
  Owner = &plugin;
}

// Gives each per-channel list the same length, so one channel index is valid in all of them.
// Assigning also overwrites old contents, which makes sizing a reset of the voice's sound as well.
void MDistortionPlugin::MVoice::SizeLists(std::size_t channels, int delayLength)
{
  auto fill = [channels](auto& list, auto value)
  {
    list.assign(channels, value);
    list.shrink_to_fit();
  };
  fill(InputLowPassStates, MFilterState{});
  fill(ColorHighPassStates, MFilterState{});
  fill(FeedbackFilterStates, MFilterState{});
  fill(FeedbackValues, 0.0);
  for (auto& states : ToneStates)
    fill(states, MFilterState{});
  for (auto& states : StyleStates)
    fill(states, MFilterState{});
  fill(Shapers, DistortionShaper{});
  fill(HeldValues, 0.0f);
  fill(Reducers, MSampleRateReducer{});
  // Resizing keeps the surviving delay lines with their old samples, unlike assign above, so each
  // line is given its length and cleared separately.
  FeedbackDelays.resize(channels);
  FeedbackDelays.shrink_to_fit();
  for (MFeedbackDelay& delay : FeedbackDelays)
  {
    delay.SetCount(delayLength);
    delay.Clear();
  }
}

// Harshness, bias and imperfection reach the curves here and not in AnyChangeNotify. The channel
// number is added to the phases in radians, so channels drift one radian apart and their
// imperfections differ. Allocates nothing itself and is called from the block path.
void MDistortionPlugin::MVoice::BuildShapers(MDistortionPlugin const& plugin) noexcept
{
  double const h = plugin.Harshness.GetProcessingValue();
  double const b = plugin.Bias.GetProcessingValue();
  double const i = plugin.Imperfection.GetProcessingValue();
  for (std::size_t c = 0; c < Shapers.size(); ++c)
    Shapers[c].Initialize(h, b, i, std::sin(DriftPhase1 + double(c)), std::sin(DriftPhase2 + double(c)));
}

// ---- Module ------------------------------------------------------------------------------------------------------

MDistortionPlugin::MDistortionPlugin(MPluginCreateParams const& params) : MAudioPlugin(params)
{
  MModuleParameters::Define(Depth, 0.0, 1.0, 1.0);
  MModuleParameters::Define(OutputGain, -24.0, 24.0, 0.0);
  // The lower end, -120 dB, doubles as the off position: AnyChangeNotify enables the gate only
  // above it.
  MModuleParameters::Define(GateThreshold, -120.0, 0.0, -70.0);
  // The chosen index is used directly as a row number in DistortionCharacters.
  Style.Value.SetNames(DistortionCharacterNames, StyleCount);
  MModuleParameters::Define(Drive, -6.0, 48.0, 30.0);
  Drive.Value.SetOriginRatio(0.0);
  MModuleParameters::Define(DistortionDryWet, 0.0, 1.0, 1.0);
  MModuleParameters::Define(Color, 0.0, 1.0, 0.3);
  MModuleParameters::Define(Feedback, 0.0, 1.0, 0.8);
  MModuleParameters::Define(Character, 0.0, 1.0, 1.0);
  MModuleParameters::Define(Bias, -1.0, 1.0, 0.0);
  MModuleParameters::Define(Harshness, 0.0, 1.0, 0.2);
  MModuleParameters::Define(Imperfection, 0.0, 1.0, 0.2);
  for (MPercentRough* p : {&Devastator, &Fatalizer, &Annihilator, &Demolisher, &SampleHold, &Crusher})
    MModuleParameters::Define(*p, 0.0, 1.0, 0.0);
  // The upper end means off: ProcessDistortion leaves the rate reduction out at 20000.
  MModuleParameters::Define(Reducer, 20.0, 20000.0, 20000.0);
  Reducer.Value.SetOriginRatio(1.0);
  MModuleParameters::Define(SampleHoldCharacter, 0.0, 1.0, 0.1);
  MModuleParameters::Define(CrusherBits, 1.0, 5.0, 2.0);
  MModuleParameters::Define(Bass, -12.0, 12.0, 3.0);
  MModuleParameters::Define(Middle, -12.0, 12.0, -3.0);
  MModuleParameters::Define(Presence, -12.0, 12.0, 3.0);
  MModuleParameters::Define(Treble, -12.0, 12.0, 0.0);
  // The gate curve exists from the start, so later threshold changes move it in place.
  GateProcessor.computer.Reserve(4);
  GateProcessor.SetGate(0.0, 0.0, 1.0);
  InitializePluginID(MStringT<60>("MDistortion"), MStringT<60>("Distortion"));
  InputBuses = CurrentInputBuses = 1;
  OutputBuses = 1;
}

MDistortionPlugin::~MDistortionPlugin() = default;

void MDistortionPlugin::InitializePluginFeatures()
{
  MAudioPlugin::InitializePluginFeatures();
  // Swaps the last SetG argument of the panels: the amp simulator and equalizer get 1 without it,
  // the destroyer gets 1 with it.
  bool const pobrexa = IsPobrexa();
  auto colour = [](MParameterWithGUI& p, unsigned char r, unsigned char g, unsigned char b, unsigned char a)
  {
    p.PresentationBytes[0] = r;
    p.PresentationBytes[1] = g;
    p.PresentationBytes[2] = b;
    p.PresentationBytes[3] = a;
  };

  // The third argument is an identifier that need not resemble the label: Harshness uses
  // "DistortionDepth" and Devastator "Destroyer3". Changing a label therefore does not call for
  // changing the identifier.
  Depth.SetD(this, "Dry/Wet", "depth",
             "<name>Dry/Wet</name> defines ratio between dry and wet signals. 100% means fully processed, 0% means no "
             "processing at all.");
  Depth.SetFlag(MParameter::MarkOwnerChanged, false);
  OutputGain.SetD(this, "Output gain", "OutputGain",
                  "<name>Output gain</name> defines the power modification applied to the output signal.");
  OutputGain.SetFlag(MParameter::MarkOwnerChanged | ParameterFlag80, false);
  OutputGain.SetFlag(ParameterFlag2000, true);
  GateThreshold.SetD(
      this, "Gate threshold", "GateThreshold",
      "<name>Gate threshold</name> defines the minimum level accepted by the processor. Any signal below "
      "this level will be attenuated or discarded. This is useful to eliminate noises causing big "
      "problems when amplified by the high-gain distortion processor.");
  GateThreshold.SetFlag(ParameterFlag80, false);
  GateThreshold.SetFlag(FineInterpolation, true);

  AmpSimulator.SetG(this, "Amp simulator", "Distortion",
                    "<name>Amp simulator panel</name> contains the parameters of the distortion amp simulator. Please "
                    "note that even if this is disabled, the sound will be distorted if the input level plus the drive "
                    "is high enough. However the amp simulator provides a much nicer sound with tube emulation and "
                    "other algorithms.",
                    0, pobrexa ? 0 : 1);
  AmpSimulator.GroupOptions |= MParameterGroup::Collapsible;
  Style.SetE(this, "Style", "Style",
             "<name>Style</name> provides simulations of typical amp characteristics listed by style.", 0);
  Drive.SetD(this, "Drive", "Drive",
             "<name>Drive</name> defines the input gain, the power modification applied to the incoming signal.");
  Drive.SetFlag(MParameter::MarkOwnerChanged, false);
  DistortionDryWet.SetD(this, "Dry/Wet", "DistortionDryWet",
                        "<name>Dry/Wet</name> defines how powerful the distortion is, thus this is the ratio between "
                        "dry and wet signals.");
  DistortionDryWet.Options |= 0x01;
  Color.SetD(this, "Color", "DistortionColor",
             "<name>Color</name> affects the frequency range being distorted and the harmonics being generated, thus "
             "the color of the resulting sound.");
  Color.SetFlag(FineInterpolation, true);
  Feedback.SetD(this, "Feedback", "DistortionFeedback",
                "<name>Feedback</name> controls the amount of signal getting back into the amp heavily affecting its "
                "color.");
  Feedback.SetFlag(FineInterpolation, true);
  Character.SetD(this, "Character", "DistortionCharacter",
                 "<name>Character</name> defines the colorization of the feedback sound.");
  Bias.SetD(this, "Bias", "DistortionBias",
            "<name>Bias</name> defines the sound color. Zero simulates a transistor sound, nonzero a tube.");
  Bias.SetFlag(FineInterpolation, true);
  Harshness.SetD(this, "Harshness", "DistortionDepth",
                 "<name>Harshness</name> defines the sound character of the distortion.");
  Harshness.SetFlag(FineInterpolation, true);
  Imperfection.SetD(this, "Imperfection", "DistortionImperfection",
                    "<name>Imperfection</name> defines how far the plugin emulates imperfect analog circuits, rather "
                    "than perfect digital distortions.");

  Destroyer.SetG(this, "Destroyer", "Destroyer",
                 "<name>Destroyer panel</name> contains parameters of specific proprietary distortion algorithms.", 0,
                 pobrexa ? 1 : 0);
  Destroyer.SetFlag(MParameter::MarkOwnerChanged, false);
  Destroyer.GroupOptions |= MParameterGroup::Collapsible;
  colour(Destroyer, 0x7F, 0x00, 0x00, 0xFF);
  Devastator.SetD(this, "Devastator", "Destroyer3", "");
  Fatalizer.SetD(this, "Fatalizer", "Destroyer4", "");
  Annihilator.SetD(this, "Annihilator", "Destroyer1", "");
  Demolisher.SetD(this, "Demolisher", "Destroyer2", "");
  Reducer.SetD(this, "Reducer", "Reducer", "");
  SampleHold.SetD(this, "S&H", "DestroyerSH", "");
  SampleHold.SetFlag(FineInterpolation, true);
  SampleHoldCharacter.SetD(this, "S&H character", "PDestroyerSHLength", "");
  Crusher.SetD(
      this, "Crusher", "CrusherDryWet",
      "<name>Crusher</name> defines how powerful the bit crusher effect is, thus this is the ratio between dry "
      "and wet signals.");
  CrusherBits.SetD(this, "Crusher bits", "CrusherBits",
                   "<name>Crusher bits</name> defines number of bits the result is smashed to by the bit crusher. The "
                   "lower the number, the higher the distortion.");
  // The casts give the list a single element type, as the parameters are of different classes.
  for (MParameter* p : {static_cast<MParameter*>(&Devastator), static_cast<MParameter*>(&Fatalizer),
                        static_cast<MParameter*>(&Annihilator), static_cast<MParameter*>(&Demolisher),
                        static_cast<MParameter*>(&Reducer), static_cast<MParameter*>(&SampleHold),
                        static_cast<MParameter*>(&SampleHoldCharacter), static_cast<MParameter*>(&Crusher),
                        static_cast<MParameter*>(&CrusherBits)})
    p->SetFlag(MParameter::MarkOwnerChanged, false);

  Equalizer.SetG(this, "Equalizer", "EqEnabled",
                 "<name>Equalizer panel</name> contains the parameters of the equalizer processing the distorted "
                 "signal. You can use it to emulate specific cabinets as well.",
                 0, pobrexa ? 0 : 1);
  Equalizer.GroupOptions |= MParameterGroup::Collapsible;
  colour(Equalizer, 0x00, 0x7F, 0x1B, 0xFF);
  Bass.SetD(this, "Bass", "EqBass", "");
  Middle.SetD(this, "Middle", "EqMiddle", "");
  Presence.SetD(this, "Presence", "EqPresence", "");
  Treble.SetD(this, "Treble", "EqTreble", "");
  for (MGain* p : {&Bass, &Middle, &Presence, &Treble})
    p->SetFlag(FineInterpolation, true);
}

int MDistortionPlugin::ProcessedChannels() const noexcept
{
  // The inner maximum keeps the upper bound at 1 or more, so the clamp's bounds are in order even
  // with no channels per bus. A base count of 2 with 1 channel per bus gives 1, and a negative
  // count gives 0.
  return std::clamp(int(BaseChannelCount), 0, std::max(1, int(ChannelsPerBus)));
}

void MDistortionPlugin::AnyChangeNotify()
{
  Guarded("MDistortionPlugin::AnyChangeNotify",
          [this]
          {
            // The gate is handled before the rate check because its curve is made of levels alone.
            // Its two points lie 20 dB apart: a threshold of -70 dB gives about 0.0000316 and
            // 0.000316. While the gate is off the old curve stays, unused.
            double const threshold = GateThreshold.GetProcessingValue();
            GateEnabled = threshold - 1e-10 > -120.0;
            if (GateEnabled)
              GateProcessor.SetGate(std::exp((threshold - 20.0) * DecibelToExponent),
                                    std::exp(threshold * DecibelToExponent), 1.0);
            double const sr = SampleRate;
            if (!(sr > 0.0))
              return; // designs wait for a set-up with a rate
            // Maps the 0 to 1 colour to a corner between 20 and 1020 Hz; the default 0.3 gives 320
            // Hz. The high-pass before the shaper and the one inside its feedback loop share it.
            double const color = Color.GetProcessingValue() * 1000.0 + 20.0;
            // The corner is 15 kHz unless that would pass the Nyquist limit: at 22050 Hz it
            // becomes about 11003 Hz.
            InputLowPass.Initialize(MFilterType::LowPass, 0.0, std::min(0.499 * sr, 15000.0), sr, 0.7);
            ColorHighPass.Initialize(MFilterType::HighPass, 0.0, color, sr, 0.7);
            FeedbackHighPass.Initialize(MFilterType::HighPass, 0.0, color, sr, 0.7);
            // Treble drives two filters, a shelf offset by -21 dB and a low-pass corner moving
            // from 6000 Hz at -12 to 10000 Hz at +12. With the middle band's -6 dB offset as well,
            // the equalizer colours the sound even with its four knobs at zero.
            double const treble = Treble.GetProcessingValue();
            ToneFilters[0].Initialize(MFilterType::LowShelf, Bass.GetProcessingValue(), 200.0, sr, 0.7);
            ToneFilters[1].Initialize(MFilterType::Peak, Middle.GetProcessingValue() - 6.0, 750.0, sr, 1.0);
            ToneFilters[2].Initialize(MFilterType::Peak, Presence.GetProcessingValue(), 2500.0, sr, 0.6);
            ToneFilters[3].Initialize(MFilterType::HighShelf, treble - 21.0, 4000.0, sr, 0.9);
            ToneFilters[4].Initialize(MFilterType::HighPass, 0.0, 50.0, sr, 0.7);
            ToneFilters[5].Initialize(MFilterType::LowPass, 0.0, treble * 166.66666666666666 + 8000.0, sr, 1.0);

            // Defence: only a table row may reach the lookup.
            int const style = std::clamp(Style.Value.GetIndex(), 0, StyleCount - 1);
            // Other parameters change far more often than the style, so its filters are left alone
            // while the row is the same. SetupBasicPlugin sets CurrentStyle to -1, a value the
            // clamp cannot produce, to force a redesign after a rate change.
            if (style == CurrentStyle)
              return;
            CurrentStyle = style;
            StyleRow const& row = DistortionCharacters[style];
            // Six is the longest row in the table. For "Default" the count is 0 and the gain 1, so
            // the style step has no filter to design or run.
            StyleBandCount = std::clamp(row.BandCount, 0, 6);
            StyleGain = float(std::exp(row.Gain * DecibelToExponent));
            if (style == 0)
              return;
            for (int b = 0; b < std::max(StyleBandCount, 1); ++b)
            {
              // exp(x · ln 10) is 10^x, turning the table's logarithm into Hz: 3.025151 gives
              // about 1060 Hz.
              StyleBand const& band = row.Bands[b];
              StyleFilters[b].Initialize(band.Type, band.Gain, std::exp(band.Log10Frequency * 2.302585092994046), sr,
                                         band.Q);
            }
          });
}

void MDistortionPlugin::SetupBasicPlugin()
{
  Guarded("MDistortionPlugin::SetupBasicPlugin",
          [this]
          {
            // Voices sized for the earlier channel count and rate go before the module's own voice
            // is sized anew.
            DestroyVoices();
            OwnVoice.Setup(*this);
            // Invalidates the style filters, which still hold the design of the earlier rate.
            CurrentStyle = -1;
            double const sr = SampleRate;
            // exp(−1/(t·sr)) for a time constant t, 0 where t·sr vanishes.
            auto pole = [sr](double seconds)
            {
              // Shorter constants give smaller poles: at 48000 Hz, 0.1 ms is 4.8 samples and about
              // 0.812, 1 ms is 48 samples and about 0.979, 20 ms is 960 samples and about 0.999.
              double const samples = seconds * sr;
              return std::fabs(samples) < 1e-10 ? 0.0 : std::exp(-1.0 / samples);
            };
            double const smoothing = pole(0.0001);
            // The two weights add up to 1, so a steady input keeps its level through the
            // detector's smoothing.
            GateProcessor.inputWeight = 1.0 - smoothing;
            GateProcessor.feedbackWeight = smoothing;
            GateProcessor.rising = pole(0.001);
            GateProcessor.falling = pole(0.02);
            GateProcessor.holdFactor = 0.0;
            // The dry copy a block needs when the host hands the same buffers in and out.
            // Every size class up to the longest block's, so a shorter block takes no new memory either.
            int const samples = std::max(1, HostMaxBlockSize) * std::max(1, OversamplingFactor);
            // Matches the largest request of ProcessDistortion, one float per channel and sample.
            // Two channels of 512 samples without oversampling need 4096 bytes, so 256 and 1024
            // are reserved in the loop and 4096 after it.
            int const bytes = int(sizeof(float)) * std::max(1, ProcessedChannels()) * samples;
            for (int size = 256; size < bytes; size *= 4)
              MTemp::Reserve(size, 1);
            MTemp::Reserve(bytes, 1);
          });
}

// Estimates how much of a quiet signal survives one pass through the amp's loop: the feedback
// factor times the steepest slope of the shaper near zero. The in-loop high-pass is not counted.
double MDistortionPlugin::FeedbackLoopGain() const noexcept
{
  double const h = Harshness.GetProcessingValue();
  double const b = Bias.GetProcessingValue();
  double const i = Imperfection.GetProcessingValue();
  // This is the factor g of ProcessDistortion, and the two formulas must stay equal for the tail
  // to match the sound. The defaults, bias 0, harshness 0.2 and feedback 0.8, give 0.74 · 0.894,
  // about 0.66.
  double const g =
      (1.0 - 0.4 * std::fabs(b)) * (0.8 - 0.3 * h) * std::sqrt(std::max(0.0, Feedback.GetProcessingValue()));
  // The drift sines move the slopes between their extremes; a decaying loop ends near zero, so the slopes of the
  // two middle segments are what sets its decay.
  double slope = 0.0;
  // Drift enters the knots' slopes linearly and the sines stay within ±1, so the four corner
  // combinations cover their extremes.
  for (double d1 : {-1.0, 1.0})
    for (double d2 : {-1.0, 1.0})
    {
      DistortionShaper shaper;
      shaper.Initialize(h, b, i, d1, d2);
      for (int k = -8; k <= 8; ++k)
      {
        // The 17 points run from -1/3 to 1/3, exactly the two segments that meet at the origin.
        // The slope is a central difference over 2e-6.
        double const u = double(k) / 24.0;
        double const e = 1e-6;
        slope = std::max(slope, std::fabs(shaper.Get(u + e) - shaper.Get(u - e)) / (2.0 * e));
      }
    }
  // A slope that is not finite counts as a gain of 1, which GetTailSamples answers with -1.
  return std::isfinite(slope) ? slope * std::fabs(g) : 1.0;
}

int MDistortionPlugin::GetTailSamples()
{
  // The cap keeps the products below well inside the range of int. The filter part is 6144 samples
  // up to 48000 Hz and grows with the rate above it: 12288 at 96000 Hz.
  double const sr = std::min(SampleRate, 1e7);
  double const filters = sr > 48000.0 ? std::ceil(sr * (6144.0 / 48000.0)) : 6144.0;
  // With the amp off, or its mix at zero, the feedback loop does not run and only the filters
  // ring.
  if (AmpSimulator.GetState() == 0 || std::fabs(DistortionDryWet.GetProcessingValue()) < 1e-10)
    return int(filters);
  double const gain = FeedbackLoopGain();
  // Also keeps a zero gain away from the logarithm below.
  if (gain < 1e-6)
    return int(filters);
  // Near 1 the loop rings for seconds or, loud, sustains itself.
  if (gain >= 0.96)
    return -1;
  // A loop value of up to 1000 (its clamp) must fall below 1e-7 after up to about 70 dB of equalizer, style and
  // output gain: 14 decades, 25 when the signed square root halves the decades that follow it.
  bool const root = Destroyer.GetState() != 0 && std::fabs(Devastator.GetProcessingValue()) >= 1e-10;
  // A gain of 0.5 with 14 decades needs 1.5 · 32.24 / 0.693, rounded up to 70 passes. That is 70
  // samples with Character at 1, or 33600 at 48000 Hz when each pass takes the 480-sample delay.
  double const decades = root ? 25.0 : 14.0;
  // One pass is one sample without the delayed path, else the delay line's 10 ms.
  double const pass = Character.GetProcessingValue() >= 1.0 - 1e-12 ? 1.0 : std::max(1.0, std::trunc(0.01 * sr));
  // Half as much again: the drift and the loop's louder passes through steeper segments slow it on the way.
  double const loop = std::ceil(1.5 * decades * std::log(10.0) / -std::log(gain)) * pass;
  // The cap of 2^30 is applied in double, before the conversion, so a very slow decay cannot
  // overflow int.
  return int(std::min(filters + loop, double(1 << 30)));
}

// Without memory it just reports the size a voice needs; with memory it also constructs one there.
// Such a voice has no channels until CreateVoice has run Setup on it.
int MDistortionPlugin::AllocateVoice(MVoiceData* memory)
{
  if (memory)
    new (memory) MVoice();
  return int(sizeof(MVoice));
}

bool MDistortionPlugin::CreateVoice(MVoiceInfo const&, MVoiceData* data)
{
  // True is returned even when Setup throws. The voice is then left without channels, which
  // ProcessDistortion handles by passing the input through.
  if (data)
    Guarded("MDistortionPlugin::CreateVoice", [&] { static_cast<MVoice*>(data)->Setup(*this); });
  return true;
}

void MDistortionPlugin::ProcessVoicesBefore(int samples)
{
  // The three parameters updated here are the ones ProcessDistortion applies per voice, so their
  // modulation blocks must be current before the voices run.
  MAudioPlugin::ProcessVoicesBefore(samples);
  if (Drive.GetModulation())
    Drive.UpdateVoicedBlock();
  if (OutputGain.GetModulation())
    OutputGain.UpdateVoicedBlock();
  if (Depth.GetModulation())
    Depth.UpdateVoicedBlock();
}

void MDistortionPlugin::ProcessBasicPlugin(float** in, float** out, int samples)
{
  if (!out || samples < 0)
    return;
  // Without input the output is filled with silence, so no old samples remain in it. The voice's
  // state does not advance.
  if (!in)
  {
    for (int c = 0; c < ProcessedChannels(); ++c)
      if (out[c])
        std::memset(out[c], 0, sizeof(float) * std::size_t(samples));
    return;
  }
  // The null voice info selects the plain gain and dry/wet calls instead of the per-voice ones.
  ProcessDistortion(nullptr, OwnVoice, in, out, samples);
}

int MDistortionPlugin::ProcessVoice(MVoiceInfo const& voice, MVoiceData* data, float** in, float** out, int samples,
                                    char)
{
  if (!out || samples < 0)
    return 0;
  if (!in)
  {
    for (int c = 0; c < ProcessedChannels(); ++c)
      if (out[c])
        std::memset(out[c], 0, sizeof(float) * std::size_t(samples));
    return 0;
  }
  // A voice without data of its own runs on the module's voice and so shares its filter and
  // feedback state.
  ProcessDistortion(&voice, data ? *static_cast<MVoice*>(data) : OwnVoice, in, out, samples);
  return 0;
}

namespace
{
  /// The amp's feedback stage on one channel: the shaper over the input plus the fed-back and delayed values, the
  /// in-loop high-pass on the shaper's output, the filtered value fed back and written into the delay line.
  struct ProcessorDistortion
  {
    MDistortionPlugin::MVoice& voice;
    MFilter const& filter;
    // Weight of the value fed back from the previous sample; k2 below weighs the one from the
    // delay line, about 10 ms old. Together they make up the loop factor g.
    double k1;
    double k2;
    // This and the pointers below are null until Select has run, which must therefore come before
    // Process.
    MDistortionPlugin::DistortionShaper const* shaper = nullptr;
    double* feedback = nullptr;
    MFilterState* history = nullptr;
    MDistortionPlugin::MFeedbackDelay* delay = nullptr;

    void Select(int c) noexcept
    {
      std::size_t const i = std::size_t(c);
      shaper = &voice.Shapers[i];
      feedback = &voice.FeedbackValues[i];
      history = &voice.FeedbackFilterStates[i];
      delay = &voice.FeedbackDelays[i];
    }
    double Process(double x) noexcept
    {
      // The delay line is read before this sample's result is written to it below, so the loop
      // hears earlier results only.
      double const u = x + k1 * *feedback + k2 * double(delay->Read());
      double const s = shaper->Get(u);
      // The A coefficients are added in the sum below, so they already carry the sign of the
      // recursion.
      MFilterState& h = *history;
      // NaN to 0 as well as the bound: a NaN that reached the loop would stay in it for ever.
      double const y = LimitNaNToZero(
          filter.B0 * s + filter.B1 * h.X1 + filter.B2 * h.X2 + filter.A1 * h.Y1 + filter.A2 * h.Y2, 100000.0);
      // The older entries must be moved before the newer ones are overwritten. The history keeps y
      // with its wide bound of 100000, while the value fed back is held to 1000.
      h.Y2 = h.Y1;
      h.X2 = h.X1;
      h.Y1 = y;
      h.X1 = s;
      double const v = y > 1000.0 ? 1000.0 : (y < -1000.0 ? -1000.0 : y);
      *feedback = v;
      delay->Write(float(v));
      // The output is the shaper's result before the high-pass; the filtered value goes round the
      // loop and is not heard directly.
      return s;
    }
  };

  /// Rounds to 2^b steps; the rounding is done in floating point (halves to even), so a sample far beyond the
  /// integer range or NaN is never wrapped into a wrong sign.
  struct ProcessorCrusher
  {
    double bits;
    double steps = 1.0;
    // Computes 2^bits once per channel instead of once per sample. Two bits give 4 steps per unit:
    // 0.3 becomes 1.2, rounds to 1 and leaves as 0.25, while 0.4 leaves as 0.5. Fractional bit
    // counts work too.
    void Select(int) noexcept { steps = std::exp(bits * 0.6931471805599453); }
    double Process(double x) const noexcept { return std::nearbyint(steps * x) / steps; }
  };
} // namespace

void MDistortionPlugin::ProcessDistortion(MVoiceInfo const* info, MVoice& voice, float** in, float** out, int n)
{
  if (n < 0)
    return;
  // A voice may have fewer channels than the module, down to none when its set-up failed.
  // Per-channel state must not be indexed beyond this count.
  int const channels = std::min(ProcessedChannels(), int(voice.Shapers.size()));
  double const sr = SampleRate;
  // Channels the voice was not sized for (a set-up that could not allocate) pass through.
  for (int c = channels; c < ProcessedChannels(); ++c)
    if (in[c] && out[c] && in[c] != out[c] && n > 0)
      std::memcpy(out[c], in[c], sizeof(float) * std::size_t(n));

  // The dry signal: a host that hands the same buffers in and out would otherwise mix the wet signal with itself.
  float* dry[64];
  // Declared out here so that the copy lives until the dry/wet mix at the end, and optional so
  // that memory is taken only when a copy is needed.
  std::optional<MTemp> dryScratch;
  float** dryChannels = in;
  bool allWet =
      !Depth.GetModulation() && Depth.GetProcessingValue() >= 1.0 - 1e-10 && Depth.GetPreviousValue() >= 1.0 - 1e-10;
  bool shared = false;
  for (int c = 0; c < channels; ++c)
    shared = shared || in[c] == out[c];
  // A fully wet block has no use for the dry signal. The previous value must be at 1 as well,
  // because a mix still ramping up from a lower amount needs dry samples. The limit of 64 is the
  // size of the pointer array.
  if (shared && !allWet && n > 0 && channels <= 64)
  {
    dryScratch.emplace(int(sizeof(float)) * channels * n);
    for (int c = 0; c < channels; ++c)
    {
      dry[c] = dryScratch->Take<float>(n);
      std::memcpy(dry[c], in[c], sizeof(float) * std::size_t(n));
    }
    dryChannels = dry;
  }

  // 1. Feedback delays: only confirms the length that set-up made for this rate.
  int const length = FeedbackDelayLength(sr);
  for (int c = 0; c < channels; ++c)
    voice.FeedbackDelays[std::size_t(c)].SetCount(length);

  // 2. Gate.
  if (GateEnabled && channels > 0)
  {
    // Reads the input and writes the output; the branch below copies instead. Either way the
    // signal is in out from here on and the later stages work in place.
    GateProcessor.ProcessChannels(voice.GateState, in, out, n, channels);
    // A NaN sample would hold the detector at NaN, and so the gate closed, for ever.
    if (!std::isfinite(voice.GateState.smoothedPower) || !std::isfinite(voice.GateState.smoothedLevel))
      voice.GateState = {};
  }
  else
    for (int c = 0; c < channels; ++c)
      if (in[c] != out[c] && n > 0)
        std::memcpy(out[c], in[c], sizeof(float) * std::size_t(n));

  // Read once for the block, since the style filters and the final gain must follow the same state
  // as the amp stage.
  bool const ampOn = AmpSimulator.GetState() != 0;
  // 3. Amp simulator.
  if (ampOn)
  {
    // The 14 is a linear factor on top of Drive, about 23 dB, in the place where the output gain
    // call passes its own factor.
    if (info)
      ProcessVoiceGain(*info, Drive, out, out, n, 14.0f, channels);
    else
      ProcessGain(Drive, out, out, n, 14.0, false);
    // Counts blocks processed with the amp on and stops at INT_MAX rather than wrapping to a
    // negative number, which would halt the drift.
    int const k = voice.BlockCounter;
    if (voice.BlockCounter < INT_MAX)
      voice.BlockCounter = k + 1;
    // The first 256 amp blocks use the curves Setup built; from the next one on, each block moves
    // the phases and rebuilds them.
    if (k >= 256 && sr > 0.0)
    {
      voice.DriftPhase1 += DriftStep1 / sr;
      voice.DriftPhase2 += DriftStep2 / sr;
      voice.BuildShapers(*this);
    }
    for (int c = 0; c < channels; ++c)
    {
      MFilterProcessSamplesFloatPtr(ColorHighPass, voice.ColorHighPassStates[std::size_t(c)], out[c], out[c], n);
      MFilterProcessSamplesFloatPtr(InputLowPass, voice.InputLowPassStates[std::size_t(c)], out[c], out[c], n);
    }
    double const bias = Bias.GetProcessingValue();
    // The loop factor drops with bias and harshness and follows the square root of Feedback. The
    // maximum keeps a negative value from turning into NaN.
    double const g = (1.0 - 0.4 * std::fabs(bias)) * (0.8 - 0.3 * Harshness.GetProcessingValue()) *
                     std::sqrt(std::max(0.0, Feedback.GetProcessingValue()));
    double const character = Character.GetProcessingValue();
    // Character divides g between the two paths: at 1 it all goes to the previous sample and the
    // delay line has no weight, at 0 it all goes to the delay line.
    ProcessorDistortion processor{voice, FeedbackHighPass, character * g, g - character * g};
    RunStage(DistortionDryWet, out, channels, n, processor);
  }

  // 4. Destroyer.
  if (Destroyer.GetState() != 0)
  {
    // The signed square root lifts quiet samples most: 0.25 becomes 0.5, 0.0001 becomes 0.01. That
    // halves the decades a decaying tail has to fall, which GetTailSamples allows for.
    auto devastator = Stateless([](double x) { return x >= 0 ? std::sqrt(x) : -std::sqrt(-x); });
    RunStage(Devastator, out, channels, n, devastator);
    // Squaring drops the sign, so -0.5 and 0.5 both give 0.25 and the result is never negative.
    auto fatalizer = Stateless([](double x) { return x * x; });
    RunStage(Fatalizer, out, channels, n, fatalizer);
    auto annihilator = Stateless(
        [](double x)
        {
          // The curve peaks at x = 1.5, where t = 1 and the output is 1, and bends back beyond it.
          // An input of 1 gives 1 - 4/27, about 0.852.
          double const t = 2.0 * x / 3.0;
          return 1.5 * t - 0.5 * t * t * t;
        });
    RunStage(Annihilator, out, channels, n, annihilator);
    // Inputs beyond ±1 fold back: 0.5 gives about 0.707, 1 gives 1, 2 gives 0 and 3 gives -1.
    auto demolisher = Stateless([](double x) { return std::sin(x * 1.5707963267948966); });
    RunStage(Demolisher, out, channels, n, demolisher);

    double const reducer = Reducer.GetProcessingValue();
    if (reducer < 19999.9999999999 && sr > 0.0)
    {
      // The target rate as a fraction of the sample rate: 4800 Hz at 48000 gives 0.1. A target at
      // or above the sample rate is held to 1 and skipped by the next test.
      float const w = float(std::min(reducer / sr, 1.0));
      if (double(w) < 0.9999999999 && channels >= 1)
        for (int c = 0; c < channels; ++c)
        {
          MSampleRateReducer& r = voice.Reducers[std::size_t(c)];
          r.Step = w;
          float* x = out[c];
          for (int j = 0; j < n; ++j)
            x[j] = r.Advance(x[j]);
        }
    }

    // This stage does not go through RunStage: its amount applies to the whole block without a
    // ramp, and one countdown serves all channels.
    float const hold = float(SampleHold.GetProcessingValue());
    if (std::fabs(double(hold)) >= 1e-10 && n >= 1)
    {
      // The hold time goes up to 1 ms. The default 0.1 at 48000 Hz is 4.8 samples, rounded to 5:
      // one sample is captured and passes unchanged, the next 5 are blended towards it, then a new
      // one is captured. A length of 0 captures each sample and changes nothing.
      int const length = std::max(0, NearestInt(SampleHoldCharacter.GetProcessingValue() * 0.001 * sr));
      // The countdown is carried over in the voice, so a hold can span several blocks and does not
      // depend on how the host cuts them.
      int m = voice.HoldCountdown;
      // Samples are the outer loop here because the channels must capture at the same instant.
      for (int j = 0; j < n; ++j)
      {
        if (m < 1)
        {
          for (int c = 0; c < channels; ++c)
            voice.HeldValues[std::size_t(c)] = out[c][j];
          m = length;
        }
        else
        {
          for (int c = 0; c < channels; ++c)
          {
            float const x = out[c][j];
            out[c][j] = x + (voice.HeldValues[std::size_t(c)] - x) * hold;
          }
          --m;
        }
      }
      voice.HoldCountdown = m;
    }

    ProcessorCrusher crusher{CrusherBits.GetProcessingValue()};
    RunStage(Crusher, out, channels, n, crusher);
  }

  // 5. Clamp, style filters, equalizer.
  bool const eqOn = Equalizer.GetState() != 0;
  for (int c = 0; c < channels; ++c)
  {
    // The clamp runs whichever panels are on and stands before the filters, so their boosts can
    // still take the signal beyond ±1 afterwards.
    MArray_Limit_FloatPtr(out[c], out[c], n, -1.0f, 1.0f);
    std::size_t const i = std::size_t(c);
    // The style filters belong to the amp and are left out with it. Coefficients are shared by the
    // voices, while each band keeps a history per channel in the voice.
    if (ampOn)
      for (int b = 0; b < StyleBandCount; ++b)
        MFilterProcessSamplesFloatPtr(StyleFilters[b], voice.StyleStates[b][i], out[c], out[c], n);
    if (eqOn)
      for (int b = 0; b < 6; ++b)
        MFilterProcessSamplesFloatPtr(ToneFilters[b], voice.ToneStates[b][i], out[c], out[c], n);
  }

  // 6. Output gain and dry/wet.
  double const factor = double(StyleGain) * (ampOn ? 0.5 : 1.0);
  // The style gain and the amp's factor of 0.5 travel with the output gain: "Deep 1", at 5 dB,
  // gives 1.778 · 0.5, about 0.889. Gain is applied before the mix, so it scales the wet signal
  // and leaves the dry one alone.
  if (info)
  {
    ProcessVoiceGain(*info, OutputGain, out, out, n, float(factor), channels);
    ProcessVoiceDryWet(*info, Depth, dryChannels, out, n, false);
  }
  else
  {
    ProcessGain(OutputGain, out, out, n, factor, false);
    ProcessDryWet(Depth, dryChannels, out, n, false);
  }
}

MDistortionPluginBasic::~MDistortionPluginBasic() = default;

MAudioPlugin& MDistortionPluginBasicInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MDistortionPluginBasic>(params, true);
}

MDistortionMBPlugin::MDistortionMBPlugin(MPluginCreateParams const& params) : MAudioPluginMB(params)
{
  InitializePluginID(MStringT<60>("MDistortionMB"), MStringT<60>("Distortion"));
  // Each band is a complete MDistortionPluginBasic with its own settings and state; this class
  // itself does no shaping.
  CreateBandPlugins<MDistortionPluginBasic>(BandPluginCount, false);
  LFOCount = ModulatorCount;
  // The registry's two inputs: the modulators may follow the side-chain; the bands take the main input only.
  InputBuses = CurrentInputBuses = 2;
  OutputBuses = 1;
  MultiParameterCountFull = FullMultiParameterCount;
  // Or-ed in so that flags set by the base constructor are kept.
  FeatureFlags |= DistortionFeatureBit;
  DefaultBandCount = 1;
  SetFurtherName(1, MStringT<60>("MMultiBandDistortion"));
  SetFurtherName(2, MStringT<60>("MMultiBandDistortion"));
}

MDistortionMBPlugin::~MDistortionMBPlugin() = default;

MAudioPlugin& MDistortionMBPluginInterface(MPluginCreateParams& params)
{
  // Ownership leaves the unique pointer here, so the caller must delete the module. If the
  // constructor throws, nothing is left allocated.
  return *std::make_unique<MDistortionMBPlugin>(params).release();
}
