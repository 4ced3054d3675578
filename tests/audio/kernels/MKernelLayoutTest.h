#pragma once

// Runs a kernel build and its scalar reference on the same arrays, laid out in one pool so that outputs can be
// separate from, identical to, or shifted against the inputs, and compares the whole pool bit for bit: the outputs,
// the inputs an in-place call overwrote, and the guard elements before and after every array.

#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernelTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace MKernelTest
{
  /// Where one array of a call lives: a slot of the pool, shifted by some elements.
  struct Place
  {
    int slot;
    int shift = 0;
  };

  struct Layout
  {
    std::string name;
    std::vector<Place> places; ///< one per array argument, in parameter order
    /// Whether the build may run its vector part: false where an output starts within a vector step after an
    /// input or another output. Only ramp kernels give results that depend on it.
    bool vectorAllowed = true;
  };

  /// What a reference needs to know about the build it stands for.
  struct BuildInfo
  {
    bool fused;           ///< the build contracts multiply-adds
    bool wide;            ///< 8-float lanes
    bool vectorAllowed;   ///< from the layout
    char const* name = "";
  };

  inline BuildInfo InfoOf(int buildIndex, bool vectorAllowed)
  {
    static char const* const names[] = {"Default", "AVX2", "AVX512"};
    return {buildIndex > 0, buildIndex > 0, vectorAllowed, names[buildIndex]};
  }

  /// Random finite values in −2 … 2 with full mantissas, so fused and unfused arithmetic differ somewhere.
  class Pool
  {
  public:
    static constexpr int Guard = 16;

    Pool(int slots, int count, std::uint32_t seed, float low = -2.0f, float high = 2.0f)
        : stride(std::max(count, 0) + 2 * Guard), values(static_cast<std::size_t>(slots * stride + 2 * Guard))
    {
      std::mt19937 random(seed);
      std::uniform_real_distribution<float> dist(low, high);
      for (float& v : values)
        v = dist(random);
    }

    float* At(Place p) { return values.data() + Guard + p.slot * stride + Guard + p.shift; }
    std::vector<float*> Pointers(Layout const& layout)
    {
      std::vector<float*> result;
      for (Place p : layout.places)
        result.push_back(At(p));
      return result;
    }

    std::vector<float> const& Values() const { return values; }

  private:
    int stride;
    std::vector<float> values;
  };

  inline std::string FirstDifference(std::vector<float> const& got, std::vector<float> const& want)
  {
    std::ptrdiff_t const i = FirstDifferenceAt(got, want);
    if (i < 0)
      return "none";
    char text[160];
    std::snprintf(text, sizeof text, "pool element %td: got %a (%.9g), want %a (%.9g)", i, got[i], got[i], want[i],
                  want[i]);
    return text;
  }

  /// Counts for the layout tests: every usual threshold, both sides, plus negative counts.
  inline std::vector<int> LayoutCounts()
  {
    std::vector<int> counts = BlockCounts();
    counts.insert(counts.end(), {-1, -8, 48});
    return counts;
  }

  /// For every runnable build, count and layout: the build and `reference` on copies of one random pool must leave
  /// identical pools; the AVX512 build must also equal the AVX2 build by memcmp.
  ///   call(function, pointers, count) runs the build; reference(pointers, count, info) the scalar reference.
  struct LayoutOptions
  {
    std::vector<int> counts = LayoutCounts();
    int floatsPerElement = 1; ///< 2 for interleaved complex arrays
    std::uint32_t seed = 1;
  };

  template <typename Function, typename Call, typename Reference>
  void CheckLayouts(std::array<Build<Function>, 3> const& builds, int slots, std::vector<Layout> const& layouts,
                    Call const& call, Reference const& reference, LayoutOptions const& options = {})
  {
    for (int count : options.counts)
      for (Layout const& layout : layouts)
      {
        Pool const start(slots, count * options.floatsPerElement,
                         options.seed + static_cast<std::uint32_t>(count) * 7919u);
        std::vector<float> avx2;
        for (int b = 0; b < 3; ++b)
        {
          if (!Required(builds[b].minimumLevel))
            continue;
          Pool expected = start, got = start;
          reference(expected.Pointers(layout), count, InfoOf(b, layout.vectorAllowed));
          call(builds[b].function, got.Pointers(layout), count);
          ASSERT_TRUE(SameBits(got.Values(), expected.Values()))
            << builds[b].name << ", count " << count << ", layout " << layout.name << ": "
            << FirstDifference(got.Values(), expected.Values());
          if (b == 1)
            avx2 = got.Values();
          if (b == 2 && !avx2.empty())
          {
            ASSERT_EQ(std::memcmp(avx2.data(), got.Values().data(), avx2.size() * sizeof(float)), 0)
              << "AVX512 differs from AVX2, count " << count << ", layout " << layout.name;
          }
        }
      }
  }

  /// The layouts every multi-array kernel meets: separate arrays; each output identical to, one element after and
  /// one element before each input; with two outputs, the outputs identical and one element apart; all inputs one
  /// array. Arrays are numbered outputs first, then inputs.
  inline std::vector<Layout> StandardLayouts(int outputs, int inputs)
  {
    auto separate = [&] {
      std::vector<Place> p;
      for (int a = 0; a < outputs + inputs; ++a)
        p.push_back({a});
      return p;
    };
    std::vector<Layout> layouts{{"separate", separate(), true}};
    for (int o = 0; o < outputs; ++o)
      for (int i = outputs; i < outputs + inputs; ++i)
        for (int shift : {0, 1, -1})
        {
          auto p = separate();
          p[o] = {p[i].slot, shift};
          std::string what = shift == 0 ? " is " : shift == 1 ? " one after " : " one before ";
          layouts.push_back({"output " + std::to_string(o) + what + "input " + std::to_string(i - outputs),
                             p, shift != 1});
        }
    if (outputs == 2)
    {
      auto same = separate();
      same[1] = same[0];
      layouts.push_back({"outputs identical", same, true});
      auto after = separate();
      after[1] = {after[0].slot, 1};
      layouts.push_back({"second output one after first", after, false});
      auto before = separate();
      before[0] = {before[1].slot, 1};
      layouts.push_back({"first output one after second", before, false});
    }
    if (inputs > 1)
    {
      auto one = separate();
      for (int i = outputs + 1; i < outputs + inputs; ++i)
        one[i] = one[outputs];
      layouts.push_back({"inputs identical", one, true});
    }
    return layouts;
  }

  /// Ramp values start + i·step as the kernels form them: the first n values by the lane scheme (lane k starts at
  /// start + k·step, fused where the build fuses, and advances by lanes·step per vector step), the rest restarted
  /// at start + n·step and advanced by step.
  template <typename T>
  std::vector<T> LaneRamp(T start, T step, int count, int n, int lanes, bool fused)
  {
    std::vector<T> r(std::max(count, 0));
    T advance = static_cast<T>(lanes) * step;
    for (int k = 0; k < lanes && k < n; ++k)
    {
      T v = MulAdd(static_cast<T>(k), step, start, fused);
      for (int i = k; i < n; i += lanes)
      {
        r[i] = v;
        v = v + advance;
      }
    }
    T v = MulAdd(static_cast<T>(n), step, start, fused);
    for (int i = n; i < count; ++i)
    {
      r[i] = v;
      v = v + step;
    }
    return r;
  }
}
