#include "platform/accelerate/MFFTLayer.h"

#include "platform/accelerate/MElementwiseClones.h"

#include <fftw3.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace
{
  // FFTW's planner is not thread-safe: every plan is made under this lock.
  std::mutex PlanningLock;

  template<class T>
  struct Api;

  template<>
  struct Api<float>
  {
    using Plan = fftwf_plan;
    using Complex = fftwf_complex;
    static void* Malloc(std::size_t bytes) { return fftwf_malloc(bytes); }
    static void Free(void* p) { fftwf_free(p); }
    static Plan Forward(int n, float* in, Complex* out, unsigned flags)
    {
      return fftwf_plan_dft_r2c_1d(n, in, out, flags);
    }
    static Plan Inverse(int n, Complex* in, float* out, unsigned flags)
    {
      return fftwf_plan_dft_c2r_1d(n, in, out, flags);
    }
    static void RunForward(Plan p, float* in, Complex* out) { fftwf_execute_dft_r2c(p, in, out); }
    static void RunInverse(Plan p, Complex* in, float* out) { fftwf_execute_dft_c2r(p, in, out); }
    static int AlignmentOf(float const* p) { return fftwf_alignment_of(const_cast<float*>(p)); }
    static char* ExportWisdom() { return fftwf_export_wisdom_to_string(); }
    static void ForgetWisdom() { fftwf_forget_wisdom(); }
    static bool ImportWisdom(char const* wisdom) { return fftwf_import_wisdom_from_string(wisdom) != 0; }
  };

  template<>
  struct Api<double>
  {
    using Plan = fftw_plan;
    using Complex = fftw_complex;
    static void* Malloc(std::size_t bytes) { return fftw_malloc(bytes); }
    static void Free(void* p) { fftw_free(p); }
    static Plan Forward(int n, double* in, Complex* out, unsigned flags)
    {
      return fftw_plan_dft_r2c_1d(n, in, out, flags);
    }
    static Plan Inverse(int n, Complex* in, double* out, unsigned flags)
    {
      return fftw_plan_dft_c2r_1d(n, in, out, flags);
    }
    static void RunForward(Plan p, double* in, Complex* out) { fftw_execute_dft_r2c(p, in, out); }
    static void RunInverse(Plan p, Complex* in, double* out) { fftw_execute_dft_c2r(p, in, out); }
    static int AlignmentOf(double const* p) { return fftw_alignment_of(const_cast<double*>(p)); }
    static char* ExportWisdom() { return fftw_export_wisdom_to_string(); }
    static void ForgetWisdom() { fftw_forget_wisdom(); }
    static bool ImportWisdom(char const* wisdom) { return fftw_import_wisdom_from_string(wisdom) != 0; }
  };
}

template<class T>
struct MFFTPlans
{
  using A = Api<T>;
  int Size = 0;
  typename A::Plan ForwardAligned = nullptr;
  typename A::Plan ForwardUnaligned = nullptr;
  typename A::Plan InverseAligned = nullptr;
  typename A::Plan InverseUnaligned = nullptr;
  // In place in an aligned work area, for data off FFTW's alignment: two copies cost less than the unaligned plans.
  typename A::Plan ForwardInPlace = nullptr;
  typename A::Plan InverseInPlace = nullptr;
  // The aligned pair comes from built-in measured wisdom (GetTunedPlansFloat).
  bool Tuned = false;
  // FFTW's alignment is the address modulo 16, tested by the layer itself (LowBitsAlignmentHolds).
  bool LowBitsAlignment = false;
};

namespace
{
  constexpr int MaxLog2 = 30;

  // FFTW hands an estimate any plan measured for the same problem earlier in the process (its wisdom: another
  // library's plans, wisdom a host imported), which would make the bits depend on what ran before. While a guard
  // lives the process's wisdom is set aside, and it is given back when the guard goes (kept in place when it cannot
  // be saved: it is the process's); with `dropOwn`, the wisdom gathered meanwhile is forgotten first.
  template<class T>
  class WisdomAside
  {
  public:
    explicit WisdomAside(bool dropOwn) : m_saved(Api<T>::ExportWisdom()), m_dropOwn(dropOwn)
    {
      if (m_saved)
        Api<T>::ForgetWisdom();
    }
    ~WisdomAside()
    {
      if (!m_saved)
        return;
      if (m_dropOwn)
        Api<T>::ForgetWisdom();
      Api<T>::ImportWisdom(m_saved);
      std::free(m_saved);
    }
    WisdomAside(WisdomAside const&) = delete;
    WisdomAside& operator=(WisdomAside const&) = delete;
    bool Saved() const noexcept { return m_saved != nullptr; }

