/*
 * Fills a table of `size` points with one of nine window curves and keeps the sum of the points
 * and the sum of their squares. The float and the double class do this separately but in the same
 * order: Actualise calls Initialize when size or type differs from the stored one, and Initialize
 * sizes the table, computes the curve, rewrites the first half if a complement is wanted, and sums
 * last. The float class takes three curves from the performance primitives, while the double class
 * works out each point by formula. Both get the Kaiser curve from GetBesselForKaiser.
 */
#include "audio/MSignalWindow.h"

#include "kernel/MException.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"
#include "values/MKeywordResolver.h"

#include <cmath>

char const* const MSignalWindowType::Names[9] = {
    "Rectangular", "Hamming", "Hann", "Blackman", "Cosine", "Lanczos", "Bartlett", "Gauss", "Kaiser",
};

MSignalWindowType::Enum MSignalWindowType::ParseString(MStringT<60> const& text)
{
  return MParseKeyword<MSignalWindowType>(text, Fallback);
}

// Sums the power series of the modified Bessel function I0: the k-th addend is ((x/2)^k / k!)², so
// `term` carries the unsquared factor from one step to the next. For x = 2 the addends 1 + 1 +
// 0.25 + 0.0278 + … approach 2.2796. The loop ends once an addend is below 1e-8 of the sum, or
// after 25 addends. x = 0 gives exactly 1.
double GetBesselForKaiser(double x) noexcept
{
  double const h = x / 2;
  double term = 1;
  double sum = 1;
  for (int k = 1; k <= 25; ++k)
  {
    term = term * h / k;
    double square = term * term;
    sum += square;
    if (square < 1e-8 * sum)
      break;
  }
  return sum;
}

namespace
{
  constexpr double Pi = 3.141592653589793;
}

void MSignalWindow<float>::Actualise(int size, MSignalWindowType::Enum type, bool complement)
{
  if (size != m_size || type != m_type)
    Initialize(size, type, complement);
}

void MSignalWindow<float>::Initialize(int size, MSignalWindowType::Enum type, bool complement)
{
  m_sum = 0;
  m_type = type;
  m_size = size;
  m_values.SetCountZeroIfChanged(size < 1 ? 0 : size);
  // An empty window is a valid result: no points and both sums 0. It returns before the type is
  // checked, so an unknown type throws only for a size of 1 or more.
  if (size < 1)
  {
    m_sumOfSquares = 0;
    return;
  }
  if (int(type) < 0 || int(type) > 8)
    throw MException(MStringT<60>(), MStringT<60>("Unknown signal window type."), 0);

  float* w = m_values.GetData();
  int const n = size;
  if (n == 1)
    w[0] = 1; // every window of one point: the formulas that divide by N − 1 have no value there
  else
  {
    // The divisor is N − 1, so the first and the last point both lie on the ends of the curve.
    // Hann with 5 points gives 0, 0.5, 1, 0.5, 0.
    double const m = n - 1;
    switch (type)
    {
    case MSignalWindowType::Rectangular:
      MVectorDSP::Fill(1.0f, w, n);
      break;
    case MSignalWindowType::Hamming:
      for (int i = 0; i < n; ++i)
        w[i] = float(0.53836 - 0.46164 * std::cos(2 * Pi * i / m));
      break;
    case MSignalWindowType::Hann:
      // The primitive multiplies the array by the window in place, so the array must hold ones
      // first.
      MVectorDSP::Fill(1.0f, w, n);
      MPerformancePrimitives::WinHann(w, n);
      break;
    case MSignalWindowType::Blackman:
      MVectorDSP::Fill(1.0f, w, n);
      MPerformancePrimitives::WinBlackmanStd(w, n);
      break;
    case MSignalWindowType::Cosine:
      for (int i = 0; i < n; ++i)
        w[i] = float(std::sin(Pi * i / m));
      break;
    case MSignalWindowType::Lanczos:
      for (int i = 0; i < n; ++i)
      {
        double x = 2 * i / m - 1;
        w[i] = std::fabs(x) < 1e-10 ? 1.0f : float(std::sin(x) / x);
      }
      break;
    case MSignalWindowType::Bartlett:
      MVectorDSP::Fill(1.0f, w, n);
      MPerformancePrimitives::WinBartlett(w, n);
      break;
    case MSignalWindowType::Gauss:
      for (int i = 0; i < n; ++i)
      {
        // x runs from −2.5 to 2.5 across the window, so the curve falls to exp(−3.125), about
        // 0.044, at both ends.
        double x = (i - m / 2) * 5 / m;
        w[i] = float(std::exp(-0.5 * x * x));
      }
      break;
    case MSignalWindowType::Kaiser:
    {
      // Below an attenuation of 20 beta is 0, and every point becomes 1. Dividing by `norm` makes
      // the point at r = 0 exactly 1.
      double const beta = KaiserAttenuation >= 20 ? 0.1102 * KaiserAttenuation - 0.95874 : 0.0;
      double const norm = GetBesselForKaiser(beta);
      for (int i = 0; i < n; ++i)
      {
        // n / 2 is an integer division and the divisor is n, not n − 1. With 8 points r runs from
        // −1 to 0.75 and the peak is point 4. The fmax below keeps rounding from handing a
        // negative number to sqrt.
        double r = 2.0 * (i - n / 2) / n;
        w[i] = float(GetBesselForKaiser(beta * std::sqrt(std::fmax(0.0, 1 - r * r))) / norm);
      }
      break;
    }
    }
  }
  // Makes w[i] and w[n/2 + i] add up to 1. Only the first half is written and only the second half
  // is read, so the order of the loop does not matter. Hann with 4 points, 0, 0.75, 0.75, 0,
  // becomes 0.25, 1, 0.75, 0.
  if (complement && n >= 2)
    for (int i = 0; i < n / 2; ++i)
      w[i] = 1 - w[n / 2 + i];
  // Summed after the complement step, so the totals describe the values really stored. The sums
  // run in double and are narrowed once at the end.
  double sum = 0, squares = 0;
  for (int i = 0; i < n; ++i)
  {
    sum += w[i];
    squares += double(w[i]) * w[i];
  }
  m_sum = float(sum);
  m_sumOfSquares = float(squares);
}

