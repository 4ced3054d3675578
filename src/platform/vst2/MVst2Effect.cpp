/*
 * Connects the C function pointers of an AEffect record to a C++ object. The constructor fills the
 * record with the entry functions, and each of them but the accumulating one recovers the object
 * through FromAEffect and makes a virtual call. AudioEffect::dispatcher decodes the basic opcodes
 * and hands the rest to dispatcherX, where AudioEffectX decodes the 2.x ones. Calls the other way,
 * from effect to host, all pass through CallHost. The object lives until effClose, which deletes
 * it together with the record inside it.
 */
#include "platform/vst2/MVst2Effect.h"

#include <cstring>

namespace Vst2
{
  namespace
  {
    // A record without the right magic or object gives 0, the same answer as an unhandled opcode.
    VstIntPtr DispatchEntry(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
    {
      AudioEffect* effect = AudioEffect::FromAEffect(e);
      return effect ? effect->dispatcher(opcode, index, value, ptr, opt) : 0;
    }

    void ProcessEntry(AEffect*, float**, float**, VstInt32)
    {
      // The accumulating call is deprecated: it does nothing.
    }

    void ProcessReplacingEntry(AEffect* e, float** inputs, float** outputs, VstInt32 frames)
    {
      if (AudioEffect* effect = AudioEffect::FromAEffect(e))
        effect->processReplacing(inputs, outputs, frames);
    }

    // Installed for every effect; where processDoubleReplacing is not overridden, the call returns
    // with the outputs untouched.
    void ProcessDoubleReplacingEntry(AEffect* e, double** inputs, double** outputs, VstInt32 frames)
    {
      if (AudioEffect* effect = AudioEffect::FromAEffect(e))
        effect->processDoubleReplacing(inputs, outputs, frames);
    }

    void SetParameterEntry(AEffect* e, VstInt32 index, float value)
    {
      if (AudioEffect* effect = AudioEffect::FromAEffect(e))
        effect->setParameter(index, value);
    }

    float GetParameterEntry(AEffect* e, VstInt32 index)
    {
      AudioEffect* effect = AudioEffect::FromAEffect(e);
      return effect ? effect->getParameter(index) : 0.0f;
    }
  } // namespace

  AudioEffect::AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
      : numPrograms(numPrograms), numParams(numParams), audioMaster(audioMaster)
  {
    // Has to come before the assignments: cEffect has no initializer, and this zeroes the reserved
    // fields and those not set here, such as initialDelay and user.
    std::memset(&cEffect, 0, sizeof cEffect);
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = &DispatchEntry;
    cEffect.process = &ProcessEntry;
    cEffect.setParameter = &SetParameterEntry;
    cEffect.getParameter = &GetParameterEntry;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 1;
    cEffect.flags = effFlagsCanReplacing;
    cEffect.ioRatio = 1.0f;
    // Stored as an AudioEffect pointer because FromAEffect casts the void pointer back to exactly
    // that type; a derived pointer could differ in address.
    cEffect.object = this;
    // Stays until setUniqueID replaces it, so two effects that both keep it carry the same ID.
    cEffect.uniqueID = CCONST('N', 'o', 'E', 'f');
    cEffect.version = 1;
    cEffect.processReplacing = &ProcessReplacingEntry;
    cEffect.processDoubleReplacing = &ProcessDoubleReplacingEntry;
  }

  AudioEffect::~AudioEffect()
  {
    // The subclass part is already gone at this point, so an editor destructor that calls the
    // effect's virtual methods reaches the AudioEffect versions.
    delete editor;
    // A host that calls through a stale record finds no effect behind it.
    cEffect.magic = 0;
    cEffect.object = nullptr;
  }

  void AudioEffect::setEditor(AEffEditor* newEditor) noexcept
  {
    // Setting the current editor again must not delete it. Passing null deletes the old editor and
    // clears the flag.
    if (newEditor != editor)
      delete editor;
    editor = newEditor;
    SetFlag(effFlagsHasEditor, editor != nullptr);
  }

