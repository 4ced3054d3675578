// The host interface: binding, host settings, latency reports, the 100 ms tick, gestures and the state chunk.

#include "plugin/MAudioPluginInterface.h"

#include "data/buffers/MBuffer.h"
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/events/MEvent.h"
#include "kernel/events/MRealtimeThread.h"
#include "parameters/MParameterDouble.h"
#include "parameters/ParameterTestSupport.h"
#include "platform/clock/MPlatformClock.h"
#include "platform/runloop/MPlatformRunLoop.h"
#include "platform/windowsystem/MPlatformAlert.h"
#include "plugin/MAudioPlugin.h"
#include "runtime/MModule.h"
#include "support/MPythonOracle.h"
#include "values/MValueUnits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace MParameterTesting;

namespace
{
  // Replaces the alert handler for the length of a scope and keeps the texts, so a test can read
  // an error message instead of having it shown.
  struct CapturedAlerts
  {
    std::vector<std::string> texts;
    MPlatform::AlertHandler previous;
    CapturedAlerts()
    {
      // The handler holds a pointer to this object, so the object must stay where it is until the
      // destructor has put the previous handler back.
      previous = MPlatform::SetAlertHandler([this](std::string_view text) { texts.emplace_back(text); });
    }
    ~CapturedAlerts() { MPlatform::SetAlertHandler(previous); }
  };

  // A plug-in with one parameter, counters for the calls it receives, and switches that make
  // single steps fail or report "not ready". The tests change the fields directly between calls on
  // the interface.
  struct TestPlugin : MAudioPlugin
  {
    explicit TestPlugin(char const* id = "Tessarin1") : MAudioPlugin(MPluginCreateParams(id, ""))
    {
      Mix.Value.SetDefaultValue(0.5);
      Mix.Value.SetValue(0.5);
      // The second argument is the ID under which the value is stored; it comes back as "#Mix" in
      // the saved chunk.
      Mix.SetD(this, "Mix", "Mix", "");
    }
    MParameterDoubleT<MValuePercents> Mix;
    int latency = 0;
    int tail = -1;
    int setups = 0;
    int loadUpdates = 0;
    bool throwOnInitialize = false;
    bool throwOnStore = false;
    bool compensationReady = true;

    int GetLatency() override { return latency; }
    int GetTailSamples() override { return tail; }
    void SetupBasicPlugin() override { ++setups; }
    void LoadUpdate() override { ++loadUpdates; }
    bool UpdateLatencyCompensation() override { return compensationReady; }
    void InitializePlugin() override
    {
      // The base part runs before the throw, so the error arrives with the base initialisation
      // already done.
      MAudioPlugin::InitializePlugin();
      if (throwOnInitialize)
        throw MException(MStringT<60>(), "Initialisation failed.", 0);
    }
    void Store(MXmlStore& store) override
    {
      // The base state goes into the store before the throw, so a failed save has a partly filled
      // document behind it.
      MAudioPlugin::Store(store);
      if (throwOnStore)
        throw MException(MStringT<60>(), "Disk full.", 0);
    }
  };

  struct TestInterface : MAudioPluginInterface
  {
    std::vector<int> starts, finishes, reports;
    std::vector<std::pair<int, double>> performs;
    void StartAutomation(int index) override { starts.push_back(index); }
    void PerformAutomation(int index, double value) override { performs.emplace_back(index, value); }
    void FinishAutomation(int index) override { finishes.push_back(index); }
    void GenerateMIDIEvent(int, char*) override {}
    void ReportLatency(int latency) override
    {
      // Forwards before recording, so the interface still does its own part of the report and the
      // tests see the values in order.
      MAudioPluginInterface::ReportLatency(latency);
      reports.push_back(latency);
    }
  };

  /// An interface bound to a fresh plug-in at 48 kHz, stereo.
  struct Bound
  {
    TestInterface host;
    TestPlugin* plugin = new TestPlugin();
    explicit Bound(int maxChannels = 2)
    {
      plugin->MaxChannels = maxChannels;
      // From here on the interface owns the plug-in; the raw pointer stays usable for as long as
      // host lives.
      host.SetPlugin(*plugin, "VST3");
      host.SetSampleRate(48000);
      host.SetChannels(2, 2);
      host.Setup(false);
      // The set-up above reports a latency itself. Dropping that leaves each test with just the
      // reports it causes.
      host.reports.clear();
    }
  };

