#include "audio/convolution/MConvolution.h"

#include "audio/kernels/MKernels.h"
#include "kernel/system/MException.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"
#include "data/buffers/MDataGlobals.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

namespace
{
  MThreadPool& Pool() noexcept
  {
    return MConvolution<float, 6>::GetTaskPool();
  }
}

template<class T, int N>
MThreadPool& MConvolution<T, N>::GetTaskPool() noexcept
{
  return MDataGlobals::DeadlinePool();
}

// ---- Buffers ---------------------------------------------------------------------------------------------------------

template<class T, int N>
MConvolution<T, N>::MBufferFFT::~MBufferFFT()
{
  std::free(Data);
}

template<class T, int N>
void MConvolution<T, N>::MBufferFFT::Allocate(int size)
{
  if (size != Capacity)
  {
    // Rounded up to whole cache lines, as aligned_alloc wants a multiple of the alignment.
    std::size_t const bytes = (std::size_t(std::max(size, 1)) * sizeof(float) + 63) & ~std::size_t(63);
    auto* data = static_cast<float*>(std::aligned_alloc(64, bytes));
    if (!data)
      throw std::bad_alloc();
    std::free(Data);
    Data = data;
    Capacity = size;
  }
  Size = size;
  Length = 0;
  std::memset(Data, 0, std::size_t(size) * sizeof(float));
}

template<class T, int N>
void MConvolution<T, N>::MBufferFFT::Exchange(MBufferFFT& other) noexcept
{
  std::swap(Data, other.Data);
  std::swap(Capacity, other.Capacity);
  std::swap(Size, other.Size);
}

// ---- Stage and state -------------------------------------------------------------------------------------------------

template<class T, int N>
MConvolution<T, N>::FFTStage::~FFTStage()
{
  StopThread();
}

template<class T, int N>
void MConvolution<T, N>::FFTStage::ProcessTask()
{
  if (Owner)
    Owner->ProcessStage(*this, Level);
}

template<class T, int N>
void MConvolution<T, N>::FFTStage::StopThread() noexcept
{
  try
  {
    Pool().CancelTask(*this, 0x7FFFFFFF);
  }
  catch (...)
  {
    MReportSystemException("MConvolution::FFTStage::StopThread");
  }
  // The worker lets go of the task a moment before it marks it idle; nothing is freed before that.
  TaskWait();
}

template<class T, int N>
MConvolution<T, N>::State::State() noexcept
{
  std::memset(History, 0, sizeof(History));
}

template<class T, int N>
MConvolution<T, N>::State::~State()
{
  Clear();
}

template<class T, int N>
void MConvolution<T, N>::State::Clear() noexcept
{
  // Every task first, then the memory: a higher stage's task never reads a lower stage, but stopping all before
  // deleting any keeps the rule simple.
  for (int i = 0; i < Stages.GetCount(); ++i)
    Stages.GetItem(i).StopThread();
  Stages.Clear();
}

// ---- Engine ----------------------------------------------------------------------------------------------------------

template<class T, int N>
MConvolution<T, N>::MConvolution()
{
  Pool().EnsureStarted();
  Pool().EnsureWaker();
}

template<class T, int N>
MConvolution<T, N>::~MConvolution() = default;

template<class T, int N>
void MConvolution<T, N>::Clear() noexcept
{
  m_directTapCount = 0;
  m_levelCount = 0;
  m_largestBlock = 0;
  m_initializeFailed = false;
  for (int k = 0; k < N; ++k)
  {
    m_levelDelays[k] = 0;
    m_spectra[k].Clear();
  }
}

template<class T, int N>
bool MConvolution<T, N>::Initialize(float const* response, int length, char)
{
  try
  {
    if (length > 0 && !response)
      throw MException(MStringT<60>(), "No impulse response.", 0);
    Partition(response, length);
    m_initializeFailed = false;
    return true;
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MConvolution::Initialize");
  }
  // A half-partitioned engine must never be processed: leave it without a response instead.
  Clear();
  m_initializeFailed = true;
  return false;
}

