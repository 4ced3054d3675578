// The Audio Unit driver of vornhelm-conformance: the adapter core in process, opened through its creation function
// as a host opens the product, and checked the way a validator checks an Audio Unit: opening and closing (the
// module released every time), parameters, state through the dictionary (hostile data refused with nothing
// applied), and rendering in every channel configuration the product offers, bypassed and offline too, at six
// rates and many slice sizes with noise, subnormal input, impulses and silence.

#include "hosts/conformance/MConformanceAU.h"

#include "hosts/au/MAudioPluginAUAdapter.h"
#include "hosts/conformance/conformance.h"
#include "modular/MAudioPluginModule.h"
#include "plugin/MAudioPlugin.h"
#include "runtime/MModule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace MAU;

// The product's module unit sets the module factory at load; naming its creation function keeps it in the program.
[[gnu::used]] static MModule* (*const KeepProductModule)(MStringT<60> const&) = &MCreateModuleInstance;

namespace
{
  using Conformance::Fail;
  using Conformance::Failures;
  using Conformance::Seed;

  // Ends a unit through the dispatch function a host would call rather than a plain delete. The
  // checks that no module or adapter is left rely on every unit leaving this way.
  struct Destroy
  {
    void operator()(MAudioPluginAUAdapter* adapter) const { MAUDispatchDestroyInstance(adapter); }
  };
  using Unit = std::unique_ptr<MAudioPluginAUAdapter, Destroy>;

  // Serves both as the slice limit declared to each unit and as the length of the host's input
  // channels. Supply hands out whole channels without looking at the frame count, so no slice may
  // be longer than this.
  constexpr std::uint32_t MaxFrames = 4096;

  // The host side of one unit: input channels it supplies, with copies to see that the unit leaves them alone.
  struct Host
  {
    Host() : in(2, std::vector<float>(MaxFrames)), copy(2, std::vector<float>(MaxFrames)) {}
    // Gives the unit pointers to the host's own samples instead of copies, so a unit that writes
    // to its input changes `in` and the comparison with `copy` shows it. Lists of more than two
    // buffers reuse the two channels: buffer 2 gets channel 0 again. The user pointer must be a
    // live Host, so callers declare the Host before the Unit and it is destroyed after it.
    static OSStatus Supply(void* user, std::uint32_t&, TimeStamp const&, std::uint32_t, std::uint32_t, BufferList& list)
    {
      auto* self = static_cast<Host*>(user);
      for (std::uint32_t k = 0; k < list.Count; ++k)
        list.Buffers[k].Data = self->in[k % 2].data();
      return NoErr;
    }
    std::vector<std::vector<float>> in, copy;
  };

  // Returns a configured unit that is not yet initialized, or null if creation failed. Callers
  // that render must call Initialize themselves; CheckState works on the unit without it.
  Unit Open(Host& host, double rate, ChannelInfo layout)
  {
    Unit unit(MAUCreateProductInstance(&host));
    if (!unit)
      return unit;
    // A layout without inputs still gets a one-channel input format: {0, 2} gives 1 here, {2, 2}
    // gives 2.
    std::uint32_t const inputs = std::uint32_t(std::max<int>(1, layout.InChannels));
    for (std::uint32_t e = 0; e < unit->GetElementCount(InputScope); ++e)
      unit->SetStreamFormat(InputScope, e, StreamFormat::Float32(rate, inputs));
    unit->SetStreamFormat(OutputScope, 0, StreamFormat::Float32(rate, std::uint32_t(layout.OutChannels)));
    unit->SetMaximumFramesPerSlice(MaxFrames);
    // Only input element 0 gets a source; further input elements have a format but no callback.
    unit->SetInputCallback(0, &Host::Supply, &host);
    return unit;
  }

