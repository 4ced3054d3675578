/*
 * Sets up the plug-in base on its own locks and shared record, and carries the change request
 * between parameters, bound events and processing. Parameters flagged here, and events bound to
 * the notify handler, raise one atomic mark that TakeChanged consumes, so several changes before a
 * take collapse into one.
 */
#include "plugin/MPlugin.h"

#include "parameters/MParameter.h"
#include "plugin/modulation/MModulationProcessor.h"

// The raw lock pointers copy from the unique_ptrs, so those must stay declared earlier in the
// class: members initialise in declaration order.
MPlugin::MPlugin(MPluginCreateParams const& params)
    : m_processingLock(std::make_unique<MLock>()), m_busyLock(std::make_unique<MLock>()), m_busy(m_busyLock.get()),
      m_processing(m_processingLock.get()), m_busyMLock(static_cast<MLock*>(m_busyLock.get())),
      m_processingMLock(static_cast<MLock*>(m_processingLock.get())), m_windowRecord(&m_ownRecord),
      m_rootRecord(&m_ownRecord), m_createParams(params)
{
  InitializePluginID(params.ModuleID, MStringT<60>());
  m_description = params.Description;
}

MPlugin::~MPlugin() = default;

void MPlugin::DestroyPlugin()
{
  m_parameters.Clear(false, true);
}

void MPlugin::InitializePluginID(MStringT<60> const& id, MStringT<60> const& description)
{
  m_displayName = id;
  m_pluginID = id;
  for (MStringT<60>& name : m_furtherNames)
    name = id;
  m_description = description;
}

bool MPlugin::IsPobrexa() const noexcept
{
  return m_createParams.ModuleID.SearchCST("Pobrexa") >= 0;
}

void MPlugin::SetPluginFlag(std::uint32_t flag, bool on) noexcept
{
  if (flag & ChangeRequest)
    m_changed.store(on, std::memory_order_release);
  // ChangeRequest must never enter m_flags, as TakeChanged clears only m_changed; 0x440 switched
  // on raises the mark and ORs in just 0x040.
  flag &= ~std::uint32_t(ChangeRequest);
  if (on)
    m_flags.fetch_or(flag, std::memory_order_relaxed);
  else
    m_flags.fetch_and(~flag, std::memory_order_relaxed);
}

void MPlugin::OnRequestAnyChangeNotify(MOnNotifyParams&)
{
  SetChanged();
}

std::unique_ptr<MParameterModulation> MPlugin::CreateModulation(MModulationManager& manager,
                                                                MParameterWithGUI& parameter)
{
  return std::make_unique<MModulationProcessor>(manager, parameter, this);
}

// Reaches only parameters registered so far; later ones keep their own flag.
void MPlugin::SetAnyChangeNotifyToAll(char on)
{
  for (int i = 0; i < m_parameters.GetCount(); ++i)
    m_parameters[i]->SetFlag(MParameter::MarkOwnerChanged, on != 0);
}
