#pragma once

// MPolyTunerView: the tuner view a custom plug-in's editor places in an analyzer slot. The oscillator editors and
// tuners build its drawing and its tuners; so far it answers set-up's calls and does nothing with them.

#include "plugin/MTunerViewLink.h"

class MPolyTunerView : public MPolyTunerViewWithProcessors
{
public:
  void UpdateFrequencies() override {}
  void InitializeTuners(double sampleRate) override { (void)sampleRate; }
};
