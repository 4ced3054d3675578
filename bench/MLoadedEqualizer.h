#pragma once

// The equalizer at its most sections, shared by the processing and the graph benches: 6 bands of 17 sections each
// (peaks and notches with linear harmonics) plus the global "HP 120" and "LP 120", 122 sections, one channel at 48 kHz.

#include "audio/equalizer/MEqualizerProcessor.h"
#include "kernel/threads/MLock.h"
#include "runtime/MModule.h"

#include <cmath>

namespace MBench
{
  struct LoadedEqualizer
  {
    MModule module;
    MEqualizerProcessor eq;
    MLock lock;
    double hp = std::log10(30.0), lp = std::log10(16000.0);
    int hpType = MHighPassType::HP120, lpType = MLowPassType::LP120;

    /// `guarded`: the graphs' form, with the equalizer's lock set and its update flag taken.
    explicit LoadedEqualizer(bool guarded = false)
    {
      eq.Create(module, 6, 0);
      eq.HighPassFrequency = &hp;
      eq.HighPassType = &hpType;
      eq.LowPassFrequency = &lp;
      eq.LowPassType = &lpType;
      for (int i = 0; i < eq.GetBandCount(); ++i)
      {
        MEqualizerBase::BandPoint& b = eq.GetBand(i);
        b.Enabled = true;
        b.Type = i % 2 ? MFilterType::Peak : MFilterType::Notch;
        b.Order = 16;
        b.Y = 2;
        b.HarmonicsDepth = 0.95;
        b.HarmonicsLinear = true;
        b.X = std::log10(25.0 + 3 * i);
      }
      eq.Setup(1, 48000);
      if (guarded)
        eq.Lock = &lock;
      eq.Initialize();
      if (guarded)
        eq.UpdateNeeded = false;
    }
  };
} // namespace MBench
