#include "plugin/MPluginShared.h"

MPluginFeedbackState::~MPluginFeedbackState()
{
  for (auto& slot : m_slots)
    slot.Clear();
}
