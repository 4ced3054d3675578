#include "platform/vst3/MVst3Base.h"

#include <cstring>

namespace MVst3
{
  namespace
  {
    struct Words
    {
      uint32 w[4];
    };
    // In the order of enum Iid. The words are the published identifiers; their byte order is fixed at use.
    constexpr Words IidWords[int(Iid::Count)] = {
        {{0x00000000, 0x00000000, 0xC0000000, 0x00000046}}, // FUnknown
        {{0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F}}, // IPluginFactory
        {{0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB}}, // IPluginFactory2
        {{0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931}}, // IPluginFactory3
        {{0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625}}, // IPluginBase
        {{0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B}}, // IBStream
        {{0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802}}, // IComponent
        {{0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D}}, // IAudioProcessor
        {{0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E}}, // IEditController
        {{0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038}}, // IEditController2
        {{0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1}}, // IConnectionPoint
        {{0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1}}, // IUnitInfo
        {{0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5}}, // IMidiMapping
        {{0x0F194781, 0x8D984ADA, 0xBBA0C1EF, 0xC011D8D0}}, // ChannelContext::IInfoListener
        {{0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4}}, // IAttributeList
        {{0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5}}, // IHostApplication
        {{0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6}}, // IComponentHandler
        {{0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D}}, // IParameterChanges
        {{0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA}}, // IParamValueQueue
        {{0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44}}, // IEventList
        {{0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29}}, // IPlugView
    };

    struct Table
    {
      char bytes[int(Iid::Count)][16];
      Table() noexcept
      {
        for (int i = 0; i < int(Iid::Count); ++i)
          MakeTuid(bytes[i], IidWords[i].w[0], IidWords[i].w[1], IidWords[i].w[2], IidWords[i].w[3]);
      }
    };
    // Built during static initialisation of the library, before any host can call in.
    Table const TheTable;
  } // namespace

  void MakeTuid(TUID out, uint32 w0, uint32 w1, uint32 w2, uint32 w3) noexcept
  {
    uint32 const words[4] = {w0, w1, w2, w3};
    for (int i = 0; i < 4; ++i)
      for (int b = 0; b < 4; ++b)
        out[i * 4 + b] = char((words[i] >> (24 - 8 * b)) & 0xFF);
  }

  char const* IidBytes(Iid iid) noexcept
  {
    return TheTable.bytes[int(iid)];
  }

  bool SameTuid(char const* a, char const* b) noexcept
  {
    return a && b && std::memcmp(a, b, 16) == 0;
  }

  bool SameIid(char const* a, Iid b) noexcept
  {
    return SameTuid(a, IidBytes(b));
  }
} // namespace MVst3
