// Shape forms of nine colour operations over pixel runs, one source for the three builds. Each rule is written once
// over a lane set (four pixels in 128-bit vectors; eight in 256-bit vectors in the wide builds), with every channel
// in a 16-bit lane: every product and sum below stays in 0 … 65 535 (or −32 768 … 32 767 where signed), so the
// integer steps are exact. Lighten and Darken work on whole pixels in 32-bit lanes, their quotients in single
// precision (see ValueRule). The divisions by 255 are high halves of products (see each rule).
// A one-weight run of at least one wide step that is no multiple of it takes one more step over its last pixels, formed
// from their values before the run (see OverlappedBlocks); other runs' last one to seven pixels go through narrower
// steps and a padded copy of the same vector code. So every pixel gets the same arithmetic and all builds give the
// same bits.
#include "audio/kernels/MKernelBuild.h"
#include "audio/kernels/MPixelLanes.h"

#include <immintrin.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace MKERNEL_NS
{
  namespace
  {
    /// IncContrast's scale 2^p and multiplier M for each c (see its rule): the first p from 8 down and, for it, the
    /// first of ⌈g × 2^(16 − p) / 255⌉, one more and one less below 2^16 (g = 4335 − 16c) for which
    /// ⌊a × 2^p × M / 2^16⌋ and ⌊a × g / 255⌋ agree, or both exceed 128, for every a in 0 … 128. Every c has one
    /// (asserted below). 2^p × M is at most g × 2^16 / 255 + 2^(p + 1), so the high half stays below
    /// 128 × (17 + 2^−7) < 2 177. `fixed` holds the multiplier found the same way for p = 5 alone, 0 for the few c
    /// that have none: a colour whose channels all have one takes a shift for the scale in the wide builds' runs.
    struct IncreaseTable
    {
      unsigned short scale[256], factor[256], fixed[256];
    };
    constexpr int FixedScale = 5;
    constexpr IncreaseTable Increase = []
    {
      IncreaseTable t{};
      // The multiplier for c at scale 2^p, 0 if none.
      auto const find = [](unsigned c, unsigned p)
      {
        unsigned const g = 4335u - 16u * c, above = ((g << (16 - p)) + 254u) / 255u;
        for (unsigned m : {above, above + 1u, above - 1u})
        {
          bool agree = m < 65536u;
          for (unsigned a = 0; a <= 128 && agree; ++a)
          {
            unsigned const exact = a * g / 255u, product = ((a << p) * m) >> 16;
            agree = exact == product || (exact > 128 && product > 128);
          }
          if (agree)
            return m;
        }
        return 0u;
      };
      for (unsigned c = 0; c < 256; ++c)
      {
        for (unsigned p = 8; p > 0 && t.factor[c] == 0; --p)
        {
          t.scale[c] = static_cast<unsigned short>(1u << p);
          t.factor[c] = static_cast<unsigned short>(find(c, p));
        }
        t.fixed[c] = static_cast<unsigned short>(find(c, FixedScale));
      }
      return t;
    }();
    static_assert(
      []
      {
        for (unsigned short m : Increase.factor)
          if (m == 0)
            return false;
        return true;
      }(),
      "every colour channel has an IncContrast multiplier");

    /// ScreenModulate's screen term s = 255 − (((256 − d) × (255 − c)) >> 8) in the one-weight runs, for each colour
    /// channel c: top − (((from − d) × scale) >> 16) in 16-bit lanes, which is s for d in 1 … 254 and c + 1 at d = 0,
    /// so that the mix there, (s × 255) >> 8, is c, the rule's value at that end, with no test of d (at d = 255 the
    /// term has weight 0). With b = 255 − c = 2^k × o, o odd: from = 256 + the inverse of o modulo 2^(8 − k) (256 for
    /// odd b), scale = 256b − 2^k, top from d = 1; for b = 0 from = 0 wraps every d > 0 far up, where scale 2 gives
    /// 1 (0 at d = 0), and top = 256. Checked below for every c and d.
    struct ScreenTable
    {
      unsigned short from[256], scale[256], top[256];
    };
    constexpr ScreenTable ScreenEnds = []
    {
      ScreenTable t{};
      for (unsigned c = 0; c < 256; ++c)
      {
        unsigned const b = 255u - c;
        if (b == 0)
        {
          t.from[c] = 0;
          t.scale[c] = 2;
          t.top[c] = 256;
          continue;
        }
        unsigned k = 0, o = b;
        for (; o % 2 == 0; o /= 2)
          ++k;
        unsigned const mod = 256u >> k;
        unsigned a = 0;
        if (k > 0)
          for (a = 1; a * o % mod != 1; ++a)
          {
          }
        t.from[c] = static_cast<unsigned short>(256u + a);
        t.scale[c] = static_cast<unsigned short>(256u * b - (1u << k));
        t.top[c] = static_cast<unsigned short>(255u - ((255u * b) >> 8) + (((t.from[c] - 1u) * t.scale[c]) >> 16));
      }
      return t;
    }();
    static_assert(
      []
      {
        for (unsigned c = 0; c < 256; ++c)
          for (unsigned d = 0; d < 255; ++d)
          {
            unsigned const x = (((ScreenEnds.from[c] - d) & 0xffffu) * ScreenEnds.scale[c]) >> 16;
            unsigned const s = (ScreenEnds.top[c] - x) & 0xffffu;
            unsigned const want = d == 0 ? c + 1u : 255u - (((256u - d) * (255u - c)) >> 8);
            if (s != want)
              return false;
          }
        return true;
      }(),
      "ScreenModulate's screen term meets the rule at every channel value");

    /// The screen term s = 255 − (((256 − d) × (255 − c)) >> 8) for d in 1 … 255 as base + ((d × rise) >> 16), one
    /// product and one sum: s = c + ⌈d × b / 256⌉ with b = 255 − c, and for b > 0, rise = 256b − 1 gives
    /// ⌊(d × b − d / 256) / 256⌋ = ⌊(d × b − 1) / 256⌋ = ⌈d × b / 256⌉ − 1 (no multiple of 256 lies in between), so
    /// base = c + 1; b = 0 has s = 255 throughout. At d = 0 the term is base, c + 1 for c < 255: ScreenEnds' value
    /// there, which makes ScreenModulate's mix c. Checked below for every c and d.
    struct ScreenRiseTable
    {
      unsigned short base[256], rise[256];
    };
    constexpr ScreenRiseTable ScreenRise = []
    {
      ScreenRiseTable t{};
      for (unsigned c = 0; c < 256; ++c)
      {
        t.base[c] = static_cast<unsigned short>(c < 255 ? c + 1u : 255u);
        t.rise[c] = static_cast<unsigned short>(c < 255 ? 256u * (255u - c) - 1u : 0u);
      }
      return t;
    }();
    static_assert(
      []
      {
        for (unsigned c = 0; c < 256; ++c)
        {
          for (unsigned d = 1; d < 256; ++d)
            if (ScreenRise.base[c] + ((d * ScreenRise.rise[c]) >> 16) != 255u - (((256u - d) * (255u - c)) >> 8))
              return false;
          if (c < 255 && ScreenRise.base[c] != ScreenEnds.top[c] - ((ScreenEnds.from[c] * ScreenEnds.scale[c]) >> 16))
            return false;
        }
        return true;
      }(),
      "the screen term as one product and one sum meets the rule at every channel value");

    inline int Brightest(unsigned char const* colour)
    {
      int const b = colour[0] > colour[1] ? colour[0] : colour[1];
      return b > colour[2] ? b : colour[2];
    }

    /// What the rules need of the operation colour, as lanes (the colour repeated per pixel).
    template<class L>
    struct Colour
    {
      typename L::I c;      ///< the colour's channels, its alpha in the alpha lanes
      typename L::I alphas; ///< all ones in the alpha lanes
      int brightest;        ///< the largest of the colour's three channels
      typename L::I scale, increase; ///< IncContrast's scale and multiplier per lane (Increase, see its rule)
      typename L::I c8;     ///< c << 8 and (255 − c) << 8 (modulate and screen as high halves of products)
      typename L::I inverse8;
      typename L::I decrease;   ///< DecContrast's ⌈c × 2^15 / 255⌉ per lane (see its rule)
      typename L::I decrease16; ///< DecContrast's ⌈c × 2^16 / 255⌉ per lane, at most 65 535 (see its rule)
      typename L::I screenFrom, screenScale, screenTop; ///< ScreenEnds per lane (one-weight runs only, else 0)
      typename L::I screenBase, screenRise; ///< ScreenRise per lane (one-weight runs only, else 0)

#if MKERNEL_WIDE
      /// From lanes that each hold one colour channel (no alpha lanes) and IncContrast's scales and multipliers in
      /// the same arrangement; the rest by vector steps alone, so a run's set-up assembles no other colour words: the same
      /// values as the divisions below (⌈c × 2^15 / 255⌉ = 128c + ⌈128c / 255⌉; ⌈c × 2^16 / 255⌉ = 257c + [c > 0];
      /// ⌊x / 255⌋ as the high half of x × 0x8081 shifted by 7, for x < 2^16), and the screen terms' ScreenEnds and
      /// ScreenRise.
      Colour(typename L::I lanes, typename L::I scales, typename L::I factors,
             typename L::I screenFroms = L::Zero(), typename L::I screenScales = L::Zero(),
             typename L::I screenTops = L::Zero(), typename L::I screenBases = L::Zero(),
             typename L::I screenRises = L::Zero())
        requires(L::Pixels == 8)
        : screenFrom(screenFroms), screenScale(screenScales), screenTop(screenTops), screenBase(screenBases),
          screenRise(screenRises)
      {
        using I = typename L::I;
        I const div255 = L::Set16(0x8081);
        c = lanes;
        alphas = L::Zero();
        brightest = 0;
        scale = scales;
        increase = factors;
        c8 = L::template Sll<8>(c);
        inverse8 = L::template Sll<8>(L::Sub(L::Set16(255), c));
        I const c128 = L::template Sll<7>(c);
        decrease = L::Add(c128, L::template Srl<7>(L::MulHi(L::Add(c128, L::Set16(254)), div255)));
        decrease16 = _mm256_adds_epu16(L::Mul(c, L::Set16(257)), L::template Srl<15>(L::Sub(L::Zero(), c)));
      }
#endif

      explicit Colour(unsigned char const* colour)
        : screenFrom(L::Zero()), screenScale(L::Zero()), screenTop(L::Zero()), screenBase(L::Zero()),
          screenRise(L::Zero())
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
        brightest = Brightest(colour);
        std::uint64_t scales = 0, factors = 0;
        for (int k = 0; k < 4; ++k)
        {
          scales |= std::uint64_t(Increase.scale[colour[k]]) << (16 * k);
          factors |= std::uint64_t(Increase.factor[colour[k]]) << (16 * k);
        }
        if constexpr (L::Pixels == 4)
        {
          scale = _mm_set1_epi64x(static_cast<long long>(scales));
          increase = _mm_set1_epi64x(static_cast<long long>(factors));
        }
#if MKERNEL_WIDE
        else
        {
          scale = _mm256_set1_epi64x(static_cast<long long>(scales));
          increase = _mm256_set1_epi64x(static_cast<long long>(factors));
        }
#endif
        c8 = L::template Sll<8>(c);
        inverse8 = L::template Sll<8>(L::Sub(L::Set16(255), c));
        std::uint64_t q = 0, q16 = 0;
        for (int k = 0; k < 4; ++k)
        {
          q |= std::uint64_t((colour[k] * 32768u + 254u) / 255u) << (16 * k);
          unsigned const m = (colour[k] * 65536u + 254u) / 255u;
          q16 |= std::uint64_t(m < 65535u ? m : 65535u) << (16 * k);
        }
        if constexpr (L::Pixels == 4)
        {
          decrease = _mm_set1_epi64x(static_cast<long long>(q));
          decrease16 = _mm_set1_epi64x(static_cast<long long>(q16));
        }
#if MKERNEL_WIDE
        else
        {
          decrease = _mm256_set1_epi64x(static_cast<long long>(q));
          decrease16 = _mm256_set1_epi64x(static_cast<long long>(q16));
        }
#endif
      }
    };

    /// d blended toward t at w per lane: d (w = 0), t (w = 255), else (d × (255 − w) + t × w) >> 8, formed as
    /// d × 255 + (t − d) × w modulo 2^16 (the true value lies in 0 … 65 025, so one multiply gives it exactly).
    /// With one weight for the whole run (Kind 1: 0 < w < 255, Kind 2: w = 255) the tests of w are known ahead.
    /// Kind 3 is Kind 1 with the sum left unshifted: the result is its high byte.
    template<class L, int Kind>
    typename L::I BlendTo(typename L::I d, typename L::I t, typename L::I w)
    {
      using I = typename L::I;
      if constexpr (Kind == 2)
        return t;
      else if constexpr (Kind == 1)
        return L::template Srl<8>(L::Add(L::Mul(d, L::Sub(L::Set16(255), w)), L::Mul(t, w)));
      else if constexpr (Kind == 3)
        return L::Add(L::Mul(d, L::Sub(L::Set16(255), w)), L::Mul(t, w));
      else
      {
        I const b = L::template Srl<8>(L::Add(L::Sub(L::template Sll<8>(d), d), L::Mul(L::Sub(t, d), w)));
        return L::Select(L::Eq(w, L::Set16(255)), t, L::Select(L::Eq(w, L::Zero()), d, b));
      }
    }

    /// ((d + 1) × c) >> 8 and 255 − (((256 − d) × (255 − c)) >> 8), each the high half of one product: d + 1 and
    /// 256 − d are at most 256, c << 8 and (255 − c) << 8 at most 65 280.
    template<class L>
    void ModulateAndScreen(typename L::I d, Colour<L> const& k, typename L::I& m, typename L::I& s)
    {
      m = L::MulHi(L::Add(d, L::Set16(1)), k.c8);
      s = L::Sub(L::Set16(255), L::MulHi(L::Sub(L::Set16(256), d), k.inverse8));
    }

    /// The pixels of alpha 0, as masks over their four lanes.
    template<class L>
    typename L::I Transparent(typename L::I d)
    {
      return L::template Shuffle<0xff>(L::Eq(d, L::Zero()));
    }

    // The rules, each over one half: eight 16-bit lanes of pixels d, their weights w. The alpha lanes of the result
    // count only where SetsAlpha is true.
    // ModulateScreen: (m × (255 − d) + s × d) >> 8 inside, s at d = 255, m at d = 0. At d = 0 the mix is m already
    // (m = c >> 8 = 0); at d = 255 it is (255 × s) >> 8 = 254 where s = 255: one added where d = 255. Without `Top`
    // that one is left out, for the caller to set the result at d = 255 (FinishBytes), and the screen term is
    // ScreenRise's (its value at d = 0 has weight 0).
    struct ModulateScreen
    {
      static constexpr bool SetsAlpha = false;
      [[maybe_unused]] static constexpr bool HasTopInBytes = true;
      template<class L, int Kind, bool Top = true>
      static typename L::I Rule(typename L::I d, typename L::I w, Colour<L> const& k)
      {
        using I = typename L::I;
        I m, s;
        if constexpr (Top)
          ModulateAndScreen<L>(d, k, m, s);
        else
        {
          m = L::MulHi(L::Add(d, L::Set16(1)), k.c8);
          s = L::Add(k.screenBase, L::MulHi(d, k.screenRise));
        }
        I const mix = L::template Srl<8>(L::Add(L::Mul(m, L::Sub(L::Set16(255), d)), L::Mul(s, d)));
        return BlendTo<L, Kind>(d, Top ? L::Sub(mix, L::Eq(d, L::Set16(255))) : mix, w);
      }
      /// The pixels from the bytes `r` of the rule without `Top` (alpha bytes 0) and the destination pixels `d`: each
      /// colour byte of 255 gets its result, 255 at w = 255 (Kind 2) and (255 × (255 − w) + 255 × w) >> 8 = 254 at
      /// 0 < w < 255 (Kind 1), and each alpha byte d's. Without the one, r holds (254 × w + 255 × (255 − w)) >> 8
      /// = 254 − (w > 1) there at Kind 1 and 254 at Kind 2, so adding d − `floor` (saturated) does both: `floor`
      /// holds 0 in the alpha bytes, 254 in the colour bytes, 255 at Kind 1 with w = 1 (FinishFloor).
#if MKERNEL_WIDE
      static __m256i FinishBytes(__m256i d, __m256i r, __m256i floor)
      {
        return _mm256_adds_epu8(r, _mm256_subs_epu8(d, floor));
      }
#endif
      static unsigned FinishFloor(int kind, unsigned w, unsigned char const*)
      {
        return kind == 1 && w == 1 ? 0x00ffffffu : 0x00fefefeu;
      }
    };

    // AlphaBlend: each colour channel blended toward the colour's own (BlendTo's ends are exact: the pixel at w = 0,
    // the colour at 255).
    struct AlphaBlend
    {
      static constexpr bool SetsAlpha = false;
      template<class L, int Kind>
      static typename L::I Rule(typename L::I d, typename L::I w, Colour<L> const& k)
      {
        return BlendTo<L, Kind>(d, k.c, w);
      }
    };

    // ScreenModulate: (m × d + s × (255 − d)) >> 8 inside, s at d = 0, m at d = 255. Both ends are the colour itself
    // (s = 255 − (255 − c) at d = 0, m = (256 × c) >> 8 at d = 255). In the wide builds one byte select takes it:
    // max(d + 1, 256 − d) is 256 at the ends and 129 … 255 inside, so the top bit of its low byte says "inside", and
    // its high byte (0 or 1) picks the colour's high byte, 0 as the inside's. The one-weight runs (without `Top`)
    // test no end: ScreenEnds makes the mix exact at d = 0, and FinishBytes makes up the one it lacks at d = 255.
    // Where no colour channel is 255 (`Rise`), ScreenRise gives the same terms in one step fewer.
    struct ScreenModulate
    {
      static constexpr bool SetsAlpha = false;
      [[maybe_unused]] static constexpr bool HasTopInBytes = true;
      [[maybe_unused]] static constexpr bool HasRiseForm = true;
      template<class L, int Kind, bool Top = true, bool Rise = false>
      static typename L::I Rule(typename L::I d, typename L::I w, Colour<L> const& k)
      {
        using I = typename L::I;
        if constexpr (!Top)
        {
          // At d = 255 the mix is (255 × c) >> 8, c − 1 where c > 0.
          I const m = L::MulHi(L::Add(d, L::Set16(1)), k.c8);
          I const s = Rise ? L::Add(k.screenBase, L::MulHi(d, k.screenRise))
                           : L::Sub(k.screenTop, L::MulHi(L::Sub(k.screenFrom, d), k.screenScale));
          I const mix = L::template Srl<8>(L::Add(L::Mul(m, d), L::Mul(s, L::Sub(L::Set16(255), d))));
          return BlendTo<L, Kind>(d, mix, w);
        }
        I const up1 = L::Add(d, L::Set16(1)), down1 = L::Sub(L::Set16(256), d);
        I const m = L::MulHi(up1, k.c8), s = L::Sub(L::Set16(255), L::MulHi(down1, k.inverse8));
        I const down = L::Sub(L::Set16(255), d);
        if constexpr (L::Pixels == 4 && !MKERNEL_WIDE)
        {
          // Without a one-step select, the ends as weights of 256 (the other weight is 0 there): the shift gives s
          // or m itself, every sum below 65 536.
          I const up = L::Sub(d, L::Eq(d, L::Set16(255)));
          I const downTo = L::Sub(down, L::Eq(d, L::Zero()));
          return BlendTo<L, Kind>(d, L::template Srl<8>(L::Add(L::Mul(m, up), L::Mul(s, downTo))), w);
        }
        else
        {
          I const inside = L::template Srl<8>(L::Add(L::Mul(m, d), L::Mul(s, down)));
          return BlendTo<L, Kind>(d, L::SelectBytes(L::Max(up1, down1), inside, k.c), w);
        }
      }
#if MKERNEL_WIDE
      /// The pixels from the bytes `r` of the rule without `Top` (alpha bytes 0) and the destination pixels `d`, as
      /// ModulateScreen's: a colour byte of 255 gets one more where its channel's result at d = 255, the blend toward
      /// c, lies one above the blend toward the mix (FinishFloor: 254 there, 255 where they agree), and each alpha
      /// byte d's (floor 0).
      static __m256i FinishBytes(__m256i d, __m256i r, __m256i floor)
      {
        return ModulateScreen::FinishBytes(d, r, floor);
      }
#endif
      static unsigned FinishFloor(int kind, unsigned w, unsigned char const* colour)
      {
        unsigned floor = 0;
        for (int i = 0; i < 3; ++i)
        {
          unsigned const c = colour[i], mix = (255u * c) >> 8;
          unsigned const got = kind == 2 ? mix : (255u * (255u - w) + mix * w) >> 8;
          unsigned const want = kind == 2 ? c : (255u * (255u - w) + c * w) >> 8;
          floor |= (255u - (want - got)) << (8 * i);
        }
        return floor;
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

    /// Lighten (Up) and Darken over the pixels of one vector, each in its 32-bit lane: the brightest channel v
    /// moves by ((factor × w) >> 8), saturating in a byte (factor B + 1 up, 256 − B down, at most 65 280 before the
    /// shift), and each channel becomes d × v2 / v truncated, v2 where v = 0. The quotient is one division per
    /// pixel, v2 / v, then d × (v2 / v) + 2^−9 truncated per channel (fused or not: either way every value lies in
    /// 0 … 255, so the float steps are off by less than 5 × 10^−5 in all), while a whole quotient gains 2^−9 and one
    /// that is not whole lies at least 1 / v ≥ 1 / 255 from the integers around it: truncation gives the integer
    /// quotient exactly. Where v = 0 every channel is 0, so v2 enters through the added term (Lighten's).
    template<bool Up>
    struct ValueRule
    {
      static constexpr bool SetsAlpha = false;
      static constexpr bool InPixelLanes = true;
      static int Factor(int brightest) { return Up ? brightest + 1 : 256 - brightest; }

      /// `w` holds the run's weight in 16-bit lanes when `coverage` is null; `factor` Factor(B) in each pixel's low
      /// 16-bit lane, 0 in its high one.
      template<class L>
      static typename L::I Pixels(unsigned char const* p, unsigned char const* coverage, typename L::I w,
                                  typename L::I a1, typename L::I factor)
      {
        using I = typename L::I;
        using F = typename L::F;
        I const low = L::Set32(0xffu);
        if (coverage)
          w = L::template Srl<8>(L::Mul(L::Coverage32(coverage), a1));
        I const step = L::template Srl<8>(L::Mul(w, factor)); // at most 255, in each lane's low byte
        I const d = L::Load(p);
        I const g = L::template Srl32<8>(d), b = L::template Srl32<16>(d);
        I const v = L::And(L::MaxU8(L::MaxU8(d, g), b), low);
        I const v2 = Up ? L::AddsU8(v, step) : L::SubsU8(v, step);
        F const ratio = L::DivF(L::ToF(v2), L::MaxF(L::ToF(v), L::SetF(1.0f)));
        // Darkening a black pixel leaves it black (v2 = 0), so only Lighten needs v2 in the added term.
        F bias = L::SetF(1.0f / 512.0f);
        if constexpr (Up)
          bias = L::AddF(L::ToF(L::And(v2, L::Eq32(v, L::Zero()))), bias);
        auto const channel = [&](I x) { return L::ToI(L::MulAddF(L::ToF(L::And(x, low)), ratio, bias)); };
        I const rgb = L::Or(L::Or(channel(d), L::template Sll32<8>(channel(g))), L::template Sll32<16>(channel(b)));
        return L::Or(rgb, L::And(d, L::Set32(0xff000000u)));
      }

      /// The brightest colour channel of each pixel of `d`, in its 32-bit lane.
      template<class L>
      [[gnu::always_inline]] static typename L::I Brightest32(typename L::I d)
      {
        return L::And(L::MaxU8(L::MaxU8(d, L::template Srl32<8>(d)), L::template Srl32<16>(d)), L::Set32(0xffu));
      }

      /// Darken at one weight whose step is at least 1 (a step of 0 changes nothing): then v2 < v wherever v > 0, so
      /// the factor R = ⌊q × 2^16 + 1⌋, q the single-precision quotient v2 / v, stays below 2^16 and each channel is
      /// the high half of d × R. Exactness: q × 2^16 is the correctly rounded e = v2 × 2^16 / v (scaling by 2^16 is
      /// exact), within 2^−9 of it, and adding 1 (fused or not: the product is exact) is exact or rounds by at most
      /// 2^−9, so the sum lies within 2^−8 of e + 1. A fractional e is at least 1 / v ≥ 1 / 255 > 2^−8 from the
      /// integers, so R = ⌈e⌉; a whole e is met exactly, so R = e + 1. Either way R exceeds e by at most 1: a whole
      /// quotient d × v2 / v gains d / 2^16 < 1 and keeps its integer, and one that is not whole (d ≤ v − 1, at least
      /// 1 / v below the next integer) gains at most (v − 1) / 2^16 < 1 / v. A black pixel (v = 0) has d = 0 in every
      /// channel and stays 0.
      /// `v` holds the brightest channel of each pixel at `p` in its 32-bit lane (Brightest32 or the like).
      template<class L>
      [[gnu::always_inline]] static typename L::I DarkenUniform(unsigned char const* p, typename L::I step,
                                                                typename L::I v)
      {
        using I = typename L::I;
        using F = typename L::F;
        I const d = L::Load(p);
        I const v2 = L::SubsU8(v, step);
        F const q = L::DivF(L::ToF(v2), L::MaxF(L::ToF(v), L::SetF(1.0f)));
        I rlo, rhi;
        L::Spread16(L::ToI(L::MulAddF(q, L::SetF(65536.0f), L::SetF(1.0f))), rlo, rhi);
        I const r = L::Pack(L::MulHi(L::Lo(d), rlo), L::MulHi(L::Hi(d), rhi));
        return L::Select(L::Set32(0xff000000u), d, r);
      }

      /// Lighten at one weight: d × v2 / v = d + d × Δ / v with Δ = v2 − v. Where Δ < v for every pixel of the block
      /// (no black pixel, none lifted to twice its value or more), Δ / v < 1 takes DarkenUniform's 16-bit factor
      /// R = ⌊q × 2^16 + 1⌋, q the single-precision quotient Δ / v, and each channel is d + the high half of d × R:
      /// the bound there holds as it stands (Δ in place of v2, d ≤ v; at d = v the quotient Δ is whole). Other blocks
      /// take Pixels. The channels stay in their pixel's bytes: R and B as the even bytes' 16-bit lanes; G in place,
      /// g × 2^8 in the low 16-bit lane, whose high half of the product with R is ⌊g × R / 2^8⌋ with ⌊g × R / 2^16⌋
      /// as its high byte; alpha takes nothing. Every sum, at most v2 ≤ 255 in each byte, carries into no other.
      /// `v` as for DarkenUniform.
      template<class L>
      [[gnu::always_inline]] static typename L::I LightenUniform(unsigned char const* p, typename L::I step,
                                                                 typename L::I w, typename L::I a1, typename L::I factor,
                                                                 typename L::I v)
      {
        using I = typename L::I;
        using F = typename L::F;
        I const d = L::Load(p);
        I const delta = L::Sub32(L::AddsU8(v, step), v);
        if (!L::AllSet(L::Gt32(v, delta)))
          return Pixels<L>(p, nullptr, w, a1, factor);
        F const q = L::DivF(L::ToF(delta), L::ToF(v));
        I const r = L::ToI(L::MulAddF(q, L::SetF(65536.0f), L::SetF(1.0f)));
        I const even = L::And(d, L::Set16(0x00ff)), green = L::And(d, L::Set32(0x0000ff00u));
        I const greenStep = L::And(L::MulHi(green, r), L::Set32(0x0000ff00u));
        return L::Add(L::Add(d, L::MulHi(even, L::Pair16(r))), greenStep);
      }
    };
    using Lighten = ValueRule<true>;
    using Darken = ValueRule<false>;

    // IncContrast: t = clamp(N / 255 truncated, −127, 128) + 127 with N = (d − 127) × g, g = 4335 − 16c (255 … 4335).
    // g > 0, so N / 255 truncated is ±⌊a × g / 255⌋ with a = |d − 127| (0 … 128) and the sign of d − 127. Only
    // quotients up to 128 survive the limits, so one high half serves: that of (a × 2^p) × M with Increase's scale
    // and multiplier for c, which gives the quotient itself or, where that exceeds 128, a value above 128 too
    // (a × 2^p ≤ 32 768 fits the unsigned lane). It stays below 2 177, so no lane overflows; it is signed, then
    // limited to −127 … 128.
    struct IncContrast
    {
      static constexpr bool SetsAlpha = false;
      [[maybe_unused]] static constexpr bool HasFixedScale = true;
      /// Fixed: k.increase holds the multipliers for the scale 2^FixedScale (k.scale is not used).
      template<class L, int Kind, bool Fixed = false>
      static typename L::I Rule(typename L::I d, typename L::I w, Colour<L> const& k)
      {
        using I = typename L::I;
        I const x = L::Sub(d, L::Set16(127));
        I const a = L::Abs(x);
        I const q = L::MulHi(Fixed ? L::template Sll<FixedScale>(a) : L::Mul(a, k.scale), k.increase);
        // Both limits and the offset in two saturating steps: q' + 32 639 saturates at 32 767 where q' > 128, and
        // taking 32 512 away without going below 0 leaves max(min(q', 128), −127) + 127.
        I const t = L::SubSat(L::AddSatSigned(L::Sign(q, x), L::Set16(32639)), L::Set16(32512));
        return BlendTo<L, Kind>(d, t, w);
      }
    };

    // DecContrast: 127 + (d − 127) × c / 255 truncated toward zero, as 127 ± f(|d − 127|) with the sign of d − 127,
    // f(x) = ⌊x × c / 255⌋ for x in 0 … 128. Where no colour channel is 255, f(x) is the high half of
    // x × ⌈c × 2^16 / 255⌉ (at most 65 279): the multiplier exceeds the exact one by less than 1, so the product is at
    // most 128 / 2^16 < 1 / 255 above x × c / 255, which a quotient that is not whole keeps below the next integer
    // (checked for every d and c). A channel of 255 would need 2^16, so such a colour takes the high half of
    // (2x) × ⌈c × 2^15 / 255⌉ instead (at most 2^15, the same bound with 256 / 2^16). The alpha lanes' result is not
    // kept, so their multiplier may saturate. One product per lane: the magnitude's, its sign restored after.
    template<bool Doubled>
    struct DecContrastRule
    {
      static constexpr bool SetsAlpha = false;
      template<class L, int Kind>
      static typename L::I Rule(typename L::I d, typename L::I w, Colour<L> const& k)
      {
        using I = typename L::I;
        I const x = L::Sub(d, L::Set16(127));
        I const a = L::Abs(x);
        I const f = Doubled ? L::MulHi(L::Add(a, a), k.decrease) : L::MulHi(a, k.decrease16);
        return BlendTo<L, Kind>(d, L::Add(L::Sign(f, x), L::Set16(127)), w);
      }
    };

    /// The steps of `Width` pixels over a run of `count` (at least Width) from `p`, `block(q, i)` for the pixels at q,
    /// pixel i of the run on: the whole steps, then, where `count` is no multiple of Width, one more over the run's
    /// last Width pixels, on a copy of their values from before the run. Each pixel's result depends on its own value
    /// and weight alone, so the pixels that step shares with the one before get the same bytes again. Every copy has
    /// a fixed size (vector moves, no library call). The steps are always inlined: a step left out of line, with
    /// 256-bit arguments, returns with the upper vector halves in use (GCC leaves out vzeroupper there).
    template<int Width, class Step>
    [[gnu::always_inline]] inline void OverlappedBlocks(unsigned char* p, int count, Step const& block)
    {
      int const last = count - Width;
      bool const ragged = count % Width != 0;
      alignas(32) unsigned char tail[4 * Width];
      std::memcpy(tail, p + 4 * last, sizeof tail); // also where not ragged: a few moves, and no unset bytes
      for (int i = 0; i <= last; i += Width)
        block(p + 4 * i, i);
      if (ragged)
      {
        block(tail, last);
        std::memcpy(p + 4 * last, tail, sizeof tail);
      }
    }

    /// One block of L::Pixels pixels from `p`, their coverage at `coverage` (or all at `uniform` weight).
    template<class L, class Op, int Kind>
    void Block(unsigned char* p, unsigned char const* coverage, typename L::I uniform, typename L::I a1,
               Colour<L> const& k)
    {
      using I = typename L::I;
      if constexpr (std::is_same_v<Op, ValueRule<false>> && Kind != 0)
        L::Store(p, Op::template DarkenUniform<L>(
                      p, L::template Srl<8>(L::Mul(uniform, L::Set32(unsigned(Op::Factor(k.brightest))))),
                      Op::template Brightest32<L>(L::Load(p))));
      else if constexpr (std::is_same_v<Op, ValueRule<true>> && Kind != 0)
      {
        I const factor = L::Set32(unsigned(Op::Factor(k.brightest)));
        L::Store(p, Op::template LightenUniform<L>(p, L::template Srl<8>(L::Mul(uniform, factor)), uniform, a1, factor,
                                                   Op::template Brightest32<L>(L::Load(p))));
      }
      else if constexpr (requires { Op::InPixelLanes; })
        L::Store(p, Op::template Pixels<L>(p, coverage, uniform, a1, L::Set32(unsigned(Op::Factor(k.brightest)))));
      else
      {
        I wlo = uniform, whi = uniform;
        if (coverage)
          L::Weights(coverage, a1, wlo, whi);
        I const d = L::Load(p);
        I r = L::Pack(Op::template Rule<L, Kind>(L::Lo(d), wlo, k), Op::template Rule<L, Kind>(L::Hi(d), whi, k));
        if constexpr (!Op::SetsAlpha)
          r = L::Select(L::Set32(0xff000000u), d, r);
        L::Store(p, r);
      }
    }

#if MKERNEL_WIDE
    /// The rules that work channel by channel and leave alpha alone, at one weight, take sixteen pixels in three
    /// vectors of 16-bit lanes instead of four: red and blue of the first eight pixels, of the second eight, and the
    /// green of all sixteen (the first eight's in the even lanes). No lane holds an alpha, so a quarter of the rule's
    /// work goes; `rb` and `g` hold the colour's lanes in those arrangements. Every rule's result lies in 0 … 255,
    /// so the channels go back into their bytes by shifts and ors. `Fixed` passes on to a rule that has that form.
    /// `floor` is what a rule with FinishBytes takes there.
    template<class Op, int Kind, bool Fixed = false, bool Rise = false>
    [[gnu::always_inline]] inline void PlanarBlock(unsigned char* p, __m256i w, Colour<Lanes8> const& rb,
                                                   Colour<Lanes8> const& g, [[maybe_unused]] __m256i floor)
    {
      using L = Lanes8;
      constexpr bool topInBytes = requires { Op::HasTopInBytes; };
      auto const rule = [&]<int K>(__m256i d, Colour<L> const& k)
      {
        if constexpr (Fixed)
          return Op::template Rule<L, K, true>(d, w, k);
        else if constexpr (Rise)
          return Op::template Rule<L, K, false, true>(d, w, k);
        else if constexpr (topInBytes)
          return Op::template Rule<L, K, false>(d, w, k);
        else
          return Op::template Rule<L, K>(d, w, k);
      };
      __m256i const alphas = L::Set32(0xff000000u);
      // The pixels from the colour bytes r and the destination pixels d: d's alpha bytes, and the rule's own result
      // where a destination byte is 255 (only the colour channels' count). r's alpha bytes are 0 where the rule
      // finishes in bytes.
      auto const finish = [&](__m256i d, __m256i r)
      {
        if constexpr (topInBytes)
          return Op::FinishBytes(d, r, floor);
        else
          return L::Select(alphas, d, r);
      };
      __m256i const x = L::Load(p), y = L::Load(p + 32);
      __m256i const low = L::Set16(0x00ff);
      // y's red and green words in the odd lanes, from a load two bytes before y (inside the sixteen pixels) in
      // place of a shift.
      __m256i const gg = _mm256_srli_epi16(_mm256_blend_epi16(x, L::Load(p + 30), 0xaa), 8);
      __m256i const rx = rule.template operator()<Kind>(L::And(x, low), rb);
      __m256i const ry = rule.template operator()<Kind>(L::And(y, low), rb);
      if constexpr (Kind == 1)
      {
        // The greens' blend sums unshifted: x's result is the high byte of the even lanes, already byte 1 of its
        // pixel; y's the high byte of the odd lanes, moved down to byte 1. Bytes are taken by selects.
        __m256i const rg = rule.template operator()<3>(gg, g);
        __m256i const green = L::Set32(0x0000ff00u);
        L::Store(p, finish(x, L::Select(green, rg, rx)));
        L::Store(p + 32, finish(y, L::Select(green, _mm256_srli_epi32(rg, 16), ry)));
      }
      else
      {
        // x's green from the even lanes into byte 1 (y's lands in the alpha byte, which x's own alpha replaces, or
        // is left out where the alpha bytes must stay 0); y's green from the odd lanes into byte 1.
        __m256i const rg = rule.template operator()<Kind>(gg, g);
        __m256i const xg = _mm256_slli_epi16(rg, 8);
        L::Store(p, finish(x, topInBytes ? L::Select(L::Set32(0x0000ff00u), xg, rx) : L::Or(rx, xg)));
        L::Store(p + 32, finish(y, L::Or(ry, _mm256_srli_epi32(rg, 8))));
      }
    }

    template<class Op>
    concept ChannelRule = !Op::SetsAlpha && !requires { Op::InPixelLanes; };

    /// The blocks of sixteen of a run of `count` (at least 16) at weight w (Kind 1: 0 < w < 255, Kind 2: w = 255) on
    /// each of `rows` rows `stride` bytes apart, the last overlapped (OverlappedBlocks). The colour's two arrangements
    /// come from one broadcast of its word by byte shuffles (and IncContrast's multipliers from its table), once for
    /// all rows.
    template<class Op, int Kind>
    [[gnu::always_inline]] inline void PlanarRun(unsigned char* p, std::ptrdiff_t stride, int count, int rows,
                                                 unsigned char const* colour, unsigned w)
    {
      int word;
      std::memcpy(&word, colour, 4);
      __m256i const c = _mm256_set1_epi32(word);
      constexpr char Z = char(0x80); // a zero byte
      auto const pair = [&](unsigned short const* table) { return table[colour[0]] | unsigned(table[colour[2]]) << 16; };
      Colour<Lanes8> const rb(_mm256_shuffle_epi8(c, _mm256_setr_epi8(0, Z, 2, Z, 0, Z, 2, Z, 0, Z, 2, Z, 0, Z, 2, Z, 0,
                                                                      Z, 2, Z, 0, Z, 2, Z, 0, Z, 2, Z, 0, Z, 2, Z)),
                              Lanes8::Set32(pair(Increase.scale)), Lanes8::Set32(pair(Increase.factor)),
                              Lanes8::Set32(pair(ScreenEnds.from)), Lanes8::Set32(pair(ScreenEnds.scale)),
                              Lanes8::Set32(pair(ScreenEnds.top)), Lanes8::Set32(pair(ScreenRise.base)),
                              Lanes8::Set32(pair(ScreenRise.rise)));
      Colour<Lanes8> const g(_mm256_shuffle_epi8(c, _mm256_setr_epi8(1, Z, 1, Z, 1, Z, 1, Z, 1, Z, 1, Z, 1, Z, 1, Z, 1,
                                                                     Z, 1, Z, 1, Z, 1, Z, 1, Z, 1, Z, 1, Z, 1, Z)),
                             Lanes8::Set16(Increase.scale[colour[1]]), Lanes8::Set16(Increase.factor[colour[1]]),
                             Lanes8::Set16(ScreenEnds.from[colour[1]]), Lanes8::Set16(ScreenEnds.scale[colour[1]]),
                             Lanes8::Set16(ScreenEnds.top[colour[1]]), Lanes8::Set16(ScreenRise.base[colour[1]]),
                             Lanes8::Set16(ScreenRise.rise[colour[1]]));
      __m256i const weight = Lanes8::Set16(int(w));
      __m256i floor = Lanes8::Zero();
      if constexpr (requires { Op::HasTopInBytes; })
        floor = Lanes8::Set32(Op::FinishFloor(Kind, w, colour));
      if constexpr (requires { Op::HasFixedScale; })
        if (Increase.fixed[colour[0]] != 0 && Increase.fixed[colour[1]] != 0 && Increase.fixed[colour[2]] != 0)
        {
          Colour<Lanes8> const rbFixed(rb.c, rb.scale, Lanes8::Set32(pair(Increase.fixed)));
          Colour<Lanes8> const gFixed(g.c, g.scale, Lanes8::Set16(Increase.fixed[colour[1]]));
          for (int y = 0; y < rows; ++y, p += stride)
            OverlappedBlocks<16>(p, count, [&](unsigned char* q, int) __attribute__((always_inline)) {
              PlanarBlock<Op, Kind, true>(q, weight, rbFixed, gFixed, floor);
            });
          return;
        }
      if constexpr (requires { Op::HasRiseForm; })
        if (colour[0] < 255 && colour[1] < 255 && colour[2] < 255)
        {
          for (int y = 0; y < rows; ++y, p += stride)
            OverlappedBlocks<16>(p, count, [&](unsigned char* q, int) __attribute__((always_inline)) {
              PlanarBlock<Op, Kind, false, true>(q, weight, rb, g, floor);
            });
          return;
        }
      for (int y = 0; y < rows; ++y, p += stride)
        OverlappedBlocks<16>(p, count, [&](unsigned char* q, int) __attribute__((always_inline)) {
          PlanarBlock<Op, Kind>(q, weight, rb, g, floor);
        });
    }
#endif

    /// Whole blocks of L::Pixels; returns the number of pixels done. (A last step overlapped, as the one-weight runs
    /// take it, made the coverage forms' loop slower by a few per cent.)
    template<class L, class Op, int Kind>
    int Blocks(unsigned char* p, int count, unsigned char const* colour, unsigned char const* coverage,
               unsigned uniform)
    {
      if (count < L::Pixels)
        return 0; // nothing to set up for
      if constexpr (Kind != 0)
        coverage = nullptr; // one weight for the run (see Run): the loop then knows it has no coverage to read
      typename L::I const w = L::Set16(int(((colour[3] + 1u) * uniform) >> 8));
      Colour<L> const k(colour);
      typename L::I const a1 = L::Set16(colour[3] + 1);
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

#if MKERNEL_WIDE
    /// Lighten's and Darken's blocks of a run of `count` (at least 8) at one weight w (above 0) on each of `rows` rows
    /// `stride` bytes apart: eight pixels a step, the last overlapped (OverlappedBlocks), and in runs of 64 or more
    /// sixteen a step after the first few. The same steps as Block's at one weight.
    template<class Op>
    [[gnu::always_inline]] inline void ValueRun(unsigned char* p, std::ptrdiff_t stride, int count, int rows,
                                                unsigned char const* colour, unsigned w)
    {
      using L = Lanes8;
      using I = L::I;
      I const weight = L::Set16(int(w));
      I const factor = L::Set32(unsigned(Op::Factor(Brightest(colour))));
      I const step = L::Srl<8>(L::Mul(weight, factor));
      I const a1 = L::Set16(colour[3] + 1);
      // The block of eight at q with the brightest channels v.
      auto const uniform = [&](unsigned char const* q, I v) __attribute__((always_inline))
      {
        if constexpr (std::is_same_v<Op, ValueRule<false>>)
          return Op::template DarkenUniform<L>(q, step, v);
        else
          return Op::template LightenUniform<L>(q, step, weight, a1, factor, v);
      };
      auto const eight = [&](unsigned char* q, int) __attribute__((always_inline)) {
        L::Store(q, uniform(q, Op::template Brightest32<L>(L::Load(q))));
      };
      // Shorter runs by eights alone: the longer form's set-up costs them more than its steps gain (measured).
      if (count < 64)
      {
        for (int y = 0; y < rows; ++y, p += stride)
          OverlappedBlocks<8>(p, count, eight);
        return;
      }
      // Sixteen pixels a step: each half's brightest channels from its loads one and two bytes off, all inside the
      // sixteen pixels, in place of shifts (the first half's forward into byte 0 of each pixel, the second's backward
      // into byte 2), every load before either store. The row's first count mod 16 pixels (16 more where that is
      // below 8) go by eights, so the steps need no overlapped last one: its copy, just written, would make the loads
      // off its vector stores wait for them.
      constexpr char Z = char(0x80); // a zero byte
      I const third = _mm256_setr_epi8(2, Z, Z, Z, 6, Z, Z, Z, 10, Z, Z, Z, 14, Z, Z, Z, //
                                       2, Z, Z, Z, 6, Z, Z, Z, 10, Z, Z, Z, 14, Z, Z, Z);
      int const rest = count % 16, first = rest == 0 ? 0 : rest >= 8 ? rest : rest + 16;
      for (int y = 0; y < rows; ++y, p += stride)
      {
        if (first > 0)
          OverlappedBlocks<8>(p, first, eight);
        for (int i = first; i < count; i += 16)
        {
          unsigned char* const q = p + 4 * i;
          I const vx = L::And(L::MaxU8(L::MaxU8(L::Load(q), L::Load(q + 1)), L::Load(q + 2)), L::Set32(0xffu));
          I const vy = _mm256_shuffle_epi8(L::MaxU8(L::MaxU8(L::Load(q + 32), L::Load(q + 31)), L::Load(q + 30)), third);
          I const x = uniform(q, vx), yv = uniform(q + 32, vy);
          L::Store(q, x);
          L::Store(q + 32, yv);
        }
      }
    }
#endif

    /// The run by the form of its weight: Kind 2 at one weight of 255, Kind 1 at one weight between, else Kind 0.
    /// Out of line, so the one-weight paths in Run keep no stack frame of their own.
    template<class Op>
    [[gnu::noinline]] void RunKinds(unsigned char* p, int count, unsigned char const* colour,
                                    unsigned char const* coverage, unsigned uniform, unsigned w)
    {
      if (!coverage && w == 255)
        RunAt<Op, 2>(p, count, colour, coverage, uniform);
      else if (!coverage && w > 0 && w < 255)
        RunAt<Op, 1>(p, count, colour, coverage, uniform);
      else
        RunAt<Op, 0>(p, count, colour, coverage, uniform);
    }

    /// The run of `count` pixels on each of `rows` rows `stride` bytes apart (`coverage` only with one row). A run
    /// at one weight takes the forms that know it, set up once for all rows; at weight 0 only Overlay and Average
    /// change pixels (those of alpha 0), so the others return at once.
    template<class Op>
    void Run(unsigned char* p, std::ptrdiff_t stride, int count, int rows, unsigned char const* colour,
             unsigned char const* coverage, unsigned uniform)
    {
      if (count <= 0 || rows <= 0)
        return;
      unsigned const w = ((colour[3] + 1u) * uniform) >> 8;
      if (!coverage && w == 0 && !Op::SetsAlpha)
        return;
      if constexpr (std::is_same_v<Op, ValueRule<false>>)
        if (!coverage && ((w * unsigned(Op::Factor(Brightest(colour)))) >> 8) == 0)
          return; // Darken by a step of 0 keeps every pixel (DarkenUniform needs a step of at least 1)
#if MKERNEL_WIDE
      // At one weight the rules that work channel by channel take sixteen pixels a step, and Lighten and Darken
      // eight, inline with a set-up of vector steps (a run is often one row of a shape); shorter runs go on below.
      if constexpr (ChannelRule<Op>)
        if (!coverage && count >= 16)
        {
          if (w == 255)
            PlanarRun<Op, 2>(p, stride, count, rows, colour, w);
          else
            PlanarRun<Op, 1>(p, stride, count, rows, colour, w);
          return;
        }
      if constexpr (requires { Op::InPixelLanes; })
        if (!coverage && count >= 8)
        {
          ValueRun<Op>(p, stride, count, rows, colour, w);
          return;
        }
#endif
      for (int y = 0; y < rows; ++y, p += stride)
        RunKinds<Op>(p, count, colour, coverage, uniform, w);
    }

    /// DecContrast's form by the colour: the doubled one where a colour channel is 255 (see DecContrastRule).
    inline void DecContrastRun(unsigned char* p, std::ptrdiff_t stride, int count, int rows, unsigned char const* colour,
                               unsigned char const* coverage, unsigned uniform)
    {
      if (colour[0] == 255 || colour[1] == 255 || colour[2] == 255)
        Run<DecContrastRule<true>>(p, stride, count, rows, colour, coverage, uniform);
      else
        Run<DecContrastRule<false>>(p, stride, count, rows, colour, coverage, uniform);
    }
  } // namespace
} // namespace MKERNEL_NS

using namespace MKERNEL_NS;

#define MPIXEL_SHAPE(Name)                                                                                             \
  void MKERNEL_NAME(MPixel_##Name##Shape)(unsigned char* p, int count, unsigned char const* colour,                    \
                                          unsigned char const* coverage, unsigned uniform)                             \
  {                                                                                                                    \
    Run<Name>(p, 0, count, 1, colour, coverage, uniform);                                                              \
  }                                                                                                                    \
  void MKERNEL_NAME(MPixel_##Name##ShapeRows)(unsigned char* p, std::ptrdiff_t stride, int count, int rows,            \
                                              unsigned char const* colour, unsigned uniform)                           \
  {                                                                                                                    \
    Run<Name>(p, stride, count, rows, colour, nullptr, uniform);                                                       \
  }

MPIXEL_SHAPE(AlphaBlend)
MPIXEL_SHAPE(ModulateScreen)
MPIXEL_SHAPE(ScreenModulate)
MPIXEL_SHAPE(Overlay)
MPIXEL_SHAPE(Average)
MPIXEL_SHAPE(Lighten)
MPIXEL_SHAPE(Darken)
MPIXEL_SHAPE(IncContrast)
void MKERNEL_NAME(MPixel_DecContrastShape)(unsigned char* p, int count, unsigned char const* colour,
                                           unsigned char const* coverage, unsigned uniform)
{
  DecContrastRun(p, 0, count, 1, colour, coverage, uniform);
}
void MKERNEL_NAME(MPixel_DecContrastShapeRows)(unsigned char* p, std::ptrdiff_t stride, int count, int rows,
                                               unsigned char const* colour, unsigned uniform)
{
  DecContrastRun(p, stride, count, rows, colour, nullptr, uniform);
}
