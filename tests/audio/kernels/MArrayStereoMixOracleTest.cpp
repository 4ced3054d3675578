// The Default and AVX2 builds of the mixing, mid/side and panorama kernels against an outside oracle: numpy float32
// for the two-rounding forms and exact rationals for the fused ones (stereo_mix_oracle.py, run by Debian's Python).
#include "MKernelLayoutTest.h"
#include "audio/kernels/MKernelTestRequirements.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  using Arrays = std::vector<std::vector<float>>;

  /// One kernel call: the request line's name and scalars, its input arrays, and how to run a build on them.
  struct Case
  {
    // The first word of the request line. For the panorama cases it also selects the kernel inside
    // the lambda.
    std::string name;
    // Many lambdas repeat these numbers as literals, so a changed scalar must be changed in both
    // places. Some are doubles here and floats there: -1.3 and -1.3f are equal only after rounding
    // to float.
    std::vector<double> scalars;
    Arrays inputs;
    // Counts elements as the kernel does, which need not be the array length: the complex case has
    // count 37 and arrays of 74 floats.
    int count;
    // Takes the build index used by Pick and returns the outputs in the order in which the oracle
    // lists them. The inputs are const, so in-place kernels work on a copy and the next build sees
    // the same data.
    std::function<Arrays(int build, Arrays const& in)> run;
  };

  // Builds name, fused flag and count, then a bar before the scalars and one before each array. A
  // case without scalars still writes their bar, as in "sqr4 1 37 | | v0 v1 ...", so the arrays
  // keep their position in the line.
  std::string Request(Case const& c, bool fused)
  {
    std::ostringstream line;
    line << c.name << ' ' << (fused ? 1 : 0) << ' ' << c.count << " |";
    for (double s : c.scalars)
      line << ' ' << MOracleFormat::HexFloat(s);
    for (auto const& array : c.inputs)
    {
      line << " |";
      for (float v : array)
        line << ' ' << MOracleFormat::HexFloat(v);
    }
    return line.str();
  }

  Arrays ParseLine(std::string const& line)
  {
    // One array is open from the start and each bar opens the next, so "a b | c" gives {a, b} and
    // {c}. An empty line gives one empty array, not none.
    Arrays out(1);
    std::istringstream words(line);
    std::string word;
    while (words >> word)
      if (word == "|")
        out.emplace_back();
      else
        out.back().push_back(static_cast<float>(std::strtod(word.c_str(), nullptr)));
    return out;
  }

  /// The oracle's answer to the request lines, one output line per request.
  std::vector<Arrays> ParseAnswer(std::string const& text)
  {
    std::vector<Arrays> results;
    std::istringstream lines(text);
    // A last line without a newline still counts, and so does a blank line in the middle. Either
    // changes the number of results, which the test compares with the number of requests.
    for (std::string line; std::getline(lines, line);)
      results.push_back(ParseLine(line));
    return results;
  }

  std::vector<float> RandomArray(int n, unsigned seed)
  {
    // The pool is gone when the function returns, so the values are copied out rather than pointed
    // to.
    MKernelTest::Pool pool(1, n, seed);
    return std::vector<float>(pool.At({0}), pool.At({0}) + n);
  }

  /// Picks the build: 0 Default, 1 AVX2.
  template <typename F>
  F Pick(int build, F defaultBuild, F avx2Build)
  {
    return build == 0 ? defaultBuild : avx2Build;
  }
