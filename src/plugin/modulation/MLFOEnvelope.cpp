// The "MIDI Envelope" mode: one ADSR per modulator, started and released by MIDI notes, by the input's level
// crossing two thresholds (a hysteresis: on above Threshold on, off below Threshold off) or by the Trigger button,
// with separate actions for the on and the off edge. Its level, limited to 0..1, is the mode's value.

#include "plugin/modulation/MLFO.h"

#include "plugin/MAudioPlugin.h"

#include <algorithm>
#include <cmath>

// The flag is stored before the notice goes out, so the handler finds it set when it runs. The
// handler takes it with an exchange and prepares the envelope only while m_envelopeRoom is still
// false, which makes repeated requests harmless.
void MPluginLFO::RequestEnvelope() noexcept
{
  m_envelopeWanted.store(true, std::memory_order_release);
  RequestOffAudioThread();
}

// Carries out one edge action at time, a sample offset within the piece. Without room for the
// envelope the action is dropped, not queued: only the storage is requested, and a later edge has
// to start the envelope. An action outside the listed cases does nothing.
void MPluginLFO::RunEnvelopeAction(int action, double time)
{
  if (!m_envelopeRoom)
  {
    RequestEnvelope();
    return;
  }
  MADSR& adsr = Envelope.Envelope;
  MADSR::State& state = *Envelope.EnvelopeState;
  switch (action)
  {
  case MLFOEnvelopeAction::StartSingle:
  case MLFOEnvelopeAction::Start:
  case MLFOEnvelopeAction::StartLegato:
    adsr.Start(state, time);
    break;
  case MLFOEnvelopeAction::StartForced:
    // From its very beginning, even while it runs.
    state.Releasing = state.ReleasePending = state.Finished = false;
    // EnvelopeValue still holds the previous piece's output here. At 0.5 or above, FadingIn keeps
    // whatever it was.
    if (EnvelopeValue < 0.5)
      state.FadingIn = true;
    state.Position = -1e50;
    state.ReleaseCountdown = 1e50;
    state.ReleaseScale = 1.0;
    state.TremoloPhase = 0.0;
    state.TremoloAmount = 0.0;
    // Start comes last so that it meets the cleared state instead of a running or releasing
    // envelope.
    adsr.Start(state, time);
    break;
  case MLFOEnvelopeAction::StopSingle:
  case MLFOEnvelopeAction::Stop:
    adsr.Stop(state, time, 1);
    break;
  default:
    break;
  }
}

void MPluginLFO::TriggerEnvelope(bool on)
{
  RunEnvelopeAction(on ? Envelope.ActionOn : Envelope.ActionOff, 0.0);
}

void MPluginLFO::ProcessEnvelopeNote(MMIDINoteParams const& params)
{
  MLFOEnvelopeSettings& e = Envelope;
  // The setting counts channels from 1 and the event from 0, so setting 1 matches channel 0; 0 or
  // less accepts every channel.
  if (e.MIDIChannel > 0 && e.MIDIChannel != params.channel + 1)
    return;
  if (params.note < e.MIDINoteMin || params.note > e.MIDINoteMax)
    return;
  double const time = double(params.offset);
  int const held = params.channelCount; // notes held after this event
  auto single = [](int action) {
    return action == MLFOEnvelopeAction::StartSingle || action == MLFOEnvelopeAction::StopSingle;
  };
  // Kind 1 is the on edge; any other kind is handled as the off edge below.
  if (params.kind == 1)
  {
    int const action = e.ActionOn;
    if (single(action))
    {
      // Only the first of overlapping notes starts.
      if (held > 1)
        return;
      // With C on, E on, C off, E off, the count goes from 0 to 1 and starts at C, E returns
      // above, C's release returns with one note held, and E's release stops.
      if (e.HeldNotes++ == 0)
        RunEnvelopeAction(action, time);
    }
    else if (action == MLFOEnvelopeAction::StartLegato)
    {
      if (held >= 2)
        RunEnvelopeAction(action, time);
    }
    else
    {
      e.HeldNotes = 0;
      RunEnvelopeAction(action, time);
    }
    return;
  }
  int const action = e.ActionOff;
  if (single(action))
  {
    // Only the release of the last held note stops.
    if (held > 0)
      return;
    int const was = e.HeldNotes;
    // A count of 3 drops to 2 without stopping, while 1 or 0 ends at 0 and runs the action.
    e.HeldNotes = was >= 2 ? was - 1 : 0;
    if (was < 2)
      RunEnvelopeAction(action, time);
  }
  else
  {
    e.HeldNotes = 0;
    RunEnvelopeAction(action, time);
  }
}

