#pragma once

// The product as a host creates it and sets it up at 48 kHz, two channels in and out: the product tests that need no
// other set-up share it.

#include "modular/MCustomPlugin.h"
#include "plugin/MAudioPluginInterface.h"

namespace ProductTesting
{
  struct SetUpProduct
  {
    SetUpProduct()
    {
      MPluginCreateParams params("Vornhelm", "");
      plugin = dynamic_cast<MCustomPlugin*>(MAudioPlugin::CreatePlugin(params));
      if (!plugin)
        return;
      host.SetPlugin(*plugin, "VST");
      host.SetSampleRate(48000.0);
      host.SetChannels(2, 2);
      host.Setup(false);
    }

    MAudioPluginNullInterface host;
    /// Null when the creation failed; the host owns it.
    MCustomPlugin* plugin = nullptr;
  };
} // namespace ProductTesting
