#pragma once

// The look-up of a target's parameter, inline for the audio thread's per-target loops. It needs the plug-in's
// class complete, which MParameterAccess.h (included by the plug-in's own header) cannot have.

#include "plugin/MAudioPlugin.h"
#include "plugin/control/MParameterAccess.h"

namespace MParameterAccessTarget
{
  /// `target`'s resolved parameter, or null (no plug-in, or an index outside the host list): what
  /// MPluginParameterAccess::GetTargetParameter returns. [any thread once the registry is built]
  inline MParameter* Resolve(MPluginParameterAccess const& target) noexcept
  {
    // The host list is the base's own (nothing overrides it), so it is read without the virtual calls.
    MAudioPluginBase const* const plugin = target.Plugin;
    int const index = target.TargetIndex;
    // One unsigned compare tells both a negative index and one past the end (the count is never negative).
    if (!plugin || unsigned(index) >= unsigned(plugin->MAudioPluginBase::GetAutomationCount()))
      return nullptr;
    return plugin->MAudioPluginBase::GetAutomationParameter(index);
  }
}
