// Decoding of character references, against Python's XML parser for well-formed text, and the mark-up stripping of
// strings built on it.
#include "data/codecs/MEscapeConvertor.h"

#include "kernel/strings/MStringUtf8.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  std::string Text(MString const& s)
  {
    return MStringDetail::EncodeUtf8(s);
  }

  std::string Decode(std::string const& text)
  {
    MEscapeConvertor convertor;
    return Text(convertor.ConvertEscapeSequencies(MString(text.c_str())));
  }

  std::string Stripped(std::string const& text)
  {
    MString s(text.c_str());
    s.CutOffHTMLTags();
    return Text(s);
  }
} // namespace

TEST(MEscapeConvertorTest, DecodingRules)
{
  struct Case
  {
    char const* text;
    char const* result;
  };
  Case const cases[] = {
      {"&amp;", "&"},
      {"&AMP;", "&"},       // names ignore letter case
      {"&ampx", "&"},       // the character after the name is consumed, whatever it is
      {"&copy;", "&copy;"}, // unknown names stay
      {"&#10;", "\n"},
      {"&#13;", "&#13;"}, // other numeric references stay
      {"&#x41;", "&#x41;"},
      {"&amp;lt;", "&lt;"}, // decoded text is not decoded again
      {"a&lt;b&gt;c", "a<b>c"},
      {"&apos;&quot;", "'\""},
      {"&", "&"},
      {"x&", "x&"},
      {"&amp", "&"}, // a name at the very end: nothing more to consume
      {"&lt", "<"},
      {"&l", "&l"},
      {"&&amp;;", "&&;"},
      {"", ""},
      {"plain", "plain"},
      {"\xe9&lt;\xfc&quot;", "\xc3\xa9<\xc3\xbc\""}, // Latin-1 runs beside references keep every character
  };
  MEscapeConvertor convertor;
  for (Case const& c : cases)
  {
    EXPECT_EQ(Decode(c.text), c.result) << c.text;
    // A text kept as its literal bytes decodes as one held in 16-bit characters.
    EXPECT_EQ(Text(convertor.ConvertEscapeSequencies(MString::FromStatic(c.text))), c.result) << c.text;
  }
  EXPECT_EQ(MEscapeConvertor::Table[0].Name, std::string("amp"));
  EXPECT_EQ(MEscapeConvertor::Table[5].Character.Code, '\n');
}

TEST(MEscapeConvertorTest, WellFormedTextAgainstPythonsXmlParser)
{
  std::mt19937 random(31);
  std::vector<std::string> const pieces = {"a",     "Z",    " ",    "\n",     "\t",     ";",     "#",     "x",
                                           "&amp;", "&lt;", "&gt;", "&apos;", "&quot;", "&#10;", "&AMP;", "1"};
  std::vector<std::string> texts;
  std::string input;
  for (int i = 0; i < 300; ++i)
  {
    std::string text;
    int n = int(random() % 20);
    for (int k = 0; k < n; ++k)
      text += pieces[random() % pieces.size()];
    texts.push_back(text);
    // One text per line, its line feeds written as a marker the script turns back.
    std::string line = text;
    for (size_t p = 0; (p = line.find('\n', p)) != std::string::npos;)
      line.replace(p, 1, "\\n");
    input += line + "\n";
  }
  // XML names are case-sensitive, so the parser is given the lower-case form of the names; our decoder takes any.
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  MPythonOracle oracle("tests/data/xml_text_oracle.py");
  oracle.Input(input);
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::string const& output = oracle.Output();
  std::istringstream lines(output);
  std::string expected;
  for (std::string const& text : texts)
  {
    ASSERT_TRUE(std::getline(lines, expected));
    std::string decoded = Decode(text);
    std::string escaped;
    for (char c : decoded)
      escaped += c == '\n' ? std::string("\\n") : c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_EQ(escaped, expected) << text;
  }
}

