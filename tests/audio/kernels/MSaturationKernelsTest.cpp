// Saturation block kernels: selection, and every build against a scalar reference of the block law written from
// the definition, with the 8-wide builds' sine, tanh and arctangent and the reciprocal estimate emulated step by
// step; the shapes at their documented values against mpmath.
#include "MLaneMathReference.h"
#include "audio/SaturationOracle.h"
#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernelTestSupport.h"
#include "audio/kernels/MSaturationTestSupport.h"
#include "audio/saturation/MSaturation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace
{
  using namespace MSaturationTestSupport;

  float MulAdd(float a, float b, float c, bool fused)
  {
    return fused ? std::fma(a, b, c) : a * b + c;
  }
  int TruncToInt(float v)
  {
    return _mm_cvttss_si32(_mm_set_ss(v));
  }
  float MinPs(float a, float b)
  {
    return a < b ? a : b;
  } // the second operand where either is NaN

  // ---- Reference, written from the definition of the frame and the shapes ----

  float RefFold(float v, bool wide)
  {
    int n = TruncToInt(v);
    float r = wide ? v - std::trunc(v) : v - static_cast<float>(n);
    return (n & 1) ? 1.0f - r : r;
  }

  float TanhPolynomial(float a)
  {
    float w = a * a;
    float w2 = w * w;
    float w4 = w2 * w2;
    float p = Fma(w2, Fma(FloatFromBits(0x3CA9134E), w, FloatFromBits(0xBD5C1E2D)),
                  Fma(w4, FloatFromBits(0xBBBAF0EA), Fma(FloatFromBits(0x3E088393), w, FloatFromBits(0xBEAAAA99))));
    return Fma(a * w, p, a);
  }

  float TanhExponential(float a)
  {
    float x2 = a + a;
    float n = std::nearbyint(a * FloatFromBits(0x4038AA3B));
    float const e = MLaneMathReference::Exp(x2, n); // +inf from 87.3 on, NaN kept
    float d = e + 1.0f;
    float r0 = Rcp(d);
    float h = r0 * -2.0f;
    float g = Fma(d, h, 2.0f);
    float t = 1.0f + Fma(-g, r0, h);
    return e == INFINITY ? 1.0f : t;
  }

  float TanhApprox(float z)
  {
    float a = std::fabs(z);
    float t = a <= 0.625f ? TanhPolynomial(a) : TanhExponential(a);
    if (a > FloatFromBits(0x4231999A))
      t = 1.0f;
    return std::copysign(std::fabs(t), z);
  }

  // Arctangent of the 8-wide builds' vector steps: three ranges split at tan(π/8) and tan(3π/8) (a bound takes the
  // middle range), the reduced quotient by the reciprocal estimate and one fused Newton step, the polynomial, the
  // range's offset and the sign of g.
  // `range` forces 0 (below), 1 (middle) or 2 (above) instead of the bounds' choice.
  float AtanApprox(float g, int range = -1)
  {
    float r = std::fabs(g);
    bool lo = FloatFromBits(0x3ED413CD) <= r;
    bool hi = r <= FloatFromBits(0x401A827A);
    if (range >= 0)
    {
      lo = range >= 1;
      hi = range <= 1;
    }
    float num = (lo ? -1.0f : 0.0f) + (hi ? r : 0.0f);
    float den = (hi ? 1.0f : 0.0f) + (lo ? r : 0.0f);
    float e = Rcp(den);
    float q0 = num * e;
    float q = Fma(-e, Fma(q0, den, -num), q0);
    float z = q * q;
    float z2 = z * z;
    float p = Fma(z2, Fma(FloatFromBits(0x3DA4F0D1), z, FloatFromBits(0xBE0E1B85)),
                  Fma(FloatFromBits(0x3E4C925F), z, FloatFromBits(0xBEAAAA2A)));
    float v = Fma(z * q, p, q);
    float offset = !lo ? 0.0f : hi ? FloatFromBits(0x3F490FDB) : FloatFromBits(0x3FC90FDB);
    return std::copysign(v + offset, g);
  }

  /// n/d as a vector step forms it: the reciprocal estimate and one Newton step, fused in the 8-wide builds.
  float RefinedQuotient(float n, float d, bool wide)
  {
    float r = Rcp(d);
    float q0 = n * r;
    return wide ? Fma(-r, Fma(d, q0, -n), q0) : (n - d * q0) * r + q0;
  }

  struct Law
  {
    Shape shape;
    bool threshold, fold, asymmetry;
    MSaturationBase s;

    float Lin(float a) const { return s.OutputScale * a; }
    float Knee(float shaped, bool wide) const { return MulAdd(shaped, s.OutScale, s.Threshold, wide) * s.OutputScale; }

    // Argument of the shape in a vector step.
    float StepArgument(float a, bool wide) const
    {
      if (!threshold && !fold)
        return a * s.InScale;
      if (threshold && !fold)
        return (a - s.Threshold) * s.InScale;
      if (!threshold)
        return RefFold(a, wide) * s.InScale;
      float k = wide ? Fma(-s.Threshold, s.InScale, s.InScale) : (1.0f - s.Threshold) * s.InScale;
      return RefFold((a - s.Threshold) * s.FoldScale, wide) * k;
    }

    float StepMagnitude(float a, float shaped, bool wide) const
    {
      float go = s.OutputScale * s.OutScale;
      if (!threshold && !fold)
        return a < 1.0f ? shaped * go : s.ClipValue;
      if (threshold && !fold)
        return a < s.Threshold ? Lin(a) : a < 1.0f ? Knee(shaped, wide) : s.ClipValue;
      if (!threshold)
        return shaped * go;
      return a < s.Threshold ? Lin(a) : Knee(shaped, wide);
    }

    float SingleShape(float v) const { return shape == Shape::Soft1 ? std::sin(v) : std::tanh(v); }

    /// Soft1 and Clip1 take the path through StepArgument/StepMagnitude (their vector sine needs the whole step);
    /// the other shapes compute each lane on its own in ShapeMagnitude.
    bool LaneByLane() const { return shape != Shape::Soft1 && shape != Shape::Clip1; }

    /// fold(a) as a path applies it: every vector lane, single samples only beyond 1.
    float FoldedMagnitude(float a, bool step, bool wide) const { return step || a > 1.0f ? RefFold(a, wide) : a; }
    /// The folded excess of the threshold-and-fold variant.
    float FoldedExcess(float a, bool wide) const { return RefFold((a - s.Threshold) * s.FoldScale, wide); }
    /// (1 − t)·f of a single sample beyond 1: fused in the 8-wide builds.
    float SingleWidth(float f, bool wide) const { return wide ? Fma(-f, s.Threshold, f) : f * (1.0f - s.Threshold); }

    // Soft2: g(c) = c − 0.15c² − 0.15c³, grouped per path.
    float Soft2G(float c, bool step, bool wide) const
    {
      if (step)
      {
        float q = (c * c) * -0.15f;
        return wide ? Fma(c, q, q + c) : (q * c) + (q + c);
      }
      float q = (c * c) * 0.15f;
      return wide ? c + Fma(-c, q, -q) : c - ((q * c) + q);
    }

    float Soft2(float a, bool step, bool wide) const
    {
      float const P = s.InScale, Q = s.OutScale, N = s.OutputScale, t = s.Threshold;
      if (!threshold)
      {
        if (!fold && a >= 1.0f)
          return s.ClipValue;
        float v = fold ? FoldedMagnitude(a, step, wide) : a;
        return Soft2G(v * P, step, wide) * (Q * N);
      }
      if (a < t)
        return a * N;
      if (!fold && a >= 1.0f)
        return s.ClipValue;
      float c;
      if (!fold || (!step && a <= 1.0f))
        c = (a - t) * P;
      else if (step)
        c = FoldedExcess(a, wide) * (wide ? Fma(-t, P, P) : (1.0f - t) * P);
      else
        c = SingleWidth(FoldedExcess(a, wide), wide) * P;
      return MulAdd(Soft2G(c, step, wide), Q, t, wide) * N;
    }

    // Soft3: h(c) = 1 − c² at c = v·P − 1; steps and single samples alike except for the folded excess.
    float Soft3Knee(float c, bool wide) const
    {
      float const Q = s.OutScale, N = s.OutputScale, t = s.Threshold;
      return wide ? Fma(-Fma(c, c, -1.0f), Q, t) * N : ((1.0f - c * c) * Q + t) * N;
    }

    float Soft3(float a, bool step, bool wide) const
    {
      float const P = s.InScale, QN = s.OutScale * s.OutputScale, t = s.Threshold;
      if (!threshold)
      {
        if (!fold && a >= 1.0f)
          return s.ClipValue;
        float c = MulAdd(fold ? FoldedMagnitude(a, step, wide) : a, P, -1.0f, wide);
        if (!wide)
          return (1.0f - c * c) * QN;
        return fold ? Fma(-c, c, 1.0f) * QN : Fma(-(c * c), QN, QN);
      }
      if (a < t)
        return a * s.OutputScale;
      if (!fold && a >= 1.0f)
        return s.ClipValue;
      float c;
      if (!fold || (!step && a <= 1.0f))
        c = MulAdd(a - t, P, -1.0f, wide);
      else if (step)
        c = wide ? Fma((1.0f - t) * FoldedExcess(a, wide), P, -1.0f)
                 : FoldedExcess(a, wide) * ((1.0f - t) * P) + -1.0f;
      else
        c = MulAdd(SingleWidth(FoldedExcess(a, wide), wide), P, -1.0f, wide);
      return Soft3Knee(c, wide);
    }

    // Soft4: u / ((t·u)² + 1); vector steps through the refined reciprocal, single samples divide.
    float Soft4Quotient(float n, float u, bool step, bool wide) const
    {
      float tu = s.InScale * u;
      float d = MulAdd(tu, tu, 1.0f, wide);
      return step ? RefinedQuotient(n, d, wide) : n / d;
    }

    float Soft4(float a, bool step, bool wide) const
    {
      float const g = s.OutputScale, T = s.Threshold;
      if (!threshold)
      {
        if (!fold && a >= 1.0f)
          return s.ClipValue;
        float v = fold ? FoldedMagnitude(a, step, wide) : a;
        return Soft4Quotient(g * v, v, step, wide);
      }
      if (a < T)
        return g * a;
      if (!fold && a >= 1.0f)
        return s.ClipValue;
      float u;
      if (!fold || (!step && a <= 1.0f))
        u = a - T;
      else if (step)
        u = (1.0f - T) * FoldedExcess(a, wide);
      else
        u = SingleWidth(FoldedExcess(a, wide), wide);
      return (Soft4Quotient(u, u, step, wide) + T) * g;
    }

    // Clip2: q(y, L) = (y·L)(y² + 27) / (9y² + 27).
    float Clip2Q(float y, float L, bool step, bool wide) const
    {
      float y2 = y * y;
      float n = (y * L) * (y2 + 27.0f);
      float d = MulAdd(y2, 9.0f, 27.0f, wide);
      return step ? RefinedQuotient(n, d, wide) : n / d;
    }

    float Clip2(float a, bool step, bool wide) const
    {
      float const g = s.InScale, h = s.OutScale, G = s.OutputScale, T = s.Threshold;
      if (!threshold)
      {
        if (!fold && a >= 1.0f)
          return s.ClipValue;
        return Clip2Q(g * (fold ? FoldedMagnitude(a, step, wide) : a), h * G, step, wide);
      }
      if (a < T)
        return G * a;
      if (!fold && a >= 1.0f)
        return s.ClipValue;
      float u;
      if (!fold || (!step && a <= 1.0f))
        u = (a - T) * g;
      else if (step)
        u = FoldedExcess(a, wide) * (wide ? Fma(-T, g, g) : (1.0f - T) * g);
      else
        u = SingleWidth(FoldedExcess(a, wide), wide) * g;
      return (Clip2Q(u, h, step, wide) + T) * G;
    }

    // Clip3: w·atan(t·v); the approximation only in the 8-wide builds' vector steps.
    float Clip3(float a, bool step, bool wide) const
    {
      float const t = s.InScale, w = s.OutScale, g = s.OutputScale, T = s.Threshold;
      auto at = [&](float v) { return step && wide ? AtanApprox(v) : std::atan(v); };
      if (!threshold)
      {
        if (!fold && a >= 1.0f)
          return s.ClipValue;
        float v = at(t * (fold ? FoldedMagnitude(a, step, wide) : a));
        if (step)
          return (g * w) * v;
        return !fold && !asymmetry ? v * (w * g) : (v * w) * g;
      }
      if (a < T)
        return g * a;
      if (!fold && a >= 1.0f)
        return s.ClipValue;
      float arg;
      if (!fold || (!step && a <= 1.0f))
        arg = t * (a - T);
      else if (step)
        arg = (wide ? Fma(-T, t, t) : (1.0f - T) * t) * FoldedExcess(a, wide);
      else
        arg = SingleWidth(FoldedExcess(a, wide), wide) * t;
      return MulAdd(at(arg), w, T, wide) * g;
    }

    float ShapeMagnitude(float a, bool step, bool wide) const
    {
      switch (shape)
      {
      case Shape::Soft2:
        return Soft2(a, step, wide);
      case Shape::Soft3:
        return Soft3(a, step, wide);
      case Shape::Soft4:
        return Soft4(a, step, wide);
      case Shape::Clip2:
        return Clip2(a, step, wide);
      case Shape::Clip3:
        return Clip3(a, step, wide);
      default:
        ADD_FAILURE() << "not a lane-by-lane shape";
        return 0.0f;
      }
    }

    float Plain(float shaped, bool wide) const
    {
      bool outTimesGain = !wide && (shape == Shape::Soft1 || (!fold && !asymmetry));
      return outTimesGain ? shaped * (s.OutScale * s.OutputScale) : (shaped * s.OutScale) * s.OutputScale;
    }

    float SingleMagnitude(float a, bool wide) const
    {
      float t = s.Threshold;
      if (!threshold && !fold)
        return a < 1.0f ? Plain(SingleShape(a * s.InScale), wide) : s.ClipValue;
      if (threshold && !fold)
        return a < t ? Lin(a) : a < 1.0f ? Knee(SingleShape((a - t) * s.InScale), wide) : s.ClipValue;
      if (!threshold)
        return Plain(SingleShape((a > 1.0f ? RefFold(a, wide) : a) * s.InScale), wide);
      if (a < t)
        return Lin(a);
      float w;
      if (a <= 1.0f)
        w = a - t;
      else
      {
        float r = RefFold((a - t) * s.FoldScale, wide);
        w = wide ? Fma(-r, t, r) : (1.0f - t) * r;
      }
      return Knee(SingleShape(w * s.InScale), wide);
    }

    float MixStep(float x, float m, bool wide) const
    {
      float sg = x < 0.0f ? -m : m;
      float keep = x * (1.0f - s.Mix);
      if (asymmetry)
      {
        float e = MinPs(std::fabs(sg - x), std::fabs(sg));
        return wide ? Fma(s.Mix, Fma(e * e, s.Asymmetry, sg), keep) : keep + s.Mix * (sg + s.Asymmetry * (e * e));
      }
      return wide ? Fma(s.Mix, sg, keep) : keep + s.Mix * sg;
    }

    float MixSingle(float x, float m, bool wide) const
    {
      float sg = x < 0.0f ? -m : m;
      float d = sg - x;
      if (asymmetry)
      {
        float e = MinPs(std::fabs(d), std::fabs(sg));
        return wide ? Fma(Fma(e * e, s.Asymmetry, d), s.Mix, x) : x + s.Mix * (d + s.Asymmetry * (e * e));
      }
      return wide ? Fma(d, s.Mix, x) : x + s.Mix * d;
    }

    void Step(float const* x, float* y, int width, bool wide) const
    {
      if (LaneByLane())
      {
        for (int k = 0; k < width; ++k)
          y[k] = MixStep(x[k], ShapeMagnitude(std::fabs(x[k]), true, wide), wide);
        return;
      }
      std::vector<float> args(width);
      for (int k = 0; k < width; ++k)
        args[k] = StepArgument(std::fabs(x[k]), wide);
      for (int k = 0; k < width; ++k)
      {
        float shaped;
        if (!wide)
          shaped = SingleShape(args[k]);
        else if (shape == Shape::Soft1)
          shaped = MLaneMathReference::Sin(args[k]);
        else
          shaped = TanhApprox(args[k]);
        y[k] = MixStep(x[k], StepMagnitude(std::fabs(x[k]), shaped, wide), wide);
      }
    }

    float Single(float x, bool wide) const
    {
      float a = std::fabs(x);
      return MixSingle(x, LaneByLane() ? ShapeMagnitude(a, false, wide) : SingleMagnitude(a, wide), wide);
    }

    /// The block as a build walks it.
    std::vector<float> Block(std::vector<float> const& x, int count, bool wide) const
    {
      std::vector<float> y(x.size());
      int i = 0;
      if (wide)
      {
        for (; count - i >= 8; i += 8)
          Step(&x[i], &y[i], 8, true);
        if (count - i >= 4)
        {
          Step(&x[i], &y[i], 4, true);
          i += 4;
        }
      }
      else
        for (; count - i >= 4; i += 4)
          Step(&x[i], &y[i], 4, false);
      for (; i < count; ++i)
        y[i] = Single(x[i], wide);
      return y;
    }
  };

  MSaturation Configured(int type, double threshold, char normalize, float mix, float asymmetry)
  {
    MSaturation s;
    s.Mix = mix;
    s.Asymmetry = asymmetry;
    s.Initialize(type, threshold, normalize, 0);
    return s;
  }

  // Raw settings for probing a shape: output = gain·out·shape(in·a) below magnitude 1 with mix 1.
  MSaturation Probe(float in)
  {
    MSaturation s;
    s.Mix = 1.0f;
    s.Asymmetry = 0.0f;
    s.Threshold = 0.0f;
    s.InScale = in;
    s.OutScale = 1.0f;
    s.OutputScale = 1.0f;
    s.ClipValue = 5.0f;
    s.FoldScale = 1.0f;
    return s;
  }

  std::vector<float> Inputs(float threshold)
  {
    std::vector<float> x = {0.0f,
                            -0.0f,
                            threshold,
                            -threshold,
                            std::nextafter(threshold, 0.0f),
                            std::nextafter(threshold, 2.0f),
                            1.0f,
                            -1.0f,
                            std::nextafter(1.0f, 0.0f),
                            -std::nextafter(1.0f, 0.0f),
                            std::nextafter(1.0f, 2.0f),
                            1.25f,
                            1.5f,
                            2.0f,
                            -2.5f,
                            3.0f,
                            -2.0f,
                            7.3f,
                            1e-3f,
                            -99.75f,
                            0.5f,
                            0.75f,
                            1e-30f};
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> d(-3.5f, 3.5f);
    while (x.size() < 1100)
      x.push_back(d(random));
    return x;
  }


  void RunKernel(Fn f, MSaturation const& s, std::vector<float> const& x, std::vector<float>& y, int count)
  {
    MSaturationState state;
    f(s, state, x.data(), y.data(), count);
  }
} // namespace

