/*
 * Builds the windowed-sinc table at load, resamples float arrays linearly or periodically, and
 * turns envelope segment end points into polynomial, Bezier or exponential coefficients. A curve
 * record must be initialised before its Get is called, since Get only reads the stored doubles.
 * The double curves split the segment at its midpoint and initialise two simpler records, and the
 * fourth-order curve first sets a unit-square shape, then scales it into place. The setup code
 * does not check that the two points differ in x.
 */
#include "audio/envelopes/MInterpolation.h"

#include "kernel/containers/MVector2D.h"

#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
  // Kernel parameters: K(x) = PeakValue · sinc(Cutoff · x) · I0(Beta · √(1 − (x / Half)²)) / I0(Beta), with sinc(t) =
  // sin(πt) / (πt). They reproduce the reference kernel's values to within 3·10⁻⁷.
  constexpr double PeakValue = 0.8314723729548406;
  constexpr double Cutoff = 0.83147068581461059;
  constexpr double Beta = 10.087914232895161;
  constexpr double Pi = 3.141592653589793;

  std::array<double, MInterpolation::SincCount> MakeSincTable()
  {
    std::array<double, MInterpolation::SincCount> table{};
    double const half = double(MInterpolation::SincCount - 1) / MInterpolation::SincResolution;
    double const norm = std::cyl_bessel_i(0.0, Beta);
    // Set apart from the loop because sin(t) / t would be 0 / 0 at distance 0.
    table[0] = PeakValue;
    for (int i = 1; i < MInterpolation::SincCount - 1; ++i)
    {
      double x = double(i) / MInterpolation::SincResolution;
      double t = Pi * Cutoff * x;
      double r = x / half;
      // The fmax keeps rounding near the edge from passing a negative value to the square root.
      double window = std::cyl_bessel_i(0.0, Beta * std::sqrt(std::fmax(0.0, 1.0 - r * r))) / norm;
      table[std::size_t(i)] = PeakValue * std::sin(t) / t * window;
    }
    // The window does not reach 0 by itself: at the edge it is I0(0) / I0(Beta) = 1 / norm, so the
    // closing zero is written explicitly.
    table[MInterpolation::SincCount - 1] = 0.0;
    return table;
  }

  std::array<double, MInterpolation::SincCount> const SincTable = MakeSincTable();

  // Reads data[k] and data[k + 1] before writing data[i], so i may equal either index. The
  // position a must be non-negative, with k + 1 still inside the buffer.
  inline void Interpolate(float* data, int i, double a) noexcept
  {
    int k = int(a);
    data[i] = float(data[k] + (data[k + 1] - data[k]) * (a - k));
  }
}

double const* const MInterpolation::SincCoefficients = SincTable.data();

void MInterpolation::ResizeBuffer(float* data, int oldLength, int newLength) noexcept
{
  if (newLength < 2 || oldLength == newLength)
    return;
  int const n = newLength - 1;
  double const step = double(oldLength - 1) * (1.0 / n);
  if (oldLength > newLength)
  {
    // Rising order: each step reads at or beyond the index it writes.
    if (newLength > 2)
      for (int i = 1; i < n; ++i)
        Interpolate(data, i, i * (double(oldLength - 1) * (1.0 / n)));
    // Must follow the loop, which may still need the old data[n]: from 5 values to 4 the step is
    // 4/3, so i = 2 reads position 2.67 and blends data[2] with data[3].
    data[n] = data[oldLength - 1];
    return;
  }
  if (oldLength <= 0)
    return;
  if (oldLength == 1)
  {
    // The general path would also read data[1], which holds no sample yet; a NaN or infinity there
    // would survive the multiplication by 0.
    for (int i = 1; i < newLength; ++i)
      data[i] = data[0];
    return;
  }
  // Falling order: each step reads below the index it writes.
  data[n] = data[oldLength - 1];
  // From 3 values to 5 the step is 0.5: data[3] becomes the mean of data[1] and data[2], then
  // data[2] takes data[1], and data[1] is blended last.
  for (int i = n - 1; i >= 1; --i)
    Interpolate(data, i, i * step);
}

void MInterpolation::ResizeBufferOutPlace(float* source, int oldLength, float* destination, int newLength) noexcept
{
  if (source == destination)
  {
    ResizeBuffer(source, oldLength, newLength);
    return;
  }
  if (oldLength >= newLength)
  {
    ResizeBuffer(source, oldLength, newLength);
    MPerformancePrimitives::Copy(source, destination, newLength);
    return;
  }
  // Growing happens inside the destination, so the source keeps its values.
  MPerformancePrimitives::Copy(source, destination, oldLength);
  ResizeBuffer(destination, oldLength, newLength);
}

