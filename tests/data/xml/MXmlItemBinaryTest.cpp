// Binary XML: the record bytes, the reader's checks, the nesting limit, and the loader of every binary form.
#include "data/DataTestSupport.h"
#include "data/StreamTestSupport.h"
#include "data/ZlibTestSupport.h"
#include "data/buffers/MBuffer.h"
#include "data/buffers/MDataLimits.h"
#include "data/streams/MFileStream.h"
#include "data/streams/MMemoryStream.h"
#include "data/streams/MStreamWriter.h"
#include "data/streams/MZLibStream.h"
#include "data/xml/MXmlItem.h"
#include "kernel/system/MException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using DataTest::Bytes;
using DataTest::ErrorOf;
using DataTest::Text;

namespace
{
  Bytes const MagicBytes = {0x00, 'M', 'B', 'X'};

  Bytes Plain(MXmlItem const& item)
  {
    MMemoryStream memory;
    item.SaveMBX(memory, 0);
    return DataTest::Contents(memory);
  }

  Bytes Compressed(MXmlItem const& item)
  {
    MMemoryStream memory;
    item.SaveMBX(memory, 1);
    return DataTest::Contents(memory);
  }

  Bytes WithMagic(Bytes records)
  {
    records.insert(records.begin(), MagicBytes.begin(), MagicBytes.end());
    return records;
  }

  // Loads the bytes with Load; the error message, or "" on success.
  std::string LoadError(MXmlItem& item, Bytes const& bytes)
  {
    MMemoryStream memory;
    DataTest::Fill(memory, bytes);
    return ErrorOf([&] { item.Load(memory); });
  }

  std::string RecordsError(Bytes const& records)
  {
    MXmlItem item;
    MBuffer buffer;
    buffer.Attach(const_cast<unsigned char*>(records.data()), static_cast<long long>(records.size()));
    return ErrorOf([&] { item.LoadMBX_(buffer, 0); });
  }

  // A chain of `depth` nested items (the root counts as 1) as MBX records.
  Bytes Nested(int depth)
  {
    Bytes records;
    for (int i = 0; i < depth; ++i)
      records.insert(records.end(), {'X', 'n', 0});
    for (int i = 1; i < depth; ++i)
      records.push_back('/');
    records.push_back('~');
    return WithMagic(records);
  }
} // namespace

TEST(MXmlItemBinaryTest, RecordBytes)
{
  MXmlItem a("a");
  EXPECT_EQ(Plain(a), (Bytes{0x00, 0x4D, 0x42, 0x58, 0x58, 0x61, 0x00, 0x7E}));

  for (MVariant five : {MVariant(5LL), MVariant(5), MVariant(short(5)), MVariant(char(5))})
  {
    MXmlItem r("r");
    r.SetAttribute("x", five);
    r.SetValue(MVariant("hi"));
    EXPECT_EQ(Plain(r),
              WithMagic({0x58, 0x72, 0x00, 0x41, 0x78, 0x00, 0x31, 0x05, 0x56, 0x73, 0x68, 0x69, 0x00, 0x7E}));
  }

  MXmlItem withChild("r");
  withChild.AddSubItem("c");
  EXPECT_EQ(Plain(withChild), WithMagic({0x58, 0x72, 0x00, 0x58, 0x63, 0x00, 0x2F, 0x7E}));

  // An empty text value gets no 'V' record, an empty text attribute is 's' 00; a number value is always written.
  MXmlItem empty("r");
  empty.SetAttribute("e", MVariant(""));
  EXPECT_EQ(Plain(empty), WithMagic({'X', 'r', 0, 'A', 'e', 0, 's', 0, '~'}));
  empty.SetValue(MVariant(0));
  EXPECT_EQ(Plain(empty), WithMagic({'X', 'r', 0, 'A', 'e', 0, 's', 0, 'V', '1', 0, '~'}));

  // Item names are UTF-8; attribute names one byte per character (a letter above 255 as its base letter).
  MXmlItem names(MString(u"\u00e9"));
  names.SetAttribute(MStringAndHashT<24>(MString(u"\u0100\u00e9")), MVariant(1));
  EXPECT_EQ(Plain(names), WithMagic({'X', 0xC3, 0xA9, 0, 'A', 'A', 0xE9, 0, '1', 1, '~'}));
}

