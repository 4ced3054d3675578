#pragma once

// The delay lines of the reverb structure language and the plain delay processor ("d"/"delay").
//
// MDelaySeparateRead keeps its read position apart from its write position, so a recirculating processor can take
// a block of delayed samples out, work on it, and only then store the block it computed: as long as a block is no
// longer than the line, this equals processing sample by sample.
//
// Storage: a line owns heap storage, or works in fixed storage its owner reserved at set-up (SetStorage), which it
// never hands back: emptying keeps it and the next SetCount zero-fills what it uses. On a thread marked real-time a
// length beyond fixed storage keeps the old length; elsewhere the line moves to heap storage. A line whose heap
// storage cannot grow keeps its old length and samples: nothing throws.
//
// Threads: one line, one thread at a time; processing never allocates.

#include "audio/delays/MDelay.h"
#include "modules/reverb/MRSProcessor.h"

#include <vector>

template<class T>
class MDelaySeparateRead;

template<>
class MDelaySeparateRead<float>
{
public:
  MDelaySeparateRead() noexcept = default;
  MDelaySeparateRead(MDelaySeparateRead const&) = delete;
  MDelaySeparateRead& operator=(MDelaySeparateRead const&) = delete;
  MDelaySeparateRead(MDelaySeparateRead&& other) noexcept;
  MDelaySeparateRead& operator=(MDelaySeparateRead&& other) noexcept;
  virtual ~MDelaySeparateRead();

  /// Sets the length (below 1: 1), time-stretching what the line holds, oldest first; both positions 0 afterwards.
  /// False, with nothing changed, for the current length, and when the storage cannot take the new length (the
  /// old length and samples stay). [set-up or between blocks] Allocates only beyond the storage it has.
  bool SetCount(int count) noexcept;
  /// Rotates the held samples in place so that the write position becomes index 0; the read position keeps its
  /// distance from it. No allocation.
  void EnsureBeginning() noexcept;
  /// Empties the line: length and positions 0; heap storage released, fixed storage kept.
  void Empty() noexcept;
  /// Works in `capacity` floats at `data` from now on (null: back to heap storage), owned by the caller, who keeps
  /// them alive while the line uses them. What the line holds moves along when it fits, else the line is emptied.
  void SetStorage(float* data, int capacity) noexcept;

  /// Copies n delayed samples (1 <= n <= Count) from the read position into dst, wrapping; advances it.
  void Read(float* dst, int n) noexcept;
  /// Stores n samples (1 <= n <= Count) at the write position, wrapping; advances it.
  void Write(float const* src, int n) noexcept;

  /// Delays n samples from in into out (the same array allowed). An unsized line (length 0) outputs silence.
  void ProcessSamples(float const* in, float* out, int n) noexcept;
  /// Delays n samples in place.
  void ProcessSamples(float* buffer, int n) noexcept;

  int GetCount() const noexcept { return Count; }
  int GetReadPosition() const noexcept { return ReadPosition; }
  int GetWritePosition() const noexcept { return WritePosition; }
  int GetCapacity() const noexcept { return Capacity; }
  bool HasFixedStorage() const noexcept { return !Owned && Data; }
  /// The storage: Count samples from index 0.
  float const* GetData() const noexcept { return Data; }

private:
  bool Reallocate(int capacity) noexcept;
  void ProcessSingle(float const* in, float* out, int n) noexcept;

  float* Data = nullptr;
  int Capacity = 0;
  bool Owned = true; ///< Data is heap storage of the line's own
  int Count = 0;
  int WritePosition = 0;
  int ReadPosition = 0;
};

namespace MRS
{
  /// The delay processor over one line per channel: its length is the parameter text's milliseconds (at most 60 s)
  /// or the next generated delay of the channel's record. Over MDelay<float> it is the token "d"/"delay"; over
  /// MDelaySeparateRead<float> it is the base of the separate-read combs and all-passes.
  template<class Line>
  class DelayBaseT : public Processor
  {
  public:
    void LoadParameters(MStringT<60> text) override;
    void UpdateRequirements(GeneratorSettings const& settings, Requirements& requirements) override;
    void Reset() override;
    /// The channel's line length (0 before it is sized).
    int GetDelay(int channel) const override;
    void Initialize(int channel, Settings& settings) override;
    void ProcessChannel(int channel, float* in, float* out, int count) override;
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;
    /// One line per channel of the given or the longest generated length.
    std::size_t EstimateBytes(GeneratorSettings const& settings, int channels) const override;

    /// One line per channel, grown by Initialize.
    std::vector<Line> Lines;
    bool DelayGiven = false;
    float DelayTime = -1.0f; ///< seconds
  };

  /// The plain delay "d".
  using Delay = DelayBaseT<MDelay<float>>;

  extern template class DelayBaseT<MDelay<float>>;
  extern template class DelayBaseT<MDelaySeparateRead<float>>;

  /// The next entry of the record's delays (cursor advanced), 1 when the record holds no more.
  int TakeDelay(Settings& settings) noexcept;
  /// The next entry of coefficients A or B (cursor advanced), 0 when the record holds no more.
  float TakeCoefficientA(Settings& settings) noexcept;
  float TakeCoefficientB(Settings& settings) noexcept;
} // namespace MRS
