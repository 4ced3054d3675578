/*
 * Shapes one channel of audio into the signal a level follower reads, by passing it through a
 * chain of optional stages that ends in a gain. Settings are plain fields. Reset and Initialize
 * turn the side-chain frequencies into filter designs and the two active flags, and processing
 * looks at those flags, not at the frequencies. The designs are shared by the channels, while the
 * filter memory lives in each caller's State, which ResetState has to prepare before the equalizer
 * can act. ProcessSamples runs the whole chain for one channel; ProcessRows handles several and
 * takes a vector route when the low-pass and high-pass are the only filtering stages.
 */
#include "audio/dynamics/MDynamicsProcessorPreprocessor.h"

#include "audio/kernels/MKernels.h"
#include "audio/scratch/MScratchArray.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"

#include <cmath>
#include <cstring>
#include <xmmintrin.h>

MDynamicsProcessorPreprocessor::MDynamicsProcessorPreprocessor()
{
  InitDefaults();
}

MDynamicsProcessorPreprocessor::MDynamicsProcessorPreprocessor(MModule& module)
{
  Create(module);
}

void MDynamicsProcessorPreprocessor::Create(MModule& module)
{
  InitDefaults();
  sideChainEq.Create(module, 6, 0);
  sampleRate = 0;
}

// Resets the settings only: the equalizer's bands, the filter designs and the active flags stay as
// they are, so processing keeps its old low-pass and high-pass until Initialize runs again.
void MDynamicsProcessorPreprocessor::InitDefaults()
{
  EnabledSideChain = false;
  SideChainMinF = 20;
  SideChainMaxF = 20000;
  SideChainResonance = 0.7071067811865476;
  SideChainMaxQ = 0.5;
  SideChainGain = 1.0;
  DynamicsPsychoAcousticPrefiltering = false;
  DynamicsPsychoAcousticPrefilteringITU1770 = false;
  ThreePhaseFiltering = false;
  SideChainEqEnabled = false;
}

void MDynamicsProcessorPreprocessor::Store(MXmlStore& store, char storeSideChainFilter)
{
  store.Store("EnabledSideChain", EnabledSideChain, false);
  if (storeSideChainFilter)
  {
    struct Field
    {
      char const* name;
      double* value;
      double fallback;
    };
    // The fallbacks repeat the numbers in InitDefaults. Change both together, or a key absent from
    // the store would load a value that differs from a fresh object's.
    Field const fields[] = {{"SideChainMinF", &SideChainMinF, 20},
                            {"SideChainMaxF", &SideChainMaxF, 20000},
                            {"SideChainResonance", &SideChainResonance, 0.7071067811865476},
                            {"SideChainMaxQ", &SideChainMaxQ, 0.5},
                            {"SideChainGain", &SideChainGain, 1.0}};
    for (Field const& f : fields)
    {
      store.Store(MStringAndHashT<24>(MStringT<60>(f.name)), *f.value, f.fallback);
      // Stored settings are outside input: a number that is not finite would break every block's detector.
      if (store.IsLoading() && !std::isfinite(*f.value))
        *f.value = f.fallback;
    }
  }
  store.Store("DynamicsPsychoAcousticPrefiltering", DynamicsPsychoAcousticPrefiltering, false);
  store.Store("DynamicsPsychoAcousticPrefilteringITU1770", DynamicsPsychoAcousticPrefilteringITU1770, false);
  store.Store("ThreePhaseFiltering", ThreePhaseFiltering, false);
  store.Store("SideChainEqEnabled", SideChainEqEnabled, false);
  // Tested after the flag itself has gone through the store, so when loading it is the value just
  // read that decides whether the bands are read too.
  if (SideChainEqEnabled)
  {
    MXmlStore sub(store, *store.GetItem().GetSubItem("SideChainEq"));
    sideChainEq.Store(sub);
  }
}

