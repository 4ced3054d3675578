// The VST2 driver of vornhelm-conformance: the same groups as the VST3 checks, through the library's VSTPluginMain
// and the effect's dispatcher. Opening and closing (a host that cannot load VST2 gets nothing), parameters and
// their texts in guarded buffers of the format's sizes, the chunk (round trip, truncated and damaged chunks),
// processing at every rate and block size with silence, noise, subnormal input and impulses in both the real-time
// and the offline process level, speaker arrangements, and an audio thread beside a busy main thread.

#include "hosts/conformance/vst2.h"

#include "hosts/conformance/conformance.h"
#include "platform/vst2/MVst2Host.h"
#include "support/MAllocationCounter.h"
#include "support/MLibraryProbe.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Vst2;

namespace
{
  using Conformance::Fail;
  using Conformance::Failures;
  using Conformance::Seed;
  using Conformance::Strictness;

  // An effect of the library, opened and resumed at a rate and block size.
  struct Effect
  {
    // Record stays null when the library gives no effect, so callers test Valid() before they
    // touch it or call Start().
    explicit Effect(MLibrary& library) { Record = Host.Create(library.Main()); }
    bool Valid() const { return Record != nullptr; }
    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
      return Host.Dispatch(opcode, index, value, ptr, opt);
    }
    // The order matters: rate and block size are set while the effect is still suspended, and only
    // then is it resumed. The block given here is the largest a caller may process afterwards.
    void Start(float rate, int block)
    {
      Dispatch(effOpen);
      Dispatch(effSetSampleRate, 0, 0, nullptr, rate);
      Dispatch(effSetBlockSize, 0, block);
      Dispatch(effMainsChanged, 0, 1);
    }
    // Suspends only. The effect stays open, so a further effMainsChanged with 1 resumes it, as
    // CheckOpen does.
    void Stop() { Dispatch(effMainsChanged, 0, 0); }
    MScriptedHost Host;
    AEffect* Record = nullptr;
  };

  // Host channels with guard samples; inputs are kept to check they are left as given.
  struct Audio
  {
    static constexpr int Guard = 32;
    // Each channel has Guard samples before and after its capacity: 256 gives 320 floats, with the
    // host's pointer at index 32 and the rear guard from index 288. The pointers refer into the
    // vectors, so those must not be resized, nor the struct copied, once it is built.
    Audio(int inputs, int outputs, int capacity) : capacity(capacity)
    {
      in.assign(std::size_t(inputs), std::vector<float>(std::size_t(capacity + 2 * Guard), 0.0f));
      out.assign(std::size_t(outputs), std::vector<float>(std::size_t(capacity + 2 * Guard), 0.0f));
      copy.assign(std::size_t(inputs), std::vector<float>(std::size_t(capacity), 0.0f));
      for (auto& c : in)
        inPointers.push_back(c.data() + Guard);
      for (auto& c : out)
        outPointers.push_back(c.data() + Guard);
    }
    // Must run before the process call that Sound judges: the constructor leaves the guards at 0,
    // which Sound would report as a write outside the buffers.
    void Mark()
    {
      for (auto* side : {&in, &out})
        for (auto& c : *side)
        {
          std::fill(c.begin(), c.begin() + Guard, 777.0f);
          std::fill(c.end() - Guard, c.end(), 777.0f);
        }
    }
    // Judges the last process call in three steps and stops at the first failure: guards, then the
    // first n output samples, then the inputs. It needs Mark and Remember beforehand, with the
    // same n given to Remember and n no larger than the capacity.
    bool Sound(int n, std::string& why) const
    {
      // Input guards count too, since the effect gets writable pointers to both sides. The second
      // index walks back from the end: with 320 floats, i = 0 to 31 tests 0 to 31 and 319 down to
      // 288.
      for (auto const* side : {&in, &out})
        for (auto const& c : *side)
          for (int i = 0; i < Guard; ++i)
            if (c[std::size_t(i)] != 777.0f || c[c.size() - 1 - std::size_t(i)] != 777.0f)
            {
              why = "a write outside the buffers";
              return false;
            }
      for (auto const& c : out)
        for (int i = 0; i < n; ++i)
        {
          float v = c[std::size_t(Guard + i)];
          if (!Conformance::SoundSample(v, why))
            return false;
        }
      // A comparison of bytes, not of values: even a 0 rewritten as -0 counts as a change.
      for (std::size_t c = 0; c < in.size(); ++c)
        if (std::memcmp(in[c].data() + Guard, copy[c].data(), std::size_t(n) * sizeof(float)) != 0)
        {
          why = "the host's input was changed";
          return false;
        }
      return true;
    }
    // Call it after the inputs are filled and before processing, or Sound compares against an
    // older block.
    void Remember(int n)
    {
      for (std::size_t c = 0; c < in.size(); ++c)
        std::copy(in[c].begin() + Guard, in[c].begin() + Guard + n, copy[c].begin());
    }
    int capacity;
    std::vector<std::vector<float>> in, out, copy;
    std::vector<float*> inPointers, outPointers;
  };

  // Asks for a text in a buffer of exactly the size the caller names. Each call overwrites intact,
  // so it has to be checked before the next text is fetched.
  std::string Text(Effect& e, VstInt32 opcode, int size, VstInt32 index, bool& intact)
  {
    MGuardedText text(size);
    e.Dispatch(opcode, index, 0, text.Data());
    intact = text.Intact();
    return text.Text();
  }

  // Each round uses its own library object and keeps several effects alive at once, which shows up
  // state wrongly shared between instances or left over from an earlier load.
  void CheckOpen(std::string const& path, bool deepBind)
  {
    char const* g = "open";
    for (int round = 0; round < 3; ++round)
    {
      MLibrary library;
      CONFORMANCE_CHECK(g, library.Load(path, deepBind), "load: " + library.Error());
      if (!library.Main())
        return;
      {
        // The version is set before Create because an effect asks for the host's version while
        // VSTPluginMain runs.
        MScriptedHost old;
        old.Version = 0;
        CONFORMANCE_CHECK(g, old.Create(library.Main()) == nullptr, "an effect for a host that answers version 0");
      }
      std::vector<Effect*> open;
      for (int i = 0; i < 3; ++i)
      {
        auto* e = new Effect(library);
        CONFORMANCE_CHECK(g, e->Valid(), "VSTPluginMain gave no effect");
        if (!e->Valid())
        {
          // A failed effect is dropped here, so the list holds only effects that were started.
          delete e;
          continue;
        }
        AEffect& r = *e->Record;
        CONFORMANCE_CHECK(g, r.magic == kEffectMagic, "magic");
        // An effect without inputs or parameters passes, one without outputs does not.
        CONFORMANCE_CHECK(g, r.numOutputs > 0 && r.numInputs >= 0 && r.numParams >= 0, "counts");
        CONFORMANCE_CHECK(g, (r.flags & effFlagsCanReplacing) && r.processReplacing, "replacing");
        // Hosts recognise a plug-in in saved projects by this ID, so a changed value would orphan
        // them.
        CONFORMANCE_CHECK(g, r.uniqueID == CCONST('V', 'n', 'h', 'k'), "unique ID");
        // The instances run at 44100, 45100 and 46100 Hz side by side.
        e->Start(44100.0f + 1000.0f * float(i), 512);
        for (int k = 0; k < 3; ++k)
        {
          e->Stop();
          e->Dispatch(effMainsChanged, 0, 1);
        }
        open.push_back(e);
      }
      // The effects go before the library object of this round does, as their code lives in it.
      for (Effect* e : open)
      {
        e->Stop();
        delete e; // the host closes it
      }
    }
  }

  void CheckParameters(MLibrary& library, std::mt19937& random)
  {
    char const* g = "parameters";
    Effect e(library);
    if (!e.Valid())
      return Fail(g, "no effect");
    e.Start(48000.0f, 256);
    AEffect& r = *e.Record;
    Audio audio(r.numInputs, r.numOutputs, 256);
    // Reaches past both ends of the legal 0 to 1, so the effect also receives values it has to
    // bring back into range.
    std::uniform_real_distribution<float> unit(-0.25f, 1.25f);
    // Two indices on either side of the valid range are tried as well: with 10 parameters p runs
    // from -2 to 11.
    for (VstInt32 p = -2; p < r.numParams + 2; ++p)
    {
      bool const inRange = p >= 0 && p < r.numParams;
      bool intact = false;
      std::string name = Text(e, effGetParamName, kVstParamNameBufferLen, p, intact);
      CONFORMANCE_CHECK(g, intact, "parameter name overran its buffer");
      // The two must differ: a parameter that exists needs a name, an index outside the range must
      // give an empty one.
      CONFORMANCE_CHECK(g, name.empty() != inRange, "parameter " + std::to_string(p) + " name '" + name + "'");
      for (int k = 0; k < 5 + Strictness * 2; ++k)
      {
        float const v = unit(random);
        r.setParameter(&r, p, v);
        audio.Mark();
        audio.Remember(64);
        r.processReplacing(&r, audio.inPointers.data(), audio.outPointers.data(), 64);
        std::string why;
        CONFORMANCE_CHECK(g, audio.Sound(64, why), why);
        // The value read back is held to the range only, not to v: after setting 1.2 any result
        // from 0 to 1 passes.
        float const got = r.getParameter(&r, p);
        CONFORMANCE_CHECK(g, std::isfinite(got) && got >= 0.0f && got <= 1.0f, "value outside 0..1");
        if (!inRange)
          CONFORMANCE_CHECK(g, got == 0.0f, "a value for a parameter that does not exist");
        std::string display = Text(e, effGetParamDisplay, kVstMaxParamStrLen, p, intact);
        CONFORMANCE_CHECK(g, intact, "display text overran the format's 8 bytes");
        Text(e, effGetParamLabel, kVstMaxParamStrLen, p, intact);
        CONFORMANCE_CHECK(g, intact, "label overran the format's 8 bytes");
      }
    }
    bool intact = false;
    Text(e, effGetProgramName, kVstMaxProgNameLen, 0, intact);
    CONFORMANCE_CHECK(g, intact, "program name overran its buffer");
    for (VstInt32 opcode : {effGetEffectName, effGetProductString, effGetVendorString})
    {
      // The product string shares the vendor string's length; only the effect name has a size of
      // its own.
      std::string text =
          Text(e, opcode, opcode == effGetEffectName ? kVstMaxEffectNameLen : kVstMaxVendorStrLen, 0, intact);
      CONFORMANCE_CHECK(g, intact && !text.empty(), "identity text " + std::to_string(opcode));
    }
  }

  void CheckState(MLibrary& library, std::mt19937& random)
  {
    char const* g = "state";
    Effect e(library);
    if (!e.Valid())
      return Fail(g, "no effect");
    e.Start(48000.0f, 256);
    AEffect& r = *e.Record;
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (VstInt32 p = 0; p < r.numParams; ++p)
      r.setParameter(&r, p, unit(random));
    Audio audio(r.numInputs, r.numOutputs, 256);
    r.processReplacing(&r, audio.inPointers.data(), audio.outPointers.data(), 64);
    void* data = nullptr;
    // Index 0 asks for the bank chunk. The effect keeps the memory and hands out its address.
    VstIntPtr size = e.Dispatch(effGetChunk, 0, 0, &data);
    CONFORMANCE_CHECK(g, size > 0 && data, "no chunk");
    if (size <= 0 || !data)
      return;
    // Copied at once, because the effect owns the data and may replace it at the next chunk call.
    std::vector<unsigned char> chunk(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    CONFORMANCE_CHECK(g, e.Dispatch(effSetChunk, 0, VstIntPtr(chunk.size()), chunk.data()) == 1, "own chunk refused");
    void* again = nullptr;
    // Index 1 asks for the program chunk, so this also demands that program and bank chunks are
    // the same bytes.
    VstIntPtr againSize = e.Dispatch(effGetChunk, 1, 0, &again);
    CONFORMANCE_CHECK(g, againSize == size && std::memcmp(again, chunk.data(), chunk.size()) == 0,
                      "chunk changed by a load");
    // Both ends are included, so the chunk must hold at least one byte; the return above sees to
    // that.
    std::uniform_int_distribution<std::size_t> position(0, chunk.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int k = 0; k < Strictness * 4; ++k)
    {
      std::vector<unsigned char> bad = chunk;
      // Even k cuts the chunk to a random shorter length, possibly 0. Odd k overwrites 1 + k
      // bytes, so 4 for k = 3; a position may repeat or receive the value it already had, which is
      // why either result is accepted below.
      if (k % 2 == 0)
        bad.resize(position(random));
      else
        for (int flips = 0; flips < 1 + k; ++flips)
          bad[position(random)] = static_cast<unsigned char>(byte(random));
      VstIntPtr result = e.Dispatch(effSetChunk, 0, VstIntPtr(bad.size()), bad.empty() ? nullptr : bad.data());
      CONFORMANCE_CHECK(g, result == 0 || result == 1, "a result other than 0 or 1");
      if (bad.empty())
        CONFORMANCE_CHECK(g, result == 0, "an empty chunk taken");
      // Whether the chunk was taken or refused, the effect must go on processing soundly.
      audio.Mark();
      audio.Remember(128);
      r.processReplacing(&r, audio.inPointers.data(), audio.outPointers.data(), 128);
      std::string why;
      CONFORMANCE_CHECK(g, audio.Sound(128, why), "after a damaged chunk: " + why);
    }
    // After all the damaged chunks the good one must still load.
    CONFORMANCE_CHECK(g, e.Dispatch(effSetChunk, 0, VstIntPtr(chunk.size()), chunk.data()) == 1, "own chunk refused");
  }

  void CheckProcessing(MLibrary& library, std::mt19937& random)
  {
    char const* g = "processing";
    float const rates[] = {22050.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f};
    int const blocks[] = {1, 7, 64, 256, 511, 1024, 4096};
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (VstInt32 level : {kVstProcessLevelRealtime, kVstProcessLevelOffline})
      for (float rate : rates)
      {
        Effect e(library);
        if (!e.Valid())
          return Fail(g, "no effect");
        // Set before Start, so the effect already finds this level if it asks while opening or
        // resuming.
        e.Host.ProcessLevel = level;
        e.Start(rate, 4096);
        AEffect& r = *e.Record;
        Audio audio(r.numInputs, r.numOutputs, 4096);
        for (int n : blocks)
          for (int signal = 0; signal < 4; ++signal)
            for (int k = 0; k < std::max(1, Strictness / 2); ++k)
            {
              for (auto* c : audio.inPointers)
                for (int i = 0; i < n; ++i)
                  c[i] = signal == 0   ? 0.0f
                         : signal == 1 ? noise(random)
                         : signal == 2 ? 1e-40f
                                       : (i % 97 == 0 ? 1.0f : 0.0f);
              audio.Mark();
              audio.Remember(n);
              e.Host.TimeInfo.samplePos += n;
              r.processReplacing(&r, audio.inPointers.data(), audio.outPointers.data(), n);
              std::string why;
              CONFORMANCE_CHECK(g, audio.Sound(n, why),
                                why + " at " + std::to_string(int(rate)) + " Hz, block " + std::to_string(n) +
                                    ", signal " + std::to_string(signal) + ", level " + std::to_string(level));
            }
        // A mono arrangement, then stereo again; counts past the pins are refused.
        VstSpeakerArrangement in{}, out{};
        in.numChannels = 1;
        out.numChannels = 1;
        // VST2 passes the input arrangement through the value argument and the output one through
        // the pointer; 1 means accepted, 0 refused.
        CONFORMANCE_CHECK(g, e.Dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out) == 1,
                          "mono");
        e.Dispatch(effMainsChanged, 0, 1);
        audio.Mark();
        audio.Remember(256);
        // The full set of channel pointers is still passed, as the pin counts do not change with
        // the arrangement. The input is what the last 4096-sample block left: impulses.
        r.processReplacing(&r, audio.inPointers.data(), audio.outPointers.data(), 256);
        std::string why;
        CONFORMANCE_CHECK(g, audio.Sound(256, why), "mono: " + why);
        // Only the input count is too high here, so a refusal can be put down to it alone.
        in.numChannels = r.numInputs + 1;
        out.numChannels = r.numOutputs;
        CONFORMANCE_CHECK(g, e.Dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out) == 0,
                          "more inputs than pins taken");
        in.numChannels = r.numInputs;
        CONFORMANCE_CHECK(g, e.Dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out) == 1,
                          "full");
        e.Stop();
      }
  }

  void CheckThreads(MLibrary& library)
  {
    char const* g = "threads";
    Effect e(library);
    if (!e.Valid())
      return Fail(g, "no effect");
    e.Start(48000.0f, 512);
    AEffect& r = *e.Record;
    e.Host.Recording = false; // callbacks come from both threads now
    std::atomic<long long> allocations{0};
    std::atomic<long long> waits{0};
    // A plain string without a lock: only the thread whose fetch_add finds waits at 0 writes it,
    // and it is read after both threads have been joined.
    std::string firstWait;
    std::atomic<int> problems{0};
    std::atomic<bool> done{false};
    // The audio thread alone talks to the effect's process side; the host records nothing for it.
    std::thread audio(
        [&]
        {
          Audio buffers(r.numInputs, r.numOutputs, 512);
          // The thread has its own generator, since one std::mt19937 must not be used from two
          // threads at once.
          std::mt19937 local(Seed);
          std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
          VstMidiEvent note{};
          note.type = kVstMidiType;
          note.byteSize = sizeof note;
          // A note-on for channel 1, followed by key 60 and velocity 90. The event's other fields
          // are zero, so it falls on the first sample of the block.
          note.midiData[0] = char(0x90);
          note.midiData[1] = 60;
          note.midiData[2] = 90;
          std::vector<unsigned char> block(sizeof(VstEvents));
          auto* events = reinterpret_cast<VstEvents*>(block.data());
          events->numEvents = 1;
          events->events[0] = reinterpret_cast<VstEvent*>(&note);
          // 400 blocks of 512 samples are 204800 samples, about 4.3 seconds of sound at 48 kHz.
          for (int b = 0; b < 400; ++b)
          {
            for (auto* c : buffers.inPointers)
              for (int i = 0; i < 512; ++i)
                c[i] = noise(local);
            buffers.Mark();
            buffers.Remember(512);
            // Blocks 0 and 1 run uncounted and without the note; the counters cover the other 398.
            if (b >= 2)
            {
              // The counters start after the buffers are filled and marked, so they span the
              // effect's calls and not the test's own preparation.
              MAllocationCounter counter;
              MWaitCounter waiting;
              // Called through the record itself, which keeps the host wrapper's Dispatch out of
              // the counts. The events come first because they apply to the process call that
              // follows.
              r.dispatcher(&r, effProcessEvents, 0, 0, events, 0.0f);
              r.processReplacing(&r, buffers.inPointers.data(), buffers.outPointers.data(), 512);
              // Read before firstWait is assigned, as that string may allocate.
              allocations.fetch_add(counter.GetCount());
              if (waiting.GetCount() > 0 && waits.fetch_add(waiting.GetCount()) == 0)
                firstWait = waiting.GetFirst();
            }
            else
              r.processReplacing(&r, buffers.inPointers.data(), buffers.outPointers.data(), 512);
            std::string why;
            if (!buffers.Sound(512, why))
              problems.fetch_add(1);
          }
          done = true;
        });
    std::mt19937 random(Seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Ends after the set number of rounds or once the audio thread has finished, whichever comes
    // first.
    for (int round = 0; round < 20 * Strictness && !done.load(); ++round)
    {
      for (VstInt32 p = 0; p < r.numParams; ++p)
      {
        r.setParameter(&r, p, unit(random));
        // Sized for the name, the longer of the two texts it receives; the contents are not looked
        // at.
        char text[kVstParamNameBufferLen];
        r.dispatcher(&r, effGetParamDisplay, p, 0, text, 0.0f);
        r.dispatcher(&r, effGetParamName, p, 0, text, 0.0f);
        (void)r.getParameter(&r, p);
      }
    }
    audio.join();
    // A host may hand the next block to a thread that never called the library: its very first process call
    // counts too.
    std::thread fresh(
      [&]
      {
        // Built before the counters start. The guards are not marked, so this block is judged by
        // its counts alone and not by Sound.
        Audio buffers(r.numInputs, r.numOutputs, 512);
        MAllocationCounter counter;
        MWaitCounter waiting;
        r.processReplacing(&r, buffers.inPointers.data(), buffers.outPointers.data(), 512);
        allocations.fetch_add(counter.GetCount());
        // A wait already noted by the first audio thread keeps its place; this text is stored only
        // if none was.
        if (waiting.GetCount() > 0 && waits.fetch_add(waiting.GetCount()) == 0)
          firstWait = std::string(waiting.GetFirst()) + ", on a new thread";
      });
    fresh.join();
    CONFORMANCE_CHECK(g, problems.load() == 0, "unsound output while the main thread worked");
    Conformance::CheckAudioThread(g, allocations.load(), waits.load(), firstWait);
  }
} // namespace

