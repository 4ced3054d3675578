// Text XML from a memory stream is read in place, over the bytes, and so is a file stream, read whole first; every
// other stream goes through the line reader. All must give the same result for every input: the same tree
// character for character, or the same error, and the same stream position after a load. Each document below is
// loaded each way, whole and (from memory) cut at every byte.
#include "data/DataTestSupport.h"
#include "data/StreamTestSupport.h"
#include "data/streams/MFileStream.h"
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "kernel/system/MException.h"
#include "support/MAllocationCounter.h"
#include "support/MTemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  // Every character of a text by its code, length first, so two pictures are equal only for equal texts.
  void Put(std::u16string& out, MStringT<60> const& text)
  {
    out += char16_t(text.GetLength() & 0xFFFF);
    out += char16_t(text.GetLength() >> 16);
    for (int i = 0; i < text.GetLength(); ++i)
      out += char16_t(text[i].Code);
  }

  std::u16string Picture(MXmlItem const& item)
  {
    std::u16string out;
    Put(out, item.GetName());
    out += char16_t(item.GetValue().GetType());
    Put(out, item.GetValue().GetString());
    out += char16_t(item.GetAttributeCount());
    for (MAttribute const* a = item.GetAttributes().GetFirst(); a; a = a->GetNext())
    {
      Put(out, a->GetName().GetString());
      out += char16_t(a->GetName().GetHash() & 0xFFFF);
      out += char16_t(a->GetValue().GetType());
      Put(out, a->GetValue().GetString());
    }
    out += char16_t(item.GetSubItemCount());
    for (MXmlItem const* sub = item.GetFirstSubItem(); sub; sub = sub->GetNext())
      out += Picture(*sub);
    return out;
  }

  struct Outcome
  {
    std::u16string Tree;
    std::string Error;
    int Code = -1;
    long long Position = 0;
  };

  enum class Source
  {
    Lines,
    Memory,
    File
  };

  // One load of bytes placed after `offset` bytes of padding, the stream positioned at the document.
  Outcome Load(std::string const& bytes, Source from, long long offset = 0)
  {
    std::string padded = std::string(std::size_t(offset), 'x') + bytes;
    Outcome outcome;
    MXmlItem item("kept");
    item.SetAttribute("a", MVariant(1));
    std::u16string before = Picture(item);
    auto load = [&](MStream& stream) {
      try
      {
        item.LoadXML(stream);
        outcome.Tree = Picture(item);
      }
      catch (MException const& e)
      {
        outcome.Error = DataTest::Text(e.GetMessage());
        outcome.Code = e.GetCode();
        EXPECT_EQ(Picture(item), before) << "a failed load changed the item";
      }
    };
    if (from == Source::File)
    {
      MTest::TemporaryFolder folder;
      std::string path = folder.Path() + "/document.xml";
      StreamTest::WriteFile(path, padded);
      MFileStream file(MStringT<60>(path.c_str()), MSet<unsigned char>{MFileStream::ModeRead});
      file.Seek(offset, MStream::FromStart);
      load(file);
      outcome.Position = file.GetPosition();
      file.Close();
    }
    else if (from == Source::Memory)
    {
      MMemoryStream memory;
      DataTest::Fill(memory, DataTest::FromString(padded));
      memory.Seek(offset, MStream::FromStart);
      load(memory);
      outcome.Position = memory.GetPosition();
    }
    else
    {
      StreamTest::ByteSource source(bytes);
      load(source);
      outcome.Position = offset + source.Consumed();
    }
    return outcome;
  }

  void ExpectSame(std::string const& bytes, long long offset = 0, Source from = Source::Memory)
  {
    Outcome general = Load(bytes, Source::Lines, offset);
    Outcome inPlace = Load(bytes, from, offset);
    EXPECT_EQ(inPlace.Error, general.Error) << bytes;
    EXPECT_EQ(inPlace.Code, general.Code) << bytes;
    EXPECT_TRUE(inPlace.Tree == general.Tree) << bytes;
    if (general.Error.empty())
    {
      EXPECT_EQ(inPlace.Position, general.Position) << bytes;
    }
  }

  void ExpectSameWithCuts(std::string const& bytes)
  {
    ExpectSame(bytes);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
      ExpectSame(bytes.substr(0, cut));
  }

  std::string const Declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

  // Documents that reach every branch of the grammar, the character decoding and the client rules.
  std::vector<std::string> const Documents = {
      // Plain forms.
      Declaration + "<a b=\"1\" c=\"two words\">\n\t<d/>\n\ttext  and\tmore\n\t<e f=\"\">x</e>\n</a>\n",
      "<a><b><c/></b><b/></a>",
      "<a/>",
      "<a b=\"1\"/>",
      "  \n <a>  </a>  ",
      // Declarations and encodings.
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>",
      "<?xml version=\"1.0\" encoding=\"utf8\" ?>\n<a>\xC3\xA9</a>",
      "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<a>\xE9</a>",
      "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\xE9</a>\n",
      "<?xml encoding=\"no-such-codec\"?><a/>",
      "<?xml version=\"1.0\"?><?other x=\"1\"?><a/>",
      "<?pi/><a/>",
      "<?pi a=\"1\" ?><r/>",
      "<?pi><a/>",
      "<a ?><b/>",
      "<?xml version='1.0'?><a/>",
      // Byte order marks and line ends.
      "\xEF\xBB\xBF<a b=\"1\"/>",
      "<a>x\xEF\xBB\xBFy</a>",
      "<a\r\n b=\"1\r\n2\"\r\n>line\r\nline</a>\r\n",
      "<a b=\"1\r2\">x</a>",
      "<a>x\ry</a>",
      "<a\rb=\"1\"/>",
      "<a b=\"first\nsecond\n\"/>",
      "<a>\x01x\x1F y\x7F</a>",
      std::string("<a>x\0y</a>", 10),
      std::string("<a/>\0", 5),
      // Attribute forms.
      "<a b=1 c=x&amp;y d = \"3\" e\n=\n\"4\"/>",
      "<a b='1'/>",
      "<a b=\"1\"c=\"2\"/>",
      "<a b/>",
      "<a b=/>",
      "<a b=>",
      "<a b=\"x>",
      "<a b=\"&lt;&gt;&amp;&quot;&apos;&#10;&nbsp;&#65;\"/>",
      "<a B=\"1\" b=\"2\" \xC3\xA4=\"3\"/>",
      // References in character data.
      "<a> &amp </a>",
      "<a>&amp;</a>",
      "<a> &#10;x&#10; </a>",
      "<a>&#10;</a>",
      "<a>x &lt;b&gt; y<b/>z &quot;</a>",
      "<a b=\"&AMP;&Lt;&gT&quot&am&\" c=\"&amp;amp;&&amp;\">&QUOT;&apos&#10</a>",
      "<a b=\"&\xC3\xA1mp;\" c=\"x&#1\xC3\xA9\">&\xC3\x81MP; &l\xC5\xA3;</a>",
      "<a b=\"&#10;\n&#10;\">\n&#10;\n</a>",
      // Comments, sections and declarations.
      "<!-- c --><a><!-- x -- y --></a>",
      "<a><!---></a>--></a>",
      "<a><!-->x--></a>",
      "<a><! -- x --></a>",
      "<a><!- x --></a>",
      "<a><!--\n--\n>--></a>",
      "<a><![CDATA[  a   b\n c ]]></a>",
      "<a><![cdata[<x>]]>y</a>",
      "<a><![ CDATA[x]]></a>",
      "<a><![CDATA[]]></a>",
      "<a><![CDATA[a]]]></a>",
      "<a><![OTHER[x]]></a>",
      "<![CDATA[x]]><a/>",
      "<!DOCTYPE a [<!ENTITY x \"y\">]><a/>",
      "<!DOCTYPE a><a>x</a>",
      "<a><!x></a>",
      "<a><!\xC3\xA9></a>",
      // Stray characters and tag spacing.
      "<a><<b/>=></a>",
      "<a>\"</a>",
      "<a>></a>",
      "< a >< / a >",
      "<a/ >",
      "<a / >",
      "<a/x>",
      "<a></>",
      "<a></a x>",
      "<a>< /a>",
      // Client rules.
      "<Abc></aBC>",
      "<\xC3\xA9></e>",
      "<a></b>",
      "<a>",
      "</a>",
      "x<a/>",
      "<a/>trailing",
      "<a/><b/>",
      "",
      "   \n ",
      "<a>1<b/>2<c/>3</a>",
      // Characters beyond ASCII, and bytes that are no UTF-8.
      "<\xC3\xBC a=\"\xE2\x82\xAC\" \xF0\x9F\x98\x80=\"x\">\xF0\x9F\x98\x80 \xE4\xB8\xAD</\xC3\xBC>",
      "<a>\xC3(</a>",
      "<a b=\"\xC3\">-->\"/>",
      "<a>\xC0\x80</a>",
      "<a>\xED\xA0\x80</a>",
      "<a>\xED\xA0\x80\xED\xB0\x80</a>",
      "<a>\xF4\x90\x80\x80</a>",
      "<a>\xF8\x88\x80\x80\x80</a>",
      "<a>\x80</a>",
      "<a>\xE2\x82</a>",
      "<a>\xC2\xA0x\xC2\xA0</a>",
  };
} // namespace

