#pragma once

// A scope that holds off the rebuilding of a plug-in's parameter list while bulk changes run. Nested scopes leave it
// to the outermost, which rebuilds the list once when it ends, also when an exception passes.

#include "plugin/MAudioPlugin.h"

#include <exception>

class MAudioPluginAvoidInitializeParameters
{
public:
  explicit MAudioPluginAvoidInitializeParameters(MAudioPlugin& plugin)
    : m_plugin(plugin), m_held(plugin.HasBaseFlag(MAudioPluginBase::HoldReinitialisation))
  {
    m_plugin.SetBaseFlag(MAudioPluginBase::HoldReinitialisation, true);
  }
  /// Restores the hold as it was; the outermost scope rebuilds the list (InitializeParameters(1)). While another
  /// exception unwinds, a failure of the rebuild is dropped so that the first one passes.
  ~MAudioPluginAvoidInitializeParameters() noexcept(false)
  {
    m_plugin.SetBaseFlag(MAudioPluginBase::HoldReinitialisation, m_held);
    if (m_held)
      return;
    if (std::uncaught_exceptions() == m_unwinding)
    {
      m_plugin.InitializeParameters(1);
      return;
    }
    try
    {
      m_plugin.InitializeParameters(1);
    }
    catch (...)
    {
    }
  }
  MAudioPluginAvoidInitializeParameters(MAudioPluginAvoidInitializeParameters const&) = delete;
  MAudioPluginAvoidInitializeParameters& operator=(MAudioPluginAvoidInitializeParameters const&) = delete;

private:
  MAudioPlugin& m_plugin;
  bool m_held;
  int m_unwinding = std::uncaught_exceptions();
};
