#pragma once

// Interpolation helpers of the delay lines and the resampler (the in-place linear resize of a sample array and the
// windowed-sinc kernel table of the fractional delay reader), and the curve records of the envelopes.
//
// Curve records are plain doubles in global x, set up once from two end points and a curvature and evaluated by
// Get or by the curve kernels (audio/kernels/MInterpolationCurvesStems.h), which read the same record. This header
// includes nothing, so the kernels may read the records without linking the audio layer.
//
// Positions before a curve's own start (the records that carry an offset: FourthOrder and Exponential) are clamped
// to the start, NaN included, so a stray position never makes a NaN or a runaway polynomial; the Bezier curve clamps
// its radicand at 0. Inside the segment the formulas are evaluated as written.

template<class T>
class MVector2DT;

class MInterpolation
{
public:
  /// y = (a·x + b)·x + c.
  struct Quadratic
  {
    double a, b, c;

    /// The "Mode 1" segment from p1 to p2: start slope (1 − curvature)·dy/dx, so 0 is the line, 1 starts flat and
    /// −1 ends flat.
    void Initialize(MVector2DT<double> const& p1, MVector2DT<double> const& p2, double curvature) noexcept;
    double Get(double x) const noexcept { return (a * x + b) * x + c; }
  };

  /// y = ((a3·x + a2)·x + a1)·x + a0.
  struct Cubic
  {
    double a3, a2, a1, a0;

    /// The Hermite cubic through p1 with slope d1 and p2 with slope d2.
    void InitializeByDerivatives(MVector2DT<double> const& p1, double d1, MVector2DT<double> const& p2,
                                 double d2) noexcept;
    /// The line through p with slope d.
    void InitializeLinearByDerivative(MVector2DT<double> const& p, double d) noexcept;
    double Get(double x) const noexcept { return ((a3 * x + a2) * x + a1) * x + a0; }
    double GetDerivative(double x) const noexcept { return (3.0 * a3 * x + 2.0 * a2) * x + a1; }
  };

  /// A quadratic Bezier curve solved for x. a, b, c give y in the curve parameter t, or in x when `linear` is set
  /// (x linear in t; the quadratic kernels then serve, over a, b and c); otherwise
  /// t = tOffset + √max(l·x + r, 0)·(1/l).
  struct BezierQuadratic
  {
    double a, b, c;
    int linear;
    double tOffset, r, l, invL;

    /// The curve from p0 to p2 with the control point `control`.
    void Initialize(MVector2DT<double> const& p0, MVector2DT<double> const& control,
                    MVector2DT<double> const& p2) noexcept;
    /// The "Free 1" segment: control point at (x1 + (cx/2 + 1/2)·dx, y1 + (c/2 + 1/2)·dy).
    void InitializeFree(MVector2DT<double> const& p1, MVector2DT<double> const& p2, double cx, double c) noexcept;
    double Get(double x) const noexcept
    {
      if (linear)
        return (a * x + b) * x + c;
      double u = l * x + r;
      double t = tOffset + __builtin_sqrt(u > 0.0 ? u : 0.0) * invL;
      return (a * t + b) * t + c;
    }
  };

  /// With u = max(x + offset, 0): a4·u⁴ + a3·u³ + a2·u² + a1·u + a0.
  struct FourthOrder
  {
    double offset, a4, a3, a2, a1, a0;

    /// The unit-square shape of a curvature: c·u⁴ + (1 − c)·u for c > 0, its reflection through the centre for
    /// c ≤ 0 (offset 0).
    void InitializeShape(double curvature) noexcept;
    /// Rescales a unit-square shape into the rectangle from p1 to p2 (width clamped below at 1e-5).
    void MoveToRect(MVector2DT<double> p1, MVector2DT<double> p2) noexcept;
    /// The "Mode 2" segment: the shape of `curvature` moved into the rectangle from p1 to p2.
    void Initialize(MVector2DT<double> const& p1, MVector2DT<double> const& p2, double curvature) noexcept;
    static double Clamp(double u) noexcept { return u > 0.0 ? u : 0.0; }
    double Get(double x) const noexcept
    {
      double u = Clamp(x + offset);
      double u2 = u * u;
      return u2 * (a3 * u + (a2 + a4 * u2)) + a1 * u + a0;
    }
    double GetDerivative(double x) const noexcept
    {
      double u = Clamp(x + offset);
      return ((4.0 * a4 * u + 3.0 * a3) * u + 2.0 * a2) * u + a1;
    }
  };