  // Examines what the latest Render left in output element 0 and stops at the first problem, with
  // the reason in `why`. `n` must be the frame count of that render. `loudest` may be null;
  // otherwise it is raised and never reset here, so a caller can gather one peak over several
  // slices.
  bool OutputSound(MAudioPluginAUAdapter& unit, std::uint32_t n, std::string& why, float* loudest)
  {
    BufferList const* out = unit.GetOutputBuffers(0);
    if (!out || out->Count == 0)
    {
      why = "no output buffers";
      return false;
    }
    for (std::uint32_t c = 0; c < out->Count; ++c)
    {
      // Each buffer holds one channel of 4-byte floats, so a slice of 512 frames must report 2048
      // bytes.
      if (out->Buffers[c].DataByteSize != n * 4)
      {
        why = "output buffer size";
        return false;
      }
      auto const* samples = static_cast<float const*>(out->Buffers[c].Data);
      for (std::uint32_t i = 0; i < n; ++i)
      {
        float const v = samples[i];
        if (!Conformance::SoundSample(v, why))
          return false;
        if (loudest)
          *loudest = std::max(*loudest, std::fabs(v));
      }
    }
    return true;
  }

  // ---- Open and close --------------------------------------------------------------------------------------------

  void CheckOpen()
  {
    char const* g = "open";
    // The count has to start at zero, or the same test after the rounds would prove nothing about
    // the units made here.
    CONFORMANCE_CHECK(g, MGetModuleCount() == 0, "a module exists before the first unit");
    // The units are local to the loop body, so both are gone before the next round begins. Later
    // rounds therefore test creation after a complete release, not just a second instance.
    for (int round = 0; round < 4; ++round)
    {
      Host host;
      Unit a(MAUCreateProductInstance(&host));
      Unit b(MAUCreateProductInstance(&host));
      CONFORMANCE_CHECK(g, a && b, "creation failed");
      if (!a || !b)
        return;
      CONFORMANCE_CHECK(g, a->GetComponentType() == MusicEffectType, "type");
      CONFORMANCE_CHECK(g, a->Version() == 0x20800u, "version");
      CONFORMANCE_CHECK(g, MAudioPluginAUAdapter::IsLive(a.get()) && MAudioPluginAUAdapter::IsLive(b.get()),
                        "registry");
      CONFORMANCE_CHECK(g, a->Initialize() == NoErr, "initialize");
      // A second Initialize must work after Cleanup. Unit `a` is then destroyed while initialized
      // and `b` without ever having been, so closing is tried from both states.
      a->Cleanup();
      CONFORMANCE_CHECK(g, a->Initialize() == NoErr, "initialize after cleanup");
      CONFORMANCE_CHECK(g, a->Reset(GlobalScope, 0) == NoErr, "reset");
    }
    CONFORMANCE_CHECK(g, MGetModuleCount() == 0, "the module outlives its last unit");
    CONFORMANCE_CHECK(g, MAudioPluginAUAdapter::GetLiveCount() == 0, "an adapter is still registered");
  }

  // ---- Parameters --------------------------------------------------------------------------------------------------

  void CheckParameters(std::mt19937& random, int strictness)
  {
    char const* g = "parameters";
    Host host;
    Unit unit = Open(host, 48000, ChannelInfo{2, 2});
    if (!unit || unit->Initialize() != NoErr)
      return Fail(g, "open");
    std::uint32_t count = 0;
    // A null array asks only for the count; the second call fills an array of that size.
    unit->GetParameterList(GlobalScope, nullptr, count);
    CONFORMANCE_CHECK(g, count > 0, "no parameters");
    std::vector<std::uint32_t> ids(count);
    unit->GetParameterList(GlobalScope, ids.data(), count);
    std::uniform_real_distribution<float> anyValue(-0.5f, 1.5f);
    for (std::uint32_t id = 0; id < count; ++id)
    {
      // Ids must equal their positions. The rest of this loop, the unknown-id test below and
      // Values all count from 0 to count - 1 instead of reading the list.
      CONFORMANCE_CHECK(g, ids[id] == id, "list order");
      ParameterInfo info;
      CONFORMANCE_CHECK(g, unit->GetParameterInfo(GlobalScope, id, info) == NoErr, "info " + std::to_string(id));
      CONFORMANCE_CHECK(g, !info.CFName.empty() && std::strlen(info.Name) <= 51, "name " + std::to_string(id));
      CONFORMANCE_CHECK(g, info.DefaultValue >= 0.0f && info.DefaultValue <= 1.0f, "default " + std::to_string(id));
      // The first two rounds set the exact ends 0 and 1, the others random values from -0.5 to
      // 1.5. An out-of-range value must be accepted without error yet read back within 0..1:
      // setting 1.3 has to return NoErr and may not read as 1.3.
      for (int r = 0; r < 2 + strictness; ++r)
      {
        float const v = r == 0 ? 0.0f : r == 1 ? 1.0f : anyValue(random);
        CONFORMANCE_CHECK(g, unit->SetParameter(id, GlobalScope, 0, v, 0) == NoErr, "set " + std::to_string(id));
        float read = -1.0f;
        CONFORMANCE_CHECK(g, unit->GetParameter(id, GlobalScope, 0, read) == NoErr, "get " + std::to_string(id));
        CONFORMANCE_CHECK(g, read >= 0.0f && read <= 1.0f, "value outside 0..1 for " + std::to_string(id));
        // The text is requested for the value forced into range, so a random v of -0.2 asks for
        // the text of 0.
        float const probe = std::clamp(v, 0.0f, 1.0f);
        ParameterStringFromValue text{id, &probe, nullptr};
        CONFORMANCE_CHECK(
            g, unit->GetProperty(ParameterStringFromValueProperty, GlobalScope, 0, &text, sizeof text) == NoErr,
            "value text " + std::to_string(id));
        // The caller owns the returned string and has to release it in every round.
        ReleaseText(text.String);
      }
    }
    // With ids running from 0 to count - 1, `count` is the first id that does not exist.
    CONFORMANCE_CHECK(g, unit->SetParameter(count, GlobalScope, 0, 0.5f, 0) == InvalidParameter,
                      "an unknown id is taken");
  }

