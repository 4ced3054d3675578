/*
 * Throws the exception that reports a full tag set; ThrowFull never returns normally.
 */
#include "kernel/MTagSet.h"

#include "kernel/MException.h"

namespace MTagSetDetail
{
  void ThrowFull()
  {
    throw MException(MStringT<60>(), MStringT<60>("Tag set is full."), 0);
  }
} // namespace MTagSetDetail
