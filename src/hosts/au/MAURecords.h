#pragma once

// The small records the Audio Unit adapter core speaks. Numbers (result codes, scopes, property ids, format flags,
// type codes) are the platform's; the layouts are ours: a glue layer on the real platform converts its own records
// into these and forwards. Text crosses as MAUText objects the receiver releases, as the platform's strings do.

#include <cstdint>
#include <string>
#include <vector>

namespace MAU
{
  using OSStatus = std::int32_t;

  // ---- Result codes ---------------------------------------------------------------------------------------------
  constexpr OSStatus NoErr = 0;
  constexpr OSStatus InvalidProperty = -10879;
  constexpr OSStatus InvalidParameter = -10878;
  constexpr OSStatus InvalidElement = -10877;
  constexpr OSStatus NoConnection = -10876;
  constexpr OSStatus TooManyFramesToProcess = -10874;
  constexpr OSStatus FormatNotSupported = -10868;
  constexpr OSStatus InvalidPropertyValue = -10851;
  /// What a transport callback answers when it has nothing to say.
  constexpr OSStatus CallbackUnavailable = -1;

  // ---- Scopes -----------------------------------------------------------------------------------------------------
  constexpr std::uint32_t GlobalScope = 0;
  constexpr std::uint32_t InputScope = 1;
  constexpr std::uint32_t OutputScope = 2;

  // ---- Property ids -----------------------------------------------------------------------------------------------
  constexpr std::uint32_t LatencyProperty = 12;
  constexpr std::uint32_t BypassEffectProperty = 21;
  constexpr std::uint32_t ContextNameProperty = 25;
  constexpr std::uint32_t InPlaceProcessingProperty = 29;
  constexpr std::uint32_t CocoaUIProperty = 31;
  constexpr std::uint32_t ParameterStringFromValueProperty = 33;
  constexpr std::uint32_t ParameterIDNameProperty = 34;
  constexpr std::uint32_t OfflineRenderProperty = 37;
  constexpr std::uint32_t HostIdentifierProperty = 46;
  constexpr std::uint32_t MIDIOutputCallbackInfoProperty = 47;
  constexpr std::uint32_t MIDIOutputCallbackProperty = 48;
  constexpr std::uint32_t InstrumentCountProperty = 1000;
  /// Private: the adapter's own address, for the editor factory.
  constexpr std::uint32_t AdapterAddressProperty = 64000;

  // ---- Component types --------------------------------------------------------------------------------------------
  constexpr std::uint32_t FourCC(char const (&code)[5]) noexcept
  {
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
  }
  constexpr std::uint32_t MusicDeviceType = FourCC("aumu");
  constexpr std::uint32_t MusicEffectType = FourCC("aumf");
  constexpr std::uint32_t LinearPCMFormat = FourCC("lpcm");

  // ---- Stream formats ---------------------------------------------------------------------------------------------
  constexpr std::uint32_t FormatIsFloat = 1u << 0;
  constexpr std::uint32_t FormatIsBigEndian = 1u << 1;
  constexpr std::uint32_t FormatIsSignedInteger = 1u << 2;
  constexpr std::uint32_t FormatIsPacked = 1u << 3;
  constexpr std::uint32_t FormatIsNonInterleaved = 1u << 5;
  constexpr std::uint32_t FormatFractionShift = 7;
  constexpr std::uint32_t FormatFractionMask = 0x3Fu << FormatFractionShift;

  /// One bus's sample format.
  struct StreamFormat
  {
    double SampleRate = 44100.0;
    std::uint32_t FormatID = LinearPCMFormat;
    std::uint32_t FormatFlags = FormatIsFloat | FormatIsPacked | FormatIsNonInterleaved;
    std::uint32_t BytesPerPacket = 4;
    std::uint32_t FramesPerPacket = 1;
    std::uint32_t BytesPerFrame = 4;
    std::uint32_t ChannelsPerFrame = 2;
    std::uint32_t BitsPerChannel = 32;

    /// 32-bit native floats, one buffer per channel unless `interleaved`.
    static StreamFormat Float32(double rate, std::uint32_t channels, bool interleaved = false) noexcept
    {
      StreamFormat f;
      f.SampleRate = rate;
      f.ChannelsPerFrame = channels;
      f.FormatFlags = FormatIsFloat | FormatIsPacked | (interleaved ? 0u : FormatIsNonInterleaved);
      f.BytesPerFrame = f.BytesPerPacket = interleaved ? 4 * channels : 4;
      return f;
    }
    bool IsInterleaved() const noexcept { return (FormatFlags & FormatIsNonInterleaved) == 0; }
  };

