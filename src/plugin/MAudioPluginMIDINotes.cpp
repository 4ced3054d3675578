/*
 * Turns played notes into parameter changes. A valid note goes to the base processor first, then
 * through two lists: controller mappings with a velocity or note source, passed on to
 * ProcessMIDIController as a value, and note mappings, which work out a target value themselves.
 * The note pass also keeps the selected channel, the held-note count and the last note; a later
 * pitch bend needs the last two to recompute the mappings that follow pitch. Note mapping results
 * leave through ApplyNoteMappingValue, which bounds, schedules, stores and reports them.
 */
#include "kernel/system/MException.h"
#include "plugin/MAudioPlugin.h"

#include <algorithm>
#include <cmath>

namespace
{
  // Offsets 0 and 1 from FirstSpecial are the aftertouch and pitch bend sources, so the note
  // sources start at 2.
  constexpr int VelocityOnAndOff = MMIDIControllerID::FirstSpecial + 2;
  constexpr int VelocityOn = MMIDIControllerID::FirstSpecial + 3;
  constexpr int NoteOnOff = MMIDIControllerID::FirstSpecial + 4;
  constexpr int NoteIndex = MMIDIControllerID::FirstSpecial + 5;
  constexpr int NoteIndexOn = MMIDIControllerID::FirstSpecial + 6;

  // Mapping channels count from 1 with 0 for all of them, event channels from 0: a mapping on 1
  // hears channel 0.
  bool ChannelListens(int mappingChannel, int channel) noexcept
  {
    return mappingChannel == 0 || mappingChannel == channel + 1;
  }

  // Adding 12 before the second remainder keeps negative notes in 0..11: -1 becomes 11 and so
  // matches 11 and 23.
  bool SamePitchClass(int a, int b) noexcept
  {
    return ((a % 12) + 12) % 12 == ((b % 12) + 12) % 12;
  }
} // namespace

void MAudioPlugin::ProcessNote(MMIDINoteParams& params)
{
  try
  {
    MMIDIProcessorBase::ProcessNote(params);
    int const channel = int(params.channel);
    int const note = int(params.note);
    // The base has handled the event by now; this only keeps it from the mappings and the note
    // state below.
    if (channel < 0 || channel > 15 || note < 0 || note > 127 || params.kind > 1)
      return;
    bool const on = params.kind == 1;
    if (on)
      SelectedChannel = channel;

    if (ControllersEnabled)
    {
      // The list is never resized after creation, so indexing it here neither allocates nor races a load.
      for (int i = 0; i < Controllers.GetCount(); ++i)
      {
        MController& mapping = Controllers.GetItem(i);
        if (!mapping.Enabled.GetState() || !ChannelListens(mapping.Channel, channel))
          continue;
        // An unresolvable source is -1 and ends in the default case; continue inside the switch
        // moves on to the next mapping.
        int const source = ResolvedControllerSource(mapping);
        double x = 0.0;
        switch (source)
        {
        case VelocityOnAndOff:
          x = params.velocity;
          break;
        case VelocityOn:
          if (!on)
            continue;
          x = params.velocity;
          break;
        case NoteOnOff:
          x = on ? 1.0 : 0.0;
          break;
        case NoteIndex:
          x = note / 127.0;
          break;
        case NoteIndexOn:
          if (!on)
            continue;
          x = note / 127.0;
          break;
        default:
          continue;
        }
        // The source id is handed on as the number: no control-change number, so a momentary button on a note
        // source queues no release.
        ProcessMIDIController(mapping, x, channel, source);
      }
    }

    if (NoteControllersEnabled)
    {
      // Note-offs of notes held before the mappings were switched on would drive the count below 0.
      HeldNoteCount = on ? HeldNoteCount + 1 : std::max(HeldNoteCount - 1, 0);
      for (int i = 0; i < NoteControllers.GetCount(); ++i)
      {
        MNoteController& mapping = NoteControllers.GetItem(i);
        if (mapping.Enabled.GetState() && ChannelListens(mapping.Channel, channel))
          ProcessNoteMapping(mapping, params);
      }
    }
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MAudioPlugin::ProcessNote");
  }
}

