/*
 * Out-of-line error and heap helpers shared by the list templates.
 */
#include "kernel/containers/MList.h"

#include "kernel/system/MException.h"

namespace MListDetail
{
  void ThrowIndexOutOfRange()
  {
    throw MException(MStringT<60>(), MStringT<60>("Index out of range."), 0);
  }

  void* Reallocate(void* block, std::size_t bytes)
  {
    // At least 1 byte: a null result for 0 would pass for exhausted memory.
    void* result = std::realloc(block, bytes ? bytes : 1);
    if (!result)
      throw std::bad_alloc();
    return result;
  }
} // namespace MListDetail
