// The modulation processor: its eighteen parameters and the depth text, the rows and items on both evaluation
// paths, the domains, the voice generator and the drift curve (against glibc's jrand48 and scipy), the sources'
// streams and drift states, the "MOD" item and the real-time rules.

#include "plugin/modulation/MModulationProcessor.h"

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/strings/MStringUtf8.h"
#include "parameters/MParameterDouble.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/modulation/MModulationManager.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  // Registers no parameters of its own, so the 19 counted later are the target "Mix" plus the
  // eighteen of its modulation processor.
  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("ModulationPlugin", "")) {}
  };

  /// A source of a fixed value; a "stream" source (not constant) hands the value out per sample, or a ramp.
  struct TestSource : MModulationSource
  {
    // The constant flag sets two things: the answer to the per-block question and the source's
    // Constant bit. A stream source leaves SourceFlags as the base class set them.
    TestSource(char const* name, double value, bool constant) : Value(value), ConstantForBlock(constant)
    {
      Name = MStringT<60>(name);
      if (constant)
        SourceFlags = Constant;
    }
    bool IsConstantForBlock(MVoiceInfo const&, void*, int) const noexcept override { return ConstantForBlock; }
    bool NeedsRegeneration(MVoiceInfo const&, MParameter*, int, int) const noexcept override { return Regenerate; }
    // Ignores Ramp: a ramp source reports its plain Value on the block path, so the ramp shows on
    // the per-sample path alone.
    double GetValueForBlock(MVoiceInfo const&, void*, MParameter*, int, bool) const noexcept override
    {
      return Value;
    }
    void GenerateStream(MVoiceInfo const&, void*, MParameter*, float* out, int count) const noexcept override
    {
      // The counter is mutable because the override is const. It lets a test tell a reused stream
      // from a newly generated one.
      ++Generated;
      // The ramp is i / count, so it starts at 0 and stops one step short of 1: with 64 samples
      // the last value is 63/64.
      for (int i = 0; i < count; ++i)
        out[i] = float(Ramp ? double(i) / count : Value);
    }
    double Value;
    bool ConstantForBlock;
    bool Regenerate = false;
    bool Ramp = false;
    mutable int Generated = 0;
  };

  using Target = MParameterDoubleT<MValuePercents>;

  // A target with modulation enabled, one voice and its records, ready for both evaluation paths.
  // Rows start unused: a test sets SourceCount, the items and, for more than the first item,
  // RowItemCounts.
  struct Fixture
  {
    explicit Fixture(int sources = 4) : Records(sources)
    {
      // The target registers with the host before its modulation is enabled, which puts it ahead
      // of Depth, Analog drift and the amounts in the host's list.
      Mix.SetD(&Host, "Mix", "mix", "");
      Mix.EnableModulation(Manager);
      // A source whose record is inactive delivers zeros instead of its stream, so each record is
      // switched on here.
      for (int s = 0; s < sources; ++s)
        Records.SetActive(s, true);
      Voice.ModulationVoice = &Records;
      // A fixed generator state makes the drift repeatable from run to run. The oracle tests read
      // it before the first draw and replay the same sequence.
      Voice.Random = 0x1234ABCD5678ull;
    }
    // The cast is to a reference, so a processor of another type throws std::bad_cast instead of
    // handing back a null pointer.
    MModulationProcessor& P() { return dynamic_cast<MModulationProcessor&>(*Mix.GetModulationProcessor()); }
    MModulationProcessorData::Item& ItemAt(int row, int item) { return P().GetData().Rows[row][item]; }
    int Add(TestSource& source) { return Manager.AddSource(source); }
    // Writes source, op and amount only. The item's invert flag and transformation keep what
    // earlier steps set, and RowItemCounts is left to the caller. A src of -1 means no source.
    void SetItem(int row, int item, int src, double amount, int op = MModulationProcessorOp::Mul)
    {
      auto& it = ItemAt(row, item);
      it.src = src;
      it.op = op;
      it.x.SetEditedAndProcessing(amount);
    }
    // Runs the per-sample path as one fresh block. BeginBlock comes first so that the voice's
    // records start the block anew. The buffer is prefilled with -7, so a sample the processor did
    // not write stands out in the comparisons.
    std::vector<float> Values(int n)
    {
      Records.BeginBlock();
      std::vector<float> out(std::size_t(n), -7.0f);
      P().GenerateModulationValues(Voice, out.data(), n);
      return out;
    }
    // The block-constant counterpart of Values: it also opens a new block, then asks for one value
    // that stands for n samples.
    double Block(int n = 32)
    {
      Records.BeginBlock();
      return P().GetModulationValue(Voice, n);
    }

    // Members are destroyed in reverse order, so Mix goes first, while the manager, records and
    // host it was set up with still exist. Keep Mix last when adding members.
    Plugin Host;
    MModulationManager Manager;
    MModulationManagerVoice Records;
    MVoiceInfo Voice;
    Target Mix;
  };

  std::string Utf8(MStringT<60> const& text) { return MStringDetail::EncodeUtf8(text); }
} // namespace

