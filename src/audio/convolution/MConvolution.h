#pragma once

// MConvolution: zero-latency convolution of a stream with a long impulse response. The first 256 response samples
// (the direct head) are summed sample by sample on the caller's thread; the rest is split over up to N levels of
// uniformly partitioned FFT convolution with blocks of 128 · 4^k samples. Level 0 runs on the caller's thread every
// 128 samples (its transform and products at its boundary, its inverse half a level-0 block later), and so does level
// 1, in four steps spread over the level-0 blocks of its period, each half a level-0 block after a level-0 boundary
// (so calls of 64 samples share the work evenly); levels 2 and up run as tasks on the library-wide deadline pool. A
// level's result is first read two of its blocks after the block began, so a task has one block period of its own
// level to finish, and more: a pool level's input is the stream delayed by the level delays below it (its lead), and
// it gathers the stream as it comes, so its block is complete a lead before that delay would complete it. They are
// queued without waking a worker (MThreadPool::AddTaskDeferred): the pool's waker does so
// within a fraction of a millisecond, and the caller's boundary blocks make no system call. The order of every sum is
// the same wherever and whenever a level runs.
//
// The engine (the partitioned response) is apart from the running state of one channel (State), so one engine may
// serve several states. Order: Initialize the engine, InitializeState every state, ProcessSamples per block; for a
// new response Initialize and InitializeState again. A state's stage tasks read the engine's spectra, so states are
// cleared (or made ready anew) before their engine changes or dies.
//
// Threads: one thread at a time calls Initialize, InitializeState, Clear and ProcessSamples for an engine and its
// states. A stage's pool task touches only its own stage's slots, product, transform and ring, and reads the
// engine's spectra. The caller fills a stage's gathering buffer and delay ring (no task reads them) 128 samples at
// every level-0 block, so no boundary copies a whole block; it exchanges the gathering buffer with a slot only after
// it has seen the stage's previous task idle (the pool sets it idle with release after the task's last access, the
// caller reads it with acquire), and it reads only ring blocks the running task does not write. A stage task still
// queued when its result is due is taken back from the pool (under the pool lock, as AddTask takes it) and run by
// the caller; no other lock is taken here.

#include "audio/fft/MFFT.h"
#include "kernel/containers/MList.h"
#include "kernel/threads/MThreadPool.h"

#include <type_traits>

template<class T, int N>
class MConvolution
{
  static_assert(std::is_same_v<T, float>, "the convolution is built over float");
  static_assert(N >= 1 && N <= 6, "1 to 6 levels of 128 · 4^k samples");

public:
  /// Samples of the direct head at most, and the room its taps have.
  static constexpr int MaxDirectTaps = 256;
  static constexpr int DirectTapRoom = 384;
  /// Level 0's block; level k's is Block0 · 4^k.
  static constexpr int Block0 = 128;
  /// History: the 256 samples before the block being gathered, then that block.
  static constexpr int HistoryLength = 384;

  /// An owned float buffer, 64-byte aligned. In a partition Length is the response samples it holds; in a stage's
  /// gathering buffer the samples gathered so far; 0 elsewhere.
  struct MBufferFFT
  {
    float* Data = nullptr;
    int Capacity = 0;
    int Size = 0;
    int Length = 0;

    MBufferFFT() noexcept = default;
    ~MBufferFFT();
    MBufferFFT(MBufferFFT const&) = delete;
    MBufferFFT& operator=(MBufferFFT const&) = delete;
    /// `size` zeroed floats. [set-up; allocates]
    void Allocate(int size);
    /// Exchanges data, capacity and size with `other` (not the lengths). Allocates nothing.
    void Exchange(MBufferFFT& other) noexcept;
  };

  /// An owned float buffer of one block of the level below (input delay lines).
  using MBufferSamples = MBufferFFT;

  class State;

  /// The running state of one level of one channel, and its pool task.
  class FFTStage final : public MThreadPool::Task
  {
  public:
    FFTStage() = default;
    /// Stops the task before anything is freed.
    ~FFTStage() override;

    /// The task's body: the engine's ProcessStage for this stage. [a pool thread]
    void ProcessTask() override;
    /// Cancels the task with the longest wait: a queued task is removed, a running one is waited for. Never throws.
    /// [the owner's thread; may block]
    void StopThread() noexcept;

