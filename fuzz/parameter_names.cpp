// Fuzz target: a parameter name read from a stored state, resolved by the registry with the translation of names
// older versions saved (brackets moved, prefixes renamed, numbers read, substrings, common words). Resolving never
// crashes or reads outside the name, and the result is an entry or -1.
#include "MFuzzSupport.h"
#include "parameters/MParameter.h"
#include "platform/windowsystem/MPlatformAlert.h"
#include "plugin/MAudioPluginBase.h"

#include <cstdint>
#include <memory>
#include <vector>

using MFuzzSupport::Check;

namespace
{
  struct Registry : MAudioPluginBase
  {
    std::vector<std::unique_ptr<MParameterWithGUI>> parameters;
    Registry() : MAudioPluginBase(MPluginCreateParams("FuzzModule", ""))
    {
      char const* names[] = {"Band 1 - Gain", "Band 2 - Gain", "Output Left Gain", "Modulators - Mod 3 - Parameter 1 Value",
                             "MIDI controllers - 5 - Value", "MultiParameters - Param 2 Value", "Legato - Start"};
      for (char const* name : names)
      {
        parameters.push_back(std::make_unique<MParameterWithGUI>());
        parameters.back()->Initialize(this, MStringT<4>(name), MStringT<4>("~"), MStringT<60>());
      }
      InitializeParameters(0);
      MPlatform::SetAlertHandler([](std::string_view) {});
    }
  };
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size)
{
  static Registry registry;
  // The first byte chooses 8-bit (even) or UTF-16 text (odd); the rest is the name.
  bool wide = size > 0 && (data[0] & 1);
  MString name = size > 0 ? MFuzzSupport::Text(data + 1, size - 1, wide) : MString();
  MStringT<60> resolved;
  int index = registry.GetParameterByID(MStringT<60>(name), &resolved);
  Check(index >= -1 && index < registry.GetAutomationCount());
  registry.GetRootRecord().ParameterReplacementLog = MStringT<60>();
  return 0;
}
