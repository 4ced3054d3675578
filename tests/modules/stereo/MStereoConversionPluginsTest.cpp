// The stereo conversion modules: their ids and buses; "LR to MS" against sox's remix and back through "MS to LR";
// the dual-mono splits and joins; mono and other layouts; outputs aliasing inputs; the voice path equal to the block
// path.

#include "modules/stereo/MStereoConversionPlugins.h"

#include "modules/ModuleTestSupport.h"
#include "support/MNumPyFloats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
  using ModuleTest::Text;

  std::unique_ptr<MAudioPlugin> Make(MAudioPlugin& (*creator)(MPluginCreateParams&), int channels = 2)
  {
    MPluginCreateParams params("ModularTest", "");
    std::unique_ptr<MAudioPlugin> module(&creator(params));
    module->ChannelsPerBus = 2;
    module->BaseChannelCount = channels;
    return module;
  }

  /// Two input buses and two output buses of n samples each (outputs preset to 7).
  struct Buffers
  {
    std::vector<float> ch[4];
    std::vector<float> out[4];
    float* in[4] = {};
    float* outs[4] = {};
    explicit Buffers(int n)
    {
      for (int c = 0; c < 4; ++c)
      {
        ch[c].resize(std::size_t(n));
        for (int i = 0; i < n; ++i)
          ch[c][std::size_t(i)] = 0.8f * std::sin(float(i) * (0.05f + 0.031f * float(c)) + float(c));
        in[c] = ch[c].data();
        out[c].assign(std::size_t(n), 7.0f);
        outs[c] = out[c].data();
      }
    }
  };

  std::vector<float> const Untouched(int n)
  {
    return std::vector<float>(std::size_t(n), 7.0f);
  }
} // namespace

TEST(MStereoConversion, IdsGroupBusesAndBasicTwins)
{
  struct Case
  {
    MAudioPlugin& (*creator)(MPluginCreateParams&);
    char const* id;
    int inputs;
    int outputs;
  };
  for (Case c :
       {Case{MLR2LandRPluginBasicInterface, "MLR2LandR", 1, 2}, Case{MLandR2LRPluginBasicInterface, "MLandR2LR", 2, 1},
        Case{MLR2MSPluginBasicInterface, "MLR2MS", 1, 2}, Case{MMS2LRPluginBasicInterface, "MMS2LR", 2, 1}})
  {
    auto m = Make(c.creator);
    EXPECT_EQ(Text(m->GetPluginID()), c.id);
    EXPECT_EQ(Text(m->GetDescription()), "Tools");
    EXPECT_EQ(m->InputBuses, c.inputs) << c.id;
    EXPECT_EQ(m->CurrentInputBuses, c.inputs) << c.id;
    EXPECT_EQ(m->OutputBuses, c.outputs) << c.id;
    EXPECT_TRUE(m->HasStructureFlag(MAudioPlugin::Basic)) << c.id;
    EXPECT_EQ(m->GetTailSamples(), 0) << c.id;
    m->InitializePlugin();
    EXPECT_EQ(m->GetParameterCount(), 0) << c.id;
  }
  EXPECT_NE(dynamic_cast<MLR2MSPluginBasic*>(Make(MLR2MSPluginBasicInterface).get()), nullptr);
  EXPECT_NE(dynamic_cast<MMS2LRPluginBasic*>(Make(MMS2LRPluginBasicInterface).get()), nullptr);
  EXPECT_NE(dynamic_cast<MLR2LandRPluginBasic*>(Make(MLR2LandRPluginBasicInterface).get()), nullptr);
  EXPECT_NE(dynamic_cast<MLandR2LRPluginBasic*>(Make(MLandR2LRPluginBasicInterface).get()), nullptr);
}

