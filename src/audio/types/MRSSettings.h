#pragma once

// MRS::Settings: the per-channel record that each processor of a reverb network receives when it initialises for a
// channel. It carries the network's generator settings, three pools of generated values (delay lengths and two sets
// of coefficients) that the processors take in turn through cursors, the decay per sample, the counts of values the
// network needs, and a pseudo-random generator of its own.
//
// The record's generator is separate from the framework-wide one, so its draws neither disturb nor depend on other
// users of random numbers: equal generator settings and index give equal random choices after Reseed.
//
// Threads: no lock. One record serves one channel of one reverb voice. Construction, copying without pools and
// SetDefault allocate nothing; only filling the pools does, and Reserve gives them their storage beforehand.
//
// Generate, which fills the record from a network, is declared here and defined with the network's processors
// (modules/reverb), which this layer does not include.

#include "kernel/containers/MExtendedType.h"
#include "kernel/containers/MList.h"
#include "kernel/strings/MString.h"
#include "kernel/system/MRandom.h"

#include <cmath>
#include <cstdint>

namespace MRS
{
  class Processor;

  /// The order of a pool's values: a sort (none, ascending, descending) and how many interleaved sets the sorted
  /// pool is dealt into.
  struct Order
  {
    enum Enum : int
    {
      Random = 0,
      Up = 1,
      Up2Sets = 2,
      Up3Sets = 3,
      Up4Sets = 4,
      Down = 5,
      Down2Sets = 6,
      Down3Sets = 7,
      Down4Sets = 8
    };
    static constexpr int Count = 9;
    /// What ParseString gives for an empty or unknown text, and the default of a new value.
    static constexpr Enum Fallback = Random;
    /// "Random", "Up", "Up (2 sets)", ..., "Down (4 sets)".
    static char const* const Names[9];
    /// The value named by `text` (whole text, letters A to Z in any case, diacritics ignored), else Fallback.
    static Enum ParseString(MStringT<60> const& text);
  };

  /// The settings from which a network's pools are generated. Values after construction are those of the table in
  /// the comments.
  struct GeneratorSettings
  {
    char independentDelays = 0; ///< draw delays afresh and blend toward the previous record's
    char seedWithIndex = 0;     ///< mix the record's index into the seed
    char fixedRate = 0;         ///< lengths made for 48000 Hz whatever the sample rate
    int complexity = 4;         ///< size of the feedback delay networks
    double length = 1.0;        ///< decay time to −60 dB, seconds
    double sampleRate = 0;      ///< Hz
    int channelCount = 1;       ///< records set up together
    double size = 0.5;          ///< room size
    int seed = -1;              ///< seed of every random choice
    double delayShape = 0;
    double coefficientAShape = 0;
    double coefficientBShape = 0;
    double delayWidth = 0;
    double coefficientAWidth = 0;
    double coefficientBWidth = 0;
    double delayMin = 0;   ///< fraction 0..1 of the primes below 10000
    double delayMax = 1.0; ///< on the same scale
    int delayOrder = Order::Random;
    int coefficientAOrder = Order::Random;
    int coefficientBOrder = Order::Random;
    char dampLow = 0;
    char dampHigh = 0;
    double dampLowFrequency = 0;
    double dampHighFrequency = 0;
    double dampLowQ = 0;
    double dampHighQ = 0;
    double dampLowGain = 0;
    double dampHighGain = 0;
    int dampLowStep = 1;
    int dampHighStep = 1;
    double spareValue = 12.0; ///< semitones of the pitch processor whose own text gives none; the module sets 0
  };

  /// How many values a network takes from each pool.
  struct Requirements
  {
    int coefficientACount = 0;
    int coefficientBCount = 0;
    int delayCount = 0;
  };

  class Settings : public GeneratorSettings
  {
  public:
    using DelayList = MListT<MExtendedType<int>, MItemType::Value, 1, 0>;
    using CoefficientList = MListT<float, MItemType::Value, 1, 0>;