  private:
    char* const m_saved;
    bool const m_dropOwn;
  };

  // FFTW 3.3 with SIMD counts an array as aligned when its address is a multiple of 16 (without SIMD, of the element
  // size). Where the library shows that rule over a span of addresses, a transform tests the low four bits itself
  // rather than calling into the library for each array; with any other rule it asks the library each time.
  template<class T>
  bool LowBitsAlignmentHolds() noexcept
  {
    constexpr std::size_t Span = 256;
    auto* const probe = static_cast<unsigned char*>(Api<T>::Malloc(Span));
    if (!probe)
      return false;
    bool holds = true;
    for (std::size_t bytes = 0; bytes < Span; bytes += sizeof(T))
    {
      unsigned char const* const p = probe + bytes;
      holds = holds && (Api<T>::AlignmentOf(reinterpret_cast<T const*>(p)) == 0) ==
                         ((reinterpret_cast<std::uintptr_t>(p) & 15) == 0);
    }
    Api<T>::Free(probe);
    return holds;
  }

  template<class T>
  bool IsAligned(MFFTPlans<T> const& plans, T const* p) noexcept
  {
    return plans.LowBitsAlignment ? (reinterpret_cast<std::uintptr_t>(p) & 15) == 0 : Api<T>::AlignmentOf(p) == 0;
  }

  // Published plan sets by log2 of the size; written once under the planning lock, never freed.
  // Slots 0..MaxLog2 hold the powers of two, the next ones three times a power of two (by log2 of n/3).
  template<class T>
  std::atomic<MFFTPlans<T>*> Registry[2 * (MaxLog2 + 1)];

  template<class T>
  MFFTPlans<T> const* GetPlans(int n)
  {
    using A = Api<T>;
    int log2 = std::countr_zero(unsigned(n));
    if (MFFTLayer::IsValidThreeTimesPowerOfTwo(n))
      log2 = MaxLog2 + 1 + std::countr_zero(unsigned(n / 3));
    else if (!MFFTLayer::IsValidSize(n))
      throw std::bad_alloc();
    if (MFFTPlans<T>* plans = Registry<T>[log2].load(std::memory_order_acquire))
      return plans;
    std::lock_guard<std::mutex> lock(PlanningLock);
    if (MFFTPlans<T>* plans = Registry<T>[log2].load(std::memory_order_relaxed))
      return plans;
    // Planning arrays: FFTW's allocator gives its SIMD alignment, which the aligned plans then require.
    auto* real = static_cast<T*>(A::Malloc(sizeof(T) * std::size_t(n)));
    auto* inPlace = static_cast<T*>(A::Malloc(sizeof(T) * std::size_t(n + 2)));
    auto* spectrum = static_cast<typename A::Complex*>(A::Malloc(sizeof(typename A::Complex) * std::size_t(n / 2 + 1)));
    auto* plans = new (std::nothrow) MFFTPlans<T>;
    if (real && inPlace && spectrum && plans)
    {
      WisdomAside<T> const aside(false);
      unsigned const flags = FFTW_ESTIMATE;
      plans->Size = n;
      plans->ForwardAligned = A::Forward(n, real, spectrum, flags);
      plans->ForwardUnaligned = A::Forward(n, real, spectrum, flags | FFTW_UNALIGNED);
      plans->InverseAligned = A::Inverse(n, spectrum, real, flags);
      plans->InverseUnaligned = A::Inverse(n, spectrum, real, flags | FFTW_UNALIGNED);
      auto* inPlaceSpectrum = reinterpret_cast<typename A::Complex*>(inPlace);
      plans->ForwardInPlace = A::Forward(n, inPlace, inPlaceSpectrum, flags);
      plans->InverseInPlace = A::Inverse(n, inPlaceSpectrum, inPlace, flags);
      plans->LowBitsAlignment = LowBitsAlignmentHolds<T>();
    }
    A::Free(real);
    A::Free(inPlace);
    A::Free(spectrum);
    if (!plans || !plans->ForwardAligned || !plans->ForwardUnaligned || !plans->InverseAligned ||
        !plans->InverseUnaligned || !plans->ForwardInPlace || !plans->InverseInPlace)
    {
      delete plans; // a partly made set is kept out of the registry (its plans stay with FFTW)
      throw std::bad_alloc();
    }
    Registry<T>[log2].store(plans, std::memory_order_release);
    return plans;
  }