  /// Two fourth-order halves: below `split` the first, at or above it the second.
  struct DoubleFourthOrder
  {
    FourthOrder first, second;
    double split;

    /// The "Double 1" segment: an S through the middle of p1 and p2, shape c then −c.
    void Initialize(MVector2DT<double> const& p1, MVector2DT<double> const& p2, double curvature) noexcept;
    double Get(double x) const noexcept { return x < split ? first.Get(x) : second.Get(x); }
  };

  /// With u = max((x + offset)·scale, 0): base + range·(1 − max(1 − u^p, 0)^(1/p)), evaluated as
  /// (1 − Q)·range + base.
  struct Exponential
  {
    double offset, scale, base, range, p, invP;

    /// The "Mode 3" segment: p = e^(3c).
    void Initialize(MVector2DT<double> const& p1, MVector2DT<double> const& p2, double curvature) noexcept;
    /// One half of a double curve: from p1 to p2 with the exponent `exponent`.
    void InitializeWithExponent(MVector2DT<double> const& p1, MVector2DT<double> const& p2, double exponent) noexcept;
    double Get(double x) const noexcept
    {
      double v = (x + offset) * scale;
      v = v > 0.0 ? v : 0.0;
      double w = 1.0 - __builtin_pow(v, p);
      double q = __builtin_pow(w > 0.0 ? w : 0.0, invP);
      return (1.0 - q) * range + base;
    }
  };

  /// Two exponential halves: below `split` the first, at or above it the second.
  struct DoubleExponential
  {
    Exponential first, second;
    double split;

    /// The "Double 2" segment: split in the middle, exponents ln 2 / max(ln(1/max(c/2 + 1/2, 1e-10)), 1e-10) and
    /// the same of 1/2 − c/2.
    void Initialize(MVector2DT<double> const& p1, MVector2DT<double> const& p2, double curvature) noexcept;
    double Get(double x) const noexcept { return x < split ? first.Get(x) : second.Get(x); }
  };

  /// Entries of the sinc kernel per sample of distance.
  static constexpr int SincResolution = 128;
  /// Number of entries: distances 0 to 19.25 samples (exclusive).
  static constexpr int SincCount = 2464;

  /// The windowed-sinc kernel K at distance i / 128 samples: a low-pass a little below the Nyquist frequency (zero
  /// crossings about 1.2 samples apart) under a Kaiser window that ends at the last entry, which is exactly 0.
  /// Built at load; read by any thread.
  static double const* const SincCoefficients;

  /// Resamples the first `oldLength` values of `data` in place to `newLength` values by linear interpolation,
  /// keeping the first and last value. Nothing for newLength below 2 or equal lengths; growing from one value
  /// repeats it. The caller provides room for max(oldLength, newLength) values. [any thread] No allocation.
  static void ResizeBuffer(float* data, int oldLength, int newLength) noexcept;

  /// The same into `destination` (room for newLength values). When source and destination differ and the length
  /// shrinks, the source is resized in place first, so it changes too. [any thread] No allocation.
  static void ResizeBufferOutPlace(float* source, int oldLength, float* destination, int newLength) noexcept;

  /// Resamples `count` values of `source`, taken as one period, into `length` values of `out` spaced `step` source
  /// values apart (Catmull-Rom, neighbours wrapping around the period; computed in double). Nothing for count below
  /// 1. The last argument is unused. [any thread] No allocation.
  template<class T>
  static void ResizeBufferPeriodic(T const* source, int count, T* out, int length, double step, char) noexcept;
};