  /// One channel configuration offered to the host: -1 would mean "any", which is never offered here.
  struct ChannelInfo
  {
    std::int16_t InChannels = 0;
    std::int16_t OutChannels = 0;
  };

  // ---- Time ---------------------------------------------------------------------------------------------------------
  constexpr std::uint32_t TimeStampSampleTimeValid = 1u << 0;

  struct TimeStamp
  {
    double SampleTime = 0.0;
    std::uint64_t HostTime = 0;
    double RateScalar = 0.0;
    std::uint64_t WordClockTime = 0;
    std::uint32_t Flags = 0;
  };

  /// Render action flags: the adapter clears this one after every slice.
  constexpr std::uint32_t RenderOutputIsSilence = 1u << 4;

  // ---- Buffers ----------------------------------------------------------------------------------------------------
  struct Buffer
  {
    std::uint32_t NumberChannels = 1;
    std::uint32_t DataByteSize = 0;
    void* Data = nullptr;
  };

  /// The buffers of one bus: `Count` entries of `Buffers`, which the owner sizes.
  struct BufferList
  {
    std::uint32_t Count = 0;
    Buffer* Buffers = nullptr;
  };

  /// Supplies input bus `bus` for `frames` frames: fills the buffer list's data pointers (and may rely on the
  /// pointers already there). A non-zero result fails the pull.
  using InputCallback = OSStatus (*)(void* user, std::uint32_t& actionFlags, TimeStamp const& time, std::uint32_t bus,
                                     std::uint32_t frames, BufferList& buffers);

  // ---- Host transport callbacks ----------------------------------------------------------------------------------
  /// Each answers CallbackUnavailable when the host cannot tell; a null pointer is a callback the host did not give.
  struct HostCallbacks
  {
    void* User = nullptr;
    OSStatus (*BeatAndTempo)(void* user, double* currentBeat, double* currentTempo) = nullptr;
    OSStatus (*MusicalTimeLocation)(void* user, std::uint32_t* deltaSampleOffsetToNextBeat, float* timeSigNumerator,
                                    std::uint32_t* timeSigDenominator, double* currentMeasureDownBeat) = nullptr;
    OSStatus (*TransportState)(void* user, bool* isPlaying, bool* transportStateChanged,
                               double* currentSampleInTimeLine, bool* isCycling, double* cycleStartBeat,
                               double* cycleEndBeat) = nullptr;
  };

  // ---- Texts --------------------------------------------------------------------------------------------------------
  /// An owned UTF-8 text handed across; the receiver releases it with ReleaseText.
  struct Text
  {
    std::string Utf8;
  };
  Text* CreateText(std::string utf8);
  void ReleaseText(Text* text) noexcept;

  /// An owned list of texts handed across; the receiver releases it with ReleaseTextList.
  struct TextList
  {
    std::vector<std::string> Items;
  };
  void ReleaseTextList(TextList* list) noexcept;

  // ---- Property records ------------------------------------------------------------------------------------------
  /// Property 33. Without `Value` the parameter's current value is described. `String` is set by the adapter.
  struct ParameterStringFromValue
  {
    std::uint32_t ParameterID = 0;
    float const* Value = nullptr;
    Text* String = nullptr;
  };

  /// Property 34: 16 bytes here (an id, a length and a text reference). The desired length is not applied.
  struct ParameterIDName
  {
    std::int32_t ParameterID = 0;
    std::int32_t DesiredLength = 0;
    Text* Name = nullptr;
  };

  /// The platform's four-byte version: major revision, minor and bug-fix revision, stage, non-release revision.
  struct NumVersion
  {
    std::uint8_t MajorRevision = 0;
    std::uint8_t MinorAndBugRevision = 0;
    std::uint8_t Stage = 0;
    std::uint8_t NonReleaseRevision = 0;
  };

  /// Property 46 (written by the host; the text stays the host's).
  struct HostIdentifier
  {
    Text const* HostName = nullptr;
    NumVersion HostVersion;
  };

