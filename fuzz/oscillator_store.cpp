// Fuzz target: a signal generator and an ADSR envelope (whose tremolo is a generator) loaded from arbitrary bytes
// (any stored tree form, text XML or MBX). A load either succeeds or fails with MException; nothing crashes, reads
// out of bounds, leaks or allocates without bound, the rendered period (guards included) is finite and within ±1,
// and the envelope rebuilds and plays a voice.
#include "MFuzzTree.h"
#include "audio/generators/MADSR.h"
#include "audio/generators/MOscillator.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/system/MException.h"

#include <cmath>
#include <cstdint>
#include <memory>

using MFuzzSupport::Check;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  MXmlItem tree;
  if (!MFuzzSupport::LoadTree(data, size, tree))
    return 0;
  // Made for each input, so every input meets the objects as made and replays alone from its file.
  auto osc = std::make_unique<MOscillator>();
  try
  {
    osc->LoadPreset(tree);
  }
  catch (MException const&)
  {
    // A damaged custom sample stops the load; what was read so far must still render.
    osc->InitializeByEdited();
    osc->Initialize();
  }
  float const* p = osc->Interpolator.Table;
  for (int n = -1; n < MOscillator::PeriodSize + 2; ++n)
    Check(std::isfinite(p[n]) && std::fabs(p[n]) <= 1.0001f);
  float preview[MOscillator::PeriodSize];
  osc->RenderEdited(preview);
  for (float v : preview)
    Check(std::isfinite(v) && std::fabs(v) <= 1.0001f);

  auto adsr = std::make_unique<MADSR>();
  adsr->SetSampleRate(48000.0);
  try
  {
    adsr->LoadPreset(tree);
  }
  catch (MException const&)
  {
    // The tremolo generator's damaged custom sample: what was read so far stays.
  }
  adsr->SetTempo(adsr->SharedState, 120.0);
  MADSR::State voice;
  adsr->Start(voice, 0.0);
  for (int block = 0; block < 4; ++block)
    adsr->GetT(voice, 256.0);
  adsr->Stop(voice, 0.0, 1);
  adsr->GetT(voice, 256.0);
  return 0;
}
