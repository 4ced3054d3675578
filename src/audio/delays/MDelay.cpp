/*
 * Keeps past samples in rings and reads them back in whole samples, along a gliding position or at
 * fractional displacements. The plain delay has a ring exactly as long as the delay, so one
 * position serves both reading and writing, and SetCount resamples the history to a new length.
 * The gliding delay has a power-of-two ring with separate read and write indices, and changes its
 * length by moving the read at another speed. The interpolated delay runs the plain ring at a
 * power-of-two length and reads at an offset from the write position. Old samples are taken out
 * before new ones overwrite their slots.
 */
#include "audio/delays/MDelay.h"

#include "audio/envelopes/MInterpolation.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

namespace
{
  // Pieces of in-place processing go through a stack buffer of this many samples (or 16 for short delays).
  constexpr int LargePiece = 128;
  constexpr int SmallPiece = 16;
  // Shrinking to at least this many samples gives the memory back.
  constexpr int TrimLength = 1250000;

  // Smallest power of two strictly above length: 1000 gives 1024, and 1024 gives 2048. Being
  // strictly above keeps the read and write indices apart at the full delay, since equal indices
  // would mean a delay of 0. From 2^30 on the result would not fit an int, hence the exception.
  int RingAbove(int length)
  {
    if (length < 2)
      return 2;
    if (length >= (1 << 30))
      throw std::bad_alloc();
    return int(std::bit_ceil(unsigned(length) + 1u));
  }

  // Copies n ring samples starting at slot `from` (wrapping at `size`) to out.
  void ReadRing(float const* ring, int size, int from, float* out, int n) noexcept
  {
    // At most one wrap is handled, so n must not exceed size. With size 8, from 6 and n 5, two
    // samples come from slots 6 and 7 and three from slot 0 on; without a wrap the second copy has
    // length 0.
    int first = std::min(n, size - from);
    MPerformancePrimitives::Copy(ring + from, out, first);
    MPerformancePrimitives::Copy(ring, out + first, n - first);
  }

  void WriteRing(float* ring, int size, int at, float const* in, int n) noexcept
  {
    int first = std::min(n, size - at);
    MPerformancePrimitives::Copy(in, ring + at, first);
    MPerformancePrimitives::Copy(in + first, ring, n - first);
  }
}

// ---- MDelay<float> ----------------------------------------------------------------------------------------------

bool MDelay<float>::SetCount(int length)
{
  // Stored before the early return, because ProcessSamples decides on bypass by the requested
  // length even when the clamped one stays the same.
  m_requested = length;
  int const target = length >= 2 ? length : 1;
  if (target == m_count)
    return false;
  // The resampling treats the buffer as a straight run from oldest to newest, so the ring is
  // unrolled first.
  EnsureBeginning();
  if (target > m_count)
  {
    // Growing needs the room before the history is stretched into it; shrinking below squeezes
    // first and drops the tail afterwards.
    if (m_buffer.GetCount() < target)
      m_buffer.AddMultiple(target - m_buffer.GetCount(), 0.0f);
    MInterpolation::ResizeBuffer(m_buffer.GetData(), m_count, target);
  }
  else
  {
    MInterpolation::ResizeBuffer(m_buffer.GetData(), m_count, target);
    if (target >= TrimLength)
      m_buffer.DeleteAllFrom(target);
  }
  m_count = target;
  return true;
}

// Mirrors the storage decisions of SetCount and has to be changed together with it.
bool MDelay<float>::SetCountKeepsStorage(int length) const noexcept
{
  int const target = length >= 2 ? length : 1;
  if (target == m_count)
    return true;
  if (target >= (1 << 30))
    return false;
  int const rounded = MListDetail::RoundedCapacity(target, 0);
  if (target > m_count)
    return m_buffer.GetCount() >= target || m_buffer.GetCapacity() >= rounded;
  // A shrink below TrimLength leaves the storage alone; a longer one trims, which changes nothing
  // just when the capacity is already the rounded one.
  return target < TrimLength || m_buffer.GetCapacity() == rounded;
}

