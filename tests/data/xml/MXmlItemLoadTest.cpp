// Loading any stored form (zlib MBX, plain MBX, zlib text XML, plain text XML, "$" + Base64) from files and memory,
// damaged data refused without touching the item, DisableMBX, and saves that never lose the old file.
#include "data/DataTestSupport.h"
#include "data/StreamTestSupport.h"
#include "data/XmlTreeDump.h"
#include "data/ZlibTestSupport.h"
#include "data/buffers/MDataLimits.h"
#include "data/streams/MFileStream.h"
#include "data/streams/MMemoryStream.h"
#include "data/streams/MZLibStream.h"
#include "data/xml/MXmlItem.h"
#include "kernel/system/MException.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

using DataTest::Bytes;
using DataTest::Dump;
using DataTest::Text;
using StreamTest::FileSizeLimit;

namespace
{
  // Builds a small tree that exercises the writers: a number, text with non-ASCII and markup
  // characters, an item with both a value and a child, and an item with nothing in it. The caller
  // owns the returned root, so the tests wrap it in a unique_ptr.
  MXmlItem* Sample()
  {
    auto* root = new MXmlItem("state");
    root->SetAttribute("gain", MVariant(-6));
    // The characters &, < and > have to be escaped in the text forms and restored on load,
    // otherwise the dumps of the round trip differ.
    root->SetAttribute("name", MVariant(MString(u"Pr\u00e9set \u20ac & <x>")));
    MXmlItem* module = root->AddSubItem("module");
    module->SetAttribute("kind", MVariant("eq"));
    module->SetValue(MVariant("band values go here"));
    module->AddSubItem("band")->SetAttribute("f", MVariant(1000));
    root->AddSubItem("empty");
    return root;
  }

  // Undoes a change of DisableMBX when the test ends.
  struct DisableMBXFor
  {
    // The destructor sets the flag to false and not to the value found here, so an inner guard
    // would also end the effect of an outer one.
    explicit DisableMBXFor(bool on) { MXmlItem::DisableMBX = on; }
    ~DisableMBXFor() { MXmlItem::DisableMBX = false; }
  };

  // Serializes the item to the bytes of one stored form. The first four names are matched exactly;
  // any other string, "$ + Base64" among them, selects SaveBASE64.
  Bytes Form(MXmlItem const& item, std::string const& form)
  {
    MMemoryStream memory;
    if (form == "zlib MBX")
      item.SaveMBX(memory, 1);
    else if (form == "plain MBX")
      item.SaveMBX(memory, 0);
    else if (form == "zlib text")
      item.SaveXML(memory, 1, 0);
    else if (form == "plain text")
      item.SaveXML(memory, 0, 0);
    else
      return DataTest::FromString(Text(item.SaveBASE64()));
    return DataTest::Contents(memory);
  }

  // Loads the bytes from memory or from a file; "" on success, else the error message.
  std::string LoadFrom(MXmlItem& item, Bytes const& bytes, bool fromFile, StreamTest::TemporaryFolder& folder)
  {
    if (!fromFile)
    {
      MMemoryStream memory;
      DataTest::Fill(memory, bytes);
      return DataTest::ErrorOf([&] { item.Load(memory); });
    }
    // The name is the same on each call, so one folder serves a whole test and no load may depend
    // on the file of an earlier one.
    std::string path = folder / "tree.bin";
    StreamTest::WriteFile(path, DataTest::AsString(bytes));
    return DataTest::ErrorOf([&] { item.Load(MString(path.c_str())); });
  }
} // namespace

// Saves one tree in nine ways, loads each result from memory and from a file, and compares the
// dump with that of the source tree.
TEST(MXmlItemLoadTest, EveryFormFromMemoryAndFiles)
{
  std::unique_ptr<MXmlItem> sample(Sample());
  std::string const expected = Dump(*sample);
  // Text forms keep the text of every value, binary forms the kinds as well.
  StreamTest::TemporaryFolder folder;
  struct Case
  {
    std::string form;
    Bytes bytes;
  };
  // Five entries come from Form directly and four wrap its output in Base64 again, so the loops
  // below make 9 x 2 = 18 loads.
  std::vector<Case> cases;
  for (char const* form : {"zlib MBX", "plain MBX", "zlib text", "plain text", "$ + Base64"})
    cases.push_back({form, Form(*sample, form)});
  // "$" + Base64 of each of the other forms, too.
  for (char const* form : {"zlib MBX", "plain MBX", "zlib text", "plain text"})
  {
    MMemoryStream memory;
    Bytes bytes = Form(*sample, form);
    DataTest::Fill(memory, bytes);
    cases.push_back({std::string("$ + Base64 of ") + form, DataTest::FromString(Text(memory.GetBASE64String(1, 1)))});
  }
  for (Case const& c : cases)
    for (bool fromFile : {false, true})
    {
      // The item starts with another name, so an equal dump also shows that the load replaced the
      // root's own name.
      MXmlItem item("old");
      ASSERT_EQ(LoadFrom(item, c.bytes, fromFile, folder), "") << c.form << (fromFile ? " from a file" : "");
      EXPECT_EQ(Dump(item), expected) << c.form;
      // A name such as "$ + Base64 of zlib MBX" contains "MBX" too; the test for '$' leaves just
      // the two direct binary forms.
      if (c.form.find("MBX") != std::string::npos && c.form.find('$') == std::string::npos)
      {
        // The gain of -6 fits in a signed byte, and the binary forms bring it back as that kind
        // rather than as text.
        EXPECT_EQ(item.GetExistingAttribute("gain").GetType(), MVariant::Int8) << c.form;
      }
    }
}

