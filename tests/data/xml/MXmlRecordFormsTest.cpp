// The binary writers narrow texts straight into their buffer and the tree readers reuse the keys of names they have
// seen: the bytes written must stay the plain rule's bytes for every length and every character class, and a tree
// must come back with each attribute under its own name, however the names repeat or share a slot.
#include "data/codecs/MEncoding.h"
#include "data/codecs/MNarrowChars.h"
#include "data/streams/MMemoryStream.h"
#include "data/streams/MStreamWriter.h"
#include "data/xml/MVariant.h"
#include "data/xml/MXmlItem.h"
#include "kernel/strings/MStringUtf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
  std::string Written(auto&& write)
  {
    MMemoryStream memory;
    {
      MStreamWriter writer(memory);
      write(writer);
      writer.Flush();
    }
    return std::string(reinterpret_cast<char const*>(memory.GetData()), std::size_t(memory.GetSize()));
  }

  // The record of a variant text by the plain rule: "s", the bytes and a zero when every character is 1 to 255;
  // otherwise "u", the UTF-8 length (32-bit little-endian) and the UTF-8 bytes.
  std::string TextRecord(MStringT<60> const& text)
  {
    bool bytes = true;
    for (int i = 0; i < text.GetLength(); ++i)
      bytes &= text[i].Code >= 1 && text[i].Code <= 255;
    if (bytes)
    {
      std::string out = "s";
      for (int i = 0; i < text.GetLength(); ++i)
        out += char(text[i].Code);
      return out + '\0';
    }
    std::string utf8 = MStringDetail::EncodeUtf8(text);
    std::string out = "u";
    for (int shift = 0; shift < 32; shift += 8)
      out += char((utf8.size() >> shift) & 0xFF);
    return out + utf8;
  }

  // A name by the plain rule: seven-bit characters one byte each, otherwise UTF-8; then a zero.
  std::string NameBytes(MStringT<60> const& text) { return MStringDetail::EncodeUtf8(text) + '\0'; }
} // namespace

TEST(MXmlRecordForms, TextsOfEveryLengthWithEveryKindOfCharacterAtEveryPlace)
{
  std::vector<unsigned short> const odd = {0, 1, 0x7F, 0x80, 0xFF, 0x100, 0x7FF, 0xD7FF};
  for (int length = 1; length <= 40; ++length)
    for (unsigned short code : odd)
      for (int at : {0, length / 2, length - 1})
      {
        std::vector<MChar> chars(std::size_t(length), MChar('a'));
        chars[std::size_t(at)] = MChar(code);
        MStringT<60> text(chars.data(), length);
        ASSERT_EQ(Written([&](MStreamWriter& w) { MVariant(text).Save(w); }), TextRecord(text))
            << length << " " << code << " at " << at;
        if (code != 0)
        {
          ASSERT_EQ(Written([&](MStreamWriter& w) { text.Save(w, 1); }), NameBytes(text))
              << length << " " << code << " at " << at;
        }
      }
  // Texts around the writer's buffer: the record is the same however full the buffer is.
  MStringT<60> long1000;
  for (int i = 0; i < 1000; ++i)
    long1000 << "x";
  for (int before : {0, 1, 20, 1000, 1021, 1022, 1023})
    EXPECT_EQ(Written([&](MStreamWriter& w) {
                for (int i = 0; i < before; ++i)
                  w.AppendField('.');
                MVariant(long1000).Save(w);
              }),
              std::string(std::size_t(before), '.') + TextRecord(long1000));
}

