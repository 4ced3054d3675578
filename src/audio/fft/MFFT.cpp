/*
 * Binds the transform calls of one size to shared plans from MFFTLayer and supplies the work area
 * and the gain. SetSize or SetTunedPlans picks the plans, and Run and the spectrum methods pass
 * them on. Only the plan pointer of the class's own sample type is ever set; while it is null, the
 * transforms return without touching the data.
 */
#include "audio/fft/MFFT.h"

#include "kernel/events/MRealtimeThread.h"
#include "kernel/system/MDebugCheck.h"
#include "platform/accelerate/MFFTLayer.h"

#include <bit>
#include <cmath>

template<class T>
void MFFT<T>::SetSize(int n)
{
  if (n == m_size)
    return;
#if VH_DEBUG_CHECKS
  if (MRealtimeThread::IsMarked())
    MDebugCheckFailed("MFFT::SetSize: a new size on a real-time thread (sizes are set at set-up)");
#endif
  if (!MFFTLayer::IsValidSize(n))
  {
#if VH_DEBUG_CHECKS
    MDebugCheckFailed("MFFT::SetSize: the size is not a power of two from 2 to 2^30");
#endif
    return;
  }
  // Plans and work area are first obtained in locals and the members are set afterwards, so an
  // exception on the way leaves the previous size usable.
  MFFTPlans<float> const* setupFloat = nullptr;
  MFFTPlans<double> const* setupDouble = nullptr;
  if constexpr (std::is_same_v<T, float>)
    setupFloat = m_tuned ? MFFTLayer::GetTunedPlansFloat(n) : MFFTLayer::GetPlansFloat(n);
  else
    setupDouble = MFFTLayer::GetPlansDouble(n);
  MStaticList<T, 0> scratch;
  scratch.SetCountZeroIfChanged(MFFTLayer::GetPlacedScratchCount<T>(n));
  m_scratch = static_cast<MStaticList<T, 0>&&>(scratch);
  m_setupFloat = setupFloat;
  m_setupDouble = setupDouble;
  // For a power of two this is the exponent: bit_width(1024) is 11, giving 10.
  m_log2Size = std::bit_width(unsigned(n)) - 1;
  m_reciprocal = T(1) / T(n);
  m_size = n;
}

template<class T>
void MFFT<T>::SetTunedPlans(bool tuned)
{
  if constexpr (std::is_same_v<T, float>)
  {
    if (tuned == m_tuned)
      return;
#if VH_DEBUG_CHECKS
    if (MRealtimeThread::IsMarked())
      MDebugCheckFailed("MFFT::SetTunedPlans: a change on a real-time thread (plans are taken at set-up)");
#endif
    // Without a size only the flag is stored, and the next SetSize takes plans by it.
    if (m_size > 0)
      m_setupFloat = tuned ? MFFTLayer::GetTunedPlansFloat(m_size) : MFFTLayer::GetPlansFloat(m_size);
    m_tuned = tuned;
  }
  else
    (void)tuned;
}

template<class T>
bool MFFT<T>::UsesTunedPlans() const noexcept
{
  return m_setupFloat && MFFTLayer::IsTuned(*m_setupFloat);
}

template<class T>
void MFFT<T>::Clear() noexcept
{
  // Drops the pointers only, since the plans are shared. Scale, normalising and the tuned flag
  // survive for the next SetSize.
  m_setupFloat = nullptr;
  m_setupDouble = nullptr;
  m_scratch.Clear();
  m_size = 0;
  m_log2Size = 0;
  m_reciprocal = T(0);
}

template<class T>
T MFFT<T>::GetAppliedGain() const noexcept
{
  T const gain = GetInverseGain();
  // Snapping to exactly 1 lets a scaling pass be left out. In float, the values next to 1 are
  // already further away than 1e-10, so this matters only for double.
  return std::fabs(double(gain) - 1.0) < 1e-10 ? T(1) : gain;
}

template<class T>
void MFFT<T>::Run(T* data, T const* kernel, T* scratch, int count, Step step) const noexcept
{
  // A generic lambda, because the float and double plans are different types; `kernel` is used by
  // the Convolve step alone.
  auto const run = [&](auto const* plans) {
    if (!plans)
      return;
    if (step == Step::Forward)
      MFFTLayer::Forward(*plans, data, scratch, count);
    else if (step == Step::Inverse)
      MFFTLayer::Inverse(*plans, data, scratch, count, GetAppliedGain());
    else
      MFFTLayer::ForwardMultiplyInverse(*plans, data, kernel, scratch, count, GetAppliedGain());
  };
  if constexpr (std::is_same_v<T, float>)
    run(m_setupFloat);
  else
    run(m_setupDouble);
}

template<class T>
void MFFT<T>::ForwardProcessInverse(T* data, SpectrumStep step, void* context, bool stepScales) noexcept
  requires std::is_same_v<T, float>
{
  // The body only for float: some compilers instantiate constrained members in the explicit instantiation below.
  if constexpr (std::is_same_v<T, float>)
    if (m_setupFloat)
      MFFTLayer::ForwardProcessInverse(*m_setupFloat, data, step, context, m_scratch.GetData(), m_scratch.GetCount(),
                                       stepScales ? T(1) : GetAppliedGain());
}

template<class T>
void MFFT<T>::ForwardToSpectrum(T const* data, T* spectrum) const noexcept
{
  if constexpr (std::is_same_v<T, float>)
  {
    if (m_setupFloat)
      MFFTLayer::ForwardToSpectrum(*m_setupFloat, data, spectrum);
  }
  else if (m_setupDouble)
    MFFTLayer::ForwardToSpectrum(*m_setupDouble, data, spectrum);
}

template<class T>
void MFFT<T>::InverseFromSpectrum(T* spectrum, T* data) const noexcept
{
  if constexpr (std::is_same_v<T, float>)
  {
    if (m_setupFloat)
      MFFTLayer::InverseFromSpectrum(*m_setupFloat, spectrum, data);
  }
  else if (m_setupDouble)
    MFFTLayer::InverseFromSpectrum(*m_setupDouble, spectrum, data);
}

template<class T>
void MFFT<T>::ScaleSpectrum(T* spectrum) const noexcept
{
  // The size is checked because an unset object that normalises has a reciprocal, and so a gain,
  // of 0.
  if (m_size > 0)
    MFFTLayer::ScaleSpectrum(spectrum, m_size, GetAppliedGain());
}

// The member definitions are visible only here, so other sources link against these two
// instantiations, which match the header's extern declarations.
template class MFFT<float>;
template class MFFT<double>;
