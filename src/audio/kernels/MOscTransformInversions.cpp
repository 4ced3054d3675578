// The two inversion transformations, one source for the three builds. Both are of the modifying kind: the table is
// read at the positions into out, then each value is changed under its amount.
#include "audio/kernels/MOscRead.h"

namespace MKERNEL_NS
{
  namespace
  {
    /// The turn of InvertVertical: v below t = 2a − 1 stays, the rest is turned within the band from t to 1.
    /// Lanes: (1 − v) + t where t <= v, else v (a NaN amount keeps v). Single samples: v where v < t, else
    /// (a + a) − v (a NaN amount gives NaN). t is exact or rounded once in both forms (fused in the 8-wide builds).
    struct MOscTransform_InvertVertical_Processor
    {
      template<typename L>
      L operator()(L v, L, L amount) const
      {
        using O = MLaneOps<L>;
        L const t = MulSubAsBuild(amount, L::Set1(2.0f), L::Set1(1.0f));
        return O::Select(O::Le(t, v), (L::Set1(1.0f) - v) + t, v);
      }

      float operator()(float v, float, float amount) const
      {
        float const t = MulSubAsBuild(amount, 2.0f, 1.0f);
        return v < t ? v : (amount + amount) - v;
      }
    };
  } // namespace
} // namespace MKERNEL_NS

using namespace MKERNEL_NS;

void MKERNEL_NAME(MOscTransform_Invert)(MOscillatorInterpolator const& table, float* out, float const* positions,
                                        float const* amounts, int shift, int count, char cubic)
{
  if (count <= 0)
    return;
  OscReadByIndices(table, out, positions, count, cubic != 0);
  // The amount index shifts i as an unsigned 32-bit value; the comparison is negated so that NaN flips the sign.
  auto const by = static_cast<unsigned>(shift) & 31u;
  for (int i = 0; i < count; ++i)
    if (!(amounts[static_cast<std::uint32_t>(i) >> by] >= positions[i]))
      out[i] = FlipSign(out[i]);
}

void MKERNEL_NAME(MOscTransform_InvertVertical)(MOscillatorInterpolator const& table, float* out,
                                                float const* positions, float const* amounts, int shift, int count,
                                                char cubic)
{
  if (count <= 0)
    return;
  OscReadByIndices(table, out, positions, count, cubic != 0);
  MVectorize2Sto1<float, 16>(MOscTransform_InvertVertical_Processor{}, out, positions, amounts, 0, shift, count);
}
