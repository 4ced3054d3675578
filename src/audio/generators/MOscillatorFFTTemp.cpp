#include "audio/generators/MOscillatorFFTTemp.h"

#include "kernel/threads/MSynchronizer.h"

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
    float* area = new float[2 * Points]();
    RealBegin = area;
    RealEnd = area + Points;
    ImaginaryBegin = area + Points;
    ImaginaryEnd = area + 2 * Points;
  }
  return RealBegin;
}

MOscillatorFFTTemp::MOscillatorFFTTemp()
{
  MLockerT<1> locker(Lock);
  int const free = TempsAvailable.GetCount();
  if (free > 0)
  {
    m_record = TempsAvailable[free - 1];
    TempsAvailable.Delete(free - 1);
    return;
  }
  auto* record = new MFFTTempType();
  try
  {
    Temps.Add(record);
    // Room to give it back without growing the free list later, on whatever thread that happens.
    TempsAvailable.AllocateUp(Temps.GetCount());
  }
  catch (...)
  {
    if (Temps.GetCount() > 0 && Temps[Temps.GetCount() - 1] == record)
      Temps.Delete(Temps.GetCount() - 1, true);
    delete record;
    throw;
  }
  m_record = record;
}

MOscillatorFFTTemp::~MOscillatorFFTTemp()
{
  MLockerT<1> locker(Lock);
  TempsAvailable.Add(m_record);
}

void MOscillatorFFTTemp::Reserve(int count)
{
  // Take `count` at once (so they are distinct), give their areas, and return them.
  MPointerList<MOscillatorFFTTemp> held;
  for (int i = 0; i < count; ++i)
    held.Add(new MOscillatorFFTTemp());
  for (int i = 0; i < held.GetCount(); ++i)
    held[i]->GetArea();
  for (int i = held.GetCount() - 1; i >= 0; --i)
    delete held[i];
}
