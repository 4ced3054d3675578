// The VST3 adapter's two threads: an audio thread runs process calls (parameter points, notes, audio, MIDI output)
// while the main thread sets and reads values, asks for texts, generates MIDI, saves and restores the state and
// switches bypass. The two meet only on the adapter's tried locks and the plug-in's own. Run under
// ThreadSanitizer (label "threads").

#include "hosts/MProductModeRace.h"
#include "hosts/product/MHostProduct.h"
#include "hosts/vst3/MAudioPluginVST3Adapter.h"
#include "kernel/events/MRealtimeThread.h"
#include "platform/vst3/MVst3Host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

using namespace MVst3;

namespace
{
  /// The product behind the VST3 adapter, initialised, set up for 256-sample blocks at 48 kHz and processing.
  class MAudioPluginVST3Race : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      hosted = &MCreateHostProduct(MPluginCreateParams("TestModule", ""));
      adapter = new MAudioPluginVST3Adapter(*hosted);
      ASSERT_EQ(adapter->initialize(&host), kResultOk);
      ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
      ASSERT_EQ(adapter->setupProcessing(&setup), kResultOk);
      adapter->setActive(1);
      adapter->setProcessing(1);
    }

    /// Stops processing and releases the adapter, which is then gone.
    void Close()
    {
      adapter->setProcessing(0);
      adapter->setActive(0);
      adapter->terminate();
      EXPECT_EQ(adapter->release(), 0u);
    }

    MHostApplication host;
    MAudioPlugin* hosted = nullptr;
    MAudioPluginVST3Adapter* adapter = nullptr;
  };

  /// One process call's data: the main and side-chain inputs (main at 0.1), the output, parameter changes and the
  /// event lists, reserved so that the audio thread's calls do not grow them.
  struct ProcessBlock
  {
    ProcessBlock()
    {
      for (int i = 0; i < 256; ++i)
        main.Channel(0)[i] = main.Channel(1)[i] = 0.1f;
      std::memset(buses, 0, sizeof buses);
      buses[0] = {2, 0, {main.Pointers()}};
      buses[1] = {2, 0, {side.Pointers()}};
      buses[2] = {2, 0, {out.Pointers()}};
      changes.Queues.reserve(4);
      events.Events.reserve(4);
      output.Events.reserve(4096);
      output.DataBytes.reserve(4096);
      std::memset(&data, 0, sizeof data);
      data.numSamples = 256;
      data.numInputs = 2;
      data.numOutputs = 1;
      data.inputs = buses;
      data.outputs = buses + 2;
      data.inputEvents = &events;
      data.outputEvents = &output;
      data.inputParameterChanges = &changes;
    }
    ProcessBlock(ProcessBlock const&) = delete;
    ProcessBlock& operator=(ProcessBlock const&) = delete;

    MGuardedBuffers main{2, 256}, side{2, 256}, out{2, 256};
    AudioBusBuffers buses[3];
    MParameterChanges changes;
    MEventList events, output;
    ProcessData data;
  };
} // namespace

TEST_F(MAudioPluginVST3Race, MainThreadWorksWhileBlocksRun)
{
  MMemoryBStream saved;
  ASSERT_EQ(adapter->getState(&saved), kResultOk);

  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::atomic<int> unsound{0};
  // Only the audio thread is marked real-time (the process call marks it): it never waits on a held lock.
  std::uint64_t const waits = MRealtimeThread::GetWaits();
  std::thread audio([&] {
    ProcessBlock block;
    MParameterChanges& changes = block.changes;
    MEventList& output = block.output;
    MGuardedBuffers& out = block.out;
    ProcessData& data = block.data;
    Event note;
    std::memset(&note, 0, sizeof note);
    note.noteOn.pitch = 60;
    note.noteOn.velocity = 0.5f;
    block.events.addEvent(note);
    int n = 0;
    while (!stop.load(std::memory_order_acquire) || n < 200)
    {
      changes.Clear();
      changes.Add(0, n % 256, (n % 100) / 100.0);
      adapter->process(&data);
      for (int i = 0; i < 256; ++i)
        if (!std::isfinite(out.Channel(0)[i]))
          unsound.fetch_add(1);
      if (output.Events.size() > 3000)
      {
        output.Events.clear();
        output.DataBytes.clear();
      }
      ++n;
      blocks.store(n, std::memory_order_relaxed);
    }
  });
  for (int round = 0; round < 60; ++round)
  {
    adapter->setParamNormalized(0, (round % 10) / 10.0);
    adapter->setParamNormalized(1, round % 2);
    String128 text;
    adapter->getParamStringByValue(0, 0.5, text);
    adapter->getParamNormalized(0);
    adapter->getParamNormalized(32767);
    char message[4] = {char(0xB0), 7, char(round % 128), 0};
    adapter->GenerateMIDIEvent(round % 64, message);
    char data[4] = {char(0xF8), 0, 0, 0};
    adapter->GenerateMIDIEvent(0, data);
    if (round % 6 == 0)
    {
      MMemoryBStream state;
      adapter->getState(&state);
      MMemoryBStream back(saved.Bytes);
      back.ChunkSize = 333;
      adapter->setState(&back);
    }
  }
  while (blocks.load(std::memory_order_relaxed) < 200)
    std::this_thread::yield();
  stop.store(true, std::memory_order_release);
  audio.join();
  EXPECT_EQ(unsound.load(), 0);
  EXPECT_EQ(MRealtimeThread::GetWaits(), waits) << "the audio thread waited on a held lock";
  Close();
}

// A latency report of the product's inner grid that sets up a mode while process calls automate the product's
// multi-parameters, which write the mode's (MProductModeRace.h).
TEST_F(MAudioPluginVST3Race, AnInnerGridsLatencyReportSetsUpAModeWhileBlocksAutomateIt)
{
  ProductModeRace::Mode const mode = ProductModeRace::SwitchOnMode(*hosted, hosted->GetHostParameterCount());
  ASSERT_FALSE(mode.automated.empty());

  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    ProcessBlock block;
    for (int n = 0; !stop.load(); ++n)
    {
      block.changes.Clear();
      for (int p : mode.automated)
        block.changes.Add(ParamID(p), n % 256, (n % 11) / 10.0);
      adapter->process(&block.data);
      block.output.Events.clear();
      block.output.DataBytes.clear();
      blocks.fetch_add(1);
      // A host's blocks come at intervals: between them the product's locks are free.
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  int setUps = 0;
  for (int round = 0; round < 40 || blocks.load() < 200; ++round)
    setUps += ProductModeRace::SetUpByLatencyReport(*hosted, mode) ? 1 : 0;
  stop = true;
  audio.join();
  EXPECT_GT(blocks.load(), 0);
  EXPECT_GT(setUps, 0) << "no latency report set the mode up";
  Close();
}
