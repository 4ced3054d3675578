// FFT and analysis windows: the packed spectrum against numpy, the scaling of the inverse, the caller's work area
// on several threads at once, the window tables against scipy and their edge cases.
#include "audio/fft/MFFT.h"
#include "audio/fft/MSignalWindow.h"
#include "platform/accelerate/MFFTLayer.h"

#include "kernel/events/MRealtimeThread.h"
#include "kernel/system/MDebugCheck.h"
#include "kernel/system/MException.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

using MOracleFormat::FromRawBytes;
using MOracleFormat::RawBytes;

namespace
{
  MPythonOracle Oracle()
  {
    return MPythonOracle("tests/audio/dsp_oracle.py");
  }

  std::vector<double> RandomSignal(int n, unsigned seed)
  {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> value(-1, 1);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (double& v : x)
      v = value(random);
    return x;
  }

  template<class T>
  std::vector<T> Cast(std::vector<double> const& x)
  {
    return std::vector<T>(x.begin(), x.end());
  }

  // All sizes go to numpy in one run: forward spectra, then the unnormalised inverses of numpy's spectra.
  template<class T>
  void CheckAgainstNumpy(std::vector<int> const& sizes, double tolerance, bool tuned = false)
  {
    std::vector<double> signals, ours;
    for (int n : sizes)
    {
      std::vector<T> data = Cast<T>(RandomSignal(n, unsigned(n)));
      signals.insert(signals.end(), data.begin(), data.end()); // numpy transforms exactly our values
      MFFT<T> fft;
      fft.SetTunedPlans(tuned);
      fft.SetSize(n);
      fft.Forward(data.data());
      ours.insert(ours.end(), data.begin(), data.end());
    }
    MPythonOracle oracle = Oracle();
    oracle.Argument("rfft").FileArgument(RawBytes(signals));
    for (int n : sizes)
      oracle.Argument(std::to_string(n));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::vector<double> expected = FromRawBytes<double>(oracle.Output());
    ASSERT_EQ(expected.size(), ours.size());

    MPythonOracle inverse = Oracle();
    inverse.Argument("irfft").FileArgument(RawBytes(expected));
    for (int n : sizes)
      inverse.Argument(std::to_string(n));
    ASSERT_TRUE(inverse.Run()) << inverse.Error();
    std::vector<double> sums = FromRawBytes<double>(inverse.Output());
    ASSERT_EQ(sums.size(), ours.size());

    std::size_t offset = 0;
    for (int n : sizes)
    {
      double scale = std::sqrt(double(n));
      for (int i = 0; i < n; ++i)
        ASSERT_NEAR(ours[offset + std::size_t(i)], expected[offset + std::size_t(i)], tolerance * scale)
            << "N " << n << " value " << i;
      std::vector<T> back(expected.begin() + long(offset), expected.begin() + long(offset) + n);
      MFFT<T> fft;
      fft.SetSize(n);
      fft.SetTunedPlans(tuned); // after the size: the plans are taken again
      fft.SetNormalise(false);
      fft.Inverse(back.data());
      for (int i = 0; i < n; ++i)
        ASSERT_NEAR(back[std::size_t(i)], sums[offset + std::size_t(i)], tolerance * n) << "N " << n << " sample " << i;
      offset += std::size_t(n);
    }
  }
}

// FFTW gives an estimate any plan measured for the same problem earlier in the process: a host or another library
// that measured a size first would otherwise change the layer's plans, and with them the bits.
TEST(MFFT, PlansAreTheEstimateWhateverWisdomTheProcessHolds)
{
  constexpr int n = 1536; // a size no other test here transforms: the layer plans it below, after the measuring
  float* time = fftwf_alloc_real(n);
  fftwf_complex* spectrum = fftwf_alloc_complex(n / 2 + 1);
  std::vector<float> signal(n);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  for (float& v : signal)
    v = uniform(random);

  // The estimate's bits, planned without wisdom.
  char* const held = fftwf_export_wisdom_to_string();
  fftwf_forget_wisdom();
  fftwf_plan forward = fftwf_plan_dft_r2c_1d(n, time, spectrum, FFTW_ESTIMATE);
  fftwf_plan inverse = fftwf_plan_dft_c2r_1d(n, spectrum, time, FFTW_ESTIMATE);
  std::copy(signal.begin(), signal.end(), time);
  fftwf_execute(forward);
  std::vector<float> expectedSpectrum(std::size_t(n) + 2);
  std::memcpy(expectedSpectrum.data(), spectrum, sizeof(float) * expectedSpectrum.size());
  fftwf_execute(inverse);
  std::vector<float> expectedTime(time, time + n);
  fftwf_destroy_plan(forward);
  fftwf_destroy_plan(inverse);

  // Other code measures the same problem first (FFTW_MEASURE: plans of other shapes than the estimate's).
  fftwf_plan measuredForward = fftwf_plan_dft_r2c_1d(n, time, spectrum, FFTW_MEASURE);
  fftwf_plan measuredInverse = fftwf_plan_dft_c2r_1d(n, spectrum, time, FFTW_MEASURE);

  MFFTPlans<float> const* plans = MFFTLayer::GetPlansFloat(n);
  std::vector<float> work(std::size_t(MFFTLayer::GetPlacedScratchCount<float>(n)));
  float* data = fftwf_alloc_real(n);
  std::copy(signal.begin(), signal.end(), data);
  MFFTLayer::Forward(*plans, data, work.data(), int(work.size()));
  auto const bits = [](float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
  };
  EXPECT_EQ(bits(data[0]), bits(expectedSpectrum[0]));
  EXPECT_EQ(bits(data[1]), bits(expectedSpectrum[std::size_t(n)]));
  int forwardDifferences = 0, inverseDifferences = 0;
  for (int i = 2; i < n; ++i)
    forwardDifferences += bits(data[i]) != bits(expectedSpectrum[std::size_t(i)]);
  EXPECT_EQ(forwardDifferences, 0);
  MFFTLayer::Inverse(*plans, data, work.data(), int(work.size()), 1.0f);
  for (int i = 0; i < n; ++i)
    inverseDifferences += bits(data[i]) != bits(expectedTime[std::size_t(i)]);
  EXPECT_EQ(inverseDifferences, 0);

  fftwf_destroy_plan(measuredForward);
  fftwf_destroy_plan(measuredInverse);
  fftwf_free(data);
  fftwf_free(time);
  fftwf_free(spectrum);
  if (held)
  {
    fftwf_import_wisdom_from_string(held);
    std::free(held);
  }
}

