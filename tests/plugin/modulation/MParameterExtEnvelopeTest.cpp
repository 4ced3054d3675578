// Envelope points exposed as parameters: the sub-parameters' visibility, writes within the neighbours and the
// points' locks, the shadow copy of the first 32 points, texts, and the notifications of a changed envelope.

#include "kernel/text/MValueTexts.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MAudioPluginBase.h"
#include "plugin/modulation/MParameterExtEnvelope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace MParameterTesting;

namespace
{
  struct Plugin : MAudioPluginBase
  {
    Plugin() : MAudioPluginBase(MPluginCreateParams("EnvelopePlugin", "")) {}
  };

  void Fill(MEnvelope& envelope, int count)
  {
    envelope.Points.Clear();
    for (int i = 0; i < count; ++i)
      envelope.Points.Add(new MEnvelopeItem(double(i) / (count - 1), 0.5));
  }

  /// 40 points at y = 0.01 i, and a shadow of default points.
  void FillRampWithEmptyShadow(MEnvelope& envelope)
  {
    Fill(envelope, 40);
    for (int i = 0; i < 40; ++i)
      envelope.GetPoint(i).y = 0.01 * i;
    for (int i = 0; i < 32; ++i)
      envelope.Shadow[i] = MEnvelopeItem();
  }

  struct Counter : MEventTarget
  {
    int calls = 0;
    void Count(MOnNotifyParams&) { ++calls; }
  };
} // namespace

TEST(MParameterExtEnvelope, SubParametersAndTheirVisibility)
{
  for (bool compatibility : {true, false})
  {
    Plugin plugin;
    MEnvelope envelope;
    Fill(envelope, 6);
    MParameterExtEnvelope set;
    set.CompatibilitySwitch = compatibility;
    set.Version = 90000;
    set.Create(plugin, envelope, MStringT<60>("Shape"), 1);
    ASSERT_EQ(set.SubParameters.GetCount(), 128);
    EXPECT_EQ(plugin.ParameterExtensions.GetCount(), 1);
    for (int k = 0; k < 128; ++k)
    {
      EXPECT_EQ(set.SubParameters[k]->HasFlag(MParameter::HostAutomatable), compatibility && k < 20) << k;
      EXPECT_EQ(set.SubParameters[k]->Number, 90000);
    }
    EXPECT_EQ(Text(set.SubParameters[11]->GetParameterName(1)), "Point 3 smoothness");
    char const* const kinds[4] = {"X", "Y", "curvature", "smoothness"};
    for (int k = 0; k < 128; ++k)
      EXPECT_EQ(Text(set.SubParameters[k]->GetParameterName(0)),
                "Point " + std::to_string(k / 4 + 1) + " " + kinds[k % 4]) << k;
    EXPECT_EQ(Text(set.GetParameterName(6)), "Point 2 curvature");
    // Not assignable and no compatibility mode: the set closes.
    envelope.Assignable = false;
    EXPECT_EQ(set.UpdateParameterSet(), 1);
    EXPECT_EQ(set.SubParameters.GetCount(), 0);
    EXPECT_EQ(set.UpdateParameterSet(), 0);
    EXPECT_EQ(Text(set.GetParameterName(6)), "");
    EXPECT_EQ(set.GetParameterEdited(0), 0.0);
  }
}