  VstIntPtr AudioEffect::CallHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
  {
    return audioMaster ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
  }

  VstInt32 AudioEffect::getMasterVersion()
  {
    VstInt32 version = VstInt32(CallHost(audioMasterVersion));
    return version == 0 ? 1 : version;
  }

  void AudioEffect::setParameterAutomated(VstInt32 index, float value)
  {
    // The effect takes the value first, so a host that calls getParameter from within the callback
    // reads the new one. The host is told the value as passed in, even if setParameter stored a
    // limited one.
    setParameter(index, value);
    CallHost(audioMasterAutomate, index, 0, nullptr, value);
  }

  VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
  {
    // Runs before the switch, so subclasses get this hook for unknown opcodes too, and before
    // effClose destroys the object.
    if (opcode != effProcessEvents)
      OnMainThreadCall();
    char* text = static_cast<char*>(ptr);
    switch (opcode)
    {
    case effOpen:
      open();
      return 0;
    // close() runs while the subclass is still whole, which a call from the base destructor could
    // not offer. The effect must come from new, and after the delete nothing may touch a member,
    // so the answer is a constant.
    case effClose:
      close();
      delete this;
      return 1;
    case effSetProgram:
      // Tested at full pointer width before narrowing: with three programs 0 to 2 pass, and
      // 0x100000001 is refused instead of becoming program 1.
      if (value >= 0 && value < numPrograms)
        setProgram(VstInt32(value));
      return 0;
    case effGetProgram:
      return getProgram();
    case effSetProgramName:
      if (text)
        setProgramName(text);
      return 0;
    case effGetProgramName:
      if (text)
        getProgramName(text);
      return 0;
    // index goes on as received here and in the next two cases, so an override has to check its
    // range.
    case effGetParamLabel:
      if (text)
        getParameterLabel(index, text);
      return 0;
    case effGetParamDisplay:
      if (text)
        getParameterDisplay(index, text);
      return 0;
    case effGetParamName:
      if (text)
        getParameterName(index, text);
      return 0;
    case effSetSampleRate:
      setSampleRate(opt);
      return 0;
    case effSetBlockSize:
      setBlockSize(VstInt32(value));
      return 0;
    case effMainsChanged:
      if (value)
        resume();
      else
        suspend();
      return 0;
    case effEditGetRect:
      if (editor && ptr)
        return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
      return 0;
    case effEditOpen:
      // The base AEffEditor::open notes the window but returns false, so the host gets 1 only from
      // an override that returns true.
      return editor && editor->open(ptr) ? 1 : 0;
    case effEditClose:
      if (editor)
        editor->close();
      return 0;
    case effEditIdle:
      if (editor)
        editor->idle();
      return 0;
    case effGetChunk:
      // The answer is the chunk's size in bytes; a nonzero index asks for the current program
      // alone rather than the whole bank.
      return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk:
      return setChunk(ptr, VstInt32(value), index != 0);
    default:
      return dispatcherX(opcode, index, value, ptr, opt);
    }
  }

  // ---- AudioEffectX -----------------------------------------------------------------------------------------------

