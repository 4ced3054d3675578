// Test host: runs the library the way a plug-in host would, on its embedded default, and reports what it saw.
#include "MHostProduct.h"
#include "MHostSoundFile.h"
#include "gui/MVector2D.h"
#include "kernel/system/MException.h"
#include "runtime/MGlobals.h"
#include "runtime/MModule.h"
#include "kernel/system/MPathFormat.h"
#include "kernel/strings/MString.h"
#include "kernel/text/MStringFormatter.h"
#include "kernel/strings/MStringUtf8.h"
#include "modular/MProductInfo.h"

#include "audio/buffers/MAudioBuffer.h"
#include "platform/vst3/MVst3Host.h"
#include "platform/vst3/MVst3Objects.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
  std::string Utf8(MString const& text)
  {
    return MStringDetail::EncodeUtf8(text);
  }

  // Writes 32-bit float WAV of the channels through the host's sound-file writer (libsndfile, safe save).
  bool WriteFloatWav(char const* path, std::vector<std::vector<float>> const& channels, double rate)
  {
    std::string error;
    if (MHostSoundFile::WriteFloatWav(path, channels, rate, error))
      return true;
    std::fprintf(stderr, "vornhelm-host: %s\n", error.c_str());
    return false;
  }

  bool SanitizerBuild()
  {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
  }

  // Renders a WAV file through a VST3 library as a host would: one instance, set up at the file's rate, parameter
  // values set in a call without samples, then blocks of `block` samples (main input: the file, mono doubled; side
  // chain silent). Writes the stereo output as 32-bit float WAV.
  int RenderThroughPlugin(int argc, char** argv)
  {
    std::string plugin = VH_DEFAULT_VST3_LIBRARY;
    char const* input = nullptr;
    char const* output = nullptr;
    int block = 512;
    std::vector<std::pair<MVst3::ParamID, double>> values;
    for (int i = 1; i < argc; ++i)
    {
      std::string arg = argv[i];
      if (arg == "--plugin")
      {
        if (i + 1 < argc && argv[i + 1][0] != '-')
          plugin = argv[++i];
      }
      else if (arg == "--input" && i + 1 < argc)
        input = argv[++i];
      else if (arg == "--output" && i + 1 < argc)
        output = argv[++i];
      else if (arg == "--block" && i + 1 < argc)
        block = std::max(1, std::min(8192, std::atoi(argv[++i])));
      else if (arg == "--set" && i + 1 < argc)
      {
        unsigned id = 0;
        double value = 0;
        if (std::sscanf(argv[++i], "%u=%lf", &id, &value) != 2)
        {
          std::fprintf(stderr, "vornhelm-host: --set wants ID=VALUE\n");
          return 2;
        }
        values.emplace_back(MVst3::ParamID(id), value);
      }
      else
      {
        std::fprintf(stderr, "usage: vornhelm-host --plugin [PATH] --input IN.wav --output OUT.wav [--block N] "
                             "[--set ID=VALUE]...\n");
        return 2;
      }
    }
    // A bundle folder names its library inside.
    if (plugin.size() > 5 && plugin.compare(plugin.size() - 5, 5, ".vst3") == 0)
      plugin += "/Contents/x86_64-linux/Vornhelm.so";
    MVst3::MLibrary library;
    if (!library.Load(plugin, !SanitizerBuild()))
    {
      std::fprintf(stderr, "vornhelm-host: %s: %s\n", plugin.c_str(), library.Error().c_str());
      return 1;
    }
    std::printf("Plug-in:       %s\n", plugin.c_str());
    if (!input || !output)
      return 0;
    MAudioBuffer take;
    try
    {
      take.Load(MStringDetail::DecodeUtf8Lenient(input, std::strlen(input)));
    }
    catch (MException const& e)
    {
      std::fprintf(stderr, "vornhelm-host: %s: %s\n", input, Utf8(e.GetMessage()).c_str());
      return 1;
    }
    MVst3::MInstance instance(library, "vornhelm-host");
    if (!instance.Start(take.sampleRate, block, MVst3::kOffline))
    {
      std::fprintf(stderr, "vornhelm-host: the plug-in refused to start\n");
      return 1;
    }
    MVst3::IAudioProcessor* processor = instance.Processor;
    MVst3::MParameterChanges changes;
    for (auto const& [id, value] : values)
      changes.Add(id, 0, value);
    MVst3::ProcessData data;
    std::memset(&data, 0, sizeof data);
    data.inputParameterChanges = &changes;
    processor->process(&data);

    int const frames = take.length;
    std::vector<std::vector<float>> result(2, std::vector<float>(std::size_t(frames)));
    MVst3::MStereoBusBlock buses(block);
    std::int64_t position = 0;
    for (int start = 0; start < frames; start += block)
    {
      int n = std::min(block, frames - start);
      for (int c = 0; c < 2; ++c)
      {
        float const* source = take.samples[std::min(c, take.channelCount - 1)];
        std::copy(source + start, source + start + n, buses.Main.Channel(c));
      }
      MVst3::ProcessContext context;
      std::memset(&context, 0, sizeof context);
      context.sampleRate = take.sampleRate;
      context.projectTimeSamples = position;
      data = buses.Data(n);
      data.processMode = MVst3::kOffline;
      data.processContext = &context;
      processor->process(&data);
      for (int c = 0; c < 2; ++c)
        std::copy(buses.Out.Channel(c), buses.Out.Channel(c) + n, result[std::size_t(c)].begin() + start);
      position += n;
    }
    std::printf("Latency:       %u samples\n", processor->getLatencySamples());
    instance.Stop();
    if (!WriteFloatWav(output, result, take.sampleRate))
    {
      std::fprintf(stderr, "vornhelm-host: cannot write %s\n", output);
      return 1;
    }
    std::printf("Rendered:      %d frames at %g Hz into %s\n", frames, take.sampleRate, output);
    return 0;
  }
} // namespace