// Every row of the table returns its own kernel of the build: four flag pairs for each of the seven shapes and one
// anti-aliased kernel per shape; types 7 and 8 share the Soft2 and Clip3 rows.
TEST(MSaturationKernels, SelectorRowsInEveryBuild)
{
  std::set<Fn> all;
  for (BuildInfo const& b : Builds)
  {
    if (!MKernelTest::Required(b.minimumLevel))
      continue;
    SCOPED_TRACE(b.name);
    for (int type : {-1, 9, 100, INT_MIN, INT_MAX})
      for (char aa : {0, 1})
        for (char t : {0, 1})
          for (char f : {0, 1})
            EXPECT_EQ(b.select(aa, t, f, type), nullptr) << type;

    std::set<Fn> shapeKernels, antiAliased;
    for (int type = 0; type <= 8; ++type)
      for (char aa : {0, 1, 2, -1})
        for (char t : {0, 1, 3})
          for (char f : {0, 1, -2})
          {
            SCOPED_TRACE(testing::Message()
                         << "type " << type << " aa " << int(aa) << " t " << int(t) << " f " << int(f));
            Fn got = b.select(aa, t, f, type);
            ASSERT_NE(got, nullptr);
            all.insert(got);
            int shape = TypeOf(ShapeOfType(type));
            if (aa)
            {
              EXPECT_EQ(got, b.select(1, 0, 0, shape)); // one column: the other flags are ignored
              antiAliased.insert(got);
              continue;
            }
            EXPECT_EQ(got, b.select(0, t, f, shape)); // 7 and 8 use the Soft2 and Clip3 rows, flags unchanged
            EXPECT_EQ(got, b.select(0, t != 0, f != 0, type));
            shapeKernels.insert(got);
          }
    EXPECT_EQ(shapeKernels.size(), 28u);
    EXPECT_EQ(antiAliased.size(), 7u);
    for (Fn f : antiAliased)
      EXPECT_EQ(shapeKernels.count(f), 0u);
  }
  // Each build returns its own kernels.
  if (MKernelTest::Required(8))
  {
    EXPECT_EQ(all.size(), 3u * 35u);
  }
}