TEST(MFFT, ForwardAndInverseEqualNumpy)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "oracle python not configured";
  std::vector<int> const sizes = {2, 4, 8, 64, 1024, 4096};
  CheckAgainstNumpy<float>(sizes, 2e-6);
  CheckAgainstNumpy<double>(sizes, 1e-13);
}

namespace
{
  // Where a caller's buffers sit: the transform picks its way by their alignment and distance, never its result.
  enum class Layout
  {
    Member,        // aligned data, the member work area
    After,         // the caller's work area right behind the data
    Page,          // the work area whole 4 KiB pages from the data
    DataOffset,    // data 8 bytes off a 16-byte boundary, the member work area
    DataOffsetOwn, // the same with the caller's aligned work area
    ScratchOffset, // aligned data, the caller's work area 8 bytes off
    // The straight path (ForwardToSpectrum / InverseFromSpectrum) into the caller's spectrum of n + 2 values:
    Straight,       // both aligned, the spectrum right behind the data
    StraightPage,   // both aligned, the spectrum whole 4 KiB pages from the data
    StraightOffset, // data 8 bytes off (FFTW's unaligned plans)
  };

  bool IsStraight(Layout layout)
  {
    return layout == Layout::Straight || layout == Layout::StraightPage || layout == Layout::StraightOffset;
  }

  // Runs the forward transform of `signal` (into `spectrum`) and the unnormalised inverse of `packed`, read as a
  // packed spectrum (into `sums`), in one layout.
  template<class T>
  void TransformInLayout(Layout layout, std::vector<T> const& signal, std::vector<T> const& packed,
                         std::vector<T>& spectrum, std::vector<T>& sums)
  {
    int const n = int(signal.size());
    MFFT<T> fft;
    fft.SetSize(n);
    fft.SetNormalise(false);
    std::size_t const pages = (sizeof(T) * std::size_t(n) + 4095) / 4096;
    std::vector<unsigned char> memory((2 * pages + 4) * 4096);
    auto const address = reinterpret_cast<std::uintptr_t>(memory.data());
    unsigned char* base = memory.data() + (4096 - address % 4096) % 4096;
    bool const dataOffset =
      layout == Layout::DataOffset || layout == Layout::DataOffsetOwn || layout == Layout::StraightOffset;
    T* data = reinterpret_cast<T*>(base + (dataOffset ? 8 : 0));
    T* scratch = nullptr;
    if (layout == Layout::After)
      scratch = data + n;
    else if (layout == Layout::Page)
      scratch = reinterpret_cast<T*>(base + pages * 4096);
    else if (layout == Layout::DataOffsetOwn) // a page on, as the offset data reaches into the next one
      scratch = reinterpret_cast<T*>(base + (pages + 1) * 4096);
    else if (layout == Layout::ScratchOffset)
      scratch = reinterpret_cast<T*>(base + pages * 4096 + 8);
    else if (layout == Layout::Straight)
      scratch = reinterpret_cast<T*>(base + (sizeof(T) * std::size_t(n) + 15) / 16 * 16);
    else if (layout == Layout::StraightPage || layout == Layout::StraightOffset)
      scratch = reinterpret_cast<T*>(base + (pages + 1) * 4096);
    auto const run = [&](bool forward) {
      if (IsStraight(layout))
      {
        // Between the calls the spectrum is FFTW's layout: the packed one with Nyquist at n, zeros at 1 and n + 1.
        T* const spectrum = scratch;
        if (forward)
        {
          spectrum[1] = spectrum[n + 1] = T(7); // written by the transform
          fft.ForwardToSpectrum(data, spectrum);
          EXPECT_TRUE(spectrum[1] == 0 && spectrum[n + 1] == 0) << "N " << n;
          std::copy(spectrum, spectrum + n, data);
          data[1] = spectrum[n];
        }
        else
        {
          std::copy(data, data + n, spectrum);
          spectrum[n] = data[1];
          spectrum[1] = spectrum[n + 1] = T(7); // cleared by the scaling
          fft.ScaleSpectrum(spectrum);
          fft.InverseFromSpectrum(spectrum, data);
        }
      }
      else if (forward && scratch)
        fft.Forward(data, scratch);
      else if (forward)
        fft.Forward(data);
      else if (scratch)
        fft.Inverse(data, scratch);
      else
        fft.Inverse(data);
    };
    std::copy(signal.begin(), signal.end(), data);
    run(true);
    spectrum.assign(data, data + n);
    for (int i = 0; i < n; ++i)
      data[i] = packed[std::size_t(i)];
    run(false);
    sums.assign(data, data + n);
  }