// Mid and side as sox's remix makes them (1v0.5,2v0.5 and 1v0.5,2v−0.5 on 32-bit float samples), each on both
// channels of its bus; "MS to LR" then gives the stereo signal back up to float rounding.
TEST(MStereoConversion, MidSideMatchesSoxAndReturnsTheSignal)
{
  int const n = 777;
  Buffers b(n);
  auto split = Make(MLR2MSPluginBasicInterface);
  split->ProcessBasicPlugin(b.in, b.outs, n);
  auto sox = MNumPyFloats::NumPy(
      "import subprocess, tempfile, os\n"
      "d = tempfile.mkdtemp()\n"
      "src, dst = os.path.join(d, 'in.f32'), os.path.join(d, 'out.f32')\n"
      "np.stack([a[0], a[1]], axis=1).astype('<f4').tofile(src)\n"
      "subprocess.run(['sox', '-t', 'f32', '-r', '48000', '-c', '2', src, '-t', 'f32', dst, 'remix',"
      " '1v0.5,2v0.5', '1v0.5,2v-0.5'], check=True)\n"
      "o = np.fromfile(dst, dtype='<f4').reshape(-1, 2)\n"
      "r = np.concatenate([o[:, 0], o[:, 1]])",
      {b.ch[0], b.ch[1]});
  ASSERT_EQ(sox.size(), std::size_t(2 * n));
  for (int i = 0; i < n; ++i)
  {
    std::size_t const k = std::size_t(i);
    ASSERT_NEAR(b.out[0][k], sox[k], 1e-7) << i;
    ASSERT_EQ(b.out[1][k], b.out[0][k]) << i;
    ASSERT_NEAR(b.out[2][k], sox[k + std::size_t(n)], 1e-7) << i;
    ASSERT_EQ(b.out[3][k], b.out[2][k]) << i;
  }
  // Back: mid on input bus 0, side on input bus 1 (first channels).
  auto join = Make(MMS2LRPluginBasicInterface);
  std::vector<float> left(std::size_t(n), 7.0f), right(std::size_t(n), 7.0f);
  float* in[4] = {b.outs[0], b.outs[1], b.outs[2], b.outs[3]};
  float* out[2] = {left.data(), right.data()};
  join->ProcessBasicPlugin(in, out, n);
  for (int i = 0; i < n; ++i)
  {
    ASSERT_NEAR(left[std::size_t(i)], b.ch[0][std::size_t(i)], 1.2e-7) << i;
    ASSERT_NEAR(right[std::size_t(i)], b.ch[1][std::size_t(i)], 1.2e-7) << i;
  }

  // A left-only signal: mid = side = L/2 on both channels of both buses.
  Buffers leftOnly(64);
  std::fill(leftOnly.ch[1].begin(), leftOnly.ch[1].end(), 0.0f);
  split->ProcessBasicPlugin(leftOnly.in, leftOnly.outs, 64);
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 64; ++i)
      ASSERT_EQ(leftOnly.out[c][std::size_t(i)], leftOnly.ch[0][std::size_t(i)] * 0.5f) << c << " " << i;
}

TEST(MStereoConversion, DualMonoSplitAndJoin)
{
  int const n = 100;
  Buffers b(n);
  auto split = Make(MLR2LandRPluginBasicInterface);
  split->ProcessBasicPlugin(b.in, b.outs, n);
  EXPECT_EQ(b.out[0], b.ch[0]);
  EXPECT_EQ(b.out[1], b.ch[0]);
  EXPECT_EQ(b.out[2], b.ch[1]);
  EXPECT_EQ(b.out[3], b.ch[1]);

  Buffers j(n);
  auto join = Make(MLandR2LRPluginBasicInterface);
  join->ProcessBasicPlugin(j.in, j.outs, n);
  EXPECT_EQ(j.out[0], j.ch[0]) << "left: the first channel of bus 0";
  EXPECT_EQ(j.out[1], j.ch[2]) << "right: the first channel of bus 1";
  EXPECT_EQ(j.out[2], Untouched(n)) << "no output bus 1";
}

// Mono: the splits copy the input to both output buses; the joins pass bus 0 and ignore bus 1.
TEST(MStereoConversion, MonoCopiesOrPassesBusZero)
{
  int const n = 40;
  for (auto creator : {MLR2LandRPluginBasicInterface, MLR2MSPluginBasicInterface})
  {
    auto m = Make(creator, 1);
    Buffers b(n);
    m->ProcessBasicPlugin(b.in, b.outs, n);
    EXPECT_EQ(b.out[0], b.ch[0]);
    EXPECT_EQ(b.out[2], b.ch[0]);
    EXPECT_EQ(b.out[1], Untouched(n));
    EXPECT_EQ(b.out[3], Untouched(n));
  }
  for (auto creator : {MLandR2LRPluginBasicInterface, MMS2LRPluginBasicInterface})
  {
    auto m = Make(creator, 1);
    Buffers b(n);
    m->ProcessBasicPlugin(b.in, b.outs, n);
    EXPECT_EQ(b.out[0], b.ch[0]);
    EXPECT_EQ(b.out[1], Untouched(n));
    EXPECT_EQ(b.out[2], Untouched(n));
    // In place: nothing to copy.
    float* same[4] = {b.in[0], b.in[1], b.in[2], b.in[3]};
    auto before = b.ch[0];
    m->ProcessBasicPlugin(same, same, n);
    EXPECT_EQ(b.ch[0], before);
  }
  // No channels: nothing written.
  auto none = Make(MLR2MSPluginBasicInterface, 0);
  Buffers b(n);
  none->ProcessBasicPlugin(b.in, b.outs, n);
  for (int c = 0; c < 4; ++c)
    EXPECT_EQ(b.out[c], Untouched(n));
}