TEST(MSaturationKernels, PointerSelectsTheLevelsBuildAndInitializeStoresItsResult)
{
  MKernelTesting::ResetAllPointers();
  int level = MSystemInformationBase::GetInstructionSet();
  Selector expected = level > 8 ? Builds[2].select : level == 8 ? Builds[1].select : Builds[0].select;
  // The first call goes through the selector and returns the chosen build's result.
  EXPECT_EQ(MGetSaturationProcessSamplesFnPtr(0, 1, 0, 4), expected(0, 1, 0, 4));
  EXPECT_EQ(reinterpret_cast<void*>(MGetSaturationProcessSamplesFnPtr.Get()), reinterpret_cast<void*>(expected));
  EXPECT_EQ(MGetSaturationProcessSamplesFnPtr(0, 0, 0, 9), nullptr);

  for (int type = 0; type <= 8; ++type)
    for (double threshold : {0.0, 0.4})
    {
      MSaturation s = Configured(type, threshold, 1, 1, 0);
      char fold = (type == 7 || type == 8) ? 1 : 0;
      EXPECT_EQ(s.ProcessSamplesFn, expected(0, threshold > 0 ? 1 : 0, fold, type)) << type;
    }
  MSaturation aa;
  aa.Initialize(2, 0, 1, 1);
  EXPECT_EQ(aa.ProcessSamplesFn, expected(1, 0, 0, 2));
}

