// The system file panel and the alert panel through zenity: a stub zenity first on the path records its arguments
// and answers as the test tells it.
#include "platform/launch/MPlatformLaunch.h"
#include "platform/windowsystem/MPlatformAlert.h"
#include "platform/windowsystem/MPlatformEnvironment.h"
#include "platform/windowsystem/MPlatformFileDialog.h"

#include "support/MTemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace
{
  // Steers the stub through the process environment: VH_ZENITY_ANSWER is what it prints,
  // VH_ZENITY_EXIT its status, VH_ZENITY_DELAY its sleep. What it was called with comes back
  // through a file. All of this outlives a test unless TearDown undoes it.
  class MPlatformFileDialogTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      // Records each argument ended by a zero byte, prints the answer, ends with the asked status after the delay.
      std::ofstream(m_folder / "zenity") << "#!/bin/sh\n"
                                            "printf '%s\\0' \"$@\" > \"$VH_ZENITY_RECORD.part\"\n"
                                            "mv \"$VH_ZENITY_RECORD.part\" \"$VH_ZENITY_RECORD\"\n"
                                            "sleep \"${VH_ZENITY_DELAY:-0}\"\n"
                                            "printf '%s' \"$VH_ZENITY_ANSWER\"\n"
                                            "exit \"${VH_ZENITY_EXIT:-0}\"\n";
      // The unnamed stream above closed at the end of its statement, so the script is complete
      // here. Without the execute bit it could not be run.
      chmod((m_folder / "zenity").c_str(), 0755);
      char const* path = std::getenv("PATH");
      // Copied into a string, since the pointer from getenv need not survive the setenv below.
      m_path = path ? path : "";
      m_display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
      // The old path stays behind the stub's folder because the script itself needs mv and sleep.
      setenv("PATH", (m_folder.Path() + ":" + m_path).c_str(), 1);
      // The panel does not run without a display. The name need not lead anywhere, as the stub
      // never connects.
      setenv("DISPLAY", ":vh-stub", 1);
      setenv("VH_ZENITY_RECORD", Record().c_str(), 1);
    }
    void TearDown() override
    {
      setenv("PATH", m_path.c_str(), 1);
      // An unset DISPLAY was saved as an empty string, so empty means unset again.
      if (m_display.empty())
        unsetenv("DISPLAY");
      else
        setenv("DISPLAY", m_display.c_str(), 1);
      unsetenv("VH_ZENITY_ANSWER");
      unsetenv("VH_ZENITY_EXIT");
      unsetenv("VH_ZENITY_DELAY");
      // TearDown also runs after a failed assertion, so the flag cannot stay on for the next test.
      MPlatform::SetDisplayOpen(false);
    }

    std::string Record() const { return m_folder / "arguments"; }

    /// The arguments the stub received, its name left out; empty when it did not run.
    std::vector<std::string> Arguments() const
    {
      std::ifstream in(Record(), std::ios::binary);
      std::stringstream all;
      all << in.rdbuf();
      std::vector<std::string> arguments;
      std::string text = all.str();
      // Relies on a zero byte ending the last argument too, as the stub's printf writes it. For
      // "--info\0--x\0" the first round finds the end at 6 and goes on at 7; empty arguments are
      // kept.
      for (std::size_t start = 0; start < text.size();)
      {
        std::size_t const end = text.find('\0', start);
        arguments.push_back(text.substr(start, end - start));
        start = end + 1;
      }
      return arguments;
    }

    MTest::TemporaryFolder m_folder;
    std::string m_path;
    std::string m_display;
  };
} // namespace

TEST_F(MPlatformFileDialogTest, PanelsRunZenityWithTheTitleAsOneArgument)
{
  struct Case
  {
    bool save;
    char const* title;
    char const* answer;
    // A string, because it travels to the stub as an environment variable.
    char const* exit;
    std::string expected;
    std::vector<std::string> arguments;
  };
  // Quotes, a semicolon, a tilde and a command substitution: a shell on the way would change or
  // split this title, so it must arrive byte for byte.
  std::string const title = "Save \"it\"; rm -rf ~ $(ls) K\xC3\xBChl";
  Case const cases[] = {
      {false, "Open", "/tmp/a b/K\xC3\xBChl.wav\n", "0", "/tmp/a b/K\xC3\xBChl.wav",
       {"--file-selection", "--title=Open"}},
      {true, title.c_str(), "/home/u/shot.png\n", "0", "/home/u/shot.png",
       {"--file-selection", "--save", "--title=" + title}},
      // Cancelled (zenity's status 1), or failed: no choice, whatever it printed.
      {false, "Open", "/tmp/x\n", "1", "", {"--file-selection", "--title=Open"}},
      {true, "", "", "0", "", {"--file-selection", "--save", "--title="}},
      // Only the first line is the path.
      {false, "T", "/a\n/b\n", "0", "/a", {"--file-selection", "--title=T"}},
  };
  for (Case const& c : cases)
  {
    setenv("VH_ZENITY_ANSWER", c.answer, 1);
    setenv("VH_ZENITY_EXIT", c.exit, 1);
    EXPECT_EQ(MPlatform::ShowFileDialog(c.save, c.title), c.expected) << c.title;
    // Each run of the stub moves a new record over the old one, so this is the call just made.
    EXPECT_EQ(Arguments(), c.arguments) << c.title;
  }
}

