/*
 * Turns two input spectra, A and B, into one output spectrum that carries A's phases and
 * magnitudes shaped by both. For each channel of a frame, the magnitudes of A and B pass through
 * their own chains, A's are multiplied by a moving average of B's, and the product is brought back
 * to the level of the inputs before the dry signals are added. SetupBasicPlugin has to run first:
 * it sizes the per-channel states and the tone tables for one frame size, and ProcessBasicPlugin
 * answers a frame of another size with zeros. The followers and the whitening carry their states
 * from frame to frame, while gates, compressors and mixing weights are rebuilt from the parameters
 * for each frame. Two editable curves, read at one minus the ratio, set how many bins the averages
 * of A and B span.
 */
#include "audio/kernels/MKernels.h"
#include "audio/scratch/MTemp.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/system/MException.h"
#include "modules/MModuleParameters.h"
#include "modules/spectral/MSpectralPlugins.h"
#include "platform/accelerate/MVectorDSP.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <utility>

// Indexed like Curves, CurvePoints and Computers: entry 0 belongs to the curve behind A's
// flattening width, entry 1 to the one behind B's averaging width. Reordering the names alone
// would label the wrong curve.
char const* const MS_MorphPlugin::GNames[2] = {"Morphing curve A", "Morphing curve B"};

namespace
{
  /// *std::max_element(m, m + count) for count >= 1, through the lane-wise maximum: the same value, since a NaN is
  /// taken only when it comes first (then the scan keeps it) and equal values differ at most in a zero's sign.
  float LargestMagnitude(float const* m, int count) noexcept
  {
    // The lane-wise maximum may treat a NaN differently from the scan, so the one case in which
    // the scan returns NaN is settled first. This reads m[0], hence the need for count >= 1.
    if (std::isnan(m[0]))
      return m[0];
    float const largest = MVectorDSP::Maximum(m, count);
    // The second scan costs time only when the largest value is zero, which is the one result
    // whose sign could differ.
    return largest == 0.0f ? *std::max_element(m, m + count) : largest;
  }

  using namespace MModuleFlags; // the parameter flag bits the module's table sets or clears
  using MModuleParameters::Colour;
  using MModuleParameters::Define;
  constexpr std::uint32_t PanelGroupFlags = 0x0800 | 0x1000;

  /// A width m limited to 1..n: rounded (ties to even), at most n, 1 below 2.
  int Width(double m, int n) noexcept
  {
    // Ties go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
    double const r = std::nearbyint(m);
    // The limit to n is applied while the value is still a double, because converting a double too
    // large for int is undefined. NaN and infinity skip the conversion and give 1.
    int w = std::isfinite(r) ? int(std::min(r, double(n))) : 1;
    // A rounded 0 or a negative value also ends at 1, so the moving averages get a width of at
    // least one bin.
    return w < 2 ? 1 : w;
  }

  /// Flattening: each bin becomes x·amount / max(average, floor) + (1 − amount)·x, in float (the average itself is a
  /// float), so the loop runs in the widest lanes.
  void Flatten(float* magnitudes, float* work, int n, int width, double amount, double floor)
  {
    // The averages go to work first, so the loop below can overwrite magnitudes in place without a
    // changed bin leaking into its neighbours' averages.
    MArray_MovingAverage_FloatPtr(work, magnitudes, n, width, 1);
    float const a = float(amount), keep = float(1.0 - amount), f = float(floor);
    for (int j = 0; j < n; ++j)
    {
      float const x = magnitudes[j];
      // The floor limits the boost in quiet surroundings and keeps the divisor above zero; the
      // callers pass a positive one, since their thresholds start at -200 dB, a factor of 1e-10
      // times n.
      float const average = work[j] < f ? f : work[j];
      // With x = 0.2, average 0.1 and amount 0.5 the bin becomes 0.2 * 0.5 / 0.1 + 0.5 * 0.2 =
      // 1.1. At amount 1 only the ratio to the surroundings is left, so the absolute level is lost
      // here and has to be restored by the level step at the end of the frame.
      magnitudes[j] = x * a / average + keep * x;
    }
  }

  /// Harmonics: in increasing order, a bin at or above the threshold raises bin 2j to at least its value × depth.
  /// Bins J .. 2J − 1 read only values the octave below wrote and write only 2J .. 4J − 1, so each octave is one
  /// loop without a dependency between its steps (the compiler vectorises it); the order of the writes, and so
  /// every value, is that of the plain loop.
  void Harmonics(float* magnitudes, int n, float depth, float threshold) noexcept
  {
    // Sources stop below n / 2 so that the target 2j stays inside the array. For n = 8 the sources
    // are bins 0 to 3 and the highest target is bin 6.
    int const half = n / 2;
    if (half < 1)
      return;
    // Bin 0 is its own double, so it is handled apart from the octaves; starting the loop at J = 0
    // would also never advance. A depth up to 1 leaves a positive value as it is.
    if (magnitudes[0] >= threshold)
      magnitudes[0] = std::max(magnitudes[0] * depth, magnitudes[0]);
    // A raised bin can act as a source one octave later. With depth 0.5, threshold 1 and n = 16, a
    // value of 8 in bin 1 raises bin 2 to at least 4, bin 4 to 2 and bin 8 to 1. Running the
    // octaves in another order would break this chain.
    for (int J = 1; J < half; J *= 2)
    {
      // The last octave may be cut short by half. The count is at most J, so the sources end
      // before bin 2J, where the targets begin, and the two __restrict pointers cover separate
      // ranges.
      int const count = std::min(2 * J, half) - J;
      float const* __restrict in = magnitudes + J;
      float* __restrict out = magnitudes + 2 * J;
      for (int k = 0; k < count; ++k)
      {
        float const x = in[k], y = out[2 * k];
        out[2 * k] = x >= threshold ? std::max(x * depth, y) : y;
      }
    }
  }
} // namespace

// ---- Processors ---------------------------------------------------------------------------------------------------

void MS_MorphPlugin::MAttackReleaseProcessor::Clear(int channels, int count)
{
  // One state per channel; a negative channel count is taken as none, and Process then leaves the
  // magnitudes unchanged.
  States.resize(std::size_t(std::max(channels, 0)));
  for (auto& state : States)
  {
    state.SetCountZeroIfChanged(count);
    // Cleared by hand as well, so that a new set-up with the same bin count does not start from
    // the previous signal's envelope.
    MVectorDSP::Clear(state.GetData(), state.GetCount());
  }
}

// Turns the two times into per-frame coefficients. A time multiplied by the frame rate is a number
// of frames, and exp(-1 / frames) is the share of the old distance kept after one frame: 0.1 at
// 100 frames per second is 10 frames and gives about 0.905. It must run before Process in each
// frame, since the times follow the ratio.
void MS_MorphPlugin::MAttackReleaseProcessor::Prepare(float attack, float release, double fps) noexcept
{
  // If both times are practically zero the follower would copy its input, so it is switched off.
  // The coefficients then keep their old values, which Process does not read.
  Enabled = attack - 1e-10f > 0.0f || release - 1e-10f > 0.0f;
  if (!Enabled)
    return;
  double const a = double(attack) * fps;
  double const b = fps * double(release);
  // A time of zero would divide by zero; coefficient 0 stands for it and lets the state jump
  // straight to the new value.
  AttackCoefficient = std::fabs(a) >= 1e-10 ? float(std::exp(-1.0 / a)) : 0.0f;
  ReleaseCoefficient = std::fabs(b) >= 1e-10 ? float(std::exp(-1.0 / b)) : 0.0f;
}

// Smooths each bin over time, in place. The state of a bin is its last output, so one call per
// channel and frame is needed: a second call in the same frame would move the envelope twice.
void MS_MorphPlugin::MAttackReleaseProcessor::Process(int channel, float* magnitudes, int count) noexcept
{
  if (!Enabled || channel >= int(States.size()))
    return;
  float* s = States[std::size_t(channel)].GetData();
  // Neither the caller's array nor the state is read past its end; bins beyond the state's size
  // pass unchanged.
  count = std::min(count, States[std::size_t(channel)].GetCount());
  for (int j = 0; j < count; ++j)
  {
    float const x = magnitudes[j];
    // The choice is made per bin: a bin that rises above its state uses the attack, any other uses
    // the release.
    float const k = s[j] < x ? AttackCoefficient : ReleaseCoefficient;
    // The state moves towards x and keeps the fraction k of the distance. From state 1 with input
    // 0 and k = 0.9 it gives 0.9, then 0.81.
    s[j] = x + (s[j] - x) * k;
    magnitudes[j] = s[j];
  }
}