// The main check: every build, shape, flag pair, asymmetry and mix against the reference, bit for bit, over
// counts around every step threshold; AVX512 equals AVX2.
TEST(MSaturationKernels, EveryBuildMatchesItsReferenceBitForBit)
{
  for (Shape shape : AllShapes)
    for (double threshold : {0.0, 0.5, 0.3})
      for (char normalize : {1, 0})
        for (float asymmetry : {0.0f, 0.3f})
          for (float mix : {1.0f, 0.65f})
          {
            MSaturation s = Configured(TypeOf(shape), threshold, normalize, mix, asymmetry);
            std::vector<float> const x = Inputs(s.Threshold);
            for (bool withThreshold : {false, true})
              for (bool withFold : {false, true})
              {
                SCOPED_TRACE(testing::Message() << ShapeName(shape) << " threshold " << threshold << " normalize "
                                                << int(normalize) << " asymmetry " << asymmetry << " mix " << mix
                                                << " kernel (" << withThreshold << ", " << withFold << ")");
                Law law{shape, withThreshold, withFold, asymmetry > 0, s};
                std::vector<float> avx2;
                for (BuildInfo const& b : Builds)
                {
                  if (!MKernelTest::Required(b.minimumLevel))
                    continue;
                  Fn f = b.select(0, withThreshold, withFold, TypeOf(shape));
                  for (int count : MKernelTest::BlockCounts())
                  {
                    // Shift the input so the special values land in vector steps and single samples alike.
                    std::vector<float> in(x.begin() + count % 7, x.end());
                    std::vector<float> expected = law.Block(in, count, b.wide);
                    std::vector<float> out(in.size(), 42.0f);
                    RunKernel(f, s, in, out, count);
                    for (int i = 0; i < count; ++i)
                      ASSERT_EQ(BitsOf(out[i]), BitsOf(expected[i]))
                          << b.name << " count " << count << " i " << i << " x " << in[i] << " got " << out[i]
                          << " want " << expected[i];
                    ASSERT_EQ(out[count], 42.0f) << "wrote past the count";
                    if (std::string(b.name) == "AVX2" && count == 1025)
                      avx2 = out;
                    if (std::string(b.name) == "AVX512" && count == 1025)
                    {
                      EXPECT_EQ(std::memcmp(avx2.data(), out.data(), count * sizeof(float)), 0);
                    }
                  }
                }
              }
          }
}

TEST(MSaturationKernels, InPlaceEqualsSeparateAndEmptyCountsTouchNothing)
{
  for (BuildInfo const& b : Builds)
  {
    if (!MKernelTest::Required(b.minimumLevel))
      continue;
    SCOPED_TRACE(b.name);
    for (int type = 0; type <= 6; ++type)
      for (int flags = 0; flags < 4; ++flags)
      {
        MSaturation s = Configured(type, (flags & 1) ? 0.25 : 0.0, 1, 0.8f, 0.2f);
        Fn f = b.select(0, flags & 1, (flags >> 1) & 1, type);
        std::vector<float> const x = Inputs(s.Threshold);
        for (int count : MKernelTest::BlockCounts())
        {
          std::vector<float> separate(x.size());
          RunKernel(f, s, x, separate, count);
          std::vector<float> inPlace = x;
          MSaturationState state;
          f(s, state, inPlace.data(), inPlace.data(), count);
          ASSERT_EQ(std::memcmp(inPlace.data(), separate.data(), count * sizeof(float)), 0) << count;
        }
        for (int count : {0, -1, INT_MIN})
        {
          std::vector<float> out(8, 7.0f);
          MSaturationState state;
          f(s, state, x.data(), out.data(), count);
          EXPECT_EQ(out, std::vector<float>(8, 7.0f));
        }
      }
  }
}

// An output one element after its input is not a supported overlap, but it must not read what the sequential
// loop has already overwritten: the kernels take single samples and give the sequential result.
TEST(MSaturationKernels, OutputOneAfterInputGivesTheSequentialResult)
{
  for (BuildInfo const& b : Builds)
  {
    if (!MKernelTest::Required(b.minimumLevel))
      continue;
    SCOPED_TRACE(b.name);
    for (int type = 0; type <= 6; ++type)
    {
      MSaturation s = Configured(type, 0.0, 1, 0.7f, 0.0f);
      Law law{ShapeOfType(type), false, false, false, s};
      std::vector<float> buffer = Inputs(0.0f);
      buffer.resize(41);
      std::vector<float> expected = buffer;
      for (int i = 0; i < 40; ++i)
        expected[i + 1] = law.Single(expected[i], b.wide);
      MSaturationState state;
      b.select(0, 0, 0, type)(s, state, buffer.data(), buffer.data() + 1, 40);
      for (int i = 0; i < 41; ++i)
        ASSERT_EQ(BitsOf(buffer[i]), BitsOf(expected[i])) << i;
    }
  }
}

// Which samples take vector steps: count 12 in the 8-wide builds is 8 + 4, count 11 is 8 vector + 3 single,
// count 3 is single only; the Default build takes 4s. Inputs are chosen where the two evaluations differ.
TEST(MSaturationKernels, BlocksSplitIntoVectorStepsThenSingleSamples)
{
  for (BuildInfo const& b : Builds)
  {
    if (!MKernelTest::Required(b.minimumLevel))
      continue;
    SCOPED_TRACE(b.name);
    for (Shape shape : AllShapes)
    {
      MSaturation s = Configured(TypeOf(shape), 0.0, 1, 0.65f, 0.0f);
      Law law{shape, false, false, false, s};
      std::vector<float> x;
      for (float v = 0.013f; v < 1.0f && x.size() < 12; v += 0.00371f)
      {
        float step;
        law.Step(&v, &step, 1, b.wide);
        if (step != law.Single(v, b.wide))
          x.push_back(v);
      }
      ASSERT_EQ(x.size(), 12u);
      for (int count : {3, 11, 12})
      {
        std::vector<float> out(12);
        RunKernel(b.select(0, 0, 0, TypeOf(shape)), s, x, out, count);
        int vectorEnd = b.wide ? (count >= 12 ? 12 : count >= 8 ? 8 : count >= 4 ? 4 : 0) : count / 4 * 4;
        for (int i = 0; i < count; ++i)
        {
          float step;
          law.Step(&x[i], &step, 1, b.wide);
          float want = i < vectorEnd ? step : law.Single(x[i], b.wide);
          EXPECT_EQ(BitsOf(out[i]), BitsOf(want)) << ShapeName(shape) << " count " << count << " i " << i;
        }
      }
    }
  }
}

TEST(MSaturationKernels, NaNInGivesNaNOutInEveryVariant)
{
  for (BuildInfo const& b : Builds)
  {
    if (!MKernelTest::Required(b.minimumLevel))
      continue;
    for (int type = 0; type <= 6; ++type)
      for (int flags = 0; flags < 4; ++flags)
        for (float mix : {1.0f, 0.0f, 0.5f})
          for (float asymmetry : {0.0f, 0.5f})
          {
            SCOPED_TRACE(testing::Message() << b.name << " type " << type << " flags " << flags << " mix " << mix);
            MSaturation s = Configured(type, (flags & 1) ? 0.25 : 0.0, 1, mix, asymmetry);
            std::vector<float> x(13, 0.4f);
            for (int i : {0, 5, 9, 12}) // in both kinds of vector step and in the single samples
              x[i] = (i % 2) ? -NAN : NAN;
            x[3] = 1e9f; // a finite lane far out in the same step
            x[6] = INFINITY;
            x[10] = -INFINITY;
            std::vector<float> out(x.size());
            Fn f = b.select(0, flags & 1, (flags >> 1) & 1, type);
            RunKernel(f, s, x, out, 13);
            for (int i : {0, 5, 9, 12})
              EXPECT_TRUE(std::isnan(out[i])) << i;
            // What a NaN or infinite lane computes (a discarded quotient of infinities, say) stays in its lane.
            std::vector<float> clean = x, cleanOut(x.size());
            for (int i : {0, 5, 6, 9, 10, 12})
              clean[i] = 0.4f;
            RunKernel(f, s, clean, cleanOut, 13);
            for (int i : {1, 2, 3, 4, 7, 8, 11})
              EXPECT_EQ(BitsOf(out[i]), BitsOf(cleanOut[i])) << i;
          }
  }
}

