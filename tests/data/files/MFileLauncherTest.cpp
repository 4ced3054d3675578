/*
 * Starts programs and opens web, mail and folder targets through MFileLauncher and MFile, then
 * checks what the started process really received. The fixture directs PATH, the environment and
 * the platform's opener to a recorder program, which leaves its folder and arguments as a file in
 * a temporary folder. Tests that wait for the program read these records at once, while targets
 * handed to the opener are polled for. Percent-encoded targets are decoded by Python's urllib and
 * compared with the text that went in; without the interpreter that last comparison is skipped.
 */
#include "data/files/MFile.h"
#include "data/files/MFileLauncher.h"

#include "kernel/system/MException.h"
#include "kernel/strings/MStringList.h"
#include "kernel/strings/MStringUtf8.h"
#include "support/MPythonOracle.h"
#include "platform/launch/MPlatformLaunch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
  using Record = std::vector<std::string>; // the folder, then the arguments

  MString Text(std::string const& utf8)
  {
    return MStringDetail::DecodeUtf8Lenient(utf8.data(), utf8.size());
  }

  std::string CurrentFolder()
  {
    char folder[4096];
    return getcwd(folder, sizeof(folder)) ? folder : "";
  }

  // PATH, the VH_ variables and the opener belong to the whole process, so the tests of this
  // fixture cannot run side by side in one process, and TearDown has to undo what SetUp changed.
  class MFileLauncherTest : public testing::Test
  {
  protected:
    void SetUp() override
    {
      char const* recorder = std::getenv("VH_ARGV_RECORDER");
      ASSERT_NE(recorder, nullptr) << "the test is run by ctest, which names the recorder";
      m_recorder = recorder;
      // mkdtemp writes the chosen name over the six X's, so this must be a writable array and not
      // a pointer to a literal.
      char dir[] = "/tmp/vh_launch_XXXXXX";
      ASSERT_NE(mkdtemp(dir), nullptr);
      m_dir = dir;
      m_records = m_dir + "/records";
      ASSERT_EQ(mkdir(m_records.c_str(), 0755), 0);
      // Started programs inherit the environment; that is how the recorder learns where to write.
      setenv("VH_RECORD_DIR", m_records.c_str(), 1);
      // A status left over in the environment would reach the recorder too, while the tests that
      // wait for it expect 0.
      unsetenv("VH_EXIT_STATUS");
      // The recorder under a name of its own, found through PATH.
      m_programName = "vh-recorder-program";
      ASSERT_EQ(symlink(m_recorder.c_str(), (m_dir + "/" + m_programName).c_str()), 0);
      char const* path = std::getenv("PATH");
      // Copied before setenv below, which may invalidate the pointer getenv returned.
      m_savedPath = path ? path : "";
      setenv("PATH", (m_dir + ":" + m_savedPath).c_str(), 1);
      // From here on, web, mail and browser calls start the recorder and no real desktop program.
      MPlatform::SetOpenerForTesting(m_recorder);
    }

    void TearDown() override
    {
      MPlatform::SetOpenerForTesting("");
      setenv("PATH", m_savedPath.c_str(), 1);
      unsetenv("VH_RECORD_DIR");
      unsetenv("VH_EXIT_STATUS");
      std::string command = "rm -rf '" + m_dir + "'";
      EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // The finished records so far.
    std::vector<Record> ReadRecords() const
    {
      // readdir gives no particular order, so callers can rely on the position of a record only
      // when there is just one.
      std::vector<Record> records;
      if (DIR* d = opendir(m_records.c_str()))
      {
        while (dirent* entry = readdir(d))
        {
          std::string name = entry->d_name;
          // This also drops "." and "..", and leaves out a record whose name still carries .tmp,
          // as it may be half written.
          if (name.rfind("rec-", 0) != 0 || name.find(".tmp") != std::string::npos)
            continue;
          std::ifstream in(m_records + "/" + name, std::ios::binary);
          std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
          Record record;
          std::size_t start = 0;
          // Each text ends with a zero byte, so empty arguments survive: the bytes a, 0, 0, b, 0
          // give "a", "" and "b". Bytes after the last zero are dropped.
          for (std::size_t end; (end = data.find('\0', start)) != std::string::npos; start = end + 1)
            record.push_back(data.substr(start, end - start));
          records.push_back(record);
        }
        closedir(d);
      }
      return records;
    }

    // Waits until count records exist (programs that were not waited for run on their own).
    std::vector<Record> WaitForRecords(std::size_t count) const
    {
      // On a timeout the records found so far are returned without a failure, so the caller must
      // check their number.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      std::vector<Record> records = ReadRecords();
      while (records.size() < count && std::chrono::steady_clock::now() < deadline)
      {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        records = ReadRecords();
      }
      return records;
    }

    // The one argument the opener received.
    std::string OpenedTarget()
    {
      std::vector<Record> records = WaitForRecords(1);
      EXPECT_EQ(records.size(), 1u);
      // A record holds the folder, the program name and then the arguments, so exactly one
      // argument means three entries. Any other number returns a marker text that matches no
      // expected target.
      if (records.size() != 1 || records[0].size() != 3)
        return "<no single target>";
      EXPECT_EQ(records[0][1], m_recorder);
      // Cleared so that the next call sees only the record of its own target.
      ClearRecords();
      return records[0][2];
    }

    void ClearRecords() const
    {
      // The star stands outside the quotes so that the shell expands it; -f keeps the status at 0
      // when nothing matches.
      std::string command = "rm -f '" + m_records + "'/rec-*";
      EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // The message of the MException that fn throws, or "<no exception>".
    template<class F>
    static std::string ThrownMessage(F fn)
    {
      // Only MException is caught; an exception of another type leaves this method and fails the
      // test.
      try
      {
        fn();
      }
      catch (MException const& e)
      {
        EXPECT_TRUE(e.GetContext().IsEmpty());
        EXPECT_EQ(e.GetCode(), 0);
        return MStringDetail::EncodeUtf8(e.GetMessage());
      }
      return "<no exception>";
    }

    std::string m_recorder, m_dir, m_records, m_programName, m_savedPath;
  };

  // Python's urllib decodes each text; hex keeps the bytes clear of any terminal encoding.
  std::vector<std::string> Unquote(std::vector<std::string> const& encoded)
  {
    std::string input;
    for (std::string const& e : encoded)
      input += e + "\n";
    std::vector<std::string> decoded;
    // An empty result tells the caller that there is no interpreter, and the caller then skips its
    // comparison.
    if (!MPythonOracle::IsConfigured())
      return decoded;
    MPythonOracle oracle("tests/data/unquote_oracle.py");
    oracle.Input(input);
    EXPECT_TRUE(oracle.Run()) << oracle.Error();
    std::istringstream lines(oracle.Output());
    std::string hex;
    while (std::getline(lines, hex))
    {
      std::string bytes;
      // Two hex digits make one byte: "c3a9" gives 0xC3 and 0xA9.
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
      decoded.push_back(bytes);
    }
    return decoded;
  }
} // namespace

TEST_F(MFileLauncherTest, ProgramFoundThroughPathGetsEachArgumentAsItIs)
{
  MStringList arguments;
  // Text with a meaning to a shell, an option, an empty text and a wildcard must all arrive
  // unchanged and in order.
  for (char const* a : {"a b", "\xC3\xA9t\xC3\xA9", "$(touch /tmp/vh-pwned); `id`", "--help", "", "*"})
    arguments.Add(Text(a));
  EXPECT_EQ(MFileLauncher::ExecuteFile(Text(m_programName), &arguments, MString(), 1), 0);
  // The call waited for the program to end, so its record is complete and no polling is needed.
  std::vector<Record> records = ReadRecords();
  ASSERT_EQ(records.size(), 1u);
  Record expected = {CurrentFolder(), m_programName, "a b", "\xC3\xA9t\xC3\xA9", "$(touch /tmp/vh-pwned); `id`",
                     "--help", "", "*"};
  EXPECT_EQ(records[0], expected);
}

TEST_F(MFileLauncherTest, NullArgumentListGivesOnlyThePath)
{
  EXPECT_EQ(MFileLauncher::ExecuteFile(Text(m_recorder), nullptr, MString(), 1), 0);
  std::vector<Record> records = ReadRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], (Record{CurrentFolder(), m_recorder}));
}