  /// Property 48: MIDI for output 0 of one render slice, as the bytes of a platform packet list (a 32-bit packet
  /// count, then per packet a 64-bit time stamp, a 16-bit length and the data; the next packet begins right after
  /// the data). The bytes are valid during the call only.
  using MIDIOutputCallback = OSStatus (*)(void* user, TimeStamp const& time, std::uint32_t outputNumber,
                                          std::uint8_t const* packetList, std::uint32_t size);
  struct MIDIOutputCallbackStruct
  {
    MIDIOutputCallback Callback = nullptr;
    void* User = nullptr;
  };

  /// Property 31 (the editor's view factory); filled by the creator's function.
  struct CocoaViewInfo
  {
    Text* BundleLocation = nullptr;
    Text* ClassName = nullptr;
  };
  using CocoaViewInfoFunction = OSStatus (*)(CocoaViewInfo& info);

  // ---- Parameters ---------------------------------------------------------------------------------------------------
  constexpr std::uint32_t BooleanUnit = 2;
  constexpr std::uint32_t CustomUnit = 26;

  constexpr std::uint32_t ParameterFlagValuesHaveStrings = 1u << 21;
  constexpr std::uint32_t ParameterFlagIsHighResolution = 1u << 23;
  constexpr std::uint32_t ParameterFlagIsElementMeta = 1u << 24;
  constexpr std::uint32_t ParameterFlagCFNameRelease = 1u << 4;
  constexpr std::uint32_t ParameterFlagHasCFNameString = 1u << 27;
  constexpr std::uint32_t ParameterFlagIsReadable = 1u << 30;
  constexpr std::uint32_t ParameterFlagIsWritable = 1u << 31;

  struct ParameterInfo
  {
    /// 8-bit text: at most 51 characters and a zero.
    char Name[52] = {};
    std::string CFName;
    std::uint32_t Unit = CustomUnit;
    std::string UnitName;
    float MinValue = 0.0f;
    float MaxValue = 1.0f;
    float DefaultValue = 0.0f;
    std::uint32_t Flags = 0;
  };

  // ---- State dictionary ---------------------------------------------------------------------------------------------
  /// One typed entry of the saved-state dictionary.
  struct DictionaryEntry
  {
    enum class Kind : std::uint8_t
    {
      Number,
      String,
      Data
    };
    std::string Key;
    Kind Type = Kind::Number;
    std::int32_t Number = 0;
    std::string Text;
    std::vector<std::uint8_t> Bytes;
  };

  /// Entries in insertion order; keys are unique (Put replaces).
  struct Dictionary
  {
    std::vector<DictionaryEntry> Entries;

    DictionaryEntry const* Find(std::string const& key) const noexcept;
    void PutNumber(std::string const& key, std::int32_t value);
    void PutString(std::string const& key, std::string utf8);
    void PutData(std::string const& key, std::vector<std::uint8_t> bytes);
    /// The number, text or bytes under `key`; false when the key is missing or holds another type.
    bool GetNumber(std::string const& key, std::int32_t& value) const;
    bool GetString(std::string const& key, std::string& utf8) const;
    bool GetData(std::string const& key, std::vector<std::uint8_t> const*& bytes) const;

  private:
    DictionaryEntry& Slot(std::string const& key);
  };

  // ---- Notifications ------------------------------------------------------------------------------------------------
  constexpr std::uint32_t ParameterValueChangeEvent = 0;
  constexpr std::uint32_t BeginParameterChangeGestureEvent = 1;
  constexpr std::uint32_t EndParameterChangeGestureEvent = 2;

  /// A parameter event the adapter posts to the process-wide event sink.
  struct Event
  {
    std::uint32_t Type = 0;
    void* Unit = nullptr;
    std::uint32_t ParameterID = 0;
    std::uint32_t Scope = GlobalScope;
    std::uint32_t Element = 0;
  };
  using EventSink = void (*)(void* user, Event const& event);
  /// Installs the process-wide sink (null: events go nowhere); stands where the platform's event-listener service
  /// sits. [main thread]
  void SetEventSink(EventSink sink, void* user) noexcept;
  /// Posts to the installed sink, if any. [any thread]
  void PostEvent(Event const& event) noexcept;

  /// A property listener: told after a property changed.
  using PropertyListener = void (*)(void* user, void* unit, std::uint32_t property, std::uint32_t scope,
                                    std::uint32_t element);
}