// Works like the follower's Clear, but the states are doubles and are filled with zeros
// explicitly, so whitening starts without a past.
void MS_MorphPlugin::MWhiteningProcessor::Clear(int channels, int count)
{
  States.resize(std::size_t(std::max(channels, 0)));
  for (auto& state : States)
  {
    state.SetCountZeroIfChanged(count);
    std::fill(state.begin(), state.end(), 0.0);
  }
}

// Enabled, Amount and ThresholdFactor have to be set by the caller before this runs;
// ProcessBasicPlugin does so once per frame, ahead of its channel loop.
void MS_MorphPlugin::MWhiteningProcessor::Process(int channel, float* magnitudes, int count, double fps) noexcept
{
  if (!Enabled || channel >= int(States.size()))
    return;
  // One frame's decay for a time constant of one second: multiplied fps times it gives exp(-1). At
  // 100 frames per second q is about 0.990. A frame rate of zero gives 0 instead of a division by
  // zero.
  double const q = std::fabs(fps) >= 1e-10 ? std::exp(-1.0 / fps) : 0.0;
  // The channel's memory between frames, kept in double and handed to the kernel together with the
  // magnitudes.
  double* S = States[std::size_t(channel)].GetData();
  count = std::min(count, States[std::size_t(channel)].GetCount());
  // The magnitudes grow with the transform size, so the linear threshold is multiplied by the
  // number of bins to keep its meaning at different frame sizes.
  double const floor = ThresholdFactor * count;
  MArray_WhitenMagnitudes_FloatPtr(magnitudes, S, count, q, floor, Amount);
}

// Sets the size of the table and marks it as unbuilt. With Count at 0 the next Apply for one bin
// or more finds a mismatch and fills it, whatever slope and rate were stored before.
void MS_MorphPlugin::MToneGains::Clear(int count)
{
  Gains.SetCountZeroIfChanged(std::max(count, 0));
  Count = 0;
}

// Applies a spectral slope through a cached gain per bin. The table depends on count, slope and
// rate but not on the channel, so with several channels the first one builds it and the rest reuse
// it.
void MS_MorphPlugin::MToneGains::Apply(float* magnitudes, int count, double slope, double rate) noexcept
{
  // A frame larger than the table goes straight through the kernel, which costs more per call but
  // needs no allocation during processing.
  if (count > Gains.GetCount())
  {
    MArray_SlopeFFTPtr(magnitudes, magnitudes, count, slope, rate);
    return;
  }
  float* gains = Gains.GetData();
  // All three values form the key of the cache. The caller multiplies the tone by the follow
  // factor, so turning the ratio changes the slope and rebuilds the table even when the tone knob
  // stays still.
  if (count != Count || !(slope == Slope) || !(rate == Rate))
  {
    // The kernel on ones gives each bin's gain exactly (gain·1), and gain·x is then the kernel's own product.
    std::fill(gains, gains + count, 1.0f);
    MArray_SlopeFFTPtr(gains, gains, count, slope, rate);
    // The key is stored after the gains are written, so it describes the table that is really
    // there.
    Count = count;
    Slope = slope;
    Rate = rate;
  }
  MVectorDSP::Multiply(magnitudes, gains, magnitudes, count);
}

// Converts the decibel settings once, so Process can be run for each channel without repeating it.
// A gain of 6 dB becomes a factor of about 1.995. A gate of -100 dB, the lowest value of the
// parameter, counts as switched off.
MS_MorphPlugin::MGainGateProcessor::MGainGateProcessor(double gainDb, double gateDb, int bins) noexcept
    : Gain(float(std::pow(10.0, gainDb / 20.0))), Active(gateDb - 1e-10 > -100.0)
{
  // The threshold is scaled by the bin count like the magnitudes and kept in decibels for the
  // comparison with the peak. A gate of -40 dB with 1024 bins gives 0.01 * 1024 = 10.24, about
  // 20.2 dB. It stays unset for an inactive gate, which Process leaves before reading it.
  if (Active)
    Threshold = 20.0 * std::log10(std::max(std::pow(10.0, gateDb / 20.0) * bins, 1e-10));
}

// Applies the gain and then the gate, in place. The order matters: the peak is measured on the
// amplified values, so raising the input gain can open the gate.
void MS_MorphPlugin::MGainGateProcessor::Process(float* magnitudes, int count) const noexcept
{
  // At 0 dB the factor is exactly 1 and the whole pass is skipped.
  if (std::fabs(1.0f - Gain) >= 1e-10f)
    for (int j = 0; j < count; ++j)
      magnitudes[j] *= Gain;
  // The peak search reads the first element, so an empty array has to leave here.
  if (!Active || count < 1)
    return;
  // The lower limit of 1e-10 keeps a silent frame away from the logarithm of zero; such a frame
  // reads as -200 dB.
  double const peak = 20.0 * std::log10(std::max(double(LargestMagnitude(magnitudes, count)), 1e-10));
  if (peak < Threshold)
  {
    // The gate fades instead of cutting: each decibel below the threshold takes off three more. A
    // peak 2 dB below gives -6 dB, a factor of about 0.501. One factor serves the whole frame, so
    // the shape of the spectrum is kept.
    float const g = float(std::pow(10.0, 3.0 * (peak - Threshold) / 20.0));
    for (int j = 0; j < count; ++j)
      magnitudes[j] *= g;
  }
}

// Prepares a transfer curve of two quartic pieces for one frame. It copies the frame size and
// reads the parameter here, so the object is valid for the current settings and has to be built
// again when they change.
MS_MorphPlugin::MCompressProcessor::MCompressProcessor(MS_MorphPlugin& plugin,
                                                       MParameterDoubleT<MValuePercents, double>& compression,
                                                       double follow) noexcept
    : FrameSize(plugin.m_frameSize)
{
  // The sign is turned: positive compression gives a negative x. Compression of 0.25 with follow 1
  // gives x = -0.25, and the lower piece then maps 0.5 of its unit square to about 0.609, lifting
  // the quieter part.
  double const x = -follow * compression.GetProcessingValue();
  Enabled = std::fabs(x) >= 1e-10;
  // The curve would be the identity, so the pieces are left unset and Process returns before using
  // them.
  if (!Enabled)
    return;
  // Unit-square pieces from (0, 0) to (1, 1).
  if (x > 0)
    Lower = {0.0, x, 0.0, 0.0, 1.0 - x, 0.0};
  else
    Lower = {0.0, x, -4.0 * x, 6.0 * x, 1.0 - 3.0 * x, 0.0};
  // The upper piece uses the opposite form, so that both halves meet at one slope. With x = -0.25
  // the lower piece arrives with slope 1 + x = 0.75 and the upper one leaves with the same 0.75.
  // While x stays within -1 to 1 neither piece falls. Changing the form of one piece alone would
  // put a kink in the middle.
  if (x < 0)
    Upper = {0.0, -x, 0.0, 0.0, 1.0 + x, 0.0};
  else
    Upper = {0.0, -x, 4.0 * x, -6.0 * x, 1.0 + 3.0 * x, 0.0};
  // Both unit squares are shrunk by half in each direction, which keeps the slopes, and placed
  // corner to corner at (0.5, 0.5). The coefficients must be set before this step.
  Lower.MoveToRect(MVector2DT<double>(0.0, 0.0), MVector2DT<double>(0.5, 0.5));
  Upper.MoveToRect(MVector2DT<double>(0.5, 0.5), MVector2DT<double>(1.0, 1.0));
}