TEST(MSaturationKernels, FrameEdges)
{
  for (BuildInfo const& b : Builds)
  {
    if (!MKernelTest::Required(b.minimumLevel))
      continue;
    SCOPED_TRACE(b.name);
    for (int type = 0; type <= 6; ++type)
      for (int count : {1, 4, 8, 12})
      {
        SCOPED_TRACE(testing::Message() << "type " << type << " count " << count);
        // -0 is non-negative: its magnitude comes out as +0.
        MSaturation s = Configured(type, 0.0, 1, 1.0f, 0.0f);
        std::vector<float> x(count, -0.0f), out(count);
        RunKernel(b.select(0, 0, 0, type), s, x, out, count);
        for (float y : out)
          EXPECT_EQ(BitsOf(y), 0u);

        // Mix 0 returns the input.
        MSaturation dry = Configured(type, 0.2, 1, 0.0f, 0.7f);
        std::vector<float> in = Inputs(dry.Threshold);
        for (int flags = 0; flags < 4; ++flags)
        {
          std::vector<float> y(in.size());
          RunKernel(b.select(0, flags & 1, flags >> 1, type), dry, in, y, count);
          for (int i = 0; i < count; ++i)
            EXPECT_EQ(y[i], in[i]);
        }

        // The asymmetry term is decided in double and only strictly above 1e-8: the float nearest 1e-8 lies
        // below it. A clip value so large that E² overflows makes the term visible.
        MSaturation big = Configured(type, 0.0, 1, 1.0f, 0.0f);
        big.ClipValue = 1e30f;
        std::vector<float> over(count, 2.0f), y(count);
        big.Asymmetry = 1e-8f;
        RunKernel(b.select(0, 0, 0, type), big, over, y, count);
        EXPECT_EQ(y[0], 1e30f);
        big.Asymmetry = std::nextafter(1e-8f, 1.0f);
        RunKernel(b.select(0, 0, 0, type), big, over, y, count);
        EXPECT_EQ(y[0], INFINITY);
      }
  }
}

TEST(MSaturationKernels, Soft1AtTheDocumentedPoints)
{
  double const sin45 = SaturationOracle::Value("sin_pi_4");
  for (BuildInfo const& b : Builds)
  {
    if (!MKernelTest::Required(b.minimumLevel))
      continue;
    for (int count : {1, 5, 8, 13}) // single samples and vector steps
    {
      SCOPED_TRACE(testing::Message() << b.name << " count " << count);
      auto at = [&](MSaturation const& s, int t, int f, float x)
      {
        std::vector<float> in(count, x), out(count);
        RunKernel(b.select(0, t, f, 0), s, in, out, count);
        return out[0];
      };
      MSaturation n = Configured(0, 0.0, 1, 1.0f, 0.0f);
      EXPECT_NEAR(at(n, 0, 0, 0.5f), sin45, 2e-7);
      EXPECT_NEAR(at(n, 0, 0, -0.5f), -sin45, 2e-7);
      EXPECT_EQ(at(n, 0, 0, 1.0f), 1.0f);
      EXPECT_EQ(at(n, 0, 0, 3.0f), 1.0f);
      EXPECT_EQ(at(n, 0, 0, -2.0f), -1.0f);

      MSaturation raw = Configured(0, 0.0, 0, 1.0f, 0.0f);
      EXPECT_NEAR(at(raw, 0, 0, 0.5f), SaturationOracle::Value("soft1_raw_half"), 2e-7);
      EXPECT_EQ(at(raw, 0, 0, 1.0f), FloatFromBits(0x3F22F983)); // 0.636619747

      EXPECT_NEAR(at(n, 0, 1, 1.5f), sin45, 2e-7);
      EXPECT_EQ(at(n, 0, 1, 2.0f), 0.0f);
      EXPECT_NEAR(at(n, 0, 1, -2.5f), -sin45, 2e-7);
      EXPECT_NEAR(at(n, 0, 1, 3.0f), 1.0, 2e-7);

      MSaturation t = Configured(0, 0.5, 1, 1.0f, 0.0f);
      EXPECT_NEAR(t.OutputScale, SaturationOracle::Value("soft1_t05_gain"), 3e-7);
      EXPECT_NEAR(at(t, 1, 0, 0.25f), SaturationOracle::Value("soft1_t05_at_025"), 2e-7);
      EXPECT_NEAR(at(t, 1, 0, 0.75f), SaturationOracle::Value("soft1_t05_at_075"), 3e-7);
      EXPECT_EQ(at(t, 1, 0, 1.0f), 1.0f);
      // At the threshold itself the shaped branch starts at the line's end: gain·threshold.
      EXPECT_NEAR(at(t, 1, 0, 0.5f), t.OutputScale * 0.5f, 1e-7);
    }
  }
}

TEST(MSaturationKernels, Clip1AtTheDocumentedPoints)
{
  double const top = SaturationOracle::Value("clip1_top");
  for (BuildInfo const& b : Builds)
  {
    if (!MKernelTest::Required(b.minimumLevel))
      continue;
    SCOPED_TRACE(b.name);
    // A full-scale sine peaks at endValue without normalize and at 1 with it.
    std::vector<float> sine(64), out(64);
    for (int i = 0; i < 64; ++i)
      sine[i] = std::sin(float(i) * 0.09817477f);
    sine[16] = 1.0f;
    MSaturation raw = Configured(4, 0.0, 0, 1.0f, 0.0f);
    EXPECT_NEAR(raw.CurveTop, top, 1e-7);
    RunKernel(b.select(0, 0, 0, 4), raw, sine, out, 64);
    EXPECT_NEAR(*std::max_element(out.begin(), out.end()), top, 2e-7);
    MSaturation n = Configured(4, 0.0, 1, 1.0f, 0.0f);
    EXPECT_NEAR(n.OutputScale, SaturationOracle::Value("clip1_gain"), 1e-6);
    RunKernel(b.select(0, 0, 0, 4), n, sine, out, 64);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 1.0f);
    // Just below 1 the curve has reached the clip value to rounding.
    std::vector<float> below(9, std::nextafter(1.0f, 0.0f));
    RunKernel(b.select(0, 0, 0, 4), n, below, out, 9);
    EXPECT_NEAR(out[0], 1.0f, 1e-6);
    EXPECT_NEAR(out[8], 1.0f, 1e-6);

    for (int count : {1, 8})
    {
      SCOPED_TRACE(count);
      auto at = [&](MSaturation const& s, int t, int f, float x)
      {
        std::vector<float> in(count, x), y(count);
        RunKernel(b.select(0, t, f, 4), s, in, y, count);
        return y[0];
      };
      // The knee starts at gain·threshold, the end of the line.
      MSaturation t = Configured(4, 0.3, 1, 1.0f, 0.0f);
      EXPECT_NEAR(at(t, 1, 0, t.Threshold), t.OutputScale * t.Threshold, 1e-7);
      EXPECT_NEAR(at(t, 1, 0, std::nextafter(1.0f, 0.0f)), 1.0f, 1e-6);
      EXPECT_EQ(at(t, 1, 0, 1.0f), 1.0f);
      EXPECT_NEAR(at(t, 1, 1, 1.0f), t.OutputScale * (t.Threshold + t.CurveTop), 1e-6);
      // Fold without threshold: fold(1) = 1, fold(2) = 0, fold(3.5) = 0.5.
      double g = n.OutputScale;
      EXPECT_NEAR(at(n, 0, 1, 1.0f), g * top, 1e-6);
      EXPECT_EQ(at(n, 0, 1, 2.0f), 0.0f);
      EXPECT_NEAR(at(n, 0, 1, 3.5f), g * SaturationOracle::Value("clip1_half"), 1e-6);
    }
  }
}

