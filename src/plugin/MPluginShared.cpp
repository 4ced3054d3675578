#include "plugin/MPluginShared.h"

#include <algorithm>

MPluginFeedbackState::~MPluginFeedbackState() = default;

void MPluginFeedbackState::MarkAllEmpty() noexcept
{
  for (Channel& channel : m_channels)
    channel.SampleCount = channel.RecordedChannels = 0;
}

void MPluginFeedbackState::Channel::Reserve(int samples, int channels)
{
  samples = std::max(samples, 0);
  channels = std::max(channels, 0);
  // Rows are never dropped or shortened, so a later block with fewer channels or samples allocates nothing.
  if (Rows.GetCount() < channels)
    Rows.SetCount(channels);
  for (int ch = 0; ch < channels; ++ch)
    if (Rows[ch].GetCount() < samples)
      Rows[ch].SetCountZeroIfChanged(samples);
}

bool MPluginFeedbackState::Channel::Initialize(int samples, int channels)
{
  if (SampleCount > samples && RecordedChannels == channels)
    return false;
  Reserve(samples, channels);
  SampleCount = samples;
  RecordedChannels = channels;
  return true;
}
