#include "modules/reverb/MPrimeTable.h"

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

int MPrimeTable::RoundUp(int n) noexcept
{
  if (n > 10006)
    return n;
  if (n <= 2)
    return 2;
  if (n > 9973)
    return 10007;
  // The first index whose prime is not below n, by bisection over the primes below 10000.
  int low = 0, high = CountBelow10000 - 1;
  while (low < high)
  {
    int middle = (low + high) / 2;
    if (Values[middle] < n)
      low = middle + 1;
    else
      high = middle;
  }
  return Values[low];
}