namespace
{
  /// Σ max(a[j], b[j]) in double, in four interleaved partial sums (j mod 4) added at the end: the additions no
  /// longer wait on each other. The order differs from one running sum by rounding only (far below a float's).
  double SumOfLarger(float const* a, float const* b, int n) noexcept
  {
    // The four partial sums as two pairs of lanes, the same additions in the same order. std::max(x, y) is
    // x < y ? y : x, which is _mm_max_ps(y, x) lane by lane (NaNs included).
    __m128d low = _mm_setzero_pd(), high = _mm_setzero_pd();
    int j = 0;
    for (; j + 4 <= n; j += 4)
    {
      __m128 const larger = _mm_max_ps(_mm_loadu_ps(b + j), _mm_loadu_ps(a + j));
      low = _mm_add_pd(low, _mm_cvtps_pd(larger));
      // The conversion to double takes the two low lanes, so the upper pair is moved down first.
      high = _mm_add_pd(high, _mm_cvtps_pd(_mm_movehl_ps(larger, larger)));
    }
    double s[4];
    _mm_storeu_pd(s, low);
    _mm_storeu_pd(s + 2, high);
    // Up to three remaining elements join the first partial sum; for n = 6 these are elements 4
    // and 5.
    for (; j < n; ++j)
      s[0] += double(std::max(a[j], b[j]));
    return (s[0] + s[1]) + (s[2] + s[3]);
  }

  /// The processed spectrum at A's phases: pair j = (a_j·(1/|a_j|))·(m_j·level)·gain, the unit vector of A's bin
  /// standing for (cos, sin) of its phase (no arctangent and no sine; within a few float roundings of the polar
  /// form), and (m_j·level·gain, 0) where |a_j| is 0 or not a number, as atan2(0, 0) = 0 gives. A bin below the
  /// smallest normal float is scaled by 2^24 first, so its reciprocal stays finite and the quotient within ±1.
  void ScaleByUnitVectors(float const* __restrict a, float const* __restrict norm, float const* __restrict magnitudes,
                          float level, float gain, float* __restrict out, int n) noexcept
  {
    // The scalar form for one bin, used for the last n mod 4 bins. It has to stay in step with the
    // vector loop, or a bin's result would depend on its place in the frame.
    auto const one = [&](int j)
    {
      float const m = magnitudes[j] * level;
      float const r = norm[j];
      // Written as a negation so that a NaN norm takes this branch together with zero.
      if (!(r > 0.0f))
      {
        out[2 * j] = m * gain;
        // The product with zero is kept on purpose: it gives the same sign of zero, and the same
        // NaN for an infinite magnitude, as the vector path's multiplication of the unit vector
        // (1, 0).
        out[2 * j + 1] = 0.0f * m * gain;
        return;
      }
      // A norm of 1e-40 shows the need: its reciprocal, 1e40, is beyond the float range, while
      // after scaling the norm is about 1.7e-33 and the reciprocal about 6e32.
      float const up = r < 1.17549435e-38f ? 16777216.0f : 1.0f;
      float const inverse = 1.0f / (r * up);
      // The same scale is applied to the bin and to its norm, so it cancels. For a bin (3, 4) with
      // norm 5, m = 20 and gain 0.5 the result is (0.6 * 20 * 0.5, 0.8 * 20 * 0.5) = (6, 8). The
      // order of the factors matters for the rounding and for staying in range.
      out[2 * j] = (a[2 * j] * up) * inverse * m * gain;
      out[2 * j + 1] = (a[2 * j + 1] * up) * inverse * m * gain;
    };
    __m128 const L = _mm_set1_ps(level), G = _mm_set1_ps(gain), ones = _mm_set1_ps(1.0f);
    __m128 const smallest = _mm_set1_ps(1.17549435e-38f), scale = _mm_set1_ps(16777216.0f), zero = _mm_setzero_ps();
    int j = 0;
    for (; j + 4 <= n; j += 4)
    {
      __m128 const m = _mm_mul_ps(_mm_loadu_ps(magnitudes + j), L);
      __m128 const r = _mm_loadu_ps(norm + j);
      __m128 const valid = _mm_cmpgt_ps(r, zero); // false for 0 and NaN
      __m128 const tiny = _mm_cmplt_ps(r, smallest);
      // A selection by bit masks: lanes with a tiny norm take the scale, the others take 1.
      __m128 const up = _mm_or_ps(_mm_and_ps(tiny, scale), _mm_andnot_ps(tiny, ones));
      __m128 const inverse = _mm_div_ps(ones, _mm_mul_ps(r, up));
      // Four bins are eight floats, stored as (re, im) pairs, so they fill two registers: bins j
      // and j + 1 in p0, the next two in p1.
      __m128 const p0 = _mm_loadu_ps(a + 2 * j), p1 = _mm_loadu_ps(a + 2 * j + 4);
      // Each bin's factors twice, beside its (re, im) pair: the scalar tail's operations in the same order.
      __m128 const up0 = _mm_unpacklo_ps(up, up), up1 = _mm_unpackhi_ps(up, up);
      __m128 const inv0 = _mm_unpacklo_ps(inverse, inverse), inv1 = _mm_unpackhi_ps(inverse, inverse);
      __m128 const m0 = _mm_unpacklo_ps(m, m), m1 = _mm_unpackhi_ps(m, m);
      __m128 const v0 = _mm_unpacklo_ps(valid, valid), v1 = _mm_unpackhi_ps(valid, valid);
      // An invalid bin takes (1, 0) as its unit vector.
      __m128 const unitRe = _mm_castsi128_ps(_mm_set_epi32(0, int(0x3f800000), 0, int(0x3f800000)));
      // For a zero norm the reciprocal is infinite and this product is NaN. The bit masks of the
      // next two steps throw that lane away, so it does not reach the output.
      __m128 const u0 = _mm_mul_ps(_mm_mul_ps(p0, up0), inv0), u1 = _mm_mul_ps(_mm_mul_ps(p1, up1), inv1);
      // _mm_set_epi32 lists the highest lane first, so unitRe holds 1 in lanes 0 and 2, the real
      // parts, and 0 in the imaginary ones.
      __m128 const w0 = _mm_or_ps(_mm_and_ps(v0, u0), _mm_andnot_ps(v0, unitRe));
      __m128 const w1 = _mm_or_ps(_mm_and_ps(v1, u1), _mm_andnot_ps(v1, unitRe));
      _mm_storeu_ps(out + 2 * j, _mm_mul_ps(_mm_mul_ps(w0, m0), G));
      _mm_storeu_ps(out + 2 * j + 4, _mm_mul_ps(_mm_mul_ps(w1, m1), G));
    }
    for (; j < n; ++j)
      one(j);
  }
} // namespace

// Four doubles at a time where the processor has AVX2: the same operations without fused ones, so the same bits.
void MS_MorphPlugin::MCompressProcessor::Process(float* magnitudes, int count) const noexcept
{
  // A curve that is the identity, a frame too short to hold a bin or an empty array leaves the
  // magnitudes as they are.
  if (!Enabled || FrameSize < 2 || count < 1)
    return;
  // The curve works relative to the loudest bin. The lower limit keeps the reference above zero in
  // a silent or nearly silent frame.
  float const peak = std::max(LargestMagnitude(magnitudes, count), 1e-4f);
  // Both pieces evaluated and one chosen, as Transfer does, in the vectorised kernel.
  MArray_CompressQuartic_FloatPtr(magnitudes, count, peak, Lower, Upper, Split);
}

// ---- Module -------------------------------------------------------------------------------------------------------

