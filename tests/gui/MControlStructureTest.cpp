// The control structure dump of a tree built from a definition, compared with a hand-written expectation by
// Python's xml.etree (element names, attribute names and values in order, texts); and the file it is saved as.
#include "gui/MControl.h"

#include "data/files/MFile.h"
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "gui/support/MGuiTestBed.h"
#include "kernel/strings/MStringUtf8.h"
#include "support/MPythonOracle.h"
#include "support/MXmlText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace
{
  // Serialises one item to a string by way of a memory stream. The string is sized from the stream
  // first, and the stream is wound back to its start, because the read must begin at the first
  // byte written and fill the string exactly.
  std::string Saved(MXmlItem const& item)
  {
    MMemoryStream memory;
    item.SaveXML(memory, 0, 0);
    std::string text(static_cast<std::size_t>(memory.GetSize()), '\0');
    memory.Seek(0, MStream::SeekOrigin(0));
    memory.Read(text.data(), static_cast<long long>(text.size()));
    return text;
  }

  // Prints "same", or both canonical forms: every element in document order with its attributes in order and its
  // stripped text.
  constexpr char const* Compare = R"(
import sys, xml.etree.ElementTree as ET
def canon(path):
    out = []
    for e in ET.parse(path).getroot().iter():
        out.append((e.tag, list(e.attrib.items()), (e.text or '').strip()))
    return out
a, b = canon(sys.argv[1]), canon(sys.argv[2])
print('same' if a == b else repr(a) + '\n' + repr(b))
)";
}

// Leaves without layouts are not resizable, and nothing is laid out, so no control of the tree shows.
TEST(MControlStructure, TheDumpOfADefinedTree)
{
  // The comparison of the trees is made in Python, so without an interpreter the test is skipped
  // before any window is built.
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  MGuiTestBed bed;
  std::unique_ptr<MControl> window = bed.MakeWindow(MVector2DT<int>(300, 200));
  MControl holder(*window, MStringT<60>("h"));
  // The second control under left has no id, top holds nothing, and d sits inside c. The tree
  // therefore has six controls, although only five are direct children of h.
  std::unique_ptr<MXmlItem> definition =
      MTest::ParseXml("<h><left><control id=\"a\"/><control/><control id=\"b\"/></left><top/>"
            "<control id=\"z\" posx=\"3\" posy=\"4\" sizex=\"0\" sizey=\"5\"/>"
            "<control id=\"c\" visible=\"0\" sizex=\"4\" sizey=\"4\" plastic=\"1\" useparenthelp=\"1\">"
            "<control id=\"d\" enabled=\"0\" clientlayout=\"1\"/></control></h>");
  holder.LoadDefinition(*definition);
  MXmlItem dump(MStringT<60>("ControlStructure"));
  holder.GenerateControlStructure_(dump);
  // SUBCONTROLS counts descendants at every depth, so h has 6 (a, the unnamed one, b, z, c, d) and
  // c has 1. Each layout becomes an element listing its IDs, and an empty layout still gets its
  // element. Enabled, Plastic, UseParentHelp and ClientLayout appear just on the controls whose
  // definition sets them.
  std::string const expected = R"(<ControlStructure ID="h" SUBCONTROLS="6" Visible="0" ResizableX="0" ResizableY="0" Pos="0,0" MinSize="0,0" Size="0,0" TotalPos="0,0" LayoutRatio="100,100">
  <layout>a, , b, </layout>
  <layout></layout>
  <control ID="a" SUBCONTROLS="0" Visible="0" ResizableX="0" ResizableY="0" Pos="0,0" MinSize="0,0" Size="0,0" TotalPos="0,0" LayoutRatio="100,100"/>
  <control ID="" SUBCONTROLS="0" Visible="0" ResizableX="0" ResizableY="0" Pos="0,0" MinSize="0,0" Size="0,0" TotalPos="0,0" LayoutRatio="100,100"/>
  <control ID="b" SUBCONTROLS="0" Visible="0" ResizableX="0" ResizableY="0" Pos="0,0" MinSize="0,0" Size="0,0" TotalPos="0,0" LayoutRatio="100,100"/>
  <control ID="z" SUBCONTROLS="0" Visible="0" ResizableX="0" ResizableY="0" Pos="3,4" MinSize="0,0" Size="0,5" TotalPos="0,0" LayoutRatio="100,100"/>
  <control ID="c" SUBCONTROLS="1" Visible="0" VisibleControl="0" Plastic="1" UseParentHelp="1" ResizableX="0" ResizableY="0" Pos="0,0" MinSize="0,0" Size="4,4" TotalPos="0,0" LayoutRatio="100,100" ClientLayout="d">
    <control ID="d" SUBCONTROLS="0" Visible="0" Enabled="0" ResizableX="0" ResizableY="0" Pos="0,0" MinSize="0,0" Size="0,0" TotalPos="0,0" LayoutRatio="100,100"/>
  </control>
</ControlStructure>
)";
  // The first sub-item is dereferenced next, so a missing one has to stop the test here.
  ASSERT_NE(dump.GetFirstSubItem(), nullptr);
  // Checked apart from the Python comparison, because canon strips the texts and would not notice
  // a lost blank after the last comma.
  EXPECT_EQ(MStringDetail::EncodeUtf8(dump.GetFirstSubItem()->GetValue().GetString()), "a, , b, ")
      << "the separator follows the last ID too";
  MPythonOracle oracle = MPythonOracle::Inline(Compare);
  // The order fixes argv: the dump is the first path and the expectation the second, so on a
  // mismatch the dump's form is printed first.
  oracle.FileArgument(Saved(dump)).FileArgument(expected);
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  EXPECT_EQ(oracle.Output(), "same\n") << Saved(dump);
}

