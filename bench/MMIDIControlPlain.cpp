/*
 * Decodes packed controller messages in one pass and stores each mapped value, skipping other
 * messages and controllers without a target.
 */
#include "MMIDIControlPlain.h"

#include "parameters/MParameter.h"

namespace MIDIControlPlain
{
  void DecodeAndStore(unsigned char const* messages, int count, MParameter* const* targets, double const* base,
                      double const* top)
  {
    for (int i = 0; i < count; ++i, messages += 3)
    {
      if ((messages[0] & 0xF0) != 0xB0)
        continue;
      unsigned const c = messages[1] & 0x7F;
      MParameter* const target = targets[c];
      if (!target)
        continue;
      unsigned const d = messages[2] & 0x7F;
      // Data 0 and 1 both give 0, 64 gives 63/126 = 0.5, and 127 gives 1.
      double const h = double(d > 1 ? d - 1 : 0) / 126.0;
      double const v = base[c] + (top[c] - base[c]) * h;
      if (target->SetParameterEdited(v))
        target->SetParameterProcessing(v);
    }
  }
} // namespace MIDIControlPlain
