// The "Random" mode of a modulator: the step hash against Python's integers, steps and curves as pure functions of
// the host position (scipy's CubicHermiteSpline for the Catmull-Rom curve), one sequence per target, the speed and
// the LFO-synchronised axis, the own clock, note-on changes, and TrueRandom's draws against glibc's jrand48.

#include "kernel/system/MRandom.h"
#include "plugin/MAudioPlugin.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  constexpr double Rate = 48000.0;

  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("TestModule", ""))
    {
      LFOCount = 1;
      InputBuses = 1;
      InitializePlugin();
      SampleRate = Rate;
    }
  };

  struct Randomizer
  {
    Randomizer(int mode, double smoothness = 1.0, double speed = 0.0)
    {
      MAudioPlugin::MLFO& l = lfo();
      l.Mode = MLFOMode::Random;
      l.Random.Mode = mode;
      l.Random.Smoothness.SetEditedAndProcessing(smoothness);
      l.Random.Speed.SetEditedAndProcessing(speed);
      l.Initialize();
    }
    MAudioPlugin::MLFO& lfo() { return plugin.LFOs.GetItem(0); }
    /// The unipolar value u of a piece at host position `beats` (playing): with Project off the value is 2u − 1.
    double At(double beats, int n = 64)
    {
      plugin.transport.position = beats;
      plugin.transport.flags = 1;
      lfo().Process(nullptr, n, 2);
      return 0.5 * lfo().ModulatorValue + 0.5;
    }
    Plugin plugin;
  };

  /// Runs a few lines of Python that print one number per line.
  std::vector<double> Numbers(std::string const& code)
  {
    MPythonOracle oracle = MPythonOracle::Inline(code);
    EXPECT_TRUE(oracle.Run()) << oracle.Error();
    std::vector<double> values;
    std::istringstream in(oracle.Output());
    for (double v; in >> v;)
      values.push_back(v);
    return values;
  }

  char const* const PythonHash = "def H(x):\n"
                                 "    y = (x * 0x7F902C850237D73D) % (1 << 64)\n"
                                 "    return ((y ^ (y >> 19) ^ (y >> 37)) & 0xFFFF) / 65535\n";
}

TEST(MLFORandom, StepHashMatchesPythonIntegers)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  std::vector<std::uint64_t> const xs = {0, 1, 2, 3, 255, 256, 257, 1000003, 0x7FFFFFFFull, 0xFFFFFFFFull,
                                         0x123456789ABCDEFull, 0xFFFFFFFFFFFFFFFFull, 0x8000000000000000ull};
  std::ostringstream code;
  code << PythonHash << "for x in [";
  for (std::uint64_t x : xs)
    code << x << ",";
  code << "]:\n    print(repr(H(x)))\n";
  std::vector<double> const expected = Numbers(code.str());
  ASSERT_EQ(expected.size(), xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i)
  {
    EXPECT_DOUBLE_EQ(MAudioPlugin::MLFO::StepHash(xs[i]), expected[i]) << xs[i];
  }
}

TEST(MLFORandom, StepsAndSpeedAgainstTheHashOfTheStepNumber)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  // Speed e: 2^e steps per quarter note; the value of "Steps" at Smoothness 1 is H(step).
  std::vector<double> positions;
  for (int i = 0; i < 40; ++i)
    positions.push_back(0.37 * i);
  for (double speed : {0.0, 1.0, -1.0, 2.5})
  {
    SCOPED_TRACE(speed);
    std::ostringstream code;
    code << PythonHash << "import math\nfor p in [";
    for (double p : positions)
      code << p << ",";
    code << "]:\n    print(repr(H(int(math.floor(2 ** " << speed << " * p)))))\n";
    std::vector<double> const expected = Numbers(code.str());
    ASSERT_EQ(expected.size(), positions.size());
    Randomizer r(MLFORandomMode::Steps, 1.0, speed);
    for (std::size_t i = 0; i < positions.size(); ++i)
    {
      EXPECT_NEAR(r.At(positions[i]), expected[i], 1e-12) << positions[i];
    }
  }
}

