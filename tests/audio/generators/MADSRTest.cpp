#include "audio/generators/MADSR.h"

#include "audio/generators/MOscillator.h"
#include "kernel/events/MRealtimeThread.h"
#include "kernel/threads/MLock.h"
#include "kernel/system/MRandom.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <iostream>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
  struct Point
  {
    double x, y;
  };

  std::vector<Point> Points(MEnvelope const& e)
  {
    std::vector<Point> out;
    for (int i = 0; i < e.GetCount(); ++i)
      out.push_back({e.GetPoint(i).x, e.GetPoint(i).y});
    return out;
  }

  void ExpectPoints(MEnvelope const& e, std::vector<Point> const& expected)
  {
    auto const got = Points(e);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
    {
      EXPECT_NEAR(got[i].x, expected[i].x, 1e-9) << "point " << i;
      EXPECT_NEAR(got[i].y, expected[i].y, 1e-12) << "point " << i;
    }
  }

  struct Fixture
  {
    MADSR adsr;
    explicit Fixture(double rate = 48000.0)
    {
      adsr.SetSampleRate(rate);
      adsr.Initialize();
    }
    void Rebuild()
    {
      adsr.ProcessingParameters = adsr.EditedParameters;
      adsr.Initialize();
    }
  };

  class Recorder : public MEventTarget
  {
  public:
    int Calls = 0;
    void OnNotify(MOnNotifyParams&) { ++Calls; }
  };
}

TEST(MADSR, DefaultStagesAndPoints)
{
  Fixture f;
  auto const& s = f.adsr.SharedState;
  EXPECT_DOUBLE_EQ(s.DelayEnd, 0.0);
  EXPECT_DOUBLE_EQ(s.AttackEnd, 480.0);
  EXPECT_DOUBLE_EQ(s.HoldEnd, 480.0);
  EXPECT_DOUBLE_EQ(s.DecayEnd, 960.0);
  EXPECT_DOUBLE_EQ(s.ReleaseStart, 3360.0);
  EXPECT_DOUBLE_EQ(s.ReleaseEnd, 5760.0);
  ExpectPoints(f.adsr.SharedEnvelope, {{0, 0}, {480, 1}, {960, 0.5}, {3360 - 1e-10, 0.5}, {5760, 0}});
  EXPECT_DOUBLE_EQ(f.adsr.SharedEnvelope.MaxX, 5760.0);
  EXPECT_NEAR(s.Computer.GetItemCount() > 0 ? const_cast<MEnvelopeComputer&>(s.Computer).Get(720) : -1, 0.75, 1e-9);
}

TEST(MADSR, SustainHoldAndDelayVariants)
{
  struct Case
  {
    char const* name;
    double delay, attack, hold, sustain, holdLevel;
    std::vector<Point> points;
  };
  std::vector<Case> const cases = {
      {"full sustain has no decay point", 0, 0.01, 0, 1, 1, {{0, 0}, {480, 1}, {3360 - 1e-10, 1}, {5760, 0}}},
      {"silent sustain adds a level to scale", 0, 0.01, 0, 0, 1,
       {{0, 0}, {480, 1}, {960, 0}, {3360 - 1e-10, 0}, {3360, 0.5}, {5760, 0}}},
      {"hold of 1e-10 is none", 0, 0.01, 1e-10, 0.5, 1,
       {{0, 0}, {480, 1}, {960, 0.5}, {3360 - 1e-10, 0.5}, {5760, 0}}},
      {"tiny hold lasts a thousandth of the attack", 0, 1, 1e-6, 0.5, 0.8,
       {{0, 0}, {48000, 1}, {48048, 0.8}, {48528, 0.5}, {50928 - 1e-10, 0.5}, {53328, 0}}},
      {"delay adds a silent point", 0.01, 0.01, 0, 0.5, 1,
       {{0, 0}, {480, 0}, {960, 1}, {1440, 0.5}, {3840 - 1e-10, 0.5}, {6240, 0}}},
  };
  for (auto const& c : cases)
  {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.adsr.EditedParameters.Delay = c.delay;
    f.adsr.EditedParameters.Attack = c.attack;
    f.adsr.EditedParameters.Hold = c.hold;
    f.adsr.EditedParameters.Sustain = c.sustain;
    f.adsr.EditedParameters.HoldLevel = c.holdLevel;
    f.Rebuild();
    ExpectPoints(f.adsr.SharedEnvelope, c.points);
  }
}

TEST(MADSR, SyncTimeHandTable)
{
  struct Case
  {
    int mode;
    double in, out;
  };
  std::vector<Case> const cases = {
      {MADSRTempoSync::Eighth, 0.3, 0.5},           {MADSRTempoSync::Straight, 0.3, 0.5},
      {MADSRTempoSync::Straight, 0.7, 1.0},         {MADSRTempoSync::Straight, 0.1, 0.125},
      {MADSRTempoSync::Straight, 0.0, 0.0},         {MADSRTempoSync::StraightTriplets8, 0.3, 1.0 / 3},
      {MADSRTempoSync::StraightTriplets8, 0.1, 1.0 / 6}, {MADSRTempoSync::StraightTriplets8, 0.4, 0.5},
      {MADSRTempoSync::Off, 0.3, 0.3},
  };
  MADSR adsr;
  for (auto const& c : cases)
  {
    adsr.ADSRTempoSync = c.mode;
    EXPECT_NEAR(adsr.SyncTime(c.in), c.out, 1e-12) << MADSRTempoSync::Names[c.mode] << " " << c.in;
  }
  // The sustain gap snaps too.
  Fixture f;
  f.adsr.ADSRTempoSync = MADSRTempoSync::Eighth;
  f.adsr.EditedParameters.Attack = 0.3;
  f.Rebuild();
  EXPECT_DOUBLE_EQ(f.adsr.SharedState.AttackEnd, 24000.0);
  EXPECT_DOUBLE_EQ(f.adsr.SharedState.ReleaseStart - f.adsr.SharedState.DecayEnd, 12000.0);
}

TEST(MADSR, SyncTimeEndsForHostileTimesAndTempos)
{
  double const inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  MADSR adsr;
  for (int mode = 0; mode < MADSRTempoSync::Count; ++mode)
    for (double tempo : {0.0, -120.0, inf, -inf, nan, 1e-300, 1e300})
      for (double t : {-1.0, 0.0, 0.3, nan, inf, 1e300, 1e-300})
      {
        adsr.ADSRTempoSync = mode;
        adsr.Tempo = tempo;
        double const r = adsr.SyncTime(t);
        if (mode != 0 && std::isfinite(t))
        {
          EXPECT_FALSE(std::isnan(r)) << mode << " " << tempo << " " << t;
        }
      }
  // A host reporting tempo 0 builds and snaps nothing.
  Fixture f;
  f.adsr.ADSRTempoSync = MADSRTempoSync::Straight;
  f.adsr.SetTempo(f.adsr.SharedState, 0.0);
  EXPECT_DOUBLE_EQ(f.adsr.SharedState.AttackEnd, 480.0);
}

TEST(MADSR, SyncTimeMatchesPythonOracle)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  std::vector<double> const tempos = {0.0, -60.0, 37.5, 90.0, 120.0, 133.3, 240.0, 999.0};
  std::vector<double> const times = {0.0, -0.5, 1e-9, 0.01, 0.05, 0.1, 0.125, 0.25, 0.3, 1.0 / 3, 0.4, 0.5, 0.7,
                                     1.0, 1.7, 4.0, 10.0, 100.0};
  std::ostringstream in;
  in.precision(17);
  MADSR adsr;
  std::vector<double> ours;
  for (int mode = 0; mode < MADSRTempoSync::Count; ++mode)
    for (double tempo : tempos)
      for (double t : times)
      {
        in << mode << ' ' << tempo << ' ' << t << '\n';
        adsr.ADSRTempoSync = mode;
        adsr.Tempo = tempo;
        ours.push_back(adsr.SyncTime(t));
      }
  // Independent reading of the snapping rules; non-positive tempos and times snap as described.
  auto oracle = MPythonOracle::Inline(R"PY(
import sys, math
def straight(x, t):
    n = 0
    while x > t and n < 2200: x /= 2; n += 1
    n = 0
    while x < t - 1e-10 and n < 2200: x *= 2; n += 1
    return x
for line in sys.stdin:
    m, bpm, t = line.split(); m = int(m); bpm = float(bpm); t = float(t)
    if m == 0: print(repr(t)); continue
    t = max(t, 0.0)
    if not (bpm > 0 and math.isfinite(bpm)): print(repr(t)); continue
    b = 60.0 / bpm
    if m in (5, 6, 7):
        u = {5: b / 4, 6: b / 2, 7: b}[m]; print(repr(math.ceil(t / u) * u)); continue
    if m == 1: print(repr(straight(b, t))); continue
    u = {2: 4 * b / 3, 3: 2 * b / 3, 4: b / 3}[m]
    if t > u + 1e-10: print(repr(straight(b, t)))
    elif t - 1e-10 > u / 2: print(repr(u))
    else: print(repr(straight(u / 2, t)))
)PY");
  oracle.Input(in.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream out(oracle.Output());
  for (std::size_t i = 0; i < ours.size(); ++i)
  {
    double expected;
    ASSERT_TRUE(out >> expected) << i;
    EXPECT_NEAR(ours[i], expected, 1e-12 * std::max(1.0, std::fabs(expected))) << "case " << i;
  }
}