  std::string ChunkBytes(MMemoryStream const& stream)
  {
    // Built with an explicit length, because the binary chunk can contain zero bytes that would
    // end a C string early.
    return std::string(reinterpret_cast<char const*>(stream.GetData()), std::size_t(stream.GetSize()));
  }
} // namespace

TEST(MAudioPluginInterface, SetPluginBindsInitialisesAndTakesTheMaximumChannels)
{
  TestInterface host;
  auto* plugin = new TestPlugin();
  plugin->MaxChannels = 6;
  host.SetPlugin(*plugin, "AU");
  EXPECT_EQ(host.GetPlugin(), plugin);
  EXPECT_EQ(plugin->HostInterface, &host);
  EXPECT_EQ(plugin->HostInfo, &host.HostInfo);
  EXPECT_EQ(Text(host.HostInfo.Texts[0]), "AU");
  // Before any SetChannels call both directions take the plug-in's MaxChannels, here 6.
  EXPECT_EQ(host.GetInputChannels(), 6);
  EXPECT_EQ(host.GetOutputChannels(), 6);
  EXPECT_EQ(plugin->HostChannels, 6);
}

TEST(MAudioPluginInterface, SetPluginShowsAnInitialisationErrorAndStillBinds)
{
  // Declared before the interface, so the handler is in place when SetPlugin fails and is removed
  // after the interface has gone.
  CapturedAlerts alerts;
  TestInterface host;
  auto* plugin = new TestPlugin();
  plugin->throwOnInitialize = true;
  plugin->MaxChannels = 2;
  host.SetPlugin(*plugin, "VST");
  ASSERT_EQ(alerts.texts.size(), 1u);
  EXPECT_NE(alerts.texts[0].find("Initialisation failed."), std::string::npos);
  EXPECT_EQ(host.GetPlugin(), plugin);
  // The channel counts are taken over even though the initialisation threw, so the binding
  // continues past the error.
  EXPECT_EQ(host.GetInputChannels(), 2);
}

TEST(MAudioPluginInterface, UnchangedHostSettingsChangeNothing)
{
  Bound b;
  int setups = b.plugin->setups;
  // Doubles near 48000 are about 7e-12 apart, so this argument really is a different number; it
  // counts as unchanged because the comparison has a tolerance.
  EXPECT_FALSE(b.host.SetSampleRate(48000 + 5e-11));
  EXPECT_EQ(b.plugin->HostSampleRate, 48000);
  EXPECT_TRUE(b.host.SetSampleRate(44100));
  EXPECT_EQ(b.plugin->setups, setups) << "a new rate alone runs no set-up";

  EXPECT_FALSE(b.host.SetOffline(0));
  // This variant runs a set-up of its own, but only on a change: 0 to 0 adds none here, while 1 to
  // 0 below adds one.
  b.host.SetOfflineAndInitialize(0);
  EXPECT_EQ(b.plugin->setups, setups);
  EXPECT_TRUE(b.host.SetOffline(1));
  EXPECT_TRUE(b.plugin->IsOffline());
  EXPECT_EQ(b.plugin->setups, setups);
  b.host.SetOfflineAndInitialize(0);
  EXPECT_EQ(b.plugin->setups, setups + 1);

  EXPECT_FALSE(b.host.SetChannels(2, 2));
  b.host.reports.clear();
  b.host.Setup(1);
  EXPECT_EQ(b.plugin->setups, setups + 1) << "Setup(true) with the same full channel count";
  EXPECT_TRUE(b.host.reports.empty());
  // The full channel count is the larger of the two directions, so (1, 4) gives 4. It differs from
  // the earlier 2, which is why Setup(1) now runs the set-up that it skipped above.
  EXPECT_TRUE(b.host.SetChannels(1, 4));
  b.host.Setup(1);
  EXPECT_EQ(b.plugin->setups, setups + 2);
  EXPECT_EQ(b.plugin->HostChannels, 4);
  EXPECT_EQ(b.host.reports.size(), 1u);
  // Besides reporting at once, the set-up leaves a request of 1 for the next tick to look at.
  EXPECT_EQ(b.host.LatencyReportRequest.load(), 1);
}