template<class T, int N>
void MConvolution<T, N>::Partition(float const* response, int length)
{
  if (length < 1)
  {
    Clear();
    return;
  }
  int counts[N] = {};
  int delays[N] = {};
  int const blocks = int((static_cast<long long>(length) + Block0 - 1) / Block0); // no overflow near INT_MAX
  counts[0] = blocks - 2;
  int levelCount = counts[0] > 0 ? 1 : 0;
  int largest = counts[0] > 0 ? Block0 : 0;
  for (int k = 1; k < N && levelCount == k && length >= 3 * GetBlockSize(k); ++k)
  {
    int const b = GetBlockSize(k);
    int const below = GetBlockSize(k - 1);
    int c = (length - 2 * b) / b;
    counts[k - 1] -= 4 * c;
    levelCount = k + 1;
    largest = b;
    long long start = MaxDirectTaps;
    for (int j = 0; j < k; ++j)
      start += (long long)counts[j] * GetBlockSize(j);
    int d = int((start - 2 * b) / below);
    if (d == 4)
    {
      d = 0;
      counts[k - 1] -= 4;
      ++c;
    }
    delays[k] = d;
    counts[k] = c;
  }

  // The lists are resized in place; a failure part way is cleared by Initialize.
  int const head = std::min(length, MaxDirectTaps);
  int const padded = (head + 15) & ~15;
  int offset = head;
  MFFT<float> transform;
  for (int k = 0; k < N; ++k)
  {
    int const count = k < levelCount ? counts[k] : 0;
    MList<MBufferFFT>& spectra = m_spectra[k];
    spectra.SetCount(count, true);
    if (count == 0)
      continue;
    int const b = GetBlockSize(k);
    transform.SetSize(2 * b);
    for (int p = 0; p < count; ++p)
    {
      MBufferFFT& part = spectra.GetItem(p);
      part.Allocate(2 * b);
      int const take = std::clamp(length - offset, 0, b);
      std::memcpy(part.Data, response + offset, std::size_t(take) * sizeof(float));
      part.Length = take;
      offset += take;
      transform.Forward(part.Data);
    }
  }
  std::memset(m_directTaps, 0, sizeof(m_directTaps));
  std::memcpy(m_directTaps, response, std::size_t(head) * sizeof(float));
  m_directTapCount = padded;
  m_levelCount = levelCount;
  m_largestBlock = largest;
  for (int k = 0; k < N; ++k)
    m_levelDelays[k] = delays[k];
}

template<class T, int N>
bool MConvolution<T, N>::InitializeState(State& state) noexcept
{
  try
  {
    state.Clear();
    std::memset(state.History, 0, sizeof(state.History));
    state.WritePosition = MaxDirectTaps;
    state.BoundaryWaits = 0;
    state.TakenBack = 0;
    state.MidStepDue = false;
    std::fill(std::begin(state.LateCounts), std::end(state.LateCounts), 0);
    int lead = 0; // the level delays from level 1 up: how far a level's input lags the stream
    for (int k = 0; k < m_levelCount; ++k)
    {
      auto* stage = new FFTStage();
      state.Stages.Add(stage);
      int const b = GetBlockSize(k);
      int const partitions = m_spectra[k].GetCount();
      stage->Owner = this;
      stage->Level = k;
      stage->Block = b;
      if (k > 0)
        stage->Gathering.Allocate(2 * b);
      stage->Product.Allocate(2 * b); // only 2B is ever used: no stage holds room for the largest level
      stage->Slots.SetCount(partitions, true);
      for (int p = 0; p < partitions; ++p)
        stage->Slots.GetItem(p).Allocate(2 * b);
      stage->SlotIndex = 0;
      stage->CallerStep = -1;
      stage->Transform.SetNormalise(true);
      stage->Transform.SetScale(1.0f);
      stage->Transform.SetSize(2 * b);
      if (stage->Transform.GetSize() != 2 * b)
        throw MException(MStringT<60>(), "The transform size could not be set.", 0);
      int const d = m_levelDelays[k];
      lead += k > 0 ? d * GetBlockSize(k - 1) : 0;
      stage->Lead = k > CallerLevel ? lead : 0;
      if (d > 0 && k <= CallerLevel)
        stage->DelayRing.Allocate(d * (b / 4));
      stage->DelayPosition = 0;
      // The lead starts as that many zeros of stream before the first sample, as a delay ring would hold them.
      stage->Gathering.Length = stage->Lead;
      stage->Ring.Allocate((stage->Lead > 0 ? 4 : 3) * b);
      stage->ReadPosition = 0;
      stage->WritePosition = 2 * b;
    }
    return true;
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MConvolution::InitializeState");
  }
  state.Clear();
  return false;
}

