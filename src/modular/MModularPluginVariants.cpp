#include "modular/MModularPluginVariants.h"

#include "kernel/MException.h"

namespace
{
  [[noreturn]] void Unavailable(char const* kind)
  {
    throw MException(MStringT<60>(), MStringT<60>(kind) << MStringT<60>(" modules are not available in this build."),
                     0);
  }
}

MAudioPlugin& TessarinPluginBasicInterface(MPluginCreateParams&)
{
  Unavailable("Modular");
}

MAudioPlugin& TessarinZeroLatencyPluginWithSideChainBasicInterface(MPluginCreateParams&)
{
  Unavailable("Modular");
}

MAudioPlugin& Tessarin16PluginBasicInterface(MPluginCreateParams&)
{
  Unavailable("Modular16");
}

MAudioPlugin& Tessarin16ZeroLatencyPluginBasicInterface(MPluginCreateParams&)
{
  Unavailable("Modular16");
}

MAudioPlugin& Tessarin32PluginBasicInterface(MPluginCreateParams&)
{
  Unavailable("Modular32");
}

MAudioPlugin& Tessarin32ZeroLatencyPluginBasicInterface(MPluginCreateParams&)
{
  Unavailable("Modular32");
}

MAudioPlugin& TessarinPluginInterface(MPluginCreateParams&)
{
  Unavailable("ModularEx");
}