  VstIntPtr AudioEffectX::dispatcherX(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
  {
    char* text = static_cast<char*>(ptr);
    switch (opcode)
    {
    case effProcessEvents:
      return processEvents(static_cast<VstEvents*>(ptr)) ? 1 : 0;
    case effCanBeAutomated:
      return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter:
      return text && string2parameter(index, text) ? 1 : 0;
    case effGetProgramNameIndexed:
      // The argument order changes: value is the category and index the program.
      return text && getProgramNameIndexed(VstInt32(value), index, text) ? 1 : 0;
    case effGetInputProperties:
      return ptr && getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetOutputProperties:
      return ptr && getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetPlugCategory:
      return getPlugCategory();
    case effSetSpeakerArrangement:
      // Both arguments are pointers; the input arrangement travels as an integer in value.
      return setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                   static_cast<VstSpeakerArrangement*>(ptr))
                 ? 1
                 : 0;
    case effGetSpeakerArrangement:
    {
      auto** input = reinterpret_cast<VstSpeakerArrangement**>(value);
      auto** output = static_cast<VstSpeakerArrangement**>(ptr);
      // Tested together before the call, because the default getSpeakerArrangement writes through
      // both.
      if (!input || !output)
        return 0;
      return getSpeakerArrangement(input, output) ? 1 : 0;
    }
    case effSetBypass:
      return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName:
      return text && getEffectName(text) ? 1 : 0;
    case effGetVendorString:
      return text && getVendorString(text) ? 1 : 0;
    case effGetProductString:
      return text && getProductString(text) ? 1 : 0;
    case effGetVendorVersion:
      return getVendorVersion();
    case effCanDo:
      // Passed on as a number, since an effect may also answer −1 for a definite no.
      return text ? canDo(text) : 0;
    case effGetTailSize:
      return getGetTailSize();
    case effGetVstVersion:
      return getVstVersion();
    case effEditKeyDown:
    case effEditKeyUp:
    {
      if (!editor)
        return 0;
      // The key is a local copy: a handler may change it, but must not keep the reference after
      // returning.
      VstKeyCode key{index, static_cast<unsigned char>(value), static_cast<unsigned char>(opt)};
      return (opcode == effEditKeyDown ? editor->onKeyDown(key) : editor->onKeyUp(key)) ? 1 : 0;
    }
    case effSetEditKnobMode:
      return editor && editor->setKnobMode(VstInt32(value)) ? 1 : 0;
    case effGetMidiKeyName:
      return ptr && getMidiKeyName(index, static_cast<MidiKeyName*>(ptr)) ? 1 : 0;
    case effStartProcess:
      return startProcess();
    case effStopProcess:
      return stopProcess();
    default:
      // Declared opcodes without a case, such as effSetProcessPrecision, also end here with 0.
      return 0;
    }
  }

  VstTimeInfo* AudioEffectX::getTimeInfo(VstInt32 filter)
  {
    // The host returns the record's address as an integer. The record stays the host's, so it is
    // not to be deleted.
    return reinterpret_cast<VstTimeInfo*>(CallHost(audioMasterGetTime, 0, filter));
  }

  VstInt32 AudioEffectX::getCurrentProcessLevel()
  {
    // Without a host callback this is 0, which reads as kVstProcessLevelUnknown.
    return VstInt32(CallHost(audioMasterGetCurrentProcessLevel));
  }

  bool AudioEffectX::ioChanged()
  {
    // Carries no values, so the record's fields, such as numInputs or initialDelay, must be
    // updated before the call.
    return CallHost(audioMasterIOChanged) != 0;
  }

  bool AudioEffectX::updateDisplay()
  {
    return CallHost(audioMasterUpdateDisplay) != 0;
  }

  // Opens a gesture on one parameter; setParameterAutomated calls follow, and endEdit with the
  // same index closes it.
  bool AudioEffectX::beginEdit(VstInt32 index)
  {
    return CallHost(audioMasterBeginEdit, index) != 0;
  }

  bool AudioEffectX::endEdit(VstInt32 index)
  {
    return CallHost(audioMasterEndEdit, index) != 0;
  }

  bool AudioEffectX::sizeWindow(VstInt32 width, VstInt32 height)
  {
    // Width travels in index and height in value.
    return CallHost(audioMasterSizeWindow, width, height) != 0;
  }

  void AudioEffectX::wantEvents(VstInt32 filter)
  {
    CallHost(audioMasterWantMidi, 0, filter);
  }

  bool AudioEffectX::sendVstEventsToHost(VstEvents* events)
  {
    return CallHost(audioMasterProcessEvents, 0, 0, events) != 0;
  }
} // namespace Vst2
