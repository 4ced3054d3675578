#pragma once

// The entry functions of the AAX core: the plug-in information query, instance and editor creation, and the
// native process procedure. They would be exported by an AAX library; here tests call them.

#include "hosts/aax/MAAXDescription.h"

#include <cstdint>

class MAudioPluginAAXAdapter;

/// Creates a temporary plug-in of that name, initialises it, copies its information and frees it. Success, or
/// Failure after any exception (nothing is left behind). [main thread]
std::int32_t MAAXDispatchGetPluginInformationImplementation(char const* pluginName, char const* moduleName,
                                                            MAAXPluginInformation& info);
/// A new adapter bound to a new plug-in of that name; null when anything throws, with nothing left behind.
MAudioPluginAAXAdapter* MAAXDispatchCreateImplementation(char const* pluginName, char const* moduleName);
/// The creation procedures a description registers: the product's adapter, and the editor object, which the
/// editors bring (null until then).
void* MAAXCreateInstance();
void* MAAXCreateGUI();

extern "C"
{
  std::int32_t MAAXDispatchGetPluginInformation(char const* pluginName, char const* moduleName,
                                                MAAXPluginInformation& info);
  MAudioPluginAAXAdapter* MAAXDispatchCreateInstance(char const* pluginName, char const* moduleName);
  void* MAAXDispatchCreateGUI(char const* pluginName);
  /// Runs one block for each context from `first` up to `last`; a null context, a private-data block without an
  /// adapter, or a null range skips. [audio thread; no allocation]
  void MAAXProcessCallback(MAAXContext* const* first, MAAXContext* const* last);
}
