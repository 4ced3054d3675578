// The dynamics gain computer: the gain law and its mix, the three curve domains, channel linking, reports, the
// transfer curve builder against the corners it must give, and allocation-free processing after Reserve.
#include "audio/dynamics/MDynamicsProcessor.h"

#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  using DP = MDynamicsProcessor;

  DP::Settings Base()
  {
    DP::Settings s;
    s.SampleRate = 48000;
    return s;
  }

  void AddPoint(MEnvelope& e, double x, double y)
  {
    e.Points.Add(new MEnvelopeItem(x, y, 0.0));
    e.Bump();
  }

  /// The curve of one compression item at −20 dB, ratio 4, top corner +20 dB.
  void Compressor(MEnvelope& shape)
  {
    DP::ItemSettings item;
    item.threshold = 0.1;
    item.ratio = 4;
    DP::CreateShape(&item, 1, nullptr, shape, 20, false);
  }

  double Db(double v)
  {
    return 20 * std::log10(v);
  }

  /// Corners in dB of an envelope made by CreateShape (0 stands for −140 dB).
  std::vector<std::pair<double, double>> Corners(MEnvelope const& e)
  {
    std::vector<std::pair<double, double>> out;
    for (int i = 0; i < e.GetCount(); ++i)
    {
      MEnvelopeItem const& p = e.GetPoint(i);
      out.emplace_back(p.x > 0 ? Db(p.x) : -140.0, p.y > 0 ? Db(p.y) : -140.0);
    }
    return out;
  }
}

// Amount 0: every gain is exactly 1, whatever the curve, the gains and the inversion.
TEST(MDynamicsProcessor, AmountZeroLeavesTheSignal)
{
  DP::Settings s = Base();
  Compressor(s.Shape);
  s.Amount = 0;
  s.InputGain = 3;
  s.OutputGain = 0.2;
  s.Invert = true;
  DP dp;
  dp.Initialize(s);
  DP::State state;
  dp.ResetState(state);
  dp.InitializeState(state);
  std::vector<float> x = {0.0f, 1e-9f, 0.5f, 4.0f, 100.0f, 0.25f};
  dp.ProcessSamples(state, x.data(), int(x.size()));
  for (float g : x)
    EXPECT_EQ(g, 1.0f);
}

// Invert negates the applied gain, not the report; the report is gain·Amount + (1 − Amount).
TEST(MDynamicsProcessor, InvertNegatesOnlyTheAppliedGain)
{
  for (bool invert : {false, true})
  {
    DP::Settings s = Base();
    Compressor(s.Shape);
    s.ShapeMode = DP::ShapeMode::Linear;
    s.Amount = 0.75;
    s.OutputGain = 2;
    s.Invert = invert;
    DP dp;
    dp.useFollower = false;
    dp.gainReport = true;
    dp.Initialize(s);
    DP::State state;
    dp.ResetState(state);
    dp.InitializeState(state);
    std::vector<float> x = {10.0f, 0.1f};
    dp.ProcessSamples(state, x.data(), 2);
    float const gain10 = float(std::pow(10.0, -30.0 / 20)); // +20 dB in, −10 dB out
    ASSERT_EQ(state.gainBuffer.GetLength(), 2);
    EXPECT_NEAR(state.gainBuffer[0], gain10 * 0.75f + 0.25f, 1e-6);
    EXPECT_NEAR(state.gainBuffer[1], 1.0f, 1e-6);
    float const sign = invert ? -1.0f : 1.0f;
    EXPECT_NEAR(x[0], sign * gain10 * 0.75f * 2 + 0.25f, 1e-6);
    EXPECT_NEAR(x[1], sign * 1.5f + 0.25f, 1e-6);
  }
}

