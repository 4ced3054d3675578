/*
 * Turns a stream of samples into a 1024-point magnitude spectrum on a logarithmic frequency axis.
 * Samples fill stage 0; each full buffer is windowed, transformed and handed to the state's block
 * processors, which average or hold peaks. In multi-stage mode every frame also feeds a half-rate
 * copy of its new samples to the next stage, giving lower frequencies finer resolution. GetResults
 * copies the processors' values under the state's lock, then converts and cross-fades the stages
 * outside it. Engine::Initialize must run before InitializeState, and a new FFT size needs both
 * again, since processing ignores a state whose buffer length differs.
 */
#include "audio/spectral/MSpectralAnalyzer.h"

#include "audio/kernels/MKernels.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using Engine = MSpectralAnalyzerT<float, 1024>;

// ---- Spectrum record -----------------------------------------------------------------------------------------------

void MFFTState<1024, float, -200>::Clear() noexcept
{
  std::fill(Values, Values + Count, 0.0f);
}

void MFFTState<1024, float, -200>::ConvertTodB() noexcept
{
  // The factor is 20 / ln 10, so linear magnitudes become decibels: 1.0 gives 0 dB, and the floor
  // of 1e-10 gives -200 dB instead of minus infinity for silent bins.
  for (float& v : Values)
    v = std::log(std::max(v, 1e-10f)) * 8.685889f;
}

// ---- Block processors ----------------------------------------------------------------------------------------------

namespace
{
float FrameMaximum(float const* v, int n) noexcept
{
  // Returned unchanged when n is 0, so an empty frame ranks below every threshold the callers
  // compare it with.
  float m = -3.4e38f;
  for (int i = 0; i < n; ++i)
    m = std::max(m, v[i]);
  return m;
}

/// The average of `count` summed frames, or the empty level before the first frame.
void AverageInto(float* out, float const* sum, long long count, int bins) noexcept
{
  if (count == 0)
    std::fill(out, out + bins, MSpectralAnalyzerT<float, 1024>::EmptyLog);
  else
  {
    float const inverse = 1.0f / float(count);
    for (int k = 0; k < bins; ++k)
      out[k] = sum[k] * inverse;
  }
}
} // namespace

// Moving average over the last m_frames frames. A ring keeps those frames so that the oldest can
// be subtracted from the running sum, which makes the cost per frame independent of the averaging
// length. Initialize must come before Process, because the ring position is taken modulo m_frames.
class MSpectralAnalyzerT<float, 1024>::BlockProcessorAverage final : public BlockProcessor
{
public:
  void Initialize(int frames, int fftSize, double) override
  {
    int const bins = fftSize / 2;
    frames = std::max(1, frames);
    // The ring is bounded: beyond it the average spans fewer (the newest) frames.
    frames = std::min(frames, std::max(1, MaximumRingFloats / std::max(1, bins)));
    // An unchanged shape keeps the collected history, so re-initialising with the same settings
    // does not restart the average.
    if (bins == m_bins && frames == m_frames)
      return;
    m_bins = bins;
    m_frames = frames;
    m_sum.SetCountZeroIfChanged(bins);
    m_ring.SetCountZeroIfChanged(bins * frames);
    // An explicit clear is needed because the ring's size can stay equal while its layout changes:
    // 512 bins by 4 frames and 1024 bins by 2 both take 2048 floats.
    Reset(0);
  }
  void Reset(char) override
  {
    m_count = 0;
    m_position = 0;
    std::fill(m_sum.begin(), m_sum.end(), 0.0f);
    std::fill(m_ring.begin(), m_ring.end(), 0.0f);
  }
  void Process(MStaticList<float, 0> const& frame) override
  {
    // The slot holds the oldest frame once the ring is full, and zeros before that, so the
    // subtraction below is right in both cases.
    float* slot = m_ring.GetData() + std::size_t(m_position) * std::size_t(m_bins);
    float* sum = m_sum.GetData();
    float const* in = frame.GetData();
    // A frame shorter than the processor's bins (a caller that lags a resize) is read only as far as it goes.
    int const bins = std::min(m_bins, frame.GetCount());
    for (int k = 0; k < bins; ++k)
    {
      // The sum must be updated before the slot is overwritten, as it needs the outgoing value.
      sum[k] = sum[k] - slot[k] + in[k];
      slot[k] = in[k];
    }
    m_position = (m_position + 1) % m_frames;
    // The divisor grows until the ring is full. With 4 frames, the average after 2 frames divides
    // by 2, and from the fourth on by 4.
    m_count = std::min(m_count + 1, m_frames);
  }
  void GetInto(float* out) const noexcept override { AverageInto(out, m_sum.GetData(), m_count, m_bins); }
  int GetFrames() const noexcept { return m_frames; }

private:
  int m_frames = 0;
  int m_count = 0;
  int m_position = 0;
  MStaticList<float, 0> m_sum;
  MStaticList<float, 0> m_ring;
};