TEST(MADSR, ZeroTimesSnapAsTheHalvingWalkDoesAtEveryTempo)
{
  // The halving walk of the snapping rule, step by step: a time of 0 (or below) must give what it gives, including
  // a triplet unit that overflows to infinity (the walk then never leaves it).
  auto walk = [](double x, double t) {
    for (int i = 0; i < MADSR::MaxSyncSteps && x > t; ++i)
      x *= 0.5;
    for (int i = 0; i < MADSR::MaxSyncSteps && x < t - 1e-10; ++i)
      x *= 2.0;
    return x;
  };
  double const biggest = std::numeric_limits<double>::max();
  MADSR adsr;
  for (double tempo : {120.0, 1e-300, 3.4e-307, 60.0 / biggest, 1e300, 1.7e308})
    for (double t : {0.0, -0.0, -1.0})
      for (int mode : {MADSRTempoSync::Straight, MADSRTempoSync::StraightTriplets4, MADSRTempoSync::StraightTriplets8,
                       MADSRTempoSync::StraightTriplets16})
      {
        adsr.ADSRTempoSync = mode;
        adsr.Tempo = tempo;
        double const beat = 60.0 / tempo;
        double const unit = beat * (mode == MADSRTempoSync::StraightTriplets4   ? 4.0 / 3.0
                                    : mode == MADSRTempoSync::StraightTriplets8 ? 2.0 / 3.0
                                                                                : 1.0 / 3.0);
        // A tempo without a finite beat snaps nothing: the time as clamped, 0.
        double const expected = !std::isfinite(beat)               ? 0.0
                                : mode == MADSRTempoSync::Straight ? walk(beat, 0.0)
                                                                   : walk(unit / 2, 0.0);
        double const r = adsr.SyncTime(t);
        EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0)
            << MADSRTempoSync::Names[mode] << " tempo " << tempo << " t " << t << ": " << r << " vs " << expected;
      }
}

TEST(MADSR, CustomShapeJoinsTheDrawnParts)
{
  Fixture f;
  f.adsr.CustomShape = true;
  f.adsr.EditedParameters.Attack = 1.0;
  f.adsr.EditedParameters.Release = 0.5;
  f.Rebuild();
  ExpectPoints(f.adsr.SharedEnvelope, {{0, 0}, {24000, 1}, {48000, 0.5}, {50400, 0.5}, {74400, 0}});
  EXPECT_DOUBLE_EQ(f.adsr.SharedState.ReleaseEnd, 74400.0);
}

namespace
{
  /// The drawn shapes joined with the envelope's own operations, step by step as the build is described: the attack
  /// copied and stretched, the release copied, stretched, moved, matched to the attack's end and normalised.
  void JoinDrawnParts(MADSR& adsr, MEnvelope& out)
  {
    auto const& s = adsr.SharedState;
    double const P = adsr.SyncTime(adsr.ProcessingParameters.Release) * adsr.SampleRate;
    out = adsr.EnvelopeAttack();
    out.MultiplyX(s.AttackEnd, 1);
    out.SetRange(0.0, s.ReleaseEnd, out.MinY, out.MaxY);
    MEnvelope release = adsr.EnvelopeRelease();
    release.MultiplyX(P, 1);
    release.Move(MVector2DT<double>(s.ReleaseStart, 0.0), 0);
    int const na = out.GetCount();
    if (release.GetCount() > 0 && na > 0 && release.GetPoint(0).y >= 1e-5 && out.GetPoint(na - 1).y >= 1e-5)
      release.MultiplyY(out.GetPoint(na - 1).y / release.GetPoint(0).y, 1);
    release.NormalizeY(1);
    for (int i = 0; i < release.GetCount(); ++i)
      out.Points.Add(new MEnvelopeItem(release.GetPoint(i)));
    out.RepairFull();
  }

  void ExpectSameBytes(MEnvelopeItem const& a, MEnvelopeItem const& b, char const* what, int i)
  {
    bool const same = std::memcmp(&a.x, &b.x, 8) == 0 && std::memcmp(&a.y, &b.y, 8) == 0 && a.flags == b.flags &&
                      std::memcmp(&a.cx, &b.cx, 8) == 0 && std::memcmp(&a.c, &b.c, 8) == 0 &&
                      std::memcmp(&a.SmoothX1, &b.SmoothX1, 8) == 0 &&
                      std::memcmp(&a.SmoothX2, &b.SmoothX2, 8) == 0 && a.Type == b.Type &&
                      a.SmoothingType == b.SmoothingType;
    EXPECT_TRUE(same) << what << " " << i << ": (" << a.x << ", " << a.y << ") vs (" << b.x << ", " << b.y << ")";
  }
} // namespace

TEST(MADSR, DrawnShapeBuildGivesTheJoinedPartsBitForBit)
{
  // Shapes whose stretch, level match and normalisation round differently: odd times, a release that starts
  // silent (no match), a negative zero the move turns positive, more points than the shadow holds, smoothing.
  struct Case
  {
    char const* name;
    double attack, release, rate;
    std::vector<Point> attackPoints, releasePoints;
    double releaseMinY, releaseMaxY;
  };
  std::vector<Point> many;
  for (int i = 0; i < 40; ++i)
    many.push_back({i / 39.0, 0.5 + 0.4 * std::sin(i * 0.7)});
  Case const cases[] = {
      {"default", 0.37, 0.91, 44100.0, {}, {}, 0.0, 1.0},
      {"silent release start", 0.013, 2.7, 48000.0, {{0, 0}, {0.3, 0.9}, {1, 0.33}}, {{0, 0}, {0.2, 0.7}, {1, 0}},
       0.0, 1.0},
      {"negative zero", 1.3, 0.07, 96000.0, {{0, -0.0}, {1, 0.61}}, {{0, 0.77}, {0.5, -0.0}, {1, 0.1}}, -0.5, 1.5},
      {"more than the shadow", 0.21, 0.33, 48000.0, many, many, 0.1, 0.9},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    Fixture f(c.rate);
    f.adsr.CustomShape = true;
    f.adsr.EditedParameters.Attack = c.attack;
    f.adsr.EditedParameters.Release = c.release;
    auto draw = [](MEnvelope& e, std::vector<Point> const& points) {
      if (points.empty())
        return;
      e.Points.Clear();
      for (std::size_t i = 0; i < points.size(); ++i)
      {
        auto* p = new MEnvelopeItem(points[i].x, points[i].y, 0.1 * static_cast<double>(i % 3));
        p->SmoothX1 = 0.05 * static_cast<double>(i % 4);
        p->Type = static_cast<int>(i % MEnvelopeItemType::Count);
        e.Points.Add(p);
      }
      e.RefreshShadow();
      e.Bump();
    };
    draw(f.adsr.EnvelopeAttack(), c.attackPoints);
    draw(f.adsr.EnvelopeRelease(), c.releasePoints);
    if (!c.releasePoints.empty())
      f.adsr.EnvelopeRelease().SetRange(0.0, 1.0, c.releaseMinY, c.releaseMaxY);
    for (int build = 0; build < 2; ++build) // a first build and a rebuild over the envelope's own points
    {
      f.Rebuild();
      MEnvelope expected;
      JoinDrawnParts(f.adsr, expected);
      MEnvelope const& got = f.adsr.SharedEnvelope;
      ASSERT_EQ(got.GetCount(), expected.GetCount());
      for (int i = 0; i < got.GetCount(); ++i)
        ExpectSameBytes(got.GetPoint(i), expected.GetPoint(i), "point", i);
      for (int i = 0; i < 32; ++i)
        ExpectSameBytes(got.Shadow[i], expected.Shadow[i], "shadow", i);
      double const gotRange[5] = {got.MinX, got.MaxX, got.MinY, got.MaxY, got.NeutralY};
      double const expectedRange[5] = {expected.MinX, expected.MaxX, expected.MinY, expected.MaxY, expected.NeutralY};
      EXPECT_EQ(std::memcmp(gotRange, expectedRange, sizeof gotRange), 0);
      EXPECT_EQ(got.EnvelopeFlags, expected.EnvelopeFlags);
    }
  }
}

TEST(MADSR, TremoloRates)
{
  Fixture f;
  f.adsr.EditedParameters.Tremolo = 0.5;
  f.Rebuild();
  EXPECT_NEAR(f.adsr.SharedState.PhaseIncrement * 48000.0, 6.0, 1e-9);
  f.adsr.TempoSync = 15; // "1/4"
  f.adsr.SetTempo(f.adsr.SharedState, 120.0);
  EXPECT_NEAR(f.adsr.SharedState.PhaseIncrement * 48000.0, 2.0, 1e-12);
  f.adsr.TempoSync = 16; // "1/4 T"
  f.adsr.SetTempo(f.adsr.SharedState, 120.0);
  EXPECT_NEAR(f.adsr.SharedState.PhaseIncrement * 48000.0, 3.0, 1e-12);
  EXPECT_STREQ(MTempoSync::Names[16], "1/4 T");

  f.adsr.TremoloRandomPhase = true;
  f.adsr.SetTempo(f.adsr.SharedState, 120.0);
  EXPECT_NEAR(f.adsr.SharedState.FadeInIncrement, 1.0 / 960.0, 1e-15);

  f.adsr.EditedParameters.Tremolo = 1e-5;
  f.Rebuild();
  auto const& s = f.adsr.SharedState;
  EXPECT_FALSE(s.TremoloOn);
  EXPECT_EQ(s.PhaseIncrement, 0.0);
  EXPECT_EQ(s.TremoloDepth, 0.0);
  EXPECT_EQ(s.FadeInIncrement, 1.0);
  EXPECT_EQ(s.FadeOutIncrement, 1.0);
}

TEST(MADSR, UnchangedTempoNeitherRebuildsNorQueues)
{
  Fixture f;
  Recorder recorder;
  f.adsr.Events[MADSR::TempoChangedEvent].Add(&recorder, &Recorder::OnNotify);
  f.adsr.ADSRTempoSync = MADSRTempoSync::Straight;
  f.Rebuild();
  MEventProcessor::Global.ExecuteEvents();
  recorder.Calls = 0;
  std::int32_t const count = f.adsr.SharedEnvelope.ChangeCount;
  f.adsr.SetTempo(f.adsr.SharedState, 120.0 + 1e-11);
  MEventProcessor::Global.ExecuteEvents();
  EXPECT_EQ(recorder.Calls, 0);
  EXPECT_EQ(f.adsr.SharedEnvelope.ChangeCount.load(), count);

  // A host ramping its tempo on the audio thread leaves one pending call.
  std::thread audio([&] {
    MRealtimeThread::Scope scope;
    for (int i = 0; i < 3000; ++i)
      f.adsr.SetTempo(f.adsr.SharedState, 100.0 + i * 0.01);
  });
  audio.join();
  MEventProcessor::Global.ExecuteEvents();
  EXPECT_EQ(recorder.Calls, 1);
  EXPECT_EQ(MEventProcessor::Global.GetRealtimeOverflowCount(), 0);
}