TEST(MAudioPluginInterface, FullLatencyDividesByTheFactorAndAddsTheOversampler)
{
  Bound b;
  b.plugin->latency = 10;
  b.plugin->OversamplingNormal.Value.SetIndex(3); // 4x
  // The oversampling choice takes effect in the set-up, so the factor and the oversampler can be
  // read only after it.
  b.host.Setup(false);
  ASSERT_EQ(b.plugin->OversamplingFactor, 4);
  ASSERT_NE(b.plugin->GetOversampling(), nullptr);
  int oversampler = b.plugin->GetOversampling()->GetLatency();
  EXPECT_GT(oversampler, 0) << "HQ oversampling is linear phase";
  // The plug-in's latency counts oversampled samples, so 10 at 4x becomes 10 / 4 = 2 host samples,
  // rounded down. The oversampler's own latency is added undivided.
  EXPECT_EQ(b.plugin->GetFull_Latency(), 2 + oversampler);
  EXPECT_EQ(b.plugin->ReportedLatency, 2 + oversampler);
  ASSERT_EQ(b.host.reports.size(), 1u);
  EXPECT_EQ(b.host.reports[0], 2 + oversampler);

  // With reporting off the host is told 0, while ReportedLatency keeps the real value.
  b.plugin->EnableLatencyReporting = false;
  b.host.reports.clear();
  b.host.Setup(false);
  ASSERT_EQ(b.host.reports.size(), 1u);
  EXPECT_EQ(b.host.reports[0], 0);
  EXPECT_EQ(b.host.GetHostLatency(), 0);
  EXPECT_EQ(b.plugin->ReportedLatency, 2 + oversampler);
}

TEST(MAudioPluginInterface, TimerReportsLatencyAsRequested)
{
  Bound b;
  b.plugin->latency = 7;
  // Request 1 means "report if the latency differs from the timer's record", 2 means "report in
  // any case" and 0 means "nothing to do". The tick sets the request back to 0.
  b.host.LatencyReportRequest = 1;
  b.host.OnTimer();
  EXPECT_EQ(b.host.reports, std::vector<int>{7}) << "the timer's own record starts at 0";
  EXPECT_EQ(b.host.LatencyReportRequest.load(), 0);

  struct Case
  {
    std::int8_t request;
    int latency;
    std::vector<int> expected;
  };
  // The cases run in order against one timer record, which is 7 at the start. Request 1 with 7 is
  // silent, 2 with 7 repeats it, 1 with 9 reports and moves the record to 9, and 0 with 11 leaves
  // both the host and the record alone. Reordering them changes the expected lists.
  for (Case const& c : {Case{1, 7, {}}, Case{2, 7, {7}}, Case{1, 9, {9}}, Case{0, 11, {}}})
  {
    b.host.reports.clear();
    b.plugin->latency = c.latency;
    b.host.LatencyReportRequest = c.request;
    b.host.OnTimer();
    EXPECT_EQ(b.host.reports, c.expected) << int(c.request) << " " << c.latency;
    EXPECT_EQ(b.host.LatencyReportRequest.load(), 0);
  }
  EXPECT_EQ(b.host.GetTimerLatency(), 9);
}