void MPluginLFO::ProcessEnvelopeMode(double lfo, int n, float** channels, int detectorCount, int count)
{
  MLFOEnvelopeSettings& e = Envelope;
  MADSR& adsr = e.Envelope;
  if (adsr.NeedsInitialize)
  {
    adsr.NeedsInitialize = false;
    adsr.Initialize();
  }
  // A detector that needs more storage keeps its times until the main thread has prepared it.
  if (EnvelopeReinit && PrepareDetectorInPlace())
  {
    EnvelopeReinit = false;
    adsr.Initialize();
  }
  MModulatorMeters& meters = e.Meters2 ? *e.Meters2 : MModulatorMeters::Idle();
  bool const input = m_plugin->InputBuses > 0;
  if (n > 0)
  {
    if (e.TriggerSource == MLFOEnvelopeMode::Audio && input)
    {
      // With the audio trigger HeldNotes is the hysteresis state, 0 or 1, carried from piece to
      // piece.
      bool const on = e.HeldNotes > 0;
      struct Trigger
      {
        bool state;
        bool decided;
        bool show;
        double onLevel;
        double offLevel;
        MModulatorMeters* meters;
        // ProcessDetector calls this once per stretch, so decided must outlive the call: one piece
        // yields at most one edge. Both comparisons are strict, so a level equal to a threshold
        // keeps the state.
        static void Visit(void* context, float* level, int length)
        {
          Trigger& t = *static_cast<Trigger*>(context);
          // The first sample across the threshold of the current state decides the piece.
          for (int i = 0; i < length && !t.decided; ++i)
          {
            double const x = double(level[i]);
            if (!t.state && x > t.onLevel)
              t.state = t.decided = true;
            else if (t.state && x < t.offLevel)
            {
              t.state = false;
              t.decided = true;
            }
          }
          // The root overwrites the level in place, so it must follow the threshold test.
          if (t.show)
          {
            for (int i = 0; i < length; ++i)
              level[i] = std::sqrt(std::max(0.0f, level[i]));
            t.meters->PushValues(0, level, length);
          }
        }
      } trigger{on,
                false,
                meters.IsActive() && (meters.IsMeterVisible(0) || meters.IsTimeGraphVisible(0)),
                std::exp(double(e.ThresholdOn.GetProcessingValue()) * 0.11512925464970228),
                std::exp(double(e.ThresholdOff.GetProcessingValue()) * 0.11512925464970228),
                &meters};
      ProcessDetector(channels, detectorCount, count, false, double(e.BandPassMin.GetProcessingValue()),
                      double(e.BandPassMax.GetProcessingValue()), double(e.BandPassQ.GetProcessingValue()), false,
                      &Trigger::Visit, &trigger);
      bool const state = trigger.state;
      // If the detector had no samples or channels, Visit never ran and the state is unchanged, so
      // no edge fires. An edge acts at offset 0, wherever in the piece the crossing lies.
      if (state != on)
        TriggerEnvelope(state);
      e.HeldNotes = state ? 1 : 0;
    }
    else if (meters.IsActive() && (meters.IsMeterVisible(0) || meters.IsTimeGraphVisible(0)))
      PushRepeated(meters, 0, 0.0f, n);
  }
  bool const trigger = e.Trigger.GetState() != 0;
  // Only a change of the button acts, even in a piece without samples.
  if (trigger != e.LastTrigger)
  {
    RunEnvelopeAction(trigger ? e.ActionOn : e.ActionOff, 0.0);
    e.LastTrigger = trigger;
  }
  double const tempo = m_plugin->transport.tempo;
  adsr.SetTempo(adsr.SharedState, tempo > 0.0 ? tempo : 120.0);
  // Checked again after SetTempo, so a pending initialization is done before GetT reads the
  // envelope.
  if (adsr.NeedsInitialize)
  {
    adsr.NeedsInitialize = false;
    adsr.Initialize();
  }
  double const y = adsr.GetT(*e.EnvelopeState, double(n));
  // clamp would let a NaN through, hence the finite test first.
  EnvelopeValue = std::isfinite(y) ? std::clamp(y, 0.0, 1.0) : 0.0;
  double const m = Project(EnvelopeValue, e.Project, double(e.PhaseShift.GetProcessingValue()),
                           double(e.IntervalSize.GetProcessingValue()));
  // Unprojected, a level of 0.75 gives m = 0.5; with modulation 0.25 and lfo -0.5 the value is 0.5
  // + 0.25 · (-1) = 0.25, which the meter below shows as 0.625.
  ModulatorValue = m + double(e.LFOModulation.GetProcessingValue()) * (lfo - m);
  if (n > 0 && meters.IsActive())
  {
    if (meters.IsMeterVisible(1) || meters.IsTimeGraphVisible(1))
      PushRepeated(meters, 1, float(0.5 * ModulatorValue + 0.5), n);
    // The graph takes detectorCount, not n, because a feedback bus can hold a different number of
    // samples than the piece.
    if (channels && channels[0] && detectorCount > 0 && meters.IsTimeGraphVisible(0))
      meters.PushGraph(0, channels, detectorCount, std::min(1, count));
  }
}
