#pragma once

// MModularPluginWithAllModulesT: the modular host with its full module registry. Its constructor fills the host's
// descriptor list (23 kinds, in a fixed order that stored graphs and the editor's menus follow) and its two alias
// maps; the registry is not changed afterwards.

#include "modular/MAudioPluginModular.h"

/// Fills `host`'s aliases, graph aliases and descriptors. The descriptors are the process's one set of kinds (made at
/// the first call, never freed), which every host lists without owning; with `zeroLatencyModules` it is the set whose
/// nested modular kinds are made by their zero-latency creators. An exception leaves what was added so far to the host's destructor.
/// [main thread; allocates]
void MFillModuleRegistry(MAudioPluginModularBase& host, bool zeroLatencyModules);

template<class Base>
class MModularPluginWithAllModulesT : public Base
{
public:
  /// The host, then its registry. `variantFlag` is handed down by the product classes; the registry does not read
  /// it. [main thread; allocates]
  MModularPluginWithAllModulesT(MPluginCreateParams& params, char variantFlag, char zeroLatencyModules) : Base(params)
  {
    (void)variantFlag;
    MFillModuleRegistry(*this, zeroLatencyModules != 0);
  }
  ~MModularPluginWithAllModulesT() override = default;
};

extern template class MModularPluginWithAllModulesT<MAudioPluginModular>;