TEST(MXmlItemBinaryTest, RoundTripKeepsEveryKindAndTheShape)
{
  MXmlItem root("settings");
  root.SetAttribute("i8", MVariant(char(-7)));
  root.SetAttribute("i16", MVariant(short(-300)));
  root.SetAttribute("i32", MVariant(40000));
  root.SetAttribute("i64", MVariant(1LL << 40));
  root.SetAttribute("f", MVariant(0.25f));
  root.SetAttribute("d", MVariant(-1.0 / 3.0));
  root.SetAttribute("latin", MVariant(MString(u"caf\u00e9")));
  root.SetAttribute("euro", MVariant(MString(u"\u20ac 5")));
  MVariant buffer;
  buffer.SetBuffer("\x00\x01\x02zzzzzzzzzzzzzzzzzzzz", 23, 1);
  root.SetAttribute("packed", buffer);
  MXmlItem* band = root.AddSubItem("band");
  band->SetValue(MVariant("low"));
  band->AddSubItem("filter")->SetAttribute("q", MVariant(0.7));
  root.AddSubItem("band")->SetValue(MVariant(2));
  root.AddSubItem("empty");

  for (Bytes const& bytes : {Plain(root), Compressed(root)})
  {
    MXmlItem back("old name");
    back.SetAttribute("stale", MVariant(1));
    ASSERT_EQ(LoadError(back, bytes), "");
    EXPECT_EQ(Text(back.GetName()), "settings");
    EXPECT_FALSE(back.HasAttribute("stale"));
    EXPECT_EQ(back.GetAttributeCount(), 9);
    EXPECT_EQ(back.GetExistingAttribute("i8").GetType(), MVariant::Int8);
    EXPECT_EQ(back.GetExistingAttribute("i16").GetInt32(), -300);
    EXPECT_EQ(back.GetExistingAttribute("i32").GetType(), MVariant::Int32);
    EXPECT_EQ(back.GetExistingAttribute("i64").GetInt64(), 1LL << 40);
    EXPECT_EQ(back.GetExistingAttribute("f").GetType(), MVariant::Float);
    EXPECT_EQ(back.GetExistingAttribute("d").GetDouble(), -1.0 / 3.0);
    EXPECT_EQ(back.GetExistingAttribute("latin").Compare(MVariant(MString(u"caf\u00e9"))), 0);
    EXPECT_EQ(Text(back.GetExistingAttribute("euro").GetString()), "\xe2\x82\xac 5");
    EXPECT_TRUE(back.GetExistingAttribute("packed").IsCompressed());
    EXPECT_EQ(back.GetExistingAttribute("packed").Compare(buffer), 0);
    ASSERT_EQ(back.GetSubItemCount(), 3);
    MXmlItem* first = back.GetFirstSubItem();
    EXPECT_EQ(Text(first->GetValue().GetString()), "low");
    EXPECT_DOUBLE_EQ(first->GetExistingSubItemOrException("filter")->GetExistingAttribute("q").GetDouble(), 0.7);
    EXPECT_EQ(first->GetNext()->GetValue().GetType(), MVariant::Int8);
    EXPECT_TRUE(back.GetLastSubItem()->GetValue().IsEmpty());
    EXPECT_EQ(Plain(back), Plain(root));
  }
}