// Average of all counted frames since the last reset. It needs no ring because nothing ever leaves
// the sum; a changed FFT size also restarts it.
class MSpectralAnalyzerT<float, 1024>::BlockProcessorAverageInfinite final : public BlockProcessor
{
public:
  void Initialize(int, int fftSize, double) override
  {
    if (fftSize / 2 == m_bins)
      return;
    m_bins = fftSize / 2;
    m_sum.SetCountZeroIfChanged(m_bins);
    Reset(0);
  }
  void Reset(char) override
  {
    std::fill(m_sum.begin(), m_sum.end(), 0.0f);
    m_count = 0;
  }
  void Process(MStaticList<float, 0> const& frame) override
  {
    float const* in = frame.GetData();
    // A frame shorter than the processor's bins (a caller that lags a resize) is read only as far as it goes.
    int const bins = std::min(m_bins, frame.GetCount());
    // ln 1e-4: quiet frames do not count (with log averaging; linear frames are never below it).
    if (FrameMaximum(in, bins) < -9.210340372f)
      return;
    for (int k = 0; k < bins; ++k)
      m_sum[k] += in[k];
    // Reached only by frames that passed the level test, so skipped quiet frames lower neither the
    // sum nor the average.
    ++m_count;
  }
  void GetInto(float* out) const noexcept override { AverageInto(out, m_sum.GetData(), m_count, m_bins); }

private:
  long long m_count = 0;
  MStaticList<float, 0> m_sum;
};

// Peak hold that sinks slowly: each bin keeps the larger of its decayed old value and the new one.
class MSpectralAnalyzerT<float, 1024>::BlockProcessorMaximum final : public BlockProcessor
{
public:
  void Initialize(int, int fftSize, double framesPerSecond) override
  {
    if (fftSize / 2 != m_bins)
    {
      m_bins = fftSize / 2;
      m_held.SetCountZeroIfChanged(m_bins);
      Reset(0);
    }
    // The held value falls by 1.0 per second, spread over the frames: at 20 frames per second,
    // 0.05 per frame. With log averaging that is one natural-log unit, about 8.7 dB, per second.
    // It is set outside the size test because the frame rate can change with the overlap while the
    // bins stay the same.
    m_decay = framesPerSecond > 0 ? float(-1.0 / framesPerSecond) : 0.0f;
  }
  void Reset(char) override { std::fill(m_held.begin(), m_held.end(), MaximumStart); }
  void Process(MStaticList<float, 0> const& frame) override
  {
    float const* in = frame.GetData();
    // A frame shorter than the processor's bins (a caller that lags a resize) is read only as far as it goes.
    int const bins = std::min(m_bins, frame.GetCount());
    for (int k = 0; k < bins; ++k)
      m_held[k] = std::max(m_held[k] + m_decay, in[k]);
  }
  void GetInto(float* out) const noexcept override { std::copy(m_held.begin(), m_held.end(), out); }

private:
  float m_decay = 0;
  MStaticList<float, 0> m_held;
};

// Peak hold without decay: a bin can only rise until a reset or a new FFT size.
class MSpectralAnalyzerT<float, 1024>::BlockProcessorMaximumInfinite final : public BlockProcessor
{
public:
  void Initialize(int, int fftSize, double) override
  {
    if (fftSize / 2 == m_bins)
      return;
    m_bins = fftSize / 2;
    m_held.SetCountZeroIfChanged(m_bins);
    Reset(0);
  }
  void Reset(char) override { std::fill(m_held.begin(), m_held.end(), MaximumStart); }
  void Process(MStaticList<float, 0> const& frame) override
  {
    // A frame shorter than the processor's bins is read only as far as it goes.
    MPerformancePrimitives::MaximumOfArrays(m_held.GetData(), frame.GetData(), m_held.GetData(),
                                            std::min(m_bins, frame.GetCount()));
  }
  void GetInto(float* out) const noexcept override { std::copy(m_held.begin(), m_held.end(), out); }

private:
  MStaticList<float, 0> m_held;
};

