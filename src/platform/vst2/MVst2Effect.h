#pragma once

// The effect side of the VST 2.4 interface: AudioEffect owns the AEffect record a host holds and turns the host's
// dispatcher opcodes into virtual operations; AudioEffectX adds the 2.x operations; AEffEditor is the editor the
// effect answers the editor opcodes with. Every operation a subclass does not override answers as a plain 2.4
// effect does: nothing done, false or 0.
//
// Threads: the host calls the dispatcher on its main thread, except effProcessEvents, which comes on the audio
// thread with the process calls. OnMainThreadCall runs at the start of every other dispatcher call.

#include "platform/vst2/MVst2.h"

namespace Vst2
{
  class AudioEffect;

  class AEffEditor
  {
  public:
    explicit AEffEditor(AudioEffect* effect = nullptr) noexcept : effect(effect) {}
    virtual ~AEffEditor() = default;
    AEffEditor(AEffEditor const&) = delete;
    AEffEditor& operator=(AEffEditor const&) = delete;

    virtual bool getRect(ERect** rect)
    {
      if (rect)
        *rect = nullptr;
      return false;
    }
    virtual bool open(void* ptr)
    {
      systemWindow = ptr;
      return false;
    }
    virtual void close() { systemWindow = nullptr; }
    virtual void idle() {}
    virtual bool onKeyDown(VstKeyCode&) { return false; }
    virtual bool onKeyUp(VstKeyCode&) { return false; }
    virtual bool setKnobMode(VstInt32) { return false; }
    virtual void update() {}
    virtual void postUpdate() {}

    AudioEffect* getEffect() const noexcept { return effect; }
    bool isOpen() const noexcept { return systemWindow != nullptr; }

  protected:
    AudioEffect* effect;
    void* systemWindow = nullptr;
  };

  class AudioEffect
  {
  public:
    /// Fills the record: magic, the entry trampolines, the counts given, one in and one out, sample rate 44100,
    /// block size 1024, version 1, replacing enabled. [main thread]
    AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
    /// Deletes the editor.
    virtual ~AudioEffect();
    AudioEffect(AudioEffect const&) = delete;
    AudioEffect& operator=(AudioEffect const&) = delete;

    /// The record handed to the host; its object field points back here.
    AEffect* getAeffect() noexcept { return &cEffect; }
    static AudioEffect* FromAEffect(AEffect* effect) noexcept
    {
      return effect && effect->magic == kEffectMagic ? static_cast<AudioEffect*>(effect->object) : nullptr;
    }

    /// The dispatcher; effClose deletes the effect after close(). Every pointer argument is checked before use.
    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    // ---- Operations a host reaches --------------------------------------------------------------------------------
    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    virtual void setSampleRate(float rate) { sampleRate = rate; }
    virtual void setBlockSize(VstInt32 size) { blockSize = size; }
    virtual void processReplacing(float**, float**, VstInt32) {}
    virtual void processDoubleReplacing(double**, double**, VstInt32) {}
    virtual void setParameter(VstInt32, float) {}
    virtual float getParameter(VstInt32) { return 0.0f; }
    virtual void setProgram(VstInt32 program) { curProgram = program; }
    virtual VstInt32 getProgram() { return curProgram; }
    virtual void setProgramName(char*) {}
    virtual void getProgramName(char* name) { name[0] = 0; }
    virtual void getParameterLabel(VstInt32, char* text) { text[0] = 0; }
    virtual void getParameterDisplay(VstInt32, char* text) { text[0] = 0; }
    virtual void getParameterName(VstInt32, char* text) { text[0] = 0; }
    virtual VstInt32 getChunk(void**, bool) { return 0; }
    virtual VstInt32 setChunk(void*, VstInt32, bool) { return 0; }

    // ---- Calls to the host ----------------------------------------------------------------------------------------
    /// The host's format version; 1 when it answers 0.
    virtual VstInt32 getMasterVersion();
    /// setParameter, then audioMasterAutomate.
    virtual void setParameterAutomated(VstInt32 index, float value);
    /// Sends one opcode to the host; 0 without a callback.
    VstIntPtr CallHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);

