#pragma once

// MRatioBlender: a ratio 0..1 turned into two weights, the side-chain's and the main signal's, along one of eight
// curves. Ratio 0 is the main signal alone and ratio 1 the side-chain alone in every mode; the modes differ between
// the ends. The scalar form evaluates the curve in double precision; the two block forms give the same curve per
// sample with whole-array vector operations.
//
// Threads: const operations on a value; the block forms run on the audio thread (no allocation, no lock).

#include <cstdint>

class MRatioBlender
{
public:
  /// The curves, in the order of `modenames`.
  enum Modes : std::uint32_t
  {
    Squared,
    Linear,
    ConstantPower,
    Transition,
    Fade,
    FadeSmooth,
    Cut,
    CutSmooth,
  };
  static constexpr int ModeCount = 8;
  /// The curves' names, the ratio module's "Mode" values.
  static char const* const modenames[ModeCount];

  /// The curve; a value outside 0..7 is taken as 7.
  std::uint32_t Mode = ConstantPower;

  /// The weights of one ratio, computed in double and stored as floats.
  void GetRatioValue(double ratio, float& sideChain, float& main) const noexcept;
  /// One ratio per sample: `count` weights of each kind. The outputs may not overlap `ratios`; its contents are
  /// not relied on afterwards. A count of 0 or less writes nothing.
  void GetRatioValues(float* ratios, int count, float* sideChain, float* main) const noexcept;
  /// Sample i of `count` takes the ratio start + i × step, formed in double with the curve's factor applied before
  /// the conversion to float.
  void GetRatioValues(double start, double step, int count, float* sideChain, float* main) const noexcept;
  /// The ramp's weights (as the form above makes them) applied in one pass without storing them:
  /// out[c][i] = main[c][i] × m + side[c][i] × s for each channel. False, with nothing written, where the curve or
  /// the arrays need the separate steps (a curve other than the clamped sines, angles beyond the fitted sine, outputs
  /// overlapping other arrays than their own channel's main or side lying on them).
  bool BlendRamp(double start, double step, int count, float const* const* main, float const* const* side,
                 float* const* out, int channels) const noexcept;

private:
  /// The curve's mode, clamped into the table.
  std::uint32_t CurrentMode() const noexcept { return Mode < std::uint32_t(ModeCount) ? Mode : CutSmooth; }
  /// The factor the curve multiplies the ratio by before its vector steps (1, 2, π/2, π, 2π or 4π as floats).
  static double Factor(std::uint32_t mode) noexcept;
  /// 1 for the clamped-sine curves that end in × 0.5 + 0.5, else 0.
  static int IsSmooth(std::uint32_t mode) noexcept;
  /// The vector steps after the factor: `sideChain` holds factor × ratio, `main` (apart from it) receives the rest.
  static void Finish(std::uint32_t mode, float* sideChain, float* main, int count) noexcept;
};
