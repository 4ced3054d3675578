// Our VST3 declarations against the format's published facts: the identifiers byte for byte in the Linux form
// (written here as the registry-style text a host prints, so the table and the test share no code), UTF-16 text
// copies that never overrun a field, speaker counts, the parameter container and the one-class factory.

#include "platform/vst3/MVst3Host.h"
#include "platform/vst3/MVst3Objects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace MVst3;

namespace
{
  // Reads exactly 16 bytes, with no terminator expected. The unsigned cast matters where char is
  // signed: 0xC0 would otherwise be negative and the shift would index before the digit table.
  std::string Hex(char const* bytes)
  {
    static char const digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 16; ++i)
    {
      auto b = static_cast<unsigned char>(bytes[i]);
      text += digits[b >> 4];
      text += digits[b & 15];
    }
    return text;
  }

  // Number of Things alive. The factory test expects it back at 0, so a leaked or doubly released
  // object shows up there.
  int Count = 0;
  FUnknown* Create(void*);

  // An object with one face that counts its own life.
  class Thing final : public MHostObject<IPluginBase>
  {
  public:
    Thing()
    {
      FaceIid = Iid::IPluginBase;
      ++Count;
    }
    ~Thing() { --Count; }
    // The count is copied to a local first, because References belongs to the object and may not
    // be read after the delete.
    uint32 release() override
    {
      uint32 left = --References;
      if (left == 0)
        delete this;
      return left;
    }
    tresult initialize(FUnknown*) override { return kResultOk; }
    tresult terminate() override { return kResultOk; }
  };

  // Hands over a raw pointer; from here on the object ends through release(), not through a delete
  // by the caller.
  FUnknown* Create(void*)
  {
    return new Thing;
  }
} // namespace

TEST(MVst3Abi, IdentifiersAreTheLinuxFormByteForByte)
{
  struct Row
  {
    Iid iid;
    char const* hex;
  } const rows[] = {
      {Iid::FUnknown, "0000000000000000C000000000000046"},
      {Iid::IPluginFactory, "7A4D811C52114A1FAED9D2EE0B43BF9F"},
      {Iid::IPluginFactory2, "0007B650F24B4C0BA464EDB9F00B2ABB"},
      {Iid::IPluginFactory3, "4555A2ABC1234E579B12291036878931"},
      {Iid::IPluginBase, "22888DDB156E45AE8358B34808190625"},
      {Iid::IBStream, "C3BF6EA2309947529B6BF9901EE33E9B"},
      {Iid::IComponent, "E831FF31F2D54301928EBBEE25697802"},
      {Iid::IAudioProcessor, "42043F99B7DA453CA569E79D9AAEC33D"},
      {Iid::IEditController, "DCD7BBE37742448DA874AACC979C759E"},
      {Iid::IEditController2, "7F4EFE59F3204967AC27A3AEAFB63038"},
      {Iid::IConnectionPoint, "70A4156F6E6E4026989148BFAA60D8D1"},
      {Iid::IUnitInfo, "3D4BD6B5913A4FD2A886E768A5EB92C1"},
      {Iid::IMidiMapping, "DF0FF9F749B74669B63AB7327ADBF5E5"},
      {Iid::IInfoListener, "0F1947818D984ADABBA0C1EFC011D8D0"},
      {Iid::IAttributeList, "1E5F0AEBCC7F4533A254401138AD5EE4"},
      {Iid::IHostApplication, "58E595CCDB2D49698B6AAF8C36A664E5"},
      {Iid::IComponentHandler, "93A0BEA30BD045DB8E890B0CC1E46AC6"},
      {Iid::IParameterChanges, "A47796630BB64A56B44384A8466FEB9D"},
      {Iid::IParamValueQueue, "01263A18ED074F6F98C9D3564686F9BA"},
      {Iid::IEventList, "3A2C4214346349FEB2C4F397B9695A44"},
      {Iid::IPlugView, "5BC32507D06049EAA6151B522B755B29"},
  };
  // Ties the table to the enumeration: an identifier added without a row here fails at once.
  ASSERT_EQ(sizeof rows / sizeof rows[0], std::size_t(Iid::Count));
  for (Row const& row : rows)
  {
    EXPECT_EQ(Hex(IidBytes(row.iid)), row.hex) << int(row.iid);
    EXPECT_TRUE(SameIid(IidBytes(row.iid), row.iid));
  }
  EXPECT_FALSE(SameIid(nullptr, Iid::FUnknown));
  EXPECT_FALSE(SameIid(IidBytes(Iid::IComponent), Iid::IAudioProcessor));
}