// The source and output must not overlap, because wrapped neighbours are read again after earlier
// outputs are written.
template<class T>
void MInterpolation::ResizeBufferPeriodic(T const* source, int count, T* out, int length, double step, char) noexcept
{
  if (count < 1)
    return;
  for (int i = 0; i < length; ++i)
  {
    double const p = i * step;
    // A position that is not a finite number, or lies outside what a period index holds, reads the first sample.
    double const whole = p >= 0.0 && p < 2147483647.0 ? std::floor(p) : 0.0;
    double const t = p >= 0.0 && p < 2147483647.0 ? p - whole : 0.0;
    // With count 4 and step 1.5, i = 3 gives p = 4.5, hence e = 0 and t = 0.5; the neighbours h, b
    // and l are then samples 3, 1 and 2.
    int const e = int(std::fmod(whole, double(count)));
    double const a = source[e];
    double const b = source[(e + 1) % count];
    // Adding count keeps the index non-negative at e = 0. With a count of 1 all four reads hit the
    // same sample and the output is constant.
    double const h = source[(count + e - 1) % count];
    double const l = source[(e + 2) % count];
    // At t = 0 this is exactly a; at t = 0.5 it is 0.5625·(a + b) − 0.0625·(h + l).
    out[i] = T(a + 0.5 * t * (b - h + t * (2.0 * h - 5.0 * a + 4.0 * b - l + t * (3.0 * (a - b) + l - h))));
  }
}

// The template body is visible only here, so another sample type needs its own instantiation line.
template void MInterpolation::ResizeBufferPeriodic<float>(float const*, int, float*, int, double, char) noexcept;

// ---- Curve records ---------------------------------------------------------------------------------------------

void MInterpolation::Quadratic::Initialize(MVector2DT<double> const& p1, MVector2DT<double> const& p2,
                                           double curvature) noexcept
{
  double dx = p2.x - p1.x;
  double dy = p2.y - p1.y;
  double s = (1.0 - curvature) * dy / dx;
  // A makes up what the start slope misses at p2: from (0, 0) to (2, 4) with curvature 1, s = 0
  // and A = 1, giving y = x².
  double A = (dy - s * dx) / (dx * dx);
  a = A;
  b = s - 2.0 * A * p1.x;
  c = p1.y - s * p1.x + A * p1.x * p1.x;
}

void MInterpolation::Cubic::InitializeByDerivatives(MVector2DT<double> const& p1, double d1,
                                                    MVector2DT<double> const& p2, double d2) noexcept
{
  double h = p2.x - p1.x;
  double dy = p2.y - p1.y;
  // A and B belong to the cubic in x − x1, which is expanded into powers of x below. From (0, 0)
  // to (1, 1) with both slopes 0, B = 3 and A = −2.
  double B = (3.0 * dy - (2.0 * d1 + d2) * h) / (h * h);
  double A = (dy - (B * h * h + d1 * h)) / (h * h * h);
  double x1 = p1.x;
  a3 = A;
  a2 = B - 3.0 * A * x1;
  a1 = 3.0 * A * x1 * x1 - 2.0 * B * x1 + d1;
  a0 = B * x1 * x1 + p1.y - (A * x1 * x1 + d1) * x1;
}

void MInterpolation::Cubic::InitializeLinearByDerivative(MVector2DT<double> const& p, double d) noexcept
{
  a3 = 0.0;
  a2 = 0.0;
  a1 = d;
  a0 = p.y - d * p.x;
}

void MInterpolation::BezierQuadratic::Initialize(MVector2DT<double> const& p0, MVector2DT<double> const& control,
                                                 MVector2DT<double> const& p2) noexcept
{
  double const ya = p0.y - 2.0 * control.y + p2.y;
  double const yb = 2.0 * (control.y - p0.y);
  a = ya;
  b = yb;
  c = p0.y;
  double const lx = p0.x - 2.0 * control.x + p2.x;
  // Here lx is the t² coefficient of x(t). Near 0 the root formula would divide by almost nothing,
  // so the curve is treated as linear in t.
  if (std::fabs(lx) >= 1e-10)
  {
    linear = 0;
    // Solves x(t) = x by completing the square. The single root kept gives t = 0 at p0 when
    // control.x lies between the end positions.
    tOffset = (p0.x - control.x) / lx;
    r = control.x * control.x - p0.x * p2.x;
    l = lx;
    invL = 1.0 / lx;
    return;
  }
  // x is linear in t: y rewritten as a quadratic in x.
  double const g = 1.0 / (p2.x - p0.x);
  double const linearTerm = -p0.x * g * g * ya;
  a = g * g * ya;
  b = 2.0 * linearTerm + g * yb;
  c = p0.y - (linearTerm + g * yb) * p0.x;
  linear = 1;
  tOffset = 0.0;
  r = 0.0;
  l = 0.0;
  invL = 0.0;
}

