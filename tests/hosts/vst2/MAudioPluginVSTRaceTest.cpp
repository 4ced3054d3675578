// The VST2 adapter's two threads: an audio thread hands over events and runs blocks while the main thread sets and
// reads values, asks for texts, generates MIDI, saves and restores the chunk. The two meet only on the adapter's
// tried MIDI locks and the plug-in's own. Run under ThreadSanitizer (label "threads").

#include "hosts/MProductModeRace.h"
#include "hosts/product/MHostProduct.h"
#include "hosts/vst2/MAudioPluginVSTAdapter.h"
#include "platform/vst2/MVst2Host.h"
#include "kernel/events/MRealtimeThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

using namespace Vst2;

namespace
{
  /// The product behind a VST2 effect, opened and switched on at 48 kHz.
  class MAudioPluginVSTRace : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      host.NoTime = true;
      effect = host.Create([](audioMasterCallback callback) {
        MAudioPlugin& product = MCreateHostProduct(MPluginCreateParams("TestModule", ""));
        return (new MAudioPluginVSTAdapter(callback, product, CCONST('V', 'n', 'h', 'k')))->getAeffect();
      });
      ASSERT_NE(effect, nullptr);
      adapter = static_cast<MAudioPluginVSTAdapter*>(AudioEffect::FromAEffect(effect));
      hosted = adapter->GetPlugin();
      host.Dispatch(effOpen);
      host.Dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
      host.Dispatch(effMainsChanged, 0, 1);
    }

    MScriptedHost host;
    AEffect* effect = nullptr;
    MAudioPluginVSTAdapter* adapter = nullptr;
    MAudioPlugin* hosted = nullptr;
  };

  /// The buffers of a 64-sample block for every input (at 0.1) and output of an effect.
  struct HostBlock
  {
    explicit HostBlock(AEffect* effect)
        : effect(effect), in(std::size_t(effect->numInputs), std::vector<float>(64, 0.1f)),
          out(std::size_t(effect->numOutputs), std::vector<float>(64, 0.0f))
    {
      for (auto& c : in)
        inPointers.push_back(c.data());
      for (auto& c : out)
        outPointers.push_back(c.data());
    }
    void Process() { effect->processReplacing(effect, inPointers.data(), outPointers.data(), 64); }

    AEffect* effect;
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPointers, outPointers;
  };
} // namespace