MS_MorphPlugin::MS_MorphPlugin(MPluginCreateParams const& params) : MAudioPlugin(params)
{
  // The numbers are minimum, maximum and default. ProcessBasicPlugin relies on several of these
  // ranges, so a changed limit can change the meaning of a setting and not just its reach.
  Define(Ratio, 0.0, 1.0, 0.5);
  Define(DryA, 0.0, 1.0, 0.0);
  Define(DryB, 0.0, 1.0, 0.0);
  Define(Wet, 0.0, 1.0, 1.0);
  // In semitones: processing divides by 12 and uses the result as a power of two, so the range is
  // one octave either way.
  Define(FormantShift, -12.0, 12.0, 0.0);
  Define(GainOut, -24.0, 24.0, 0.0);
  Define(CompressionA, -1.0, 1.0, 0.25);
  CompressionA.Value.SetOriginRatio(0.5);
  Define(ToneA, -12.0, 12.0, -6.0);
  Define(FlatteningA, 0.0, 1.0, 0.25);
  // Even the minimum of -200 dB is a small positive factor, which keeps the divisor in Flatten
  // above zero.
  Define(FlatteningThresholdA, -200.0, 0.0, -200.0);
  Define(HarmonicsA, 0.0, 1.0, 0.0);
  Define(HarmonicsThresholdA, -200.0, 0.0, -100.0);
  Define(AttackA, 0.0, 1.0, 0.0);
  Define(ReleaseA, 0.0, 10.0, 0.0);
  Define(GainInA, -24.0, 24.0, 0.0);
  // The minimum and default of -100 dB is the value MGainGateProcessor takes as no gate. If this
  // limit is lowered, the comparison there has to move with it, or settings below -100 dB would do
  // nothing.
  Define(GateA, -100.0, 0.0, -100.0);
  Define(CompressionB, -1.0, 1.0, -0.25);
  CompressionB.Value.SetOriginRatio(0.5);
  Define(ToneB, -12.0, 12.0, 0.0);
  Define(WhiteningB, 0.0, 1.0, 0.0);
  Define(WhiteningThresholdB, -200.0, 0.0, -60.0);
  Define(HarmonicsB, 0.0, 1.0, 0.0);
  Define(HarmonicsThresholdB, -200.0, 0.0, -100.0);
  Define(AttackB, 0.0, 1.0, 0.0);
  Define(ReleaseB, 0.0, 10.0, 0.0);
  Define(GainInB, -24.0, 24.0, 0.0);
  Define(GateB, -100.0, 0.0, -100.0);
  // The same signed scale as for A and B: values above zero compress, values below zero expand.
  Define(CompressionOut, -1.0, 1.0, 0.25);
  CompressionOut.Value.SetOriginRatio(0.5);
  Define(FlatteningOut, 0.0, 1.0, 0.5);
  Define(FlatteningThresholdOut, -200.0, 0.0, -60.0);
  Define(AttackOut, 0.0, 1.0, 0.0);
  Define(ReleaseOut, 0.0, 10.0, 0.0);
  Define(AutoLevelLimit, 0.0, 100.0, 30.0);
  // Half-open use at both ends: with 0.1 the automatic dry share of A fades out between ratios 0
  // and 0.1, and that of B fades in between 0.9 and 1.
  Define(DryRange, 0.0, 1.0, 0.1);
  InitializePluginID(MStringT<60>("MMorph"), MStringT<60>());
  // Bus 0 is the main input and bus 1 the side-chain. ProcessBasicPlugin looks for the second one
  // at a fixed distance in the same pointer array.
  InputBuses = CurrentInputBuses = 2;
  MultiParameterCount = 4;
  MultiParameterCountFull = 64;
  LFOCount = 4;
}

MS_MorphPlugin::~MS_MorphPlugin() = default;