// Returns the number of failures, 0 for a pass. An empty name for the group runs all but the
// thread checks.
int RunVst2Conformance(std::string const& path, int strictness, unsigned seed, std::string const& only, bool deepBind)
{
  Strictness = strictness;
  Seed = seed;
  Failures = 0;
  Conformance::Format = "vst2 ";
  // One generator serves the groups in turn, so a group run alone draws other values than in a
  // full run with the same seed.
  std::mt19937 random(seed);
  // Runs before the shared library below is loaded, so its own loads are not made on top of that
  // one.
  if (only.empty() || only == "open")
    CheckOpen(path, deepBind);
  MLibrary library;
  if (!library.Load(path, deepBind))
  {
    Fail("open", "load: " + library.Error());
    return Failures;
  }
  if (only.empty() || only == "parameters")
    CheckParameters(library, random);
  if (only.empty() || only == "state")
    CheckState(library, random);
  if (only.empty() || only == "processing")
    CheckProcessing(library, random);
  // Unlike the others, this group runs only when asked for by name, and only if the probe succeeds
  // first.
  if (only == "threads" && Conformance::Probe(reinterpret_cast<void const*>(library.Main()), library.Symbol("VornhelmPlantAudioThreadFault")))
    CheckThreads(library);
  return Failures;
}