void MDelay<float>::Reserve(int maxLength)
{
  m_buffer.AllocateUp(maxLength);
}

bool MDelay<float>::SetCountNoInterpolation(int length)
{
  if (length == m_count)
    return false;
  m_requested = length;
  int const target = length >= 2 ? length : 1;
  bool const grows = target > m_buffer.GetCount();
  m_buffer.SetCountZeroIfChanged(target);
  // When the count did not grow, the capacity is fitted to it here, so this path can reallocate on
  // a shorter length too.
  if (!grows)
    m_buffer.AllocateUpOrDown();
  m_count = target;
  m_position = 0;
  return true;
}

void MDelay<float>::EnsureBeginning() noexcept
{
  if (m_position <= 0)
    return;
  float* data = m_buffer.GetData();
  // Brings the oldest sample to slot 0: a ring of d a b c with position 1 becomes a b c d. Storage
  // beyond m_count is not moved.
  std::rotate(data, data + m_position, data + m_count);
  m_position = 0;
}

void MDelay<float>::Clear() noexcept
{
  // Covers the whole storage, including samples past m_count left from a longer length; the
  // position stays.
  MVectorDSP::Clear(m_buffer.GetData(), m_buffer.GetCount());
}

void MDelay<float>::Release() noexcept
{
  m_buffer.Clear(false, true);
  m_count = m_requested = m_position = 0;
}

void MDelay<float>::Read(float* dst, int n) const noexcept
{
  if (n <= 0 || m_count <= 0)
    return;
  ReadRing(m_buffer.GetData(), m_count, m_position, dst, n);
}

void MDelay<float>::Write(float const* src, int n) noexcept
{
  if (n <= 0 || m_count <= 0)
    return;
  // A full line replaces every slot, so it can start at slot 0 without wrapping.
  if (n >= m_count)
  {
    MPerformancePrimitives::Copy(src, m_buffer.GetData(), m_count);
    m_position = 0;
    return;
  }
  WriteRing(m_buffer.GetData(), m_count, m_position, src, n);
  m_position += n;
  if (m_position >= m_count)
    m_position -= m_count;
}

// Needs 1 <= n <= m_count and separate arrays. The n oldest samples leave first and the input
// takes their slots; writing first would destroy them. As n is at most m_count, one subtraction
// brings the position back into range.
void MDelay<float>::ProcessBlock(float const* input, float* output, int n) noexcept
{
  float* ring = m_buffer.GetData();
  ReadRing(ring, m_count, m_position, output, n);
  WriteRing(ring, m_count, m_position, input, n);
  m_position += n;
  if (m_position >= m_count)
    m_position -= m_count;
}

void MDelay<float>::ProcessSamples(float const* input, float* output, int n) noexcept
{
  if (n <= 0)
    return;
  if (m_requested <= 0)
  {
    MPerformancePrimitives::Copy(input, output, n);
    return;
  }
  // ProcessBlock fills output before it reads input, which would lose the input if both were the
  // same array.
  if (input == output)
  {
    ProcessSamples(output, n);
    return;
  }
  if (m_count >= n)
  {
    ProcessBlock(input, output, n);
    return;
  }
  if (m_count >= SmallPiece)
  {
    for (int done = 0; done < n;)
    {
      // A piece may be no longer than the ring: a delay of 100 with n = 256 runs as 100, 100 and
      // 56.
      int piece = std::min(n - done, m_count);
      ProcessBlock(input + done, output + done, piece);
      done += piece;
    }
    return;
  }
  // For rings shorter than SmallPiece, single steps replace many tiny block copies.
  float* ring = m_buffer.GetData();
  for (int i = 0; i < n; ++i)
  {
    output[i] = ring[m_position];
    ring[m_position] = input[i];
    if (++m_position == m_count)
      m_position = 0;
  }
}