TEST(MModulationProcessor, RegistersEighteenHiddenParametersAndShowsTheDepthWithWhereItTakesTheTarget)
{
  Fixture f;
  MModulationProcessor& p = f.P();
  // The name prefix has two spaces before the dash. The IDs checked further down carry no such
  // prefix.
  std::string const s = "Mix mod  - ";
  EXPECT_EQ(Utf8(MStringT<60>(p.GetDepth().Name)), s + "Depth");
  EXPECT_EQ(Utf8(MStringT<60>(p.GetAnalogDrift().Name)), s + "Analog drift");
  EXPECT_EQ(Utf8(MStringT<60>(p.GetAmount(0, 0).Name)), s + "A1");
  EXPECT_EQ(Utf8(MStringT<60>(p.GetAmount(3, 3).Name)), s + "D4");
  EXPECT_EQ(Utf8(MStringT<60>(p.GetDepth().ID)), "Depth");
  EXPECT_EQ(Utf8(MStringT<60>(p.GetAnalogDrift().ID)), "Analog");

  // Registration order in the plug-in's list of all parameters: the target, Depth, Analog drift, A1 .. D4.
  ASSERT_EQ(f.Host.GetParameterCount(), 19);
  EXPECT_EQ(f.Host.GetParameter(1), &p.GetDepth());
  EXPECT_EQ(f.Host.GetParameter(2), &p.GetAnalogDrift());
  EXPECT_EQ(f.Host.GetParameter(3), &p.GetAmount(0, 0));
  EXPECT_EQ(f.Host.GetParameter(18), &p.GetAmount(3, 3));
  // Starts at 1 to leave out the target itself. The eighteen are not storable by themselves; their
  // values travel in the processor's own "MOD" item, which the store tests cover.
  for (int i = 1; i < 19; ++i)
  {
    MParameterWithGUI const& q = *f.Host.GetParameter(i);
    EXPECT_FALSE(q.HasFlag(MParameter::Storable)) << i;
    EXPECT_FALSE(q.HasFlag(MParameter::HostAutomatable)) << i;
  }
  // The automation list gets the same 19 entries in the same order, although the eighteen do not
  // carry the HostAutomatable flag.
  f.Mix.AddParametersToPlugin(f.Host, MStringT<60>("Main"));
  ASSERT_EQ(f.Host.GetAutomationCount(), 19);
  EXPECT_EQ(f.Host.GetAutomationParameter(1), &p.GetDepth());
  EXPECT_EQ(f.Host.GetAutomationParameter(18), &p.GetAmount(3, 3));

  // Ranges: first items −1..1, the others 0..1, all at 1.
  EXPECT_DOUBLE_EQ(p.GetAmount(1, 0).Value.GetMinimum(), -1.0);
  EXPECT_DOUBLE_EQ(p.GetAmount(1, 1).Value.GetMinimum(), 0.0);
  EXPECT_DOUBLE_EQ(p.GetAmount(2, 3).GetProcessingValue(), 1.0);

  // Depth text at ratio 1 on a target at 0.3: 100 % and the target's text at 1; Circular wraps it to 0.3.
  f.Mix.SetParameterEdited(0.3);
  MParameterWithGUI& depth = p.GetDepth();
  // Ratio r stands for depth 2r − 1, so 1.0 is +100 %. Added to the target's 0.3 this makes 1.3,
  // which clamps to 1 here and wraps to 0.3 once Circular is set.
  EXPECT_EQ(Utf8(depth.GetParameterValueTextFrom01(1.0)),
            "100.00% , max " + Utf8(f.Mix.GetParameterValueTextFrom01(1.0)));
  // Ratio 0.5 is depth 0, so the reachable maximum is the target's own position, 0.3.
  EXPECT_EQ(Utf8(depth.GetParameterValueTextFrom01(0.5)),
            "0.00% , max " + Utf8(f.Mix.GetParameterValueTextFrom01(0.3)));
  p.Circular = true;
  EXPECT_EQ(Utf8(depth.GetParameterValueTextFrom01(1.0)),
            "100.00% , max " + Utf8(f.Mix.GetParameterValueTextFrom01(0.3)));
  // Parsing runs the same mapping backwards: 50 % is (50 + 100) / 200 = 0.75.
  EXPECT_DOUBLE_EQ(depth.ParseParameterValueText(MStringT<60>("50")), 0.75);
}

// Every op on a constant and on a stream source, in row 0 and a later row, plain, inverted and transformed: the
// per-sample path equals the block-constant one, which equals the rule written out.
TEST(MModulationProcessor, BothPathsCombineItemsByTheSameRules)
{
  // The first item gives h = 0.6 · 0.8 = 0.48. The plain value 0.3 and the transformed 0.38 lie
  // below it and the inverted 0.7 above it, so Max and Min each have variants in which they change
  // h and variants in which they leave it.
  double const base = 0.6, value = 0.3, a0 = 0.8, a = 0.7;
  for (int op = 0; op < MModulationProcessorOp::Count; ++op)
    for (bool constant : {true, false})
      for (int row : {0, 1})
        for (int variant = 0; variant < 3; ++variant)
        {
          Fixture f;
          TestSource first("First", base, true);
          TestSource other("Other", value, constant);
          TestSource filler("Filler", 0.5, true);
          int const s0 = f.Add(first), s1 = f.Add(other), s2 = f.Add(filler);
          MModulationProcessor& p = f.P();
          p.GetDepth().SetParameterProcessing(1.0); // depth 1
          p.SourceCount = row + 1;
          // For the later row, row 0 is filled with a single constant item worth 0.5 · 0.25 =
          // 0.125. Rows add up, so the expected value grows by just that.
          if (row == 1)
          {
            f.SetItem(0, 0, s2, 0.25);
            p.RowItemCounts[0] = 1;
          }
          f.SetItem(row, 0, s0, a0);
          f.SetItem(row, 1, s1, a, op);
          p.RowItemCounts[row] = 2;
          double v = value;
          if (variant == 1)
          {
            f.ItemAt(row, 1).invert = true;
            v = 1.0 - v;
          }
          else if (variant == 2)
          {
            auto& item = f.ItemAt(row, 1);
            item.CreateTransformation();
            item.Transformation->AddEnvelopePoints(0.2, 0.8); // y = 0.2 + 0.6 x
            item.TransformationEnabled = true;
            v = 0.2 + 0.6 * v;
          }
          double h = base * a0;
          // The amount blends between h and the op's full result for Mul, Max and Min, and scales
          // v for Add and Sub. With h = 0.48, v = 0.3 and a = 0.7, Mul gives 0.48 + 0.7 · (0.144 −
          // 0.48) = 0.2448, Add 0.69, Sub 0.27 and Min 0.354. Inverted, Max gives 0.48 + 0.7 ·
          // 0.22 = 0.634.
          switch (op)
          {
          case 0: h += a * (v * h - h); break;
          case 1: h += a * v; break;
          case 2: h -= a * v; break;
          case 3: h += a * (std::max(v, h) - h); break;
          default: h += a * (std::min(v, h) - h); break;
          }
          double const expected = h + (row == 1 ? 0.125 : 0.0);
          std::string const where = "op " + std::to_string(op) + (constant ? " constant" : " stream") + " row " +
                                    std::to_string(row) + " variant " + std::to_string(variant);
          // Both paths are held to the same hand-computed number rather than to each other, so an
          // error they share would show too. The tolerance leaves room for the float samples of
          // the per-sample path.
          EXPECT_NEAR(f.Block(), expected, 1e-6) << where;
          for (float x : f.Values(40))
            EXPECT_NEAR(x, expected, 1e-6) << where;
        }
}

