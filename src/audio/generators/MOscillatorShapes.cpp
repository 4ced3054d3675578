/*
 * Fills the shared tables of periodic waveforms and step shapes by formula, once per process, and
 * words a fractional waveform number as a text. InitializeEssentialShapes is the entry: it sizes
 * the shared FFT, runs the two builders, then PrepareWholeShapes, and raises PrecomputationDone
 * last. The tables are static, so all oscillators read the same data, and that flag tells a reader
 * they are complete. The position of a name in its list is the row of its shape, and GetText
 * relies on that order too.
 */
#include "audio/generators/MOscillator.h"

#include "kernel/text/MStringFormatter.h"
#include "values/MKeywordResolver.h"

#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>

float MOscillator::Essentials[MOscillator::EssentialCount][MOscillator::PeriodSize];
float MOscillator::EssentialsRectangleHFO[MOscillator::PeriodSize];
float MOscillator::StepSequencerShapes[MOscillator::StepShapeCount][MOscillator::StepShapeSize];
std::atomic<int> MOscillator::PrecomputationDone{0};
MFFT<float> MOscillator::FFT;

char const* const MOscillatorMode::Names[2] = {"Normal", "Harmonics"};

MOscillatorMode::Enum MOscillatorMode::ParseString(MStringT<60> const& text)
{
  return MParseKeyword<MOscillatorMode>(text, Fallback);
}

char const* const MOscillator::MHarmonicDetectionMode::Names[3] = {"Quick", "Accurate by detection",
                                                                   "Accurate by pitch"};

MOscillator::MHarmonicDetectionMode::Enum MOscillator::MHarmonicDetectionMode::ParseString(MStringT<60> const& text)
{
  return MParseKeyword<MOscillator::MHarmonicDetectionMode>(text, Fallback);
}

// Same order as the rows written by BuildEssentials; moving a name without its row would label the
// wrong waveform.
char const* const MOscillator::TypeNames[MOscillator::EssentialCount] = {
  "Exponential", "Triangle",         "Sine power 8", "Sine power 4",     "Sine square", "Sine",
  "Harmonics",   "More harmonics",   "Disharmonics", "Sine square root", "Sine 4-root", "Rectangle",
  "Rect-saw",    "Saw",              "Noise",        "Mess",
};

// Some names occur twice because rows 21 to 24 and 25 to 28 are the same patterns with different
// exponents, as are their mirrors. The index identifies a shape, the name does not.
char const* const MOscillator::StepSequencerTypeNames[MOscillator::StepShapeCount] = {
  "Default",          "Linear up",         "Linear down",     "Sqr up",          "Sqr down",
  "4th up",           "4th down",          "SqrRoot up",      "SqrRoot down",    "1/4th up",
  "1/4th down",       "Sine up",           "Sine down",       "Step left smooth", "Step right smooth",
  "Step left",        "Step right",        "Saw",             "Saw down",        "Sine saw",
  "Sine saw down",    "Wobble 1",          "Wobble 2",        "Wobble 3",        "Wobble 4",
  "Wobble 1",         "Wobble 2",          "Wobble 3",        "Wobble 4",        "Wobble 1 mirror",
  "Wobble 2 mirror",  "Wobble 3 mirror",   "Wobble 4 mirror", "Wobble 1 mirror", "Wobble 2 mirror",
  "Wobble 3 mirror",  "Wobble 4 mirror",
};

namespace
{
  constexpr int N = MOscillator::PeriodSize;
  constexpr int S = MOscillator::StepShapeSize;

  /// A quarter-wave symmetric period from its quarter f(a), a = 1 … 2048 (f(2048) the peak).
  template<class F>
  void Symmetric(float* p, F f)
  {
    // The two zero crossings are set here since the loop starts at 1. The four writes then cover
    // the rest of 0 to 8191: a = 1 sets 1, 4095, 4097 and 8191, while a = 2048 hits the peak at
    // 2048 twice with one value.
    p[0] = 0.0f;
    p[4096] = 0.0f;
    for (int a = 1; a <= 2048; ++a)
    {
      float const v = float(f(a));
      p[a] = v;
      p[4096 - a] = v;
      p[4096 + a] = -v;
      p[8192 - a] = -v;
    }
  }

  // Rises from near 0 to exactly a quarter turn: a = 1024 gives about 0.707, a = 2048 gives 1.
  double QuarterSine(int a)
  {
    return std::sin(a * std::numbers::pi / 4096);
  }

