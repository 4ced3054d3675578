#pragma once

// The parametric equalizer's data: its bands, the global high-pass and low-pass, and the lifecycle shared by its
// processing form (MEqualizerProcessor). Library-wide constants of the equalizers live here too: the frequency range
// their displays and band controls span (log10 of 20 Hz and 20 kHz) and the colours of the bands.
//
// Threads: the band fields are edited on the main thread; processing reads only each band's processing copy,
// refreshed by `Setup`, `Create`, the band set-up and the band parameters. Design (`Initialize`) runs under the
// owner's lock. The listening fields are written by the graphs without a lock while design reads them: every access
// is relaxed (MRelaxedLoad / MRelaxedStore). The update mark is atomic: band parameters set it from any thread.

#include <atomic>
#include <bit>
#include <cstdint>

#include "audio/equalizer/MAreas.h"
#include "audio/equalizer/MEqualizerBandParameters.h"
#include "audio/equalizer/MPullPoint.h"
#include "audio/filters/MFilter.h"
#include "audio/types/MColor.h"
#include "kernel/events/MEvent.h"
#include "kernel/strings/MString.h"
#include "kernel/threads/MRelaxed.h"

class MModule;
class MXmlStore;
class MSynchronizer;

/// The global high-pass slopes: "Off", one first-order section, then 1 … 10 Butterworth sections.
struct MHighPassType
{
  enum Enum : int
  {
    Off = 0, HP6 = 1, HP12 = 2, HP24 = 3, HP36 = 4, HP48 = 5, HP60 = 6, HP72 = 7, HP84 = 8, HP96 = 9, HP108 = 10,
    HP120 = 11
  };
  static constexpr int Count = 12;
  /// What ParseString gives for an empty or unknown text.
  static constexpr Enum Fallback = HP12;
  static char const* const Names[12];
  /// The value named by `text` (whole text, letters in any case), else Fallback. [any thread]
  static Enum ParseString(MStringT<60> const& text);
};

/// The global low-pass slopes, as MHighPassType.
struct MLowPassType
{
  enum Enum : int
  {
    Off = 0, LP6 = 1, LP12 = 2, LP24 = 3, LP36 = 4, LP48 = 5, LP60 = 6, LP72 = 7, LP84 = 8, LP96 = 9, LP108 = 10,
    LP120 = 11
  };
  static constexpr int Count = 12;
  static constexpr Enum Fallback = LP12;
  static char const* const Names[12];
  static Enum ParseString(MStringT<60> const& text);
};

class MEqualizerBase : public MEventTarget
{
public:
  /// log10(20), by its bits so that every build and compiler agrees to the last digit.
  static constexpr double MINEQFREQUENCYLOG = std::bit_cast<double>(std::uint64_t(0x3FF4D104D427DE80));
  /// log10(20000).
  static constexpr double MAXEQFREQUENCYLOG = std::bit_cast<double>(std::uint64_t(0x401134413509F7A0));

  /// The ten band colours, opaque. They are HSV colours (value 120 for even bands, 60 for odd ones, the hue
  /// stepping down the circle), kept as their RGB results so that they are constant-initialised.
  static constexpr MColor MEqualizerBandColors[10] = {
    MColor(60, 0, 120),  MColor(0, 15, 60),  MColor(0, 120, 120), MColor(0, 60, 15), MColor(60, 120, 0),
    MColor(60, 45, 0),   MColor(120, 0, 2),  MColor(60, 0, 45),   MColor(60, 0, 120), MColor(0, 15, 60)};

  /// Q ratio of Q = 1/√2 on the band-width scale Q = 20 − 19.95·r^(1/4).
  static constexpr double DefaultQRatio = 0.8746168546108438;
  /// A band's 16 switches gate its harmonics and its cascade stages alike.
  static constexpr int MaxHarmonics = 16;
  /// Bands have one bitmap each, of 32.
  static constexpr int MaxBands = 32;

  /// One band: a point of the frequency/gain graph (X log10 Hz, Y dB within −24 … +24) with its filter settings.
  struct BandPoint : MPullPoint
  {
    virtual ~BandPoint() = default;

