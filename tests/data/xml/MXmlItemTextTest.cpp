// Text XML: the two writers byte for byte, the reader's grammar and its errors, the nesting limit, and both against
// libxml2's xmllint and Python's ElementTree.
#include "data/DataTestSupport.h"
#include "data/StreamTestSupport.h"
#include "data/XmlTreeDump.h"
#include "data/codecs/MEscapeConvertor.h"
#include "data/streams/MMemoryStream.h"
#include "data/streams/MStreamTextWriter.h"
#include "data/xml/MMLParser.h"
#include "data/xml/MXmlItem.h"
#include "kernel/system/MException.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

using DataTest::Dump;
using DataTest::Text;

namespace
{
  // Expected documents start with these exact bytes, line feed included, in the indented and the
  // minimalistic form alike. Some reader cases also use it as input.
  std::string const Declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

  // Returns the uncompressed bytes of the document: 0 for minimalistic gives the indented form, 1
  // the compact one. An exception from SaveXML passes through, which the tests of refused trees
  // rely on.
  std::string Saved(MXmlItem const& item, char minimalistic)
  {
    MMemoryStream memory;
    item.SaveXML(memory, 0, minimalistic);
    return DataTest::AsString(DataTest::Contents(memory));
  }

  // Loads the text with LoadXML; the error message, or "" on success.
  std::string LoadError(MXmlItem& item, std::string const& text)
  {
    // A fresh stream per call, so that a load always starts at the first byte of the text.
    MMemoryStream memory;
    DataTest::Fill(memory, DataTest::FromString(text));
    return DataTest::ErrorOf([&] { item.LoadXML(memory); });
  }

  // Folds success and failure into one string, so a single comparison can expect either a dumped
  // tree or a message behind "error: ".
  std::string Loaded(std::string const& text)
  {
    MXmlItem item;
    std::string error = LoadError(item, text);
    return error.empty() ? Dump(item) : "error: " + error;
  }

  // A chain of `depth` items named n (the root counts as 1).
  void Chain(MXmlItem& root, int depth)
  {
    root.SetName("n");
    MXmlItem* at = &root;
    // Starts at 1 because the root is already one level: depth 40 adds 39 items, each below the
    // one before.
    for (int i = 1; i < depth; ++i)
      at = at->AddSubItem("n");
  }

  // Depth 2 gives "<n><n></n></n>". There is no declaration and no white space, so only the
  // nesting can make a load fail.
  std::string NestedText(int depth)
  {
    std::string text;
    for (int i = 0; i < depth; ++i)
      text += "<n>";
    for (int i = 0; i < depth; ++i)
      text += "</n>";
    return text;
  }
} // namespace

// ---- Writers -------------------------------------------------------------------------------------------------

TEST(MXmlItemTextTest, IndentedWriter)
{
  MXmlItem a("a");
  a.SetAttribute("b", MVariant("x<y"));
  EXPECT_EQ(Saved(a, 0), Declaration + "<a b=\"x&lt;y\"/>\n");

  // An item at depth 2 with a value.
  MXmlItem root("r");
  // AddSubItem returns the new item, so chained calls go one level down each time and n ends up
  // two levels below the root.
  MXmlItem* n = root.AddSubItem("s")->AddSubItem("n");
  n->SetValue(MVariant("v"));
  // A value stands on its own line, one tab deeper than its tags: n is indented by two tabs, v by
  // three.
  EXPECT_EQ(Saved(root, 0), Declaration + "<r>\n\t<s>\n\t\t<n>\n\t\t\tv\n\t\t</n>\n\t</s>\n</r>\n");

  // Every kind of value as its text, the six references in values and attributes.
  MXmlItem kinds("k");
  kinds.SetAttribute("i", MVariant(-5));
  kinds.SetAttribute("d", MVariant(0.5));
  // The line feed has to leave as &#10;, because a plain one in an attribute is lost on reading.
  // The euro sign needs no reference and goes out as its three UTF-8 bytes.
  kinds.SetAttribute("q", MVariant(MString(u"\"'&\n\u20ac")));
  kinds.SetValue(MVariant(MString(u"a\nb")));
  EXPECT_EQ(Saved(kinds, 0), Declaration + "<k i=\"-5\" d=\"0.5\" q=\"&quot;&apos;&amp;&#10;\xe2\x82\xac\">\n"
                                           "\ta&#10;b\n</k>\n");

  // The stream writer sees text only through its codec: an item's text goes out as UTF-8.
  MXmlItem number("n");
  number.SetValue(MVariant(7));
  EXPECT_EQ(Saved(number, 0), Declaration + "<n>\n\t7\n</n>\n");
}