// A set closed and opened again, or sized anew, makes every sub-parameter afresh: each answers for its own index,
// and registering the set lists them all, in order, under the section.
TEST(MParameterExtEnvelope, ReopenedSetsForwardEveryIndexAndRegisterInOrder)
{
  Plugin plugin;
  MEnvelope envelope;
  Fill(envelope, 6);
  MParameterExtEnvelope set;
  set.Version = 7;
  set.Create(plugin, envelope, MStringT<60>("Shape"), 0);
  struct Step
  {
    bool assignable;
    int exposed;
    int count;
  };
  Step const steps[] = {{false, 32, 0}, {true, 32, 128}, {false, 32, 0}, {true, 3, 12}, {false, 3, 0},
                        {true, 0, 0},   {true, 5, 20}};
  for (Step const& step : steps)
  {
    set.ExposedPoints = step.exposed;
    if (step.assignable && set.SubParameters.GetCount() > 0)
    {
      envelope.Assignable = false;
      set.UpdateParameterSet();
    }
    envelope.Assignable = step.assignable;
    set.UpdateParameterSet();
    ASSERT_EQ(set.SubParameters.GetCount(), step.count) << step.exposed;
    for (int k = 0; k < step.count; ++k)
    {
      EXPECT_EQ(set.SubParameters[k]->Index, k);
      EXPECT_EQ(set.SubParameters[k]->Number, 7);
    }
    if (step.count < 8)
      continue;
    // Point 1's Y through its own sub-parameter reaches the envelope, and reads back through it alone.
    EXPECT_TRUE(set.SubParameters[1 * 4 + 1]->SetParameterEdited(0.75));
    EXPECT_DOUBLE_EQ(envelope.GetPoint(1).y, 0.75);
    EXPECT_DOUBLE_EQ(set.SubParameters[1 * 4 + 1]->GetParameterEdited(), 0.75);
    EXPECT_DOUBLE_EQ(set.SubParameters[0 * 4 + 1]->GetParameterEdited(), 0.5);
    Plugin registry;
    set.AddParametersToPlugin(registry);
    ASSERT_EQ(registry.GetAutomationCount(), step.count);
    for (int k = 0; k < step.count; ++k)
    {
      EXPECT_EQ(registry.GetAutomationParameter(k), set.SubParameters[k]) << k;
      // Listed under the names the sub-parameters give, joined to the section.
      EXPECT_EQ(Text(registry.GetParameterID(k)), "Shape - " + Text(set.SubParameters[k]->GetParameterName(1))) << k;
    }
    EXPECT_EQ(Text(registry.GetParameterID(6)), "Shape - Point 2 curvature");
    // Without a section, the names alone.
    set.Section = MStringT<60>();
    Plugin bare;
    set.AddParametersToPlugin(bare);
    ASSERT_EQ(bare.GetAutomationCount(), step.count);
    for (int k = 0; k < step.count; ++k)
      EXPECT_EQ(Text(bare.GetParameterID(k)), Text(set.SubParameters[k]->GetParameterName(1))) << k;
    set.Section = MStringT<60>("Shape");
    envelope.GetPoint(1).y = 0.5;
  }
}

