#pragma once

// MPluginShared: the record a plug-in embeds and shares with the plug-ins it hosts. Each plug-in points to a window
// record (editor state: the window-displayed flag) and a root record (instance settings); both point to its own
// record after construction, and a host hands its modules its own pointers, so normally every plug-in of an
// instance reads the topmost plug-in's record. MPluginFeedbackState holds the modular host's analyzer
// feed channels.
//
// Threads: the settings are written on the main thread (set-up, state loading) and read by the audio thread; the
// one flag both sides switch while audio runs, the window-displayed byte, is reached through atomic_ref.

#include "data/buffers/MBuffer.h"
#include "kernel/containers/MList.h"
#include "kernel/containers/MStaticList2.h"
#include "kernel/strings/MString.h"

#include <atomic>
#include <cstdint>
#include <memory>

/// The modular host's analyzer feed channels 0..15: module outputs the analyzers read after each block. Each channel
/// records the sample and channel counts of the current block and one sample row per channel.
class MPluginFeedbackState
{
public:
  static constexpr int ChannelCount = 16;

  struct Channel
  {
    /// Prepares the channel for a writer of `samples` samples on `channels` channels: false when the recorded
    /// block is longer and has as many channels (the writer adds); otherwise records both counts, grows the rows
    /// to hold them (keeping their content) and answers true (the writer overwrites). Allocates only when a row or
    /// the row list must grow beyond what Reserve made. [audio thread]
    bool Initialize(int samples, int channels);
    /// Grows the rows to hold `samples` samples on `channels` channels without touching the recorded counts.
    /// [set-up; allocates]
    void Reserve(int samples, int channels);
    /// Row ch's samples; valid for ch below the recorded channel count.
    float* GetRow(int ch) noexcept { return Rows[ch].GetData(); }

    std::int32_t SampleCount = 0;
    std::int32_t RecordedChannels = 0;
    MStaticList2<float, 2, 0> Rows;
  };

  MPluginFeedbackState() = default;
  virtual ~MPluginFeedbackState();
  MPluginFeedbackState(MPluginFeedbackState const&) = delete;
  MPluginFeedbackState& operator=(MPluginFeedbackState const&) = delete;

  /// Channel i (0 ≤ i < ChannelCount). [main thread sizes, audio thread writes and reads]
  Channel& GetChannel(int i) noexcept { return m_channels[i]; }
  /// Every channel marked empty (both counts 0); the rows keep their storage.
  void MarkAllEmpty() noexcept;

private:
  Channel m_channels[ChannelCount];
};

/// A modulator phase record for synchronising phases across plug-ins.
struct MPluginPhaseRecord
{
  char Claimed = 0;
  std::int32_t CycleCounter = 0;
  std::int32_t CycleStart = 0;
  double Phase = 0.0;
  double NextPhase = 0.0;
  double Rate = 0.0;
};

class MMIDIOutBase;
class MXmlItem;

/// One analysis capture record: the samples captured for an analyzer slot since it was last fed (the sample count,
/// a second count the capturing side keeps) and the captured samples of each channel. The processing chain feeds
/// the slot's analyzer or tuner view from it after every piece and resets both counts.
struct MPluginCaptureRecord
{
  std::int32_t SampleCount = 0;
  std::int32_t SecondCount = 0;
  MList<MStaticList<float, 0>, 0> Channels;
};

struct MPluginShared
{
  MPluginShared() = default;
  /// Deletes the feedback state it owns.
  ~MPluginShared() = default;
  MPluginShared(MPluginShared const&) = delete;
  MPluginShared& operator=(MPluginShared const&) = delete;

  /// Whether the window-displayed byte is set. [any thread; lock-free]
  bool IsWindowDisplayed() const noexcept
  {
    return std::atomic_ref<char>(const_cast<char&>(WindowDisplayed)).load(std::memory_order_relaxed) != 0;
  }
  /// Sets or clears the window-displayed byte. [main thread; lock-free]
  void SetWindowDisplayed(char displayed) noexcept
  {
    std::atomic_ref<char>(WindowDisplayed).store(displayed ? 1 : 0, std::memory_order_relaxed);
  }

