// The volume and panorama module: its parameters; defaults passing a stereo signal unchanged (the 6 dB law is the
// plain panorama); mono acting with gain, volume and left gain only; widening to mono and tripled side; the left
// gain before the panorama in the block path and after it in the voice path; the two paths agreeing otherwise; no
// allocation per block.

#include "modules/volpan/MVolumePanoramaPlugin.h"

#include "modules/ModuleTestSupport.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
  using ModuleTest::Text;
  using Fixture = ModuleTest::Fixture<MVolumePanoramaPlugin, MVolumePanoramaPluginBasicInterface>;

  struct Buffers
  {
    std::vector<float> ch[2];
    std::vector<float> out[2];
    float* in[2] = {};
    float* outs[2] = {};
    explicit Buffers(int n)
    {
      for (int c = 0; c < 2; ++c)
      {
        ch[c].resize(std::size_t(n));
        for (int i = 0; i < n; ++i)
          ch[c][std::size_t(i)] = 0.6f * std::sin(float(i) * (0.07f + 0.05f * float(c)) + 0.5f * float(c));
        in[c] = ch[c].data();
        out[c].assign(std::size_t(n), 7.0f);
        outs[c] = out[c].data();
      }
    }
  };

  void ExpectNear(std::vector<float> const& a, std::vector<float> const& b, double tolerance, char const* what)
  {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t i = 0; i < a.size(); ++i)
      ASSERT_NEAR(a[i], b[i], tolerance) << what << " sample " << i;
  }

  double Power(std::vector<float> const& l, std::vector<float> const& r)
  {
    double sum = 0;
    for (std::size_t i = 0; i < l.size(); ++i)
      sum += double(l[i]) * l[i] + double(r[i]) * r[i];
    return sum;
  }

  double SideToMid(std::vector<float> const& l, std::vector<float> const& r)
  {
    double side = 0, mid = 0;
    for (std::size_t i = 0; i < l.size(); ++i)
    {
      side += std::pow(double(l[i]) - r[i], 2);
      mid += std::pow(double(l[i]) + r[i], 2);
    }
    return std::sqrt(side / mid);
  }
} // namespace

TEST(MVolumePanoramaPlugin, ParametersInHostOrderWithIdsRangesAndFlags)
{
  Fixture f;
  MVolumePanoramaPlugin& p = f.plugin;
  EXPECT_EQ(Text(p.GetPluginID()), "MSFVolumePanorama");
  EXPECT_EQ(Text(p.GetDescription()), "Filter");
  EXPECT_EQ(p.InputBuses, 1);
  EXPECT_EQ(p.OutputBuses, 1);
  EXPECT_TRUE(p.HasStructureFlag(MAudioPlugin::Basic));
  EXPECT_EQ(p.GetTailSamples(), 0);
  struct Expect
  {
    MParameterDoubleBase* parameter;
    char const* name;
    char const* id;
    double minimum;
    double maximum;
    double defaultValue;
    bool flag80;
  };
  Expect const expects[] = {
      {&p.Volume, "Volume", "Volume", 0, 1, 1, false},
      {&p.Gain, "Gain", "Gain", -24, 24, 0, false},
      {&p.Panorama, "Panorama", "Panorama", -1, 1, 0, false},
      {&p.PanoramaLaw, "Panorama law", "PanoramaLaw", -12, 12, 6, false},
      {&p.GainLeft, "Gain left", "GainLeft", -24, 24, 0, false},
      {&p.GainRight, "Gain right", "GainRight", -24, 24, 0, false},
      {&p.Widening, "Widening", "Widening", -1, 2, 0, true},
  };
  ASSERT_EQ(p.GetParameterCount(), 7);
  for (int i = 0; i < 7; ++i)
  {
    Expect const& e = expects[i];
    EXPECT_EQ(p.GetParameter(i), e.parameter) << e.name;
    EXPECT_EQ(Text(e.parameter->Name), e.name);
    EXPECT_EQ(Text(e.parameter->ID), e.id);
    MValue* value = e.parameter->GetValue();
    auto* number = dynamic_cast<MValueDouble*>(value);
    ASSERT_NE(number, nullptr) << e.name;
    EXPECT_EQ(number->GetMinimum(), e.minimum) << e.name;
    EXPECT_EQ(number->GetMaximum(), e.maximum) << e.name;
    EXPECT_EQ(number->GetDefaultValue(), e.defaultValue) << e.name;
    EXPECT_EQ(number->GetValue(), e.defaultValue) << e.name;
    EXPECT_FALSE(e.parameter->HasFlag(MParameter::MarkOwnerChanged)) << e.name;
    EXPECT_EQ(e.parameter->HasFlag(0x80), e.flag80) << e.name;
    EXPECT_TRUE(e.parameter->HasFlag(MParameter::Storable)) << e.name;
  }
  EXPECT_DOUBLE_EQ(p.Panorama.Value.GetOriginRatio(), 0.5);
  EXPECT_NEAR(p.Widening.Value.GetOriginRatio(), 1.0 / 3.0, 1e-12);
  // No change asks for the notification.
  p.TakeChanged();
  for (int i = 0; i < 7; ++i)
    p.GetParameter(i)->SetParameterProcessing(0.3);
  EXPECT_FALSE(p.IsChanged());
}