TEST(MXmlItemTextTest, ValueWrapping)
{
  // Builds a text of the given length from x, with blanks at the given zero-based positions. Every
  // position must be below the length.
  auto withSpacesAt = [](int length, std::vector<int> spaces)
  {
    std::string text(length, 'x');
    for (int s : spaces)
      text[s] = ' ';
    return text;
  };
  // The lines are what the writer should produce for the value, without the leading tab and the
  // line feed that the loop adds.
  struct Case
  {
    char const* what;
    std::string value;
    std::vector<std::string> lines;
  };
  // A line breaks at the first blank at or after position 60, and that blank is dropped. The one
  // at 30 comes too early, so the break falls at 65 and four letters remain for the second line.
  std::string const seventy = withSpacesAt(70, {30, 65});
  // Counting starts again after each break. The first line ends at 70; the second starts at 71,
  // passes the blank at 75 and ends at 140, the first blank at least 60 further on. From 141 only
  // 59 characters are left, so the blank at 199 causes no break and stays.
  std::string const long3 = withSpacesAt(200, {10, 70, 75, 140, 199});
  std::string references;
  // Fifteen references of four characters fill positions 0 to 59, which puts the blank before
  // "tail" exactly at 60. Counted as 15 plain characters, the text would stay on one line.
  for (int i = 0; i < 15; ++i)
    references += "&lt;";
  Case const cases[] = {
      {"100 letters without a space", std::string(100, 'x'), {std::string(100, 'x')}},
      {"exactly 60", std::string(60, 'y'), {std::string(60, 'y')}},
      {"70 with spaces at 30 and 65", seventy, {seventy.substr(0, 65), seventy.substr(66)}},
      {"space exactly at 60", withSpacesAt(62, {60}), {std::string(60, 'x'), "x"}},
      {"several lines", long3, {long3.substr(0, 70), long3.substr(71, 69), long3.substr(141)}}, // the last keeps its space
      // The escaped text is what is wrapped: 15 references take 60 characters.
      {"references count as written", std::string(15, '<') + " tail", {references, "tail"}},
  };
  for (Case const& c : cases)
  {
    MXmlItem item("v");
    item.SetValue(MVariant(MString(c.value.c_str())));
    std::string expected = Declaration + "<v>\n";
    for (std::string const& line : c.lines)
      expected += "\t" + line + "\n";
    expected += "</v>\n";
    EXPECT_EQ(Saved(item, 0), expected) << c.what;
  }
}

TEST(MXmlItemTextTest, IndentationStopsAt32Tabs)
{
  // Forty levels go past the 32-tab cap, so both the growing and the capped part of the
  // indentation are seen.
  MXmlItem root;
  Chain(root, 40);
  std::string text = Saved(root, 0);
  std::istringstream lines(text);
  std::string line;
  // Read and dropped, so that indents[0] belongs to the root's start tag.
  std::getline(lines, line); // the declaration
  std::vector<int> indents;
  while (std::getline(lines, line))
    indents.push_back(int(line.find_first_not_of('\t')));
  // 39 start tags, the innermost item as an empty-element tag, 39 end tags.
  ASSERT_EQ(indents.size(), 79u);
  for (int i = 0; i < 40; ++i)
  {
    // The root has no tab and each level adds one up to 32, so levels 32 to 39 share the same
    // indentation.
    int expected = i < 32 ? i : 32;
    EXPECT_EQ(indents[i], expected) << i;
    EXPECT_EQ(indents[78 - i], expected) << i;
  }
  // Indentation carries no structure: the levels written with equal tabs must come back at their
  // own depth.
  MXmlItem back;
  ASSERT_EQ(LoadError(back, text), "");
  EXPECT_EQ(Dump(back), Dump(root));
}

