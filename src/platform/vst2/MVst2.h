/*
 * Fixes one memory layout and one set of numbers for hosts and effects to share; its single
 * function packs character codes. A call in either direction is an opcode with index, value, ptr
 * and opt: the host goes through the function pointers in AEffect, the effect through an
 * audioMasterCallback. The opcode decides what those arguments mean and which of the records ptr
 * leads to. Field order, field types and padding are all part of the contract, so an edit has to
 * keep the asserted sizes and offsets.
 */
#pragma once

// The VST 2.4 binary interface as hosts and effects exchange it: the effect record, the dispatcher and host-callback
// opcodes, and the records passed through them. Our own declarations of the public layout (x86-64 Linux, default
// alignment); the static_asserts pin every size and the offsets hosts read, so a slip cannot reach a host.

#include <cstddef>
#include <cstdint>

namespace Vst2
{
  using VstInt16 = std::int16_t;
  using VstInt32 = std::int32_t;
  using VstIntPtr = std::intptr_t;

  // Declared ahead because the function types take an AEffect pointer while the record itself
  // holds those function types.
  struct AEffect;

  using audioMasterCallback = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                            void* ptr, float opt);
  using AEffectDispatcherProc = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                              void* ptr, float opt);
  using AEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames);
  using AEffectProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, VstInt32 sampleFrames);
  using AEffectSetParameterProc = void (*)(AEffect* effect, VstInt32 index, float parameter);
  using AEffectGetParameterProc = float (*)(AEffect* effect, VstInt32 index);

  /// "VstP" read as a big-endian 32-bit code.
  constexpr VstInt32 kEffectMagic = 0x56737450;
  /// The format version an effect of this interface reports.
  constexpr VstInt32 kVstVersion = 2400;

  /// The effect record a host holds: the effect's whole face.
  struct AEffect
  {
    // FromAEffect compares this with kEffectMagic before it uses object. Four bytes of padding
    // follow, which puts dispatcher at offset 8.
    VstInt32 magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process; // accumulating, deprecated
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    VstInt32 flags;
    // flags ends at 60 and padding runs to 64, so the two reserved slots fill 64 to 79 and
    // initialDelay lands at 80. Narrowing them would shift the fields behind.
    VstIntPtr resvd1;
    VstIntPtr resvd2;
    VstInt32 initialDelay;
    VstInt32 realQualities;
    VstInt32 offQualities;
    float ioRatio;
    // AudioEffect stores its own address here, which is how the plain entry functions find the
    // object again.
    void* object;
    void* user;
    VstInt32 uniqueID;
    VstInt32 version;
    // Overwrites the outputs, where process adds to them.
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    // Fills the record from offset 136 to 192. A field added to the record has to be cut out of
    // this space to keep the size.
    char future[56];
  };
  static_assert(sizeof(AEffect) == 192);
  static_assert(offsetof(AEffect, dispatcher) == 8 && offsetof(AEffect, numPrograms) == 40);
  static_assert(offsetof(AEffect, flags) == 56 && offsetof(AEffect, initialDelay) == 80);
  static_assert(offsetof(AEffect, ioRatio) == 92 && offsetof(AEffect, object) == 96);
  static_assert(offsetof(AEffect, uniqueID) == 112 && offsetof(AEffect, processReplacing) == 120);

  /// AEffect::flags.
  enum VstAEffectFlags : VstInt32
  {
    effFlagsHasEditor = 1,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    // The AudioEffect constructor fills processDoubleReplacing whether or not this bit is set, so
    // the pointer alone does not announce double precision.
    effFlagsCanDoubleReplacing = 1 << 12,
  };

  /// Host to effect, through AEffect::dispatcher, and effect to host, through the host callback: one table each.
  enum Opcode : VstInt32
  {
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effSetSpeakerArrangement = 42,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effSetEditKnobMode = 61,
    effGetMidiKeyName = 66,
    effGetSpeakerArrangement = 69,
    effStartProcess = 71,
    effStopProcess = 72,
    effSetProcessPrecision = 77,
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,

    // Effect-to-host numbers start again at 0, so 0 is both effOpen and audioMasterAutomate and
    // the direction of the call tells them apart. One switch cannot hold cases from both groups
    // where their values coincide.
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterWantMidi = 6,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
  };

  /// Text sizes with their terminator.
  constexpr int kVstMaxProgNameLen = 24;
  constexpr int kVstMaxParamStrLen = 8;
  constexpr int kVstMaxVendorStrLen = 64;
  constexpr int kVstMaxProductStrLen = 64;
  constexpr int kVstMaxEffectNameLen = 32;
  // Sizes VstPinProperties::label and MidiKeyName::keyName, so another value moves the fields
  // behind them and fails the asserts.
  constexpr int kVstMaxLabelLen = 64;
  constexpr int kVstMaxShortLabelLen = 8;
  /// The buffer an effect may assume for a parameter name: hosts give at least this much (the nominal 8 is
  /// exceeded by every host in use).
  constexpr int kVstParamNameBufferLen = 25;

  /// audioMasterGetCurrentProcessLevel answers.
  enum VstProcessLevels : VstInt32
  {
    kVstProcessLevelUnknown = 0,
    kVstProcessLevelUser = 1,
    kVstProcessLevelRealtime = 2,
    kVstProcessLevelPrefetch = 3,
    kVstProcessLevelOffline = 4,
  };

  /// effGetPlugCategory answers.
  enum VstPlugCategory : VstInt32
  {
    // The default getPlugCategory gives this, not kPlugCategEffect, to an effect without
    // effFlagsIsSynth.
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
  };

  // Plain numbers, not bits: Read | Write is 2 | 3 = 3, which is Write again, while reading and
  // writing together is 4.
  enum VstAutomationStates : VstInt32
  {
    kVstAutomationUnsupported = 0,
    kVstAutomationOff = 1,
    kVstAutomationRead = 2,
    kVstAutomationWrite = 3,
    kVstAutomationReadWrite = 4,
  };

  // ---- Events -----------------------------------------------------------------------------------------------------
  enum VstEventTypes : VstInt32
  {
    kVstMidiType = 1,
    kVstSysExType = 6,
  };

  // The common head of an event. type tells which record the pointer really leads to, so it is
  // read before any cast.
  struct VstEvent
  {
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    char data[16];
  };
  static_assert(sizeof(VstEvent) == 32);

  // Has the first four fields of VstEvent at the same offsets and lays its own over the 16 data
  // bytes: three integers of 4 bytes, then four and four single bytes, less the one integer that
  // midiData replaces.
  struct VstMidiEvent
  {
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 noteLength;
    VstInt32 noteOffset;
    // Raw MIDI bytes, status first: 0x90, 60, 100 is a note-on for key 60 at velocity 100. char is
    // signed on this platform, so 0x90 reads as −112; convert to unsigned char before comparing.
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
  };
  static_assert(sizeof(VstMidiEvent) == 32 && offsetof(VstMidiEvent, midiData) == 24);

  /// A block of event pointers; `events` runs on past its declared two entries to numEvents.
  struct VstEvents
  {
    VstInt32 numEvents;
    VstIntPtr reserved;
    // A block for n events takes 16 + 8n bytes: five events need 56, so sizeof(VstEvents) is too
    // small for allocating or copying it.
    VstEvent* events[2];
  };
  static_assert(sizeof(VstEvents) == 32 && offsetof(VstEvents, events) == 16);

  // ---- Transport ----------------------------------------------------------------------------------------------------
  enum VstTimeInfoFlags : VstInt32
  {
    kVstTransportChanged = 1,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7,
    // From here on the bits tell which VstTimeInfo fields hold a value; the lower ones report
    // states. tempo, for example, counts when flags & 1024 is nonzero.
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
    kVstSmpteValid = 1 << 14,
    kVstClockValid = 1 << 15,
  };

  // samplePos and sampleRate have no validity bit; the other values are to be read after testing
  // theirs.
  struct VstTimeInfo
  {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    // Counted in quarter notes, like the bar and cycle positions: in 4/4 throughout, the third bar
    // starts at 8.0.
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    VstInt32 timeSigNumerator;
    VstInt32 timeSigDenominator;
    VstInt32 smpteOffset;
    VstInt32 smpteFrameRate;
    VstInt32 samplesToNextClock;
    VstInt32 flags;
  };
  static_assert(sizeof(VstTimeInfo) == 88 && offsetof(VstTimeInfo, flags) == 84);

  // ---- Pins and speakers --------------------------------------------------------------------------------------------
  enum VstPinPropertiesFlags : VstInt32
  {
    kVstPinIsActive = 1,
    kVstPinIsStereo = 1 << 1,
    kVstPinUseSpeaker = 1 << 2,
  };

  // Mono is 0, so a zeroed record reads as mono and not as empty, which is −1.
  enum VstSpeakerArrangementType : VstInt32
  {
    kSpeakerArrUserDefined = -2,
    kSpeakerArrEmpty = -1,
    kSpeakerArrMono = 0,
    kSpeakerArrStereo = 1,
    kSpeakerArr80Music = 25,
  };

  struct VstPinProperties
  {
    char label[kVstMaxLabelLen];
    VstInt32 flags;
    VstInt32 arrangementType;
    char shortLabel[kVstMaxShortLabelLen];
    char future[48];
  };
  static_assert(sizeof(VstPinProperties) == 128 && offsetof(VstPinProperties, flags) == 64);

  struct VstSpeakerProperties
  {
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[64];
    VstInt32 type;
    char future[28];
  };
  static_assert(sizeof(VstSpeakerProperties) == 112);

  /// `speakers` runs on past its declared eight entries to numChannels.
  struct VstSpeakerArrangement
  {
    VstInt32 type;
    VstInt32 numChannels;
    // A layout of n channels takes 8 + 112n bytes: two use 232, twelve need 1352, more than the
    // 904 declared.
    VstSpeakerProperties speakers[8];
  };
  static_assert(sizeof(VstSpeakerArrangement) == 904 && offsetof(VstSpeakerArrangement, speakers) == 8);

  // ---- Editor and key names ----------------------------------------------------------------------------------------
  struct ERect
  {
    VstInt16 top;
    VstInt16 left;
    VstInt16 bottom;
    VstInt16 right;
  };
  static_assert(sizeof(ERect) == 8);

  // Does not cross the interface as a record: dispatcherX builds it from the index, value and opt
  // of a key opcode.
  struct VstKeyCode
  {
    VstInt32 character;
    unsigned char virt;
    unsigned char modifier;
  };
  static_assert(sizeof(VstKeyCode) == 8);

  struct MidiKeyName
  {
    VstInt32 thisProgramIndex;
    VstInt32 thisKeyNumber;
    char keyName[kVstMaxLabelLen];
    VstInt32 reserved;
    VstInt32 flags;
  };
  static_assert(sizeof(MidiKeyName) == 80 && offsetof(MidiKeyName, keyName) == 8);

  /// A four-character code packed big-endian, as unique IDs are compared.
  constexpr VstInt32 CCONST(char a, char b, char c, char d)
  {
    // Each char passes through uint8_t first, since a negative one would sign-extend and set the
    // bits of the characters before it. Shifting unsigned values keeps a first character of 0x80
    // or above from overflowing a signed integer. 'V', 's', 't', 'P' give 0x56, 0x73, 0x74, 0x50,
    // hence 0x56737450.
    return VstInt32((std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16) |
                    (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d)));
  }
  static_assert(CCONST('V', 's', 't', 'P') == kEffectMagic);
} // namespace Vst2