TEST(MVolumePanoramaPlugin, DefaultsPassStereoUnchangedAndTheSixDecibelLawIsPlain)
{
  int const n = 128;
  Fixture f;
  MVoiceInfo voice;
  Buffers block(n), voices(n);
  f.plugin.ProcessBasicPlugin(block.in, block.outs, n);
  f.plugin.ProcessVoicesBefore(n);
  f.plugin.ProcessVoice(voice, nullptr, voices.in, voices.outs, n, 0);
  for (int c = 0; c < 2; ++c)
  {
    EXPECT_EQ(block.out[c], block.ch[c]) << c;
    EXPECT_EQ(voices.out[c], voices.ch[c]) << c;
  }
  // Off centre, a law within 1e-5 of the factor 1 is the plain panorama; 3 dB lowers the hard-panned side.
  std::vector<float> results[3][2];
  double const laws[] = {6.0, 6.00001, 3.0};
  for (int k = 0; k < 3; ++k)
  {
    Fixture g;
    Fixture::Hold(g.plugin.Panorama, 0.7);
    Fixture::Hold(g.plugin.PanoramaLaw, laws[k]);
    Buffers b(n);
    g.plugin.ProcessBasicPlugin(b.in, b.outs, n);
    results[k][0] = b.out[0];
    results[k][1] = b.out[1];
  }
  EXPECT_EQ(results[1][0], results[0][0]);
  EXPECT_EQ(results[1][1], results[0][1]);
  EXPECT_NE(results[2][0], results[0][0]);
}

TEST(MVolumePanoramaPlugin, MonoActsWithGainVolumeAndLeftGainOnly)
{
  int const n = 64;
  Fixture f(1);
  MVolumePanoramaPlugin& p = f.plugin;
  Fixture::Hold(p.Gain, 6.0);
  Fixture::Hold(p.Volume, 0.5);
  Fixture::Hold(p.GainLeft, -3.0);
  Fixture::Hold(p.GainRight, -24.0);
  Fixture::Hold(p.Panorama, 1.0);
  Fixture::Hold(p.Widening, -1.0);
  double const factor = std::pow(10.0, 6.0 / 20) * 0.25 * std::pow(10.0, -3.0 / 20);
  for (bool voicePath : {false, true})
  {
    Buffers b(n);
    MVoiceInfo voice;
    if (voicePath)
    {
      p.ProcessVoicesBefore(n);
      p.ProcessVoice(voice, nullptr, b.in, b.outs, n, 0);
    }
    else
      p.ProcessBasicPlugin(b.in, b.outs, n);
    for (int i = 0; i < n; ++i)
      ASSERT_NEAR(b.out[0][std::size_t(i)], b.ch[0][std::size_t(i)] * factor, 1e-6) << voicePath << " " << i;
    EXPECT_EQ(b.out[1], std::vector<float>(std::size_t(n), 7.0f)) << voicePath;
  }
}

