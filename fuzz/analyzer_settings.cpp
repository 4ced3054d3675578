// Fuzz target: spectrum analyzer settings loaded from arbitrary bytes (any stored tree form, text XML or MBX), then
// Initialize and one block of audio. Stored values are kept as read; nothing crashes, hangs or leaks, and every
// result read afterwards is finite.
#include "MFuzzTree.h"
#include "audio/spectral/MSpectralAnalyzer.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/system/MException.h"

#include <cmath>
#include <cstdint>

using MFuzzSupport::Check;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  MXmlItem tree;
  if (!MFuzzSupport::LoadTree(data, size, tree))
    return 0;
  MSpectralAnalyzerAdvancedT<float, 1024> analyzer;
  // The first byte picks the owner's capabilities.
  analyzer.Features = static_cast<unsigned char>((size > 0 ? data[0] : 0) & 0x06);
  try
  {
    MXmlStore store(0, tree);
    analyzer.Store(store);
  }
  catch (MException const&)
  {
    return 0; // a value the variant cannot convert: reported, and the analyzer still usable below
  }
  analyzer.SetAttachedEditorCount(1);
  analyzer.Initialize(size > 1 && (data[1] & 1) ? 192000.0 : 48000.0, 1);
  static float left[4096], right[4096];
  for (int i = 0; i < 4096; ++i)
  {
    left[i] = std::sin(float(i) * 0.1f);
    right[i] = 0.5f * std::sin(float(i) * 0.37f);
  }
  float* channels[2] = {left, right};
  analyzer.Process(channels, channels, channels, 4096, 2);
  analyzer.ProcessSilence(1000);
  MSpectralAnalyzerT<float, 1024>::Result result;
  for (int state = 0; state < 2; ++state)
    for (int kind = 0; kind < 4; ++kind)
    {
      analyzer.GetResults(analyzer.States[state], result, MSpectralAnalyzerBlockProcessorType::Enum(kind),
                          analyzer.GetSanitized().Deharmonize);
      analyzer.PostProcessResults(result);
      analyzer.ProcessResultPre(result);
      analyzer.ProcessBeforePainting(result);
      for (float v : result.Values)
        Check(std::isfinite(v));
    }
  return 0;
}
