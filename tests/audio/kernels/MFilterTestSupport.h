#pragma once

// Filters, states and buffers shared by the filter kernel tests.

#include "audio/filters/MFilter.h"

#include <cstdint>
#include <random>
#include <vector>

namespace MFilterTest
{
  /// Sections of every shape the kernels meet: designed second-order types, a first-order type, and hand-set
  /// coefficients with every weight non-zero.
  inline std::vector<MFilter> Sections()
  {
    std::vector<MFilter> f(6);
    f[0].Initialize(MFilterType::Peak, 6.0, 1000.0, 48000.0, 1.0);
    f[1].Initialize(MFilterType::LowPass, 0.0, 200.0, 48000.0, 0.7071);
    f[2].Initialize(MFilterType::HighShelf, -9.0, 6000.0, 44100.0, 0.8);
    f[3].Initialize(MFilterType::AllPass, 0.0, 3000.0, 48000.0, 2.0);
    f[4].Initialize(MFilterType::LowPass6, 0.0, 500.0, 48000.0, 0.0);
    f[5].B0 = 0.3;
    f[5].A1 = 0.5;
    f[5].B1 = -0.7;
    f[5].A2 = -0.25;
    f[5].B2 = 0.11;
    f[5].Changed = true;
    return f;
  }

  /// Poles at about 1.83 and −0.33: grows without bound unless limited.
  inline MFilter Unstable()
  {
    MFilter f;
    f.B0 = 1.0;
    f.A1 = 1.5;
    f.B1 = 0.5;
    f.A2 = 0.6;
    f.B2 = 0.25;
    f.Changed = true;
    return f;
  }

  inline std::vector<double> Doubles(std::size_t n, unsigned seed, double amplitude = 1.0)
  {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-amplitude, amplitude);
    std::vector<double> v(n);
    for (double& x : v)
      x = dist(rng);
    return v;
  }

  inline std::vector<float> Floats(std::size_t n, unsigned seed, float amplitude = 1.0f)
  {
    std::vector<float> v(n);
    auto d = Doubles(n, seed, amplitude);
    for (std::size_t i = 0; i < n; ++i)
      v[i] = static_cast<float>(d[i]);
    return v;
  }

  inline MFilterState RandomState(unsigned seed)
  {
    auto v = Doubles(4, seed);
    return {v[0], v[1], v[2], v[3]};
  }

  /// Room for `count` values at a chosen distance (in elements) past a 32-byte boundary, with guard values around.
  template<typename T>
  class Buffer
  {
  public:
    Buffer(int count, int offset, T guard) : storage(static_cast<std::size_t>(count) + 64, guard)
    {
      auto p = reinterpret_cast<std::uintptr_t>(storage.data() + 8);
      start = reinterpret_cast<T*>((p + 31) & ~std::uintptr_t(31)) + offset;
    }
    T* Data() { return start; }
    T& operator[](int i) { return start[i]; }

  private:
    std::vector<T> storage;
    T* start;
  };
} // namespace MFilterTest
