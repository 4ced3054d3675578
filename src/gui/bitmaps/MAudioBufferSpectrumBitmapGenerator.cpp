/*
 * Renders audio as a spectrogram by sharing the time axis out over pool tasks. GenerateBitmap
 * checks its input, creates the tasks on first use, hands each a run of columns and blocks until
 * they finish. For every column ProcessTask then windows the samples, transforms them, converts to
 * the logarithmic axis, scales to decibels and asks GetColor for each pixel. Tasks read the
 * generator's settings and the caller's objects directly, so these must stay unchanged and alive
 * meanwhile.
 */
#include "gui/bitmaps/MAudioBufferSpectrumBitmapGenerator.h"

#include "audio/buffers/MAudioBuffer.h"
#include "data/buffers/MDataGlobals.h"
#include "gui/bitmaps/MBitmap.h"
#include "kernel/system/MException.h"
#include "platform/threads/MPlatformThreads.h"

#include <algorithm>
#include <bit>
#include <cmath>

MAudioBufferSpectrumBitmapGenerator::MAudioBufferSpectrumBitmapGenerator() noexcept = default;

MAudioBufferSpectrumBitmapGenerator::~MAudioBufferSpectrumBitmapGenerator()
{
  // The tasks hold a reference to this generator, so they must end before its members are
  // destroyed.
  CancelTasks();
}

void MAudioBufferSpectrumBitmapGenerator::CancelTasks() noexcept
{
  for (int i = 0; i < m_tasks.GetCount(); ++i)
  {
    MDataGlobals::ThreadPool().CancelTask(*m_tasks[i], 0x7FFFFFFF);
    m_tasks[i]->TaskWait(false);
  }
}

void MAudioBufferSpectrumBitmapGenerator::SetTaskCount(int count)
{
  CancelTasks();
  m_tasks.Clear();
  m_requestedTasks = std::max(count, 0);
}

int MAudioBufferSpectrumBitmapGenerator::GetFFTSize(double sampleRate) noexcept
{
  double const wanted = sampleRate * 0.08533333333333333;
  if (!(wanted >= 64.0))
    return 64; // rates below about 750 Hz (and NaN) would make a transform of fewer than 64 points
  // The cap keeps the result within int. A rate of 44100 gives m = 3763, which is 333 from 4096
  // and 1715 from 2048, so 4096 is chosen; a tie goes to the smaller power.
  long long const m = std::llround(std::min(wanted, double(1 << 24)));
  long long const p = m < 3 ? m : (long long)std::bit_ceil((unsigned long long)m);
  long long const n = std::llabs(m - p) < std::llabs(p / 2 - m) ? p : p / 2;
  return int(std::max(n, 64LL));
}

MColor MAudioBufferSpectrumBitmapGenerator::GetColor(float value) const noexcept
{
  float level = value * 5.0f;
  if (!(level >= 0.0f))
    level = 0.0f;
  level = std::min(level, 4.0f);
  // At level 4 the segment stays 3 with weight 255, which keeps s + 1 on the last stop. A value of
  // 0.3 gives level 1.5, halfway between colors[1] and colors[2].
  int const s = std::min(int(level), 3);
  int const w = int(std::lround((level - float(s)) * 255.0f));
  // Exact stops bypass mix, whose weights add up to 255 while it divides by 256: 255 mixed with
  // 255 gives 254.
  if (w == 0)
    return colors[s];
  if (w == 255)
    return colors[s + 1];
  MColor const a = colors[s], b = colors[s + 1];
  auto mix = [w](unsigned char lo, unsigned char hi) {
    return static_cast<unsigned char>((hi * w + lo * (255 - w)) / 256);
  };
  return MColor(mix(a.R, b.R), mix(a.G, b.G), mix(a.B, b.B), mix(a.A, b.A));
}

void MAudioBufferSpectrumBitmapGenerator::GenerateBitmap(MAudioBuffer& buffer, MBitmap& bitmap)
{
  if (bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0)
    throw MException(MStringT<60>(), MStringT<60>("Bitmap is not initialized."), 0);
  if (buffer.length <= 0 || buffer.channelCount < 1 || buffer.samples.GetCount() < 1)
  {
    bitmap.Fill(MColor(0, 0, 0, 0));
    return;
  }
  MThreadPool& pool = MDataGlobals::ThreadPool();
  if (m_tasks.GetCount() == 0)
  {
    pool.EnsureStarted();
    int count = m_requestedTasks;
    if (count <= 0)
    {
      int const processors = MPlatform::HardwareThreadCount();
      count = processors < 3 ? 1 : std::max(1, processors - 1);
    }
    for (int i = 0; i < count; ++i)
      m_tasks.Add(new MProcessingTask(*this));
  }
  int const timeSize = vertical ? bitmap.GetHeight() : bitmap.GetWidth();
  int const used = std::min(m_tasks.GetCount(), timeSize);
  MColor* const pixels = bitmap.GetPixels();
  for (int k = 0; k < used; ++k)
  {
    MProcessingTask& task = *m_tasks[k];
    task.Buffer = &buffer;
    task.Bitmap = &bitmap;
    task.Pixels = pixels;
    // Neighbours share a boundary, so there is no gap or overlap: 100 columns over 3 tasks split
    // at 33 and 66, the end excluded.
    task.FirstColumn = int((long long)k * timeSize / used);
    task.EndColumn = int((long long)(k + 1) * timeSize / used);
    pool.AddTask(task, 0);
  }
  for (int k = 0; k < used; ++k)
    m_tasks[k]->TaskWait(false);
  bitmap.SetChanged(true);
}