TEST(MXmlItemBinaryTest, ReaderRefusesDamagedRecords)
{
  struct Case
  {
    char const* what;
    Bytes records;
    char const* message;
  };
  Case const cases[] = {
      {"unknown command", {'X', 'r', 0, 'Q', '~'}, "Incorrect MBX command identifier."},
      {"end of the root inside an item", {'X', 'r', 0, 'X', 'c', 0, '~'}, "Unexpected MBX end."},
      {"end of an item at the root", {'X', 'r', 0, '/', '~'}, "Incorrect MBX ending."},
      {"unknown value type", {'X', 'r', 0, 'V', 'q', '~'}, "Unknown variant type."},
      {"name at the end of the data", {'X', 'r', 0, 'X'}, "Invalid buffer GetStringLength call."},
      {"name without its zero", {'X', 'r', 0, 'X', 'a', 'b'}, "Not a terminated string for GetStringLength."},
      {"records end before '~'", {'X', 'r', 0}, "Data range not available."},
      {"empty records", {}, "Data range not available."},
      {"short fixed field", {'X', 'r', 0, 'A', 'a', 0, '8', 1, 2}, "Data range not available."},
      {"'s' text without its zero", {'X', 'r', 0, 'V', 's', 'a', 'b'}, "Data range not available."},
      {"negative count", {'X', 'r', 0, 'V', 'b', 0xFF, 0xFF, 0xFF, 0xFF, '~'}, "Data range not available."},
      {"count past the end", {'X', 'r', 0, 'V', 'u', 9, 0, 0, 0, 'a', '~'}, "Data range not available."},
      {"64-bit count that overflows",
       {'X', 'r', 0, 'V', 'B', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, '~'},
       "Data range not available."},
      {"attribute before the root", {'A', 'a', 0, '1', 5, 'X', 'r', 0, '~'}, "Incorrect MBX command identifier."},
      {"value before the root", {'V', '1', 5, 'X', 'r', 0, '~'}, "Incorrect MBX command identifier."},
      {"end before the root", {'/', '~'}, "Incorrect MBX command identifier."},
      {"root end before the root", {'~'}, "Incorrect MBX command identifier."},
  };
  for (Case const& c : cases)
    EXPECT_EQ(RecordsError(c.records), c.message) << c.what;

  // Bytes after the root's end are never read.
  EXPECT_EQ(RecordsError({'X', 'r', 0, '~', 'Q', 0xFF}), "");
}

TEST(MXmlItemBinaryTest, AttributeNamesWithSpacesAreRepaired)
{
  MXmlItem item;
  Bytes records = {'X', 'r', 0, 'A', 'a', ' ', 'b', '\t', 0, '1', 1, 'A', 'c', '\t', 'd', 0, '1', 2, '~'};
  MBuffer buffer;
  buffer.Attach(records.data(), static_cast<long long>(records.size()));
  item.LoadMBX_(buffer, 0);
  MAttribute const* first = item.GetAttributes().GetFirst();
  EXPECT_EQ(Text(first->GetName().GetString()), "ab");
  EXPECT_EQ(Text(first->GetNext()->GetName().GetString()), "c\td"); // no space: left alone
}

TEST(MXmlItemBinaryTest, NestingLimit)
{
  MXmlItem item;
  EXPECT_EQ(LoadError(item, Nested(MXmlItem::MaxDepth)), "");
  int depth = 0;
  for (MXmlItem* at = &item; at; at = at->GetFirstSubItem())
    ++depth;
  EXPECT_EQ(depth, MXmlItem::MaxDepth);

  StreamTest::ExpectError(
      [&]
      {
        MMemoryStream memory;
        DataTest::Fill(memory, Nested(MXmlItem::MaxDepth + 1));
        item.Load(memory);
      },
      "XML tree is nested too deeply.", 256);

  // Far deeper data stops at the same place, also inside a zlib stream.
  MXmlItem deep("n");
  MXmlItem* at = &deep;
  for (int i = 1; i < MXmlItem::MaxDepth; ++i)
    at = at->AddSubItem("n");
  Bytes fine = Compressed(deep);
  EXPECT_EQ(LoadError(item, fine), "");
  at->AddSubItem("n");
  StreamTest::ExpectError([&] { Compressed(deep); }, "XML tree is nested too deeply.", 256);
  MMemoryStream huge;
  huge.Write(MagicBytes.data(), 4);
  for (int i = 0; i < 100000; ++i)
    huge.Write("Xn", 3);
  huge.Seek(0, MStream::FromStart);
  StreamTest::ExpectError([&] { item.Load(huge); }, "XML tree is nested too deeply.", 256);
}

