/*
 * Creates a product instance in process, sets it up from command-line options, prints it, checks
 * its state chunk and renders it offline to a file. Run drives the steps in a fixed order:
 * settings file, mode, single values, printout, round trip, render, so each step works on what the
 * earlier ones left in the one Host. Option texts are checked twice: ParseOptions checks form and
 * numeric ranges without a product, and ApplyValues later checks names and value texts against the
 * live parameters. Helpers report expected failures through a bool and an error string, while an
 * MException that reaches Run becomes exit code 1.
 */
#include "MHostProduct.h"

#include "MHostProgress.h"
#include "MHostSoundFile.h"
#include "audio/buffers/MAudioBuffer.h"
#include "data/buffers/MBuffer.h"
#include "data/streams/MMemoryStream.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "modular/MCustomPlugin.h"
#include "modular/MProductInfo.h"
#include "parameters/MParameter.h"
#include "data/xml/MXmlStore.h"
#include "kernel/threads/MLock.h"
#include "plugin/MAudioPluginAvoidInitializeParameters.h"
#include "plugin/MAudioPluginInterface.h"
#include "plugin/MCustomPluginData.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>

namespace
{
  std::string Utf8(MStringT<60> const& text)
  {
    return MStringDetail::EncodeUtf8(text);
  }

  // Lenient decoding means that a malformed command-line text still becomes a string, which then
  // simply matches no name.
  MStringT<60> Text(std::string const& text)
  {
    return MStringDetail::DecodeUtf8Lenient(text.data(), text.size());
  }

  /// The host side of one product instance: no automation goes back anywhere, no MIDI leaves.
  struct Host : MAudioPluginNullInterface
  {
    // The unchecked cast relies on CreateProduct, which attaches a plugin only after a
    // dynamic_cast has shown it to be an MCustomPlugin.
    MCustomPlugin& Product() const { return *static_cast<MCustomPlugin*>(GetPlugin()); }
  };

  // Throws MException instead of returning null, so callers use the result without a check.
  std::unique_ptr<Host> CreateProduct()
  {
    auto host = std::make_unique<Host>();
    MPluginCreateParams params(MProductInfo::Name, "");
    MAudioPlugin* plugin = MAudioPlugin::CreatePlugin(params);
    // A null plugin fails this cast too, and deleting null does nothing. A plugin of another type
    // is not yet attached to a host, so it has to be deleted here.
    if (!dynamic_cast<MCustomPlugin*>(plugin))
    {
      delete plugin;
      throw MException(MStringT<60>(), MStringT<60>("The library's factory made no product."), 0);
    }
    host->SetPlugin(*plugin, MStringT<60>("Offline"));
    return host;
  }

  /// The blend modes, in the slots of the "Wet A/B" module.
  std::vector<std::string> ModeNames(MCustomPlugin& product)
  {
    // Empty slots are skipped, so a mode's number is its place among the occupied slots and not
    // its slot: with slots 0, 1 and 3 filled, the mode in slot 3 has number 2. The list stays
    // empty when the cell is missing or holds no modular plugin.
    std::vector<std::string> names;
    auto* cell = product.GetCell(1, 9);
    auto* wet = cell ? dynamic_cast<MAudioPluginModular*>(cell->plugin) : nullptr;
    if (wet)
      for (int slot = 0; slot < 16; ++slot)
        if (auto* mode = wet->GetCell(0, slot))
          names.push_back(Utf8(mode->fullName));
    return names;
  }

  /// The host parameter whose multi-parameter name or full host name is `name` (letter case ignored), or -1.
  int HostParameter(MCustomPlugin& product, std::string const& name)
  {
    MStringT<60> const wanted = Text(name);
    // The lowest matching index wins, whichever of the two names matched.
    for (int i = 0; i < product.GetHostParameterCount(); ++i)
    {
      if (product.GetParameterIDForHost(i, 1).Compare(wanted) == 0)
        return i;
      // The bound is needed because the host parameter count is not tied to the number of
      // multi-parameters.
      if (i < product.MultiParameters.GetCount() && product.MultiParameters.GetItem(i).Name.Compare(wanted) == 0)
        return i;
    }
    return -1;
  }