    /// Block size B and the level index.
    int Block = 0;
    int Level = 0;
    /// Raw samples of the next block, the level below's input delayed by the level delay, gathered 128 at a time;
    /// Length counts them (up to B + Lead at a pool level, whose samples past B begin the next block). Unused at
    /// level 0.
    MBufferFFT Gathering;
    /// A pool level's lead: the level delays from level 1 up to it (samples, under B), by which its gathering runs
    /// ahead of its delayed input; 0 at the caller's levels.
    int Lead = 0;
    /// 2B floats: the sum of spectral products, then the block's result.
    MBufferFFT Product;
    /// The spectra of the last P input blocks (2B floats each) and the slot of the newest.
    MList<MBufferFFT> Slots;
    int SlotIndex = 0;
    /// Size 2B, normalised, gain 1: its inverse carries the 1/(2B).
    MFFT<float> Transform;
    /// A caller level's level delay, d blocks of the level below, as a ring of d · B/4 samples passed through 128 at
    /// a time (empty when d is 0 and at the pool levels, which lead instead), and the position of its oldest 128.
    MBufferSamples DelayRing;
    int DelayPosition = 0;
    /// 3B floats of results (4B with a lead, so that a task starting early never writes what is still read), read at
    /// ReadPosition by the caller, written from WritePosition (a multiple of B) by the task.
    MBufferFFT Ring;
    int ReadPosition = 0;
    int WritePosition = 0;
    /// The engine whose spectra the task reads.
    MConvolution* Owner = nullptr;
    /// For a level run on the caller: the step of its block to do at the next level-0 block, −1 when done (level 0:
    /// 0 while its inverse is due).
    int CallerStep = -1;
  };

  /// The running state of one channel. Created empty (no stages); made ready by InitializeState.
  class State
  {
  public:
    State() noexcept;
    /// Clear() first: no task of it may outlive it.
    ~State();
    State(State const&) = delete;
    State& operator=(State const&) = delete;

    /// Stops every stage's task, deletes the stages and empties the list. Never throws. [may block]
    void Clear() noexcept;

    /// The stages, one per level in use, in level order.
    int GetStageCount() const noexcept { return Stages.GetCount(); }
    FFTStage& GetStage(int level) noexcept { return Stages.GetItem(level); }

    /// How often a stage's task was late: still queued or running when its result was due (a diagnostic for
    /// benchmarks and meters; reset by InitializeState, as are the two below).
    int GetBoundaryWaits() const noexcept { return BoundaryWaits; }
    /// The late tasks of `level` (1 to N − 1; 0 for any other level).
    int GetLateCount(int level) const noexcept { return level > 0 && level < N ? LateCounts[level] : 0; }
    /// The late tasks that were still queued, taken back from the pool and run by the caller.
    int GetTakenBackCount() const noexcept { return TakenBack; }

    alignas(64) float History[HistoryLength];
    int WritePosition = MaxDirectTaps;
    int BoundaryWaits = 0;
    int TakenBack = 0;
    /// Whether the caller level's next step waits for the middle of the level-0 block being gathered.
    bool MidStepDue = false;
    int LateCounts[N] = {};
    MList<FFTStage> Stages;
  };

  /// An engine without a response (it copies its input). Makes sure the deadline pool (GetTaskPool) and its waker
  /// run.
  MConvolution();
  ~MConvolution();
  MConvolution(MConvolution const&) = delete;
  MConvolution& operator=(MConvolution const&) = delete;

  /// Partitions `response` of `length` samples: a direct head of up to 256 taps and FFT levels. The direct head is
  /// what makes the output latency-free, so it is always kept (`directHead` is accepted for the callers that pass
  /// it set). A length below 1 leaves the engine without a response. Every state of the engine is made ready again
  /// before it is processed. Returns false on failure (no memory, a null response with a positive length): the
  /// engine is then cleared, passes its input through, and GetInitializeFailed() answers true until the next
  /// Initialize or Clear. An MException is dropped; other errors are also reported as "SYSTEM EXCEPTION!
  /// MConvolution::Initialize". [set-up; allocates; no state of it may be processing or have a task queued]
  bool Initialize(float const* response, int length, char directHead = 1);