// Damages each of the five forms in two ways and loads the result into an item that already has
// content. The message must match and the old tree must still be there.
TEST(MXmlItemLoadTest, DamagedDataIsRefusedAndTheItemKeepsItsTree)
{
  std::unique_ptr<MXmlItem> sample(Sample());
  StreamTest::TemporaryFolder folder;
  struct Case
  {
    std::string form;
    std::string damage;
    std::string message;
  };
  std::string const contents = "Invalid file contents. ";
  // The message shows which layer notices the damage: the decompressor, the MBX reader or the text
  // parser. For "$ + Base64" it is the decompressor, since the Base64 itself still decodes.
  Case const cases[] = {
      {"zlib MBX", "truncated", "Source compressed stream has invalid content."},
      {"zlib MBX", "flipped", "Source compressed stream has invalid content."},
      {"plain MBX", "truncated", "Data range not available."},
      {"plain MBX", "flipped", "Incorrect MBX command identifier."},
      {"zlib text", "truncated", "Source compressed stream has invalid content."},
      {"zlib text", "flipped", "Source compressed stream has invalid content."},
      {"plain text", "truncated", contents + "No ending delimiter found."},
      {"plain text", "flipped", contents + "No ending delimiter found."},
      {"$ + Base64", "truncated", "Source compressed stream has invalid content."},
      {"$ + Base64", "flipped", "Source compressed stream has invalid content."},
  };
  for (Case const& c : cases)
  {
    // The bytes are produced anew for each case, because the damage below changes them in place.
    Bytes bytes = Form(*sample, c.form);
    // Each flip is certain to change its byte: XOR with 0x55 never gives the same value back, and
    // the Base64 case writes 'B' over an 'A' and 'A' over anything else, which stays inside the
    // alphabet.
    if (c.damage == "truncated")
      bytes.resize(bytes.size() / 2);
    else if (c.form == "plain MBX")
      bytes.back() = 'Q'; // the root's end
    else if (c.form == "plain text")
      bytes[bytes.size() - 8] = '!'; // "</state>" becomes "<!state>", a declaration: the root stays open
    else if (c.form == "$ + Base64")
      bytes[bytes.size() / 2] = bytes[bytes.size() / 2] == 'A' ? 'B' : 'A';
    else
      bytes[bytes.size() / 2] ^= 0x55;
    for (bool fromFile : {false, true})
    {
      // The old tree has an attribute, a child and a value, so a load that cleared or filled any
      // of these before failing would show in the dump.
      MXmlItem item("kept");
      item.SetAttribute("a", MVariant(1));
      item.AddSubItem("child")->SetValue(MVariant("v"));
      EXPECT_EQ(LoadFrom(item, bytes, fromFile, folder), c.message) << c.form << ", " << c.damage;
      EXPECT_EQ(Dump(item), "kept[a=1](child{v})") << c.form << ", " << c.damage;
    }
  }
}

// Checks which reader takes over data that fits no form, by the message and error code that reader
// reports.
TEST(MXmlItemLoadTest, DataOfNoFormReportsTheFormItClaims)
{
  struct Case
  {
    char const* what;
    Bytes bytes;
    char const* message;
    int code;
  };
  // Three bytes of the magic are reported as a bad MBX file, but eight bytes with a wrong magic
  // are read as text: 00 'M' 'B' 'Y' 'X' 'r' 00 '~' is quoted as 'MBYXr ~', the leading zero gone
  // and the inner one shown as a blank. Bad Base64 after "$" ends in the same message and code as
  // an empty stream.
  Case const cases[] = {
      {"empty stream", {}, "Could not read the required data from stream.", 256},
      {"a plain word", DataTest::FromString("word"), "Text outside of any element. 'word'", 0},
      {"short magic", {0x00, 'M', 'B'}, "Not an MBX file.", 0},
      {"damaged MBX magic", {0x00, 'M', 'B', 'Y', 'X', 'r', 0, '~'}, "Text outside of any element. 'MBYXr ~'", 0},
      {"text cut short", DataTest::FromString("<a><b>"), "Invalid file contents. No ending delimiter found.", 256},
      {"$ + bad Base64", DataTest::FromString("$!!!!"), "Could not read the required data from stream.", 256},
  };
  for (Case const& c : cases)
  {
    MXmlItem item;
    MMemoryStream memory;
    DataTest::Fill(memory, c.bytes);
    SCOPED_TRACE(c.what);
    StreamTest::ExpectError([&] { item.Load(memory); }, c.message, c.code);
  }
}