// Gives the parameters their names, help texts and flags, then connects the two curves. The base
// class is initialised before anything is attached to this object.
void MS_MorphPlugin::InitializePluginFeatures()
{
  MAudioPlugin::InitializePluginFeatures();
  GlobalsGroup.SetG(this, "Globals", "", "<name>Globals panel</name> contains the most important parameters.", 0);
  RatioContainer.SetGContainer(this, "Ratio", 0, 1);
  Ratio.SetD(this, "Ratio", "",
             "<name>Ratio</name> is the main parameter, which controls the ratio between the A and B signals. "
             "Unlike simple cross-fading, the plugin analyses both signals, extracts features that they have in "
             "common and produces a result somewhere between both signals depending on the ratio parameter. The "
             "morphing process is not symmetrical, which means that it makes a significant difference which "
             "signal is A and which is B. If the results sound weird or unusable or you just don't like it, try "
             "switching the <reference>Swap A and B</reference>, so that the A and B signals are swapped.");
  SettingsContainer.SetGContainer(this, "Settings", 1, 1);
  DryA.SetD(this, "Dry A", "DryA",
            "<name>Dry A</name> defines the amount of the unprocessed input A signal in the output. Signal A "
            "comes from the main input, unless <reference>Swap A and B</reference> is enabled, in which case it "
            "is taken from the side-chain input.");
  DryB.SetD(this, "Dry B", "DryB",
            "<name>Dry B</name> defines the amount of the unprocessed input B signal in the output. Signal B "
            "comes from the side-chain input, unless <reference>Swap A and B</reference> is enabled, in which "
            "case it is taken from the main input.");
  Wet.SetD(this, "Wet", "", "<name>Wet</name> controls the amount of the processed signal in the output.");
  FormantShift.SetD(this, "Formant shift", "FormantShift",
                    "<name>Formant shift</name> lets you shift the pitch of the B signal resulting in formant shift of "
                    "the output. That may be useful to make A and B similar in spectrum, so that the plugin can find "
                    "similar features in both.");
  GainOut.SetD(this, "Gain Out", "GainOut",
               "<name>Output gain</name> defines the power modification applied to the output signal.");
  SwapAB.SetB(this, "Swap A and B", "SwapAB",
              "<name>Swap A and B</name> swaps the A and B signals. A is taken from the main input and B from the "
              "side-chain by default, but when this switch is enabled, it is the other way around.",
              0, MParameterButtonType::Enum(1), 0);
  LREncoding.SetB(this, "LR encoding", "LREncoding",
                  "<name>LR encoding</name> exchanges the standard side-chain input for stereo input - the plugin "
                  "starts morphing between the left and right channels. Signal A is the main input's left channel and "
                  "Signal B is the main inputs right channel.",
                  0, MParameterButtonType::Enum(1), 0);
  MainInputOnly.SetB(
      this, "Main input only", "MainInputOnly",
      "<name>Main input only</name> makes the plugin ignore the sidechain and use main input for both "
      "signals A and B. In this scenario the plugin actually doesn't morph, since both signals are the "
      "same, but it can still extract the dominant features and you can use the additional parameters to "
      "process the sound. The plugin then becomes a powerful filter.",
      0, MParameterButtonType::Enum(1), 0);
  FollowRatio.SetB(this, "Follow ratio", "FollowRatio",
                   "<name>Follow ratio</name> switch determines whether the Ratio should affect other settings. For "
                   "example, the <reference>Release</reference> parameter can strongly affect the output sound. With "
                   "this option disabled the release processor remains the same regardless of the ratio setting, which "
                   "might sound weird with values close to 0% or 100%.",
                   1, MParameterButtonType::Enum(1), 0);
  GroupA.SetG(this, "A", "",
              "<name>Panel A</name> contains settings for signal A. This includes several processors that may be "
              "used to tailor your audio signals for the processing, or be used creatively. Since the morphing "
              "processing is not symmetrical, the settings for the A and B signals are slightly different, "
              "including the defaults.",
              0);
  Colour(GroupA, 127, 93, 0);
  // The panels repeat display names such as Compression, Attack and Release; the second string,
  // with its A, B or Out ending, tells the parameters apart.
  CompressionA.SetD(
      this, "Compression", "CompressionA",
      "<name>Compression</name> controls the spectral compression/expansion. Despite its name, it doesn't "
      "actually control dynamics, but rather changes the proportions between frequencies. If the value is "
      "above 0%, spectral compression is performed, which means that the difference in levels between "
      "frequencies is lowered. In other words, it amplifies quiet frequencies and attenuates loud "
      "frequencies. If the value is below 0%, spectral expansion occurs and the effect is the opposite. "
      "This feature is often useful to make the audio signals more similar, as a result the later stages "
      "of the plugin can find similar frequencies and produce more useful output. For example, basses "
      "often have very little higher frequencies; vocals on the other hand have almost no low frequencies. "
      "As a result it could be useful to perform spectral compression for the bass, so that the little "
      "high frequency content there (which exists in abundance in the vocal) is amplified and the plugin "
      "can find something to work with. Similarly it is often useful to perform spectral expansion on "
      "vocals, because their spectral content is usually very complex, making the output somewhat "
      "distorted; spectral expansion then might be useful to amplify the most distinctive features and "
      "hide the less relevant ones.");
  ToneA.SetD(this, "Tone", "ToneA",
             "<name>Tone</name> controls the spectral slope, in other words a sort of linear high-shelf filter. "
             "Positive values amplify the high frequencies and vice versa. This filter is placed at the beginning "
             "of the processing chain, so you might reduce its effect using other parameters, but that's "
             "intentional, as you can use this parameter as a sort of input filter, to \"prepare\" the audio "
             "signal for the rest of the processing. For example, if the input audio has very strong high "
             "frequency content, the remaining parameters may amplify it even more making the output hard to "
             "listen to. You might then lower the tone, so that it is removed at the start of processing.");
  ToneA.SetFlag(MParameter::Stepped, true);
  FlatteningA.SetD(
      this, "Flattening", "FlatteningA",
      "<name>Flattening</name> controls the amount of spectral flattening, which essentially amplifies "
      "those quiet frequencies that are near to loud ones. It is similar to Compression, but flattening "
      "takes into account the surrounding frequencies; hence it sounds more natural and provides more of "
      "an overall spectral balance rather than trying to increase/decrease differences between frequencies.");
  FlatteningThresholdA.SetD(
      this, "Flattening threshold", "FlatteningThresholdA",
      "<name>Flattening threshold</name> defines the minimum level for a frequency to be flattened. The "
      "lower the threshold the more the quieter frequencies are amplified, which is fine for clean audio "
      "materials, but might be problematic for many recorded sounds. If so, increase the flattening "
      "threshold.");
  FlatteningThresholdA.SetFlag(ParameterFlag800, true);
  HarmonicsA.SetD(this, "Harmonics", "HarmonicsA",
                  "<name>Harmonics</name> defines the depth of the harmonic generator, which can produce higher "
                  "harmonics that don't actually exist in the signal. You can use it to increase the chance that there "
                  "will be similarities between both input signals.");
  HarmonicsThresholdA.SetD(
      this, "Harmonics threshold", "HarmonicsThresholdA",
      "<name>Harmonics threshold</name> controls the minimum level for a frequency to have harmonics "
      "generated. Setting this too low may produce too much distortion; it might be used creatively though.");
  HarmonicsThresholdA.SetFlag(ParameterFlag800, true);
  AttackA.SetD(this, "Attack", "AttackA",
               "<name>Attack</name> controls the length of the attack stage of the level follower, which can smooth "
               "the signal in time and provide a sort of attack smoothing, which is especially useful for creative "
               "processing with rhythmical materials.");
  ReleaseA.SetD(this, "Release", "ReleaseA",
                "<name>Release</name> controls the length of the release stage of the level follower, which can "
                "smooth the signal in time and result in a sort of resonant reverberation, which may be useful for "
                "creative processing.");
  GainInA.SetD(this, "Gain", "GainInA",
               "<name>Gain</name> defines the power modification applied to the input. You can use it to make sure "
               "the input signal has a reasonable level.");
  GateA.SetD(this, "Gate", "GateA",
             "<name>Gate</name> controls the threshold for the gate, which you can use to remove any input below "
             "certain level.");
  SoloA.SetB(this, "Solo", "SoloA",
             "<name>Solo</name> lets you audition just the A signal. You can do the same thing by setting wet and "
             "dry B to 0% and dry A to 100%, but this is just more convenient.",
             0, MParameterButtonType::Enum(1), 0);
  GroupB.SetG(this, "B", "",
              "<name>Panel B</name> contains settings for signal B. This includes several processors that may be "
              "used to tailor your audio signals for the processing, or to be used creatively. Since the morphing "
              "processing is not symmetrical, the settings for the A and B signals are slightly different, "
              "including the defaults.",
              1);
  Colour(GroupB, 0, 127, 125);
  CompressionB.SetD(
      this, "Compression", "CompressionB",
      "<name>Compression</name> controls the spectral compression/expansion. Despite its name, it doesn't "
      "actually control dynamics, but rather changes the proportions between frequencies. If the value is "
      "above 0%, spectral compression is performed, which means that the difference in levels between "
      "frequencies is lowered. In other words, it amplifies quiet frequencies and attenuates loud "
      "frequencies. If the value is below 0%, spectral expansion occurs and the effect is the opposite. "
      "This feature is often useful to make the audio signals more similar, as a result the plugin can "
      "find similar frequencies and produce more useful output. For example, basses often have very little "
      "higher frequencies, vocals on the other hand have almost no low frequencies. As a result it could "
      "be useful to perform spectral compression for the bass, so that the little high frequency content, "
      "which exists in the vocal, is amplified and the plugin can find something to work with. Similarly "
      "it is often useful to perform spectral expansion on vocals, because their spectral content is "
      "usually very complex, making the output sort of distorted, spectral expansion then might be useful "
      "to amplify the most distinctive features and hide the less relevant ones.");
  ToneB.SetD(this, "Tone", "ToneB",
             "<name>Tone</name> controls the spectral slope, in other words a sort of linear high-shelf filter. "
             "Positive values amplify the high frequencies and vice versa. This filter is placed at the beginning "
             "of the processing chain, so you might reduce its effect using other parameters, but that's "
             "intentional, as you can use this parameter as a sort of input filter, to \"prepare\" the audio "
             "signal for the rest of the processing. For example, if the input audio has very strong high "
             "frequency content, the remaining parameters may amplify it even more making the output hard to "
             "listen to. You might then lower the tone, so that it is removed at the start of processing.");
  ToneB.SetFlag(MParameter::Stepped, true);
  WhiteningB.SetD(this, "Whitening", "WhiteningB",
                  "<name>Whitening</name> controls the amount of spectral whitening, which reduces the difference "
                  "between frequencies in time. It is essentially similar to <reference>Compression</reference>, "
                  "however it takes behaviour over time into account. Frequencies that occur only for a short period "
                  "of time are amplified, which sort of improves the distinctive features of the signal.");
  WhiteningThresholdB.SetD(
      this, "Whitening threshold", "WhiteningThresholdB",
      "<name>Whitening threshold</name> controls the minimum level for a frequency be whitened. Setting "
      "this too low may amplify irrelevant frequencies, it might be used creatively though.");
  WhiteningThresholdB.SetFlag(ParameterFlag800, true);
  HarmonicsB.SetD(this, "Harmonics", "HarmonicsB",
                  "<name>Harmonics</name> defines the depth of the harmonic generator, which can produce higher "
                  "harmonics that don't actually exist in the signal. You can use it to increase the chance that there "
                  "will be similarities between both input signals.");
  HarmonicsThresholdB.SetD(
      this, "Harmonics threshold", "HarmonicsThresholdB",
      "<name>Harmonics threshold</name> controls the minimum level for a frequency to have harmonics "
      "generated. Setting this too low may produce too much distortion, it might be used creatively though.");
  HarmonicsThresholdB.SetFlag(ParameterFlag800, true);
  AttackB.SetD(this, "Attack", "AttackB",
               "<name>Attack</name> controls the length of the attack stage of the level follower, which can smooth "
               "the signal in time and provide a sort of attack smoothing, which is especially useful for creative "
               "processing with rhythmical materials.");
  ReleaseB.SetD(this, "Release", "ReleaseB",
                "<name>Release</name> controls the length of the release stage of the level follower, which can "
                "smooth the signal in time and result in a sort of resonant reverberation, which may be useful for "
                "creative processing.");
  GainInB.SetD(this, "Gain", "GainInB",
               "<name>Gain</name> defines the power modification applied to the input. You can use it to make sure "
               "the input signal has a reasonable level.");
  GateB.SetD(this, "Gate", "GateB",
             "<name>Gate</name> controls the threshold for the gate, which you can use to remove any input below "
             "certain level.");
  SoloB.SetB(this, "Solo", "SoloB",
             "<name>Solo</name> lets you audition just the B signal. You can do the same thing by setting wet and "
             "dry A to 0% and dry B to 100%, but this is just more convenient.",
             0, MParameterButtonType::Enum(1), 0);
  GroupOut.SetG(this, "Output", "",
                "<name>Output panel</name> contains settings for the output signal. This includes several processors "
                "that may be used to tailor the output signal for the processing, or to be used creatively.",
                0);
  CompressionOut.SetD(
      this, "Compression", "CompressionOut",
      "<name>Compression</name> controls the spectral compression/expansion performed on the output "
      "signal. Despite its name it doesn't actually control dynamics, but rather changes proportions "
      "between frequencies. If the value is above 0%, spectral compression is performed, which means that "
      "the difference in levels between frequencies is lowered. In other words, it amplifies quiet "
      "frequencies and attenuates the loud frequencies. If the value is below 0%, spectral expansion "
      "occurs and the effect is opposite. This feature is often useful to make the audio signals more "
      "similar, as a result the later stages of the plugin can find similar frequencies and produce more "
      "useful output. For example, basses often have very little higher frequencies; vocals on the other "
      "hand have almost no low frequencies. As a result it could be useful to perform spectral compression "
      "for the bass, so that the little high frequency content there (which exists in abundance in the "
      "vocal) is amplified and the plugin can find something to work with. Similarly it is often useful to "
      "perform spectral expansion on vocals, because their spectral content is usually very complex, "
      "making the output somewhat distorted; spectral expansion then might be useful to amplify the most "
      "distinctive features and hide the less relevant ones.");
  FlatteningOut.SetD(
      this, "Flattening", "FlatteningOut",
      "<name>Flattening</name> controls the amount of spectral flattening, which essentially amplifies "
      "those quiet frequencies that are near loud ones. It might be similar to "
      "<reference>Compression</reference>, but flattening takes into account the surrounding frequencies; "
      "hence it sounds more natural and provides more of an overall spectral balance rather than trying to "
      "increase/decrease the differences between frequencies.");
  FlatteningThresholdOut.SetD(
      this, "Flattening threshold", "FlatteningThresholdOut",
      "<name>Flattening threshold</name> defines the minimum level for a frequency to be flattened. The "
      "lower the threshold the more the quieter frequencies are amplified, which is fine for clean audio "
      "materials, but might be problematic for many recorded sounds. If so, increase the flattening "
      "threshold.");
  FlatteningThresholdOut.SetFlag(ParameterFlag800, true);
  AttackOut.SetD(this, "Attack", "AttackOut",
                 "<name>Attack</name> controls the length of the attack stage of the level follower, which can smooth "
                 "the signal in time and provide sort of attack smoothing which is especially useful for creative "
                 "processing with rhythmical materials.");
  ReleaseOut.SetD(this, "Release", "ReleaseOut",
                  "<name>Release</name> controls the length of the release stage of the level follower, which can "
                  "smooth the signal in time and result in a sort of resonant reverberation, which may be useful for "
                  "creative processing.");
  AutoLevelLimit.SetD(
      this, "Auto-level limit", "AutoLevelLimit",
      "<name>Auto-level limit</name> controls the maximum amplification that would be performed to make "
      "the output level similar to the input. It is a necessary process, since the plugin may alter the "
      "audio level significantly. However also note that too high a limit may cause lower dynamics of the "
      "audio, which may or may not be wanted.");
  AutoLevelLimit.SetFlag(ParameterFlag800, true);
  DryRange.SetD(this, "Dry range", "DryRange",
                "<name>Dry range</name> controls how far the ratio must be from 0% for the A signal to disappear and "
                "similarly how far from 100% B disappears.");
  DryRange.SetFlag(ParameterFlag800, true);

  // Read at every frame: only the tone, attack/release and solo changes notify the owner.
  for (MParameter* p : std::initializer_list<MParameter*>{&Ratio,
                                                          &DryA,
                                                          &DryB,
                                                          &Wet,
                                                          &FormantShift,
                                                          &GainOut,
                                                          &SwapAB,
                                                          &LREncoding,
                                                          &MainInputOnly,
                                                          &FollowRatio,
                                                          &CompressionA,
                                                          &FlatteningA,
                                                          &FlatteningThresholdA,
                                                          &HarmonicsA,
                                                          &HarmonicsThresholdA,
                                                          &GainInA,
                                                          &GateA,
                                                          &CompressionB,
                                                          &WhiteningB,
                                                          &WhiteningThresholdB,
                                                          &HarmonicsB,
                                                          &HarmonicsThresholdB,
                                                          &GainInB,
                                                          &GateB,
                                                          &CompressionOut,
                                                          &FlatteningOut,
                                                          &FlatteningThresholdOut,
                                                          &AutoLevelLimit,
                                                          &DryRange})
    p->SetFlag(MParameter::MarkOwnerChanged, false);
  for (MParameter* p : std::initializer_list<MParameter*>{&GainOut, &LREncoding, &GainInA, &GainInB})
    p->SetFlag(ParameterFlag80, false);
  GainOut.SetFlag(ParameterFlag2000, true);
  GainOut.ShortName = MStringT<4>("Output");
  LREncoding.Number = 92000;
  for (MParameterGroup* g : {&GroupA, &GroupB, &GroupOut})
    g->SetFlag(PanelGroupFlags, true);

  // Each curve gets its default line, then the handler, then the parameter that exposes its
  // points. Both entries go through the same steps, so the indices of the arrays stay matched.
  for (int i = 0; i < 2; ++i)
  {
    MEnvelope& curve = Curves[i];
    curve.AddEnvelopePoints(0.0, 1.0);
    // Later edits of the points reach OnCurveItems through this handler, which makes room in the
    // evaluators for them.
    curve.OnItemEvent.Add(this, &MS_MorphPlugin::OnCurveItems);
    MParameterExtEnvelope& points = CurvePoints[i];
    points.Create(*this, curve, MStringT<60>(GNames[i]), 1);
    points.CompatibilitySwitch = MAudioPluginBase::AutomationCompatibilityMode.load(std::memory_order_relaxed);
  }
}