TEST(MXmlRecordForms, RepeatedAndCollidingNamesComeBackUnderTheirOwnKeys)
{
  // 150 names of 1 to 30 characters, among them Latin-1 ones (what a binary name holds) and names in capitals;
  // they repeat over 60 items, and each attribute's value names its attribute.
  std::vector<MStringT<60>> names;
  for (int i = 0; i < 150; ++i)
  {
    MStringT<60> name;
    int length = 1 + i % 30;
    for (int k = 0; k < length; ++k)
      name << MChar(static_cast<unsigned short>('a' + (i * 7 + k) % 26));
    if (i % 11 == 0)
      name << MChar(0xE9);
    names.push_back(name);
    if (i % 17 == 0)
    {
      MStringT<60> upper(name);
      upper.UpperCase();
      names.push_back(upper << "_");
    }
  }
  MXmlItem tree("root");
  for (int item = 0; item < 60; ++item)
  {
    MXmlItem* sub = tree.AddSubItem("item");
    for (int k = 0; k < 9; ++k)
    {
      MStringT<60> const& name = names[std::size_t((item * 9 + k * 31) % int(names.size()))];
      if (!sub->HasAttribute(name))
        sub->SetAttribute(name, MVariant(MStringT<60>(name) << "=" << MStringT<60>::InitializeInt(item)));
    }
  }
  auto check = [&](MXmlItem const& loaded, char const* form) {
    ASSERT_EQ(loaded.GetSubItemCount(), 60) << form;
    MXmlItem const* a = tree.GetFirstSubItem();
    for (MXmlItem const* b = loaded.GetFirstSubItem(); b; b = b->GetNext(), a = a->GetNext())
    {
      ASSERT_EQ(b->GetAttributeCount(), a->GetAttributeCount()) << form;
      MAttribute const* x = a->GetAttributes().GetFirst();
      for (MAttribute const* y = b->GetAttributes().GetFirst(); y; y = y->GetNext(), x = x->GetNext())
      {
        EXPECT_EQ(MStringDetail::EncodeUtf8(y->GetName().GetString()),
                  MStringDetail::EncodeUtf8(x->GetName().GetString()))
            << form;
        EXPECT_EQ(y->GetName().GetHash(), MStringAndHashT<24>::ComputeHash(y->GetName().GetString().GetView())) << form;
        EXPECT_EQ(MStringDetail::EncodeUtf8(y->GetValue().GetString()),
                  MStringDetail::EncodeUtf8(x->GetValue().GetString()))
            << form;
      }
    }
  };
  MMemoryStream text;
  tree.SaveXML(text, 0, 0);
  text.Seek(0, MStream::FromStart);
  MXmlItem fromText;
  fromText.LoadXML(text);
  check(fromText, "text");
  MMemoryStream mbx;
  tree.SaveMBX(mbx, 0);
  mbx.Seek(0, MStream::FromStart);
  MXmlItem fromMbx;
  fromMbx.LoadMBX(mbx);
  check(fromMbx, "MBX");
}

TEST(MXmlRecordForms, NarrowingChecksEveryCharacterAtEveryPlace)
{
  // Each length takes its own path (a few characters, one or two short steps, long steps with an overlapping
  // last one): every character must be narrowed and checked, and nothing written past the count.
  struct Case
  {
    unsigned short code;
    unsigned short outsideBits;
    bool zeroOutside;
    bool fits;
  };
  std::vector<Case> const cases = {{'z', 0xFF80, false, true},  {0x80, 0xFF80, false, false}, {0xFF, 0xFF00, true, true},
                                   {0x100, 0xFF00, true, false}, {0xFFFF, 0xFF80, false, false}, {0, 0xFF00, true, false},
                                   {0, 0xFF80, false, true}};
  for (int length = 0; length <= 40; ++length)
    for (Case const& c : cases)
      for (int at = 0; at < (length > 0 ? length : 1); ++at)
      {
        std::vector<MChar> chars(std::size_t(length) + 1, MChar('a'));
        if (length > 0)
          chars[std::size_t(at)] = MChar(c.code);
        std::vector<unsigned char> out(std::size_t(length) + 8, 0xEE);
        bool fits = MNarrowChars::Narrow(chars.data(), length, out.data(), c.outsideBits, c.zeroOutside);
        ASSERT_EQ(fits, length == 0 || c.fits) << length << " " << c.code << " at " << at;
        // The bytes count only when the characters fit.
        for (int i = 0; fits && i < length; ++i)
          ASSERT_EQ(out[std::size_t(i)], chars[std::size_t(i)].Code) << length << " " << c.code << " at " << at;
        for (std::size_t i = std::size_t(length); i < out.size(); ++i)
          ASSERT_EQ(out[i], 0xEE) << "written past the count: " << length;
      }
}

