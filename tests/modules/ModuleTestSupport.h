#pragma once

// What the module tests share: the texts of names and ids, and a module made by its creator and initialised on buses
// of two channels.

#include "kernel/strings/MStringUtf8.h"
#include "plugin/MAudioPlugin.h"

#include <memory>
#include <string>

namespace ModuleTest
{
  inline std::string Text(MStringT<60> const& s)
  {
    return MStringDetail::EncodeUtf8(s);
  }
  inline std::string Text(MStringT<4> const& s)
  {
    return MStringDetail::EncodeUtf8(MStringT<60>(s));
  }

  /// A module of type Module made by Creator and initialised, `channels` of its two channels per bus processed.
  template<class Module, MAudioPlugin& (*Creator)(MPluginCreateParams&)>
  struct Fixture
  {
    MPluginCreateParams params{"ModularTest", ""};
    std::unique_ptr<MAudioPlugin> owned{&Creator(params)};
    Module& plugin = static_cast<Module&>(*owned);
    explicit Fixture(int channels = 2)
    {
      plugin.InitializePlugin();
      plugin.ChannelsPerBus = 2;
      plugin.BaseChannelCount = channels;
    }
    /// Held values: no ramp in the next block.
    template<class P>
    static void Hold(P& p, double value)
    {
      p.SetEditedAndProcessing(value);
      p.SetPreviousValue(value);
    }
  };
} // namespace ModuleTest