TEST(MXmlItemLoadTest, CompressedTextInflationIsCapped)
{
  // A text document with a declaration of blank lines that inflates past the cap: a few hundred kilobytes of zlib.
  // Blanks collapse as they are read, so only the cap ends the read.
  Bytes prefix = DataTest::FromString("<a><!DOCTYPE");
  // Each filler line is 1023 blanks and a newline, which compresses very well.
  Bytes line(1024, ' ');
  line.back() = '\n';
  // The suffix closes both the declaration and the element, so the load cannot fail merely because
  // the document is unfinished.
  Bytes bomb = DataTest::ZlibOf(prefix, MDataLimits::MaxInflatedBytes, DataTest::FromString("></a>"), line);
  // 4u << 20 is 4,194,304 bytes. The bound keeps the compressed input small, so the refusal comes
  // from what it inflates to.
  ASSERT_LT(bomb.size(), 4u << 20);
  MXmlItem item("kept");
  MMemoryStream memory;
  DataTest::Fill(memory, bomb);
  StreamTest::ExpectError([&] { item.Load(memory); }, "Source compressed stream has invalid content.", 256);
  EXPECT_EQ(Dump(item), "kept");
}

// With the flag on, SaveMBX must give the text form to streams and paths alike, and SaveBASE64
// must still give something that loads.
TEST(MXmlItemLoadTest, DisableMBXWritesTextFromBothSaves)
{
  std::unique_ptr<MXmlItem> sample(Sample());
  // The guard has to precede the first save and stays in force to the end of the test, including
  // the loads.
  DisableMBXFor on(true);
  StreamTest::TemporaryFolder folder;

  MMemoryStream plain;
  sample->SaveMBX(plain, 0);
  std::string text = DataTest::AsString(DataTest::Contents(plain));
  // rfind with position 0 can match only at the start, so this is a prefix test. The blank after
  // "<state" means that an attribute follows.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<state ", 0), 0u) << text;

  MMemoryStream compressed;
  sample->SaveMBX(compressed, 1);
  MMemoryStream expected;
  sample->SaveXML(expected, 1, 0);
  // Equal bytes, not just equal trees: the compressed save must take the same route as a
  // compressed SaveXML.
  EXPECT_EQ(DataTest::Contents(compressed), DataTest::Contents(expected));

  std::string path = folder / "state.xml";
  sample->SaveMBX(MString(path.c_str()), 0);
  EXPECT_EQ(StreamTest::ReadFile(path), text);

  // SaveBASE64 is called here while the flag is still on, so its payload is written under the same
  // setting as the other two.
  for (Bytes const& bytes : {DataTest::Contents(plain), DataTest::Contents(compressed),
                             DataTest::FromString(Text(sample->SaveBASE64()))})
  {
    MXmlItem back;
    ASSERT_EQ(LoadFrom(back, bytes, false, folder), "");
    EXPECT_EQ(Dump(back), Dump(*sample));
  }
}

TEST(MXmlItemLoadTest, SavesToPathsReplaceTheFileWhole)
{
  std::unique_ptr<MXmlItem> sample(Sample());
  StreamTest::TemporaryFolder folder;
  std::string const path = folder / "tree";
  // All four saves go to one path. The first creates the file and the later ones replace contents
  // of another length, so a remainder of a longer old file would break the comparison.
  for (char compress : {0, 1})
  {
    sample->SaveMBX(MString(path.c_str()), compress);
    MMemoryStream expected;
    sample->SaveMBX(expected, compress);
    EXPECT_EQ(StreamTest::ReadFile(path), DataTest::AsString(DataTest::Contents(expected)));
    sample->SaveXML(MString(path.c_str()), compress);
    MMemoryStream text;
    sample->SaveXML(text, compress, 0);
    EXPECT_EQ(StreamTest::ReadFile(path), DataTest::AsString(DataTest::Contents(text)));
    // The folder must hold the target alone, so a save may not leave a helper file behind.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"tree"});
  }
}

