// Test host: runs the library the way a plug-in host would, on its embedded default, and reports what it saw.
#include "MHostProduct.h"
#include "MHostProgress.h"
#include "MHostSoundFile.h"
#include "audio/buffers/MAudioBuffer.h"
#include "kernel/strings/MString.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "modular/MProductInfo.h"
#include "platform/vst3/MVst3Host.h"
#include "platform/vst3/MVst3Objects.h"
#include "runtime/MModule.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
  // Main writes this with fputs, so the percent signs in the examples stand as they are. The
  // limits given here repeat checks made in code, such as 1 to 8192 for --block in
  // RenderThroughPlugin, so a changed limit has to change in both places.
  char const* const Usage =
      "usage: vornhelm-host [--in FILE] [--sidechain FILE] [--out FILE.wav] [--rate HZ] [--block N] [--tempo BPM]\n"
      "                     [--mode NAME|NUMBER] [--set NAME=TEXT]... [--settings FILE]\n"
      "       vornhelm-host --plugin [PATH] --input IN.wav --output OUT.wav [--sidechain FILE] [--block N]\n"
      "                     [--mode NAME|NUMBER] [--set ID=VALUE]...\n"
      "       vornhelm-host --help\n"
      "\n"
      "Bare, the product runs in process: its host parameters, default graph and state round trip are printed, and\n"
      "four seconds of built-in chords and hits (side chain: a pulse on every beat) render into vornhelm-out.wav.\n"
      "  --in FILE            the main input instead of the built-in signals\n"
      "  --sidechain FILE     the side-chain input (silence when only --in is given)\n"
      "  --out FILE.wav       the 32-bit float WAV written (vornhelm-out.wav)\n"
      "  --rate HZ            the render's sample rate, 8000 to 384000 (the input's own)\n"
      "  --block N            samples per process call, 1 to 8192 (512)\n"
      "  --tempo BPM          the transport's tempo, 20 to 999 (120)\n"
      "  --mode NAME|NUMBER   the blend mode, by its name or its number from 0\n"
      "  --set NAME=TEXT      a host parameter by its name, set to a text its display shows (\"Out Gain=+6 dB\",\n"
      "                       \"Mode=Pitch\", \"A/B=75% A, 25% B\")\n"
      "  --settings FILE      the product's settings (text XML or MBX, the form of its default settings) loaded in\n"
      "                       place of the embedded default; a file that does not load is refused, nothing rendered\n"
      "With --plugin the file renders through a VST3 library (PATH: a .vst3 bundle or the library in it; the build's\n"
      "own by default); --set then takes a parameter ID and a normalised value from 0 to 1.\n"
      "The output file is written whole or not at all; a symbolic link's target is written, and a FIFO, a device or\n"
      "a directory is refused. Exit codes: 0 done, 1 a failure, 2 a bad option.\n";

  std::string Utf8(MString const& text)
  {
    return MStringDetail::EncodeUtf8(text);
  }

  // The array parameter is really a pointer and carries no length. The loop therefore stops at the
  // first zero or after 128 units, which also covers a title that fills the array without a
  // terminator.
  std::string Utf8(MVst3::String128 const text)
  {
    std::string out; // the titles compared are ASCII
    for (int i = 0; i < 128 && text[i] != 0; ++i)
      out += text[i] < 128 ? char(text[i]) : '?';
    return out;
  }

  // True under GCC's address or thread sanitizer. RenderThroughPlugin passes the opposite as the
  // second argument of the library's Load.
  bool SanitizerBuild()
  {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
  }

  // Gives back the exit code for a bad option, so that a caller can report and leave in one return
  // statement.
  int BadOption(std::string const& message)
  {
    std::fprintf(stderr, "vornhelm-host: %s\n(vornhelm-host --help lists the options)\n", message.c_str());
    return 2;
  }

  /// `code`, or 1 when the report could not be written whole (standard output on a full disk or a closed pipe).
  int Reported(int code)
  {
    // Output is buffered, so a full disk may show only at the flush. The error flag also catches a
    // write that failed earlier, while the report was still being printed.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
      return code;
    std::fprintf(stderr, "vornhelm-host: the report could not be written to standard output\n");
    // An earlier failure keeps its own code: 0 becomes 1, but 2 stays 2.
    return code == 0 ? 1 : code;
  }

  /// A whole decimal integer from `low` to `high`.
  bool WholeNumber(char const* text, long low, long high, long& value)
  {
    char* end = nullptr;
    // strtol tells of an overflow only through errno and does not reset it on success, so a stale
    // value would refuse a good number.
    errno = 0;
    value = std::strtol(text, &end, 10);
    // An empty text needs its own test, because there strtol leaves `end` on the terminator just
    // as after a full match. "12x" fails since `end` stops at the x. `value` is written even when
    // the result is false, so callers use it only after true.
    return *text != 0 && end && *end == 0 && errno == 0 && value >= low && value <= high;
  }

  /// Runs `work` with the product's module entered and referenced, as a host's library load does.
  int WithProductModule(std::function<int()> const& work)
  {
    try
    {
      MDLLEXPORTENTER(MProductInfo::Name);
      MModule* module = MGetModuleByID(MProductInfo::Name);
      MModuleAddRef(*module);
      // The code is kept so that the reference is given back before the result is returned; the
      // work must be done with the module by then.
      int const code = work();
      MModuleDecRef(*module);
      return code;
    }
    catch (MException const& e)
    {
      // An MException from the work ends here as exit code 1, with its message already printed, so
      // callers just pass the code on.
      std::fprintf(stderr, "vornhelm-host: %s (code %d)\n", Utf8(e.GetMessage()).c_str(), e.GetCode());
      return 1;
    }
  }

  /// The stereo channels of a take from `frame` on, `n` of them into `target` (mono doubled; silence past its end).
  void CopyTake(MAudioBuffer const& take, int frame, int n, MVst3::MGuardedBuffers& target)
  {
    for (int c = 0; c < 2; ++c)
    {
      float* out = target.Channel(c);
      // For a mono take the index is 0 for both outputs; of a take with more than two channels the
      // first two are used. A take with no channels gives a null source, which the loop below
      // turns into silence.
      float const* source = take.channelCount > 0 ? take.samples[std::min(c, take.channelCount - 1)] : nullptr;
      for (int i = 0; i < n; ++i)
        out[i] = source && frame + i < take.length ? source[frame + i] : 0.0f;
    }
  }

  // Renders a WAV file through a VST3 library as a host would: one instance, set up at the file's rate, parameter
  // values set in a call without samples, then blocks of `block` samples (main input: the file, mono doubled; side
  // chain: its file at the same rate, or silence). Writes the stereo output as 32-bit float WAV.
  int RenderThroughPlugin(int argc, char** argv)
  {
    std::string plugin = VH_DEFAULT_VST3_LIBRARY;
    std::string input, output, sidechain, mode;
    long block = 512;
    // Kept in command-line order, repeats included, and checked against the plug-in's own IDs only
    // once the library is loaded.
    std::vector<std::pair<unsigned long, double>> values;
    for (int i = 1; i < argc; ++i)
    {
      std::string const arg = argv[i];
      if (arg == "--plugin")
      {
        // The path is optional: a next argument that starts with a dash is left for the loop, so
        // "--plugin --input a.wav" keeps the default library.
        if (i + 1 < argc && argv[i + 1][0] != '-')
          plugin = argv[++i];
        continue;
      }
      // Tested before a value is asked for, so an unknown option at the end of the line is
      // reported as unknown and not as lacking a value.
      if (arg != "--input" && arg != "--output" && arg != "--sidechain" && arg != "--block" && arg != "--mode" &&
          arg != "--set")
        return BadOption("unknown option " + arg + " with --plugin");
      if (i + 1 >= argc)
        return BadOption("option " + arg + " wants a value");
      char const* value = argv[++i];
      if (arg == "--input")
        input = value;
      else if (arg == "--output")
        output = value;
      else if (arg == "--sidechain")
        sidechain = value;
      else if (arg == "--mode")
        mode = value;
      else if (arg == "--block")
      {
        if (!WholeNumber(value, 1, 8192, block))
          return BadOption(std::string("--block takes a whole number of samples from 1 to 8192, not \"") + value +
                           "\"");
      }
      else
      {
        std::string const text = value;
        std::size_t const equals = text.find('=');
        long id = -1;
        char* end = nullptr;
        // Without an equals sign `end` stays null; the first test below then ends the condition
        // before `end` is read.
        double number = equals == std::string::npos ? NAN : std::strtod(text.c_str() + equals + 1, &end);
        // "7=0.5" gives ID 7 and value 0.5. "7=" is refused because strtod consumed nothing,
        // "7=0.5x" because text is left over, and "7=nan" because the value is not finite. The
        // upper limit of the ID is the largest 32-bit number.
        if (equals == std::string::npos || !WholeNumber(text.substr(0, equals).c_str(), 0, 0xFFFFFFFFL, id) ||
            end == text.c_str() + equals + 1 || *end != 0 || !std::isfinite(number) || number < 0.0 || number > 1.0)
          return BadOption("--set takes ID=VALUE, a parameter ID and a normalised value from 0 to 1, not \"" + text +
                           "\"");
        values.emplace_back((unsigned long)id, number);
      }
    }
    if (input.empty() || output.empty())
      return BadOption("--plugin wants --input IN.wav and --output OUT.wav");

    // A name of a blend mode is looked up in the product's own graph; the library's mode parameter takes its index.
    int modeIndex = -1, modeCount = 0;
    if (!mode.empty())
    {
      std::vector<std::string> names;
      int const code = WithProductModule(
          [&]
          {
            names = MHostProduct::ModeNames();
            return 0;
          });
      // The reason has been printed by WithProductModule.
      if (code != 0)
        return code;
      modeCount = int(names.size());
      // The loop runs to the end, so of two equal names the later index is taken.
      for (int k = 0; k < modeCount; ++k)
        if (MStringDetail::DecodeUtf8Lenient(names[std::size_t(k)].data(), names[std::size_t(k)].size())
                .Compare(MStringDetail::DecodeUtf8Lenient(mode.data(), mode.size())) == 0)
          modeIndex = k;
      long number = -1;
      // A number is tried only when no name matched, so a mode whose name is a number is found by
      // its name first. With an empty list the range is 0 to -1 and nothing passes.
      if (modeIndex < 0 && WholeNumber(mode.c_str(), 0, modeCount - 1, number))
        modeIndex = int(number);
      // At least two modes are needed, because the index is later divided by the count less one.
      if (modeIndex < 0 || modeCount < 2)
        return BadOption("unknown mode \"" + mode + "\" (a name or a number from 0 to " +
                         std::to_string(std::max(0, modeCount - 1)) + ")");
    }

    // A bundle folder names its library inside.
    if (plugin.size() > 5 && plugin.compare(plugin.size() - 5, 5, ".vst3") == 0)
      plugin += "/Contents/x86_64-linux/Vornhelm.so";
    std::string error;
    MAudioBuffer take, side;
    // `side` is loaded only when a side chain was named; CopyTake is called on it either way.
    if (!MHostSoundFile::ReadTake(input, take, error) ||
        (!sidechain.empty() && !MHostSoundFile::ReadTake(sidechain, side, error)))
    {
      std::fprintf(stderr, "vornhelm-host: %s\n", error.c_str());
      return 1;
    }
    // Both takes are read with the same frame index, so a side chain at another rate would drift
    // against the main input unless resampled first.
    if (!sidechain.empty() && std::fabs(side.sampleRate - take.sampleRate) > 1e-9)
    {
      try
      {
        side.Resample(take.sampleRate, 1, 0);
      }
      catch (MException const& e)
      {
        std::fprintf(stderr, "vornhelm-host: %s: %s\n", sidechain.c_str(), Utf8(e.GetMessage()).c_str());
        return 1;
      }
    }
    // Declared before the instance, so it is destroyed after it and the library outlives the
    // object made from it.
    MVst3::MLibrary library;
    if (!library.Load(plugin, !SanitizerBuild()))
    {
      std::fprintf(stderr, "vornhelm-host: %s: %s\n", plugin.c_str(), library.Error().c_str());
      return 1;
    }
    std::printf("Plug-in:       %s\n", plugin.c_str());
    MVst3::MInstance instance(library, "vornhelm-host");
    // Valid is tested first, since the component is called through a pointer of the instance.
    if (!instance.Valid() || instance.Component->initialize(&instance.Host) != MVst3::kResultOk)
    {
      std::fprintf(stderr, "vornhelm-host: the library made no plug-in instance\n");
      return 1;
    }

    // Parameter IDs and the mode parameter, from the controller's list.
    std::vector<MVst3::ParamID> ids;
    std::string listed; // the first few, for a refusal
    MVst3::ParamID modeId = 0;
    bool modeFound = false;
    for (MVst3::int32 k = 0; k < instance.Controller->getParameterCount(); ++k)
    {
      MVst3::ParameterInfo info{};
      // A parameter that gives no information is left out of the list, so --set refuses its ID.
      if (instance.Controller->getParameterInfo(k, &info) != MVst3::kResultOk)
        continue;
      std::string const title = Utf8(info.title);
      ids.push_back(info.id);
      if (ids.size() <= 8)
        listed += (ids.size() > 1 ? ", " : "") + std::to_string(info.id) + " " + title;
      // Searching backwards from position 0 tests the prefix alone, so "Mode (" must open the
      // title and "Model" does not match. The first match wins.
      if (!modeFound && (title == "Mode" || title.rfind("Mode (", 0) == 0))
        modeFound = true, modeId = info.id;
    }
    // This check has to wait for the controller's list, yet still counts as a bad option with exit
    // code 2. With ten parameters the message lists eight and ends in "and 2 more".
    for (auto const& [id, value] : values)
      if (std::find(ids.begin(), ids.end(), MVst3::ParamID(id)) == ids.end())
        return BadOption("--set: the plug-in has no parameter " + std::to_string(id) + "; it has " +
                         std::to_string(ids.size()) + (ids.empty() ? "" : ": " + listed) +
                         (ids.size() > 8 ? " and " + std::to_string(ids.size() - 8) + " more" : ""));
    if (modeIndex >= 0 && !modeFound)
    {
      std::fprintf(stderr, "vornhelm-host: the plug-in has no mode parameter\n");
      return 1;
    }

    // The order is VST3's: buses and processing setup come while the component is inactive, then
    // activation, then processing. The chain stops at the first refusal. The side-chain bus, audio
    // input 1, is switched on only when a file feeds it.
    bool const started = (sidechain.empty() ||
                          instance.Component->activateBus(MVst3::kAudio, MVst3::kInput, 1, 1) == MVst3::kResultOk) &&
                         instance.Setup(take.sampleRate, int(block), MVst3::kOffline) &&
                         instance.Component->setActive(1) == MVst3::kResultOk &&
                         instance.Processor->setProcessing(1) == MVst3::kResultOk;
    if (!started)
    {
      std::fprintf(stderr, "vornhelm-host: the plug-in refused to start\n");
      return 1;
    }
    MVst3::IAudioProcessor* processor = instance.Processor;
    MVst3::MParameterChanges changes;
    // The index is spread evenly over 0 to 1: with five modes, index 2 becomes 0.5 and index 4
    // becomes 1.
    if (modeIndex >= 0)
      changes.Add(modeId, 0, double(modeIndex) / double(modeCount - 1));
    for (auto const& [id, value] : values)
      changes.Add(MVst3::ParamID(id), 0, value);
    MVst3::ProcessData data;
    // Zeroed, the call has no samples and no buses, which VST3 allows for passing parameter
    // changes alone. `changes` must stay alive until process returns, as only its address is
    // handed over.
    std::memset(&data, 0, sizeof data);
    data.inputParameterChanges = &changes;
    processor->process(&data);
    // A host's main loop calls into the plug-in between its calls of process: what the changes deferred to the
    // main thread (a blend mode switched on) runs there, before the first block.
    (void)instance.Controller->getParamNormalized(0);

    int const frames = take.length;
    // Sized in full beforehand, because each block is copied to its own place in it.
    std::vector<std::vector<float>> result(2, std::vector<float>(std::size_t(frames)));
    MVst3::MStereoBusBlock buses{int(block)};
    // ReadTake has made sure of a positive, finite rate and at least one frame, so neither this
    // division nor the one by `frames` in the loop meets a zero.
    MHostProgress progress(frames / take.sampleRate);
    std::int64_t position = 0;
    for (int start = 0; start < frames; start += int(block))
    {
      // The last block may be shorter: 1000 frames in blocks of 512 give 512 and then 488.
      int n = std::min(int(block), frames - start);
      CopyTake(take, start, n, buses.Main);
      CopyTake(side, start, n, buses.Side);
      MVst3::ProcessContext context;
      // With its state flags at zero the context claims no tempo or playing transport; just the
      // rate and the position are filled in.
      std::memset(&context, 0, sizeof context);
      context.sampleRate = take.sampleRate;
      context.projectTimeSamples = position;
      // This replaces the whole structure, so the mode and the context have to be set again after
      // it for each block.
      data = buses.Data(n);
      data.processMode = MVst3::kOffline;
      data.processContext = &context;
      processor->process(&data);
      // The buses are used again for the next block, so the output is taken out now.
      for (int c = 0; c < 2; ++c)
        std::copy(buses.Out.Channel(c), buses.Out.Channel(c) + n, result[std::size_t(c)].begin() + start);
      position += n;
      // The last block gives exactly 1, which makes the progress bar write its closing line.
      progress.Update(double(start + n) / frames);
    }
    // The latency is reported only. Output samples stay at the position of the input block they
    // came from, and the file is as long as the input.
    std::printf("Latency:       %u samples\n", processor->getLatencySamples());
    instance.Stop();
    if (!MHostSoundFile::WriteFloatWav(output, result, take.sampleRate, error))
    {
      std::fprintf(stderr, "vornhelm-host: cannot write %s: %s\n", output.c_str(), error.c_str());
      return 1;
    }
    std::printf("Rendered:      %d frames at %g Hz into %s\n", frames, take.sampleRate, output.c_str());
    return 0;
  }
} // namespace

int main(int argc, char** argv)
{
  // Help is looked for before any option is checked, so it is printed even beside options that
  // would be refused.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
    {
      std::fputs(Usage, stdout);
      return 0;
    }
  // The switch may stand anywhere on the line; RenderThroughPlugin then reads all the arguments
  // again from the first, by its own set of options.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--plugin") == 0)
      return Reported(RenderThroughPlugin(argc, argv));
  MHostProduct::RenderOptions options;
  std::string error;
  // Refused before the first line of the report, so a bad option leaves standard output empty.
  if (!MHostProduct::ParseOptions(argc, argv, options, error))
    return BadOption(error);

  std::printf("Plug-in:       %s %s\n", MProductInfo::Name, MProductInfo::Version);
  std::printf("Manufacturer:  %s\n", MProductInfo::ManufacturerCode);
  std::printf("Product:       %s\n", MProductInfo::ProductCode);
  std::printf("VST3 class ID: %s (%s)\n", MProductInfo::Vst3ClassId, MProductInfo::Vst3Category);
  // The product in process, in its module as a host's library load holds it: its parameters, its default graph,
  // its state chunk and an offline render.
  return Reported(WithProductModule([&] { return MHostProduct::Run(options); }));
}
