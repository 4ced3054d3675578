/*
 * Implements a circular delay line with separate read and write positions, the delay processor
 * that keeps one such line per channel, and the helpers that take generated values from a settings
 * record. SetCount sizes a line and puts both positions at 0, so the delay equals Count samples;
 * Read and Write then move their own positions, and a block is read before its replacement is
 * written. The processor chooses its length in Initialize, from its parameter text or from the
 * record, and ProcessChannel hands the samples to that channel's line. Processing a line before it
 * has been sized gives silence.
 */
#include "modules/reverb/MRSDelay.h"

#include "modules/reverb/MRSGeneration.h"

#include "audio/envelopes/MInterpolation.h"
#include "kernel/events/MRealtimeThread.h"
#include "kernel/system/MDebugCheck.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace
{
  // Shortening a line to at least this many samples gives heap storage back.
  constexpr int TrimLength = 1250000;
  // Upper size of a piece for in-place processing, and the size of the stack buffer that holds it.
  constexpr int ScratchBlock = 128;
  constexpr int SmallBlock = 16;

  // Rounds up to a power of two, so that 1000 gives 1024 and a line growing in small steps seldom
  // reallocates. Counts above 2^30 are returned unchanged because the next power of two does not
  // fit in an int.
  int CapacityFor(int count) noexcept
  {
    if (count < 3)
      return count;
    if (count > (1 << 30))
      return count;
    return int(std::bit_ceil(unsigned(count)));
  }
} // namespace

// The source is left like a default-constructed line: no data, length 0 and Owned true. It can be
// destroyed or sized again without touching the storage that moved here.
MDelaySeparateRead<float>::MDelaySeparateRead(MDelaySeparateRead&& other) noexcept
    : Data(std::exchange(other.Data, nullptr)), Capacity(std::exchange(other.Capacity, 0)),
      Owned(std::exchange(other.Owned, true)), Count(std::exchange(other.Count, 0)),
      WritePosition(std::exchange(other.WritePosition, 0)), ReadPosition(std::exchange(other.ReadPosition, 0))
{
}

MDelaySeparateRead<float>& MDelaySeparateRead<float>::operator=(MDelaySeparateRead&& other) noexcept
{
  // Without this test, self-assignment would delete the very block it is about to take over.
  if (this != &other)
  {
    if (Owned)
      delete[] Data;
    Data = std::exchange(other.Data, nullptr);
    Capacity = std::exchange(other.Capacity, 0);
    Owned = std::exchange(other.Owned, true);
    Count = std::exchange(other.Count, 0);
    WritePosition = std::exchange(other.WritePosition, 0);
    ReadPosition = std::exchange(other.ReadPosition, 0);
  }
  return *this;
}

MDelaySeparateRead<float>::~MDelaySeparateRead()
{
  // Fixed storage belongs to the caller, so only heap storage is deleted.
  if (Owned)
    delete[] Data;
}

// Copies the first Count samples into a new heap block, so capacity must be at least Count. What
// follows them is uninitialised. If the allocation fails nothing has changed yet; if it succeeds
// the line owns heap storage, even when it worked in fixed storage before.
bool MDelaySeparateRead<float>::Reallocate(int capacity) noexcept
{
  float* data = new (std::nothrow) float[std::size_t(capacity)];
  if (!data)
    return false;
  if (Count > 0)
    std::memcpy(data, Data, sizeof(float) * std::size_t(Count));
  if (Owned)
    delete[] Data;
  Data = data;
  Capacity = capacity;
  Owned = true;
  return true;
}

bool MDelaySeparateRead<float>::SetCount(int count) noexcept
{
  // Zero and negative lengths become 1, so a line that was sized successfully never wraps at
  // length 0.
  int const target = count >= 2 ? count : 1;
  if (target == Count)
    return false;
  if (target > Capacity)
  {
    if (!Owned && MRealtimeThread::IsMarked())
    {
      if (VH_DEBUG_CHECKS)
        MDebugCheckFailed("MDelaySeparateRead::SetCount: a length beyond the reserved storage on the audio thread");
      return false;
    }
    // Rotating first puts the samples in time order from index 0. Otherwise the resampling below
    // would blend the newest and oldest samples where they meet in the middle of the buffer.
    EnsureBeginning();
    if (!Reallocate(CapacityFor(target)))
      return false;
  }
  else
    EnsureBeginning();
  if (target > Count)
  {
    // The floats past the old length are uninitialised or stale, so they are cleared before the
    // stretch. For an empty line this clears the whole new length.
    std::fill(Data + Count, Data + target, 0.0f);
    MInterpolation::ResizeBuffer(Data, Count, target);
  }
  else
  {
    // Shrinks the content while it is still in the old block, so a later reallocation has only
    // target samples to copy. Going from 3000000 to 1300000 samples then moves from a capacity of
    // 4194304 to 2097152, while going to 1000000 keeps the large block.
    MInterpolation::ResizeBuffer(Data, Count, target);
    if (Owned && target >= TrimLength && CapacityFor(target) < Capacity)
    {
      int const keep = Count;
      // Reallocate copies Count samples, so Count must already be the shorter length or the copy
      // would overrun the smaller block.
      Count = target;
      if (!Reallocate(CapacityFor(target)))
        Count = keep;
    }
  }
  Count = target;
  ReadPosition = WritePosition = 0;
  return true;
}

