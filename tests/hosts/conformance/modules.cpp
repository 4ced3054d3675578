// The in-process driver of the conformance harness: single modules of the product's registry, each made by its
// registry name and bound to a plain host interface, go through the checks the harness runs over a library:
// opening at several set-ups, parameters at 0, 1 and default with text round trips, a state round trip, and
// processing at several rates and block sizes with noise, subnormals, impulses and silence past the tail.

#include "conformance.h"

#include "data/buffers/MBuffer.h"
#include "data/streams/MMemoryStream.h"
#include "hosts/product/MHostProduct.h"
#include "kernel/system/MException.h"
#include "modular/MAudioPluginModular.h"
#include "modules/multiband/MAudioPluginMB.h"
#include "parameters/MParameter.h"
#include "plugin/control/MMultiParameter.h"
#include "platform/vst3/MVst3Host.h"
#include "plugin/MAudioPluginInterface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
  using Conformance::Fail;

  using Interface = MAudioPluginNullInterface;

  // Two stereo input buses and up to four stereo output buses over guarded buffers: more than any module reads or
  // writes, so a module writing past its own buses still lands in checked memory.
  constexpr int Capacity = 4096;
  constexpr int InputChannels = 4, OutputChannels = 8;

  struct Module
  {
    Module(MPluginDescriptor const& kind, double rate) : In(InputChannels, Capacity), Out(OutputChannels, Capacity)
    {
      MPluginCreateParams params(kind.id, MStringT<60>());
      Host.SetPlugin(kind.factory(params), "Conformance");
      Setup(rate);
    }
    void Setup(double rate)
    {
      Host.SetSampleRate(rate);
      Host.SetChannels(2, 2);
      Host.ReserveScratch(Capacity);
      Host.Setup(false);
    }
    MAudioPlugin& Plugin() { return *Host.GetPlugin(); }
    /// The output channels the module's buses use.
    int UsedOutputs() { return std::min(OutputChannels, 2 * std::max(1, int(Plugin().OutputBuses))); }
    void Process(int n) { Host.ProcessAudio(In.Pointers(), Out.Pointers(), n); }
    // Output finite and normal on the channels the module writes, every guard intact.
    bool Sound(int n, std::string& why)
    {
      int const channels = UsedOutputs();
      for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
        {
          if (!Conformance::SoundSample(Out.Channel(c)[i], why))
            return false;
        }
      if (!In.Check() || !Out.Check())
        why = "a write outside the buffers";
      return why.empty();
    }
    float Loudest(int n)
    {
      int const channels = UsedOutputs();
      float loudest = 0.0f;
      for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
          loudest = std::max(loudest, std::fabs(Out.Channel(c)[i]));
      return loudest;
    }
    double Energy(int n)
    {
      int const channels = UsedOutputs();
      double energy = 0.0;
      for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
          energy += double(Out.Channel(c)[i]) * double(Out.Channel(c)[i]);
      return energy;
    }
    Interface Host;
    MVst3::MGuardedBuffers In, Out;
  };

  std::vector<std::uint8_t> Save(Module& module)
  {
    MMemoryStream stream;
    if (!module.Host.SaveSettings(stream))
      return {};
    return std::vector<std::uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
  }

  bool Load(Module& module, std::vector<std::uint8_t> const& bytes)
  {
    MBuffer buffer;
    buffer.Allocate(static_cast<long long>(bytes.size()));
    if (!bytes.empty())
      std::memcpy(buffer.GetData(), bytes.data(), bytes.size());
    return module.Host.LoadSettings(buffer);
  }

  void CheckParameters(std::string const& name, Module& module, std::mt19937& random)
  {
    std::string const g = "module " + name + " parameters";
    MAudioPlugin& plugin = module.Plugin();
    int const count = std::min(plugin.GetHostParameterCount(), plugin.GetAutomationCount());
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (double value : {0.0, 1.0, -1.0})
    {
      for (int p = 0; p < count; ++p)
      {
        MParameter* parameter = plugin.GetAutomationParameter(p);
        double const v = value < 0 ? parameter->GetParameterDefaultValue() : value;
        plugin.ProcessHostAutomationRequest(0, p, v);
        for (int c = 0; c < InputChannels; ++c)
          for (int i = 0; i < 256; ++i)
            module.In.Channel(c)[i] = noise(random);
        module.Process(256);
        std::string why;
        if (!module.Sound(256, why))
          Fail(g.c_str(), why + " with parameter " + std::to_string(p) + " at " + std::to_string(v));
      }
    }
    // Value to text and back: a stepped parameter to its step, a continuous one within 1 %.
    for (int p = 0; p < count; ++p)
    {
      MParameter* parameter = plugin.GetAutomationParameter(p);
      int const steps = parameter->GetParameterValueCount() >= 2 ? parameter->GetParameterValueCount() - 1 : 0;
      int const samples = steps > 0 ? steps + 1 : 5 + Conformance::Strictness * 4;
      for (int k = 0; k < samples && k < 200; ++k)
      {
        double const v = steps > 0 ? double(k) / steps : double(k) / (samples - 1);
        MStringT<60> const text = parameter->GetParameterValueTextFrom01(v);
        double const back = parameter->ParseParameterValueText(text);
        bool const same = steps > 0 ? std::lround(back * steps) == k : std::fabs(back - v) <= 0.01;
        if (!same)
          Fail(g.c_str(), "parameter " + std::to_string(p) + ": " + std::to_string(v) + " -> text -> " +
                              std::to_string(back));
      }
    }
  }

  void CheckState(std::string const& name, Module& module, std::mt19937& random)
  {
    std::string const g = "module " + name + " state";
    MAudioPlugin& plugin = module.Plugin();
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int const count = std::min(plugin.GetHostParameterCount(), plugin.GetAutomationCount());
    for (int p = 0; p < count; ++p)
      plugin.ProcessHostAutomationRequest(0, p, unit(random));
    module.Process(64);
    std::vector<double> values;
    for (int p = 0; p < count; ++p)
      values.push_back(plugin.GetAutomationParameter(p)->GetParameterEdited());
    std::vector<std::uint8_t> const saved = Save(module);
    if (saved.empty())
      return Fail(g.c_str(), "save");
    for (int p = 0; p < count; ++p)
      plugin.ProcessHostAutomationRequest(0, p, unit(random));
    module.Process(64);
    if (!Load(module, saved))
      return Fail(g.c_str(), "restore");
    // The stored format leaves out undefined multi-parameters (no name, target or dependant), so a load cannot
    // bring their values back: only the others must come back.
    std::vector<MParameter const*> undefined;
    for (int m = 0; m < plugin.MultiParameters.GetCount(); ++m)
      if (!plugin.MultiParameters.GetItem(m).IsDefined())
        undefined.push_back(&plugin.MultiParameters.GetItem(m).Value);
    // A multiband module stores the layout and the band plug-ins of its active bands only: the gains, panoramas,
    // mutes and bypasses of the bands beyond, the limits past the last active one and the parameters of inactive
    // band plug-ins (those it reports unused) do not come back either.
    if (auto* multiband = dynamic_cast<MAudioPluginMB*>(&plugin))
    {
      int const bands = multiband->BandCount;
      for (int i = bands; i < multiband->BandGains.GetCount(); ++i)
        undefined.push_back(&multiband->BandGains.GetItem(i));
      for (int i = bands; i < multiband->BandPanoramas.GetCount(); ++i)
        undefined.push_back(&multiband->BandPanoramas.GetItem(i));
      for (int i = bands; i < multiband->BandMutes.GetCount(); ++i)
        undefined.push_back(&multiband->BandMutes.GetItem(i));
      for (int i = bands; i < multiband->BandBypasses.GetCount(); ++i)
        undefined.push_back(&multiband->BandBypasses.GetItem(i));
      for (int j = std::max(bands - 1, 0); j < multiband->BandLimits.GetCount(); ++j)
        undefined.push_back(&multiband->BandLimits.GetItem(j));
      for (int p = 0; p < count; ++p)
        if (!multiband->IsParameterUsed(p))
          undefined.push_back(plugin.GetAutomationParameter(p));
    }
    for (int p = 0; p < count; ++p)
    {
      MParameter const* parameter = plugin.GetAutomationParameter(p);
      if (std::find(undefined.begin(), undefined.end(), parameter) != undefined.end())
        continue;
      if (std::fabs(parameter->GetParameterEdited() - values[std::size_t(p)]) >= 0.1)
        Fail(g.c_str(), "parameter " + std::to_string(p) + " (" + MStringDetail::EncodeUtf8(plugin.GetParameterID(p)) +
                            ") not restored: " +
                            std::to_string(parameter->GetParameterEdited()) + " for " +
                            std::to_string(values[std::size_t(p)]));
    }
    if (Save(module) != saved)
      Fail(g.c_str(), "re-saved state differs");
    // Damaged chunks are refused and change nothing.
    std::vector<std::uint8_t> damaged(saved.begin(), saved.begin() + std::ptrdiff_t(saved.size() / 2));
    Load(module, damaged);
    if (Save(module) != saved)
      Fail(g.c_str(), "a damaged chunk changed the state");
  }

  void CheckProcessing(std::string const& name, Module& module, std::mt19937& random)
  {
    std::string const g = "module " + name + " processing";
    std::normal_distribution<float> noise(0.0f, 0.3f);
    std::vector<double> rates = {44100, 96000, 192000};
    if (Conformance::Strictness >= 8)
      rates = {44100, 48000, 88200, 96000, 176400, 192000};
    for (double rate : rates)
    {
      module.Setup(rate);
      for (int n : {1, 2, 17, 64, 333, 512, 1024, 4096})
      {
        for (int signal = 0; signal < 4; ++signal) // noise, subnormals, an impulse, silence
        {
          for (int c = 0; c < InputChannels; ++c)
            for (int i = 0; i < n; ++i)
              module.In.Channel(c)[i] = signal == 0   ? noise(random)
                                        : signal == 1 ? (i % 2 ? 1.0f : -1.0f) * 1e-39f
                                        : signal == 2 ? (i == 0 ? 1.0f : 0.0f)
                                                      : 0.0f;
          std::vector<float> copy(module.In.Channel(0), module.In.Channel(0) + n);
          module.Process(n);
          std::string why;
          if (!module.Sound(n, why))
            Fail(g.c_str(), why + " at " + std::to_string(rate) + " Hz, block " + std::to_string(n));
          if (!std::equal(copy.begin(), copy.end(), module.In.Channel(0)))
            Fail(g.c_str(), "inputs changed");
        }
        // Silence past the tail (an endless one: two seconds, in 4096-sample blocks).
        for (int c = 0; c < InputChannels; ++c)
          std::fill(module.In.Channel(c), module.In.Channel(c) + Capacity, 0.0f);
        int const tail = module.Plugin().GetFull_TailSamples();
        std::int64_t const ring = tail < 0 ? std::int64_t(2 * rate) : std::int64_t(tail);
        int const ringBlock = tail < 0 ? Capacity : n;
        double lastEnergy = 0.0;
        std::int64_t lastSamples = 0;
        for (std::int64_t played = 0; played <= ring; played += ringBlock)
        {
          module.Process(ringBlock);
          if (played + std::int64_t(rate) > ring)
          {
            lastEnergy += module.Energy(ringBlock);
            lastSamples += ringBlock;
          }
        }
        float loudest = 0.0f;
        for (int last = 0; last < 2; ++last)
        {
          module.Process(n);
          loudest = std::max(loudest, module.Loudest(n));
        }
        if (tail < 0 && !(loudest < 1e-7f) && std::isfinite(loudest))
        {
          // An endless tail (a long smear, a frozen spectrum) may still sound after two seconds, but it must not
          // grow: over the next second its RMS level stays within that of the second before (with room for the
          // random draws of a frozen spectrum). A loop that feeds on itself, or bursts out of near silence, does not.
          // The level, not the loudest sample: random draws of bins and phases move single peaks of a decaying tail.
          // Growth counts from −80 dB full scale (70 dB under the test noise): below it a spectral feedback loop may
          // fill the bins under its decaying largest one, a swell nobody hears and no fault of a loop.
          double nextEnergy = 0.0;
          std::int64_t nextSamples = 0;
          for (std::int64_t played = 0; played < std::int64_t(rate); played += ringBlock)
          {
            module.Process(ringBlock);
            nextEnergy += module.Energy(ringBlock);
            nextSamples += ringBlock;
          }
          double const lastSecond = std::sqrt(lastEnergy / double(std::max<std::int64_t>(1, lastSamples)));
          double const nextSecond = std::sqrt(nextEnergy / double(std::max<std::int64_t>(1, nextSamples)));
          if (!(nextSecond <= 1.25 * lastSecond) && !(nextSecond < 1e-4))
          {
            char levels[64];
            std::snprintf(levels, sizeof levels, "%.3g to %.3g", lastSecond, nextSecond);
            Fail(g.c_str(), "an endless tail's level grows in silence from " + std::string(levels) + " (" +
                                std::to_string(rate) + " Hz, block " + std::to_string(n) + ")");
          }
        }
        else if (!(loudest < 1e-7f))
          Fail(g.c_str(), "silence rings at " + std::to_string(loudest) + " past the tail (" +
                              std::to_string(rate) + " Hz, block " + std::to_string(n) + ")");
      }
    }
  }
} // namespace

