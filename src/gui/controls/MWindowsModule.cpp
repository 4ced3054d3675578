#include "gui/controls/MWindowsModule.h"

#include "data/xml/MXmlItem.h"
#include "gui/controls/MWindows.h"
#include "runtime/MGlobals.h"
#include "kernel/threads/MSynchronizer.h"

#include <utility>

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

void MWindowsModule::InitMWindows(MXmlItem* settings, MStyle*, MWindowSystem*)
{
  // A started module has its style: the arguments are not used again.
  if (m_started)
    return;
  // A copy: the caller's item is usually a temporary of its own set-up.
  std::unique_ptr<MXmlItem> copy;
  if (settings)
  {
    copy = std::make_unique<MXmlItem>();
    *copy = *settings;
  }
  m_styleSettings = std::move(copy);
  m_started = true;
}

void MWindowsModule::CloseMWindows() noexcept
{
  // The root control and the style join here with the controls and styles.
  m_styleSettings.reset();
  m_started = false;
}