void MDelaySeparateRead<float>::EnsureBeginning() noexcept
{
  if (WritePosition <= 0 || Count <= 0)
    return;
  std::rotate(Data, Data + WritePosition, Data + Count);
  // With Count 8, write position 3 and read position 1, the read position becomes (8 + 1 - 3) % 8
  // = 6, still two samples behind the write position, which is now 0.
  ReadPosition = (Count + ReadPosition - WritePosition) % Count;
  WritePosition = 0;
}

void MDelaySeparateRead<float>::Empty() noexcept
{
  if (Owned)
  {
    delete[] Data;
    Data = nullptr;
    Capacity = 0;
  }
  Count = WritePosition = ReadPosition = 0;
}

void MDelaySeparateRead<float>::SetStorage(float* data, int capacity) noexcept
{
  // Going back to heap storage drops the pointer without freeing it and leaves an empty line,
  // which needs SetCount before use. A line already on the heap is left as it is.
  if (!data || capacity <= 0)
  {
    if (!Owned)
    {
      int const keep = Count;
      Data = nullptr;
      Capacity = 0;
      Owned = true;
      Count = 0;
      if (keep > 0)
        WritePosition = ReadPosition = 0; // the fixed storage's content is the caller's now
    }
    return;
  }
  if (Data == data && !Owned)
  {
    Capacity = capacity;
    return;
  }
  if (Count > 0 && Count <= capacity)
  {
    EnsureBeginning();
    // memmove allows the new block to overlap the old one. The positions stay valid because Count
    // does not change.
    std::memmove(data, Data, sizeof(float) * std::size_t(Count));
  }
  else
    Count = WritePosition = ReadPosition = 0;
  if (Owned)
    delete[] Data;
  Data = data;
  Capacity = capacity;
  Owned = false;
}

void MDelaySeparateRead<float>::Read(float* dst, int n) noexcept
{
  // Splits the copy at the end of the ring. With Count 10, read position 7 and n 5, three samples
  // come from index 7 and two from index 0, and the position goes 12 - 10 = 2. One subtraction is
  // enough only because n is at most Count.
  int const first = std::min(n, Count - ReadPosition);
  MPerformancePrimitives::Copy(Data + ReadPosition, dst, first);
  MPerformancePrimitives::Copy(Data, dst + first, n - first);
  ReadPosition += n;
  if (ReadPosition >= Count)
    ReadPosition -= Count;
}

void MDelaySeparateRead<float>::Write(float const* src, int n) noexcept
{
  int const first = std::min(n, Count - WritePosition);
  MPerformancePrimitives::Copy(src, Data + WritePosition, first);
  MPerformancePrimitives::Copy(src + first, Data, n - first);
  WritePosition += n;
  if (WritePosition >= Count)
    WritePosition -= Count;
}

void MDelaySeparateRead<float>::ProcessSingle(float const* in, float* out, int n) noexcept
{
  for (int i = 0; i < n; ++i)
  {
    // The input is saved before the output is stored, so in and out may be the same array. Reading
    // the slot before writing it gives the sample from Count steps ago when both positions are
    // equal.
    float const x = in[i];
    out[i] = Data[ReadPosition];
    Data[WritePosition] = x;
    if (++ReadPosition == Count)
      ReadPosition = 0;
    if (++WritePosition == Count)
      WritePosition = 0;
  }
}

void MDelaySeparateRead<float>::ProcessSamples(float const* in, float* out, int n) noexcept
{
  if (n <= 0)
    return;
  if (Count <= 0)
  {
    if (VH_DEBUG_CHECKS)
      MDebugCheckFailed("MDelaySeparateRead::ProcessSamples: the line was never sized");
    std::memset(out, 0, sizeof(float) * std::size_t(n));
    return;
  }
  if (in == out)
  {
    ProcessSamples(out, n);
    return;
  }
  if (Count >= n)
  {
    // Reading must come first: at equal positions, writing first would replace the old samples
    // with the new input and the delay would vanish.
    Read(out, n);
    Write(in, n);
    return;
  }
  if (Count <= SmallBlock)
  {
    ProcessSingle(in, out, n);
    return;
  }
  // A block longer than the line goes in pieces of at most Count. A line of 100 and a block of 250
  // give pieces of 100, 100 and 50.
  for (int done = 0; done < n;)
  {
    int const k = std::min(Count, n - done);
    Read(out + done, k);
    Write(in + done, k);
    done += k;
  }
}