TEST_F(MPlatformFileDialogTest, AnswersLongerThanTheCapCancel)
{
  // One byte over the cap, counting the slash. The answer is dropped whole, since a shortened path
  // would name another file.
  setenv("VH_ZENITY_ANSWER", ("/" + std::string(MPlatform::MaxFileDialogOutput, 'a')).c_str(), 1);
  EXPECT_EQ(MPlatform::ShowFileDialog(false, "Open"), "");
  // Slash, letters and line break make exactly the cap, which is still accepted. Without the line
  // break one byte less remains.
  setenv("VH_ZENITY_ANSWER", ("/" + std::string(MPlatform::MaxFileDialogOutput - 2, 'a') + "\n").c_str(), 1);
  EXPECT_EQ(MPlatform::ShowFileDialog(false, "Open").size(), MPlatform::MaxFileDialogOutput - 1);
}

TEST_F(MPlatformFileDialogTest, WithoutZenityOrADisplayThePanelCancels)
{
  // A usable answer is ready, so an empty result can only mean that the stub was not asked.
  setenv("VH_ZENITY_ANSWER", "/chosen\n", 1);
  setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(MPlatform::ShowFileDialog(false, "Open"), "");
  // The stub can be found again, which leaves the missing display as the only reason to cancel.
  setenv("PATH", (m_folder.Path() + ":" + m_path).c_str(), 1);
  unsetenv("DISPLAY");
  // Both variables go, so that neither X11 nor Wayland names a display.
  unsetenv("WAYLAND_DISPLAY");
  EXPECT_EQ(MPlatform::ShowFileDialog(false, "Open"), "");
  EXPECT_TRUE(Arguments().empty()) << "zenity never ran";
}

TEST_F(MPlatformFileDialogTest, AHandlerAnswersInPlaceOfThePanel)
{
  setenv("VH_ZENITY_ANSWER", "/from-zenity\n", 1);
  std::vector<std::string> asked;
  // The handler's string is the result, and an empty one means cancelled. It refers to a local
  // vector, so it has to be taken out before the test returns.
  auto previous = MPlatform::SetFileDialogHandler([&](bool save, std::string_view title) {
    asked.push_back((save ? "save " : "open ") + std::string(title));
    return std::string(save ? "/scripted" : "");
  });
  EXPECT_FALSE(previous);
  EXPECT_EQ(MPlatform::ShowFileDialog(true, "A"), "/scripted");
  EXPECT_EQ(MPlatform::ShowFileDialog(false, "B"), "");
  EXPECT_EQ(asked, (std::vector<std::string>{"save A", "open B"}));
  EXPECT_TRUE(Arguments().empty());
  MPlatform::SetFileDialogHandler(nullptr);
  EXPECT_EQ(MPlatform::ShowFileDialog(false, "C"), "/from-zenity");
}

TEST_F(MPlatformFileDialogTest, AlertsWithADisplayStartZenityWithoutWaiting)
{
  MPlatform::SetDisplayOpen(true);
  // The stub sleeps two seconds after writing its record, so an alert that waited for it would
  // miss the one-second bound below.
  setenv("VH_ZENITY_DELAY", "2", 1);
  std::string const text = "<b>Bad</b> file & \"x\" K\xC3\xBChl";
  auto const start = std::chrono::steady_clock::now();
  MPlatform::ShowAlert(text);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000)) << "the alert waited";
  // The process starts in its own time, so its record is polled for up to 4 s. It is renamed into
  // place when complete, so a half-written one is never read.
  for (int i = 0; i < 400 && Arguments().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Arguments(), (std::vector<std::string>{"--info", "--no-markup", "--text=" + text}));

  // A handler still takes the alert; without a display the alert goes to standard error only.
  std::remove(Record().c_str());
  std::string seen;
  auto previous = MPlatform::SetAlertHandler([&](std::string_view t) { seen = t; });
  MPlatform::ShowAlert("handled");
  MPlatform::SetAlertHandler(previous);
  EXPECT_EQ(seen, "handled");
  // DISPLAY is still set at this point: the flag alone decides that no panel is started.
  MPlatform::SetDisplayOpen(false);
  testing::internal::CaptureStderr();
  MPlatform::ShowAlert("on stderr");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "on stderr\n");
  // Gives a wrongly started stub time to leave its record before its absence is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(Arguments().empty());
}
