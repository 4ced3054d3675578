// The waveform image of an audio buffer (MAudioBuffer::CreateBitmap): the audio layer declares it, the GUI draws it.

#include "audio/buffers/MAudioBuffer.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/bitmaps/MColorOp.h"
#include "kernel/system/MException.h"

#include <algorithm>
#include <cmath>

namespace
{
  /// Level coordinates are kept within this many pixels of the axis, so the clipper's 32-bit products never
  /// overflow however loud a sample or small the level range is.
  constexpr double LevelReach = 16384.0;

  // Turns a sample value into a pixel position along the level direction. With top 1, bottom -1
  // and 100 pixels the scale is 50, so an untransformed 0 maps to 50 and 1 maps to 0.
  struct LevelAxis
  {
    double top;
    double scale;
    double (*transform)(double);

    int operator()(double v) const noexcept
    {
      double level = std::trunc((top - transform(v)) * scale);
      // NaN passes through clamp unchanged and has no defined conversion to int, so it is caught
      // first.
      if (std::isnan(level))
        return 0;
      return int(std::clamp(level, -LevelReach, LevelReach));
    }
  };
} // namespace

void MAudioBuffer::CreateBitmap(MBitmap& bitmap, char vertical, int from, int to, double bottom, double top,
                                MColor colorEven, MColor colorOdd, BitmapTransformation::Enum transformation) const
{
  if (bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0)
    throw MException(MStringT<60>(), MStringT<60>("Bitmap is not initialized."), 0);
  MColor* pixels = bitmap.GetPixels();
  if (length <= 0 || pixels == nullptr || top == bottom || !std::isfinite(top - bottom))
    return; // top = bottom has no level scale
  int const width = bitmap.GetWidth();
  int const timeSize = vertical ? bitmap.GetHeight() : width;
  int const levelSize = vertical ? width : bitmap.GetHeight();
  // Taken in 64 bits so that extreme from and to values cannot overflow the difference.
  long long const span = (long long)to - from;
  LevelAxis const level{top, levelSize / (top - bottom), GetBitmapTransformation(transformation)};
  int const centre = levelSize / 2;
  // Bounded by both counts so that samples[c] stays in range.
  int const channels = std::min(channelCount, samples.GetCount());
  // Samples outside the buffer read as silence.
  auto sample = [this, from](int c, long long k) -> double {
    long long const index = (long long)from + k;
    return index >= 0 && index < length ? double(samples[c][index]) : 0.0;
  };
  auto point = [vertical](int time, int lvl) {
    return vertical ? MVector2DT<int>(lvl, time) : MVector2DT<int>(time, lvl);
  };

  // With fewer sample steps than pixels, the samples are joined by lines; otherwise each pixel
  // along time shows the range of the samples it covers.
  if (span < timeSize)
  {
    if (span < 0)
      return;
    for (int c = 0; c < channels; ++c)
    {
      MAverageMaxProcessor processor{MColorOp::AverageOp{c % 2 == 0 ? colorEven : colorOdd}, MAlphaOp::Max{240}};
      if (span == 0)
      {
        int const lvl = level(sample(c, 0));
        bitmap.Line(point(0, lvl), point(timeSize, lvl), processor);
        continue;
      }
      MVector2DT<int> pen = point(vertical ? timeSize - 1 : 0, centre);
      double const reciprocal = 1.0 / double(span);
      for (long long k = 0; k <= span; ++k)
      {
        // Spreads the samples over the time extent: with a span of 4 over 100 pixels, sample 1
        // sits at 25. The vertical form counts backwards, so time runs from bottom to top.
        int const time = int(std::trunc(double(vertical ? span - k : k) * timeSize * reciprocal));
        MVector2DT<int> const next = point(time, level(sample(c, k)));
        if (next.x != pen.x || next.y != pen.y)
        {
          bitmap.Line(pen, next, processor);
          pen = next;
        }
      }
      bitmap.SetPenPosition(pen);
    }
    return;
  }

  // Relies on the enumerators from Abs to dBLR0 being consecutive in the enum.
  bool const transformed = transformation >= BitmapTransformation::Abs && transformation <= BitmapTransformation::dBLR0;
  MRectT<int> const clip = bitmap.GetClipRect();
  int const timeLow = vertical ? clip.top : clip.left, timeHigh = vertical ? clip.bottom : clip.right;
  int const levelLow = vertical ? clip.left : clip.top, levelHigh = vertical ? clip.right : clip.bottom;
  long long const count = span + 1;
  for (int c = 0; c < channels; ++c)
  {
    MAverageMaxProcessor processor{MColorOp::AverageOp{c % 2 == 0 ? colorEven : colorOdd}, MAlphaOp::Max{240}};
    double previousMin = 0, previousMax = 0;
    for (int k = 1; k <= timeSize; ++k)
    {
      // Integer division yields adjoining groups without gaps or overlap: 10 samples over 4 pixels
      // split into 0–1, 2–4, 5–6 and 7–9.
      long long const first = (long long)(k - 1) * count / timeSize;
      long long const last = (long long)k * count / timeSize - 1;
      double mn = 0, mx = 0;
      if (last >= first)
      {
        mn = mx = sample(c, first);
        for (long long s = first + 1; s <= last; ++s)
        {
          double const v = sample(c, s);
          mn = std::min(mn, v);
          mx = std::max(mx, v);
        }
        mn = std::max(mn, -1.0);
        mx = std::min(mx, 1.0);
      }
      // Stretches the range to touch the previous pixel's, so that the waveform has no breaks.
      // After 0.2 … 0.4, a range of 0.6 … 0.8 becomes 0.4 … 0.8. The first pixel joins to 0.
      double const joinedMin = std::min(mn, previousMax), joinedMax = std::max(mx, previousMin);
      previousMin = joinedMin;
      previousMax = joinedMax;
      int a, b;
      // A range crossing zero under these transformations is drawn from its larger magnitude to
      // the last level: -0.3 … 0.5 starts at the level of 0.5.
      if (transformed && joinedMin < 0 && joinedMax > 0)
      {
        a = level(std::max(-joinedMin, joinedMax));
        b = levelSize - 1;
      }
      else
      {
        a = level(joinedMax);
        b = level(joinedMin);
      }
      int const time = vertical ? timeSize - k : k - 1;
      // Tested only after the ranges are joined, so that the first visible pixel still connects to
      // its hidden neighbour.
      if (time < timeLow || time > timeHigh)
        continue;
      // The two levels are sorted because a top below bottom reverses the axis, then cut to the
      // clip, since the pixels are written directly without the bitmap's own clipping.
      int const lo = std::max(std::min(a, b), levelLow), hi = std::min(std::max(a, b), levelHigh);
      for (int l = lo; l <= hi; ++l)
      {
        MVector2DT<int> const p = point(time, l);
        processor.ProcessShapePixel(pixels[(long long)p.y * width + p.x], 255);
      }
    }
  }
  bitmap.SetChanged(true);
}
