// The float arithmetic and ramp kernels against an outside oracle: numpy float32 for the Default formulas, exact
// fractions rounded once for the fused ones (array_arithmetic_oracle.py, run by Debian's Python at test time).
#include "audio/kernels/MArrayArithmeticCalls.h"
#include "audio/kernels/MKernelTestRequirements.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

namespace
{
  using namespace MArrayArithmeticCalls;

  // Replays cases printed by a Python script on each kernel build and compares the results bit for
  // bit. The script's text is parsed line by line into Case objects, which hold the inputs, the
  // scalars and the expected arrays under string keys. The test looks up the kernel by the case's
  // name, runs it on fresh copies of the outputs and picks the expectation by build: one for
  // Default, one shared by both wide builds.
  struct Case
  {
    std::string name;
    int count = 0;
    Scalars scalars{};
    std::map<std::string, std::vector<float>> in;
    std::map<std::string, std::vector<float>> out; ///< "Default dstA", "Wide dstB", ...
    std::map<std::string, bool> result;            ///< the silence test's answer per build
  };

  // Takes whatever is left of the line, so the tag and any array or build name have to be read
  // from the stream first. Values travel as bit patterns, which avoids decimal rounding.
  std::vector<float> Floats(std::istringstream& words)
  {
    std::vector<float> values;
    std::string hex;
    while (words >> hex)
      values.push_back(MOracleFormat::FromBitsHex<float>(hex));
    return values;
  }

  /// The cases the oracle script printed.
  std::vector<Case> ParseCases(std::string const& text)
  {
    std::vector<Case> cases;
    std::istringstream lines(text);
    std::string line;
    // A "case" line opens a new entry and the lines after it fill the latest one, so it has to
    // come before any of its data. Unknown tags are ignored.
    while (std::getline(lines, line))
    {
      std::istringstream words(line);
      std::string tag;
      words >> tag;
      if (tag == "case")
      {
        cases.emplace_back();
        words >> cases.back().name >> cases.back().count;
      }
      else if (tag == "f")
      {
        std::vector<float> f = Floats(words);
        // The array has room for four values. With fewer, the rest keep the zeros they were
        // initialised with.
        std::copy(f.begin(), f.end(), cases.back().scalars.f);
      }
      else if (tag == "d")
      {
        std::string a, b;
        words >> a >> b;
        cases.back().scalars.d[0] = MOracleFormat::FromBitsHex<double>(a);
        cases.back().scalars.d[1] = MOracleFormat::FromBitsHex<double>(b);
      }
      else if (tag == "in")
      {
        std::string array;
        words >> array;
        cases.back().in[array] = Floats(words);
      }
      else if (tag == "out")
      {
        std::string build, array;
        words >> build >> array;
        // The key joins build and array, for example "Wide dstA", and the test puts together the
        // same string for its lookup.
        cases.back().out[build + " " + array] = Floats(words);
      }
      else if (tag == "result")
      {
        std::string build;
        int value;
        words >> build >> value;
        cases.back().result[build] = value != 0;
      }
    }
    return cases;
  }

  char const* const BuildNames[] = {"Default", "AVX2", "AVX512"};
}

TEST(ArrayArithmeticOracle, EveryBuildMatchesNumpyAndExactFusedArithmetic)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  MPythonOracle oracle("tests/audio/kernels/array_arithmetic_oracle.py");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::vector<Case> cases = ParseCases(oracle.Output());
  // A script that ends early but reports success would otherwise pass with few or no cases.
  ASSERT_GT(cases.size(), 80u) << "the oracle script wrote too little";
  int compared = 0;
  for (Case const& c : cases)
    for (int build = 0; build < 3; ++build)
    {
      if (!MKernelTest::Required(build == 0 ? 0 : 8))
        continue;
      // AVX2 and AVX512 are held to the same expected bits, so they must also agree with each
      // other.
      std::string expectation = build == 0 ? "Default" : "Wide";
      SCOPED_TRACE(c.name + ", count " + std::to_string(c.count) + ", build " + BuildNames[build]);
      // This kernel returns a bool and has no entry in Calls(), so it is handled before Find,
      // which would return null for it.
      if (c.name == "IsAboveThresholdAbs")
      {
        bool result = MKERNEL_TEST_BUILDS(MArray_IsAboveThresholdAbs_Float)[build].function(
          c.in.at("srcA").data(), c.count, c.scalars.f[0]);
        EXPECT_EQ(result, c.result.at(expectation));
        ++compared;
        continue;
      }
      Call const* call = Find(c.name);
      ASSERT_NE(call, nullptr);
      // Copies, because the kernels write here and some also read their output first; each build
      // must start from the same contents.
      std::vector<float> dstA = c.in.at("dstA"), dstB = c.in.at("dstB");
      std::vector<float> const& srcA = c.in.at("srcA");
      std::vector<float> const& srcB = c.in.at("srcB");
      call->run(build, {dstA.data(), dstB.data(), srcA.data(), srcB.data()}, c.count, c.scalars);
      EXPECT_TRUE(MKernelTest::SameBits(dstA, c.out.at(expectation + " dstA")));
      // Checked for every kernel, including those without a second output, so the script has to
      // print a dstB line for each of these cases.
      EXPECT_TRUE(MKernelTest::SameBits(dstB, c.out.at(expectation + " dstB")));
      ++compared;
    }
  // Fails if every build was skipped, so that a run without any comparison does not count as a
  // pass.
  EXPECT_GT(compared, 0);
}
