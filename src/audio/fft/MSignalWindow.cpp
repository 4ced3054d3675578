/*
 * Builds the tables of analysis windows in float and in double, and turns stored names into window
 * types and channel modes. Initialize stores size and type, has PrepareWindow size the table and
 * refuse an unknown type, fills the points, then lets FinishWindow apply the complement and take
 * the sums. Points come from WindowPoint's closed forms, except that the float class takes Hann,
 * Blackman and Bartlett from the vector primitives. Actualise is the cheap entry that skips the
 * rebuild while size and type stay the same.
 */
#include "audio/fft/MSignalWindow.h"

#include "kernel/system/MException.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"
#include "values/MKeywordResolver.h"

#include <cmath>

// Indexed by the enum value, so the order must follow MSignalWindowType::Enum.
char const* const MSignalWindowType::Names[9] = {
    "Rectangular", "Hamming", "Hann", "Blackman", "Cosine", "Lanczos", "Bartlett", "Gauss", "Kaiser",
};

MSignalWindowType::Enum MSignalWindowType::ParseString(MStringT<60> const& text)
{
  return MParseKeyword<MSignalWindowType>(text, Fallback);
}

char const* const MSpectralAnalyzerChannelMode::Names[4] = {"Left", "Right", "Mix", "Left and right"};

MSpectralAnalyzerChannelMode::Enum MSpectralAnalyzerChannelMode::ParseString(MStringT<60> const& text)
{
  return MParseKeyword<MSpectralAnalyzerChannelMode>(text, Mix);
}