// An identity curve gives 1 up to level 1 in every domain; the domains agree at the corners of a real curve.
TEST(MDynamicsProcessor, CurveDomainsAgreeAtTheCorners)
{
  {
    DP::Settings s = Base();
    s.ShapeMode = DP::ShapeMode::Linear;
    AddPoint(s.Shape, 0, 0);
    AddPoint(s.Shape, 1, 1);
    DP dp;
    dp.useFollower = false;
    dp.Initialize(s);
    DP::State state;
    std::vector<float> x;
    for (int i = 0; i <= 100; ++i)
      x.push_back(float(i) / 100);
    dp.ProcessSamples(state, x.data(), int(x.size()));
    for (float g : x)
      EXPECT_NEAR(g, 1.0f, 1e-6);
  }
  // Compression at −20 dB, ratio 4: the corners' gains are 1 at 0.1 and −30 dB at 10, in every domain; the
  // single-value functions give the same.
  for (int mode : {0, 1, 2})
  {
    DP::Settings s = Base();
    Compressor(s.Shape);
    s.ShapeMode = mode;
    DP dp;
    dp.useFollower = false;
    dp.Initialize(s);
    DP::State state;
    std::vector<float> x = {0.1f, 10.0f, 0.01f};
    std::vector<double> levels(x.begin(), x.end());
    dp.ProcessSamples(state, x.data(), 3);
    EXPECT_NEAR(x[0], 1.0, 1e-5) << mode;
    EXPECT_NEAR(x[1], std::pow(10.0, -1.5), 1e-6) << mode;
    EXPECT_NEAR(x[2], 1.0, 1e-4) << mode;
    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_NEAR(dp.shapeFunction(dp.shapeParams, levels[i] + 1e-15), x[i], 1e-5) << mode;
  }
  DP::MShapeProcessor::Params params;
  EXPECT_EQ(DP::MShapeProcessor::Logarithmic(params, 0), 1.0);
  EXPECT_EQ(DP::MShapeProcessor::LogarithmicShow(params, 1e-11), 1.0);
}

// Make-up: the curve's value at 1 sets the output gain; the display curve copies the processing one when empty.
TEST(MDynamicsProcessor, MakeUpAndDisplayCurve)
{
  DP::Settings s = Base();
  Compressor(s.Shape);
  s.ShapeMode = DP::ShapeMode::Linear;
  s.AutoMakeup = 1;
  s.UseDisplayShape = true;
  double const atOne = s.Shape.Get(1.0);
  DP dp;
  dp.Initialize(s);
  EXPECT_NEAR(dp.outputGain, 1 / atOne, 1e-12);
  EXPECT_EQ(s.DisplayShape.GetCount(), s.Shape.GetCount());
  EXPECT_NEAR(dp.displayFunction(dp.shapeParams, 10.0), std::pow(10.0, -1.5), 1e-12);

  // Squared converts the settings' curve in place: x and y become their square roots.
  DP::Settings squared = Base();
  AddPoint(squared.Shape, 0.25, 0.04);
  DP other;
  other.Initialize(squared);
  EXPECT_EQ(squared.Shape.GetPoint(0).x, 0.5);
  EXPECT_EQ(squared.Shape.GetPoint(0).y, 0.2);
}

// Linking, the three branches, against the mix written out per channel and a twin processor fed with it.
TEST(MDynamicsProcessor, ProcessChannelsLinksAsMixed)
{
  int const n = 300;
  struct Case
  {
    int channels;
    double link;
    bool follower;
    bool gainOnly;
  };
  std::vector<Case> cases;
  for (int channels : {1, 2, 3})
    for (double link : {0.0, 0.5, 1.0})
      for (bool follower : {true, false})
        cases.push_back({channels, link, follower, follower == (channels != 2)});
  for (Case const& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, link " << c.link << ", follower " << c.follower
                                    << ", gain only " << c.gainOnly);
    auto make = [&](DP& dp) {
      DP::Settings s = Base();
      Compressor(s.Shape);
      s.InputGain = 1.5;
      s.Attack = 0.0002;
      dp.useFollower = c.follower;
      dp.levelReport = dp.gainReport = true;
      dp.Initialize(s);
    };
    DP dp, twin;
    make(dp);
    make(twin);
    std::vector<DP::State> states(3), twinStates(3);
    std::vector<DP::State*> pointers;
    for (int ch = 0; ch < 3; ++ch)
    {
      dp.ResetState(states[std::size_t(ch)]);
      dp.InitializeState(states[std::size_t(ch)]);
      twin.ResetState(twinStates[std::size_t(ch)]);
      twin.InitializeState(twinStates[std::size_t(ch)]);
      pointers.push_back(&states[std::size_t(ch)]);
    }
    std::vector<std::vector<float>> det(3, std::vector<float>(n)), out(3, std::vector<float>(n));
    for (int ch = 0; ch < 3; ++ch)
      for (int i = 0; i < n; ++i)
      {
        det[std::size_t(ch)][std::size_t(i)] = float(std::sin(i * 0.05 * (ch + 1)) * (0.2 + 0.4 * ch));
        out[std::size_t(ch)][std::size_t(i)] = float(0.5 + 0.001 * i);
      }
    std::vector<std::vector<float>> expectedOut = out;
    float* detPointers[3] = {det[0].data(), det[1].data(), det[2].data()};
    float* outPointers[3] = {out[0].data(), out[1].data(), out[2].data()};
    dp.ProcessChannels(detPointers, outPointers, n, c.channels, pointers.data(), c.link, c.gainOnly);

    // The same mix in double precision, then the twin on it.
    double const k = 1.5;
    bool const linked = std::fabs(c.link - 1) < 1e-10;
    int const runs = linked ? 1 : c.channels;
    double const own = linked ? 0 : (c.channels == 1 ? 1 : 1 - c.link + c.link / c.channels);
    double const other = linked ? 0 : (c.channels == 1 ? 0 : c.link / c.channels);
    std::vector<std::vector<float>> gains(static_cast<std::size_t>(runs), std::vector<float>(std::size_t(n)));
    for (int r = 0; r < runs; ++r)
    {
      std::vector<float>& d = gains[std::size_t(r)];
      for (int i = 0; i < n; ++i)
      {
        double sum = 0;
        for (int j = 0; j < c.channels; ++j)
        {
          double v = det[std::size_t(j)][std::size_t(i)];
          double w = linked ? 1.0 / c.channels : (j == r ? own : other);
          sum += w * (c.follower ? k * k * v * v : k * v);
        }
        d[std::size_t(i)] = float(sum);
      }
      twin.ProcessSamples(twinStates[std::size_t(r)], d.data(), n);
    }
    EXPECT_EQ(dp.reportChannels, linked ? 1 : c.channels);
    for (int ch = 0; ch < c.channels; ++ch)
      for (int i = 0; i < n; ++i)
      {
        float const g = gains[std::size_t(linked ? 0 : ch)][std::size_t(i)];
        float const want = c.gainOnly ? g : expectedOut[std::size_t(ch)][std::size_t(i)] * g;
        ASSERT_NEAR(out[std::size_t(ch)][std::size_t(i)], want, 2e-5 * std::fabs(want) + 1e-6) << ch << " " << i;
      }
    // Only the states of the runs changed.
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_EQ(states[std::size_t(ch)].levelBuffer.GetLength(), ch < runs ? n : 0) << ch;
  }
}

