// Drops whose source promises files, over the headless back end in the file sandbox: the source writes into
// "Quillaby Dropped Files" in the documents folder and the tree receives the files' paths there, in order; names
// that would reach outside the folder are skipped, and a promise that cannot be kept fails the drop.

#include "../support/MGuiTestBed.h"
#include "MFileTestEnvironment.h"

#include "kernel/strings/MStringList.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "platform/windowsystem/MPlatformAlert.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
  // A window that accepts every drop and records the paths it is handed. Files grows with each
  // drop, so a test that drops twice has to clear it in between.
  struct DropTarget : MControl
  {
    using MControl::MControl;
    std::vector<std::string> Files;
    bool AcceptFiles(MStringList& files) override
    {
      // Converted to UTF-8 so that the paths compare directly with the byte strings the tests
      // build.
      for (int i = 0; i < files.GetCount(); ++i)
        Files.push_back(MStringDetail::EncodeUtf8(files[i]));
      return true;
    }
  };

  struct Fixture
  {
    Fixture()
    {
      window = std::make_unique<DropTarget>(bed.Root(), MStringT<60>("Target"));
      window->SetConstantSize({200, 100});
      window->CreateSystemWindow();
      window->FirstInitialize();
      window->SetAcceptsDroppedFiles(true);
      bed.System.Show(*window);
      // The handler is process-wide and captures this fixture, so the previous one is kept and the
      // destructor puts it back while alerts still exists.
      previous = MPlatform::SetTitledAlertHandler([this](std::string_view title, std::string_view text) {
        alerts.push_back(std::string(title) + "|" + std::string(text));
      });
    }
    ~Fixture() { MPlatform::SetTitledAlertHandler(std::move(previous)); }
    MPlatform::WindowId Id() const { return MWindowSystemCocoa::GetSystemWindow(*window); }
    /// Drops a source that writes `names` (each a file holding its own name) and promises them.
    bool Drop(std::vector<std::string> const& names, std::string* folderSeen = nullptr)
    {
      MPlatform::DropData drop;
      // A point inside the 200 x 100 window, so the drop lands on the target.
      drop.X = 10;
      drop.Y = 90;
      drop.Promise = [names, folderSeen](std::string const& folder) {
        if (folderSeen)
          *folderSeen = folder;
        // Only names that are a plain entry of the folder are written, so the test itself creates
        // nothing outside it. All the names are still returned, which leaves the skipping to the
        // receiving side.
        for (std::string const& name : names)
          if (name.find('/') == std::string::npos && name != "." && name != ".." && !name.empty())
            std::ofstream(folder + "/" + name) << name;
        return names;
      };
      return bed.Backend.InjectDrop(Id(), drop);
    }

    // Declared before the window because members are destroyed in reverse order: the window must
    // go while the bed holding its root still exists.
    MGuiTestBed bed;
    std::unique_ptr<DropTarget> window;
    std::vector<std::string> alerts;
    MPlatform::TitledAlertHandler previous;
  };

  // The expected folder is built from the sandbox tree and not asked of the window system, so
  // comparing with it checks where the code really put the files.
  std::string Folder()
  {
    return MFileTest::Tree().Path("home/Dokumente") + "/Quillaby Dropped Files";
  }
} // namespace

TEST(MWindowSystemDrop, PromisedFilesArriveAsTheirPathsInTheDroppedFilesFolderInOrder)
{
  Fixture f;
  std::string seen;
  // The names are deliberately unsorted, so sorting them would put a.aif first and fail the
  // comparison. They also cover a space and a two-byte UTF-8 character.
  ASSERT_TRUE(f.Drop({"take 2.wav", "t\xC3\xA9te.txt", "a.aif"}, &seen));
  EXPECT_EQ(seen, Folder()) << "the source writes into the documents folder's dropped-files folder";
  EXPECT_TRUE(std::filesystem::is_directory(Folder()));
  EXPECT_EQ(f.window->Files, (std::vector<std::string>{Folder() + "/take 2.wav", Folder() + "/t\xC3\xA9te.txt",
                                                       Folder() + "/a.aif"}));
  for (std::string const& path : f.window->Files)
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
  EXPECT_TRUE(f.alerts.empty());
  // A second drop reuses the folder.
  f.window->Files.clear();
  ASSERT_TRUE(f.Drop({"b.wav"}));
  EXPECT_EQ(f.window->Files, (std::vector<std::string>{Folder() + "/b.wav"}));
}

TEST(MWindowSystemDrop, PromisedNamesThatWouldLeaveTheFolderAreSkipped)
{
  Fixture f;
  // The string with the embedded NUL needs its explicit length of 4; without it the name would end
  // after "n". The one good name stands last, so skipping must go on through the whole list.
  ASSERT_TRUE(f.Drop({"../escape.wav", "/etc/passwd", "sub/x.wav", ".", "..", "", std::string("n\0ul", 4),
                      "kept.wav"}));
  EXPECT_EQ(f.window->Files, (std::vector<std::string>{Folder() + "/kept.wav"}));
  // Skipped names are passed over silently: the drop still succeeds and no alert appears.
  EXPECT_TRUE(f.alerts.empty());
}

TEST(MWindowSystemDrop, APromiseThatCannotBeKeptFailsTheDrop)
{
  struct Case
  {
    char const* Name;
    bool BlockFolder;
    bool Throws;
  };
  Case const cases[] = {{"the source fails", false, true}, {"the folder is a file", true, false}};
  for (Case const& c : cases)
  {
    // An earlier test may have left the folder behind, and a plain file could not be created over
    // a directory of the same name.
    std::filesystem::remove_all(Folder());
    if (c.BlockFolder)
      std::ofstream(Folder()) << "in the way";
    // A new fixture for each case starts with no alerts and no files, so exactly one alert can be
    // expected below.
    Fixture f;
    MPlatform::DropData drop;
    bool asked = false;
    drop.Promise = [&](std::string const&) -> std::vector<std::string> {
      asked = true;
      if (c.Throws)
        throw MException(MStringT<60>("Drop"), MStringT<60>("the source went away"), 0);
      return {"never.wav"};
    };
    f.bed.Backend.InjectDrop(f.Id(), drop);
    EXPECT_TRUE(f.window->Files.empty()) << c.Name;
    EXPECT_EQ(f.alerts, (std::vector<std::string>{"Paste Error|Sorry, the drag & drop operation failed."})) << c.Name;
    // Throws is true only in the case where the folder can be made, so it also tells whether the
    // source should have been asked.
    EXPECT_EQ(asked, c.Throws) << c.Name << ": a folder that cannot be made asks the source for nothing";
    // Takes away the blocking file, which would otherwise make later drops in this sandbox fail.
    std::filesystem::remove_all(Folder());
  }
}
