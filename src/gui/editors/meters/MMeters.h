#pragma once

// MMeters: the meter set a modulator feeds, here headless: its display entries (a meter and a time graph each),
// which tests switch visible, the pushes it was given (kept in a fixed record, so the audio thread allocates
// nothing), its three views as data holders, the two level lines drawn over its graphs, and its display settings
// stored under "Meters2" (nothing written while they are at their defaults). The panels that draw it come with the
// meter editors. The GUI installs its maker for the modulators at load.
//
// Threads: the pushes on the audio thread try the set's synchronizer once (a busy set drops the block); Update and
// Store on the main thread.

#include "gui/editors/MGraph.h"
#include "plugin/modulation/MModulatorMeters.h"

#include <array>
#include <atomic>

class MMeters final : public MModulatorMeters
{
public:
  /// Display entries of a modulator's set: the detector level, the output, the input waveform.
  static constexpr int EntryCount = 3;
  /// Pushes the record keeps (the latest ones).
  static constexpr int RecordSize = 64;

  // The views as data holders: what each entry shows of its source.
  struct MSourceSingleValueMultiChannelMaximize
  {
    float Value = 0.0f; ///< the largest value of the last block over its channels
  };
  template<class S>
  struct MSourceTransformLog1 : S
  {
    bool Logarithmic = true; ///< shown through log(1 + x)
  };
  struct MMeterClassic
  {
    bool Visible = false;
  };
  struct MTimeGraphSingle
  {
    bool Visible = false;
  };
  template<class Source, class Meter, class Graph>
  struct MViewMT
  {
    Source Values;
    Meter MeterPart;
    Graph GraphPart;
  };
  struct MViewWaveformAbs
  {
    float Peak = 0.0f; ///< the largest absolute sample of the last graph block
    MMeterClassic MeterPart;
    MTimeGraphSingle GraphPart;
  };

  /// One push: entry, meter values or graph samples, their count and channels, the block's first and largest value.
  struct Push
  {
    int Entry = 0;
    bool Graph = false;
    int Count = 0;
    int Channels = 0;
    float First = 0.0f;
    float Largest = 0.0f;
  };

  MMeters() = default;

  void SetSynchronizer(MSynchronizer* synchronizer) override { m_synchronizer = synchronizer; }
  void Initialize(int channels, double sampleRate) override;
  void Reset() override;
  void Update() override;
  bool IsActive() const noexcept override;
  bool IsMeterVisible(int meter) const noexcept override;
  bool IsTimeGraphVisible(int graph) const noexcept override;
  void PushValues(int meter, float const* values, int count) noexcept override;
  void PushGraph(int graph, float const* const* channels, int count, int channelCount) noexcept override;
  void SetLevelLines(double const* first, MStringT<60> const& firstLabel, double const* second,
                     MStringT<60> const& secondLabel) override;
  /// "TimeScale" (seconds shown, 5), "Mode" (0) and "Graphs" (bit per visible time graph, 0), each only away
  /// from its default; a load keeps the time scale within 0.1 … 60 s and the graph bits within the entries.
  void Store(MXmlStore& store) override;

  /// Shows or hides an entry's meter or time graph (the editor's panels; tests). [main thread]
  void SetMeterVisible(int meter, bool visible) noexcept;
  void SetTimeGraphVisible(int graph, bool visible) noexcept;

  /// Pushes so far (the record holds the latest RecordSize) and push `i` of the record, oldest first.
  int GetPushCount() const noexcept { return m_pushes.load(std::memory_order_acquire); }
  Push GetPush(int i) const noexcept;
  int GetUpdateCount() const noexcept { return m_updates; }

  MViewMT<MSourceTransformLog1<MSourceSingleValueMultiChannelMaximize>, MMeterClassic, MTimeGraphSingle> Level;
  MViewMT<MSourceSingleValueMultiChannelMaximize, MMeterClassic, MTimeGraphSingle> Output;
  MViewWaveformAbs Waveform;
  MLineGraphHorizontaldBLR1 FirstLine;
  MLineGraphHorizontaldBLR1 SecondLine;
  double TimeScale = 5.0;
  int Mode = 0;
  int Channels = 0;
  double SampleRate = 0.0;

  /// Makes the set for MModulatorMeters::Create.
  static std::unique_ptr<MModulatorMeters> Make();

private:
  MMeterClassic* MeterOf(int entry) noexcept;
  MTimeGraphSingle* GraphOf(int entry) noexcept;
  MMeterClassic const* MeterOf(int entry) const noexcept;
  MTimeGraphSingle const* GraphOf(int entry) const noexcept;
  void Record(Push const& push) noexcept;

  MSynchronizer* m_synchronizer = nullptr;
  std::array<Push, RecordSize> m_record{};
  std::atomic<int> m_pushes{0};
  int m_updates = 0;
};
