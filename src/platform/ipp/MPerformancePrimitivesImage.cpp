#include "platform/ipp/MPerformancePrimitives.h"

#include <cstdint>
#include <cstring>

namespace MPerformancePrimitives
{
  void CopyImage4(void const* src, long long srcStep, void* dst, long long dstStep, int width, int height) noexcept
  {
    if (width <= 0 || height <= 0 || src == dst)
      return;
    auto const* from = static_cast<unsigned char const*>(src);
    auto* to = static_cast<unsigned char*>(dst);
    std::size_t const bytes = std::size_t(width) * 4;
    // A destination after the source (the same image, moved down) is copied from the last row up, so no source
    // row is overwritten before it is read; memmove handles the overlap within a row.
    if (to > from)
      for (long long y = height - 1; y >= 0; --y)
        std::memmove(to + y * dstStep, from + y * srcStep, bytes);
    else
      for (long long y = 0; y < height; ++y)
        std::memmove(to + y * dstStep, from + y * srcStep, bytes);
  }

  void SetImage4(unsigned char const value[4], void* dst, long long dstStep, int width, int height) noexcept
  {
    if (width <= 0 || height <= 0)
      return;
    std::uint32_t word;
    std::memcpy(&word, value, 4);
    auto* to = static_cast<unsigned char*>(dst);
    if (value[0] == value[1] && value[0] == value[2] && value[0] == value[3])
    {
      for (long long y = 0; y < height; ++y)
        std::memset(to + y * dstStep, value[0], std::size_t(width) * 4);
      return;
    }
    for (long long y = 0; y < height; ++y)
    {
      auto* row = to + y * dstStep;
      for (int x = 0; x < width; ++x)
        std::memcpy(row + std::size_t(x) * 4, &word, 4);
    }
  }
} // namespace MPerformancePrimitives
