#pragma once

// MAudioBufferSpectrumBitmapGenerator: the spectrogram of an audio buffer's first channel in a bitmap: time along
// the width (or up the height when vertical), 20 Hz … 20 kHz on a logarithmic axis of 1024 bins, level as a
// five-stop gradient from transparent through blue and orange to white. The columns are shared out over tasks on
// the data layer's thread pool, each with its own FFT, window, converter and work memory, writing only its own
// columns.
//
// Threads: GenerateBitmap runs on the caller's thread (main or a worker, never audio) and returns when every task
// is done; one caller at a time per generator, since its tasks are reused.

#include "audio/fft/MFFT.h"
#include "audio/fft/MSignalWindow.h"
#include "audio/spectral/MLogScaleConvertor.h"
#include "audio/types/MColor.h"
#include "kernel/containers/MList.h"
#include "kernel/threads/MThreadPool.h"

class MAudioBuffer;
class MBitmap;

class MAudioBufferSpectrumBitmapGenerator
{
public:
  class MProcessingTask : public MThreadPool::Task
  {
  public:
    explicit MProcessingTask(MAudioBufferSpectrumBitmapGenerator& generator) noexcept : m_generator(generator) {}
    void ProcessTask() override;

    MAudioBuffer* Buffer = nullptr;
    MBitmap* Bitmap = nullptr;
    /// The bitmap's pixels, fetched once on the calling thread: the writable accessor counts a write, which the
    /// tasks must not do at once.
    MColor* Pixels = nullptr;
    int FirstColumn = 0;
    int EndColumn = 0;

  private:
    MAudioBufferSpectrumBitmapGenerator& m_generator;
    MFFT<float> m_fft;
    MSignalWindow<float> m_window;
    MStaticList<float, 0> m_scratch;
    MLogScaleConvertor<float> m_convertor;
  };

  /// Frequency bins of the logarithmic axis.
  static constexpr int BinCount = 1024;

  MAudioBufferSpectrumBitmapGenerator() noexcept;
  ~MAudioBufferSpectrumBitmapGenerator();
  MAudioBufferSpectrumBitmapGenerator(MAudioBufferSpectrumBitmapGenerator const&) = delete;
  MAudioBufferSpectrumBitmapGenerator& operator=(MAudioBufferSpectrumBitmapGenerator const&) = delete;

  /// Renders the spectrogram of channel 0 over the whole bitmap. "Bitmap is not initialized." for a bitmap without
  /// size; an empty buffer clears the bitmap to transparent black.
  void GenerateBitmap(MAudioBuffer& buffer, MBitmap& bitmap);

  /// The FFT size for a rate: the power of two nearest to 4096 / 48000 of the rate, at least 64.
  static int GetFFTSize(double sampleRate) noexcept;
  /// The gradient colour of a level 0 … 1 (clamped; values at or above 0.8 are the last stop).
  MColor GetColor(float level) const noexcept;

  /// Test and tuning support: the task count (0: one less than the hardware threads, at least 1).
  void SetTaskCount(int count);
  int GetTaskCount() const noexcept { return m_tasks.GetCount(); }

  bool vertical = false;
  int firstSample = 0;
  int lastSample = 2147483647;
  double frequencyLow = 0.0;
  double frequencyHigh = 1.0;
  double minimumDb = -140.0;
  double maximumDb = 0.0;
  MColor colors[5] = {MColor(0, 0, 0, 0), MColor(20, 60, 120, 255), MColor(190, 110, 0, 255),
                      MColor(255, 190, 0, 255), MColor(255, 255, 255, 255)};

private:
  void CancelTasks() noexcept;

  MList<MProcessingTask, 0> m_tasks;
  int m_requestedTasks = 0;
};