// The kind is the index used for State::Processors and the value GetResults casts from its enum,
// so these cases must keep the enum's order. The new processor has no bins yet; InitializeStage
// must size it before it gets a frame.
std::unique_ptr<Engine::BlockProcessor> Engine::CreateBlockProcessor(int kind)
{
  switch (kind)
  {
  case 0: return std::make_unique<BlockProcessorAverage>();
  case 1: return std::make_unique<BlockProcessorAverageInfinite>();
  case 2: return std::make_unique<BlockProcessorMaximum>();
  case 3: return std::make_unique<BlockProcessorMaximumInfinite>();
  default: return nullptr;
  }
}

// ---- Listeners and states --------------------------------------------------------------------------------------------

namespace
{
// Removes one entry per call, the one nearest the end. An item added twice therefore needs two
// calls.
template<class List, class Item>
void RemovePointer(List& list, Item* item) noexcept
{
  // Looked up, so removal never meets an index outside the list (it runs in destructors).
  for (int i = list.GetCount() - 1; i >= 0; --i)
    if (list[i] == item)
    {
      list.Delete(i, true);
      return;
    }
}
} // namespace

Engine::Listener::~Listener()
{
  // Each pass shortens m_registrations, because UnregisterListener removes the link on both sides;
  // the loop ends when no state refers to this listener any more.
  while (m_registrations.GetCount() > 0)
  {
    State* state = m_registrations[m_registrations.GetCount() - 1];
    state->UnregisterListener(*this);
  }
}

// The link is stored on both sides so that whichever object dies first can remove itself from the
// other. No check for an existing registration is made here.
void Engine::State::RegisterListener(Listener& listener)
{
  MLockerT<1> locker(Lock);
  Listeners.Add(&listener);
  listener.m_registrations.Add(this);
}

void Engine::State::UnregisterListener(Listener& listener) noexcept
{
  // ProcessBuffer calls listeners under this same lock, so another thread's callback has finished
  // before the entry is removed.
  Lock.Enter(true, 1, false);
  RemovePointer(Listeners, &listener);
  RemovePointer(listener.m_registrations, this);
  Lock.Exit(1);
}

Engine::State::~State()
{
  while (Listeners.GetCount() > 0)
    UnregisterListener(*Listeners[Listeners.GetCount() - 1]);
}

// Drops the buffered samples and filter memories, but a processor whose shape is unchanged keeps
// its accumulated values.
void Engine::State::InitializeStage(int stage, int frames, int fftSize, double framesPerSecond)
{
  MLockerT<1> locker(Lock);
  Stage& s = Stages[stage];
  s.Buffer.SetCountZeroIfChanged(fftSize);
  // Half a frame is the largest piece ProcessBuffer filters at once, so this scratch holds it.
  s.HalfBand.SetCountZeroIfChanged(fftSize / 2 + 1);
  s.Fill = 0;
  for (MFilterState& m : s.HalfBandMemory)
    m = MFilterState();
  FrameCounts[stage] = 0;
  for (auto& processor : Processors[stage])
    if (processor)
      processor->Initialize(frames, fftSize, framesPerSecond);
}

void Engine::State::ClearStage(int stage)
{
  MLockerT<1> locker(Lock);
  Stage& s = Stages[stage];
  s.Buffer.Clear();
  s.HalfBand.Clear();
  s.Fill = 0;
  FrameCounts[stage] = 0;
  // With its processors gone, GetResults treats the stage as not present.
  for (auto& processor : Processors[stage])
    processor.reset();
}

// ---- Engine ----------------------------------------------------------------------------------------------------------

Engine::MSpectralAnalyzerT()
{
  // Sets just the window type; Initialize reads it back through GetType when it knows the length.
  m_window.Initialize(0, MSignalWindowType::Hann, false);
}

Engine::~MSpectralAnalyzerT() = default;

double Engine::PointFrequency(int i) noexcept
{
  // Spaces 1024 points evenly in log frequency from 20 Hz (i = 0) to 20 kHz (i = 1023); point 613
  // lies near 1255 Hz.
  return 20.0 * std::pow(1000.0, double(i) / 1023.0);
}