// "Widening" −1 makes the signal mono; 2 triples the side against the mid, keeping the power in the block path.
TEST(MVolumePanoramaPlugin, WideningToMonoAndToTripleSide)
{
  int const n = 2048;
  Buffers input(n);
  double const inputRatio = SideToMid(input.ch[0], input.ch[1]);
  {
    Fixture f;
    Fixture::Hold(f.plugin.Widening, -1.0);
    Buffers b(n);
    f.plugin.ProcessBasicPlugin(b.in, b.outs, n);
    ExpectNear(b.out[0], b.out[1], 1e-6, "mono");
  }
  Fixture f;
  Fixture::Hold(f.plugin.Widening, 2.0);
  Buffers b(n);
  f.plugin.ProcessBasicPlugin(b.in, b.outs, n);
  EXPECT_NEAR(SideToMid(b.out[0], b.out[1]), 3.0 * inputRatio, 1e-4 * inputRatio);
  // Compensated, the power stays within 1 % of the input's.
  EXPECT_NEAR(Power(b.out[0], b.out[1]), Power(b.ch[0], b.ch[1]), 0.01 * Power(b.ch[0], b.ch[1]));
}

// "Gain left" at −24 dB with "Panorama" hard right: the block path scales the left input before panning (the same
// as panning a pre-scaled left channel), the voice path scales the panned left output.
TEST(MVolumePanoramaPlugin, LeftGainActsBeforeThePanoramaInBlocksAndAfterItInVoices)
{
  int const n = 96;
  double const g = std::pow(10.0, -24.0 / 20);
  auto run = [&](double leftGain, bool voicePath, Buffers& b)
  {
    Fixture f;
    Fixture::Hold(f.plugin.GainLeft, leftGain);
    Fixture::Hold(f.plugin.Panorama, 1.0);
    MVoiceInfo voice;
    if (voicePath)
    {
      f.plugin.ProcessVoicesBefore(n);
      f.plugin.ProcessVoice(voice, nullptr, b.in, b.outs, n, 0);
    }
    else
      f.plugin.ProcessBasicPlugin(b.in, b.outs, n);
  };
  Buffers block(n), prescaled(n);
  run(-24.0, false, block);
  for (float& x : prescaled.ch[0])
    x = float(x * g);
  run(0.0, false, prescaled);
  ExpectNear(block.out[0], prescaled.out[0], 1e-6, "block left");
  ExpectNear(block.out[1], prescaled.out[1], 1e-6, "block right");

  Buffers voice(n), plain(n);
  run(-24.0, true, voice);
  run(0.0, true, plain);
  for (float& x : plain.out[0])
    x = float(x * g);
  ExpectNear(voice.out[0], plain.out[0], 1e-6, "voice left");
  ExpectNear(voice.out[1], plain.out[1], 1e-6, "voice right");
  // Hard right carries the left input into the right channel: the two orders differ there.
  double difference = 0;
  for (int i = 0; i < n; ++i)
    difference = std::max(difference, double(std::fabs(block.out[1][std::size_t(i)] - voice.out[1][std::size_t(i)])));
  EXPECT_GT(difference, 1e-3);
}

