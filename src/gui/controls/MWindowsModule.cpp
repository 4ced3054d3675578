#include "gui/controls/MWindowsModule.h"

#include "data/xml/MXmlItem.h"
#include "gui/MControl.h"
#include "gui/controls/MWindows.h"
#include "gui/editors/MSpectralAnalyzerView.h"
#include "runtime/MGlobals.h"
#include "kernel/threads/MSynchronizer.h"

#include <utility>

MWindowsModule::MWindowsModule()
{
  MLockerT<1> lock(MGlobalsInstance.StyleLock);
  if (!MWindows::Instance)
    MWindows::Instance = new MWindows;
  MWindows::Instance->m_references.fetch_add(1, std::memory_order_acq_rel);
  // The GUI's views of spectrum analyzers, made when an editor first shows one.
  MSpectralAnalyzerGraphView::Install();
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

void MWindowsModule::InitMWindows(MXmlItem* settings, MStyle* style, MWindowSystem* system)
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
  m_defaultStyle = style;
  if (system && MWindows::Instance)
  {
    MWindows::Instance->SetWindowSystem(system);
    m_boundSystem = system;
  }
  m_root = std::make_unique<MControl>();
  m_root->SetModule(this);
  m_started = true;
}

void MWindowsModule::CloseMWindows() noexcept
{
  m_root.reset();
  m_defaultStyle = nullptr;
  // The window system is the caller's: a module that bound it unbinds it, so no dangling one stays.
  if (m_boundSystem && MWindows::Instance && MWindows::Instance->GetWindowSystem() == m_boundSystem)
  {
    MWindows::Instance->StopGUITimer();
    MWindows::Instance->SetWindowSystem(nullptr);
  }
  m_boundSystem = nullptr;
  m_styleSettings.reset();
  m_started = false;
}