void MS_MorphPlugin::SetupGUI()
{
  MAudioPlugin::SetupGUI();
}

// The event is not examined for which curve it came from, so both evaluators are given room for
// the present points and 8 more.
void MS_MorphPlugin::OnCurveItems(MOnItemParams<int>&)
{
  // The editing thread grows the evaluators before the audio thread rebuilds them.
  for (int i = 0; i < 2; ++i)
    Computers[i].Reserve(Curves[i].GetCount() + 8);
}

// Prepares everything whose size depends on channels or frame size, and resets all memory of past
// frames. Processing checks its frames against the m_frameSize and m_channels stored here.
void MS_MorphPlugin::SetupBasicPlugin()
{
  DestroyVoices();
  // Both curves are tied to the processing lock before their evaluators are built during
  // processing.
  for (MEnvelope& curve : Curves)
    curve.Lock = &GetProcessingLock();
  // At least one channel is prepared, even when the reported count is zero or negative.
  int const channels = std::max(1, int(BaseChannelCount));
  // A bin is a (re, im) pair, so there are half as many bins as floats. The limit of 2 ensures one
  // bin at least.
  int const n = std::max(2, int(SpectralFrameSize)) / 2;
  // Derived from n, so it is even: a size of 2049 gives 1024 bins and a stored size of 2048. A
  // frame must match this number exactly to be processed.
  m_frameSize = 2 * n;
  m_channels = channels;
  // The three followers have separate states, since each one sees a different point of the chain.
  AttackReleaseA.Clear(channels, n);
  AttackReleaseB.Clear(channels, n);
  AttackReleaseOut.Clear(channels, n);
  Whitening.Clear(channels, n);
  ToneGainsA.Clear(n);
  ToneGainsB.Clear(n);
  // Room for at least 64 points is made here, so that building the evaluators during processing
  // starts with space in hand.
  for (int i = 0; i < 2; ++i)
    Computers[i].Reserve(std::max(Curves[i].GetCount() + 8, 64));
  // The frame's scratch: four arrays of n floats and a spare one, from the pool.
  MTemp::Reserve(int(sizeof(float)) * 5 * n, 1);
}

// Serves saving and loading alike; the store knows the direction. Each curve has its own sub-item,
// numbered from the name Graph in the order of Curves, so swapping the two would exchange them in
// stored settings.
void MS_MorphPlugin::Store(MXmlStore& store)
{
  MAudioPlugin::Store(store);
  MXmlItem& item = store.GetItem();
  for (int i = 0; i < 2; ++i)
  {
    // A missing sub-item reads as an empty one, which the envelope repairs. A curve left without points (the
    // product's stored graphs carry none) would read 0 everywhere, unlike a fresh module: its default line again.
    MXmlStore sub(store, *item.GetSubItem(MXmlStore::NumberedName(MStringT<60>("Graph"), i)));
    Curves[i].Store(sub, 1);
    if (store.IsLoading() && Curves[i].GetCount() == 0)
      Curves[i].AddEnvelopePoints(0.0, 1.0);
  }
}