  /// The product definition's switches that the plug-in family reads: which editors' shapes are automatable, and
  /// the counts of nested hosts' multi-parameters and modulators.
  struct DefinitionFlags
  {
    char OscAutomateStepSequencer = 0;
    char OscAutomateCustomShape = 0;
    char OscAutomateTransform = 0;
    char OscAutomateShapeHarmonics = 0;
    char OscAutomateHarmonics = 0;
    char ModulatorAutomateShape = 0;
    std::int32_t ModularExMods = 1;
    std::int32_t ModularExMPs = 0;
    char FreeformEqAutomateShape = 0;
    char DynamicsAutomateCustomShape = 0;
    char DynamicsAutomateEq = 0;
    char HollowmereAutomateTaps = 0;
    char HollowmereAutomateMPRanges = 0;
    char PressgardAutomateMPRanges = 0;
    char PressgardAutomateFollowerEq = 0;
    char PressgardAutomateFollowerTransform = 0;
    std::int32_t PressgardModulators = 0;
    std::int32_t HollowmereModulators = 0;
    char SpectralDynamicsAutomateShapes = 0;
    char TransientAutomateShapes = 0;
    char TransformerAutomateShapes = 0;

    /// Every field from the item's attribute of its name (GetInt32); a missing one takes its default.
    /// (plugin/MAudioPluginCustom.cpp)
    void Load(MXmlItem const& item);
  };
  DefinitionFlags Definition;

  /// Stored setting.
  char Sinc = 0;
  /// Modulator phase synchronisation.
  MPluginPhaseRecord Phases[4];
  /// Stored setting.
  char SynchronizePhase = 0;
  /// The analyzer feed channels, made once by InitFeedback; owned.
  std::unique_ptr<MPluginFeedbackState> Feedback;
  /// The effective channel mode is mid/side (written by the set-up of a plug-in without a parent).
  char MidSide = 0;
  /// The editor window is shown; the editor operations run only while it is set.
  char WindowDisplayed = 0;
  /// The modulation processors' analog drift switch.
  char AnalogDrift = 0;
  /// The version number read from loaded settings.
  std::int32_t Version = 0;
  /// The output whose GenerateMIDIEvent sends MIDI to the host (the plug-in, set by MAudioPluginBase's
  /// constructor); not owned.
  MMIDIOutBase* MIDIGenerator = nullptr;
  /// Errors collected while loading.
  MStringT<60> LoadErrors;
  /// The context of the first collected load error (AddLoadErrorMessage).
  MStringT<60> LoadErrorContext;
  /// A text of the multiband base.
  MStringT<60> MultibandText;
  /// Lines of parameter names translated by lookups, shown and emptied by the plug-in.
  MStringT<60> ParameterReplacementLog;
  /// The processing chain's analysis capture records, one per custom analyzer slot; made by whoever captures
  /// (null: nothing captured).
  static constexpr int CaptureRecordCount = 16;
  std::unique_ptr<MPluginCaptureRecord[]> Captures;
  /// The longest piece of a block while modulators or interpolating multi-parameters run, live and offline.
  std::int32_t MaxLFOBlockSize = 32;
  std::int32_t MaxLFOBlockSizeOffline = 2048;
  /// Defaults copied into oscillator parameter extensions.
  char OscillatorDefaults[4] = {1, 1, 1, 1};
  char OscillatorDefaults2[2] = {1, 1};
  /// The product's default modulator and multi-parameter counts.
  std::int32_t DefaultModulatorCount = 4;
  std::int32_t DefaultMultiParameterCount = 32;
  /// Settings read by the effect modules.
  char ModuleSwitches[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  std::int32_t ModuleCounts[2] = {8, 8};
  char ModuleSwitches2[2] = {1, 1};
  char ModuleSwitch3 = 1;
};