// Makes six saves fail at different points and checks after each that the target still has its old
// contents and that the folder has gained no file.
TEST(MXmlItemLoadTest, FailedSavesLeaveTheOldFileByteForByte)
{
  StreamTest::TemporaryFolder folder;
  std::string const path = folder / "preset";
  std::string const old = "old contents";

  // A tree one level too deep throws while it is written; a tree with an unnamed item throws in the compact
  // form, the one a compressed text save writes.
  MXmlItem tooDeep("n");
  // The root is one level and the loop adds MaxDepth more, which makes MaxDepth + 1 levels, one
  // past the limit.
  MXmlItem* at = &tooDeep;
  for (int i = 0; i < MXmlItem::MaxDepth; ++i)
    at = at->AddSubItem("n");
  MXmlItem unnamed("r");
  // The long attribute comes before the sub-item in the text, so the empty name is met only after
  // 5000 characters of value.
  unnamed.SetAttribute("a", MVariant(std::string(5000, 'x').c_str()));
  unnamed.AddSubItem("");

  // A tree far larger than the file size limit: the write fails part-way through the file layer.
  MXmlItem large("r");
  // The names a0 to a2999 are distinct, so each call adds an attribute. With at least 14
  // characters per value the output exceeds 42,000 bytes, far over the limit of 1000 set below.
  for (int i = 0; i < 3000; ++i)
    large.SetAttribute(MString("a") << i, MVariant(MString("value number ") << i));

  struct Case
  {
    char const* what;
    std::function<void()> save;
    std::string message;
  };
  // The message must name the path the caller passed, even if the bytes were going to some other
  // file when the write failed.
  std::string const full = "Error writing to file \"" + path + "\". Probably the disk is full.";
  MString target(path.c_str());
  // The lambdas hold references to the trees and to target and run only in the loop below, so
  // those must outlive the array.
  Case const cases[] = {
      {"SaveMBX, too deep", [&] { tooDeep.SaveMBX(target, 0); }, "XML tree is nested too deeply."},
      {"SaveMBX compressed, too deep", [&] { tooDeep.SaveMBX(target, 1); }, "XML tree is nested too deeply."},
      {"SaveXML, too deep", [&] { tooDeep.SaveXML(target, 0); }, "XML tree is nested too deeply."},
      {"SaveXML compressed, unnamed item", [&] { unnamed.SaveXML(target, 1); }, "XML entity cannot have empty name."},
      {"SaveMBX, disk full",
       [&]
       {
         // The limit lives inside the lambda, so it ends when the save throws, before the loop
         // reads the file and writes it again for the next case.
         FileSizeLimit limit(1000);
         large.SaveMBX(target, 0);
       },
       full},
      {"SaveXML, disk full",
       [&]
       {
         FileSizeLimit limit(1000);
         large.SaveXML(target, 0);
       },
       full},
  };
  for (Case const& c : cases)
  {
    // The old contents are written afresh for each case, so one failure cannot spoil the next.
    StreamTest::WriteFile(path, old);
    EXPECT_EQ(DataTest::ErrorOf(c.save), c.message) << c.what;
    EXPECT_EQ(StreamTest::ReadFile(path), old) << c.what;
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"preset"}) << c.what;
  }
}

// Decodes the compressed forms with Python's zlib and base64 modules, so an error that the writer
// and reader here share would still be noticed.
TEST(MXmlItemLoadTest, CompressedFormsAgreeWithPython)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  std::unique_ptr<MXmlItem> sample(Sample());
  Bytes plain = Form(*sample, "plain MBX");
  MPythonOracle inflate = MPythonOracle::Inline("import sys, zlib\n"
                                                "sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read()))\n");
  inflate.Input(DataTest::AsString(Form(*sample, "zlib MBX")));
  ASSERT_TRUE(inflate.Run()) << inflate.Error();
  ASSERT_GE(inflate.Output().size(), 4u);
  // The length is given explicitly because the string starts with a zero byte; without it the
  // expected value would be empty.
  EXPECT_EQ(inflate.Output().substr(0, 4), std::string("\0MBX", 4));
  // The compressed form is exactly the plain form inside a zlib stream, so two saves of one tree
  // must produce the same MBX bytes.
  EXPECT_EQ(inflate.Output(), DataTest::AsString(plain));

  // The Base64 line: "$", then the framework's alphabet ('+' and '-' for 62 and 63).
  MPythonOracle base64 = MPythonOracle::Inline(
      "import base64, sys, zlib\n"
      "line = sys.stdin.buffer.read()\n"
      "assert line[:1] == b'$' and b'\\n' not in line\n"
      "sys.stdout.buffer.write(zlib.decompress(base64.b64decode(line[1:], altchars=b'+-', validate=True)))\n");
  // With validate=True Python rejects characters outside the alphabet instead of skipping them, so
  // a stray character in the line makes the script fail.
  base64.Input(DataTest::AsString(Form(*sample, "$ + Base64")));
  ASSERT_TRUE(base64.Run()) << base64.Error();
  EXPECT_EQ(base64.Output(), DataTest::AsString(plain));
}