void MDynamicsProcessorPreprocessor::Reset(double sr)
{
  sampleRate = sr;
  // Written as a negated comparison so that a NaN rate is turned away as well; `sr < 1` would let
  // it through to the filter designs.
  if (!(sr >= 1))
    return;
  psychoAcousticFilter.Initialize(sr);
  itu1770Filter.Initialize(sr);
  phaseShifter.Initialize(MPhaseShifterCharacter::Character0);
  sideChainEq.Setup(1, sr);
  // Designed here rather than on the first block, so that block neither allocates nor waits.
  sideChainEq.UpdateNeeded = false;
  sideChainEq.Initialize();
  Initialize(sr);
}

void MDynamicsProcessorPreprocessor::Initialize(double sr)
{
  sampleRate = sr;
  // This switch governs just the low-pass and the high-pass. The gain, the equalizer and the
  // weighting stages act whether it is set or not.
  if (!EnabledSideChain)
  {
    lowPassActive = false;
    highPassActive = false;
    return;
  }
  // A cutoff less than 1 Hz from the 20000 end of the range means no low-pass: 19999.5 switches it
  // off, 19999 keeps it. The high-pass treats 20 in the same way.
  if (std::fabs(SideChainMaxF - 20000) < 1)
    lowPassActive = false;
  else
  {
    // The cutoff has to stay just under half the sample rate. At 32000 Hz the limit is 15968, so a
    // cutoff of 16000 leaves the filter off rather than designing it there. A NaN cutoff fails the
    // comparison and also ends as off.
    lowPassActive = SideChainMaxF <= 0.499 * sr;
    if (lowPassActive)
      lowPass.Initialize(MFilterType::LowPass, 0, SideChainMaxF, sr, SideChainResonance);
  }
  if (std::fabs(20 - SideChainMinF) < 1)
    highPassActive = false;
  else
  {
    highPassActive = 0.499 * sr >= SideChainMinF;
    if (highPassActive)
      highPass.Initialize(MFilterType::HighPass, 0, SideChainMinF, sr, SideChainMaxQ);
  }
}

void MDynamicsProcessorPreprocessor::InitializeSideChainEq()
{
  // Cleared before the design, so that an edit which raises the flag while the design runs stays
  // pending for a later block.
  sideChainEq.UpdateNeeded = false;
  sideChainEq.Initialize();
}

void MDynamicsProcessorPreprocessor::ResetState(State& state)
{
  state.lowPassState = {};
  state.highPassState = {};
  for (MFilterState& s : state.psychoAcousticStates)
    s = {};
  for (MFilterState& s : state.itu1770States)
    s = {};
  state.phaseShifterStates = {};
  if (!state.eqState)
    state.eqState = std::make_unique<MEqualizerProcessor::State>();
  sideChainEq.ResetState(*state.eqState);
}

bool MDynamicsProcessorPreprocessor::IsEnabled() const noexcept
{
  // The three-phase setting counts here even if the caller later passes allowThreePhase as 0. The
  // gain tolerance matches the one in ProcessSamples and ProcessRows; keep the three equal.
  return DynamicsPsychoAcousticPrefiltering || DynamicsPsychoAcousticPrefilteringITU1770 || ThreePhaseFiltering ||
         lowPassActive || highPassActive || SideChainEqEnabled || std::fabs(SideChainGain - 1) >= 1e-10;
}

