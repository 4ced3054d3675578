// Shape forms of eight colour operations over pixel runs, one source for the three builds. Each rule is written once
// over a lane set (four pixels in 128-bit vectors; eight in 256-bit vectors in the wide builds), with every channel
// in a 16-bit lane: every product and sum below stays in 0 … 65 535 (or −32 768 … 32 767 where signed), so the
// integer steps are exact. The divisions of Lighten and Darken run in single precision: their numerators are
// integers below 2^24, so the correctly rounded quotient lies within 2^−12 of the true one, while a quotient that is
// not an integer lies at least 1/255 from one, and truncation gives the integer quotient exactly. IncContrast's
// division by 255 is a product (see its rule).
// A run's last one to seven pixels go through the same vector code on a padded copy, so every pixel gets the same
// arithmetic and all builds give the same bits.
#include "audio/kernels/MKernelBuild.h"

#include <immintrin.h>

#include <cstring>

namespace MKERNEL_NS
{
  namespace
  {
    /// Four pixels in 128-bit vectors (SSE2 only).
    struct Lanes4
    {
      using I = __m128i;
      using F = __m128;
      static constexpr int Pixels = 4;

      static I Load(unsigned char const* p) { return _mm_loadu_si128(reinterpret_cast<I const*>(p)); }
      static void Store(unsigned char* p, I v) { _mm_storeu_si128(reinterpret_cast<I*>(p), v); }
      static I Zero() { return _mm_setzero_si128(); }
      static I Set16(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
      static I Set32(unsigned v) { return _mm_set1_epi32(static_cast<int>(v)); }
      static I Lo(I v) { return _mm_unpacklo_epi8(v, Zero()); }
      static I Hi(I v) { return _mm_unpackhi_epi8(v, Zero()); }
      static I Pack(I lo, I hi) { return _mm_packus_epi16(lo, hi); }
      static I Add(I a, I b) { return _mm_add_epi16(a, b); }
      static I Sub(I a, I b) { return _mm_sub_epi16(a, b); }
      static I Mul(I a, I b) { return _mm_mullo_epi16(a, b); }
      static I Eq(I a, I b) { return _mm_cmpeq_epi16(a, b); }
      static I Gt(I a, I b) { return _mm_cmpgt_epi16(a, b); }
      static I Max(I a, I b) { return _mm_max_epi16(a, b); }
      static I Min(I a, I b) { return _mm_min_epi16(a, b); }
      static I SubSat(I a, I b) { return _mm_subs_epu16(a, b); }
      static I And(I a, I b) { return _mm_and_si128(a, b); }
      static I Xor(I a, I b) { return _mm_xor_si128(a, b); }
      template<int n> static I Srl(I v) { return _mm_srli_epi16(v, n); }
      template<int n> static I Sll(I v) { return _mm_slli_epi16(v, n); }
      /// Lanes of `yes` where `mask` is set (whole 16-bit or byte lanes), else of `no`.
      static I Select(I mask, I yes, I no) { return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no)); }
      /// The same four-lane shuffle within each pixel.
      template<int imm> static I Shuffle(I v) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, imm), imm); }
      // Halves of eight 16-bit lanes as floats, unsigned or signed, and back (truncated toward zero, saturated).
      static F LoF(I v) { return _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, Zero())); }
      static F HiF(I v) { return _mm_cvtepi32_ps(_mm_unpackhi_epi16(v, Zero())); }
      static F LoFSigned(I v) { return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16)); }
      static F HiFSigned(I v) { return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16)); }
      static I FromF(F lo, F hi) { return _mm_packs_epi32(_mm_cvttps_epi32(lo), _mm_cvttps_epi32(hi)); }
      static F MulF(F a, F b) { return _mm_mul_ps(a, b); }
      static F DivF(F a, F b) { return _mm_div_ps(a, b); }
      static F SetF(float v) { return _mm_set1_ps(v); }
      /// The weights ((a + 1) × coverage) >> 8 of the four pixels, each over its pixel's four lanes, in the
      /// arrangement of Lo and Hi.
      static void Weights(unsigned char const* coverage, I a1, I& lo, I& hi)
      {
        int k;
        std::memcpy(&k, coverage, 4);
        I const w = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(k), Zero()), a1), 8);
        I const w2 = _mm_unpacklo_epi16(w, w);
        lo = _mm_unpacklo_epi32(w2, w2);
        hi = _mm_unpackhi_epi32(w2, w2);
      }
    };

