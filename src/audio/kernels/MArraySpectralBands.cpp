// The spectral crossover's per-bin steps, one source for the three builds. Generic vectors the compiler lowers with
// each build's registers; no fused operations (-ffp-contract=off), so every build gives the same bits.
#include "audio/kernels/MKernelBuild.h"
#include "audio/kernels/MKernelDecibelGain.h"

namespace MKERNEL_NS
{
  namespace
  {
    using F8 = float __attribute__((vector_size(32)));
    using I8 = int __attribute__((vector_size(32)));
    using U8 = unsigned __attribute__((vector_size(32)));
    using F4 = float __attribute__((vector_size(16)));
    using D4 = double __attribute__((vector_size(32)));

    constexpr int MaxBands = 64;
    constexpr float DecibelsPerNeper = 8.685889638065035f; // 20 / ln 10
    constexpr float LevelFloor = 1e-15f;
    constexpr float Largest = 3.40282347e38f;
    constexpr float RootHalf = 0.707106781186547524f;
    constexpr float Ln2High = 0.693359375f; // ln 2 = Ln2High + Ln2Low, Ln2High with 9 bits so e·Ln2High is exact
    constexpr float Ln2Low = -2.12194440e-4f;
    // ln(1 + x) − x + x²/2 = x³·P(x) for x within [√½ − 1, √2 − 1], highest power first.
    constexpr float LogSeries[] = {7.0376836292e-2f,  -1.1514610310e-1f, 1.1676998740e-1f,
                                   -1.2420140846e-1f, 1.4249322787e-1f,  -1.6668057665e-1f,
                                   2.0000714765e-1f,  -2.4999993993e-1f, 3.3333331174e-1f};

    inline F8 Splat(float v)
    {
      return F8{v, v, v, v, v, v, v, v};
    }

    inline F8 Load(float const* p)
    {
      F8 v;
      __builtin_memcpy(&v, p, sizeof v);
      return v;
    }

    inline void Store(float* p, F8 v)
    {
      __builtin_memcpy(p, &v, sizeof v);
    }

    /// ln(max(x, 1e-15))·20/ln 10 of N vectors of eight lanes at once; NaN and +∞ pass through. Step by step across
    /// all of them (each lane's operations do not depend on N, so the same bits for any N): the series' serial
    /// chains of N vectors run side by side.
    template<int N>
    [[gnu::always_inline]] inline void DecibelsOf(F8 const (&levels)[N], F8 (&decibels)[N])
    {
      F8 x0[N], x[N], p[N];
      I8 e[N];
      for (int i = 0; i < N; ++i)
      {
        x0[i] = levels[i] < Splat(LevelFloor) ? Splat(LevelFloor) : levels[i];
        I8 bits;
        __builtin_memcpy(&bits, &x0[i], sizeof bits);
        // x0 = m·2^e with m in [0.5, 1); x0 is normal here, so the exponent field gives e directly.
        e[i] = ((bits >> 23) & 0xff) - 126;
        I8 const mantissaBits = (bits & 0x007fffff) | 0x3f000000;
        F8 m;
        __builtin_memcpy(&m, &mantissaBits, sizeof m);
        I8 const low = m < Splat(RootHalf);
        e[i] = e[i] + low; // the comparison's true is −1
        x[i] = (low ? m + m : m) - Splat(1.0f);
        p[i] = Splat(LogSeries[0]);
      }
      for (int k = 1; k < 9; ++k)
        for (int i = 0; i < N; ++i)
          p[i] = p[i] * x[i] + Splat(LogSeries[k]);
      for (int i = 0; i < N; ++i)
      {
        F8 const z = x[i] * x[i];
        F8 const ef = __builtin_convertvector(e[i], F8);
        F8 y = p[i] * x[i] * z;
        y = y + ef * Splat(Ln2Low);
        y = y - Splat(0.5f) * z;
        F8 const ln = (x[i] + y) + ef * Splat(Ln2High);
        F8 const db = ln * Splat(DecibelsPerNeper);
        decibels[i] = x0[i] <= Splat(Largest) ? db : x0[i];
      }
    }

