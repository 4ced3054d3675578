#include "gui/controls/MWindowsModule.h"

#include "gui/controls/MWindows.h"
#include "runtime/MGlobals.h"
#include "kernel/MSynchronizer.h"

MWindowsModule::MWindowsModule()
{
  MLockerT<1> lock(MGlobalsInstance.StyleLock);
  if (!MWindows::Instance)
    MWindows::Instance = new MWindows;
  MWindows::Instance->m_references.fetch_add(1, std::memory_order_acq_rel);
}

MWindowsModule::~MWindowsModule()
{
  CloseMWindows();
  MLockerT<1> lock(MGlobalsInstance.StyleLock);
  if (MWindows* instance = MWindows::Instance)
    if (instance->m_references.fetch_sub(1, std::memory_order_acq_rel) - 1 <= 0)
    {
      MWindows::Instance = nullptr;
      delete instance;
    }
}

void MWindowsModule::CloseMWindows() noexcept
{
  // The root control and the style join here with the controls and styles.
}