template<class T, int N>
void MConvolution<T, N>::ProcessSamples(State& state, float const* input, float* output, int n) noexcept
{
  if (n < 1)
    return;
  // Without a response, or with a state that was not made ready for this partitioning (a failed build), the
  // stages would not match the levels: pass the input through.
  if (m_directTapCount == 0 || state.Stages.GetCount() != m_levelCount)
  {
    if (input != output)
      MPerformancePrimitives::Copy(input, output, n);
    return;
  }
  while (n > 0)
  {
    int const w = state.WritePosition;
    int const m = std::min(n, HistoryLength - w);
    std::memcpy(state.History + w, input, std::size_t(m) * sizeof(float));
    state.WritePosition = w + m;
    if (m_levelCount > 0)
    {
      for (int k = 0; k < m_levelCount; ++k)
      {
        FFTStage& stage = state.Stages.GetItem(k);
        float const* ring = stage.Ring.Data + stage.ReadPosition;
        if (k == 0)
          std::memcpy(output, ring, std::size_t(m) * sizeof(float));
        else
          MVectorDSP::Add(output, ring, output, m);
        stage.ReadPosition += m;
        if (stage.ReadPosition >= stage.Ring.Size)
          stage.ReadPosition = 0;
      }
    }
    else
      MVectorDSP::Clear(output, m);
    MConvolutionDirectPtr(state.History + w, output, m, m_directTaps, m_directTapCount);
    if (state.MidStepDue && state.WritePosition >= MaxDirectTaps + Block0 / 2)
      MidStep(state);
    if (state.WritePosition == HistoryLength)
    {
      BlockStep(state);
      MPerformancePrimitives::Copy(state.History + Block0, state.History, MaxDirectTaps);
      state.WritePosition = MaxDirectTaps;
    }
    input += m;
    output += m;
    n -= m;
  }
}

