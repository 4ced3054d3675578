/*
 * Plays the host to one VST2 effect: a library is loaded, its entry is handed a callback, and the
 * effect's calls are answered from fields set beforehand. Create has to succeed before Dispatch
 * and Close have an effect to act on. Calls from the effect arrive at the static Callback, which
 * finds the host object and passes them to Answer for recording and reply. Guarded text buffers
 * show whether an effect wrote outside the room it was given.
 */
#include "platform/vst2/MVst2Host.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>

namespace Vst2
{
  namespace
  {
    // One per thread, so hosts creating effects on different threads do not receive each other's
    // early calls.
    thread_local MScriptedHost* Creating = nullptr;
    constexpr char GuardByte = char(0xA5);
  } // namespace

  MScriptedHost::~MScriptedHost()
  {
    // The effect holds a raw pointer to this host in resvd1, so it is closed while the host's
    // fields still exist.
    Close();
  }

  AEffect* MScriptedHost::Create(std::function<AEffect*(audioMasterCallback)> const& entry)
  {
    if (!entry)
      return nullptr;
    // Saved and put back, so an entry that creates a further effect through a second host leaves
    // the outer one current again.
    MScriptedHost* previous = Creating;
    Creating = this;
    AEffect* effect = entry(&Callback);
    Creating = previous;
    if (effect)
    {
      effect->resvd1 = reinterpret_cast<VstIntPtr>(this);
      Effect = effect;
    }
    return effect;
  }

  void MScriptedHost::Close()
  {
    if (!Effect)
      return;
    AEffect* effect = Effect;
    // Cleared before effClose deletes the effect: a second Close, or a Dispatch made during
    // closing, then finds nothing to call.
    Effect = nullptr;
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
  }

  VstIntPtr MScriptedHost::Dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
  {
    return Effect ? Effect->dispatcher(Effect, opcode, index, value, ptr, opt) : 0;
  }

  int MScriptedHost::Count(VstInt32 opcode) const
  {
    return int(std::count_if(Calls.begin(), Calls.end(), [&](MHostCall const& c) { return c.Opcode == opcode; }));
  }

  VstIntPtr MScriptedHost::Callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                    float opt)
  {
    MScriptedHost* host = effect && effect->resvd1 ? reinterpret_cast<MScriptedHost*>(effect->resvd1) : Creating;
    return host ? host->Answer(opcode, index, value, ptr, opt) : 0;
  }

  VstIntPtr MScriptedHost::Answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
  {
    if (Recording)
      Calls.push_back(MHostCall{opcode, index, value, opt});
    switch (opcode)
    {
    case audioMasterVersion:
      return Version;
    case audioMasterGetProductString:
      if (ptr)
      {
        // The host's buffer holds 64 bytes by the format's rule.
        std::size_t n = std::min<std::size_t>(ProductString.size(), kVstMaxProductStrLen - 1);
        // One byte is kept for the terminator: a name of 70 characters is cut to 63, with the zero
        // at index 63.
        std::memcpy(ptr, ProductString.data(), n);
        static_cast<char*>(ptr)[n] = 0;
      }
      return 1;
    case audioMasterGetCurrentProcessLevel:
      return ProcessLevel;
    case audioMasterGetTime:
      if (Recording)
        TimeFilters.push_back(VstInt32(value));
      // The address of the host's own record goes out, so it is valid only as long as this host.
      return NoTime ? 0 : reinterpret_cast<VstIntPtr>(&TimeInfo);
    case audioMasterProcessEvents:
    {
      auto* events = static_cast<VstEvents*>(ptr);
      if (!events)
        return 0;
      for (VstInt32 i = 0; i < events->numEvents; ++i)
      {
        VstEvent* e = events->events[i];
        // The type is checked before the cast, and the event is copied because its memory belongs
        // to the effect.
        if (e && e->type == kVstMidiType && Recording)
          MIDIOut.push_back(*reinterpret_cast<VstMidiEvent*>(e));
      }
      return 1;
    }
    case audioMasterCanDo:
    {
      char const* text = static_cast<char const*>(ptr);
      if (!text)
        return 0;
      // -1 is a definite no, while 0 would mean "don't know".
      return std::find(CanDo.begin(), CanDo.end(), std::string(text)) != CanDo.end() ? 1 : -1;
    }
    case audioMasterIOChanged:
    case audioMasterUpdateDisplay:
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
    case audioMasterAutomate:
    case audioMasterSizeWindow:
      return 1;
    default:
      return 0;
    }
  }

  bool MLibrary::Load(std::string const& path, bool deepBind)
  {
    Unload();
    // RTLD_NOW makes unresolved functions fail here rather than at their first call.
    int flags = RTLD_NOW | RTLD_LOCAL;
#ifdef RTLD_DEEPBIND
    if (deepBind)
      flags |= RTLD_DEEPBIND;
#else
    (void)deepBind;
#endif
    m_handle = dlopen(path.c_str(), flags);
    if (!m_handle)
    {
      char const* error = dlerror();
      m_error = error ? error : "dlopen failed";
      return false;
    }
    m_main = reinterpret_cast<VSTPluginMainProc>(dlsym(m_handle, "VSTPluginMain"));
    if (!m_main)
    {
      m_error = "no VSTPluginMain";
      // Unload leaves m_error alone, so the reason survives.
      Unload();
      return false;
    }
    return true;
  }

  void MLibrary::Unload()
  {
    m_main = nullptr;
    if (m_handle)
      dlclose(m_handle);
    m_handle = nullptr;
  }

  void* MLibrary::Symbol(char const* name) const noexcept
  {
    return m_handle ? dlsym(m_handle, name) : nullptr;
  }

  // The text area starts out filled with the guard byte too, so a buffer the effect never wrote
  // has no terminator and fails Intact.
  MGuardedText::MGuardedText(int size) : m_size(size), m_bytes(std::size_t(size + 2 * Guard), GuardByte) {}

  bool MGuardedText::Intact() const
  {
    for (int i = 0; i < Guard; ++i)
      if (m_bytes[std::size_t(i)] != GuardByte || m_bytes[std::size_t(Guard + m_size + i)] != GuardByte)
        return false;
    return std::memchr(m_bytes.data() + Guard, 0, std::size_t(m_size)) != nullptr;
  }

  std::string MGuardedText::Text() const
  {
    char const* begin = m_bytes.data() + Guard;
    // Bounded by the size, so text without a terminator yields m_size characters at most.
    std::size_t n = strnlen(begin, std::size_t(m_size));
    return std::string(begin, n);
  }
} // namespace Vst2