TEST(MXmlItemBinaryTest, LoadReadsEveryBinaryForm)
{
  MXmlItem root("r");
  root.SetAttribute("a", MVariant(MString(u"\u20ac")));
  root.AddSubItem("c")->SetValue(MVariant(1.5));
  Bytes plain = Plain(root);
  Bytes compressed = Compressed(root);

  MMemoryStream base64Plain;
  DataTest::Fill(base64Plain, plain);
  std::string linePlain = Text(base64Plain.GetBASE64String(1, 1));
  std::string lineCompressed = Text(root.SaveBASE64());
  ASSERT_EQ(lineCompressed[0], '$');

  struct Case
  {
    char const* form;
    Bytes bytes;
  };
  Case const cases[] = {
      {"plain", plain},
      {"zlib", compressed},
      {"$ + Base64 of plain", DataTest::FromString(linePlain)},
      {"$ + Base64 of zlib", DataTest::FromString(lineCompressed)},
      {"$ + Base64 of zlib, CR LF and more lines", DataTest::FromString(lineCompressed + "\r\nnext line\n")},
  };
  for (Case const& c : cases)
  {
    MXmlItem back;
    ASSERT_EQ(LoadError(back, c.bytes), "") << c.form;
    EXPECT_EQ(Plain(back), plain) << c.form;
  }

  // Data in the middle of a stream is read from the stream's position.
  MMemoryStream offset;
  offset.Write("junk", 4);
  offset.Write(compressed.data(), static_cast<long long>(compressed.size()));
  offset.Seek(4, MStream::FromStart);
  MXmlItem back;
  back.Load(offset);
  EXPECT_EQ(Plain(back), plain);
}

TEST(MXmlItemBinaryTest, LoadFromFile)
{
  MXmlItem root("r");
  root.SetAttribute("k", MVariant("v"));
  StreamTest::TemporaryFolder folder;
  Bytes compressed = Compressed(root);
  StreamTest::WriteFile(folder / "tree.mbx", DataTest::AsString(compressed));
  MXmlItem back;
  back.Load(MString((folder / "tree.mbx").c_str()));
  EXPECT_EQ(Plain(back), Plain(root));

  StreamTest::ExpectError([&] { back.Load(MString((folder / "missing.mbx").c_str())); },
                          "File \"" + (folder / "missing.mbx") + "\" could not be opened. Make sure that it exists.",
                          257);
}

TEST(MXmlItemBinaryTest, LoadErrors)
{
  MXmlItem root("r");
  root.SetAttribute("k", MVariant(1));
  Bytes plain = Plain(root);
  Bytes compressed = Compressed(root);
  Bytes damagedPlain = plain;
  damagedPlain[damagedPlain.size() - 1] = 'Q';
  Bytes truncatedCompressed(compressed.begin(), compressed.end() - 6);

  struct Case
  {
    char const* what;
    Bytes bytes;
    char const* message;
    int code;
  };
  Case const cases[] = {
      {"empty stream", {}, "Could not read the required data from stream.", 256},
      {"a plain word", DataTest::FromString("word"), "Text outside of any element. 'word'", 0},
      {"short magic", {0x00, 'M', 'B'}, "Not an MBX file.", 0},
      // Damaged data that claims to be MBX reports its own error, never a partial tree as success.
      {"damaged plain MBX", damagedPlain, "Incorrect MBX command identifier.", 0},
      {"truncated zlib MBX", truncatedCompressed, "Source compressed stream has invalid content.", 0},
      {"$ + bad Base64", DataTest::FromString("$!!!!"), "Could not read the required data from stream.", 256},
  };
  for (Case const& c : cases)
  {
    MXmlItem item;
    MMemoryStream memory;
    DataTest::Fill(memory, c.bytes);
    StreamTest::ExpectError([&] { item.Load(memory); }, c.message, c.code);
  }

  // LoadMBX alone reads only plain MBX.
  MXmlItem item;
  MMemoryStream memory;
  DataTest::Fill(memory, compressed);
  StreamTest::ExpectError([&] { item.LoadMBX(memory); }, "Not an MBX file.", 0);
}