// The vector tanh of the 8-wide builds: branch choice at 0.625, exactly ±1 from where e^(2a) overflows.
TEST(MSaturationKernels, TanhApproximationBranches)
{
  MSaturation probe = Probe(64.0f); // tanh argument = 64·input, exact
  struct Case
  {
    float z;
    float want;
  };
  std::vector<Case> cases = {
      {0.625f, TanhPolynomial(0.625f)},
      {std::nextafter(0.625f, 1.0f), TanhExponential(std::nextafter(0.625f, 1.0f))},
      {-0.625f, -TanhPolynomial(0.625f)},
      {3.0f, TanhExponential(3.0f)},
      {43.6f, TanhExponential(43.6f)},
      {43.65f, 1.0f},
      {44.0f, 1.0f},
      {FloatFromBits(0x4231999A), 1.0f},
      {std::nextafter(FloatFromBits(0x4231999A), 100.0f), 1.0f},
      {-44.2f, -1.0f},
      {63.0f, 1.0f},
  };
  EXPECT_NE(TanhPolynomial(0.625f), TanhExponential(0.625f)); // the two branches are distinguishable there
  for (BuildInfo const& b : Builds)
  {
    if (!b.wide || !MKernelTest::Required(b.minimumLevel))
      continue;
    for (int width : {4, 8})
    {
      std::vector<float> in(width), out(width);
      for (Case const& c : cases)
      {
        std::fill(in.begin(), in.end(), c.z / 64.0f);
        in[1] = 0.001f; // the other branch in the same step
        RunKernel(b.select(0, 0, 0, 4), probe, in, out, width);
        EXPECT_EQ(BitsOf(out[0]), BitsOf(c.want)) << b.name << " width " << width << " z " << c.z;
      }
    }
  }
  // The Default build uses tanhf in its vector steps.
  std::vector<float> in(4, 44.0f / 64.0f), out(4);
  RunKernel(MGetSaturationProcessSamplesFn_Default(0, 0, 0, 4), probe, in, out, 4);
  EXPECT_EQ(out[0], std::tanh(44.0f));
}

// Accuracy of the vector sine and tanh over dense sweeps, measured by mpmath.
TEST(MSaturationKernels, VectorSineTanhAndAtanErrorAgainstMpmath)
{
  if (!MKernelTest::Required(8))
    GTEST_SKIP() << "no 8-wide build on this processor";
  struct Sweep
  {
    char const* function;
    int type;
    float in; // power of two: the argument in·a is exact
    double maxUlps, maxAbsolute;
  };
  Sweep const sweeps[] = {
      {"sin", 0, 2.0f, 1.5, 1.2e-7},   // 0 .. 2 covers the used 0 .. π/2
      {"sin", 0, 64.0f, 2.0, 1.2e-7},  // the reduction further out
      {"tanh", 4, 1.0f, 2.5, 1.2e-7},  // both branches near the switch
      {"tanh", 4, 64.0f, 2.5, 1.2e-7}, // up to the clamp
      {"atan", 6, 4.0f, 9.0, 9.0e-7},  // all three ranges of the reduction
      {"atan", 6, 1048576.0f, 9.0, 9.0e-7}, // far into the −1/r range
  };
  for (Sweep const& sw : sweeps)
  {
    SCOPED_TRACE(testing::Message() << sw.function << " over 0 .. " << sw.in);
    MSaturation probe = Probe(sw.in);
    int const n = 1 << 14;
    std::vector<float> a(n), y(n), z(n);
    for (int i = 0; i < n; ++i)
    {
      a[i] = (float(i) + 0.5f) / float(n);
      z[i] = a[i] * sw.in;
    }
    RunKernel(MGetSaturationProcessSamplesFn_AVX2(0, 0, 0, sw.type), probe, a, y, n);
    auto [ulps, absolute] = SaturationOracle::SweepError(sw.function, z, y);
    std::printf("  vector %s over [0, %g): max error %.3g ulp, %.3g absolute\n", sw.function, double(sw.in), ulps,
                absolute);
    EXPECT_GE(ulps, 0.0);
    EXPECT_LE(ulps, sw.maxUlps);
    EXPECT_LE(absolute, sw.maxAbsolute);
  }
}

// A finite argument past 2^31·π/4 in a step makes every overflowing lane of the vector sine take sin 0 (unused by
// the shape, but the step stays defined and matches the reference).
TEST(MSaturationKernels, VectorSineOverflowLanes)
{
  if (!MKernelTest::Required(8))
    GTEST_SKIP();
  MSaturation probe = Probe(1e10f);
  std::vector<float> in = {0.5f, 0.25f, 0.125f, 0.9f, 0.001f, 0.3f, 0.7f, 0.2f}, out(8);
  Law law{Shape::Soft1, false, false, false, probe};
  std::vector<float> expected = law.Block(in, 8, true);
  RunKernel(MGetSaturationProcessSamplesFn_AVX2(0, 0, 0, 0), probe, in, out, 8);
  for (int i = 0; i < 8; ++i)
  {
    EXPECT_EQ(BitsOf(out[i]), BitsOf(expected[i])) << i;
    if (in[i] * 1e10f * 1.27323949f >= 2147483648.0f)
    {
      EXPECT_EQ(out[i], 0.0f) << i;
    }
  }
}

// The arctangent of the 8-wide builds around the bounds of its three ranges (a value equal to a bound takes the
// middle range), and arguments so large that the reciprocal estimate is 0, which still give π/2.
TEST(MSaturationKernels, AtanApproximationRanges)
{
  float const low = FloatFromBits(0x3ED413CD), high = FloatFromBits(0x401A827A);
  struct Case
  {
    float in; // power of two: the argument in·a is exact
    float g;
  };
  std::vector<Case> cases = {
      {4.0f, 0.0f},
      {4.0f, std::nextafter(low, 0.0f)},
      {4.0f, low},
      {4.0f, std::nextafter(low, 1.0f)},
      {4.0f, 1.0f},
      {4.0f, std::nextafter(high, 0.0f)},
      {4.0f, high},
      {4.0f, std::nextafter(high, 4.0f)},
      {4.0f, 3.9f},
      {0x1p100f, 1e29f},
      {0x1p127f, 1.5e38f},
      {0x1p-100f, 1e-31f},
  };
  for (BuildInfo const& b : Builds)
  {
    if (!b.wide || !MKernelTest::Required(b.minimumLevel))
      continue;
    for (int width : {4, 8})
      for (Case const& c : cases)
        for (float sign : {1.0f, -1.0f})
        {
          MSaturation probe = Probe(c.in);
          std::vector<float> in(width, sign * c.g / c.in), out(width);
          in[1] = 0.3f / c.in; // the lower range in the same step
          RunKernel(b.select(0, 0, 0, 6), probe, in, out, width);
          // The frame takes the arctangent of the magnitude and signs the result; −0 counts as non-negative.
          float want = sign < 0 && c.g != 0 ? -AtanApprox(c.g) : AtanApprox(c.g);
          EXPECT_EQ(BitsOf(out[0]), BitsOf(want)) << b.name << " width " << width << " g " << sign * c.g;
          EXPECT_NEAR(out[0], std::atan(double(sign * c.g)), 4e-7 * std::fabs(std::atan(double(c.g))) + 1e-38);
        }
  }
  EXPECT_EQ(Rcp(1.5e38f), 0.0f);
  EXPECT_EQ(AtanApprox(1.5e38f), FloatFromBits(0x3FC90FDB)); // exactly π/2
}

