#pragma once

// Our stand-in for the vector routines the framework took from the platform's DSP library. Baseline-compiled, the
// same code whichever kernel build calls it, so results never depend on the processor (Multiply, Add and MultiplyAdd
// also have an AVX2 build picked at load, with the same bits). A count of 0 or less does
// nothing. [any thread, audio thread included] No allocation, no locks.
namespace MVectorDSP
{
  /// c[i] = a[i]·a[i].
  void Square(float const* a, float* c, int count);
  /// c[k·strideC] = a[k·strideA]² for k = 0 .. count − 1; a and c may be the same array with equal strides.
  void Square(float const* a, int strideA, float* c, int strideC, int count);
  void Square(double const* a, int strideA, double* c, int strideC, int count);
  /// c[i] = e^a[i], equal to expf element by element; in place allowed.
  void Exponential(float const* a, float* c, int count);
  /// c[i] = e^a[i], equal to exp element by element; in place allowed.
  void Exponential(double const* a, double* c, int count);
  /// c[i] = √a[i], equal to sqrtf element by element (correctly rounded; NaN below 0); in place allowed.
  void SquareRoot(float const* a, float* c, int count);
  /// c[i] = ln a[i], equal to logf element by element (−∞ at 0, NaN below); in place allowed.
  void Logarithm(float const* a, float* c, int count);
  /// c[i] = a[i] / b[i], one correctly rounded quotient each; c may be a or b.
  void Divide(float const* a, float const* b, float* c, int count);
  /// d[i] = a[i]·b[i] + c[i], rounded twice (product, then sum), so sums agree bit for bit between kernel builds.
  void MultiplyAdd(float const* a, float const* b, float const* c, float* d, int count);
  /// c[i] = a[i]·scalar.
  void ScalarMultiply(float const* a, float scalar, float* c, int count);
  /// c[i] = a[i] + scalar; in place allowed.
  void ScalarAdd(float const* a, float scalar, float* c, int count);
  /// c[i] = a[i]·b[i]; c may be a or b.
  void Multiply(float const* a, float const* b, float* c, int count);
  /// c[i] = a[i] − b[i]; c may be a or b.
  void Subtract(float const* a, float const* b, float* c, int count);
  /// c[i] = a[i] + b[i]; c may be a or b.
  void Add(float const* a, float const* b, float* c, int count);
  /// Exchanges a[i] and b[i] element by element; a and b may not overlap unless they are the same array.
  void Swap(float* a, float* b, int count);
  /// c[i] = a[i] limited to low … high (NaN gives low); in place allowed.
  void Clip(float const* a, float low, float high, float* c, int count);
  /// c[i] = 0.
  void Clear(float* c, int count);
  /// c[i] = 0 for doubles.
  void Clear(double* c, int count);
  /// c[i] = value.
  void Fill(float value, float* c, int count);
  /// c[i] = value for doubles.
  void Fill(double value, double* c, int count);
  /// The float sum of a[0] … a[count − 1], added one by one in increasing index order from 0, so it is the same in
  /// every kernel build; 0 for a count of 0 or less.
  float Sum(float const* a, int count);
  /// c[i] = a[i] widened to double (exact).
  void ConvertToDouble(float const* a, double* c, int count);
  /// c[i] = a[i] rounded to float in the processor's rounding mode (round to nearest, ties to even, by default).
  void ConvertToFloat(double const* a, float* c, int count);

  // ---- Spectra: element pairs (re, im) of packed or interleaved complex data --------------------------------------

  // The interleaved forms below are vectorised (eight floats, or four doubles, at a time; no fused operations, so the
  // same bits in every build): phases within 3 ulp of atan2; magnitudes within 1 ulp of hypot (the squares exact in
  // double, their sum rounded once); cosines and sines within 1e-7 of the exact values, then multiplied by the
  // magnitude and rounded once. Non-finite inputs, and phases beyond ±8192 in PolarToCartesian, take the C library's
  // functions instead.

  /// phase[k] = atan2(im, re) of pair k = (pairs[2k], pairs[2k + 1]), in −π..π.
  void Phase(float const* pairs, float* phase, int count);
  /// phase[k] = atan2(imaginary[k], real[k]) of a split-complex vector, in −π..π; phase may be either input.
  void Phase(float const* real, float const* imaginary, float* phase, int count);
  /// magnitude[k] = √(re² + im²) of pair k (no overflow of the squares).
  void Magnitude(float const* pairs, float* magnitude, int count);
  /// Pair k = (magnitude[k]·cos(phase[k]), magnitude[k]·sin(phase[k])), each product rounded once; pairs may not
  /// overlap the inputs.
  void PolarToCartesian(float const* magnitude, float const* phase, float* pairs, int count);
  /// magnitude[k] and phase[k] of pair k, as Magnitude and Phase give them; the outputs may not overlap the pairs.
  void CartesianToPolar(float const* pairs, float* magnitude, float* phase, int count);

  // ---- Extremes: the first index on ties; NaN values are never chosen; a count below 1 gives index −1 -----------

  /// The largest value and its index.
  float MaximumWithIndex(float const* a, int count, int* index);
  /// The smallest value and its index.
  float MinimumWithIndex(float const* a, int count, int* index);
  /// The largest value (−∞ for a count below 1).
  float Maximum(float const* a, int count);
  /// The largest absolute value (0 for a count below 1); NaN values are never chosen.
  float MaximumMagnitude(float const* a, int count);
  /// The smallest value (+∞ for a count below 1).
  float Minimum(float const* a, int count);
  /// s[i] = sin(a[i]) and c[i] = cos(a[i]), each computed in double and rounded once; s or c may be a itself. Nothing
  /// for a count below 1.
  void SineCosine(float const* a, float* s, float* c, int count);
  /// c[i] = sinf(a[i]), within one ulp of the exact sine; in place allowed. Nothing for a count below 1.
  void Sine(float const* a, float* c, int count);

  // ---- Doubles ----------------------------------------------------------------------------------------------------

  /// s[i] = sin(a[i]) and c[i] = cos(a[i]); equal to std::sin and std::cos element by element.
  void SineCosine(double const* a, double* s, double* c, int count);
  /// c[i] = sin(a[i]), equal to std::sin element by element; in place allowed. Nothing for a count below 1.
  void Sine(double const* a, double* c, int count);
  /// c[i] = a[i]·scalar for doubles; in place allowed.
  void ScalarMultiply(double const* a, double scalar, double* c, int count);
} // namespace MVectorDSP