TEST(MAudioPluginInterface, TimerServesDeferredLatencyReportsOnTheMainThread)
{
  Bound b;
  b.plugin->latency = 64;
  // Clears the request left by the set-up, so that a report in this test can come only from the
  // deferred path.
  b.host.LatencyReportRequest = 0;
  b.plugin->RequestDeferredLatencyReport();
  // UpdateLatencyCompensation returning false must postpone the whole report: nothing reaches the
  // host and the request stays for a later tick.
  b.plugin->compensationReady = false;
  b.host.OnTimer();
  EXPECT_TRUE(b.plugin->IsDeferredLatencyReportRequested()) << "a compensation that is not ready keeps the request";
  EXPECT_TRUE(b.host.reports.empty());

  b.plugin->compensationReady = true;
  b.host.OnTimer();
  EXPECT_FALSE(b.plugin->IsDeferredLatencyReportRequested());
  EXPECT_EQ(b.plugin->ReportedLatency, 64);
  // One delay for each of the two channels, each as long as the reported latency of 64 samples.
  ASSERT_EQ(b.plugin->DryDelays.GetCount(), 2) << "the delays were rebuilt for the new latency";
  EXPECT_EQ(b.plugin->DryDelays[0]->GetCount(), 64);
  // The report itself, then the tick's own (the request set by the served report, against a timer record of 0).
  EXPECT_EQ(b.host.reports, (std::vector<int>{64, 64}));
  EXPECT_EQ(b.host.LatencyReportRequest.load(), 0);
}

// A plug-in lists only itself and its own children; the timer serves the requests of every level below.
TEST(MAudioPluginInterface, TimerServesDeferredLatencyReportsOfNestedPlugins)
{
  struct Parent : TestPlugin
  {
    std::vector<MAudioPlugin*> children;
    // Adds the direct children without descending, so leaf is missing from the list of top. Its
    // request is found only if the timer asks middle for its list as well.
    void GetAudioPluginList(MPointerList<MAudioPlugin, 0>& list) override
    {
      list.Add(this);
      for (MAudioPlugin* child : children)
        list.Add(child);
    }
  };
  TestInterface host;
  // Allocated with new because the interface takes ownership of it; middle and leaf stay with the
  // test and are merely pointed to.
  auto* top = new Parent();
  Parent middle;
  TestPlugin leaf;
  top->children.push_back(&middle);
  middle.children.push_back(&leaf);
  host.SetPlugin(*top, "VST3");
  host.SetSampleRate(48000);
  host.SetChannels(2, 2);
  host.Setup(false);
  // Changed after the set-up, so a ReportedLatency of 32 can come only from serving the deferred
  // request.
  leaf.latency = 32;
  leaf.RequestDeferredLatencyReport();
  middle.RequestDeferredLatencyReport();
  host.OnTimer();
  EXPECT_FALSE(leaf.IsDeferredLatencyReportRequested()) << "a grandchild's request is served";
  EXPECT_EQ(leaf.ReportedLatency, 32);
  EXPECT_FALSE(middle.IsDeferredLatencyReportRequested());
}

TEST(MAudioPluginInterface, GesturesOpenOnceAndCloseAfterASecondIdle)
{
  // Created before the interface, so that every time stamp of the gestures comes from the test
  // clock.
  MPlatform::MTestClock clock(1000.0);
  Bound b;
  b.host.SendAutomation(0, 0.25);
  // The gesture for index 0 is still open, so this sends a second value without a second start.
  b.host.SendAutomation(0, 0.5);
  EXPECT_EQ(b.host.starts, std::vector<int>{0});
  ASSERT_EQ(b.host.performs.size(), 2u);
  EXPECT_EQ(b.host.performs[1].second, 0.5);
  // The block count is back at zero after sending, so a send leaves no automation blocked behind
  // it.
  EXPECT_EQ(b.plugin->AutomationBlockCount.load(), 0);
  b.host.SendAutomation(5, 0.5);
  EXPECT_EQ(b.host.performs.size(), 2u) << "an index beyond the parameters sends nothing";

  // The limit is exclusive: a gesture idle for exactly 1000 ms stays open, and one more
  // millisecond closes it on the next tick.
  clock.AdvanceMilliseconds(1000);
  b.host.OnTimer();
  EXPECT_EQ(b.host.GetAutomationListCount(), 1) << "1000 ms idle survives";
  clock.AdvanceMilliseconds(1);
  b.host.OnTimer();
  EXPECT_EQ(b.host.GetAutomationListCount(), 0) << "1001 ms idle is finished";
  EXPECT_EQ(b.host.finishes, std::vector<int>{0});

  // Kind 3 ends a gesture and kind 0 opens one; kind 5 on an index that is already open adds no
  // second start.
  auto touch = [&](int index, int kind)
  {
    MSystemEventParams event;
    event.Kind = kind;
    b.host.TouchAutomation(index, event);
  };
  // Ending a gesture that isn't open must do nothing, since a finish without a start would leave
  // the host with an unpaired call.
  touch(3, 3);
  EXPECT_TRUE(b.host.finishes.size() == 1 && b.host.starts.size() == 1) << "release of an absent index";
  touch(3, 0);
  touch(3, 5);
  touch(3, 3);
  EXPECT_EQ(b.host.starts, (std::vector<int>{0, 3}));
  EXPECT_EQ(b.host.finishes, (std::vector<int>{0, 3}));
}