TEST(MEscapeConvertorTest, LargeInputsDecodeInOnePass)
{
  std::string text;
  for (int i = 0; i < 200000; ++i)
    text += "&amp;";
  std::string decoded = Decode(text);
  EXPECT_EQ(decoded, std::string(200000, '&'));
}

TEST(MStringHtml, CutOffHTMLTags)
{
  struct Case
  {
    char const* text;
    char const* result;
  };
  Case const cases[] = {
      {"a<br>b<b>c</b>", "a\nbc"},
      {"&lt;b&gt;", "<b>"},
      {"x > y", "x  y"},
      {"a < b", "a < b"},
      {"1&nbsp;2", "1 2"},
      {"1&NBSP;2", "1 2"},
      {"a<BR />b<Br/>c", "a\nb\nc"},
      {"<p>Name</p> <i>x", "Name x"},
      {"a<b c='>'>d", "a'd"},
      {"<<a>>", ""},
      {"tail <open", "tail <open"},
      {"", ""},
  };
  for (Case const& c : cases)
    EXPECT_EQ(Stripped(c.text), c.result) << c.text;
  MStringT<24> narrow("<b>bold</b> &amp; more");
  narrow.CutOffHTMLTags();
  EXPECT_EQ(Text(MString(narrow)), "bold & more");
}

TEST(MStringHtml, ManyTagsStripInLinearTime)
{
  std::string text;
  for (int i = 0; i < 100000; ++i)
    text += "<i>x";
  EXPECT_EQ(Stripped(text), std::string(100000, 'x'));
}

TEST(MEscapeConvertorTest, EncodingWritesTheSixReferences)
{
  struct Case
  {
    char16_t const* text;
    char const* written;
  };
  Case const cases[] = {
      {u"x<y", "x&lt;y"},
      {u"a&b", "a&amp;b"},
      {u"&lt;", "&amp;lt;"}, // an '&' a replacement produced is never replaced again
      {u"<>'\"", "&lt;&gt;&apos;&quot;"},
      {u"one\ntwo", "one&#10;two"},
      {u"cr\r tab\t", "cr\r tab\t"}, // carriage return and tab are written as they are
      {u"caf\u00e9 \u20ac", "caf\xc3\xa9 \xe2\x82\xac"},
      {u"", ""},
      {u"plain", "plain"},
  };
  MEscapeConvertor slow;
  MEscapeConvertor fast;
  fast.InitializeEncoder();
  fast.InitializeEncoder(); // a second call changes nothing
  for (Case const& c : cases)
  {
    MString text(c.text);
    EXPECT_EQ(Text(slow.ConvertSpecialChars(text)), c.written);
    EXPECT_EQ(Text(fast.ConvertSpecialChars(text)), c.written);
    EXPECT_EQ(Text(MEscapeConvertor::ConvertToXML(text)), c.written);
    // Decoding gives the text back.
    EXPECT_EQ(Text(slow.ConvertEscapeSequencies(fast.ConvertSpecialChars(text))), Text(text));
  }
}

TEST(MEscapeConvertorTest, EncodingWithAndWithoutEncoderAgreeOnRandomTexts)
{
  std::mt19937 random(7);
  char16_t const alphabet[] = u"ab &<>'\"\n\r\t;#\u00e9\u20ac";
  MEscapeConvertor slow;
  MEscapeConvertor fast;
  fast.InitializeEncoder();
  for (int i = 0; i < 500; ++i)
  {
    std::u16string text;
    int n = int(random() % 40);
    for (int k = 0; k < n; ++k)
      text += alphabet[random() % (sizeof alphabet / sizeof alphabet[0] - 1)];
    MString s(text.c_str());
    ASSERT_EQ(Text(slow.ConvertSpecialChars(s)), Text(fast.ConvertSpecialChars(s)));
    ASSERT_EQ(Text(fast.ConvertEscapeSequencies(fast.ConvertSpecialChars(s))), Text(s));
  }
}