    // ---- The record's fields ----------------------------------------------------------------------------------------
    void setUniqueID(VstInt32 id) noexcept { cEffect.uniqueID = id; }
    void setNumInputs(VstInt32 inputs) noexcept { cEffect.numInputs = inputs; }
    void setNumOutputs(VstInt32 outputs) noexcept { cEffect.numOutputs = outputs; }
    void setInitialDelay(VstInt32 delay) noexcept { cEffect.initialDelay = delay; }
    void canProcessReplacing(bool state = true) noexcept { SetFlag(effFlagsCanReplacing, state); }
    void programsAreChunks(bool state = true) noexcept { SetFlag(effFlagsProgramChunks, state); }
    void isSynth(bool state = true) noexcept { SetFlag(effFlagsIsSynth, state); }
    /// Takes the editor (deleted with the effect) and sets the has-editor flag.
    void setEditor(AEffEditor* newEditor) noexcept;
    AEffEditor* getEditor() const noexcept { return editor; }
    float getSampleRate() const noexcept { return sampleRate; }
    VstInt32 getBlockSize() const noexcept { return blockSize; }

  protected:
    /// Runs at the start of every dispatcher call except effProcessEvents. [main thread]
    virtual void OnMainThreadCall() {}
    /// The opcodes AudioEffectX adds; 0 here.
    virtual VstIntPtr dispatcherX(VstInt32, VstInt32, VstIntPtr, void*, float) { return 0; }
    void SetFlag(VstInt32 flag, bool state) noexcept
    {
      cEffect.flags = state ? (cEffect.flags | flag) : (cEffect.flags & ~flag);
    }

    float sampleRate = 44100.0f;
    VstInt32 blockSize = 1024;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 curProgram = 0;
    audioMasterCallback audioMaster;
    AEffEditor* editor = nullptr;
    AEffect cEffect;
  };

  class AudioEffectX : public AudioEffect
  {
  public:
    using AudioEffect::AudioEffect;

    // ---- 2.x operations a host reaches -----------------------------------------------------------------------------
    virtual bool processEvents(VstEvents*) { return false; }
    virtual bool canParameterBeAutomated(VstInt32) { return true; }
    virtual bool string2parameter(VstInt32, char*) { return false; }
    virtual bool getProgramNameIndexed(VstInt32, VstInt32, char*) { return false; }
    virtual bool getInputProperties(VstInt32, VstPinProperties*) { return false; }
    virtual bool getOutputProperties(VstInt32, VstPinProperties*) { return false; }
    virtual VstPlugCategory getPlugCategory()
    {
      return (cEffect.flags & effFlagsIsSynth) ? kPlugCategSynth : kPlugCategUnknown;
    }
    virtual bool setSpeakerArrangement(VstSpeakerArrangement*, VstSpeakerArrangement*) { return false; }
    virtual bool getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output)
    {
      *input = nullptr;
      *output = nullptr;
      return false;
    }
    virtual bool setBypass(bool) { return false; }
    virtual bool getEffectName(char*) { return false; }
    virtual bool getVendorString(char*) { return false; }
    virtual bool getProductString(char*) { return false; }
    virtual VstInt32 getVendorVersion() { return 0; }
    virtual VstInt32 canDo(char const*) { return 0; }
    virtual VstInt32 getGetTailSize() { return 0; }
    virtual VstInt32 getVstVersion() { return kVstVersion; }
    virtual bool getMidiKeyName(VstInt32, MidiKeyName*) { return false; }
    virtual VstInt32 getAutomationState() { return kVstAutomationUnsupported; }
    virtual VstInt32 startProcess() { return 0; }
    virtual VstInt32 stopProcess() { return 0; }

    // ---- 2.x calls to the host --------------------------------------------------------------------------------------
    /// The host's transport for the filter; null when it has none.
    VstTimeInfo* getTimeInfo(VstInt32 filter);
    VstInt32 getCurrentProcessLevel();
    bool ioChanged();
    bool updateDisplay();
    bool beginEdit(VstInt32 index);
    bool endEdit(VstInt32 index);
    bool sizeWindow(VstInt32 width, VstInt32 height);
    /// The deprecated want-events call (opcode 6, value 1), which 2.4 hosts still take as "give me MIDI".
    void wantEvents(VstInt32 filter = 1);
    bool sendVstEventsToHost(VstEvents* events);

  protected:
    VstIntPtr dispatcherX(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;
  };
} // namespace Vst2