    inline F8 Decibels(F8 level)
    {
      F8 const in[1] = {level};
      F8 out[1];
      DecibelsOf<1>(in, out);
      return out[0];
    }

    /// e^(db·ln10/20) on eight lanes, the steps of MArray_ScalePairsByBandGain_Float.
    using DecibelGain::Gains;

    inline D4 SplatD(double v)
    {
      return D4{v, v, v, v};
    }

    /// The decibels of G groups of eight bins in each of `bands` bands (at most Capacity), db[band·G + g]: the
    /// suffix sums per band first (from the last term back), then each band's prefix added to its suffix, rounded to
    /// float. Each lane's steps are the same at any G and Capacity.
    template<int G, int Capacity>
    [[gnu::always_inline]] inline void BandDecibels(float const* decibels, int bands, D4 s, double const* upper,
                                                    double const* lower, F8 (&db)[Capacity * G])
    {
      constexpr int H = 2 * G;
      D4 const zero = SplatD(0.0);
      D4 v[H];
      for (int g = 0; g < G; ++g)
      {
        F8 const level = Load(decibels + 8 * g);
        v[2 * g] = __builtin_convertvector(__builtin_shufflevector(level, level, 0, 1, 2, 3), D4);
        v[2 * g + 1] = __builtin_convertvector(__builtin_shufflevector(level, level, 4, 5, 6, 7), D4);
      }
      D4 suffix[Capacity][H];
      for (int h = 0; h < H; ++h)
        suffix[bands - 1][h] = zero;
      for (int j = bands - 2; j >= 0; --j)
        for (int h = 0; h < H; ++h)
        {
          D4 const t = s * (SplatD(lower[j]) - v[h]);
          suffix[j][h] = (zero < t ? zero : t) + suffix[j + 1][h];
        }
      D4 prefix[H];
      for (int h = 0; h < H; ++h)
        prefix[h] = zero;
      for (int band = 0; band < bands; ++band)
      {
        if (band > 0)
          for (int h = 0; h < H; ++h)
          {
            D4 const t = s * (v[h] - SplatD(upper[band - 1]));
            prefix[h] += zero < t ? zero : t;
          }
        for (int g = 0; g < G; ++g)
        {
          F4 const lo = __builtin_convertvector(prefix[2 * g] + suffix[band][2 * g], F4);
          F4 const hi = __builtin_convertvector(prefix[2 * g + 1] + suffix[band][2 * g + 1], F4);
          db[band * G + g] = __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
        }
      }
    }

    /// The pairs of G groups of eight bins times each band's gains (gain[band·G + g]) into the band rows; Scaled:
    /// each product then times `scale`, a product of its own.
    template<int G, int Capacity, bool Scaled>
    [[gnu::always_inline]] inline void ScaleIntoRows(float const* pairs, F8 const (&gain)[Capacity * G], int bands,
                                                     float* const* rows, int offset, F8 scale)
    {
      F8 a[G], b[G];
      for (int g = 0; g < G; ++g)
      {
        __builtin_memcpy(&a[g], pairs + 16 * g, sizeof(F8));
        __builtin_memcpy(&b[g], pairs + 16 * g + 8, sizeof(F8));
      }
      for (int band = 0; band < bands; ++band)
        for (int g = 0; g < G; ++g)
        {
          F8 const e = gain[band * G + g];
          F8 ga = a[g] * __builtin_shufflevector(e, e, 0, 0, 1, 1, 2, 2, 3, 3);
          F8 gb = b[g] * __builtin_shufflevector(e, e, 4, 4, 5, 5, 6, 6, 7, 7);
          if constexpr (Scaled)
          {
            ga = ga * scale;
            gb = gb * scale;
          }
          __builtin_memcpy(rows[band] + offset + 16 * g, &ga, sizeof ga);
          __builtin_memcpy(rows[band] + offset + 16 * g + 8, &gb, sizeof gb);
        }
    }

