/*
 * Wraps the base gain computer with a choice of detection source, preprocessing and a delay of the
 * main signal. ProcessChannels first settles where each channel's detection signal lives, then
 * puts the main signal, delayed or not, into the output, and finally lets the base multiply its
 * gains into it. Each state's detection buffer keeps the detection signal apart from output that
 * is about to be overwritten. After Initialize the states need InitializeState and Reserve before
 * blocks run.
 */
#include "audio/dynamics/MDynamicsProcessorAdvanced.h"

#include "audio/scratch/MScratchArray.h"

#include <cmath>
#include <cstring>

void MDynamicsProcessorAdvanced::State::Clear() noexcept
{
  MDynamicsProcessor::State::Clear();
  preprocessorState.eqState.reset();
  detectionBuffer.Release();
  lookAheadDelay = MDelay<float>();
}

void MDynamicsProcessorAdvanced::Create(MModule& module)
{
  preprocessor.Create(module);
}

void MDynamicsProcessorAdvanced::Reset(double sampleRate)
{
  preprocessor.Reset(sampleRate);
}

void MDynamicsProcessorAdvanced::Initialize(Settings& settings)
{
  // Both values must be written before the base Initialize below reads the settings.
  settings.TrueRMS = useTrueRms;
  settings.LevelFloor = useThresholdFloor ? settings.Threshold : 0.0;
  MDynamicsProcessor::Initialize(settings);
  // The block path returns early in this mode without using the preprocessor or sideChainActive,
  // so both may keep their earlier values.
  if (passThrough)
  {
    lookAheadActive = false;
    return;
  }
  preprocessor.Initialize(settings.SampleRate);
  lookAheadActive = lookAhead > 0;
  sideChainActive = sideChainInput;
}

void MDynamicsProcessorAdvanced::ResetState(State& state)
{
  MDynamicsProcessor::ResetState(state);
  preprocessor.ResetState(state.preprocessorState);
  state.lookAheadDelay = MDelay<float>();
}

void MDynamicsProcessorAdvanced::InitializeState(State& state)
{
  MDynamicsProcessor::InitializeState(state);
  if (passThrough)
    return;
  if (lookAhead > 0)
    state.lookAheadDelay.SetCount(lookAhead);
  else
    state.lookAheadDelay = MDelay<float>();
}

void MDynamicsProcessorAdvanced::Reserve(State& state, int maxBlock)
{
  MDynamicsProcessor::Reserve(state, maxBlock);
  if (maxBlock > 0)
    state.detectionBuffer.Reserve(maxBlock);
  // Done only while the state is missing, so a repeated Reserve does not reset a filter that is
  // already running.
  if (!state.preprocessorState.eqState)
    preprocessor.ResetState(state.preprocessorState);
  // The three-phase stage's two arrays above the stack's 1024 samples.
  MReserveScratchRange(int(sizeof(float)) * 1025, int(sizeof(float)) * maxBlock, 2);
}

// Compares each envelope with the lowest one seen and moves that mark, so the answer depends on
// earlier calls. From a mark of 0.01, an envelope of 0.009 counts as falling; asked again at
// 0.009, it does not. There is no early return, so each channel's mark is kept up to date.
bool MDynamicsProcessorAdvanced::IsFinished(int channels, State** states) const
{
  if (passThrough || channels < 1)
    return true;
  bool finished = true;
  for (int c = 0; c < channels; ++c)
  {
    State& s = *states[c];
    double const e = s.envelope;
    // −1 marks an envelope not seen since the reset: the first one seen counts as still falling.
    if (s.lowestEnvelope < 0 || e < s.lowestEnvelope - 1e-8)
    {
      s.lowestEnvelope = e;
      if (e >= 1e-5)
        finished = false;
    }
    // A look-ahead still holding signal would be cut if the host stopped calling now.
    if (s.lookAheadDelay.GetRequested() > 0)
    {
      // The whole buffer is scanned, whatever the delay's position in it; without a buffer the
      // loop does not run.
      float const* buffer = s.lookAheadDelay.GetBuffer();
      for (int i = 0, count = s.lookAheadDelay.GetCount(); buffer && i < count; ++i)
        if (std::fabs(buffer[i]) >= 1e-8f)
        {
          finished = false;
          break;
        }
    }
  }
  return finished;
}

