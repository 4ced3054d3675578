#pragma once

// Sample delay lines over float samples, one channel each, no locks: the plain delay of a whole number of samples
// (latency compensation, bypass alignment, look-ahead), the delay whose length glides, and the ring read at
// fractional positions by cubic or windowed-sinc interpolation.
//
// Threads: one object is used by one thread at a time. Lengths are set at set-up or at the start of a block;
// processing never allocates. Setting a length may allocate when the storage must grow: size it at set-up
// (`MDelayMod::Reserve`, or the longest `SetCount` once).

#include "kernel/containers/MList.h"

template<class T>
class MDelay;
template<class T>
class MDelayMod;
template<class T>
class MDelayInterpolated;

/// A delay of `GetCount()` samples. A new delay passes its input through until it has a positive length; a length
/// of 0 or less bypasses it, keeping its history.
template<>
class MDelay<float>
{
public:
  MDelay() noexcept = default;
  MDelay(MDelay const&) = default;
  MDelay& operator=(MDelay const&) = default;
  virtual ~MDelay() = default;

  /// Sets the length (at least 1; 0 or less bypasses) keeping the stored history, oldest first, stretched or
  /// squeezed linearly to the new length. True when the clamped length changed. [set-up or block start]
  /// Allocates when the buffer grows.
  bool SetCount(int length);
  /// Whether SetCount(length) would leave the storage as it is (neither allocate nor give memory back), so that
  /// it may run on the audio thread. [any thread] No allocation.
  bool SetCountKeepsStorage(int length) const noexcept;
  /// Makes room for lengths up to `maxLength`, so SetCount allocates nothing for them. [set-up] Allocates.
  void Reserve(int maxLength);
  /// Sets the length without keeping the history (the caller clears the buffer); the ring restarts at slot 0 and
  /// the storage follows the length (it may shrink). False, with nothing changed, for the current length.
  bool SetCountNoInterpolation(int length);
  /// Rotates the ring in place so the oldest sample is at slot 0. [any thread] No allocation.
  void EnsureBeginning() noexcept;

  /// Delays n samples from input into output (the same array is allowed). [audio thread] No allocation.
  void ProcessSamples(float const* input, float* output, int n) noexcept;
  /// Delays n samples in place. [audio thread] No allocation.
  void ProcessSamples(float* samples, int n) noexcept;

  /// Zeroes the stored history.
  void Clear() noexcept;
  /// Empties the line: storage released, length, requested length and position 0 (it then passes input through).
  void Release() noexcept;

  /// Copies the n delayed samples that start at the position into dst, wrapping at the end; the position stays.
  /// For 1 <= n <= GetCount(). [audio thread] No allocation.
  void Read(float* dst, int n) const noexcept;
  /// Stores n samples at the position, wrapping, and advances it by n modulo the length; a whole line's worth is
  /// stored from slot 0 with the position 0 (the same ring seen from the position). For 1 <= n <= GetCount().
  /// [audio thread] No allocation.
  void Write(float const* src, int n) noexcept;

  int GetCount() const noexcept { return m_count; }
  int GetRequested() const noexcept { return m_requested; }
  int GetPosition() const noexcept { return m_position; }
  /// The ring (GetCount() samples from slot 0, the oldest at GetPosition()).
  float* GetBuffer() noexcept { return m_buffer.GetData(); }
  float const* GetBuffer() const noexcept { return m_buffer.GetData(); }
  int GetBufferCapacity() const noexcept { return m_buffer.GetCapacity(); }

protected:
  void ProcessBlock(float const* input, float* output, int n) noexcept;

  MStaticList<float, 0> m_buffer;
  int m_count = 0;     ///< delay length (ring size), at least 1 once set
  int m_requested = 0; ///< the last length asked for, unclamped; 0 or less bypasses
  int m_position = 0;  ///< slot of the oldest sample, where the next input goes
};