    /// G groups of eight bins into every band, for any band count: the decibels, each exponentiated in turn, then
    /// the products. The groups are independent, so two of them give the processor two exponentials to overlap.
    template<int G, bool Scaled>
    inline void Bins(float const* pairs, float const* decibels, float* const* out, int offset, int bands, D4 s,
                     double const* upper, double const* lower, F8 scale)
    {
      F8 db[MaxBands * G];
      BandDecibels<G, MaxBands>(decibels, bands, s, upper, lower, db);
      for (int i = 0; i < bands * G; ++i)
        db[i] = Gains(db[i]);
      ScaleIntoRows<G, MaxBands, Scaled>(pairs, db, bands, out, offset, scale);
    }

    /// Bins for a band count B known to the compiler: the same steps per lane, with all B·G exponentials side by side
    /// (GainsOf). `rows` are the band rows, read once.
    template<int B, int G, bool Scaled>
    [[gnu::always_inline]] inline void BandsOf(float const* pairs, float const* decibels, float* const (&rows)[B],
                                               int offset, D4 s, double const* upper, double const* lower, F8 scale)
    {
      F8 db[B * G];
      BandDecibels<G, B>(decibels, B, s, upper, lower, db);
      F8 gain[B * G];
      DecibelGain::GainsOf<B * G>(db, gain);
      ScaleIntoRows<G, B, Scaled>(pairs, gain, B, rows, offset, scale);
    }

    /// BandsOf over every whole group of eight bins of `count`, sixteen at a time up to four bands (about eight
    /// exponentials side by side fill the processor without running out of registers); returns the bins done.
    template<int B, bool Scaled>
    int WholeGroupsOf(float const* pairs, float const* decibels, float* const* out, int count, D4 s,
                      double const* upper, double const* lower, F8 scale)
    {
      constexpr int G = MKERNEL_WIDE && B <= 4 ? 2 : 1;
      float* rows[B];
      for (int b = 0; b < B; ++b)
        rows[b] = out[b];
      int k = 0;
      for (; k + 8 * G <= count; k += 8 * G)
        BandsOf<B, G, Scaled>(pairs + 2 * k, decibels + k, rows, 2 * k, s, upper, lower, scale);
      for (; k + 8 <= count; k += 8)
        BandsOf<B, 1, Scaled>(pairs + 2 * k, decibels + k, rows, 2 * k, s, upper, lower, scale);
      return k;
    }

    inline D4 LoadD(double const* p)
    {
      D4 v;
      __builtin_memcpy(&v, p, sizeof v);
      return v;
    }

    inline void StoreD(double* p, D4 v)
    {
      __builtin_memcpy(p, &v, sizeof v);
    }

    inline F4 LoadF4(float const* p)
    {
      F4 v;
      __builtin_memcpy(&v, p, sizeof v);
      return v;
    }

    using L4 = long long __attribute__((vector_size(32)));

    /// The rise of one bin, the scalar form of the lanes below (the same operations, so the same bits).
    inline void RiseOne(double before, double sum, double& held, float& out, double scale, double sensitivity,
                        double limit, double decay)
    {
      double const lowest = 1e-8;
      double b = before * scale;
      b = b < lowest ? lowest : b;
      double after = sum * scale;
      after = after < lowest ? lowest : after;
      double const a = after / b;
      double t = (a - 1) * sensitivity;
      t = limit < t ? limit : t;
      float const tau = a > 1 && limit > 0 ? static_cast<float>(t / limit) : 0.0f;
      double h = held * decay;
      h = h < double(tau) ? double(tau) : h;
      held = h;
      out = static_cast<float>(1.0 < h ? 1.0 : h);
    }
  } // namespace
} // namespace MKERNEL_NS