TEST_F(MAudioPluginVSTRace, MainThreadWorksWhileBlocksRun)
{
  void* data = nullptr;
  VstIntPtr const size = host.Dispatch(effGetChunk, 0, 0, &data);
  ASSERT_GT(size, 0);
  std::vector<unsigned char> saved(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
  // From here the host's callbacks come from both threads: it records nothing.
  host.Recording = false;

  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::atomic<int> unsound{0};
  // Only the audio thread is marked real-time (the render call marks it): it never waits on a held lock.
  std::uint64_t const waits = MRealtimeThread::GetWaits();
  std::thread audio([&] {
    int const inputs = effect->numInputs;
    int const outputs = effect->numOutputs;
    std::vector<std::vector<float>> in(std::size_t(inputs), std::vector<float>(256, 0.1f));
    std::vector<std::vector<float>> out(std::size_t(outputs), std::vector<float>(256, 0.0f));
    std::vector<float*> inPointers, outPointers;
    for (auto& c : in)
      inPointers.push_back(c.data());
    for (auto& c : out)
      outPointers.push_back(c.data());
    VstMidiEvent note{};
    note.type = kVstMidiType;
    note.byteSize = sizeof note;
    note.midiData[0] = char(0x90);
    note.midiData[1] = 60;
    note.midiData[2] = 64;
    std::vector<unsigned char> block(sizeof(VstEvents));
    auto* events = reinterpret_cast<VstEvents*>(block.data());
    events->numEvents = 1;
    events->events[0] = reinterpret_cast<VstEvent*>(&note);
    while (!stop.load())
    {
      effect->dispatcher(effect, effProcessEvents, 0, 0, events, 0.0f);
      effect->processReplacing(effect, inPointers.data(), outPointers.data(), 256);
      for (auto const& c : out)
        for (float v : c)
          if (!std::isfinite(v))
            unsound.fetch_add(1);
      blocks.fetch_add(1);
    }
  });
  unsigned char message[4] = {0x90, 62, 80, 0};
  for (int round = 0; round < 60 || blocks.load() < 20; ++round)
  {
    for (VstInt32 p = 0; p < effect->numParams; ++p)
    {
      effect->setParameter(effect, p, float(round % 10) / 10.0f);
      (void)effect->getParameter(effect, p);
      char text[kVstParamNameBufferLen];
      host.Dispatch(effGetParamDisplay, p, 0, text);
    }
    adapter->GenerateMIDIEvent(round % 64, reinterpret_cast<char*>(message));
    if (round % 10 == 0)
    {
      void* chunk = nullptr;
      host.Dispatch(effGetChunk, 0, 0, &chunk);
      host.Dispatch(effSetChunk, 0, VstIntPtr(saved.size()), saved.data());
    }
  }
  stop = true;
  audio.join();
  EXPECT_EQ(MRealtimeThread::GetWaits(), waits) << "the audio thread waited on a held lock";
  EXPECT_EQ(unsound.load(), 0);
  EXPECT_GT(blocks.load(), 0);
  host.Dispatch(effMainsChanged, 0, 0);
  host.Close();
}

TEST_F(MAudioPluginVSTRace, HostChangesFromAnotherThreadNeverMakeABlockPassDryAndNoneIsLost)
{
  MAudioPlugin& plugin = *hosted;
  host.Recording = false;
  ASSERT_GT(effect->numParams, 2);

  HostBlock buffers(effect);
  auto block = [&] { buffers.Process(); };
  block(); // blocks run from here on
  std::uint64_t const dryBefore = plugin.BusyBlocks.load();

  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    while (!stop.load())
    {
      block();
      blocks.fetch_add(1);
    }
  });
  // Every value a host thread sets is either the parameter's or still waiting for a block, as getParameter shows.
  int mismatches = 0;
  float last = 0.0f;
  for (int round = 0; round < 20000 || blocks.load() < 500; ++round)
  {
    last = float(round % 97) / 96.0f;
    effect->setParameter(effect, 2, last);
    if (std::fabs(effect->getParameter(effect, 2) - last) > 1e-6f)
      ++mismatches;
  }
  stop = true;
  audio.join();
  block();
  EXPECT_EQ(plugin.BusyBlocks.load(), dryBefore) << "a block passed dry while a host thread set a value";
  EXPECT_EQ(mismatches, 0);
  EXPECT_FALSE(plugin.HostChangesWaiting());
  EXPECT_NEAR(effect->getParameter(effect, 2), last, 1e-6) << "the last change reached the parameter";
  EXPECT_NEAR(plugin.GetAutomationParameter(2)->GetParameterEdited(), last, 1e-6);
  host.Dispatch(effMainsChanged, 0, 0);
  host.Close();
}

// A latency report of the product's inner grid that sets up a mode while blocks automate the product's
// multi-parameters, which write the mode's (MProductModeRace.h).
TEST_F(MAudioPluginVSTRace, AnInnerGridsLatencyReportSetsUpAModeWhileBlocksAutomateIt)
{
  MAudioPlugin& plugin = *hosted;
  host.Recording = false;
  ProductModeRace::Mode const mode = ProductModeRace::SwitchOnMode(plugin, effect->numParams);
  ASSERT_FALSE(mode.automated.empty());

  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    HostBlock block(effect);
    while (!stop.load())
    {
      block.Process();
      blocks.fetch_add(1);
      // A host's blocks come at intervals: between them the product's locks are free.
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  int setUps = 0;
  for (int round = 0; round < 40 || blocks.load() < 200; ++round)
  {
    // Each value waits for a block, which applies it and moves the mode's multi-parameters.
    for (int k = 0; k < 8; ++k)
      for (int p : mode.automated)
        effect->setParameter(effect, p, float((round * 8 + k) % 11) / 10.0f);
    setUps += ProductModeRace::SetUpByLatencyReport(plugin, mode) ? 1 : 0;
  }
  stop = true;
  audio.join();
  EXPECT_GT(blocks.load(), 0);
  EXPECT_GT(setUps, 0) << "no latency report set the mode up";
  host.Dispatch(effMainsChanged, 0, 0);
  host.Close();
}
