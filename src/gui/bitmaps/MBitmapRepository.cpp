#include "gui/bitmaps/MBitmapRepository.h"

#include "runtime/MGlobals.h"

MBitmapOnDemand::~MBitmapOnDemand() = default;

void MBitmapRepository::Add(MStringT<60> const& name, MBitmapOnDemand* bitmap)
{
  try
  {
    m_bitmaps.Add(name, bitmap);
  }
  catch (...)
  {
    delete bitmap;
    throw;
  }
}

MBitmapRepository& MBitmapRepository::Global()
{
  if (!MGlobalsInstance.BitmapRepository)
    MGlobalsInstance.BitmapRepository.Reset(new MBitmapRepository,
                                            [](MBitmapRepository* doomed) noexcept { delete doomed; });
  return *MGlobalsInstance.BitmapRepository.Get();
}