int MKERNEL_NAME(MArray_PushWindowRow_Float)(float const* x, float* slot, double* sums, double* before, int count)
{
  using namespace MKERNEL_NS;
  L4 bad{};
  int k = 0;
  for (; k + 4 <= count; k += 4)
  {
    D4 const v = __builtin_convertvector(LoadF4(x + k), D4);
    D4 const old = __builtin_convertvector(LoadF4(slot + k), D4);
    D4 const s0 = LoadD(sums + k);
    D4 const s1 = v + (s0 - old);
    StoreD(before + k, s0);
    StoreD(sums + k, s1);
    __builtin_memcpy(slot + k, x + k, sizeof(float) * 4);
    bad |= (s1 - s1) != SplatD(0.0); // true for an infinity or a NaN
  }
  int notFinite = (bad[0] | bad[1] | bad[2] | bad[3]) != 0;
  for (; k < count; ++k)
  {
    double const s0 = sums[k];
    double const s1 = double(x[k]) + (s0 - double(slot[k]));
    before[k] = s0;
    sums[k] = s1;
    slot[k] = x[k];
    notFinite |= !(s1 - s1 == 0);
  }
  return notFinite;
}

void MKERNEL_NAME(MArray_TransientRise_Float)(double const* before, double const* sums, double* held, float* out,
                                              int count, double scale, double sensitivity, double limit, double decay)
{
  using namespace MKERNEL_NS;
  D4 const lowest = SplatD(1e-8), one = SplatD(1.0), zero = SplatD(0.0);
  D4 const s = SplatD(scale), g = SplatD(sensitivity), l = SplatD(limit), d = SplatD(decay);
  bool const limited = limit > 0;
  int k = 0;
  for (; k + 16 <= count; k += 16)
  {
    D4 a[4], t[4];
    for (int i = 0; i < 4; ++i)
    {
      D4 b = LoadD(before + k + 4 * i) * s;
      b = b < lowest ? lowest : b;
      D4 after = LoadD(sums + k + 4 * i) * s;
      after = after < lowest ? lowest : after;
      a[i] = after / b;
    }
    for (int i = 0; i < 4; ++i)
    {
      t[i] = (a[i] - one) * g;
      t[i] = l < t[i] ? l : t[i];
      t[i] = t[i] / l;
    }
    for (int i = 0; i < 4; ++i)
    {
      D4 const q = __builtin_convertvector(__builtin_convertvector(t[i], F4), D4);
      D4 const tau = (a[i] > one) & (limited ? L4{-1, -1, -1, -1} : L4{}) ? q : zero;
      D4 h = LoadD(held + k + 4 * i) * d;
      h = h < tau ? tau : h;
      StoreD(held + k + 4 * i, h);
      F4 const o = __builtin_convertvector(one < h ? one : h, F4);
      __builtin_memcpy(out + k + 4 * i, &o, sizeof o);
    }
  }
  for (; k + 4 <= count; k += 4)
  {
    D4 b = LoadD(before + k) * s;
    b = b < lowest ? lowest : b;
    D4 after = LoadD(sums + k) * s;
    after = after < lowest ? lowest : after;
    D4 const a = after / b;
    D4 t = (a - one) * g;
    t = l < t ? l : t;
    D4 const q = __builtin_convertvector(__builtin_convertvector(t / l, F4), D4);
    D4 const tau = (a > one) & (limited ? L4{-1, -1, -1, -1} : L4{}) ? q : zero;
    D4 h = LoadD(held + k) * d;
    h = h < tau ? tau : h;
    StoreD(held + k, h);
    F4 const o = __builtin_convertvector(one < h ? one : h, F4);
    __builtin_memcpy(out + k, &o, sizeof o);
  }
  for (; k < count; ++k)
    RiseOne(before[k], sums[k], held[k], out[k], scale, sensitivity, limit, decay);
}