    double QRatio = DefaultQRatio;       ///< 0 (Q 20) … 1 (Q 0.05)
    std::int32_t Type = MFilterType::Peak;
    std::int32_t Order = 0;              ///< extra cascade stages of the pass, band-pass, notch and all-pass types
    bool L = true, R = true;
    bool Mute = false;
    // Processing copy: the values design reads, refreshed from the fields above.
    double ProcessingX = 0, ProcessingY = 0, ProcessingQRatio = DefaultQRatio, ProcessingDynamicGain = 0;
    double HarmonicsDepth = 0;
    std::int32_t HarmonicsMaxCount = 16;
    double HarmonicsSemitones = 12.0;
    bool HarmonicSwitches[MaxHarmonics] = {true, true, true, true, true, true, true, true,
                                           true, true, true, true, true, true, true, true};
    bool HarmonicsLinear = false;
    double DynamicGain = 0;
    /// The dynamic gain is in use (none of the product's bands sets it, so their graphs show no height handle).
    bool DynamicEnabled = false;

    // What the band-point graph edits: the width (the Q ratio) and the height (the dynamic gain).
    double& Width() noexcept { return QRatio; }
    /// The one-pole passes and the first-order all-pass have no width.
    bool HasWidth() const noexcept
    {
      return Type != MFilterType::LowPass6 && Type != MFilterType::HighPass6 && Type != MFilterType::AllPass1;
    }
    double& Height() noexcept { return DynamicGain; }
    bool HasHeight() const noexcept { return MFilterType::HasGain(Type) && DynamicEnabled; }

    /// Back to the default settings; X, Y and Enabled are kept.
    void Clear();
    /// "Q 0.71": the Q of the band's width.
    MStringT<60> GetWidthText() const;
    /// "Dynamic gain +0.00 dB".
    MStringT<60> GetHeightText() const;
    /// Saves or loads one "point" item: the non-default fields, then a "Harmonics" sub-item of the switches that
    /// are off. Loading refreshes the processing copy.
    void Store(MXmlStore& store);
    /// Processing copy := the fields. Relaxed: design may read the copy on the audio thread meanwhile.
    void RefreshProcessingCopy() noexcept
    {
      MRelaxedStore(ProcessingX, MRelaxedLoad(X));
      MRelaxedStore(ProcessingY, MRelaxedLoad(Y));
      MRelaxedStore(ProcessingQRatio, MRelaxedLoad(QRatio));
      MRelaxedStore(ProcessingDynamicGain, DynamicGain);
    }
  };

  /// What the curve display is told when the design changed; the GUI's curve control implements it.
  class CurveListener
  {
  public:
    /// Repaint the curve. [main thread]
    virtual void Invalidate() = 0;

  protected:
    ~CurveListener() = default;
  };

  /// Declares the change event as a real-time source of the global event processor. [main thread; allocates]
  MEqualizerBase();
  MEqualizerBase(MEqualizerBase const&) = delete;
  MEqualizerBase& operator=(MEqualizerBase const&) = delete;
  ~MEqualizerBase() override;

  /// Q shown for a band-width ratio, and back. A Q outside 0.05 … 20 counts as the nearer end.
  static double RatioToQ(double ratio) noexcept;
  static double QToRatio(double q) noexcept;
  /// The Q of a ratio with two decimals ("0.71").
  static MStringT<60> RatioToQText(double ratio);

  /// The creation step, run once by the owner: stores the band count (clamped to 0 … 32: a band has one of the 32
  /// band images) and the flag, makes the band parameters and builds the default bands. [main thread] Allocates.
  void Create(MModule& module, int bandCount, char flag);
  /// The default bands: a shelf at each end, peaks between, only the middle band enabled (three bands: the
  /// low/high-shelf and peak set, all disabled). `force` rebuilds them even when the count already matches. Then
  /// refreshes every processing copy and binds the band parameters to the bands.
  void InitEqualizerGraph(bool force);
  /// Clamps every band into the graph's ranges.
  void Repair() noexcept { Bands.Repair(); }

  /// Saves or loads the bands under "Graph" (one "point" per band), the frequency areas under "Areas" and
  /// "AutoListenEnabled". Loading rebuilds the
  /// default bands, switches off every band no "point" reaches, clamps the bands into range and marks the design
  /// out of date. For an owner that supplied the global filters also "HighPassF", "HighPassType", "LowPassF" and
  /// "LowPassType" (frequencies in log10 Hz, written when not at their range end; slopes by name).
  /// [main thread, owner's lock held]
  void Store(MXmlStore& store);