// Pastes the build suffixes onto the stem. Both builds must exist and have the same signature,
// because Pick deduces one type from the two pointers.
#define MKERNEL_PICK(stem, build) Pick(build, &stem##_Default, &stem##_AVX2)

  // That is four AVX2 registers of 8 floats and 5 more; the 74 floats of the complex case make
  // nine registers and 2 more.
  constexpr int N = 37; // vector blocks and a tail in both builds

  std::vector<Case> Cases()
  {
    std::vector<Case> cases;
    // Grows with each array drawn, so no two arrays share a seed. A case inserted in the middle
    // changes the data of those after it.
    unsigned seed = 100;
    auto random = [&](int count, int n = N) {
      Arrays a;
      for (int i = 0; i < count; ++i)
        a.push_back(RandomArray(n, seed++));
      return a;
    };

    cases.push_back({"combine", {0.75, -1.3}, random(2), N, [](int b, Arrays const& in) {
                       std::vector<float> d(N);
                       MKERNEL_PICK(MArray_Combine_Float, b)(d.data(), in[0].data(), in[1].data(), N, 0.75f, -1.3f);
                       return Arrays{d};
                     }});
    // The destination is also the first operand, so it starts as a copy of in[0].
    cases.push_back({"combineI", {0.6, 1.7}, random(2), N, [](int b, Arrays const& in) {
                       std::vector<float> d = in[0];
                       MKERNEL_PICK(MArray_CombineI_Float, b)(d.data(), in[1].data(), N, 0.6f, 1.7f);
                       return Arrays{d};
                     }});
    cases.push_back({"byArrays", {}, random(4), N, [](int b, Arrays const& in) {
                       std::vector<float> d(N);
                       MKERNEL_PICK(MArray_CombineByArrays_Float, b)(d.data(), in[0].data(), in[1].data(), N,
                                                                     in[2].data(), in[3].data());
                       return Arrays{d};
                     }});
    cases.push_back({"byArraysI", {}, random(4), N, [](int b, Arrays const& in) {
                       std::vector<float> d = in[0];
                       MKERNEL_PICK(MArray_CombineByArraysI_Float, b)(d.data(), in[1].data(), N, in[2].data(),
                                                                      in[3].data());
                       return Arrays{d};
                     }});
    // Both steps are dyadic, so the gains carry no rounding of their own, however a build forms
    // them: the first runs from 0.375 to 0.375 + 36/128 = 0.65625, the second from -1.25 to -1.25
    // + 108/512 = -1.0390625.
    cases.push_back({"increasing", {0.375, 0x1p-7, -1.25, 0x3p-9}, random(2), N, [](int b, Arrays const& in) {
                       std::vector<float> d(N);
                       MKERNEL_PICK(MArray_CombineIncreasing_Float, b)(d.data(), in[0].data(), in[1].data(), N,
                                                                       0.375, 0x1p-7, -1.25, 0x3p-9);
                       return Arrays{d};
                     }});
    cases.push_back({"combine2", {0.1, 0.7}, random(2), N, [](int b, Arrays const& in) {
                       std::vector<float> x(N), y(N);
                       MKERNEL_PICK(MArray_Combine2_Float, b)(x.data(), y.data(), in[0].data(), in[1].data(), N, 0.1,
                                                              0.7);
                       return Arrays{x, y};
                     }});
    cases.push_back({"drywet", {}, random(3), N, [](int b, Arrays const& in) {
                       std::vector<float> d(N);
                       MKERNEL_PICK(MArray_DryWet_Float, b)(d.data(), in[0].data(), in[1].data(), N, in[2].data());
                       return Arrays{d};
                     }});
    // The count is in complex numbers of two floats each, hence inputs and output of 2 * N floats.
    cases.push_back({"conj", {}, random(2, 2 * N), N, [](int b, Arrays const& in) {
                       std::vector<float> d(2 * N);
                       MKERNEL_PICK(MArray_MultiplyArraysComplexConjugate_Float, b)(d.data(), in[0].data(),
                                                                                    in[1].data(), N);
                       return Arrays{d};
                     }});
    cases.push_back({"sqr4", {}, random(1), N, [](int b, Arrays const& in) {
                       std::vector<float> d(N);
                       MKERNEL_PICK(MArray_Sqr4_Float, b)(d.data(), in[0].data(), N);
                       return Arrays{d};
                     }});
    // One request name serves two kernels: a NaN in the multiplier's place goes with the kernel
    // that takes none. The lambda captures both loop variables by value because it runs long after
    // the loops have ended.
    for (int channels : {2, 3, 4})
      for (bool multiply : {false, true})
        cases.push_back({"sumsq", {multiply ? -0.3 : NAN}, random(channels), N,
                         [channels, multiply](int b, Arrays const& in) {
                           // The kernel takes an array of channel pointers; these point into the
                           // case's own inputs and are needed only during the call.
                           std::vector<float const*> list;
                           for (auto const& a : in)
                             list.push_back(a.data());
                           std::vector<float> d(N);
                           if (multiply)
                             MKERNEL_PICK(MArray_SumSquaresAndMultiply_Float, b)(d.data(), list.data(), channels, N,
                                                                                 -0.3f);
                           else
                             MKERNEL_PICK(MArray_SumSquares_Float, b)(d.data(), list.data(), channels, N);
                           return Arrays{d};
                         }});
    cases.push_back({"add", {}, random(2), N, [](int b, Arrays const& in) {
                       std::vector<float> d = in[0];
                       MKERNEL_PICK(MArray_AddAndConvertFloat_Float, b)(d.data(), in[1].data(), N);
                       return Arrays{d};
                     }});
    cases.push_back({"lrtoms", {}, random(2), N, [](int b, Arrays const& in) {
                       std::vector<float> m(N), s(N);
                       MKERNEL_PICK(MArray_LRtoMS_Float, b)(m.data(), s.data(), in[0].data(), in[1].data(), N);
                       return Arrays{m, s};
                     }});
    cases.push_back({"mstolr", {}, random(2), N, [](int b, Arrays const& in) {
                       std::vector<float> l(N), r(N);
                       MKERNEL_PICK(MArray_MStoLR_Float, b)(l.data(), r.data(), in[0].data(), in[1].data(), N);
                       return Arrays{l, r};
                     }});

    // Panorama: arrays srcLeft, srcRight, sampleGains (ones stand for none), oldLeft, oldRight; scalars gain,
    // gainStep, pan, panStep, law, lawStep, accumulate. Ramp steps are dyadic, so every ramp value is exact.
    struct Pan
    {
      char const* name;
      float gain, gainStep, pan, panStep, law, lawStep;
    };
    // With 37 elements the third row moves pan from -1 to -1 + 36/16 = 1.25, through zero and past
    // 1. The last row moves it from 0.75 down to -0.375 while law rises from 0.5 to 1.0625.
    Pan const pans[] = {{"pan", 0.8f, 0, 0.3f, 0, 1, 0},
                        {"pan", 1.1f, 0, -0.45f, 0, 1, 0},
                        {"panramp", 0.9f, -0x1p-8f, -1.0f, 0x1p-4f, 1, 0},
                        {"lawramp", 0.7f, 0x1p-7f, 0.75f, -0x1p-5f, 0.5f, 0x1p-6f}};
    for (Pan const& p : pans)
      for (bool accumulate : {false, true})
        for (bool gains : {false, true})
        {
          Arrays in = random(5);
          // The kernel gets a null pointer here, but the request still needs its third array. Ones
          // change no product, so both sides compute the same. This must happen before the inputs
          // are copied into the case.
          if (!gains)
            in[2].assign(N, 1.0f);
          cases.push_back(
            {p.name,
             {p.gain, p.gainStep, p.pan, p.panStep, p.law, p.lawStep, accumulate ? 1.0 : 0.0},
             in,
             N,
             [p, accumulate, gains](int b, Arrays const& a) {
               // The outputs start from the old values in both modes: accumulating adds to them,
               // and the other mode must leave no trace of them.
               std::vector<float> l = a[3], r = a[4];
               float const* g = gains ? a[2].data() : nullptr;
               // Made a string because comparing the char pointers with == would compare
               // addresses, not text.
               std::string name = p.name;
               if (name == "pan")
                 MKERNEL_PICK(MArray_Panorama_Float, b)(l.data(), r.data(), a[0].data(), a[1].data(), N, p.gain,
                                                        p.pan, accumulate, g);
               else if (name == "panramp")
                 MKERNEL_PICK(MArray_PanoramaIncreasing_Float, b)(l.data(), r.data(), a[0].data(), a[1].data(), N,
                                                                  p.gain, p.gainStep, p.pan, p.panStep, accumulate,
                                                                  g);
               else
                 MKERNEL_PICK(MArray_PanoramaLawIncreasing_Float, b)(l.data(), r.data(), a[0].data(), a[1].data(),
                                                                     N, p.gain, p.gainStep, p.pan, p.panStep, p.law,
                                                                     p.lawStep, accumulate, g);
               return Arrays{l, r};
             }});
        }

    // Here the request and the kernel share one float, and widening it to double is exact, so 0.3f
    // needs no second literal.
    for (float width : {0.0f, -1.0f, 1.75f, 0.3f})
      cases.push_back({"stereo", {width}, random(2), N, [width](int b, Arrays const& in) {
                         std::vector<float> l(N), r(N);
                         MKERNEL_PICK(MArray_StereoControl_Float, b)(l.data(), r.data(), in[0].data(), in[1].data(),
                                                                     N, width, 0);
                         return Arrays{l, r};
                       }});
    for (bool normalize : {false, true})
      cases.push_back({"interp", {-0.5, 0x1p-4, normalize ? 1.0 : 0.0}, random(2), N,
                       [normalize](int b, Arrays const& in) {
                         std::vector<float> l(N), r(N);
                         MKERNEL_PICK(MArray_StereoControlInterpolated_Float, b)(
                           l.data(), r.data(), in[0].data(), in[1].data(), N, -0.5, 0x1p-4, normalize);
                         return Arrays{l, r};
                       }});
    return cases;
  }
}