TEST(MDynamicsProcessor, NullReportsAndStateClear)
{
  DP dp;
  dp.levelReport = dp.gainReport = true;
  dp.reportChannels = 2;
  DP::State state;
  dp.GenerateNullReports(state, 5);
  EXPECT_EQ(dp.reportChannels, 1);
  ASSERT_EQ(state.levelBuffer.GetLength(), 5);
  EXPECT_EQ(state.levelBuffer.GetCapacity(), 8);
  for (int i = 0; i < 5; ++i)
  {
    EXPECT_EQ(state.levelBuffer[i], 0.0f);
    EXPECT_EQ(state.gainBuffer[i], 1.0f);
  }
  dp.GenerateNullReports(state, 2);
  EXPECT_EQ(state.levelBuffer.GetCapacity(), 8) << "never shrinks";
  DP::State small;
  dp.GenerateNullReports(small, 2);
  EXPECT_EQ(small.gainBuffer.GetCapacity(), 2);
  state.envelope = 3;
  state.Clear();
  EXPECT_EQ(state.envelope, 0.0);
  EXPECT_EQ(state.lowestEnvelope, -1.0);
  EXPECT_EQ(state.levelBuffer.GetCapacity(), 0);
}

// A NaN in the detection signal breaks one block of gains; the next block's gains are sound again.
TEST(MDynamicsProcessor, GainsRecoverAfterANonFiniteBlock)
{
  DP::Settings s = Base();
  Compressor(s.Shape);
  DP dp;
  dp.Initialize(s);
  DP::State state;
  dp.ResetState(state);
  dp.InitializeState(state);
  DP::State* states[1] = {&state};
  std::vector<float> det(64, 0.5f), out(64, 1.0f);
  det[10] = std::numeric_limits<float>::quiet_NaN();
  float* d[1] = {det.data()};
  float* o[1] = {out.data()};
  dp.ProcessChannels(d, o, 64, 1, states, 0, true);
  std::fill(det.begin(), det.end(), 0.5f);
  dp.ProcessChannels(d, o, 64, 1, states, 0, true);
  for (float g : out)
  {
    ASSERT_TRUE(std::isfinite(g));
    ASSERT_GT(g, 0.0f);
    ASSERT_LE(g, 1.0f + 1e-6f);
  }
}

