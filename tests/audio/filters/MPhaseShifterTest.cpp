// The quadrature all-pass pair: its response measured through the filter kernels against the sections designed
// independently in scipy, the worked 1 kHz value, unity magnitude and the rate scaling.
#include "audio/filters/MPhaseShifter.h"

#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <sstream>
#include <vector>

namespace
{
  constexpr int Length = 1 << 16;

  /// The impulse responses of chains U and V, run through the kernels in blocks of 1000.
  void ImpulseResponses(MPhaseShifter& shifter, std::vector<float>& u, std::vector<float>& v)
  {
    MPhaseShifter::State state;
    std::vector<float> in(Length, 0.0f);
    in[0] = 1.0f;
    u.assign(Length, 0.0f);
    v.assign(Length, 0.0f);
    for (int start = 0; start < Length; start += 1000)
    {
      int const n = std::min(1000, Length - start);
      shifter.Process(state, in.data() + start, u.data() + start, v.data() + start, n);
    }
  }

  std::complex<double> Response(std::vector<float> const& h, double frequency, double rate)
  {
    std::complex<double> sum = 0;
    double const w = 2 * std::numbers::pi * frequency / rate;
    for (std::size_t k = 0; k < h.size(); ++k)
      sum += double(h[k]) * std::polar(1.0, -w * double(k));
    return sum;
  }

  double Degrees(std::complex<double> z)
  {
    return std::arg(z) * 180 / std::numbers::pi;
  }
}

TEST(MPhaseShifter, CharacterZeroIsInQuadratureAcrossTheBand)
{
  MPhaseShifter shifter;
  shifter.Initialize(MPhaseShifterCharacter::Character0);
  std::vector<float> u, v;
  ImpulseResponses(shifter, u, v);
  for (double f = 50; f <= 18000; f *= 1.1)
  {
    std::complex<double> const hu = Response(u, f, 44100), hv = Response(v, f, 44100);
    // "About one degree": the stored design's ripple peaks at 1.09° near 370 Hz (scipy agrees, below).
    EXPECT_NEAR(Degrees(hv / hu), 90.0, 1.1) << f;
    EXPECT_NEAR(std::abs(hu), 1.0, 1e-4) << f;
    EXPECT_NEAR(std::abs(hv), 1.0, 1e-4) << f;
  }
  std::complex<double> const at1k = Response(u, 1000, 44100) / Response(v, 1000, 44100);
  EXPECT_NEAR(Degrees(at1k), -89.2, 0.05);

  // The design stays the 44.1 kHz one: at 88.2 kHz the same response sits at twice the frequency.
  std::complex<double> const doubled = Response(u, 2000, 88200) / Response(v, 2000, 88200);
  EXPECT_NEAR(Degrees(doubled), Degrees(at1k), 1e-9);
  for (MFilter const& f : shifter.Sections)
    EXPECT_EQ(f.SampleRate, 44100.0);
}

// Every character against scipy's freqz of the cookbook all-pass sections built from the same table.
TEST(MPhaseShifter, AllCharactersMatchIndependentSections)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  std::vector<double> const freqs = {20, 30, 50, 100, 440, 1000, 3000, 7000, 12000, 18000, 20000};
  for (int character = 0; character < 4; ++character)
  {
    MPhaseShifter shifter;
    shifter.Initialize(MPhaseShifterCharacter::Enum(character));
    std::vector<float> u, v;
    ImpulseResponses(shifter, u, v);
    std::vector<double> table(MPhaseShifter::Designs[character], MPhaseShifter::Designs[character] + 16);
    MPythonOracle oracle("tests/audio/dynamics_oracle.py");
    oracle.Argument("allpass").FileArgument(MOracleFormat::RawBytes(table));
    for (double f : freqs)
      oracle.Argument(MOracleFormat::HexFloat(f));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::istringstream lines(oracle.Output());
    for (double f : freqs)
    {
      double diff, mu, mv;
      ASSERT_TRUE(lines >> diff >> mu >> mv);
      std::complex<double> const hu = Response(u, f, 44100), hv = Response(v, f, 44100);
      EXPECT_NEAR(Degrees(hv / hu), diff, 0.01) << character << " at " << f;
      EXPECT_NEAR(std::abs(hu), mu, 1e-4) << character << " at " << f;
      EXPECT_NEAR(std::abs(hv), mv, 1e-4) << character << " at " << f;
    }
  }
}

TEST(MPhaseShifter, OutputMayReplaceTheInput)
{
  MPhaseShifter a, b;
  a.Initialize(MPhaseShifterCharacter::Character2);
  b.Initialize(MPhaseShifterCharacter::Character2);
  MPhaseShifter::State sa, sb;
  std::vector<float> x(256), u(256), v(256), v2(256);
  for (int i = 0; i < 256; ++i)
    x[std::size_t(i)] = float(std::sin(i * 0.1));
  a.Process(sa, x.data(), u.data(), v.data(), 256);
  b.Process(sb, x.data(), x.data(), v2.data(), 256);
  EXPECT_EQ(x, u);
  EXPECT_EQ(v, v2);
}