  // FFTW wisdom for the out-of-place aligned float pair of 1024 points, measured on an x86-64 with AVX under
  // Debian's FFTW 3.3.10: the pair FFTW_MEASURE picked most often in twelve plannings and the fastest of them
  // (radix 16 then 64-point blocks forward, radix 2 then 64 × 8 back; about 0.8 × the estimate's pair). An FFTW
  // of another build refuses it (the header's hash), and a processor without AVX cannot run its codelets: both
  // leave the estimate's plans.
  constexpr char const* Tuning1024 = R"((fftw-3.3.10 fftwf_wisdom #x9e7d4dee #xdb14fed1 #x34bf76a4 #xeb6e8fdf
  (fftwf_codelet_r2cbIII_2 2 #x10bdd #x10bdd #x0 #x01a5171a #xacba19d0 #xc2d82daa #x54b1dcc3)
  (fftwf_codelet_hc2cbdftv_2_sse2 0 #x10bdd #x10bdd #x0 #x33b55dab #xe700b258 #x1523ad42 #x1ea71b18)
  (fftwf_codelet_n2bv_8_avx 0 #x10bdd #x10bdd #x0 #x3c3f5102 #xa27b92c3 #x235c75ee #x2fe6d6a2)
  (fftwf_codelet_hc2cfdftv_16_sse2 0 #x11bdd #x11bdd #x0 #x3f67885c #x1d118905 #x1b4c027b #x7ecffc87)
  (fftwf_codelet_r2cf_16 2 #x11bdd #x11bdd #x0 #x47d0a12e #xc910d204 #x3dc4a7f4 #x4c581c0f)
  (fftwf_codelet_r2cb_2 2 #x10bdd #x10bdd #x0 #x6ca4f32d #x29172dca #x83ff648b #xa2fc9877)
  (fftwf_codelet_n2fv_64_avx 0 #x11bdd #x11bdd #x0 #x60f7dd6b #xe5962c71 #x960dc0f4 #x2fbec2ab)
  (fftwf_codelet_r2cfII_16 2 #x11bdd #x11bdd #x0 #xe7fc0162 #x17132a32 #x3dd3993f #xb8e0890f)
  (fftwf_codelet_t2bv_64_avx 0 #x10bdd #x10bdd #x0 #x71b35416 #x033191ee #x08427f48 #x060813e0)
)
)";

  // The same for 2048 points (the spectral transformer's frames): twelve plannings gave eleven different pairs, and
  // this one was the fastest timed in turn with the others and the estimate's (radix 32 then 64-point blocks
  // forward, radix 2 then 32 × 32 back; about 0.82 × the estimate's pair).
  constexpr char const* Tuning2048 = R"((fftw-3.3.10 fftwf_wisdom #x9e7d4dee #xdb14fed1 #x34bf76a4 #xeb6e8fdf
  (fftwf_codelet_r2cb_2 2 #x10bdd #x10bdd #x0 #xbf76898c #x7d78c8ce #x8377740c #x9d79896b)
  (fftwf_codelet_n2fv_64_avx 0 #x11bdd #x11bdd #x0 #xdd22ce6b #xc058516b #x4bb0f5e7 #xef08c653)
  (fftwf_codelet_n2bv_32_avx 0 #x10bdd #x10bdd #x0 #x9eb2edbf #x922114ae #xb3ba36b9 #x31dd942c)
  (fftwf_codelet_hc2cbdftv_2_sse2 0 #x10bdd #x10bdd #x0 #x1f5f22d9 #xed218381 #x10c9c094 #xe9e7bb90)
  (fftwf_codelet_r2cf_32 2 #x11bdd #x11bdd #x0 #xc62351ce #x18dca8dd #xf9d0116e #x65f8ef09)
  (fftwf_codelet_hc2cfdftv_32_sse2 0 #x11bdd #x11bdd #x0 #xc447d79d #x3bb36c12 #x2e7c8386 #xc241521c)
  (fftwf_codelet_t1bv_32_avx 0 #x10bdd #x10bdd #x0 #xd86f0fcc #x804581bb #x5ccfdfba #x14108c49)
  (fftwf_codelet_r2cbIII_2 2 #x10bdd #x10bdd #x0 #xc266d7ae #xcc604c28 #xabefc5b9 #x5c765009)
  (fftwf_codelet_r2cfII_32 2 #x11bdd #x11bdd #x0 #x887b515b #x6a649fa8 #x349f2640 #x0189e1f4)
)
)";

  // The same for 6144 points (the pitch detector's short autocorrelation of 4096-sample blocks): eight plannings,
  // seven within 10 % of each other, this one the fastest (radix 12 and 8 × 32 blocks each way; about 0.42 × the
  // estimate's pair, whose radix-3 steps are generic).
  constexpr char const* Tuning6144 = R"((fftw-3.3.10 fftwf_wisdom #x9e7d4dee #xdb14fed1 #x34bf76a4 #xeb6e8fdf
  (fftwf_codelet_r2cb_2 2 #x10bdd #x10bdd #x0 #x8c8b43c0 #x90962212 #x59967b53 #x7947dc27)
  (fftwf_codelet_r2cfII_2 2 #x11bdd #x11bdd #x0 #x27f9d51b #xebbf763f #xb5de681c #xcfa8711a)
  (fftwf_dft_vrank_geq1_register 0 #x10bdd #x10bdd #x0 #x47263f5e #xd352f384 #xf98ffad3 #x6f603df9)
  (fftwf_codelet_n1fv_12_avx 0 #x11bdd #x11bdd #x0 #xc4dafbab #x58657d0e #x1d4baacd #xf65c870c)
  (fftwf_codelet_r2cbIII_2 2 #x10bdd #x10bdd #x0 #x3ee46fa4 #x98c9c49a #xfc9a0296 #x7fa90a1d)
  (fftwf_codelet_t2bv_8_avx 0 #x10bdd #x10bdd #x0 #xc47e42b0 #xa8ab65a3 #x145ae5f2 #x67aabf1e)
  (fftwf_codelet_n1bv_12_avx 0 #x10bdd #x10bdd #x0 #xe2841755 #x78518e76 #xdaa6a45a #xd0c93254)
  (fftwf_codelet_hc2cfdftv_2_sse2 0 #x11bdd #x11bdd #x0 #x108bcd7c #xb8fd7eb9 #xc1417cb0 #xc6df9b86)
  (fftwf_codelet_t2fv_8_avx 0 #x11bdd #x11bdd #x0 #x0c3d0059 #xb89898ae #xe6b3568a #xc86cda94)
  (fftwf_dft_vrank_geq1_register 0 #x11bdd #x11bdd #x0 #x765a774b #xa4212bfe #x3ab674df #xc0ee4266)
  (fftwf_codelet_hc2cbdftv_2_sse2 0 #x10bdd #x10bdd #x0 #x30b47bd6 #x67212a1a #x40e2b162 #x76ae7bd9)
  (fftwf_codelet_t2bv_32_avx 0 #x10bdd #x10bdd #x0 #xfb50b550 #x3dee8ede #x4f1a0253 #xb7ce15b7)
  (fftwf_codelet_t2fv_32_avx 0 #x11bdd #x11bdd #x0 #x535bd48c #x3ee8ed7f #xcb4be321 #xddd4a893)
  (fftwf_codelet_r2cf_2 2 #x11bdd #x11bdd #x0 #xc271a976 #x046a155b #xb912aa55 #x34c25cfc)
)
)";

  char const* TuningFor(int n) noexcept
  {
    return n == 1024 ? Tuning1024 : n == 2048 ? Tuning2048 : n == 6144 ? Tuning6144 : nullptr;
  }

  // By log2 of the size as the estimate's registry has it: the powers of two, then three times a power of two.
  std::atomic<MFFTPlans<float> const*> TunedRegistry[2 * (MaxLog2 + 1)];

  // The estimate's set with the aligned pair planned from the built-in wisdom alone (FFTW_WISDOM_ONLY: a plan FFTW
  // cannot make from it is refused, not searched), both or neither; the process's wisdom is set aside meanwhile and
  // ours forgotten after, so neither changes the other's plans.
  MFFTPlans<float> const* GetTunedPlans(int n)
  {
    using A = Api<float>;
    MFFTPlans<float> const* estimate = GetPlans<float>(n);
    char const* const tuning = TuningFor(n);
    if (!tuning)
      return estimate;
    int const log2 = MFFTLayer::IsValidThreeTimesPowerOfTwo(n) ? MaxLog2 + 1 + std::countr_zero(unsigned(n / 3))
                                                                : std::countr_zero(unsigned(n));
    if (MFFTPlans<float> const* plans = TunedRegistry[log2].load(std::memory_order_acquire))
      return plans;
    std::lock_guard<std::mutex> lock(PlanningLock);
    if (MFFTPlans<float> const* plans = TunedRegistry[log2].load(std::memory_order_relaxed))
      return plans;
    auto* plans = new (std::nothrow) MFFTPlans<float>(*estimate);
    auto* real = static_cast<float*>(A::Malloc(sizeof(float) * std::size_t(n)));
    auto* spectrum = static_cast<A::Complex*>(A::Malloc(sizeof(A::Complex) * std::size_t(n / 2 + 1)));
    {
      // Ours is imported alone and forgotten after, so neither wisdom changes the other's plans.
      WisdomAside<float> const aside(true);
      if (!plans || !real || !spectrum || !aside.Saved())
      {
        // Out of memory: nothing is published, so a later set-up plans again.
        delete plans;
        A::Free(real);
        A::Free(spectrum);
        throw std::bad_alloc();
      }
      if (A::ImportWisdom(tuning))
      {
        unsigned const flags = FFTW_ESTIMATE | FFTW_WISDOM_ONLY;
        A::Plan forward = A::Forward(n, real, spectrum, flags);
        A::Plan inverse = A::Inverse(n, spectrum, real, flags);
        if (forward && inverse)
        {
          plans->ForwardAligned = forward;
          plans->InverseAligned = inverse;
          plans->Tuned = true;
        }
        else
        {
          if (forward)
            fftwf_destroy_plan(forward);
          if (inverse)
            fftwf_destroy_plan(inverse);
        }
      }
    }
    A::Free(real);
    A::Free(spectrum);
    MFFTPlans<float> const* published = plans;
    if (!plans->Tuned)
    {
      delete plans;
      published = estimate;
    }
    TunedRegistry[log2].store(published, std::memory_order_release);
    return published;
  }

  // The inverse's packing with its gain, one product per value (so the same bits at any vector width), built for
  // AVX2 where the processor has it: a pass over the whole spectrum is a sizeable part of a small transform. Both
  // packing directions move all n values from value 0 on, so the vectors keep the arrays' alignment (from value 2
  // every load and store sat 8 bytes off it), and then move the Nyquist value between 1 and n.
  template<class T>
  [[gnu::always_inline]] inline void PackScaledBody(T const* __restrict data, T* __restrict scratch, int n,
                                                    T gain) noexcept
  {
#pragma GCC unroll 4
    for (int i = 0; i < n; ++i)
      scratch[i] = data[i] * gain;
    scratch[n] = scratch[1];
    scratch[1] = 0;
    scratch[n + 1] = 0;
  }
  VH_ELEMENTWISE_CLONES void PackScaled(float const* data, float* scratch, int n,
                                                                     float gain) noexcept
  {
    PackScaledBody(data, scratch, n, gain);
  }
  VH_ELEMENTWISE_CLONES void PackScaled(double const* data, double* scratch, int n,
                                                                     double gain) noexcept
  {
    PackScaledBody(data, scratch, n, gain);
  }

  template<class T>
  void Pack(T const* data, T* scratch, int n, T gain) noexcept
  {
    if (gain != T(1))
      return PackScaled(data, scratch, n, gain);
    std::memcpy(scratch, data, sizeof(T) * std::size_t(n));
    scratch[n] = scratch[1];
    scratch[1] = 0;
    scratch[n + 1] = 0;
  }

  // FFTW's spectrum of n/2 + 1 complex values in `scratch` into the packed form in `data`.
  template<class T>
  void Unpack(T const* scratch, T* data, int n) noexcept
  {
    std::memcpy(data, scratch, sizeof(T) * std::size_t(n));
    data[1] = scratch[n];
  }

  // Where a transform works: the spectrum's n + 2 values and, for data off FFTW's alignment, an aligned copy of the
  // data (null when the work area has no room for one). A work area of GetPlacedScratchCount places the spectrum
  // half a 4 KiB page from the data and the copy a quarter page from both: the processor's 4 KiB address check
  // holds a load whose address matches a pending store's in the low 12 bits, so a copy whose target sits a little
  // past its source in the page (as a copy beside the data, 8 bytes off it, would) waits on its own stores.
  template<class T>
  struct WorkArea
  {
    T* Spectrum;
    T* Copy;
  };

  // The first 64-byte boundary from `start` on at or after the offset in the page of `target`.
  std::uintptr_t PlaceAt(std::uintptr_t target, std::uintptr_t start) noexcept
  {
    std::uintptr_t const placed = start + ((target - start) & 4095);
    return (placed + 63) & ~std::uintptr_t(63);
  }

  template<class T>
  WorkArea<T> PlaceWork(int n, T const* data, T* scratch, int count) noexcept
  {
    if (count < MFFTLayer::GetPlacedScratchCount<T>(n))
      return {scratch, nullptr};
    std::uintptr_t const from = reinterpret_cast<std::uintptr_t>(data);
    std::uintptr_t const spectrum = PlaceAt(from + 2048, reinterpret_cast<std::uintptr_t>(scratch));
    std::uintptr_t const copy = PlaceAt(from + 1024, spectrum + sizeof(T) * std::size_t(n + 2));
    return {reinterpret_cast<T*>(spectrum), reinterpret_cast<T*>(copy)};
  }

  // Aligned data and work area: FFTW straight from the data into the work area (and back from it for the
  // inverse). Data off the alignment: through an aligned copy with the same out-of-place plans when the work area
  // has room for it (the same bits as aligned data); else the forward is copied into the work area and transformed
  // there in place, and the inverse runs the unaligned plan straight into the data. A work area off the alignment
  // takes the unaligned plans.
  // The forward from the data into FFTW's spectrum in the work area, placed as above; returns the work area.
  template<class T>
  WorkArea<T> RunForwardInto(MFFTPlans<T> const& plans, T* data, T* scratch, int count) noexcept
  {
    using A = Api<T>;
    int const n = plans.Size;
    WorkArea<T> const work = PlaceWork(n, data, scratch, count);
    auto* spectrum = reinterpret_cast<typename A::Complex*>(work.Spectrum);
    bool const scratchAligned = IsAligned(plans, work.Spectrum);
    if (scratchAligned && !IsAligned(plans, data))
    {
      T* source = work.Copy ? work.Copy : work.Spectrum;
      std::memcpy(source, data, sizeof(T) * std::size_t(n));
      A::RunForward(work.Copy ? plans.ForwardAligned : plans.ForwardInPlace, source, spectrum);
    }
    else
      A::RunForward(scratchAligned ? plans.ForwardAligned : plans.ForwardUnaligned, data, spectrum);
    return work;
  }

  template<class T>
  void ForwardT(MFFTPlans<T> const& plans, T* data, T* scratch, int count) noexcept
  {
    int const n = plans.Size;
    WorkArea<T> const work = RunForwardInto(plans, data, scratch, count);
    Unpack(work.Spectrum, data, n);
  }

  // The inverse from FFTW's spectrum in the work area into the data.
  template<class T>
  void RunInverseInto(MFFTPlans<T> const& plans, WorkArea<T> const& work, T* data) noexcept
  {
    using A = Api<T>;
    int const n = plans.Size;
    auto* spectrum = reinterpret_cast<typename A::Complex*>(work.Spectrum);
    bool const scratchAligned = IsAligned(plans, work.Spectrum);
    if (scratchAligned && !IsAligned(plans, data) && work.Copy)
    {
      A::RunInverse(plans.InverseAligned, spectrum, work.Copy);
      std::memcpy(data, work.Copy, sizeof(T) * std::size_t(n));
    }
    else
      // Without room for an aligned copy, straight into the data: FFTW's in-place inverse takes a buffer from the
      // heap while it runs, which the audio thread must not.
      A::RunInverse(scratchAligned && IsAligned(plans, data) ? plans.InverseAligned : plans.InverseUnaligned,
                    spectrum, data);
  }

  template<class T>
  void InverseT(MFFTPlans<T> const& plans, T* data, T* scratch, int count, T gain) noexcept
  {
    WorkArea<T> const work = PlaceWork(plans.Size, data, scratch, count);
    Pack(data, work.Spectrum, plans.Size, gain);
    RunInverseInto(plans, work, data);
  }

  // FFTW's spectrum in `scratch` times the packed spectrum `kernel`, bin by bin, then times `gain`: the same
  // products in the same order as the packed spectrum multiplied and then packed for the inverse, so the same bits.
  template<class T>
  [[gnu::always_inline]] inline void MultiplyBinsBody(T* scratch, T const* kernel, int n, T gain) noexcept
  {
    scratch[0] = scratch[0] * kernel[0] * gain;
    scratch[1] = 0;
    scratch[n] = scratch[n] * kernel[1] * gain;
    scratch[n + 1] = 0;
    for (int k = 2; k < n; k += 2)
    {
      T const a = scratch[k], b = scratch[k + 1], c = kernel[k], d = kernel[k + 1];
      T const re = a * c - b * d;
      T const im = a * d + b * c;
      scratch[k] = re * gain;
      scratch[k + 1] = im * gain;
    }
  }
  VH_ELEMENTWISE_CLONES void MultiplyBins(float* scratch, float const* kernel, int n,
                                                                       float gain) noexcept
  {
    MultiplyBinsBody(scratch, kernel, n, gain);
  }
  VH_ELEMENTWISE_CLONES void MultiplyBins(double* scratch, double const* kernel, int n,
                                                                       double gain) noexcept
  {
    MultiplyBinsBody(scratch, kernel, n, gain);
  }

  // Forward, the product and Inverse with the spectrum kept in FFTW's layout in the work area throughout: no
  // unpacking or packing pass between them.
  template<class T>
  void ForwardMultiplyInverseT(MFFTPlans<T> const& plans, T* data, T const* kernel, T* scratch, int count,
                               T gain) noexcept
  {
    int const n = plans.Size;
    WorkArea<T> const work = RunForwardInto(plans, data, scratch, count);
    MultiplyBins(work.Spectrum, kernel, n, gain);
    RunInverseInto(plans, work, data);
  }

  // The inverse's packing times `gain` done in place on FFTW's spectrum: the same product per value as Pack, over
  // all n + 2 values from value 0 so the vectors keep the array's alignment (values 1 and n + 1 are cleared after).
  template<class T>
  [[gnu::always_inline]] inline void ScaleSpectrumBody(T* spectrum, int n, T gain) noexcept
  {
#pragma GCC unroll 4
    for (int i = 0; i < n + 2; ++i)
      spectrum[i] = spectrum[i] * gain;
  }
  VH_ELEMENTWISE_CLONES void ScaleSpectrumValues(float* spectrum, int n, float gain) noexcept
  {
    ScaleSpectrumBody(spectrum, n, gain);
  }
  VH_ELEMENTWISE_CLONES void ScaleSpectrumValues(double* spectrum, int n, double gain) noexcept
  {
    ScaleSpectrumBody(spectrum, n, gain);
  }

  template<class T>
  void ScaleInPlace(T* spectrum, int n, T gain) noexcept
  {
    if (gain != T(1))
      ScaleSpectrumValues(spectrum, n, gain);
    spectrum[1] = 0;
    spectrum[n + 1] = 0;
  }

  // ForwardMultiplyInverseT's plan choices with the caller's step in place of the product.
  template<class T>
  void ForwardProcessInverseT(MFFTPlans<T> const& plans, T* data, MFFTLayer::SpectrumStep step, void* context,
                              T* scratch, int count, T gain) noexcept
  {
    int const n = plans.Size;
    WorkArea<T> const work = RunForwardInto(plans, data, scratch, count);
    step(work.Spectrum, n, context);
    ScaleInPlace(work.Spectrum, n, gain);
    RunInverseInto(plans, work, data);
  }
}

namespace
{
  // The aligned plans when both arrays are on FFTW's alignment (so the bits of Forward and Inverse on aligned data),
  // else the unaligned ones.
  template<class T>
  void ForwardToSpectrumT(MFFTPlans<T> const& plans, T const* data, T* spectrum) noexcept
  {
    using A = Api<T>;
    bool const aligned = IsAligned(plans, data) && IsAligned<T>(plans, spectrum);
    A::RunForward(aligned ? plans.ForwardAligned : plans.ForwardUnaligned, const_cast<T*>(data),
                  reinterpret_cast<typename A::Complex*>(spectrum));
  }

  template<class T>
  void InverseFromSpectrumT(MFFTPlans<T> const& plans, T* spectrum, T* data) noexcept
  {
    using A = Api<T>;
    bool const aligned = IsAligned(plans, data) && IsAligned<T>(plans, spectrum);
    A::RunInverse(aligned ? plans.InverseAligned : plans.InverseUnaligned,
                  reinterpret_cast<typename A::Complex*>(spectrum), data);
  }
}

namespace MFFTLayer
{
  bool IsValidSize(int n) noexcept
  {
    return n >= 2 && n <= (1 << MaxLog2) && std::has_single_bit(unsigned(n));
  }

  bool IsValidThreeTimesPowerOfTwo(int n) noexcept
  {
    return n >= 6 && n <= 3 * (1 << (MaxLog2 - 2)) && n % 3 == 0 && std::has_single_bit(unsigned(n / 3));
  }

  MFFTPlans<float> const* GetPlansFloat(int n) { return GetPlans<float>(n); }
  MFFTPlans<double> const* GetPlansDouble(int n) { return GetPlans<double>(n); }
  MFFTPlans<float> const* GetTunedPlansFloat(int n) { return GetTunedPlans(n); }
  bool IsTuned(MFFTPlans<float> const& plans) noexcept { return plans.Tuned; }

  void Forward(MFFTPlans<float> const& plans, float* data, float* scratch, int count) noexcept
  {
    ForwardT(plans, data, scratch, count);
  }
  void Forward(MFFTPlans<double> const& plans, double* data, double* scratch, int count) noexcept
  {
    ForwardT(plans, data, scratch, count);
  }
  void Inverse(MFFTPlans<float> const& plans, float* data, float* scratch, int count, float gain) noexcept
  {
    InverseT(plans, data, scratch, count, gain);
  }
  void Inverse(MFFTPlans<double> const& plans, double* data, double* scratch, int count, double gain) noexcept
  {
    InverseT(plans, data, scratch, count, gain);
  }
  void ForwardMultiplyInverse(MFFTPlans<float> const& plans, float* data, float const* kernel, float* scratch,
                              int count, float gain) noexcept
  {
    ForwardMultiplyInverseT(plans, data, kernel, scratch, count, gain);
  }
  void ForwardMultiplyInverse(MFFTPlans<double> const& plans, double* data, double const* kernel, double* scratch,
                              int count, double gain) noexcept
  {
    ForwardMultiplyInverseT(plans, data, kernel, scratch, count, gain);
  }

  void ForwardProcessInverse(MFFTPlans<float> const& plans, float* data, SpectrumStep step, void* context,
                             float* scratch, int count, float gain) noexcept
  {
    ForwardProcessInverseT(plans, data, step, context, scratch, count, gain);
  }

  void ForwardToSpectrum(MFFTPlans<float> const& plans, float const* data, float* spectrum) noexcept
  {
    ForwardToSpectrumT(plans, data, spectrum);
  }
  void ForwardToSpectrum(MFFTPlans<double> const& plans, double const* data, double* spectrum) noexcept
  {
    ForwardToSpectrumT(plans, data, spectrum);
  }
  void InverseFromSpectrum(MFFTPlans<float> const& plans, float* spectrum, float* data) noexcept
  {
    InverseFromSpectrumT(plans, spectrum, data);
  }
  void InverseFromSpectrum(MFFTPlans<double> const& plans, double* spectrum, double* data) noexcept
  {
    InverseFromSpectrumT(plans, spectrum, data);
  }
  void ScaleSpectrum(float* spectrum, int n, float gain) noexcept { ScaleInPlace(spectrum, n, gain); }
  void ScaleSpectrum(double* spectrum, int n, double gain) noexcept { ScaleInPlace(spectrum, n, gain); }

  int GetSize(MFFTPlans<float> const& plans) noexcept { return plans.Size; }
  int GetSize(MFFTPlans<double> const& plans) noexcept { return plans.Size; }
}
