// render_gui's rendering: the PNG it writes (the presented image), read back by Pillow, equals the window's back
// buffer made opaque, and the definition's controls show in the test style's colours.
#include "gui/support/MRenderGui.h"

#include "support/MPythonOracle.h"
#include "support/MTemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

TEST(MRenderGui, ThePngEqualsTheBackBuffer)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  char const* source = std::getenv("VH_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::ifstream file(std::string(source) + "/tests/gui/data/render_gui_sample.xml");
  ASSERT_TRUE(file);
  std::string const xml((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  MTest::TemporaryFolder folder;
  std::string const png = folder.Path() + "/sample.png";
  MGuiTestBed bed;
  std::unique_ptr<MControl> window = RenderGui(bed, xml, MVector2DT<int>(160, 120), png);
  std::vector<MColor> const pixels = bed.Snapshot(*window);
  ASSERT_EQ(pixels.size(), 160u * 120u);
  std::string expected;
  std::set<std::uint32_t> colours;
  for (MColor const& c : pixels)
  {
    expected += std::string{char(c.R), char(c.G), char(c.B), char(255)};
    colours.insert(c.GetWord() | 0xFFu);
  }
  // Window, display, panel, editor, container (type 0) and control: several types show.
  EXPECT_GE(colours.size(), 4u);
  EXPECT_TRUE(colours.count(MTestStyle::ColorOf(MControlType::Display).GetWord() | 0xFFu))
      << "the display strip shows";

  std::ifstream written(png, std::ios::binary);
  std::string const bytes((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  MPythonOracle oracle = MPythonOracle::Inline(
      "import sys, io\n"
      "from PIL import Image\n"
      "im = Image.open(io.BytesIO(open(sys.argv[1], 'rb').read()))\n"
      "print(im.size[0], im.size[1], im.mode)\n"
      "sys.stdout.flush()\n"
      "sys.stdout.buffer.write(im.convert('RGBA').tobytes())\n");
  oracle.FileArgument(bytes);
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::string const& out = oracle.Output();
  std::size_t const line = out.find('\n');
  ASSERT_NE(line, std::string::npos);
  EXPECT_EQ(out.substr(0, 9), "160 120 R");
  EXPECT_TRUE(out.substr(line + 1) == expected) << "the PNG differs from the back buffer";
}
