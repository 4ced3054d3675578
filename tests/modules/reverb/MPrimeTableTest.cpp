// The prime table against a sieve in Python, and the rounding of lengths up to primes.
#include "modules/reverb/MPrimeTable.h"

#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(MPrimeTable, HoldsTheFirstTenThousandPrimesOfAPythonSieve)
{
  // The sieve stops at 104729, the ten-thousandth prime, and its own assert makes the script fail
  // if the count differs, which the check on Run then reports.
  MPythonOracle oracle = MPythonOracle::Inline(
      "n = 104729\n"
      "flags = bytearray([1]) * (n + 1)\n"
      "flags[0] = flags[1] = 0\n"
      "for i in range(2, int(n ** 0.5) + 1):\n"
      "    if flags[i]:\n"
      "        flags[i * i::i] = bytearray(len(range(i * i, n + 1, i)))\n"
      "primes = [i for i in range(n + 1) if flags[i]]\n"
      "assert len(primes) == 10000\n"
      "print(' '.join(map(str, primes)))\n");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream answer(oracle.Output());
  int count = 0, prime = 0;
  while (answer >> prime)
  {
    // Checked before the lookup, so a longer answer ends the test instead of reading past the
    // table.
    ASSERT_LT(count, MPrimeTable::Count);
    ASSERT_EQ(MPrimeTable::Values[count], prime) << "index " << count;
    ++count;
  }
  // A short or empty answer ends the loop early without failing, so only this count catches it.
  EXPECT_EQ(count, MPrimeTable::Count);
  EXPECT_EQ(MPrimeTable::Values[1228], 9973);
  EXPECT_EQ(MPrimeTable::Values[1229], 10007);
  EXPECT_EQ(MPrimeTable::Values[1484], 12437);
  EXPECT_EQ(MPrimeTable::Values[9999], 104729);
}

TEST(MPrimeTable, RoundsUpToTheNextPrimeBelowTheLongLengths)
{
  struct Row
  {
    int n, rounded;
  };
  // Anything below 2, negatives included, gives 2. Above 10007 the length comes back unchanged,
  // prime or not: 10008 is even and stays 10008.
  for (Row r : {Row{-5, 2}, Row{0, 2}, Row{1, 2}, Row{2, 2}, Row{3, 3}, Row{4, 5}, Row{8, 11}, Row{9972, 9973},
                Row{9973, 9973}, Row{9974, 10007}, Row{10006, 10007}, Row{10007, 10007}, Row{10008, 10008},
                Row{2147483647, 2147483647}})
    EXPECT_EQ(MPrimeTable::RoundUp(r.n), r.rounded) << r.n;
  // Every n from 3 to 9973 rounds to the smallest table prime not below it.
  int index = 0;
  for (int n = 3; n <= 9973; ++n)
  {
    // The index never moves back because n only grows: at n = 8 it steps from 7 to 11 and stays
    // there through n = 11.
    while (MPrimeTable::Values[index] < n)
      ++index;
    ASSERT_EQ(MPrimeTable::RoundUp(n), MPrimeTable::Values[index]) << n;
  }
}
