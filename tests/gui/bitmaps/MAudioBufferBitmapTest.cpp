// Waveform and spectrum images of audio buffers: the error and empty cases, the line and min/max modes in both
// orientations, the amplitude transformations, the pixel rule, and the spectrogram's FFT sizes, gradient and
// independence of its task count.

#include "audio/buffers/MAudioBuffer.h"
#include "gui/bitmaps/MAudioBufferSpectrumBitmapGenerator.h"
#include "gui/bitmaps/MBitmap.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace
{
  MColor const Red(255, 0, 0, 255);
  MColor const Blue(0, 0, 255, 255);
  MColor const Clear(0, 0, 0, 0);

  // Fills the bitmap explicitly because Drawn counts a pixel with non-zero alpha as drawn, so
  // leftover contents would be taken for part of the trace.
  MBitmap Transparent(int width, int height)
  {
    MBitmap bitmap(MVector2DT<int>(width, height));
    bitmap.Fill(Clear);
    return bitmap;
  }

  /// The rows (or columns) of one column (or row) that were drawn.
  std::vector<int> Drawn(MBitmap const& bitmap, int time, bool vertical)
  {
    std::vector<int> levels;
    // The level axis is the one across time: the width when the trace runs downwards, otherwise
    // the height. Levels are collected in ascending order, so front() is the topmost or leftmost
    // one.
    int const size = vertical ? bitmap.GetWidth() : bitmap.GetHeight();
    for (int l = 0; l < size; ++l)
    {
      MColor p = vertical ? bitmap.GetPixel(l, time) : bitmap.GetPixel(time, l);
      if (p.A != 0)
        levels.push_back(l);
    }
    return levels;
  }

  // Writes the same sine into each channel with phase 0 at sample 0. At 1000 Hz and a rate of
  // 48000 one period is 48 samples, so the positive peak falls on sample 12.
  void FillSine(MAudioBuffer& buffer, double frequency, double amplitude)
  {
    for (int c = 0; c < buffer.channelCount; ++c)
      for (int i = 0; i < buffer.length; ++i)
        buffer.samples[c][i] = float(amplitude * std::sin(2 * std::numbers::pi * frequency * i / buffer.sampleRate));
  }

  std::string Message(MException const& e)
  {
    return MStringDetail::EncodeUtf8(e.GetMessage());
  }
} // namespace

TEST(MAudioBufferBitmap, TransformationsMapLevels)
{
  using T = MAudioBuffer::BitmapTransformation;
  EXPECT_EQ(MAudioBuffer::GetBitmapTransformation(T::None)(-0.5), -0.5);
  EXPECT_EQ(MAudioBuffer::GetBitmapTransformation(T::Abs)(-0.5), 0.5);
  EXPECT_EQ(MAudioBuffer::GetBitmapTransformation(T::Sqr)(-0.5), 0.25);
  // Here full scale maps to 1 and -80 dB to 0: 0.5 is -6.02 dB, and 1 - 6.02 / 80 = 0.9247. The
  // next input, 0.00005, is -86 dB, below the range, and is held at 0.
  EXPECT_NEAR(MAudioBuffer::GetBitmapTransformation(T::dBLR1)(0.5), 0.9247, 1e-4);
  EXPECT_EQ(MAudioBuffer::GetBitmapTransformation(T::dBLR1)(0.00005), 0.0);
  // This one spans 120 dB: 0.001 is -60 dB, exactly halfway, while 5e-7 is -126 dB and is held at
  // 0.
  EXPECT_NEAR(MAudioBuffer::GetBitmapTransformation(T::dBLR0)(0.001), 0.5, 1e-12);
  EXPECT_EQ(MAudioBuffer::GetBitmapTransformation(T::dBLR0)(5e-7), 0.0);
  EXPECT_EQ(MAudioBuffer::GetBitmapTransformation(T::Enum(9))(-0.5), -0.5);
}

