#pragma once

// MParameterModulation: the modulation of one continuous parameter as the parameter sees it. The parameter owns it
// (MParameterDoubleBase::EnableModulation asks its owner to make it), stores its settings in a "MOD" sub-item and
// asks it for each block's modulation; the plug-in core's MModulationProcessor implements it.

#include "kernel/MString.h"

class MParameterRegistry;
class MXmlStore;

/// The voice a block of per-sample values is asked for (polyphonic modulators keep one state per voice).
struct MVoiceInfo
{
  int Voice = 0;
};

class MParameterModulation
{
public:
  MParameterModulation() = default;
  virtual ~MParameterModulation() = default;
  MParameterModulation(MParameterModulation const&) = delete;
  MParameterModulation& operator=(MParameterModulation const&) = delete;

  /// Adds the modulation's own parameters (its depth) to the plug-in's host list under `section`, after the
  /// parameter it modulates. [main thread; allocates]
  virtual void AddParametersToPlugin(MParameterRegistry& plugin, MStringT<60> const& section) = 0;

  /// Adds the parameter's modulation for `voice` to `count` ratios in place. [audio thread; no allocation, no lock]
  virtual void GenerateModulation(MVoiceInfo const& voice, float* ratios, int count) const noexcept = 0;

  /// Saves or loads the modulation's settings as attributes of the store's item (the parameter's "MOD" sub-item).
  /// [main thread, under the plug-in's locks; allocates]
  virtual void Store(MXmlStore& store) = 0;

  /// Modulation is switched on (the default).
  bool Enabled = true;
  /// Circular modulation: values that leave 0..1 wrap around instead of stopping at the ends.
  bool Circular = false;
  /// Number of modulation sources.
  int SourceCount = 0;
};