void MDynamicsProcessorPreprocessor::ProcessSamples(State& state, float const* in, float* out, int count,
                                                    char allowThreePhase)
{
  if (count <= 0)
    return;
  // `p` is where the newest result lies: the input until a stage has run, then `out`. Later stages
  // therefore work in place, and a separate input buffer is never written.
  float const* p = in;
  if (DynamicsPsychoAcousticPrefiltering)
  {
    psychoAcousticFilter.Process(state.psychoAcousticStates, p, out, count);
    p = out;
  }
  if (DynamicsPsychoAcousticPrefilteringITU1770)
  {
    itu1770Filter.Process(state.itu1770States, p, out, count);
    p = out;
  }
  if (lowPassActive)
  {
    MFilterProcessSamplesFloatPtr(lowPass, state.lowPassState, p, out, count);
    p = out;
  }
  if (highPassActive)
  {
    MFilterProcessSamplesFloatPtr(highPass, state.highPassState, p, out, count);
    p = out;
  }
  // Without the state that ResetState makes the equalizer stage passes its input: making it here would allocate.
  if (SideChainEqEnabled && state.eqState)
  {
    if (sideChainEq.UpdateNeeded && sideChainEq.TryInitialize())
      sideChainEq.UpdateNeeded = false;
    sideChainEq.ProcessSamples(0, *state.eqState, p, out, count);
    p = out;
  }
  if (allowThreePhase && ThreePhaseFiltering)
  {
    MScratchArrayT<float> u(count), v(count);
    phaseShifter.Process(state.phaseShifterStates, p, u.Get(), v.Get(), count);
    float const h = 0.70710677f;
    float const scale = 0.35355338f;
    // Sums the magnitudes of the pair projected on four axes 45 degrees apart, which ripples far
    // less than a single rectified sine. For a quadrature pair of amplitude 1, u = 1 and v = 0
    // give (0.7071 + 0.7071 + 1 + 0) * 0.35355 = 0.854, and the peak, at 22.5 degrees, is 0.924.
    for (int i = 0; i < count; ++i)
    {
      float const a = h * u[i];
      float const b = h * v[i];
      float r = std::fabs(a + b);
      r += std::fabs(a - b);
      r += std::fabs(u[i]);
      r += std::fabs(v[i]);
      out[i] = r * scale;
    }
    p = out;
  }
  // With unity gain a copy is needed only if no stage ran and the buffers differ; memmove allows
  // them to overlap.
  if (std::fabs(SideChainGain - 1) >= 1e-10)
  {
    float const g = float(SideChainGain);
    for (int i = 0; i < count; ++i)
      out[i] = p[i] * g;
  }
  else if (p != out)
    std::memmove(out, p, std::size_t(count) * sizeof(float));
}

namespace
{
  /// A copy of a stretch of at most a chunk in 16-byte moves: the compiler's inline form of memcpy for this bounded
  /// length (rep movsq) costs several times as much here.
  void CopyStretch(float const* from, float* to, int n) noexcept
  {
    int i = 0;
    // Unaligned moves, because a stretch may start at any sample. For n = 21 two passes move 16
    // values and the loop below the last 5.
    for (; i + 8 <= n; i += 8)
    {
      __m128 const a = _mm_loadu_ps(from + i);
      __m128 const b = _mm_loadu_ps(from + i + 4);
      _mm_storeu_ps(to + i, a);
      _mm_storeu_ps(to + i + 4, b);
    }
    for (; i < n; ++i)
      to[i] = from[i];
  }
}