void Engine::Initialize(double sampleRate, int fftSize, int maxFrequency, double timeResolution)
{
  // Written as a negated comparison so that NaN is rejected too; the previous set-up then stays in
  // force.
  if (!(sampleRate >= 1.0) || !std::isfinite(sampleRate))
    return;
  fftSize = std::clamp(fftSize, 64, 65536);
  if (!std::isfinite(timeResolution))
    timeResolution = 0;
  timeResolution = std::clamp(timeResolution, 0.0, 1.0);
  m_inputRate = sampleRate;
  m_decimation = 1;
  m_antiAliasCount = 0;
  m_analysisRate = sampleRate;
  if (sampleRate > 100000)
  {
    int const rate = sampleRate < 2.0e9 ? int(sampleRate) : 2000000000;
    // Picks a power-of-two factor that leaves at least 50 kHz. For 192000 Hz, q is 3 and rounds up
    // to 4; that would give 48000, so the factor drops to 2 and the analysis rate is 96000. For
    // 200000 Hz, q = 4 gives exactly 50000 and stays.
    int q = rate / 50000;
    if (rate >= 150000)
    {
      int p = 1;
      while (p < q)
        p <<= 1;
      q = p;
    }
    m_decimation = sampleRate / q >= 50000 ? q : std::max(1, q / 2);
    // The cutoff lies just under 25 kHz, half the lowest analysis rate the factor choice allows,
    // so content that would fold back is reduced before samples are dropped.
    for (int i = 0; i < 4; ++i)
      m_antiAlias[i].Initialize(MFilterType::LowPass, 0, 24900, sampleRate, ButterworthQ[i]);
    m_antiAliasCount = 4;
    m_analysisRate = sampleRate / m_decimation;
  }
  // Pieces of a multiple of the factor (every factor is a power of two), never shorter than one factor.
  m_decimationBuffer.SetCountZeroIfChanged(std::max(4096, m_decimation));
  m_fftSize = fftSize;
  m_fft.SetSize(fftSize);

  // The window shrinks from the whole frame at timeResolution 0 to 20 ms at 1, along a square
  // curve. At 48 kHz with 4096 points, w is 960, and a resolution of 0.5 gives 960 + 0.25 · 3136 =
  // 1744 samples. ProcessBuffer pads the rest with zeros.
  int const w = std::min(fftSize, int(m_analysisRate * 0.02));
  int length = w + int((1.0 - timeResolution) * (1.0 - timeResolution) * (fftSize - w));
  length = std::clamp(length, w, fftSize);
  // At analysis rates below 50 Hz the 20 ms length truncates to 0, so one sample is forced.
  length = std::max(length, 1);
  if (length != m_window.GetSize() || m_window.GetCount() != length)
    m_window.Initialize(length, m_window.GetType(), false);
  // Dividing by the window's sum keeps levels comparable when its length or type changes.
  float const sum = m_window.GetSum();
  m_windowNormaliser = sum > 0 ? 1.0f / sum : 1.0f;

  m_work.SetCountZeroIfChanged(fftSize);
  m_magnitudes.SetCountZeroIfChanged(fftSize / 2);
  m_frame.SetCountZeroIfChanged(fftSize / 2);
  m_mainConvertor.Initialize(fftSize, PointCount, m_analysisRate, 20.0, double(maxFrequency));

  // Stage s covers points boundaries[s + 2] to boundaries[s], with the lower index held at 5.
  // Neighbours therefore share a whole segment, such as 613 to 818 for stages 0 and 1, where
  // PerformStageCrossFade blends them. The three tables must be changed together.
  static constexpr int boundaries[6] = {1023, 818, 613, 408, 203, 0};
  static constexpr int first[5] = {613, 408, 203, 0, 0};
  static constexpr int last[5] = {1023, 818, 613, 408, 203};
  std::copy(boundaries, boundaries + 6, m_boundaries);
  std::copy(first, first + 5, m_stageFirst);
  std::copy(last, last + 5, m_stageLast);
  // The cutoff is given as 1 at a rate of 4, a quarter of whatever rate the stage runs at, so one
  // set of coefficients serves every stage.
  for (int i = 0; i < 4; ++i)
    m_halfBand[i].Initialize(MFilterType::LowPass, 0, 1, 4, ButterworthQ[i]);
  m_halfBandCount = 4;
  for (int s = 0; s < StageCount; ++s)
    m_stageConvertors[s].Initialize(fftSize, m_stageLast[s] - m_stageFirst[s] + 1, m_analysisRate / double(1 << s),
                                    PointFrequency(m_stageFirst[s]), PointFrequency(m_stageLast[s]));
  m_peakAmount = std::isfinite(PeakDetection) ? std::clamp(PeakDetection, 0.0, 1.0) : 0.0;
  m_peakThreshold = std::isfinite(PeakDetectionThreshold) ? std::clamp(PeakDetectionThreshold, -200.0, 0.0) : -40.0;
  PrepareReaders();
}