TEST(MLFORandom, StepsQuantizeByTheirSmoothness)
{
  struct Case
  {
    double smoothness;
    double grid;
  } const cases[] = {{0.05, 0.25}, {0.01, 1.0}, {0.02, 1.0}, {0.11, 0.1}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.smoothness);
    Randomizer r(MLFORandomMode::Steps, c.smoothness);
    std::set<double> seen;
    for (int beat = 0; beat < 200; ++beat)
    {
      double const u = r.At(beat + 0.5);
      double const k = u / c.grid;
      EXPECT_NEAR(k, std::round(k), 1e-9);
      seen.insert(std::round(k));
    }
    EXPECT_EQ(int(seen.size()), int(std::round(1.0 / c.grid)) + 1) << "every level occurs";
  }
}

TEST(MLFORandom, SmoothCurvesMatchScipy)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  std::vector<double> positions;
  for (int i = 0; i < 60; ++i)
    positions.push_back(3.0 + 0.173 * i);
  for (double smoothness : {0.0, 1.0, 0.5})
  {
    SCOPED_TRACE(smoothness);
    // Knot k carries H(k + 1); the curve between knots j and j + 1 is the Catmull-Rom spline (tangents half the
    // difference of the neighbours), blended with the straight line by the smoothness and cut at 0.
    std::ostringstream code;
    code << PythonHash << "import numpy as np\nfrom scipy.interpolate import CubicHermiteSpline\n"
         << "k = np.arange(0, 30)\n"
         << "v = np.array([H(int(j) + 1) for j in k])\n"
         << "m = np.array([(H(int(j) + 2) - H(int(j))) / 2 for j in k])\n"
         << "spline = CubicHermiteSpline(k, v, m)\n"
         << "x = np.array([";
    for (double p : positions)
      code << p << ",";
    code << "])\n"
         << "s = " << smoothness << "\n"
         << "u = np.maximum(0, np.interp(x, k, v) + s * (spline(x) - np.interp(x, k, v)))\n"
         << "print('\\n'.join(repr(float(min(2 * a - 1, 1))) for a in u))\n";
    std::vector<double> const expected = Numbers(code.str());
    ASSERT_EQ(expected.size(), positions.size());
    Randomizer r(MLFORandomMode::Smooth, smoothness);
    bool overshoot = false;
    for (std::size_t i = 0; i < positions.size(); ++i)
    {
      r.At(positions[i]);
      EXPECT_NEAR(r.lfo().ModulatorValue, expected[i], 1e-9) << positions[i];
      overshoot |= expected[i] >= 1.0;
    }
    (void)overshoot;
  }
}

TEST(MLFORandom, APureFunctionOfThePosition)
{
  std::vector<double> first, second;
  for (std::vector<double>* run : {&first, &second})
  {
    Randomizer r(MLFORandomMode::Smooth);
    for (int i = 0; i < 100; ++i)
      run->push_back(r.At(0.05 * i));
  }
  EXPECT_EQ(first, second);
  EXPECT_GT(std::set<double>(first.begin(), first.end()).size(), 50u);
}