  // Strips spaces and tabs only. For "  5 dB " the first kept character is at 2 and the last at 5,
  // which gives the four characters "5 dB".
  std::string Trimmed(std::string const& text)
  {
    std::size_t const first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
      return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
  }

  /// The decimal number `text` starts with (no exponent, no NaN or infinity): its value, where it ends and its
  /// number of decimals. False when it starts with none.
  bool LeadingNumber(std::string const& text, double& value, std::size_t& end, int& decimals)
  {
    // Traced on "-.5 dB": the sign moves i to 1, no digit precedes the point, one follows it, so
    // the value is -0.5, end is 3 and decimals is 1. "5." is accepted as well, with no decimals.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
      ++i;
    int digits = 0;
    decimals = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
      ++i, ++digits;
    if (i < text.size() && text[i] == '.')
      for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));)
        ++i, ++digits, ++decimals;
    // A lone sign or point has no digits and is no number.
    if (digits == 0)
      return false;
    // strtod gets only the scanned part. Given the whole text it would also read an exponent, so
    // "1e3" would become 1000 instead of 1 followed by the unit "e3".
    value = std::strtod(text.substr(0, i).c_str(), nullptr);
    end = i;
    return true;
  }

  /// `text` read as the parameter's own text form, strictly: the parameter's parse must give a ratio from 0 to 1
  /// whose display is the text itself (letter case ignored), or the same number to the display's precision with the
  /// display's unit or none. The parse alone reads any text as some value ("abc" as 0), so it cannot refuse.
  bool ParseValueText(MParameter const& parameter, std::string const& text, double& ratio)
  {
    std::string const wanted = Trimmed(text);
    if (wanted.empty())
      return false;
    // The ratio is written even when the function later returns false, so callers may use it only
    // after true.
    ratio = parameter.ParseParameterValueText(Text(wanted));
    // The finite test comes first because a NaN would pass both range comparisons.
    if (!std::isfinite(ratio) || ratio < 0.0 || ratio > 1.0)
      return false;
    // The ratio is turned back into text to see what the parameter really understood. A text read
    // as some unrelated value shows up here as a different display.
    std::string const shown = Trimmed(Utf8(parameter.GetParameterValueTextFrom01(ratio)));
    if (Text(shown).Compare(Text(wanted)) == 0)
      return true;
    double a = 0.0, b = 0.0;
    std::size_t endA = 0, endB = 0;
    int decimalsA = 0, decimalsB = 0;
    if (!LeadingNumber(wanted, a, endA, decimalsA) || !LeadingNumber(shown, b, endB, decimalsB))
      return false;
    // A typed unit has to match whatever follows the number in the display. Leaving it out is
    // allowed, so "50" can stand for "50 %", but "50 Hz" cannot.
    std::string const unit = Trimmed(wanted.substr(endA));
    if (!unit.empty() && Text(unit).Compare(Text(Trimmed(shown.substr(endB)))) != 0)
      return false;
    // Half a unit of the display's last decimal is allowed. With "33.3 %" shown, the limit is
    // 0.05, so a typed "33.33" passes and "33.4" does not. The small relative term absorbs
    // floating-point error right at the limit.
    return std::fabs(a - b) <= 0.5 * std::pow(10.0, -decimalsB) + 1e-9 * std::fabs(b);
  }

  // The mode goes first and the values follow in command-line order, so a later setting of the
  // same parameter wins. On failure the values already applied stay in the product, and Run then
  // stops without rendering.
  bool ApplyValues(MCustomPlugin& product, MHostProduct::RenderOptions const& options, std::string& error)
  {
    if (!options.mode.empty())
    {
      std::vector<std::string> const names = ModeNames(product);
      int index = -1;
      // The loop runs to the end, so of several modes with the same name the last one is taken.
      for (std::size_t k = 0; k < names.size(); ++k)
        if (Text(names[k]).Compare(Text(options.mode)) == 0)
          index = int(k);
      char* end = nullptr;
      long const number = std::strtol(options.mode.c_str(), &end, 10);
      // A number counts only if no name matched and the whole text was read, so "3x" is refused.
      // The upper bound is the number of modes found.
      if (index < 0 && end && *end == 0 && number >= 0 && number < long(names.size()))
        index = int(number);
      int const parameter = HostParameter(product, "Mode");
      // At least two modes are required because the ratio below divides by the count minus one.
      if (index < 0 || parameter < 0 || names.size() < 2)
      {
        error = "unknown mode \"" + options.mode + "\" (a name or a number from 0 to 15)";
        return false;
      }
      // The modes are spread evenly over 0 to 1: with 16 modes, number 5 is sent as 5 / 15, about
      // 0.333.
      product.ProcessHostAutomationRequest(0, parameter, double(index) / double(names.size() - 1));
    }
    for (auto const& [name, value] : options.values)
    {
      int const index = HostParameter(product, name);
      if (index < 0)
      {
        error = "no parameter \"" + name + "\"";
        return false;
      }
      MParameter const& parameter = *product.GetAutomationParameter(index);
      double ratio = 0.0;
      if (!ParseValueText(parameter, value, ratio))
      {
        // The ends of the range come from the parameter's own display at ratios 0 and 1, so the
        // message shows texts in the form the user has to type.
        error = (Trimmed(value).empty() ? "\"" + name + "\" wants a value"
                                        : "\"" + value + "\" is no value of \"" + name + "\"") +
                ": it takes a value from " + Utf8(parameter.GetParameterValueTextFrom01(0.0)) + " to " +
                Utf8(parameter.GetParameterValueTextFrom01(1.0)) + ", as its display shows it";
        return false;
      }
      product.ProcessHostAutomationRequest(0, index, ratio);
    }
    return true;
  }

  // Called after ApplyValues, so the texts show the product as it will be rendered.
  void PrintProduct(MCustomPlugin& product)
  {
    std::printf("Parameters:    %d for the host\n", product.GetHostParameterCount());
    for (int i = 0; i < product.GetHostParameterCount(); ++i)
      std::printf("  %-22s %s\n", Utf8(product.GetParameterIDForHost(i, 1)).c_str(),
                  Utf8(product.GetAutomationParameter(i)->GetParameterValueText()).c_str());
    // What the public multi-parameters have set: each one's first target with the text it shows.
    std::printf("First targets:\n");
    for (int i = 0; i < product.GetHostParameterCount() && i < product.MultiParameters.GetCount(); ++i)
    {
      MMultiParameter& multi = product.MultiParameters.GetItem(i);
      // A multi-parameter without targets, or whose first target leads to no parameter, is left
      // out of the list.
      MParameter* target = multi.GetTargetCount() > 0 ? multi.GetTarget(0).GetTargetParameter() : nullptr;
      if (target)
        std::printf("  %-22s %s: %s\n", Utf8(multi.Name).c_str(), Utf8(multi.GetTarget(0).ParameterName).c_str(),
                    Utf8(target->GetParameterValueText()).c_str());
    }
    std::printf("Default graph: %d lines of 16 slots\n", product.GetGridLineCount());
    for (int line = 0; line < product.GetGridLineCount(); ++line)
      for (int slot = 0; slot < 16; ++slot)
        if (auto* cell = product.GetCell(line, slot))
        {
          std::printf("  (%d,%2d) %s", line, slot, Utf8(cell->fullName).c_str());
          if (auto* nested = dynamic_cast<MAudioPluginModular*>(cell->plugin))
          {
            std::string modes;
            for (int s = 0; s < 16; ++s)
              if (auto* mode = nested->GetCell(0, s))
                modes += (modes.empty() ? "" : ", ") + Utf8(mode->fullName);
            std::printf(": %s", modes.c_str());
          }
          std::printf("\n");
        }
    // The "Mode" multi-parameter's banks enable one blend mode: the slots that run.
    std::string running;
    // The same cell that ModeNames reads. Here only slots whose enabled state is not 0 are listed.
    auto* cell = product.GetCell(1, 9);
    if (auto* wet = cell ? dynamic_cast<MAudioPluginModular*>(cell->plugin) : nullptr)
      for (int slot = 0; slot < 16; ++slot)
        if (auto* mode = wet->GetCell(0, slot); mode && mode->enabled.GetState() != 0)
          running += (running.empty() ? "" : ", ") + Utf8(mode->fullName);
    std::printf("Modes running: %s\n", running.empty() ? "none" : running.c_str());
  }

  /// The state chunk saved by one instance and loaded by a second one.
  bool RoundTripState(Host& host, std::string& error)
  {
    MMemoryStream chunk;
    if (!host.SaveSettings(chunk))
    {
      error = "the state could not be saved";
      return false;
    }
    // A fresh instance starts from its own defaults, so values changed in the first one can match
    // only if the chunk carried them over.
    std::unique_ptr<Host> other = CreateProduct();
    MBuffer buffer;
    buffer.Allocate(chunk.GetSize());
    std::memcpy(buffer.GetData(), chunk.GetData(), std::size_t(chunk.GetSize()));
    if (!other->LoadSettings(buffer))
    {
      error = "the state could not be loaded";
      return false;
    }
    MAudioPlugin::MCustomPluginData const& a = *host.Product().CustomData;
    MAudioPlugin::MCustomPluginData const& b = *other->Product().CustomData;
    // The comparison covers the active side, the oversampling, the stored values of both sides and
    // finally each host parameter's displayed text.
    bool same = a.ABIndex == b.ABIndex && a.OversamplingValue.GetValue() == b.OversamplingValue.GetValue();
    for (int side = 0; side < 2; ++side)
    {
      same = same && a.ABValues[side].GetCount() == b.ABValues[side].GetCount();
      // The counts are compared before the items, and a mismatch clears `same`, so the loop never
      // reads past the shorter list.
      for (int i = 0; same && i < a.ABValues[side].GetCount(); ++i)
        same = a.ABValues[side][i] == b.ABValues[side][i];
    }
    for (int i = 0; same && i < host.Product().GetHostParameterCount(); ++i)
      same = host.Product().GetAutomationParameter(i)->GetParameterValueText() ==
             other->Product().GetAutomationParameter(i)->GetParameterValueText();
    // The line is printed for a mismatch too, so the loaded state can be seen before the failure
    // is reported. The oversampling value is an exponent: 2 prints as 4x.
    std::printf("State chunk:   %lld bytes; side %s, oversampling %dx, preset \"%s\"; a second instance loads it %s\n",
                chunk.GetSize(), b.ABIndex == 1 ? "B" : "A", 1 << b.OversamplingValue.GetValue(),
                Utf8(b.PresetNames[b.ABIndex == 1 ? 1 : 0].GetItem(0)).c_str(),
                same ? "to the same values" : "DIFFERENTLY");
    if (!same)
      error = "the state did not round-trip";
    return same;
  }

  /// Two channels of `frames` samples.
  using Channels = std::vector<std::vector<float>>;

  /// Four seconds of stereo chords (one a second) with hits on the off-beats.
  Channels BuiltInMain(double rate, double tempo, int frames)
  {
    Channels out(2, std::vector<float>(std::size_t(frames)));
    double const chords[4][3] = {{261.63, 329.63, 392.00}, {220.00, 261.63, 329.63},
                                 {174.61, 220.00, 261.63}, {196.00, 246.94, 293.66}};
    double const beat = 60.0 / tempo;
    // The fixed seed makes the noise, and so the built-in input, the same on every run.
    unsigned noise = 12345u;
    for (int i = 0; i < frames; ++i)
    {
      double const t = i / rate;
      // The cap holds the last chord if more than four seconds are asked for, and keeps the index
      // inside the table.
      int const chord = std::min(3, int(t));
      double const inChord = t - std::floor(t);
      // Each chord rises linearly over 20 ms, which avoids a click at its start, and decays to
      // about 0.22 by the end of its second.
      double const envelope = std::min(1.0, inChord * 50.0) * std::exp(-1.5 * inChord);
      double left = 0.0, right = 0.0;
      for (int k = 0; k < 3; ++k)
      {
        double const f = chords[chord][k];
        left += std::sin(2.0 * std::numbers::pi * f * t) + 0.3 * std::sin(4.0 * std::numbers::pi * f * t);
        // The right fundamentals are 0.3 % higher, so 261.63 Hz becomes about 262.41 Hz. The
        // channels drift apart slowly and the signal is truly stereo.
        right += std::sin(2.0 * std::numbers::pi * f * 1.003 * t) + 0.3 * std::sin(4.0 * std::numbers::pi * f * t);
      }
      // The hits: noise bursts on every second beat, starting half a beat in.
      double const sinceHit = std::fmod(t + 0.5 * beat, 2.0 * beat);
      noise = noise * 1664525u + 1013904223u;
      // The top 24 bits of the generator map to -1 up to just below 1. At 120 BPM sinceHit returns
      // to 0 at 0.75, 1.75, 2.75 and 3.75 s, and each burst falls to about 37 % within 25 ms.
      double const hit = (double(noise >> 8) / double(1u << 24) * 2.0 - 1.0) * std::exp(-sinceHit * 40.0);
      // The three notes sum to at most 3.9, so a sample stays within 0.12 * 3.9 + 0.3 = 0.768,
      // below full scale.
      out[0][std::size_t(i)] = float(0.12 * envelope * left + 0.3 * hit);
      out[1][std::size_t(i)] = float(0.12 * envelope * right + 0.3 * hit);
    }
    return out;
  }

  /// A side-chain pulse on every beat: a falling low thump.
  Channels BuiltInPulse(double rate, double tempo, int frames)
  {
    Channels out(2, std::vector<float>(std::size_t(frames)));
    double const beat = 60.0 / tempo;
    for (int i = 0; i < frames; ++i)
    {
      double const since = std::fmod(i / rate, beat);
      // The phase is the integral of a frequency of 50 + 40 * exp(-30 * since) Hz, so the pitch
      // slides from 90 Hz towards 50 Hz without jumps. It is 0 at each beat, so every thump starts
      // from silence.
      double const phase = 2.0 * std::numbers::pi * (50.0 * since + 40.0 * (1.0 - std::exp(-since * 30.0)) / 30.0);
      float const v = float(0.6 * std::sin(phase) * std::exp(-since * 12.0));
      out[0][std::size_t(i)] = out[1][std::size_t(i)] = v;
    }
    return out;
  }

  /// A file's two channels at `rate` (mono doubled, extra channels dropped).
  bool ReadInput(std::string const& path, double& rate, Channels& channels, std::string& error)
  {
    MAudioBuffer take;
    if (!MHostSoundFile::ReadTake(path, take, error))
      return false;
    try
    {
      // The rate is both input and output: 0 or less adopts the file's own rate and hands it back,
      // while a positive rate makes the file be resampled to it.
      if (rate <= 0.0)
        rate = take.sampleRate;
      if (std::fabs(take.sampleRate - rate) > 1e-9)
        take.Resample(rate, 1, 0);
    }
    catch (MException const& e)
    {
      error = path + ": " + Utf8(e.GetMessage());
      return false;
    }
    // Sized only now, because resampling can change the length.
    channels.assign(2, std::vector<float>(std::size_t(take.length)));
    for (int c = 0; c < 2; ++c)
      std::copy(take.samples[std::min(c, take.channelCount - 1)],
                take.samples[std::min(c, take.channelCount - 1)] + take.length, channels[std::size_t(c)].begin());
    return true;
  }

  /// Loads a settings file of the embedded default's form (text XML or MBX, any of the stored forms the item reader
  /// takes) into the product under its busy and processing locks, as its creation loads the embedded one; the
  /// parameter list is rebuilt once afterwards. False with the reason when the file does not load.
  bool LoadSettingsFile(MCustomPlugin& product, std::string const& path, std::string& error)
  {
    MXmlItem settings;
    try
    {
      // Reading the file is kept apart from applying it: a file that cannot be read leaves the
      // product untouched.
      settings.Load(Text(path));
    }
    catch (MException const& e)
    {
      error = "the settings " + path + " do not load: " + Utf8(e.GetMessage());
      return false;
    }
    try
    {
      // The order of these three matters. Destructors run in reverse, so both locks are released
      // before `hold` ends.
      MAudioPluginAvoidInitializeParameters hold(product);
      MLockerT<1> busy(&product.GetBusyLock(), true, 1);
      MLockerT<1> processing(&product.GetProcessingLock(), true, 1);
      MXmlStore store(0, settings);
      product.StoreCustomPluginBaseSettings(store);
    }
    catch (MException const& e)
    {
      error = "the settings " + path + " do not load: " + Utf8(e.GetMessage());
      return false;
    }
    return true;
  }

  // Returns 0, or 1 when an input cannot be read, the file cannot be written or the output holds a
  // non-finite sample.
  int Render(Host& host, MHostProduct::RenderOptions const& options)
  {
    std::string error;
    double rate = options.rate;
    Channels main, side;
    if (!options.in.empty())
    {
      if (!ReadInput(options.in, rate, main, error))
      {
        std::fprintf(stderr, "vornhelm-host: %s\n", error.c_str());
        return 1;
      }
    }
    // Reached with no rate only when there is no main file, since ReadInput fills it in from the
    // file.
    if (rate <= 0.0)
      rate = 48000.0;
    if (options.in.empty())
      main = BuiltInMain(rate, options.tempo, int(4.0 * rate));
    // The main input alone sets the length of the render.
    int const frames = int(main[0].size());
    if (!options.sidechain.empty())
    {
      // The side chain is given the main input's rate, so it is resampled where needed and one
      // frame index serves both signals.
      double sideRate = rate;
      if (!ReadInput(options.sidechain, sideRate, side, error))
      {
        std::fprintf(stderr, "vornhelm-host: %s\n", error.c_str());
        return 1;
      }
    }
    else if (options.in.empty())
      side = BuiltInPulse(rate, options.tempo, frames);
    else
      side.assign(2, std::vector<float>());
    // A shorter side chain is padded with silence and a longer one is cut. This also turns the two
    // empty channels above into full silence, so the block loop can index both sources alike.
    for (auto& channel : side)
      channel.resize(std::size_t(frames), 0.0f);

    MCustomPlugin& product = host.Product();
    // Rate, channels and largest block are set before Setup, and the latency is read after it, so
    // that it belongs to this configuration. The block loop never passes more samples than
    // HostMaxBlockSize.
    host.SetOffline(1);
    host.SetSampleRate(rate);
    host.SetChannels(2, 2);
    product.HostMaxBlockSize = options.block;
    host.Setup(false);
    int const latency = std::max(0, product.GetFull_Latency());

    int const slots = std::max(1, product.Layout.Slots.load());
    int const inputBuses = std::max(0, product.Layout.InputBuses.load());
    int const outputBuses = std::max(1, product.Layout.OutputBuses.load());
    // Buffers lie bus after bus: with 2 slots, channel 0 of bus 1 is at index 2. One bus is
    // allocated even for a product without inputs, so the pointer array is never empty.
    std::vector<std::vector<float>> inputs(std::size_t(slots * std::max(inputBuses, 1)),
                                           std::vector<float>(std::size_t(options.block)));
    std::vector<std::vector<float>> outputs(std::size_t(slots * outputBuses), std::vector<float>(std::size_t(options.block)));
    // These point into the vectors above, which must not be resized while the render runs.
    std::vector<float*> in(inputs.size()), out(outputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i)
      in[i] = inputs[i].data();
    for (std::size_t i = 0; i < outputs.size(); ++i)
      out[i] = outputs[i].data();

    Channels result(2, std::vector<float>(std::size_t(frames)));
    // The run goes on for the latency after the input ends, to push out the delayed tail. With
    // 192000 frames and a latency of 100, 192100 samples are processed, and in blocks of 512 the
    // last one holds 100.
    int const total = frames + latency;
    MHostProgress progress(total / rate);
    auto const started = std::chrono::steady_clock::now();
    MMIDIState& transport = host.Transport;
    transport.tempo = options.tempo;
    transport.timeSignatureNumerator = 4;
    transport.timeSignatureDenominator = 4;
    for (int start = 0; start < total; start += options.block)
    {
      int const n = std::min(options.block, total - start);
      for (int bus = 0; bus < inputBuses; ++bus)
        for (int c = 0; c < slots; ++c)
        {
          Channels const& source = bus == 0 ? main : side;
          float* target = inputs[std::size_t(bus * slots + c)].data();
          for (int i = 0; i < n; ++i)
          {
            int const frame = start + i;
            // Bus 0 carries the main input and bus 1 the side chain. Further buses, channels
            // beyond the second and frames after the end get zeros; these must be written, as the
            // buffers still hold the previous block.
            target[i] = bus < 2 && c < 2 && frame < frames ? source[std::size_t(c)][std::size_t(frame)] : 0.0f;
          }
        }
      transport.samplePosition = start;
      // The position counts beats: at 48000 Hz and 120 BPM, sample 48000 is beat 2. The bar start
      // rounds down to a multiple of 4, so beat 5.5 lies in the bar from beat 4.
      transport.position = start / rate * options.tempo / 60.0;
      transport.barStart = std::floor(transport.position / 4.0) * 4.0;
      // Sets the lowest bit and clears the next two, leaving the other flags as they are.
      transport.flags = static_cast<unsigned char>((transport.flags | 1) & ~6);
      host.ProcessAudio(in.data(), out.data(), n);
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
        {
          // Shifts the output back by the latency: with a latency of 100, processed sample 100
          // becomes frame 0, and the samples before it are dropped.
          int const frame = start + i - latency;
          // Only the first output bus is kept. With a single slot, both result channels take that
          // one.
          if (frame >= 0 && frame < frames)
            result[std::size_t(c)][std::size_t(frame)] = outputs[std::size_t(std::min(c, slots - 1))][std::size_t(i)];
        }
      progress.Update(double(start + n) / total);
    }
    double const elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    double peak = 0.0, sum = 0.0;
    bool finite = true;
    for (auto const& channel : result)
      for (float v : channel)
      {
        // Tracked separately because the peak cannot show a NaN: std::max keeps the old peak when
        // compared with one.
        finite = finite && std::isfinite(v);
        peak = std::max(peak, double(std::fabs(v)));
        sum += double(v) * double(v);
      }
    if (!MHostSoundFile::WriteFloatWav(options.out, result, rate, error))
    {
      std::fprintf(stderr, "vornhelm-host: cannot write %s: %s\n", options.out.c_str(), error.c_str());
      return 1;
    }
    // The mean runs over both channels. The lower bound of 1 avoids dividing by zero for an empty
    // input.
    double const rms = std::sqrt(sum / std::max(1.0, 2.0 * frames));
    std::printf("Rendered:      %d frames (%.2f s) at %g Hz in blocks of %d, %d samples of latency trimmed\n", frames,
                frames / rate, rate, options.block, latency);
    // The floor of 1e-12 makes digital silence print as -240 dBFS instead of the logarithm of
    // zero. The speed is audio time over processing time: 4 s rendered in 0.5 s is 8x.
    std::printf("Output:        peak %.1f dBFS, RMS %.1f dBFS, %s; %.1fx real time\n",
                20.0 * std::log10(std::max(peak, 1e-12)), 20.0 * std::log10(std::max(rms, 1e-12)),
                finite ? "finite" : "NOT FINITE", elapsed > 0.0 ? frames / rate / elapsed : 0.0);
    std::printf("Written:       %s (32-bit float WAV)\n", options.out.c_str());
    // Non-finite output is still written, so it can be examined, but the run counts as failed.
    return finite ? 0 : 1;
  }
} // namespace

