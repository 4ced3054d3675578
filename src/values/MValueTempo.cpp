#include "values/MValueTempo.h"

#include <algorithm>

MValueTempo::MValueTempo()
{
  SetFormat("{0} bpm");
}

MValueTempo::MValueTempo(Storage const& storage, double minimum, double maximum)
    : MValueNumber(storage, minimum, maximum)
{
  SetFormat("{0} bpm");
}

bool MValueTempo::SetTime(double seconds)
{
  // A NaN duration reads as one second too, so no NaN tempo is stored.
  double const beat = seconds > 1 ? seconds : 1.0;
  StoreTyped(60 / beat);
  return true;
}