// Each shape at the documented points, in every build, in single samples and in both kinds of vector step, against
// the exact curve computed by mpmath; every output of the block must agree.
TEST(MSaturationKernels, ShapesAtTheDocumentedPoints)
{
  struct Case
  {
    int type;
    double threshold;
    char normalize;
    int t, f; // kernel flags
    float x;
  };
  std::vector<Case> cases = {
      // Soft2 (types 1 and 7)
      {1, 0.0, 1, 0, 0, 0.5f}, {1, 0.0, 1, 0, 0, 0.9f}, {1, 0.0, 1, 0, 0, -0.9f}, {1, 0.0, 1, 0, 0, 1.0f},
      {1, 0.0, 0, 0, 0, 0.5f}, {1, 0.0, 0, 0, 0, 1.0f}, {1, 0.0, 0, 0, 0, 2.0f},
      {7, 0.0, 0, 0, 1, 1.5f}, {7, 0.0, 0, 0, 1, 2.5f}, {7, 0.0, 0, 0, 1, 2.0f}, {7, 0.0, 0, 0, 1, 3.0f},
      {1, 0.5, 1, 1, 0, 0.25f}, {1, 0.5, 1, 1, 0, 0.5f}, {1, 0.5, 1, 1, 0, 0.75f}, {1, 0.5, 1, 1, 0, 1.0f},
      {7, 0.3, 1, 1, 1, 0.3f}, {7, 0.3, 1, 1, 1, 0.8f}, {7, 0.3, 1, 1, 1, 1.35f}, {7, 0.3, 1, 1, 1, 1.7f},
      // Soft3 (type 2)
      {2, 0.0, 1, 0, 0, 0.25f}, {2, 0.0, 1, 0, 0, 0.5f}, {2, 0.0, 1, 0, 0, 0.9f}, {2, 0.0, 1, 0, 0, 1.0f},
      {2, 0.0, 0, 0, 0, 0.25f}, {2, 0.0, 0, 0, 0, 0.5f}, {2, 0.0, 0, 0, 0, 1.0f},
      {2, 0.0, 0, 0, 1, 1.5f}, {2, 0.0, 0, 0, 1, 2.0f}, {2, 0.0, 0, 0, 1, 3.0f},
      {2, 0.5, 1, 1, 0, 0.25f}, {2, 0.5, 1, 1, 0, 0.5f}, {2, 0.5, 1, 1, 0, 0.75f}, {2, 0.5, 1, 1, 0, 1.0f},
      {2, 0.5, 0, 1, 1, 1.25f}, {2, 0.5, 0, 1, 1, 1.75f}, {2, 0.5, 0, 1, 1, 1.5f},
      // Soft4 (type 3)
      {3, 0.0, 1, 0, 0, 0.5f}, {3, 0.0, 1, 0, 0, -0.5f}, {3, 0.0, 1, 0, 0, 1.0f}, {3, 0.0, 1, 0, 0, 3.0f},
      {3, 0.0, 0, 0, 1, 1.5f}, {3, 0.0, 0, 0, 1, 2.0f}, {3, 0.0, 0, 0, 1, 2.5f}, {3, 0.0, 0, 0, 1, 3.0f},
      {3, 0.4, 1, 1, 0, 0.4f}, {3, 0.4, 1, 1, 0, 0.7f}, {3, 0.4, 1, 1, 1, 1.3f}, {3, 0.4, 0, 1, 1, 2.2f},
      // Clip2 (type 5)
      {5, 0.0, 1, 0, 0, 0.0f}, {5, 0.0, 1, 0, 0, 0.5f}, {5, 0.0, 1, 0, 0, 0.999f}, {5, 0.0, 1, 0, 0, 1.0f},
      {5, 0.0, 1, 0, 1, 1.5f}, {5, 0.0, 1, 0, 1, 2.0f}, {5, 0.0, 1, 0, 1, 3.0f}, {5, 0.0, 0, 0, 0, 0.5f},
      {5, 0.25, 1, 1, 0, 0.25f}, {5, 0.25, 1, 1, 0, 0.6f}, {5, 0.25, 1, 1, 1, 1.4f},
      // Clip3 (types 6 and 8)
      {6, 0.0, 1, 0, 0, 0.0f}, {6, 0.0, 1, 0, 0, 0.5f}, {6, 0.0, 1, 0, 0, -0.5f}, {6, 0.0, 1, 0, 0, 0.999f},
      {6, 0.0, 1, 0, 0, 1.0f}, {6, 0.0, 0, 0, 0, 0.5f},
      {8, 0.0, 1, 0, 1, 1.5f}, {8, 0.0, 1, 0, 1, 2.0f}, {8, 0.0, 1, 0, 1, 2.5f}, {8, 0.0, 1, 0, 1, 3.0f},
      {6, 0.2, 1, 1, 0, 0.2f}, {6, 0.2, 1, 1, 0, 0.55f}, {8, 0.2, 1, 1, 1, 1.3f},
  };
  std::vector<SaturationOracle::Point> points;
  for (Case const& c : cases)
    points.push_back({CurveName(ShapeOfType(c.type)), c.threshold, c.normalize, c.f, std::fabs(double(c.x))});
  std::vector<double> const exact = SaturationOracle::Shaped(points);
  ASSERT_EQ(exact.size(), cases.size());
  for (BuildInfo const& b : Builds)
  {
    if (!MKernelTest::Required(b.minimumLevel))
      continue;
    for (int count : {1, 5, 8, 13}) // single samples, 4-lane and 8-lane steps
      for (std::size_t k = 0; k < cases.size(); ++k)
      {
        Case const& c = cases[k];
        MSaturation s = Configured(c.type, c.threshold, c.normalize, 1.0f, 0.0f);
        std::vector<float> in(count, c.x), out(count);
        RunKernel(b.select(0, c.t, c.f, c.type), s, in, out, count);
        double want = std::copysign(exact[k], double(c.x));
        for (int i = 0; i < count; ++i)
          EXPECT_NEAR(out[i], want, 3e-7) << b.name << " count " << count << " type " << c.type << " threshold "
                                          << c.threshold << " normalize " << int(c.normalize) << " kernel (" << c.t
                                          << ", " << c.f << ") x " << c.x;
      }
  }
}

// The values that are exact: the ceiling from magnitude 1 on, the fold's zero, the Soft2 ceiling, and Soft3 where
// every operation is exact — in every build and path. (Quotients through the reciprocal estimate are not exact and
// their bits vary between processors, so none is stored here.)
TEST(MSaturationKernels, ExactValuesInEveryBuildAndPath)
{
  struct Case
  {
    int type;
    double threshold;
    char normalize;
    int t, f;
    float x, want;
  };
  float const soft2Top = 0.60695708f; // the unnormalised Soft2 ceiling
  std::vector<Case> cases = {
      {1, 0.0, 1, 0, 0, 1.0f, 1.0f},       {1, 0.0, 1, 0, 0, -2.5f, -1.0f},     {1, 0.0, 0, 0, 0, 1.0f, soft2Top},
      {1, 0.0, 0, 0, 0, 1.2f, soft2Top},   {7, 0.0, 0, 0, 1, 2.0f, 0.0f},       {1, 0.5, 1, 1, 0, 1.0f, 1.0f},
      {2, 0.0, 1, 0, 0, 0.25f, 0.4375f},   {2, 0.0, 1, 0, 0, 0.5f, 0.75f},      {2, 0.0, 1, 0, 0, 0.9f, 0.99000001f},
      {2, 0.0, 1, 0, 0, 1.0f, 1.0f},       {2, 0.0, 0, 0, 0, 0.25f, 0.21875f},  {2, 0.0, 0, 0, 0, -0.5f, -0.375f},
      {2, 0.0, 0, 0, 0, 4.0f, 0.5f},       {2, 0.0, 0, 0, 1, 1.5f, 0.375f},     {2, 0.0, 0, 0, 1, 2.0f, 0.0f},
      {2, 0.0, 0, 0, 1, 3.0f, 0.5f},       {2, 0.5, 1, 1, 0, 0.25f, 0.33333334f}, {2, 0.5, 1, 1, 0, 0.5f, 0.66666669f},
      {2, 0.5, 1, 1, 0, 0.75f, 0.91666669f}, {2, 0.5, 1, 1, 0, 1.0f, 1.0f},     {2, 0.5, 0, 1, 1, 1.25f, 0.6875f},
      {2, 0.5, 0, 1, 1, 1.75f, 0.6875f},   {2, 0.5, 0, 1, 1, 1.5f, 0.5f},       {3, 0.0, 1, 0, 0, 1.0f, 1.0f},
      {3, 0.0, 1, 0, 0, 3.0f, 1.0f},       {3, 0.0, 1, 0, 0, -1.9f, -1.0f},    {3, 0.0, 0, 0, 1, 2.0f, 0.0f},
      {5, 0.0, 1, 0, 0, 1.0f, 1.0f},       {5, 0.0, 1, 0, 0, 1.75f, 1.0f},       {5, 0.0, 1, 0, 1, 2.0f, 0.0f},
      {6, 0.0, 1, 0, 0, 1.0f, 1.0f},       {6, 0.0, 1, 0, 0, -1.5f, -1.0f},     {6, 0.3, 1, 1, 0, 1.0f, 1.0f},
      {8, 0.0, 1, 0, 1, 2.0f, 0.0f},
  };
  for (int type : {1, 2, 3, 5, 6, 7, 8})
    for (int flags = 0; flags < 4; ++flags)
      cases.push_back({type, (flags & 1) ? 0.3 : 0.0, 1, flags & 1, flags >> 1, 0.0f, 0.0f});
  for (BuildInfo const& b : Builds)
  {
    if (!MKernelTest::Required(b.minimumLevel))
      continue;
    for (int count : {1, 5, 8, 13})
      for (Case const& c : cases)
      {
        MSaturation s = Configured(c.type, c.threshold, c.normalize, 1.0f, 0.0f);
        std::vector<float> in(count, c.x), out(count);
        RunKernel(b.select(0, c.t, c.f, c.type), s, in, out, count);
        for (int i = 0; i < count; ++i)
          EXPECT_EQ(BitsOf(out[i]), BitsOf(c.want))
              << b.name << " count " << count << " type " << c.type << " threshold " << c.threshold << " kernel ("
              << c.t << ", " << c.f << ") x " << c.x << " got " << out[i] << " want " << c.want;
      }
  }
}