  // ---- State
  // ---------------------------------------------------------------------------------------------------------

  std::vector<float> Values(MAudioPluginAUAdapter& unit)
  {
    // Takes a snapshot indexed by parameter id. An entry whose read fails keeps the 0 the vector
    // started with.
    std::uint32_t count = 0;
    unit.GetParameterList(GlobalScope, nullptr, count);
    std::vector<float> values(count);
    for (std::uint32_t id = 0; id < count; ++id)
      unit.GetParameter(id, GlobalScope, 0, values[id]);
    return values;
  }

  void CheckState(std::mt19937& random, int strictness)
  {
    char const* g = "state";
    Host host;
    Unit unit = Open(host, 48000, ChannelInfo{2, 2});
    if (!unit)
      return Fail(g, "open");
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::uint32_t count = 0;
    unit->GetParameterList(GlobalScope, nullptr, count);
    // Random values make it unlikely that a restore that does nothing passes because the defaults
    // happen to match.
    for (std::uint32_t id = 0; id < count; ++id)
      unit->SetParameter(id, GlobalScope, 0, value(random), 0);
    Dictionary saved;
    CONFORMANCE_CHECK(g, unit->SaveState(saved) == NoErr, "save");
    std::vector<float> const before = Values(*unit);
    // The state goes into a second unit, so matching values can only have come through the
    // dictionary and not from what the first unit still holds.
    Unit other = Open(host, 48000, ChannelInfo{2, 2});
    CONFORMANCE_CHECK(g, other && other->RestoreState(saved) == NoErr, "restore");
    if (other)
    {
      std::vector<float> const after = Values(*other);
      for (std::size_t i = 0; i < before.size() && i < after.size(); ++i)
        CONFORMANCE_CHECK(g, std::fabs(before[i] - after[i]) < 1e-6f,
                          "parameter " + std::to_string(i) + " not restored");
    }
    // Hostile data: refused, with nothing applied.
    std::vector<std::uint8_t> const* data = nullptr;
    if (!saved.GetData("data", data))
      return Fail(g, "no data in the saved state");
    // The distribution draws int because the standard does not allow it to be instantiated with
    // character types such as uint8_t; the results are cast where they are used.
    std::uniform_int_distribution<int> byte(0, 255);
    // Each of the four cases runs `strictness` times, always starting from a fresh copy of the
    // saved state.
    for (int r = 0; r < 4 * strictness; ++r)
    {
      Dictionary hostile = saved;
      std::vector<std::uint8_t> bytes = *data;
      switch (r % 4)
      {
      case 0: // truncated
        // The new length is always below the old one: 100 bytes become 0 to 99. The lower bound of
        // 1 keeps the remainder from dividing by zero when the data is empty.
        bytes.resize(std::size_t(random() % std::max<std::size_t>(1, bytes.size())));
        break;
      case 1: // random bytes
        bytes.assign(std::size_t(random() % 4096), 0);
        for (auto& b : bytes)
          b = std::uint8_t(byte(random));
        break;
      case 2: // flipped bytes
        // The mask lies between 1 and 255 (a drawn 255 gives 1), so each XOR really changes the
        // byte it hits.
        for (int k = 0; k < 8 && !bytes.empty(); ++k)
          bytes[random() % bytes.size()] ^= std::uint8_t(1 + byte(random) % 255);
        break;
      default: // the wrong type
        hostile.PutString("data", "not data");
        break;
      }
      // Case 3 has already put a string under this key, and writing the bytes here would undo the
      // wrong type.
      if (r % 4 != 3)
        hostile.PutData("data", bytes);
      // Taken anew in each round, because an accepted flipped state may have changed the
      // parameters and the next refusal must be measured against those values.
      std::vector<float> const held = Values(*unit);
      OSStatus const result = unit->RestoreState(hostile);
      // Flipped bytes may still decode; everything else must be refused and change nothing.
      if (result != NoErr)
        CONFORMANCE_CHECK(g, Values(*unit) == held, "a refused state changed the parameters");
      else
        CONFORMANCE_CHECK(g, r % 4 == 2, "hostile state accepted (case " + std::to_string(r % 4) + ")");
    }
  }