TEST(MParameterExtEnvelope, WritesKeepNeighboursAndLocks)
{
  Plugin plugin;
  MEnvelope envelope;
  Fill(envelope, 6);
  MParameterExtEnvelope set;
  set.Create(plugin, envelope, MStringT<60>("Shape"), 0);
  EXPECT_TRUE(set.SetParameterEdited(2 * 4, 0.0));
  EXPECT_DOUBLE_EQ(envelope.GetPoint(2).x, envelope.GetPoint(1).x + 1e-10);
  EXPECT_TRUE(set.SetParameterEdited(2 * 4, 1.0));
  EXPECT_DOUBLE_EQ(envelope.GetPoint(2).x, envelope.GetPoint(3).x - 1e-10);
  EXPECT_TRUE(set.SetParameterEdited(2 * 4 + 1, 0.25));
  EXPECT_DOUBLE_EQ(envelope.GetPoint(2).y, 0.25);
  EXPECT_TRUE(set.SetParameterEdited(2 * 4 + 1, 0.25)) << "true also when nothing changed";

  // Curvature: ratio 0.25 is c = -0.5, read back as 0.25, shown as -50 %.
  EXPECT_TRUE(set.SetParameterEdited(1 * 4 + 2, 0.25));
  EXPECT_DOUBLE_EQ(envelope.GetPoint(1).c, -0.5);
  EXPECT_DOUBLE_EQ(set.GetParameterEdited(1 * 4 + 2), 0.25);
  EXPECT_EQ(Text(set.GetParameterValueText(1 * 4 + 2)), Text(MLocale().PercentsToString(-0.5)));
  EXPECT_EQ(Text(set.GetParameterValueTextFrom01(1 * 4 + 2, 0.25)), Text(MLocale().PercentsToString(-0.5)));
  EXPECT_DOUBLE_EQ(set.ParseParameterValueText(1 * 4 + 2, MStringT<60>("50")), 0.75);
  EXPECT_DOUBLE_EQ(set.ParseParameterValueText(1 * 4, MStringT<60>("50")), 0.5);
  EXPECT_TRUE(set.SetParameterEdited(1 * 4 + 3, 0.3));
  EXPECT_DOUBLE_EQ(envelope.GetPoint(1).SmoothX1, 0.3);
  EXPECT_DOUBLE_EQ(envelope.GetPoint(1).SmoothX2, 0.3);

  // A point locked whole ignores every kind; one that keeps y ignores only Y.
  envelope.GetPoint(3).flags = 0x40;
  double const x3 = envelope.GetPoint(3).x;
  for (int kind = 0; kind < 4; ++kind)
    set.SetParameterEdited(3 * 4 + kind, 0.9);
  EXPECT_EQ(envelope.GetPoint(3).x, x3);
  EXPECT_EQ(envelope.GetPoint(3).y, 0.5);
  EXPECT_EQ(envelope.GetPoint(3).c, 0.0);
  envelope.GetPoint(4).flags = 0x02;
  set.SetParameterEdited(4 * 4 + 1, 0.9);
  set.SetParameterEdited(4 * 4 + 2, 0.9);
  EXPECT_EQ(envelope.GetPoint(4).y, 0.5);
  EXPECT_NEAR(envelope.GetPoint(4).c, 0.8, 1e-12);

  // Beyond the envelope's points: no write, edited 0.
  EXPECT_FALSE(set.SetParameterEdited(10 * 4 + 1, 0.9));
  EXPECT_EQ(set.GetParameterEdited(10 * 4 + 1), 0.0);
  EXPECT_EQ(Text(set.GetParameterValueText(10 * 4 + 1)), "");
  EXPECT_FALSE(set.SetParameterEdited(-3, 0.9));
}

TEST(MParameterExtEnvelope, ShadowHoldsTheFirst32Points)
{
  Plugin plugin;
  MEnvelope envelope;
  FillRampWithEmptyShadow(envelope);
  MParameterExtEnvelope set;
  set.Create(plugin, envelope, MStringT<60>("Shape"), 0);
  set.InitializeByEdited(0);
  for (int i = 0; i < 32; ++i)
    EXPECT_DOUBLE_EQ(envelope.Shadow[i].y, 0.01 * i) << i;
  EXPECT_DOUBLE_EQ(set.GetParameterProcessing(31 * 4 + 1), 0.31);
  EXPECT_EQ(set.GetParameterProcessing(35 * 4 + 1), 0.0) << "points beyond 32 have no shadow";

  // Processing writes go to the shadow alone.
  set.SetParameterProcessing(5 * 4 + 1, 0.9);
  EXPECT_DOUBLE_EQ(envelope.Shadow[5].y, 0.9);
  EXPECT_DOUBLE_EQ(envelope.GetPoint(5).y, 0.05);
  EXPECT_DOUBLE_EQ(set.GetParameterProcessing(5 * 4 + 1), 0.9);
  set.SetParameterProcessing(36 * 4 + 1, 0.9); // no shadow record: ignored

  // The owner keeps the shadow (bit 3) unless it says otherwise: then edits refresh it.
  envelope.EnvelopeFlags &= ~0x08;
  set.SetParameterEdited(6 * 4 + 1, 0.7);
  EXPECT_DOUBLE_EQ(envelope.Shadow[6].y, 0.7);
  EXPECT_DOUBLE_EQ(envelope.Shadow[5].y, 0.05) << "refreshed from the edited points";

  // An envelope made without a shadow gets one with its set, off the audio thread that writes it.
  MEnvelope bare{MEnvelope::NoShadow{}};
  Fill(bare, 40);
  for (int i = 0; i < 40; ++i)
    bare.GetPoint(i).y = 0.01 * i;
  MParameterExtEnvelope second;
  second.Create(plugin, bare, MStringT<60>("Bare"), 0);
  ASSERT_TRUE(bare.Shadow.IsHeld());
  second.InitializeByEdited(0);
  EXPECT_DOUBLE_EQ(second.GetParameterProcessing(31 * 4 + 1), 0.31);
  second.SetParameterProcessing(5 * 4 + 1, 0.9);
  EXPECT_DOUBLE_EQ(bare.Shadow[5].y, 0.9);
  EXPECT_DOUBLE_EQ(bare.GetPoint(5).y, 0.05);
}