TEST(MLFORandom, EachTargetDifferentGivesEveryTargetItsOwnSequence)
{
  Randomizer r(MLFORandomMode::Steps);
  MAudioPlugin::MLFO& lfo = r.lfo();
  lfo.Random.EachTargetDifferent = true;
  // 65 targets: 0, 1 and 64 name parameters, the others none (skipped).
  char const* const names[3] = {"Param 2", "Param 3", "Param 4"};
  std::vector<MParameter*> parameters;
  for (int i = 0; i < 65; ++i)
  {
    auto* target = new MPluginLFOParameter(&r.plugin);
    int const named = i == 0 ? 0 : i == 1 ? 1 : i == 64 ? 2 : -1;
    if (named >= 0)
    {
      target->ParameterName = MStringT<60>(names[named]);
      target->UpdateParameterAssociation();
      parameters.push_back(target->GetTargetParameter());
      ASSERT_NE(parameters.back(), nullptr) << names[named];
    }
    lfo.AddTarget(target);
    // The same straight range for every target (set after AddTarget, which prepares the range settings).
    target->Value.SetEditedAndProcessing(0.0);
    target->MaxValue.SetEditedAndProcessing(1.0);
    target->FullRange = 4;
  }
  int differ = 0;
  for (int beat = 0; beat < 20; ++beat)
  {
    r.At(beat + 0.5);
    EXPECT_DOUBLE_EQ(parameters[2]->GetParameterEdited(), parameters[0]->GetParameterEdited()) << "64 as 0";
    differ += parameters[1]->GetParameterEdited() != parameters[0]->GetParameterEdited();
    EXPECT_NE(lfo.TargetValues[63], lfo.TargetValues[0]);
  }
  EXPECT_GE(differ, 18);

  // "Change on MIDI note": targets 1 and on hash the one random value.
  lfo.Random.Mode = MLFORandomMode::ChangeOnMIDINote;
  r.At(0.0);
  EXPECT_DOUBLE_EQ(lfo.TargetValues[0], 2.0 * lfo.Random.Value - 1.0);
  auto const seed = std::uint64_t(std::int64_t(std::nearbyint(lfo.Random.Value * 2147483647.0)));
  EXPECT_DOUBLE_EQ(lfo.TargetValues[5], 2.0 * MAudioPlugin::MLFO::StepHash(seed + 5 * 256) - 1.0);
}

TEST(MLFORandom, TheLFOAxisAndTheOwnClock)
{
  // With SyncToLFO and Speed 0 the step is floor(2 · phase): two steps per LFO cycle. The first piece reads the
  // set-up phase 1.0 (step 2); from then on the phase runs 0.01 .. 3.0.
  Randomizer r(MLFORandomMode::Steps);
  MAudioPlugin::MLFO& lfo = r.lfo();
  lfo.Random.SyncToLFO = true;
  lfo.Frequency.SetEditedAndProcessing(1.0);
  lfo.Process(nullptr, 480, 2);
  EXPECT_NEAR(0.5 * lfo.ModulatorValue + 0.5, MAudioPlugin::MLFO::StepHash(2), 1e-12);
  std::set<double> values;
  int changes = 0;
  double last = 0.0;
  for (int piece = 1; piece <= 300; ++piece)
  {
    lfo.Process(nullptr, 480, 2);
    values.insert(lfo.ModulatorValue);
    changes += piece > 1 && lfo.ModulatorValue != last;
    last = lfo.ModulatorValue;
  }
  EXPECT_EQ(values.size(), 2u) << "steps 0 and 1 of every cycle";
  EXPECT_EQ(changes, 6) << "at the phases 0.5, 1, 1.5, 2, 2.5 and 3";

  // No host position: the own clock runs at two beats per second and the steps follow it.
  Randomizer own(MLFORandomMode::Steps);
  own.plugin.transport.position = -1.0;
  own.lfo().Process(nullptr, 48000, 2);
  EXPECT_DOUBLE_EQ(own.lfo().Random.Position, 2.0);
  EXPECT_NEAR(0.5 * own.lfo().ModulatorValue + 0.5, MAudioPlugin::MLFO::StepHash(0), 1e-12) << "step of position 0";
  own.lfo().Process(nullptr, 24000, 2);
  EXPECT_NEAR(0.5 * own.lfo().ModulatorValue + 0.5, MAudioPlugin::MLFO::StepHash(2), 1e-12);
  // A stopped transport counts as no position.
  own.plugin.transport.position = 100.0;
  own.plugin.transport.flags = 0;
  own.lfo().Process(nullptr, 480, 2);
  EXPECT_NEAR(0.5 * own.lfo().ModulatorValue + 0.5, MAudioPlugin::MLFO::StepHash(3), 1e-12);
  // Set-up restarts the clock.
  own.lfo().Initialize();
  EXPECT_DOUBLE_EQ(own.lfo().Random.Position, 0.0);
}

TEST(MLFORandom, PositionsOutsideTheStepRange)
{
  struct Case
  {
    double x;
    std::uint64_t step;
  } const cases[] = {{-1.0, 0},  {-0.0, 0},        {NAN, 0}, {-INFINITY, 0}, {INFINITY, ~0ull},
                     {1e30, ~0ull}, {12345.99, 12345}, {0.5, 0}};
  for (Case const& c : cases)
  {
    EXPECT_EQ(MAudioPlugin::MLFO::ToStep(c.x), c.step) << c.x;
  }
}