// The fold repeats the curve: in a vector step 1.5 and 2.5 give exactly the value at 0.5 and 3 the value at 1 (the
// folded argument is exact); single samples agree to the rounding of the mix.
TEST(MSaturationKernels, InfiniteInputsTakeTheLimitOfTheLaw)
{
  // Full wet: the shaped value at the ceiling, never ∞ − ∞; below full wet the dry part stays infinite.
  float const inf = std::numeric_limits<float>::infinity();
  for (BuildInfo const& b : Builds)
  {
    if (!MKernelTest::Required(b.minimumLevel))
      continue;
    for (int type = 0; type <= 8; ++type)
      for (int t = 0; t < 2; ++t)
        for (int count : {1, 5, 8, 13})
        {
          SCOPED_TRACE(std::string(b.name) + " type " + std::to_string(type) + " threshold kernel " +
                       std::to_string(t) + " count " + std::to_string(count));
          MSaturation wet = Configured(type, t ? 0.3 : 0.0, 1, 1.0f, 0.0f);
          std::vector<float> in(count), out(count);
          for (int i = 0; i < count; ++i)
            in[i] = (i % 2) ? -inf : inf;
          RunKernel(b.select(0, t, 0, type), wet, in, out, count);
          for (int i = 0; i < count; ++i)
            EXPECT_EQ(out[i], (i % 2) ? -1.0f : 1.0f) << "sample " << i;

          MSaturation half = Configured(type, t ? 0.3 : 0.0, 1, 0.5f, 0.0f);
          RunKernel(b.select(0, t, 0, type), half, in, out, count);
          for (int i = 0; i < count; ++i)
            EXPECT_EQ(out[i], in[i]) << "sample " << i;

          MSaturation asymmetric = Configured(type, t ? 0.3 : 0.0, 1, 1.0f, 0.25f);
          RunKernel(b.select(0, t, 0, type), asymmetric, in, out, count);
          for (int i = 0; i < count; ++i)
            EXPECT_TRUE(std::isfinite(out[i])) << "sample " << i;
        }
  }
}

TEST(MSaturationKernels, FoldRepeatsTheCurveForEveryShape)
{
  for (BuildInfo const& b : Builds)
  {
    if (!MKernelTest::Required(b.minimumLevel))
      continue;
    for (int type = 0; type <= 8; ++type)
      for (char normalize : {0, 1})
      {
        SCOPED_TRACE(testing::Message() << b.name << " type " << type << " normalize " << int(normalize));
        MSaturation s = Configured(type, 0.0, normalize, 1.0f, 0.0f);
        Fn f = b.select(0, 0, 1, type);
        auto at = [&](float x, int count)
        {
          std::vector<float> in(count, x), out(count);
          RunKernel(f, s, in, out, count);
          return out[0];
        };
        for (int count : {8, 4})
        {
          EXPECT_EQ(at(1.5f, count), at(0.5f, count));
          EXPECT_EQ(at(2.5f, count), at(0.5f, count));
          EXPECT_EQ(at(-1.5f, count), -at(0.5f, count));
          EXPECT_EQ(at(3.0f, count), at(1.0f, count));
          EXPECT_EQ(at(2.0f, count), 0.0f);
        }
        EXPECT_NEAR(at(1.5f, 1), at(0.5f, 1), 1.2e-7);
        EXPECT_NEAR(at(2.5f, 1), at(0.5f, 1), 2.4e-7);
        EXPECT_NEAR(at(3.0f, 1), at(1.0f, 1), 2.4e-7);
        EXPECT_EQ(at(2.0f, 1), 0.0f);
      }
  }
}

// At the flat top of Soft2 the builds differ in the last place: normalised, the fold kernel gives exactly 1 at
// magnitude 1 and 3 in the Default vector steps, 0.99999994 in the single samples and in the 8-wide builds.
TEST(MSaturationKernels, Soft2TopLastPlaceByBuildAndPath)
{
  MSaturation s = Configured(7, 0.0, 1, 1.0f, 0.0f);
  for (BuildInfo const& b : Builds)
  {
    if (!MKernelTest::Required(b.minimumLevel))
      continue;
    SCOPED_TRACE(b.name);
    Fn f = b.select(0, 0, 1, 7);
    for (float x : {1.0f, 3.0f})
    {
      std::vector<float> in(8, x), out(8);
      RunKernel(f, s, in, out, 8);
      EXPECT_EQ(out[0], b.wide ? 0.99999994f : 1.0f) << x;
    }
    std::vector<float> one = {1.0f}, out(1);
    RunKernel(f, s, one, out, 1);
    EXPECT_EQ(out[0], 0.99999994f); // magnitude 1 keeps the single sample's shaped value through the mix
  }
}

// Clip2 and Clip3 normalised: just below 1 the curve is within rounding of the ceiling; Clip3 rises monotonically
// over the whole range in the vector steps of every build.
TEST(MSaturationKernels, Clip2AndClip3ReachTheCeilingContinuously)
{
  for (BuildInfo const& b : Builds)
  {
    if (!MKernelTest::Required(b.minimumLevel))
      continue;
    SCOPED_TRACE(b.name);
    for (int type : {5, 6})
    {
      MSaturation s = Configured(type, 0.0, 1, 1.0f, 0.0f);
      std::vector<float> below(9, std::nextafter(1.0f, 0.0f)), out(9);
      RunKernel(b.select(0, 0, 0, type), s, below, out, 9);
      EXPECT_NEAR(out[0], 1.0f, 3e-7) << type; // vector step
      EXPECT_NEAR(out[8], 1.0f, 3e-7) << type; // single sample
    }
    MSaturation s = Configured(6, 0.0, 1, 1.0f, 0.0f);
    int const n = 4096;
    std::vector<float> ramp(n), y(n);
    for (int i = 0; i < n; ++i)
      ramp[i] = float(i) / float(n);
    RunKernel(b.select(0, 0, 0, 6), s, ramp, y, n);
    for (int i = 1; i < n; ++i)
      ASSERT_LE(y[i - 1], y[i]) << i;
    EXPECT_LT(y[n - 1], 1.0f);
  }
}