TEST(MAudioPluginInterface, SeventeenthGestureMovesTheListToTheHeapAndBack)
{
  Bound b;
  // Sixteen entries fit in the inline storage, so the seventeenth is the first to need the heap.
  for (int i = 0; i < 16; ++i)
    b.host.AddAutomationParameter(i);
  EXPECT_TRUE(b.host.IsAutomationListInline());
  b.host.AddAutomationParameter(16);
  EXPECT_FALSE(b.host.IsAutomationListInline());
  EXPECT_EQ(b.host.GetAutomationListCount(), 17);
  // Going back to 16 entries brings the list inline again. The entries keep their order through
  // both moves, so position i now holds index i + 1.
  b.host.RemoveAutomationParameter(0);
  EXPECT_TRUE(b.host.IsAutomationListInline());
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(b.host.GetAutomationEntry(i).Index, i + 1);
  b.host.FinishAllAutomation();
  EXPECT_EQ(b.host.GetAutomationListCount(), 0);
  // Sixteen finishes come from closing the rest and one from the earlier removal, which tells the
  // host as well.
  EXPECT_EQ(b.host.finishes.size(), 17u);
}

TEST(MAudioPluginInterface, SettingsRootNameKeepsLettersOnly)
{
  struct Case
  {
    char const* id;
    char const* root;
  };
  // Digits, spaces and punctuation are dropped, the case of letters is kept and "settings" is
  // appended: "A-b_c 2.0" keeps A, b and c and becomes "Abcsettings".
  for (Case c : {Case{"Tessarin1", "Tessarinsettings"}, Case{"My Fine Plug", "MyFinePlugsettings"},
                 Case{"A-b_c 2.0", "Abcsettings"}, Case{"", "settings"}})
  {
    TestInterface host;
    host.SetPlugin(*new TestPlugin(c.id), "VST");
    EXPECT_EQ(Text(host.GetSettingsXMLName()), c.root) << c.id;
  }
}

TEST(MAudioPluginInterface, SaveSettingsWritesCompressedBinaryXmlThatLoadsBack)
{
  Bound source;
  // The source, the target and the default hold three different values (0.25, 0.75 and 0.5), so a
  // 0.25 in the target can have come only through the chunk.
  source.plugin->Mix.SetParameterEdited(0.25);
  MMemoryStream chunk;
  ASSERT_TRUE(source.host.SaveSettings(chunk));
  std::string bytes = ChunkBytes(chunk);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(std::uint8_t(bytes[0]), 0x78) << "a zlib stream";

  Bound target;
  target.plugin->Mix.SetParameterEdited(0.75);
  MBuffer buffer;
  // LoadSettings reads from a buffer while SaveSettings writes to a stream, hence the copy between
  // them.
  buffer.Allocate(chunk.GetSize());
  std::memcpy(buffer.GetData(), chunk.GetData(), std::size_t(chunk.GetSize()));
  ASSERT_TRUE(target.host.LoadSettings(buffer));
  EXPECT_DOUBLE_EQ(target.plugin->Mix.GetEditedValue(), 0.25);
  EXPECT_EQ(target.plugin->loadUpdates, 1);
  // A loaded state asks for an unconditional report (2), so the next tick tells the host the
  // latency even if the number is the same.
  EXPECT_EQ(target.host.LatencyReportRequest.load(), 2);
  EXPECT_EQ(target.plugin->AutomationBlockCount.load(), 0);

  // The round trip above is checked without Python; just the independent reading of the format
  // below is skipped.
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  MPythonOracle oracle("tests/support/mbx_oracle.py");
  oracle.FileArgument(bytes);
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  // The double is stored by its bit pattern, so 0.25 returns exactly and not through rounded
  // decimal text. The root name is the plug-in's ID without its digit.
  EXPECT_EQ(oracle.Output(), "item Tessarinsettings\n"
                             "attr Tessarinsettings # 1 1\n"
                             "attr Tessarinsettings #Mix d 3fd0000000000000=0.25\n"
                             "attr Tessarinsettings Version 4 133120\n"
                             "attr Tessarinsettings ControllersEnabled 1 0\n"
                             "attr Tessarinsettings MaxLFOBlockSize 1 32\n"
                             "end\n");
}

