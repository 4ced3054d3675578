// Fuzz target: the equalizer loaded from arbitrary bytes (any stored tree form, text XML or MBX), with or without
// global filters, then designed and run over a block on both channels. Loading never fails on content; nothing
// crashes, reads out of bounds or leaks; every band and area lands in its range and every output sample is finite.

#include "MFuzzTree.h"
#include "audio/equalizer/MEqualizerProcessor.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "runtime/MModule.h"

#include <cmath>
#include <cstdlib>
#include <cstdint>

using MFuzzSupport::Check;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  MXmlItem tree;
  if (!MFuzzSupport::LoadTree(data, size, tree))
    return 0;
  // The sum of the bytes chooses whether the owner supplies the global filters (bit 0) and whether a band is
  // listened to (bit 1, the band from the high bits): a trailing blank in a seed flips the choice.
  unsigned char mode = 0;
  for (size_t i = 0; i < size; ++i)
    mode = static_cast<unsigned char>(mode + data[i]);
  static MModule module;
  MEqualizerProcessor eq;
  double hp = MEqualizerBase::MINEQFREQUENCYLOG, lp = MEqualizerBase::MAXEQFREQUENCYLOG;
  int hpType = 2, lpType = 2;
  if (mode & 1)
  {
    eq.HighPassFrequency = &hp;
    eq.HighPassType = &hpType;
    eq.LowPassFrequency = &lp;
    eq.LowPassType = &lpType;
  }
  eq.Create(module, 6, 0);
  MXmlStore store(0, tree);
  eq.Store(store);
  for (int i = 0; i < eq.GetBandCount(); ++i)
  {
    MEqualizerBase::BandPoint const& b = eq.GetBand(i);
    Check(b.X >= MEqualizerBase::MINEQFREQUENCYLOG && b.X <= MEqualizerBase::MAXEQFREQUENCYLOG);
    Check(b.Y >= -24 && b.Y <= 24);
    Check(b.QRatio >= 0 && b.QRatio <= 1);
  }
  // The areas: alphas fractions, rows and heights bounded, both ends within the frequency range.
  Check(eq.Areas.Alpha >= 0 && eq.Areas.Alpha <= 1 && eq.Areas.BorderAlpha >= 0 && eq.Areas.BorderAlpha <= 1);
  Check(std::abs(eq.Areas.RowHeight) <= MFrequencyAreas::Area::RowLimit);
  for (int i = 0; i < eq.Areas.GetCount(); ++i)
  {
    MFrequencyAreas::Area const& a = eq.Areas.GetItem(i);
    Check(std::abs(a.Row) <= MFrequencyAreas::Area::RowLimit && std::abs(a.Height) <= MFrequencyAreas::Area::RowLimit);
    for (double v : {a.Minimum.GetValue(), a.Maximum.GetValue()})
      Check(v >= MEqualizerBase::MINEQFREQUENCYLOG - 1e-12 && v <= MEqualizerBase::MAXEQFREQUENCYLOG + 1e-12);
  }
  Check(hp >= MEqualizerBase::MINEQFREQUENCYLOG && hp <= MEqualizerBase::MAXEQFREQUENCYLOG);
  Check(hpType >= 0 && hpType < MHighPassType::Count && lpType >= 0 && lpType < MLowPassType::Count);
  if (mode & 2)
  {
    eq.AutoListenEnabled = true;
    eq.EditedBand = mode >> 4;
  }
  eq.Setup(2, 44100);
  eq.Initialize();
  for (int channel = 0; channel < 2; ++channel)
  {
    MEqualizerProcessor::State state;
    eq.ResetState(state);
    float block[256];
    for (int i = 0; i < 256; ++i)
      block[i] = float(0.5 * std::sin(0.07 * i) + (i == 0 ? 0.5 : 0.0));
    eq.ProcessSamples(channel, state, block, block, 256);
    for (float v : block)
      Check(std::isfinite(v));
  }
  return 0;
}
