/*
 * Runs one convolution engine and state per channel and replaces the responses without a click.
 * ProcessSamples turns a pending request into a pool task, which builds the idle processor
 * (m_next) while the current one goes on playing. When the task reports success, a later
 * ProcessSamples call cross-fades over 50 ms and swaps the two pointers. The threads meet only
 * through the request, building, ready and failed flags. Initialize and Clear reset all of this
 * directly, so neither may overlap ProcessSamples.
 */
#include "audio/convolution/MConvolutionProcessor.h"

#include "audio/kernels/MKernels.h"
#include "audio/scratch/MTemp.h"
#include "kernel/system/MDebugCheck.h"
#include "kernel/system/MException.h"
#include "platform/accelerate/MVectorDSP.h"
#include "runtime/MGlobals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

// ---- One multichannel processor --------------------------------------------------------------------------------------

template<class T, int N>
void MConvolutionProcessorBase<T, N>::Allocate(int channelCount)
{
  channelCount = std::max(channelCount, 0);
  // Going from 4 channels to 2 clears states 2 and 3 here, before their engines go: a stage task
  // still running reads its engine's spectra.
  for (int i = channelCount; i < States.GetCount(); ++i)
    States.GetItem(i).Clear();
  States.SetCount(channelCount, true);
  Engines.SetCount(channelCount, true);
}

template<class T, int N>
void MConvolutionProcessorBase<T, N>::Clear() noexcept
{
  // States go before engines, for the same reason as in Allocate.
  for (int i = 0; i < States.GetCount(); ++i)
    States.GetItem(i).Clear();
  States.Clear();
  Engines.Clear();
}

// ---- The cross-fade --------------------------------------------------------------------------------------------------

template<class P>
MProcessorCrossFaded<P>::MProcessorCrossFaded()
{
  // The rebuild task is queued from ProcessSamples, so the pool is started here rather than on the
  // audio path.
  MGlobalsInstance.ThreadPool.EnsureStarted();
}

template<class P>
MProcessorCrossFaded<P>::~MProcessorCrossFaded()
{
#if VH_DEBUG_CHECKS
  if (GetState() != Idle)
    MDebugCheckFailed("MProcessorCrossFaded: destroyed during a rebuild; the most derived class must call "
                      "StopRebuild first");
#endif
  // By now the derived part is gone and GenerateProcessor no longer reaches its override, so a
  // derived destructor has to stop the rebuild earlier.
  StopRebuild();
  m_a.Clear();
  m_b.Clear();
}

template<class P>
void MProcessorCrossFaded<P>::StopRebuild() noexcept
{
  try
  {
    MGlobalsInstance.ThreadPool.CancelTask(*this, 0x7FFFFFFF);
  }
  catch (...)
  {
    MReportSystemException("MProcessorCrossFaded::StopRebuild");
  }
  // Also reached when CancelTask threw, so that the callers can go on to change m_a and m_b.
  TaskWait();
}

template<class P>
void MProcessorCrossFaded<P>::Clear() noexcept
{
  StopRebuild();
  m_a.Clear();
  m_b.Clear();
  // After an odd number of swaps m_current points at m_b, so the pointers are put back explicitly.
  m_current = &m_a;
  m_next = &m_b;
  m_channelCount = 0;
  m_regenerateRequest.store(false, std::memory_order_relaxed);
  m_building.store(false, std::memory_order_relaxed);
  m_ready.store(false, std::memory_order_relaxed);
  m_failed.store(false, std::memory_order_relaxed);
  m_fading = false;
  m_fadeGain = 0.0f;
  m_fadeStep = 0.0f;
  m_fadeSamplesLeft = 0;
}

// Builds into m_next, which ProcessSamples leaves alone while m_building is set. A false result
// becomes an exception, so both kinds of failure end in the one handler.
template<class P>
void MProcessorCrossFaded<P>::ProcessTask()
{
  try
  {
    if (!GenerateProcessor(*m_next))
      throw MException(MStringT<60>(), "The impulse response could not be built.", 0);
  }
  catch (...)
  {
    // Without this the object would stay building and never take up a request again.
    m_failed.store(true, std::memory_order_release);
    throw;
  }
  // The release pairs with the acquire load in ProcessSamples: whoever sees the flag also sees the
  // finished contents of m_next.
  m_ready.store(true, std::memory_order_release);
}