  template<class T>
  void CheckLayoutsAgainstNumpy(std::vector<int> const& sizes, std::vector<double> const& signals,
                                std::vector<double> const& spectra, std::vector<double> const& sums, double tolerance)
  {
    std::size_t offset = 0;
    for (int n : sizes)
    {
      auto const at = [&](std::vector<double> const& v) {
        return std::vector<double>(v.begin() + long(offset), v.begin() + long(offset) + n);
      };
      std::vector<T> const signal = Cast<T>(at(signals));
      std::vector<double> const expected = at(spectra), expectedSums = at(sums);
      std::vector<T> alignedSpectrum, alignedSums;
      TransformInLayout(Layout::Member, signal, signal, alignedSpectrum, alignedSums);
      for (Layout layout : {Layout::Member, Layout::After, Layout::Page, Layout::DataOffset, Layout::DataOffsetOwn,
                            Layout::ScratchOffset, Layout::Straight, Layout::StraightPage, Layout::StraightOffset})
      {
        std::vector<T> spectrum, back;
        TransformInLayout(layout, signal, signal, spectrum, back);
        int worstForward = 0, worstInverse = 0;
        for (int i = 0; i < n; ++i)
        {
          auto const k = std::size_t(i);
          if (std::fabs(spectrum[k] - expected[k]) > std::fabs(spectrum[std::size_t(worstForward)] - expected[std::size_t(worstForward)]))
            worstForward = i;
          if (std::fabs(back[k] - expectedSums[k]) > std::fabs(back[std::size_t(worstInverse)] - expectedSums[std::size_t(worstInverse)]))
            worstInverse = i;
        }
        EXPECT_NEAR(spectrum[std::size_t(worstForward)], expected[std::size_t(worstForward)], tolerance * std::sqrt(double(n)))
            << "N " << n << " layout " << int(layout) << " bin value " << worstForward;
        EXPECT_NEAR(back[std::size_t(worstInverse)], expectedSums[std::size_t(worstInverse)], tolerance * n)
            << "N " << n << " layout " << int(layout) << " sample " << worstInverse;
        // Aligned data gives the same bits wherever it sits, and so does offset data in the member work area (an
        // aligned copy through the same plans).
        bool const sameBits = layout == Layout::Member || layout == Layout::After || layout == Layout::Page ||
                              layout == Layout::DataOffset || layout == Layout::Straight ||
                              layout == Layout::StraightPage;
        if (sameBits)
        {
          EXPECT_TRUE(spectrum == alignedSpectrum && back == alignedSums)
              << "the bits of aligned data; N " << n << " layout " << int(layout);
        }
      }
      offset += std::size_t(n);
    }
  }
}

// Every way a caller lays out its buffers, sizes 16 to 262,144, both precisions, against numpy.
TEST(MFFT, EveryBufferLayoutEqualsNumpyFrom16To262144)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "oracle python not configured";
  std::vector<int> const sizes = {16, 32, 256, 2048, 8192, 65536, 262144};
  std::vector<double> signals;
  for (int n : sizes)
  {
    std::vector<float> x = Cast<float>(RandomSignal(n, unsigned(n) + 5)); // exact in both precisions
    signals.insert(signals.end(), x.begin(), x.end());
  }
  MPythonOracle forward = Oracle();
  forward.Argument("rfft").FileArgument(RawBytes(signals));
  MPythonOracle inverse = Oracle();
  inverse.Argument("irfft").FileArgument(RawBytes(signals)); // any values make a spectrum to invert
  for (int n : sizes)
  {
    forward.Argument(std::to_string(n));
    inverse.Argument(std::to_string(n));
  }
  ASSERT_TRUE(forward.Run()) << forward.Error();
  ASSERT_TRUE(inverse.Run()) << inverse.Error();
  std::vector<double> const spectra = FromRawBytes<double>(forward.Output());
  std::vector<double> const sums = FromRawBytes<double>(inverse.Output());
  ASSERT_EQ(spectra.size(), signals.size());
  ASSERT_EQ(sums.size(), signals.size());
  CheckLayoutsAgainstNumpy<float>(sizes, signals, spectra, sums, 4e-6);
  CheckLayoutsAgainstNumpy<double>(sizes, signals, spectra, sums, 1e-13);
}

// The tuned plans are other FFTW plans with other bits: as accurate as the estimate's against numpy, taken whatever
// wisdom the process holds and leaving that wisdom as it was; sizes without built-in wisdom share the estimate's set.
TEST(MFFT, TunedPlansEqualNumpyAndLeaveTheProcessWisdomAlone)
{
  for (int const n : {1024, 2048, 6144})
  {
    SCOPED_TRACE(n);
    MFFTLayer::GetPlansFloat(n); // the estimate's own planning (whose wisdom stays) is not what is checked here
    float* time = fftwf_alloc_real(n);
    fftwf_complex* spectrum = fftwf_alloc_complex(n / 2 + 1);
    fftwf_plan measuredForward = fftwf_plan_dft_r2c_1d(n, time, spectrum, FFTW_MEASURE);
    fftwf_plan measuredInverse = fftwf_plan_dft_c2r_1d(n, spectrum, time, FFTW_MEASURE);
    // FFTW's export lists its entries in table order, which a round trip through a string may change.
    auto const entries = []
    {
      char* const text = fftwf_export_wisdom_to_string();
      std::vector<std::string> lines;
      std::istringstream stream(text ? text : "");
      for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
      std::free(text);
      std::sort(lines.begin(), lines.end());
      return lines;
    };
    std::vector<std::string> const before = entries();
    MFFTPlans<float> const* tuned = MFFTLayer::GetTunedPlansFloat(n);
    EXPECT_GT(before.size(), 3u) << "the measured pair's wisdom";
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(MFFTLayer::GetTunedPlansFloat(n), tuned) << "made once";
    for (int other : {64, 4096})
      EXPECT_EQ(MFFTLayer::GetTunedPlansFloat(other), MFFTLayer::GetPlansFloat(other)) << other;
    // The built-in wisdom is Debian's FFTW 3.3.10 build on a processor with AVX: there it must apply (a damaged text
    // would fall back to the estimate unseen).
    if (std::strcmp(fftwf_version, "fftw-3.3.10-sse2-avx") == 0 && __builtin_cpu_supports("avx"))
    {
      EXPECT_TRUE(MFFTLayer::IsTuned(*tuned));
    }
    {
      // The tuned aligned forward beside the estimate's (6144 points have no MFFT and no numpy row below).
      float* x = fftwf_alloc_real(n);
      float* a = fftwf_alloc_real(n + 2);
      float* b = fftwf_alloc_real(n + 2);
      std::vector<float> const signal = Cast<float>(RandomSignal(n, unsigned(n)));
      std::copy(signal.begin(), signal.end(), x);
      MFFTLayer::ForwardToSpectrum(*tuned, x, a);
      MFFTLayer::ForwardToSpectrum(*MFFTLayer::GetPlansFloat(n), x, b);
      float largest = 0.0f, difference = 0.0f;
      for (int i = 0; i < n + 2; ++i)
      {
        largest = std::max(largest, std::fabs(b[i]));
        difference = std::max(difference, std::fabs(a[i] - b[i]));
      }
      EXPECT_LE(difference, 2e-6f * largest);
      fftwf_free(x);
      fftwf_free(a);
      fftwf_free(b);
    }
    if (std::has_single_bit(unsigned(n)))
    {
      MFFT<float> fft;
      fft.SetSize(n);
      EXPECT_FALSE(fft.UsesTunedPlans());
      fft.SetTunedPlans(true);
      EXPECT_EQ(fft.UsesTunedPlans(), MFFTLayer::IsTuned(*tuned));
      fft.SetTunedPlans(false);
      EXPECT_FALSE(fft.UsesTunedPlans());
    }
    fftwf_destroy_plan(measuredForward);
    fftwf_destroy_plan(measuredInverse);
    fftwf_free(time);
    fftwf_free(spectrum);
  }

  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "oracle python not configured";
  CheckAgainstNumpy<float>({64, 1024, 2048, 4096}, 2e-6, true);
}

