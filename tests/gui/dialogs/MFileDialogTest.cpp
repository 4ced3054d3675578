// The system file panel from the GUI: the title goes out and the chosen path comes back in UTF-8, non-ASCII intact.
#include "gui/dialogs/MFileDialog.h"

#include "gui/MControl.h"
#include "kernel/strings/MStringUtf8.h"
#include "platform/windowsystem/MPlatformFileDialog.h"

#include <gtest/gtest.h>

#include <string>

TEST(MFileDialog, SystemPanelTakesAndGivesUtf8)
{
  std::string asked;
  bool askedSave = false;
  // A hex escape runs on for as long as hex digits follow, so \xBC ends here only because h is not
  // one; a letter from a to f in its place would be swallowed.
  std::string answer = "/home/u/K\xC3\xBChl \xE2\x82\xAC \xF0\x9F\x8E\xB5.png";
  // The lambda holds the locals by reference: clearing answer below changes what the second call
  // gets, and the previous handler must be back before those locals die.
  auto previous = MPlatform::SetFileDialogHandler([&](bool save, std::string_view title) {
    askedSave = save;
    asked = title;
    return answer;
  });
  MControl owner;
  std::string const utf8Title = "Bild sichern \xE2\x80\x94 \xC3\xBC";
  MStringT<60> const title = MStringDetail::DecodeUtf8Lenient(utf8Title.data(), utf8Title.size());
  MStringT<60> path = MFileDialog::ShowSystemFileDialog(owner, 1, title, nullptr);
  EXPECT_TRUE(askedSave);
  // The title's 19 bytes decode to 16 units, as the dash takes three bytes and ü two.
  EXPECT_EQ(title.GetLength(), 16);
  EXPECT_EQ(asked, utf8Title);
  EXPECT_EQ(MStringDetail::EncodeUtf8(path), answer);

  answer.clear();
  path = MFileDialog::ShowSystemFileDialog(owner, 0, MStringT<60>("Open"), nullptr);
  EXPECT_FALSE(askedSave);
  EXPECT_EQ(asked, "Open");
  EXPECT_TRUE(path.IsEmpty()) << "cancelled";
  MPlatform::SetFileDialogHandler(previous);
}