// A channel count beyond the bus stride processes the stride's channels only: nothing past the buses is touched.
TEST(MStereoConversion, ChannelCountBeyondTheStrideStaysInsideTheBuses)
{
  int const n = 16;
  for (auto creator : {MLR2LandRPluginBasicInterface, MLandR2LRPluginBasicInterface, MLR2MSPluginBasicInterface,
                       MMS2LRPluginBasicInterface})
  {
    auto m = Make(creator, 3);
    m->ChannelsPerBus = 1;
    Buffers b(n);
    m->ProcessBasicPlugin(b.in, b.outs, n);
    EXPECT_EQ(b.out[0], b.ch[0]);
    if (m->OutputBuses == 2)
      EXPECT_EQ(b.out[1], b.ch[0]);
    else
      EXPECT_EQ(b.out[1], Untouched(n));
    EXPECT_EQ(b.out[2], Untouched(n));
  }
}

// The grid may hand the same buffers as input and output: every input sample is read before it is overwritten. At
// 300 samples the separate buffers take the splits' whole-array passes and the aliased ones the one-pass kernel: the
// two agree bit for bit.
TEST(MStereoConversion, OutputsMayAliasTheInputs)
{
  for (int const n : {50, 300})
  {
    struct Case
    {
      MAudioPlugin& (*creator)(MPluginCreateParams&);
      bool splits;
    };
    for (Case c : {Case{MLR2LandRPluginBasicInterface, true}, Case{MLR2MSPluginBasicInterface, true},
                   Case{MLandR2LRPluginBasicInterface, false}, Case{MMS2LRPluginBasicInterface, false}})
    {
      auto m = Make(c.creator);
      Buffers separate(n), aliased(n);
      m->ProcessBasicPlugin(separate.in, separate.outs, n);
      // Output bus 0 on the input's own channels; a split's bus 1 on the joins' second input bus.
      float* out[4] = {aliased.in[0], aliased.in[1], aliased.in[2], aliased.in[3]};
      m->ProcessBasicPlugin(aliased.in, out, n);
      int const channels = c.splits ? 4 : 2;
      for (int k = 0; k < channels; ++k)
        EXPECT_EQ(aliased.ch[k], separate.out[k]) << k;
      if (c.splits)
      {
        // Crossed: bus 0's first channel on the right input, bus 1's first on the left one.
        Buffers crossed(n);
        float* across[4] = {crossed.in[1], crossed.in[2], crossed.in[0], crossed.in[3]};
        m->ProcessBasicPlugin(crossed.in, across, n);
        EXPECT_EQ(crossed.ch[1], separate.out[0]);
        EXPECT_EQ(crossed.ch[2], separate.out[1]);
        EXPECT_EQ(crossed.ch[0], separate.out[2]);
        EXPECT_EQ(crossed.ch[3], separate.out[3]);
      }
    }
  }
}

TEST(MStereoConversion, VoicePathEqualsTheBlockPath)
{
  int const n = 64;
  MVoiceInfo voice;
  for (auto creator : {MLR2LandRPluginBasicInterface, MLandR2LRPluginBasicInterface, MLR2MSPluginBasicInterface,
                       MMS2LRPluginBasicInterface})
  {
    auto m = Make(creator);
    Buffers block(n), voices(n);
    m->ProcessBasicPlugin(block.in, block.outs, n);
    EXPECT_EQ(m->ProcessVoice(voice, nullptr, voices.in, voices.outs, n, 0), 0);
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(voices.out[c], block.out[c]) << c;
  }
}

TEST(MStereoConversion, WithoutAnInputTheOutputsAreCleared)
{
  int const n = 8;
  for (auto creator : {MLR2LandRPluginBasicInterface, MLandR2LRPluginBasicInterface, MLR2MSPluginBasicInterface,
                       MMS2LRPluginBasicInterface})
  {
    auto m = Make(creator);
    Buffers b(n);
    m->ProcessBasicPlugin(nullptr, b.outs, n);
    for (int bus = 0; bus < 2; ++bus)
      for (int c = 0; c < 2; ++c)
        EXPECT_EQ(b.out[bus * 2 + c], bus < m->OutputBuses ? std::vector<float>(n, 0.0f) : Untouched(n)) << bus;
  }
}