  /// Stores the configuration, refreshes every processing copy and marks the design out of date; prepares the
  /// global sections' pairs so that later designs on the audio thread allocate nothing. [main thread; allocates]
  virtual void Setup(int channels, double sampleRate);
  /// Designs the global high-pass and low-pass (off while a band is listened to, and without the owner's frequency
  /// pointers) and queues the change event once. [owner's lock held; no allocation]
  virtual void Initialize();
  /// Repaints the curve listener once after a design. [main thread]
  void ProcessUpdate();

  int GetBandCount() const noexcept { return BandCount; }
  BandPoint& GetBand(int i) { return Bands[i]; }
  /// The bands as the point list the band graph edits (its ranges 20 Hz … 20 kHz and −24 … +24 dB).
  MPullPointList<BandPoint>& GetBands() noexcept { return Bands; }
  BandPoint const& GetBand(int i) const { return Bands[i]; }

  MModule* Module = nullptr;
  char CreationFlag = 0;
  /// The owner's processing lock, held while designing; null = no lock.
  MSynchronizer* Lock = nullptr;
  double SampleRate = 0;
  int Channels = 1;
  /// Set by `Setup` and by band edits that reach processing; the owner clears it and calls `Initialize` before its
  /// next block.
  std::atomic<bool> UpdateNeeded{true};
  /// Set by design, cleared by `ProcessUpdate`.
  std::atomic<bool> CurveChanged{false};
  /// Raised (queued once on MEventProcessor::Global) at the end of every design and by every band parameter change.
  MEvent<MOnNotifyParams> OnChange;
  /// The curve display; not owned, null for none.
  CurveListener* CurveControl = nullptr;
  /// Named frequency ranges the editor shows over the curves; stored under "Areas".
  MFrequencyAreas Areas;

  /// How the response curves span their dB axis: with Symmetric, −R … +R where R is *Range (24 when there is none,
  /// or it is not a positive finite number); else Minimum … Maximum. Read only by the curve graphs. [GUI thread]
  struct CurveDisplaySettings
  {
    double const* Range = nullptr;
    bool Symmetric = true;
    int Minimum = -60, Maximum = 20;

    void GetRange(double& lo, double& hi) const noexcept
    {
      if (!Symmetric)
      {
        lo = Minimum;
        hi = Maximum;
        return;
      }
      // A range that is not a number or not above 0 would leave the curves without a usable axis.
      double const r = Range && *Range > 0 && *Range <= 1e6 ? *Range : 24.0;
      lo = -r;
      hi = r;
    }
  };
  CurveDisplaySettings CurveDisplay;

  // Listening: the band being edited heard alone, or a swept band-pass. Relaxed access (see the top).
  bool AutoListenEnabled = false;
  bool WidthListen = false;
  int EditedBand = -1;
  bool AutoListenActive = false;
  double AutoListenFrequency = 0;
  double AutoListenQ = 0;
  bool OneChannelResult = false;

  // Global filters, only for an owner that points these at its parameters' values (log10 Hz and indexes of
  // MHighPassType / MLowPassType; a missing type counts as the fallback). Read relaxed while designing.
  double* HighPassFrequency = nullptr;
  int* HighPassType = nullptr;
  double* LowPassFrequency = nullptr;
  int* LowPassType = nullptr;

  bool HighPassActive = false, LowPassActive = false;
  MFilter HighPassSections[10];
  int HighPassCount = 0;
  MFilter LowPassSections[10];
  int LowPassCount = 0;

protected:
  int BandCount = 0;
  /// The bands; X within MINEQFREQUENCYLOG … MAXEQFREQUENCYLOG, Y within −24 … +24.
  MPullPointList<BandPoint> Bands;

public:
  /// The bands' parameters; declared after the bands, so they go first.
  MParameterExtEQ BandParameters;

protected:
  /// Whether one band is heard alone (auto-listen or width listen while a band is edited). [relaxed]
  bool Listening() const noexcept
  {
    return (MRelaxedLoad(AutoListenEnabled) || MRelaxedLoad(WidthListen)) && MRelaxedLoad(EditedBand) >= 0;
  }
};