// One fixture is changed step by step, so each check builds on the rows left by the one before. It
// starts with two rows and goes on with row 0 alone.
TEST(MModulationProcessor, UpAndDownDepthAndTheOutputTransformationShapeTheSum)
{
  Fixture f;
  TestSource half("Half", 0.5, true), full("Full", 1.0, false);
  int const h = f.Add(half), u = f.Add(full);
  MModulationProcessor& p = f.P();
  p.GetDepth().SetParameterProcessing(1.0);
  // RowItemCounts is still at its initial value here, yet both rows count: the first item of a row
  // is evaluated whatever the row's item count says.
  p.SourceCount = 2;
  // Up-and-down stretches 0..1 to −1..1 as 2v − 1 before the amount applies. Row 0 then gives 0 ·
  // 0.9 and row 1 gives 1 · 0.4, together 0.4.
  p.GetData().UpAndDown[0] = p.GetData().UpAndDown[1] = true;
  f.SetItem(0, 0, h, 0.9);
  f.SetItem(1, 0, u, 0.4);
  EXPECT_NEAR(f.Block(), 0.4, 1e-12) << "source 0.5 gives 0, source 1 gives a0";
  for (float x : f.Values(16))
    EXPECT_NEAR(x, 0.4f, 1e-6);

  // "Mul" with amount 0 leaves the row, with amount 1 multiplies by v; "Max" with amount 1 is max(v, h).
  p.SourceCount = 1;
  p.GetData().UpAndDown[0] = false;
  // The full source at amount 0.9 makes h = 0.9, and the half source as second item brings v =
  // 0.5. That gives 0.9 at Mul amount 0, 0.45 at Mul amount 1 and max(0.5, 0.9) = 0.9 for Max.
  f.SetItem(0, 0, u, 0.9);
  f.SetItem(0, 1, h, 0.0, MModulationProcessorOp::Mul);
  p.RowItemCounts[0] = 2;
  EXPECT_NEAR(f.Block(), 0.9, 1e-12);
  f.SetItem(0, 1, h, 1.0, MModulationProcessorOp::Mul);
  EXPECT_NEAR(f.Block(), 0.45, 1e-12);
  f.SetItem(0, 1, h, 1.0, MModulationProcessorOp::Max);
  EXPECT_NEAR(f.Block(), 0.9, 1e-12);
  // The amount is still 1, so reading the op as Mul, Add, Sub or Min would move the result to
  // 0.45, 1.4, 0.4 or 0.5.
  f.ItemAt(0, 1).op = 9; // outside the ops: ignored
  EXPECT_NEAR(f.Block(), 0.9, 1e-12);

  // The output transformation y = 0.2 + 0.6 x, then depth −0.5.
  f.ItemAt(0, 1).op = MModulationProcessorOp::Mul;
  // Mul with amount 0 leaves h at 0.9, which gives the output transformation a known input.
  f.ItemAt(0, 1).x.SetEditedAndProcessing(0.0);
  p.OutputTransformation.AddEnvelopePoints(0.2, 0.8);
  p.TransformationEnabled = true;
  p.GetDepth().SetParameterProcessing(0.25);
  // The transformation comes before the depth: 0.2 + 0.6 · 0.9 = 0.74, times −0.5 is −0.37. In the
  // other order the result would be 0.2 + 0.6 · (−0.45) = −0.07.
  EXPECT_NEAR(f.Block(), -0.5 * (0.2 + 0.6 * 0.9), 1e-9);
  for (float x : f.Values(8))
    EXPECT_NEAR(x, -0.5 * (0.2 + 0.6 * 0.9), 1e-6);
  // The transformation is still enabled and maps 0 to 0.2, yet depth 0 must give exactly 0: none
  // of its offset may remain.
  p.GetDepth().SetParameterProcessing(0.5); // depth 0 removes the rows
  EXPECT_EQ(f.Block(), 0.0);
}

// A ramp differs at each sample, so this shows that inversion and amount are applied per sample
// and not once for the block.
TEST(MModulationProcessor, StreamsAreScaledPerSample)
{
  Fixture f;
  TestSource ramp("Ramp", 0.0, false);
  ramp.Ramp = true;
  int const r = f.Add(ramp);
  MModulationProcessor& p = f.P();
  p.GetDepth().SetParameterProcessing(1.0);
  p.SourceCount = 1;
  f.SetItem(0, 0, r, -0.5);
  f.ItemAt(0, 0).invert = true;
  std::vector<float> v = f.Values(64);
  // Inversion comes first, then the signed amount: sample 0 is −0.5 · 1 = −0.5 and sample 32 is
  // −0.5 · 0.5 = −0.25.
  for (int i = 0; i < 64; ++i)
    EXPECT_NEAR(v[std::size_t(i)], -0.5 * (1.0 - i / 64.0), 1e-6) << i;
}