namespace
{
  /// Records the indices it is initialized with; `every` says whether one call stands for all of them.
  struct CountingHost : MParameterMultiHost
  {
    explicit CountingHost(bool initializesEvery) : every(initializesEvery)
    {
      parameters.Create(4);
      for (int k = 0; k < 4; ++k)
      {
        parameters[k]->Host = this;
        parameters[k]->Index = k;
      }
    }
    void AddParametersToPlugin(MParameterRegistry&) override {}
    void SetParameterProcessing(int, double) override {}
    bool SetParameterEdited(int, double) override { return false; }
    double GetParameterProcessing(int) const override { return 0.0; }
    double GetParameterEdited(int) const override { return 0.0; }
    void InitializeByEdited(int index) override { initialized.push_back(index); }
    bool InitializesEveryIndex() const noexcept override { return every; }
    MStringT<60> GetParameterName(int) const override { return MStringT<60>("Value"); }
    MStringT<60> GetParameterValueText(int) const override { return MStringT<60>(); }
    MStringT<60> GetParameterValueTextFrom01(int, double) const override { return MStringT<60>(); }
    double ParseParameterValueText(int, MStringT<60> const&) const override { return 0.0; }

    bool every;
    MParameterMultiBlock parameters;
    std::vector<int> initialized;
  };
} // namespace

// Set-up initializes a whole envelope set through one of its sub-parameters (each call copies every point), and
// every other parameter on its own: a set split by other entries is initialized once per run.
TEST(MParameterExtEnvelope, SetUpInitializesEachRunOfASetOnce)
{
  Plugin plugin;
  MEnvelope envelope;
  FillRampWithEmptyShadow(envelope);
  MParameterExtEnvelope set;
  set.Create(plugin, envelope, MStringT<60>("Shape"), 0);
  CountingHost whole(true), single(false);
  MStringT<60> const section("S");
  for (int k : {0, 1, 2})
    plugin.AddParameter(*whole.parameters[k], section);
  for (int k : {0, 1})
    plugin.AddParameter(*single.parameters[k], section);
  plugin.AddParameter(*whole.parameters[3], section);
  set.AddParametersToPlugin(plugin);
  plugin.AddParameter(*single.parameters[2], section);

  plugin.Setup_Locked();
  EXPECT_EQ(whole.initialized, (std::vector<int>{0, 3}));
  EXPECT_EQ(single.initialized, (std::vector<int>{0, 1, 2}));
  for (int i = 0; i < 32; ++i)
    EXPECT_DOUBLE_EQ(envelope.Shadow[i].y, 0.01 * i) << i;

  // Processing writes to several points are undone by the next set-up alike.
  set.SetParameterProcessing(0 * 4 + 1, 0.9);
  set.SetParameterProcessing(31 * 4 + 1, 0.9);
  plugin.Setup_Locked();
  EXPECT_DOUBLE_EQ(envelope.Shadow[0].y, 0.0);
  EXPECT_DOUBLE_EQ(envelope.Shadow[31].y, 0.31);
  EXPECT_EQ(whole.initialized.size(), 4u);
}