TEST(MXmlItemInPlace, EveryDocumentAndEveryCutReadsAsTheLineReaderReadsIt)
{
  for (std::string const& document : Documents)
    ExpectSameWithCuts(document);
}

TEST(MXmlItemInPlace, FilesReadAsTheLineReaderReadsThem)
{
  for (std::string const& document : Documents)
    ExpectSame(document, 0, Source::File);
  std::string line = "<item name=\"" + std::string(40, 'v') + "\" value=\"1\"/>\n";
  std::string body;
  while (body.size() < 5000)
    body += line;
  for (std::string tail : {"", "\nafter", "\n<second/>\n"})
    for (long long offset : {0LL, 3LL, 1024LL})
      ExpectSame("<root>\n" + body + "</root>" + tail, offset, Source::File);
}

TEST(MXmlItemInPlace, QuotedValuesWithEveryStopAtEveryPlace)
{
  // The value scan takes sixteen bytes a step: a quote, a reference, a line end or a multi-byte character at each
  // place of values around that width.
  for (std::string stop : {"\"", "&amp;", "&", "\n", "\r\n", "\xC3\xA9", "\xE2\x82\xAC"})
    for (int length = 0; length <= 40; ++length)
      for (int at = 0; at <= length; ++at)
      {
        std::string value = std::string(std::size_t(at), 'v') + stop + std::string(std::size_t(length - at), 'w');
        ExpectSame("<a b=\"" + value + "\" c=\"x\"/>");
      }
  // Short values are widened a whole inline array at a time where the document has that many bytes left: values
  // of every length, each of other letters, so that no value finds its own characters in a reused attribute.
  std::string values;
  for (int length = 0; length <= 40; ++length)
    values += " v" + std::to_string(length) + "=\"" + std::string(std::size_t(length), char('a' + length % 26)) + "\"";
  for (std::string after : {std::string(), std::string(40, ' ')})
  {
    ExpectSame("<a" + values + "/>" + after);
    for (int length = 0; length <= 40; ++length)
      ExpectSame("<a b=\"" + std::string(std::size_t(length), char('a' + length % 26)) + "\" c=\"x\"/>" + after);
  }
}

