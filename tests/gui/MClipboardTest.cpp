// The clipboard on the in-process board: its failures, text, typed data found through conforming types, and item
// trees carried as Base64 or text XML (the Base64 form read back by an independent MBX reader).
#include "gui/MClipboard.h"

#include "data/buffers/MBuffer.h"
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "support/MPythonOracle.h"
#include "support/MXmlText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace
{
  // UTF-8 std::string lets gtest compare against plain literals and print readable text when a
  // check fails.
  std::string Text(MStringT<60> const& s) { return MStringDetail::EncodeUtf8(s); }

  // Returns the message of a thrown MException. A call that returns normally gives "no failure",
  // so a comparison with an expected message fails instead of passing silently. The parameter is a
  // plain function pointer, which only captureless lambdas convert to; callers therefore declare
  // their buffers and items inside the lambda. Exceptions of other types pass through to gtest.
  std::string FailureOf(void (*call)())
  {
    try
    {
      call();
    }
    catch (MException const& e)
    {
      return Text(e.GetMessage());
    }
    return "no failure";
  }

  // Copies exactly s.size() bytes and adds no terminator. A literal converted to std::string stops
  // at its first zero, so callers with zeros inside the data must build the string with an
  // explicit length.
  MBuffer Bytes(std::string const& s)
  {
    MBuffer b;
    b.Allocate(static_cast<long long>(s.size()));
    std::memcpy(b.GetData(), s.data(), s.size());
    return b;
  }

  // Trees are compared by their saved text, so names, attributes, contents and order all count.
  // The string is built with the stream's size because the buffer is not taken to end in a zero.
  std::string XmlOf(MXmlItem const& item)
  {
    MMemoryStream memory;
    item.SaveXML(memory, 0, 0);
    return std::string(reinterpret_cast<char const*>(memory.GetData()), std::size_t(memory.GetSize()));
  }

  // The board is shared by the whole process. Clearing it before and after each test keeps the
  // results independent of test order, and the first check below needs a board that holds nothing
  // at all.
  struct Board : ::testing::Test
  {
    void SetUp() override { MClipboard::ClearInProcessBoard(); }
    void TearDown() override { MClipboard::ClearInProcessBoard(); }
  };
}

TEST_F(Board, EmptinessAndText)
{
  // A board without any entry is reported differently from one that has entries but nothing of the
  // wanted type; the two messages differ by the word "System".
  EXPECT_EQ(FailureOf([] { MClipboard::Get(); }), "System clipboard is empty.");
  EXPECT_FALSE(MClipboard::HasText());
  // Another program's write of an image only.
  MClipboard::Set(MStringT<60>("public.png"), Bytes("\x89PNG"));
  EXPECT_EQ(FailureOf([] { MClipboard::Get(); }), "Clipboard is empty.");
  EXPECT_FALSE(MClipboard::HasText());

  std::string const word = "Grüße, 音";
  // The sample mixes Latin-1 letters with a character beyond them, so a path that narrows text to
  // one byte per character would show up here.
  MClipboard::Set(MStringDetail::DecodeUtf8Lenient(word.data(), word.size()));
  EXPECT_TRUE(MClipboard::HasText());
  EXPECT_EQ(Text(MClipboard::Get()), "Grüße, 音");
  // A zero character cuts the text.
  unsigned short const units[] = {'a', 'b', 0, 'c', 0};
  // Five 16-bit units make ten bytes. The length must be explicit, since each ASCII unit already
  // contains a zero byte. Reading stops at the third unit, so 'c' is dropped although it lies
  // within the data.
  MClipboard::Set(MStringT<60>(MClipboard::TextType), Bytes(std::string(reinterpret_cast<char const*>(units), 10)));
  EXPECT_EQ(Text(MClipboard::Get()), "ab");
  // An odd byte count loses its last byte.
  MClipboard::Set(MStringT<60>(MClipboard::TextType), Bytes(std::string("x\0y", 3)));
  EXPECT_EQ(Text(MClipboard::Get()), "x");
}

// Data is found under a type it conforms to, not under an unrelated one.
TEST_F(Board, ConformingTypes)
{
  struct Case
  {
    char const* type;
    char const* wanted;
    bool found;
  };
  // Conformance runs one way, from the specific type to the general one. UTF-16 text serves a
  // request for "public.text", but "public.text" does not serve "public.plain-text", and the two
  // encodings do not serve each other. The unknown type "com.example.own" matches itself and not
  // even "public.data".
  Case const cases[] = {
      {"public.utf16-plain-text", "public.utf16-plain-text", true}, {"public.utf16-plain-text", "public.text", true},
      {"public.utf8-plain-text", "public.plain-text", true},        {"public.utf16-plain-text", "public.data", true},
      {"public.png", "public.image", true},                          {"public.png", "public.data", true},
      {"public.png", "public.text", false},                          {"public.text", "public.plain-text", false},
      {"public.utf16-plain-text", "public.utf8-plain-text", false}, {"com.example.own", "public.data", false},
      {"com.example.own", "com.example.own", true},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(std::string(c.type) + " for " + c.wanted);
    EXPECT_EQ(MClipboard::ConformsTo(c.type, c.wanted), c.found);
    // Each pass relies on Set replacing what the previous pass left. Otherwise the "public.text"
    // case would still find the earlier "public.utf8-plain-text" entry when it asks for
    // "public.plain-text".
    MClipboard::Set(MStringT<60>(c.type), Bytes("data"));
    MBuffer got;
    if (c.found)
    {
      MClipboard::Get(MStringT<60>(c.wanted), got);
      EXPECT_EQ(std::string(static_cast<char const*>(got.GetData()), std::size_t(got.GetSize())), "data");
    }
    else
    {
      EXPECT_THROW(MClipboard::Get(MStringT<60>(c.wanted), got), MException);
    }
  }
  // The type matches exactly here, so it is the missing bytes alone that make Get fail.
  MClipboard::Set(MStringT<60>("public.png"), MBuffer());
  EXPECT_EQ(FailureOf([] {
              MBuffer b;
              MClipboard::Get(MStringT<60>("public.png"), b);
            }),
            "Clipboard is empty.")
      << "empty data";
}

