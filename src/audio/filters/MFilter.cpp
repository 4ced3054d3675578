/*
 * Turns filter settings into normalised coefficients and fuses neighbouring sections of a chain
 * into fourth-order ones. Initialize works out the first-order types itself; for the others it
 * stores CosOmega and Alpha and hands over to InitializeWithMultiplier, which can be called again
 * with a new multiplier without repeating that step. Both routes set Changed, which
 * InitializeFilterOrder4Optimization reads to decide which precomputed arrays to refill before it
 * combines two sections. A chain is therefore prepared after its sections are designed.
 */
#include "audio/filters/MFilter.h"

#include "audio/kernels/MKernels.h"
#include "kernel/system/MException.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
  constexpr double TwoPi = 6.283185307179586;
  constexpr double GainToExponent = 0.05756462732485114; // ln(10) / 40: e^(gain·this) = 10^(gain/40)

  // Type 12's zero weight and gain; 12 has unity gain at DC because FixedZeroGain·(1 + FixedZeroWeight) = 1.
  constexpr double FixedZeroGain = 0.8848307453347383;
  constexpr double FixedZeroWeight = 0.13015964383300485;
  constexpr double FixedZeroComplement = 0.11516925466526173; // 1 − FixedZeroGain

  [[noreturn]] void ThrowInvalidType()
  {
    throw MException(MStringT<60>(), MStringT<60>("Invalid filter type."), 2);
  }

  // Rounds the storage address up to a multiple of 32 and compares: storage at 0x1008 gives
  // 0x1020. After the filter's bytes have moved, Arrays still points into the old place and the
  // test fails.
  bool HasCurrentArrays(MFilter const& filter)
  {
    auto start = reinterpret_cast<std::uintptr_t>(filter.ArrayStorage);
    return filter.Arrays == reinterpret_cast<double*>((start + 31) & ~std::uintptr_t(31));
  }

  // Rounding can push a difference slightly below zero; taking that as 0 keeps NaN out of the
  // coefficients.
  double Root(double v)
  {
    return v > 0 ? std::sqrt(v) : 0.0;
  }

  struct Biquad
  {
    double b0, b1, b2, a0, a1, a2;
  };

  // Peaking section whose gain at the Nyquist frequency equals the analog prototype's (digital parametric
  // equalizer with a prescribed Nyquist gain, reference gain 1, bandwidth measured at the squared gain H).
  Biquad PeakAnalog(double multiplier, double q, double omega)
  {
    constexpr double Epsilon = 1e-8;
    constexpr double PiSquared = 9.869604401089358;
    // g is the amplitude gain and g2 its square: +6 dB gives multiplier 1.413, g 1.995 and g2
    // 3.98.
    double const g = multiplier * multiplier;
    double const g2 = g * g;
    double const w2 = omega * omega;
    double const d = (w2 - PiSquared) * (w2 - PiSquared);
    // Squared gain of the analog prototype at Nyquist. As omega nears π, d vanishes and the ratio
    // becomes g², the full peak; as omega nears 0 it tends to 1.
    double g1sq = (d + w2 * PiSquared * g / (q * q)) / (d + w2 * PiSquared / (g * q * q));
    double const g1 = Root(g1sq);
    g1sq = std::max(g1sq, 0.0);
    double const h = std::max(g1 * g, 0.0);

    // Epsilon keeps these differences above zero, since several are divisors below.
    double const g11 = std::fabs(g2 - g1sq) + Epsilon;
    double const g00 = std::fabs(g2 - 1.0) + Epsilon;
    double const f00 = std::fabs(h - 1.0) + Epsilon;
    double const f11 = std::fabs(h - g1sq) + Epsilon;
    double const g01 = std::fabs(g2 - g1) + Epsilon;
    double const f01 = std::fabs(h - g1) + Epsilon;
    double const f = std::fabs(g2 - h) + Epsilon;

    double const t = std::tan(omega / 2);
    double const bandWarp = t * t * Root(g11 / g00);
    // h lies between 1 and g2 for boost and cut alike, so the quotient under the root is not
    // negative. At unity gain it would be 0/0, which InitializeWithMultiplier avoids.
    double const dw =
        std::tan(Root((h - g2) / (1.0 - h)) * (omega / 2) / (q * multiplier)) * (1.0 + bandWarp * Root(f00 / f11));
    double const c = dw * dw * f11 + 2.0 * bandWarp * (Root(f11 * f00) - f01);
    double const dd = 2.0 * bandWarp * (g01 - Root(g00 * g11));
    double const p = Root((c + dd) / f);
    double const r = Root((dd * h + c * g2) / f);
    // At DC numerator and denominator both sum to 4·bandWarp, so the gain is 1; at Nyquist the
    // alternating sums are 4·g1 and 4, which gives the prescribed g1.
    return {bandWarp + g1 + r,  -2.0 * (g1 - bandWarp), bandWarp + g1 - r,
            1.0 + bandWarp + p, 2.0 * bandWarp - 2.0,   1.0 + bandWarp - p};
  }

  template<typename FilterAt, typename StateAt>
  void PrepareChain(FilterAt filterAt, StateAt stateAt, int filterCount)
  {
    if (filterCount < 2 || !filterAt(0).AllowOrder4)
      return;
    // Five sections give the pairs (0, 1) and (2, 3); section 4 stays a biquad.
    for (int i = 0; i + 1 < filterCount; i += 2)
      filterAt(i).InitializeFilterOrder4Optimization(filterAt(i + 1), stateAt(i), stateAt(i + 1));
  }
} // namespace