TEST(MAudioPluginInterface, FailedSaveLeavesTheHostStreamUntouched)
{
  CapturedAlerts alerts;
  Bound b;
  b.plugin->throwOnStore = true;
  MMemoryStream chunk;
  EXPECT_FALSE(b.host.SaveSettings(chunk));
  // The store had already taken the base state when it threw, so a size of 0 shows that the stream
  // is written only after the whole document is complete.
  EXPECT_EQ(chunk.GetSize(), 0);
  ASSERT_EQ(alerts.texts.size(), 1u);
  EXPECT_EQ(alerts.texts[0], "Error saving plugin settings for Tessarin1.\n\nDisk full.");
}

TEST(MAudioPluginInterface, LoadSettingsAcceptsEveryStoredFormAndAnyRootName)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  // Chunks made by Python's zlib and base64 from one text document whose root has another name: text, zlib text,
  // and "$" lines of Base64 (with the framework's '+' and '-') over both.
  MPythonOracle oracle = MPythonOracle::Inline(
      "import base64, sys, zlib\n"
      "doc = b'<?xml version=\"1.0\" encoding=\"UTF-8\"?>\\n<Other #=\"1\" #Mix=\"0.125\"/>\\n'\n"
      "forms = [doc, zlib.compress(doc), b'$' + base64.b64encode(zlib.compress(doc), altchars=b'+-'),\n"
      "         b'$' + base64.b64encode(doc, altchars=b'+-')]\n"
      "sys.stdout.write(' '.join(f.hex() for f in forms))\n");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  // The forms arrive as hex words separated by spaces, which keeps binary bytes out of the text
  // output and lets >> split them.
  std::istringstream forms(oracle.Output());
  std::string hex;
  int count = 0;
  while (forms >> hex)
  {
    // A new pair for each form, so loadUpdates must be exactly 1 and no value carries over from
    // the form before.
    Bound b;
    b.plugin->Mix.SetParameterEdited(0.75);
    MBuffer buffer;
    buffer.Allocate((long long)(hex.size() / 2));
    // Two hex digits make one byte, so byte i comes from positions 2i and 2i + 1.
    for (std::size_t i = 0; i < hex.size() / 2; ++i)
      static_cast<unsigned char*>(buffer.GetData())[i] = std::uint8_t(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    EXPECT_TRUE(b.host.LoadSettings(buffer)) << "form " << count;
    EXPECT_EQ(b.plugin->loadUpdates, 1) << "form " << count;
    EXPECT_DOUBLE_EQ(b.plugin->Mix.GetEditedValue(), 0.125) << "form " << count;
    ++count;
  }
  // Output with too few forms would pass the loop unnoticed, so the number of forms is checked as
  // well.
  EXPECT_EQ(count, 4);
}

