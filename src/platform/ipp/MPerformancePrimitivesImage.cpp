#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace MPerformancePrimitives
{
  namespace
  {
    /// Rows of 4 … 128 bytes (a multiple of 4), inline, the row's size class chosen once for all rows: every byte
    /// of a row is loaded before its first store, so the two rows may overlap (the ends go as overlapping words).
    /// Small blits (glyphs, icons, skin pieces) copy many such rows, where a library call per row costs more than
    /// the copy. `rows(copy)` calls copy(to, from) for each row in the order the overlap needs.
    template<class Rows>
    inline void CopyShortRows(std::size_t bytes, Rows rows) noexcept
    {
#if defined(__x86_64__)
      auto load = [](unsigned char const* from, std::size_t at) {
        return _mm_loadu_si128(reinterpret_cast<__m128i const*>(from + at));
      };
      auto store = [](unsigned char* to, std::size_t at, __m128i v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), v);
      };
      if (bytes > 64) // the first 64 bytes and the last 64, overlapping in the middle
      {
        rows([=](unsigned char* to, unsigned char const* from) {
          __m128i const a0 = load(from, 0), a1 = load(from, 16), a2 = load(from, 32), a3 = load(from, 48);
          __m128i const b0 = load(from, bytes - 64), b1 = load(from, bytes - 48), b2 = load(from, bytes - 32),
                        b3 = load(from, bytes - 16);
          store(to, 0, a0);
          store(to, 16, a1);
          store(to, 32, a2);
          store(to, 48, a3);
          store(to, bytes - 64, b0);
          store(to, bytes - 48, b1);
          store(to, bytes - 32, b2);
          store(to, bytes - 16, b3);
        });
        return;
      }
      if (bytes > 32)
      {
        rows([=](unsigned char* to, unsigned char const* from) {
          __m128i const a = load(from, 0), b = load(from, 16), c = load(from, bytes - 32), d = load(from, bytes - 16);
          store(to, 0, a);
          store(to, 16, b);
          store(to, bytes - 32, c);
          store(to, bytes - 16, d);
        });
        return;
      }
      if (bytes >= 16)
      {
        rows([=](unsigned char* to, unsigned char const* from) {
          __m128i const a = load(from, 0), d = load(from, bytes - 16);
          store(to, 0, a);
          store(to, bytes - 16, d);
        });
        return;
      }
#endif
      if (bytes >= 8)
        rows([=](unsigned char* to, unsigned char const* from) {
          std::uint64_t a, b;
          std::memcpy(&a, from, 8);
          std::memcpy(&b, from + bytes - 8, 8);
          std::memcpy(to, &a, 8);
          std::memcpy(to + bytes - 8, &b, 8);
        });
      else
        rows([](unsigned char* to, unsigned char const* from) {
          std::uint32_t a;
          std::memcpy(&a, from, 4);
          std::memcpy(to, &a, 4);
        });
    }
  } // namespace

  void CopyImage4(void const* src, long long srcStep, void* dst, long long dstStep, int width, int height) noexcept
  {
    if (width <= 0 || height <= 0 || src == dst)
      return;
    auto const* from = static_cast<unsigned char const*>(src);
    auto* to = static_cast<unsigned char*>(dst);
    std::size_t const bytes = std::size_t(width) * 4;
    // Whole rows one after another in both: one block.
    if (srcStep == dstStep && std::size_t(srcStep) == bytes)
    {
      std::memmove(to, from, bytes * std::size_t(height));
      return;
    }
    long long const span = (long long)(height - 1) * std::max(srcStep, dstStep) + (long long)bytes;
    bool const overlap = to < from + span && from < to + span;
    // Short rows inline: each row is read whole before it is written, so the row order below is all that
    // overlapping images need.
    if (bytes <= 128)
    {
      bool const upward = overlap && to > from;
      CopyShortRows(bytes, [&](auto copy) {
        if (upward)
          for (long long y = height - 1; y >= 0; --y)
            copy(to + y * dstStep, from + y * srcStep);
        else
          for (long long y = 0; y < height; ++y)
            copy(to + y * dstStep, from + y * srcStep);
      });
      return;
    }
    // A destination after an overlapping source (the same image, moved down) is copied from the last row up, so
    // no source row is overwritten before it is read; memmove handles the overlap within a row.
    if (overlap && to > from)
      for (long long y = height - 1; y >= 0; --y)
        std::memmove(to + y * dstStep, from + y * srcStep, bytes);
    else if (overlap)
      for (long long y = 0; y < height; ++y)
        std::memmove(to + y * dstStep, from + y * srcStep, bytes);
    else
      for (long long y = 0; y < height; ++y)
        std::memcpy(to + y * dstStep, from + y * srcStep, bytes);
  }

  // Its start on a cache line: the short rows' store loop ran a quarter slower at another placement of the same code.
  [[gnu::aligned(64)]] void SetImage4(unsigned char const value[4], void* dst, long long dstStep, int width,
                                      int height) noexcept
  {
    if (width <= 0 || height <= 0)
      return;
    auto* to = static_cast<unsigned char*>(dst);
    std::size_t const bytes = std::size_t(width) * 4;
    if (value[0] == value[1] && value[0] == value[2] && value[0] == value[3])
    {
      if (std::size_t(dstStep) == bytes)
        std::memset(to, value[0], bytes * std::size_t(height));
      else
        for (long long y = 0; y < height; ++y)
          std::memset(to + y * dstStep, value[0], bytes);
      return;
    }
    std::uint32_t word;
    std::memcpy(&word, value, 4);
    std::uint64_t const pair = std::uint64_t(word) << 32 | word;
    // Contiguous rows are one run. The string store is what memset itself uses for large blocks on processors with
    // fast strings; it stores only, so nothing is read back.
    auto store = [pair, word](unsigned char* at, std::size_t pixels) {
#if defined(__x86_64__)
      // Below about 1 KiB the string store's start-up costs more than plain 16-byte stores.
      if (pixels < 256)
      {
        __m128i const four = _mm_set1_epi32(static_cast<int>(word));
        std::size_t i = 0;
        for (; i < pixels && (reinterpret_cast<std::uintptr_t>(at + 4 * i) & 15) != 0; ++i)
          std::memcpy(at + 4 * i, &word, 4);
        for (; i + 8 <= pixels; i += 8)
        {
          _mm_store_si128(reinterpret_cast<__m128i*>(at + 4 * i), four);
          _mm_store_si128(reinterpret_cast<__m128i*>(at + 4 * i + 16), four);
        }
        for (; i + 4 <= pixels; i += 4)
          _mm_store_si128(reinterpret_cast<__m128i*>(at + 4 * i), four);
        for (; i < pixels; ++i)
          std::memcpy(at + 4 * i, &word, 4);
        return;
      }
      std::size_t count = pixels / 2;
      void* p = at;
      __asm__ volatile("rep stosq" : "+D"(p), "+c"(count) : "a"(pair) : "memory");
#else
      for (std::size_t i = 0; i < pixels / 2; ++i)
        std::memcpy(at + 8 * i, &pair, 8);
#endif
      if (pixels & 1)
        std::memcpy(at + (pixels - 1) * 4, &word, 4);
    };
    if (std::size_t(dstStep) == bytes)
      store(to, std::size_t(width) * std::size_t(height));
    else
      for (long long y = 0; y < height; ++y)
        store(to + y * dstStep, std::size_t(width));
  }
} // namespace MPerformancePrimitives
