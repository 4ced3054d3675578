// Impulse-response gains: the level gain's two regimes and the loudness gain against a numpy model of the same
// noise, weighting and circular convolution.

#include "audio/convolution/MDeconvolution.h"
#include "audio/filters/MPsychoAcousticFilter.h"
#include "audio/SignalToolsOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
  // Writes the two filters as a JSON array of b and a coefficient lists. MFilter adds its feedback
  // terms while the usual transfer-function form subtracts them, so the a list holds 1, −A1, −A2;
  // without the sign change the model would run a different filter.
  std::string Sections(double rate)
  {
    MPsychoAcousticFilterITU1770 itu;
    itu.Initialize(rate);
    std::string s = "[";
    for (int i = 0; i < 2; ++i)
    {
      MFilter const& f = itu.Filters[i];
      std::vector<double> b = {f.B0, f.B1, f.B2}, a = {1.0, -f.A1, -f.A2};
      s += std::string(i ? "," : "") + "{\"b\":" + SignalToolsOracle::Array(b) + ",\"a\":" + SignalToolsOracle::Array(a) + "}";
    }
    return s + "]";
  }

  /// A decaying, sign-changing response.
  std::vector<float> Response(int n, float scale)
  {
    std::vector<float> h(static_cast<std::size_t>(n));
    // The envelope falls by a factor e every 40 samples: at sample 300 about 0.0006 of scale is
    // left. The cosine gives both signs.
    for (int i = 0; i < n; ++i)
      h[std::size_t(i)] = scale * float(std::exp(-i / 40.0) * std::cos(i * 0.7));
    return h;
  }
} // namespace

TEST(MDeconvolution, LevelGainPutsThePeakAtMinusSixDecibelsOrBelow)
{
  // One sample of 1 has peak 1 and energy 1, exactly on the border energy = peak⁴. The formula
  // checked next would give the same 0.5 here.
  float one = 1.0f;
  float* impulse[1] = {&one};
  EXPECT_FLOAT_EQ(MDeconvolution::GetAdjustLevelGain(impulse, 1, 1), 0.5f);

  // Energy above peak⁴: 0.5 × peak / √energy. The largest per-channel energy counts, not the total.
  std::vector<float> loud(400, 0.5f), quiet(400, 0.1f);
  float* channels[2] = {loud.data(), quiet.data()};
  // The loud channel has energy 100 and peak 0.5, hence 0.25 / 10 = 0.025. Adding the quiet
  // channel's energy of 4 would give 0.25 / √104 ≈ 0.0245, far outside the tolerance.
  double const energy = 400 * 0.25;
  EXPECT_NEAR(MDeconvolution::GetAdjustLevelGain(channels, 400, 2), 0.5 * 0.5 / std::sqrt(energy), 1e-7);

  // A zero peak, no samples and no channels each give the neutral gain of exactly 1 instead of a
  // division by zero.
  std::vector<float> zeros(64, 0.0f);
  float* silent[1] = {zeros.data()};
  EXPECT_EQ(MDeconvolution::GetAdjustLevelGain(silent, 64, 1), 1.0f);
  EXPECT_EQ(MDeconvolution::GetAdjustLevelGain(channels, 0, 2), 1.0f);
  EXPECT_EQ(MDeconvolution::GetAdjustLevelGain(channels, 400, 0), 1.0f);
}

TEST(MDeconvolution, LoudnessGainOfAnImpulseIsOneAndScalesInversely)
{
  using T = MDeconvolution::LoudnessType;
  float one = 1.0f, two = 2.0f;
  for (T type : {T::PinkWeighted, T::WhiteNoise})
  {
    // A single tap just scales the noise, so the gain is the reciprocal of the tap: 1 gives 1 and
    // 2 gives 0.5.
    EXPECT_NEAR(MDeconvolution::GetAdjustLoudnessGain(44100, &one, 1, type), 1.0, 1e-4) << type;
    EXPECT_NEAR(MDeconvolution::GetAdjustLoudnessGain(44100, &two, 1, type), 0.5, 1e-4) << type;
    std::vector<float> h = Response(300, 1.0f), h2 = Response(300, 2.0f);
    double const g = MDeconvolution::GetAdjustLoudnessGain(48000, h.data(), 300, type);
    EXPECT_NEAR(MDeconvolution::GetAdjustLoudnessGain(48000, h2.data(), 300, type), g / 2, g * 1e-5);
    EXPECT_EQ(MDeconvolution::GetAdjustLoudnessGain(48000, h.data(), 300, type), g) << "the noise restarts";
    std::vector<float> zeros(100, 0.0f);
    EXPECT_EQ(MDeconvolution::GetAdjustLoudnessGain(48000, zeros.data(), 100, type), 1.0);
    EXPECT_EQ(MDeconvolution::GetAdjustLoudnessGain(48000, nullptr, 0, type), 1.0);
  }
  // A rate of zero or NaN falls back to the neutral gain.
  EXPECT_EQ(MDeconvolution::GetAdjustLoudnessGain(0, &one, 1, T::WhiteNoise), 1.0);
  EXPECT_EQ(MDeconvolution::GetAdjustLoudnessGain(std::nan(""), &one, 1, T::WhiteNoise), 1.0);
}

TEST(MDeconvolution, LoudnessGainMatchesTheNumpyModel)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  // A small rate keeps the pure-Python noise loop short; the arithmetic is the same at every rate.
  double const rate = 8000;
  std::vector<float> h = Response(500, 0.8f);
  for (int type : {0, 1})
  {
    std::string request = "{\"kind\":\"loudness\",\"rate\":" + SignalToolsOracle::Number(rate) +
                          ",\"type\":" + std::to_string(type) + ",\"sections\":" + Sections(rate) +
                          ",\"response\":" + SignalToolsOracle::Array(h) + "}";
    std::vector<double> answer = SignalToolsOracle::Run(request);
    // Stops the test on an empty or failed reply, before answer[0] is read.
    ASSERT_EQ(answer.size(), 1u);
    double const ours =
        MDeconvolution::GetAdjustLoudnessGain(rate, h.data(), int(h.size()), MDeconvolution::LoudnessType(type));
    EXPECT_NEAR(ours, answer[0], answer[0] * 1e-4) << "type " << type;
  }
}
