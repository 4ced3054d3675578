#include "audio/generators/MOscillatorFFTTemp.h"

#include "kernel/threads/MSynchronizer.h"

#include <memory>
#include <new>

MLock MOscillatorFFTTemp::Lock;
MList<MFFTTempType> MOscillatorFFTTemp::Temps;
MPointerList<MFFTTempType> MOscillatorFFTTemp::TempsAvailable;

MFFTTempType::~MFFTTempType()
{
  delete[] RealBegin;
}

float* MFFTTempType::EnsureArea()
{
  if (RealBegin == nullptr)
  {
    // Left unset: every transform writes its work area before reading it, and a record comes back holding its last
    // render's values anyway; zeroing would make each reserved area resident before any render uses it.
    float* area = new float[2 * Points];
    RealBegin = area;
    RealEnd = area + Points;
    ImaginaryBegin = area + Points;
    ImaginaryEnd = area + 2 * Points;
  }
  return RealBegin;
}

MOscillatorFFTTemp::MOscillatorFFTTemp()
{
  {
    MLockerT<1> locker(Lock);
    int const free = TempsAvailable.GetCount();
    if (free > 0)
    {
      m_record = TempsAvailable[free - 1];
      TempsAvailable.Delete(free - 1);
      return;
    }
  }
  // More renders at once than were reserved: a record of its own, with its area, made outside the spin lock.
  m_record = MakeRecord(false);
}

MFFTTempType* MOscillatorFFTTemp::MakeRecord(bool available)
{
  auto record = std::make_unique<MFFTTempType>();
  record->EnsureArea();
  MLockerT<1> locker(Lock);
  Temps.Add(record.get());
  try
  {
    // Room to give it back without growing the free list later, on whatever thread that happens.
    TempsAvailable.AllocateUp(Temps.GetCount());
  }
  catch (...)
  {
    Temps.Delete(Temps.GetCount() - 1, true);
    throw;
  }
  if (available)
    TempsAvailable.Add(record.get());
  return record.release();
}

MOscillatorFFTTemp::~MOscillatorFFTTemp()
{
  MLockerT<1> locker(Lock);
  TempsAvailable.Add(m_record);
}

void MOscillatorFFTTemp::Reserve(int count)
{
  // Every record has its area from the start, so counting them is enough: one more per call in the usual case, where
  // taking `count` records at once grew quadratic with the generators alive.
  for (;;)
  {
    {
      MLockerT<1> locker(Lock);
      if (Temps.GetCount() >= count)
        return;
    }
    MakeRecord(true);
  }
}