// After Reserve a block allocates nothing, at 64 samples (stack scratch) and 4096 (MTemp scratch).
TEST(MDynamicsProcessor, ProcessChannelsAllocatesNothingAfterReserve)
{
  DP::Settings s = Base();
  Compressor(s.Shape);
  s.ReleaseMode = MDynamicsProcessorFollower::MAttackReleaseProcessor::Mode::Extreme;
  s.RMSLength = 0.005;
  s.PeakHold = 0.001;
  DP dp;
  dp.levelReport = dp.gainReport = true;
  dp.Initialize(s);
  DP::State a, b;
  for (DP::State* st : {&a, &b})
  {
    dp.ResetState(*st);
    dp.InitializeState(*st);
    dp.Reserve(*st, 4096);
  }
  DP::State* states[2] = {&a, &b};
  std::vector<float> l(4096, 0.3f), r(4096, 0.1f), ol(4096, 1.0f), orr(4096, 1.0f);
  float* det[2] = {l.data(), r.data()};
  float* out[2] = {ol.data(), orr.data()};
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  MAllocationCounter counter;
  for (int n : {64, 4096})
    for (double link : {0.0, 0.5, 1.0})
      dp.ProcessChannels(det, out, n, 2, states, link, false);
  EXPECT_EQ(counter.GetCount(), 0);
}

// ---- Transfer curves -----------------------------------------------------------------------------------------------

TEST(MDynamicsProcessor, TransferCurvesOfTheWorkedCases)
{
  struct Case
  {
    char const* name;
    std::vector<DP::ItemSettings> items;
    bool gate;
    std::vector<std::pair<double, double>> corners; ///< dB; (−140, −140) is the point (0, 0)
  };
  auto item = [](double db, double ratio, double range, bool above) {
    DP::ItemSettings it;
    it.threshold = std::pow(10.0, db / 20);
    it.ratio = ratio;
    it.range = range;
    it.above = above;
    return it;
  };
  Case const cases[] = {
      {"none", {}, false, {{-140, -140}, {20, 20}}},
      {"compression", {item(-20, 4, 96, true)}, false, {{-140, -140}, {-20, -20}, {20, -10}}},
      {"compression with range", {item(-20, 4, 20, true)}, false, {{-140, -140}, {-20, -20}, {0, -15}, {20, 5}}},
      {"limiting", {item(-20, 20, 96, true)}, false, {{-140, -140}, {-20, -20}, {20, -20}}},
      {"expansion", {item(-40, 2, 96, false)}, false, {{-140, -140}, {-90, -140}, {-40, -40}, {20, 20}}},
      {"expansion with range", {item(-40, 2, 10, false)}, false, {{-140, -140}, {-50, -60}, {-40, -40}, {20, 20}}},
      {"gate", {}, true, {{-140, -140}, {-70, -140}, {-60, -60}, {20, 20}}},
  };
  for (Case const& c : cases)
  {
    MEnvelope shape;
    DP::GateSettings gate;
    gate.threshold = 0.001;
    gate.width = 10;
    gate.closedLevel = 1e-7;
    double const result =
        DP::CreateShape(c.items.data(), int(c.items.size()), c.gate ? &gate : nullptr, shape, 20, false);
    auto corners = Corners(shape);
    ASSERT_EQ(corners.size(), c.corners.size()) << c.name;
    for (std::size_t i = 0; i < corners.size(); ++i)
    {
      EXPECT_NEAR(corners[i].first, c.corners[i].first, 1e-9) << c.name << " " << i;
      EXPECT_NEAR(corners[i].second, c.corners[i].second, 1e-9) << c.name << " " << i;
    }
    EXPECT_TRUE(shape.GetPoint(0).flags & MEnvelopeItem::Fixed);
    EXPECT_TRUE(shape.GetPoint(shape.GetCount() - 1).flags & MEnvelopeItem::Fixed);
    EXPECT_EQ(result, c.items.empty() ? 1.7e308 : c.items[0].threshold) << c.name;
  }

  // No items: exactly (0, 0) and (10, 10). extend continues the last segment to +64 dB.
  MEnvelope plain;
  DP::CreateShape(nullptr, 0, nullptr, plain, 20, true);
  ASSERT_EQ(plain.GetCount(), 3);
  EXPECT_EQ(plain.GetPoint(0).x, 0.0);
  EXPECT_NEAR(plain.GetPoint(1).x, 10.0, 1e-12);
  EXPECT_EQ(plain.GetPoint(2).x, 1584.893192461113);
  EXPECT_NEAR(plain.GetPoint(2).y, 1584.893192461113, 1e-9);
  MEnvelope compressed;
  DP::ItemSettings c4 = item(-20, 4, 96, true);
  DP::CreateShape(&c4, 1, nullptr, compressed, 20, true);
  EXPECT_NEAR(Db(compressed.GetPoint(compressed.GetCount() - 1).y), -10 + 44.0 / 4, 1e-9);
}

