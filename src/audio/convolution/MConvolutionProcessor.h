#pragma once

// Multichannel convolution whose impulse response is replaced without interrupting the audio.
//
// MConvolutionProcessorBase: one MConvolution engine and one state per channel. MProcessorCrossFaded keeps two such
// processors: the current one plays; the other is rebuilt by this object's own task on the library-wide thread pool;
// when the task has finished, the audio thread cross-fades from the current output to the new one over 50 ms and
// exchanges the two. MConvolutionProcessor knows how to build and run convolution processors and leaves the response
// to its user's GenerateIR.
//
// Sharing: the audio thread (ProcessSamples) owns the current processor and the fade; the pool thread touches only
// the next processor, and only between the queueing (building set) and the moment it sets ready. Ready is stored
// with release after the next processor is complete and taken with acquire, so the fade sees it whole; the failed
// flag works the same way. The regenerate request is set by any thread and taken by the audio thread. Initialize,
// Clear and destruction run while no ProcessSamples runs.
//
// Destruction: the task calls GenerateIR, a virtual of the user's class, so the rebuild must be stopped before that
// class's part is gone: the most derived class calls StopRebuild in its destructor, or is wrapped in
// MProcessorCrossFadedFinal, which does so.

#include "audio/convolution/MConvolution.h"
#include "kernel/containers/MList.h"
#include "kernel/threads/MThreadPool.h"

#include <atomic>

template<class T, int N>
class MConvolutionProcessorBase
{
public:
  using Engine = MConvolution<T, N>;
  using State = typename Engine::State;

  MConvolutionProcessorBase() = default;
  ~MConvolutionProcessorBase() { Clear(); }
  MConvolutionProcessorBase(MConvolutionProcessorBase const&) = delete;
  MConvolutionProcessorBase& operator=(MConvolutionProcessorBase const&) = delete;

  /// Exactly `channelCount` channels: surplus states are cleared (their tasks stopped) and deleted, missing ones
  /// made empty; then surplus engines deleted, missing ones made without a response. Existing ones keep what they
  /// hold. [set-up or the rebuilding thread; allocates]
  void Allocate(int channelCount);
  /// Deletes all states (each cleared first), then all engines. [set-up or the rebuilding thread; may block]
  void Clear() noexcept;

  int GetChannelCount() const noexcept { return Engines.GetCount(); }
  Engine& GetEngine(int channel) noexcept { return Engines.GetItem(channel); }
  State& GetState(int channel) noexcept { return States.GetItem(channel); }

  /// Engine i and state i belong together.
  MList<Engine, 2> Engines;
  MList<State, 2> States;
};

/// The two processors of type P, the rebuild task and the cross-fade.
template<class P>
class MProcessorCrossFaded : public MThreadPool::Task
{
public:
  /// Both processors empty, no channels. Makes sure the library-wide thread pool runs.
  MProcessorCrossFaded();
  /// Stops the rebuild (a debug check fails if the most derived class has not done so already), then frees both
  /// processors, states before engines.
  ~MProcessorCrossFaded() override;

  /// The rebuild's body: GenerateProcessor for the next processor, then ready. A failure raises the failed flag,
  /// which the next ProcessSamples takes (the current processor keeps playing, a later request retries), and is
  /// rethrown so the pool keeps its message in GetErrorText(). [a pool thread]
  void ProcessTask() override;

  /// Stores the channel count and sample rate, stops the rebuild task (waiting for a running one) and drops any
  /// finished build, fade and request. With `buildNow` set the next processor is built on the calling thread and
  /// plays from the next block, without a fade; with it clear the processors must already suit the channel count.
  /// Returns false when the build failed: the new processor then passes its input through. [set-up; not while
  /// ProcessSamples runs; allocates, may block]
  virtual bool Initialize(int channelCount, double sampleRate, char buildNow);

  /// Runs one processor into its outputs for `channelCount` channels.
  virtual void PerformProcessSamples(P& processor, float** input, float** output, int count, int channelCount) = 0;
  /// Builds `processor` for the current channel count and sample rate; false when part of it failed (that part
  /// then passes its input through). May throw MException.
  virtual bool GenerateProcessor(P& processor) = 0;