MFilter::MFilter(MFilter const& other) noexcept
    : Gain(other.Gain), Frequency(other.Frequency), SampleRate(other.SampleRate), Q(other.Q), B0(other.B0),
      A1(other.A1), B1(other.B1), A2(other.A2), B2(other.B2), Changed(true), AllowOrder4(other.AllowOrder4),
      Type(other.Type), CosOmega(other.CosOmega), Alpha(other.Alpha), Omega(other.Omega)
{
}

MFilter& MFilter::operator=(MFilter const& other) noexcept
{
  // Without this exit a self-assignment would free the filter's own fourth-order section.
  if (this == &other)
    return *this;
  delete Order4;
  Order4 = nullptr;
  Arrays = nullptr;
  Gain = other.Gain;
  Frequency = other.Frequency;
  SampleRate = other.SampleRate;
  Q = other.Q;
  B0 = other.B0;
  A1 = other.A1;
  B1 = other.B1;
  A2 = other.A2;
  B2 = other.B2;
  Changed = true;
  AllowOrder4 = other.AllowOrder4;
  Type = other.Type;
  CosOmega = other.CosOmega;
  Alpha = other.Alpha;
  Omega = other.Omega;
  return *this;
}

MFilter::~MFilter()
{
  delete Order4;
}

void MFilter::Initialize(MFilterType::Enum type, double gain, double frequency, double sampleRate, double q)
{
  Type = type;
  Frequency = frequency;
  SampleRate = sampleRate;
  Q = q;
  Omega = frequency * TwoPi / sampleRate;
  // Pole of the one-pole types: 1000 Hz at 48000 Hz gives Omega 0.1309 and p 0.8773, so LowPass6
  // gets B0 = 0.1227 and a DC gain of B0 / (1 − p) = 1.
  double const p = std::exp(-Omega);
  switch (Type)
  {
  case MFilterType::LowPass6:
    B0 = 1.0 - p;
    B1 = 0.0;
    A1 = p;
    break;
  case MFilterType::HighPass6:
    // Opposite weights cancel DC; the factor (1 + p) / 2 brings the gain at Nyquist to 1.
    B0 = 0.5 * p + 0.5;
    B1 = -(0.5 * p + 0.5);
    A1 = p;
    break;
  case MFilterType::AllPass1:
    B0 = p;
    B1 = -1.0;
    A1 = p;
    break;
  case MFilterType::LowPassFixedZero:
  case MFilterType::HighPassFixedZero:
  {
    double const l = FixedZeroGain - FixedZeroGain * p;
    if (Type == MFilterType::LowPassFixedZero)
    {
      B0 = l;
      B1 = l * FixedZeroWeight;
    }
    else
    {
      // The low-pass subtracted from 1 over the same denominator: B0 = 1 − l and B1 = −p −
      // l·FixedZeroWeight, so both outputs add up to the input.
      B0 = FixedZeroGain * p + FixedZeroComplement;
      B1 = -(l * FixedZeroWeight + p);
    }
    A1 = p;
    break;
  }
  case MFilterType::LowPassBilinear:
  case MFilterType::HighPassBilinear:
  {
    // At a quarter of the sample rate s = 1 and c = 0, so g = 0.5 and A1 = 0: the low-pass
    // averages two neighbouring samples.
    double const s = std::sin(Omega), c = std::cos(Omega);
    double const g = s / (s + 1.0 + c);
    A1 = (1.0 - s + c) / (s + 1.0 + c);
    if (Type == MFilterType::LowPassBilinear)
    {
      B0 = g;
      B1 = g;
    }
    else
    {
      B0 = 1.0 - g;
      B1 = -(A1 + g);
    }
    break;
  }
  default:
    CosOmega = std::cos(Omega);
    Alpha = std::sin(Omega) / (Q + Q);
    Gain = gain;
    InitializeWithMultiplier(std::exp(gain * GainToExponent));
    return;
  }
  // The section may have held a second-order design before, whose second-delay weights would
  // otherwise stay in effect.
  A2 = 0.0;
  B2 = 0.0;
  Changed = true;
}

