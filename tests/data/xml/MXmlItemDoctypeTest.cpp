// Documents with a document type declaration, as the system's own XML files carry them (shared MIME database, ISO
// code lists, D-Bus interfaces): the reader skips the declaration whole, internal subset included, and reads the
// same elements as Python's expat. Generated documents put every shape of subset content ("<!ELEMENT>",
// "<!ATTLIST>" with ">" in quoted defaults, entities, notations, comments and processing instructions holding ">"
// and "]>") across lines and read buffers; hand-written fixtures stand for the real files.
#include "data/DataTestSupport.h"
#include "data/StreamTestSupport.h"
#include "data/XmlTreeDump.h"
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "kernel/strings/MStringUtf8.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
  std::string Escape(std::string const& text)
  {
    std::string out;
    for (char c : text)
      switch (c)
      {
      case '\\': out += "\\\\"; break;
      case ' ': out += "\\s"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
      }
    return out;
  }

  // The elements in document order as the oracle prints them: "depth name k=v ..." with sorted attributes.
  void Elements(MXmlItem const& item, int depth, std::string& out)
  {
    std::vector<std::pair<std::string, std::string>> attributes;
    for (MAttribute const* a = item.GetAttributes().GetFirst(); a; a = a->GetNext())
      attributes.emplace_back(MStringDetail::EncodeUtf8(a->GetName().GetString()),
                              MStringDetail::EncodeUtf8(a->GetValue().GetString()));
    std::stable_sort(attributes.begin(), attributes.end(),
                     [](auto const& x, auto const& y) { return x.first < y.first; });
    out += std::to_string(depth) + " " + Escape(MStringDetail::EncodeUtf8(item.GetName()));
    for (auto const& [name, value] : attributes)
      out += " " + Escape(name) + "=" + Escape(value);
    out += "\n";
    for (MXmlItem const* sub = item.GetFirstSubItem(); sub; sub = sub->GetNext())
      Elements(*sub, depth + 1, out);
  }

  // Our reading of a document in the oracle's form.
  std::string OurElements(std::string const& document)
  {
    MXmlItem item;
    MMemoryStream memory;
    DataTest::Fill(memory, DataTest::FromString(document));
    std::string error = DataTest::ErrorOf([&] { item.LoadXML(memory); });
    if (!error.empty())
      return "error: " + error + "\nend\n";
    std::string out;
    Elements(item, 1, out);
    return out + "end\n";
  }

  // Expat's readings of the documents, one block (ending in "end") per document.
  std::vector<std::string> ExpatElements(std::vector<std::string> const& documents)
  {
    std::string input;
    for (std::string const& document : documents)
      input += CompressionTest::Hex(document) + "\n";
    MPythonOracle oracle("tests/data/xml_expat_oracle.py");
    oracle.Input(input);
    std::vector<std::string> blocks;
    if (!oracle.Run())
    {
      ADD_FAILURE() << oracle.Error();
      return blocks;
    }
    std::istringstream lines(oracle.Output());
    std::string line, block;
    while (std::getline(lines, line))
    {
      block += line + "\n";
      if (line == "end")
      {
        blocks.push_back(block);
        block.clear();
      }
    }
    return blocks;
  }

  // A random document whose prolog carries a document type declaration of one of the shapes real files use.
  class DocumentMaker
  {
  public:
    explicit DocumentMaker(unsigned seed) : random(seed) {}

    std::string Make()
    {
      entityDeclared = false;
      std::string document;
      if (Chance(2))
        document += "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + Blank();
      if (Chance(3))
        document += "<!-- before the declaration > -->" + Blank();
      document += Declaration() + Blank();
      if (Chance(3))
        document += "<?after k=\"]>\"?>" + Blank();
      document += Element("root", 1) + Blank();
      return document;
    }

  private:
    bool Chance(int inverse) { return random() % inverse == 0; }
    std::string Pick(std::vector<std::string> const& options) { return options[random() % options.size()]; }

    // Blanks between constructs, line ends included.
    std::string Blank() { return Pick({"", " ", "\n", "\n\t", "\r\n", "  \n\n "}); }

    // A declaration's blank: a space, or a line end with indentation (real files break long declarations).
    std::string Spread(std::string text)
    {
      std::string out;
      for (char c : text)
        out += c == ' ' && Chance(4) ? Pick({"\n\t", "\n  ", "\t", " \n"}) : std::string(1, c);
      return out;
    }

    std::string Declaration()
    {
      // A public identifier may hold neither ">" nor a tab: it is not spread.
      std::string head = Spread("<!DOCTYPE root");
      switch (random() % 3)
      {
      case 0: head += Spread(" SYSTEM \"root>.dtd\""); break;
      case 1: head += Spread(" PUBLIC") + " \"-//Vornhelm//DTD Tests 1.0//EN\"" + Spread(" 'http://a]>b.dtd'"); break;
      default: break;
      }
      if (Chance(6))
        return head + Pick({">", " >", "\n>"}); // no internal subset at all
      std::string subset;
      int pieces = int(random() % 8);
      for (int i = 0; i < pieces; ++i)
        subset += Blank() + Spread(SubsetPiece());
      return head + Pick({" [", "[", "\n["}) + subset + Blank() + "]" + Pick({">", " >", "\n>"});
    }

    std::string SubsetPiece()
    {
      switch (random() % 13)
      {
      case 0: return "<!ELEMENT root ANY>";
      case 1: return "<!ELEMENT item (#PCDATA|sub)*>";
      case 2: return "<!ATTLIST item a CDATA \"a>b\">";
      case 3: return "<!ATTLIST item d CDATA 'c>d' c CDATA #IMPLIED>";
      case 4: return "<!ATTLIST sub q CDATA \"it's ]> here\">";
      case 5: entityDeclared = true; return "<!ENTITY e \"entity > text\">";
      case 6: return "<!ENTITY f 'single \"quoted\" ]>'>";
      case 7: return "<!NOTATION n SYSTEM \"viewer>x\">";
      case 8: return "<!-- a comment with > and ]> and \" and ' -->";
      case 9: return "<!---->";
      case 10: return "<?pi data with > and ]> inside ?>";
      case 11: return "<?pi2?>";
      // Longer than the reader's 1024-byte buffer, so the subset crosses reads.
      default: return "<!-- " + std::string(1500, 'x') + " ]> " + std::string(700, '>') + " -->";
      }
    }

    std::string Element(std::string const& name, int depth)
    {
      std::string out = "<" + name;
      int attributes = int(random() % 4);
      for (int i = 0; i < attributes; ++i)
        out += std::string(" ") + "abcd"[i] + "=\"" +
               Pick({"1", "a>b", "x ]> y", "&lt;&amp;&gt;", "it's", "&quot;q&quot;", ""}) + "\"";
      int children = depth < 5 ? int(random() % 4) : 0;
      if (children == 0 && Chance(2))
        return out + "/>";
      out += ">";
      for (int i = 0; i < children; ++i)
      {
        out += Text();
        out += Element(Pick({"item", "sub", "x-y", "n.m"}), depth + 1);
      }
      return out + Text() + "</" + name + ">";
    }

    std::string Text()
    {
      switch (random() % 6)
      {
      case 0: return " words &gt; ";
      case 1: return "<!-- inner > comment -->";
      case 2: return "<![CDATA[ <raw> ]]>";
      case 3: return entityDeclared ? " &e; " : "";
      default: return Blank();
      }
    }

    std::mt19937 random;
    bool entityDeclared = false;
  };

  std::string ReadFixture(std::string const& name)
  {
    char const* source = std::getenv("VH_SOURCE_DIR");
    std::ifstream file(std::string(source ? source : ".") + "/tests/data/xml_doctype/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
} // namespace

TEST(MXmlItemDoctypeTest, GeneratedDocumentsReadAsExpatReadsThem)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  DocumentMaker maker(28);
  std::vector<std::string> documents;
  for (int i = 0; i < 400; ++i)
    documents.push_back(maker.Make());
  std::vector<std::string> expat = ExpatElements(documents);
  ASSERT_EQ(expat.size(), documents.size());
  for (std::size_t i = 0; i < documents.size(); ++i)
  {
    ASSERT_EQ(expat[i].rfind("error", 0), std::string::npos) << "not well-formed:\n" << documents[i];
    EXPECT_EQ(OurElements(documents[i]), expat[i]) << documents[i];
  }
}

