// Test host: runs the library the way a plug-in host would, on its embedded default, and reports what it saw.
#include "data/MMemoryStream.h"
#include "data/MXmlItem.h"
#include "data/MXmlStore.h"
#include "gui/MVector2D.h"
#include "kernel/MException.h"
#include "runtime/MGlobals.h"
#include "runtime/MModule.h"
#include "kernel/MPathFormat.h"
#include "kernel/MString.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MStringUtf8.h"
#include "modular/MProductInfo.h"

#include <cstdio>
#include <string>

namespace
{
  std::string Utf8(MString const& text)
  {
    return MStringDetail::EncodeUtf8(text);
  }

  // A few of the product's own state-chunk keys, stored the way every persistent class stores itself.
  struct ChunkSettings
  {
    int Bypass = 0;
    int Oversampling = 1;
    MString PresetNameA = "Default";

    void Store(MXmlStore& store)
    {
      store.Store("Bypass", Bypass, 0);
      store.Store("Oversampling", Oversampling, 1);
      store.Store("PresetNameA", PresetNameA, MString("Default"));
    }
  };
} // namespace

int main()
{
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

    // Settings round trip through zlib-compressed binary XML, as the host state chunk travels.
    ChunkSettings saved;
    saved.Bypass = 1;
    saved.Oversampling = 4;
    saved.PresetNameA = MString("Wide Echo");
    saved.PresetNameA.PrepareToModifyAndResize(saved.PresetNameA.GetLength());
    saved.PresetNameA.GetWritableBuffer()[5] = MChar(0x00C9); // "Wide \u00c9cho": text beyond ASCII travels too
    MXmlItem root("Vnhksettings");
    MXmlStore saving(MXmlStore::Saving, root);
    saved.Store(saving);
    MMemoryStream chunk;
    root.SaveMBX(chunk, 1);
    chunk.Seek(0, MStream::SeekOrigin(0));
    MXmlItem reread;
    reread.Load(chunk);
    ChunkSettings loaded;
    MXmlStore loading(0, reread);
    loaded.Store(loading);
    std::printf("State chunk:   %lld bytes; Bypass %d, Oversampling %d, PresetNameA \"%s\"\n", chunk.GetSize(),
                loaded.Bypass, loaded.Oversampling, Utf8(loaded.PresetNameA).c_str());

    MModuleDecRef(*module);
    std::printf("Released:      %d module(s) registered\n", MGetModuleCount());
  }
  catch (MException const& e)
  {
    std::printf("Module error:  %s (code %d)\n", Utf8(e.GetMessage()).c_str(), e.GetCode());
    return 1;
  }
  return 0;
}
