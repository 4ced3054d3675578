#include "modules/reverb/MPrimeTable.h"

#include <cstdint>

namespace
{
  constexpr int Largest = 104729;

  // A sieve over the odd numbers only (index i stands for 2i + 1), small enough for the compilers' constant
  // evaluation limits.
  constexpr std::array<int, MPrimeTable::Count> MakeTable()
  {
    constexpr int Odd = Largest / 2 + 1;
    std::array<bool, Odd> composite{};
    for (int i = 1; (2 * i + 1) * (2 * i + 1) <= Largest; ++i)
      if (!composite[i])
        for (int k = (2 * i + 1) * (2 * i + 1) / 2; k < Odd; k += 2 * i + 1)
          composite[k] = true;
    std::array<int, MPrimeTable::Count> table{};
    table[0] = 2;
    int n = 1;
    for (int i = 1; i < Odd && n < MPrimeTable::Count; ++i)
      if (!composite[i])
        table[n++] = 2 * i + 1;
    return table;
  }

  constexpr std::array<int, MPrimeTable::Count> Table = MakeTable();
  static_assert(Table[MPrimeTable::CountBelow10000 - 1] == 9973 && Table[MPrimeTable::CountBelow10000] == 10007 &&
                Table[MPrimeTable::Count - 1] == Largest);
} // namespace

constinit std::array<int, MPrimeTable::Count> const MPrimeTable::Values = Table;

namespace
{
  constexpr int RoundedLimit = 10006;

  // The smallest prime not below n for every n up to the longest rounded length: the same answers as a bisection
  // over the primes below 10000, in one load (generation rounds hundreds of lengths per channel on the audio thread).
  constexpr std::array<std::uint16_t, RoundedLimit + 1> MakeNextPrimes()
  {
    std::array<std::uint16_t, RoundedLimit + 1> next{};
    int index = 0;
    for (int n = 0; n <= RoundedLimit; ++n)
    {
      while (Table[index] < n)
        ++index;
      next[n] = static_cast<std::uint16_t>(Table[index]);
    }
    return next;
  }
  constinit std::array<std::uint16_t, RoundedLimit + 1> const NextPrimes = MakeNextPrimes();
} // namespace

int MPrimeTable::RoundUp(int n) noexcept
{
  if (n > RoundedLimit)
    return n;
  return n <= 2 ? 2 : NextPrimes[n];
}