void MKERNEL_NAME(MArray_LevelDecibels_Float)(float const* levels, float* decibels, int count)
{
  using namespace MKERNEL_NS;
  int i = 0;
  for (; i + 32 <= count; i += 32)
  {
    F8 const in[4] = {Load(levels + i), Load(levels + i + 8), Load(levels + i + 16), Load(levels + i + 24)};
    F8 out[4];
    DecibelsOf<4>(in, out);
    for (int j = 0; j < 4; ++j)
      Store(decibels + i + 8 * j, out[j]);
  }
  for (; i + 8 <= count; i += 8)
    Store(decibels + i, Decibels(Load(levels + i)));
  if (i < count)
  {
    // The last levels through the same lanes on a padded copy, so every level gets the same bits.
    float rest[8] = {1, 1, 1, 1, 1, 1, 1, 1}, result[8];
    __builtin_memcpy(rest, levels + i, sizeof(float) * unsigned(count - i));
    Store(result, Decibels(Load(rest)));
    __builtin_memcpy(decibels + i, result, sizeof(float) * unsigned(count - i));
  }
}

namespace MKERNEL_NS
{
  namespace
  {
    template<bool Scaled>
    void IntoBands(float const* pairs, float const* decibels, float* const* out, int bands, int count,
                   double steepness, double const* upper, double const* lower, float scalar)
    {
      if (bands < 1 || bands > MaxBands)
        return;
      D4 const s = SplatD(steepness);
      F8 const scale = Splat(scalar);
      int k = 0;
      // The common band counts as constants of their own paths (their exponentials side by side), any other count
      // through the general one.
      using GroupsPath = int (*)(float const*, float const*, float* const*, int, D4, double const*, double const*,
                                 F8);
      static constexpr GroupsPath Fixed[] = {nullptr,
                                             nullptr,
                                             &WholeGroupsOf<2, Scaled>,
                                             &WholeGroupsOf<3, Scaled>,
                                             &WholeGroupsOf<4, Scaled>,
                                             &WholeGroupsOf<5, Scaled>,
                                             &WholeGroupsOf<6, Scaled>,
                                             &WholeGroupsOf<7, Scaled>,
                                             &WholeGroupsOf<8, Scaled>};
      if (bands < int(sizeof Fixed / sizeof Fixed[0]) && Fixed[bands])
        k = Fixed[bands](pairs, decibels, out, count, s, upper, lower, scale);
      else
      {
        for (; k + 16 <= count; k += 16)
          Bins<2, Scaled>(pairs + 2 * k, decibels + k, out, 2 * k, bands, s, upper, lower, scale);
        for (; k + 8 <= count; k += 8)
          Bins<1, Scaled>(pairs + 2 * k, decibels + k, out, 2 * k, bands, s, upper, lower, scale);
      }
      if (k < count)
      {
        // The last bins through the same lanes on padded copies, then copied into each band.
        int const n = count - k;
        float in[16] = {}, levels[8] = {}, rows[MaxBands][16];
        float* rowPointers[MaxBands];
        __builtin_memcpy(in, pairs + 2 * k, sizeof(float) * unsigned(2 * n));
        __builtin_memcpy(levels, decibels + k, sizeof(float) * unsigned(n));
        for (int b = 0; b < bands; ++b)
          rowPointers[b] = rows[b];
        Bins<1, Scaled>(in, levels, rowPointers, 0, bands, s, upper, lower, scale);
        for (int b = 0; b < bands; ++b)
          __builtin_memcpy(out[b] + 2 * k, rows[b], sizeof(float) * unsigned(2 * n));
      }
    }
  } // namespace
} // namespace MKERNEL_NS

void MKERNEL_NAME(MArray_ScalePairsIntoBands_Float)(float const* pairs, float const* decibels, float* const* out,
                                                    int bands, int count, double steepness, double const* upper,
                                                    double const* lower)
{
  MKERNEL_NS::IntoBands<false>(pairs, decibels, out, bands, count, steepness, upper, lower, 1.0f);
}

void MKERNEL_NAME(MArray_ScalePairsIntoBandsScaled_Float)(float const* pairs, float const* decibels,
                                                          float* const* out, int bands, int count, double steepness,
                                                          double const* upper, double const* lower, float scale)
{
  MKERNEL_NS::IntoBands<true>(pairs, decibels, out, bands, count, steepness, upper, lower, scale);
}