TEST(MXmlRecordForms, MBXNamesOfEveryLengthWithEveryKindOfCharacter)
{
  // Item names are written as UTF-8 and attribute names one byte per character, each after its command byte and
  // before a zero, however full the writer's buffer is.
  std::vector<unsigned short> const odd = {'_', 0x7F, 0x80, 0xE9, 0x100, 0x7FF, 0x20AC};
  auto saved = [](MXmlItem const& item) {
    MMemoryStream memory;
    item.SaveMBX(memory, 0);
    return std::string(reinterpret_cast<char const*>(memory.GetData()), std::size_t(memory.GetSize()));
  };
  for (int length = 1; length <= 24; ++length)
    for (unsigned short code : odd)
      for (int at : {0, length / 2, length - 1})
      {
        std::vector<MChar> chars(std::size_t(length), MChar('n'));
        chars[std::size_t(at)] = MChar(code);
        MStringT<60> name(chars.data(), length);
        MXmlItem item(name);
        // Enough attributes that the records cross the writer's buffer at every offset.
        for (int k = 0; k < 90; ++k)
          item.AppendAttribute(MStringAndHashT<24>(MStringT<60>(name) << MStringT<60>::InitializeInt(k)),
                               MVariant(MStringT<60>("v")));
        std::string expected = std::string("\0MBX", 4) + "X" + NameBytes(name);
        for (int k = 0; k < 90; ++k)
        {
          MStringT<60> attribute = MStringT<60>(name) << MStringT<60>::InitializeInt(k);
          std::string bytes = Written([&](MStreamWriter& w) { attribute.SaveASCII(w, 1); });
          if (code < 0x80)
          {
            ASSERT_EQ(bytes, NameBytes(attribute));
          }
          expected += "A" + bytes + TextRecord("v");
        }
        expected += "~";
        ASSERT_EQ(saved(item), expected) << length << " " << code << " at " << at;
      }
}

TEST(MXmlRecordForms, Utf8FormsOfSurrogatesAroundAFullBuffer)
{
  // Texts beyond one byte a character are encoded straight into the writer's buffer: the bytes must be the UTF-8
  // codec's (a lone surrogate dropped, a high one with the unit after it), whatever room the buffer has left.
  MEncoding::Codec const& utf8 = MEncoding::GetCodec("utf-8");
  std::vector<std::vector<unsigned short>> const texts = {
      {0x20AC},         {0xD83D, 0xDE00}, {'a', 0xD83D},      {0xDE00, 'b', 0x100}, {0xD83D, 0, 'c', 0x7FF},
      {0xD83D, 0xD83D, 0xDE00, 0x800}};
  for (auto const& units : texts)
    for (int repeat : {1, 7, 40})
    {
      std::vector<MChar> chars;
      for (int r = 0; r < repeat; ++r)
        chars.insert(chars.end(), units.begin(), units.end());
      MStringT<60> text(chars.data(), int(chars.size()));
      MBuffer encoded = utf8.Encode(text, 0);
      std::string bytes(reinterpret_cast<char const*>(encoded.GetData()), std::size_t(encoded.GetSize()));
      std::string count;
      for (int shift = 0; shift < 32; shift += 8)
        count += char((bytes.size() >> shift) & 0xFF);
      for (int before : {0, 1, 500, 900, 1000, 1010, 1015, 1020, 1023})
      {
        std::string filler(std::size_t(before), '.');
        ASSERT_EQ(Written([&](MStreamWriter& w) {
                    w.AppendBlock(filler.data(), before);
                    MVariant(text).Save(w);
                  }),
                  filler + "u" + count + bytes)
            << repeat << " " << before;
        ASSERT_EQ(Written([&](MStreamWriter& w) {
                    w.AppendBlock(filler.data(), before);
                    text.Save(w, 1);
                  }),
                  filler + bytes + '\0')
            << repeat << " " << before;
      }
    }
}