TEST(MADSR, VoiceStartsAfterItsOffsetAndHoldsTheSustain)
{
  Fixture f;
  MADSR::State v;
  v.Reserve();
  f.adsr.Start(v, 100.0);
  EXPECT_EQ(f.adsr.GetT(v, 256), 0.0);
  EXPECT_DOUBLE_EQ(v.Position, 156.0);
  EXPECT_NEAR(f.adsr.GetT(v, 256), 156.0 / 480.0, 1e-12);
  EXPECT_DOUBLE_EQ(v.Position, 412.0);
  for (int i = 0; i < 30; ++i)
    f.adsr.GetT(v, 256);
  // A block crossing the decay end may stop anywhere up to the release start; then it stays.
  EXPECT_GE(v.Position, 960.0);
  EXPECT_LE(v.Position, 3360.0);
  double const held = v.Position;
  EXPECT_NEAR(f.adsr.GetT(v, 256), 0.5, 1e-12);
  EXPECT_EQ(v.Position, held);
}

TEST(MADSR, StopWithAndWithoutImmediateRelease)
{
  for (bool immediate : {true, false})
  {
    SCOPED_TRACE(immediate);
    Fixture f;
    f.adsr.ImmediateRelease = immediate;
    MADSR::State v;
    f.adsr.Start(v, 0.0);
    f.adsr.GetT(v, 240); // mid attack, level 0.5 next
    f.adsr.Stop(v, 10.0, 1);
    double const level = f.adsr.GetT(v, 64);
    EXPECT_NEAR(level, 0.5, 1e-12);
    if (immediate)
    {
      EXPECT_TRUE(v.Releasing);
      EXPECT_NEAR(v.ReleaseScale, 1.0, 1e-12); // 0.5 / sustain 0.5
      EXPECT_DOUBLE_EQ(v.Position, 3360.0);
    }
    else
    {
      EXPECT_FALSE(v.Releasing);
      double last = 0.0;
      while (!v.Releasing)
        last = f.adsr.GetT(v, 64);
      // The countdown covered the decay: the release starts from the level of the block that ended it.
      EXPECT_DOUBLE_EQ(v.Position, 3360.0);
      EXPECT_NEAR(v.ReleaseScale, last / 0.5, 1e-12);
      EXPECT_NEAR(last, 0.5, 0.07);
    }
    // A second stop is ignored.
    double const countdown = v.ReleaseCountdown;
    f.adsr.Stop(v, 0.0, 1);
    EXPECT_EQ(v.ReleaseCountdown, countdown);
    // Past the end: level 0, then a stop marks nothing new.
    for (int i = 0; i < 100; ++i)
      f.adsr.GetT(v, 256);
    EXPECT_EQ(f.adsr.GetT(v, 0), 0.0);
  }
  Fixture f;
  MADSR::State never;
  f.adsr.Stop(never, 0.0, 1);
  EXPECT_TRUE(never.Finished);
}

TEST(MADSR, SilentSustainReleaseScalesFromCurrentLevel)
{
  Fixture f;
  f.adsr.EditedParameters.Sustain = 0.0;
  f.Rebuild();
  MADSR::State v;
  f.adsr.Start(v, 0.0);
  f.adsr.GetT(v, 768); // decay from 1 at 480 to 0 at 960: 0.4 at 768
  f.adsr.Stop(v, 0.0, 1);
  double const level = f.adsr.GetT(v, 1);
  EXPECT_NEAR(level, 0.4, 1e-12);
  EXPECT_NEAR(v.ReleaseScale, 0.8, 1e-12);
  EXPECT_NEAR(f.adsr.GetT(v, 0), 0.4, 1e-12);

  // A sustain of exactly 1e-5 gets no extra release point: the release level is too low to scale by.
  Fixture g;
  g.adsr.EditedParameters.Sustain = 1e-5;
  g.adsr.EditedParameters.Release = 0.0;
  g.Rebuild();
  MADSR::State w;
  g.adsr.Start(w, 0.0);
  g.adsr.GetT(w, 2000);
  g.adsr.Stop(w, 0.0, 1);
  g.adsr.GetT(w, 1);
  EXPECT_TRUE(w.Releasing);
  EXPECT_EQ(w.ReleaseScale, 1.0);
}

TEST(MADSR, RetriggerResumesFromTheCurrentLevel)
{
  // Straight attack: level 0.25 in the decay resumes at 0.25 of the attack.
  {
    Fixture f;
    f.adsr.EditedParameters.Sustain = 0.0;
    f.Rebuild();
    MADSR::State v;
    f.adsr.Start(v, 0.0);
    f.adsr.GetT(v, 840); // decay: 1 − (840 − 480)/480 = 0.25
    EXPECT_NEAR(f.adsr.GetT(v, 0), 0.25, 1e-12);
    f.adsr.Start(v, 30.0);
    EXPECT_NEAR(v.Position, 120.0, 1e-9);
    EXPECT_NEAR(f.adsr.GetT(v, 0), 0.25, 1e-12);
  }
  // Curved attack: 20 bisection steps land within 480 / 2^20 of the level's position.
  {
    Fixture f;
    f.adsr.EditedParameters.AttackShape = 0.5;
    f.Rebuild();
    MADSR::State v;
    f.adsr.Start(v, 0.0);
    f.adsr.GetT(v, 2000);
    f.adsr.Stop(v, 0.0, 1);
    f.adsr.GetT(v, 600);
    double const w = f.adsr.GetT(v, 0);
    f.adsr.Start(v, 0.0);
    EXPECT_GT(v.Position, 0.0);
    EXPECT_LT(v.Position, 480.0);
    EXPECT_NEAR(f.adsr.GetT(v, 0), w, 1e-3);
  }
  // A delay stage always restarts from −offset; an attack in progress keeps its position.
  {
    Fixture f;
    f.adsr.EditedParameters.Delay = 0.01;
    f.Rebuild();
    MADSR::State v;
    f.adsr.Start(v, 0.0);
    f.adsr.GetT(v, 2000);
    f.adsr.Start(v, 17.0);
    EXPECT_EQ(v.Position, -17.0);
  }
  {
    Fixture f;
    MADSR::State v;
    f.adsr.Start(v, 0.0);
    f.adsr.GetT(v, 100);
    f.adsr.Start(v, 50.0);
    EXPECT_EQ(v.Position, 100.0);
  }
}

TEST(MADSR, TremoloFadesInAndOutInTheRelease)
{
  Fixture f;
  f.adsr.EditedParameters.Tremolo = 0.5;
  f.adsr.EditedParameters.TremoloFadeIn = 0.01; // 480 samples
  f.adsr.TremoloInReleaseStage = true;
  f.Rebuild();
  MADSR::State v;
  f.adsr.Start(v, 0.0);
  EXPECT_TRUE(v.FadingIn);
  f.adsr.GetT(v, 200);
  f.adsr.Stop(v, 0.0, 1);
  f.adsr.GetT(v, 1);
  ASSERT_TRUE(v.Releasing);
  double previous = v.TremoloAmount;
  bool reachedOne = false;
  for (int i = 0; i < 40; ++i)
  {
    double const level = f.adsr.GetT(v, 32);
    EXPECT_GE(level, 0.0);
    if (!reachedOne)
    {
      EXPECT_GE(v.TremoloAmount, previous);
      reachedOne = v.TremoloAmount == 1.0;
      if (reachedOne)
      {
        EXPECT_FALSE(v.FadingIn);
      }
    }
    else
      EXPECT_LE(v.TremoloAmount, previous);
    previous = v.TremoloAmount;
  }
  EXPECT_TRUE(reachedOne);
  EXPECT_LT(v.TremoloAmount, 1.0);
}

// A held note's fade-in: the amount steps by each block's share, in small steps close to 1 too, until it meets 1
// (mid-block), then stays exactly 1 whatever the blocks.
TEST(MADSR, HeldNoteFadesInToExactlyOne)
{
  Fixture f;
  f.adsr.EditedParameters.Tremolo = 0.5;
  f.adsr.EditedParameters.TremoloFadeIn = 0.05; // 2400 samples
  f.Rebuild();
  MADSR::State v;
  f.adsr.Start(v, 0.0);
  while (!(v.Position >= v.DecayEnd))
    f.adsr.GetT(v, 64);
  double amount = v.TremoloAmount;
  ASSERT_LT(amount, 1.0);
  double const blocks[] = {100.0, 0.0, 33.0, 1.0, 64.0, 0.5};
  for (int round = 0; round < 16; ++round)
    for (double dt : blocks)
    {
      f.adsr.GetT(v, dt);
      amount = std::min(1.0, amount + v.FadeInIncrement * dt);
      ASSERT_EQ(v.TremoloAmount, amount) << "round " << round << ", block " << dt;
    }
  EXPECT_EQ(v.TremoloAmount, 1.0);
  f.adsr.GetT(v, 4096.0);
  EXPECT_EQ(v.TremoloAmount, 1.0);
}

TEST(MADSR, RandomPhaseFollowsTheDrand48Sequence)
{
  Fixture f;
  f.adsr.EditedParameters.Tremolo = 0.5;
  f.adsr.TremoloRandomPhase = true;
  f.Rebuild();
  MADSR::State v;
  std::uint64_t const seed = 0x1234ABCD5678ull;
  {
    MRandT<MRandBase, unsigned int>::ScopedState scoped(MRandT<MRandBase, unsigned int>::Global, seed);
    f.adsr.Start(v, 0.0);
  }
  double const globalPhase = v.TremoloPhase;
  MVoiceInfo voice;
  voice.Random = seed;
  MADSR::State w;
  f.adsr.Start(w, 0.0, &voice);
  EXPECT_EQ(w.TremoloPhase, globalPhase);
  f.adsr.Start(w, 0.0, &voice);
  double const second = w.TremoloPhase;
  EXPECT_NE(second, globalPhase);

  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  auto oracle = MPythonOracle::Inline(R"PY(
import ctypes
libc = ctypes.CDLL("libc.so.6")
s = 0x1234ABCD5678
xs = (ctypes.c_ushort * 3)(s & 0xFFFF, (s >> 16) & 0xFFFF, (s >> 32) & 0xFFFF)
libc.jrand48.restype = ctypes.c_long
for _ in range(2):
    n = libc.jrand48(xs) & 0xFFFFFFFF
    if n == 4294967295: n = 0
    print(repr(n / 4294967295.0))
)PY");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream out(oracle.Output());
  double a, b;
  ASSERT_TRUE(out >> a >> b);
  EXPECT_EQ(globalPhase, a);
  EXPECT_EQ(second, b);
}