TEST(MXmlItemTextTest, MinimalisticWriter)
{
  MXmlItem r("r");
  for (int i = 0; i < 2; ++i)
    r.AddSubItem("s")->AddSubItem("t");
  // In this form a line feed follows each direct child of the root and nothing deeper, so t stays
  // on the line of its s.
  EXPECT_EQ(Saved(r, 1), Declaration + "<r><s><t/></s>\n<s><t/></s>\n</r>\n");

  MXmlItem valued("a");
  valued.SetAttribute("k", MVariant("1&2"));
  // The value is written right after the start tag and before the sub-items, with its blank kept
  // and its line feed as a reference.
  valued.SetValue(MVariant(MString(u"x y\nz")));
  MXmlItem* deep = valued.AddSubItem("b")->AddSubItem("c");
  deep->SetValue(MVariant(1.5));
  deep->AddSubItem("d");
  EXPECT_EQ(Saved(valued, 1), Declaration + "<a k=\"1&amp;2\">x y&#10;z<b><c>1.5<d/></c></b>\n</a>\n");

  MXmlItem lonely("e");
  EXPECT_EQ(Saved(lonely, 1), Declaration + "<e/>\n");

  MXmlItem unnamed("r");
  // The empty name is accepted when the item is added; only writing refuses it.
  unnamed.AddSubItem("");
  StreamTest::ExpectError([&] { Saved(unnamed, 1); }, "XML entity cannot have empty name.", 0);
}

TEST(MXmlItemTextTest, CompressedDocumentIsTheMinimalisticFormInZlib)
{
  MXmlItem r("r");
  r.AddSubItem("s")->SetAttribute("a", MVariant(1));
  MMemoryStream memory;
  // The third argument asks for the indented form, yet the result is compared with Saved(r, 1):
  // compression brings the compact form with it.
  r.SaveXML(memory, 1, 0);
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  // The script works on the binary buffers of stdin and stdout, since text mode could fail on
  // compressed bytes or change line ends.
  MPythonOracle oracle = MPythonOracle::Inline("import sys, zlib\n"
                                               "sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read()))\n");
  oracle.Input(DataTest::AsString(DataTest::Contents(memory)));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  EXPECT_EQ(oracle.Output(), Saved(r, 1));
}

// ---- Reader ----------------------------------------------------------------------------------------------------

TEST(MXmlItemTextTest, ReaderGrammar)
{
  // The tree is in the notation of Dump: name[attribute=value;...]{value}(sub-items), where empty
  // parts are left out. "<a k=\"1\">x<b/></a>" would be a[k=1]{x}(b).
  struct Case
  {
    char const* what;
    std::string text;
    std::string tree;
  };
  // Pieces of text are trimmed and joined with one blank, whether a line end, a sub-item or a
  // comment parts them: " x <b/> y " gives "x y". Quoted attribute values follow another rule,
  // keeping their blanks and losing their line ends.
  Case const cases[] = {
      {"declaration and empty element", Declaration + "<a/>", "a"},
      {"no separator between attributes", "<a b = \"1\"c=\"2\" />", "a[b=1;c=2]"},
      {"apostrophes do not quote", "<a b='x'/>", "a[b='x']"},
      {"unquoted value before the end", "<a b=x/>", "a[b=x]"},
      {"text of several lines", "<a>\n\tone\n\ttwo\n</a>", "a{one two}"},
      {"text around sub-items", "<a> x <b/> y </a>", "a{x y}(b)"},
      {"entities, case ignored", "<a v=\"&AMP;&ampx&lt;&copy;&#10;\">&quot;&apos;&gt;</a>",
       "a[v=&&<&copy;\n]{\"'>}"},
      {"decoded once", "<a>&amp;lt;</a>", "a{&lt;}"},
      {"quoted value keeps blanks, drops line ends", "<a v=\"  x\n  y \"/>", "a[v=  x  y ]"},
      {"closing name in any case", "<A></a>", "A"},
      {"CDATA trimmed and not decoded", "<a><![CDATA[ x < y &amp; ]]></a>", "a{x < y &amp;}"},
      {"CDATA ends at its first ]]>", "<a><![CDATA[p]]>q]]></a>", "a{p q]]>}"},
      {"comment, doctype and PI before the root", "<!-- c -->\n<!DOCTYPE a>\n<?pi x=\"1\"?>\n<a/>", "a"},
      {"comments inside", "<a>x<!--<b/>-->y</a>", "a{x y}"},
      {"everything after the root is ignored", "<a/><b/>text", "a"},
      {"duplicate attributes are kept", "<a k=\"1\" k=\"2\"/>", "a[k=1;k=2]"},
      {"stray special characters are skipped", "<a><=></a>", "a{>}"},
      {"blanks inside tags", "< a  b = x >< / a >", "a[b=x]"},
      {"byte-order mark", "\xEF\xBB\xBF<a/>", "a"},
      {"CR LF lines", "<a>\r\n x\r\n</a>", "a{x}"},
      {"UTF-8 names and text", "<\xc3\xa9 k=\"\xe2\x82\xac\">\xc3\xa9</\xc3\xa9>", "\xc3\xa9[k=\xe2\x82\xac]{\xc3\xa9}"},
      {"nested", "<r><s a=\"1\"><t/></s><s/></r>", "r(s[a=1](t) s)"},
  };
  for (Case const& c : cases)
    EXPECT_EQ(Loaded(c.text), c.tree) << c.what;
}

