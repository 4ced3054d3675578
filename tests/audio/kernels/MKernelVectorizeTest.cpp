// The block templates every family shares: block order by build and greatest width, what each lane reads, and that
// nothing past the count is touched.
#include "audio/kernels/MKernelTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#define MVECTORIZE_PROBE(stem, params)                                                                                \
  void stem##_Default params;                                                                                          \
  void stem##_AVX2 params;                                                                                             \
  void stem##_AVX512 params;
MVECTORIZE_PROBE(MVectorizeProbe1to1_Greatest16, (float* out, float const* in, int count))
MVECTORIZE_PROBE(MVectorizeProbe1to1_Greatest4, (float* out, float const* in, int count))
MVECTORIZE_PROBE(MVectorizeProbe2to1_Greatest16, (float* out, float const* in1, float const* in2, int count))
#undef MVECTORIZE_PROBE

namespace
{
  /// Block widths the templates must use, element by element: Default blocks of 4; 8-wide builds blocks of 8 while 8
  /// remain, then at most one block of 4 (only 4-lane blocks when the greatest width is 4); then single elements.
  std::vector<int> ExpectedWidths(int count, bool wide, int greatestWidth)
  {
    std::vector<int> widths;
    int i = 0;
    if (wide && greatestWidth >= 8)
      for (; count - i >= 8; i += 8)
        widths.insert(widths.end(), 8, 8);
    for (; count - i >= 4; i += 4)
      widths.insert(widths.end(), 4, 4);
    for (; i < count; ++i)
      widths.push_back(1);
    return widths;
  }

  struct Probe
  {
    char const* name;
    int greatestWidth;
    bool twoInputs;
    std::array<std::function<void(float*, float const*, float const*, int)>, 3> builds;
  };

  std::vector<Probe> Probes()
  {
    return {
      {"1to1 greatest width 16", 16, false,
       {[](float* o, float const* a, float const*, int n) { MVectorizeProbe1to1_Greatest16_Default(o, a, n); },
        [](float* o, float const* a, float const*, int n) { MVectorizeProbe1to1_Greatest16_AVX2(o, a, n); },
        [](float* o, float const* a, float const*, int n) { MVectorizeProbe1to1_Greatest16_AVX512(o, a, n); }}},
      {"1to1 greatest width 4", 4, false,
       {[](float* o, float const* a, float const*, int n) { MVectorizeProbe1to1_Greatest4_Default(o, a, n); },
        [](float* o, float const* a, float const*, int n) { MVectorizeProbe1to1_Greatest4_AVX2(o, a, n); },
        [](float* o, float const* a, float const*, int n) { MVectorizeProbe1to1_Greatest4_AVX512(o, a, n); }}},
      {"2to1 greatest width 16", 16, true,
       {[](float* o, float const* a, float const* b, int n) { MVectorizeProbe2to1_Greatest16_Default(o, a, b, n); },
        [](float* o, float const* a, float const* b, int n) { MVectorizeProbe2to1_Greatest16_AVX2(o, a, b, n); },
        [](float* o, float const* a, float const* b, int n) { MVectorizeProbe2to1_Greatest16_AVX512(o, a, b, n); }}},
    };
  }
}

TEST(MKernelVectorize, BlocksFollowTheBuildsOrderAndEachLaneReadsItsOwnElements)
{
  for (Probe const& probe : Probes())
    for (int build = 0; build < 3; ++build)
    {
      if (!MKernelTest::Runnable(build == 0 ? 0 : 8))
        continue;
      for (int count : MKernelTest::BlockCounts())
      {
        SCOPED_TRACE(std::string(probe.name) + ", build " + std::to_string(build) + ", count " + std::to_string(count));
        std::vector<float> in1(count + 1), in2(count + 1), out(count + 1);
        for (int i = 0; i <= count; ++i)
        {
          in1[i] = float(i % 61);
          in2[i] = float(i % 7);
          out[i] = float(i % 3);
        }
        std::vector<float> before = out;
        probe.builds[build](out.data(), in1.data(), in2.data(), count);
        std::vector<int> widths = ExpectedWidths(count, build != 0, probe.greatestWidth);
        for (int i = 0; i < count; ++i)
        {
          float read = probe.twoInputs ? in1[i] + in2[i] * 64.0f : in1[i];
          EXPECT_EQ(out[i], before[i] * 4096.0f + read * 16.0f + float(widths[i])) << "element " << i;
        }
        EXPECT_EQ(out[count], before[count]) << "the element after the block was written";
      }
    }
}

TEST(MKernelVectorize, OutputMayBeTheInput)
{
  for (int build = 0; build < 3; ++build)
  {
    if (!MKernelTest::Runnable(build == 0 ? 0 : 8))
      continue;
    for (int count : MKernelTest::BlockCounts())
    {
      std::vector<float> separate(count), inPlace(count), in(count);
      for (int i = 0; i < count; ++i)
        separate[i] = inPlace[i] = in[i] = float(i % 29);
      Probes()[0].builds[build](separate.data(), in.data(), nullptr, count);
      Probes()[0].builds[build](inPlace.data(), inPlace.data(), nullptr, count);
      EXPECT_TRUE(MKernelTest::SameBits(inPlace, separate)) << "build " << build << ", count " << count;
    }
  }
}