TEST(MXmlItemInPlace, NamesOfEveryLengthWithEveryEndAtEveryPlace)
{
  // Names end sixteen bytes a step at a blank or one of the special bytes, a multi-byte character may sit anywhere
  // in them, and the key cache must tell apart names that share their length and their first and last bytes.
  for (std::string end : {" ", "\t", "\n", "=", "/", ">"})
    for (int length = 1; length <= 40; ++length)
      for (int at : {-1, 0, length / 2, length - 1})
      {
        std::string name(std::size_t(length), 'n');
        if (at >= 0)
          name.replace(std::size_t(at), 1, "\xC3\xA9");
        std::string attribute = end == "=" ? name + "=\"1\"" : name + end + "=\"1\"";
        std::string closing = end == "/" ? "/>" : end == ">" ? "></" + name + ">" : end + "/>";
        ExpectSame("<" + name + closing);
        ExpectSame("<r " + attribute + " x=\"2\"/>");
      }
  std::string twins = "<r>";
  for (int length = 1; length <= 23; ++length)
    for (int middle = 0; middle < length; ++middle)
    {
      // Same length, first and last bytes: one cache slot; each differs from the others in one byte.
      std::string a(std::size_t(length), 'k');
      a[std::size_t(middle)] = 'q';
      std::string b(std::size_t(length), 'k');
      twins += "<i " + a + "=\"a\" " + b + "=\"b\" " + a + "=\"c\"/>";
    }
  ExpectSame(twins + "</r>");
}