TEST(MXmlItemTextTest, EncodingDeclarationSwitchesTheCodec)
{
  // The lines after the declaration are ISO-8859-1 (windows-1252 in the codecs): E9 is U+00E9, 80 the euro sign.
  EXPECT_EQ(Loaded("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a v=\"\xe9\x80\"/>"),
            "a[v=\xc3\xa9\xe2\x82\xac]");
  // The same letter as in the first case, now as two bytes, has to give the same name and value in
  // the dump.
  EXPECT_EQ(Loaded("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a v=\"\xc3\xa9\"/>"), "a[v=\xc3\xa9]");
  // An unknown encoding ends the load instead of falling back to a default codec.
  EXPECT_EQ(Loaded("<?xml encoding=\"klingon\"?>\n<a/>"), "error: No codec found for encoding klingon.");
}

TEST(MXmlItemTextTest, ReaderErrors)
{
  // In this table code 256 goes with the messages that carry the prefix below, and 0 with the
  // others.
  struct Case
  {
    char const* what;
    std::string text;
    std::string message;
    int code;
  };
  std::string const prefix = "Invalid file contents. ";
  // The quoted part shows what the reader met. It is ' ' where a word or the end of the data
  // stands in place of a special character, as in "<a/b>", and text outside the root is cut to its
  // first 32 characters.
  Case const cases[] = {
      {"empty document", "", "Error parsing a XML file.", 0},
      {"only whitespace", " \n\t ", "Error parsing a XML file.", 0},
      {"only a comment", "<!-- c -->", "The XML does not contain any elements.", 0},
      {"only a declaration", Declaration, "The XML does not contain any elements.", 0},
      {"a plain word", "word", "Text outside of any element. 'word'", 0},
      {"text before the root", "abcdefghijklmnopqrstuvwxyz0123456789 <a/>",
       "Text outside of any element. 'abcdefghijklmnopqrstuvwxyz012345'", 0},
      {"CDATA before the root", "<![CDATA[x]]><a/>", "Text outside of any element. 'x'", 0},
      {"a closing tag first", "</a><a/>", prefix + "Invalid closing element name.", 256},
      {"wrong closing name", "<a></b>", prefix + "Invalid closing element name.", 256},
      {"closing tag syntax", "<a></a b>", prefix + "Invalid closing element syntax. 'a'", 256},
      {"no name at the end", "<a><", prefix + "No element name found. ' '", 256},
      {"bad special sequence", "<?xml ? x?>", prefix + "Invalid special element sequence. ' '", 256},
      {"apostrophe value with a blank", "<a b='x y'/>",
       prefix + "Invalid character found where attribute was expected. '/'", 256},
      {"attribute without value", "<a b c=\"1\"/>",
       prefix + "Invalid character found where attribute was expected. ' '", 256},
      {"end of data in a tag", "<a b", prefix + "Invalid character found where attribute was expected. ' '", 256},
      {"special where an attribute was expected", "<a b=\"1\"=>",
       prefix + "Special character found where attribute was expected. '='", 256},
      {"bad finishing sequence", "<a/b>", prefix + "Invalid element finishing sequence. ' '", 256},
      {"bad finishing character", "<a/=", prefix + "Invalid element finishing sequence. '='", 256},
      {"quoted value without end", "<a b=\"1/>", prefix + "No ending delimiter found.", 256},
      {"comment without end", "<a><!-- x", prefix + "No ending delimiter found.", 256},
      {"CDATA without end", "<a><![CDATA[ x", prefix + "No ending delimiter found.", 256},
      {"declaration without end", "<!DOCTYPE a", prefix + "No ending delimiter found.", 256},
      // A document cut short is an error, never the elements it had so far.
      {"unclosed root", "<a><b>", prefix + "No ending delimiter found.", 256},
      {"unclosed root after text", "<a>text", prefix + "No ending delimiter found.", 256},
      // UTF-8 forms of single surrogates: the writers cannot write such a name, so it would be saved as another
      // one or none at all.
      {"lone surrogate in an element name", "<a\xED\xA0\x80/>", prefix + "Invalid name.", 256},
      {"lone surrogate taking the next character", "<\xED\xA5\xA5?/>", prefix + "Invalid name.", 256},
      {"lone surrogate in an attribute name", "<a b\xED\xB0\x80=\"1\"/>", prefix + "Invalid name.", 256},
  };
  for (Case const& c : cases)
  {
    // Name, attribute and sub-item are all filled beforehand, so that any part a failed load had
    // already replaced would show in the dump.
    MXmlItem item("kept");
    item.SetAttribute("old", MVariant(1));
    item.AddSubItem("child");
    MMemoryStream memory;
    DataTest::Fill(memory, DataTest::FromString(c.text));
    // The checks run inside a helper shared by all cases, so the trace is what names the failing
    // one.
    SCOPED_TRACE(c.what);
    StreamTest::ExpectError([&] { item.LoadXML(memory); }, c.message, c.code);
    // The item keeps what it held.
    EXPECT_EQ(Dump(item), "kept[old=1](child)");
  }
}

