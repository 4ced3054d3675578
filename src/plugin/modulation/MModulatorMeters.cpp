#include "plugin/modulation/MModulatorMeters.h"

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"

#include <atomic>

namespace
{
  std::atomic<MModulatorMeters::Maker> InstalledMaker{nullptr};
}

MModulatorMeters::Maker MModulatorMeters::Install(Maker maker) noexcept
{
  return InstalledMaker.exchange(maker, std::memory_order_acq_rel);
}

std::unique_ptr<MModulatorMeters> MModulatorMeters::Create()
{
  if (Maker maker = InstalledMaker.load(std::memory_order_acquire))
    if (std::unique_ptr<MModulatorMeters> meters = maker())
      return meters;
  return std::make_unique<MPlainModulatorMeters>();
}

struct MPlainModulatorMeters::Kept
{
  MXmlItem Item{MStringT<60>("Meters2")};
};

MPlainModulatorMeters::MPlainModulatorMeters() = default;
MPlainModulatorMeters::~MPlainModulatorMeters() = default;

namespace
{
  // Made before main: the audio thread reads it without a first-use guard.
  MPlainModulatorMeters IdleMeters;
}

MModulatorMeters& MModulatorMeters::Idle() noexcept
{
  return IdleMeters;
}

void MPlainModulatorMeters::Store(MXmlStore& store)
{
  MXmlItem& item = store.GetItem();
  if (store.IsLoading())
  {
    if (!m_kept)
      m_kept = std::make_unique<Kept>();
    m_kept->Item = item;
    return;
  }
  if (!m_kept)
    return;
  // The item keeps its place in the tree; the kept copy's name is the item's own.
  item = m_kept->Item;
}
