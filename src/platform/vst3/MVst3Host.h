#pragma once

// The host side of the VST3 binary interface, for our own hosts (the test host, the conformance harness, the
// command-line host and the benchmark): a plug-in library loaded as Linux hosts load it, a memory stream that
// hands out its bytes in chunks of a chosen size, the parameter-change and event lists of a process call, an
// attribute list, a host application and a component handler that records what it is told. Every object lives on
// the caller's stack or heap and answers reference counting without ever deleting itself.

#include "platform/vst3/MVst3Vst.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace MVst3
{
  /// A plug-in library: dlopen (RTLD_LOCAL | RTLD_LAZY, plus RTLD_DEEPBIND unless `deepBind` is false, which the
  /// sanitizer runtimes require), ModuleEntry(handle), then the factory. Unload calls ModuleExit last and
  /// dlcloses. [main thread]
  class MLibrary
  {
  public:
    MLibrary() = default;
    ~MLibrary() { Unload(); }
    MLibrary(MLibrary const&) = delete;
    MLibrary& operator=(MLibrary const&) = delete;

    /// False with Error() set when the file does not load, lacks an entry or its ModuleEntry answers false.
    bool Load(std::string const& path, bool deepBind);
    /// Releases the factory, calls ModuleExit and closes the library; true when ModuleExit answered true.
    bool Unload();
    bool IsLoaded() const noexcept { return m_handle != nullptr; }
    std::string const& Error() const noexcept { return m_error; }
    /// The factory (one reference held by the library object) as its third version, or null.
    IPluginFactory* Factory() const noexcept { return m_factory; }
    IPluginFactory3* Factory3() const noexcept { return m_factory3; }
    /// A dynamic symbol of the library, or null.
    void* Symbol(char const* name) const noexcept;
    /// Creates an instance of the first class and asks it for `iid`; null on failure.
    void* CreateInstance(Iid iid) const;

  private:
    void* m_handle = nullptr;
    IPluginFactory* m_factory = nullptr;
    IPluginFactory3* m_factory3 = nullptr;
    std::string m_error;
  };

  /// The counting every host object here shares: it counts, and never deletes (the owner does).
  template<class Face>
  class MHostObject : public Face
  {
  public:
    tresult queryInterface(TUID const iid, void** obj) override
    {
      if (!obj)
        return kInvalidArgument;
      if (SameIid(iid, Iid::FUnknown) || SameIid(iid, FaceIid))
      {
        *obj = static_cast<Face*>(this);
        addRef();
        return kResultOk;
      }
      *obj = nullptr;
      return kNoInterface;
    }
    uint32 addRef() override { return ++References; }
    uint32 release() override { return --References; }
    uint32 References = 1;
    Iid FaceIid = Iid::FUnknown;
  };

  /// A stream over bytes in memory that reads at most `ChunkSize` bytes per call (a host that hands its data in
  /// pieces), and can be told to fail reads or writes from a byte position on.
  class MMemoryBStream final : public MHostObject<IBStream>
  {
  public:
    MMemoryBStream() { FaceIid = Iid::IBStream; }
    explicit MMemoryBStream(std::vector<std::uint8_t> bytes) : Bytes(std::move(bytes)) { FaceIid = Iid::IBStream; }
    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult seek(int64 pos, int32 mode, int64* result) override;
    tresult tell(int64* pos) override;

    std::vector<std::uint8_t> Bytes;
    std::int64_t Position = 0;
    int32 ChunkSize = 1 << 30;
    /// Reads from this position on answer kResultFalse; -1 never.
    std::int64_t FailReadsAt = -1;
    bool FailWrites = false;
    int ReadCalls = 0;
    /// A virtual size beyond the bytes (reads deliver zeros up to it): a host stream larger than memory allows.
    std::int64_t VirtualSize = -1;
  };

  /// One parameter's points.
  class MParamValueQueue final : public MHostObject<IParamValueQueue>
  {
  public:
    explicit MParamValueQueue(ParamID id) : Id(id) { FaceIid = Iid::IParamValueQueue; }
    ParamID getParameterId() override { return Id; }
    int32 getPointCount() override { return int32(Points.size()); }
    tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) override;
    tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) override;
    ParamID Id;
    std::vector<std::pair<int32, ParamValue>> Points;
  };

  /// The parameter changes of one block, queues reserved ahead so adding allocates nothing while capacity lasts.
  class MParameterChanges final : public MHostObject<IParameterChanges>
  {
  public:
    MParameterChanges() { FaceIid = Iid::IParameterChanges; }
    int32 getParameterCount() override { return int32(Queues.size()); }
    IParamValueQueue* getParameterData(int32 index) override;
    IParamValueQueue* addParameterData(ParamID const& id, int32& index) override;
    /// Adds a point to the queue of `id` (made when missing).
    void Add(ParamID id, int32 offset, ParamValue value);
    void Clear() { Queues.clear(); }
    std::vector<MParamValueQueue> Queues;
  };

  /// Events of one block; data-event bytes are copied at addEvent, so the plug-in's storage may go after it.
  class MEventList final : public MHostObject<IEventList>
  {
  public:
    MEventList() { FaceIid = Iid::IEventList; }
    int32 getEventCount() override { return int32(Events.size()); }
    tresult getEvent(int32 index, Event& e) override;
    tresult addEvent(Event& e) override;
    std::vector<Event> Events;
    /// The bytes of each added data event (empty for others), in the order added.
    std::vector<std::vector<std::uint8_t>> DataBytes;
  };

  /// Integer, float and string attributes by id.
  class MAttributeList final : public MHostObject<IAttributeList>
  {
  public:
    MAttributeList() { FaceIid = Iid::IAttributeList; }
    tresult setInt(AttrID id, int64 value) override;
    tresult getInt(AttrID id, int64& value) override;
    tresult setFloat(AttrID id, double value) override;
    tresult getFloat(AttrID id, double& value) override;
    tresult setString(AttrID id, TChar const* string) override;
    /// Copies without a terminator when the text fills the buffer: a careless host, which the plug-in must bear.
    tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) override;
    tresult setBinary(AttrID, void const*, uint32) override { return kNotImplemented; }
    tresult getBinary(AttrID, void const*&, uint32&) override { return kNotImplemented; }
    std::vector<std::pair<std::string, int64>> Ints;
    std::vector<std::pair<std::string, double>> Floats;
    std::vector<std::pair<std::string, std::u16string>> Strings;
  };

  /// The host's application object: its name.
  class MHostApplication final : public MHostObject<IHostApplication>
  {
  public:
    explicit MHostApplication(std::string name = "Vornhelm Test Host") : Name(std::move(name))
    {
      FaceIid = Iid::IHostApplication;
    }
    tresult getName(String128 name) override;
    tresult createInstance(TUID, TUID, void** obj) override
    {
      if (obj)
        *obj = nullptr;
      return kResultFalse;
    }
    std::string Name;
  };

  /// Records every edit and restart request.
  class MComponentHandler final : public MHostObject<IComponentHandler>
  {
  public:
    MComponentHandler() { FaceIid = Iid::IComponentHandler; }
    tresult beginEdit(ParamID id) override;
    tresult performEdit(ParamID id, ParamValue valueNormalized) override;
    tresult endEdit(ParamID id) override;
    tresult restartComponent(int32 flags) override;
    /// "b<id>", "p<id>=<value>", "e<id>", "r<flags>" in call order.
    std::vector<std::string> Calls;
  };

  /// One instance of a single-component plug-in as a host holds it: the component and its processor and controller
  /// faces. The destructor releases the faces, terminates and releases the component. [main thread]
  class MInstance
  {
  public:
    MInstance(MLibrary const& library, std::string hostName);
    ~MInstance() { Release(); }
    MInstance(MInstance const&) = delete;
    MInstance& operator=(MInstance const&) = delete;

    bool Valid() const noexcept { return Component && Processor && Controller; }
    /// initialize, setupProcessing (32-bit samples), setActive(1), setProcessing(1); false at the first refusal.
    bool Start(double rate, int maxBlock, int32 mode = kRealtime);
    /// setupProcessing alone (the instance inactive).
    bool Setup(double rate, int maxBlock, int32 mode = kRealtime);
    /// setProcessing(0), setActive(0).
    void Stop();
    /// Releases everything now; the component's last reference count (0 when the plug-in holds no other).
    uint32 Release();

    MHostApplication Host;
    IComponent* Component = nullptr;
    IAudioProcessor* Processor = nullptr;
    IEditController* Controller = nullptr;
  };

  /// Audio buffers with guard zones before and after every channel: Check() finds any write outside a channel.
  class MGuardedBuffers
  {
  public:
    static constexpr int Guard = 64;
    static constexpr float GuardValue = 1234.5f;
    MGuardedBuffers(int channels, int samples);
    float* Channel(int c) noexcept { return m_data[std::size_t(c)].data() + Guard; }
    float** Pointers() noexcept { return m_pointers.data(); }
    int Channels() const noexcept { return int(m_data.size()); }
    int Samples() const noexcept { return m_samples; }
    /// True while every guard sample is intact.
    bool Check() const noexcept;

  private:
    int m_samples;
    std::vector<std::vector<float>> m_data;
    std::vector<float*> m_pointers;
  };
  /// The product's audio buses over guarded buffers: a stereo main input, a stereo side chain and a stereo output,
  /// and a process record that names them.
  struct MStereoBusBlock
  {
    explicit MStereoBusBlock(int capacity);
    /// A process record for `samples` samples over these buses (nothing else set).
    ProcessData Data(int samples) noexcept;
    MGuardedBuffers Main, Side, Out;
    AudioBusBuffers Buses[3];
  };
} // namespace MVst3
