// Reverb settings generation: MRS::Settings::Generate (declared with the record in audio/types/MRSSettings.h) and
// its pieces. It runs on the audio thread when parameters change, so it allocates nothing once the pools have their
// storage (MRS::Settings::Reserve): sorts and the set arrangement work in stack scratch, ln(0.001) is a constant.

#include "modules/reverb/MRSGeneration.h"

#include "modules/reverb/MPrimeTable.h"
#include "modules/reverb/MRSProcessor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace MRS
{
  namespace
  {
    constexpr double Tolerance = 1e-10;
    /// A width whose effect reaches this counts as fully independent of the previous channel.
    constexpr double Independent = 0.9999999999;
    constexpr std::uint32_t CoefficientAMix = 0x7777777u;
    constexpr std::uint32_t CoefficientBMix = 0x3333333u;
    /// The farthest prime fresh delays reach with 256 lines: index 1229 plus 255 duplicate steps.
    constexpr int FarthestFreshPrime = 12437;

    /// The nearest integer (ties to even), saturating at the int range; 0 for not-a-number. Lengths and indices are
    /// products of settings, so none of them may reach an int conversion out of range.
    int Nearest(double x) noexcept
    {
      if (!(x == x))
        return 0;
      if (x >= 2147483647.0)
        return INT_MAX;
      if (x <= -2147483648.0)
        return INT_MIN;
      return static_cast<int>(std::nearbyint(x));
    }

    /// x truncated toward zero, limited to 0..limit (0 for not-a-number).
    int TruncatedIndex(double x, int limit) noexcept
    {
      if (!(x > 0))
        return 0;
      return x >= double(limit) ? limit : static_cast<int>(x);
    }

    /// |x|^f with the sign of x; f = 1 leaves x exactly as it is.
    double ShapedPower(double x, double f) noexcept
    {
      if (f == 1.0 || x == 0.0)
        return x;
      return std::copysign(std::pow(std::fabs(x), f), x);
    }

    /// One seeded sequence of draws of its own.
    class Sequence
    {
    public:
      explicit Sequence(std::uint32_t seed) noexcept : m_random(seed) {}
      double Unit() noexcept { return Settings::Uniform(m_random.Next()); }
      double Signed() noexcept { return Settings::Symmetric(m_random.Next()); }

    private:
      MRand m_random;
    };

    /// Scratch for a sort and the set arrangement: on the stack for up to 1024 entries, from the heap above.
    class Scratch
    {
    public:
      explicit Scratch(std::size_t bytes) : m_heap(bytes > sizeof(m_stack) ? std::malloc(bytes) : nullptr)
      {
        if (bytes > sizeof(m_stack) && !m_heap)
          throw std::bad_alloc();
      }
      ~Scratch() { std::free(m_heap); }
      Scratch(Scratch const&) = delete;
      Scratch& operator=(Scratch const&) = delete;
      void* Get() noexcept { return m_heap ? m_heap : static_cast<void*>(m_stack); }

    private:
      alignas(std::max_align_t) unsigned char m_stack[4096];
      void* m_heap;
    };

    template<class List, class Up, class Down>
    void OrderPool(List& list, int order, Up const& up, Down const& down)
    {
      if (order < Order::Up || order > Order::Down4Sets)
        return;
      int const n = list.GetCount();
      if (n < 2)
        return;
      Scratch scratch(list.GetSortScratchBytes());
      if (order <= Order::Up4Sets)
        list.MergeSortWith(up, scratch.Get());
      else
        list.MergeSortWith(down, scratch.Get());
      int const sets = order <= Order::Up4Sets ? order : order - Order::Up4Sets;
      int const perSet = n / sets;
      if (sets < 2 || perSet < 2)
        return;
      using Stored = typename List::Stored;
      Stored* const dealt = static_cast<Stored*>(scratch.Get());
      Stored const* const sorted = list.GetData();
      int w = 0;
      for (int j = 0; j < sets; ++j)
        for (int k = 0; k < perSet; ++k)
          dealt[w++] = sorted[j + k * sets];
      std::copy(dealt, dealt + w, list.GetData());
    }

    /// The pool holds n entries (values to be written), within its storage when that suffices.
    template<class List>
    void SetPoolCount(List& list, int n)
    {
      list.Clear(false, false); // keeps the storage: growing back within it allocates nothing
      list.SetCountZeroIfChanged(n);
    }

    bool SameFlag(char a, char b) noexcept { return (a != 0) == (b != 0); }
    bool SameValue(double a, double b) noexcept { return std::fabs(a - b) <= Tolerance; }

    // A field added to the generator settings must join the change test below.
    static_assert(sizeof(GeneratorSettings) == 192, "compare every generator field in SameGenerator");

    /// Every generator field but channelCount: flags by truth value, integers exactly, doubles within 1e-10.
    bool SameGenerator(GeneratorSettings const& a, GeneratorSettings const& b) noexcept
    {
      return SameFlag(a.independentDelays, b.independentDelays) && SameFlag(a.seedWithIndex, b.seedWithIndex) &&
             SameFlag(a.fixedRate, b.fixedRate) && a.complexity == b.complexity && SameValue(a.length, b.length) &&
             SameValue(a.sampleRate, b.sampleRate) && SameValue(a.size, b.size) && a.seed == b.seed &&
             SameValue(a.delayShape, b.delayShape) && SameValue(a.coefficientAShape, b.coefficientAShape) &&
             SameValue(a.coefficientBShape, b.coefficientBShape) && SameValue(a.delayWidth, b.delayWidth) &&
             SameValue(a.coefficientAWidth, b.coefficientAWidth) &&
             SameValue(a.coefficientBWidth, b.coefficientBWidth) && SameValue(a.delayMin, b.delayMin) &&
             SameValue(a.delayMax, b.delayMax) && a.delayOrder == b.delayOrder &&
             a.coefficientAOrder == b.coefficientAOrder && a.coefficientBOrder == b.coefficientBOrder &&
             SameFlag(a.dampLow, b.dampLow) && SameFlag(a.dampHigh, b.dampHigh) &&
             SameValue(a.dampLowFrequency, b.dampLowFrequency) &&
             SameValue(a.dampHighFrequency, b.dampHighFrequency) && SameValue(a.dampLowQ, b.dampLowQ) &&
             SameValue(a.dampHighQ, b.dampHighQ) && SameValue(a.dampLowGain, b.dampLowGain) &&
             SameValue(a.dampHighGain, b.dampHighGain) && a.dampLowStep == b.dampLowStep &&
             a.dampHighStep == b.dampHighStep && SameValue(a.spareValue, b.spareValue);
    }

    /// One coefficient pool (already holding its count of entries). `previous` is the previous channel's pool when
    /// it has at least as many entries, else null.
    void GenerateCoefficients(Settings::CoefficientList& pool, Settings::CoefficientList const* previous,
                              double width, double shape, int order, std::uint32_t seed)
    {
      int const n = pool.GetCount();
      if (previous && width < Tolerance)
      {
        std::copy(previous->begin(), previous->begin() + n, pool.begin());
        return;
      }
      Sequence draws(seed);
      double const f = std::pow(2.0, shape);
      for (int i = 0; i < n; ++i)
      {
        double v = ShapedPower(draws.Signed(), f);
        v = v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v);
        pool[i] = v == v ? static_cast<float>(v) : 0.0f;
      }
      OrderPool(pool, order, Settings::MFloatAbsSortUp(), Settings::MFloatAbsSortDown());
      if (previous && width < Independent)
        for (int i = 0; i < n; ++i)
        {
          double const p = (*previous)[i];
          pool[i] = static_cast<float>(p + (double(pool[i]) - p) * width);
        }
    }

    /// The prime-rounded lengths already stored, as a bit per length up to the table's largest prime.
    class LengthSet
    {
    public:
      LengthSet() noexcept { std::memset(m_words, 0, sizeof(m_words)); }
      bool Contains(int length) const noexcept
      {
        return length >= 0 && length < Limit && (m_words[length >> 6] >> (length & 63) & 1u) != 0;
      }
      void Insert(int length) noexcept
      {
        if (length >= 0 && length < Limit)
          m_words[length >> 6] |= std::uint64_t(1) << (length & 63);
      }

    private:
      static constexpr int Limit = 104730;
      std::uint64_t m_words[(Limit + 63) / 64];
    };

    void GenerateDelays(Settings::DelayList& pool, GeneratorSettings const& gs, Settings::DelayList const* previous,
                        std::uint32_t seed)
    {
      int const n = pool.GetCount();
      double const w = gs.delayWidth * gs.delayWidth;
      double const scale = DelayScale(gs);
      Sequence draws(seed);
      if (previous && !gs.independentDelays && w < Independent)
      {
        // Each length moves from the previous channel's by a factor 2^(x·w), x in [-1, 1).
        int const limit = DerivedDelayLimit(scale);
        for (int i = 0; i < n; ++i)
        {
          double const p = int((*previous)[i]);
          int const length = MPrimeTable::RoundUp(Nearest(p * std::pow(2.0, draws.Signed() * w)));
          pool[i] = length < limit ? length : limit;
        }
        return;
      }

      int const last = MPrimeTable::Count - 1;
      int const lowest = TruncatedIndex(gs.delayMin * MPrimeTable::CountBelow10000, last);
      int const range = TruncatedIndex(gs.delayMax * MPrimeTable::CountBelow10000, last) - lowest;
      double const f = std::pow(2.0, gs.delayShape);
      bool const scaled = !(std::fabs(scale - 1.0) < Tolerance);
      LengthSet stored;
      for (int i = 0; i < n; ++i)
      {
        double const u = draws.Unit();
        int j = lowest + Nearest((f == 1.0 ? u : std::pow(u, f)) * range);
        j = j < 0 ? 0 : (j > last ? last : j);
        // Duplicates step on to the next prime; the check sees the stored (scaled) lengths.
        if (i > 0 && j <= last - 1)
          while (j < last && stored.Contains(MPrimeTable::Values[j]))
            ++j;
        int length = MPrimeTable::Values[j];
        if (scaled)
          length = MPrimeTable::RoundUp(Nearest(length * scale));
        pool[i] = length;
        stored.Insert(length);
      }
      OrderPool(pool, gs.delayOrder, Settings::DelayList::ComparatorMethod(),
                [](MExtendedType<int> const& a, MExtendedType<int> const& b) { return b.Compare(a); });
      if (previous && w < Independent)
        for (int i = 0; i < n; ++i)
        {
          double const p = int((*previous)[i]);
          pool[i] = MPrimeTable::RoundUp(Nearest(p + (int(pool[i]) - p) * w));
        }
    }
  } // namespace

  void ApplyOrder(Settings::DelayList& delays, int order)
  {
    OrderPool(delays, order, Settings::DelayList::ComparatorMethod(),
              [](MExtendedType<int> const& a, MExtendedType<int> const& b) { return b.Compare(a); });
  }

  void ApplyOrder(Settings::CoefficientList& coefficients, int order)
  {
    OrderPool(coefficients, order, Settings::MFloatAbsSortUp(), Settings::MFloatAbsSortDown());
  }

  double DelayScale(GeneratorSettings const& settings) noexcept
  {
    return (settings.fixedRate ? 1.0 : settings.sampleRate / 48000.0) * (2.0 * settings.size + 0.05);
  }

  int DerivedDelayLimit(double scale) noexcept
  {
    int const farthest = MPrimeTable::RoundUp(Nearest(FarthestFreshPrime * scale));
    return MPrimeTable::RoundUp(Nearest(2.0 * farthest));
  }

  std::size_t LineBytes(GeneratorSettings const& settings, double seconds) noexcept
  {
    double const samples = seconds < 0 ? double(DerivedDelayLimit(std::fabs(DelayScale(settings))))
                                       : seconds * std::fabs(settings.sampleRate);
    // Saturates far above any memory limit (NaN included).
    return samples < 1e12 ? std::size_t(2.0 * sizeof(float) * (samples + 1.0)) : std::size_t(8e12);
  }

  bool Settings::Generate(Processor& network, GeneratorSettings const& settings, int seedOffset, Settings* previous)
  {
    delayCursor = 0;
    coefficientACursor = 0;
    coefficientBCursor = 0;
    Reseed(settings.seedWithIndex != 0, settings.seed, seedOffset);
    if (previous)
      requirements = previous->requirements;
    else
    {
      requirements = Requirements();
      network.UpdateRequirements(settings, requirements);
    }
    int const delayCount = std::max(0, requirements.delayCount);
    int const countA = std::max(0, requirements.coefficientACount);
    int const countB = std::max(0, requirements.coefficientBCount);
    if (delays.GetCount() == delayCount && coefficientsA.GetCount() == countA && coefficientsB.GetCount() == countB &&
        SameGenerator(*this, settings))
      return false;

    static_cast<GeneratorSettings&>(*this) = settings;
    SetPoolCount(delays, delayCount);
    SetPoolCount(coefficientsA, countA);
    SetPoolCount(coefficientsB, countB);

    // A previous record serves as reference only for the pools it holds in full.
    auto const* previousA = previous && previous->coefficientsA.GetCount() >= countA ? &previous->coefficientsA : nullptr;
    auto const* previousB = previous && previous->coefficientsB.GetCount() >= countB ? &previous->coefficientsB : nullptr;
    auto const* previousDelays = previous && previous->delays.GetCount() >= delayCount ? &previous->delays : nullptr;
    std::uint32_t const seed = static_cast<std::uint32_t>(settings.seed);
    std::uint32_t const offset = static_cast<std::uint32_t>(seedOffset);
    if (countA > 0)
      GenerateCoefficients(coefficientsA, previousA, settings.coefficientAWidth, settings.coefficientAShape,
                           settings.coefficientAOrder, seed ^ offset ^ CoefficientAMix);
    if (countB > 0)
      GenerateCoefficients(coefficientsB, previousB, settings.coefficientBWidth, settings.coefficientBShape,
                           settings.coefficientBOrder, seed ^ offset ^ CoefficientBMix);
    if (delayCount > 0)
      GenerateDelays(delays, settings, previousDelays, seed ^ offset);

    decayPerSample = LnOneThousandth / std::max(1.0, settings.sampleRate * settings.length);
    return true;
  }
} // namespace MRS