// Fills `options` as it goes, so after false it may be partly changed. A repeated option replaces
// its earlier value, except --set, which adds to the list.
bool MHostProduct::ParseOptions(int argc, char** argv, RenderOptions& options, std::string& error)
{
  // The whole text must be one finite number within the limits. Empty text, trailing characters,
  // "nan" and "inf" are refused, while "1e3" is read as 1000.
  auto number = [&](char const* text, double low, double high, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end && end != text && *end == 0 && std::isfinite(value) && value >= low && value <= high;
  };
  for (int i = 1; i < argc; ++i)
  {
    std::string const arg = argv[i];
    bool const hasValue = i + 1 < argc;
    std::string const value = hasValue ? argv[i + 1] : std::string();
    double x = 0.0;
    // Each option takes exactly one value, so a last argument standing alone is refused before its
    // name is looked at.
    if (!hasValue)
    {
      error = "option " + arg + " is unknown or wants a value";
      return false;
    }
    // Steps over the value, which is taken as it is even if it begins with dashes.
    ++i;
    if (arg == "--in")
      options.in = value;
    else if (arg == "--sidechain")
      options.sidechain = value;
    else if (arg == "--out")
      options.out = value;
    else if (arg == "--mode")
      options.mode = value;
    else if (arg == "--settings")
    {
      if (value.empty())
      {
        error = "--settings wants a file";
        return false;
      }
      options.settings = value;
    }
    else if (arg == "--block" || arg == "--tempo" || arg == "--rate")
    {
      bool const block = arg == "--block", tempo = arg == "--tempo";
      double const low = block ? 1 : tempo ? 20 : 8000, high = block ? 8192 : tempo ? 999 : 384000;
      // The floor test applies to the block size only: "512.5" is refused there, while a tempo of
      // 97.5 is fine.
      if (!number(value.c_str(), low, high, x) || (block && x != std::floor(x)))
      {
        error = arg +
                (block   ? " takes a whole number of samples from 1 to 8192"
                 : tempo ? " takes beats per minute from 20 to 999"
                         : " takes a sample rate in Hz from 8000 to 384000") +
                ", not \"" + value + "\"";
        return false;
      }
      if (block)
        options.block = int(x);
      else if (tempo)
        options.tempo = x;
      else
        options.rate = x;
    }
    else if (arg == "--set")
    {
      // Splits at the first equals sign, so the text may contain more of them. An empty name is
      // refused here, but an empty text passes and is refused later by ApplyValues.
      std::size_t const equals = value.find('=');
      if (equals == std::string::npos || equals == 0)
      {
        error = "--set takes NAME=TEXT, a host parameter's name and a text its display shows, not \"" + value + "\"";
        return false;
      }
      options.values.emplace_back(value.substr(0, equals), value.substr(equals + 1));
    }
    else
    {
      error = "unknown option " + arg;
      return false;
    }
  }
  // The default is a file name, so this catches an --out given with an empty value.
  if (options.out.empty())
  {
    error = "--out wants a path";
    return false;
  }
  return true;
}