TEST(MAudioBufferBitmap, RefusesABitmapWithoutSizeAndSkipsEmptyInput)
{
  MAudioBuffer buffer;
  buffer.Create(1, 48000, 100, 1);
  MBitmap empty;
  try
  {
    buffer.CreateBitmap(empty, 0, 0, 99, -1, 1, Red, Blue, MAudioBuffer::BitmapTransformation::None);
    FAIL() << "no exception";
  }
  catch (MException const& e)
  {
    EXPECT_EQ(Message(e), "Bitmap is not initialized.");
  }
  MAudioBufferSpectrumBitmapGenerator generator;
  EXPECT_THROW(generator.GenerateBitmap(buffer, empty), MException);

  MBitmap bitmap = Transparent(50, 20);
  MAudioBuffer none;
  // Three calls that must draw nothing: a buffer without samples, a level range of zero height,
  // which would mean a division by zero when scaling, and an end before the start. They share one
  // bitmap, so a single loop checks them together.
  none.CreateBitmap(bitmap, 0, 0, 99, -1, 1, Red, Blue, MAudioBuffer::BitmapTransformation::None);
  buffer.CreateBitmap(bitmap, 0, 0, 99, 0.5, 0.5, Red, Blue, MAudioBuffer::BitmapTransformation::None);
  buffer.CreateBitmap(bitmap, 0, 50, 10, -1, 1, Red, Blue, MAudioBuffer::BitmapTransformation::None);
  for (int x = 0; x < 50; ++x)
    EXPECT_TRUE(Drawn(bitmap, x, false).empty()) << "empty buffer, top = bottom, or to before from";
}

TEST(MAudioBufferBitmap, SingleSampleDrawsAStraightLineInBothOrientations)
{
  MAudioBuffer buffer;
  buffer.Create(1, 48000, 100, 1);
  buffer.samples[0][40] = 0.5f;
  for (bool vertical : {false, true})
  {
    // The sides are swapped so that time has 30 positions and level 20 in both orientations, which
    // lets the same expectation serve for both.
    MBitmap bitmap = vertical ? Transparent(20, 30) : Transparent(30, 20);
    buffer.CreateBitmap(bitmap, vertical, 40, 40, -1, 1, Red, Blue, MAudioBuffer::BitmapTransformation::None);
    // Level of 0.5 with V = 20: trunc((1 − 0.5) × 20 / 2) = 5.
    for (int t = 0; t < 30; ++t)
      EXPECT_EQ(Drawn(bitmap, t, vertical), std::vector<int>{5}) << "vertical " << vertical << " at " << t;
  }
}

TEST(MAudioBufferBitmap, LineModeReachesEachSamplesLevel)
{
  // 11 samples on a 100-pixel axis: zero lies at V / 2 and +1 at level 0.
  MAudioBuffer buffer;
  // Eleven samples make ten steps of 10 pixels, so sample i lies at x = 10 i and the peak at
  // sample 5 lands on x = 50.
  buffer.Create(2, 48000, 11, 1);
  for (int i = 0; i <= 10; ++i)
  {
    buffer.samples[0][i] = i == 5 ? 1.0f : 0.0f;
    buffer.samples[1][i] = 0.0f;
  }
  MBitmap bitmap = Transparent(100, 40);
  buffer.CreateBitmap(bitmap, 0, 0, 10, -1, 1, Red, Blue, MAudioBuffer::BitmapTransformation::None);
  EXPECT_EQ(bitmap.GetPixel(50, 0).R, 255) << "the peak sample of channel 0, in the even colour";
  EXPECT_EQ(bitmap.GetPixel(50, 0).A, 255) << "an opaque colour at full coverage";
  // Channel 0 is at zero here as well (x = 20 is sample 2), so both lines pass through this pixel;
  // blue in it shows that channel 1 was drawn too.
  EXPECT_GT(bitmap.GetPixel(20, 20).B, 0) << "channel 1 at zero, in the odd colour";
  EXPECT_EQ(bitmap.GetPenPosition().x, 100) << "the cursor ends at the last sample";
}