void MAudioPlugin::ProcessNoteMapping(MNoteController& mapping, MMIDINoteParams const& params)
{
  int const note = int(params.note);
  bool const on = params.kind == 1;
  int const t = mapping.TargetIndex;
  double const base = mapping.Value.GetParameterEdited();
  double const top = mapping.MaxValue.GetParameterEdited();
  switch (mapping.Mode)
  {
  case MNoteControllerMode::Key:
  case MNoteControllerMode::KeyInOctave:
  case MNoteControllerMode::Linear:
  case MNoteControllerMode::Logarithmic:
    if (on)
    {
      double v = 0.0;
      if (mapping.GetValue(params.note, pitchBend, v))
        ApplyNoteMappingValue(t, v);
      // Stored even if GetValue gave no value, but only by these four modes: velocity or switch
      // mappings alone leave nothing for a bend to work from.
      LastNote = note;
    }
    break;
  case MNoteControllerMode::OnOff:
  case MNoteControllerMode::OnOffAllOctaves:
    if (mapping.Mode == MNoteControllerMode::OnOff ? note == mapping.Note : SamePitchClass(note, mapping.Note))
      ApplyNoteMappingValue(t, on ? top : base);
    break;
  case MNoteControllerMode::Switch:
  // Acts on note-on alone: a target at 0.7 goes to base, one at 0.3 to top.
  case MNoteControllerMode::SwitchAllOctaves:
    // The target's side of 0.5 is read only through a valid index.
    if (on && t >= 0 && t < GetParameterCount() &&
        (mapping.Mode == MNoteControllerMode::Switch ? note == mapping.Note : SamePitchClass(note, mapping.Note)))
      ApplyNoteMappingValue(t, GetParameter(t)->GetParameterEdited() >= 0.5 ? base : top);
    break;
  case MNoteControllerMode::Velocity:
  case MNoteControllerMode::VelocityOn:
  case MNoteControllerMode::VelocityOff:
    if (note < mapping.NoteMin || note > mapping.NoteMax)
      break;
    if ((mapping.Mode == MNoteControllerMode::VelocityOn && !on) ||
        (mapping.Mode == MNoteControllerMode::VelocityOff && on))
      break;
    // With base 0.2, top 0.8 and velocity 0.5 the target gets 0.5; a base above top inverts the
    // response.
    ApplyNoteMappingValue(t, base + (top - base) * params.velocity);
    break;
  default:
    break;
  }
}

// The held count spans all channels and LastNote outlives its release: hold 60, play and release
// 64, and a bend still recomputes from 64.
void MAudioPlugin::ReapplyNoteMappingsForBend(int channel)
{
  if (!NoteControllersEnabled || HeldNoteCount <= 0 || LastNote < 0 || LastNote > 127)
    return;
  for (int i = 0; i < NoteControllers.GetCount(); ++i)
  {
    MNoteController& mapping = NoteControllers.GetItem(i);
    // Selects the pitch modes by enum order, so a mode inserted before Logarithmic would follow
    // bends too.
    if (!mapping.Enabled.GetState() || !ChannelListens(mapping.Channel, channel) || int(mapping.Mode) < 0 ||
        int(mapping.Mode) > int(MNoteControllerMode::Logarithmic))
      continue;
    double v = 0.0;
    if (mapping.GetValue(char(LastNote), pitchBend, v))
      ApplyNoteMappingValue(mapping.TargetIndex, v);
  }
}

void MAudioPlugin::ApplyNoteMappingValue(int index, double value)
{
  // Non-finite values must go before the clamp, which would let NaN through.
  if (index < 0 || index >= GetParameterCount() || !std::isfinite(value))
    return;
  // Value, MaxValue and a decoded velocity lie in 0..1; a caller's velocity beyond it ends at the range's bounds.
  value = std::clamp(value, 0.0, 1.0);
  ScheduleAutomationEventEdited(index, value);
  GetParameter(index)->SetParameterEdited(value);
  SendAutomationToHost(index, value);
}