  /// One block of every channel, taking over a finished rebuild with a cross-fade and queueing a requested one.
  /// Input and output must be different buffers (the input is read twice during a fade; a debug check). Blocks of
  /// up to 1024 samples take their fade scratch from the stack for up to four channels, larger ones from MTemp
  /// (reserved by Initialize). [audio thread; allocates nothing after Initialize]
  virtual void ProcessSamples(float** input, float** output, int count);

  /// Asks for a rebuild; several requests before it starts make one. [any thread]
  void RequestRegenerate() noexcept { m_regenerateRequest.store(true, std::memory_order_release); }

  /// Cancels the rebuild task and waits for a running one. Idempotent. [not the audio thread; blocks]
  void StopRebuild() noexcept;
  /// Empties the object as the destructor does (rebuild stopped, both processors cleared, no channels); it must be
  /// given Initialize with `buildNow` set before it processes again. [set-up; blocks]
  void Clear() noexcept;

  int GetChannelCount() const noexcept { return m_channelCount; }
  double GetSampleRate() const noexcept { return m_sampleRate; }
  /// The processor playing now and the one rebuilt next.
  P& GetCurrentProcessor() noexcept { return *m_current; }
  P& GetNextProcessor() noexcept { return *m_next; }
  /// State, for tests and meters. [the audio thread, or while it is stopped]
  bool IsFading() const noexcept { return m_fading; }
  bool IsBuilding() const noexcept { return m_building.load(std::memory_order_acquire); }
  int GetFadeSamplesLeft() const noexcept { return m_fadeSamplesLeft; }
  float GetFadeGain() const noexcept { return m_fadeGain; }

  /// Scratch floats on the stack during a fade (4 channels of 1024 samples).
  static constexpr int StackScratchFloats = 4096;

private:
  P m_a;
  P m_b;
  P* m_current = &m_a;
  P* m_next = &m_b;
  float m_fadeGain = 0.0f;
  float m_fadeStep = 0.0f;
  int m_fadeSamplesLeft = 0;
  bool m_fading = false;
  int m_channelCount = 0;
  double m_sampleRate = 0.0;
  /// The next processor's output channels during a fade, sized by Initialize.
  MStaticList<float*, 8> m_nextChannels;
  std::atomic<bool> m_regenerateRequest{false};
  std::atomic<bool> m_building{false};
  std::atomic<bool> m_ready{false};
  std::atomic<bool> m_failed{false};
  static_assert(std::atomic<bool>::is_always_lock_free);
};

/// A cross-faded multichannel convolution: users derive from it and supply GenerateIR.
template<class T, int N>
class MConvolutionProcessor : public MProcessorCrossFaded<MConvolutionProcessorBase<T, N>>
{
public:
  using Base = MProcessorCrossFaded<MConvolutionProcessorBase<T, N>>;
  using Processor = MConvolutionProcessorBase<T, N>;

  /// MConvolution::ProcessSamples of engine i with state i, input channel i to output channel i, for every
  /// channel below `channelCount`. [audio thread]
  void PerformProcessSamples(Processor& processor, float** input, float** output, int count,
                             int channelCount) override;

  /// Stops the stage tasks of the processor's states (the audio thread may have queued some while it was the
  /// current one), allocates the channels, calls GenerateIR, allocates again (GenerateIR may have cleared it) and
  /// makes every state ready. A channel whose engine or state failed to build is left passing its input through,
  /// and the result is false. [the building thread]
  bool GenerateProcessor(Processor& processor) override;

  /// Puts the response into each engine of `processor` (MConvolution::Initialize), or clears `processor` to pass
  /// the input through. May read GetChannelCount() and GetSampleRate(); must not touch the current processor.
  /// [the building thread: the caller of Initialize, or a pool thread]
  virtual void GenerateIR(Processor& processor) = 0;
};

/// Wraps the most derived convolution class so its rebuild is stopped before any of its members dies.
template<class D>
class MProcessorCrossFadedFinal final : public D
{
public:
  using D::D;
  ~MProcessorCrossFadedFinal() override { this->StopRebuild(); }
};

extern template class MConvolutionProcessorBase<float, 6>;
extern template class MConvolutionProcessorBase<float, 3>;
extern template class MProcessorCrossFaded<MConvolutionProcessorBase<float, 6>>;
extern template class MProcessorCrossFaded<MConvolutionProcessorBase<float, 3>>;
extern template class MConvolutionProcessor<float, 6>;
extern template class MConvolutionProcessor<float, 3>;
