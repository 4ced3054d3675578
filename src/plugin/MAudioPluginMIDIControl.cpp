#include "kernel/system/MException.h"
#include "plugin/MAudioPlugin.h"

#include <cmath>

namespace
{
  /// A Trigger mapping's release comes back this many samples later as the same controller at value 0.
  constexpr int TriggerReleaseOffset = 1024;
}

int MAudioPlugin::ResolvedControllerSource(MController const& mapping) const noexcept
{
  int source = mapping.Controller.Value.GetIndex();
  // One level only: a main controller standing for another main controller, or a source beyond the table (kept
  // as stored), matches nothing.
  if (source >= MMIDIControllerID::FirstMain)
  {
    int const main = source - MMIDIControllerID::FirstMain;
    if (main >= MMIDIControllerID::MainCount)
      return -1;
    source = MainControllers[std::size_t(main)];
    if (source >= MMIDIControllerID::FirstMain)
      return -1;
  }
  return source;
}

bool MAudioPlugin::ControllerMatches(MController const& mapping, int channel, int number) const noexcept
{
  if (!mapping.Enabled.GetState())
    return false;
  int source = mapping.Controller.Value.GetIndex();
  if (source >= MMIDIControllerID::FirstMain)
    source = ResolvedControllerSource(mapping);
  if (source < 0 || source != number)
    return false;
  if (mapping.Channel != 0)
    return mapping.Channel == channel + 1;
  return !SingleChannel || SelectedChannel == -1 || SelectedChannel == channel;
}

void MAudioPlugin::ApplyControllerMappings(int channel, int number, double value)
{
  if (!ControllersEnabled || channel < 0 || channel > 15 || !std::isfinite(value))
    return;
  // The list is never resized after creation, so indexing it here neither allocates nor races a load's resize.
  for (int i = 0; i < Controllers.GetCount(); ++i)
  {
    MController& mapping = Controllers.GetItem(i);
    // Most mappings are off: their test is kept out of the call.
    if (mapping.Enabled.GetState() && ControllerMatches(mapping, channel, number))
      ProcessMIDIController(mapping, value, channel, number);
  }
}

void MAudioPlugin::ProcessAftertouch(MMIDINoteParams& params)
{
  try
  {
    MMIDIProcessorBase::ProcessAftertouch(params);
    ApplyControllerMappings(int(params.channel), MMIDIControllerID::FirstSpecial, params.velocity);
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MAudioPlugin::ProcessAftertouch");
  }
}

void MAudioPlugin::ProcessPitchBend(int offset, double time, char channel, double bend)
{
  try
  {
    MMIDIProcessorBase::ProcessPitchBend(offset, time, channel, bend);
    ApplyControllerMappings(int(channel), MMIDIControllerID::FirstSpecial + 1, 0.5 * bend + 0.5);
    ReapplyNoteMappingsForBend(int(channel));
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MAudioPlugin::ProcessPitchBend");
  }
}

bool MAudioPlugin::ProcessMIDIController(int offset, double time, char channel, char number, double value)
{
  try
  {
    {
      // The base answers false both when no sub-processor took the message and when its lock failed; entering the
      // lock here first tells the two apart: a failed entry throws and drops the event, mappings included.
      LockEntry entry(synchronizer);
      MMIDIProcessorBase::ProcessMIDIController(offset, time, channel, number, value);
    }
    int const n = int(number);
    if (n >= 0 && n <= 127)
      ApplyControllerMappings(int(channel), n, value);
  }
  catch (MException const&)
  {
    // A lock that could not be taken drops the rest of the event; what was applied stays.
  }
  catch (...)
  {
    MReportSystemException("MAudioPlugin::ProcessMIDIController");
  }
  return true;
}

void MAudioPlugin::ProcessMIDIController(MController& mapping, double value, int channel, int number)
{
  int const t = mapping.TargetIndex;
  MParameterWithGUI* target = t >= 0 && t < GetParameterCount() ? GetParameter(t) : nullptr;
  double v = 0.0;
  bool direct = true;
  if (mapping.Toggle)
  {
    if (!mapping.Trigger)
    {
      bool const high = value >= 0.5;
      bool const rising = high && !mapping.ToggleEdge;
      mapping.ToggleEdge = high;
      if (!rising)
        return;
    }
    if (!target)
      return;
    v = target->GetParameterEdited() < 0.5 ? 1.0 : 0.0;
  }
  else
  {
    double const base = mapping.Value.GetParameterEdited();
    double const top = mapping.MaxValue.GetParameterEdited();
    double const range = double(mapping.Range.Value.GetValue());
    int const invert = mapping.Invert.GetState() ? 1 : 0;
    if (mapping.Trigger)
    {
      bool const pressed = value >= 0.5;
      v = MRangeMode::GetValue(pressed ? 1.0 : -1.0, base, top, range, mapping.FullRange, invert);
      // Only a control-change number has a release message. At the queue's bound the release is dropped (and
      // counted) rather than letting the queue be emptied under the events being delivered.
      if (pressed && number >= 0 && number <= 127 && channel >= 0 && channel <= 15)
      {
        if (GetHeldMIDIEventCount() < MIDIQueueLimit)
        {
          char release[4] = {char(0xB0 + channel), char(number), 0, 1};
          ScheduleMIDIEvent(TriggerReleaseOffset, release);
        }
        else
          CountDroppedMIDIEvent();
      }
    }
    else
    {
      v = MRangeMode::GetValue(2.0 * value - 1.0, base, top, range, mapping.FullRange, invert);
      direct = !mapping.Interpolated;
    }
    if (!target)
      return;
  }
  if (direct)
  {
    if (target->SetParameterEdited(v))
      target->SetParameterProcessing(v);
  }
  else
  {
    ScheduleAutomationEventEdited(t, v);
    target->SetParameterEdited(v);
  }
  SendAutomationToHost(t, v);
}