// Drawn parts not made yet build the curve of the default drawn shapes, sample for sample, without making them;
// the rebuild allocates nothing.
TEST(MADSR, UnmadeDrawnPartsBuildTheDefaultDrawnCurve)
{
  Fixture unmade, made;
  static_cast<void>(made.adsr.EnvelopeAttack());
  for (Fixture* f : {&unmade, &made})
  {
    f->adsr.CustomShape = true;
    f->adsr.EditedParameters.Attack = 0.3;
    f->adsr.EditedParameters.Release = 0.2;
    f->Rebuild();
  }
  EXPECT_FALSE(unmade.adsr.HasDrawnShapes()) << "a build makes nothing";
  ASSERT_EQ(unmade.adsr.SharedEnvelope.GetCount(), made.adsr.SharedEnvelope.GetCount());
  MADSR::State a, b;
  a.Reserve();
  b.Reserve();
  unmade.adsr.Start(a, 0.0);
  made.adsr.Start(b, 0.0);
  for (int i = 0; i < 600; ++i)
  {
    if (i == 400)
    {
      unmade.adsr.Stop(a, 0.0, 1);
      made.adsr.Stop(b, 0.0, 1);
    }
    ASSERT_EQ(std::bit_cast<std::uint64_t>(unmade.adsr.GetT(a, 64)), std::bit_cast<std::uint64_t>(made.adsr.GetT(b, 64)))
      << "block " << i;
  }
  if (MAllocationCounter::IsAvailable())
  {
    MAllocationCounter counter;
    unmade.adsr.Initialize();
    EXPECT_EQ(counter.GetCount(), 0);
  }
  EXPECT_FALSE(unmade.adsr.HasDrawnShapes());
}

TEST(MADSR, AudioThreadOperationsAllocateNothingAfterSetUp)
{
  if (!MAllocationCounter::IsAvailable())
    GTEST_SKIP() << "no allocation counter";
  Fixture f;
  f.adsr.EditedParameters.Tremolo = 0.3;
  f.Rebuild();
  MADSR::State v;
  v.Reserve();
  f.adsr.Start(v, 0.0);
  MAllocationCounter counter;
  for (int i = 0; i < 64; ++i)
  {
    f.adsr.SetTempo(f.adsr.SharedState, 120.0);
    f.adsr.GetT(v, 128);
  }
  f.adsr.Start(v, 5.0);
  f.adsr.Stop(v, 0.0, 1);
  f.adsr.GetT(v, 128);
  f.adsr.Initialize(); // an unchanged shape rebuilt
  EXPECT_EQ(counter.GetCount(), 0);
}

TEST(MADSR, DrawnShapeRebuildAllocatesNothingAfterSetUp)
{
  if (!MAllocationCounter::IsAvailable())
    GTEST_SKIP() << "no allocation counter";
  Fixture f;
  f.adsr.CustomShape = true;
  f.adsr.EditedParameters.Attack = 1.0;
  f.adsr.EditedParameters.Tremolo = 0.2;
  f.Rebuild();
  int const points = f.adsr.SharedEnvelope.GetCount();
  MADSR::State v;
  v.Reserve();
  f.adsr.Start(v, 0.0);
  MAllocationCounter counter;
  for (int i = 0; i < 8; ++i)
  {
    f.adsr.Initialize(); // the same drawn shape rebuilt, as after a host's unchanged write
    f.adsr.Start(v, 0.0);
    f.adsr.GetT(v, 256);
  }
  EXPECT_EQ(counter.GetCount(), 0);
  EXPECT_EQ(f.adsr.SharedEnvelope.GetCount(), points);
}

TEST(MADSR, EditsThatChangeTheStagePointsRebuildWithoutAllocating)
{
  // A host edit is rebuilt on the audio thread: settings that add or drop a stage point (a delay, a hold, a
  // sustain below full, a silent sustain) must reuse the envelope's points, growing as well as shrinking.
  struct Edit
  {
    char const* name;
    double delay, hold, sustain, holdLevel;
    int points;
  };
  Edit const edits[] = {
      {"full sustain", 0.0, 0.0, 1.0, 1.0, 4},      {"every point", 0.1, 0.1, 1e-6, 0.5, 8},
      {"plain", 0.0, 0.0, 0.5, 1.0, 5},             {"delay", 0.1, 0.0, 0.5, 1.0, 6},
      {"silent sustain", 0.0, 0.0, 0.0, 1.0, 6},    {"full sustain again", 0.0, 0.0, 1.0, 1.0, 4},
      {"delay and hold", 0.1, 0.1, 0.5, 0.8, 7},    {"every point again", 0.1, 0.1, 0.0, 0.5, 8},
  };
  Fixture f;
  MADSR::State v;
  v.Reserve();
  bool const counting = MAllocationCounter::IsAvailable();
  // Rounds: plain; smoothed corners with a tremolo; plain again.
  for (int round = 0; round < 3; ++round)
    for (Edit const& e : edits)
    {
      SCOPED_TRACE(e.name);
      SCOPED_TRACE(round);
      MADSR::ParameterSet p = f.adsr.ProcessingParameters;
      p.Delay = e.delay;
      p.Hold = e.hold;
      p.Sustain = e.sustain;
      p.HoldLevel = e.holdLevel;
      p.Smoothing = round == 1 ? 0.3 : 0.0;
      p.Tremolo = round == 1 ? 0.2 : 0.0;
      long long allocations = 0;
      {
        MRealtimeThread::Scope realtime;
        MAllocationCounter counter;
        f.adsr.ProcessingParameters = p;
        f.adsr.Initialize();
        f.adsr.Start(v, 0.0);
        f.adsr.GetT(v, 64);
        allocations = counter.GetCount();
      }
      EXPECT_EQ(f.adsr.SharedEnvelope.GetCount(), e.points);
      if (counting)
      {
        EXPECT_EQ(allocations, 0);
      }

      // The same points as a generator that built this shape from the start.
      Fixture fresh;
      fresh.adsr.ProcessingParameters = p;
      fresh.adsr.Initialize();
      ASSERT_EQ(Points(fresh.adsr.SharedEnvelope).size(), std::size_t(e.points));
      for (int i = 0; i < e.points; ++i)
      {
        MEnvelopeItem const& a = f.adsr.SharedEnvelope.GetPoint(i);
        MEnvelopeItem const& b = fresh.adsr.SharedEnvelope.GetPoint(i);
        double const as[6] = {a.x, a.y, a.cx, a.c, a.SmoothX1, a.SmoothX2};
        double const bs[6] = {b.x, b.y, b.cx, b.c, b.SmoothX1, b.SmoothX2};
        EXPECT_EQ(std::memcmp(as, bs, sizeof as), 0) << "point " << i;
        EXPECT_EQ(a.flags, b.flags) << "point " << i;
        EXPECT_EQ(a.Type, b.Type) << "point " << i;
        EXPECT_EQ(a.SmoothingType, b.SmoothingType) << "point " << i;
      }
    }
}

namespace
{
  // Host parameters over 0..10 with a linear ratio; the attack's modulation doubles its ratio per voice number.
  class FakeHost : public MADSRHostParameters
  {
  public:
    MADSR::ParameterSet Values;
    bool Active[14] = {};
    double Minimum[14], Maximum[14];
    mutable std::vector<int> Order;
    FakeHost()
    {
      for (int i = 0; i < 14; ++i)
      {
        Minimum[i] = 0.0;
        Maximum[i] = 10.0;
      }
    }
    double GetProcessingValue(int i) const noexcept override { return Values[i]; }
    double GetMinimum(int i) const noexcept override { return Minimum[i]; }
    double GetMaximum(int i) const noexcept override { return Maximum[i]; }
    double ConvertRatio(int, double r) const noexcept override { return r; }
    double ConvertRatioBack(int, double r) const noexcept override { return r; }
    bool IsModulationActive(int i) const noexcept override
    {
      Order.push_back(i);
      return Active[i];
    }
    double GetModulationValue(int, double r, MVoiceInfo const& voice) const noexcept override
    {
      return r * (1 + voice.Voice);
    }
  };
}

TEST(MADSR, VoicedStartModulatesEverySettingInOrder)
{
  Fixture f;
  FakeHost host;
  f.adsr.HostParameters = &host;
  host.Active[MADSR::AttackIndex] = true;
  host.Active[MADSR::SustainIndex] = true;
  host.Minimum[MADSR::SustainIndex] = host.Maximum[MADSR::SustainIndex] = 0.5; // empty range: ratio 0
  MVoiceInfo voice;
  voice.Voice = 1;
  MADSR::State v;
  v.Reserve();
  f.adsr.Start(v, 0.0, &voice);
  EXPECT_EQ(host.Order, std::vector<int>(std::begin(MADSR::VoiceOrder), std::end(MADSR::VoiceOrder)));
  EXPECT_TRUE(v.PerVoice);
  EXPECT_DOUBLE_EQ(v.Parameters.Attack, 0.02);
  EXPECT_DOUBLE_EQ(v.AttackEnd, 960.0);
  EXPECT_DOUBLE_EQ(v.Parameters.Sustain, 0.5);
  EXPECT_DOUBLE_EQ(v.VoiceSustain, 0.5);
  // The shared envelope is untouched; the voice evaluates its own.
  EXPECT_DOUBLE_EQ(f.adsr.SharedState.AttackEnd, 480.0);
  f.adsr.GetT(v, 480);
  EXPECT_NEAR(f.adsr.GetT(v, 0), 0.5, 1e-12);

  // Stop rebuilds only when the release settings are modulated.
  host.Active[MADSR::ReleaseIndex] = true;
  f.adsr.Stop(v, 0.0, 1, &voice);
  EXPECT_DOUBLE_EQ(v.Parameters.Release, 0.1);
  EXPECT_DOUBLE_EQ(v.ReleaseEnd - v.ReleaseStart, 4800.0);

  if (!MAllocationCounter::IsAvailable())
    GTEST_SKIP() << "no allocation counter";
  host.Order.reserve(64);
  MAllocationCounter counter;
  f.adsr.Start(v, 0.0, &voice);
  EXPECT_EQ(counter.GetCount(), 0);
}