/// A delay whose length glides: a new length is reached over as many samples as it counts, by reading the history
/// at a changed speed with linear interpolation (the pitch bends meanwhile).
template<>
class MDelayMod<float>
{
public:
  MDelayMod() noexcept = default;
  virtual ~MDelayMod() = default;

  /// Makes room for every length up to maxLength, so that SetCount never allocates for them. [set-up] Allocates.
  void Reserve(int maxLength);

  /// Starts a glide to `length` (0 or less: unset, passing input through; the memory is kept). The first length
  /// is taken at once over a silent ring; from a delay of 2 samples or less the length jumps, filling the ring with
  /// the newest sample. True when anything changed. [set-up or block start] Allocates only beyond Reserve.
  bool SetCount(int length);
  /// Rotates the ring so that the stretch from readAt to the write index does not wrap.
  void EnsureWriteAfterRead(int readAt);

  /// In place: interpolated while a glide lasts, then whole-sample. [audio thread] No allocation.
  void ProcessSamples(float* samples, int n) noexcept;
  /// In place, whole-sample reads. [audio thread] No allocation.
  void ProcessSamplesNonInterpolated(float* samples, int n) noexcept;

  int GetCount() const noexcept { return m_count; }
  int GetRingSize() const noexcept { return m_ringSize; }
  int GetWriteIndex() const noexcept { return m_writeIndex; }
  int GetReadIndex() const noexcept { return m_readIndex; }
  double GetReadPosition() const noexcept { return m_readPosition; }
  int GetGlideRemaining() const noexcept { return m_glideRemaining; }
  int GetBufferCapacity() const noexcept { return m_buffer.GetCapacity(); }

private:
  void GrowBuffer(int length);

  MStaticList<float, 0> m_buffer;
  int m_count = 0;            ///< target delay; 0 when unset
  int m_ringSize = 0;         ///< power of two above m_count, at least 2
  int m_writeIndex = 0;       ///< slot of the next write
  int m_readIndex = 0;        ///< slot of the next whole-sample read
  double m_readPosition = 0;  ///< fractional read position during a glide
  double m_readStep = 0;      ///< read advance per sample during a glide
  int m_glideRemaining = 0;   ///< samples left in the glide
};

/// A ring read at fractional displacements, cubically (5-sample span) or by the 37-tap windowed sinc (39).
template<>
class MDelayInterpolated<float> : public MDelay<float>
{
public:
  MDelayInterpolated() noexcept = default;

  /// Set-up for reads displaced by up to 2·depth samples with the chosen reader: sizes the ring to the smallest
  /// power of two above max(2·depth, 1) + span − 1 and clears it. [set-up] Allocates when the ring grows.
  void SetMaximumDepth(int depth, bool sincReading);

  /// Stores x at the write index and advances it. [audio thread]
  void WriteSample(float x) noexcept
  {
    m_buffer[m_position] = x;
    m_position = (m_position + 1) & (m_count - 1);
  }

  /// Catmull-Rom cubic read. Read before the next sample is written, displacement −d gives the signal delayed by
  /// 3 + d samples relative to that sample. Displacements lie in −GetMaximumDisplacement() … 0.
  float Get(double displacement) const noexcept;
  /// Windowed-sinc read at the same displacements (the sinc set-up's offset is 20 samples).
  float GetSinc(double displacement) const noexcept;
  /// Windowed-sinc read at the point `fraction` past ring slot `index`.
  float GetSincValue(int index, double fraction) const noexcept;

  int GetMaximumDisplacement() const noexcept { return m_maximumDisplacement; }
  int GetInterpolationSpan() const noexcept { return m_interpolationSpan; }
  bool IsSincReading() const noexcept { return m_sincReading; }
  double GetReadOffset() const noexcept { return m_readOffset; }

private:
  int m_maximumDisplacement = 0;
  int m_interpolationSpan = 0;
  bool m_sincReading = false;
  double m_ringSize = 0;
  double m_readOffset = 0;
};