TEST(MXmlItemBinaryTest, InflationIsCapped)
{
  // zlib MBX whose root value is a buffer of zeros one byte too many for the cap: a few hundred kilobytes that
  // would inflate without bound.
  long long const zeros = MDataLimits::MaxInflatedBytes;
  Bytes prefix = {0x00, 'M', 'B', 'X', 'X', 'r', 0, 'V', 'B'};
  for (int i = 0; i < 8; ++i)
    prefix.push_back(static_cast<unsigned char>(zeros >> (8 * i)));
  Bytes bomb = DataTest::ZlibOf(prefix, zeros, {'~'});
  ASSERT_LT(bomb.size(), 4u << 20);
  MXmlItem item;
  MMemoryStream memory;
  DataTest::Fill(memory, bomb);
  StreamTest::ExpectError([&] { item.Load(memory); }, "Source compressed stream has invalid content.", 256);
}

TEST(MXmlItemBinaryTest, ValueRecordVectors)
{
  struct Case
  {
    char const* what;
    MVariant value;
    Bytes record;
  };
  Case const cases[] = {
      {"300", MVariant(300), {'2', 0x2C, 0x01}},
      {"-129", MVariant(-129LL), {'2', 0x7F, 0xFF}},
      {"40,000 as 32 bits", MVariant(40000), {'4', 0x40, 0x9C, 0x00, 0x00}},
      {"2^31", MVariant(1LL << 31), {'8', 0x00, 0x00, 0x00, 0x80, 0, 0, 0, 0}},
      {"U+00E9", MVariant(MString(u"\u00e9")), {'s', 0xE9, 0x00}},
      {"U+20AC", MVariant(MString(u"\u20ac")), {'u', 0x03, 0x00, 0x00, 0x00, 0xE2, 0x82, 0xAC}},
  };
  for (Case const& c : cases)
  {
    MXmlItem r("r");
    r.SetValue(c.value);
    Bytes expected = {'X', 'r', 0, 'V'};
    expected.insert(expected.end(), c.record.begin(), c.record.end());
    expected.push_back('~');
    EXPECT_EQ(Plain(r), WithMagic(expected)) << c.what;
  }
}

TEST(MXmlItemBinaryTest, ItemNamesAreUtf8AndInvalidBytesWidenAsLatin1)
{
  // Names beyond ASCII come back as they were saved.
  MXmlItem root(MString(u"caf\u00e9"));
  root.AddSubItem(MString(u"\u20ac\u00e9x"));
  MXmlItem back;
  ASSERT_EQ(LoadError(back, Plain(root)), "");
  EXPECT_EQ(Text(back.GetName()), "caf\xc3\xa9");
  EXPECT_EQ(Text(back.GetFirstSubItem()->GetName()), "\xe2\x82\xac\xc3\xa9x");

  // Bytes that are not valid UTF-8 read as the characters of their values; attribute names stay one byte each.
  Bytes records = WithMagic({'X', 0xE9, 'a', 0, 'A', 0xC3, 0xA9, 0, '1', 1, 'X', 0xC3, 0x28, 0, '/', '~'});
  ASSERT_EQ(LoadError(back, records), "");
  EXPECT_EQ(Text(back.GetName()), "\xc3\xa9"
                                  "a");
  EXPECT_EQ(Text(back.GetAttributes().GetFirst()->GetName().GetString()), "\xc3\x83\xc2\xa9");
  EXPECT_EQ(Text(back.GetFirstSubItem()->GetName()), "\xc3\x83(");
}