TEST(MXmlItemInPlace, EndTagsThatDifferInOneByteAtEveryPlace)
{
  // An end tag's name is compared with the open item's several characters a step: names of every length around
  // those steps, matching and differing in one byte (another letter, another case, a byte beyond ASCII) anywhere.
  for (int length = 1; length <= 26; ++length)
  {
    std::string name(std::size_t(length), 'n');
    ExpectSame("<" + name + "><i/></" + name + ">");
    for (int at = 0; at < length; ++at)
      for (std::string other : {"m", "N", "\xC3\xA9"})
      {
        std::string closing = name;
        closing.replace(std::size_t(at), 1, other);
        ExpectSame("<" + name + "><i/></" + closing + ">");
      }
    // A name whose characters are "\xC3" and "\xA9" (written in UTF-8) is not closed by the bytes C3 A9 ("\xC3\xA9").
    for (int at = 0; at < length; ++at)
    {
      std::string open = name.substr(0, std::size_t(at)) + "\xC3\x83\xC2\xA9" + name.substr(std::size_t(at) + 1);
      std::string closing = name.substr(0, std::size_t(at)) + "\xC3\xA9" + name.substr(std::size_t(at) + 1);
      ExpectSame("<" + open + "></" + closing + ">");
      ExpectSame("<" + open + "></" + open + ">");
    }
  }
}

TEST(MXmlItemInPlace, CharacterDataWithEveryBlankAndStopAtEveryPlace)
{
  // Character data widens sixteen bytes a step where its blanks are single spaces: blanks of every kind and length,
  // references and multi-byte characters at each place of texts around that width, alone and twice.
  for (std::string stop : {" ", "  ", "\t", "\n", " \n", "\r\n", "&amp;", "&", "\xC3\xA9", " &lt; ", "\xE2\x82\xAC "})
    for (int length = 0; length <= 40; ++length)
      for (int at = 0; at <= length; ++at)
      {
        std::string text = std::string(std::size_t(at), 'v') + stop + std::string(std::size_t(length - at), 'w');
        ExpectSame("<a>" + text + "</a>");
        ExpectSame("<a> " + text + stop + text + "\n<b/>" + stop + "</a>");
      }
}

