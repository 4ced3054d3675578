#include "plugin/MAudioPluginInterface.h"

#include "plugin/MAudioPlugin.h"

MAudioPluginInterface::~MAudioPluginInterface()
{
  if (m_plugin && m_plugin->HostInterface == this)
    m_plugin->HostInterface = nullptr;
}

void MAudioPluginInterface::SetPlugin(MAudioPlugin* plugin)
{
  if (m_plugin && m_plugin->HostInterface == this)
    m_plugin->HostInterface = nullptr;
  m_plugin = plugin;
  if (plugin)
    plugin->HostInterface = this;
}

void MAudioPluginInterface::ReserveScratch(int samples)
{
  if (samples <= m_scratchSize)
    return;
  // Grown only, at set-up; the silent input must read zeros, the discard output may hold anything.
  m_silentInput.SetCountZeroIfChanged(samples);
  m_discardOutput.SetCountZeroIfChanged(samples);
  m_scratchSize = samples;
}