TEST(MXmlItemDoctypeTest, FixturesReadAsExpatReadsThem)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  std::vector<std::string> const names = {"dbus_interface.xml", "iso_codes.xml", "mime_types.xml"};
  std::vector<std::string> documents;
  for (std::string const& name : names)
  {
    documents.push_back(ReadFixture(name));
    ASSERT_FALSE(documents.back().empty()) << name;
  }
  std::vector<std::string> expat = ExpatElements(documents);
  ASSERT_EQ(expat.size(), documents.size());
  for (std::size_t i = 0; i < documents.size(); ++i)
  {
    ASSERT_EQ(expat[i].rfind("error", 0), std::string::npos) << names[i] << "\n" << expat[i];
    EXPECT_EQ(OurElements(documents[i]), expat[i]) << names[i];
  }
}

TEST(MXmlItemDoctypeTest, InternalSubsetShapes)
{
  struct Case
  {
    char const* what;
    std::string text;
    std::string tree; // DataTest::Dump, or "error: " and the message
  };
  std::string const noEnd = "error: Invalid file contents. No ending delimiter found.";
  Case const cases[] = {
      {"element declarations", "<!DOCTYPE a [ <!ELEMENT a EMPTY> ]>\n<a/>", "a"},
      {"a quoted default holding >", "<!DOCTYPE a [ <!ATTLIST a k CDATA \"x>y\"> ]><a/>", "a"},
      {"an apostrophe-quoted default holding ]>", "<!DOCTYPE a [<!ATTLIST a k CDATA 'x]>y'>]><a/>", "a"},
      {"a comment holding > and ]>", "<!DOCTYPE a [ <!-- > ]> --> ]><a/>", "a"},
      {"a processing instruction holding ]>", "<!DOCTYPE a [ <?pi ]> ?> ]><a/>", "a"},
      {"an empty subset", "<!DOCTYPE a []><a/>", "a"},
      {"blanks and a line end before the closing >", "<!DOCTYPE a [\n]\n >\n<a/>", "a"},
      {"a subset over several lines", "<!DOCTYPE a [\n<!ELEMENT a\n (b)*>\n<!ATTLIST a\n k CDATA \"v\n>\">\n]>\n<a/>",
       "a"},
      {"a quoted external identifier holding >", "<!DOCTYPE a SYSTEM \"x>y.dtd\"><a/>", "a"},
      {"a public identifier and a subset", "<!DOCTYPE a PUBLIC \"p>\" 's]>' [ <!ENTITY e \"v\"> ]><a/>", "a"},
      // Entities of the subset are not expanded: a reference stays text.
      {"a declared entity stays a reference", "<!DOCTYPE a [ <!ENTITY e \"v\"> ]><a k=\"&e;\">&e;</a>",
       "a[k=&e;]{&e;}"},
      {"the six references still decode", "<!DOCTYPE a [ <!ENTITY e \"v\"> ]><a>&lt;&amp;</a>", "a{<&}"},
      // A comment that opens and closes at once does not end the subset early.
      {"the shortest comment", "<!DOCTYPE a [ <!----> ]><a/>", "a"},
      {"the shortest processing instruction", "<!DOCTYPE a [ <?p?> ]><a/>", "a"},
      // Unterminated: the error of an unterminated declaration.
      {"no closing >", "<!DOCTYPE a [ <!ELEMENT a EMPTY> ]", noEnd},
      {"no closing ]", "<!DOCTYPE a [ <!ELEMENT a EMPTY>\n<a/>", noEnd},
      {"a comment left open", "<!DOCTYPE a [ <!-- ]> <a/>", noEnd},
      {"a processing instruction left open", "<!DOCTYPE a [ <?pi ]> <a/>", noEnd},
      {"a quoted string left open", "<!DOCTYPE a [ <!ATTLIST a k CDATA \"x> ]> <a/>", noEnd},
      {"an external identifier left open", "<!DOCTYPE a SYSTEM \"x>\n<a/>", noEnd},
  };
  for (Case const& c : cases)
  {
    MXmlItem item;
    MMemoryStream memory;
    DataTest::Fill(memory, DataTest::FromString(c.text));
    std::string error = DataTest::ErrorOf([&] { item.LoadXML(memory); });
    EXPECT_EQ(error.empty() ? DataTest::Dump(item) : "error: " + error, c.tree) << c.what;
  }
}