namespace
{
  // The fused convolution against Forward, the packed product and Inverse written out, in the same work area (the
  // member one, or the caller's), at an aligned and an offset data pointer, with the default normalisation and with
  // a scale.
  template<class T>
  void CheckFusedConvolution(int n)
  {
    std::vector<T> const signal = Cast<T>(RandomSignal(n, unsigned(n) + 1));
    std::vector<T> const kernel = Cast<T>(RandomSignal(n, unsigned(n) + 2));
    for (int offset : {0, int(8 / sizeof(T))})
      for (T scale : {T(1), T(0.3)})
        for (bool callers : {false, true})
        {
          MFFT<T> fft;
          fft.SetSize(n);
          fft.SetScale(scale);
          std::vector<T> scratch(std::size_t(fft.GetScratchCount()));
          T* const area = callers ? scratch.data() : nullptr;
          std::vector<T> expectedMemory(std::size_t(n + offset)), fusedMemory(std::size_t(n + offset));
          T* expected = expectedMemory.data() + offset;
          T* fused = fusedMemory.data() + offset;
          std::copy(signal.begin(), signal.end(), expected);
          std::copy(signal.begin(), signal.end(), fused);
          area ? fft.Forward(expected, area) : fft.Forward(expected);
          expected[0] *= kernel[0];
          expected[1] *= kernel[1];
          for (int k = 2; k < n; k += 2)
          {
            T const re = expected[k] * kernel[std::size_t(k)] - expected[k + 1] * kernel[std::size_t(k + 1)];
            T const im = expected[k] * kernel[std::size_t(k + 1)] + expected[k + 1] * kernel[std::size_t(k)];
            expected[k] = re;
            expected[k + 1] = im;
          }
          area ? fft.Inverse(expected, area) : fft.Inverse(expected);
          area ? fft.ForwardMultiplyInverse(fused, kernel.data(), area) : fft.ForwardMultiplyInverse(fused, kernel.data());
          EXPECT_TRUE(std::equal(expected, expected + n, fused))
              << "N " << n << " offset " << offset << " scale " << scale << " caller's work area " << callers;
        }
  }
}

TEST(MFFT, ForwardMultiplyInverseHasTheBitsOfTheThreeSteps)
{
  for (int n : {2, 4, 16, 1024, 8192})
  {
    CheckFusedConvolution<float>(n);
    CheckFusedConvolution<double>(n);
  }
}

namespace
{
  template<class T>
  MFFTPlans<T> const* PlansOf(int n)
  {
    if constexpr (std::is_same_v<T, float>)
      return MFFTLayer::GetPlansFloat(n);
    else
      return MFFTLayer::GetPlansDouble(n);
  }