// With buildNow the new processor takes over at once, without a fade; otherwise the current one
// stays until a requested rebuild is done. A false return still leaves the object usable.
template<class P>
bool MProcessorCrossFaded<P>::Initialize(int channelCount, double sampleRate, char buildNow)
{
  m_sampleRate = sampleRate;
  m_channelCount = std::max(channelCount, 0);
  StopRebuild();
  ClearErrorText();
  m_building.store(false, std::memory_order_relaxed);
  m_ready.store(false, std::memory_order_relaxed);
  m_failed.store(false, std::memory_order_relaxed);
  m_fadeGain = 0.0f;
  m_fadeStep = 0.0f;
  m_fadeSamplesLeft = 0;
  m_regenerateRequest.store(false, std::memory_order_relaxed);
  m_fading = false;
  // Fades of long blocks with many channels take their scratch from MTemp: have it ready before the audio runs.
  m_nextChannels.SetCountZeroIfChanged(m_channelCount);
  if (m_channelCount * 1024 > StackScratchFloats)
    MTemp::Reserve(m_channelCount * 1024 * int(sizeof(float)), 1);
  if (!buildNow)
    return true;
  bool built = false;
  try
  {
    built = GenerateProcessor(*m_next);
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MProcessorCrossFaded::Initialize");
  }
  if (!built)
  {
    // What failed must not be processed half-built: the new processor passes its input through instead.
    m_next->Clear();
    m_next->Allocate(m_channelCount);
  }
  // Swapped after a failure too, so the old response does not play on.
  std::swap(m_current, m_next);
  return built;
}

template<class P>
void MProcessorCrossFaded<P>::ProcessSamples(float** input, float** output, int count)
{
  int const channels = m_channelCount;
#if VH_DEBUG_CHECKS
  for (int c = 0; c < channels; ++c)
    if (count > 0 && input[c] == output[c])
      MDebugCheckFailed("MProcessorCrossFaded::ProcessSamples: input and output must be different buffers");
#endif
  // After a failed build m_current simply plays on; only the building flag is dropped, so that the
  // next request can start a task.
  if (m_failed.exchange(false, std::memory_order_acquire))
    m_building.store(false, std::memory_order_relaxed);
  // No build starts during a fade, so a finished one never interrupts a fade under way.
  if (m_ready.load(std::memory_order_acquire))
  {
    m_ready.store(false, std::memory_order_relaxed);
    m_building.store(false, std::memory_order_relaxed);
    int const length = int(m_sampleRate * 0.05);
    if (length <= 0)
    {
      // No fade: the new processor takes over at once.
      std::swap(m_current, m_next);
      m_fading = false;
    }
    else
    {
      m_fadeGain = 1.0f;
      m_fadeStep = float(1.0 / double(length));
      m_fadeSamplesLeft = length;
      m_fading = true;
    }
  }
  // A request made during a build or a fade stays set and is taken up afterwards, as both use
  // m_next; several such requests merge into one.
  if (m_regenerateRequest.load(std::memory_order_acquire) && !m_fading &&
      !m_building.load(std::memory_order_relaxed))
  {
    // Cleared before the task is queued, so a request arriving during the build sets it again and
    // leads to another build.
    m_regenerateRequest.store(false, std::memory_order_relaxed);
    m_building.store(true, std::memory_order_relaxed);
    if (!MGlobalsInstance.ThreadPool.AddTask(*this, 2, true))
      m_building.store(false, std::memory_order_relaxed);
  }

  // During a fade the input is read a second time for m_next, which is why output must not
  // overwrite it here.
  PerformProcessSamples(*m_current, input, output, count, channels);
  if (!m_fading || count < 1 || channels < 1)
    return;

  float const g = m_fadeGain;
  float const s = m_fadeStep;
  // Samples until the gain reaches 0. At 48 kHz the fade has 2400 samples; with blocks of 512, the
  // fifth starts at a gain of about 0.147, so m is about 352 and the block's last 160 samples come
  // from the new processor alone.
  int const m = std::max(0, int(std::ceil(g / s)));
  int const k = std::min(count, m);
  for (int c = 0; c < channels; ++c)
  {
    if (std::fabs(s) >= 1e-10f)
      MArray_MultiplyIncreasing_FloatPtr(output[c], output[c], k, double(g), -double(s));
    else if (std::fabs(g - 1.0f) >= 1e-10f)
      MVectorDSP::ScalarMultiply(output[c], g, output[c], k);
  }

  // The new output goes to scratch: on the stack while it fits, else one pooled block (reserved by Initialize).
  alignas(32) float stackScratch[StackScratchFloats];
  // Rounded up to 8 floats: a count of 500 gives a stride of 504.
  std::size_t const stride = (std::size_t(count) + 7) & ~std::size_t(7); // each channel 32-byte aligned
  std::size_t const floats = stride * std::size_t(channels);
  std::optional<MTemp> pooled;
  float* scratch = stackScratch;
  if (floats > std::size_t(StackScratchFloats))
  {
    // Blocks up to 1024 samples ask for the reserved size, so they never reach the allocator.
    pooled.emplace(int(std::max(floats, std::size_t(channels) * 1024) * sizeof(float)));
    scratch = pooled->template Take<float>(int(floats));
  }
  float** next = m_nextChannels.GetData();
  for (int c = 0; c < channels; ++c)
    next[c] = scratch + stride * std::size_t(c);
  PerformProcessSamples(*m_next, input, next, count, channels);
  for (int c = 0; c < channels; ++c)
  {
    float* y = output[c];
    float const* t = next[c];
    if (std::fabs(s) >= 1e-10f)
      MArray_MultiplyAddIncreasing_FloatPtr(y, t, k, double(1.0f - g), double(s));
    else if (std::fabs(1.0f - g) >= 1e-10f)
      MArray_MultiplyAdd_FloatPtr(y, t, k, 1.0f - g);
    if (m < count)
      std::memcpy(y + k, t + k, std::size_t(count - k) * sizeof(float));
  }

  m_fadeGain = g - float(k) * s;
  m_fadeSamplesLeft -= k;
  // The fade may also end by the gain reaching 0 before the count does (m < count copies the rest from the new
  // processor): either way the new processor alone is heard from here on.
  if (m_fadeSamplesLeft <= 0 || m < count)
  {
    // The faded-out processor becomes m_next, the target of the next build.
    std::swap(m_current, m_next);
    m_fading = false;
  }
}