// Items at or below the floor, ratios that are not positive, and a gate between corners of one x.
TEST(MDynamicsProcessor, TransferCurvesOfHostileItems)
{
  DP::ItemSettings items[3];
  items[0].threshold = 1e-9; // −180 dB
  items[0].ratio = 4;
  items[1].threshold = 0.1;
  items[1].ratio = 0; // counts as 1
  items[2].threshold = 0.5;
  items[2].ratio = std::numeric_limits<double>::quiet_NaN();
  MEnvelope shape;
  double const result = DP::CreateShape(items, 3, nullptr, shape, 20, false);
  EXPECT_EQ(result, 1e-9) << "the smallest threshold as given";
  double previousX = -1;
  for (int i = 0; i < shape.GetCount(); ++i)
  {
    MEnvelopeItem const& p = shape.GetPoint(i);
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << i;
    EXPECT_GE(p.x, previousX);
    previousX = p.x;
  }
  // Ratio 4 from just above the floor over its 96 dB range (−140 + 96/4 = −116 dB at −44 dB), then ratio 1 up to
  // +20 dB: −116 + 64 = −52 dB.
  EXPECT_NEAR(Db(shape.GetPoint(shape.GetCount() - 1).y), -52, 1e-6);

  // A gate above the last corners, which share one x (an item at the top level): the open level is the left
  // corner's instead of 0/0.
  DP::ItemSettings top;
  top.threshold = 1;
  top.ratio = 2;
  DP::GateSettings gate;
  gate.threshold = std::pow(10.0, 0.5 / 20);
  gate.width = 6;
  gate.closedLevel = 0;
  MEnvelope gated;
  DP::CreateShape(&top, 1, &gate, gated, 0, false);
  for (int i = 0; i < gated.GetCount(); ++i)
    ASSERT_TRUE(std::isfinite(gated.GetPoint(i).y)) << i;
  auto corners = Corners(gated);
  ASSERT_GE(corners.size(), 3u);
  EXPECT_NEAR(corners[1].first, -5.5, 1e-9);
  bool open = false;
  for (auto const& corner : corners)
    open = open || (std::fabs(corner.first - 0.5) < 1e-9 && std::fabs(corner.second) < 1e-9);
  EXPECT_TRUE(open);
}

// The corner walk against a model written from its description.
TEST(MDynamicsProcessor, TransferCurvesMatchTheModel)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  struct Case
  {
    std::vector<std::string> items; ///< "dB:ratio:range:above"
  };
  Case const cases[] = {{{}},
                        {{"-20:4:96:1"}},
                        {{"-20:4:20:1"}},
                        {{"-20:20:96:1"}},
                        {{"-40:2:96:0"}},
                        {{"-40:2:10:0"}},
                        {{"-30:3:96:1", "-50:2:15:0"}},
                        {{"-12:8:96:1", "-24:2:96:1", "-60:4:20:0"}},
                        {{"-10:1.5:6:1", "-45:3:96:0"}}};
  for (Case const& c : cases)
  {
    std::vector<DP::ItemSettings> items;
    MPythonOracle oracle("tests/audio/dynamics_oracle.py");
    oracle.Argument("shape").Argument("20");
    for (std::string const& text : c.items)
    {
      DP::ItemSettings it;
      std::istringstream in(text);
      char colon;
      int above;
      double db;
      in >> db >> colon >> it.ratio >> colon >> it.range >> colon >> above;
      it.threshold = std::pow(10.0, db / 20);
      it.above = above != 0;
      items.push_back(it);
      // The model takes the threshold in dB as this side computes it, so both walk the same corners.
      oracle.Argument(MOracleFormat::HexFloat(std::log(it.threshold) * 8.685889638065037) + text.substr(text.find(':')));
    }
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::vector<std::pair<double, double>> expected;
    std::istringstream lines(oracle.Output());
    double x, y;
    while (lines >> x >> y)
      if (expected.empty() || std::fabs(expected.back().first - x) >= 1e-10 ||
          std::fabs(expected.back().second - y) >= 1e-10)
        expected.emplace_back(x, y);
    MEnvelope shape;
    DP::CreateShape(items.data(), int(items.size()), nullptr, shape, 20, false);
    auto corners = Corners(shape);
    ASSERT_EQ(corners.size(), expected.size()) << c.items.size();
    for (std::size_t i = 0; i < corners.size(); ++i)
    {
      EXPECT_NEAR(corners[i].first, expected[i].first, 1e-9) << i;
      EXPECT_NEAR(corners[i].second, expected[i].second, 1e-9) << i;
    }
  }
}

// ---- Rebuilding a curve in place -----------------------------------------------------------------------------------

