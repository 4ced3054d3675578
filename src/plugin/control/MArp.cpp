#include "plugin/control/MArp.h"

#include "plugin/MAudioPlugin.h"

#include <cmath>

MArp::MArp(MAudioPlugin& plugin) : m_plugin(&plugin)
{
  Enabled.SetB(nullptr, "Enabled", "~", "", 0, MParameterButtonType::Default, 0);
}

void MArp::ResetModulators() noexcept
{
  for (int i = 0; i < m_plugin->LFOs.GetCount(); ++i)
  {
    MAudioPlugin::MLFO& lfo = m_plugin->LFOs.GetItem(i);
    if (!lfo.ArpReset)
      continue;
    double const start = lfo.phase - std::floor(lfo.phase);
    lfo.OscillatorPhase = std::isfinite(start) ? start : 0.0;
  }
}