#if MKERNEL_WIDE
    /// Eight pixels in 256-bit vectors; unpacking and packing work within each 128-bit half, so the pixels of
    /// Lo are 0, 1, 4, 5 and those of Hi 2, 3, 6, 7, and Pack puts them back in place.
    struct Lanes8
    {
      using I = __m256i;
      using F = __m256;
      static constexpr int Pixels = 8;

      static I Load(unsigned char const* p) { return _mm256_loadu_si256(reinterpret_cast<I const*>(p)); }
      static void Store(unsigned char* p, I v) { _mm256_storeu_si256(reinterpret_cast<I*>(p), v); }
      static I Zero() { return _mm256_setzero_si256(); }
      static I Set16(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
      static I Set32(unsigned v) { return _mm256_set1_epi32(static_cast<int>(v)); }
      static I Lo(I v) { return _mm256_unpacklo_epi8(v, Zero()); }
      static I Hi(I v) { return _mm256_unpackhi_epi8(v, Zero()); }
      static I Pack(I lo, I hi) { return _mm256_packus_epi16(lo, hi); }
      static I Add(I a, I b) { return _mm256_add_epi16(a, b); }
      static I Sub(I a, I b) { return _mm256_sub_epi16(a, b); }
      static I Mul(I a, I b) { return _mm256_mullo_epi16(a, b); }
      static I Eq(I a, I b) { return _mm256_cmpeq_epi16(a, b); }
      static I Gt(I a, I b) { return _mm256_cmpgt_epi16(a, b); }
      static I Max(I a, I b) { return _mm256_max_epi16(a, b); }
      static I Min(I a, I b) { return _mm256_min_epi16(a, b); }
      static I SubSat(I a, I b) { return _mm256_subs_epu16(a, b); }
      static I And(I a, I b) { return _mm256_and_si256(a, b); }
      static I Xor(I a, I b) { return _mm256_xor_si256(a, b); }
      template<int n> static I Srl(I v) { return _mm256_srli_epi16(v, n); }
      template<int n> static I Sll(I v) { return _mm256_slli_epi16(v, n); }
      static I Select(I mask, I yes, I no) { return _mm256_blendv_epi8(no, yes, mask); }
      /// One byte shuffle (AVX2 has it; SSE2 needs the two word shuffles).
      template<int imm> static I Shuffle(I v)
      {
        // Byte b of each 128-bit half takes byte 2 × (4 × group + lane picked by imm) + b mod 2.
        constexpr auto at = [](int b) {
          int const lane = (b / 2) % 4, group = b / 8;
          return static_cast<char>(2 * (4 * group + ((imm >> (2 * lane)) & 3)) + b % 2);
        };
        I const mask = _mm256_setr_epi8(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8), at(9), at(10),
                                        at(11), at(12), at(13), at(14), at(15), at(0), at(1), at(2), at(3), at(4),
                                        at(5), at(6), at(7), at(8), at(9), at(10), at(11), at(12), at(13), at(14),
                                        at(15));
        return _mm256_shuffle_epi8(v, mask);
      }
      static F LoF(I v) { return _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(v, Zero())); }
      static F HiF(I v) { return _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(v, Zero())); }
      static F LoFSigned(I v) { return _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_unpacklo_epi16(v, v), 16)); }
      static F HiFSigned(I v) { return _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_unpackhi_epi16(v, v), 16)); }
      static I FromF(F lo, F hi) { return _mm256_packs_epi32(_mm256_cvttps_epi32(lo), _mm256_cvttps_epi32(hi)); }
      static F MulF(F a, F b) { return _mm256_mul_ps(a, b); }
      static F DivF(F a, F b) { return _mm256_div_ps(a, b); }
      static F SetF(float v) { return _mm256_set1_ps(v); }
      static void Weights(unsigned char const* coverage, I a1, I& lo, I& hi)
      {
        __m128i const c = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(coverage));
        __m128i const w =
          _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(c, _mm_setzero_si128()), _mm256_castsi256_si128(a1)), 8);
        I const w2 = _mm256_set_m128i(_mm_unpackhi_epi16(w, w), _mm_unpacklo_epi16(w, w));
        lo = _mm256_unpacklo_epi32(w2, w2);
        hi = _mm256_unpackhi_epi32(w2, w2);
      }
    };
