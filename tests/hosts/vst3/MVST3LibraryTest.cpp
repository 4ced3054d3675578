// The built plug-in library as a Linux host meets it: loaded with dlopen, entered and left through its module
// functions, its factory and class record read field by field, only the entry functions exported, and one
// instance of the product taken through its whole life over chunked host streams and guarded audio buffers.

#include "hosts/product/MHostProduct.h"
#include "platform/vst3/MVst3Host.h"
#include "platform/vst3/MVst3Objects.h"
#include "plugin/MAudioPluginInterface.h"
#include "support/MDeepBind.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace MVst3;

namespace
{
  std::string LibraryPath()
  {
    char const* path = std::getenv("VH_VST3_LIBRARY");
    return path ? path : "";
  }

  bool DeepBind() { return MTestDeepBind(); }

  std::string Utf8(char16 const* text, int units = 128)
  {
    return Utf16ToUtf8(text, units);
  }

  // The product created in this process (not through the library) behind a plain host interface: the oracle of
  // what the library's process call must render.
  struct InProcessProduct
  {
    using Interface = MAudioPluginNullInterface;
    explicit InProcessProduct(double rate) : Plugin(&MCreateHostProduct(MPluginCreateParams("Vornhelm", "")))
    {
      Host.SetPlugin(*Plugin, "VST3");
      Host.SetSampleRate(rate);
      Host.SetChannels(2, 2);
      Host.Setup(false);
    }
    /// One block: main and side-chain inputs, the output's two channels one after the other in `out`.
    void Process(float* const* main, float* const* side, float* out, int frames)
    {
      float* in[4] = {main[0], main[1], side[0], side[1]};
      float* outputs[2] = {out, out + frames};
      Host.ProcessAudio(in, outputs, frames);
    }
    Interface Host;
    MAudioPlugin* Plugin;
  };
} // namespace

TEST(MVST3Library, LoadsAsLinuxHostsLoadItAndExportsOnlyItsEntries)
{
  std::string path = LibraryPath();
  ASSERT_FALSE(path.empty()) << "VH_VST3_LIBRARY is not set";
  for (int round = 0; round < 3; ++round)
  {
    MLibrary library;
    ASSERT_TRUE(library.Load(path, DeepBind())) << library.Error();
    ASSERT_NE(library.Factory3(), nullptr);
    auto get = reinterpret_cast<IPluginFactory* (*)()>(library.Symbol("GetPluginFactory"));
    IPluginFactory* again = get();
    EXPECT_EQ(again, library.Factory()); // the same factory, one more reference
    EXPECT_EQ(again->release(), 2u);     // the library object's own and the third face's
    auto bundleEntry = reinterpret_cast<bool (*)()>(library.Symbol("bundleEntry"));
    ASSERT_NE(bundleEntry, nullptr);
    EXPECT_TRUE(bundleEntry());
    EXPECT_TRUE(library.Unload()); // ModuleExit answers true and comes last
  }
  // nm lists the dynamic symbols the library defines: the entry functions and nothing else.
  std::string command = "nm -D --defined-only '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe))
  {
    char address[64], kind[8], name[400];
    if (std::sscanf(line, "%63s %7s %399s", address, kind, name) == 3)
      names.insert(name);
  }
  ASSERT_EQ(pclose(pipe), 0) << "nm failed";
  // The VST2 entry functions share the library.
  EXPECT_EQ(names, (std::set<std::string>{"GetPluginFactory", "MVST3DispatchCreateInstance", "ModuleEntry",
                                          "ModuleExit", "bundleEntry", "bundleExit", "VSTPluginMain",
                                          "MVST2DispatchCreateInstance", "VornhelmPlantAudioThreadFault"}));
}

TEST(MVST3Library, FactoryDescribesTheOneClass)
{
  MLibrary library;
  ASSERT_TRUE(library.Load(LibraryPath(), DeepBind())) << library.Error();
  IPluginFactory3& factory = *library.Factory3();
  PFactoryInfo info;
  ASSERT_EQ(factory.getFactoryInfo(&info), kResultOk);
  EXPECT_STREQ(info.vendor, "Dravenor");
  EXPECT_EQ(info.flags, 16);
  EXPECT_EQ(factory.countClasses(), 1);
  PClassInfo2 cls;
  ASSERT_EQ(factory.getClassInfo2(0, &cls), kResultOk);
  EXPECT_EQ(std::string(cls.cid, 16), "DvrnaproVnhkVnhk");
  EXPECT_EQ(cls.cardinality, 0x7FFFFFFF);
  EXPECT_STREQ(cls.category, "Audio Module Class");
  EXPECT_STREQ(cls.name, "Vornhelm");
  EXPECT_EQ(cls.classFlags, 0u);
  EXPECT_STREQ(cls.subCategories, "Fx");
  EXPECT_STREQ(cls.vendor, "");
  EXPECT_STREQ(cls.version, "2.8");
  EXPECT_STREQ(cls.sdkVersion, "VST 3.6.5");
  PClassInfoW wide;
  ASSERT_EQ(factory.getClassInfoUnicode(0, &wide), kResultOk);
  EXPECT_EQ(Utf8(wide.name, 64), "Vornhelm");
  EXPECT_EQ(Utf8(wide.sdkVersion, 64), "VST 3.6.5");
  EXPECT_EQ(factory.getClassInfo2(1, &cls), kInvalidArgument);
  EXPECT_EQ(factory.getClassInfo(0, nullptr), kInvalidArgument);
  void* object = reinterpret_cast<void*>(0x1);
  char wrong[16] = "NotOurClassId!!";
  EXPECT_EQ(factory.createInstance(wrong, IidBytes(Iid::IComponent), &object), kNoInterface);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(factory.createInstance(cls.cid, IidBytes(Iid::IConnectionPoint), &object), kNoInterface);
  EXPECT_EQ(object, nullptr);
}

