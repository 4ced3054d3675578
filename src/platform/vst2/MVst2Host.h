#pragma once

// The host side of the VST 2.4 interface, for our own hosts (the test host, the conformance harness and the
// benchmark): a plug-in library loaded as Linux hosts load it, and a scripted host that answers the effect's
// callback from fields the caller sets and records every call it receives (MIDI the effect sends is copied).

#include "platform/vst2/MVst2.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace Vst2
{
  /// The entry every VST2 library exports.
  using VSTPluginMainProc = AEffect* (*)(audioMasterCallback audioMaster);

  /// One call the effect made to the host.
  struct MHostCall
  {
    VstInt32 Opcode = 0;
    VstInt32 Index = 0;
    VstIntPtr Value = 0;
    float Opt = 0.0f;
  };

  /// A host the caller scripts. The callback finds it through the effect's resvd1 field (the host's own); calls
  /// made while the effect is being created, before the host could store itself there, reach the host that is
  /// creating on this thread. [the thread that drives the effect]
  class MScriptedHost
  {
  public:
    MScriptedHost() { TimeInfo = VstTimeInfo{}; }
    ~MScriptedHost();
    MScriptedHost(MScriptedHost const&) = delete;
    MScriptedHost& operator=(MScriptedHost const&) = delete;

    /// Calls `entry` (VSTPluginMain, or any creation given the callback); on success stores this host in the
    /// effect and keeps the effect.
    AEffect* Create(std::function<AEffect*(audioMasterCallback)> const& entry);
    /// effClose (the effect deletes itself); nothing without an effect.
    void Close();
    /// The dispatcher of the effect.
    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);
    /// Number of recorded calls of an opcode.
    int Count(VstInt32 opcode) const;

    static VstIntPtr Callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    // ---- Script --------------------------------------------------------------------------------------------------
    VstIntPtr Version = 2400;
    std::string ProductString = "Test host";
    VstInt32 ProcessLevel = kVstProcessLevelRealtime;
    /// audioMasterGetTime hands this record out unless `NoTime`.
    VstTimeInfo TimeInfo;
    bool NoTime = false;
    /// Answers to audioMasterCanDo.
    std::vector<std::string> CanDo = {"sendVstEvents", "sendVstMidiEvent", "receiveVstEvents", "sizeWindow"};

    // ---- Record --------------------------------------------------------------------------------------------------
    /// False: nothing is recorded (no allocation), for callbacks that come from an audio thread.
    bool Recording = true;
    AEffect* Effect = nullptr;
    std::vector<MHostCall> Calls;
    /// The MIDI events sent with audioMasterProcessEvents, in order.
    std::vector<VstMidiEvent> MIDIOut;
    /// The filters of the audioMasterGetTime calls.
    std::vector<VstInt32> TimeFilters;

  private:
    VstIntPtr Answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
  };

  /// A VST2 library: dlopen (RTLD_NOW | RTLD_LOCAL, plus RTLD_DEEPBIND unless the sanitizer runtimes forbid it)
  /// and its VSTPluginMain. [main thread]
  class MLibrary
  {
  public:
    MLibrary() = default;
    ~MLibrary() { Unload(); }
    MLibrary(MLibrary const&) = delete;
    MLibrary& operator=(MLibrary const&) = delete;

    /// False with Error() set when the file does not load or lacks VSTPluginMain.
    bool Load(std::string const& path, bool deepBind);
    void Unload();
    std::string const& Error() const noexcept { return m_error; }
    VSTPluginMainProc Main() const noexcept { return m_main; }
    void* Symbol(char const* name) const noexcept;

  private:
    void* m_handle = nullptr;
    VSTPluginMainProc m_main = nullptr;
    std::string m_error;
  };

  /// The text an effect wrote into a host buffer of `size` bytes with guard bytes around it; Intact() is false
  /// when a byte outside was changed or the text has no terminator inside.
  class MGuardedText
  {
  public:
    explicit MGuardedText(int size);
    char* Data() noexcept { return m_bytes.data() + Guard; }
    bool Intact() const;
    std::string Text() const;

  private:
    static constexpr int Guard = 64;
    int m_size;
    std::vector<char> m_bytes;
  };
} // namespace Vst2