TEST_F(MFileLauncherTest, WorkingFolder)
{
  struct Case
  {
    std::string Program, Folder, ExpectedFolder;
  } cases[] = {
    {m_recorder, m_dir, m_dir},
    {"./" + m_programName, m_dir, m_dir}, // the folder is entered before the program is looked for
    {m_recorder, m_dir + "/missing", CurrentFolder()},
    {m_recorder, m_dir + "/" + m_programName, CurrentFolder()}, // not a folder
  };
  for (Case const& c : cases)
  {
    // Each case must leave exactly one record, so those of the case before are removed first.
    ClearRecords();
    EXPECT_EQ(MFileLauncher::ExecuteFile(Text(c.Program), nullptr, Text(c.Folder), 1), 0) << c.Folder;
    std::vector<Record> records = ReadRecords();
    ASSERT_EQ(records.size(), 1u) << c.Folder;
    EXPECT_EQ(records[0], (Record{c.ExpectedFolder, c.Program})) << c.Folder;
  }
}

TEST_F(MFileLauncherTest, ProgramThatCannotStart)
{
  MStringList withZero;
  // The length is passed explicitly so that the zero character stays inside the string; as a C
  // string it would end after "a".
  MChar const zero[] = {MChar('a'), MChar(0), MChar('b')};
  withZero.Add(MString(zero, 3));
  struct Case
  {
    MString Path;
    MStringList const* Arguments;
  } cases[] = {
    {"/nonexistent/vh-program", nullptr},
    {"vh-no-such-program", nullptr},
    {"~/vh-no-such-program", nullptr}, // quoted as given, not normalised
    {"", nullptr},
    {Text(m_recorder), &withZero}, // a text that cannot be passed
  };
  for (Case const& c : cases)
  {
    std::string path = MStringDetail::EncodeUtf8(c.Path);
    EXPECT_EQ(ThrownMessage([&] { MFileLauncher::ExecuteFile(c.Path, c.Arguments, MString(), 1); }),
              "Could not execute file \"" + path + "\".");
    // The same failure without waiting gives 0 and no exception.
    EXPECT_EQ(MFileLauncher::ExecuteFile(c.Path, c.Arguments, MString(), 0), 0) << path;
  }
  EXPECT_TRUE(ReadRecords().empty());
}

