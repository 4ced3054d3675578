/*
 * Bends blocks of knob ratios in place for the scales' array forms, and matches typed text against
 * an end word.
 */
#include "values/MValueScales.h"

#include <cmath>

// Compiled at -O3 (see CMakeLists.txt): these loops run on the audio path and must keep up with plain loops.

void MValueScaleDetail::SquareThenScale(float* p, int count, float range, float minimum) noexcept
{
  for (int i = 0; i < count; ++i)
  {
    float square = p[i] * p[i];
    p[i] = square * range + minimum;
  }
}

void MValueScaleDetail::SquareThenScale(double* p, int count, double range, double minimum) noexcept
{
  for (int i = 0; i < count; ++i)
  {
    double square = p[i] * p[i];
    p[i] = square * range + minimum;
  }
}

void MValueScaleDetail::ExponentialOfAffine(float* p, int count, float scale, float offset) noexcept
{
  for (int i = 0; i < count; ++i)
  {
    float x = p[i] * scale;
    // With the logarithms of a 20 to 20000 range, 0.5 gives e^(3.454 + 2.996), about 632, the
    // geometric middle.
    p[i] = std::exp(x + offset);
  }
}

void MValueScaleDetail::BipolarBack(float* p, int count) noexcept
{
  for (int i = 0; i < count; ++i)
  {
    // 0.25 gives y = -0.5, then -0.25 · 0.5 + 0.5 = 0.375; fabs keeps the sign that plain squaring
    // would lose.
    double y = 2 * double(p[i]) - 1;
    p[i] = float(y * std::fabs(y) * 0.5 + 0.5);
  }
}

void MValueScaleDetail::BipolarBack(double* p, int count) noexcept
{
  for (int i = 0; i < count; ++i)
  {
    double y = 2 * p[i] - 1;
    p[i] = y * std::fabs(y) * 0.5 + 0.5;
  }
}

void MValueScaleDetail::BipolarBackThenScale(float* p, int count, float range, float minimum) noexcept
{
  for (int i = 0; i < count; ++i)
  {
    double y = 2 * double(p[i]) - 1;
    float curve = float(y * std::fabs(y) * 0.5 + 0.5);
    p[i] = curve * range + minimum;
  }
}

bool MValueScaleDetail::IsWord(MStringT<60> const& text, MStringT<60> const& word)
{
  int start = 0, end = text.GetLength();
  while (start < end && text[start].Code <= 32)
    ++start;
  while (end > start && text[end - 1].Code <= 32)
    --end;
  // Lengths must agree first, or "O" would be compared with just the first letter of "Off"; blank
  // text has length 0 here and matches only an empty word.
  if (end - start != word.GetLength())
    return false;
  return MStringT<60>::CompareStrings(text, start, word, 0, end - start) == 0;
}