namespace
{
  // Host parameters whose processing values are one fixed set and whose modulation hands every ratio back as it is:
  // a voiced start then plays the set exactly as a shared build of the same set does.
  class IdentityHost : public MADSRHostParameters
  {
  public:
    MADSR::ParameterSet Values;
    double GetProcessingValue(int i) const noexcept override { return Values[i]; }
    double GetMinimum(int) const noexcept override { return 0.0; }
    double GetMaximum(int) const noexcept override { return 1.0; }
    double ConvertRatio(int, double r) const noexcept override { return r; }
    double ConvertRatioBack(int, double r) const noexcept override { return r; }
    bool IsModulationActive(int) const noexcept override { return false; }
    double GetModulationValue(int, double r, MVoiceInfo const&) const noexcept override { return r; }
  };

  struct VoiceCase
  {
    char const* name;
    bool custom;
    int tempoSync;
    double delay, hold, sustain, holdLevel, attackShape, smoothing;
  };

  void SetUpGenerator(MADSR& adsr, VoiceCase const& c)
  {
    adsr.SetSampleRate(48000.0);
    adsr.CustomShape = c.custom;
    adsr.ADSRTempoSync = c.tempoSync;
    if (c.custom)
    {
      // A drawn attack with a pinned middle point out of order and a release with a curvature: the voice's repair
      // and sort run.
      adsr.EnvelopeAttack().Points.Insert(1, new MEnvelopeItem(0.8, 0.3, 0.4));
      adsr.EnvelopeAttack().GetPoint(1).flags |= MEnvelopeItem::PinnedX;
      adsr.EnvelopeRelease().Points.Insert(1, new MEnvelopeItem(0.25, 0.7, -0.5));
      adsr.EnvelopeAttack().Bump();
      adsr.EnvelopeRelease().Bump();
    }
    MADSR::ParameterSet& p = adsr.EditedParameters;
    p.Delay = c.delay;
    p.Attack = 0.013;
    p.Hold = c.hold;
    p.Decay = 0.021;
    p.Release = 0.037;
    p.Sustain = c.sustain;
    p.HoldLevel = c.holdLevel;
    p.AttackShape = c.attackShape;
    p.DecayShape = 0.3;
    p.ReleaseShape = -0.2;
    p.Smoothing = c.smoothing;
    adsr.ProcessingParameters = p;
  }

  std::vector<double> PlayNote(MADSR& adsr, MADSR::State& state, MVoiceInfo const* voice)
  {
    adsr.Start(state, 3.0, voice);
    std::vector<double> out;
    for (int i = 0; i < 40; ++i)
      out.push_back(adsr.GetT(state, 64));
    adsr.Stop(state, 5.0, 1, voice);
    for (int i = 0; i < 40; ++i)
      out.push_back(adsr.GetT(state, 64));
    return out;
  }
}

// A voiced start plays what a shared start plays for the same settings, bit for bit: built in its own computer from
// its settings (and the drawn shapes the shared build prepared) when the shared build has other settings, with the
// shared build's points; the shared curve itself when the settings are the same.
TEST(MADSR, VoicedStartsPlayTheSharedBuildOfTheSameSettings)
{
  VoiceCase const cases[] = {
      {"plain", false, 0, 0.0, 0.0, 0.5, 1.0, 0.0, 0.0},
      {"delay hold smoothing", false, 0, 0.004, 0.006, 0.4, 0.8, 0.35, 0.2},
      {"full sustain", false, 0, 0.0, 0.0, 1.0, 1.0, -0.4, 0.0},
      {"silent sustain", false, 0, 0.002, 0.0, 0.0, 1.0, 0.0, 0.1},
      {"tempo snapped", false, MADSRTempoSync::Sixteenth, 0.003, 0.002, 0.6, 0.9, 0.2, 0.0},
      {"drawn", true, 0, 0.0, 0.0, 0.5, 1.0, 0.0, 0.0},
      {"drawn tempo snapped", true, MADSRTempoSync::Straight, 0.0, 0.0, 0.5, 1.0, 0.0, 0.0},
  };
  for (VoiceCase const& c : cases)
  {
    SCOPED_TRACE(c.name);
    MADSR shared;
    SetUpGenerator(shared, c);
    shared.Initialize();
    MADSR::State a;
    a.Reserve();
    std::vector<double> const expected = PlayNote(shared, a, nullptr);

    for (bool same : {false, true})
    {
      SCOPED_TRACE(same ? "shared build has the voice's settings" : "shared build has other settings");
      MADSR voiced;
      SetUpGenerator(voiced, c);
      IdentityHost host;
      host.Values = voiced.ProcessingParameters;
      if (!same)
      {
        voiced.ProcessingParameters.Attack = 0.2;
        voiced.ProcessingParameters.Sustain = 0.25;
      }
      voiced.Initialize();
      voiced.HostParameters = &host;
      MADSR::State b;
      b.Reserve();
      MVoiceInfo voice;
      std::vector<double> const got = PlayNote(voiced, b, &voice);
      ASSERT_TRUE(b.PerVoice);
      ASSERT_EQ(got.size(), expected.size());
      for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], expected[i]) << "block " << i;
      EXPECT_EQ(b.ReleaseEnd, a.ReleaseEnd);
      if (same)
        continue;
      auto const& built = shared.SharedState.Computer.Points;
      ASSERT_EQ(b.Computer.Points.GetCount(), built.GetCount());
      for (int i = 0; i < built.GetCount(); ++i)
      {
        MEnvelopeItem const& x = built.GetPoint(i);
        MEnvelopeItem const& y = b.Computer.Points.GetPoint(i);
        EXPECT_EQ(x.x, y.x) << "point " << i;
        EXPECT_EQ(x.y, y.y) << "point " << i;
        EXPECT_EQ(x.c, y.c) << "point " << i;
        EXPECT_EQ(x.flags, y.flags) << "point " << i;
        EXPECT_EQ(x.SmoothX1, y.SmoothX1) << "point " << i;
        EXPECT_EQ(x.SmoothX2, y.SmoothX2) << "point " << i;
      }
    }
  }
}