TEST_F(MFileLauncherTest, ExitStatusOneHundredCountsAsNotStarted)
{
  MStringList exit100, exit3;
  exit100.Add("-c");
  exit100.Add("exit 100");
  exit3.Add("-c");
  exit3.Add("exit 3");
  EXPECT_EQ(ThrownMessage([&] { MFileLauncher::ExecuteFile("/bin/sh", &exit100, MString(), 1); }),
            "Could not execute file \"/bin/sh\".");
  int status = MFileLauncher::ExecuteFile("/bin/sh", &exit3, MString(), 1);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  // The exit code sits in the second byte, so exit 3 comes back as 768.
  EXPECT_EQ(status, 3 << 8); // the raw wait status
  EXPECT_EQ(MFileLauncher::ExecuteFile("/bin/sh", &exit100, MString(), 0), 0); // not waited for: not reported
}

TEST_F(MFileLauncherTest, ProgramNotWaitedForRunsOnItsOwn)
{
  // Status 100 would throw if the call waited; the 0 below shows that the program's end is not
  // looked at.
  setenv("VH_EXIT_STATUS", "100", 1);
  MStringList arguments;
  arguments.Add("x");
  EXPECT_EQ(MFileLauncher::ExecuteFile(Text(m_recorder), &arguments, MString(), 0), 0);
  std::vector<Record> records = WaitForRecords(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], (Record{CurrentFolder(), m_recorder, "x"}));
}

TEST_F(MFileLauncherTest, WebAddressesAndLocalPathsReachTheOpenerAsOneArgument)
{
  MFileLauncher::ExecuteWWW("https://example.org/a b?x=1&y=2#top");
  EXPECT_EQ(OpenedTarget(), "https://example.org/a b?x=1&y=2#top");
  MFileLauncher::ExecuteWWW(Text("https://example.org/\xC3\xA9"));
  EXPECT_EQ(OpenedTarget(), "https://example.org/\xC3\xA9");

  // Refused: nothing starts. The marker that follows must be the only record.
  MFileLauncher::ExecuteWWW(MString());
  MFileLauncher::ExecuteWWW("--version");
  MFileLauncher::ExecuteWWW("-e");
  MFileLauncher::ExecuteWWW("marker");
  // OpenedTarget insists on a single record, so a refused call that had started the opener would
  // show up here as a second one or as a wrong target.
  EXPECT_EQ(OpenedTarget(), "marker");

  std::string const path = "/tmp/a b/\xC3\xA9t\xC3\xA9 #1?%&x.txt";
  MFileLauncher::ExecuteWWW(Text(path));
  std::string target = OpenedTarget();
  ASSERT_EQ(target.rfind("file:///tmp/", 0), 0u) << target;
  EXPECT_EQ(target.find_first_of(" #?&"), std::string::npos) << target;
  std::vector<std::string> decoded = Unquote({target.substr(7)});
  if (decoded.empty())
    GTEST_SKIP() << "Python oracle not configured";
  EXPECT_EQ(decoded[0], path);
}