// Trees round-trip as Base64 and as text XML, also beyond ASCII; foreign XML text loads; an empty text clears.
TEST_F(Board, ItemTrees)
{
  // Covers attributes, element text, an element without content, and one attribute with characters
  // both inside and outside Latin-1.
  std::string const xml = "<Preset name=\"Warm\"><Band gain=\"-3.5\" label=\"Höhen ♯\">x</Band><Band/></Preset>";
  std::unique_ptr<MXmlItem> tree = MTest::ParseXml(xml);
  for (char base64 : {char(1), char(0)})
  {
    SCOPED_TRACE(int(base64));
    MClipboard::Set(*tree, base64);
    std::string const text = Text(MClipboard::Get());
    // The leading "$" marks the Base64 form. Indexing an empty const string gives a zero
    // character, so an empty result fails the Base64 pass here and the text pass at the tree
    // comparison.
    EXPECT_EQ(text[0] == '$', base64 != 0);
    // A new item for each pass, so the second form cannot pass on what the first one loaded.
    MXmlItem back;
    MClipboard::Get(back);
    EXPECT_EQ(XmlOf(back), XmlOf(*tree));
  }

  MClipboard::Set(MStringT<60>("<?xml version=\"1.0\"?>\n<Other a=\"1\"><b/></Other>"));
  MXmlItem foreign;
  MClipboard::Get(foreign);
  EXPECT_EQ(Text(foreign.GetName()), "Other");
  EXPECT_NE(foreign.GetFirstSubItem(), nullptr);

  // An empty text is not the same as an empty board: Get succeeds and must strip the children and
  // attributes that "foreign" still holds from the previous load. The cleared board at the end
  // throws instead.
  MClipboard::Set(MStringT<60>());
  MClipboard::Get(foreign);
  EXPECT_EQ(foreign.GetFirstSubItem(), nullptr);
  EXPECT_FALSE(foreign.HasAttribute(MStringAndHashT<24>("a")));

  MClipboard::Set(MStringT<60>("not xml"));
  EXPECT_THROW(MClipboard::Get(foreign), MException);
  MClipboard::ClearInProcessBoard();
  EXPECT_EQ(FailureOf([] {
              MXmlItem item;
              MClipboard::Get(item);
            }),
            "System clipboard is empty.");
}

// The "$" text is Base64 ("+-" alphabet) of zlib-compressed MBX that an independent reader reads as the tree.
TEST_F(Board, TheBase64FormIsCompressedMbx)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  std::unique_ptr<MXmlItem> tree = MTest::ParseXml("<Preset name=\"Warm\"><Band label=\"Höhen\"/></Preset>");
  MClipboard::Set(*tree, 1);
  // Every step of the script is strict: validate=True rejects characters outside the alphabet, and
  // check=True turns a failing reader into a failing script. The temporary file is kept on close
  // because a second process opens it by name; the script deletes it afterwards.
  MPythonOracle oracle = MPythonOracle::Inline(R"(
import base64, os, subprocess, sys, tempfile, zlib
text = sys.stdin.read().strip()
assert text[0] == '$'
raw = zlib.decompress(base64.b64decode(text[1:], altchars=b'+-', validate=True))
with tempfile.NamedTemporaryFile(delete=False) as f:
    f.write(raw)
out = subprocess.run([sys.executable, os.environ['VH_SOURCE_DIR'] + '/tests/support/mbx_oracle.py', f.name],
                     check=True, capture_output=True).stdout.decode()
os.unlink(f.name)
print(out, end='')
)");
  oracle.Input(Text(MClipboard::Get()));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  // The line break in the pattern matters: without it, "item Preset/Band" would satisfy the search
  // for "item Preset" too.
  EXPECT_NE(oracle.Output().find("item Preset\n"), std::string::npos) << oracle.Output();
  EXPECT_NE(oracle.Output().find("attr Preset name s 5761726d"), std::string::npos) << oracle.Output();
  EXPECT_NE(oracle.Output().find("item Preset/Band\n"), std::string::npos) << oracle.Output();
  // Values are printed as the hex of their UTF-8 bytes: 48 is H, c3b6 is the two-byte ö, and
  // 68656e is "hen".
  EXPECT_NE(oracle.Output().find("attr Preset/Band label s 48c3b668656e"), std::string::npos) << oracle.Output();
  EXPECT_NE(oracle.Output().find("end"), std::string::npos);
}
