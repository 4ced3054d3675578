#pragma once

// MAudioPluginHostSync: the host tempo synchronisation of a modulator. So far the part the phase of a synchronised
// cycle needs: the option bits and the Phase setting, whose value offsets the cycle; the Synchronization panel, the
// rate from note length and type, the per-block conversion of the host transport and the stored form come with the
// modulators' tempo sync.

#include "kernel/events/MEvent.h"
#include "parameters/MParameterDouble.h"
#include "values/MValueUnits.h"

#include <cstdint>

/// The abstract base: what every tempo-synchronised process offers.
class MAudioPluginHostSyncBase : public MEventTarget
{
public:
  ~MAudioPluginHostSyncBase() override = default;
  /// Recomputes the sync rate from the settings.
  virtual void Update() = 0;
  /// The phase offset of the cycle, 0..1.
  virtual double GetPhase() const = 0;
};

class MAudioPluginHostSync : public MAudioPluginHostSyncBase
{
public:
  /// Bits of SyncOptions.
  static constexpr std::uint8_t WithPhase = 0x01;
  static constexpr std::uint8_t WithCount = 0x02;
  static constexpr std::uint8_t WithCountLate = 0x04;
  static constexpr std::uint8_t WithModify = 0x08;
  static constexpr std::uint8_t DoubleSpeedNames = 0x10;

  /// Options WithPhase and WithCountLate; Phase 0 within 0..1.
  MAudioPluginHostSync();
  ~MAudioPluginHostSync() override = default;

  void Update() override {}
  /// The Phase setting's processing value while the setting exists (WithPhase), else 0. [audio thread]
  double GetPhase() const override;

  /// Phase offset of the cycle (1 = one whole cycle, shown in degrees).
  MParameterDoubleT<MValueDegrees01, double> Phase;
  std::uint8_t SyncOptions = WithPhase | WithCountLate;
};
