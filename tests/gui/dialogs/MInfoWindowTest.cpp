// The information window the GUI opens when no dialog handler answers: F1 help shows its styled text there, over
// the control's window, and the Close button or Escape ends it.
#include "gui/dialogs/MInfoWindow.h"

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "gui/MFont.h"
#include "gui/MSTML.h"
#include "gui/controls/MButton.h"
#include "gui/controls/MControlContent.h"
#include "gui/controls/MWindowsModule.h"
#include "gui/dialogs/MDialogs.h"
#include "gui/support/MGuiTestBed.h"
#include "kernel/strings/MStringUtf8.h"
#include "platform/windowsystem/MPlatformModal.h"
#include "platform/windowsystem/MPlatformModalLoop.h"
#include "support/MXmlText.h"
#include "values/MContent.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace
{
  std::string Text(MStringT<60> const& s) { return MStringDetail::EncodeUtf8(s); }

  struct ScriptScope
  {
    explicit ScriptScope(MPlatform::ModalScript script) { MPlatform::SetModalScript(std::move(script)); }
    ~ScriptScope() { MPlatform::SetModalScript({}); }
  };

  // The information window among the windows `owner` owns.
  MInfoWindow* FindInfoWindow(MControl& owner)
  {
    for (MControl* w : owner.GetOwnedWindows())
      if (auto* info = dynamic_cast<MInfoWindow*>(w))
        return info;
    return nullptr;
  }

  MVector2DT<int> CentreOf(MControl& c)
  {
    MRectT<int> const r = c.GetClientRect();
    MVector2DT<int> const o = c.GetAbsoluteOrigin();
    return MVector2DT<int>(o.x + (r.left + r.right) / 2, o.y + (r.top + r.bottom) / 2);
  }

  // The rows of the content's client area holding pixels other than its background: runs of such rows.
  int InkBands(MGuiTestBed& bed, MInfoWindow& window)
  {
    MControl& text = *window.Text;
    MRectT<int> const r = text.GetClientRect();
    MVector2DT<int> const o = text.GetAbsoluteOrigin();
    MColor const background = bed.Pixel(window, o.x + r.left, o.y + r.top);
    int bands = 0;
    bool previous = false;
    for (int y = r.top; y <= r.bottom; ++y)
    {
      bool ink = false;
      for (int x = r.left; x <= r.right && !ink; ++x)
        ink = !(bed.Pixel(window, o.x + x, o.y + y) == background);
      if (ink && !previous)
        ++bands;
      previous = ink;
    }
    return bands;
  }
}

// F1 help without a dialog handler: the window titled "Help" over the control's window shows the styled text (one
// band of text per paragraph), its content carries the whole mark-up, and Close ends it and takes it away.
TEST(MInfoWindow, HelpShowsItsStyledTextUntilClosed)
{
  ASSERT_FALSE(MPlatform::HasDialogHandler());
  MFont::Init();
  char const* const dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  MFontDescriptor descriptor;
  descriptor.SetPath(MString(dejaVu));
  descriptor.SetFaceName(MString("DejaVu Sans Book"));
  MFont font;
  font.Load(descriptor, -14, 0);
  ASSERT_NE(font.GetProcessor(), nullptr) << "the test font (fonts-dejavu-core) is missing: " << dejaVu;
  MGuiTestBed bed;
  bed.Style.FontForAll = &font;
  auto window = bed.NewWindow(MVector2DT<int>(300, 200));
  window->LoadDefinition(*MTest::ParseXml("<window><vertical><panel id=\"P\"><vertical><static id=\"A\" help=\"First part.\"/>"
                                "<static id=\"B\" help=\"Second part.\"/></vertical></panel></vertical></window>"));
  bed.Open(*window);
  MControl& panel = window->GetChild(0);

  std::string title, markup;
  int bands = 0;
  bool owned = false;
  int passes = 0;
  ScriptScope script([&](MPlatform::WindowId id, int pass) {
    MInfoWindow* info = FindInfoWindow(*window);
    if (!info || MWindowSystemCocoa::GetSystemWindow(*info) != id)
      return false;
    ++passes;
    if (pass == 0)
    {
      title = Text(info->GetCaption());
      owned = info->GetOwnerWindow() == window.get();
      if (MSTML const* document = info->Text->GetContent().GetSTML())
        markup = Text(document->GetText());
      bed.Paint(*info);
      bands = InkBands(bed, *info);
      bed.SaveScreenshotIfAsked(*info, "info_window_help");

      bed.Click(*info, CentreOf(*info->Close));
    }
    return true;
  });
  MWindowsModule* module = window->GetModule();
  ASSERT_NE(module, nullptr);
  module->DoHelp(0, &panel);

  EXPECT_GE(passes, 1);
  EXPECT_EQ(title, "Help");
  EXPECT_TRUE(owned) << "owned by the control's window";
  EXPECT_EQ(markup, Text(module->GetHelpText(0, panel))) << "the content is the styled text itself";
  EXPECT_GE(bands, 3) << "the two parts and the hint, each a paragraph of its own";
  EXPECT_EQ(FindInfoWindow(*window), nullptr) << "the window goes when closed";
}

// Escape ends the window as Close does; an empty title reads "Information"; a plain content shows its text.
TEST(MInfoWindow, EscapeClosesAndAnEmptyTitleReadsInformation)
{
  MGuiTestBed bed;
  auto window = bed.MakeWindow(MVector2DT<int>(300, 200));
  std::string title;
  int result = -1;
  ScriptScope script([&](MPlatform::WindowId id, int pass) {
    MInfoWindow* info = FindInfoWindow(*window);
    if (!info || MWindowSystemCocoa::GetSystemWindow(*info) != id || pass > 0)
      return false;
    title = Text(info->GetCaption());
    EXPECT_EQ(Text(info->Text->GetContent().GetText()), "Saved.");
    EXPECT_EQ(info->Text->GetContent().GetSTML(), nullptr);
    bed.KeyDown(*info, 27);
    bed.KeyUp(*info, 27);
    result = info->ModalResult;
    return true;
  });
  MShowInfo(*window, MContent(MStringT<60>("Saved."), MContent::TextOptions()), MStringT<60>());
  EXPECT_EQ(title, "Information");
  EXPECT_NE(result, 0) << "Escape ended the modal run";
  EXPECT_EQ(FindInfoWindow(*window), nullptr);
}

// A dialog handler answers in place of the window, with the plain text, one line per paragraph.
TEST(MInfoWindow, ADialogHandlerAnswersInsteadOfTheWindow)
{
  MGuiTestBed bed;
  auto window = bed.MakeWindow(MVector2DT<int>(300, 200));
  std::string shown;
  auto previous = MPlatform::SetDialogHandler([&](MPlatform::DialogRequest const& r) {
    shown = std::string(r.Kind) + "|" + std::string(r.Title) + "|" + std::string(r.Text);
    return 0;
  });
  EXPECT_TRUE(MPlatform::HasDialogHandler());
  bool opened = false;
  ScriptScope script([&](MPlatform::WindowId, int) {
    opened = true;
    return false;
  });
  window->SetHelpMessage(MStringT<60>("<p>One.<p>Two."));
  window->GetModule()->DoHelp(0, window.get());
  MPlatform::SetDialogHandler(std::move(previous));
  EXPECT_FALSE(opened);
  EXPECT_EQ(shown, "Info|Help|One.\nTwo.");
}
