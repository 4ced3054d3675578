// Putting the product back after it played, as the fuzz targets do between inputs: a suspend and resume, or loading
// the chunk it saved when made, must leave it as a freshly made product in the same setting: the same saved chunk,
// and the same output bit for bit for the same blocks, notes and transport.

#include "hosts/product/MHostProduct.h"
#include "hosts/vst2/MAudioPluginVSTAdapter.h"
#include "platform/clock/MPlatformClock.h"
#include "platform/vst2/MVst2Host.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/MAudioPluginInterface.h"
#include "runtime/MGlobals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

using namespace Vst2;

namespace
{
  constexpr int Block = 512;

  struct Effect
  {
    MScriptedHost host;
    AEffect* effect = nullptr;
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPointers, outPointers;
    std::vector<VstMidiEvent> notes;
    std::vector<unsigned char> list;

    /// Made, set up at 48 kHz and resumed; then its parameters set by `setting` (none for 0) and, after the block
    /// that delivers them, suspended and resumed: a fresh product in that setting.
    explicit Effect(int setting)
    {
      host.Recording = false;
      effect = host.Create(
          [](audioMasterCallback callback)
          {
            MAudioPlugin& plugin = MCreateHostProduct(MPluginCreateParams("Reset Test", ""));
            return (new MAudioPluginVSTAdapter(callback, plugin, CCONST('V', 'n', 'h', 'k')))->getAeffect();
          });
      host.Dispatch(effOpen);
      host.Dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
      host.Dispatch(effSetBlockSize, 0, 4096);
      host.Dispatch(effMainsChanged, 0, 1);
      in.assign(std::size_t(effect->numInputs), std::vector<float>(4096));
      out.assign(std::size_t(effect->numOutputs), std::vector<float>(4096));
      for (auto& c : in)
        inPointers.push_back(c.data());
      for (auto& c : out)
        outPointers.push_back(c.data());
      notes.resize(8);
      list.resize(sizeof(VstEvents) + 8 * sizeof(VstEvent*));
      for (int i = 0; i < effect->numParams && setting > 0; ++i)
        effect->setParameter(effect, i,
                             setting == 1 ? (i % 2 ? 0.75f : 0.25f) : float((i * 37 + 11 * setting) % 100) / 99.0f);
      Play(Block, 0, false);
      host.Dispatch(effMainsChanged, 0, 0);
      host.Dispatch(effMainsChanged, 0, 1);
    }

    /// One block of `n` samples of a signal that depends on `seed`, after notes (when `midi`) and with a playing
    /// transport at a position given by the seed; appends the output to `rendered`.
    void Play(int n, int seed, bool midi, std::vector<float>* rendered = nullptr)
    {
      for (std::size_t c = 0; c < in.size(); ++c)
        for (int i = 0; i < n; ++i)
          in[c][std::size_t(i)] = 0.5f * std::sin(0.001f * float((seed + 1) * (i + 1) * int(c + 3))) +
                                  (i % (97 + seed) == 0 ? 0.9f : 0.0f);
      auto* events = reinterpret_cast<VstEvents*>(list.data());
      events->numEvents = 0;
      if (midi)
      {
        unsigned char const messages[][3] = {{0x90, std::uint8_t(48 + seed % 24), 100},
                                             {0xB0, 1, std::uint8_t(seed * 13 % 128)},
                                             {0xE0, 0, std::uint8_t(64 + seed % 60)},
                                             {0x80, std::uint8_t(48 + (seed + 23) % 24), 0}};
        for (auto const& m : messages)
        {
          VstMidiEvent& e = notes[std::size_t(events->numEvents)];
          e = VstMidiEvent{};
          e.type = kVstMidiType;
          e.byteSize = sizeof e;
          e.deltaFrames = events->numEvents * n / 8;
          std::memcpy(e.midiData, m, 3);
          events->events[events->numEvents++] = reinterpret_cast<VstEvent*>(&e);
        }
        host.Dispatch(effProcessEvents, 0, 0, events);
      }
      host.TimeInfo = VstTimeInfo{};
      host.TimeInfo.sampleRate = 48000.0;
      host.TimeInfo.tempo = 100.0 + seed;
      host.TimeInfo.samplePos = double(seed) * 1000.0;
      host.TimeInfo.ppqPos = double(seed) * 0.25;
      host.TimeInfo.timeSigNumerator = 4;
      host.TimeInfo.timeSigDenominator = 4;
      host.TimeInfo.flags = kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid | kVstTimeSigValid;
      effect->processReplacing(effect, inPointers.data(), outPointers.data(), n);
      if (rendered)
        for (auto const& c : out)
          rendered->insert(rendered->end(), c.begin(), c.begin() + n);
    }

