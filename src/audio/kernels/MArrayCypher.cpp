// Byte scrambler, one source for the three builds; they differ only in how many bytes one loop pass handles.
#include "audio/kernels/MKernelBuild.h"

namespace MKERNEL_NS
{
  namespace
  {
    constexpr int BytesPerPass = MKERNEL_WIDE ? 4 : 2;

    inline unsigned char NextKey(unsigned char k)
    {
      return static_cast<unsigned char>(static_cast<unsigned char>(k + MCypherAddend) ^ MCypherMask);
    }
  }
}

using namespace MKERNEL_NS;

void MKERNEL_NAME(MArray_MCypher)(unsigned char* data, int count, unsigned char& key)
{
  unsigned char k = key;
  int i = 0;
  for (; count - i >= BytesPerPass; i += BytesPerPass)
    for (int j = 0; j < BytesPerPass; ++j)
    {
      data[i + j] ^= k;
      k = NextKey(k);
    }
  for (; i < count; ++i)
  {
    data[i] ^= k;
    k = NextKey(k);
  }
  key = k;
}