namespace
{
  /// Every field of every point equal, in order.
  void ExpectSamePoints(MEnvelope const& got, MEnvelope const& expected, std::string const& name)
  {
    ASSERT_EQ(got.GetCount(), expected.GetCount()) << name;
    for (int i = 0; i < got.GetCount(); ++i)
    {
      MEnvelopeItem const& a = got.GetPoint(i);
      MEnvelopeItem const& b = expected.GetPoint(i);
      EXPECT_EQ(a.x, b.x) << name << " " << i;
      EXPECT_EQ(a.y, b.y) << name << " " << i;
      EXPECT_EQ(a.flags, b.flags) << name << " " << i;
      EXPECT_EQ(a.cx, b.cx) << name << " " << i;
      EXPECT_EQ(a.c, b.c) << name << " " << i;
      EXPECT_EQ(a.SmoothX1, b.SmoothX1) << name << " " << i;
      EXPECT_EQ(a.SmoothX2, b.SmoothX2) << name << " " << i;
      EXPECT_EQ(a.Type, b.Type) << name << " " << i;
      EXPECT_EQ(a.SmoothingType, b.SmoothingType) << name << " " << i;
    }
  }

  struct ShapeCase
  {
    char const* name;
    std::vector<DP::ItemSettings> items;
    bool gate;
    bool extend;
    double top;
  };

  std::vector<ShapeCase> ShapeCases()
  {
    auto item = [](double db, double ratio, double range, bool above, double smoothing = 0.0) {
      DP::ItemSettings it;
      it.threshold = std::pow(10.0, db / 20);
      it.ratio = ratio;
      it.range = range;
      it.above = above;
      it.smoothing = smoothing;
      return it;
    };
    // Counts go up and down from case to case, so the rebuild both grows and shrinks the envelope.
    return {
        {"compression", {item(-20, 4, 96, true)}, false, false, 20},
        {"none", {}, false, false, 20},
        {"deep compression with its range end", {item(-80, 4, 96, true, 0.3)}, false, false, 20},
        {"limiting", {item(-20, 20, 96, true)}, false, false, 20},
        {"expansion with range, gate, extended", {item(-40, 2, 10, false)}, true, true, 20},
        {"none extended", {}, false, true, 20},
        {"two items", {item(-30, 3, 96, true), item(-50, 2, 15, false)}, false, false, 20},
        {"below the floor and bad ratios", {item(-180, 4, 96, true), item(-20, 0, 96, true)}, false, false, 20},
        {"gate over one x", {item(0, 2, 96, true)}, true, false, 0},
        {"compression again", {item(-20, 4, 96, true)}, false, false, 20},
    };
  }
}

// RebuildShape over one envelope, case after case, gives exactly the points CreateShape gives on an empty one, and
// allocates nothing once ReserveShape covered the largest curve; surplus points wait in the spare list (never freed).
TEST(MDynamicsProcessor, RebuildingACurveInPlaceEqualsCreateShapeWithoutAllocating)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  DP::GateSettings gate;
  gate.threshold = 0.001;
  gate.width = 10;
  gate.closedLevel = 1e-7;
  MEnvelope reused;
  MList<MEnvelopeItem, 8> spare;
  DP::ReserveShape(reused, spare, 8);
  EXPECT_EQ(spare.GetCount(), 8);
  long long allocations = 0;
  for (ShapeCase const& c : ShapeCases())
  {
    MEnvelope fresh;
    double const expected =
        DP::CreateShape(c.items.data(), int(c.items.size()), c.gate ? &gate : nullptr, fresh, c.top, c.extend);
    ASSERT_LE(fresh.GetCount(), 8) << c.name;
    std::int32_t const before = reused.ChangeCount;
    double got;
    {
      MAllocationCounter counter;
      got = DP::RebuildShape(c.items.data(), int(c.items.size()), c.gate ? &gate : nullptr, reused, spare, c.top,
                             c.extend);
      allocations += counter.GetCount();
    }
    EXPECT_EQ(got, expected) << c.name;
    EXPECT_NE(reused.ChangeCount.load(), before) << c.name << ": a cached evaluator must rebuild";
    ExpectSamePoints(reused, fresh, c.name);
    EXPECT_EQ(reused.GetCount() + spare.GetCount(), 8) << c.name;
  }
  EXPECT_EQ(allocations, 0);

  // Without a reserve the rebuild takes what it needs from the heap and gives the same curve.
  MEnvelope bare, fresh;
  MList<MEnvelopeItem, 8> none;
  auto const cases = ShapeCases();
  ShapeCase const& c = cases[4];
  DP::CreateShape(c.items.data(), int(c.items.size()), &gate, fresh, c.top, c.extend);
  DP::RebuildShape(c.items.data(), int(c.items.size()), &gate, bare, none, c.top, c.extend);
  ExpectSamePoints(bare, fresh, "unreserved");
  EXPECT_EQ(none.GetCount(), 0);
}