namespace
{
  /// Holds `lock` on a thread of its own from construction until Release, or for two seconds at the latest, so a
  /// side that waits for the lock shows as a timeout, not a hang.
  class LockHolder
  {
  public:
    explicit LockHolder(MLock& lock) : Thread([this, &lock] {
      lock.Enter(true, 1, false);
      Phase = 1;
      auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (Phase.load() != 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
      TimedOut = Phase.load() != 2;
      lock.Exit(1);
    })
    {
      while (Phase.load() != 1)
        std::this_thread::yield();
    }
    ~LockHolder()
    {
      if (Thread.joinable())
        Release();
    }

    /// Lets the lock go; true when the two seconds ran out first.
    bool Release()
    {
      Phase = 2;
      Thread.join();
      return TimedOut;
    }

  private:
    std::atomic<int> Phase{0};
    bool TimedOut = false;
    std::thread Thread;
  };
} // namespace

// Voiced starts and stops of every point count (a delay or none, a full or silent sustain, the drawn shape) neither
// allocate after the state's set-up nor wait for the generator's lock that another thread holds.
TEST(MADSR, VoicedStartsNeitherAllocateNorWaitForTheLock)
{
  MLock lock;
  MADSR adsr;
  adsr.SetSynchronizer(&lock);
  VoiceCase const c{"drawn", true, 0, 0.0, 0.0, 0.5, 1.0, 0.0, 0.0};
  SetUpGenerator(adsr, c);
  adsr.Initialize();
  FakeHost host;
  adsr.HostParameters = &host;
  for (int i : {MADSR::DelayIndex, MADSR::SustainIndex, MADSR::ReleaseIndex, MADSR::ReleaseShapeIndex})
    host.Active[i] = true;
  host.Values = adsr.ProcessingParameters;
  host.Values.Delay = 0.0;
  host.Values.Sustain = 0.5;
  host.Order.reserve(4096);
  MADSR::State state;
  state.Reserve();

  LockHolder holder(lock);

  bool const counting = MAllocationCounter::IsAvailable();
  long long allocations = 0;
  {
    MAllocationCounter counter;
    for (int round = 0; round < 4; ++round)
    {
      adsr.CustomShape = round >= 2;
      host.Values.Delay = round % 2 == 0 ? 0.0 : 0.004; // a delay point or none
      host.Values.Sustain = round % 2 == 0 ? 1.0 : 0.0; // a decay point or none, the silent-sustain point
      for (int voice = 0; voice < 3; ++voice)
      {
        MVoiceInfo info;
        info.Voice = voice;
        adsr.Start(state, 0.0, &info);
        adsr.GetT(state, 512);
        adsr.Stop(state, 0.0, 1, &info);
        adsr.GetT(state, 512);
      }
    }
    // Unmodulated settings equal to the shared build's: the voice takes the shared curve.
    adsr.CustomShape = true;
    host.Values = adsr.ProcessingParameters;
    for (bool& active : host.Active)
      active = false;
    MVoiceInfo info;
    adsr.Start(state, 0.0, &info);
    adsr.GetT(state, 512);
    allocations = counter.GetCount();
  }
  EXPECT_FALSE(holder.Release()) << "the real-time side waited for the lock";
  if (counting)
  {
    EXPECT_EQ(allocations, 0);
  }
}

// A shared start after an unchanged build keeps the copy it has and only resets its cursor; a rebuilt shared
// envelope, a voiced start in between or another generator's state make the next shared start copy again. Each start
// then plays what a fresh state would (each run is released to its end first).
TEST(MADSR, SharedStartsFollowEveryRebuildOfTheSharedEnvelope)
{
  auto play = [](MADSR& adsr, MADSR::State& state) {
    adsr.Start(state, 0.0);
    std::vector<double> out;
    for (int i = 0; i < 24; ++i)
      out.push_back(adsr.GetT(state, 256));
    // Released to the end, so the next start begins afresh instead of retriggering.
    adsr.Stop(state, 0.0, 1);
    for (int i = 0; i < 200; ++i)
      adsr.GetT(state, 256);
    return out;
  };
  auto fresh = [&](MADSR& adsr) {
    MADSR::State state;
    state.Reserve();
    return play(adsr, state);
  };
  Fixture f, other;
  other.adsr.EditedParameters.Attack = 0.2;
  other.Rebuild();
  FakeHost host;
  MVoiceInfo voice;
  MADSR::State v;
  v.Reserve();
  EXPECT_EQ(play(f.adsr, v), fresh(f.adsr));
  EXPECT_EQ(play(f.adsr, v), fresh(f.adsr)) << "restarted on the copy it holds";
  f.adsr.EditedParameters.Attack = 0.05;
  f.Rebuild();
  EXPECT_EQ(play(f.adsr, v), fresh(f.adsr)) << "after a rebuild";
  f.adsr.HostParameters = &host;
  host.Active[MADSR::AttackIndex] = true;
  f.adsr.Start(v, 0.0, &voice);
  f.adsr.HostParameters = nullptr;
  EXPECT_EQ(play(f.adsr, v), fresh(f.adsr)) << "after a voiced start";
  EXPECT_EQ(play(other.adsr, v), fresh(other.adsr)) << "started by another generator";
  EXPECT_EQ(play(f.adsr, v), fresh(f.adsr)) << "and back";
}

TEST(MADSR, HeldSustainFollowsEachNewBuildAtTheNextStart)
{
  // A voice held in the sustain stage keeps its position; a start from there may come to rest at that same position
  // again (the silent case below does), and the level read there must still come from the new build.
  struct Case
  {
    char const* what;
    double sustain;
    bool voiced;
    bool samePosition;
  };
  Case const cases[] = {{"shared rebuild", 0.25, false, false},
                        {"shared rebuild to silence", 0.0, false, true},
                        {"voiced start", 0.75, true, false}};
  for (Case const& c : cases)
  {
    Fixture f;
    MADSR::State v;
    v.Reserve();
    f.adsr.Start(v, 0.0);
    for (int i = 0; i < 30; ++i)
      f.adsr.GetT(v, 256);
    double const held = v.Position;
    EXPECT_NEAR(f.adsr.GetT(v, 256), 0.5, 1e-12) << c.what;
    FakeHost host;
    MVoiceInfo voice;
    if (c.voiced)
    {
      f.adsr.HostParameters = &host;
      host.Active[MADSR::SustainIndex] = true;
      host.Minimum[MADSR::SustainIndex] = host.Maximum[MADSR::SustainIndex] = c.sustain;
      f.adsr.Start(v, 0.0, &voice);
    }
    else
    {
      f.adsr.EditedParameters.Sustain = c.sustain;
      f.Rebuild();
      f.adsr.Start(v, 0.0);
    }
    for (int i = 0; i < 30; ++i)
      f.adsr.GetT(v, 256);
    if (c.samePosition)
    {
      EXPECT_EQ(v.Position, held) << c.what;
    }
    for (int i = 0; i < 3; ++i)
    {
      EXPECT_NEAR(f.adsr.GetT(v, 256), c.sustain, 1e-12) << c.what << ", block " << i;
    }
  }
}

TEST(MADSR, HeldTremoloFollowsItsTableAtTheAccumulatedPhase)
{
  // The level a held voice gives with the tremolo on, beside the generator's table read in double at the phase
  // accumulated in long double from the start, for block lengths whose phase steps run from small to many periods.
  double const blocks[] = {1.0, 37.0, 256.0, 4096.0, 480000.0};
  for (double dt : blocks)
  {
    Fixture f;
    f.adsr.EditedParameters.Tremolo = 0.5;
    f.adsr.EditedParameters.TremoloFadeIn = 0.0;
    f.Rebuild();
    MADSR::State v;
    v.Reserve();
    f.adsr.Start(v, 0.0);
    while (v.Position < f.adsr.SharedState.DecayEnd)
      f.adsr.GetT(v, 64);
    f.adsr.GetT(v, 0.0); // records the sustain
    ASSERT_GT(v.TremoloDepth, 0.0);
    float const* table = f.adsr.TremoloShape->PeriodBuffer + 1;
    long double phase = v.TremoloPhase;
    double worst = 0.0;
    for (int k = 0; k < 3000; ++k)
    {
      long double const whole = std::floor(phase);
      double const frac = static_cast<double>(phase - whole);
      double const x = 8192.0 * frac;
      int const i = std::min(static_cast<int>(x), 8191);
      double const wave = table[i] + (double(table[i + 1]) - double(table[i])) * (x - i);
      double const expected = std::max(0.5 - v.TremoloDepth * v.TremoloAmount * wave, 0.0);
      double const got = f.adsr.GetT(v, dt);
      worst = std::max(worst, std::fabs(got - expected));
      phase += static_cast<long double>(v.PhaseIncrement) * dt;
    }
    EXPECT_LT(worst, 2e-6) << "block of " << dt << " samples";
  }
}

TEST(MADSR, TremoloShapeHoldsNoSmootherUntilARenderSmooths)
{
  // The shape a set-up makes reads the shared default sine and has no smoother; each render gives the samples of a
  // generator prepared at construction, and the first that smooths prepares the shape.
  MADSR adsr;
  adsr.SetSampleRate(48000.0);
  ASSERT_NE(adsr.TremoloShape, nullptr);
  MOscillator& shape = *adsr.TremoloShape;
  MOscillator reference;
  EXPECT_FALSE(shape.IsSmoothingPrepared());
  std::size_t const bytes = sizeof(float) * (MOscillator::PeriodSize + 3);
  EXPECT_EQ(std::memcmp(shape.PeriodBuffer, reference.PeriodBuffer, bytes), 0);
  struct Step
  {
    double smoothness;
    bool prepared;
  };
  for (Step step : {Step{0.0, false}, Step{0.3, true}, Step{0.0, true}})
  {
    for (MOscillator* o : {&shape, &reference})
    {
      o->EditedNormal.value = MOscillator::Saw;
      o->EditedNormal.Smoothness = step.smoothness;
      o->InitializeByEdited();
      o->Initialize();
    }
    EXPECT_EQ(std::memcmp(shape.PeriodBuffer, reference.PeriodBuffer, bytes), 0) << step.smoothness;
    EXPECT_EQ(std::memcmp(shape.PeriodTable(), reference.PeriodTable(), sizeof(float) * MOscillator::PeriodSize), 0);
    EXPECT_EQ(shape.IsSmoothingPrepared(), step.prepared) << step.smoothness;
  }
}

TEST(MADSR, HeldTremoloBelowSilenceGivesPositiveZero)
{
  // A tremolo deeper than the held level dips below zero: those blocks give exactly +0 (no negative level, no
  // negative zero), on a silent sustain too, and the others the level itself.
  struct Case
  {
    char const* what;
    double sustain;
  } const cases[] = {{"silent sustain", 0.0}, {"quiet sustain", 0.2}};
  for (Case const& c : cases)
  {
    Fixture f;
    f.adsr.TremoloBySustain = false;
    f.adsr.EditedParameters.Sustain = c.sustain;
    f.adsr.EditedParameters.Tremolo = 1.0;
    f.adsr.EditedParameters.TremoloFadeIn = 0.0;
    f.Rebuild();
    MADSR::State v;
    v.Reserve();
    f.adsr.Start(v, 0.0);
    while (v.Position < f.adsr.SharedState.DecayEnd)
      f.adsr.GetT(v, 64);
    f.adsr.GetT(v, 0.0); // records the sustain
    ASSERT_GT(v.TremoloDepth, c.sustain) << c.what;
    float const* table = f.adsr.TremoloShape->PeriodBuffer + 1;
    int floored = 0, above = 0;
    for (int k = 0; k < 2000; ++k)
    {
      double const x = 8192.0 * v.TremoloPhase;
      int const i = std::min(static_cast<int>(x), 8191);
      double const wave = table[i] + (double(table[i + 1]) - double(table[i])) * (x - i);
      double const level = c.sustain - v.TremoloDepth * v.TremoloAmount * wave;
      double const got = f.adsr.GetT(v, 37.0);
      ASSERT_FALSE(std::signbit(got)) << c.what << ", block " << k;
      if (level < -1e-5)
      {
        ASSERT_EQ(got, 0.0) << c.what << ", block " << k;
        ++floored;
      }
      else if (level > 1e-5)
      {
        ASSERT_NEAR(got, level, 2e-6) << c.what << ", block " << k;
        ++above;
      }
    }
    EXPECT_GT(floored, 100) << c.what;
    EXPECT_GT(above, 100) << c.what;
  }
}

namespace
{
  struct TempoCase
  {
    VoiceCase generator;
    double tremolo;
  };

  TempoCase const TempoCases[] = {
      {{"sixteenths", false, MADSRTempoSync::Sixteenth, 0.003, 0.002, 0.6, 0.9, 0.2, 0.0}, 0.0},
      {{"straight, delay hold smoothing", false, MADSRTempoSync::Straight, 0.004, 0.006, 0.4, 0.8, 0.35, 0.2}, 0.3},
      {{"triplets silent sustain", false, MADSRTempoSync::StraightTriplets8, 0.002, 0.0, 0.0, 1.0, 0.0, 0.1}, 0.0},
      {{"quarters full sustain", false, MADSRTempoSync::Quarter, 0.0, 0.0, 1.0, 1.0, -0.4, 0.0}, 0.2},
      {{"drawn straight", true, MADSRTempoSync::Straight, 0.0, 0.0, 0.5, 1.0, 0.0, 0.0}, 0.0},
      {{"drawn eighths", true, MADSRTempoSync::Eighth, 0.0, 0.0, 0.5, 1.0, 0.0, 0.0}, 0.25},
  };

  void SetUpTempoCase(MADSR& adsr, TempoCase const& c)
  {
    SetUpGenerator(adsr, c.generator);
    adsr.TempoSync = 7; // the tremolo's rate snapped too: its increment follows the tempo
    adsr.EditedParameters.Tremolo = adsr.ProcessingParameters.Tremolo = c.tremolo;
  }

