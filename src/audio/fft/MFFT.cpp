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
  MFFTPlans<float> const* setupFloat = nullptr;
  MFFTPlans<double> const* setupDouble = nullptr;
  if constexpr (std::is_same_v<T, float>)
    setupFloat = MFFTLayer::GetPlansFloat(n);
  else
    setupDouble = MFFTLayer::GetPlansDouble(n);
  MStaticList<T, 0> scratch;
  scratch.SetCountZeroIfChanged(MFFTLayer::GetScratchCount(n));
  m_scratch = static_cast<MStaticList<T, 0>&&>(scratch);
  m_setupFloat = setupFloat;
  m_setupDouble = setupDouble;
  m_log2Size = std::bit_width(unsigned(n)) - 1;
  m_reciprocal = T(1) / T(n);
  m_size = n;
}

template<class T>
void MFFT<T>::Clear() noexcept
{
  m_setupFloat = nullptr;
  m_setupDouble = nullptr;
  m_scratch.Clear();
  m_size = 0;
  m_log2Size = 0;
  m_reciprocal = T(0);
}

template<class T>
void MFFT<T>::Forward(T* data, T* scratch) const noexcept
{
  if constexpr (std::is_same_v<T, float>)
  {
    if (m_setupFloat)
      MFFTLayer::Forward(*m_setupFloat, data, scratch);
  }
  else if (m_setupDouble)
    MFFTLayer::Forward(*m_setupDouble, data, scratch);
}

template<class T>
T MFFT<T>::GetAppliedGain() const noexcept
{
  T const gain = GetInverseGain();
  return std::fabs(double(gain) - 1.0) < 1e-10 ? T(1) : gain;
}

template<class T>
void MFFT<T>::Inverse(T* data, T* scratch) const noexcept
{
  T const gain = GetAppliedGain();
  if constexpr (std::is_same_v<T, float>)
  {
    if (m_setupFloat)
      MFFTLayer::Inverse(*m_setupFloat, data, scratch, gain);
  }
  else if (m_setupDouble)
    MFFTLayer::Inverse(*m_setupDouble, data, scratch, gain);
}

template<class T>
void MFFT<T>::ForwardMultiplyInverse(T* data, T const* kernel, T* scratch) const noexcept
{
  T const gain = GetAppliedGain();
  if constexpr (std::is_same_v<T, float>)
  {
    if (m_setupFloat)
      MFFTLayer::ForwardMultiplyInverse(*m_setupFloat, data, kernel, scratch, gain);
  }
  else if (m_setupDouble)
    MFFTLayer::ForwardMultiplyInverse(*m_setupDouble, data, kernel, scratch, gain);
}

template class MFFT<float>;
template class MFFT<double>;
