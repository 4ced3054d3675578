// The system font list: the module's "Fonts" folder in the sandboxed data tree (so the system folders are never
// scanned), the cache file and its rewrite rules, and resolving fonts by name and style.
#include "MFileTestEnvironment.h"

#include "data/files/MFile.h"
#include "data/xml/MXmlItem.h"
#include "gui/MFont.h"
#include "gui/MFontProcessor.h"
#include "kernel/system/MException.h"
#include "kernel/system/MPathFormat.h"
#include "runtime/MModule.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{
  MString const Dejavu("/usr/share/fonts/truetype/dejavu/");

  struct Entry
  {
    std::string path, face;
    int italic, bold;
  };

  std::vector<Entry> CacheEntries()
  {
    MXmlItem tree;
    tree.Load(MFont::GetCachePath());
    EXPECT_EQ(tree.GetName(), MString("MSystemFontCacheAll"));
    std::vector<Entry> entries;
    for (MXmlItem* child = tree.GetFirstSubItem(); child; child = child->GetNext())
    {
      EXPECT_EQ(child->GetName(), MString("Font"));
      entries.push_back({MFileTest::Text(child->GetAttribute(MStringAndHashT<24>("Path"), MString())),
                         MFileTest::Text(child->GetAttribute(MStringAndHashT<24>("Face"), MString())),
                         child->HasAttribute(MStringAndHashT<24>("I")), child->HasAttribute(MStringAndHashT<24>("B"))});
    }
    return entries;
  }

  class MFontScanTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      MFont::Init();
      folder = MModule::GetDataPath_Global(MString("Fonts"));
      // A cache left by an earlier test would list fonts that are gone and spoil the entry counts.
      if (MFile::Exists(MFont::GetCachePath()))
        MFile::DeleteFile(MFont::GetCachePath());
    }
    void TearDown() override
    {
      // These are the font files the tests put in the folder. A test that adds another name has to
      // list it here, or the next test's scan finds it.
      for (char const* name : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-ExtraLight.ttf", "junk.otf"})
      {
        MString const path = MPathFormat<0>::AppendPath(folder, MString(name));
        if (MFile::Exists(path))
          MFile::DeleteFile(path);
      }
      MFont::Close();
    }
    void Put(char const* name)
    {
      MString source = Dejavu;
      source << name;
      MFile::CopyFile(source, MPathFormat<0>::AppendPath(folder, MString(name)));
    }
    void Rescan()
    {
      // Imitates a new start of the engine with the folder and the cache file left as they are.
      // The flag has to go back to false, because a scan that finds it set does nothing, and the
      // list would stay empty.
      MFont::SystemFonts.Clear();
      MFont::SystemFontsScanned = false;
      MFont::ScanSystemFonts();
    }
    MString folder;
  };
}

TEST_F(MFontScanTest, TheModuleFolderIsScannedAndCached)
{
  Put("DejaVuSans.ttf");
  Put("DejaVuSans-Bold.ttf");
  // The stream is a temporary and closes at the end of the statement, so the scan meets the
  // finished file.
  std::ofstream(MFileTest::Text(MPathFormat<0>::AppendPath(folder, MString("junk.otf")))) << "not a font";
  MFont::ScanSystemFonts();
  ASSERT_EQ(MFont::SystemFonts.GetCount(), 2) << "only the module's fonts, without the unreadable one";
  // The bold file's face name carries no style word, so "DejaVu Sans" sorts ahead of "DejaVu Sans
  // Book".
  EXPECT_EQ(MFont::SystemFonts.GetItem(0).GetFaceName(), MString("DejaVu Sans")) << "sorted by face name";
  EXPECT_TRUE(MFont::SystemFonts.GetItem(0).IsBold());
  EXPECT_EQ(MFont::SystemFonts.GetItem(1).GetFaceName(), MString("DejaVu Sans Book"));
  std::vector<Entry> entries = CacheEntries();
  ASSERT_EQ(entries.size(), 2u);
  for (Entry const& e : entries)
  {
    EXPECT_EQ(e.italic, 0) << "I is written only when set";
    EXPECT_EQ(e.bold, e.face == "DejaVu Sans" ? 1 : 0) << e.path;
  }

  // Scanning twice in one start of the engine does nothing.
  MFont::ScanSystemFonts();
  EXPECT_EQ(MFont::SystemFonts.GetCount(), 2);

  // A removed font alone does not rewrite the cache; the next added font drops its entry.
  MFile::DeleteFile(MPathFormat<0>::AppendPath(folder, MString("DejaVuSans-Bold.ttf")));
  Rescan();
  EXPECT_EQ(MFont::SystemFonts.GetCount(), 1);
  EXPECT_EQ(CacheEntries().size(), 2u);
  Put("DejaVuSans-ExtraLight.ttf");
  Rescan();
  ASSERT_EQ(MFont::SystemFonts.GetCount(), 2);
  entries = CacheEntries();
  // Two entries again, but not the same two: Bold went out and ExtraLight came in. The count alone
  // cannot show that, so the paths and faces are checked below.
  ASSERT_EQ(entries.size(), 2u);
  bool light = false;
  for (Entry const& e : entries)
  {
    EXPECT_EQ(e.path.find("Bold"), std::string::npos) << "the vanished file's entry is dropped";
    light = light || e.face == "DejaVu Sans ExtraLight";
  }
  EXPECT_TRUE(light);
}

TEST_F(MFontScanTest, ADamagedCacheIsRebuiltAndFontsResolve)
{
  Put("DejaVuSans.ttf");
  std::ofstream(MFileTest::Text(MFont::GetCachePath()), std::ios::binary) << "garbage that is no item tree";
  MFontStyle style;
  style.Name = MString("DejaVu Sans Book");
  style.Bold = true;
  // The folder holds the regular file alone, so a bold request can be met only by synthesis, which
  // this switch permits. With it off, the same request throws further down.
  style.SubstituteStyle = true;
  style.VerticalSize = 13;
  MFont font;
  // No scan is called here; loading by style brings it about, which is how the damaged cache gets
  // replaced.
  font.Load(style);
  ASSERT_NE(font.GetProcessor(), nullptr);
  EXPECT_TRUE(font.GetProcessor()->IsBold()) << "bold synthesised for a regular-only family";
  EXPECT_EQ(CacheEntries().size(), 1u) << "the damaged cache was rebuilt";
  style.SubstituteStyle = false;
  try
  {
    font.Load(style);
    // Reached only when the load does not throw.
    ADD_FAILURE();
  }
  catch (MException const& e)
  {
    EXPECT_EQ(e.GetMessage(), MString("Font DejaVu Sans Book was not found in the system with correct styles."));
  }
  EXPECT_NE(font.GetProcessor(), nullptr) << "a name that does not resolve keeps the previous processor";
}
