#include "kernel/text/MCharFilter.h"

namespace MCharFilter
{
  constinit AllFilter const All;
  constinit AlphaStrictFilter const AlphaStrict;
  constinit IntegerFilter const Integer;
  constinit FloatFilter const Float;
} // namespace MCharFilter