TEST(MModulationProcessor, DomainsWrapAndClampAsTheOracleComputes)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  // In the linear frequency domain a position p stands for 20 · 1000^p Hz. The modulation adds c ·
  // 10000 Hz, the sum is held within 20..20000 and turned back into a position. For p = 0 and c =
  // 0.001 that is 20 + 10 = 30 Hz, or ln 1.5 / ln 1000 ≈ 0.058697.
  auto oracle = MPythonOracle::Inline(
      "import math\n"
      "def q(p, c):\n"
      "    f = min(max(20 * 1000 ** p + c * 10000, 20), 20000)\n"
      "    return (math.log(f) - math.log(20)) / math.log(1000)\n"
      "print('%.9f %.9f' % (q(0, 0.001), q(0.5, -0.1)))\n");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  double q1 = 0, q2 = 0;
  ASSERT_EQ(std::sscanf(oracle.Output().c_str(), "%lf %lf", &q1, &q2), 2);
  EXPECT_NEAR(q1, 0.058697, 5e-7);

  Fixture f;
  TestSource s("S", 1.0, true);
  int const i = f.Add(s);
  MModulationProcessor& p = f.P();
  p.SourceCount = 1;
  f.SetItem(0, 0, i, 0.001);
  p.GetDepth().SetParameterProcessing(1.0);
  p.Domain = MModulationProcessorDomain::LinearFrequency;
  f.Records.BeginBlock();
  // The oracle prints nine decimals, so its number is off by up to 5e-10, and a tolerance of 1e-9
  // is about as tight as the text allows.
  EXPECT_NEAR(p.GetModulationValue(0.0, f.Voice, 16), q1, 1e-9);
  float positions[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  f.Records.BeginBlock();
  p.GenerateModulation(f.Voice, positions, 4);
  EXPECT_NEAR(positions[3], q1, 1e-6);
  f.SetItem(0, 0, i, -0.1);
  // Position 0.5 is about 632 Hz, and −0.1 takes off 1000 Hz. The result clamps to 20 Hz, which is
  // position 0 exactly, hence the comparison without tolerance.
  EXPECT_EQ(p.GetModulationValue(0.5, f.Voice, 16), q2);
  EXPECT_EQ(q2, 0.0);

  // Plain domain: 1.25 and −0.25 wrap to 0.25 and 0.75 with Circular, clamp to 1 and 0 without.
  p.Domain = MModulationProcessorDomain::Off;
  // Each case starts at position 0.5 with source value 1 and depth 1, so Amount is the whole
  // offset.
  struct Case
  {
    double Amount;
    bool Circular;
    double Expected;
  } const cases[] = {{0.75, true, 0.25}, {-0.75, true, 0.75}, {0.75, false, 1.0}, {-0.75, false, 0.0}};
  for (Case const& c : cases)
  {
    f.SetItem(0, 0, i, c.Amount);
    p.Circular = c.Circular;
    EXPECT_NEAR(p.GetModulationValue(0.5, f.Voice, 16), c.Expected, 1e-12);
    // The last position is a NaN. Comparisons with NaN are false, so a plain clamp can let it
    // through; the output has to be a finite number all the same.
    float block[3] = {0.5f, 0.5f, std::nanf("")};
    f.Records.BeginBlock();
    p.GenerateModulation(f.Voice, block, 3);
    EXPECT_NEAR(block[0], c.Expected, 1e-6);
    EXPECT_TRUE(std::isfinite(block[2]));
  }
}

// Walks through the set-ups in which rows drop out: no rows, a missing source, a switched-off
// source, an unknown index, a bare voice, a disabled processor and depth 0. The steps share one
// fixture, and later ones rely on rows set earlier.
TEST(MModulationProcessor, DegenerateSetUpsGiveNothingOrTheDriftAlone)
{
  Fixture f;
  TestSource s("S", 0.8, true), off("Off", 0.8, true);
  MParameterDoubleT<MValuePercents> switchParameter;
  off.OnOff = &switchParameter; // processing ratio 0: switched off
  int const i = f.Add(s), o = f.Add(off);
  MModulationProcessor& p = f.P();
  p.GetDepth().SetParameterProcessing(1.0);

  // Count 0, no drift: zeros, and positions stay as they are (not even clamped); a NaN becomes 0.
  EXPECT_EQ(f.Block(), 0.0);
  for (float x : f.Values(5))
    EXPECT_EQ(x, 0.0f);
  float positions[3] = {1.5f, -0.25f, std::nanf("")};
  p.GenerateModulation(f.Voice, positions, 3);
  EXPECT_EQ(positions[0], 1.5f);
  EXPECT_EQ(positions[1], -0.25f);
  EXPECT_EQ(positions[2], 0.0f);

  // A first item without source makes everything 0; a switched-off first source skips its row.
  p.SourceCount = 2;
  // Row 1 alone would give 0.8 · 0.5 = 0.4. The missing source in row 0 still makes the whole
  // result 0, unlike the switched-off source below, which costs only its own row.
  f.SetItem(1, 0, i, 0.5);
  EXPECT_EQ(f.Block(), 0.0) << "row 0 has no source";
  for (float x : f.Values(5))
    EXPECT_EQ(x, 0.0f);
  f.SetItem(0, 0, o, 1.0);
  EXPECT_NEAR(f.Block(), 0.4, 1e-12);
  for (float x : f.Values(5))
    EXPECT_NEAR(x, 0.4f, 1e-6) << "row 0 starts from zeros";
  // An index outside the manager's list, or a voice without records, reads as switched off.
  f.SetItem(0, 0, 57, 1.0);
  EXPECT_NEAR(f.Block(), 0.4, 1e-12);
  // This voice has no ModulationVoice set, so the sources have no records to read and both rows
  // fall away.
  MVoiceInfo bare;
  EXPECT_EQ(p.GetModulationValue(bare, 16), 0.0);

  // Enabled off with drift: the block value is the drift alone, the positions stay.
  f.Manager.AnalogDrift = true;
  // Drift needs both the manager's switch and an amount above zero on the parameter.
  p.GetAnalogDrift().SetParameterProcessing(1.0);
  p.Enabled = false;
  double const drift = f.Block();
  EXPECT_NE(drift, 0.0);
  EXPECT_LE(std::fabs(drift), 0.5);
  float untouched[2] = {0.3f, 0.7f};
  p.GenerateModulation(f.Voice, untouched, 2);
  EXPECT_EQ(untouched[0], 0.3f);
  EXPECT_EQ(untouched[1], 0.7f);
  // Depth 0 removes the rows but not the drift.
  p.Enabled = true;
  p.GetDepth().SetParameterProcessing(0.5);
  EXPECT_NE(f.Block(), 0.0);
  // The processing context turns the drift off although switch and amount are still set. With
  // depth 0 removing the rows as well, the value is exactly 0.
  f.Manager.ProcessingContext = true;
  EXPECT_FALSE(p.IsAnalogDriftEnabled());
  EXPECT_EQ(f.Block(), 0.0);
}

// The answer must be true only if no item in use can move during a block. Each step changes one
// condition and asks again.
TEST(MModulationProcessor, IsConstantAlwaysFollowsTheSourcesInUse)
{
  Fixture f;
  TestSource constant("C", 0.5, true), moving("M", 0.5, false), off("Off", 0.5, false);
  MParameterDoubleT<MValuePercents> switchParameter;
  off.OnOff = &switchParameter;
  int const c = f.Add(constant), m = f.Add(moving), o = f.Add(off);
  MModulationProcessor& p = f.P();
  EXPECT_TRUE(p.IsConstantAlways()) << "no rows";
  p.SourceCount = 2;
  EXPECT_TRUE(p.IsConstantAlways()) << "rows of item count 0 are not looked at";
  p.RowItemCounts[0] = 2;
  f.SetItem(0, 0, c, 1.0);
  // The second item's source is a stream source, but it is switched off and so does not spoil the
  // answer.
  f.SetItem(0, 1, o, 1.0);
  EXPECT_TRUE(p.IsConstantAlways());
  // Raising the item count brings row 1 into view, and its moving source turns the answer to
  // false.
  p.RowItemCounts[1] = 1;
  f.SetItem(1, 0, m, 1.0);
  EXPECT_FALSE(p.IsConstantAlways());
  f.SetItem(1, 0, -1, 1.0);
  EXPECT_FALSE(p.IsConstantAlways()) << "an item without source";
  f.SetItem(1, 0, c, 1.0);
  EXPECT_TRUE(p.IsConstantAlways());
  f.Manager.AnalogDrift = true;
  // The sources in use are all constant at this point, so the drift alone makes the result move.
  p.GetAnalogDrift().SetParameterProcessing(0.5);
  EXPECT_FALSE(p.IsConstantAlways()) << "drift";
}

