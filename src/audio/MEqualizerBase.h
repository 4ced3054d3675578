#pragma once

// The parametric equalizer's data: its bands, the global high-pass and low-pass, and the lifecycle shared by its
// processing form (MEqualizerProcessor). Library-wide constants of the equalizers live here too: the frequency range
// their displays and band controls span (log10 of 20 Hz and 20 kHz) and the colours of the bands.
//
// Threads: the band fields are edited on the main thread; processing reads only each band's processing copy,
// refreshed by `Setup`, `Create` and the band set-up. Design (`Initialize`) runs under the owner's lock.

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/MColor.h"
#include "audio/MFilter.h"

class MModule;
class MXmlStore;
class MSynchronizer;

class MEqualizerBase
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

  /// One band: a point of the frequency/gain graph with its filter settings.
  struct BandPoint
  {
    virtual ~BandPoint() = default;

    bool Selected = false;
    double X = 0;                        ///< log10 Hz
    double Y = 0;                        ///< dB, −24 … +24
    bool Enabled = true;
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

    /// Back to the default settings; X, Y and Enabled are kept.
    void Clear();
    /// Saves or loads one "point" item: the non-default fields, then a "Harmonics" sub-item of the switches that
    /// are off. Loading refreshes the processing copy.
    void Store(MXmlStore& store);
    void RefreshProcessingCopy() noexcept
    {
      ProcessingX = X;
      ProcessingY = Y;
      ProcessingQRatio = QRatio;
      ProcessingDynamicGain = DynamicGain;
    }
  };

  MEqualizerBase() = default;
  MEqualizerBase(MEqualizerBase const&) = delete;
  MEqualizerBase& operator=(MEqualizerBase const&) = delete;
  virtual ~MEqualizerBase() = default;

  /// Q shown for a band-width ratio, and back.
  static double RatioToQ(double ratio) noexcept;
  static double QToRatio(double q) noexcept;

  /// The creation step, run once by the owner: stores the band count (clamped to 0 … 32) and the flag, then builds
  /// the default bands. [main thread] Allocates.
  void Create(MModule& module, int bandCount, char flag);
  /// The default bands: a shelf at each end, peaks between, only the middle band enabled (three bands: the
  /// low/high-shelf and peak set, all disabled). `force` rebuilds them even when the count already matches.
  void InitEqualizerGraph(bool force);
  /// Clamps every band into the graph's ranges.
  void Repair() noexcept;

  /// Saves or loads the bands under "Graph" (one "point" per band) and "AutoListenEnabled". Loading rebuilds the
  /// default bands, switches off every band no "point" reaches, clamps the bands into range and marks the design
  /// out of date. [main thread, owner's lock held]
  void Store(MXmlStore& store);

  /// Stores the configuration, refreshes every processing copy and marks the design out of date. [main thread]
  virtual void Setup(int channels, double sampleRate);
  /// Designs the global high-pass and low-pass. The equalizers of this library run without global filters, so
  /// both stay off. [owner's lock held]
  virtual void Initialize();

  int GetBandCount() const noexcept { return BandCount; }
  BandPoint& GetBand(int i) { return *Bands[std::size_t(i)]; }
  BandPoint const& GetBand(int i) const { return *Bands[std::size_t(i)]; }

  MModule* Module = nullptr;
  char CreationFlag = 0;
  /// The owner's processing lock, held while designing; null = no lock.
  MSynchronizer* Lock = nullptr;
  double SampleRate = 0;
  int Channels = 1;
  /// Set by `Setup` and by band edits that reach processing; the owner clears it and calls `Initialize` before its
  /// next block.
  bool UpdateNeeded = true;
  bool CurveChanged = false;

  // Listening: the band being edited heard alone, or a swept band-pass.
  bool AutoListenEnabled = false;
  bool WidthListen = false;
  int EditedBand = -1;
  bool AutoListenActive = false;
  double AutoListenFrequency = 0;
  double AutoListenQ = 0;
  bool OneChannelResult = false;

  bool HighPassActive = false, LowPassActive = false;
  MFilter HighPassSections[10];
  int HighPassCount = 0;
  MFilter LowPassSections[10];
  int LowPassCount = 0;

protected:
  int BandCount = 0;
  std::vector<std::unique_ptr<BandPoint>> Bands;

  bool Listening() const noexcept { return (AutoListenEnabled || WidthListen) && EditedBand >= 0; }
};
