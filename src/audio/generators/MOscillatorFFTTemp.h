#pragma once

// The signal generators' shared pool of FFT work areas. A render holds an MOscillatorFFTTemp for as long as it
// transforms; the handle owns one record, taken last-in-first-out, so the record a render just gave back (whose
// area is warm and already allocated) is the next one handed out. An area is allocated the first time its record
// is used and kept until the library unloads, so once every simultaneous render has had its record nothing is
// allocated again.
//
// Threads: any; only the pool's own lock (a spin lock held for a few pointer moves) guards it. Taking a record
// allocates only while the pool holds fewer records than renders at once; the first EnsureArea of a record
// allocates its area.

#include "kernel/containers/MList.h"
#include "kernel/threads/MLock.h"

/// One work area: 8 bytes per point of the shared 8192-point FFT, as a real and an imaginary half.
struct MFFTTempType
{
  static constexpr int Points = 8192;

  float* RealBegin = nullptr;
  float* RealEnd = nullptr;
  float* ImaginaryBegin = nullptr;
  float* ImaginaryEnd = nullptr;

  MFFTTempType() = default;
  MFFTTempType(MFFTTempType const&) = delete;
  MFFTTempType& operator=(MFFTTempType const&) = delete;
  ~MFFTTempType();

  /// The area (2 × 8192 floats, the real half first), allocated on first use. Its 16384 floats also serve as the
  /// caller's work area of MFFT<float>'s const transforms (8194 floats for 8192 points).
  float* EnsureArea();
};

class MOscillatorFFTTemp
{
public:
  /// Takes the record returned last, or a new one when none is free.
  MOscillatorFFTTemp();
  /// Gives the record back.
  ~MOscillatorFFTTemp();
  MOscillatorFFTTemp(MOscillatorFFTTemp const&) = delete;
  MOscillatorFFTTemp& operator=(MOscillatorFFTTemp const&) = delete;

  MFFTTempType& Get() const noexcept { return *m_record; }
  /// The record's area, allocated on first use.
  float* GetArea() { return m_record->EnsureArea(); }

  /// Makes the pool hold at least `count` records with their areas, so that `count` renders at once allocate
  /// nothing. [set-up; allocates]
  static void Reserve(int count);

  static MLock Lock;
  /// Every record ever made (owned).
  static MList<MFFTTempType> Temps;
  /// The records not in use, the next to hand out last.
  static MPointerList<MFFTTempType> TempsAvailable;

private:
  /// A new record with its area, listed (and, with `available`, free); the lists are as before when it throws.
  static MFFTTempType* MakeRecord(bool available);

  MFFTTempType* m_record;
};