TEST(MModulationProcessor, SourcesAreFoundByNameAndStreamedOncePerBlock)
{
  MModulationManager manager;
  TestSource env("Env 1", 0.2, false), velocity("Velocity", 0.7, false);
  manager.AddSource(env);
  manager.AddSource(velocity);
  EXPECT_EQ(manager.GetSourceByName(MStringT<60>("Velocity")), 1);
  // A leading "Note " is dropped and letter case does not matter, so these spellings lead to the
  // same source. "Note " on its own leaves no name and finds nothing.
  EXPECT_EQ(manager.GetSourceByName(MStringT<60>("Note Velocity")), 1);
  EXPECT_EQ(manager.GetSourceByName(MStringT<60>("note velocity")), 1);
  EXPECT_EQ(manager.GetSourceByName(MStringT<60>("Note ")), -1);
  EXPECT_EQ(manager.GetSourceByName(MStringT<60>("Pitch")), -1);

  // Two records, of which only the first is switched on; the second serves the inactive case
  // below, and index 2 has no record at all.
  MModulationManagerVoice records(2);
  records.SetActive(0, true);
  MVoiceInfo voice;
  voice.ModulationVoice = &records;
  records.BeginBlock();
  // The parameter pointer may be null here because TestSource does not use it.
  float const* a = manager.GetStream(voice, nullptr, 0, 100);
  float const* b = manager.GetStream(voice, nullptr, 0, 100);
  EXPECT_EQ(a, b);
  EXPECT_EQ(env.Generated, 1);
  // The record keeps more room than asked for: 100 samples led to a capacity of 128.
  EXPECT_EQ(records.GetRecord(0)->Capacity, 128);
  // A source that asks for regeneration is run again within the same block, although its stream is
  // already filled.
  env.Regenerate = true;
  manager.GetStream(voice, nullptr, 0, 100);
  EXPECT_EQ(env.Generated, 2);
  // Inactive: zeros, filled count n, no generation.
  float const* z = manager.GetStream(voice, nullptr, 1, 7);
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(z[i], 0.0f);
  EXPECT_EQ(records.GetRecord(1)->Filled, 7);
  EXPECT_EQ(velocity.Generated, 0);
  // Without a record the result is a null pointer rather than zeros, so a caller has to check it
  // before reading.
  EXPECT_EQ(manager.GetStream(voice, nullptr, 2, 7), nullptr) << "no record";

  // Drift states: 16 inline, the 17th moves them to a heap block of 32; the same states come back next block.
  for (int i = 0; i < 17; ++i)
  {
    // A new state arrives with its four curve points already drawn from the voice generator. Since
    // the 17th call moves the states, a pointer from an earlier call must not be kept across
    // further calls.
    MAnalogDriftState* state = records.GetNextAnalogDriftState(voice);
    EXPECT_GE(state->P0, 0.0f);
    EXPECT_LT(state->P3, 1.0f);
  }
  EXPECT_EQ(records.GetDriftStateCount(), 17);
  EXPECT_EQ(records.GetDriftStateCapacity(), 32);
  std::uint64_t const random = voice.Random;
  // BeginBlock rewinds the hand-out to the first state without discarding the states, which keeps
  // a drift curve running from block to block.
  records.BeginBlock();
  records.GetNextAnalogDriftState(voice);
  EXPECT_EQ(voice.Random, random) << "an existing state draws nothing";
}

// The voice generator is jrand48 from the same state; the block-constant drift is (u − 0.5)·2d.
TEST(MModulationProcessor, BlockDriftDrawsTheVoiceGeneratorAsJrand48)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  Fixture f;
  MModulationProcessor& p = f.P();
  f.Manager.AnalogDrift = true;
  f.Manager.AnalogDriftAmount = 0.5;
  // The half range is d = 0.6 · 0.5 = 0.3, so the values lie within −0.3..0.3.
  p.GetAnalogDrift().SetEditedAndProcessing(0.6);
  // Has to be read before the first Block call, since each draw advances the voice's state.
  std::uint64_t const seed = f.Voice.Random;
  std::ostringstream input;
  input << seed;
  // The 48-bit state is split into three 16-bit words, lowest first, as jrand48 expects. Its
  // signed result is masked to 32 bits and divided by 2^32 − 1; the all-ones word counts as 0, so
  // u stays below 1.
  auto oracle = MPythonOracle::Inline(
      "import ctypes, sys\n"
      "libc = ctypes.CDLL('libc.so.6')\n"
      "libc.jrand48.restype = ctypes.c_long\n"
      "s = int(sys.stdin.read())\n"
      "x = (ctypes.c_ushort * 3)(s & 0xffff, (s >> 16) & 0xffff, (s >> 32) & 0xffff)\n"
      "for _ in range(12):\n"
      "    w = libc.jrand48(x) & 0xffffffff\n"
      "    if w == 0xffffffff: w = 0\n"
      "    print(repr((w / 4294967295.0 - 0.5) * 2 * 0.3))\n");
  oracle.Input(input.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  // There are no rows, so each block value is the drift alone. One number is drawn per block, and
  // twelve blocks use up the oracle's twelve lines in order.
  for (int i = 0; i < 12; ++i)
  {
    double expected = 0;
    lines >> expected;
    double const got = f.Block();
    EXPECT_NEAR(got, expected, 1e-12) << i;
    EXPECT_LE(std::fabs(got), 0.3);
  }
}