void Engine::PrepareReaders()
{
  int const bins = m_fftSize / 2;
  for (Reader& reader : m_readers)
  {
    // One block of bins + 1 values per stage; the extra value is the Nyquist bin that GetResults
    // sets to zero.
    reader.Bins.SetCountZeroIfChanged(StageCount * (bins + 1));
    reader.Copy.SetCountZeroIfChanged(bins + 1);
  }
}

void Engine::InitializeState(State& state, StateSettings const& settings)
{
  if (m_fftSize <= 0)
    return;
  // InitializeStage and ClearStage lock the same state again below, so the lock has to be
  // re-entrant; the recursion in ProcessBuffer relies on that as well.
  MLockerT<1> locker(state.Lock);
  int const n = m_fftSize;
  double const overlap = std::isfinite(settings.Overlap) ? std::clamp(settings.Overlap, 0.0, 1.0) : 0.0;
  double const averageLength =
    std::isfinite(settings.AverageLength) ? std::clamp(settings.AverageLength, 0.0, 60.0) : 0.0;
  state.AverageLength = averageLength;
  // At least 4 samples advance per frame, so a frame always moves on.
  state.OverlapSamples = std::min(int(n * overlap) & ~3, n - 4);
  state.MultiStage = settings.MultiStage;
  state.LogAveraging = settings.LogAveraging;
  int const stages = settings.MultiStage ? StageCount : 1;
  for (int s = 0; s < StageCount; ++s)
    for (int k = 0; k < KindCount; ++k)
    {
      auto& processor = state.Processors[s][k];
      if (s < stages && settings.Kinds[k])
      {
        // A processor that already exists is kept, so switching one kind on or off does not
        // disturb the history of the others.
        if (!processor)
          processor = CreateBlockProcessor(k);
      }
      else
        processor.reset();
    }
  for (int s = 0; s < stages; ++s)
  {
    // Each stage runs at half the rate of the one before, so it needs half as many frames for the
    // same time. At 48 kHz, 4096 points and overlap 0.75, stage 0 makes 46.875 frames per second;
    // averaging 2 s takes 93 frames there and 46 in stage 1.
    double const fps = (m_analysisRate / double(1 << s)) / ((1.0 - overlap) * n);
    double const frames = averageLength * fps;
    int count = frames < 2 ? 1 : int(std::min(frames, 1.0e9));
    state.InitializeStage(s, count, n, fps);
  }
  for (int s = stages; s < StageCount; ++s)
    state.ClearStage(s);
  for (MFilterState& m : state.AntiAliasMemory)
    m = MFilterState();
}

// Restarts the averages and held peaks only; buffered samples, filter memories and frame counts
// carry on.
void Engine::ResetState(State& state)
{
  MLockerT<1> locker(state.Lock);
  int const stages = state.MultiStage ? StageCount : 1;
  for (int s = 0; s < stages; ++s)
    for (auto& processor : state.Processors[s])
      if (processor)
        processor->Reset(state.LogAveraging ? 1 : 0);
}

namespace
{
// Appends samples at the analysis rate to stage 0, one frame each time it fills.
template<class Frame>
void AppendToStage(Engine::Stage& stage, float const* samples, int count, int n, Frame frame) noexcept
{
  // The callback must bring stage.Fill back below n, as ProcessBuffer does by setting it to the
  // overlap; otherwise `take` would be 0 and the loop would not end. A null `samples` appends
  // zeros.
  while (count > 0)
  {
    int const take = std::min(count, n - stage.Fill);
    if (samples)
      std::memcpy(stage.Buffer.GetData() + stage.Fill, samples, std::size_t(take) * sizeof(float));
    else
      std::fill(stage.Buffer.GetData() + stage.Fill, stage.Buffer.GetData() + stage.Fill + take, 0.0f);
    stage.Fill += take;
    if (samples)
      samples += take;
    count -= take;
    if (stage.Fill >= n)
      frame();
  }
}
} // namespace

