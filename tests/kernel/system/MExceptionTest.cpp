/*
 * Checks what an MException carries, how a catching boundary treats it compared with other
 * exceptions, and how a fatal error reaches the user. Reports and alerts leave through
 * process-wide hooks, so the tests put collectors in their place, look at the collected texts and
 * put the earlier hooks back. With no hook a report vanishes, while an alert goes to standard
 * error.
 */
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "kernel/system/MMessageBox.h"
#include "kernel/text/MStringFormatter.h"
#include "platform/windowsystem/MPlatformAlert.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace
{
  std::string Text(MStringT<60> const& s) { return MStringDetail::EncodeUtf8(s); }

  // Shared by the tests of this process, so it is emptied before use.
  std::vector<std::string> Reports;
  void CollectReport(MStringT<60> const& report) { Reports.push_back(Text(report)); }

  // A boundary in the library's convention: an MException is handled (here: counted), anything else is reported
  // to the fatal-exception reporter with the catching function's name; nothing leaves it.
  int MModuleDecRef(void (*body)(), int& handled)
  {
    try
    {
      body();
      return 0;
    }
    catch (MException const&)
    {
      ++handled;
      return 1;
    }
    catch (...)
    {
      // Must run inside the handler's own function, as the name passed here is what the report
      // shows after "SYSTEM EXCEPTION! ".
      MReportSystemException("MModuleDecRef");
      ++handled;
      return 1;
    }
  }

  // Holds the alert handler for one scope. The handler keeps a pointer to this object, so the
  // object must not be copied or moved while it is installed.
  struct CapturedAlerts
  {
    std::vector<std::string> texts;
    MPlatform::AlertHandler previous;
    CapturedAlerts()
    {
      previous = MPlatform::SetAlertHandler([this](std::string_view text) { texts.emplace_back(text); });
    }
    // The earlier handler returns before texts is destroyed, because members go after the
    // destructor's body.
    ~CapturedAlerts() { MPlatform::SetAlertHandler(previous); }
  };
}

TEST(MException, CarriesEmptyContextFormattedMessageAndCode)
{
  try
  {
    throw MException(MString(), MString::Format("File \"{0}\" could not be opened.").arg(MString("/tmp/x.wav")), 257);
  }
  catch (MException const& e)
  {
    EXPECT_TRUE(e.GetContext().IsEmpty());
    EXPECT_EQ(Text(e.GetMessage()), "File \"/tmp/x.wav\" could not be opened.");
    EXPECT_EQ(e.GetCode(), 257);
    MException copy(e);
    EXPECT_EQ(Text(copy.GetMessage()), Text(e.GetMessage()));
  }
  MException plain(MString(), "Index out of range.", 0);
  // The message keeps the Literal mode it got from the string literal, even after passing through
  // the constructor.
  EXPECT_EQ(plain.GetMessage().GetMode(), MString::Literal);
  EXPECT_EQ(plain.GetCode(), 0);
}

TEST(MException, BoundaryReportsOtherExceptionsAndCarriesOn)
{
  MFatalExceptionHook previous = MSetFatalExceptionHook(CollectReport);
  Reports.clear();
  int handled = 0;
  EXPECT_EQ(MModuleDecRef([] { throw std::runtime_error("boom"); }, handled), 1);
  EXPECT_EQ(MModuleDecRef([] { throw 42; }, handled), 1);
  EXPECT_EQ(MModuleDecRef([] { throw MException(MString(), "quiet", 0); }, handled), 1);
  EXPECT_EQ(MModuleDecRef([] {}, handled), 0);
  // Three of the four bodies threw, but only two reports follow: the MException is counted without
  // being reported.
  EXPECT_EQ(handled, 3);
  ASSERT_EQ(Reports.size(), 2u);
  EXPECT_EQ(Reports[0], "SYSTEM EXCEPTION! MModuleDecRef");
  EXPECT_EQ(Reports[1], "SYSTEM EXCEPTION! MModuleDecRef");
  // The part below relies on no hook having been set before this test began.
  MSetFatalExceptionHook(previous);

  // Without a hook the reporter drops the report: nothing visible happens.
  Reports.clear();
  testing::internal::CaptureStderr();
  EXPECT_EQ(MModuleDecRef([] { throw std::logic_error("dropped"); }, handled), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(Reports.empty());
}

TEST(MException, FatalErrorShowsItsTextThroughTheMessageBox)
{
  {
    // The inner block ends the capture, so the plain alert further down meets no handler.
    CapturedAlerts alerts;
    MShowFatalError(MString::Format("Error loading plugin settings for {0}.\n\n{1}")
                      .arg(MString("Vornhelm"))
                      .arg(MString(u"Caf\u00e9 \U0001F3B5")));
    ASSERT_EQ(alerts.texts.size(), 1u);
    // The note is one character but two 16-bit units, D83C DFB5; it must come out as one four-byte
    // sequence, not as two encoded halves.
    EXPECT_EQ(alerts.texts[0], "Error loading plugin settings for Vornhelm.\n\nCaf\xC3\xA9 \xF0\x9F\x8E\xB5");
  }
  // Without a handler the alert goes to standard error and returns.
  testing::internal::CaptureStderr();
  MShowMessageBox("Plain alert");
  // The line break is added on the way to standard error; the text a handler receives has none.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Plain alert\n");
}
