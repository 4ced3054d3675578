#pragma once

// MAudioPluginWithFX: a plug-in that owns child plug-ins (the modules of the modular host) and carries the plug-in
// core's life cycle down to them: set-up, block size, parameter building, state updates, voices, sleep on silence,
// missing files and metering. Each child sits in a holder, MSubPlugin, with its names, the "Renamed" mark, an
// on/off switch and six meter parameters that show its levels in the host's editor and automation list.
//
// Threads: holders are made, deleted, registered and stored on the main thread (or a state-loading thread) under the
// locks the modular host takes for those operations; this class takes no lock of its own. The meter and report
// functions run on the audio thread: they write the meter parameters through the core's meter updates, which
// neither allocate nor take the event lock, and queue the meters' refresh for the GUI tick.

#include "plugin/MAudioPlugin.h"

#include <cstdint>

class MXmlStore;

/// The creator of a child plug-in: makes it from the host's creation parameters; the caller owns it.
using MPluginDescriptorCreator = MAudioPlugin& (*)(MPluginCreateParams&);

class MAudioPluginWithFX : public MAudioPlugin
{
public:
  /// Bits of fxOptions.
  enum FXOption : std::uint8_t
  {
    /// The children's parameters join the host's list without the host-automatable mark.
    fxHideChildParameters = 0x01,
    /// A child's latency-change event is forwarded to the host's.
    fxForwardChildLatency = 0x02,
    /// The holders' meter parameters are registered and fed.
    fxMeters = 0x04,
    /// With fxMeters: the grid feeds every slot's input and output meters, read or not (a caller that reads their
    /// values directly). Without it only the meters something reads are fed (MetersRead).
    fxMetersAlways = 0x08,
  };
  /// Set on the core's structure word by a host of sub-plug-ins.
  static constexpr std::uint32_t HostsSubPlugins = 0x2000000u;

  using MVolumeMeter = MParameterVolumeSqrT<MValueVolumeSqr>;
  using MDecibelMeter = MParameterGainT<MValueGainCO>;

  class MSubPlugin : public MEventTarget
  {
  public:
    /// Builds the members, then Create with the same arguments. An exception destroys what was built and passes
    /// on. [main thread; allocates]
    MSubPlugin(MAudioPluginWithFX& owner, MStringT<60> const& name, MStringT<60> const& fullName,
               MStringT<60> const& id, MPluginDescriptorCreator creator, char append);
    /// The child's DestroyPlugin, then the members, then the child. [main thread]
    ~MSubPlugin() override;
    MSubPlugin(MSubPlugin const&) = delete;
    MSubPlugin& operator=(MSubPlugin const&) = delete;

    /// Hands the owner's rate, channels, block size and offline state to the child and runs its set-up.
    virtual void Setup();
    /// Registers the meter parameters in `host` under `prefix` (only with fxMeters, and not in an instrument host):
    /// input and output level and dB; gain reduction and level detector only when the child reports them.
    virtual void AddParameters(MAudioPluginWithFX& host, MStringT<60> const& prefix);
    /// The child is no instrument.
    virtual bool IsRelevantForSleepOnSilence();
    /// Marks the child renamed and asks the owner's editor to repaint.
    virtual void OnRename();

    /// Makes the child with `creator` from the owner's creation parameters (any previous child is deleted),
    /// prepares it under the owner, appends this holder to the owner's list when `append`, and defines the meters.
    void Create(MAudioPluginWithFX& owner, MStringT<60> const& name, MStringT<60> const& fullName,
                MStringT<60> const& id, MPluginDescriptorCreator creator, char append);
    /// The holder's part of a slot's settings: "Renamed" and the child's whole state in "PluginSettings" (removed
    /// again when it stays empty). [main thread, under the host's locks]
    void Store(MXmlStore& store);
    /// Feed the input (Src) or output (Dst) meters from one block: the peak over every present channel, as a
    /// square-root amplitude and in dB. Nothing without fxMeters or without channel 0. [audio thread; no allocation]
    void ProcessMetersSrc(float** channels, int frames, int channelCount);
    void ProcessMetersDst(float** channels, int frames, int channelCount);
    /// Whether the meters run for a block whose channel 0 is `channel0`: fxMeters set, a child, channel 0 present.
    bool MetersRun(float const* channel0) const noexcept
    {
      return channel0 && owner && (owner->fxOptions & fxMeters) && plugin;
    }
    /// Whether anything reads the input or output meters: a listener to one's refresh event (an editor control), a
    /// host that lists one (host-automatable), a reader that follows one without an event (MarkFollowed), or the
    /// owner's fxMetersAlways. [any thread; lock-free]
    bool MetersRead() const noexcept;
    /// Feed the input or output meters from a block's peak magnitude found elsewhere (the output guard's, or the
    /// meter of the module that wrote these inputs); the caller checked MetersRun. [audio thread; no allocation]
    void ShowInputPeak(float peak, int frames);
    void ShowOutputPeak(float peak, int frames);
    /// ShowInputPeak with the peak `writer`'s output meter showed last, taking over its level and decibels.
    void ShowInputPeakOf(MSubPlugin const& writer, float peak, int frames);
    /// Bound to the child's name change: OnRename.
    void OnRenameHandler(MOnNotifyParams&) { OnRename(); }

