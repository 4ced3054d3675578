// The oracle runner itself: what the script receives (no shell in between), what comes back, the reasons it gives
// when a run fails, and that it leaves no temporary file behind.
#include "support/MPythonOracle.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>

namespace
{
  // The first argument chooses what the script does: "echo", "fail" or "bits" in these tests.
  constexpr char const* Probe = "tests/support/oracle_runner_probe.py";

  /// Points TMPDIR at a fresh empty folder for the test's life, to see what the runner leaves there.
  class PrivateTmpdir : public ::testing::Test
  {
  protected:
    // When the test is skipped, `folder` stays empty, and TearDown, which still runs, takes that
    // as nothing to undo.
    void SetUp() override
    {
      if (!MPythonOracle::IsConfigured())
        GTEST_SKIP() << "no oracle interpreter";
      // temp_directory_path itself reads TMPDIR, so this has to come before the variable is
      // changed.
      std::string pattern = (std::filesystem::temp_directory_path() / "vh-oracle-test-XXXXXX").string();
      ASSERT_NE(mkdtemp(pattern.data()), nullptr);
      folder = pattern;
      char const* old = std::getenv("TMPDIR");
      hadTmpdir = old != nullptr;
      // The value is copied because setenv may invalidate the pointer that getenv returned.
      if (hadTmpdir)
        oldTmpdir = old;
      setenv("TMPDIR", folder.c_str(), 1);
    }
    void TearDown() override
    {
      if (folder.empty())
        return;
      if (hadTmpdir)
        setenv("TMPDIR", oldTmpdir.c_str(), 1);
      else
        unsetenv("TMPDIR");
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
    bool FolderIsEmpty() const { return std::filesystem::is_empty(folder); }

    std::string folder, oldTmpdir;
    bool hadTmpdir = false;
  };
}

TEST_F(PrivateTmpdir, ArgumentsInputAndFilesArriveVerbatimAndAreRemoved)
{
  // The explicit length, 8 + 1 + 5 + 1 = 15, carries the text past its embedded zero byte.
  std::string const input("standard\0input\n", 15);
  // A shell would expand this and create the file "pwned", whose absence is checked at the end.
  std::string const argument = "$(touch pwned) 'quoted' \"double\" *; | > x";
  // The literal has nine characters, so a length of ten takes in its terminating zero as well.
  std::string const file("\x00\xff\x7f bytes", 10);
  MPythonOracle oracle(Probe);
  oracle.Argument("echo").Argument(argument).FileArgument(file).Input(input);
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::string const& out = oracle.Output();
  // The comparison stops after "vh-oracle-" because the rest of the file's path is random.
  std::string const expectedStart = input + "|" + argument + "|" + file + "|" + folder + "/vh-oracle-";
  ASSERT_GE(out.size(), expectedStart.size());
  EXPECT_EQ(out.substr(0, expectedStart.size()), expectedStart);
  EXPECT_TRUE(FolderIsEmpty());
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(PrivateTmpdir, FailuresNameTheirReason)
{
  MPythonOracle failing(Probe);
  failing.Argument("fail");
  EXPECT_FALSE(failing.Run());
  EXPECT_NE(failing.Error().find("exited with status 3"), std::string::npos) << failing.Error();
  EXPECT_NE(failing.Error().find("the probe was told to fail"), std::string::npos) << failing.Error();
  EXPECT_EQ(failing.Output(), "");

  // Python itself exits with status 2 when it cannot open the script, so this passes through the
  // same branch as a failing script.
  MPythonOracle missing("tests/support/no_such_oracle.py");
  EXPECT_FALSE(missing.Run());
  EXPECT_NE(missing.Error().find("no_such_oracle.py exited with status 2"), std::string::npos) << missing.Error();
  EXPECT_TRUE(FolderIsEmpty());

  // A copy, since unsetenv on the next line may invalidate the pointer; it is put back below.
  std::string const python = std::getenv("VH_ORACLE_PYTHON");
  unsetenv("VH_ORACLE_PYTHON");
  {
    // A bare build skips; after the set-up (VH_REQUIRE_ORACLES) the missing oracle fails the asking test.
    char const* required = std::getenv("VH_REQUIRE_ORACLES");
    std::string const saved = required ? required : "";
    for (char const* setting : {"0", "1"})
    {
      setenv("VH_REQUIRE_ORACLES", setting, 1);
      ::testing::TestPartResultArray results;
      // Declared outside the block so that the reporter is gone before the expectations run;
      // otherwise their failures would land in `results` instead of failing this test.
      bool configured;
      {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        configured = MPythonOracle::IsConfigured();
      }
      EXPECT_FALSE(configured);
      // "0" must record no failure and "1" exactly one, while the answer is false both times.
      EXPECT_EQ(results.size(), setting[0] == '1' ? 1 : 0) << setting;
    }
    if (required)
      setenv("VH_REQUIRE_ORACLES", saved.c_str(), 1);
    else
      unsetenv("VH_REQUIRE_ORACLES");
  }
  MPythonOracle unconfigured(Probe);
  EXPECT_FALSE(unconfigured.Argument("echo").Run());
  EXPECT_NE(unconfigured.Error().find("VH_ORACLE_PYTHON"), std::string::npos) << unconfigured.Error();
  setenv("VH_ORACLE_PYTHON", python.c_str(), 1);

  // mkdtemp does not create missing parent folders, so the runner's folder cannot be made.
  // TearDown restores the variable.
  setenv("TMPDIR", (folder + "/absent").c_str(), 1);
  MPythonOracle noFolder(Probe);
  EXPECT_FALSE(noFolder.Argument("echo").Run());
  EXPECT_NE(noFolder.Error().find("cannot create a temporary folder"), std::string::npos) << noFolder.Error();
}

// The exact formats against Python's own reading of them: float.fromhex of our hexadecimal floats, struct's bit
// patterns and raw doubles.
TEST_F(PrivateTmpdir, FormatsAgreeWithPythonsStruct)
{
  // Chosen for the edges: a negative zero, values that are subnormal as float (1e-40 and 2^-149),
  // one beyond float's range, and the smallest double, which rounds to zero as float.
  std::vector<double> const values = {0.1, -0.0, 1.5, -2.75e-3, 3.0e38, 1e-40, std::ldexp(1.0, -149), 1.0 / 3.0,
                                      std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min()};
  std::string text;
  for (double v : values)
    text += MOracleFormat::HexFloat(v) + "\n";
  MPythonOracle oracle(Probe);
  ASSERT_TRUE(oracle.Argument("bits").Input(text).Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  for (double v : values)
  {
    std::string doubleBits, floatBits;
    ASSERT_TRUE(static_cast<bool>(lines >> doubleBits >> floatBits));
    EXPECT_EQ(MOracleFormat::BitsHex(v), doubleBits) << v;
    // This equality cannot tell -0.0 from 0.0; the comparison of the bit text above it does.
    EXPECT_EQ(MOracleFormat::FromBitsHex<double>(doubleBits), v);
    // Converting a double beyond float's range is undefined, so the largest double skips the float
    // checks; its second word has still been read.
    if (std::fabs(v) <= std::numeric_limits<float>::max())
    {
      EXPECT_EQ(MOracleFormat::BitsHex(static_cast<float>(v)), floatBits) << v;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(MOracleFormat::FromBitsHex<float>(floatBits)),
                std::bit_cast<std::uint32_t>(static_cast<float>(v)));
    }
  }
  std::string marker;
  ASSERT_TRUE(static_cast<bool>(lines >> marker));
  ASSERT_EQ(marker, "raw");
  // Left in, it would go unnoticed by the size check: 81 bytes still make ten doubles, but each
  // would be shifted by one byte.
  lines.get(); // the newline after the marker
  // The stream buffer iterator skips no whitespace, which raw bytes may happen to contain.
  std::string raw(std::istreambuf_iterator<char>(lines), {});
  std::vector<double> const back = MOracleFormat::FromRawBytes<double>(raw);
  ASSERT_EQ(back.size(), values.size());
  // Comparing bytes rather than values also catches a lost sign of zero.
  EXPECT_EQ(MOracleFormat::RawBytes(back), MOracleFormat::RawBytes(values));
  EXPECT_EQ(std::signbit(back[1]), true);

  // Signs and NaN payloads survive the bit patterns unchanged.
  float const nan = std::bit_cast<float>(std::uint32_t{0xffc12345u});
  EXPECT_EQ(MOracleFormat::BitsHex(nan), "ffc12345");
  // A NaN is unequal even to itself, so the check compares bit patterns.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(MOracleFormat::FromBitsHex<float>("ffc12345")), 0xffc12345u);
  EXPECT_EQ(MOracleFormat::BitsHex(-0.0f), "80000000");
  EXPECT_EQ(MOracleFormat::BitsHex(0.0), "0");
}
