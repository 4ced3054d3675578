#pragma once

// The small helper objects a VST3 plug-in builds on, our own: an atomic reference count shared by every face of
// an object, bounded UTF-16 text copies, the registered-parameter container, the bus lists and a plug-in factory
// that serves one class. They speak bytes and UTF-8 only, so the platform layer stays below the kernel.

#include "platform/vst3/MVst3Vst.h"

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace MVst3
{
  /// The count every face of one object forwards to. Starts at 1 (the creator's reference).
  class MRefCount
  {
  public:
    uint32 AddRef() noexcept { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }
    /// The count after the release; 0 means the caller destroys the object. Acquire-release, so the destroying
    /// thread sees every write made through other references.
    uint32 Release() noexcept { return m_count.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    uint32 Get() const noexcept { return m_count.load(std::memory_order_relaxed); }

  private:
    std::atomic<uint32> m_count{1};
  };

  /// Copies UTF-8 `text` into `out` of `capacity` UTF-16 units, cut to capacity - 1 units and terminated
  /// (a pair is never cut in half; malformed bytes become U+FFFD). Nothing for capacity ≤ 0.
  void CopyUtf8ToUtf16(char16* out, int capacity, char const* text) noexcept;
  /// Copies `text` into `out` of `capacity` bytes, cut and terminated.
  void CopyAscii(char* out, int capacity, char const* text) noexcept;
  /// UTF-8 of at most `maxUnits` units of a UTF-16 text (stops at the terminator; lone surrogates become U+FFFD).
  std::string Utf16ToUtf8(char16 const* text, int maxUnits);
  /// The number of set bits: the speakers of an arrangement.
  int SpeakerCount(SpeakerArrangement arrangement) noexcept;

  /// The registered parameters in registration order, found by id in constant time.
  class MParameterContainer
  {
  public:
    /// Appends a parameter; an id already present is refused (false). [main thread; allocates]
    bool Add(ParameterInfo const& info);
    void RemoveAll() noexcept;
    int32 GetCount() const noexcept { return int32(m_infos.size()); }
    /// Entry at a registration index, or null.
    ParameterInfo* GetByIndex(int32 index) noexcept;
    /// Entry of an id, or null.
    ParameterInfo* GetById(ParamID id) noexcept;
    /// Last value a host set per id (setParamNormalized), read by getParamNormalized where the owner keeps none.
    bool SetNormalized(ParamID id, ParamValue value) noexcept;
    /// Reserves room for `count` entries. [main thread; allocates]
    void Reserve(int count);

  private:
    std::vector<ParameterInfo> m_infos;
    std::vector<ParamValue> m_values;
    std::unordered_map<ParamID, int32> m_index;
  };

  /// One bus: its media type, direction, name, type, flags, active switch and, for audio, its arrangement (the
  /// channel count follows it) or, for events, its channel count.
  struct MBus
  {
    MediaType Media = kAudio;
    BusDirection Direction = kInput;
    std::string Name;
    BusType Type = kMain;
    uint32 Flags = BusInfo::kDefaultActive;
    bool Active = false;
    SpeakerArrangement Arrangement = 0;
    int32 EventChannels = 0;

    int32 GetChannelCount() const noexcept
    {
      return Media == kAudio ? int32(SpeakerCount(Arrangement)) : EventChannels;
    }
    /// Name, bus type, flags and channel count into `info` (media type and direction are the caller's).
    bool GetInfo(BusInfo& info) const noexcept;
  };

  using MBusList = std::vector<MBus>;

  /// The factory of one class: its information, the class record and a creation function that returns the new
  /// object with one reference for the caller, or null. [any thread; the factory takes no lock]
  class MPluginFactory final : public IPluginFactory3
  {
  public:
    using CreateFunction = FUnknown* (*)(void* context);

    MPluginFactory(PFactoryInfo const& info, PClassInfo2 const& classInfo, CreateFunction create) noexcept;

    tresult queryInterface(TUID const iid, void** obj) override;
    uint32 addRef() override { return m_refs.AddRef(); }
    /// The last release deletes the factory and calls the release hook (the library forgets its pointer).
    uint32 release() override;

    tresult getFactoryInfo(PFactoryInfo* info) override;
    int32 countClasses() override { return 1; }
    tresult getClassInfo(int32 index, PClassInfo* info) override;
    /// Creates the object for a known class id and asks it for `iid`; the creation reference is dropped after,
    /// so the caller holds the only one. kNoInterface for another class or interface, with *obj null.
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override;
    tresult getClassInfo2(int32 index, PClassInfo2* info) override;
    tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override;
    tresult setHostContext(FUnknown* context) override;

    /// Called (once) when the last reference is released, before the object goes. Set by the owner.
    void (*OnLastRelease)(MPluginFactory*) = nullptr;
    uint32 GetReferenceCount() const noexcept { return m_refs.Get(); }

  private:
    ~MPluginFactory() = default;
    MRefCount m_refs;
    PFactoryInfo m_info;
    PClassInfo2 m_class;
    CreateFunction m_create;
  };
} // namespace MVst3