TEST(MXmlItemTextTest, NamesOutsideTheBasicPlaneSurviveBothWriters)
{
  // U+1F3B5 as UTF-8, and as the pair of encoded surrogates some writers produce.
  for (std::string note : {"\xF0\x9F\x8E\xB5", "\xED\xA0\xBC\xED\xBE\xB5"})
  {
    // Both spellings must load as the same character: the bytes ED A0 BC and ED BE B5 are the
    // surrogates D83C and DFB5, which together make U+1F3B5.
    MXmlItem item;
    ASSERT_EQ(LoadError(item, "<a" + note + " b" + note + "=\"1\"><c" + note + "/></a" + note + ">"), "");
    // Length counts UTF-16 units: one for the letter a and two for the note.
    EXPECT_EQ(item.GetName().GetLength(), 3);
    for (char minimalistic : {0, 1})
    {
      MXmlItem again;
      ASSERT_EQ(LoadError(again, Saved(item, minimalistic)), "");
      EXPECT_EQ(Dump(again), Dump(item));
    }
  }
}

TEST(MXmlItemTextTest, NestingLimit)
{
  MXmlItem item;
  // The limit itself is still allowed; the root counts as the first level.
  ASSERT_EQ(LoadError(item, NestedText(MXmlItem::MaxDepth)), "");
  int depth = 0;
  // Counts the levels that were really built, so a reader that silently flattened or dropped the
  // deepest ones would fail here.
  for (MXmlItem* at = &item; at; at = at->GetFirstSubItem())
    ++depth;
  EXPECT_EQ(depth, MXmlItem::MaxDepth);
  EXPECT_EQ(LoadError(item, NestedText(MXmlItem::MaxDepth + 1)), "XML tree is nested too deeply.");
  // None of these tags is closed, yet the expected message is the one about nesting. The limit
  // therefore has to act while start tags are being read, before the end of the data is reached.
  std::string deep;
  for (int i = 0; i < 200000; ++i)
    deep += "<n>";
  EXPECT_EQ(LoadError(item, deep), "XML tree is nested too deeply.");

  // Both writers write the deepest tree a reader accepts and refuse one level more.
  MXmlItem chain;
  Chain(chain, MXmlItem::MaxDepth);
  for (char minimalistic : {0, 1})
  {
    MXmlItem back;
    ASSERT_EQ(LoadError(back, Saved(chain, minimalistic)), "");
    EXPECT_EQ(Dump(back), Dump(chain));
  }
  // Walks to the innermost item and adds one below it, which makes the chain exactly one level too
  // deep.
  MXmlItem* at = &chain;
  while (at->GetFirstSubItem())
    at = at->GetFirstSubItem();
  at->AddSubItem("n");
  for (char minimalistic : {0, 1})
    StreamTest::ExpectError([&] { Saved(chain, minimalistic); }, "XML tree is nested too deeply.", 256);
}

