/*
 * Constructs, copies, resets and reseeds the record a reverb network's processors draw from. The
 * copy operations are written out by hand, so a field added to Settings has to be added to both
 * the copy constructor and the assignment. SetDefault and Reseed touch separate parts: the first
 * leaves the generator state alone, the second changes nothing else.
 */
#include "audio/types/MRSSettings.h"

#include "values/MKeywordResolver.h"

#include <cmath>

namespace MRS
{
  // Indexed by the enum value, so the order must match Enum.
  char const* const Order::Names[9] = {"Random",       "Up",   "Up (2 sets)",   "Up (3 sets)",
                                       "Up (4 sets)",  "Down", "Down (2 sets)", "Down (3 sets)",
                                       "Down (4 sets)"};

  Order::Enum Order::ParseString(MStringT<60> const& text)
  {
    return MParseKeyword<Order>(text, Fallback);
  }

  namespace
  {
    constexpr std::uint32_t SeedMix = 0x0AAAAAAAu;
  } // namespace

  Settings::Settings() noexcept : random(MRand::ClockSeed())
  {
    SetDefault();
  }

  Settings::Settings(Settings const& other)
      : GeneratorSettings(other), delays(other.delays), coefficientsA(other.coefficientsA),
        coefficientsB(other.coefficientsB), delayCursor(other.delayCursor),
        coefficientACursor(other.coefficientACursor), coefficientBCursor(other.coefficientBCursor),
        decayPerSample(other.decayPerSample), random(other.random.GetState()), requirements(other.requirements)
  {
  }

  Settings& Settings::operator=(Settings const& other)
  {
    if (this == &other)
      return *this;
    // The pools first: they are the only members whose copy can fail, and then nothing else has changed.
    delays = other.delays;
    coefficientsA = other.coefficientsA;
    coefficientsB = other.coefficientsB;
    // Assigns the base part alone; the fields of Settings itself follow one by one.
    static_cast<GeneratorSettings&>(*this) = other;
    delayCursor = other.delayCursor;
    coefficientACursor = other.coefficientACursor;
    coefficientBCursor = other.coefficientBCursor;
    decayPerSample = other.decayPerSample;
    random.SetState(other.random.GetState());
    requirements = other.requirements;
    return *this;
  }

  void Settings::SetDefault() noexcept
  {
    // The temporary carries the member initialisers of GeneratorSettings, so a changed default
    // there takes effect here too.
    static_cast<GeneratorSettings&>(*this) = GeneratorSettings();
    delayCursor = 0;
    coefficientACursor = 0;
    coefficientBCursor = 0;
  }

  void Settings::Reserve(int delayCount, int coefficientACount, int coefficientBCount)
  {
    delays.AllocateUp(delayCount);
    coefficientsA.AllocateUp(coefficientACount);
    coefficientsB.AllocateUp(coefficientBCount);
  }

  void Settings::Reseed(bool withIndex, int seedValue, int index) noexcept
  {
    // Unsigned casts keep negative seeds well defined. Seed -1 without an index gives 0xF5555555,
    // and with index 1024 it gives 0xF5555155.
    std::uint32_t state =
        (withIndex ? static_cast<std::uint32_t>(index) : 0u) ^ static_cast<std::uint32_t>(seedValue) ^ SeedMix;
    random.SetState(state);
  }
} // namespace MRS
