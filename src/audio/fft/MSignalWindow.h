#pragma once

// Analysis windows: one table of a length and a type, with its sum and sum of squares for normalisation. Tables are
// built at set-up (Initialize, or Actualise, which rebuilds only when the length or type changed).

#include "kernel/containers/MList.h"
#include "kernel/strings/MString.h"

/// The window types, stored by name.
struct MSignalWindowType
{
  enum Enum : int
  {
    Rectangular = 0, Hamming = 1, Hann = 2, Blackman = 3, Cosine = 4, Lanczos = 5, Bartlett = 6, Gauss = 7,
    Kaiser = 8
  };
  static constexpr int Count = 9;
  /// What ParseString gives for an empty or unknown text, and the default of a new window.
  static constexpr Enum Fallback = Hann;
  static char const* const Names[9];
  /// The value named by `text` (whole text, letters A to Z in any case), else Fallback. [any thread]
  static Enum ParseString(MStringT<60> const& text);
};

/// The channels that feed the analysis, stored by name.
struct MSpectralAnalyzerChannelMode
{
  enum Enum : int
  {
    Left = 0, Right = 1, Mix = 2, LeftAndRight = 3
  };
  static constexpr int Count = 4;
  static char const* const Names[4];
  /// The value named by `text` (letter case ignored), else Mix.
  static Enum ParseString(MStringT<60> const& text);
};

/// I0(x), the zeroth-order modified Bessel function of the first kind, by its power series: terms are added until
/// one squared falls below 10⁻⁸ of the sum, at most 25.
double GetBesselForKaiser(double x) noexcept;

template<class T>
class MSignalWindow;

/// The double form: the windows of the double-precision FIR filters, computed and kept in double.
template<>
class MSignalWindow<double>
{
public:
  static constexpr bool Relocatable = true;

  /// As the float form's Initialize, every formula evaluated in double (Hann, Blackman and Bartlett by their
  /// formulas: 0.5 − 0.5·cos(2πi/M); 0.42 − 0.5·cos(2πi/M) + 0.08·cos(4πi/M); 2i/M up to the middle, 2 − 2i/M
  /// after it), and the values kept in double. Throws MException "Unknown signal window type." (code 0) as the
  /// float form does. [set-up] Allocates when the table grows.
  void Initialize(int size, MSignalWindowType::Enum type, bool complement);
  /// Initialize only when size or type differ from the stored ones.
  void Actualise(int size, MSignalWindowType::Enum type, bool complement);

  int GetSize() const noexcept { return Size; }
  MSignalWindowType::Enum GetType() const noexcept { return Type; }
  double const* GetValues() const noexcept { return Values.GetData(); }
  int GetCount() const noexcept { return Values.GetCount(); }
  double operator[](int i) const noexcept { return Values[i]; }
  double GetSum() const noexcept { return Sum; }
  double GetSumOfSquares() const noexcept { return SumOfSquares; }

  MStaticList<double, 0> Values;
  MSignalWindowType::Enum Type = MSignalWindowType::Hann;
  int Size = 0;
  double Sum = 0;
  double SumOfSquares = 0;
  /// Attenuation in dB that shapes the Kaiser window (β = 0.1102·(A − 8.7) from 20 dB); set by the owner.
  double KaiserAttenuation = 170.0;
};

template<>
class MSignalWindow<float>
{
public:
  static constexpr bool Relocatable = true;

  /// Builds the table of `size` points (none below 1) of `type`, computed in double and stored as float (M = N − 1):
  /// Rectangular 1; Hamming 0.53836 − 0.46164·cos(2πi/M); Hann, Blackman and Bartlett the standard symmetric
  /// windows; Cosine sin(πi/M); Lanczos sin(x)/x with x = 2i/M − 1 (radians, no π); Gauss
  /// exp(−½((i − M/2)·5/M)²); Kaiser I0(β·√(1 − (2(i − N/2)/N)²)) / I0(β), centred on N/2, with β from
  /// KaiserAttenuation (0 below 20 dB). A one-point window is {1}. With `complement` (N ≥ 2) the first half becomes
  /// 1 − the second half, so that two copies overlapped by half sum to one. Throws MException "Unknown signal
  /// window type." (code 0) for a type outside 0 to 8, after storing type and size and sizing the table, with the
  /// sum 0. [set-up] Allocates when the table grows.
  void Initialize(int size, MSignalWindowType::Enum type, bool complement);
  /// Initialize only when size or type differ from the stored ones (the complement flag alone does not rebuild).
  void Actualise(int size, MSignalWindowType::Enum type, bool complement);

  int GetSize() const noexcept { return m_size; }
  MSignalWindowType::Enum GetType() const noexcept { return m_type; }
  float const* GetValues() const noexcept { return m_values.GetData(); }
  int GetCount() const noexcept { return m_values.GetCount(); }
  float operator[](int i) const noexcept { return m_values[i]; }
  float GetSum() const noexcept { return m_sum; }
  float GetSumOfSquares() const noexcept { return m_sumOfSquares; }

  /// Attenuation in dB that shapes the Kaiser window (β = 0.1102·(A − 8.7) from 20 dB); set by the owner.
  double KaiserAttenuation = 170.0;

private:
  MStaticList<float, 0> m_values;
  MSignalWindowType::Enum m_type = MSignalWindowType::Hann;
  int m_size = 0;
  float m_sum = 0;
  float m_sumOfSquares = 0;
};
