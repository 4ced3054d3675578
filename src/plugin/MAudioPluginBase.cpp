#include "plugin/MAudioPluginBase.h"

#include "audio/kernels/MKernels.h"
#include "parameters/MParameterDoubleBase.h"

#include <cmath>

MAudioPluginBase::~MAudioPluginBase() = default;

void MAudioPluginBase::AddParameter(MParameter& parameter, MStringT<60> section)
{
  MStringT<60> name = MParameter::AppendSectionName(section, parameter.GetParameterName(1));
  m_automation.Add(&parameter);
  m_names.Add(name);
  if (!parameter.Owner)
    parameter.Owner = this;
}

void MAudioPluginBase::InitializeParameters(char)
{
  // A stable partition: host parameters first, each side in the order of the AddParameter calls.
  MPointerList<MParameter, 0> ordered;
  MStringList names;
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < m_automation.GetCount(); ++i)
    {
      bool automatable = (m_automation[i]->Flags & MParameter::HostAutomatable) != 0;
      if (automatable == (pass == 0))
      {
        ordered.Add(m_automation[i]);
        names.Add(m_names[i]);
      }
    }
  m_hostVisibleCount = 0;
  for (int i = 0; i < ordered.GetCount(); ++i)
    if (ordered[i]->Flags & MParameter::HostAutomatable)
      ++m_hostVisibleCount;
  m_automation.Clear();
  m_names.Clear();
  for (int i = 0; i < ordered.GetCount(); ++i)
  {
    m_automation.Add(ordered[i]);
    m_names.Add(names[i]);
  }
  for (int i = 0; i < m_automation.GetCount(); ++i)
  {
    MParameter& parameter = *m_automation[i];
    if (parameter.Owner == this)
      parameter.HostIndex = i;
    parameter.SetFlag(MParameter::SeparateChange, true);
    BindAutomaton(i);
  }
}

void MAudioPluginBase::ProcessGain(MParameterDoubleBase& gain, float** channels, int channelCount, int count,
                                   double scale)
{
  double start = 0.0;
  double step = 0.0;
  gain.ProcessGainParameter(count, start, step, scale);
  if (count <= 0 || channelCount <= 0 || !channels)
    return;
  if (std::fabs(step) >= 1e-10)
  {
    for (int c = 0; c < channelCount; ++c)
      MArray_MultiplyIncreasing_FloatPtr(channels[c], channels[c], count, start, step);
  }
  else if (std::fabs(start - 1.0) >= 1e-10)
  {
    for (int c = 0; c < channelCount; ++c)
      MArray_MultiplyIncreasing_FloatPtr(channels[c], channels[c], count, start, 0.0);
  }
}