// The binary chunks are built with explicit lengths, because a string made from a literal that
// begins with a zero byte would otherwise be empty.
TEST(MAudioPluginInterface, UnreadableChunkShowsTheErrorAndKeepsTheState)
{
  // A plain word, a truncated zlib stream, a bare MBX magic and an empty chunk.
  std::vector<std::string> chunks = {"garbage", std::string("\x78\x9c\xcb\x48", 4), std::string("\0MBX", 4), ""};
  for (std::string const& bytes : chunks)
  {
    CapturedAlerts alerts;
    Bound b;
    b.plugin->Mix.SetParameterEdited(0.75);
    MBuffer buffer;
    buffer.Allocate((long long)bytes.size());
    // memcpy requires valid pointers even for a size of zero, so the copy is skipped for the chunk
    // without bytes.
    if (!bytes.empty())
      std::memcpy(buffer.GetData(), bytes.data(), bytes.size());
    EXPECT_FALSE(b.host.LoadSettings(buffer));
    // 0.75 isn't the default, so this rules out both a partial load and a reset.
    EXPECT_DOUBLE_EQ(b.plugin->Mix.GetEditedValue(), 0.75);
    EXPECT_EQ(b.plugin->loadUpdates, 0);
    ASSERT_EQ(alerts.texts.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test; the size check
    // after it makes sure that a reason follows.
    EXPECT_EQ(alerts.texts[0].rfind("Error loading plugin settings for Tessarin1.\n\n", 0), 0u) << alerts.texts[0];
    EXPECT_GT(alerts.texts[0].size(), std::string("Error loading plugin settings for Tessarin1.\n\n").size());
  }
}

TEST(MAudioPluginInterface, TheRunLoopDrivesTheTickEvery100Milliseconds)
{
  // The timer starts with the interface, so the clock must be set first for the first tick to fall
  // due at 2000.1.
  MPlatform::MTestClock clock(2000.0);
  Bound b;
  b.plugin->latency = 5;
  // An unconditional request makes the tick visible as exactly one report.
  b.host.LatencyReportRequest = 2;
  // Times are in seconds: 50 ms after the start nothing is due yet, and at 100 ms the tick runs.
  MPlatform::RunDueTimers(2000.05);
  EXPECT_TRUE(b.host.reports.empty());
  MPlatform::RunDueTimers(2000.1);
  EXPECT_EQ(b.host.reports, std::vector<int>{5});
}

TEST(MAudioPluginInterface, HoldsOneModuleReferenceWhileBound)
{
  // The factory is shared by the whole process, so the previous one is kept and put back at the
  // end of the test.
  MModuleHooks::Factory previous = MModuleHooks::SetFactory(
      [](MStringT<60> const& id) -> MModule*
      {
        auto* module = new MModule();
        module->SetModuleID(id);
        return module;
      });
  MModule* module = MCreateModule("Referenced");
  ASSERT_NE(module, nullptr);
  MModuleAddRef(*module); // the test's own, so the module outlives the interface
  {
    TestInterface host;
    host.SetPlugin(*new TestPlugin("Referenced"), "VST");
    // One reference belongs to the test and one to the interface; the interface gives its own back
    // when it is destroyed.
    EXPECT_EQ(module->GetReferenceCount(), 2);
  }
  EXPECT_EQ(module->GetReferenceCount(), 1);
  // Drops the last reference, after which the pointer must not be used; the lookup by ID shows
  // that the module has gone.
  MModuleDecRef(*module);
  EXPECT_EQ(MGetModuleByID("Referenced"), nullptr);
  MModuleHooks::SetFactory(previous);
}

TEST(MAudioPluginInterface, TheTickRecordsUndoStepsQueuedOnTheAudioThread)
{
  MPlatform::MTestClock clock(5000.0);
  Bound b;
  // UndoStore below uses parameter index 0, so at least one parameter has to exist.
  ASSERT_GT(b.plugin->GetAutomationCount(), 0);
  std::thread([&] {
    // Marks the thread as real-time, which is what makes UndoStore queue the step instead of
    // recording it there.
    MRealtimeThread::Scope realtime;
    b.plugin->UndoStore(0, 0.1);
  }).join();
  EXPECT_EQ(b.plugin->GetUndoList().GetCount(), 0) << "the audio thread only queues";
  // The thread has been joined, so the step is certainly in the queue when the tick collects it.
  b.host.OnTimer();
  EXPECT_EQ(b.plugin->GetUndoList().GetCount(), 1);
}