// Handles one frame for all channels. Spectra are arrays of size floats in (re, im) pairs, and
// inputSpectra lists the channels of the first bus, then those of the second at a distance of
// stride. Settings and derived constants are worked out once before the channel loop; the loop
// then changes per-channel states and scratch.
void MS_MorphPlugin::ProcessBasicPlugin(float** inputSpectra, float** outputSpectra, int size)
{
  // Limited by the channels that were set up, since the states exist for no more than those.
  int const C = std::min(int(BaseChannelCount), m_channels);
  // The distance between buses in the pointer array is the larger of the channel count and the bus
  // capacity. With one channel and a capacity of 2, the side-chain's first channel is entry 2.
  int const stride = std::max(std::max(1, int(BaseChannelCount)), int(ChannelsPerBus));
  if (!inputSpectra || !outputSpectra || C < 1)
    return;
  int const N = size;
  int const n = N / 2;
  auto clearOutputs = [&]
  {
    for (int c = 0; c < C; ++c)
      if (outputSpectra[c])
        std::fill(outputSpectra[c], outputSpectra[c] + N, 0.0f);
  };
  // States, tone tables and scratch were sized for m_frameSize, so a frame of another size is
  // answered with silence before anything touches them.
  if (N != m_frameSize || n < 1)
  {
    clearOutputs();
    return;
  }

  // 1. The evaluators (a lock that cannot be taken keeps the previous build for this frame).
  for (int i = 0; i < 2; ++i)
    try
    {
      Computers[i].Initialize(Curves[i], 0, 0);
    }
    catch (MException const&)
    {
    }

  // 2. Solo plays a bus as it arrives; A's wins.
  if (SoloA.GetState() || SoloB.GetState())
  {
    // A bus is a run of channel pointers, so its start is found by moving along the pointer array;
    // A is entry 0, B starts at stride.
    float** bus = inputSpectra + (SoloA.GetState() ? 0 : stride);
    for (int c = 0; c < C; ++c)
      if (outputSpectra[c])
      {
        // A channel missing from the bus gives silence, so the output does not keep data from an
        // earlier frame.
        if (bus[c])
          std::memcpy(outputSpectra[c], bus[c], sizeof(float) * std::size_t(N));
        else
          std::fill(outputSpectra[c], outputSpectra[c] + N, 0.0f);
      }
    // Leaving here means that followers and whitening do not advance during solo; they go on from
    // their last states afterwards.
    return;
  }

  // 3. Scratch from the pool (reserved at set-up).
  MTemp temp(int(sizeof(float)) * 5 * n);
  // The four pointers are valid while temp lives. magA and magB are reshaped along the chains,
  // normA keeps A's untouched magnitudes, and work receives moving averages.
  float* magA = temp.Take<float>(n);
  float* normA = temp.Take<float>(n);
  float* magB = temp.Take<float>(n);
  float* work = temp.Take<float>(n);

  // 4. Frame constants.
  double const rate = SampleRate;
  double const fps = SpectralFrameRate;
  // The limits matter below: the square root, the curves and the fades expect a ratio from 0 to 1.
  double const r = std::clamp(Ratio.GetProcessingValue(), 0.0, 1.0);
  double const G = std::pow(10.0, GainOut.GetProcessingValue() / 20.0);
  // The follow factor is 1 at ratio 0.5 and falls to 0 at both ends; at 0.25 it is the square root
  // of 0.5, about 0.707. It scales compression, tone, whitening, harmonics and the follower times,
  // so these fade out where one source takes over. Flattening, gains and gates do not use it.
  double const J = FollowRatio.GetState() ? std::sqrt(std::max(0.0, 1.0 - 2.0 * std::fabs(0.5 - r))) : 1.0;
  // The step with which B is read. A shift of +12 gives 0.5, so bin 10 takes its value from B's
  // bin 5 and B's shape appears an octave higher.
  double const phi = std::exp2(-FormantShift.GetProcessingValue() / 12.0);
  MGainGateProcessor const gateA(GainInA.GetProcessingValue(), GateA.GetProcessingValue(), n);
  MGainGateProcessor const gateB(GainInB.GetProcessingValue(), GateB.GetProcessingValue(), n);
  int const busA = SwapAB.GetState() ? 1 : 0;
  // With MainInputOnly both sources come from the same bus, whichever one A uses; otherwise B
  // takes the bus that A leaves free.
  int const busB = MainInputOnly.GetState() ? busA : 1 - busA;
  // Needs two channels. When it is on, channel 0 serves as A and channel 1 as B for each output
  // channel, and the bus choice above is not used.
  bool const lr = LREncoding.GetState() && C >= 2;
  // The three compressors share the follow factor but have their own amounts. They hold no memory,
  // so building them for each frame loses nothing.
  MCompressProcessor const compressA(*this, CompressionA, J);
  MCompressProcessor const compressB(*this, CompressionB, J);
  MCompressProcessor const compressOut(*this, CompressionOut, J);
  double const w = WhiteningB.GetProcessingValue() * J;
  // The shared processor is configured here once for the frame; its states are separate for each
  // channel.
  Whitening.Enabled = w - 1e-10 > 0.0;
  Whitening.Amount = w;
  Whitening.ThresholdFactor = std::pow(10.0, WhiteningThresholdB.GetProcessingValue() / 20.0);
  // Keeps averaging widths tied to frequency at high sample rates: at 96000 Hz with 1024 bins L is
  // 512, so a width spans as many hertz as at 48000 Hz. At lower rates the factor is capped at 1,
  // which keeps widths within the bins there are.
  double const L = std::min(48000.0 / rate, 1.0) * n;
  double const vA = Computers[0].GetTwoWay(1.0 - r);
  // The fourth power gives fine control over narrow widths. With L = 1024 a curve value of 0.5
  // gives 0.0625 * 1024 = 64 bins, and a value of 1 gives all 1024.
  int const mA = Width(vA * vA * vA * vA * L, n);
  double const flatA = FlatteningA.GetProcessingValue();
  bool const flattenA = flatA - 1e-10 > 0.0;
  double const TA = std::pow(10.0, FlatteningThresholdA.GetProcessingValue() / 20.0);
  // The output's flattening has a fixed width of a tenth of L, about 102 bins for L = 1024,
  // independent of the ratio and the curves.
  int const mO = Width(0.1 * L, n);
  double const flatO = FlatteningOut.GetProcessingValue();
  bool const flattenO = flatO - 1e-10 > 0.0;
  double const TO = std::pow(10.0, FlatteningThresholdOut.GetProcessingValue() / 20.0);
  double const vB = Computers[1].GetTwoWay(1.0 - r);
  // Bends B's curve but keeps its ends: 0 stays 0 and 1 gives 1.6 - 2.0 + 1.4 = 1. In the middle,
  // 0.5 becomes 0.4, so B's width is 0.0256 * 1024, about 26 bins, where the same curve value
  // gives A 64.
  double const u = 1.6 * vB * vB * vB - 2.0 * vB * vB + 1.4 * vB;
  int const mB = Width(u * u * u * u * L, n);
  double const sA = ToneA.GetProcessingValue() * J;
  double const sB = ToneB.GetProcessingValue() * J;
  float const hA = float(HarmonicsA.GetProcessingValue() * J);
  // Harmonics need at least two bins, hence N >= 4.
  bool const harmonicsA = hA - 1e-10f > 0.0f && N >= 4;
  // Scaled by the bin count to match the magnitudes: -100 dB with 1024 bins is a threshold of
  // about 0.0102.
  float const HA = float(std::pow(10.0, HarmonicsThresholdA.GetProcessingValue() / 20.0) * n);
  float const hB = float(HarmonicsB.GetProcessingValue() * J);
  bool const harmonicsB = hB - 1e-10f > 0.0f && N >= 4;
  float const HB = float(std::pow(10.0, HarmonicsThresholdB.GetProcessingValue() / 20.0) * n);
  // The times shrink with the follow factor. At ratio 0 or 1 with FollowRatio on they are zero,
  // and the followers switch themselves off.
  AttackReleaseA.Prepare(float(AttackA.GetProcessingValue() * J), float(ReleaseA.GetProcessingValue() * J), fps);
  AttackReleaseB.Prepare(float(AttackB.GetProcessingValue() * J), float(ReleaseB.GetProcessingValue() * J), fps);
  AttackReleaseOut.Prepare(float(AttackOut.GetProcessingValue() * J), float(ReleaseOut.GetProcessingValue() * J), fps);
  // The lowest sum of magnitudes that the level step works with. A limit of 30 dB and 1024 bins
  // give about 32.4, so inputs with a mean magnitude of 1 can be raised by at most 1024 / 32.4,
  // about 31.6 times, which is 30 dB.
  float const lambda = float(n * std::pow(10.0, -AutoLevelLimit.GetProcessingValue() / 20.0));
  // The small minimum avoids a division by zero when the dry range is set to 0; the fade then
  // becomes almost a switch.
  double const rho = 1.0 / std::max(DryRange.GetProcessingValue(), 1e-5);
  // With a dry range of 0.1, A's share is 1 at ratio 0, 0.5 at 0.05 and 0 from 0.1 on. B's share
  // mirrors this from the other end.
  double const dA = std::max(0.0, 1.0 - r * rho);
  double const dB = std::max(0.0, 1.0 - (1.0 - r) * rho);
  double const dryA = DryA.GetProcessingValue();
  double const dryB = DryB.GetProcessingValue();
  double const wet = Wet.GetProcessingValue();
  // The automatic share and the knob add up. The knob is squared, so 0.5 adds 0.25. The automatic
  // share is what lets plain A through at ratio 0 with both dry knobs at zero.
  float const cA = float((dA + dryA * dryA) * G);
  float const cB = float((dB + dryB * dryB) * G);
  // The processed part gives way to the automatic shares. At ratio 0.05 with range 0.1 and full
  // wet it is 1 - 0.5 = 0.5 before the output gain, and at ratio 0 it is zero. The limit keeps a
  // low wet setting from turning the weight negative.
  float const cW = float(std::max(0.0, wet * wet - std::max(dA, dB)) * G);

  for (int c = 0; c < C; ++c)
  {
    // A channel without an output buffer is skipped entirely, so its states do not advance either.
    float* out = outputSpectra[c];
    if (!out)
      continue;
    // 1. Sources.
    float const* a = lr ? inputSpectra[0] : inputSpectra[busA * stride + c];
    float const* b = lr ? inputSpectra[1] : inputSpectra[busB * stride + c];
    // Without one of its sources a channel is silent; the sources are not mixed in on their own.
    if (!a || !b)
    {
      std::fill(out, out + N, 0.0f);
      continue;
    }
    {
      // Every stage runs whatever the wet weight, so the states over time follow the input at every ratio.
      // 2.-4. Magnitudes (A's kept for its phases at the end), gates, the reference level.
      MArray_Magnitude_FloatPtr(a, normA, n);
      // The chain works on a copy, since normA must still match A's original bins when they are
      // divided by it at the end.
      std::memcpy(magA, normA, sizeof(float) * std::size_t(n));
      MArray_Magnitude_FloatPtr(b, magB, n);
      // Gains and gates come before the reference is measured, so the final level follows the
      // inputs as they are after these two steps.
      gateA.Process(magA, n);
      gateB.Process(magB, n);
      // The reference takes the larger of the two magnitudes in each bin, so the output is matched
      // to the louder source at each frequency. It is not allowed below lambda, the same limit as
      // for the output sum.
      double const R = std::max(SumOfLarger(magA, magB, n), double(lambda));
      // 5.-9. Chain A.
      if (std::fabs(sA) >= 1e-10)
        ToneGainsA.Apply(magA, n, sA, rate);
      // Runs after the tone, so the peak it measures already includes the slope.
      compressA.Process(magA, n);
      if (flattenA && N >= 2)
        Flatten(magA, work, n, mA, flatA, TA * n);
      if (harmonicsA)
        Harmonics(magA, n, hA, HA);
      // The last step of A's chain, so it smooths the flattening and the added harmonics as well
      // as the input.
      AttackReleaseA.Process(c, magA, n);
      // 10.-15. Chain B.
      if (std::fabs(sB) >= 1e-10)
        ToneGainsB.Apply(magB, n, sB, rate);
      compressB.Process(magB, n);
      // B is reduced to a smooth envelope here; the wider mB, the less of its fine structure
      // shapes A. It runs without a switch, and at width 1 the least smoothing is applied.
      MArray_MovingAverage_FloatPtr(work, magB, n, mB, 1);
      std::swap(magB, work); // the average is B's magnitudes from here on; the old ones become scratch
      if (N >= 2)
        Whitening.Process(c, magB, n, fps);
      // Works on the averaged magnitudes, since magB now points to them. The exchange of the two
      // pointers may carry over to the next channel, where both arrays are filled afresh before
      // they are read.
      if (harmonicsB)
        Harmonics(magB, n, hB, HB);
      AttackReleaseB.Process(c, magB, n);
      // 16. Cross-synthesis, B read at j·φ.
      if (std::fabs(phi - 1.0) >= 1e-10)
      {
        // Bin 0 maps to bin 0 for any step, so it needs no interpolation.
        magA[0] *= magB[0];
        if (N >= 4)
        {
          // j·φ grows with j: the bins that read B between two of its bins first, then those past its last.
          // The first j ≥ 1 with int(j·φ) ≥ n − 1 (or n): int(j·φ) grows with j, so from a guess near
          // (n − 1)/φ a step or two either way finds it.
          double const guess = double(n - 1) / phi;
          // Compared as a double before the conversion to int; a guess at or past n means that no
          // bin runs beyond B's end. With n = 8 and phi = 2 the guess is 3.5, so the search starts
          // at 3.
          int end = guess < double(n) ? std::max(1, int(guess)) : n;
          // The two loops correct the rounding of the guess in either direction. In the example 3
          // * 2 = 6 is still below 7, so end becomes 4: bins 1 to 3 are interpolated and bins 4 to
          // 7 use B's last bin.
          while (end > 1 && int((end - 1) * phi) >= n - 1)
            --end;
          while (end < n && int(end * phi) < n - 1)
            ++end;
          // The range stops at end because interpolation needs a right-hand neighbour in B: below
          // it int(j * phi) + 1 is at most n - 1.
          MArray_MultiplyByStretched_FloatPtr(magA, magB, 1, end, phi);
          // Past B's last pair of bins its final magnitude is held, so the top of A is scaled by
          // it and not cut off.
          for (int k = end; k < n; ++k)
            magA[k] *= magB[n - 1];
        }
      }
      else
        for (int j = 0; j < n; ++j)
          magA[j] *= magB[j];
      // 17.-20. The output chain and the level back to the inputs'.
      if (flattenO && N >= 2)
        Flatten(magA, work, n, mO, flatO, TO * n);
      // Compression sees the product of both spectra, whose peak can be far from that of either
      // input; it works from the peak of the array it is given.
      compressOut.Process(magA, n);
      AttackReleaseOut.Process(c, magA, n);
      // Passing the same array twice gives its plain sum. It is taken after the last shaping step,
      // so it includes what flattening, compression and smoothing did to the level.
      double const S = SumOfLarger(magA, magA, n);
      // Brings the sum back to the reference. With R = 100 and lambda = 32, an output sum of 400
      // gives 0.25, while a sum of 1 is read as 32 and gives about 3.1 instead of 100. This is how
      // quiet results escape an extreme boost.
      float const level = float(R / std::max(S, double(lambda)));
      // 21. The processed spectrum with A's phases, and the dry sources.
      ScaleByUnitVectors(a, normA, magA, level, cW, out, n);
    }
    // The dry parts use the spectra as they arrived, without the input gains and gates, and are
    // added after out has been written. Out therefore must not share memory with a or b.
    MArray_MultiplyAdd_FloatPtr(out, a, N, cA);
    MArray_MultiplyAdd_FloatPtr(out, b, N, cB);
  }
  // Channels beyond those set up have no states to work with, so they are filled with silence.
  for (int c = C; c < int(BaseChannelCount); ++c)
    if (outputSpectra[c])
      std::fill(outputSpectra[c], outputSpectra[c] + N, 0.0f);
}

MMorphPluginBasic::~MMorphPluginBasic() = default;

// Creates the basic variant; the other entry point below wraps MS_MorphPlugin in the spectral
// template instead. The two also pass a different last argument to the creation helper.
MAudioPlugin& MMorphPluginBasicInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MMorphPluginBasic>(params, true);
}

MAudioPlugin& MMorphPluginInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MAudioPluginSpectralT<MS_MorphPlugin, 0, 11, 25>>(params, false);
}