int main(int argc, char** argv)
{
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--plugin") == 0)
      return RenderThroughPlugin(argc, argv);
  MHostProduct::RenderOptions options;
  std::string error;
  if (!MHostProduct::ParseOptions(argc, argv, options, error))
  {
    std::fprintf(stderr,
                 "vornhelm-host: %s\nusage: vornhelm-host [--in FILE] [--sidechain FILE] [--out FILE.wav] [--rate HZ] "
                 "[--block N] [--tempo BPM] [--mode NAME|NUMBER] [--set NAME=VALUE]...\n"
                 "       vornhelm-host --plugin [PATH] --input IN.wav --output OUT.wav [--block N] [--set ID=VALUE]...\n",
                 error.c_str());
    return 2;
  }

  std::printf("Plug-in:       %s %s\n", MProductInfo::Name, MProductInfo::Version);
  std::printf("Manufacturer:  %s\n", MProductInfo::ManufacturerCode);
  std::printf("Product:       %s\n", MProductInfo::ProductCode);
  std::printf("VST3 class ID: %s (%s)\n", MProductInfo::Vst3ClassId, MProductInfo::Vst3Category);

  // The kernel at work: a formatted message, number texts, a scan of a typed value and a path.
  MString detail =
      MString::Format("{0} slots on a grid of {1}, gain {2+.2} dB").arg(16).arg(MVector2DT<int>(6, 16)).arg(1.5);
  MString message =
      MString::Format("Could not create plugin {0}.\n\nError: {1}").arg(MString(MProductInfo::Name)).arg(detail);
  message.ReplaceAllT(MString("\n\n"), MString(" / "), 1);
  std::printf("Message:       %s\n", Utf8(message).c_str());
  std::printf("Numbers:       %s %s %s %s\n", Utf8(MString::InitializeInt(-5, 10, 3, MChar('0'))).c_str(),
              Utf8(MString::InitializeInt(255, 16, 0)).c_str(), Utf8(MString::InitializeFloat(2.5, 0)).c_str(),
              Utf8(MString::InitializeFloat(1e20, 10)).c_str());
  double frequency = 0;
  MStringScanner scan = MString::Scan("{0.2} Hz", "2.5 kHz");
  scan.arg(frequency);
  std::printf("Scanned:       \"2.5 kHz\" against \"{0.2} Hz\": %d placeholder, value %g\n",
              scan.GetPlaceholdersReached(), frequency);
  std::printf("Path:          %s\n", Utf8(MPathFormat<0>::AppendPath("/a/b", "../c")).c_str());
  try
  {
    MString::Format("{0");
  }
  catch (MException const& e)
  {
    std::printf("Exception:     %s (code %d)\n", Utf8(e.GetMessage()).c_str(), e.GetCode());
  }

  // The module's life as a host drives it: the creation entry, one plug-in instance's reference, its release.
  try
  {
    MDLLEXPORTENTER(MProductInfo::Name);
    MModule* module = MGetModuleByID(MProductInfo::Name);
    MModuleAddRef(*module);
    std::printf("Module:        %d registered, built-in resources hold %d item(s), \"mstyle\" %lld bytes\n",
                MGetModuleCount(), MGlobalsInstance.ResourceLibrary.GetItemCount(),
                MGlobalsInstance.ResourceLibrary.Get("mstyle").GetStoredSize());

    // The product in process: its parameters, its default graph, its state chunk and an offline render.
    int const code = MHostProduct::Run(options);
    MModuleDecRef(*module);
    std::printf("Released:      %d module(s) registered\n", MGetModuleCount());
    return code;
  }
  catch (MException const& e)
  {
    std::printf("Module error:  %s (code %d)\n", Utf8(e.GetMessage()).c_str(), e.GetCode());
    return 1;
  }
  return 0;
}