// The per-sample drift is the Catmull-Rom curve through the drawn points (scipy's cubic Hermite spline with
// tangents (p2 − p0)/2), clamped to 0..1, continuous over blocks.
TEST(MModulationProcessor, SampleDriftFollowsTheCatmullRomCurveAcrossBlocks)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  Fixture f;
  MModulationProcessor& p = f.P();
  f.Manager.AnalogDrift = true;
  f.Manager.AnalogDriftAmount = 0.5;
  f.Manager.AnalogDriftSpeed = 1.0; // 16 points per second
  // 16 points per second at 1000 samples per second move the curve by 0.016 points per sample, so
  // one segment lasts 62.5 samples.
  f.Manager.SampleRate = 1000.0;
  p.GetAnalogDrift().SetEditedAndProcessing(0.8);
  std::uint64_t const seed = f.Voice.Random;
  // 150 samples are 2.4 segments, so the block joins fall inside segments and a curve restarted or
  // shifted at a join would show.
  int const blocks = 4, n = 150;
  std::vector<float> got;
  for (int b = 0; b < blocks; ++b)
  {
    std::vector<float> v = f.Values(n);
    got.insert(got.end(), v.begin(), v.end());
  }
  std::ostringstream input;
  input << seed << ' ' << blocks * n;
  // The curve starts at t = 1 because a segment runs between the middle two of its four points.
  // 600 samples cover 9.6 points; int(9.6) + 8 = 17 are drawn, enough to have neighbours on both
  // sides. Points are rounded to float32 first, and the clip catches the spline where it
  // overshoots them.
  auto oracle = MPythonOracle::Inline(
      "import ctypes, sys, numpy as np\n"
      "from scipy.interpolate import CubicHermiteSpline\n"
      "libc = ctypes.CDLL('libc.so.6')\n"
      "libc.jrand48.restype = ctypes.c_long\n"
      "s, total = map(int, sys.stdin.read().split())\n"
      "x = (ctypes.c_ushort * 3)(s & 0xffff, (s >> 16) & 0xffff, (s >> 32) & 0xffff)\n"
      "def u():\n"
      "    w = libc.jrand48(x) & 0xffffffff\n"
      "    return 0.0 if w == 0xffffffff else w / 4294967295.0\n"
      "step = 16.0 / 1000.0\n"
      "count = int(total * step) + 8\n"
      "p = np.array([u() for _ in range(count)], dtype=np.float32).astype(float)\n"
      "k = np.arange(1, count - 1)\n"
      "d = (p[k + 1] - p[k - 1]) / 2\n"
      "spline = CubicHermiteSpline(k.astype(float), p[k], d)\n"
      "t = 1.0 + np.arange(total) * step\n"
      "y = np.clip(spline(t), 0, 1)\n"
      "g = 2 * 0.8 * 0.5\n"
      "print(' '.join(repr(v) for v in g * (y - 0.5)))\n");
  oracle.Input(input.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream values(oracle.Output());
  // The largest error is collected and checked once, so a mismatch gives one report instead of up
  // to 600.
  double worst = 0.0;
  for (std::size_t i = 0; i < got.size(); ++i)
  {
    double expected = 0;
    values >> expected;
    worst = std::max(worst, std::fabs(double(got[i]) - expected));
    // The gain is 2 · 0.8 · 0.5 = 0.8 and the curve stays within 0.5 of its middle, which bounds
    // the drift at 0.4.
    EXPECT_LE(std::fabs(got[i]), 0.4f + 1e-6f);
  }
  EXPECT_LT(worst, 2e-6);
  // Continuity at the block joins: neighbouring samples differ by no more than the curve moves inside a block.
  for (int b = 1; b < blocks; ++b)
    EXPECT_LT(std::fabs(got[std::size_t(b * n)] - got[std::size_t(b * n - 1)]), 0.02f) << b;
}

// ---- The "MOD" item ---------------------------------------------------------------------------------------------

namespace
{
  /// A fixture with the sources "Env 1", "Velocity" and "LFO 2".
  struct StoreFixture : Fixture
  {
    // The order of adding fixes the indices the store tests use: "Env 1" is 0, "Velocity" 1 and
    // "LFO 2" 2.
    StoreFixture() : Env("Env 1", 0.1, false), Velocity("Velocity", 0.2, true), Lfo("LFO 2", 0.3, false)
    {
      Add(Env);
      Add(Velocity);
      Add(Lfo);
    }
    // Saving and loading share one Store method; the Saving flag on the store picks the direction,
    // and flags of 0 mean loading.
    void Save(MXmlItem& item) { MXmlStore store(MXmlStore::Saving, item); P().Store(store); }
    void Load(MXmlItem& item) { MXmlStore store(0, item); P().Store(store); }
    TestSource Env, Velocity, Lfo;
  };

  std::string XmlText(MXmlItem const& item)
  {
    MMemoryStream stream;
    item.SaveXML(stream, 0, 0);
    return std::string(reinterpret_cast<char const*>(stream.GetData()), std::size_t(stream.GetSize()));
  }

  /// Every setting away from its default.
  void SetEverything(StoreFixture& f)
  {
    MModulationProcessor& p = f.P();
    p.Enabled = false;
    p.Circular = true;
    p.Domain = MModulationProcessorDomain::LinearFrequency;
    p.GetDepth().SetParameterProcessing(0.7); // depth 0.4
    p.GetAnalogDrift().SetEditedAndProcessing(0.25);
    p.SourceCount = 2;
    p.RowItemCounts[0] = 3;
    p.RowItemCounts[1] = 1;
    p.GetData().UpAndDown[0] = true;
    f.SetItem(0, 0, 2, -0.5);
    f.SetItem(0, 1, 1, 0.25, MModulationProcessorOp::Max);
    f.SetItem(0, 2, 0, 1.0, MModulationProcessorOp::Sub);
    f.ItemAt(0, 2).invert = true;
    auto& transformed = f.ItemAt(0, 1);
    transformed.CreateTransformation();
    // This line falls from 0.3 to −0.6, so 0.5 maps to 0.3 − 0.9 · 0.5 = −0.15, the value checked
    // after loading.
    transformed.Transformation->AddEnvelopePoints(0.3, -0.6);
    transformed.TransformationEnabled = true;
    f.SetItem(1, 0, 1, 0.5);
    p.TransformationEnabled = true;
    p.OutputTransformation.AddEnvelopePoints(1.0, 0.0);
  }
} // namespace