TEST(MAudioBufferBitmap, MinMaxModeSharesSamplesOutPerColumn)
{
  // 1001 samples on 100 columns: 10 per column and 11 in the last. A spike at sample 10 opens column 1, at 9 it
  // is still column 0's, and sample 1000 is the last column's.
  MAudioBuffer buffer;
  buffer.Create(1, 48000, 1001, 1);
  for (int spike : {9, 10, 1000})
  {
    for (int i = 0; i < 1001; ++i)
      buffer.samples[0][i] = i == spike ? 1.0f : 0.0f;
    // With 21 rows, zero lies at trunc(21 / 2) = 10 and the spike at row 0, so a column that
    // reaches row 0 holds the spike.
    MBitmap bitmap = Transparent(100, 21);
    buffer.CreateBitmap(bitmap, 0, 0, 1000, -1, 1, Red, Blue, MAudioBuffer::BitmapTransformation::None);
    int const column = spike == 9 ? 0 : (spike == 10 ? 1 : 99);
    for (int x = 0; x < 100; ++x)
    {
      std::vector<int> levels = Drawn(bitmap, x, false);
      ASSERT_FALSE(levels.empty()) << x;
      bool const reachesTop = levels.front() == 0;
      EXPECT_EQ(reachesTop, x == column) << "spike " << spike << " column " << x;
    }
  }
}

TEST(MAudioBufferBitmap, MinMaxSpansJoinTheirNeighbours)
{
  // A step from +0.5 to −0.5 at column 50: that column's span reaches back up to the previous maximum, so the
  // trace stays connected; the next one is the flat −0.5 again.
  MAudioBuffer buffer;
  buffer.Create(1, 48000, 1000, 1);
  for (int i = 0; i < 1000; ++i)
    buffer.samples[0][i] = i < 500 ? 0.5f : -0.5f;
  // Over 41 rows +0.5 lies at trunc(0.5 × 41 / 2) = 10 and −0.5 at trunc(1.5 × 41 / 2) = 30. With
  // 10 samples per column, sample 500 is the first of column 50.
  MBitmap bitmap = Transparent(100, 41);
  buffer.CreateBitmap(bitmap, 0, 0, 999, -1, 1, Red, Blue, MAudioBuffer::BitmapTransformation::None);
  EXPECT_EQ(Drawn(bitmap, 49, false), std::vector<int>{10});
  std::vector<int> step = Drawn(bitmap, 50, false);
  EXPECT_EQ(step.front(), 10);
  EXPECT_EQ(step.back(), 30);
  EXPECT_EQ(Drawn(bitmap, 51, false), std::vector<int>{30});
}

TEST(MAudioBufferBitmap, AbsoluteSineFillsFromThePeakToTheEndAndOrientationFlips)
{
  MAudioBuffer buffer;
  buffer.Create(1, 48000, 4800, 1);
  FillSine(buffer, 1000, 0.5);
  for (bool vertical : {false, true})
  {
    MBitmap bitmap = vertical ? Transparent(40, 60) : Transparent(60, 40);
    buffer.CreateBitmap(bitmap, vertical, 0, 4799, 0, 1, Red, Blue, MAudioBuffer::BitmapTransformation::Abs);
    // Each position covers 80 samples (two periods): the span runs from |0.5| at level 20 to the last level, 39.
    for (int t = 0; t < 60; ++t)
    {
      std::vector<int> levels = Drawn(bitmap, t, vertical);
      // Twenty levels from 20 to 39 leave no gap. Zero itself maps to 40, one past the end, and is
      // held at the last level.
      ASSERT_EQ(levels.size(), 20u) << t;
      EXPECT_EQ(levels.front(), 20);
      EXPECT_EQ(levels.back(), 39);
    }
  }
}