  void BuildEssentials()
  {
    float (*e)[N] = MOscillator::Essentials;
    double const w = 2 * std::numbers::pi / N;
    Symmetric(e[0], [](int a) { return std::pow(a / 2048.0, 4.0); });
    Symmetric(e[1], [](int a) { return a / 2048.0; });
    Symmetric(e[2], [](int a) { return std::pow(QuarterSine(a), 8.0); });
    Symmetric(e[3], [](int a) { return std::pow(QuarterSine(a), 4.0); });
    Symmetric(e[4], [](int a) { return std::pow(QuarterSine(a), 2.0); });
    Symmetric(e[5], [](int a) { return QuarterSine(a); });
    for (int n = 0; n < N; ++n)
      e[6][n] = float(0.5 * std::sin(w * n) + 0.3 * std::sin(2 * w * n) + 0.1 * std::sin(4 * w * n));
    // Builds on row 6, so that row must be filled first. The amplitudes add up to 0.97, which
    // keeps the sum within -1 to 1.
    for (int n = 0; n < N; ++n)
      e[7][n] = float(double(e[6][n]) + 0.05 * std::sin(8 * w * n) + 0.02 * std::sin(16 * w * n));
    for (int n = 0; n < N; ++n)
      e[8][n] = float(0.3 * std::sin(w * n) +
                      0.2 * (std::sin(1.1 * w * n) + std::sin(1.2 * w * n) + std::sin(1.3 * w * n)) +
                      0.1 * std::sin(1.4 * w * n));
    // Partials at 1.1 to 1.4 cycles do not complete whole cycles in the period, so its ends would
    // not meet. Fading 1024 samples at both ends brings them to 0; k = 1023 has factor 1 and
    // leaves its sample unchanged.
    for (int k = 0; k < 1024; ++k)
    {
      double const fade = k / 1023.0;
      e[8][k] = float(e[8][k] * fade);
      e[8][N - 1 - k] = float(e[8][N - 1 - k] * fade);
    }
    Symmetric(e[9], [](int a) { return std::sqrt(QuarterSine(a)); });
    Symmetric(e[10], [](int a) { return std::pow(QuarterSine(a), 0.2); });
    for (int n = 0; n < N; ++n)
      MOscillator::EssentialsRectangleHFO[n] = n < 4096 ? 1.0f : -1.0f;
    for (int n = 0; n < N; ++n)
      e[11][n] = MOscillator::EssentialsRectangleHFO[n];
    // Replaces the jumps of row 11 with 16-sample ramps from 0 to full level at both ends of each
    // half. EssentialsRectangleHFO keeps the hard edges, so it has to be a separate table.
    for (int k = 0; k < 16; ++k)
    {
      float const ramp = float(k / 15.0);
      e[11][k] = e[11][4095 - k] = ramp;
      e[11][4096 + k] = e[11][8191 - k] = -ramp;
    }
    // Flat at 1 up to n = 2048, falling through 0 at 4096 to -1 at 6144, then flat again.
    for (int n = 0; n < N; ++n)
      e[12][n] = std::fmin(1.0f, std::fmax(-1.0f, 2.0f - float(n) / 2048.0f));
    for (int n = 0; n < N; ++n)
      e[13][n] = float(1.0 - n / 4096.0);
    // A fixed start value makes the noise identical in each run. Unsigned arithmetic wraps by
    // definition; the first step gives h = 2531011, r = 38 and a sample of about -0.9977.
    std::uint32_t h = 0;
    for (int n = 0; n < N; ++n)
    {
      h = h * 214013u + 2531011u;
      std::uint32_t const r = ((h >> 16) & 0x7FFFu) % 32767u;
      e[14][n] = float(r * (2.0 / 32767) - 1.0);
    }
    for (int n = 0; n < N; ++n)
    {
      std::uint32_t const m = (std::uint32_t(n) * 1111917978u) ^ 0xCCDD1122u;
      e[15][n] = float((m % 1000000u) * 2e-6 - 1.0);
    }
  }