  // Forward, then Inverse at 1/N, of data at every element offset in a 4 KiB page, each with a work area of exactly
  // GetPlacedScratchCount at a few offsets of its own: the layer places its arrays inside that area wherever the data
  // sits, so every result has the bits of aligned data with FFTW's own arrays (offset data through the aligned copy)
  // and nothing outside the data and the work area changes.
  template<class T>
  void CheckPlacedWorkAreas(int n)
  {
    MFFTPlans<T> const* plans = PlansOf<T>(n);
    int const count = MFFTLayer::GetPlacedScratchCount<T>(n);
    std::vector<T> const x = Cast<T>(RandomSignal(n, 23));
    T const gain = T(1) / T(n);
    std::vector<T> spectrum(static_cast<std::size_t>(n)), back(static_cast<std::size_t>(n));
    {
      std::vector<T> work(static_cast<std::size_t>(count));
      T* data = static_cast<T*>(std::aligned_alloc(64, sizeof(T) * std::size_t(n)));
      ASSERT_TRUE(data);
      std::copy(x.begin(), x.end(), data);
      MFFTLayer::Forward(*plans, data, work.data(), count);
      spectrum.assign(data, data + n);
      MFFTLayer::Inverse(*plans, data, work.data(), count, gain);
      back.assign(data, data + n);
      std::free(data);
    }
    int constexpr PageValues = int(4096 / sizeof(T));
    // Page-aligned: a guard page, the data's pages, a guard page, the work area's pages, a guard page.
    int const dataPages = (n + PageValues - 1) / PageValues + 1, workPages = (count + PageValues - 1) / PageValues + 1;
    std::size_t const values = std::size_t(PageValues) * std::size_t(3 + dataPages + workPages);
    T* const block = static_cast<T*>(std::aligned_alloc(4096, sizeof(T) * values));
    ASSERT_TRUE(block);
    T const mark = T(-12345.5);
    std::fill(block, block + values, mark);
    T* const dataRegion = block + PageValues;
    T* const workRegion = dataRegion + std::size_t(dataPages + 1) * PageValues;
    int failures = 0;
    for (int workOffset : {0, 1, PageValues / 2 + 3, PageValues - 1})
      for (int dataOffset = 0; dataOffset < PageValues && failures < 5; ++dataOffset)
      {
        T* const data = dataRegion + dataOffset;
        T* const work = workRegion + workOffset;
        std::copy(x.begin(), x.end(), data);
        MFFTLayer::Forward(*plans, data, work, count);
        bool const forwardSame = std::equal(spectrum.begin(), spectrum.end(), data);
        MFFTLayer::Inverse(*plans, data, work, count, gain);
        bool const inverseSame = std::equal(back.begin(), back.end(), data);
        std::fill(work, work + count, mark);
        std::fill(data, data + n, mark);
        bool const untouched = std::all_of(block, block + values, [&](T v) { return v == mark; });
        if (!forwardSame || !inverseSame || !untouched)
        {
          ++failures;
          ADD_FAILURE() << "N " << n << " data offset " << dataOffset << " work offset " << workOffset
                        << (forwardSame ? "" : ": other forward bits") << (inverseSame ? "" : ": other inverse bits")
                        << (untouched ? "" : ": written outside the data and the work area");
          std::fill(block, block + values, mark);
        }
      }
    std::free(block);
  }
}

TEST(MFFT, PlacedWorkAreasKeepAlignedBitsAndTheirBoundsAtEveryDataOffset)
{
  for (int n : {16, 512})
  {
    CheckPlacedWorkAreas<float>(n);
    CheckPlacedWorkAreas<double>(n);
  }
  CheckPlacedWorkAreas<double>(2048); // data and work area of several pages
}

namespace
{
  // A step that reads and writes every value of FFTW's spectrum, DC and Nyquist included: a power spectrum with a
  // bin-dependent weight (the bins' own products, so any value handed on wrongly changes the result).
  void WeightedPower(float* spectrum, int n, void* context) noexcept
  {
    float const w = *static_cast<float const*>(context);
    spectrum[0] = spectrum[0] * spectrum[0] * w;
    spectrum[n] = spectrum[n] * spectrum[n] * (w + 1);
    for (int k = 2; k < n; k += 2)
    {
      float const re = spectrum[k], im = spectrum[k + 1];
      spectrum[k] = (re * re + im * im) * (w + float(k));
      spectrum[k + 1] = re * im;
    }
  }
}

TEST(MFFT, ForwardProcessInverseHasTheBitsOfTheStepsOnThePackedSpectrum)
{
  // Power-of-two and three-times-power-of-two sizes; data on and off FFTW's alignment; the minimal work area and a
  // placed one; gains of exactly 1 and others.
  for (int n : {2, 6, 16, 96, 1024, 6144, 8192})
    for (int offset : {0, 1})
      for (bool placed : {false, true})
        for (float gain : {1.0f, 1.0f / float(n), 0.37f})
        {
          MFFTPlans<float> const* plans = MFFTLayer::GetPlansFloat(n);
          int const count = placed ? MFFTLayer::GetPlacedScratchCount<float>(n) : MFFTLayer::GetScratchCount(n);
          std::vector<double> const x = RandomSignal(n, 11 + offset);
          auto allocate = [](int floats)
          { return static_cast<float*>(std::aligned_alloc(64, 64 * std::size_t(floats / 16 + 1))); };
          float* storage = allocate(2 * n + 64);
          float* work = allocate(count + 64);
          // The steps written out at the same alignment: the plans are picked by it.
          float* other = allocate(2 * n + 64);
          ASSERT_TRUE(storage && work && other);
          float* data = storage + offset;
          float* expected = other + offset;
          float weight = 0.5f;
          for (int i = 0; i < n; ++i)
            expected[i] = data[i] = float(x[std::size_t(i)]);
          // The three steps written out on the packed spectrum: DC at 0, Nyquist at 1.
          MFFTLayer::Forward(*plans, expected, work, count);
          std::vector<float> fftwLayout(std::size_t(n + 2));
          fftwLayout[0] = expected[0];
          fftwLayout[std::size_t(n)] = expected[1];
          std::copy(expected + 2, expected + n, fftwLayout.begin() + 2);
          WeightedPower(fftwLayout.data(), n, &weight);
          expected[0] = fftwLayout[0];
          expected[1] = fftwLayout[std::size_t(n)];
          std::copy(fftwLayout.begin() + 2, fftwLayout.begin() + n, expected + 2);
          MFFTLayer::Inverse(*plans, expected, work, count, gain);
          MFFTLayer::ForwardProcessInverse(*plans, data, WeightedPower, &weight, work, count, gain);
          EXPECT_EQ(std::memcmp(expected, data, sizeof(float) * std::size_t(n)), 0)
              << "N " << n << " offset " << offset << " placed " << placed << " gain " << gain;
          std::free(storage);
          std::free(work);
          std::free(other);
        }
  // The object's form applies the gain Inverse applies (scale, and 1/N when normalising) in its own work area.
  for (int n : {16, 2048})
    for (bool normalise : {true, false})
    {
      MFFT<float> fft;
      fft.SetSize(n);
      fft.SetNormalise(normalise);
      fft.SetScale(0.37f);
      std::vector<double> const x = RandomSignal(n, 5);
      std::vector<float> expected(x.begin(), x.end()), data = expected;
      float weight = 0.25f;
      fft.Forward(expected.data());
      std::vector<float> fftwLayout(std::size_t(n + 2));
      fftwLayout[0] = expected[0];
      fftwLayout[std::size_t(n)] = expected[1];
      std::copy(expected.begin() + 2, expected.end(), fftwLayout.begin() + 2);
      WeightedPower(fftwLayout.data(), n, &weight);
      expected[0] = fftwLayout[0];
      expected[1] = fftwLayout[std::size_t(n)];
      std::copy(fftwLayout.begin() + 2, fftwLayout.begin() + n, expected.begin() + 2);
      fft.Inverse(expected.data());
      fft.ForwardProcessInverse(data.data(), WeightedPower, &weight);
      EXPECT_EQ(std::memcmp(expected.data(), data.data(), sizeof(float) * std::size_t(n)), 0)
          << "N " << n << " normalise " << normalise;
      // A step that applies the object's gain itself, as its last product, leaves the same bits with no scaling
      // pass after it; the values it leaves at 1 and n + 1 are cleared all the same.
      struct Scaling
      {
        float weight;
        float gain;
      } scaling{weight, fft.GetAppliedGain()};
      auto const scaledStep = [](float* spectrum, int size, void* context) noexcept
      {
        auto const& c = *static_cast<Scaling const*>(context);
        float w = c.weight;
        WeightedPower(spectrum, size, &w);
        spectrum[0] = spectrum[0] * c.gain;
        for (int i = 2; i <= size; ++i)
          spectrum[i] = spectrum[i] * c.gain;
        spectrum[1] = spectrum[size + 1] = 1e30f;
      };
      std::vector<float> scaled(x.begin(), x.end());
      fft.ForwardProcessInverse(scaled.data(), scaledStep, &scaling, true);
      EXPECT_EQ(std::memcmp(expected.data(), scaled.data(), sizeof(float) * std::size_t(n)), 0)
          << "scaled by the step, N " << n << " normalise " << normalise;
    }
}