void MAudioBufferSpectrumBitmapGenerator::MProcessingTask::ProcessTask()
{
  MAudioBufferSpectrumBitmapGenerator const& g = m_generator;
  MAudioBuffer const& buffer = *Buffer;
  MBitmap& bitmap = *Bitmap;
  int const height = bitmap.GetHeight(), width = bitmap.GetWidth();
  int const timeSize = g.vertical ? height : width;
  int const frequencySize = g.vertical ? width : height;
  MColor* const pixels = Pixels;
  if (pixels == nullptr || FirstColumn >= EndColumn)
    return;

  int const n = GetFFTSize(buffer.sampleRate);
  m_convertor.Initialize(n, BinCount, buffer.sampleRate, 20.0, 20000.0);
  m_window.Initialize(n, MSignalWindowType::Hann, false);
  m_fft.SetSize(n);
  // Decibels become amplitude as exp(dB × ln 10 / 20), so -140 dB is 1e-7. Holding top at least 1
  // dB above the minimum keeps the later divisor range from collapsing to zero.
  double const lo = std::exp(g.minimumDb * 0.11512925464970228);
  double const top = std::max(g.minimumDb + 1.0, g.maximumDb);
  double const hi = std::exp(top * 0.11512925464970228);

  int const half = n / 2;
  // One block holds the samples, the magnitudes and the converted bins: 7169 floats for n = 4096,
  // rounded up to 8192. It must be resized before pointers into it are taken.
  int const needed = n + (half + 1) + BinCount;
  if (m_scratch.GetCount() < needed)
    m_scratch.SetCountZeroIfChanged(int(std::bit_ceil(unsigned(needed))));
  float* work = m_scratch.GetData();
  float* magnitudes = work + n;
  float* q = magnitudes + half + 1;
  float const* window = m_window.GetValues();
  // The window's gain: half its sum, so that a full-scale sine centred on a bin reads 1 (0 dB).
  double const gain = m_window.GetSum() * 0.5;
  double const correction = gain > 0 ? 1.0 / gain : 1.0;
  float const* channel = buffer.samples[0];
  long long const length = buffer.length;
  long long const first = g.firstSample, span = (long long)g.lastSample - g.firstSample;

  for (int i = FirstColumn; i < EndColumn; ++i)
  {
    std::fill(work, work + n, 0.0f);
    long long const centre =
      timeSize > 1 ? first + std::llround(double(i) * double(span) * (1.0 / double(timeSize - 1))) : first;
    long long const j = centre - half;
    // Only the part of the window inside the buffer is copied. With n = 4096 and centre 1000, j is
    // -1048, so sample 0 lands at work[1048]; a window wholly outside makes copied zero or
    // negative and leaves silence.
    long long const begin = std::max(j, 0LL);
    long long const end = std::min(length, centre + half - 1);
    long long const at = std::max(-j, 0LL);
    long long const copied = std::min(end - begin, (long long)n - at);
    if (copied > 0)
      std::copy(channel + begin, channel + begin + copied, work + at);
    for (int k = 0; k < n; ++k)
      work[k] *= window[k];
    m_fft.Forward(work); // the plain DFT: MFFT applies its only factor
    // The spectrum is packed in place: bins 0 and half are purely real and share the first two
    // slots, and real and imaginary pairs follow.
    magnitudes[0] = std::fabs(work[0]);
    magnitudes[half] = std::fabs(work[1]);
    for (int k = 1; k < half; ++k)
      magnitudes[k] = std::sqrt(work[2 * k] * work[2 * k] + work[2 * k + 1] * work[2 * k + 1]);
    if (std::fabs(correction - 1.0) >= 1e-10)
      for (int k = 0; k <= half; ++k)
        magnitudes[k] = float(magnitudes[k] * correction);
    m_convertor.ConvertMagnitudes<float, float>(magnitudes, q, true, false);
    float const minDb = float(g.minimumDb), range = float(top - g.minimumDb);
    for (int k = 0; k < BinCount; ++k)
    {
      float v = std::clamp(q[k], float(lo), float(hi));
      // The negated test also catches NaN, so the logarithm stays finite.
      if (!(v >= 1e-15f))
        v = 1e-15f;
      v = std::log(v) * 8.685889f;
      q[k] = (v - minDb) / range;
    }
    for (int p = 0; p < frequencySize; ++p)
    {
      double x = g.frequencyLow * BinCount +
                 (g.frequencyHigh - g.frequencyLow) * BinCount * double(p) * (1.0 / double(frequencySize));
      x = std::isnan(x) ? 0.0 : std::clamp(x, 0.0, double(BinCount - 1));
      int const k = int(x);
      // The last bin has no right neighbour to read. With 400 pixels over the full range, p = 10
      // gives x = 25.6, six tenths of the way from q[25] to q[26].
      float const next = k == BinCount - 1 ? q[BinCount - 1] : q[k + 1];
      float const level = q[k] + (next - q[k]) * float(x - k);
      MColor const color = g.GetColor(level);
      // Rows are counted back from the last one, so time (when vertical) or frequency rises
      // towards row 0.
      if (g.vertical)
        pixels[(long long)(height - 1 - i) * width + p] = color;
      else
        pixels[(long long)(height - 1 - p) * width + i] = color;
    }
  }
}