TEST(MModulationProcessorStore, AnInitialProcessorLeavesNoItemAndEveryKeyRoundTrips)
{
  {
    StoreFixture f;
    MXmlItem root(MStringT<60>("settings"));
    // This part stores through the target parameter, which names the item "MOD#" plus its ID. The
    // later parts call the processor's Store directly on an item.
    MXmlStore save(MXmlStore::Saving | MXmlStore::NewParameterIDs, root);
    f.Mix.Store(save, 0);
    EXPECT_FALSE(root.HasSubItem(MStringT<60>("MOD#mix")));
    MXmlStore load(MXmlStore::NewParameterIDs, root);
    f.Mix.Store(load, 0);
    // GetSubItem yields a usable item even for a name not yet present, so a lookup while loading
    // could easily leave empty items in the settings.
    EXPECT_EQ(root.GetSubItemCount(), 0) << "loading leaves none behind";
  }

  StoreFixture a;
  SetEverything(a);
  MXmlItem first(MStringT<60>("MOD#mix"));
  a.Save(first);
  // Loading goes into a fresh fixture, so each non-default setting found there must have come from
  // the XML.
  StoreFixture b;
  b.Load(first);
  MModulationProcessor& p = b.P();
  EXPECT_FALSE(p.Enabled);
  EXPECT_TRUE(p.Circular);
  EXPECT_EQ(p.Domain, MModulationProcessorDomain::LinearFrequency);
  EXPECT_NEAR(double(static_cast<MModulationDepthParameter&>(p.GetDepth()).GetProcessingValue()), 0.4, 1e-12);
  EXPECT_DOUBLE_EQ(p.GetAnalogDrift().GetProcessingValue(), 0.25);
  EXPECT_EQ(p.SourceCount, 2);
  EXPECT_EQ(p.RowItemCounts[0], 3);
  EXPECT_EQ(b.ItemAt(0, 0).src, 2);
  EXPECT_EQ(b.ItemAt(0, 1).op, MModulationProcessorOp::Max);
  EXPECT_TRUE(b.ItemAt(0, 2).invert);
  EXPECT_DOUBLE_EQ(b.ItemAt(0, 0).x.GetProcessingValue(), -0.5);
  ASSERT_TRUE(b.ItemAt(0, 1).Transformation);
  EXPECT_TRUE(b.ItemAt(0, 1).TransformationEnabled);
  EXPECT_NEAR(b.ItemAt(0, 1).TransformValue(0.5), -0.15, 1e-9);
  MXmlItem second(MStringT<60>("MOD#mix"));
  b.Save(second);
  // Comparing the whole text of a second save also covers keys the single checks above do not look
  // at.
  EXPECT_EQ(XmlText(first), XmlText(second));

  // An outside reader sees the keys where they belong.
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  // Prints one line for the root's attributes and one per child. Of a grandchild's attributes it
  // keeps nine characters, just enough for "Enabled=1".
  auto oracle = MPythonOracle::Inline(
      "import sys, xml.etree.ElementTree as ET\n"
      "root = ET.fromstring(sys.stdin.buffer.read().replace(b'MOD#', b'MOD'))\n" // "#" is no XML name character
      "def attrs(e): return ' '.join(f'{k}={v}' for k, v in e.attrib.items())\n"
      "print(attrs(root))\n"
      "for child in root:\n"
      "    print(child.tag, attrs(child), ' '.join(c.tag + ':' + attrs(c)[:9] for c in child))\n");
  oracle.Input(XmlText(first));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  std::string top, r0, r1, transformation;
  std::getline(lines, top);
  std::getline(lines, r0);
  std::getline(lines, r1);
  std::getline(lines, transformation);
  // Cut off before Depth, so the check depends on the order of the keys but not on how that number
  // is written.
  EXPECT_EQ(top.substr(0, top.find(" Depth=")), "Enabled=0 Circular=1 Domain=Linear frequency");
  EXPECT_NE(top.find(" Analog=0.25 Count=2 TransformationEnabled=1"), std::string::npos) << top;
  EXPECT_EQ(r0.substr(0, r0.find(" x0=")), "R0 Count=3 UpAndDown=1 src0=LFO 2") << r0;
  // x2 is missing because item 2's amount of 1 is the default, and defaults are left out. Sources
  // are written by name, not by index.
  EXPECT_NE(r0.find(" src1=Velocity x1=0.25 op1=Max src2=Env 1 op2=Sub invert2=1 Transformation1:Enabled=1"), std::string::npos)
      << r0;
  EXPECT_EQ(r1.substr(0, r1.find(" x0=")), "R1 Count=1 src0=Velocity") << r1;
  EXPECT_EQ(transformation.substr(0, 15), "Transformation ") << transformation;
}

