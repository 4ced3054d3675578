/*
 * Moves text between UTF-8 and UTF-16 within fixed limits, keeps registered parameters findable by
 * position or id, and hands a host the plug-in's one class. The bounded copy fills the fixed-size
 * name fields of both bus and class records. The parameter store keeps two vectors in step, with a
 * map from id to the position they share. The factory lives by its reference count: successful
 * queries raise it, and the release that reaches zero runs the hook and then deletes the object.
 */
#include "platform/vst3/MVst3Objects.h"

#include <bit>
#include <cstring>
#include <new>

namespace MVst3
{
  namespace
  {
    // One code point from UTF-8 at text[i]; advances i. Malformed input yields U+FFFD and moves one byte.
    char32_t DecodeOne(unsigned char const* text, std::size_t& i) noexcept
    {
      unsigned char c = text[i];
      if (c < 0x80)
      {
        ++i;
        return c;
      }
      // Lead bytes 0xC0 and 0xC1 could only begin overlong two-byte forms, so they are refused
      // here; the overlong test further down therefore covers only three and four bytes.
      int extra = c >= 0xC2 && c < 0xE0 ? 1 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xF0 && c < 0xF5 ? 3 : -1;
      if (extra < 0)
      {
        ++i;
        return 0xFFFD;
      }
      // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
      // continuation bytes. For E2 82 AC the value goes 0x2, 0x82, 0x20AC.
      char32_t value = c & (0x3F >> extra);
      for (int k = 1; k <= extra; ++k)
      {
        unsigned char next = text[i + std::size_t(k)];
        // A terminator inside a cut-off sequence fails this test too, because 0 & 0xC0 is 0, so
        // decoding never runs past the end of the text.
        if ((next & 0xC0) != 0x80)
        {
          ++i;
          return 0xFFFD;
        }
        value = (value << 6) | (next & 0x3F);
      }
      // E0 80 80 decodes to 0, which is below 0x800 and so overlong. Only its first byte is
      // skipped; the two stray 0x80 bytes then yield a U+FFFD each.
      bool overlong = (extra == 2 && value < 0x800) || (extra == 3 && value < 0x10000);
      if (overlong || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000))
      {
        ++i;
        return 0xFFFD;
      }
      i += std::size_t(extra) + 1;
      return value;
    }
  } // namespace

  void CopyUtf8ToUtf16(char16* out, int capacity, char const* text) noexcept
  {
    if (!out || capacity <= 0)
      return;
    int n = 0;
    if (text)
    {
      auto const* bytes = reinterpret_cast<unsigned char const*>(text);
      std::size_t i = 0;
      while (bytes[i] != 0)
      {
        char32_t cp = DecodeOne(bytes, i);
        if (cp >= 0x10000)
        {
          // One unit stays reserved for the terminator. With capacity 4 and n at 2, a pair would
          // need 4 units where 3 are usable, so the copy ends before it.
          if (n + 2 > capacity - 1)
            break;
          // U+1F600 leaves 0xF600 here, which splits into 0xD83D and 0xDE00.
          cp -= 0x10000;
          out[n++] = char16(0xD800 + (cp >> 10));
          out[n++] = char16(0xDC00 + (cp & 0x3FF));
        }
        else
        {
          if (n + 1 > capacity - 1)
            break;
          out[n++] = char16(cp);
        }
      }
    }
    out[n] = 0;
  }

  void CopyAscii(char* out, int capacity, char const* text) noexcept
  {
    if (!out || capacity <= 0)
      return;
    // The cut falls on a byte count, so text with multi-byte characters could end in the middle of
    // one.
    int n = 0;
    if (text)
      for (; n < capacity - 1 && text[n]; ++n)
        out[n] = text[n];
    out[n] = 0;
  }

  std::string Utf16ToUtf8(char16 const* text, int maxUnits)
  {
    std::string result;
    if (!text)
      return result;
    for (int i = 0; i < maxUnits && text[i]; ++i)
    {
      char32_t cp = text[i];
      // The bound on i + 1 comes before the read of the next unit, so a high surrogate in the last
      // permitted unit counts as a lone one.
      if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < maxUnits && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
        ++i;
      }
      else if (cp >= 0xD800 && cp < 0xE000)
        cp = 0xFFFD;
      if (cp < 0x80)
        result += char(cp);
      else if (cp < 0x800)
      {
        result += char(0xC0 | (cp >> 6));
        result += char(0x80 | (cp & 0x3F));
      }
      else if (cp < 0x10000)
      {
        result += char(0xE0 | (cp >> 12));
        result += char(0x80 | ((cp >> 6) & 0x3F));
        result += char(0x80 | (cp & 0x3F));
      }
      else
      {
        result += char(0xF0 | (cp >> 18));
        result += char(0x80 | ((cp >> 12) & 0x3F));
        result += char(0x80 | ((cp >> 6) & 0x3F));
        result += char(0x80 | (cp & 0x3F));
      }
    }
    return result;
  }

  int SpeakerCount(SpeakerArrangement arrangement) noexcept
  {
    // Each speaker is one bit, so an arrangement of 0x3 has 2 channels and 0 has none.
    return std::popcount(arrangement);
  }

  // ---- Parameters ------------------------------------------------------------------------------------------------

  bool MParameterContainer::Add(ParameterInfo const& info)
  {
    if (m_index.count(info.id))
      return false;
    // Both vectors grow together because the map stores one position for the two. A push may
    // reallocate, which invalidates entry pointers handed out earlier.
    m_infos.push_back(info);
    m_values.push_back(info.defaultNormalizedValue);
    m_index.emplace(info.id, int32(m_infos.size() - 1));
    return true;
  }

  void MParameterContainer::RemoveAll() noexcept
  {
    m_infos.clear();
    m_values.clear();
    m_index.clear();
  }

  void MParameterContainer::Reserve(int count)
  {
    m_infos.reserve(std::size_t(count));
    m_values.reserve(std::size_t(count));
    m_index.reserve(std::size_t(count));
  }

  ParameterInfo* MParameterContainer::GetByIndex(int32 index) noexcept
  {
    return index >= 0 && index < GetCount() ? &m_infos[std::size_t(index)] : nullptr;
  }

  ParameterInfo* MParameterContainer::GetById(ParamID id) noexcept
  {
    auto it = m_index.find(id);
    return it == m_index.end() ? nullptr : &m_infos[std::size_t(it->second)];
  }

  bool MParameterContainer::SetNormalized(ParamID id, ParamValue value) noexcept
  {
    auto it = m_index.find(id);
    if (it == m_index.end())
      return false;
    // The value is stored as given, without clamping.
    m_values[std::size_t(it->second)] = value;
    return true;
  }

  bool MBus::GetInfo(BusInfo& info) const noexcept
  {
    info.channelCount = GetChannelCount();
    // 128 is the full length of the name field in units, terminator included.
    CopyUtf8ToUtf16(info.name, 128, Name.c_str());
    info.busType = Type;
    info.flags = Flags;
    return true;
  }

  // ---- Factory ---------------------------------------------------------------------------------------------------

  MPluginFactory::MPluginFactory(PFactoryInfo const& info, PClassInfo2 const& classInfo, CreateFunction create) noexcept
      : m_info(info), m_class(classInfo), m_create(create)
  {
  }

  tresult MPluginFactory::queryInterface(TUID const iid, void** obj)
  {
    if (!obj)
      return kInvalidArgument;
    // One pointer serves all four ids. A null iid matches none of them and ends in kNoInterface.
    if (SameIid(iid, Iid::FUnknown) || SameIid(iid, Iid::IPluginFactory) || SameIid(iid, Iid::IPluginFactory2) ||
        SameIid(iid, Iid::IPluginFactory3))
    {
      addRef();
      *obj = static_cast<IPluginFactory3*>(this);
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }

  uint32 MPluginFactory::release()
  {
    // The count is kept in a local because no member may be touched once the object is deleted.
    uint32 left = m_refs.Release();
    if (left == 0)
    {
      if (OnLastRelease)
        OnLastRelease(this);
      delete this;
    }
    return left;
  }

  tresult MPluginFactory::getFactoryInfo(PFactoryInfo* info)
  {
    if (!info)
      return kInvalidArgument;
    *info = m_info;
    return kResultOk;
  }

  tresult MPluginFactory::getClassInfo(int32 index, PClassInfo* info)
  {
    if (!info)
      return kInvalidArgument;
    // Index 0 is the only valid one, matching the single class that countClasses reports.
    if (index != 0)
      return kInvalidArgument;
    std::memcpy(info->cid, m_class.cid, 16);
    info->cardinality = m_class.cardinality;
    std::memcpy(info->category, m_class.category, sizeof info->category);
    std::memcpy(info->name, m_class.name, sizeof info->name);
    return kResultOk;
  }

  tresult MPluginFactory::getClassInfo2(int32 index, PClassInfo2* info)
  {
    if (!info)
      return kInvalidArgument;
    if (index != 0)
      return kInvalidArgument;
    *info = m_class;
    return kResultOk;
  }

  tresult MPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info)
  {
    if (!info)
      return kInvalidArgument;
    if (index != 0)
      return kInvalidArgument;
    std::memcpy(info->cid, m_class.cid, 16);
    info->cardinality = m_class.cardinality;
    std::memcpy(info->category, m_class.category, sizeof info->category);
    info->classFlags = m_class.classFlags;
    std::memcpy(info->subCategories, m_class.subCategories, sizeof info->subCategories);
    // The 8-bit fields are terminated within their size; copies stay inside the wide fields.
    char name[65] = {}, vendor[65] = {}, version[65] = {}, sdk[65] = {};
    // Each local has 65 zeroed bytes and receives 64, so the last one terminates even a completely
    // filled field.
    std::memcpy(name, m_class.name, 64);
    std::memcpy(vendor, m_class.vendor, 64);
    std::memcpy(version, m_class.version, 64);
    std::memcpy(sdk, m_class.sdkVersion, 64);
    CopyUtf8ToUtf16(info->name, 64, name);
    CopyUtf8ToUtf16(info->vendor, 64, vendor);
    CopyUtf8ToUtf16(info->version, 64, version);
    CopyUtf8ToUtf16(info->sdkVersion, 64, sdk);
    return kResultOk;
  }

  tresult MPluginFactory::setHostContext(FUnknown*)
  {
    return kResultOk;
  }

  tresult MPluginFactory::createInstance(FIDString cid, FIDString iid, void** obj)
  {
    if (!obj)
      return kInvalidArgument;
    *obj = nullptr;
    // Both ids are 16 raw bytes rather than text. SameTuid also turns away a null cid.
    if (!SameTuid(cid, m_class.cid) || !iid)
      return kNoInterface;
    FUnknown* object = m_create(nullptr);
    if (!object)
      return kNoInterface;
    char wanted[16];
    std::memcpy(wanted, iid, 16);
    tresult result = object->queryInterface(wanted, obj);
    // After a successful query the caller's reference keeps the object alive; after a failed one
    // this release drops the creation reference, so nothing leaks.
    object->release();
    if (result != kResultOk)
    {
      *obj = nullptr;
      return kNoInterface;
    }
    return kResultOk;
  }
} // namespace MVst3
