// MAudioPlugin and its arpeggiator: the notes and the sustain pedal the plug-in performs reach the arpeggiator's
// held notes while it is on.

#include "plugin/MAudioPlugin.h"

void MAudioPlugin::ProcessNotePerform(MMIDINoteParams& params, bool notify)
{
  MArp* const arp = notify ? GetActiveArp() : nullptr;
  if (!arp)
  {
    MMIDIProcessorBase::ProcessNotePerform(params, notify);
    return;
  }
  // Channel "Off": the arpeggiator captures the note; otherwise the note passes through as well.
  if (arp->Channel.Value.GetValue() > 0)
    MMIDIProcessorBase::ProcessNotePerform(params, notify);
  arp->ProcessNotePerformCore(params, notify);
}

void MAudioPlugin::ProcessSustain(int offset, double time, char channel, bool down, double value)
{
  MArp* const arp = GetActiveArp();
  if (!arp)
  {
    MMIDIProcessorBase::ProcessSustain(offset, time, channel, down, value);
    return;
  }
  if (arp->Channel.Value.GetValue() > 0)
  {
    MMIDIProcessorBase::ProcessSustain(offset, time, channel, down, value);
    arp->ProcessSustainCore(offset, time, channel, down, value);
    return;
  }
  ProcessSustainForward(offset, time, channel, false, value);
  arp->ProcessSustainCore(offset, time, channel, down, value);
  ProcessSustainCore(offset, time, channel, down, value);
}

void MAudioPlugin::DestroyVoices()
{
  MAudioPluginBase::DestroyVoices();
  if (Arp)
    Arp->Initialize();
}