void MSignalWindow<double>::Actualise(int size, MSignalWindowType::Enum type, bool complement)
{
  if (size != Size || type != Type)
    Initialize(size, type, complement);
}

void MSignalWindow<double>::Initialize(int size, MSignalWindowType::Enum type, bool complement)
{
  Sum = 0;
  Type = type;
  Size = size;
  Values.SetCountZeroIfChanged(size < 1 ? 0 : size);
  if (size < 1)
  {
    SumOfSquares = 0;
    return;
  }
  if (int(type) < 0 || int(type) > 8)
    throw MException(MStringT<60>(), MStringT<60>("Unknown signal window type."), 0);

  double* w = Values.GetData();
  int const n = size;
  if (n == 1)
    w[0] = 1;
  else
  {
    double const m = n - 1;
    for (int i = 0; i < n; ++i)
    {
      double v = 1;
      switch (type)
      {
      case MSignalWindowType::Rectangular:
        break;
      case MSignalWindowType::Hamming:
        v = 0.53836 - 0.46164 * std::cos(2 * Pi * i / m);
        break;
      case MSignalWindowType::Hann:
        v = 0.5 - 0.5 * std::cos(2 * Pi * i / m);
        break;
      case MSignalWindowType::Blackman:
        v = 0.42 - 0.5 * std::cos(2 * Pi * i / m) + 0.08 * std::cos(4 * Pi * i / m);
        break;
      case MSignalWindowType::Cosine:
        v = std::sin(Pi * i / m);
        break;
      case MSignalWindowType::Lanczos:
      {
        double x = 2 * i / m - 1;
        v = std::fabs(x) < 1e-10 ? 1.0 : std::sin(x) / x;
        break;
      }
      case MSignalWindowType::Bartlett:
        // Rises in a straight line to the middle and falls again: 5 points give 0, 0.5, 1, 0.5, 0.
        v = i <= m / 2 ? 2 * i / m : 2 - 2 * i / m;
        break;
      case MSignalWindowType::Gauss:
      {
        double x = (i - m / 2) * 5 / m;
        v = std::exp(-0.5 * x * x);
        break;
      }
      case MSignalWindowType::Kaiser:
      {
        double const beta = KaiserAttenuation >= 20 ? 0.1102 * KaiserAttenuation - 0.95874 : 0.0;
        double r = 2.0 * (i - n / 2) / n;
        v = GetBesselForKaiser(beta * std::sqrt(std::fmax(0.0, 1 - r * r))) / GetBesselForKaiser(beta);
        break;
      }
      }
      w[i] = v;
    }
  }
  if (complement && n >= 2)
    for (int i = 0; i < n / 2; ++i)
      w[i] = 1 - w[n / 2 + i];
  double sum = 0, squares = 0;
  for (int i = 0; i < n; ++i)
  {
    sum += w[i];
    squares += w[i] * w[i];
  }
  Sum = sum;
  SumOfSquares = squares;
}