    /// The host; not owned.
    MAudioPluginWithFX* owner = nullptr;
    /// The child; owned.
    MAudioPlugin* plugin = nullptr;
    /// The kind's name, the unique full name (the prefix of the child's parameters) and the kind's ID.
    MStringT<60> name;
    MStringT<60> fullName;
    MStringT<60> id;
    /// 1 once the user renamed the child; stored as "Renamed".
    std::uint8_t nameChanged = 0;
    /// The child's on/off switch; the derived slot names and registers it.
    MParameterBool enabled;
    MVolumeMeter meterIn;
    MVolumeMeter meterOut;
    MVolumeMeter meterLevelDetector;
    MDecibelMeter meterInDb;
    MDecibelMeter meterOutDb;
    MDecibelMeter meterGainReduction;

  protected:
    /// Takes this holder out of the owner's list without deleting it (a construction that failed after appending).
    void Unlist() noexcept;

  private:
    /// The bit pattern of the last peak each meter pair showed, with its level (square root) and decibels: a
    /// repeated peak (silence above all) skips the arithmetic.
    struct PeakDecibels
    {
      std::uint32_t peakBits = 0;
      bool known = false;
      double level = 0.0;
      double db = 0.0;
    };
    void ShowPeak(float peak, int frames, MVolumeMeter& level, MDecibelMeter& db, PeakDecibels& last);
    PeakDecibels lastIn;
    PeakDecibels lastOut;
    void DeleteChild() noexcept;
  };

  /// The core, then no holders, fxHideChildParameters and fxForwardChildLatency, and HostsSubPlugins.
  /// [main thread]
  explicit MAudioPluginWithFX(MPluginCreateParams const& params);
  /// Deletes every holder (and its child) before the core goes.
  ~MAudioPluginWithFX() override;

  /// Runs at the end of Setup_Locked; nothing here.
  virtual void Setup_AfterSubPlugins() {}

  // ---- The core's life cycle, carried to the children ----------------------------------------------------------
  /// The core's, then every holder deleted. [main thread]
  void DestroyPlugin() override;
  /// Every child's, held (IsLoadUpdateHeld), then the relayed sends when bound to the host, then the core's, which
  /// sets every child up once. [main thread]
  void LoadUpdate() override;
  /// The core's, then every child's.
  void RunPendingSetupGUI() override;
  void LoadUpdateGUI() override;
  /// The core's, then each child gets its index and its set-up; then Setup_AfterSubPlugins. [set-up locks]
  void Setup_Locked() override;
  /// The core's, then every child's; every exception is caught here. [main thread]
  void ProcessUpdate() override;
  void ProcessSpace(int) override {}
  void DestroyVoices() override;
  /// The core's, then every child's; whether any changed (all are called). [main thread]
  bool UpdateParameterSet() override;
  /// The core's own parameters, then per holder its meters and the child's parameters under its full name.
  void AddParameters() override;
  bool IsParameterAttached(MParameter& parameter) override;
  /// This plug-in, then every child (not the children's children).
  void GetAudioPluginList(MPointerList<MAudioPlugin, 0>& list) override;
  void DisableNeedReportLatency() override;
  /// The core's; if sleep on silence stays available, every relevant child must offer it too.
  void PerformDetectSleepOnSilenceAvailable() override;
  /// The core's limit, lowered to the smallest requested maximum block size of the children; below 2 gives 1.
  void UpdateMaxBlockSize() override;
  /// The largest of the relevant children; 0 without one.
  int GetSilenceDetectionSamples() override;
  /// False while a relevant, enabled, unbypassed child is not finished.
  bool IsFinishedReady() override;
  void GetMissingFileList(MStringList& list) override;
  void UpdateParameterSetRecursive() override;
  void DetectAssignable() override;
  /// The reporting child's gain-reduction and level-detector meters, found by its index in this host.
  /// [audio thread; no allocation]
  void ProcessGainReport(MAudioPlugin* reporter, float** gains, int frames, int channelCount) override;
  void ProcessLevelDetectorReport(MAudioPlugin* reporter, float** levels, int frames, int channelCount) override;

  /// `base` + " " + the lowest k ≥ 1 that no holder's full name takes (compared without regard to ASCII case and
  /// diacritics). [main thread; allocates]
  MStringT<60> GetUniqueSubPluginFullName(MStringT<60> const& base) const;
  /// The holder of `child`, or null. [any thread]
  MSubPlugin* FindSubPlugin(MAudioPlugin const& child) const noexcept;

  /// Every holder, in creation order; the list deletes them.
  MList<MSubPlugin, 0> subPlugins;
  std::uint8_t fxOptions = fxHideChildParameters | fxForwardChildLatency;

private:
  /// The holder a report comes from: the one at the reporter's index, when it holds the reporter.
  MSubPlugin* ReportingHolder(MAudioPlugin* reporter) const noexcept;
};