void MDelaySeparateRead<float>::ProcessSamples(float* buffer, int n) noexcept
{
  if (n <= 0)
    return;
  if (Count <= 0)
  {
    if (VH_DEBUG_CHECKS)
      MDebugCheckFailed("MDelaySeparateRead::ProcessSamples: the line was never sized");
    std::memset(buffer, 0, sizeof(float) * std::size_t(n));
    return;
  }
  // The piece never exceeds Count, as Read and Write require. A line of 100 with a block of 512
  // uses pieces of 16; a line or block shorter than 16 goes sample by sample.
  int const piece = (n >= ScratchBlock && Count >= ScratchBlock) ? ScratchBlock
                    : (n >= SmallBlock && Count >= SmallBlock)    ? SmallBlock
                                                                  : 1;
  if (piece == 1)
  {
    ProcessSingle(buffer, buffer, n);
    return;
  }
  alignas(32) float scratch[ScratchBlock];
  for (int done = 0; done < n;)
  {
    // The delayed samples wait in scratch until the input has been stored, since both share the
    // same buffer.
    int const k = std::min(piece, n - done);
    Read(scratch, k);
    Write(buffer + done, k);
    MPerformancePrimitives::Copy(scratch, buffer + done, k);
    done += k;
  }
}

namespace MRS
{
  int TakeDelay(Settings& settings) noexcept
  {
    // The cursor advances even past the end, so later calls keep getting the fallback value.
    int const i = settings.delayCursor++;
    if (i < 0 || i >= settings.delays.GetCount())
      return 1;
    return int(settings.delays[i]);
  }

  float TakeCoefficientA(Settings& settings) noexcept
  {
    int const i = settings.coefficientACursor++;
    return i >= 0 && i < settings.coefficientsA.GetCount() ? settings.coefficientsA[i] : 0.0f;
  }

  float TakeCoefficientB(Settings& settings) noexcept
  {
    int const i = settings.coefficientBCursor++;
    return i >= 0 && i < settings.coefficientsB.GetCount() ? settings.coefficientsB[i] : 0.0f;
  }

  template<class Line>
  void DelayBaseT<Line>::LoadParameters(MStringT<60> text)
  {
    if (text.IsEmpty())
      return;
    // Milliseconds become seconds, so "25" gives 0.025. Zero or a negative number leaves
    // DelayGiven false, and the length then comes from the record.
    float const t = std::min(float(text.GetDouble()) * 0.001f, 60.0f);
    DelayTime = t;
    DelayGiven = t - 1e-10 > 0;
  }

  template<class Line>
  std::size_t DelayBaseT<Line>::EstimateBytes(GeneratorSettings const& settings, int channels) const
  {
    return Processor::EstimateBytes(settings, channels) +
           std::size_t(channels) * LineBytes(settings, DelayGiven ? double(DelayTime) : -1.0);
  }

  template<class Line>
  void DelayBaseT<Line>::UpdateRequirements(GeneratorSettings const&, Requirements& requirements)
  {
    // Must use the same condition as Initialize, which takes one delay per channel only when no
    // time was given.
    if (!DelayGiven)
      requirements.delayCount += 1;
  }

  template<class Line>
  void DelayBaseT<Line>::Reset()
  {
    for (Line& line : Lines)
    {
      if constexpr (std::is_same_v<Line, MDelay<float>>)
        line.Release();
      else
        line.Empty();
    }
  }

  template<class Line>
  int DelayBaseT<Line>::GetDelay(int channel) const
  {
    return channel >= 0 && channel < int(Lines.size()) ? Lines[std::size_t(channel)].GetCount() : 0;
  }

  template<class Line>
  void DelayBaseT<Line>::Initialize(int channel, Settings& settings)
  {
    if (channel < 0)
      return;
    if (int(Lines.size()) <= channel)
      Lines.resize(std::size_t(channel) + 1);
    int length;
    if (DelayGiven)
    {
      // With fixedRate set, 10 ms is 480 samples at any sample rate; otherwise it follows the
      // rate, for example 960 at 96000.
      double const rate = settings.fixedRate ? 48000.0 : settings.sampleRate;
      length = int(std::nearbyint(double(DelayTime) * rate));
    }
    else
      length = TakeDelay(settings);
    Lines[std::size_t(channel)].SetCount(length);
  }

  template<class Line>
  void DelayBaseT<Line>::ProcessChannel(int channel, float* in, float* out, int count)
  {
    if (count <= 0)
      return;
    if (channel < 0 || channel >= int(Lines.size()))
    {
      if (VH_DEBUG_CHECKS)
        MDebugCheckFailed("MRS::DelayBaseT::ProcessChannel: the channel was never initialised");
      std::memset(out, 0, sizeof(float) * std::size_t(count));
      return;
    }
    Lines[std::size_t(channel)].ProcessSamples(in, out, count);
  }

  template<class Line>
  void DelayBaseT<Line>::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    for (int c = 0; c < channels; ++c)
      ProcessChannel(c, in[c], out[c], count);
  }

  template class DelayBaseT<MDelay<float>>;
  template class DelayBaseT<MDelaySeparateRead<float>>;
} // namespace MRS