TEST(MLFORandom, ChangeOnMIDINoteChangesOnlyOnNoteOn)
{
  Randomizer r(MLFORandomMode::ChangeOnMIDINote);
  MAudioPlugin::MLFO& lfo = r.lfo();
  lfo.Enabled.SetState(1);
  double const before = lfo.Random.Value;
  MMIDINoteParams off;
  off.kind = 0;
  off.note = 60;
  lfo.ProcessNote(off);
  EXPECT_DOUBLE_EQ(lfo.Random.Value, before);
  MMIDINoteParams on;
  on.kind = 1;
  on.note = 60;
  on.velocity = 0.8;
  lfo.ProcessNote(on);
  EXPECT_NE(lfo.Random.Value, before);
  r.At(0.0);
  EXPECT_NEAR(lfo.ModulatorValue, 2.0 * lfo.Random.Value - 1.0, 1e-12);
}

TEST(MLFORandom, TrueRandomDrawsMatchJrand48)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  Plugin plugin;
  MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
  lfo.Mode = MLFOMode::Random;
  lfo.Random.Mode = MLFORandomMode::Steps;
  lfo.Random.TrueRandom = true;
  lfo.Random.LastStep = -1;
  std::uint64_t const seed = 0x1234ABCD5678ull;
  std::uint64_t const stepSeed = 0x0BADC0FFEE11ull;
  std::vector<double> values;
  {
    // Set-up draws twice from the global generator (other parts of the set-up draw too, so the draw is found in
    // glibc's sequence): the four seeds take the first, the random value the next.
    MRand::ScopedState scoped(MRand::Global, seed);
    lfo.Initialize();
  }
  std::uint64_t const* state = lfo.Random.GeneratorState;
  EXPECT_TRUE(state[0] == state[1] && state[1] == state[2] && state[2] == state[3]);
  std::uint64_t const first = state[0];
  {
    MRand::ScopedState scoped(MRand::Global, stepSeed);
    plugin.transport.flags = 1;
    for (int step = 0; step < 8; ++step)
      // Two pieces per step: the second one repeats the step and draws nothing.
      for (double offset : {0.25, 0.75})
      {
        plugin.transport.position = step + offset;
        lfo.Process(nullptr, 64, 2);
        values.push_back(0.5 * lfo.ModulatorValue + 0.5);
      }
  }
  // glibc's jrand48 on the same 48-bit states; "Steps" reads H(s0), the oldest of the last four draws.
  std::ostringstream code;
  code << PythonHash << "import ctypes\n"
       << "libc = ctypes.CDLL('libc.so.6')\n"
       << "libc.jrand48.restype = ctypes.c_long\n"
       << "def generator(state):\n"
       << "    x = (ctypes.c_ushort * 3)(state & 0xFFFF, (state >> 16) & 0xFFFF, (state >> 32) & 0xFFFF)\n"
       << "    def draw():\n"
       << "        d = libc.jrand48(x) & 0xFFFFFFFF\n"
       << "        return 0 if d == 0xFFFFFFFF else d\n"
       << "    return draw\n"
       << "draw = generator(" << seed << ")\n"
       << "seq = [draw() for _ in range(64)]\n"
       << "j = seq.index(" << first << ")\n"
       << "print(repr(seq[j + 1] / 4294967295))\n"
       << "draw = generator(" << stepSeed << ")\n"
       << "s = [" << first << "] * 4\n"
       << "for step in range(8):\n"
       << "    s = s[1:] + [draw()]\n"
       << "    print(repr(H(s[0])))\n"
       << "    print(repr(H(s[0])))\n";
  std::vector<double> const expected = Numbers(code.str());
  ASSERT_EQ(expected.size(), 17u);
  EXPECT_NEAR(lfo.Random.Value, expected[0], 1e-15);
  for (std::size_t i = 0; i < values.size(); ++i)
  {
    EXPECT_NEAR(values[i], expected[i + 1], 1e-12) << "piece " << i;
  }
}
