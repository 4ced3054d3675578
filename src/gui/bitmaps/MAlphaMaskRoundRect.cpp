/*
 * Paints a rounded rectangle by overwriting pixels inside the clip: solid bands first, then the
 * corner rows, then the curved ends of the top and bottom rows.
 */
#include "gui/bitmaps/MAlphaMask.h"

#include <algorithm>
#include <cmath>

void MAlphaMask::FillRoundRectangle(MRectT<int> const& r, int radius, MAlphaOp::Set op) noexcept
{
  unsigned char* bytes = GetBytes();
  if (!bytes)
    return;
  MRectT<int> const& clip = GetClipRect();
  int const width = GetWidth();
  auto put = [&](long long x, long long y, unsigned char value) {
    if (x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom)
      bytes[y * width + x] = value;
  };
  auto span = [&](long long y, long long x1, long long x2, unsigned char value) {
    if (y < clip.top || y > clip.bottom)
      return;
    for (long long x = std::max<long long>(x1, clip.left); x <= std::min<long long>(x2, clip.right); ++x)
      bytes[y * width + x] = value;
  };
  long long const l = r.left, t = r.top, rt = r.right, b = r.bottom;
  int const v = op.Value;
  // Equals the operator applied to a coverage of 255: v = 127 gives 127.
  unsigned char const full = static_cast<unsigned char>((v * 255 + 255) >> 8);
  // Corners are inclusive, so columns 0 … 9 with radius 8 give k = 9 / 2 = 4 and arc centres at
  // columns 4 and 5. A k of 0 is a plain rectangle.
  long long const k = std::max<long long>(0, std::min({(rt - l) / 2, (b - t) / 2, (long long)radius}));
  if (k == 0)
  {
    for (long long y = t; y <= b; ++y)
      span(y, l, rt, full);
    return;
  }
  float const kf = static_cast<float>(k);
  auto edge = [&](long long dx, long long dy) {
    float const c = std::clamp(kf + 1.0f - std::sqrt(float(dx * dx + dy * dy)), 0.0f, 1.0f);
    return static_cast<unsigned char>(((v + 1) * static_cast<int>(std::lround(c * 255.0f))) >> 8);
  };
  auto reach = [&](long long dy) {
    float const d = std::fabs(float(dy)) - 0.5f;
    return static_cast<long long>(std::floor(std::sqrt(std::max(0.0f, kf * kf - d * d)) + 0.99f));
  };
  long long const cl = l + k, cr = rt - k;
  for (long long y = t; y <= t + k - 1; ++y)
    span(y, cl, cr - 1, full);
  for (long long y = b - k; y <= b; ++y)
    span(y, cl, cr - 1, full);
  for (long long y = t + k; y <= b - k - 1; ++y)
    span(y, l, rt, full);
  auto cornerRow = [&](long long y, long long dy) {
    long long const reachX = reach(dy);
    put(cl - reachX, y, edge(reachX, dy));
    span(y, cl - reachX + 1, cl - 1, full);
    span(y, cr, cr + reachX - 1, full);
    put(cr + reachX, y, edge(reachX, dy));
  };
  for (long long y = t + 1; y <= t + k - 1; ++y)
    cornerRow(y, y - (t + k));
  for (long long y = b - k; y <= b - 1; ++y)
    cornerRow(y, y - (b - k));
  // The outermost rows need a coverage per pixel. For k = 4 the reach is 2, and at full strength
  // the pixels beside the centre get 224 and 135.
  long long const outer = reach(k);
  for (long long y : {t, b})
    for (long long i = 1; i <= outer; ++i)
    {
      put(cl - i, y, edge(i, k));
      put(cr + i, y, edge(i, k));
    }
  // The bands stop at cr - 1 and the loop above starts at cr + 1, so column cr of these two rows
  // is filled here.
  for (long long y : {t, b})
    put(cr, y, edge(0, k));
}