  void BuildStepShapes()
  {
    float (*s)[S] = MOscillator::StepSequencerShapes;
    // Passes both x, running from 0 to 1 when j reaches 1023, and the raw index j for shapes that
    // need exact positions.
    auto fill = [s](int index, auto f) {
      for (int j = 0; j < S; ++j)
        s[index][j] = float(f(j / 1023.0, j));
    };
    auto reverse = [s](int from, int to) {
      for (int j = 0; j < S; ++j)
        s[to][S - 1 - j] = s[from][j];
    };
    auto frac = [](double x) { return x - std::floor(x); };
    fill(0, [](double, int) { return 1.0; });
    fill(1, [](double x, int) { return x; });
    fill(3, [](double x, int) { return x * x; });
    fill(5, [](double x, int) { return std::pow(x, 4.0); });
    fill(7, [](double x, int) { return std::sqrt(x); });
    fill(9, [](double x, int) { return std::sqrt(std::sqrt(x)); });
    fill(11, [](double, int j) { return 0.5 + 0.5 * std::sin(j * std::numbers::pi / 1023 - std::numbers::pi / 2); });
    fill(13, [](double, int j) {
      return std::pow(0.5 + 0.5 * std::cos(j * std::numbers::pi / 1023 - std::numbers::pi / 2), 8.0);
    });
    fill(15, [](double, int j) { return j >= 512 ? 1.0 : 0.0; });
    // Derives the even rows 2 to 16 as time-reversed copies of the odd rows before them, so it
    // must follow the fills of rows 1 to 15.
    for (int first = 1; first <= 15; first += 2)
      reverse(first, first + 1);
    fill(17, [](double, int j) { return 1.0 - std::fabs(2.0 * j / 1023 - 1.0); });
    fill(18, [](double, int j) { return 1.0 - (1.0 - std::fabs(2.0 * j / 1023 - 1.0)); });
    fill(19, [](double, int j) { return 0.5 + 0.5 * std::sin(j * 2 * std::numbers::pi / 1023 - std::numbers::pi / 2); });
    fill(20, [](double, int j) {
      return 1.0 - (0.5 + 0.5 * std::sin(j * 2 * std::numbers::pi / 1023 - std::numbers::pi / 2));
    });
    // The exponents are reciprocals: 1.6 bends the ramps below a straight line, 0.625 above it.
    double const exponents[2] = {1.6, 0.625};
    for (int family = 0; family < 2; ++family)
    {
      double const e = exponents[family];
      int const base = 21 + 4 * family;
      fill(base, [e](double x, int) { return std::pow(x, e); });
      // Repeats the curve m times, with a level growing from 0.8 to 1 across the step. For m = 2
      // the fraction restarts at j = 512, where 1024 / 1023 leaves about 0.001.
      for (int m = 2; m <= 4; ++m)
        fill(base + m - 1, [e, m, frac](double x, int j) {
          return std::pow(frac(m * double(j) / 1023), e) * (0.8 + 0.2 * x);
        });
      // Mirrors land 8 rows on: 21 to 24 go to 29 to 32, and 25 to 28 go to 33 to 36, so the
      // families do not overwrite each other.
      for (int k = 0; k < 4; ++k)
        reverse(base + k, base + k + 8);
    }
  }
} // namespace

void MOscillator::InitializeEssentialShapes()
{
  // The acquire load pairs with the release store below: a thread that sees 1 also sees the
  // finished tables and skips call_once. Others wait there until the first caller is done.
  if (PrecomputationDone.load(std::memory_order_acquire))
    return;
  static std::once_flag once;
  std::call_once(once, [] {
    FFT.SetSize(PeriodSize);
    BuildEssentials();
    BuildStepShapes();
    PrepareWholeShapes();
    PrecomputationDone.store(1, std::memory_order_release);
  });
}

MStringT<60> MOscillator::GetText(double value)
{
  // NaN and values above 15 become 15, the last name; negative values become 0. Below 15, i + 1 is
  // therefore a valid index.
  double v = std::isnan(value) ? 15.0 : std::fmin(value, 15.0);
  if (!(v >= 0.0))
    v = 0.0;
  if (v >= 15.0)
    return MStringT<60>(TypeNames[15]);
  int const i = int(v);
  // Rounding can reach either end of the blend: 2.997 gives c = 100 and just "Sine power 4",
  // avoiding a 0% part. A value of 2.25 gives "75% Sine power 8, 25% Sine power 4".
  long long const c = std::llrint((v - i) * 100.0);
  if (c >= 100)
    return MStringT<60>(TypeNames[i + 1]);
  if (c <= 0)
    return MStringT<60>(TypeNames[i]);
  MStringT<60> text;
  text = MStringT<60>::Format("{0}% {1}, {2}% {3}")
             .arg(100 - c)
             .arg(MStringT<60>(TypeNames[i]))
             .arg(c)
             .arg(MStringT<60>(TypeNames[i + 1]));
  return text;
}