void Engine::ProcessSamples(State& state, float const* samples, int count) noexcept
{
  if (count <= 0 || !state.IsInitialized() || state.Stages[0].Buffer.GetCount() != m_fftSize)
    return;
  int const n = m_fftSize;
  if (m_decimation > 1)
  {
    // Pieces of the decimation buffer (a multiple of the factor), so the phase restarts only with the block.
    int const piece = m_decimationBuffer.GetCount() / m_decimation * m_decimation;
    float* filtered = m_decimationBuffer.GetData();
    while (count > 0)
    {
      int const take = std::min(count, piece);
      // Filtering runs on every input sample, before any is dropped, and its memory lives in the
      // state so the response continues across pieces and blocks.
      MFilterMultiProcessSamplesPtr(m_antiAlias, state.AntiAliasMemory, m_antiAliasCount, samples, filtered, take, 0);
      int kept = 0;
      // Compacts in place: the read index i · factor never falls behind the write index. With a
      // factor of 4, a piece of 4096 leaves 1024 samples.
      for (int i = 0; i < take / m_decimation; ++i)
        filtered[kept++] = filtered[i * m_decimation];
      AppendToStage(state.Stages[0], filtered, kept, n, [&] { ProcessBuffer(state, 0); });
      samples += take;
      count -= take;
    }
    return;
  }
  AppendToStage(state.Stages[0], samples, count, n, [&] { ProcessBuffer(state, 0); });
}

void Engine::ProcessZeros(State& state, int count) noexcept
{
  if (count <= 0 || !state.IsInitialized() || state.Stages[0].Buffer.GetCount() != m_fftSize)
    return;
  // The zeros go straight into stage 0, so `count` is in samples at the analysis rate, with no
  // filtering or decimation.
  AppendToStage(state.Stages[0], nullptr, count, m_fftSize, [&] { ProcessBuffer(state, 0); });
}

void Engine::ProcessBuffer(State& state, int s) noexcept
{
  state.Lock.Enter(true, 1, false);
  int const n = m_fftSize;
  Stage& stage = state.Stages[s];
  if (stage.Buffer.GetCount() != n)
  {
    state.Lock.Exit(1);
    return;
  }
  int const overlap = state.OverlapSamples;
  int const advance = n - overlap;
  float* buffer = stage.Buffer.GetData();
  // Only the samples after the overlap are new; the ones before it were already part of the
  // previous frame, and sending them again would repeat them in the next stage.
  if (s <= 3 && state.MultiStage && advance >= 2 && state.Stages[s + 1].Buffer.GetCount() == n)
  {
    float* half = stage.HalfBand.GetData();
    // The new samples of this frame through the half-band cascade; every second one feeds the next stage.
    int done = 0;
    int produced = 0;
    while (done < advance)
    {
      int const take = std::min(advance - done, n / 2);
      MFilterMultiProcessSamplesPtr(m_halfBand, stage.HalfBandMemory, m_halfBandCount, buffer + overlap + done, half,
                                    take, 0);
      // Keeps the samples at even positions of the frame's new samples.
      int count = 0;
      // Keeps the every-second pattern aligned across pieces of odd length: if the first piece had
      // 33 samples, the second starts at its index 1, which is position 34 of the new samples.
      for (int i = (done & 1); i < take; i += 2)
        half[count++] = half[i];
      done += take;
      produced += count;
      Stage& next = state.Stages[s + 1];
      float const* piece = half;
      while (count > 0)
      {
        int const room = std::min(count, n - next.Fill);
        std::memcpy(next.Buffer.GetData() + next.Fill, piece, std::size_t(room) * sizeof(float));
        next.Fill += room;
        piece += room;
        count -= room;
        // Recursion goes at most to the last stage. It resets next.Fill to the overlap, which
        // makes room for the rest of the piece.
        if (next.Fill >= n)
          ProcessBuffer(state, s + 1);
      }
    }
    (void)produced;
  }
  int const length = std::min(m_window.GetCount(), n);
  // The work and magnitude buffers belong to the engine and are reused by every stage, so the
  // cascade above has to finish before they are filled here. They are also shared between states,
  // and a state's lock does not cover them: one engine must process one state at a time.
  float* work = m_work.GetData();
  float const* window = m_window.GetValues();
  for (int i = 0; i < length; ++i)
    work[i] = buffer[i] * window[i];
  std::fill(work + length, work + n, 0.0f);
  m_fft.Forward(work);
  ProcessBuffer(state, work, s);
  // memmove is required because the ranges overlap once the overlap exceeds the advance: with 4096
  // points and overlap 3072, samples 1024 to 4095 move to 0 to 3071.
  std::memmove(buffer, buffer + advance, std::size_t(overlap) * sizeof(float));
  stage.Fill = overlap;
  ++state.FrameCounts[s];
  // Listeners hear of stage 0 frames only, after the processors have taken the frame. They run
  // with the state's lock held, so a slow callback delays readers of this state.
  if (s == 0)
    for (int i = 0; i < state.Listeners.GetCount(); ++i)
      state.Listeners[i]->BlockProcessed(state);
  state.Lock.Exit(1);
}