TEST(MArrayStereoMixOracle, DefaultAndAVX2BuildsAgreeWithNumpyAndExactRationals)
{
  std::vector<Case> cases = Cases();
  // Index 0 is Default and 1 is AVX2, as in Pick. AVX2 joins only if level 8 is accepted, so the
  // number of requests depends on the machine.
  std::vector<int> builds{0};
  if (MKernelTest::Required(8))
    builds.push_back(1);
  std::vector<std::string> lines;
  for (int b : builds)
    for (Case const& c : cases)
      lines.push_back(Request(c, b == 1));
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  // The script runs once for all requests, one per line, so the newline is what separates them.
  std::string requests;
  for (std::string const& l : lines)
    requests += l + "\n";
  MPythonOracle oracle("tests/audio/kernels/stereo_mix_oracle.py");
  ASSERT_TRUE(oracle.FileArgument(requests).Run()) << oracle.Error();
  std::vector<Arrays> expected = ParseAnswer(oracle.Output());
  // Answers are matched by position alone, so a missing or extra line has to stop the test before
  // expected is indexed.
  ASSERT_EQ(expected.size(), lines.size());

  std::size_t line = 0;
  // These loops must nest as the ones that built the requests. With n cases, the AVX2 answer for
  // case i is at n + i.
  for (int b : builds)
    for (Case const& c : cases)
    {
      Arrays got = c.run(b, c.inputs);
      Arrays const& want = expected[line++];
      // Stops before want[k] could run past its end when the number of outputs differs.
      ASSERT_EQ(got.size(), want.size()) << c.name;
      // A failure message shows only the first 40 characters of the request, since the full line
      // carries every input value.
      for (std::size_t k = 0; k < got.size(); ++k)
        EXPECT_TRUE(MKernelTest::SameBits(got[k], want[k]))
          << (b ? "AVX2 " : "Default ") << Request(c, b == 1).substr(0, 40) << " output " << k << ": "
          << MKernelTest::FirstDifference(got[k], want[k]);
    }
}