  // ---- Rendering
  // -------------------------------------------------------------------------------------------------------

  void CheckRendering(std::mt19937& random, int strictness)
  {
    char const* g = "processing";
    double const rates[] = {44100, 48000, 88200, 96000, 176400, 192000};
    std::uint32_t const fixed[] = {1, 2, 17, 64, 333, 512, 1024, 4096};
    std::uniform_int_distribution<std::uint32_t> randomSlice(1, MaxFrames);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    Host probeHost;
    Unit probe(MAUCreateProductInstance(&probeHost));
    if (!probe)
      return Fail(g, "open");
    ChannelInfo const* layouts = nullptr;
    std::uint32_t const layoutCount = probe->SupportedNumChannels(&layouts);
    // The layouts are copied while the probe still exists, since the pointer came from that unit
    // and the probe is closed on the next line.
    std::vector<ChannelInfo> const modes(layouts, layouts + layoutCount);
    probe.reset();
    // Every channel configuration, then bypassed and offline in stereo.
    struct Mode
    {
      ChannelInfo layout;
      bool bypass;
      bool offline;
    };
    std::vector<Mode> all;
    for (ChannelInfo const& layout : modes)
      all.push_back({layout, false, false});
    all.push_back({ChannelInfo{2, 2}, true, false});
    all.push_back({ChannelInfo{2, 2}, false, true});
    // Every mode meets every rate with a new unit, so nothing carries over between combinations.
    // Three layouts give five modes and thirty units.
    for (Mode const& mode : all)
      for (double rate : rates)
      {
        std::string const where = std::to_string(mode.layout.InChannels) + "-" +
                                  std::to_string(mode.layout.OutChannels) + (mode.bypass ? " bypassed" : "") +
                                  (mode.offline ? " offline" : "") + " at " + std::to_string(int(rate)) + " Hz";
        Host host;
        Unit unit = Open(host, rate, mode.layout);
        if (!unit || unit->Initialize() != NoErr)
        {
          // One combination that cannot start is recorded and skipped, and the others still run.
          Fail(g, "initialize " + where);
          continue;
        }
        std::uint32_t on = 1;
        if (mode.bypass)
          unit->SetProperty(BypassEffectProperty, GlobalScope, 0, &on, 4);
        if (mode.offline)
          unit->SetProperty(OfflineRenderProperty, GlobalScope, 0, &on, 4);
        std::vector<std::uint32_t> slices(std::begin(fixed), std::end(fixed));
        for (int r = 0; r < strictness; ++r)
          slices.push_back(randomSlice(random));
        double const tailSeconds = unit->GetTailTime();
        // The wait is capped at two seconds: a tail of 0.5 s at 48 kHz gives 24000 samples, an
        // endless one 96000.
        std::int64_t const ring = std::int64_t(std::min(tailSeconds, 2.0) * rate);
        // One clock runs through all slice sizes of this unit. Each render has to advance it by
        // its own length, or the unit would see time jump or repeat.
        TimeStamp time;
        for (std::uint32_t n : slices)
        {
          for (int signal = 0; signal < 4; ++signal) // noise, subnormals, an impulse, then silence
          {
            for (int c = 0; c < 2; ++c)
              for (std::uint32_t i = 0; i < n; ++i)
              {
                // 1e-39 is below the smallest normal float, about 1.2e-38, so signal 1 feeds
                // subnormals of alternating sign. Signal 3 matches no branch and stays at zero.
                float v = 0.0f;
                if (signal == 0)
                  v = noise(random);
                else if (signal == 1)
                  v = (i % 2 ? 1.0f : -1.0f) * 1e-39f;
                else if (signal == 2)
                  v = i == 0 ? 1.0f : 0.0f;
                host.in[std::size_t(c)][i] = v;
              }
            // The copy must be made after the signal is written and before Render, as it is the
            // reference for the input comparison below.
            host.copy = host.in;
            // The silence flag goes in set, and the unit has to clear it for all four signals, the
            // silent one included.
            std::uint32_t flags = RenderOutputIsSilence;
            CONFORMANCE_CHECK(g, unit->Render(flags, time, n) == NoErr, "render " + where);
            CONFORMANCE_CHECK(g, (flags & RenderOutputIsSilence) == 0, "silence flag left set");
            time.SampleTime += n;
            std::string why;
            CONFORMANCE_CHECK(g, OutputSound(*unit, n, why, nullptr),
                              why + " " + where + ", slice " + std::to_string(n));
            CONFORMANCE_CHECK(g, host.in == host.copy, "inputs changed " + where);
          }
          // Silence until the tail has passed, then the output stays below 1e-7.
          for (auto& channel : host.in)
            std::fill(channel.begin(), channel.end(), 0.0f);
          // An endless tail (reported as 1e10 s) rings out in the largest slices below strictness 8: two seconds in
          // 1-sample slices at 192 kHz cost minutes, and the small slices were exercised by the signals before.
          std::uint32_t const ringSlice = tailSeconds >= 1e9 && strictness < 8 ? MaxFrames : n;
          // The `<=` renders at least one slice even when the tail is zero, and the total always
          // exceeds `ring`: 24000 samples in slices of 1024 take 24 slices, or 24576 samples.
          for (std::int64_t played = 0; played <= ring; played += ringSlice)
          {
            std::uint32_t flags = 0;
            unit->Render(flags, time, ringSlice);
            time.SampleTime += ringSlice;
          }
          float loudest = 0.0f;
          // The peak is gathered over two further slices of the tested size, even when the tail
          // was played in larger ones.
          for (int last = 0; last < 2; ++last)
          {
            std::uint32_t flags = 0;
            unit->Render(flags, time, n);
            time.SampleTime += n;
            std::string why;
            OutputSound(*unit, n, why, &loudest);
          }
          // The limit of 1e-7 is about -140 dB relative to full scale. It also applies to an
          // endless tail once the capped wait is over.
          CONFORMANCE_CHECK(g, loudest < 1e-7f,
                            "silence rings at " + std::to_string(loudest) + " past the tail " + where);
        }
      }
  }
} // namespace

// Returns the number of failures of this run. An empty `only` runs all sections, and a name that
// matches none leaves just the final module check. The sections share one generator, so "state"
// run alone draws other values than it does in a full run with the same seed; to repeat a failure,
// use the same selection and strictness as well.
int MRunAUConformance(int strictness, unsigned seed, std::string const& only)
{
  Failures = 0;
  Seed = seed;
  Conformance::Format = "au ";
  std::mt19937 random(seed);
  if (only.empty() || only == "open")
    CheckOpen();
  if (only.empty() || only == "parameters")
    CheckParameters(random, strictness);
  if (only.empty() || only == "state")
    CheckState(random, strictness);
  if (only.empty() || only == "processing")
    CheckRendering(random, strictness);
  // Runs whatever was selected. The sections keep their units in local variables, so all of them
  // are closed by now.
  CONFORMANCE_CHECK("open", MGetModuleCount() == 0, "a module is left at the end");
  return Failures;
}