void MDynamicsProcessorPreprocessor::ProcessRows(State* const* states, float const* const* in, float* rows,
                                                 int rowStride, int channels, int count, char allowThreePhase)
{
  if (count <= 0 || channels <= 0)
    return;
  auto row = [rows, rowStride](int k) { return rows + std::ptrdiff_t(k) * rowStride; };
  // False also when neither filter is active, so a bare gain or a plain copy goes through
  // ProcessSamples.
  bool const filtersOnly = (lowPassActive || highPassActive) && !DynamicsPsychoAcousticPrefiltering &&
                           !DynamicsPsychoAcousticPrefilteringITU1770 && !SideChainEqEnabled &&
                           !(allowThreePhase && ThreePhaseFiltering);
  if (!filtersOnly)
  {
    for (int k = 0; k < channels; ++k)
      ProcessSamples(*states[k], in[k], row(k), count, allowThreePhase);
    return;
  }
  float const gain = float(SideChainGain);
  bool const scaled = std::fabs(SideChainGain - 1) >= 1e-10;
  auto scale = [gain](float* y, int n) {
    for (int i = 0; i < n; ++i)
      y[i] = y[i] * gain;
  };
  // Each input is its own row or lies apart from both rows, so writing a row clobbers no input still to be read.
  auto apart = [&](int r) {
    // An input in the gap between the two rows, or one that is the other channel's row, fails this
    // test and takes the block route, which copies a chunk of its inputs before writing their
    // rows.
    float const* const a = in[r];
    float const* const lo = rows;
    float const* const hi = row(1) + count;
    return a == row(r) || a + count <= lo || a >= hi;
  };
  // The channel count is tested first, so `apart` forms row(1) only when there is a second row. A
  // stride of at least `count` keeps the two rows from overlapping.
  if (channels == 2 && lowPassActive && highPassActive && rowStride >= count && apart(0) && apart(1))
  {
    // Two channels through both sections in one register, read from their inputs into their output rows: the
    // same calls on the same values as through the four-row block below, without its copies.
    MFilterState low[2] = {states[0]->lowPassState, states[1]->lowPassState};
    MFilterState high[2] = {states[0]->highPassState, states[1]->highPassState};
    constexpr int Chunk = 256;
    // The local filter memory runs on from chunk to chunk, so the split does not restart the
    // filters: 600 samples go as 256, 256 and 88.
    for (int at = 0; at < count; at += Chunk)
    {
      int const length = std::min(Chunk, count - at);
      float const* const inputs[2] = {in[0] + at, in[1] + at};
      MFilterLanes2x2ProcessSamplesPtr(&lowPass, low, &highPass, high, inputs, row(0) + at, rowStride, length);
      if (scaled)
        for (int r = 0; r < 2; ++r)
          scale(row(r) + at, length);
    }
    // Without this write-back the next block would start from the old filter memory and click at
    // the seam.
    for (int r = 0; r < 2; ++r)
    {
      states[r]->lowPassState = low[r];
      states[r]->highPassState = high[r];
    }
    return;
  }
  // Four lanes of a stretch on the stack: unused lanes filter silence from silence, so they stay finite and
  // cost nothing beyond their lane.
  constexpr int Chunk = 256;
  alignas(16) float block[4 * Chunk];
  for (int first = 0; first < channels; first += 4)
  {
    // Six channels make a group of four and then one of two; the second can still use the paired
    // call below.
    int const lanes = std::min(4, channels - first);
    MFilterState low[4] = {}, high[4] = {};
    for (int r = 0; r < lanes; ++r)
    {
      low[r] = states[first + r]->lowPassState;
      high[r] = states[first + r]->highPassState;
    }
    // Lanes lie one after another, Chunk floats each, so three channels leave the last 256 floats
    // to clear, and four leave none.
    std::memset(block + lanes * Chunk, 0, std::size_t(4 - lanes) * Chunk * sizeof(float));
    for (int at = 0; at < count; at += Chunk)
    {
      int const length = std::min(Chunk, count - at);
      for (int r = 0; r < lanes; ++r)
        CopyStretch(in[first + r] + at, block + r * Chunk, length);
      // Two channels through both sections: one register runs the low-pass and the high-pass together.
      if (lanes == 2 && lowPassActive && highPassActive)
        MFilterLanes2x2ProcessSamplesPtr(&lowPass, low, &highPass, high, nullptr, block, Chunk, length);
      else
        MFilterLanes4ProcessSamplesPtr(lowPassActive ? &lowPass : nullptr, low,
                                       highPassActive ? &highPass : nullptr, high, block, Chunk, length);
      for (int r = 0; r < lanes; ++r)
      {
        float const* const y = block + r * Chunk;
        float* const out = row(first + r) + at;
        if (scaled)
          for (int i = 0; i < length; ++i)
            out[i] = y[i] * gain;
        else
          CopyStretch(y, out, length);
      }
    }
    for (int r = 0; r < lanes; ++r)
    {
      states[first + r]->lowPassState = low[r];
      states[first + r]->highPassState = high[r];
    }
  }
}
