// Running a program to its end with its standard output captured.
#include "platform/launch/MPlatformLaunch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/wait.h>

namespace
{
  int ExitCode(int status)
  {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
  }
} // namespace

TEST(MPlatformLaunch, CapturesStandardOutputAndTheExitStatus)
{
  std::string output;
  bool truncated = true;
  // Each argument reaches the program as it stands: blanks, quotes and non-ASCII text included.
  int status = MPlatform::RunProcessCapturingOutput(
      {"printf", "%s|%s|%s", "a b", "\"$HOME\" ; ls", "K\xC3\xBChl"}, nullptr, 1024, output, &truncated);
  EXPECT_EQ(ExitCode(status), 0);
  EXPECT_EQ(output, "a b|\"$HOME\" ; ls|K\xC3\xBChl");
  EXPECT_FALSE(truncated);

  status = MPlatform::RunProcessCapturingOutput({"sh", "-c", "printf partial; exit 3"}, nullptr, 1024, output);
  EXPECT_EQ(ExitCode(status), 3);
  EXPECT_EQ(output, "partial");

  // Standard input is empty: a program that reads it ends at once.
  status = MPlatform::RunProcessCapturingOutput({"cat"}, nullptr, 1024, output);
  EXPECT_EQ(ExitCode(status), 0);
  EXPECT_EQ(output, "");

  // The folder given is the program's current folder.
  status = MPlatform::RunProcessCapturingOutput({"pwd"}, "/usr", 1024, output);
  EXPECT_EQ(output, "/usr\n");
}

TEST(MPlatformLaunch, OutputBeyondTheCapIsDroppedWithoutBlockingTheProgram)
{
  std::string output;
  bool truncated = false;
  // Far more than a pipe holds: the program must still write it all and end normally, not by SIGPIPE.
  int const status = MPlatform::RunProcessCapturingOutput(
      {"sh", "-c", "head -c 1000000 /dev/zero | tr '\\0' x; echo done >&2"}, nullptr, 1000, output, &truncated);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(ExitCode(status), 0);
  EXPECT_EQ(output, std::string(1000, 'x'));
  EXPECT_TRUE(truncated);

  MPlatform::RunProcessCapturingOutput({"printf", "12345"}, nullptr, 5, output, &truncated);
  EXPECT_EQ(output, "12345");
  EXPECT_FALSE(truncated) << "exactly the cap is not truncated";
  MPlatform::RunProcessCapturingOutput({"printf", "12345"}, nullptr, 0, output, &truncated);
  EXPECT_EQ(output, "");
  EXPECT_TRUE(truncated);
}

TEST(MPlatformLaunch, ProgramsThatCannotStartReportTheirError)
{
  struct Case
  {
    std::vector<std::string> arguments;
    int error;
  };
  Case const cases[] = {
      {{"/nonexistent/vh-program"}, ENOENT},
      {{"vh-no-such-program-on-the-path"}, ENOENT},
      {{}, ENOENT},
      {{"printf", std::string("a\0b", 3)}, EINVAL},
  };
  for (Case const& c : cases)
  {
    std::string output = "old";
    int error = 0;
    EXPECT_EQ(MPlatform::RunProcessCapturingOutput(c.arguments, nullptr, 100, output, nullptr, &error), -1);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(output, "");
  }
}