#endif

    /// What the rules need of the operation colour, as lanes (the colour repeated per pixel).
    template<class L>
    struct Colour
    {
      typename L::I c;      ///< the colour's channels, its alpha in the alpha lanes
      typename L::I alphas; ///< all ones in the alpha lanes
      int brightest;        ///< the largest of the colour's three channels
      typename L::F gain;   ///< IncContrast's 4335 − 16 × c per lane, as floats

      explicit Colour(unsigned char const* colour)
      {
        std::uint64_t word = 0;
        for (int k = 0; k < 4; ++k)
          word |= std::uint64_t(colour[k]) << (16 * k);
        if constexpr (L::Pixels == 4)
        {
          c = _mm_set1_epi64x(static_cast<long long>(word));
          alphas = _mm_set1_epi64x(static_cast<long long>(0xffff000000000000ull));
        }
#if MKERNEL_WIDE
        else
        {
          c = _mm256_set1_epi64x(static_cast<long long>(word));
          alphas = _mm256_set1_epi64x(static_cast<long long>(0xffff000000000000ull));
        }
#endif
        brightest = colour[0] > colour[1] ? colour[0] : colour[1];
        brightest = brightest > colour[2] ? brightest : colour[2];
        gain = L::LoF(L::Sub(L::Set16(4335), L::template Sll<4>(c)));
      }
    };

    /// d blended toward t at w per lane: d (w = 0), t (w = 255), else (d × (255 − w) + t × w) >> 8, formed as
    /// d × 255 + (t − d) × w modulo 2^16 (the true value lies in 0 … 65 025, so one multiply gives it exactly).
    /// With one weight for the whole run (Kind 1: 0 < w < 255, Kind 2: w = 255) the tests of w are known ahead.
    template<class L, int Kind>
    typename L::I BlendTo(typename L::I d, typename L::I t, typename L::I w)
    {
      using I = typename L::I;
      if constexpr (Kind == 2)
        return t;
      else if constexpr (Kind == 1)
        return L::template Srl<8>(L::Add(L::Mul(d, L::Sub(L::Set16(255), w)), L::Mul(t, w)));
      else
      {
        I const b = L::template Srl<8>(L::Add(L::Sub(L::template Sll<8>(d), d), L::Mul(L::Sub(t, d), w)));
        return L::Select(L::Eq(w, L::Set16(255)), t, L::Select(L::Eq(w, L::Zero()), d, b));
      }
    }

    /// ((d + 1) × c) >> 8 and 255 − (((256 − d) × (255 − c)) >> 8).
    template<class L>
    void ModulateAndScreen(typename L::I d, typename L::I c, typename L::I& m, typename L::I& s)
    {
      m = L::template Srl<8>(L::Mul(L::Add(d, L::Set16(1)), c));
      s = L::Sub(L::Set16(255), L::template Srl<8>(L::Mul(L::Sub(L::Set16(256), d), L::Sub(L::Set16(255), c))));
    }

    /// The pixels of alpha 0, as masks over their four lanes.
    template<class L>
    typename L::I Transparent(typename L::I d)
    {
      return L::template Shuffle<0xff>(L::Eq(d, L::Zero()));
    }

    /// The brightest of each pixel's three channels, in all four of its lanes.
    template<class L>
    typename L::I Brightest(typename L::I d, Colour<L> const& k)
    {
      using I = typename L::I;
      I const x = L::Select(k.alphas, L::Zero(), d);
      I const m = L::Max(x, L::template Shuffle<0xb1>(x)); // swaps lanes 0-1 and 2-3
      return L::Max(m, L::template Shuffle<0x4e>(m));     // swaps the pairs
    }

    /// Lighten and Darken given the new brightest value v2: d × v2 / v per channel, v2 where v = 0.
    template<class L>
    typename L::I ScaleValue(typename L::I d, typename L::I v, typename L::I v2)
    {
      using I = typename L::I;
      I const n = L::Mul(d, v2); // at most 255 × 255: d ≤ v
      I const divisor = L::Max(v, L::Set16(1));
      I const q = L::FromF(L::DivF(L::LoF(n), L::LoF(divisor)), L::DivF(L::HiF(n), L::HiF(divisor)));
      return L::Select(L::Eq(v, L::Zero()), v2, q);
    }

    // The rules, each over one half: eight 16-bit lanes of pixels d, their weights w. The alpha lanes of the result
    // count only where SetsAlpha is true.
    struct ModulateScreen
    {
      static constexpr bool SetsAlpha = false;
      template<class L, int Kind>
      static typename L::I Rule(typename L::I d, typename L::I w, Colour<L> const& k)
      {
        using I = typename L::I;
        I m, s;
        ModulateAndScreen<L>(d, k.c, m, s);
        I const mix = L::template Srl<8>(L::Add(L::Mul(m, L::Sub(L::Set16(255), d)), L::Mul(s, d)));
        I const t = L::Select(L::Eq(d, L::Set16(255)), s, L::Select(L::Eq(d, L::Zero()), m, mix));
        return BlendTo<L, Kind>(d, t, w);
      }
    };

    struct ScreenModulate
    {
      static constexpr bool SetsAlpha = false;
      template<class L, int Kind>
      static typename L::I Rule(typename L::I d, typename L::I w, Colour<L> const& k)
      {
        using I = typename L::I;
        I m, s;
        ModulateAndScreen<L>(d, k.c, m, s);
        I const mix = L::template Srl<8>(L::Add(L::Mul(m, d), L::Mul(s, L::Sub(L::Set16(255), d))));
        I const t = L::Select(L::Eq(d, L::Zero()), s, L::Select(L::Eq(d, L::Set16(255)), m, mix));
        return BlendTo<L, Kind>(d, t, w);
      }
    };

    struct Overlay
    {
      static constexpr bool SetsAlpha = true;
      template<class L, int Kind>
      static typename L::I Rule(typename L::I d, typename L::I w, Colour<L> const& k)
      {
        using I = typename L::I;
        I const blended = L::Select(k.alphas, L::Min(L::Add(d, w), L::Set16(255)), BlendTo<L, Kind>(d, k.c, w));
        return L::Select(Transparent<L>(d), L::Select(k.alphas, w, k.c), blended);
      }
    };

    struct Average
    {
      static constexpr bool SetsAlpha = true;
      template<class L, int Kind>
      static typename L::I Rule(typename L::I d, typename L::I w, Colour<L> const& k)
      {
        using I = typename L::I;
        I const blended = L::Select(k.alphas, d, BlendTo<L, Kind>(d, L::template Srl<1>(L::Add(k.c, d)), w));
        return L::Select(Transparent<L>(d), L::Select(k.alphas, w, k.c), blended);
      }
    };

    struct Lighten
    {
      static constexpr bool SetsAlpha = false;
      template<class L, int Kind>
      static typename L::I Rule(typename L::I d, typename L::I w, Colour<L> const& k)
      {
        using I = typename L::I;
        I const v = Brightest<L>(d, k);
        I const step = L::template Srl<8>(L::Mul(L::Set16(k.brightest + 1), w));
        return ScaleValue<L>(d, v, L::Min(L::Add(v, step), L::Set16(255)));
      }
    };

    struct Darken
    {
      static constexpr bool SetsAlpha = false;
      template<class L, int Kind>
      static typename L::I Rule(typename L::I d, typename L::I w, Colour<L> const& k)
      {
        using I = typename L::I;
        I const v = Brightest<L>(d, k);
        I const step = L::template Srl<8>(L::Mul(L::Set16(256 - k.brightest), w)); // at most 256 × 255
        return ScaleValue<L>(d, v, L::SubSat(v, step));
      }
    };

    struct IncContrast
    {
      static constexpr bool SetsAlpha = false;
      template<class L, int Kind>
      static typename L::I Rule(typename L::I d, typename L::I w, Colour<L> const& k)
      {
        using I = typename L::I;
        I const x = L::Sub(d, L::Set16(127));
        // N ÷ 255 truncated as N × fl(1/255) truncated: equal for every integer |N| ≤ 128 × 4335 (fl(1/255) lies
        // just above 1/255, and a quotient that is not whole lies at least 1/255 from one; checked for each N).
        auto const part = [&](typename L::F xf) { return L::MulF(L::MulF(xf, k.gain), L::SetF(1.0f / 255.0f)); };
        I const q = L::FromF(part(L::LoFSigned(x)), part(L::HiFSigned(x)));
        I const t = L::Add(L::Min(L::Max(q, L::Set16(-127)), L::Set16(128)), L::Set16(127));
        return BlendTo<L, Kind>(d, t, w);
      }
    };

    struct DecContrast
    {
      static constexpr bool SetsAlpha = false;
      template<class L, int Kind>
      static typename L::I Rule(typename L::I d, typename L::I w, Colour<L> const& k)
      {
        using I = typename L::I;
        I const x = L::Mul(L::Sub(d, L::Set16(127)), k.c); // −127 × 255 … 128 × 255
        I const negative = L::Gt(L::Zero(), x);
        I const a = L::Max(x, L::Sub(L::Zero(), x));
        // a / 255 truncated, exact for a ≤ 65 534.
        I const qa = L::template Srl<8>(L::Add(L::Add(a, L::Set16(1)), L::template Srl<8>(a)));
        I const q = L::Sub(L::Xor(qa, negative), negative);
        return BlendTo<L, Kind>(d, L::Add(q, L::Set16(127)), w);
      }
    };

    /// One block of L::Pixels pixels from `p`, their coverage at `coverage` (or all at `uniform` weight).
    template<class L, class Op, int Kind>
    void Block(unsigned char* p, unsigned char const* coverage, typename L::I uniform, typename L::I a1,
               Colour<L> const& k)
    {
      using I = typename L::I;
      I wlo = uniform, whi = uniform;
      if (coverage)
        L::Weights(coverage, a1, wlo, whi);
      I const d = L::Load(p);
      I r = L::Pack(Op::template Rule<L, Kind>(L::Lo(d), wlo, k), Op::template Rule<L, Kind>(L::Hi(d), whi, k));
      if constexpr (!Op::SetsAlpha)
        r = L::Select(L::Set32(0xff000000u), d, r);
      L::Store(p, r);
    }

    /// Whole blocks of L::Pixels; returns the number of pixels done.
    template<class L, class Op, int Kind>
    int Blocks(unsigned char* p, int count, unsigned char const* colour, unsigned char const* coverage,
               unsigned uniform)
    {
      Colour<L> const k(colour);
      typename L::I const a1 = L::Set16(colour[3] + 1);
      typename L::I const w = L::Set16(int(((colour[3] + 1u) * uniform) >> 8));
      int i = 0;
      for (; i + L::Pixels <= count; i += L::Pixels)
        Block<L, Op, Kind>(p + 4 * i, coverage ? coverage + i : nullptr, w, a1, k);
      return i;
    }

    template<class Op, int Kind>
    void RunAt(unsigned char* p, int count, unsigned char const* colour, unsigned char const* coverage, unsigned uniform)
    {
      int done = 0;
#if MKERNEL_WIDE
      done = Blocks<Lanes8, Op, Kind>(p, count, colour, coverage, uniform);
#endif
      done += Blocks<Lanes4, Op, Kind>(p + 4 * done, count - done, colour, coverage ? coverage + done : nullptr,
                                       uniform);
      int const rest = count - done;
      if (rest == 0)
        return;
      // The last one to three pixels through the same code on a padded copy.
      unsigned char pixels[16] = {}, weights[4] = {};
      std::memcpy(pixels, p + 4 * done, std::size_t(rest) * 4);
      if (coverage)
        std::memcpy(weights, coverage + done, std::size_t(rest));
      Blocks<Lanes4, Op, Kind>(pixels, 4, colour, coverage ? weights : nullptr, uniform);
      std::memcpy(p + 4 * done, pixels, std::size_t(rest) * 4);
    }

    /// A run at one weight takes the forms that know it; at weight 0 only Overlay and Average change pixels (those
    /// of alpha 0), so the others return at once.
    template<class Op>
    void Run(unsigned char* p, int count, unsigned char const* colour, unsigned char const* coverage, unsigned uniform)
    {
      if (count <= 0)
        return;
      unsigned const w = ((colour[3] + 1u) * uniform) >> 8;
      if (!coverage && w == 0 && !Op::SetsAlpha)
        return;
      if (!coverage && w == 255)
        RunAt<Op, 2>(p, count, colour, coverage, uniform);
      else if (!coverage && w > 0 && w < 255)
        RunAt<Op, 1>(p, count, colour, coverage, uniform);
      else
        RunAt<Op, 0>(p, count, colour, coverage, uniform);
    }
  } // namespace
} // namespace MKERNEL_NS

using namespace MKERNEL_NS;

#define MPIXEL_SHAPE(Name)                                                                                             \
  void MKERNEL_NAME(MPixel_##Name##Shape)(unsigned char* p, int count, unsigned char const* colour,                    \
                                          unsigned char const* coverage, unsigned uniform)                             \
  {                                                                                                                    \
    Run<Name>(p, count, colour, coverage, uniform);                                                                    \
  }

MPIXEL_SHAPE(ModulateScreen)
MPIXEL_SHAPE(ScreenModulate)
MPIXEL_SHAPE(Overlay)
MPIXEL_SHAPE(Average)
MPIXEL_SHAPE(Lighten)
MPIXEL_SHAPE(Darken)
MPIXEL_SHAPE(IncContrast)
MPIXEL_SHAPE(DecContrast)
