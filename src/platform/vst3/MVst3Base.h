#pragma once

// The binary interface of VST3 plug-ins on Linux, declared from the format's published ABI facts: result codes,
// 16-byte interface identifiers, the counted base interface, streams, the plug-in base and the factory. Every
// interface lists its published methods in their published order, pure virtual, with no virtual destructor, so
// the vtable is exactly what a host calls through. Records keep every published field with natural alignment (the
// format packs nothing on Linux); their sizes and offsets are pinned below, since a host compiled elsewhere reads
// them byte for byte.

#include <cstddef>
#include <cstdint>

namespace MVst3
{
  using int8 = std::int8_t;
  using uint8 = std::uint8_t;
  using int16 = std::int16_t;
  using uint16 = std::uint16_t;
  using int32 = std::int32_t;
  using uint32 = std::uint32_t;
  using int64 = std::int64_t;
  using uint64 = std::uint64_t;
  using TBool = uint8;
  using char8 = char;
  using char16 = char16_t;
  using TChar = char16;
  using tresult = int32;
  using FIDString = char8 const*;
  using TUID = char[16];
  using String128 = TChar[128];
  using CString = char8 const*;

  /// Result codes of the Linux form.
  enum Result : tresult
  {
    kNoInterface = -1,
    kResultOk = 0,
    kResultTrue = 0,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
  };

  /// Identifiers of the interfaces this library meets, in one table (MVst3Iids.cpp). Each is four 32-bit words
  /// laid out big-endian (the Linux form).
  enum class Iid : int
  {
    FUnknown,
    IPluginFactory,
    IPluginFactory2,
    IPluginFactory3,
    IPluginBase,
    IBStream,
    IComponent,
    IAudioProcessor,
    IEditController,
    IEditController2,
    IConnectionPoint,
    IUnitInfo,
    IMidiMapping,
    IInfoListener,
    IAttributeList,
    IHostApplication,
    IComponentHandler,
    IParameterChanges,
    IParamValueQueue,
    IEventList,
    IPlugView,
    Count
  };
  /// The 16 bytes of an identifier.
  char const* IidBytes(Iid iid) noexcept;
  /// Writes identifier words w0..w3 as 16 big-endian bytes.
  void MakeTuid(TUID out, uint32 w0, uint32 w1, uint32 w2, uint32 w3) noexcept;
  /// 16-byte comparison; a null pointer matches nothing.
  bool SameIid(char const* a, Iid b) noexcept;
  bool SameTuid(char const* a, char const* b) noexcept;

  class FUnknown
  {
  public:
    virtual tresult queryInterface(TUID const iid, void** obj) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;
  };

  /// Seek modes of IBStream.
  enum SeekMode : int32
  {
    kIBSeekSet = 0,
    kIBSeekCur = 1,
    kIBSeekEnd = 2,
  };

  class IBStream : public FUnknown
  {
  public:
    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult tell(int64* pos) = 0;
  };

  class IPluginBase : public FUnknown
  {
  public:
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;
  };

  struct PFactoryInfo
  {
    enum FactoryFlags : int32
    {
      kNoFlags = 0,
      kClassesDiscardable = 1 << 0,
      kLicenseCheck = 1 << 1,
      kComponentNonDiscardable = 1 << 3,
      kUnicode = 1 << 4,
    };
    char8 vendor[64];
    char8 url[256];
    char8 email[128];
    int32 flags;
  };

  struct PClassInfo
  {
    static constexpr int32 kManyInstances = 0x7FFFFFFF;
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
  };

  struct PClassInfo2
  {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char8 vendor[64];
    char8 version[64];
    char8 sdkVersion[64];
  };

  struct PClassInfoW
  {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char16 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char16 vendor[64];
    char16 version[64];
    char16 sdkVersion[64];
  };

  class IPluginFactory : public FUnknown
  {
  public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 countClasses() = 0;
    virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
  };

  class IPluginFactory2 : public IPluginFactory
  {
  public:
    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;
  };

  class IPluginFactory3 : public IPluginFactory2
  {
  public:
    virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult setHostContext(FUnknown* context) = 0;
  };

  static_assert(sizeof(PFactoryInfo) == 452 && offsetof(PFactoryInfo, url) == 64 &&
                offsetof(PFactoryInfo, email) == 320 && offsetof(PFactoryInfo, flags) == 448);
  static_assert(sizeof(PClassInfo) == 116 && offsetof(PClassInfo, cardinality) == 16 &&
                offsetof(PClassInfo, category) == 20 && offsetof(PClassInfo, name) == 52);
  static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, classFlags) == 116 &&
                offsetof(PClassInfo2, subCategories) == 120 && offsetof(PClassInfo2, vendor) == 248 &&
                offsetof(PClassInfo2, version) == 312 && offsetof(PClassInfo2, sdkVersion) == 376);
  static_assert(sizeof(PClassInfoW) == 696 && offsetof(PClassInfoW, name) == 52 &&
                offsetof(PClassInfoW, classFlags) == 180 && offsetof(PClassInfoW, subCategories) == 184 &&
                offsetof(PClassInfoW, vendor) == 312 && offsetof(PClassInfoW, version) == 440 &&
                offsetof(PClassInfoW, sdkVersion) == 568);
  // One vtable pointer and nothing else: a host calls through the first word of every face.
  static_assert(sizeof(FUnknown) == sizeof(void*) && sizeof(IPluginFactory3) == sizeof(void*));
} // namespace MVst3