TEST(MXmlItemInPlace, TextInOtherScriptsWithEveryFaultAfterIt)
{
  // The byte check stays byte-wise through text beyond ASCII: a fault (a broken or cut sequence, a zero, a lone
  // carriage return) after runs of two-, three- and four-byte characters, with and without spaces between them.
  for (std::string character : {"\xD0\x94", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xD0\x94 ", "\xE4\xB8\xAD x"})
    for (std::string fault : std::vector<std::string>{"", "\x80", "\xC3", "\xE4\xB8", "\r", "\r\n", std::string(1, '\0'), "\xED\xA0\x80", "\xEF\xBB\xBF"})
      for (int count = 1; count <= 20; ++count)
      {
        std::string run;
        for (int i = 0; i < count; ++i)
          run += character;
        ExpectSame("<a k=\"" + run + "\">" + run + fault + run + "</a>");
        ExpectSame("<a k=\"" + run + fault + run + "\"/>");
      }
}

TEST(MXmlItemInPlace, TextInOtherScriptsAtEveryPlaceOfTheBlocks)
{
  // Text beyond ASCII is decoded sixteen bytes a step: characters of every length, blank runs and references at
  // every place from the start of the text, so that blocks end inside sequences and runs, and near the data's end.
  for (std::string character :
       {"\xD0\x94", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC", "\xD0\x94 \t\n ", "\xE4\xB8\xAD&amp;",
        "\xE4\xB8\xAD\xF0\x9F\x98\x80"})
    for (std::string filler : {"v", "v  "})
      for (int lead = 0; lead <= 17; ++lead)
        for (int count : {1, 2, 5, 6, 11})
        {
          std::string run;
          while (int(run.size()) < lead)
            run += filler;
          run.resize(std::size_t(lead));
          for (int i = 0; i < count; ++i)
            run += character;
          ExpectSame("<a k=\"" + run + "\" " + run + "=\"1\">" + run + "</a>");
          ExpectSame("<a>" + run + "<b/>" + run + "w</a>");
        }
}

TEST(MXmlItemInPlace, SevenBitValuesWithReferencesInRunsOfEveryLength)
{
  // Runs between references are widened whole: references at every place of values around sixteen bytes, with
  // unknown and cut-off names among them.
  for (std::string reference : {"&amp;", "&lt;", "&quot;", "&AMP;", "&nope;", "&", "&am"})
    for (int length = 0; length <= 34; ++length)
      for (int at = 0; at <= length; at += length > 20 ? 3 : 1)
      {
        std::string value = std::string(std::size_t(at), 'v') + reference + std::string(std::size_t(length - at), 'w');
        ExpectSame("<a b=\"" + value + "\" c=\"" + reference + value + reference + "\"/>");
      }
}

TEST(MXmlItemInPlace, AttributesReadInOneLookAtEveryDistanceFromTheEnd)
{
  // An attribute with a short name, '="' right after it and a plain value is read from one look at the 48 bytes
  // from its name on, and one of any other form from there by the general scan: names around the look's 15 bytes,
  // values around its widths with what ends the plain form (a reference, a blank, a line end, a multi-byte
  // character, a quote) at their start, middle and end, each ever nearer the end of the data.
  for (int nameLength : {1, 2, 14, 15, 16, 17})
    for (int length : {0, 1, 8, 15, 16, 22, 23, 24, 30, 31, 32, 33, 40})
      for (std::string stop : {"", "&amp;", "&lt;", "&", "&quot", "\t", "\n", "\xC3\xA9", "\""})
        for (int at : {0, length / 2, length})
        {
          if (stop.empty() && at > 0)
            continue;
          std::string name(std::size_t(nameLength), 'n');
          std::string value = std::string(std::size_t(at), 'v') + stop + std::string(std::size_t(length - at), 'w');
          std::string element = "<a " + name + "=\"" + value + "\" z=\"1\"/>";
          for (int padding = 0; padding <= 50; ++padding)
            ExpectSame(element + std::string(std::size_t(padding), ' '));
        }
  // Forms beside the common one, at the start of a long item: blanks around '=', an unquoted value, a lone '?', a
  // name beyond 7 bits, a name that a special byte ends.
  for (std::string attribute : {"b =\"1\"", "b= \"1\"", "b=1", "?=\"1\"", "?", "\xC3\xA9=\"1\"", "b\xC3\xA9=\"1\"",
                                "b\"=\"1\"", "b!=\"1\"", "b/=\"1\"", "b<=\"1\"", "b>=\"1\"", "b==\"1\"", "b=\"1\"\"",
                                "b=\"\"", "b=\"1\"c=\"2\""})
    for (std::string element : {"<a " + attribute + " z=\"" + std::string(60, 'z') + "\"/>",
                                "<?xml " + attribute + " encoding=\"utf-8\"?>" + std::string(60, ' ') + "<a/>"})
      ExpectSameWithCuts(element);
}

TEST(MXmlItemInPlace, ItemNamesReadInOneLook)
{
  // A short 7-bit item name is found in one look at sixteen bytes and its end tag compared with those bytes: names
  // around that width, ended by every kind of byte that ends a word (and by bytes that do not), in a document that
  // goes on far enough for the look.
  for (int length = 1; length <= 18; ++length)
    for (std::string end : {">", " b=\"1\">", "\t>", "/>", "=\"1\">", "\"1\">", "!>", "<>", "\xC3\xA9>", "?>", "x>"})
    {
      std::string name(std::size_t(length), char('a' + length));
      ExpectSameWithCuts("<r><" + name + end + "</" + name + "></r>" + std::string(20, ' '));
    }
}

TEST(MXmlItemInPlace, RepeatedNamesInChangingOrders)
{
  // Item and attribute names are first looked for where their sequence went the last time: sequences that repeat,
  // break off, change their order and bring names of one length that differ in one byte, long and short items.
  std::vector<std::string> const names = {"k", "key", "kez", "key2", "keys", "kEy", "a.b:c-d_e", "fifteen_bytes15",
                                          "sixteen_bytes_16"};
  std::string document = "<root>\n";
  for (int round = 0; round < 40; ++round)
  {
    int count = 1 + round % int(names.size());
    std::string item = names[std::size_t(round * 7) % names.size()];
    document += "\t<" + item;
    for (int i = 0; i < count; ++i)
    {
      std::size_t pick = round % 5 == 4 ? std::size_t(count - 1 - i) : std::size_t(i * (1 + round % 3));
      document += " " + names[pick % names.size()] + "=\"" + std::to_string(round * 100 + i) + "\"";
    }
    document += round % 2 ? "/>\n" : "></" + item + ">\n";
  }
  document += "</root>";
  ExpectSame(document);
  ExpectSame(document + std::string(100, ' '));
}

TEST(MXmlItemInPlace, EndTagsNearTheEndOfTheData)
{
  // An end tag that spells the open item's short name right after "</" and then '>' is closed by one compare of
  // sixteen bytes: names around that width, end tags that differ in their last byte, go on, stop short or have a
  // blank before '>', each ever nearer the end of the data.
  for (int length : {1, 2, 8, 14, 15, 16, 17})
  {
    std::string name(std::size_t(length), 'n');
    std::string last = name.substr(0, std::size_t(length - 1));
    for (std::string closing : {name + ">", name + " >", name + "\t>", last + "m>", name + "n>", last + ">",
                                name + "/>", name + "\xC3\xA9>", name})
      for (int padding = 0; padding <= 20; ++padding)
        ExpectSame("<r><" + name + " a=\"1\"></" + closing + "</r>" + std::string(std::size_t(padding), ' '));
  }
}

TEST(MXmlItemInPlace, DocumentTypeDeclarationsSkipAsTheLineReaderSkipsThem)
{
  // The declaration is skipped over the bytes with the line reader's states: quotes, the internal subset, and the
  // subset's comments and processing instructions, whose ">" and "]>" do not end it. A line end is one character
  // there, except right after the declaration's first character, so each shape is read with its blanks as spaces,
  // as line feeds and as CR LF, and cut at every byte.
  std::vector<std::string> const shapes = {
      "<!DOCTYPE a>",
      "<!DOCTYPE a [ <!ELEMENT a EMPTY> <!ATTLIST a k CDATA \"x>y\" j CDATA 'p]>q'> ]>",
      "<!DOCTYPE a PUBLIC \"-//p//EN\" 's]>' [ <!ENTITY e \"v > w\"> <!NOTATION n SYSTEM \"n>\"> ]>",
      "<!DOCTYPE a [ <!-- > ]> \" ' --> <?pi ]> ' ?> <!----> <?p?> <!-->]>x--> ]>",
      "<!DOCTYPE a [ <!- -> ]> <!-- - -- > --> ]>",
      "<!DOCTYPE a [ <? ?> < ? ]> ?> ]>",
      "<!DOCTYPE a [ <!-\xC3\xA9-> <\xC3\xA9?> ]>",
      "<!DOCTYPE a [ <! --> ]>",
      "<!DOCTYPE a [ \xE2\x82\xAC ]>",
      "<!D [ <!-- --> ]>",
      "<!\" > \" >",
      "<!' > ' [ > ] >",
      "<![ >",
      "<!>>",
      "<! > <a/>",
      "<!x [ ] [ ] >",
      "<!DOCTYPE a [ <!-- ]>",
      "<!DOCTYPE a [ <!ATTLIST a k CDATA \"x> ]>",
  };
  for (std::string const& shape : shapes)
    for (char const* blank : {" ", "\n", "\r\n", " \n\t"})
    {
      std::string declaration;
      for (char c : shape)
        declaration += c == ' ' ? std::string(blank) : std::string(1, c);
      for (std::string const& document :
           {declaration + "<a k=\"&e;\">&e; &lt;</a>", "<?xml version=\"1.0\"?>\n" + declaration + "\n<a/>\n",
            "<a>x" + declaration + "y<b/></a>"})
        ExpectSameWithCuts(document);
    }
  // A line end right after the declaration's first character, then the subset's sequences across lines.
  for (std::string const& document :
       {std::string("<!D\n[<!--\n]>-->]><a/>"), std::string("<![\n<!--]>-->]><a/>"), std::string("<!D\r\n\n[]><a/>"),
        std::string("<!-\n-x--><a/>"), std::string("<!\"\n\"><a/>"), std::string("<!>\n>x><a/>"),
        std::string("<!x\n[<!\n--]>--><?\n?>]><a/>"), std::string("<!x [<!-\n-]><a/>"),
        std::string("<!\xC3\xA9\n[<!--]>-->]><a/>"), std::string("<!\xF0\x9F\x98\x80\n'>'><a/>")})
    ExpectSameWithCuts(document);
}

TEST(MXmlItemInPlace, DocumentTypeDeclarationIsReadInPlace)
{
  // Skipping the declaration in place allocates nothing; were the document left to the line reader, its buffer,
  // lines and tokens would be allocated on top of the in-place attempt.
  if (!MAllocationCounter::IsAvailable())
    GTEST_SKIP() << "no allocation hook";
  auto allocations = [](std::string const& text) {
    MMemoryStream memory;
    DataTest::Fill(memory, DataTest::FromString(text));
    MXmlItem item;
    MAllocationCounter counter;
    item.LoadXML(memory);
    return counter.GetCount();
  };
  std::string const body = "<a k=\"v &amp; w\"><b/>text</a>\n";
  allocations(body); // pools and caches warmed
  long long const plain = allocations(body);
  for (std::string declaration :
       {"<!DOCTYPE a>", "<!DOCTYPE a SYSTEM \"a.dtd\">\n", "<!DOCTYPE a [\n <!ENTITY e \"v\">\n <!-- ]> -->\n]>\n"})
  {
    EXPECT_EQ(allocations(declaration + body), plain) << declaration;
    EXPECT_EQ(allocations(Declaration + declaration + body), plain) << declaration;
  }
}

TEST(MXmlItemInPlace, NestingLimitAndStreamOffsets)
{
  for (int depth : {MXmlItem::MaxDepth - 1, MXmlItem::MaxDepth, MXmlItem::MaxDepth + 1})
  {
    std::string text;
    for (int i = 0; i < depth; ++i)
      text += "<n>";
    for (int i = 0; i < depth; ++i)
      text += "</n>";
    ExpectSame(text);
  }
  // The stream is left where the line reader leaves it: at the end of the buffer holding the root's last line.
  std::string line = "<item name=\"" + std::string(40, 'v') + "\" value=\"1\"/>\n";
  std::string body;
  while (body.size() < 5000)
    body += line;
  for (std::string tail : {"", "\n", "\nafter", "\n<second/>\n", "   more on the line\nnext\n"})
  {
    std::string document = "<root>\n" + body + "</root>" + tail;
    for (long long offset : {0LL, 3LL, 1024LL})
      ExpectSame(document, offset);
    // The root's end at and around a buffer boundary.
    for (std::size_t pad = 1014; pad < 1034; ++pad)
      ExpectSame("<r>" + std::string(pad, ' ') + "</r>" + tail);
  }
}

TEST(MXmlItemInPlace, CorporaAndRealDocumentsReadTheSameBothWays)
{
  char const* source = std::getenv("VH_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::vector<std::filesystem::path> files;
  for (char const* folder : {"/fuzz/corpus/xml_text_reader", "/fuzz/corpus/xml_tree_ops", "/tests/data/xml_doctype"})
    for (auto const& entry : std::filesystem::directory_iterator(std::string(source) + folder))
      if (entry.is_regular_file())
        files.push_back(entry.path());
  files.push_back("/usr/share/mime/packages/freedesktop.org.xml");
  ASSERT_GT(files.size(), 5u);
  for (auto const& path : files)
  {
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << path;
    std::stringstream read;
    read << file.rdbuf();
    std::string bytes = read.str();
    ExpectSame(bytes);
    // The MIME database without its document type declaration takes the in-place path all the way.
    std::size_t doctype = bytes.find("<!DOCTYPE");
    std::size_t root = bytes.find("<mime-info");
    if (doctype != std::string::npos && root != std::string::npos && doctype < root)
      ExpectSame(bytes.substr(0, doctype) + bytes.substr(root));
  }
}