    /// What the product plays after a reset: blocks of several sizes with notes and controllers.
    std::vector<float> Render()
    {
      std::vector<float> rendered;
      int const sizes[] = {Block, 64, 1, 777, Block, 4096, 130, Block};
      for (int b = 0; b < 8; ++b)
        Play(sizes[b], b, b % 3 != 2, &rendered);
      return rendered;
    }

    std::vector<unsigned char> Chunk()
    {
      void* data = nullptr;
      VstIntPtr const size = host.Dispatch(effGetChunk, 0, 0, &data);
      if (size <= 0 || !data)
        return {};
      return {static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size};
    }
  };

  enum class Reset
  {
    None,
    Resume,
  };

  /// What a product of `setting` saves and plays as made.
  std::pair<std::vector<unsigned char>, std::vector<float>> Fresh(int setting)
  {
    Effect reference(setting);
    std::vector<unsigned char> chunk = reference.Chunk();
    return {std::move(chunk), reference.Render()};
  }

  /// Bitwise equality: NaN payloads and signed zeros count.
  bool SameBits(std::vector<float> const& a, std::vector<float> const& b)
  {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
  }
} // namespace

TEST(MAudioPluginVSTReset, AResetProductSavesAndPlaysAsAFreshOne)
{
  for (int setting : {0, 1, 2, 3})
  {
    auto [freshChunk, fresh] = Fresh(setting);
    ASSERT_FALSE(freshChunk.empty());
    bool quiet = true;
    for (float v : fresh)
      quiet = quiet && v == 0.0f;
    ASSERT_FALSE(quiet) << "setting " << setting;

    for (Reset reset : {Reset::None, Reset::Resume})
    {
      Effect played(setting);
      // Notes held, controllers moved, delays and filters filled, the transport moved on.
      for (int b = 0; b < 12; ++b)
        played.Play(b % 2 ? 4096 : 333, 40 + b, true);
      if (reset == Reset::None)
      {
        // What was played is heard later: the comparison below sees a missing reset.
        EXPECT_FALSE(SameBits(played.Render(), fresh)) << "setting " << setting;
        continue;
      }
      // Parameters moved away and back in full precision, as the fuzz target puts them back, their processing
      // values caught on the way back. A move that leaves the saved chunk otherwise (a switch that resets others)
      // is undone by loading the chunk again and left out of the last round.
      AEffect* const effect = played.effect;
      MAudioPlugin& plugin = *static_cast<MAudioPluginVSTAdapter*>(AudioEffect::FromAEffect(effect))->GetPlugin();
      int const count = std::min(effect->numParams, plugin.GetHostParameterCount());
      std::vector<unsigned char> const before = played.Chunk();
      std::vector<int> clean;
      auto move = [&](int i)
      {
        double value = 0.0;
        EXPECT_TRUE(plugin.GetHostValue(i, value));
        effect->setParameter(effect, i, value < 0.5 ? 0.9f : 0.1f);
        played.Play(64, 60 + i, false);
        plugin.ProcessHostAutomationRequest(2147483647, i, value);
        played.Play(1, 61, false);
      };
      for (int i = 0; i < count; ++i)
      {
        move(i);
        if (played.Chunk() == before)
          clean.push_back(i);
        else
          ASSERT_EQ(played.host.Dispatch(effSetChunk, 0, VstIntPtr(before.size()),
                                         const_cast<unsigned char*>(before.data())),
                    1);
      }
      ASSERT_FALSE(clean.empty());
      played.Play(4096, 62, true);
      for (int i : clean)
        move(i);
      ASSERT_EQ(played.Chunk(), before) << "setting " << setting;
      played.host.Dispatch(effMainsChanged, 0, 0);
      played.host.Dispatch(effMainsChanged, 0, 1);
      std::vector<unsigned char> const chunk = played.Chunk();
      std::vector<float> const rendered = played.Render();
      EXPECT_EQ(chunk, freshChunk) << "setting " << setting;
      EXPECT_TRUE(SameBits(rendered, fresh)) << "setting " << setting;
    }
  }
}