TEST(MModulationProcessorStore, LoadingMendsUnknownMissingAndOutOfRangeEntries)
{
  StoreFixture f;
  MModulationProcessor& p = f.P();
  // Stale state that loading must replace.
  SetEverything(f);
  // Rows and items beyond those in the XML get values too, so the checks can tell cleared entries
  // from ones that were never set.
  p.SourceCount = 4;
  p.RowItemCounts[1] = 2;
  f.SetItem(1, 1, 2, 0.5);

  MXmlItem item(MStringT<60>("MOD#mix"));
  item.SetAttribute("Domain", MStringT<60>("Exponential"));
  // Two rows are announced but only R0 is given. SourceCount stays 2 and row 1 is cleared.
  item.SetAttribute("Count", MVariant(2));
  MXmlItem* r0 = item.GetSubItem(MStringT<60>("R0"));
  r0->SetAttribute("Count", MVariant(9)); // more than the row holds
  r0->SetAttribute("src0", MStringT<60>("Note Velocity"));
  r0->SetAttribute("x0", MVariant(-0.5));
  r0->SetAttribute("src1", MStringT<60>("Nothing"));
  r0->SetAttribute("op1", MStringT<60>("Pow"));
  r0->SetAttribute("x1", MVariant(-0.5));
  r0->SetAttribute("op2", MStringT<60>("mAX")); // letter case aside; src2 missing looks for "Env 1"
  f.Load(item);

  // Enabled and Circular are missing from the item, so they return to their defaults, although the
  // stale state held the opposite.
  EXPECT_TRUE(p.Enabled);
  EXPECT_FALSE(p.Circular);
  EXPECT_EQ(p.Domain, MModulationProcessorDomain::Off);
  EXPECT_EQ(p.SourceCount, 2);
  EXPECT_EQ(p.RowItemCounts[0], 4) << "limited to the four items held";
  EXPECT_EQ(f.ItemAt(0, 0).src, 1);
  // The same −0.5 is kept here because a first item ranges from −1 to 1; in item 1 it is limited
  // to 0.
  EXPECT_DOUBLE_EQ(f.ItemAt(0, 0).x.GetProcessingValue(), -0.5);
  EXPECT_EQ(f.ItemAt(0, 1).src, 0) << "an unknown name is the first source";
  EXPECT_EQ(f.ItemAt(0, 1).op, MModulationProcessorOp::Mul);
  EXPECT_DOUBLE_EQ(f.ItemAt(0, 1).x.GetProcessingValue(), 0.0) << "item 1's range is 0..1";
  EXPECT_FALSE(f.ItemAt(0, 1).Transformation) << "a missing Transformation1 deletes it";
  EXPECT_FALSE(f.ItemAt(0, 1).TransformationEnabled);
  EXPECT_EQ(f.ItemAt(0, 2).src, 0);
  EXPECT_EQ(f.ItemAt(0, 2).op, MModulationProcessorOp::Max);
  EXPECT_FALSE(f.ItemAt(0, 2).invert);
  EXPECT_EQ(p.RowItemCounts[1], 0) << "a missing R1 clears row 1";
  EXPECT_EQ(f.ItemAt(1, 1).src, -1);
  EXPECT_EQ(p.RowItemCounts[3], 0);
  EXPECT_FALSE(p.TransformationEnabled);
  // The stale line ran from 1 to 0. Loading replaces its points instead of adding to them, so
  // exactly two are left.
  ASSERT_EQ(p.OutputTransformation.Points.GetCount(), 2);
  EXPECT_DOUBLE_EQ(p.OutputTransformation.Points[0]->y, 0.0) << "the default line";
  EXPECT_DOUBLE_EQ(p.OutputTransformation.Points[1]->y, 1.0);
  EXPECT_DOUBLE_EQ(p.GetAnalogDrift().GetProcessingValue(), 0.0);

  // An enabled output transformation whose item is empty gets the default line; a negative count is no row; a
  // changed drift default is what a store without "Analog" loads.
  MXmlItem empty(MStringT<60>("MOD#mix"));
  empty.SetAttribute("TransformationEnabled", MVariant(char(1)));
  empty.SetAttribute("Count", MVariant(-3));
  // The falling line and the drift of 0.9 set below differ from the defaults, so the checks show
  // that loading overwrote them.
  p.OutputTransformation.AddEnvelopePoints(1.0, 0.0);
  p.SetDefaultAnalogDrift(0.1);
  p.GetAnalogDrift().SetEditedAndProcessing(0.9);
  f.Load(empty);
  EXPECT_EQ(p.SourceCount, 0);
  EXPECT_TRUE(p.TransformationEnabled);
  ASSERT_EQ(p.OutputTransformation.Points.GetCount(), 2);
  EXPECT_DOUBLE_EQ(p.OutputTransformation.Points[0]->y, 0.0);
  EXPECT_DOUBLE_EQ(p.GetAnalogDrift().GetProcessingValue(), 0.1);
  MXmlItem saved(MStringT<60>("MOD#mix"));
  f.Save(saved);
  // Whether a value is left out is decided against the current default, which
  // SetDefaultAnalogDrift moved to 0.1.
  EXPECT_FALSE(saved.HasAttribute("Analog")) << "0.1 is the default now";
}

// The audio paths allocate nothing once the voice's records and drift states are reserved, with up to 16 drift
// states in use, and scratch past the stack comes from reserved pools.
TEST(MModulationProcessor, EvaluationAllocatesNothing)
{
  // If the counter were not available, a count of 0 at the end would prove nothing, so the test
  // stops here.
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  Fixture f;
  TestSource ramp("Ramp", 0.0, false), constant("C", 0.4, true);
  ramp.Ramp = true;
  int const r = f.Add(ramp), c = f.Add(constant);
  MModulationProcessor& p = f.P();
  p.GetDepth().SetParameterProcessing(0.9);
  p.SourceCount = 4;
  for (int row = 0; row < 4; ++row)
  {
    p.RowItemCounts[row] = 4;
    for (int k = 0; k < 4; ++k)
    {
      // Row plus item runs from 0 to 6, so all five ops occur, and stream and constant sources
      // alternate within each row.
      f.SetItem(row, k, (row + k) % 2 ? r : c, 0.5, (row + k) % MModulationProcessorOp::Count);
      auto& item = f.ItemAt(row, k);
      item.invert = k == 2;
      if (k == 3)
      {
        item.CreateTransformation();
        item.TransformationEnabled = true;
      }
    }
  }
  p.TransformationEnabled = true;
  f.Manager.AnalogDrift = true;
  p.GetAnalogDrift().SetEditedAndProcessing(0.3);
  // Both reservations match the largest case below: 16 drift states in one block and blocks of
  // 2048 samples.
  f.Records.Reserve(16, 2048);
  MModulationProcessor::ReserveScratch(2048);
  std::vector<float> positions(2048, 0.5f);
  // First blocks build the state the later ones reuse.
  for (int n : {32, 512, 2048})
  {
    f.Records.BeginBlock();
    p.GenerateModulation(f.Voice, positions.data(), n);
  }
  // Created after set-up, reservations and the first blocks, so only the loop below falls under
  // its count.
  MAllocationCounter counter;
  for (int block = 0; block < 8; ++block)
  {
    // Sixteen calls in one block act as sixteen parameters, each taking the next drift state.
    // BeginBlock rewinds them, so the number stays at 16 over the eight blocks; the block value at
    // the end takes no state, or the count would be 17.
    f.Records.BeginBlock();
    for (int parameter = 0; parameter < 16; ++parameter)
      p.GenerateModulation(f.Voice, positions.data(), block % 2 ? 2048 : 128);
    (void)p.GetModulationValue(f.Voice, 128);
  }
  // The count is read before the remaining checks, so nothing they allocate can enter it.
  EXPECT_EQ(counter.GetCount(), 0);
  EXPECT_EQ(f.Records.GetDriftStateCount(), 16);
  // A NaN fails this check too, since both comparisons with it are false.
  for (float x : positions)
    ASSERT_TRUE(x >= 0.0f && x <= 1.0f);
}
