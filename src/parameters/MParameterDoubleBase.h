#pragma once

// MParameterDoubleBase: the base of every continuous parameter. It carries what the plug-in core writes around a
// block (start and end processing values, whether modulation is active) and the owned modulation processor; the
// value object and both values live in MParameterDoubleT (MParameterDouble.h).

#include "parameters/MParameter.h"
#include "parameters/MParameterModulation.h"

#include <memory>

class MModulationManager;
class MParameterRegistry;

class MParameterDoubleBase : public MParameterWithGUI
{
public:
  MParameterDoubleBase() noexcept;
  ~MParameterDoubleBase() override;

  /// The owned modulation processor, or null. [any thread]
  MParameterModulation* GetModulationProcessor() override { return m_modulation.get(); }
  /// The owned modulation processor, or null, for the audio path's const readers. [audio thread]
  MParameterModulation const* GetModulation() const noexcept { return m_modulation.get(); }
  /// Visualised (1.7e308: nothing separate to show). [main thread]
  double GetValueVisualised() const override { return Visualised; }

  /// The gain ramp of one block of `count` samples: sample i is to be multiplied by start + i × step. The base has
  /// no gain: start and step 0, false. Gain and volume parameters return true when the ramp moves.
  /// [audio thread; no allocation]
  virtual bool ProcessGainParameter(int count, double& start, double& step, double scale);

  /// Attaches a modulation processor that the owner makes for this parameter (MParameterOwner::CreateModulation)
  /// and sets ModulationEnabled; later calls change nothing, and a parameter without an owner gets none (no
  /// plug-in, nothing to modulate it). [main thread; allocates]
  void EnableModulation(MModulationManager& manager);
  /// Lists this parameter on `plugin`'s host list under `section`, then the modulation processor's own
  /// parameters. [main thread; allocates]
  void AddParametersToPlugin(MParameterRegistry& plugin, MStringT<60> const& section);

  /// Modulated blocks ramp from the start to the end value (set) or hold the start value (clear).
  unsigned char InterpolateModulated = 0;
  /// Modulation is active for the current block.
  unsigned char Modulated = 0;
  /// The modulation cannot change within a block: per-voice processing takes one value per block.
  unsigned char ModulationBlockConstant = 0;
  /// Processing value at the start of the current block (written by the plug-in core).
  double BlockStart = 0.0;
  /// Processing value at the end of the current block.
  double BlockEnd = 0.0;
  /// Value to show instead of the edited value; 1.7e308 for none.
  double Visualised = 1.7e308;

private:
  std::unique_ptr<MParameterModulation> m_modulation;
};
