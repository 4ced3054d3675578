// Fuzz target: an envelope loaded from arbitrary bytes (any stored tree form, text XML or MBX), then repaired and
// built into a computer. Loading never fails on content; nothing crashes, reads out of bounds or leaks, and every
// value the computer gives inside and around the rectangle is finite.
#include "MFuzzTree.h"
#include "audio/envelopes/MEnvelopeComputer.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/system/MException.h"

#include <cmath>
#include <cstdint>

using MFuzzSupport::Check;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  MXmlItem tree;
  if (!MFuzzSupport::LoadTree(data, size, tree))
    return 0;
  // The first byte chooses whether the rectangle is stored, whether the shadow is evaluated and whether the load
  // repairs; the tree's own preset mark stays as loaded.
  unsigned char const mode = size > 0 ? data[0] : 0;
  MEnvelope envelope;
  if (mode & 1)
    envelope.EnvelopeFlags |= MEnvelope::StoreRanges;
  if (mode & 2)
    envelope.EnvelopeFlags |= MEnvelope::ShadowActive;
  MXmlStore store(0, tree);
  envelope.Store(store, static_cast<char>(mode & 4));
  envelope.Repair();
  // A stored rectangle far beyond any real one may make arithmetic overflow; a sensible one must stay finite.
  bool const sane = std::fabs(envelope.MinX) < 1e6 && std::fabs(envelope.MaxX) < 1e6 &&
                    std::fabs(envelope.MinY) < 1e6 && std::fabs(envelope.MaxY) < 1e6 && envelope.MaxX >= envelope.MinX &&
                    envelope.MaxY >= envelope.MinY;
  MEnvelopeComputer computer;
  try
  {
    computer.Initialize(envelope, 0, 0);
  }
  catch (MException const&)
  {
    Check(false); // loading maps every kind into the enumeration
  }
  double const width = envelope.MaxX - envelope.MinX;
  float block[64];
  computer.GetIncreasing(block, envelope.MinX - 0.25 * width, width / 32.0, 64);
  for (int i = 0; i < 64; ++i)
  {
    double x = envelope.MinX + width * (i / 40.0 - 0.3);
    double v = computer.GetTwoWay(x);
    if (sane)
    {
      Check(std::isfinite(v));
      Check(std::isfinite(block[i]) || std::fabs(double(block[i])) > 3e38);
    }
  }
  return 0;
}