void Conformance::CheckModules(std::vector<std::string> const& only, std::mt19937& random)
{
  // The registry is the product's: its modular host lists every module kind it can place.
  Interface productHost;
  productHost.SetPlugin(MCreateHostProduct(MPluginCreateParams("Vornhelm", "")), "Conformance");
  auto* registry = dynamic_cast<MAudioPluginModularBase*>(productHost.GetPlugin());
  if (!registry)
    return Fail("modules", "the product has no module registry");
  if (registry->descriptors.GetCount() == 0)
    return Fail("modules", "the product's module registry is empty");
  for (std::string const& name : only)
    if (!registry->GetPluginDescriptorByID(MStringT<60>(name.c_str())))
      Fail("modules", "no module registered as \"" + name + "\"");
  for (int k = 0; k < registry->descriptors.GetCount(); ++k)
  {
    MPluginDescriptor const& kind = registry->descriptors.GetItem(k);
    std::string const name = Conformance::Utf8(kind.id);
    if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end())
      continue;
    std::printf("module %s\n", name.c_str());
    std::fflush(stdout);
    try
    {
      // Opening: made cold, set up at three set-ups, then the checks on one instance.
      Module module(kind, 48000.0);
      module.Setup(44100.0);
      module.Setup(96000.0);
      module.Setup(48000.0);
      CheckParameters(name, module, random);
      CheckState(name, module, random);
      CheckProcessing(name, module, random);
    }
    catch (MException const& e)
    {
      Fail(("module " + name).c_str(), "exception: " + Conformance::Utf8(e.GetMessage()));
    }
  }
}