TEST(MXmlItemBinaryTest, DamagedRecordsLeaveTheItemAsItWas)
{
  Bytes const damaged[] = {
      {'X', 'r', 0, 'A', 'a', 0, '1', 1, 'X', 'c', 0, 'Q'},
      {'X', 'r', 0, 'X', 'c', 0, 'V', 's', 'a'},
      {'X', 'r', 0, 'X', 'c', 0, '~'},
  };
  for (Bytes const& records : damaged)
  {
    MXmlItem item("kept");
    item.SetAttribute("a", MVariant(1));
    item.AddSubItem("child");
    MBuffer buffer;
    buffer.Attach(const_cast<unsigned char*>(records.data()), static_cast<long long>(records.size()));
    EXPECT_THROW(item.LoadMBX_(buffer, 0), MException);
    EXPECT_EQ(Text(item.GetName()), "kept");
    EXPECT_EQ(item.GetAttributeCount(), 1);
    ASSERT_EQ(item.GetSubItemCount(), 1);
    EXPECT_EQ(Text(item.GetFirstSubItem()->GetName()), "child");

    MMemoryStream memory;
    DataTest::Fill(memory, WithMagic(records));
    EXPECT_THROW(item.Load(memory), MException);
    EXPECT_EQ(item.GetAttributeCount(), 1);
    EXPECT_EQ(item.GetSubItemCount(), 1);
  }
}

// A memory stream is read in place: from its mark, its bytes untouched, its mark left at the end as a copy leaves
// it; another stream of the same bytes gives the same tree.
TEST(MXmlItemBinaryTest, MemoryStreamsAreReadInPlace)
{
  MXmlItem source("root");
  source.SetAttribute("gain", MVariant(0.5));
  source.AddSubItem("band")->SetAttribute("label", MVariant("Low shelf"));
  Bytes data = {'j', 'u', 'n', 'k'};
  Bytes plain = Plain(source);
  data.insert(data.end(), plain.begin(), plain.end());
  data.insert(data.end(), {'t', 'a', 'i', 'l'}); // after the root's end: never read
  Bytes const original = data;

  MMemoryStream memory;
  memory.Attach(data.data(), static_cast<long long>(data.size()));
  memory.Seek(4, MStream::FromStart);
  MXmlItem loaded;
  ASSERT_EQ(ErrorOf([&] { loaded.LoadMBX(memory); }), "");
  EXPECT_EQ(Plain(loaded), plain);
  EXPECT_EQ(memory.GetPosition(), static_cast<long long>(data.size()));
  EXPECT_EQ(data, original);

  // A stream that is not a memory stream, from the same place.
  StreamTest::ByteSource other(std::string(data.begin() + 4, data.end()));
  MXmlItem copied;
  ASSERT_EQ(ErrorOf([&] { copied.LoadMBX(other); }), "");
  EXPECT_EQ(Plain(copied), plain);

  // Cut inside the records: the error of the records, the item left as it was.
  MMemoryStream cut;
  cut.Attach(data.data(), static_cast<long long>(data.size()) - 10);
  cut.Seek(4, MStream::FromStart);
  EXPECT_EQ(ErrorOf([&] { loaded.LoadMBX(cut); }), "Data range not available.");
  EXPECT_EQ(Plain(loaded), plain);
}

// Attribute records belong to the item that is current when they are read, also after one of its sub-items or its
// value, and keep the order of the records.
TEST(MXmlItemBinaryTest, AttributesAfterSubItemsAndValuesKeepTheirOrder)
{
  Bytes records = {'X', 'r', 0,   'A', 'a', 0,   '1', 1,   'X', 'c', 0,   'A', 'x', 0, '1', 9, '/',
                   'A', 'b', 0,   '1', 2,   'V', '1', 5,   'A', 'c', 0,   '1', 3,   'X', 'd', 0, '/',
                   'A', 'a', 0,   '1', 4,   '~'};
  MXmlItem item;
  MBuffer buffer;
  buffer.Attach(records.data(), static_cast<long long>(records.size()));
  item.LoadMBX_(buffer, 0);
  std::vector<std::string> names;
  std::vector<int> values;
  for (MAttribute const* a = item.GetAttributes().GetFirst(); a; a = a->GetNext())
  {
    names.push_back(Text(a->GetName().GetString()));
    values.push_back(a->GetValue().GetInt32());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "a"}));
  EXPECT_EQ(values, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(item.GetValue().GetInt32(), 5);
  ASSERT_EQ(item.GetSubItemCount(), 2);
  EXPECT_EQ(item.GetFirstSubItem()->GetAttributeCount(), 1);
  EXPECT_EQ(item.GetFirstSubItem()->GetExistingAttribute("x").GetInt32(), 9);
  EXPECT_EQ(item.GetLastSubItem()->GetAttributeCount(), 0);
}