TEST(MAudioBufferBitmap, MinMaxPixelsAverageAndKeepAlpha)
{
  MAudioBuffer buffer;
  buffer.Create(1, 48000, 200, 1);
  for (int i = 0; i < 200; ++i)
    buffer.samples[0][i] = 0.0f;
  // 200 samples on 10 columns give 20 per column, hence the min/max mode, and silence lies on row
  // trunc(11 / 2) = 5.
  MBitmap bitmap = Transparent(10, 11);
  bitmap.GetPixels()[5 * 10 + 3] = MColor(100, 100, 100, 255);
  MColor const halfRed(200, 0, 0, 128);
  buffer.CreateBitmap(bitmap, 0, 0, 199, -1, 1, halfRed, Blue, MAudioBuffer::BitmapTransformation::None);
  // An opaque pixel under an opaque colour would be the average; here A' = (128 × 255 + 255) / 256 = 128 blends
  // halfway toward it: (100 × 127 + 150 × 128) / 256 = 124 for red, (100 × 127 + 50 × 128) / 256 = 74 else.
  EXPECT_EQ(bitmap.GetPixel(3, 5), MColor(124, 74, 74, 255));
  // A transparent pixel takes the colour, its alpha A' raised to 240.
  EXPECT_EQ(bitmap.GetPixel(4, 5), MColor(200, 0, 0, 240));
  MBitmap opaque = Transparent(10, 11);
  opaque.Fill(MColor(100, 100, 100, 255));
  // Opaque over opaque is the plain average, rounded down: (100 + 200) / 2 = 150, (100 + 201) / 2
  // = 150.5, stored as 150, and (100 + 0) / 2 = 50.
  buffer.CreateBitmap(opaque, 0, 0, 199, -1, 1, MColor(200, 201, 0, 255), Blue, MAudioBuffer::BitmapTransformation::None);
  EXPECT_EQ(opaque.GetPixel(0, 5), MColor(150, 150, 50, 255));
  // Loud, NaN and far out-of-range samples stay inside the bitmap.
  buffer.samples[0][3] = 1e30f;
  buffer.samples[0][4] = std::nanf("");
  MBitmap wide = Transparent(400, 11);
  // The range starts far before the buffer and the level range is tiny, so scaled levels become
  // enormous. Nothing is compared after these two calls; the test is that they return normally.
  buffer.CreateBitmap(wide, 0, -5000, 195, -1e-9, 1e-9, Red, Blue, MAudioBuffer::BitmapTransformation::dBLR0);
  buffer.CreateBitmap(wide, 1, 0, 199, -1, 1, Red, Blue, MAudioBuffer::BitmapTransformation::Sqr);
}

TEST(MAudioBufferSpectrumBitmap, FFTSizeFollowsTheRate)
{
  // The sizes are powers of two that keep a bin about 11 to 12 Hz wide at the first four rates:
  // 48000 / 4096 = 11.7 and 22050 / 2048 = 10.8.
  EXPECT_EQ(MAudioBufferSpectrumBitmapGenerator::GetFFTSize(96000), 8192);
  EXPECT_EQ(MAudioBufferSpectrumBitmapGenerator::GetFFTSize(48000), 4096);
  EXPECT_EQ(MAudioBufferSpectrumBitmapGenerator::GetFFTSize(44100), 4096);
  EXPECT_EQ(MAudioBufferSpectrumBitmapGenerator::GetFFTSize(22050), 2048);
  EXPECT_EQ(MAudioBufferSpectrumBitmapGenerator::GetFFTSize(10), 64) << "at least 64";
  EXPECT_EQ(MAudioBufferSpectrumBitmapGenerator::GetFFTSize(std::nan("")), 64);
}

TEST(MAudioBufferSpectrumBitmap, GradientStops)
{
  MAudioBufferSpectrumBitmapGenerator g;
  // Stops lie 0.2 apart, and values below 0 take the first one. Blending weights add up to 255 but
  // are divided by 256, so between two opaque stops alpha comes out as 255 × 255 / 256 = 254.
  EXPECT_EQ(g.GetColor(0.0f), MColor(0, 0, 0, 0));
  EXPECT_EQ(g.GetColor(-3.0f), MColor(0, 0, 0, 0));
  EXPECT_EQ(g.GetColor(0.2f), MColor(20, 60, 120, 255));
  EXPECT_EQ(g.GetColor(0.6f), MColor(255, 190, 0, 255));
  EXPECT_EQ(g.GetColor(0.8f), MColor(255, 255, 255, 255)) << "80 % of the range and above is white";
  EXPECT_EQ(g.GetColor(1.0f), MColor(255, 255, 255, 255));
  // Halfway between stops 1 and 2: w = 128 (127.5 rounded).
  EXPECT_EQ(g.GetColor(0.3f), MColor((190 * 128 + 20 * 127) / 256, (110 * 128 + 60 * 127) / 256,
                                     (0 * 128 + 120 * 127) / 256, (255 * 128 + 255 * 127) / 256));
}