    /// Ascending by absolute value; values within 1e-10 of each other are equal (the stable sort keeps their order).
    /// Inline: sorts call it thousands of times per generation.
    struct MFloatAbsSortUp
    {
      int operator()(float const& a, float const& b) const noexcept { return CompareMagnitudes(a, b); }
    };
    /// Descending by absolute value, with the same tolerance.
    struct MFloatAbsSortDown
    {
      int operator()(float const& a, float const& b) const noexcept { return CompareMagnitudes(b, a); }
    };
    /// −1, 0 or 1 as |a| lies below, within 1e-10 of, or above |b|.
    static int CompareMagnitudes(float a, float b) noexcept
    {
      double const difference = std::fabs(static_cast<double>(a)) - std::fabs(static_cast<double>(b));
      return (difference > 1e-10) - (difference < -1e-10);
    }

    /// Defaults, empty pools, the generator started from the clock (MRand::ClockSeed: milliseconds, low 32 bits),
    /// requirements 0. No allocation.
    Settings() noexcept;
    /// A copy of every field; the generator continues from the same state.
    Settings(Settings const& other);
    Settings& operator=(Settings const& other);

    /// Generator fields and cursors back to their defaults; pools, decayPerSample, generator state and
    /// requirements stay.
    void SetDefault() noexcept;

    /// Storage for at least the given numbers of delays and coefficients (set-up): a later Generate whose network
    /// needs no more allocates nothing. Never shrinks; counts and values stay. [main thread; allocates]
    void Reserve(int delayCount, int coefficientACount, int coefficientBCount);

    /// Fills the record for one channel of `network` from `settings`: cursors to 0 and the generator reseeded
    /// (`seedOffset` is the channel's offset, 1024 × its index in the reverb module), then the requirements:
    /// copied from `previous` (the record of the channel before, null for the first channel) or counted by the
    /// network's UpdateRequirements. False, with pools, settings and decayPerSample left as they are, when the
    /// pools already have the required counts and every generator field but channelCount equals `settings`
    /// (doubles within 1e-10); otherwise the settings are copied, the pools drawn, shaped, ordered and related to
    /// `previous`, decayPerSample set, and true. [the thread that runs the network; allocates only for pools larger
    /// than their storage]
    bool Generate(Processor& network, GeneratorSettings const& settings, int seedOffset, Settings* previous);

    /// The reseed of generation: state = (seedWithIndex ? index : 0) XOR seed XOR 0x0AAAAAAA on 32 bits, the upper
    /// 16 state bits 0.
    void Reseed(bool withIndex, int seedValue, int index) noexcept;

    // ---- Draws: each steps the generator once ----------------------------------------------------------------
    /// Bits 16..47 of the next state.
    unsigned int Next() noexcept { return random.Next(); }
    /// Uniform in 0..1, 1 excluded.
    double NextUniform() noexcept { return Uniform(Next()); }
    /// Symmetric in −1..1, 1 excluded.
    double NextSymmetric() noexcept { return Symmetric(Next()); }
    /// True for negative: the lowest bit of the draw.
    bool NextSignNegative() noexcept { return (Next() & 1u) != 0; }
    /// 0, 1 or 2: the draw modulo 3.
    int NextChoice3() noexcept { return static_cast<int>(Next() % 3u); }

    /// A draw as uniform value: 4294967295 counts as 0, times the double nearest 1 / (2^32 − 1).
    static double Uniform(unsigned int v) noexcept { return (v == 0xFFFFFFFFu ? 0u : v) * 2.3283064370807974e-10; }
    /// A draw as symmetric value: the same, times 4.656612874161595e-10, minus 1.
    static double Symmetric(unsigned int v) noexcept
    {
      return (v == 0xFFFFFFFFu ? 0u : v) * 4.656612874161595e-10 - 1.0;
    }

    /// The generator's state word (for saving it with a copy and for tests).
    std::uint64_t GetRandomState() const noexcept { return random.GetState(); }
    void SetRandomState(std::uint64_t state) noexcept { random.SetState(state); }

    DelayList delays;
    CoefficientList coefficientsA;
    CoefficientList coefficientsB;
    int delayCursor = 0;
    int coefficientACursor = 0;
    int coefficientBCursor = 0;
    double decayPerSample = 0; ///< set by generation; nothing reads it before
    MRand random;
    Requirements requirements;
  };
} // namespace MRS