// A document whose texts sit around the widths the reader treats apart (16, 23 and 24 bytes, bytes above 127),
// cut after every byte: each cut is refused without a leak and leaves the item as it was, the whole reads back.
TEST(MXmlItemBinaryTest, DocumentCutAtEveryByte)
{
  MXmlItem root("preset");
  root.SetAttribute("name", MVariant(MString(u"Caf\u00e9 \u00ff\u0080 lead")));
  root.SetAttribute("sixteen", MVariant("0123456789abcdef"));
  root.SetAttribute("twenty-three", MVariant("0123456789abcdefghijklm"));
  root.SetAttribute("twenty-four", MVariant("0123456789abcdefghijklmn"));
  root.SetAttribute("level", MVariant(0.5));
  root.SetAttribute("count", MVariant(70000));
  MXmlItem* band = root.AddSubItem("band");
  band->SetAttribute("gain", MVariant("0123456789abcdefghijklm"));
  band->SetValue(MVariant("0123456789abcdefghijklmn"));
  band->AddSubItem("note")->SetAttribute("euro", MVariant(MString(u"\u20ac")));
  root.SetValue(MVariant("0123456789abcdef"));
  Bytes const whole = Plain(root);
  Bytes const records(whole.begin() + 4, whole.end());

  for (std::size_t cut = 0; cut <= records.size(); ++cut)
  {
    std::unique_ptr<unsigned char[]> exact(new unsigned char[cut + 1]);
    std::copy(records.begin(), records.begin() + long(cut), exact.get());
    MBuffer buffer;
    buffer.Attach(exact.get(), static_cast<long long>(cut));
    // An item that holds something is read through a scratch tree, an item that holds nothing in place: either is
    // left as it was by an error (the marker bits included), and a whole load leaves the marker bits clear.
    for (bool vacant : {false, true})
    {
      MXmlItem item;
      if (!vacant)
      {
        item.SetName(MString("kept"));
        item.SetAttribute("a", MVariant(1));
      }
      item.SetMarkers(3);
      std::string error = ErrorOf([&] { item.LoadMBX_(buffer, 0); });
      if (cut < records.size())
      {
        EXPECT_NE(error, "") << cut;
        EXPECT_EQ(Text(item.GetName()), vacant ? "" : "kept") << cut;
        EXPECT_EQ(item.GetAttributeCount(), vacant ? 0 : 1) << cut;
        EXPECT_EQ(item.GetSubItemCount(), 0) << cut;
        EXPECT_TRUE(item.GetValue().IsEmpty()) << cut;
        EXPECT_EQ(item.GetMarkers(), 3) << cut;
      }
      else
      {
        ASSERT_EQ(error, "");
        EXPECT_EQ(Plain(item), whole);
        EXPECT_EQ(item.GetMarkers(), 0);
        EXPECT_EQ(Text(item.GetExistingAttribute("name").GetString()), "Caf\xc3\xa9 \xc3\xbf\xc2\x80 lead");
        EXPECT_EQ(item.GetExistingAttribute("twenty-three").GetText().GetLength(), 23);
        EXPECT_EQ(Text(item.GetFirstSubItem()->GetValue().GetString()), "0123456789abcdefghijklmn");
        EXPECT_EQ(item.GetFirstSubItem()->GetParent(), &item);
      }
    }
  }
}