TEST(MVst3Abi, TextCopiesStayInsideTheirFields)
{
  // The capacity counts UTF-16 units and includes the terminator, so "Gain" in 3 units becomes
  // "Ga". Malformed input gives one U+FFFD for each rejected byte in these rows.
  struct Case
  {
    char const* utf8;
    int capacity;
    std::u16string expected;
  } const cases[] = {
      {"Gain", 128, u"Gain"},
      {"Gain", 3, u"Ga"},
      {"\xC3\x89" "cho", 128, u"\u00C9cho"},
      {"\xF0\x9F\x8E\xB5!", 128, u"\U0001F3B5!"},
      {"a\xF0\x9F\x8E\xB5", 3, u"a"}, // a pair is never cut in half
      {"\xFF\xC3", 128, u"\uFFFD\uFFFD"},
      {"\xE0\x80\x80", 128, u"\uFFFD\uFFFD\uFFFD"}, // overlong
      {"\xED\xA0\x80", 128, u"\uFFFD\uFFFD\uFFFD"}, // a surrogate in UTF-8
      {nullptr, 4, u""},
  };
  for (Case const& c : cases)
  {
    // Two units longer than the largest capacity, so field[128] exists as a guard. The nonzero
    // fill also exposes a missing terminator, since the text would then run on into 0x7777.
    char16 field[130];
    std::fill(std::begin(field), std::end(field), char16(0x7777));
    CopyUtf8ToUtf16(field, c.capacity, c.utf8);
    EXPECT_EQ(std::u16string(field), c.expected) << (c.utf8 ? c.utf8 : "null");
    EXPECT_EQ(field[c.capacity], char16(0x7777)); // nothing written past the field
  }
  // 0xD83C and 0xDFB5 combine to U+1F3B5, four bytes in UTF-8. The 0xDC00 after them has no
  // partner and becomes U+FFFD, written EF BF BD.
  char16 const pair[] = {u'x', 0xD83C, 0xDFB5, 0xDC00, 0};
  EXPECT_EQ(Utf16ToUtf8(pair, 128), "x\xF0\x9F\x8E\xB5\xEF\xBF\xBD");
  // Without a terminator the limit alone must end the read, so the 'c' stays out of the result.
  char16 const unterminated[3] = {u'a', u'b', u'c'};
  EXPECT_EQ(Utf16ToUtf8(unterminated, 2), "ab");
  char bytes[4];
  CopyAscii(bytes, 4, "Dravenor");
  EXPECT_STREQ(bytes, "Dra");
  // Each set bit is one speaker: 3 is binary 11, hence 2, and a mask with all bits set gives 64.
  EXPECT_EQ(SpeakerCount(3), 2);
  EXPECT_EQ(SpeakerCount(0), 0);
  EXPECT_EQ(SpeakerCount(~SpeakerArrangement(0)), 64);
}

TEST(MVst3Abi, ParameterContainerFindsByIdAndRefusesDuplicates)
{
  MParameterContainer container;
  ParameterInfo info{};
  info.id = 32767;
  EXPECT_TRUE(container.Add(info));
  EXPECT_FALSE(container.Add(info));
  // The same struct is reused with a new id. Looking up 32767 below works only if the stored entry
  // does not follow this change.
  info.id = 10000;
  EXPECT_TRUE(container.Add(info));
  EXPECT_EQ(container.GetCount(), 2);
  EXPECT_EQ(container.GetByIndex(1)->id, 10000u);
  // Both lookups must return the same address, not just equal contents. Indices follow the order
  // of adding: 32767 stays first although its id is larger.
  EXPECT_EQ(container.GetById(32767), container.GetByIndex(0));
  EXPECT_EQ(container.GetById(5), nullptr);
  EXPECT_EQ(container.GetByIndex(-1), nullptr);
  EXPECT_TRUE(container.SetNormalized(10000, 0.5));
  EXPECT_FALSE(container.SetNormalized(5, 0.5));
}

TEST(MVst3Abi, FactoryHandsOutInstancesAndCountsItself)
{
  PFactoryInfo info{};
  CopyAscii(info.vendor, 64, "Dravenor");
  PClassInfo2 cls{};
  // The class id is 16 raw bytes, so the literal's terminator is deliberately not copied.
  std::memcpy(cls.cid, "DvrnaproVnhkVnhk", 16);
  CopyAscii(cls.name, 64, "Vornhelm");
  CopyAscii(cls.version, 64, "2.8");
  // Static so that the callback, a lambda without captures, can reach it.
  static int lastReleases = 0;
  auto* factory = new MPluginFactory(info, cls, &Create);
  factory->OnLastRelease = [](MPluginFactory*) { ++lastReleases; };
  void* face = nullptr;
  ASSERT_EQ(factory->queryInterface(IidBytes(Iid::IPluginFactory2), &face), kResultOk);
  EXPECT_EQ(factory->GetReferenceCount(), 2u);
  // The query added a reference; unless it is returned, the last release at the end would give 1
  // and the callback would not run.
  static_cast<FUnknown*>(face)->release();
  void* object = nullptr;
  ASSERT_EQ(factory->createInstance(cls.cid, IidBytes(Iid::IPluginBase), &object), kResultOk);
  EXPECT_EQ(Count, 1);
  EXPECT_EQ(static_cast<FUnknown*>(object)->release(), 0u); // the caller held the only reference
  EXPECT_EQ(Count, 0);
  // A non-null junk value, so the null check below proves that a refused request clears the
  // caller's pointer.
  object = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->createInstance(cls.cid, IidBytes(Iid::IComponent), &object), kNoInterface);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(Count, 0); // refused instances are not leaked
  EXPECT_EQ(factory->createInstance(nullptr, IidBytes(Iid::IPluginBase), &object), kNoInterface);
  EXPECT_EQ(factory->createInstance(cls.cid, IidBytes(Iid::IPluginBase), nullptr), kInvalidArgument);
  PClassInfoW wide;
  ASSERT_EQ(factory->getClassInfoUnicode(0, &wide), kResultOk);
  EXPECT_EQ(std::u16string(wide.version), u"2.8");
  // Gives back the reference held since construction. The factory may not be touched afterwards,
  // so the callback's effect is read from the static counter.
  EXPECT_EQ(factory->release(), 0u);
  EXPECT_EQ(lastReleases, 1);
}