void MDynamicsProcessorAdvanced::ProcessChannels(float** in, float** out, float** sideChain, int n, int channels,
                                                 State** states, bool gainOnly)
{
  if (n <= 0 || channels < 1)
    return;
  if (passThrough)
  {
    // What the base would apply for a computed gain of 1. With Amount 0.5 and a total gain of 2
    // that is 0.5 + 1 = 1.5.
    float const k = float(dryGain + wetGain);
    for (int c = 0; c < channels; ++c)
      for (int i = 0; i < n; ++i)
        out[c][i] = gainOnly ? k : in[c][i] * k;
    lookAheadActive = false;
    GenerateNullReports(*states[0], n);
    return;
  }

  float** source = sideChainActive ? sideChain : in;
  MScratchArrayT<float*, 32> detection(channels);
  float** d = detection.Get();
  // An array of derived pointers cannot be passed as an array of base pointers, so each one is
  // converted separately.
  MScratchArrayT<MDynamicsProcessor::State*, 32> baseStates(channels);
  MDynamicsProcessor::State** bases = baseStates.Get();
  for (int c = 0; c < channels; ++c)
  {
    d[c] = source[c];
    bases[c] = states[c];
  }
  // Monitoring uses the buffer even with the preprocessor disabled, so the detection signal
  // survives the writes to out until the listening copy at the end.
  bool const filtered = preprocessor.IsEnabled() || monitorSideChain;
  if (filtered)
    for (int c = 0; c < channels; ++c)
    {
      State& s = *states[c];
      s.detectionBuffer.SetLength(n);
      preprocessor.ProcessSamples(s.preprocessorState, source[c], s.detectionBuffer.GetData(), n,
                                  !monitorSideChain);
      d[c] = s.detectionBuffer.GetData();
    }

  if (lookAheadActive)
  {
    // Detection read from a buffer the delayed signal is about to overwrite: keep a copy first.
    for (int c = 0; c < channels; ++c)
      if (d[c] == out[c])
      {
        State& s = *states[c];
        s.detectionBuffer.SetLength(n);
        std::memcpy(s.detectionBuffer.GetData(), out[c], sizeof(float) * std::size_t(n));
        d[c] = s.detectionBuffer.GetData();
      }
    if (gainOnly)
    {
      // With gainOnly the output receives gains alone: the main signal is not written and the
      // delay is not advanced.
      MDynamicsProcessor::ProcessChannels(d, out, n, channels, bases, link, true);
      return;
    }
    // The delay runs before the gains, because the base multiplies into whatever out holds. With a
    // look-ahead of 64, the gain found at detection sample i lands on main sample i − 64.
    for (int c = 0; c < channels; ++c)
      states[c]->lookAheadDelay.ProcessSamples(in[c], out[c], n);
  }
  else
  {
    if (gainOnly)
    {
      MDynamicsProcessor::ProcessChannels(d, out, n, channels, bases, link, true);
      return;
    }
    for (int c = 0; c < channels; ++c)
      if (in[c] != out[c])
        std::memcpy(out[c], in[c], sizeof(float) * std::size_t(n));
  }
  MDynamicsProcessor::ProcessChannels(d, out, n, channels, bases,
                                      link, false);
  // Comes after the gain stage, so envelopes and reports keep running while the detection signal
  // replaces the processed output.
  if (preprocessor.EnabledSideChain && monitorSideChain)
    for (int c = 0; c < channels; ++c)
      if (d[c] != out[c])
        std::memcpy(out[c], d[c], sizeof(float) * std::size_t(n));
}