TEST(MVST3Library, TheProductThroughItsLife)
{
  MLibrary library;
  ASSERT_TRUE(library.Load(LibraryPath(), DeepBind())) << library.Error();
  MInstance product(library, "Vornhelm Test Host");
  ASSERT_NE(product.Component, nullptr);
  ASSERT_NE(product.Processor, nullptr);
  ASSERT_NE(product.Controller, nullptr);
  EXPECT_EQ(product.Processor->canProcessSampleSize(kSample32), kResultOk);
  EXPECT_EQ(product.Processor->canProcessSampleSize(kSample64), kResultFalse);
  // Never activated: switching off answers 0.
  EXPECT_EQ(product.Processor->setProcessing(0), kResultOk);
  EXPECT_EQ(product.Component->setActive(0), kResultOk);
  ASSERT_TRUE(product.Start(48000.0, 1024));

  // Buses: "In", "Sidechain" (aux), "Out", "Midi In".
  char const* names[] = {"In", "Sidechain"};
  for (int i = 0; i < 2; ++i)
  {
    BusInfo bus;
    ASSERT_EQ(product.Component->getBusInfo(kAudio, kInput, i, &bus), kResultOk);
    EXPECT_EQ(Utf8(bus.name), names[i]);
    EXPECT_EQ(bus.busType, i == 1 ? kAux : kMain);
    EXPECT_EQ(bus.channelCount, 2);
  }
  BusInfo bus;
  ASSERT_EQ(product.Component->getBusInfo(kAudio, kOutput, 0, &bus), kResultOk);
  EXPECT_EQ(Utf8(bus.name), "Out");
  ASSERT_EQ(product.Component->getBusInfo(kEvent, kInput, 0, &bus), kResultOk);
  EXPECT_EQ(Utf8(bus.name), "Midi In");

  // One or two channels a bus: mono and stereo are taken, three channels refused (a bit per speaker).
  SpeakerArrangement mono = 1, stereo = 3, three = 7;
  SpeakerArrangement monoIns[2] = {mono, mono}, stereoIns[2] = {stereo, stereo}, threeIns[2] = {three, three};
  EXPECT_EQ(product.Processor->setBusArrangements(monoIns, 2, &mono, 1), kResultOk);
  EXPECT_EQ(product.Processor->setBusArrangements(threeIns, 2, &three, 1), kResultFalse);
  EXPECT_EQ(product.Processor->setBusArrangements(stereoIns, 2, &stereo, 1), kResultOk);

  // Parameters: the product's seven host parameters in order (the host form names the group after the name),
  // "Bypass" with flags 65537, controllers 10000 to 10129: 138 in all.
  int32 count = product.Controller->getParameterCount();
  EXPECT_EQ(count, 138);
  char const* const titles[] = {"A/B (Control)",    "Mode (Control)",     "Dry/Wet (Control)", "Invert (Control)",
                                "A Gain (Channels)", "B Gain (Channels)", "Out Gain (Channels)"};
  for (int32 i = 0; i < 7; ++i)
  {
    ParameterInfo info;
    ASSERT_EQ(product.Controller->getParameterInfo(i, &info), kResultOk);
    EXPECT_EQ(info.id, ParamID(i));
    EXPECT_EQ(Utf8(info.title), titles[i]) << i;
    EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate) << i;
  }
  // Texts: "Mode" by its mode's name, "A/B" by its banks with percents, the gains by their targets' texts; each
  // reads back as the value it shows.
  struct Shown
  {
    ParamID id;
    double value;
    char const* text;
  } const shown[] = {{1, 0.0, "Filter"}, {1, 13 / 15.0, "Pitch"}, {0, 0.25, "75% A, 25% B"}, {6, 0.75, "+12.00 dB"}};
  for (Shown const& c : shown)
  {
    String128 text{};
    ASSERT_EQ(product.Controller->getParamStringByValue(c.id, c.value, text), kResultOk);
    EXPECT_EQ(Utf8(text), c.text) << c.id << " " << c.value;
    ParamValue back = -1.0;
    ASSERT_EQ(product.Controller->getParamValueByString(c.id, text, &back), kResultOk);
    EXPECT_NEAR(back, c.value, 1e-9) << c.text;
  }
  {
    // Typed text that names no value never takes the parameter outside 0..1.
    String128 text{};
    for (char const* hostile : {"nan", "inf", "-1e999", "Nowhere", ""})
    {
      std::size_t i = 0;
      for (; hostile[i] && i < 127; ++i)
        text[i] = char16(hostile[i]);
      text[i] = 0;
      ParamValue back = -1.0;
      ASSERT_EQ(product.Controller->getParamValueByString(1, text, &back), kResultOk);
      EXPECT_TRUE(back >= 0.0 && back <= 1.0) << hostile;
    }
  }
  int bypasses = 0;
  std::set<ParamID> ids;
  for (int32 i = 0; i < count; ++i)
  {
    ParameterInfo info;
    ASSERT_EQ(product.Controller->getParameterInfo(i, &info), kResultOk);
    EXPECT_TRUE(ids.insert(info.id).second) << info.id;
    if (info.flags & ParameterInfo::kIsBypass)
    {
      ++bypasses;
      EXPECT_EQ(info.id, 32767u);
      EXPECT_EQ(info.flags, 65537);
    }
  }
  EXPECT_EQ(bypasses, 1);
  EXPECT_TRUE(ids.count(10000) && ids.count(10129) && !ids.count(10130));

  // Processing: the product through the library renders what the same product renders in process (its modules'
  // own processing, the A/B side chain read) for the same input and parameter points, and leaves its inputs.
  // Past the product's latency (its spectral modules delay by their frames), so the render carries signal.
  constexpr int Blocks = 24, Frames = 512;
  auto fill = [](float* const* channels, int block, float scale) {
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < Frames; ++i)
        channels[c][i] = scale * std::sin(0.05f * float(block * Frames + i) * float(c + 1));
  };
  InProcessProduct direct(48000.0);
  MStereoBusBlock block(Frames);
  ProcessData data = block.Data(Frames);
  float* main[2] = {block.Main.Channel(0), block.Main.Channel(1)};
  float* side[2] = {block.Side.Channel(0), block.Side.Channel(1)};
  std::vector<float> expected(2 * Frames);
  double loudest = 0;
  for (int b = 0; b < Blocks; ++b)
  {
    fill(main, b, 0.25f);
    fill(side, b, 0.125f);
    MParameterChanges changes;
    if (b == 0)
    {
      changes.Add(0, 0, 0.75); // "A/B"
      changes.Add(6, 100, 0.6); // "Out Gain", a point inside the block
      data.inputParameterChanges = &changes;
      direct.Plugin->ProcessHostAutomationRequest(0, 0, 0.75);
      direct.Plugin->ProcessHostAutomationRequest(100, 6, 0.6);
    }
    else
      data.inputParameterChanges = nullptr;
    ASSERT_EQ(product.Processor->process(&data), kResultOk);
    direct.Process(main, side, expected.data(), Frames);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < Frames; ++i)
      {
        ASSERT_NEAR(block.Out.Channel(c)[i], expected[std::size_t(c * Frames + i)], 1e-6)
            << "block " << b << ", channel " << c << ", sample " << i;
        loudest = std::max(loudest, double(std::fabs(block.Out.Channel(c)[i])));
      }
  }
  EXPECT_GT(loudest, 0.01) << "a silent render proves nothing";
  EXPECT_NEAR(product.Controller->getParamNormalized(0), 0.75, 1e-6);
  EXPECT_NEAR(product.Controller->getParamNormalized(6), 0.6, 1e-6);
  EXPECT_TRUE(block.Main.Check() && block.Side.Check() && block.Out.Check());
  EXPECT_EQ(block.Main.Channel(1)[7], 0.25f * std::sin(0.05f * float((Blocks - 1) * Frames + 7) * 2.0f)); // unchanged

  // State: saved through the stream, read back in 1-byte and 100-byte pieces into fresh instances, saved again
  // byte for byte.
  MMemoryBStream saved;
  ASSERT_EQ(product.Component->getState(&saved), kResultOk);
  for (int chunk : {1, 100})
  {
    MInstance fresh(library, "Vornhelm Test Host");
    ASSERT_TRUE(fresh.Start(44100.0, 512));
    MMemoryBStream in(saved.Bytes);
    in.ChunkSize = chunk;
    ASSERT_EQ(fresh.Component->setState(&in), kResultOk);
    EXPECT_NEAR(fresh.Controller->getParamNormalized(0), 0.75, 1e-6);
    MMemoryBStream again;
    ASSERT_EQ(fresh.Controller->getState(&again), kResultOk); // the controller face writes the same chunk
    EXPECT_EQ(again.Bytes, saved.Bytes);
    EXPECT_EQ(fresh.Release(), 0u) << "the plug-in holds no reference of its own";
  }
  MMemoryBStream hostile(std::vector<std::uint8_t>(saved.Bytes.begin(), saved.Bytes.begin() + 10));
  EXPECT_EQ(product.Component->setState(&hostile), kInternalError);
  EXPECT_NEAR(product.Controller->getParamNormalized(0), 0.75, 1e-6);
  EXPECT_EQ(product.Processor->setProcessing(0), kResultOk);
  EXPECT_EQ(product.Component->setActive(0), kResultOk);
  EXPECT_EQ(product.Release(), 0u) << "the plug-in holds no reference of its own";
}