void Engine::ProcessBuffer(State& state, float* spectrum, int s) noexcept
{
  int const bins = m_fftSize / 2;
  float* m = m_frame.GetData();
  spectrum[1] = 0.0f; // the Nyquist value
  // The first two values of the spectrum are the real DC and Nyquist terms; from index 2 on they
  // are real and imaginary pairs.
  m[0] = std::fabs(spectrum[0]);
  for (int k = 1; k < bins; ++k)
  {
    float const re = spectrum[2 * k], im = spectrum[2 * k + 1];
    m[k] = std::sqrt(re * re + im * im);
  }
  float const normaliser = m_windowNormaliser;
  for (int k = 0; k < bins; ++k)
    m[k] *= normaliser;
  if (m_peakAmount > 1e-10)
  {
    float const maximum = FrameMaximum(m, bins);
    float const threshold = maximum * float(std::pow(10.0, m_peakThreshold / 20.0));
    // Equals 10^(-6 · amount): an amount of 0.5 scales the bins between peaks by 0.001 (-60 dB),
    // and 1 by a millionth (-120 dB).
    float const a = float(std::exp2(-19.931568569324174 * m_peakAmount));
    int from = 0;
    if (m_fftSize >= 10)
    {
      int const end = std::max(bins, 5) - 3;
      // A peak must exceed its neighbours, and these must exceed the next ones out, so two bins
      // are needed on both sides. Bins are damped only up to the peak just found, which leaves the
      // values that decide later tests unaltered.
      for (int k = 2; k <= end; ++k)
        if (m[k] > threshold && m[k] > m[k - 1] && m[k] > m[k + 1] && m[k - 1] > m[k - 2] && m[k + 1] > m[k + 2])
        {
          for (int j = from; j < k; ++j)
            m[j] *= a;
          from = k + 1;
        }
    }
    for (int j = from; j < bins; ++j)
      m[j] *= a;
  }
  // Averaging logarithms yields a geometric mean, less swayed by single loud frames. The floor
  // keeps empty bins finite, and GetResults undoes the logarithm.
  if (state.LogAveraging)
    for (int k = 0; k < bins; ++k)
      m[k] = std::log(std::max(m[k], 1e-10f));
  for (auto& processor : state.Processors[s])
    if (processor)
      processor->Process(m_frame);
}

// Strengthens bins whose second and third harmonics are present and weakens the others. It expects
// linear magnitudes, and `t` must hold n values; it keeps the original spectrum, since v changes
// while harmonics are still being read.
void Engine::PerformDeharmonize(float* v, int n, double amount, float* t) noexcept
{
  if (!(amount > 1e-10) || n <= 0)
    return;
  float const maximum = FrameMaximum(v, n);
  if (!(maximum > 1e-5f))
    return;
  std::copy(v, v + n, t);
  // The share of the old value that survives falls steeply: an amount of 0.1 leaves about 0.19,
  // and 0.5 about 0.000015.
  float const o = float(std::pow(1.0 - std::min(amount, 1.0), 16.0));
  for (int h = 2; h <= 3; ++h)
  {
    int i = 1;
    for (; h * i < n; ++i)
    {
      float f = 0;
      // Sums the h bins ending at h · i, so a harmonic lying slightly low is still found: for i =
      // 100, bins 199 and 200, then 298 to 300.
      for (int j = h * i - (h - 1); j <= h * i; ++j)
        f += t[j];
      f *= v[i];
      v[i] = (v[i] - f) * o + f;
    }
    v[0] *= o;
    // Bins whose harmonic would lie beyond the spectrum have no evidence for them and are just
    // scaled down, like DC.
    for (; i < n; ++i)
      v[i] *= o;
  }
  float const after = FrameMaximum(v, n);
  if (after > 1e-20f)
  {
    // The products above change the overall level, so the former maximum is restored.
    float const scale = maximum / after;
    for (int i = 0; i < n; ++i)
      v[i] *= scale;
  }
}