TEST(MAudioBufferSpectrumBitmap, EmptyBufferClearsAndASineLightsItsRow)
{
  MAudioBufferSpectrumBitmapGenerator generator;
  MBitmap bitmap(MVector2DT<int>(16, 64));
  MAudioBuffer empty;
  generator.GenerateBitmap(empty, bitmap);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 16; ++x)
      ASSERT_EQ(bitmap.GetPixel(x, y), MColor(0, 0, 0, 0));

  // A full-scale 1 kHz sine: the brightest row of every column is the one nearest log position of 1 kHz.
  MAudioBuffer buffer;
  buffer.Create(1, 48000, 48000, 1);
  FillSine(buffer, 1000, 1.0);
  // A 4096-point window placed anywhere in this range stays inside the 48000 samples, so the ends
  // of the signal do not darken a column.
  generator.firstSample = 8000;
  generator.lastSample = 40000;
  generator.GenerateBitmap(buffer, bitmap);
  double const position = std::log10(1000.0 / 20) / 3.0; // 20 Hz … 20 kHz over 64 rows
  // log10(50) / 3 = 0.566, times 64 is 36.2, so the expected row is 63 - 36 = 27; high frequencies
  // are at the top.
  int const expectedRow = 63 - int(std::lround(position * 64));
  for (int x = 0; x < 16; ++x)
  {
    int brightest = -1, best = -1;
    for (int y = 0; y < 64; ++y)
    {
      MColor p = bitmap.GetPixel(x, y);
      // The channel sum grows from stop to stop of the gradient, up to 1020 at white, so it ranks
      // brightness; on a tie the upper row is kept.
      int const v = p.R + p.G + p.B + p.A;
      if (v > best)
      {
        best = v;
        brightest = y;
      }
    }
    EXPECT_NEAR(brightest, expectedRow, 1) << x;
    EXPECT_EQ(bitmap.GetPixel(x, brightest), MColor(255, 255, 255, 255)) << "a full-scale sine reads 0 dB: white";
  }
}

TEST(MAudioBufferSpectrumBitmap, SamePixelsWithOneTaskAndWithAll)
{
  MAudioBuffer buffer;
  buffer.Create(1, 44100, 30000, 1);
  for (int i = 0; i < buffer.length; ++i)
    buffer.samples[0][i] = float(0.3 * std::sin(i * 0.05 + 1e-5 * i * i) + 0.01 * ((i * 7919) % 101 - 50) / 50.0);
  for (bool vertical : {false, true})
  {
    // There are 37 positions in time and 50 in frequency either way. Neither is a multiple of 7,
    // so seven tasks cannot get equal shares.
    MBitmap one(MVector2DT<int>(vertical ? 50 : 37, vertical ? 37 : 50)), all = one;
    MAudioBufferSpectrumBitmapGenerator single, many;
    single.vertical = many.vertical = vertical;
    single.lastSample = many.lastSample = 29000;
    single.frequencyLow = many.frequencyLow = 0.1;
    single.frequencyHigh = many.frequencyHigh = 0.9;
    single.minimumDb = many.minimumDb = -100;
    single.maximumDb = many.maximumDb = -10;
    single.SetTaskCount(1);
    many.SetTaskCount(7);
    single.GenerateBitmap(buffer, one);
    many.GenerateBitmap(buffer, all);
    EXPECT_EQ(single.GetTaskCount(), 1);
    EXPECT_EQ(many.GetTaskCount(), 7);
    int differing = 0, coloured = 0;
    for (int y = 0; y < one.GetHeight(); ++y)
      for (int x = 0; x < one.GetWidth(); ++x)
      {
        differing += !(one.GetPixel(x, y) == all.GetPixel(x, y));
        coloured += one.GetPixel(x, y).A != 0;
      }
    EXPECT_EQ(differing, 0) << "vertical " << vertical;
    // Guards against two blank images counting as equal: more than 462 of the 1850 pixels must
    // carry colour.
    EXPECT_GT(coloured, one.GetWidth() * one.GetHeight() / 4);
  }
}