// The piece is at most the ring length, so each ReadRing and WriteRing wraps no more than once.
// With n = 300 and a delay of 500 the pieces are 128, 128 and 44. In bypass neither the samples
// nor the ring are touched.
void MDelay<float>::ProcessSamples(float* samples, int n) noexcept
{
  if (m_requested < 1 || n <= 0)
    return;
  int piece = (n >= LargePiece && m_count >= LargePiece) ? LargePiece
              : (n >= SmallPiece && m_count >= SmallPiece) ? SmallPiece
                                                           : 1;
  if (piece == 1)
  {
    float* ring = m_buffer.GetData();
    for (int i = 0; i < n; ++i)
    {
      float x = samples[i];
      samples[i] = ring[m_position];
      ring[m_position] = x;
      if (++m_position == m_count)
        m_position = 0;
    }
    return;
  }
  alignas(32) float delayed[LargePiece];
  for (int done = 0; done < n;)
  {
    int k = std::min(piece, n - done);
    float* ring = m_buffer.GetData();
    // The delayed samples wait in the stack buffer until the input they replace has been stored in
    // the ring.
    ReadRing(ring, m_count, m_position, delayed, k);
    WriteRing(ring, m_count, m_position, samples + done, k);
    m_position += k;
    if (m_position >= m_count)
      m_position -= m_count;
    MPerformancePrimitives::Copy(delayed, samples + done, k);
    done += k;
  }
}

// ---- MDelayMod<float> -------------------------------------------------------------------------------------------

void MDelayMod<float>::GrowBuffer(int length)
{
  if (m_buffer.GetCount() < length)
    m_buffer.SetCountZeroIfChanged(length);
}

void MDelayMod<float>::Reserve(int maxLength)
{
  if (maxLength < 1)
    return;
  // A rotation before growing needs the ring and up to one ring more behind it.
  int ring = RingAbove(maxLength);
  // Twice a ring of 2^30 would overflow an int, so 2^29 is the largest ring accepted; a maxLength
  // of 1000 reserves 2048 samples.
  if (ring > (1 << 29))
    throw std::bad_alloc();
  m_buffer.AllocateUp(2 * ring);
}

bool MDelayMod<float>::SetCount(int length)
{
  if (length <= 0)
  {
    m_buffer.Clear(false, false);
    // A count of 0 makes the next positive length take the first-length path, which clears the
    // ring before use.
    m_count = m_ringSize = m_writeIndex = m_readIndex = 0;
    m_readPosition = m_readStep = 0;
    m_glideRemaining = 0;
    return true;
  }
  if (length == m_count)
    return false;
  int const oldCount = m_count;
  if (oldCount == 0)
  {
    m_ringSize = RingAbove(length);
    GrowBuffer(m_ringSize);
    MVectorDSP::Clear(m_buffer.GetData(), m_buffer.GetCount());
    // The write index starts length slots ahead of the read index; the ring is larger than length,
    // so both are valid slots.
    m_writeIndex = length;
    m_readIndex = 0;
    m_glideRemaining = 0;
    m_count = length;
    return true;
  }
  if (length > oldCount)
  {
    int ring = RingAbove(length);
    if (ring > m_ringSize)
    {
      // A stretch that wraps at the old ring size would be read from the wrong slots under the
      // larger mask, so it is straightened before m_ringSize changes. During a glide the
      // fractional position is the current one, otherwise m_readIndex.
      EnsureWriteAfterRead(m_glideRemaining > 0 ? int(std::floor(m_readPosition)) : m_readIndex);
      m_ringSize = ring;
      GrowBuffer(ring);
    }
  }
  if (m_glideRemaining > 0)
  {
    // The delay at this moment, somewhere between the old and the new length, is the distance from
    // read to write modulo the ring. The new glide starts from it, so a change in mid-glide does
    // not jump.
    double inEffect = std::fmod(m_writeIndex - m_readPosition + m_ringSize, double(m_ringSize));
    if (inEffect > 2)
    {
      m_readStep = inEffect / length;
      m_glideRemaining = length;
      m_count = length;
      return true;
    }
  }
  else if (oldCount > 2)
  {
    m_readPosition = m_readIndex;
    // Going from 100 to 200 gives a step of 0.5 over 200 samples: the read advances 100 and the
    // write 200, so the distance becomes 100 + 200 - 100 = 200, the new length.
    m_readStep = double(oldCount) / length;
    m_glideRemaining = length;
    m_count = length;
    return true;
  }
  // The delay in effect is 2 samples or less: jump, holding the newest sample.
  int const mask = m_ringSize - 1;
  m_glideRemaining = 0;
  // Adding the ring size keeps the difference positive before the mask wraps it.
  m_readIndex = (m_writeIndex - length + m_ringSize) & mask;
  float* ring = m_buffer.GetData();
  MVectorDSP::Fill(ring[(m_writeIndex - 1 + m_ringSize) & mask], ring, m_ringSize);
  m_count = length;
  return true;
}