  /// Stops and deletes the state's old stages, zeroes its history and builds one stage per level in use (buffers,
  /// delay lines and rings zeroed, FFT sizes set so the audio thread only executes). Returns false on failure: the
  /// state is then empty and ProcessSamples passes its input through. [set-up; allocates; may block]
  bool InitializeState(State& state) noexcept;

  /// n output samples: the input convolved with the response, no delay. `input` may equal `output`; n below 1 does
  /// nothing. An engine without a response, or a state not made ready for the engine's partitioning, copies the
  /// input. A stage task still queued when its result is due is run here; one a worker runs is waited for.
  /// [audio thread; allocates nothing]
  void ProcessSamples(State& state, float const* input, float* output, int n) noexcept;

  /// One block of a level: transform, spectral products, inverse, overlap-add into the ring. [the caller for level
  /// 0, a pool thread for the others]
  void ProcessStage(FFTStage& stage, int level) noexcept;

  /// Drops the response: the engine copies its input. [set-up; no state of it may have a task]
  void Clear() noexcept;

  /// Direct taps in use (a multiple of 16, at most 256); 0 when the engine holds no response.
  int GetDirectTapCount() const noexcept { return m_directTapCount; }
  float const* GetDirectTaps() const noexcept { return m_directTaps; }
  /// FFT levels in use, 0 to N.
  int GetLevelCount() const noexcept { return m_levelCount; }
  /// Partitions of `level`.
  int GetPartitionCount(int level) const noexcept { return m_spectra[level].GetCount(); }
  /// Level delay of `level`: blocks of the level below by which its input is held back (0 for level 0).
  int GetLevelDelay(int level) const noexcept { return m_levelDelays[level]; }
  /// Block size of `level`: 128 · 4^level.
  int GetBlockSize(int level) const noexcept { return Block0 << (2 * level); }
  /// The block size of the highest level in use, 0 without levels.
  int GetLargestBlock() const noexcept { return m_largestBlock; }
  /// Whether the last Initialize failed (see there).
  bool GetInitializeFailed() const noexcept { return m_initializeFailed; }
  /// The spectrum of partition `partition` of `level`, packed as MFFT packs it (2B floats).
  MBufferFFT const& GetSpectrum(int level, int partition) const noexcept
  {
    return m_spectra[level].GetItem(partition);
  }

  /// The pool the stage tasks run on: the library-wide deadline pool (MDataGlobals::DeadlinePool), whose workers
  /// run at a real-time priority where the system allows it, apart from the ordinary pool's work.
  static MThreadPool& GetTaskPool() noexcept;

  /// The pool level a stage of `level` (1 and up) is queued at: 4, 3, then 2.
  static constexpr int PoolLevelOf(int level) noexcept { return level == 1 ? 4 : level == 2 ? 3 : 2; }

  /// The highest level run on the caller's thread, spread over the level-0 blocks of its period in CallerSteps
  /// steps (transform, two halves of the products, inverse) rather than handed to the pool: its work is a few
  /// microseconds, less than what a hand-off costs the caller. Each step runs once the level-0 block after its
  /// boundary is half gathered, so that calls of half a level-0 block share the work: one runs level 0's block,
  /// the next the step.
  static constexpr int CallerLevel = 1;
  static constexpr int CallerSteps = 4;

private:
  void Partition(float const* response, int length);
  void BlockStep(State& state) noexcept;
  /// The caller level's step due in the middle of a level-0 block.
  void MidStep(State& state) noexcept;
  /// Level 0's inverse with the overlap-add, due half a level-0 block after its boundary.
  void LevelZeroFinish(FFTStage& stage) noexcept;
  /// ProcessStage's parts: the forward transform of the newest slot, the products of partitions [from, to), the
  /// inverse with the overlap-add into the ring (and the slot index moved on).
  void StageForward(FFTStage& stage) noexcept;
  void StageProducts(FFTStage& stage, int level, int from, int to) noexcept;
  void StageFinish(FFTStage& stage) noexcept;
  /// The next caller step of `stage`.
  void StageStep(FFTStage& stage) noexcept;

  int m_levelCount = 0;
  int m_levelDelays[N] = {};
  int m_largestBlock = 0;
  int m_directTapCount = 0;
  bool m_initializeFailed = false;
  alignas(64) float m_directTaps[DirectTapRoom] = {};
  MList<MBufferFFT> m_spectra[N];
};

extern template class MConvolution<float, 6>;
extern template class MConvolution<float, 3>;