namespace
{
  // The straight path beside Forward and Inverse at the gains callers use: the same bits with the gain put on the
  // spectrum by ScaleSpectrum, or by the caller's own pass as its last product, and no allocation.
  template<class T>
  void CheckStraightPathBits()
  {
    struct Case
    {
      int N;
      bool Normalise;
      T Scale;
    };
    for (Case const c : {Case{2, true, T(1)}, Case{16, true, T(1)}, Case{256, false, T(1)}, Case{1024, false, T(0.37)},
                         Case{4096, true, T(0.37)}, Case{8192, true, T(1)}})
    {
      int const n = c.N;
      MFFT<T> fft;
      fft.SetSize(n);
      fft.SetNormalise(c.Normalise);
      fft.SetScale(c.Scale);
      int const stride = (n + 2 + 3) / 4 * 4; // every array on FFTW's alignment
      T* const block = static_cast<T*>(fftw_malloc(sizeof(T) * std::size_t(3 * stride)));
      T* const data = block;
      T* const spectrum = block + stride;
      T* const caller = block + 2 * stride; // the caller's own scaling pass, into a second spectrum
      std::vector<T> const x = Cast<T>(RandomSignal(n, unsigned(n) + 3));
      std::vector<T> packed(x);
      fft.Forward(packed.data());
      std::vector<T> sums(packed);
      fft.Inverse(sums.data());

      std::copy(x.begin(), x.end(), data);
      {
        MAllocationCounter counter;
        fft.ForwardToSpectrum(data, spectrum);
        EXPECT_EQ(counter.GetCount(), 0);
      }
      std::vector<T> forward(spectrum, spectrum + n);
      forward[1] = spectrum[n];
      EXPECT_TRUE(forward == packed && spectrum[1] == 0 && spectrum[n + 1] == 0) << "forward, N " << n;

      T const gain = fft.GetAppliedGain();
      for (int i = 0; i < n + 2; ++i)
        caller[i] = spectrum[i] * gain;
      caller[1] = caller[n + 1] = 0;
      {
        MAllocationCounter counter;
        fft.ScaleSpectrum(spectrum);
        fft.InverseFromSpectrum(spectrum, data);
        EXPECT_EQ(counter.GetCount(), 0);
      }
      EXPECT_EQ(std::memcmp(data, sums.data(), sizeof(T) * std::size_t(n)), 0)
          << "ScaleSpectrum, N " << n << " gain " << gain;
      fft.InverseFromSpectrum(caller, data);
      EXPECT_EQ(std::memcmp(data, sums.data(), sizeof(T) * std::size_t(n)), 0)
          << "the caller's pass, N " << n << " gain " << gain;
      fftw_free(block);
    }
  }
}

TEST(MFFT, StraightPathHasThePackedPathsBitsAtEveryGainInBothPrecisions)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  CheckStraightPathBits<float>();
  CheckStraightPathBits<double>();
}

