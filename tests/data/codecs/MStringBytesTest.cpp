// The byte forms of strings: UTF-8, UTF-16 and 8-bit buffers, which of them refer to the string's own memory, and
// the three forms written to a stream writer.
#include "data/DataTestSupport.h"
#include "data/buffers/MBuffer.h"
#include "data/streams/MMemoryStream.h"
#include "data/streams/MStreamWriter.h"
#include "data/xml/MVariant.h"
#include "kernel/strings/MString.h"

#include <gtest/gtest.h>

#include <string>

using DataTest::Bytes;

namespace
{
  Bytes Of(MBuffer const& buffer)
  {
    return Bytes(buffer.GetBytes(), buffer.GetBytes() + buffer.GetSize());
  }

  template<class Write>
  Bytes Written(Write&& write)
  {
    MMemoryStream memory;
    {
      MStreamWriter writer(memory);
      write(writer);
    }
    return DataTest::Contents(memory);
  }

  MString Wide(char16_t const* text)
  {
    return MString(text);
  }
} // namespace

TEST(MStringBytesTest, WriterForms)
{
  MString abc = Wide(u"abc");
  EXPECT_EQ(Written([&](MStreamWriter& w) { abc.SaveWithSize<int>(w); }), (Bytes{3, 0, 0, 0, 0x61, 0x62, 0x63}));
  EXPECT_EQ(Written([&](MStreamWriter& w) { MString("abc").SaveWithSize<int>(w); }),
            (Bytes{3, 0, 0, 0, 0x61, 0x62, 0x63}));
  EXPECT_EQ(Written([&](MStreamWriter& w) { MString().SaveWithSize<int>(w); }), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(Written([&](MStreamWriter& w) { Wide(u"\u20ac").SaveWithSize<int>(w); }),
            (Bytes{3, 0, 0, 0, 0xE2, 0x82, 0xAC}));

  MString e = Wide(u"\u00e9");
  EXPECT_EQ(Written([&](MStreamWriter& w) { e.Save(w, 1); }), (Bytes{0xC3, 0xA9, 0x00}));
  EXPECT_EQ(Written([&](MStreamWriter& w) { e.Save(w, 0); }), (Bytes{0xC3, 0xA9}));
  EXPECT_EQ(Written([&](MStreamWriter& w) { MString("lit").Save(w, 1); }), (Bytes{'l', 'i', 't', 0}));

  // 8-bit: below 256 the low byte, above it the base letter.
  EXPECT_EQ(Written([&](MStreamWriter& w) { Wide(u"\u00e9\u0100\u0416").SaveASCII(w, 1); }),
            (Bytes{0xE9, 'A', '?', 0}));
  EXPECT_EQ(Written([&](MStreamWriter& w) { MStringT<24>("key").SaveASCII(w, 0); }), (Bytes{'k', 'e', 'y'}));

  // A long text passes the writer's buffer and still arrives whole and in order.
  std::u16string longText(5000, u'\u00e9');
  Bytes longBytes = Written([&](MStreamWriter& w) { MString(longText.c_str()).Save(w, 1); });
  EXPECT_EQ(longBytes.size(), 10001u);
  EXPECT_EQ(longBytes[9998], 0xC3);
  EXPECT_EQ(longBytes[9999], 0xA9);
}

TEST(MStringBytesTest, Utf8Buffers)
{
  MBuffer empty = MString().GetUTF8(1);
  EXPECT_EQ(Of(empty), (Bytes{0}));

  MString literal("text");
  MBuffer attached = literal.GetUTF8(0);
  EXPECT_TRUE(attached.IsAttached());
  EXPECT_EQ(attached.GetData(), static_cast<void const*>(literal.GetLiteralText()));
  EXPECT_EQ(Of(attached), DataTest::FromString("text"));
  EXPECT_EQ(literal.GetUTF8(1).GetSize(), 5);

  MBuffer owned = Wide(u"A\u00e9\u20ac").GetUTF8(1);
  EXPECT_FALSE(owned.IsAttached());
  EXPECT_EQ(Of(owned), (Bytes{0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0}));
  EXPECT_EQ(Of(Wide(u"\U0001F3B5").GetUTF8(0)), (Bytes{0xF0, 0x9F, 0x8E, 0xB5}));

  MString back;
  back.SetUTF8(owned);
  EXPECT_EQ(back.GetLength(), 3); // the zero byte ends nothing visible
  EXPECT_EQ(back[2].Code, 0x20AC);
  MStringT<24> small;
  MBuffer utf8 = Wide(u"\u00e9t\u00e9").GetUTF8(0);
  small.SetUTF8(utf8);
  EXPECT_EQ(MString(small), Wide(u"\u00e9t\u00e9"));
}

TEST(MStringBytesTest, Utf16AndAsciiBuffers)
{
  // An inline string hands out its own characters; a change of the string shows through the buffer's memory.
  MString inlineText = Wide(u"ab");
  MBuffer units = inlineText.GetUTF16(0);
  EXPECT_TRUE(units.IsAttached());
  EXPECT_EQ(units.GetData(), static_cast<void const*>(inlineText.GetBuffer()));
  EXPECT_EQ(units.GetSize(), 4);
  inlineText.GetWritableBuffer()[0] = MChar('z');
  EXPECT_EQ(static_cast<unsigned short const*>(units.GetData())[0], 'z');
  EXPECT_EQ(inlineText.GetUTF16(1).GetSize(), 6);

  std::u16string longText(100, u'x');
  MString heapText(longText.c_str());
  ASSERT_EQ(heapText.GetMode(), MString::Heap);
  EXPECT_EQ(heapText.GetUTF16(1).GetData(), static_cast<void const*>(heapText.GetBuffer()));

  // A literal widens into owned units, with the terminator on request.
  MBuffer widened = MString("hi").GetUTF16(1);
  EXPECT_FALSE(widened.IsAttached());
  EXPECT_EQ(Of(widened), (Bytes{'h', 0, 'i', 0, 0, 0}));

  MString literal("ascii");
  MBuffer ascii = literal.GetASCII(1);
  EXPECT_TRUE(ascii.IsAttached());
  EXPECT_EQ(Of(ascii), (Bytes{'a', 's', 'c', 'i', 'i', 0}));
  EXPECT_EQ(Of(Wide(u"\u00c5\u0101z").GetASCII(0)), (Bytes{0xC5, 'a', 'z'}));
  EXPECT_EQ(Of(MString().GetASCII(1)), (Bytes{0}));
}

TEST(MStringBytesTest, StringsFromVariants)
{
  MString text(MVariant(-12));
  EXPECT_EQ(text, MString("-12"));
  MStringT<24> key;
  key = MVariant(0.25);
  EXPECT_EQ(MString(key), MString("0.25"));
  MStringT<4> tiny;
  tiny = MVariant("a longer text than four");
  EXPECT_EQ(MString(tiny), MString("a longer text than four"));
}
