#include "plugin/MAudioPluginBase.h"

#include <algorithm>

int MAudioPluginBase::InterpolationPrepare(int n, int& step, int highResolutionStep)
{
  (void)highResolutionStep;
  if (HasBaseFlag(InterpolationResetRequest))
  {
    SetBaseFlag(InterpolationResetRequest, false);
    InterpolationEndOfBlock = 0;
  }
  return std::min(step, n);
}

int MAudioPluginBase::InterpolationProcess(int length, int step)
{
  (void)length;
  return step;
}