TEST(MFFT, InverseScalingFollowsTheFlags)
{
  for (int n : {2, 16, 512})
  {
    std::vector<double> x = RandomSignal(n, 7);
    MFFT<double> fft;
    fft.SetSize(n);
    EXPECT_EQ(fft.GetLog2Size(), std::countr_zero(unsigned(n)));
    EXPECT_EQ(fft.GetReciprocal(), 1.0 / n);
    std::vector<double> data = x;
    fft.Forward(data.data());
    fft.Inverse(data.data());
    for (int i = 0; i < n; ++i)
      EXPECT_NEAR(data[std::size_t(i)], x[std::size_t(i)], 1e-14) << "defaults give x back";
    fft.SetNormalise(false);
    fft.Forward(data.data());
    fft.Inverse(data.data());
    for (int i = 0; i < n; ++i)
      EXPECT_NEAR(data[std::size_t(i)], n * x[std::size_t(i)], 1e-12 * n) << "without normalising: N·x";
    fft.SetScale(0.25);
    data = x;
    fft.Forward(data.data());
    fft.Inverse(data.data());
    EXPECT_NEAR(data[1], 0.25 * n * x[1], 1e-12 * n);

    MFFT<float> single;
    single.SetSize(n);
    std::vector<float> f = Cast<float>(x);
    single.Forward(f.data());
    single.Inverse(f.data());
    for (int i = 0; i < n; ++i)
      EXPECT_NEAR(f[std::size_t(i)], float(x[std::size_t(i)]), 2e-6f);
  }
  // A pure cosine at bin 3 has its energy there only.
  MFFT<float> fft;
  fft.SetSize(32);
  std::vector<float> c(32);
  for (int i = 0; i < 32; ++i)
    c[std::size_t(i)] = float(std::cos(2 * 3.141592653589793 * 3 * i / 32));
  fft.Forward(c.data());
  EXPECT_NEAR(c[6], 16.0f, 1e-4f);
  EXPECT_NEAR(c[0], 0.0f, 1e-4f);
}

TEST(MFFT, SetSizeKeepsOrRebuildsAndTransformsAllocateNothing)
{
  MFFT<float> fft;
  fft.SetSize(256);
  EXPECT_EQ(fft.GetScratchCount(), 258);
  std::vector<float> data(256, 1.0f), scratch(258);
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  {
    MAllocationCounter counter;
    fft.SetSize(256); // unchanged: nothing
    fft.Forward(data.data());
    fft.Inverse(data.data());
    fft.Forward(data.data(), scratch.data());
    fft.Inverse(data.data(), scratch.data());
    EXPECT_EQ(counter.GetCount(), 0);
  }
  EXPECT_NEAR(data[10], 1.0f, 1e-6f);
  fft.SetSize(64);
  EXPECT_EQ(fft.GetSize(), 64);
  EXPECT_EQ(fft.GetScratchCount(), 66);
  fft.Clear();
  EXPECT_EQ(fft.GetSize(), 0);
  EXPECT_EQ(fft.GetScratchCount(), 0);

  // Sizes that are no power of two are caller errors; so is a new size on a real-time thread.
  static std::vector<std::string> reasons;
  reasons.clear();
  MDebugCheckHook previous = MSetDebugCheckHook([](char const* reason) { reasons.emplace_back(reason); });
  fft.SetSize(100);
  EXPECT_EQ(fft.GetSize(), 0) << "left as it was";
  {
    MRealtimeThread::Scope realtime;
    fft.SetSize(128);
  }
  MSetDebugCheckHook(previous);
#if VH_DEBUG_CHECKS
  EXPECT_EQ(reasons.size(), 2u);
#endif
}

// One MFFT sized at set-up, eight threads each with its own work area: every result equals the member-scratch form
// (ThreadSanitizer runs it).
TEST(MFFT, OneObjectServesEightThreadsWithTheirScratch)
{
  for (int n : {64, 2048})
  {
    MFFT<double> fftDouble;
    MFFT<float> fft;
    fft.SetSize(n);
    fftDouble.SetSize(n);
    std::vector<std::vector<float>> expected(8);
    for (int t = 0; t < 8; ++t)
    {
      expected[std::size_t(t)] = Cast<float>(RandomSignal(n, unsigned(100 + t)));
      fft.Forward(expected[std::size_t(t)].data());
    }
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        std::vector<float> scratch(std::size_t(fft.GetScratchCount()));
        std::vector<double> scratchDouble(std::size_t(fftDouble.GetScratchCount()));
        for (int round = 0; round < 20; ++round)
        {
          std::vector<float> data = Cast<float>(RandomSignal(n, unsigned(100 + t)));
          std::vector<double> wide = RandomSignal(n, unsigned(100 + t));
          fft.Forward(data.data(), scratch.data());
          fftDouble.Forward(wide.data(), scratchDouble.data());
          if (data != expected[std::size_t(t)])
            ++mismatches[std::size_t(t)];
          fft.Inverse(data.data(), scratch.data());
          fftDouble.Inverse(wide.data(), scratchDouble.data());
        }
      });
    for (std::thread& thread : threads)
      thread.join();
    for (int t = 0; t < 8; ++t)
      EXPECT_EQ(mismatches[std::size_t(t)], 0) << "thread " << t;
  }
}