template<class T, int N>
void MConvolution<T, N>::BlockStep(State& state) noexcept
{
  int const levels = m_levelCount;
  if (levels == 0)
    return;
  FFTStage& first = state.Stages.GetItem(0);
  first.TaskWait();
  // The last block's inverse ran in the middle of the block just gathered, so before this boundary; run it if not.
  if (first.CallerStep >= 0)
    LevelZeroFinish(first);
  std::memcpy(first.Slots.GetItem(first.SlotIndex).Data, state.History + MaxDirectTaps, Block0 * sizeof(float));
  // Levels that completed a block here: the caller levels, whose steps start, and the pool levels, whose tasks are
  // queued (bit k for level k).
  unsigned fresh = 0;
  // Every caller level takes the newest 128 samples of its input (the level below's input, delayed by its level
  // delay), so a boundary only exchanges buffers. A pool level takes the stream's newest 128 samples as they come,
  // Lead samples before its delayed input would hold them: its block is complete that much before the delayed
  // schedule's boundary, and its task may start then, while the last block's result is needed only at that boundary.
  float const* const stream = state.History + MaxDirectTaps;
  float const* chunk = stream;
  for (int k = 1; k < levels; ++k)
  {
    FFTStage& s = state.Stages.GetItem(k);
    float* gathered = s.Gathering.Data + s.Gathering.Length;
    if (k > CallerLevel)
      std::memcpy(gathered, stream, Block0 * sizeof(float));
    else if (s.DelayRing.Size > 0)
    {
      // The ring's oldest 128 samples are gathered now and the newest take their place.
      float* oldest = s.DelayRing.Data + s.DelayPosition;
      std::memcpy(gathered, oldest, Block0 * sizeof(float));
      std::memcpy(oldest, chunk, Block0 * sizeof(float));
      s.DelayPosition += Block0;
      if (s.DelayPosition == s.DelayRing.Size)
        s.DelayPosition = 0;
    }
    else
      std::memcpy(gathered, chunk, Block0 * sizeof(float));
    s.Gathering.Length += Block0;
    if (k <= CallerLevel)
    {
      // The next caller level's input; the exchange below moves the buffer object, not this memory, and nothing
      // transforms it before the loop ends.
      chunk = gathered;
      if (s.Gathering.Length < s.Block)
        continue;
      // Run on this thread: its steps of the last block are done by now (four level-0 blocks per period), but
      // finish any left before its slot changes.
      while (s.CallerStep >= 0)
        StageStep(s);
      s.Gathering.Exchange(s.Slots.GetItem(s.SlotIndex));
      s.Gathering.Length = 0;
      fresh |= 1u << k;
      continue;
    }
    if (s.Gathering.Length < s.Block)
      continue;
    // The slot is the task's until it is idle again; the exchange moves pointers, not samples. A task still busy
    // is looked at again at the next level-0 blocks while the lead lasts (the gathering buffer holds 2B samples,
    // the lead is under B); once it is spent, the last block's result is read next: a task no worker has taken
    // yet is taken back and run here, so the wait is bounded by the stage's own work rather than by the pool's
    // queue; only a task a worker already runs is waited for.
    int const ahead = s.Gathering.Length - s.Block;
    if (s.GetState() != MThreadPool::Task::Idle)
    {
      if (ahead < s.Lead)
        continue;
      ++state.BoundaryWaits;
      ++state.LateCounts[k];
      MThreadPool& pool = Pool();
      if (pool.TakeBackTask(s))
      {
        ++state.TakenBack;
        s.Process(pool, nullptr);
      }
      else
        s.TaskWait();
    }
    MBufferFFT& slot = s.Slots.GetItem(s.SlotIndex);
    s.Gathering.Exchange(slot);
    // Samples gathered past the block begin the next one.
    if (ahead > 0)
      std::memcpy(s.Gathering.Data, slot.Data + s.Block, std::size_t(ahead) * sizeof(float));
    s.Gathering.Length = ahead;
    fresh |= 1u << k;
  }
  // Level 0's transform and products now, its inverse and overlap-add half a level-0 block later (MidStep, beside
  // the caller level's step): calls of 64 samples then carry about the same work. Its result is first read a whole
  // level-0 block after this boundary.
  StageForward(first);
  StageProducts(first, 0, 0, first.Slots.GetCount());
  first.CallerStep = 0;
  state.MidStepDue = true;
  MThreadPool& pool = Pool();
  // The caller level's steps run half a level-0 block later (MidStep): the last of a block's four then still ends
  // half a level-0 block before the level's next boundary, and so before its result is read.
  for (int k = 1; k < levels && k <= CallerLevel; ++k)
  {
    FFTStage& stage = state.Stages.GetItem(k);
    if (fresh & (1u << k))
      stage.CallerStep = 0;
    if (stage.CallerStep >= 0)
      state.MidStepDue = true;
  }
  for (int k = CallerLevel + 1; k < levels; ++k)
  {
    if ((fresh & (1u << k)) == 0)
      continue;
    FFTStage& stage = state.Stages.GetItem(k);
    try
    {
      // A level's task has a whole block of its own level to finish, far more than the waker's interval; waking a
      // worker from here would cost this thread a system call at every boundary.
      pool.AddTaskDeferred(stage, PoolLevelOf(k), true);
    }
    catch (...)
    {
      // Only a foreign chained task can make AddTask throw; the stage has none. Run it here rather than lose it.
      stage.TaskWait();
      ProcessStage(stage, k);
    }
  }
}