  void ExpectSameStages(MADSR::MSharedState const& a, MADSR::MSharedState const& b)
  {
    EXPECT_EQ(a.DelayEnd, b.DelayEnd);
    EXPECT_EQ(a.AttackEnd, b.AttackEnd);
    EXPECT_EQ(a.HoldEnd, b.HoldEnd);
    EXPECT_EQ(a.DecayEnd, b.DecayEnd);
    EXPECT_EQ(a.ReleaseStart, b.ReleaseStart);
    EXPECT_EQ(a.ReleaseEnd, b.ReleaseEnd);
    EXPECT_EQ(a.FadeInIncrement, b.FadeInIncrement);
    EXPECT_EQ(a.FadeOutIncrement, b.FadeOutIncrement);
    EXPECT_EQ(a.PhaseIncrement, b.PhaseIncrement);
    EXPECT_EQ(a.TremoloDepth, b.TremoloDepth);
    EXPECT_EQ(a.TremoloOn, b.TremoloOn);
  }
}

namespace
{
  double WorstDifference(std::vector<double> const& a, std::vector<double> const& b)
  {
    if (a.size() != b.size())
      return std::numeric_limits<double>::infinity();
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
      worst = std::max(worst, std::fabs(a[i] - b[i]));
    return std::isnan(worst) ? std::numeric_limits<double>::infinity() : worst;
  }

  /// How far a tempo change's scaled curve may read from the curve built at the new tempo.
  constexpr double ScaledCurveTolerance = 1e-6;
}

// A snapped generator whose tempo changes on the audio thread plays, from the next start on, what a generator built
// at the new tempo plays: bit for bit where it rebuilt its shared curve (points, stage ends, tremolo), within
// ScaledCurveTolerance where it kept the curve and scaled its positions (stage ends and tremolo still bit for bit);
// shared and voiced starts, and bit for bit again after the next full build. Before the change it played the old
// tempo's curve.
TEST(MADSR, TempoChangeRetimesTheSharedCurveAsABuildAtTheNewTempo)
{
  int scaled = 0;
  double const newTempo = 97.3;
  for (TempoCase const& c : TempoCases)
  {
    SCOPED_TRACE(c.generator.name);
    MADSR reference;
    SetUpTempoCase(reference, c);
    reference.Tempo = newTempo;
    reference.Initialize();
    MADSR::State r;
    r.Reserve();
    std::vector<double> const expected = PlayNote(reference, r, nullptr);

    MADSR adsr;
    SetUpTempoCase(adsr, c);
    adsr.Initialize();
    // Each note from a fresh state: a start over a note still releasing retriggers from its level.
    auto play = [](MADSR& generator, MVoiceInfo const* voice) {
      MADSR::State s;
      s.Reserve();
      return PlayNote(generator, s, voice);
    };
    double const releaseEnd = adsr.SharedState.ReleaseEnd;
    EXPECT_NE(releaseEnd, reference.SharedState.ReleaseEnd) << "the tempo moves the curve";
    std::int32_t const envelopeCount = adsr.SharedEnvelope.ChangeCount;

    adsr.SetTempo(adsr.SharedState, newTempo);
    EXPECT_EQ(adsr.SharedEnvelope.ChangeCount.load(), envelopeCount) << "the shared envelope waits for a build";
    ExpectSameStages(adsr.SharedState, reference.SharedState);
    bool const scaledCurve = adsr.SharedState.CurveScaled;
    scaled += scaledCurve;
    if (scaledCurve)
    {
      EXPECT_FALSE(c.generator.custom) << "drawn shapes rebuild";
      EXPECT_LE(WorstDifference(play(adsr, nullptr), expected), ScaledCurveTolerance) << "shared start";
    }
    else
    {
      auto const& want = reference.SharedState.Computer.Points;
      auto const& got = adsr.SharedState.Computer.Points;
      ASSERT_EQ(got.GetCount(), want.GetCount());
      for (int i = 0; i < want.GetCount(); ++i)
      {
        EXPECT_EQ(got.GetPoint(i).x, want.GetPoint(i).x) << "point " << i;
        EXPECT_EQ(got.GetPoint(i).y, want.GetPoint(i).y) << "point " << i;
        EXPECT_EQ(got.GetPoint(i).c, want.GetPoint(i).c) << "point " << i;
      }
      EXPECT_EQ(play(adsr, nullptr), expected) << "shared start after the change";
    }

    // A voiced start with the shared settings, and one whose other settings the shared build does not have (a
    // voice of its own settings builds its own curve: bit for bit either way).
    IdentityHost host;
    host.Values = adsr.ProcessingParameters;
    adsr.HostParameters = &host;
    MVoiceInfo voice;
    if (scaledCurve)
    {
      EXPECT_LE(WorstDifference(play(adsr, &voice), expected), ScaledCurveTolerance) << "voiced start";
    }
    else
    {
      EXPECT_EQ(play(adsr, &voice), expected) << "voiced start after the change";
    }
    host.Values.Sustain = 0.25;
    reference.HostParameters = &host;
    EXPECT_EQ(play(adsr, &voice), play(reference, &voice)) << "modulated voiced start";
    adsr.HostParameters = nullptr;

    adsr.Initialize();
    EXPECT_NE(adsr.SharedEnvelope.ChangeCount.load(), envelopeCount);
    ExpectPoints(adsr.SharedEnvelope, Points(reference.SharedEnvelope));
    EXPECT_EQ(play(adsr, nullptr), expected) << "after the next full build";
    EXPECT_FALSE(adsr.SharedState.CurveScaled);
  }
  EXPECT_GT(scaled, 0) << "no case kept its curve";
}

// A tempo change keeps the shared curve and maps each stage's positions onto it by the stage's own scale (no
// rebuild); with smoothing only when every stage scaled alike, so a snap that changed one stage's step count under
// smoothing rebuilds (as do drawn shapes and settings not yet built). Either way every start after the change reads within ScaledCurveTolerance of the curve built
// at the new tempo, over a dense grid of positions through every stage, a retrigger from the decay (the attack
// search reads the scaled curve), the sustain and the release (its level read at the release start, where the
// silent sustain steps); for every snapping mode and curve kind (curvatures, smoothing, hold, delay, silent and full sustain).
TEST(MADSR, TempoChangesReadWithinToleranceOfTheCurveBuiltAtTheNewTempo)
{
  struct Shape
  {
    char const* name;
    double delay, attack, hold, decay, release, sustain, holdLevel, attackShape, decayShape, releaseShape, smoothing;
  };
  Shape const shapes[] = {
      {"linear", 0.0, 0.013, 0.0, 0.021, 0.037, 0.5, 1.0, 0.0, 0.0, 0.0, 0.0},
      {"curved smoothed hold delay", 0.004, 0.013, 0.006, 0.021, 0.037, 0.4, 0.8, 0.35, 0.3, -0.2, 0.2},
      {"steep curves", 0.0, 0.002, 0.0, 0.05, 0.011, 0.6, 1.0, -0.9, 0.9, 0.8, 0.0},
      {"silent sustain smoothed", 0.002, 0.03, 0.0, 0.021, 0.037, 0.0, 1.0, 0.0, 0.3, -0.2, 0.5},
      {"full sustain", 0.0, 0.013, 0.01, 0.021, 0.2, 1.0, 1.0, -0.4, 0.0, 0.3, 0.1},
      {"zero attack after a delay", 0.01, 0.0, 0.0, 0.021, 0.037, 0.5, 1.0, 0.0, 0.3, 0.0, 0.0},
  };
  int const modes[] = {MADSRTempoSync::Straight,           MADSRTempoSync::StraightTriplets4,
                       MADSRTempoSync::StraightTriplets8,  MADSRTempoSync::StraightTriplets16,
                       MADSRTempoSync::Sixteenth,          MADSRTempoSync::Eighth,
                       MADSRTempoSync::Quarter};
  struct Change
  {
    double from, to;
  };
  // 100 -> 120 and 96 -> 120 put the snapped ends on whole samples, where a block's positions land exactly.
  Change const changes[] = {{120.0, 121.0}, {120.0, 97.3}, {140.0, 139.99}, {90.0, 180.0},
                            {60.0, 250.0},  {100.0, 120.0}, {96.0, 120.0}};
  int scaled = 0, rebuilt = 0;
  double worstScaled = 0.0;
  auto setUp = [](MADSR& adsr, Shape const& sh, int mode, double tempo) {
    adsr.SetSampleRate(48000.0);
    adsr.ADSRTempoSync = mode;
    MADSR::ParameterSet& p = adsr.EditedParameters;
    p.Delay = sh.delay;
    p.Attack = sh.attack;
    p.Hold = sh.hold;
    p.Decay = sh.decay;
    p.Release = sh.release;
    p.Sustain = sh.sustain;
    p.HoldLevel = sh.holdLevel;
    p.AttackShape = sh.attackShape;
    p.DecayShape = sh.decayShape;
    p.ReleaseShape = sh.releaseShape;
    p.Smoothing = sh.smoothing;
    adsr.ProcessingParameters = p;
    adsr.Tempo = tempo;
    adsr.Initialize();
  };
  // A start, a retrigger from the decay, the sustain, then the release, in steps of 0.37 and of 16 samples.
  auto play = [](MADSR& adsr, double dt) {
    MADSR::State s;
    s.Reserve();
    std::vector<double> out;
    adsr.Start(s, 0.0);
    double const decayMiddle = (adsr.SharedState.HoldEnd + adsr.SharedState.DecayEnd) * 0.5;
    while (s.Position < decayMiddle)
      out.push_back(adsr.GetT(s, dt));
    adsr.Start(s, 0.0);
    while (s.Position < adsr.SharedState.DecayEnd)
      out.push_back(adsr.GetT(s, dt));
    for (int i = 0; i < 8; ++i)
      out.push_back(adsr.GetT(s, dt));
    adsr.Stop(s, 0.0, 1);
    while (!s.Finished && s.Position < adsr.SharedState.ReleaseEnd + 2.0)
      out.push_back(adsr.GetT(s, dt));
    return out;
  };
  for (Shape const& sh : shapes)
    for (int mode : modes)
      for (Change const& ch : changes)
      {
        SCOPED_TRACE(::testing::Message() << sh.name << ", mode " << mode << ", " << ch.from << " -> " << ch.to);
        MADSR reference;
        setUp(reference, sh, mode, ch.to);
        MADSR adsr;
        setUp(adsr, sh, mode, ch.from);
        adsr.SetTempo(adsr.SharedState, ch.to);
        ExpectSameStages(adsr.SharedState, reference.SharedState);
        std::vector<double> want = play(reference, 0.37), got = play(adsr, 0.37);
        ASSERT_GT(want.size(), 100u);
        for (double v : play(reference, 16.0))
          want.push_back(v);
        for (double v : play(adsr, 16.0))
          got.push_back(v);
        if (adsr.SharedState.CurveScaled)
        {
          ++scaled;
          double const worst = WorstDifference(got, want);
          EXPECT_LE(worst, ScaledCurveTolerance);
          worstScaled = std::max(worstScaled, worst);
        }
        else
        {
          ++rebuilt;
          EXPECT_EQ(got, want) << "a rebuilt or unmoved curve is the same";
        }
      }
  EXPECT_GT(scaled, 50) << "most changes keep their curve";
  EXPECT_GT(rebuilt, 10) << "changes that cannot scale rebuild";
  std::cout << "tempo changes: " << scaled << " scaled (worst " << worstScaled << "), " << rebuilt << " rebuilt\n";
}

// Tempo changes of snapped generators (built-in and drawn, every case above) on a real-time thread neither allocate
// nor wait for the generator's lock that another thread holds, interleaved with shared starts and their blocks.
TEST(MADSR, TempoChangesNeitherAllocateNorWaitForTheLock)
{
  MLock lock;
  std::vector<std::unique_ptr<MADSR>> generators;
  std::vector<std::unique_ptr<MADSR::State>> states;
  for (TempoCase const& c : TempoCases)
  {
    generators.push_back(std::make_unique<MADSR>());
    generators.back()->SetSynchronizer(&lock);
    SetUpTempoCase(*generators.back(), c);
    generators.back()->Initialize();
    states.push_back(std::make_unique<MADSR::State>());
    states.back()->Reserve();
  }

  LockHolder holder(lock);

  bool const counting = MAllocationCounter::IsAvailable();
  long long allocations = 0;
  std::thread audio([&] {
    MRealtimeThread::Scope scope;
    MAllocationCounter counter;
    for (int step = 0; step < 40; ++step)
      for (std::size_t g = 0; g < generators.size(); ++g)
      {
        MADSR& adsr = *generators[g];
        adsr.SetTempo(adsr.SharedState, 60.0 + step * 3.7);
        if (step % 5 == 0)
          adsr.Start(*states[g], 0.0);
        adsr.GetT(*states[g], 256);
      }
    allocations = counter.GetCount();
  });
  audio.join();
  EXPECT_FALSE(holder.Release()) << "the real-time side waited for the lock";
  if (counting)
  {
    EXPECT_EQ(allocations, 0);
  }
  MEventProcessor::Global.ExecuteEvents();
}

// A generator that has built no drawn shape voices one from the shared copies of the default drawn shapes: switched
// to the drawn shape, its voiced starts play what a generator that built the default drawn shape plays, bit for bit,
// and allocate nothing; once it builds a drawn shape of its own, its voices follow that one.
TEST(MADSR, VoicesOfADrawnShapeNotYetBuiltPlayTheDefaultShape)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  FakeHost host;
  host.Active[MADSR::AttackIndex] = true;
  host.Active[MADSR::ReleaseIndex] = true;
  host.Order.reserve(4096);
  auto play = [&host](MADSR& adsr) {
    adsr.HostParameters = &host;
    host.Values = adsr.ProcessingParameters;
    MADSR::State state;
    state.Reserve();
    MVoiceInfo voice;
    voice.Voice = 1;
    std::vector<double> out;
    out.reserve(80);
    {
      MRealtimeThread::Scope audio;
      MAllocationCounter counter;
      adsr.Start(state, 0.0, &voice);
      for (int i = 0; i < 40; ++i)
        out.push_back(adsr.GetT(state, 97.0));
      adsr.Stop(state, 0.0, 1, &voice);
      for (int i = 0; i < 40; ++i)
        out.push_back(adsr.GetT(state, 97.0));
      EXPECT_EQ(counter.GetCount(), 0);
    }
    EXPECT_TRUE(state.PerVoice);
    return std::string(reinterpret_cast<char const*>(out.data()), out.size() * sizeof(double));
  };
  Fixture unbuilt, built;
  unbuilt.adsr.CustomShape = true;
  built.adsr.CustomShape = true;
  built.Rebuild();
  std::string const reference = play(built.adsr);
  EXPECT_EQ(play(unbuilt.adsr), reference);