TEST(MSignalWindow, TablesEqualScipy)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "oracle python not configured";
  struct Case
  {
    MSignalWindowType::Enum Type;
    char const* Name;
  };
  std::vector<Case> const cases = {
    Case{MSignalWindowType::Hamming, "hamming"}, Case{MSignalWindowType::Hann, "hann"},
    Case{MSignalWindowType::Blackman, "blackman"}, Case{MSignalWindowType::Bartlett, "bartlett"},
    Case{MSignalWindowType::Gauss, "gauss"},     Case{MSignalWindowType::Cosine, "cosine"},
    Case{MSignalWindowType::Lanczos, "lanczos"}, Case{MSignalWindowType::Kaiser, "kaiser"}};
  struct Table
  {
    Case What;
    int Size;
    double Attenuation;
  };
  std::vector<Table> tables;
  std::string requests;
  for (Case c : cases)
    for (int n : {2, 3, 8, 9, 513, 1024})
      for (double attenuation : {170.0, 60.0})
      {
        if (attenuation != 170.0 && c.Type != MSignalWindowType::Kaiser)
          continue;
        tables.push_back({c, n, attenuation});
        requests += std::string(c.Name) + " " + std::to_string(n) + " " + std::to_string(attenuation) + "\n";
      }
  MPythonOracle oracle = Oracle();
  ASSERT_TRUE(oracle.Argument("windows").FileArgument(requests).Run()) << oracle.Error();
  std::vector<double> all = FromRawBytes<double>(oracle.Output());
  std::size_t offset = 0;
  for (Table const& t : tables)
  {
    int const n = t.Size;
    ASSERT_LE(offset + std::size_t(n), all.size());
    MSignalWindow<float> window;
    window.KaiserAttenuation = t.Attenuation;
    window.Initialize(n, t.What.Type, false);
    // The double tables of the double-precision filters, against the same values.
    MSignalWindow<double> precise;
    precise.KaiserAttenuation = t.Attenuation;
    precise.Initialize(n, t.What.Type, false);
    ASSERT_EQ(precise.GetCount(), n);
    double sum = 0, squares = 0;
    for (int i = 0; i < n; ++i)
    {
      double expected = all[offset + std::size_t(i)];
      // The Kaiser table's Bessel series stops once a term's square is below 1e-8 of the sum.
      double tolerance = t.What.Type == MSignalWindowType::Kaiser ? 2e-6 : 1e-7;
      ASSERT_NEAR(window[i], expected, tolerance) << t.What.Name << " N " << n << " point " << i;
      ASSERT_NEAR(precise[i], expected, t.What.Type == MSignalWindowType::Kaiser ? 2e-6 : 1e-12)
          << "double " << t.What.Name << " N " << n << " point " << i;
      sum += expected;
      squares += expected * expected;
    }
    EXPECT_NEAR(window.GetSum(), sum, 1e-5 * n) << t.What.Name;
    EXPECT_NEAR(window.GetSumOfSquares(), squares, 1e-5 * n) << t.What.Name;
    EXPECT_NEAR(precise.GetSum(), sum, t.What.Type == MSignalWindowType::Kaiser ? 2e-6 * n : 1e-10) << t.What.Name;
    EXPECT_NEAR(precise.GetSumOfSquares(), squares, t.What.Type == MSignalWindowType::Kaiser ? 4e-6 * n : 1e-10);
    offset += std::size_t(n);
  }
  EXPECT_EQ(offset, all.size());
}

TEST(MSignalWindow, EdgeCases)
{
  MSignalWindow<float> window;
  window.Initialize(0, MSignalWindowType::Hann, false);
  EXPECT_EQ(window.GetCount(), 0);
  EXPECT_EQ(window.GetSum(), 0.0f);

  window.Initialize(5, MSignalWindowType::Hamming, false);
  EXPECT_FLOAT_EQ(window[0], 0.53836f - 0.46164f);
  EXPECT_FLOAT_EQ(window[4], 0.53836f - 0.46164f);
  EXPECT_FLOAT_EQ(window[1], 0.53836f);
  EXPECT_FLOAT_EQ(window[3], 0.53836f);
  EXPECT_FLOAT_EQ(window[2], 1.0f);

  window.Initialize(8, MSignalWindowType::Hann, true);
  for (int i = 0; i < 4; ++i)
    EXPECT_FLOAT_EQ(window[i] + window[i + 4], 1.0f) << i;

  window.KaiserAttenuation = 19.9;
  window.Initialize(16, MSignalWindowType::Kaiser, false);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(window[i], 1.0f) << "below 20 dB the Kaiser window is rectangular";
  window.KaiserAttenuation = 170;
  window.Initialize(16, MSignalWindowType::Kaiser, false);
  EXPECT_EQ(window[8], 1.0f);
  EXPECT_NEAR(window[0], 1.0 / GetBesselForKaiser(0.1102 * 170 - 0.95874), 1e-12);

  // One point of any type is {1}.
  for (int type = 0; type <= 8; ++type)
  {
    window.Initialize(1, MSignalWindowType::Enum(type), false);
    EXPECT_EQ(window[0], 1.0f) << type;
    EXPECT_EQ(window.GetSum(), 1.0f) << type;
  }

  // Actualise rebuilds on a new size or type only.
  window.Initialize(8, MSignalWindowType::Hann, false);
  float before = window[0];
  window.Actualise(8, MSignalWindowType::Hann, true);
  EXPECT_EQ(window[0], before);
  window.Actualise(8, MSignalWindowType::Rectangular, false);
  EXPECT_EQ(window[0], 1.0f);

  try
  {
    window.Initialize(4, MSignalWindowType::Enum(9), false);
    FAIL() << "type 9 throws";
  }
  catch (MException const& e)
  {
    EXPECT_EQ(e.GetMessage(), MStringT<60>("Unknown signal window type."));
    EXPECT_EQ(e.GetCode(), 0);
  }
  EXPECT_EQ(window.GetSize(), 4);
  EXPECT_EQ(int(window.GetType()), 9);
  EXPECT_EQ(window.GetSum(), 0.0f);

  EXPECT_EQ(MSignalWindowType::ParseString(MStringT<60>("kaiser")), MSignalWindowType::Kaiser);
  EXPECT_EQ(MSignalWindowType::ParseString(MStringT<60>("nothing")), MSignalWindowType::Hann);
}

TEST(MSignalWindow, BesselForKaiserEqualsScipy)
{
  EXPECT_EQ(GetBesselForKaiser(0), 1.0);
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "oracle python not configured";
  MPythonOracle oracle = Oracle();
  oracle.Argument("i0");
  std::vector<double> xs = {0.5, 1, 3, 10, 17.775};
  for (double x : xs)
    oracle.Argument(std::to_string(x));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream answer(oracle.Output());
  for (double x : xs)
  {
    double expected = 0;
    answer >> expected;
    EXPECT_NEAR(GetBesselForKaiser(x), expected, 1e-4 * expected) << x;
  }
}