TEST(MXmlItemTextTest, LargeInputsReadInLinearTime)
{
  // Many pieces of text in one element, many attributes, one long line and a long comment: each is read in one pass
  // (a quadratic reader would take minutes here).
  std::string pieces = "<a>";
  // Each sub-item splits the text, leaving 100000 pieces of one letter. Joined with single blanks
  // they have 100000 + 99999 characters, the length checked below.
  for (int i = 0; i < 100000; ++i)
    pieces += "x<b/>";
  pieces += "</a>";
  MXmlItem item;
  ASSERT_EQ(LoadError(item, pieces), "");
  EXPECT_EQ(item.GetSubItemCount(), 100000);
  EXPECT_EQ(item.GetValue().GetString().GetLength(), 2 * 100000 - 1);

  std::string attributes = "<a";
  // All attributes share one name, and since duplicates are kept the count must still reach 50000.
  for (int i = 0; i < 50000; ++i)
    attributes += " k=\"" + std::to_string(i) + "\"";
  attributes += "/>";
  ASSERT_EQ(LoadError(item, attributes), "");
  EXPECT_EQ(item.GetAttributeCount(), 50000);

  // The value and the comment are each 2097152 characters long, the text 1048576. The run of
  // dashes keeps resembling the start of the closing "-->", the costly case for a search that goes
  // back over what it has read.
  std::string line = "<a v=\"" + std::string(2 << 20, 'v') + "\"><!--" + std::string(2 << 20, '-') + " -->" +
                     std::string(1 << 20, 't') + "</a>";
  ASSERT_EQ(LoadError(item, line), "");
  EXPECT_EQ(item.GetExistingAttribute("v").GetString().GetLength(), 2 << 20);
  EXPECT_EQ(item.GetValue().GetString().GetLength(), 1 << 20);
}

TEST(MXmlItemTextTest, RoundTripKeepsTextsAndShape)
{
  MXmlItem root("settings");
  root.SetAttribute("name", MVariant(MString(u"A & B <\u20ac> \"q\" 'a'\nline\ttab")));
  root.SetAttribute("number", MVariant(42));
  MXmlItem* band = root.AddSubItem("band");
  // The indented writer breaks this at the blank after "one", position 62, and the reader puts a
  // single blank back there. The real line feed survives only because it is written as a reference
  // and not as a line end.
  band->SetValue(MVariant(MString(u"some text that is long enough to be wrapped over more than one line of the "
                                  u"document, with a line feed\nin it")));
  band->AddSubItem("empty");
  // A second item of the same name and an empty attribute value: neither may be merged or dropped
  // on the way.
  root.AddSubItem("band")->SetAttribute("x", MVariant(""));
  for (char minimalistic : {0, 1})
  {
    MXmlItem back;
    ASSERT_EQ(LoadError(back, Saved(root, minimalistic)), "");
    EXPECT_EQ(Dump(back), Dump(root)) << int(minimalistic);
  }
}

TEST(MXmlItemTextTest, WordParserOverText)
{
  MWordParser parser(MString("alpha beta=\"x\ny\"\r\nlast"));
  // The classes have to be set before the first Read, as they decide where a word ends: without
  // '=' as a special character, "beta" would not stop there.
  parser.SetClass('=', MWordParser::Special);
  parser.SetClass('"', MWordParser::Special);
  parser.SetClass(' ', MWordParser::Separator);
  EXPECT_EQ(Text(parser.Read()), "alpha");
  EXPECT_EQ(Text(parser.Read()), "beta");
  EXPECT_EQ(parser.ReadSpecChar().Code, '=');
  EXPECT_EQ(parser.ReadSpecChar().Code, '"');
  // Reads on across the line end and leaves the line feed out, hence "xy". The closing quote is
  // consumed too, so the next call finds no special character.
  EXPECT_EQ(Text(parser.ReadToCharacter(MChar('"'), 0)), "xy");
  EXPECT_EQ(parser.ReadSpecChar().Code, 0);
  // The line is used up but "last" still follows, so code 0 above does not mean the end of the
  // data.
  EXPECT_FALSE(parser.IsEnd());
  EXPECT_EQ(Text(parser.Read()), "last");
  // Past the end, reading gives empty strings and does not throw; callers need IsEnd to tell the
  // end.
  EXPECT_EQ(Text(parser.Read()), "");
  EXPECT_TRUE(parser.IsEnd());
  EXPECT_EQ(Text(parser.ReadToCharacter(MChar('x'), 0)), "");
}