double GetBesselForKaiser(double x) noexcept
{
  // term holds (x/2)^k / k!, built from the previous one so that no factorial is formed, and its
  // square is the k-th term of the series. For x = 2 the squares 1, 1, 0.25, 0.028 and 0.002 add
  // up to about 2.28.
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

  double KaiserBeta(double attenuation) noexcept
  {
    // The default 170 dB gives β ≈ 17.78. Below 20 dB β is 0, and since I0(0) = 1 the Kaiser
    // window becomes rectangular.
    return attenuation >= 20 ? 0.1102 * attenuation - 0.95874 : 0.0;
  }

  /// Point i of a window of n ≥ 2 points (M = n − 1) by its closed form; `kaiserNorm` is I0(β).
  double WindowPoint(MSignalWindowType::Enum type, int i, int n, double beta, double kaiserNorm) noexcept
  {
    // A double, so that the integer products divided by it below keep their fraction.
    double const m = n - 1;
    switch (type)
    {
    case MSignalWindowType::Rectangular:
      return 1;
    case MSignalWindowType::Hamming:
      return 0.53836 - 0.46164 * std::cos(2 * Pi * i / m);
    case MSignalWindowType::Hann:
      return 0.5 - 0.5 * std::cos(2 * Pi * i / m);
    case MSignalWindowType::Blackman:
      return 0.42 - 0.5 * std::cos(2 * Pi * i / m) + 0.08 * std::cos(4 * Pi * i / m);
    case MSignalWindowType::Cosine:
      return std::sin(Pi * i / m);
    case MSignalWindowType::Lanczos:
    {
      double x = 2 * i / m - 1;
      // The middle point of an odd length has x = 0, where sin(x)/x would be 0/0; its limit is 1.
      return std::fabs(x) < 1e-10 ? 1.0 : std::sin(x) / x;
    }
    case MSignalWindowType::Bartlett:
      return i <= m / 2 ? 2 * i / m : 2 - 2 * i / m;
    case MSignalWindowType::Gauss:
    {
      double x = (i - m / 2) * 5 / m;
      return std::exp(-0.5 * x * x);
    }
    case MSignalWindowType::Kaiser:
    {
      // n / 2 is an integer division: 5 points give r = −0.8, −0.4, 0, 0.4, 0.8, while 4 points
      // give −1, −0.5, 0, 0.5, which is not symmetric. The filter designs in MFIR.cpp ask for odd
      // lengths.
      double r = 2.0 * (i - n / 2) / n;
      return GetBesselForKaiser(beta * std::sqrt(std::fmax(0.0, 1 - r * r))) / kaiserNorm;
    }
    }
    return 1;
  }

  /// Sizes the table and checks the type; false when there are no points.
  template<class List>
  bool PrepareWindow(List& values, int size, MSignalWindowType::Enum type)
  {
    values.SetCountZeroIfChanged(size < 1 ? 0 : size);
    // An empty window returns before the type is checked, so a size below 1 does not throw even
    // for an unknown type.
    if (size < 1)
      return false;
    if (int(type) < 0 || int(type) > 8)
      throw MException(MStringT<60>(), MStringT<60>("Unknown signal window type."), 0);
    return true;
  }

  /// Applies the complement (first half = 1 − second half) and returns the sum and the sum of squares.
  template<class T>
  void FinishWindow(T* w, int n, bool complement, double& sum, double& squares) noexcept
  {
    // Four Hann points 0, 0.75, 0.75, 0 become 0.25, 1, 0.75, 0: points half a window apart now
    // add up to 1.
    if (complement && n >= 2)
      for (int i = 0; i < n / 2; ++i)
        w[i] = 1 - w[n / 2 + i];
    // Summed after the complement, so that the sums describe the table as it is stored.
    sum = 0;
    squares = 0;
    for (int i = 0; i < n; ++i)
    {
      sum += w[i];
      squares += double(w[i]) * w[i];
    }
  }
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
  m_sumOfSquares = 0;
  if (!PrepareWindow(m_values, size, type))
    return;

  float* w = m_values.GetData();
  int const n = size;
  if (n == 1)
    w[0] = 1; // every window of one point: the formulas that divide by N − 1 have no value there
  else
    switch (type)
    {
    // The vector primitives give these three in float.
    case MSignalWindowType::Hann:
      // The window primitives multiply the buffer in place, so it must hold ones for the window
      // itself to come out.
      MVectorDSP::Fill(1.0f, w, n);
      MPerformancePrimitives::WinHann(w, n);
      break;
    case MSignalWindowType::Blackman:
      MVectorDSP::Fill(1.0f, w, n);
      MPerformancePrimitives::WinBlackmanStd(w, n);
      break;
    case MSignalWindowType::Bartlett:
      MVectorDSP::Fill(1.0f, w, n);
      MPerformancePrimitives::WinBartlett(w, n);
      break;
    default:
    {
      // β and its norm are the same for every point, so they are worked out once, from the
      // attenuation as it stands at this call.
      double const beta = KaiserBeta(KaiserAttenuation);
      double const norm = GetBesselForKaiser(beta);
      for (int i = 0; i < n; ++i)
        w[i] = float(WindowPoint(type, i, n, beta, norm));
    }
    }
  double sum, squares;
  FinishWindow(w, n, complement, sum, squares);
  m_sum = float(sum);
  m_sumOfSquares = float(squares);
}

void MSignalWindow<double>::Actualise(int size, MSignalWindowType::Enum type, bool complement)
{
  // A new KaiserAttenuation is not compared here; it takes effect at the next Initialize.
  if (size != Size || type != Type)
    Initialize(size, type, complement);
}

void MSignalWindow<double>::Initialize(int size, MSignalWindowType::Enum type, bool complement)
{
  Sum = 0;
  Type = type;
  Size = size;
  SumOfSquares = 0;
  if (!PrepareWindow(Values, size, type))
    return;

  double* w = Values.GetData();
  int const n = size;
  if (n == 1)
    w[0] = 1;
  else
  {
    double const beta = KaiserBeta(KaiserAttenuation);
    double const norm = GetBesselForKaiser(beta);
    for (int i = 0; i < n; ++i)
      w[i] = WindowPoint(type, i, n, beta, norm);
  }
  FinishWindow(w, n, complement, Sum, SumOfSquares);
}