// With a ring of 8, readAt 6 and write index 2, the first 6 samples are copied behind the ring and
// 8 samples from slot 6 are moved to the front; the read index becomes 0 and the write index 4.
// Nothing moves when the write index is already at or past readAt.
void MDelayMod<float>::EnsureWriteAfterRead(int readAt)
{
  if (m_count < 2 || m_writeIndex >= readAt)
    return;
  GrowBuffer(m_ringSize + readAt);
  float* data = m_buffer.GetData();
  MPerformancePrimitives::Copy(data, data + m_ringSize, readAt);
  MPerformancePrimitives::Copy(data + readAt, data, m_ringSize);
  int const mask = m_ringSize - 1;
  m_readIndex = (m_readIndex - readAt) & mask;
  m_writeIndex = (m_writeIndex - readAt) & mask;
  m_readPosition = std::fmod(m_ringSize - readAt + m_readPosition, double(m_ringSize));
}

void MDelayMod<float>::ProcessSamples(float* samples, int n) noexcept
{
  if (m_count <= 0 || n <= 0)
    return;
  if (m_glideRemaining <= 0)
  {
    ProcessSamplesNonInterpolated(samples, n);
    return;
  }
  int const mask = m_ringSize - 1;
  int const k = std::min(m_glideRemaining, n);
  float* ring = m_buffer.GetData();
  for (int s = 0; s < k; ++s)
  {
    double const position = m_readPosition;
    int const i = int(position);
    // Both neighbours are read before the input is stored, so the write below cannot change them.
    float const a = ring[i & mask];
    float const b = ring[(i + 1) & mask];
    m_readPosition = std::fmod(m_readStep + m_readPosition, double(m_ringSize));
    // On the glide's last sample the whole-sample index takes over from the fractional position.
    // Rounding absorbs the error of the summed steps, and the mask turns a result equal to the
    // ring size into slot 0.
    if (s == m_glideRemaining - 1)
      m_readIndex = int(std::nearbyint(m_readPosition)) & mask;
    ring[m_writeIndex] = samples[s];
    m_writeIndex = (m_writeIndex + 1) & mask;
    samples[s] = a + (b - a) * float(position - i);
  }
  m_glideRemaining -= k;
  if (k < n)
    ProcessSamplesNonInterpolated(samples + k, n - k);
}

void MDelayMod<float>::ProcessSamplesNonInterpolated(float* samples, int n) noexcept
{
  if (m_count <= 0 || n <= 0)
    return;
  int const mask = m_ringSize - 1;
  float* ring = m_buffer.GetData();
  // A piece is no longer than the delay, so every sample it reads was stored before the piece
  // began; a delay of 20 allows pieces of 16, a delay of 10 goes sample by sample.
  int piece = (n >= LargePiece && m_count >= LargePiece) ? LargePiece
              : (n >= SmallPiece && m_count >= SmallPiece) ? SmallPiece
                                                           : 1;
  if (piece == 1)
  {
    for (int i = 0; i < n; ++i)
    {
      float x = samples[i];
      samples[i] = ring[m_readIndex];
      ring[m_writeIndex] = x;
      m_readIndex = (m_readIndex + 1) & mask;
      m_writeIndex = (m_writeIndex + 1) & mask;
    }
    return;
  }
  alignas(32) float delayed[LargePiece];
  for (int done = 0; done < n;)
  {
    int k = std::min(piece, n - done);
    ReadRing(ring, m_ringSize, m_readIndex, delayed, k);
    WriteRing(ring, m_ringSize, m_writeIndex, samples + done, k);
    m_readIndex = (m_readIndex + k) & mask;
    m_writeIndex = (m_writeIndex + k) & mask;
    MPerformancePrimitives::Copy(delayed, samples + done, k);
    done += k;
  }
}