// The reader takes a short name and a number or short text in one look at the 48 bytes behind an attribute's
// command, and every other record, and every record nearer the end of the data, by its checked path. Names of
// every length around the look's widths, with and without a space, values of every kind and texts around 23 and 24
// bytes, read first and last and at every distance from the end of the data (the bytes behind the end record are
// zeros, which the reader must never take for a record's; nothing is read past them), come back as written.
TEST(MXmlItemBinaryTest, EveryNameAndValueAtEveryDistanceFromTheEnd)
{
  MVariant bytes;
  bytes.SetBuffer("\1\0\2", 3, 0);
  std::vector<MVariant> values = {MVariant(),      MVariant("a"),       MVariant(char(-3)), MVariant(short(-300)),
                                  MVariant(70000), MVariant(1LL << 40), MVariant(0.5f),     MVariant(2.5),
                                  MVariant(MString(u"\u20ac uro")),     bytes};
  for (int length : {15, 22, 23, 24, 25, 40})
    values.emplace_back(MString(std::string(std::size_t(length), 't').c_str()));
  std::vector<MString> itemNames = {"r", "fourteen chars", "fifteen chars..", "sixteen chars...", MString(u"\u00e9t\u00e9")};
  for (int nameLength = 1; nameLength <= 25; ++nameLength)
  {
    std::string name(std::size_t(nameLength), 'n');
    name[std::size_t(nameLength) - 1] = 'z';
    for (MVariant const& value : values)
      for (MString const& itemName : itemNames)
      {
        MXmlItem root(itemName);
        root.AppendAttribute(MStringAndHashT<24>(MString(name.c_str())), MVariant(value));
        root.AppendAttribute(MStringAndHashT<24>("last"), MVariant(value));
        MXmlItem* child = root.AddSubItem(itemName);
        child->AppendAttribute(MStringAndHashT<24>(MString(name.c_str())), MVariant(value));
        Bytes const whole = Plain(root);
        for (std::size_t slack = 0; slack <= 50; ++slack)
        {
          // Exactly as large as the data, so that the sanitizer sees any read past its end.
          std::size_t size = whole.size() - 4 + slack;
          std::unique_ptr<unsigned char[]> records(new unsigned char[size]());
          std::copy(whole.begin() + 4, whole.end(), records.get());
          MBuffer buffer;
          buffer.Attach(records.get(), static_cast<long long>(size));
          MXmlItem loaded;
          ASSERT_EQ(ErrorOf([&] { loaded.LoadMBX_(buffer, 0); }), "") << name << " " << slack;
          ASSERT_EQ(Plain(loaded), whole) << name << " " << Text(value.GetString()) << " " << slack;
          ASSERT_EQ(loaded.GetAttributes().GetFirst()->GetValue().GetType(), value.GetType());
          // Names a key holds inline are kept: one node, whichever path read them.
          ASSERT_EQ(loaded.GetAttributes().GetFirst()->GetSharedName().SharesNodeWith(
                        loaded.GetFirstSubItem()->GetAttributes().GetFirst()->GetSharedName()),
                    nameLength <= 23)
              << name << " " << slack;
        }
      }
    // A space anywhere in the name is dropped with every character up to code 32.
    for (int at = 0; at < nameLength; ++at)
    {
      Bytes records = {'X', 'r', 0, 'A'};
      std::string spaced = name;
      spaced[std::size_t(at)] = ' ';
      records.insert(records.end(), spaced.begin(), spaced.end());
      records.insert(records.end(), {0, 's', 'v', 0, '~'});
      records.insert(records.end(), 48, 0);
      MBuffer buffer;
      buffer.Attach(records.data(), static_cast<long long>(records.size()));
      MXmlItem loaded;
      loaded.LoadMBX_(buffer, 0);
      std::string repaired = name;
      repaired.erase(std::size_t(at), 1);
      EXPECT_EQ(Text(loaded.GetAttributes().GetFirst()->GetName().GetString()), repaired) << at;
      EXPECT_EQ(Text(loaded.GetAttributes().GetFirst()->GetValue().GetString()), "v") << at;
    }
  }
}