// Without left and right gains the voice path gives the block path's output.
TEST(MVolumePanoramaPlugin, VoicePathMatchesTheBlockPath)
{
  int const n = 160;
  struct Case
  {
    double gain, volume, pan, law, width;
  };
  for (Case c : {Case{3, 0.7, 0.3, 3, 0.5}, Case{-6, 1, -0.8, 9, -0.5}, Case{0, 0.4, 0, 6, 1.5}})
  {
    Fixture f;
    MVolumePanoramaPlugin& p = f.plugin;
    Fixture::Hold(p.Gain, c.gain);
    Fixture::Hold(p.Volume, c.volume);
    Fixture::Hold(p.Panorama, c.pan);
    Fixture::Hold(p.PanoramaLaw, c.law);
    Fixture::Hold(p.Widening, c.width);
    Buffers block(n), voices(n);
    p.ProcessBasicPlugin(block.in, block.outs, n);
    MVoiceInfo voice;
    p.ProcessVoicesBefore(n);
    EXPECT_EQ(p.ProcessVoice(voice, nullptr, voices.in, voices.outs, n, 0), 0);
    // The voice widening compensates loudness by its own curve rather than keeping the power exactly.
    if (std::fabs(c.width) < 1e-12)
    {
      ExpectNear(voices.out[0], block.out[0], 2e-6, "left");
      ExpectNear(voices.out[1], block.out[1], 2e-6, "right");
    }
    else
      EXPECT_NEAR(SideToMid(voices.out[0], voices.out[1]), SideToMid(block.out[0], block.out[1]),
                  1e-4 * SideToMid(block.out[0], block.out[1]));
  }
}

TEST(MVolumePanoramaPlugin, BlocksAllocateNothing)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  Fixture f;
  MVolumePanoramaPlugin& p = f.plugin;
  Buffers b(1024);
  MVoiceInfo voice;
  MAllocationCounter counter;
  for (int k = 0; k < 4; ++k)
  {
    p.Gain.SetProcessingValue(k * 2.0);
    p.Panorama.SetProcessingValue(k * 0.2 - 0.3);
    p.Widening.SetProcessingValue(k * 0.4 - 0.5);
    p.ProcessBasicPlugin(b.in, b.outs, 1024);
    p.ProcessVoicesBefore(1024);
    p.ProcessVoice(voice, nullptr, b.in, b.outs, 1024, 0);
  }
  EXPECT_EQ(counter.GetCount(), 0);
}

// With every level, the panorama and the widening held, the gains fold into the panorama's pass: the result stays
// within two roundings of the passes one after another (gain, volume, left and right gains, panorama with its law,
// widening), over centred, off-centre and hard pans, plain and non-plain laws, equal and different channel gains; one
// module taken through all the cases gives each case's result.
TEST(MVolumePanoramaPlugin, HeldStereoInOnePassMatchesThePassesOneAfterAnother)
{
  struct Case
  {
    double gain, volume, left, right, pan, law, width;
  };
  Case const cases[] = {
      {0.0, 1.0, 0.0, 0.0, 0.0, 6.0, 0.0},     {-3.0, 1.0, 0.0, 0.0, 0.3, 6.0, 0.0},
      {5.0, 0.7, 0.0, 0.0, -0.6, 6.0, 0.0},    {-3.0, 0.8, 2.0, 2.0, 0.45, -4.0, 0.0},
      {2.0, 0.5, -6.0, 3.0, 0.0, 6.0, 0.0},    {2.0, 0.5, -6.0, 3.0, -1.0, 9.0, 0.0},
      {-12.0, 0.9, 1.0, -1.0, 0.7, 6.0, 1.5},  {0.0, 1.0, 0.0, 0.0, 0.25, 0.0, -0.5},
      {24.0, 1.0, 24.0, 24.0, 1.0, 12.0, 0.0},
  };
  int const n = 77;
  // One module through every case in turn: each new held set of levels gives what a fresh module gives (the folded
  // factors follow the values).
  Fixture chained;
  for (Case const& c : cases)
  {
    Fixture module, reference;
    for (MVolumePanoramaPlugin* p : {&module.plugin, &reference.plugin, &chained.plugin})
    {
      Fixture::Hold(p->Gain, c.gain);
      Fixture::Hold(p->Volume, c.volume);
      Fixture::Hold(p->GainLeft, c.left);
      Fixture::Hold(p->GainRight, c.right);
      Fixture::Hold(p->Panorama, c.pan);
      Fixture::Hold(p->PanoramaLaw, c.law);
      Fixture::Hold(p->Widening, c.width);
    }
    Buffers a(n), b(n), again(n);
    module.plugin.ProcessBasicPlugin(a.in, a.outs, n);
    chained.plugin.ProcessBasicPlugin(again.in, again.outs, n);
    EXPECT_EQ(again.out[0], a.out[0]) << "gain " << c.gain << " pan " << c.pan;
    EXPECT_EQ(again.out[1], a.out[1]) << "gain " << c.gain << " pan " << c.pan;
    MVolumePanoramaPlugin& r = reference.plugin;
    r.ProcessGain(r.Gain, b.in, b.outs, n, 1.0, false);
    r.ProcessGain(r.Volume, b.outs, n, 1.0);
    r.ProcessGainSingleChannel(r.GainLeft, b.outs[0], b.outs[0], n, 1.0, false);
    r.ProcessGainSingleChannel(r.GainRight, b.outs[1], b.outs[1], n, 1.0, false);
    r.ProcessPan(r.Panorama, r.PanoramaLaw, b.outs[0], b.outs[1], b.outs[0], b.outs[1], n, false);
    r.ProcessWidening(r.Widening, b.outs, n, true);
    // The panned channel sums two terms: the roundings are relative to the block's level, not to each sample.
    double peak = 0.0;
    for (int ch = 0; ch < 2; ++ch)
      for (float x : b.out[ch])
        peak = std::max(peak, double(std::fabs(x)));
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < n; ++i)
      {
        double const expected = b.out[ch][std::size_t(i)];
        ASSERT_NEAR(a.out[ch][std::size_t(i)], expected, 2.5e-7 * peak)
            << "gain " << c.gain << " pan " << c.pan << " law " << c.law << " channel " << ch << " sample " << i;
      }
    if (c.gain == 0.0 && c.volume == 1.0 && c.left == 0.0 && c.right == 0.0)
    {
      EXPECT_EQ(a.out[0], b.out[0]) << "unity gains: the plain panorama, bit for bit";
      EXPECT_EQ(a.out[1], b.out[1]);
    }
  }
}