// ---- MDelayInterpolated<float> ----------------------------------------------------------------------------------

void MDelayInterpolated<float>::SetMaximumDepth(int depth, bool sincReading)
{
  m_interpolationSpan = sincReading ? 39 : 5;
  // Computed in 64 bits because 2 * depth can overflow an int. For depth 100 the cubic reader
  // gives 204 and the sinc reader 238, and both get a ring of 256.
  long long reach = std::max(2LL * depth, 1LL) + m_interpolationSpan - 1;
  if (reach >= (1 << 29))
    throw std::bad_alloc();
  int ring = int(std::bit_ceil(unsigned(reach) + 1u));
  SetCountNoInterpolation(ring);
  // Needed even when the ring keeps its length, as SetCountNoInterpolation then returns without
  // touching the old samples.
  Clear();
  m_maximumDisplacement = ring - m_interpolationSpan;
  m_sincReading = sincReading;
  m_ringSize = ring;
  // Leaves room for the reader's span on both sides: with a ring of 256, the cubic offset is 253
  // and the sinc offset 236.
  m_readOffset = ring - m_interpolationSpan + m_interpolationSpan / 2;
}

float MDelayInterpolated<float>::Get(double displacement) const noexcept
{
  double const a = displacement + m_readOffset;
  // Within the permitted displacements a is at least 2, so truncation equals rounding down and t
  // lies from 0 to 1.
  double const whole = std::trunc(a);
  float const t = float(a - whole);
  int const i = int(whole) + m_position;
  int const mask = m_count - 1;
  float const* ring = m_buffer.GetData();
  float const x0 = ring[(i - 1) & mask];
  float const x1 = ring[i & mask];
  float const x2 = ring[(i + 1) & mask];
  // At displacement 0 this is the newest sample, one slot behind the write position; a smaller
  // offset from the write position would reach into the oldest samples.
  float const x3 = ring[(i + 2) & mask];
  return x1 + t * ((x2 - x0) / 2 + t * (x0 + 2 * x2 + 0.5f * (-5 * x1 - x3 + t * (x3 - x0 + 3 * (x1 - x2)))));
}

float MDelayInterpolated<float>::GetSinc(double displacement) const noexcept
{
  double const a = displacement + m_readOffset;
  double const whole = std::trunc(a);
  return GetSincValue(int(whole) + m_position, a - whole);
}

float MDelayInterpolated<float>::GetSincValue(int index, double fraction) const noexcept
{
  int const mask = m_count - 1;
  int const c = (index + m_count) & mask;
  double const* table = MInterpolation::SincCoefficients;
  // Looks up the weight at a distance in samples, interpolating linearly between table entries.
  // With a fraction below 1 the distance stays below 19, and the entry after e is read as well.
  auto kernel = [table](double distance) {
    double x = distance * MInterpolation::SincResolution;
    int e = int(x);
    return table[e] + (table[e + 1] - table[e]) * (x - e);
  };
  float const* ring = m_buffer.GetData();
  double sum = 0;
  // When all 37 taps, from c - 18 to c + 18, lie inside the ring, the mask can be left out; both
  // loops add the same products in the same order.
  if (m_count > 36 && c >= 18 && c < m_count - 18)
  {
    for (int j = -18; j <= 18; ++j)
      sum += ring[c + j] * kernel(std::fabs(j - fraction));
  }
  else
  {
    for (int j = -18; j <= 18; ++j)
      sum += ring[(c + j) & mask] * kernel(std::fabs(j - fraction));
  }
  return float(sum);
}