// Weights one stage so that neighbours add up to 1 at each shared point. Over 613 to 818 (206
// points), stage 0 rises as j / 206 while stage 1 falls as 1 - j / 206. The values are logarithms
// here, so the blend is geometric.
void Engine::PerformStageCrossFade(int s, Result& x) const noexcept
{
  int const* b = m_boundaries;
  if (s < 4)
  {
    int const count = b[s + 1] - b[s + 2] + 1;
    float const step = 1.0f / float(count);
    for (int j = 0; j < count; ++j)
      x[b[s + 2] + j] *= float(j) * step;
  }
  if (s >= 1)
  {
    int const count = b[s] - b[s + 1] + 1;
    float const step = 1.0f / float(count);
    for (int j = 0; j < count; ++j)
      x[b[s + 1] + j] *= 1.0f - float(j) * step;
  }
}

// Each reader index owns its scratch, so two threads may read at once with different indices, but
// not with the same one. On invalid arguments or a state of another size the result stays cleared.
void Engine::GetResults(State& state, Result& result, MSpectralAnalyzerBlockProcessorType::Enum kind, double deharmonize,
                        int reader)
{
  int const k = int(kind);
  result.Clear();
  if (k < 0 || k >= KindCount || reader < 0 || reader > 1 || m_fftSize <= 0)
    return;
  Reader& r = m_readers[reader];
  int const bins = m_fftSize / 2;
  int stages = 0;
  bool log = false;
  bool present[5] = {};
  {
    // Only the copy runs under the state's lock.
    MLockerT<1> locker(state.Lock);
    if (state.Stages[0].Buffer.GetCount() != m_fftSize || r.Bins.GetCount() < StageCount * (bins + 1))
      return;
    stages = state.MultiStage ? StageCount : 1;
    log = state.LogAveraging;
    for (int s = 0; s < stages; ++s)
      if (BlockProcessor* p = state.Processors[s][k].get(); p && p->GetBins() == bins)
      {
        p->GetInto(r.Bins.GetData() + s * (bins + 1));
        present[s] = true;
      }
  }
  auto prepare = [&](float* v) {
    if (log)
      for (int i = 0; i < bins; ++i)
        v[i] = std::exp(v[i]);
    // The convertors receive bins + 1 values, and the processors supply only the first `bins` of
    // them.
    v[bins] = 0.0f;
    PerformDeharmonize(v, bins, deharmonize, r.Copy.GetData());
  };
  if (stages == 1)
  {
    if (!present[0])
      return;
    float* v = r.Bins.GetData();
    prepare(v);
    m_mainConvertor.ConvertMagnitudes(v, result.Values, true, false);
    return;
  }
  bool any = false;
  for (int s = 0; s < StageCount; ++s)
  {
    if (!present[s])
      continue;
    any = true;
    float* v = r.Bins.GetData() + s * (bins + 1);
    prepare(v);
    Result& t = r.Temporary;
    t.Clear();
    m_stageConvertors[s].ConvertMagnitudes(v, t.Values + m_stageFirst[s], true, false);
    // Raises the lower stages by a fixed step in the log domain; for stage 4 it is about 1.265, a
    // factor of roughly 3.5.
    float const gain = float(s) * 0.3162277638912201f;
    for (int i = m_stageFirst[s]; i <= m_stageLast[s]; ++i)
      t[i] = std::log(std::max(t[i], 1e-10f)) + (s >= 1 ? gain : 0.0f);
    PerformStageCrossFade(s, t);
    for (int i = m_stageFirst[s]; i <= m_stageLast[s]; ++i)
      result[i] += t[i];
  }
  // Leaves before the exponential, which would turn the cleared zeros into ones.
  if (!any)
    return;
  for (float& v : result.Values)
    v = std::exp(v);
}