// One Settings reused through ResetForReuse and RebuildShape drives the processor exactly as a fresh Settings with
// CreateShape does, sample for sample in every curve domain and after settings that differ in every value, and the
// reused path's Initialize allocates nothing once the evaluator is reserved.
TEST(MDynamicsProcessor, ReusedSettingsProcessExactlyAsFreshOnes)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  DP reusedProcessor;
  DP::Settings reused;
  MList<MEnvelopeItem, 8> spare;
  DP::ReserveShape(reused.Shape, spare, 8);
  reusedProcessor.shapeParams.processing.Reserve(8);
  DP::State reusedState, freshState;
  reusedProcessor.Reserve(reusedState, 512);

  std::vector<float> signal(512);
  for (std::size_t i = 0; i < signal.size(); ++i)
    signal[i] = float(0.5 * (1.0 + std::sin(0.01 * double(i))) * std::exp(-0.004 * double(i)) + 1e-4);

  auto fill = [](DP::Settings& s, int step) {
    s.SampleRate = 48000;
    s.Attack = 0.001 * (step + 1);
    s.Release = 0.02 * (step + 1);
    s.ReleaseTimeMode = step % 2 ? MDynamicsProcessorFollower::MReleaseTimeProcessor::Mode::Manual
                                 : MDynamicsProcessorFollower::MReleaseTimeProcessor::Mode::Opto;
    s.Amount = 0.25 * (step % 4 + 1);
    s.OutputGain = 1.0 + 0.5 * step;
    s.InputGain = step == 2 ? 2.0 : 1.0;
    s.Invert = step == 3;
    s.ShapeMode = step % 3;
  };
  long long allocations = 0;
  int step = 0;
  for (ShapeCase const& c : ShapeCases())
  {
    if (c.gate)
      continue;
    DP freshProcessor;
    DP::Settings fresh;
    fill(fresh, step);
    DP::CreateShape(c.items.data(), int(c.items.size()), nullptr, fresh.Shape, c.top, c.extend);
    freshProcessor.Initialize(fresh);
    freshProcessor.Reserve(freshState, 512);
    freshProcessor.InitializeState(freshState);
    {
      MAllocationCounter counter;
      reused.ResetForReuse();
      fill(reused, step);
      DP::RebuildShape(c.items.data(), int(c.items.size()), nullptr, reused.Shape, spare, c.top, c.extend);
      reusedProcessor.Initialize(reused);
      reusedProcessor.InitializeState(reusedState);
      allocations += counter.GetCount();
    }
    ExpectSamePoints(reused.Shape, fresh.Shape, c.name);
    EXPECT_EQ(reused.Shape.MinX, fresh.Shape.MinX) << c.name;
    EXPECT_EQ(reused.Shape.MaxY, fresh.Shape.MaxY) << c.name;
    EXPECT_EQ(reusedProcessor.wetGain, freshProcessor.wetGain) << c.name;
    EXPECT_EQ(reusedProcessor.shapeMode, freshProcessor.shapeMode) << c.name;
    reusedState.Clear();
    freshState.Clear();
    reusedProcessor.Reserve(reusedState, 512);
    freshProcessor.Reserve(freshState, 512);
    reusedProcessor.InitializeState(reusedState);
    freshProcessor.InitializeState(freshState);
    std::vector<float> a = signal, b = signal;
    reusedProcessor.ProcessSamples(reusedState, a.data(), int(a.size()));
    freshProcessor.ProcessSamples(freshState, b.data(), int(b.size()));
    EXPECT_EQ(a, b) << c.name;
    ++step;
  }
  EXPECT_GE(step, 6);
  EXPECT_EQ(allocations, 0);
}

// ---- The logarithmic curve on the follower's log envelope ----------------------------------------------------------