TEST(MControlStructure, APlainShownControlWritesOnlyItsGeometry)
{
  MGuiTestBed bed;
  std::unique_ptr<MControl> window = bed.MakeWindow(MVector2DT<int>(300, 200), "Dumped/Window");
  // A control resizable both ways, as a control with a stretching layout would be.
  struct Resizable : MControl
  {
    using MControl::MControl;
    // With both directions reported, the dump leaves out ResizableX and ResizableY, while the
    // controls of the tree above write both with 0.
    unsigned char DetectResizability() override { return 3; }
  } child(*window, MStringT<60>("child"));
  child.StoreSize(MVector2DT<int>(20, 10));
  MXmlItem dump(MStringT<60>("ControlStructure"));
  child.GenerateControlStructure_(dump);
  std::string names;
  // Joins the names in list order with a blank after each, so one string comparison covers
  // presence, absence and order.
  for (auto const* a = dump.GetAttributes().GetFirst(); a; a = a->GetNext())
    names += MStringDetail::EncodeUtf8(a->GetName().GetString()) + " ";
  EXPECT_EQ(names, "ID SUBCONTROLS Pos MinSize Size TotalPos LayoutRatio ");

  // Unlike GenerateControlStructure_, which fills an item the caller passes, this call writes the
  // dump to a file in the log folder and reports success.
  ASSERT_TRUE(window->GenerateControlStructure());
  std::string const path = MStringDetail::EncodeUtf8(MFile::GetLogPath(MStringT<60>("ControlStructure_Dumped_Window.xml")));
  ASSERT_TRUE(std::filesystem::exists(path)) << path << ": the ID is made safe for a file name";
  std::ifstream file(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string const text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::unique_ptr<MXmlItem> loaded = MTest::ParseXml(text);
  EXPECT_EQ(MStringDetail::EncodeUtf8(loaded->GetName()), "ControlStructure");
  // The slash is replaced in the file name alone; the ID attribute inside the file keeps it.
  EXPECT_EQ(MStringDetail::EncodeUtf8(loaded->GetAttribute("ID", MStringT<60>())), "Dumped/Window");
  EXPECT_EQ(loaded->GetSubItemCount(), 1) << "the child";
  // A file left behind would satisfy the exists check of the next run even if nothing was written.
  std::filesystem::remove(path);
}
