#pragma once

// Helpers for kernel tests and benchmarks: the three builds of a stem side by side, which of them this processor can
// run, bit patterns and bitwise comparison, and random inputs.

#include "audio/kernels/MKernels.h"
#include "kernel/system/MSystemInformation.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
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

  /// The processor's reciprocal estimate of one float: the bits the packed estimate gives each lane, which differ
  /// between processor models, so expectations that depend on it are computed with it.
  inline float Rcp(float v) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(v))); }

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

  /// The float or double with a given bit pattern, and the bit pattern of one.
  inline float FloatFromBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }
  inline double DoubleFromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }
  inline std::uint32_t BitsOf(float x) { return std::bit_cast<std::uint32_t>(x); }
  inline std::uint64_t BitsOf(double x) { return std::bit_cast<std::uint64_t>(x); }

  /// Bitwise equality (so -0 differs from 0 and NaN payloads count), of two values or two arrays.
  inline bool SameBits(float a, float b) { return BitsOf(a) == BitsOf(b); }
  inline bool SameBits(double a, double b) { return BitsOf(a) == BitsOf(b); }
  template <typename T>
  bool SameBits(std::vector<T> const& a, std::vector<T> const& b)
  {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
  }

  /// Index of the first element whose bits differ (over the shorter length), or -1.
  template <typename T>
  std::ptrdiff_t FirstDifferenceAt(std::vector<T> const& a, std::vector<T> const& b)
  {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
      if (!SameBits(a[i], b[i]))
        return static_cast<std::ptrdiff_t>(i);
    return -1;
  }

  /// `n` floats drawn uniformly from [low, high) by a Mersenne twister seeded with `seed`.
  inline std::vector<float> UniformFloats(std::size_t n, float low, float high, unsigned seed = 1)
  {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(low, high);
    std::vector<float> v(n);
    for (float& x : v)
      x = dist(rng);
    return v;
  }
}

/// The three builds of a kernel stem: {name, function, minimum level}. The AVX512 build runs 256-bit code only, so it
/// needs what the AVX2 build needs.
#define MKERNEL_TEST_BUILDS(stem)                                                                                      \
  std::array<MKernelTest::Build<decltype(&stem##_Default)>, 3>                                                         \
  {                                                                                                                    \
    {{"Default", &stem##_Default, 0}, {"AVX2", &stem##_AVX2, 8}, {"AVX512", &stem##_AVX512, 8}},                       \
  }
