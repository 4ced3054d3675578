#include "kernel/containers/MTagSet.h"

#include "kernel/system/MException.h"

namespace MTagSetDetail
{
  void ThrowFull()
  {
    throw MException(MStringT<60>(), MStringT<60>("Tag set is full."), 0);
  }
} // namespace MTagSetDetail
