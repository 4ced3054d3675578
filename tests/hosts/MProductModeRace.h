#pragma once

// The product's multi-parameters write the multi-parameters of the modes inside its "Wet A/B" grid, on the audio
// thread under the product's locks. The adapters' race tests automate them there while the main thread's timer
// reports that grid's latency, whose compile sets up a mode enabled since the last set-up and so writes them too.

#include "hosts/product/MHostGuard.h"
#include "kernel/threads/MSynchronizer.h"
#include "modular/MAudioPluginModular.h"
#include "plugin/MAudioPluginInterface.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace ProductModeRace
{
  struct Mode
  {
    MAudioPluginModular* wet = nullptr;
    MAudioPluginModular::MModularSubPlugin* slot = nullptr;
    /// The host indices of the product's multi-parameters that have a target among the mode's multi-parameters.
    std::vector<int> automated;
  };

  /// The pitch mode's slot, switched on under the product's locks as the mode selector would switch it, and set
  /// up by the compile its switch defers to the main thread. Empty `automated` when the product has no such mode.
  inline Mode SwitchOnMode(MAudioPlugin& product, int hostParameters)
  {
    Mode mode;
    auto* grid = dynamic_cast<MAudioPluginModular*>(&product);
    auto* cell = grid ? grid->GetCell(1, 9) : nullptr;
    mode.wet = cell ? dynamic_cast<MAudioPluginModular*>(cell->plugin) : nullptr;
    mode.slot = mode.wet ? mode.wet->GetCell(0, 13) : nullptr;
    MAudioPlugin* modeGrid = mode.slot ? mode.slot->plugin : nullptr;
    if (!modeGrid || !product.HostInterface)
      return mode;
    for (int p = 0; p < hostParameters && p < product.GetAutomationCount(); ++p)
      for (int m = 0; m < product.MultiParameters.GetCount(); ++m)
      {
        MMultiParameter& multi = product.MultiParameters.GetItem(m);
        if (product.GetAutomationParameter(p) != &multi.Value)
          continue;
        for (int t = 0; t < multi.GetTargetCount(); ++t)
          for (int k = 0; k < modeGrid->MultiParameters.GetCount(); ++k)
            if (multi.GetTarget(t).GetTargetParameter() == &modeGrid->MultiParameters.GetItem(k).Value &&
                std::find(mode.automated.begin(), mode.automated.end(), p) == mode.automated.end())
              mode.automated.push_back(p);
      }
    {
      MLockerT<1> busy(product.GetBusyLock());
      MLockerT<1> processing(product.GetProcessingLock());
      mode.slot->enabled.SetParameterEdited(1.0);
    }
    MHostMainThreadCall();
    return mode;
  }

  /// The mode left pending, as a set-up with it off and its switch on again leave it; then the grid's latency report
  /// on the host interface's timer, which waits for a moment between blocks and asks again until one comes. Whether
  /// the report set the mode up. [main thread, while blocks run]
  inline bool SetUpByLatencyReport(MAudioPlugin& product, Mode const& mode)
  {
    {
      MLockerT<1> busy(product.GetBusyLock());
      MLockerT<1> processing(product.GetProcessingLock());
      mode.slot->setupPending = 1;
    }
    mode.wet->RequestDeferredLatencyReport();
    for (int tick = 0; tick < 200 && mode.wet->IsDeferredLatencyReportRequested(); ++tick)
    {
      product.HostInterface->OnTimer();
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return mode.slot->setupPending == 0;
  }
} // namespace ProductModeRace