  for (Fixture* f : {&unbuilt, &built})
  {
    f->adsr.EnvelopeAttack().Points.Insert(1, new MEnvelopeItem(0.3, 0.9, 0.2));
    f->adsr.EnvelopeAttack().RefreshShadow();
    f->adsr.EnvelopeAttack().Bump();
    f->Rebuild();
  }
  std::string const drawn = play(built.adsr);
  EXPECT_NE(drawn, reference);
  EXPECT_EQ(play(unbuilt.adsr), drawn);
}

namespace
{
  // FNV-1a over the bits of the values a block leaves: the level, the phase, the fade amount and the position.
  struct BlockHash
  {
    std::uint64_t Value = 14695981039346656037ull;
    void Add(double x)
    {
      std::uint64_t bits;
      std::memcpy(&bits, &x, sizeof bits);
      for (int b = 0; b < 8; ++b)
        Value = (Value ^ ((bits >> (8 * b)) & 0xff)) * 1099511628211ull;
    }
    void Add(MADSR::State const& v, double level)
    {
      Add(level);
      Add(v.TremoloPhase);
      Add(v.TremoloAmount);
      Add(v.Position);
    }
  };

  struct NoteScript
  {
    char const* what;
    double sustain, tremolo, fadeIn, rate;
    bool inDecay, inRelease, bySustain, randomPhase, immediate, tempoSync;
    double block;
    std::uint64_t expected;
  };

  // Notes held, released, retriggered while releasing and forced from the start, with tempo changes between blocks.
  std::uint64_t PlayScript(NoteScript const& c)
  {
    MRandT<MRandBase, unsigned int>::ScopedState scoped(MRandT<MRandBase, unsigned int>::Global, 0x5EED5EED5EEDull);
    Fixture f;
    MADSR::ParameterSet& p = f.adsr.EditedParameters;
    p.Sustain = c.sustain;
    p.Tremolo = c.tremolo;
    p.TremoloFadeIn = c.fadeIn;
    p.TremoloRate = c.rate;
    f.adsr.TremoloInDecayStage = c.inDecay;
    f.adsr.TremoloInReleaseStage = c.inRelease;
    f.adsr.TremoloBySustain = c.bySustain;
    f.adsr.TremoloRandomPhase = c.randomPhase;
    f.adsr.ImmediateRelease = c.immediate;
    if (c.tempoSync)
    {
      f.adsr.ADSRTempoSync = MADSRTempoSync::Straight;
      f.adsr.TempoSync = 5;
    }
    f.Rebuild();
    f.adsr.SetTempo(f.adsr.SharedState, 120.0);
    MADSR::State v;
    v.Reserve();
    BlockHash hash;
    auto run = [&](int blocks, double dt) {
      for (int b = 0; b < blocks; ++b)
        hash.Add(v, f.adsr.GetT(v, dt));
    };
    f.adsr.Start(v, 13.0);
    run(40, c.block);
    f.adsr.SetTempo(f.adsr.SharedState, 97.0);
    f.adsr.SetTempo(v, 97.0);
    run(25, c.block);
    run(7, 1.0);
    run(3, 0.0);
    f.adsr.Stop(v, 5.0, 1);
    run(6, c.block);
    f.adsr.Start(v, 0.0); // retriggered while releasing
    run(30, c.block * 0.5);
    f.adsr.Stop(v, 0.0, 0);
    run(30, c.block);
    // A forced start from the very beginning, as the modulator's envelope mode makes one.
    v.Releasing = v.ReleasePending = v.Finished = false;
    v.Position = -1e50;
    v.TremoloPhase = v.TremoloAmount = 0.0;
    f.adsr.Start(v, 3.0);
    run(50, c.block);
    f.adsr.Stop(v, 0.0, 1);
    run(200, c.block);
    return hash.Value;
  }
}

TEST(MADSR, NotesGiveTheRecordedLevelsBitForBit)
{
  // Every block's level, tremolo phase, fade amount and position, hashed over held, released and retriggered notes
  // with the tremolo's stages, fades, rates (one far beyond any use) and tempo snapping, against recorded values:
  // another operation or order in any block's arithmetic shows.
  NoteScript const scripts[] = {
    {"plain", 0.5, 0.0, 0.0, 0.7781512503836436, false, false, true, false, true, false, 256.0,
     0x74feaeef2aae1f89ull},
    {"tremolo held", 0.5, 0.2, 0.0, 0.7781512503836436, false, false, true, false, true, false, 256.0,
     0xa2cec516c2674ef2ull},
    {"tremolo fading in", 0.6, 0.5, 0.05, 0.3, true, true, false, false, false, false, 64.0,
     0xf851c6a8306090c4ull},
    {"tremolo every stage", 0.3, 1.0, 0.01, 1.5, true, true, true, false, true, false, 37.0,
     0xeec78d32f219f367ull},
    {"fast tremolo, random phase", 0.8, 0.7, 0.0, 2.0, false, true, false, true, true, false, 512.0,
     0x7ee874c7ff8f77d4ull},
    {"silent sustain", 0.0, 1.0, 0.0, 1.0, false, false, false, false, false, false, 128.0,
     0xb9caebe6c9805de8ull},
    {"full sustain, tempo snapped", 1.0, 0.4, 0.02, 0.5, true, false, true, false, true, true, 256.0,
     0xf7f5331232e3e45cull},
    {"rate beyond any use", 0.5, 0.5, 0.0, 400.0, false, true, false, false, true, false, 256.0,
     0xbeeea5fe3b5d4beaull},
    {"negative rate", 0.5, 0.5, 0.0, -2.0, false, false, false, false, true, false, 1024.0,
     0x4c0452a1124f372bull},
  };
  for (NoteScript const& c : scripts)
  {
    std::uint64_t const got = PlayScript(c);
    EXPECT_EQ(got, c.expected) << c.what << ": 0x" << std::hex << got;
  }
}