TEST(MAudioPluginVSTReset, AProductLoadedBackSavesAndPlaysAsAFreshOne)
{
  for (int setting : {0, 1, 2, 3})
  {
    auto [freshChunk, fresh] = Fresh(setting);
    {
      Effect played(setting);
      // Another setting's values, played with notes, then the chunk as made loaded back.
      AEffect* const effect = played.effect;
      for (int i = 0; i < effect->numParams; ++i)
        effect->setParameter(effect, i, float((i * 53 + 7 * setting + 3) % 100) / 99.0f);
      for (int b = 0; b < 6; ++b)
        played.Play(b % 2 ? 4096 : 333, 70 + b, true);
      ASSERT_NE(played.Chunk(), freshChunk) << "setting " << setting;
      ASSERT_EQ(played.host.Dispatch(effSetChunk, 0, VstIntPtr(freshChunk.size()), freshChunk.data()), 1);
      EXPECT_EQ(played.Chunk(), freshChunk) << "setting " << setting;
      EXPECT_TRUE(SameBits(played.Render(), fresh)) << "setting " << setting;
    }
  }
}

// A mode whose latency differs reaches the grid's compensation through a report that the first block after the
// switch asks of the main thread's timer. A set-up rebuilds the compensation itself: a report asked before it must
// not stay pending, or the next switch's compensation starts at whichever timer tick comes first, not after its block.
TEST(MAudioPluginVSTReset, ALatencyReportAskedBeforeASetUpLeavesTheNextSwitchToItsBlocks)
{
  // The clock stands still and no dispatcher call comes between a switch and its blocks: the timer runs only where
  // the test runs it. Each switch comes a while after the last block, so it applies at once, as a host's edit
  // between blocks does, and the main thread's events then set the mode up.
  MPlatform::MTestClock clock(1000.0);
  Effect e(0);
  AEffect* const effect = e.effect;
  MAudioPlugin& plugin = *static_cast<MAudioPluginVSTAdapter*>(AudioEffect::FromAEffect(effect))->GetPlugin();
  ASSERT_NE(plugin.HostInterface, nullptr);
  double made = 0.0;
  ASSERT_TRUE(plugin.GetHostValue(1, made));
  auto select = [&](double value)
  {
    clock.AdvanceMilliseconds(2000.0);
    effect->setParameter(effect, 1, float(value));
    MRunGlobalEvents();
  };
  // Host parameter 1 is the mode; 0.5 selects one with a spectral split, whose latency the dry path waits for.
  // Played from a set-up and ending with one, so that every round starts alike.
  auto round = [&](bool tick)
  {
    std::vector<float> heard;
    select(0.5);
    e.Play(Block, 1, false);
    select(made);
    e.Play(64, 2, false);
    plugin.HostInterface->Setup(false);
    select(0.5);
    if (tick)
      plugin.HostInterface->OnTimer();
    e.Play(Block, 3, false, &heard);
    e.Play(Block, 4, false, &heard);
    select(made);
    e.Play(64, 5, false);
    plugin.HostInterface->Setup(false);
    return heard;
  };
  std::vector<float> const untimed = round(false);
  bool quiet = true;
  for (float v : untimed)
    quiet = quiet && v == 0.0f;
  ASSERT_FALSE(quiet);
  EXPECT_TRUE(SameBits(round(true), untimed)) << "a tick between the switch and its first block";
  EXPECT_TRUE(SameBits(round(false), untimed));
}
