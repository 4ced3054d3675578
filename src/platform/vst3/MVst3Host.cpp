/*
 * Plays the host to a VST3 plug-in: MLibrary opens the shared object, runs its entry function and
 * takes the factory, and MInstance creates the first class and leads it through initialisation,
 * setup, processing, stop and release. The other types are what a plug-in is handed meanwhile: a
 * stream that can fail or deliver short on demand, parameter and event lists, attributes, and a
 * handler that logs edits. An instance has to be released before its library is unloaded, since
 * its code lives there. Audio blocks are laid over buffers with guard samples, which reveal stray
 * writes nearby.
 */
#include "platform/vst3/MVst3Host.h"

#include "platform/vst3/MVst3Objects.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace MVst3
{
  // ---- Library -----------------------------------------------------------------------------------------------------

  bool MLibrary::Load(std::string const& path, bool deepBind)
  {
    Unload();
    int flags = RTLD_LOCAL | RTLD_LAZY;
#ifdef RTLD_DEEPBIND
    if (deepBind)
      flags |= RTLD_DEEPBIND;
#endif
    m_handle = dlopen(path.c_str(), flags);
    if (!m_handle)
    {
      char const* why = dlerror();
      m_error = why ? why : "dlopen failed";
      return false;
    }
    using EntryFunction = bool (*)(void*);
    using FactoryFunction = IPluginFactory* (*)();
    auto entry = reinterpret_cast<EntryFunction>(dlsym(m_handle, "ModuleEntry"));
    auto factory = reinterpret_cast<FactoryFunction>(dlsym(m_handle, "GetPluginFactory"));
    if (!entry || !factory)
    {
      m_error = "the library lacks ModuleEntry or GetPluginFactory";
      // Closed directly, not through Unload, because ModuleExit must not run when ModuleEntry has
      // not succeeded.
      dlclose(m_handle);
      m_handle = nullptr;
      return false;
    }
    if (!entry(m_handle))
    {
      m_error = "ModuleEntry answered false";
      dlclose(m_handle);
      m_handle = nullptr;
      return false;
    }
    m_factory = factory();
    if (!m_factory)
    {
      m_error = "GetPluginFactory answered null";
      // ModuleEntry has succeeded by now, so this failure goes through Unload, which pairs it with
      // ModuleExit.
      Unload();
      return false;
    }
    // The newer factory interface is optional: without it m_factory3 stays null and loading still
    // succeeds. When present it is a second counted reference, released separately in Unload.
    void* third = nullptr;
    if (m_factory->queryInterface(IidBytes(Iid::IPluginFactory3), &third) == kResultOk)
      m_factory3 = static_cast<IPluginFactory3*>(third);
    return true;
  }

  // True only when ModuleExit exists and answers true. The library is closed either way; with
  // nothing loaded the answer is false.
  bool MLibrary::Unload()
  {
    if (!m_handle)
      return false;
    // Both references go back before ModuleExit and dlclose, because release runs code inside the
    // library.
    if (m_factory3)
      m_factory3->release();
    if (m_factory)
      m_factory->release();
    m_factory3 = nullptr;
    m_factory = nullptr;
    using ExitFunction = bool (*)();
    auto exit = reinterpret_cast<ExitFunction>(dlsym(m_handle, "ModuleExit"));
    bool ok = exit && exit();
    dlclose(m_handle);
    m_handle = nullptr;
    return ok;
  }

  void* MLibrary::Symbol(char const* name) const noexcept
  {
    return m_handle ? dlsym(m_handle, name) : nullptr;
  }

  // Creates the class at index 0, whatever else the factory lists. The caller owns the reference
  // returned, and the pointer must be cast to the interface that `iid` names.
  void* MLibrary::CreateInstance(Iid iid) const
  {
    if (!m_factory)
      return nullptr;
    PClassInfo info;
    if (m_factory->getClassInfo(0, &info) != kResultOk)
      return nullptr;
    void* object = nullptr;
    if (m_factory->createInstance(info.cid, IidBytes(iid), &object) != kResultOk)
      return nullptr;
    return object;
  }

  // ---- Stream ------------------------------------------------------------------------------------------------------

  tresult MMemoryBStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
  {
    ++ReadCalls;
    // Zeroed first, so every early return reports that nothing was read.
    if (numBytesRead)
      *numBytesRead = 0;
    if (!buffer || numBytes < 0)
      return kInvalidArgument;
    // Only the starting position is tested. With FailReadsAt at 100, a read of 50 bytes from 90
    // may still pass the mark, and the next one fails.
    if (FailReadsAt >= 0 && Position >= FailReadsAt)
      return kResultFalse;
    // VirtualSize lets the stream pose as longer than its contents, with zeros for the rest. With
    // 10 stored bytes, VirtualSize 100 and ChunkSize 16, a read of 32 from the start delivers 16:
    // the 10 stored bytes and 6 zeros.
    std::int64_t size = VirtualSize >= 0 ? VirtualSize : std::int64_t(Bytes.size());
    std::int64_t count = std::min<std::int64_t>({std::int64_t(numBytes), std::int64_t(ChunkSize), size - Position});
    // At or past the end a read succeeds with a count of zero, so callers must look at the count
    // to notice the end.
    if (count <= 0)
      return kResultOk;
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::int64_t i = 0; i < count; ++i)
    {
      std::int64_t at = Position + i;
      out[i] = at < std::int64_t(Bytes.size()) ? Bytes[std::size_t(at)] : 0;
    }
    Position += count;
    if (numBytesRead)
      *numBytesRead = int32(count);
    return kResultOk;
  }

  tresult MMemoryBStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
  {
    if (numBytesWritten)
      *numBytesWritten = 0;
    if (FailWrites)
      return kResultFalse;
    if (!buffer || numBytes < 0)
      return kInvalidArgument;
    // Writing past the end fills the gap with zeros: 2 bytes written at position 10 of a 4-byte
    // stream make it 12 long, with bytes 4 to 9 zero. Writing inside overwrites and keeps the
    // tail.
    if (std::size_t(Position) + std::size_t(numBytes) > Bytes.size())
      Bytes.resize(std::size_t(Position) + std::size_t(numBytes));
    std::memcpy(Bytes.data() + Position, buffer, std::size_t(numBytes));
    Position += numBytes;
    if (numBytesWritten)
      *numBytesWritten = numBytes;
    return kResultOk;
  }

  tresult MMemoryBStream::seek(int64 pos, int32 mode, int64* result)
  {
    std::int64_t base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? Position : std::int64_t(Bytes.size());
    std::int64_t target = base + pos;
    // A target before the start is refused and Position stays as it was; one past the end is
    // accepted.
    if (target < 0)
      return kResultFalse;
    Position = target;
    if (result)
      *result = Position;
    return kResultOk;
  }

  tresult MMemoryBStream::tell(int64* pos)
  {
    if (!pos)
      return kInvalidArgument;
    *pos = Position;
    return kResultOk;
  }

  // ---- Parameter changes and events --------------------------------------------------------------------------------

  tresult MParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value)
  {
    if (index < 0 || index >= int32(Points.size()))
      return kResultFalse;
    sampleOffset = Points[std::size_t(index)].first;
    value = Points[std::size_t(index)].second;
    return kResultOk;
  }

  tresult MParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index)
  {
    // Points keep the order of the calls; nothing sorts them by offset or merges equal offsets.
    Points.emplace_back(sampleOffset, value);
    index = int32(Points.size() - 1);
    return kResultOk;
  }

  IParamValueQueue* MParameterChanges::getParameterData(int32 index)
  {
    return index >= 0 && index < int32(Queues.size()) ? &Queues[std::size_t(index)] : nullptr;
  }

  IParamValueQueue* MParameterChanges::addParameterData(ParamID const& id, int32& index)
  {
    // Each parameter has one queue: adding a known id returns the existing queue and its index, so
    // its points collect in one place.
    for (std::size_t i = 0; i < Queues.size(); ++i)
      if (Queues[i].Id == id)
      {
        index = int32(i);
        return &Queues[i];
      }
    Queues.emplace_back(id);
    index = int32(Queues.size() - 1);
    return &Queues.back();
  }

  void MParameterChanges::Add(ParamID id, int32 offset, ParamValue value)
  {
    int32 index = 0;
    int32 point = 0;
    // addParameterData answers with an existing or a new queue, never null, so the call can be
    // chained.
    addParameterData(id, index)->addPoint(offset, value, point);
  }

  tresult MEventList::getEvent(int32 index, Event& e)
  {
    if (index < 0 || index >= int32(Events.size()))
      return kResultFalse;
    e = Events[std::size_t(index)];
    return kResultOk;
  }

  tresult MEventList::addEvent(Event& e)
  {
    Events.push_back(e);
    // The stored event still carries the sender's pointer, so the bytes themselves are copied.
    // Events without data add an empty entry, which keeps one DataBytes entry per event added.
    if (e.type == Event::kDataEvent && e.data.bytes)
      DataBytes.emplace_back(e.data.bytes, e.data.bytes + e.data.size);
    else
      DataBytes.emplace_back();
    return kResultOk;
  }

  // ---- Attributes, application, handler ----------------------------------------------------------------------------

  namespace
  {
    // A null id finds nothing. The pointer returned refers into the vector and holds only until
    // the list grows.
    template<class T>
    T* Find(std::vector<std::pair<std::string, T>>& list, AttrID id)
    {
      if (!id)
        return nullptr;
      for (auto& entry : list)
        if (entry.first == id)
          return &entry.second;
      return nullptr;
    }
    template<class T>
    void Put(std::vector<std::pair<std::string, T>>& list, AttrID id, T value)
    {
      // Replacing a found value keeps each id at most once per list.
      if (T* found = Find(list, id))
        *found = std::move(value);
      else
        list.emplace_back(id, std::move(value));
    }
  } // namespace

  tresult MAttributeList::setInt(AttrID id, int64 value)
  {
    if (!id)
      return kInvalidArgument;
    // Integers, floats and strings have separate lists, so one id can hold a value of each kind
    // without them overwriting each other.
    Put(Ints, id, value);
    return kResultOk;
  }

  tresult MAttributeList::getInt(AttrID id, int64& value)
  {
    int64* found = Find(Ints, id);
    if (!found)
      return kResultFalse;
    value = *found;
    return kResultOk;
  }

  tresult MAttributeList::setFloat(AttrID id, double value)
  {
    if (!id)
      return kInvalidArgument;
    Put(Floats, id, value);
    return kResultOk;
  }

  tresult MAttributeList::getFloat(AttrID id, double& value)
  {
    double* found = Find(Floats, id);
    if (!found)
      return kResultFalse;
    value = *found;
    return kResultOk;
  }

  tresult MAttributeList::setString(AttrID id, TChar const* string)
  {
    if (!id || !string)
      return kInvalidArgument;
    Put(Strings, id, std::u16string(string));
    return kResultOk;
  }

  tresult MAttributeList::getString(AttrID id, TChar* string, uint32 sizeInBytes)
  {
    std::u16string* found = Find(Strings, id);
    if (!found || !string)
      return kResultFalse;
    // The size is in bytes, not characters: 12 bytes are room for 6 units, so a text of 5 is
    // copied whole and gets its zero at index 5.
    std::size_t room = sizeInBytes / sizeof(TChar);
    std::size_t n = std::min(room, found->size());
    std::memcpy(string, found->data(), n * sizeof(TChar));
    if (n < room)
      string[n] = 0;
    return kResultOk;
  }

  tresult MHostApplication::getName(String128 name)
  {
    CopyUtf8ToUtf16(name, 128, Name.c_str());
    return kResultOk;
  }

  tresult MComponentHandler::beginEdit(ParamID id)
  {
    // All handler calls go into one list, with a letter for the kind, so their order can be
    // checked. Changing parameter 7 to 0.5 gives "b7", "p7=0.5", "e7".
    Calls.push_back("b" + std::to_string(id));
    return kResultOk;
  }

  tresult MComponentHandler::performEdit(ParamID id, ParamValue valueNormalized)
  {
    char value[32];
    // %g keeps six significant digits, so 0.123456789 is logged as 0.123457.
    std::snprintf(value, sizeof value, "%g", valueNormalized);
    Calls.push_back("p" + std::to_string(id) + "=" + value);
    return kResultOk;
  }

  tresult MComponentHandler::endEdit(ParamID id)
  {
    Calls.push_back("e" + std::to_string(id));
    return kResultOk;
  }

  tresult MComponentHandler::restartComponent(int32 flags)
  {
    Calls.push_back("r" + std::to_string(flags));
    return kResultOk;
  }

  // ---- Guarded buffers ---------------------------------------------------------------------------------------------

  MGuardedBuffers::MGuardedBuffers(int channels, int samples) : m_samples(samples)
  {
    for (int c = 0; c < channels; ++c)
    {
      // Each channel is one block: Guard samples, the audio, Guard samples. Everything is filled
      // with the guard value, then the audio part alone is set to silence.
      m_data.emplace_back(std::size_t(samples + 2 * Guard), GuardValue);
      std::fill(m_data.back().begin() + Guard, m_data.back().begin() + Guard + samples, 0.0f);
    }
    // Pointers are collected in a second pass, once m_data has stopped growing.
    for (int c = 0; c < channels; ++c)
      m_pointers.push_back(Channel(c));
  }

  bool MGuardedBuffers::Check() const noexcept
  {
    for (auto const& channel : m_data)
    {
      // Compared exactly, since guard samples are never computed with. Writes that land further
      // out than Guard samples are not seen here.
      for (int i = 0; i < Guard; ++i)
        if (channel[std::size_t(i)] != GuardValue || channel[std::size_t(Guard + m_samples + i)] != GuardValue)
          return false;
    }
    return true;
  }
  namespace
  {
    // The object must not be null, and Face must be the type that `iid` names, because the result
    // passes through void*. Success holds a reference, which MInstance gives back in Release.
    template<class Face>
    Face* QueryFace(FUnknown* object, Iid iid)
    {
      void* face = nullptr;
      return object->queryInterface(IidBytes(iid), &face) == kResultOk ? static_cast<Face*>(face) : nullptr;
    }
  } // namespace

  MInstance::MInstance(MLibrary const& library, std::string hostName) : Host(std::move(hostName))
  {
    Component = static_cast<IComponent*>(library.CreateInstance(Iid::IComponent));
    if (!Component)
      return;
    Processor = QueryFace<IAudioProcessor>(Component, Iid::IAudioProcessor);
    // Asked of the component itself, so a plug-in whose controller is a separate class leaves this
    // null.
    Controller = QueryFace<IEditController>(Component, Iid::IEditController);
  }

  bool MInstance::Setup(double rate, int maxBlock, int32 mode)
  {
    // Samples are fixed at 32 bits, which matches the channelBuffers32 pointers MStereoBusBlock
    // fills in.
    ProcessSetup setup{mode, kSample32, maxBlock, rate};
    return Processor && Processor->setupProcessing(&setup) == kResultOk;
  }

  bool MInstance::Start(double rate, int maxBlock, int32 mode)
  {
    // The order is the format's: initialise, set up while inactive, activate, then start
    // processing. The chain ends at the first step that fails, and the steps before it stay in
    // force.
    return Valid() && Component->initialize(&Host) == kResultOk && Setup(rate, maxBlock, mode) &&
           Component->setActive(1) == kResultOk && Processor->setProcessing(1) == kResultOk;
  }

  void MInstance::Stop()
  {
    // Undoes Start from the end: processing stops before the component is deactivated. Termination
    // is left to Release.
    if (Processor)
      Processor->setProcessing(0);
    if (Component)
      Component->setActive(0);
  }

  uint32 MInstance::Release()
  {
    // The extra interfaces go first so that the component's release is the last one. Its count is
    // the answer: 0 when nobody else holds a reference, more when one is still out. Pointers are
    // cleared, so a second call does nothing and returns 0.
    if (Controller)
      Controller->release();
    if (Processor)
      Processor->release();
    Controller = nullptr;
    Processor = nullptr;
    uint32 last = 0;
    if (Component)
    {
      Component->terminate();
      last = Component->release();
      Component = nullptr;
    }
    return last;
  }

  MStereoBusBlock::MStereoBusBlock(int capacity) : Main(2, capacity), Side(2, capacity), Out(2, capacity)
  {
    // Clears the bus fields not set below. Entries 0 and 1 are the inputs, main and side, and
    // entry 2 is the output; Data relies on this order.
    std::memset(Buses, 0, sizeof Buses);
    Buses[0].numChannels = 2;
    Buses[0].channelBuffers32 = Main.Pointers();
    Buses[1].numChannels = 2;
    Buses[1].channelBuffers32 = Side.Pointers();
    Buses[2].numChannels = 2;
    Buses[2].channelBuffers32 = Out.Pointers();
  }

  ProcessData MStereoBusBlock::Data(int samples) noexcept
  {
    ProcessData data;
    // Fields not set below stay zero, so the parameter and event lists are null until the caller
    // supplies them.
    std::memset(&data, 0, sizeof data);
    data.numSamples = samples;
    data.numInputs = 2;
    data.numOutputs = 1;
    // The record points into this object, which must outlive its use. `samples` must not exceed
    // the capacity given to the constructor, as the buffers do not grow.
    data.inputs = Buses;
    data.outputs = Buses + 2;
    return data;
  }
} // namespace MVst3