// ---- Convolution processor -------------------------------------------------------------------------------------------

template<class T, int N>
void MConvolutionProcessor<T, N>::PerformProcessSamples(Processor& processor, float** input, float** output,
                                                         int count, int channelCount)
{
  // After an Initialize without a build the current processor may still hold fewer channels than
  // are asked for.
  int const channels = std::min(channelCount, processor.GetChannelCount());
  for (int c = 0; c < channels; ++c)
    processor.GetEngine(c).ProcessSamples(processor.GetState(c), input[c], output[c], count);
}

template<class T, int N>
bool MConvolutionProcessor<T, N>::GenerateProcessor(Processor& processor)
{
  // GenerateIR may change the engines, so no stage task may still be reading them.
  for (int c = 0; c < processor.States.GetCount(); ++c)
    processor.GetState(c).Clear();
  int const channels = this->GetChannelCount();
  processor.Allocate(channels);
  GenerateIR(processor);
  // Restores the channel count should GenerateIR have changed it, as the loop below indexes every
  // channel.
  processor.Allocate(channels);
  bool built = true;
  for (int c = 0; c < channels; ++c)
  {
    auto& engine = processor.GetEngine(c);
    if (engine.GetInitializeFailed())
      built = false;
    if (!engine.InitializeState(processor.GetState(c)))
    {
      // The state is empty after a failure, so its engine is emptied to match. The loop goes on,
      // leaving the other channels ready.
      engine.Clear();
      built = false;
    }
  }
  return built;
}

// The template bodies are in this file alone, so a size used elsewhere has to be instantiated here
// or it will not link.
template class MConvolutionProcessorBase<float, 6>;
template class MConvolutionProcessorBase<float, 3>;
template class MProcessorCrossFaded<MConvolutionProcessorBase<float, 6>>;
template class MProcessorCrossFaded<MConvolutionProcessorBase<float, 3>>;
template class MConvolutionProcessor<float, 6>;
template class MConvolutionProcessor<float, 3>;