// The held path keeps its plan while every value it read stays: a moved previous value alone (a ramp's start, the
// processing value unchanged) must ramp like a fresh module in that state, and the block after it is held again.
TEST(MVolumePanoramaPlugin, AHeldPlanFollowsEveryValueItRead)
{
  int const n = 64;
  struct Move
  {
    char const* what;
    void (*apply)(MVolumePanoramaPlugin&);
  };
  Move const moves[] = {
      {"gain's previous value", [](MVolumePanoramaPlugin& p) { p.Gain.SetPreviousValue(0.0); }},
      {"right gain's previous value", [](MVolumePanoramaPlugin& p) { p.GainRight.SetPreviousValue(6.0); }},
      {"panorama", [](MVolumePanoramaPlugin& p) { Fixture::Hold(p.Panorama, -0.4); }},
      {"law", [](MVolumePanoramaPlugin& p) { Fixture::Hold(p.PanoramaLaw, 0.0); }},
      {"widening", [](MVolumePanoramaPlugin& p) { Fixture::Hold(p.Widening, 0.8); }},
  };
  for (Move const& move : moves)
  {
    Fixture kept, fresh;
    for (MVolumePanoramaPlugin* p : {&kept.plugin, &fresh.plugin})
    {
      Fixture::Hold(p->Gain, -3.0);
      Fixture::Hold(p->Panorama, 0.3);
    }
    Buffers first(n);
    kept.plugin.ProcessBasicPlugin(first.in, first.outs, n);
    for (int block = 0; block < 2; ++block)
    {
      if (block == 0)
      {
        move.apply(kept.plugin);
        move.apply(fresh.plugin);
      }
      Buffers a(n), b(n);
      kept.plugin.ProcessBasicPlugin(a.in, a.outs, n);
      fresh.plugin.ProcessBasicPlugin(b.in, b.outs, n);
      EXPECT_EQ(a.out[0], b.out[0]) << move.what << ", block " << block;
      EXPECT_EQ(a.out[1], b.out[1]) << move.what << ", block " << block;
    }
  }
}