// ---- Oracles ---------------------------------------------------------------------------------------------------

namespace
{
  // Random trees whose texts use every escaped character, blanks inside, and text beyond Latin-1. No tab: it is
  // written as it is, and XML parsers read a tab in an attribute value as a space.
  void Grow(MXmlItem& item, std::mt19937& random, int depth)
  {
    char16_t const alphabet[] = u"ab <>&'\"\n\u00e9\u20acz";
    auto text = [&]
    {
      std::u16string t;
      // Between 1 and 12 characters, so a value is never empty.
      int n = 1 + int(random() % 12);
      // The array ends with the literal's terminating zero, and the - 1 keeps it from being drawn:
      // a zero inside t would cut the string at c_str().
      for (int i = 0; i < n; ++i)
        t += alphabet[random() % (sizeof alphabet / sizeof alphabet[0] - 1)];
      return MString(t.c_str());
    };
    int attributes = int(random() % 4);
    // The index makes the names a0, a1 and a2 unique within an item. XML forbids repeated
    // attributes, and a parser would reject the document.
    for (int i = 0; i < attributes; ++i)
      item.SetAttribute(MString("a") << i, MVariant(text()));
    // Sub-items are added at depths 0 to 3, so a tree has at most five levels, far from unbounded
    // growth.
    if (depth < 4)
    {
      int subs = int(random() % 4);
      for (int i = 0; i < subs; ++i)
        Grow(*item.AddSubItem(MString("s") << i), random, depth + 1);
    }
  }

  // Attribute values in document order, one per line, line feeds as "\n" and backslashes doubled.
  std::string AttributeLines(MXmlItem const& item)
  {
    std::string out;
    for (MAttribute const* a = item.GetAttributes().GetFirst(); a; a = a->GetNext())
    {
      std::string value = Text(a->GetValue().GetString());
      std::string escaped;
      // Doubling the backslash keeps the lines unambiguous: a line feed becomes \n, while a
      // backslash followed by the letter n becomes \\n.
      for (char c : value)
        escaped += c == '\n' ? std::string("\\n") : c == '\\' ? std::string("\\\\") : std::string(1, c);
      out += escaped + "\n";
    }
    // An item's own attributes come before those of its sub-items, which is the order of the start
    // tags in the document.
    for (MXmlItem const* sub = item.GetFirstSubItem(); sub; sub = sub->GetNext())
      out += AttributeLines(*sub);
    return out;
  }
} // namespace

TEST(MXmlItemTextTest, WritersOutputIsWellFormedAndAttributeValuesAgreeWithElementTree)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  // The fixed seed gives the same trees on every run. The generator is shared by the rounds, so
  // each round still gets a different tree.
  std::mt19937 random(11);
  for (int round = 0; round < 6; ++round)
  {
    MXmlItem root("root");
    Grow(root, random, 0);
    for (char minimalistic : {0, 1})
    {
      // A line feed in an attribute reaches ElementTree only as &#10;, because an XML parser turns
      // a plain one into a space. A writer that left it bare would fail the comparison below.
      std::string document = Saved(root, minimalistic);
      MPythonOracle oracle("tests/data/xml_document_oracle.py");
      oracle.FileArgument(document);
      // A script that fails ends the test here and shows the document that caused it.
      ASSERT_TRUE(oracle.Run()) << oracle.Error() << "\n" << document;
      // The expected lines come from the tree and not from the document, so both forms have to
      // give the same values in the same order.
      EXPECT_EQ(oracle.Output(), AttributeLines(root)) << document;
    }
  }
}
