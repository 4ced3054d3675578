// Fuzz target: a signal generator loaded from arbitrary bytes (any stored tree form, text XML or MBX) and rendered.
// A load either succeeds or fails with MException; nothing crashes, reads out of bounds or leaks, and the rendered
// period (guards included) is finite and within ±1.
#include "MFuzzTree.h"
#include "audio/MOscillator.h"
#include "data/MXmlItem.h"
#include "data/MXmlStore.h"
#include "kernel/MException.h"

#include <cmath>
#include <cstdint>

using MFuzzSupport::Check;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  MXmlItem tree;
  if (!MFuzzSupport::LoadTree(data, size, tree))
    return 0;
  static MOscillator* osc = new MOscillator();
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
  return 0;
}
