/*
 * Runs second-order filter sections sample by sample in double precision and computes the
 * coefficients for them. Process and ProcessChain share one loop, and all that lasts between calls
 * is the History the caller passes in, one per section. The design functions return weights
 * already divided by a0 and with the feedback signs flipped, so the loop only multiplies and adds.
 */
#include "MFilterPlain.h"

#include <cmath>

namespace MFilterPlain
{
  namespace
  {
    // src and dst may be the same buffer, as in ProcessChain, because each input is read before
    // its output is written.
    template<typename In, typename Out>
    void Run(Section const& s, History& h, In const* src, Out* dst, int count)
    {
      double x1 = h.x1, x2 = h.x2, y1 = h.y1, y2 = h.y2;
      for (int i = 0; i < count; ++i)
      {
        double const x = src[i];
        double const y = s.b0 * x + s.b1 * x1 + s.b2 * x2 + s.a1 * y1 + s.a2 * y2;
        // The older value moves first; the other way round, x2 would receive the new sample.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        dst[i] = static_cast<Out>(y);
      }
      // History lists the outputs before the inputs.
      h = {y1, y2, x1, x2};
    }
  } // namespace

  void Process(Section const& s, History& h, float const* src, float* dst, int count)
  {
    Run(s, h, src, dst, count);
  }

  void ProcessChain(Section const* sections, History* histories, int sectionCount, float const* src, float* dst,
                    double* scratch, int count)
  {
    for (int i = 0; i < count; ++i)
      scratch[i] = src[i];
    for (int k = 0; k < sectionCount; ++k)
      Run(sections[k], histories[k], scratch, scratch, count);
    for (int i = 0; i < count; ++i)
      dst[i] = static_cast<float>(scratch[i]);
  }

  namespace
  {
    constexpr double Pi = 3.14159265358979323846;

    Section Normalised(double b0, double b1, double b2, double a0, double a1, double a2)
    {
      // A textbook a1 of -2c becomes +2c / a0 here.
      return {b0 / a0, b1 / a0, b2 / a0, -a1 / a0, -a2 / a0};
    }
  } // namespace

  Section DesignPeak(double frequency, double q, double gainDb, double sampleRate)
  {
    // The square root of the linear gain: 6 dB gives about 1.413, and the peak reaches its square,
    // about 1.995. At 0 dB it is 1 and the section passes the signal unchanged.
    double const a = std::pow(10.0, gainDb / 40.0);
    double const w = 2.0 * Pi * frequency / sampleRate;
    double const alpha = std::sin(w) / (2.0 * q);
    double const c = std::cos(w);
    return Normalised(1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a);
  }

  Section DesignHighPass(double frequency, double q, double sampleRate)
  {
    double const w = 2.0 * Pi * frequency / sampleRate;
    double const alpha = std::sin(w) / (2.0 * q);
    double const c = std::cos(w);
    return Normalised((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
  }

  Section DesignLowPass(double frequency, double q, double sampleRate)
  {
    double const w = 2.0 * Pi * frequency / sampleRate;
    double const alpha = std::sin(w) / (2.0 * q);
    double const c = std::cos(w);
    return Normalised((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
  }

  double ButterworthQ(int k, int n)
  {
    // k runs from 0 to n - 1, quality rising with it: n = 2 gives about 0.541 and 1.307.
    return 1.0 / (2.0 * std::cos((2.0 * k + 1.0) * Pi / (4.0 * n)));
  }
} // namespace MFilterPlain