// Without a level report the logarithmic curve reads the follower's log envelope. Its gains follow a numpy model of
// the curve, g = e^(C(L) − L) with L = ln(level + 1e-15) at the levels the reporting path of the same follower gives
// and C the curve's corners interpolated linearly in the log domain, within 4e-7 · (1 + |L|) relative (float
// rounding of L and of C(L), and the fallen samples' L being the follower's running logarithm, not that of their
// float); the reporting path (the envelope's float, its logarithm, e^C, the divide) keeps to the same bound.
TEST(MDynamicsProcessor, LogarithmicCurveOnTheFollowersLogEnvelopeFollowsTheModel)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  struct Case
  {
    char const* name;
    double threshold;
    double ratio;
    double floor;
    bool limit;
    int releaseMode;
    int block;
  };
  using Mode = MDynamicsProcessorFollower::MAttackReleaseProcessor::Mode;
  Case const cases[] = {
      {"-20 dB 4:1", 0.1, 4, 0.0, false, Mode::Fast, 64},
      {"-30 dB limiting, odd blocks", 0.0316, 20, 0.0, false, Mode::Fast, 333},
      {"-30 dB 2:1, the envelope floored at -20 dB", 0.0316, 2, 0.1, false, Mode::Fast, 64},
      {"-20 dB 4:1 limited at 1", 0.1, 4, 0.0, true, Mode::Fast, 512},
      {"-20 dB 4:1 falling linearly", 0.1, 4, 0.0, false, Mode::Slow, 64},
  };
  // Bursts of noise at levels from −80 dB to +6 dB between silences: rises, falls and turns in every block length.
  int const n = 6000;
  std::vector<float> power(std::size_t(n), 0.0f);
  unsigned seed = 7;
  double const levels[] = {0.5, 0.0, 2.0, 1e-4, 0.05, 0.0, 0.9, 0.01};
  for (int i = 0; i < n; ++i)
  {
    seed = seed * 1664525u + 1013904223u;
    double const v = levels[(i / 750) % 8] * double(int(seed >> 8) - (1 << 23)) / double(1 << 23);
    power[std::size_t(i)] = float(v * v);
  }
  for (Case const& c : cases)
  {
    auto const settings = [&] {
      DP::Settings s = Base();
      s.Attack = 0.002;
      s.Release = 0.005;
      s.LevelFloor = c.floor;
      s.LimitLevel = c.limit;
      s.AttackMode = Mode::Fast;
      s.ReleaseMode = c.releaseMode;
      s.ShapeMode = DP::ShapeMode::Logarithmic;
      DP::ItemSettings item;
      item.threshold = c.threshold;
      item.ratio = c.ratio;
      DP::CreateShape(&item, 1, nullptr, s.Shape, 20, false);
      return s;
    };
    DP::Settings reportedSettings = settings(), plainSettings = settings();
    DP reported, plain;
    reported.levelReport = true;
    reported.Initialize(reportedSettings);
    plain.Initialize(plainSettings);
    DP::State reportedState, plainState;
    reported.InitializeState(reportedState);
    plain.InitializeState(plainState);
    reported.Reserve(reportedState, c.block);
    plain.Reserve(plainState, c.block);
    std::vector<float> viaReport = power, viaLogs = power, level(power.size());
    for (int at = 0; at < n; at += c.block)
    {
      int const m = std::min(c.block, n - at);
      reported.ProcessSamples(reportedState, viaReport.data() + at, m);
      std::copy_n(reportedState.levelBuffer.GetData(), m, level.begin() + at);
      plain.ProcessSamples(plainState, viaLogs.data() + at, m);
    }
    EXPECT_EQ(plainState.envelope, reportedState.envelope) << c.name;

    MPythonOracle oracle = MPythonOracle::Inline(
        "import sys, numpy as np\n"
        "level = np.fromfile(sys.argv[1], dtype='<f4').astype(np.float64)\n"
        "corners = np.array([float.fromhex(v) for v in sys.argv[2:]]).reshape(-1, 2)\n"
        "L = np.log(level + 1e-15)\n"
        "sys.stdout.buffer.write((np.exp(np.interp(L, corners[:, 0], corners[:, 1]) - L)).astype('<f8').tobytes())\n");
    oracle.FileArgument(MOracleFormat::RawBytes(level));
    MEnvelope const& shape = plainSettings.Shape;
    for (int i = 0; i < shape.GetCount(); ++i)
      oracle.Argument(MOracleFormat::HexFloat(shape.GetPoint(i).x)).Argument(MOracleFormat::HexFloat(shape.GetPoint(i).y));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    auto const model = MOracleFormat::FromRawBytes<double>(oracle.Output());
    ASSERT_EQ(model.size(), std::size_t(n)) << c.name;
    for (std::size_t i = 0; i < std::size_t(n); ++i)
    {
      double const bound = 4e-7 * (1.0 + std::fabs(std::log(double(level[i]) + 1e-15)));
      double const logs = std::fabs(viaLogs[i] - model[i]) / model[i] / bound;
      double const report = std::fabs(viaReport[i] - model[i]) / model[i] / bound;
      ASSERT_LE(logs, 1.0) << c.name << " at " << i << ": " << viaLogs[i] << " against " << model[i];
      ASSERT_LE(report, 1.0) << c.name << " at " << i << ": " << viaReport[i] << " against " << model[i];
    }
  }
}