void MFilter::InitializeWithMultiplier(double multiplier)
{
  Changed = true;
  double const a = multiplier, c = CosOmega, alpha = Alpha;
  Biquad k;
  switch (Type)
  {
  case MFilterType::Peak:
    // At the centre frequency the gain is a / (1 / a) = a²: for 12 dB, a = 1.995 and a² = 3.98.
    k = {1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a};
    break;
  case MFilterType::PeakAnalog:
    // Near unity gain PeakAnalog's bandwidth quotient degenerates, while this form passes smoothly
    // to equal numerator and denominator.
    if (std::fabs(a - 1.0) <= 1e-5)
      k = {1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a};
    else
      k = PeakAnalog(a, Q, Omega);
    break;
  case MFilterType::LowShelf:
  {
    double const r = 2.0 * std::sqrt(a) * alpha;
    // The gain comes to a² at DC and 1 at Nyquist; HighShelf swaps the two ends.
    k = {a * ((a + 1.0) - (a - 1.0) * c + r), 2.0 * a * ((a - 1.0) - (a + 1.0) * c),
         a * ((a + 1.0) - (a - 1.0) * c - r), (a + 1.0) + (a - 1.0) * c + r,
         -2.0 * ((a - 1.0) + (a + 1.0) * c),  (a + 1.0) + (a - 1.0) * c - r};
    break;
  }
  case MFilterType::HighShelf:
  {
    double const r = 2.0 * std::sqrt(a) * alpha;
    k = {a * ((a + 1.0) + (a - 1.0) * c + r), -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
         a * ((a + 1.0) + (a - 1.0) * c - r), (a + 1.0) - (a - 1.0) * c + r,
         2.0 * ((a - 1.0) - (a + 1.0) * c),   (a + 1.0) - (a - 1.0) * c - r};
    break;
  }
  case MFilterType::LowPass:
    k = {(1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha};
    break;
  case MFilterType::HighPass:
    k = {(1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha};
    break;
  case MFilterType::BandPass:
    k = {alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha};
    break;
  case MFilterType::Notch:
    k = {1.0, -2.0 * c, 1.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha};
    break;
  case MFilterType::AllPass:
    // The numerator is the denominator in reverse order, which keeps the magnitude at 1 and
    // changes phase alone.
    k = {1.0 - alpha, -2.0 * c, 1.0 + alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha};
    break;
  default:
    ThrowInvalidType();
  }
  B0 = k.b0 / k.a0;
  A1 = -k.a1 / k.a0;
  B1 = k.b1 / k.a0;
  A2 = -k.a2 / k.a0;
  B2 = k.b2 / k.a0;
}

MFilterOrder4* MFilter::InitializeFilterOrder4Optimization(MFilter& second, MFilterState* firstState,
                                                           MFilterState* secondState)
{
  // A change in either filter forces a recomputation, because the product mixes the coefficients
  // of both.
  if (!Changed && !second.Changed && Order4)
    return Order4;
  // States are cleared at creation alone; a later recomputation keeps the running history, so
  // changing a parameter does not silence the chain.
  if (!Order4)
  {
    Order4 = new MFilterOrder4();
    if (firstState)
      *firstState = MFilterState();
    if (secondState)
      *secondState = MFilterState();
  }
  if (Changed || !HasCurrentArrays(*this))
    MFilterUpdateArraysPtr(*this);
  if (second.Changed || !HasCurrentArrays(second))
    MFilterUpdateArraysPtr(second);
  MFilterOrder4InitializePtr(*Order4, *this, second);
  return Order4;
}

void MFilterPrepareOrder4Chain(MFilter* filters, MFilterState* states, int filterCount)
{
  PrepareChain([filters](int i) -> MFilter& { return filters[i]; },
               [states](int i) { return states ? states + i : nullptr; }, filterCount);
}

void MFilterPrepareOrder4Chain(MFilter* const* filters, MFilterState* const* states, int filterCount)
{
  PrepareChain([filters](int i) -> MFilter& { return *filters[i]; },
               [states](int i) { return states ? states[i] : nullptr; }, filterCount);
}