std::vector<std::string> MHostProduct::ModeNames()
{
  // The leading :: is needed to reach the helper above, as the plain name would find this
  // function. The temporary instance lives until the list is built, and the names are strings of
  // their own, so they outlast it.
  return ::ModeNames(CreateProduct()->Product());
}

int MHostProduct::Run(RenderOptions const& options)
{
  std::string error;
  std::unique_ptr<Host> host;
  try
  {
    host = CreateProduct();
    // Settings go in before the mode and the values, so that single options override the file and
    // not the other way round.
    if (!options.settings.empty() && !LoadSettingsFile(host->Product(), options.settings, error))
    {
      std::fprintf(stderr, "vornhelm-host: %s\n", error.c_str());
      return 1;
    }
    if (!ApplyValues(host->Product(), options, error))
    {
      std::fprintf(stderr, "vornhelm-host: %s\n", error.c_str());
      return 2;
    }
    PrintProduct(host->Product());
    // Done after the values are applied, so the chunk is tested with the state the user asked for,
    // and a failure here prevents the render.
    if (!RoundTripState(*host, error))
    {
      std::fprintf(stderr, "vornhelm-host: %s\n", error.c_str());
      return 1;
    }
    return Render(*host, options);
  }
  catch (MException const& e)
  {
    std::fprintf(stderr, "vornhelm-host: %s\n", Utf8(e.GetMessage()).c_str());
    return 1;
  }
}
