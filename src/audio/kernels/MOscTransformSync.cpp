// The synchronised and asynchronous transformations, one source for the three builds: the table is read at a
// multiplied (or accelerating) position and then, for the window kernels, shaped by a cosine window of the master
// position; SyncAM reads at the master position and multiplies by a synced sine.
#include "audio/kernels/MOscTransformWarp.h"

namespace MKERNEL_NS
{
  namespace
  {
    constexpr float TwoPiF = FloatFromBits(0x40C90FDB);  // 6.2831855
    constexpr float FourPiF = FloatFromBits(0x41490FDB); // 12.566371
    constexpr double TwoPi = 6.283185307179586;
    constexpr double FourPi = 12.566370614359172;

#if !MKERNEL_WIDE
    float LibCos(float a)
    {
      return std::cos(a);
    }
#endif

    /// cos on every lane: the library in Default, the lane cosine in the 8-wide builds.
    template<typename L>
    L CosLanes(L a)
    {
#if MKERNEL_WIDE
      return LaneCos(a);
#else
      return MLaneOps<L>::template PerLane<&LibCos>(a);
#endif
    }

    /// 0.5 − 0.5·c: c·0.5 then the difference in Default, one fused step in the 8-wide builds.
    template<typename T>
    T HalfMinusHalf(T c)
    {
      return MulAddAsBuild(c, Splat<T>(-0.5), Splat<T>(0.5));
    }

    /// k·x with k = 1 + 15·m: (m·15 + 1)·x in three roundings in Default, x·(15·m) + x fused in the 8-wide builds,
    /// on every sample.
    struct MOscTransform_Sync_Processor
    {
      template<typename T>
      T operator()(T, T x, T m) const
      {
#if MKERNEL_WIDE
        return MulAddAsBuild(x, m * Splat<T>(15.0f), x);
#else
        return (m * Splat<T>(15.0f) + Splat<T>(1.0f)) * x;
#endif
      }
    };

    /// Multiplies out by the quarter-period window Wq of the master position (a Tukey window, α = ½).
    struct MOscTransform_Window_Processor
    {
      template<typename L>
      L operator()(L out, L x) const
      {
        using O = MLaneOps<L>;
        L const half = L::Set1(0.5f);
        L const d = x - half;
        L const a = O::Select(O::Lt(x, half), x * L::Set1(FourPiF), d * L::Set1(FourPiF));
        L const w = O::Select(O::Lt(L::Set1(0.25f), O::Abs(d)), HalfMinusHalf(CosLanes(a)), L::Set1(1.0f));
        return w * out;
      }

      /// Single samples in double: the window's ends only, the middle half left as it is.
      float operator()(float out, float x) const
      {
        double a;
        if (x < 0.25f)
          a = double(x) * FourPi;
        else if (x > 0.75f)
          a = MulAddAsBuild(double(x), FourPi, -TwoPi);
        else
          return out;
        return static_cast<float>(HalfMinusHalf(std::cos(a))) * out;
      }
    };

    /// Multiplies out by the full-period (Hann) window Wf of the master position.
    struct FullWindow
    {
      template<typename L>
      L operator()(L out, L x) const
      {
        return HalfMinusHalf(CosLanes(x * L::Set1(TwoPiF))) * out;
      }
      float operator()(float out, float x) const
      {
        return static_cast<float>(HalfMinusHalf(std::cos(double(x) * TwoPi))) * out;
      }
    };

    /// Multiplies out by sin(2π·x·(1 + 15·m)): sinf per Default lane and per single sample, the lane sine in the
    /// 8-wide builds' blocks.
    struct MOscTransform_SyncAM_Processor
    {
      static float Angle(float x, float m)
      {
        float const w = x * TwoPiF;
#if MKERNEL_WIDE
        return MulAddAsBuild(w, m * 15.0f, w);
#else
        return w * (m * 15.0f + 1.0f);
#endif
      }

      template<typename L>
      L operator()(L out, L x, L m) const
      {
        L const w = x * L::Set1(TwoPiF);
#if MKERNEL_WIDE
        return LaneSin(MulAddAsBuild(w, m * L::Set1(15.0f), w)) * out;
#else
        return MLaneOps<L>::template PerLane<&SinF>(w * (m * L::Set1(15.0f) + L::Set1(1.0f))) * out;
#endif
      }
      float operator()(float out, float x, float m) const
      {
        return SinF(Angle(x, m)) * out;
      }

      static float SinF(float a)
      {
        return std::sin(a);
      }
    };

    /// x + 15·m·x². The groupings differ by path (all fused steps only in the 8-wide builds):
    /// 8-wide lanes (15·x)·m then ·x + x fused; single samples (x·x)·15 then ·m + x (fused in the 8-wide builds).
    /// Default lanes: (x·x)·15·m + x, or (m·15)·(x·x) + x for the pairs of blocks the kernel runs with shift 0.
    struct MOscTransform_ASync_Processor
    {
      template<typename L>
      L operator()(L, L x, L m) const
      {
#if MKERNEL_WIDE
        return MulAddAsBuild((x * L::Set1(15.0f)) * m, x, x);
#else
        return ((x * x) * L::Set1(15.0f)) * m + x;
#endif
      }
      float operator()(float, float x, float m) const
      {
        return MulAddAsBuild((x * x) * 15.0f, m, x);
      }

