#pragma once

// Helpers for kernel tests: the three builds of a stem side by side, and which of them this processor can run.

#include "audio/kernels/MKernels.h"
#include "kernel/MSystemInformation.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>
#include <xmmintrin.h>

namespace MKernelTest
{
  template <typename F>
  struct Build
  {
    char const* name;
    F function;
    int minimumLevel; ///< detected level the build needs to run here
    /// The build the selectors choose at instruction-set level `level`.
    static bool ChosenAt(int buildIndex, int level) { return buildIndex == (level > 8 ? 2 : level == 8 ? 1 : 0); }
  };

  /// True when this processor can execute a build that needs `minimumLevel`.
  inline bool Runnable(int minimumLevel) { return MSystemInformationBase::GetDetectedInstructionSet() >= minimumLevel; }

  /// a·b + c as a reference computes it: one rounding where the build fuses, two where it does not.
  inline float MulAdd(float a, float b, float c, bool fused) { return fused ? std::fma(a, b, c) : a * b + c; }
  inline double MulAdd(double a, double b, double c, bool fused) { return fused ? std::fma(a, b, c) : a * b + c; }

  /// Counts that cross every usual block threshold and tail length.
  inline std::vector<int> const& BlockCounts()
  {
    static std::vector<int> const counts = [] {
      std::vector<int> c;
      for (int i = 0; i <= 17; ++i)
        c.push_back(i);
      for (int i : {20, 24, 31, 32, 33, 40, 63, 64, 65, 255, 256, 257, 1025})
        c.push_back(i);
      return c;
    }();
    return counts;
  }

  /// Sets flush-to-zero and denormals-are-zero for its lifetime (as the audio path runs), or clears both; restores
  /// the caller's mode at the end.
  class ScopedDenormalsAreZero
  {
  public:
    explicit ScopedDenormalsAreZero(bool on) : saved(_mm_getcsr())
    {
      constexpr unsigned bits = 0x8040u; // FTZ (bit 15) and DAZ (bit 6)
      _mm_setcsr(on ? saved | bits : saved & ~bits);
    }
    ~ScopedDenormalsAreZero() { _mm_setcsr(saved); }
    ScopedDenormalsAreZero(ScopedDenormalsAreZero const&) = delete;
    ScopedDenormalsAreZero& operator=(ScopedDenormalsAreZero const&) = delete;

  private:
    unsigned saved;
  };

  /// Bitwise equality of two arrays (so -0 differs from 0 and NaN payloads count).
  template <typename T>
  bool SameBits(std::vector<T> const& a, std::vector<T> const& b)
  {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
  }
}

/// The three builds of a kernel stem: {name, function, minimum level}. The AVX512 build runs 256-bit code only, so it
/// needs what the AVX2 build needs.
#define MKERNEL_TEST_BUILDS(stem)                                                                                      \
  std::array<MKernelTest::Build<decltype(&stem##_Default)>, 3>                                                         \
  {                                                                                                                    \
    {{"Default", &stem##_Default, 0}, {"AVX2", &stem##_AVX2, 8}, {"AVX512", &stem##_AVX512, 8}},                       \
  }