TEST_F(MFileLauncherTest, MailAddressAndSubjectArePercentEncoded)
{
  // An empty subject adds no query at all.
  MFileLauncher::ExecuteMail("joe@example.org", MString());
  EXPECT_EQ(OpenedTarget(), "mailto:joe@example.org");

  struct Case
  {
    std::string Address, Subject;
  } cases[] = {
    {"joe+presets@example.org", "Tom & Jerry? #1 \xC3\xA9t\xC3\xA9 100%"},
    {"a@b.c?cc=evil@x.org&bcc=y@z", "x&body=injected"},
    {"-x@example.org", "?subject=twice"},
  };
  std::vector<std::string> encoded;
  for (Case const& c : cases)
  {
    MFileLauncher::ExecuteMail(Text(c.Address), Text(c.Subject));
    std::string uri = OpenedTarget();
    ASSERT_EQ(uri.rfind("mailto:", 0), 0u) << uri;
    // The first "?subject=" can only be the separator if a '?' in the address was encoded, which
    // the second case tries.
    std::size_t query = uri.find("?subject=");
    ASSERT_NE(query, std::string::npos) << uri;
    EXPECT_EQ(uri.find('?', query + 1), std::string::npos) << uri; // one query, one field
    EXPECT_EQ(uri.find_first_of("&# "), std::string::npos) << uri;
    // "mailto:" has 7 characters and "?subject=" has 9. For "mailto:joe@x?subject=Hi" query is 12,
    // so the address is the 5 characters from 7 and the subject starts at 21.
    encoded.push_back(uri.substr(7, query - 7));
    encoded.push_back(uri.substr(query + 9));
  }
  std::vector<std::string> decoded = Unquote(encoded);
  if (decoded.empty())
    GTEST_SKIP() << "Python oracle not configured";
  ASSERT_EQ(decoded.size(), 2 * std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i)
  {
    // Address and subject were added in turn, so case i has its address at 2 * i and its subject
    // right after it.
    EXPECT_EQ(decoded[2 * i], cases[i].Address);
    EXPECT_EQ(decoded[2 * i + 1], cases[i].Subject);
  }
}

TEST_F(MFileLauncherTest, BrowserGetsThePathAsOneArgument)
{
  MFileLauncher::ExecuteBrowser(Text(m_dir + "/my folder; rm -rf ~"));
  EXPECT_EQ(OpenedTarget(), m_dir + "/my folder; rm -rf ~");
  MFileLauncher::ExecuteBrowser("-rf");
  // A leading '-' gets "./" in front, so the opener sees a path and not an option.
  EXPECT_EQ(OpenedTarget(), "./-rf");
  // An empty path starts nothing; the target that follows must be the only record.
  MFileLauncher::ExecuteBrowser(MString());
  MFileLauncher::ExecuteBrowser("presets");
  EXPECT_EQ(OpenedTarget(), "presets");
}

TEST_F(MFileLauncherTest, MissingOpenerReportsNothing)
{
  MPlatform::SetOpenerForTesting("/nonexistent/vh-opener");
  EXPECT_NO_THROW(MFileLauncher::ExecuteWWW("https://example.org"));
  EXPECT_NO_THROW(MFileLauncher::ExecuteMail("a@b.c", "s"));
  EXPECT_NO_THROW(MFileLauncher::ExecuteBrowser("/tmp"));
  EXPECT_TRUE(ReadRecords().empty());
  MPlatform::SetOpenerForTesting("");
  // Resetting the test opener brings back the platform's default.
  EXPECT_EQ(MPlatform::GetOpener(), "xdg-open");
}

TEST_F(MFileLauncherTest, FolderOpensThroughTheOpenerAsOneArgument)
{
  std::string folder = m_dir + "/my presets; rm -rf ~";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  MStringList arguments;
  arguments.Add("--ignored");
  // Reached through the file class; the path is normalised, the arguments and the working folder play no part.
  EXPECT_EQ(MFile::ExecuteFile(Text(folder + "/"), &arguments, Text(m_dir), 1), 0);
  // The trailing '/' is gone and "--ignored" was not passed on, since OpenedTarget accepts one
  // argument only.
  EXPECT_EQ(OpenedTarget(), folder);
  EXPECT_EQ(MFile::ExecuteFile(Text(folder), nullptr, MString(), 0), 0);
  EXPECT_EQ(OpenedTarget(), folder);

  // An opener that cannot start is reported with the path as the caller gave it, waited for or not.
  MPlatform::SetOpenerForTesting("/nonexistent/vh-opener");
  // A folder differs here from a program, whose failed start is reported only when it is waited
  // for. The message keeps the trailing '/' that normalisation removes from the opened path.
  for (char wait : {char(0), char(1)})
    EXPECT_EQ(ThrownMessage([&] { MFile::ExecuteFile(Text(folder + "/"), nullptr, MString(), wait); }),
              "Could not execute file \"" + folder + "/\".")
        << int(wait);
}