      /// Default's shift-0 form over pairs of 4-lane blocks.
      static MVec4F Paired(MVec4F x, MVec4F m)
      {
        return (m * MVec4F::Set1(15.0f)) * (x * x) + x;
      }
    };

    /// The asynchronous map into out. Default with shift 0 runs pairs of 4-lane blocks in the paired form, then
    /// the template's blocks; every other case is the template's.
    void ASyncMap(float* out, float const* positions, float const* amounts, int shift, int count)
    {
      MOscTransform_ASync_Processor const processor;
#if !MKERNEL_WIDE
      if (shift == 0)
      {
        int const paired = count & ~7;
        for (int i = 0; i < paired; i += 4)
          MOscTransform_ASync_Processor::Paired(MVec4F::Load(positions + i), MVec4F::Load(amounts + i)).Store(out + i);
        MVectorize2Sto1<float, 4>(processor, out + paired, positions + paired, amounts + paired, 0, 0, count - paired);
        return;
      }
#endif
      MVectorize2Sto1<float, 8>(processor, out, positions, amounts, 0, shift, count);
    }

    /// Full-window loops of the kernel: 8-lane blocks and at most one 4-lane block (4-lane blocks in Default),
    /// then single samples.
    void ApplyFullWindow(float* out, float const* positions, int count)
    {
      FullWindow const window;
      int i = 0;
#if MKERNEL_WIDE
      for (; count - i >= 8; i += 8)
        window(MVec8F::Load(out + i), MVec8F::Load(positions + i)).Store(out + i);
#endif
      for (; count - i >= 4; i += 4)
        window(MVec4F::Load(out + i), MVec4F::Load(positions + i)).Store(out + i);
      for (; i < count; ++i)
        out[i] = window(out[i], positions[i]);
    }

    enum class Window
    {
      None,
      Quarter,
      Full,
    };

    template<Window window>
    void ShapeByWindow(float* out, float const* positions, int count)
    {
      if constexpr (window == Window::Quarter)
        MVectorize1to1<float, 8>(MOscTransform_Window_Processor{}, out, positions, count);
      else if constexpr (window == Window::Full)
        ApplyFullWindow(out, positions, count);
    }

    template<Window window>
    void SyncKernel(MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts,
                    int shift, int count, char cubic)
    {
      if (count <= 0)
        return;
      MVectorize2Sto1<float, 8>(MOscTransform_Sync_Processor{}, out, positions, amounts, 0, shift, count);
      OscReadByIndices(table, out, out, count, cubic != 0);
      ShapeByWindow<window>(out, positions, count);
    }

    template<Window window>
    void ASyncKernel(MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts,
                     int shift, int count, char cubic)
    {
      if (count <= 0)
        return;
      ASyncMap(out, positions, amounts, shift, count);
      OscReadByIndices(table, out, out, count, cubic != 0);
      ShapeByWindow<window>(out, positions, count);
    }
  } // namespace
} // namespace MKERNEL_NS

using namespace MKERNEL_NS;

void MKERNEL_NAME(MOscTransform_Sync)(MOscillatorInterpolator const& table, float* out, float const* positions,
                                      float const* amounts, int shift, int count, char cubic)
{
  SyncKernel<Window::None>(table, out, positions, amounts, shift, count, cubic);
}

void MKERNEL_NAME(MOscTransform_SyncWindow)(MOscillatorInterpolator const& table, float* out, float const* positions,
                                            float const* amounts, int shift, int count, char cubic)
{
  SyncKernel<Window::Quarter>(table, out, positions, amounts, shift, count, cubic);
}

void MKERNEL_NAME(MOscTransform_SyncWindowFull)(MOscillatorInterpolator const& table, float* out,
                                                float const* positions, float const* amounts, int shift, int count,
                                                char cubic)
{
  SyncKernel<Window::Full>(table, out, positions, amounts, shift, count, cubic);
}

void MKERNEL_NAME(MOscTransform_SyncAM)(MOscillatorInterpolator const& table, float* out, float const* positions,
                                        float const* amounts, int shift, int count, char cubic)
{
  if (count <= 0)
    return;
  OscReadByIndices(table, out, positions, count, cubic != 0);
  MVectorize2Sto1<float, 8>(MOscTransform_SyncAM_Processor{}, out, positions, amounts, 0, shift, count);
}

void MKERNEL_NAME(MOscTransform_ASync)(MOscillatorInterpolator const& table, float* out, float const* positions,
                                       float const* amounts, int shift, int count, char cubic)
{
  ASyncKernel<Window::None>(table, out, positions, amounts, shift, count, cubic);
}

void MKERNEL_NAME(MOscTransform_ASyncWindow)(MOscillatorInterpolator const& table, float* out, float const* positions,
                                             float const* amounts, int shift, int count, char cubic)
{
  ASyncKernel<Window::Quarter>(table, out, positions, amounts, shift, count, cubic);
}

void MKERNEL_NAME(MOscTransform_ASyncWindowFull)(MOscillatorInterpolator const& table, float* out,
                                                 float const* positions, float const* amounts, int shift, int count,
                                                 char cubic)
{
  ASyncKernel<Window::Full>(table, out, positions, amounts, shift, count, cubic);
}
