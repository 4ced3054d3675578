#pragma once

// Direct form I biquads as plain loops in double precision, compiled at -O3 for the baseline processor: the
// reference the filter kernels are measured against.
namespace MFilterPlain
{
  /// b0, b1, b2 and the added feedback weights a1, a2 (y[n] = b0·x[n] + … + a1·y[n−1] + a2·y[n−2]).
  struct Section
  {
    double b0, b1, b2, a1, a2;
  };

  /// y[n−1], y[n−2], x[n−1], x[n−2].
  struct History
  {
    double y1, y2, x1, x2;
  };

  /// One section over float samples.
  void Process(Section const& s, History& h, float const* src, float* dst, int count);

  /// A chain of sections over float samples: widened once into `scratch` (count doubles), then each section in
  /// turn over the whole block, then rounded back.
  void ProcessChain(Section const* sections, History* histories, int sectionCount, float const* src, float* dst,
                    double* scratch, int count);

  /// The textbook second-order designs (bilinear transform with prewarping): a peaking section of `gainDb` at
  /// `frequency` with quality q, and high- and low-pass sections of quality q. The floor any filter redesign pays
  /// per section.
  Section DesignPeak(double frequency, double q, double gainDb, double sampleRate);
  Section DesignHighPass(double frequency, double q, double sampleRate);
  Section DesignLowPass(double frequency, double q, double sampleRate);

  /// The quality of section k of an order-2n Butterworth cascade.
  double ButterworthQ(int k, int n);
} // namespace MFilterPlain