void MInterpolation::BezierQuadratic::InitializeFree(MVector2DT<double> const& p1, MVector2DT<double> const& p2,
                                                     double cx, double cy) noexcept
{
  // Zero for cx and cy puts the control point at the segment's centre, −1 at p1's coordinate and 1
  // at p2's.
  MVector2DT<double> control(p1.x + (0.5 * cx + 0.5) * (p2.x - p1.x), p1.y + (0.5 * cy + 0.5) * (p2.y - p1.y));
  Initialize(p1, control, p2);
}

void MInterpolation::FourthOrder::InitializeShape(double c) noexcept
{
  offset = 0.0;
  a0 = 0.0;
  if (c > 0.0)
  {
    a4 = c;
    a3 = 0.0;
    a2 = 0.0;
    a1 = 1.0 - c;
  }
  else
  {
    // This is 1 − (1 − u)⁴ at c = −1. In both branches the coefficients sum to 1, so the shape
    // ends at (1, 1), and c = 0 is the line.
    a4 = c;
    a3 = -4.0 * c;
    a2 = 6.0 * c;
    a1 = 1.0 - 3.0 * c;
  }
}

// Scales the coefficients in place, so it needs a fresh shape each time; a second call would scale
// them again.
void MInterpolation::FourthOrder::MoveToRect(MVector2DT<double> p1, MVector2DT<double> p2) noexcept
{
  offset = -p1.x;
  double const q = 1.0 / std::max(p2.x - p1.x, 1e-5);
  double const dy = p2.y - p1.y;
  double const q2 = q * q;
  a4 = a4 * dy * (q2 * q2);
  a3 = a3 * dy * (q2 * q);
  a2 = a2 * dy * q2;
  a1 = a1 * dy * q;
  a0 = a0 * dy + p1.y;
}

void MInterpolation::FourthOrder::Initialize(MVector2DT<double> const& p1, MVector2DT<double> const& p2,
                                             double curvature) noexcept
{
  InitializeShape(curvature);
  MoveToRect(p1, p2);
}

void MInterpolation::DoubleFourthOrder::Initialize(MVector2DT<double> const& p1, MVector2DT<double> const& p2,
                                                   double curvature) noexcept
{
  MVector2DT<double> middle((p1.x + p2.x) * 0.5, (p1.y + p2.y) * 0.5);
  first.Initialize(p1, middle, curvature);
  // The opposite curvature makes the slopes meet at the middle: for c > 0 both halves have
  // unit-square slope 1 + 3c there.
  second.Initialize(middle, p2, -curvature);
  split = middle.x;
}

void MInterpolation::Exponential::InitializeWithExponent(MVector2DT<double> const& p1, MVector2DT<double> const& p2,
                                                         double exponent) noexcept
{
  offset = -p1.x;
  scale = 1.0 / (p2.x - p1.x);
  base = p1.y;
  range = p2.y - p1.y;
  p = exponent;
  invP = 1.0 / exponent;
}

void MInterpolation::Exponential::Initialize(MVector2DT<double> const& p1, MVector2DT<double> const& p2,
                                             double curvature) noexcept
{
  // The exponent stays positive, as invP needs; curvature 0 gives 1, the straight line, and
  // opposite curvatures give reciprocal exponents.
  InitializeWithExponent(p1, p2, std::exp(3.0 * curvature));
}

void MInterpolation::DoubleExponential::Initialize(MVector2DT<double> const& p1, MVector2DT<double> const& p2,
                                                   double curvature) noexcept
{
  MVector2DT<double> middle((p1.x + p2.x) * 0.5, (p1.y + p2.y) * 0.5);
  double const ln2 = std::log(2.0);
  // Curvature 0 gives both halves exponent 1; 0.5 gives about 2.41 and 0.5. The inner limit avoids
  // dividing by 0 at curvature −1, the outer one at 1, where the logarithm is 0.
  double const e1 = ln2 / std::max(std::log(1.0 / std::max(0.5 * curvature + 0.5, 1e-10)), 1e-10);
  double const e2 = ln2 / std::max(std::log(1.0 / std::max(0.5 - 0.5 * curvature, 1e-10)), 1e-10);
  first.InitializeWithExponent(p1, middle, e1);
  second.InitializeWithExponent(middle, p2, e2);
  split = middle.x;
}