template<class T, int N>
void MConvolution<T, N>::MidStep(State& state) noexcept
{
  state.MidStepDue = false;
  FFTStage& first = state.Stages.GetItem(0);
  if (first.CallerStep >= 0)
    LevelZeroFinish(first);
  for (int k = 1; k < m_levelCount && k <= CallerLevel; ++k)
  {
    FFTStage& stage = state.Stages.GetItem(k);
    if (stage.CallerStep >= 0)
      StageStep(stage);
  }
}

template<class T, int N>
void MConvolution<T, N>::LevelZeroFinish(FFTStage& stage) noexcept
{
  StageFinish(stage);
  stage.CallerStep = -1;
}

template<class T, int N>
void MConvolution<T, N>::ProcessStage(FFTStage& stage, int level) noexcept
{
  StageForward(stage);
  StageProducts(stage, level, 0, stage.Slots.GetCount());
  StageFinish(stage);
}

template<class T, int N>
void MConvolution<T, N>::StageForward(FFTStage& stage) noexcept
{
  int const b = stage.Block;
  float* x = stage.Slots.GetItem(stage.SlotIndex).Data;
  std::memset(x + b, 0, std::size_t(b) * sizeof(float));
  stage.Transform.Forward(x);
}

template<class T, int N>
void MConvolution<T, N>::StageProducts(FFTStage& stage, int level, int from, int to) noexcept
{
  // Partition 0 sets the sum, the others add to it in partition order, however the range is split.
  MList<MBufferFFT> const& spectra = m_spectra[level];
  int const partitions = stage.Slots.GetCount();
  int const b = stage.Block;
  int const c = stage.SlotIndex;
  float* w = stage.Product.Data;
  for (int p = from; p < to; ++p)
  {
    float const* xp = stage.Slots.GetItem((c + p) % partitions).Data;
    float const* hp = spectra.GetItem(p).Data;
    if (p == 0)
    {
      w[0] = xp[0] * hp[0];
      w[1] = xp[1] * hp[1];
      MPerformancePrimitives::ComplexMultiply(xp + 2, hp + 2, w + 2, b - 1);
    }
    else
    {
      w[0] += xp[0] * hp[0];
      w[1] += xp[1] * hp[1];
      MPerformancePrimitives::ComplexAddProduct(xp + 2, hp + 2, w + 2, b - 1);
    }
  }
}

template<class T, int N>
void MConvolution<T, N>::StageFinish(FFTStage& stage) noexcept
{
  int const partitions = stage.Slots.GetCount();
  int const b = stage.Block;
  int const c = stage.SlotIndex;
  float* w = stage.Product.Data;
  stage.Transform.Inverse(w);

  // The head adds to the last block's tail, the tail follows it (at the ring's start after its last block).
  float* ring = stage.Ring.Data;
  int const wp = stage.WritePosition;
  int const tail = wp + b == stage.Ring.Size ? 0 : wp + b;
  MVectorDSP::Add(ring + wp, w, ring + wp, b);
  std::memcpy(ring + tail, w + b, std::size_t(b) * sizeof(float));
  stage.WritePosition = tail;
  stage.SlotIndex = c == 0 ? partitions - 1 : c - 1;
}

template<class T, int N>
void MConvolution<T, N>::StageStep(FFTStage& stage) noexcept
{
  // Four steps, one per level-0 block of the level's period: the transform, two halves of the products, the
  // inverse with the overlap-add.
  int const partitions = stage.Slots.GetCount();
  int const half = (partitions + 1) / 2;
  switch (stage.CallerStep)
  {
    case 0: StageForward(stage); break;
    case 1: StageProducts(stage, stage.Level, 0, half); break;
    case 2: StageProducts(stage, stage.Level, half, partitions); break;
    default: StageFinish(stage); break;
  }
  stage.CallerStep = stage.CallerStep >= CallerSteps - 1 ? -1 : stage.CallerStep + 1;
}

template class MConvolution<float, 6>;
template class MConvolution<float, 3>;