// A finished list keeps the entries its set-ups call: each run of a set once, the others each, in list order, also
// after a refresh that lists them otherwise; an entry appended to a finished list is initialized too.
TEST(MParameterExtEnvelope, FinishedListInitializesEachRunOfASetOnce)
{
  struct Listing : Plugin
  {
    CountingHost whole{true};
    CountingHost single{false};
    std::vector<int> wholeOrder{0, 1, 2, 3};
    std::vector<int> singleOrder{0, 1, 2};
    void AddParameters() override
    {
      MStringT<60> const section("S");
      // The set is split by two parameters that initialize alone.
      for (std::size_t k = 0; k < wholeOrder.size(); ++k)
      {
        AddParameter(*whole.parameters[wholeOrder[k]], section);
        if (k == 1)
          for (int i : singleOrder)
            AddParameter(*single.parameters[i], section);
      }
    }
  };
  struct Case
  {
    std::vector<int> whole;
    std::vector<int> single;
    std::vector<int> wholeCalls;
  };
  Listing plugin;
  plugin.InitializeParameters(0);
  EXPECT_EQ(plugin.whole.initialized, (std::vector<int>{0, 2}));
  EXPECT_EQ(plugin.single.initialized, (std::vector<int>{0, 1, 2}));
  // The second list has as many entries as the first: only the order built with it calls its runs right.
  for (Case const& c : {Case{{0, 1, 2, 3}, {0, 1, 2}, {0, 2}}, Case{{0, 1, 2}, {0, 1, 2, 3}, {0, 2}},
                        Case{{3, 2, 1, 0}, {2, 0}, {3, 1}}, Case{{1}, {}, {1}}, Case{{2, 0, 1, 3}, {1}, {2, 1}}})
  {
    plugin.wholeOrder = c.whole;
    plugin.singleOrder = c.single;
    plugin.RefreshParameters(0);
    plugin.whole.initialized.clear();
    plugin.single.initialized.clear();
    plugin.Setup_Locked();
    EXPECT_EQ(plugin.whole.initialized, c.wholeCalls) << c.whole.size() << " of the set";
    EXPECT_EQ(plugin.single.initialized, c.single) << c.whole.size() << " of the set";
  }
  // Appended after the list was finished: the next set-up meets it as well.
  plugin.AddParameter(*plugin.single.parameters[3], MStringT<60>("S"));
  plugin.whole.initialized.clear();
  plugin.single.initialized.clear();
  plugin.Setup_Locked();
  EXPECT_EQ(plugin.whole.initialized, (std::vector<int>{2, 1}));
  EXPECT_EQ(plugin.single.initialized, (std::vector<int>{1, 3}));
}

TEST(MParameterExtEnvelope, EnvelopeEventsNotifyTheChangedPoints)
{
  struct Case
  {
    int points;
    int item;
    int notified;
  };
  for (Case c : {Case{40, -1, 128}, Case{3, -1, 12}, Case{3, 1, 4}, Case{3, 31, 4}, Case{3, 32, 0}, Case{3, 0x40000000, 0}, Case{3, 0x7fffffff, 0}})
  {
    Plugin plugin;
    MEnvelope envelope;
    Fill(envelope, c.points);
    MParameterExtEnvelope set;
    set.Create(plugin, envelope, MStringT<60>("Shape"), 0);
    Counter counter;
    for (int k = 0; k < set.SubParameters.GetCount(); ++k)
      set.SubParameters[k]->OnEditedChange.Add(&counter, &Counter::Count);
    MOnItemParams<int> params;
    params.Value = c.item;
    envelope.OnItemEvent.ExecuteImmediately(params);
    EXPECT_EQ(counter.calls, c.notified) << c.points << " points, item " << c.item;
  }
}

// Attached means: the envelope is assignable and the plug-in reports one of the sub-parameters in use.
TEST(MParameterExtEnvelope, IsAttachedAsksThePluginForEverySubParameter)
{
  struct Attaching : Plugin
  {
    MParameter* attached = nullptr;
    bool IsParameterAttached(MParameter& parameter) override { return &parameter == attached; }
  };
  struct Case
  {
    bool assignable;
    int attached; // sub-parameter index, or -1 for none
    bool expected;
  };
  for (Case c : {Case{true, -1, false}, Case{true, 0, true}, Case{true, 127, true}, Case{false, 5, false}})
  {
    Attaching plugin;
    MEnvelope envelope;
    Fill(envelope, 6);
    MParameterExtEnvelope set;
    set.Create(plugin, envelope, MStringT<60>("Shape"), 0);
    ASSERT_EQ(set.SubParameters.GetCount(), 128);
    if (c.attached >= 0)
    {
      plugin.attached = set.SubParameters[c.attached];
    }
    envelope.Assignable = c.assignable;
    EXPECT_EQ(set.IsAttached(plugin), c.expected) << c.assignable << " " << c.attached;
  }
}
