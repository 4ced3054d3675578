// Complex division by Smith's method: exact cases, both branches against std::complex, and the zero divisors.
#include "kernel/containers/MComplex.h"

#include <gtest/gtest.h>

#include <complex>
#include <string>

TEST(MComplex, DivisionMatchesStdComplexOnBothBranchesAndRefusesZero)
{
  MComplexT<double> q(1, 0);
  q /= MComplexT<double>(0, 1);
  EXPECT_EQ(q.Re, 0);
  EXPECT_EQ(q.Im, -1);

  struct Case
  {
    double p, q, c, d;
  } const cases[] = {{3, 4, 1, 2}, {3, 4, 2, 1}, {-1e300, 1e300, 1e300, -1e300}, {1e-300, 2e-300, 3e-300, 1e-300},
                     {5, -7, -0.25, 0}, {0.5, 0.5, 0, -4}};
  for (Case const& k : cases)
  {
    MComplexT<double> z(k.p, k.q);
    z /= MComplexT<double>(k.c, k.d);
    std::complex<double> const ref = std::complex<double>(k.p, k.q) / std::complex<double>(k.c, k.d);
    EXPECT_NEAR(z.Re, ref.real(), 1e-12 * std::abs(ref)) << k.p << " " << k.c;
    EXPECT_NEAR(z.Im, ref.imag(), 1e-12 * std::abs(ref)) << k.p << " " << k.c;
  }
  // Parts too large for |z|² still divide and measure: (1e300 + 1e300i) / (1e300 + 0i) = 1 + i.
  MComplexT<double> big(1e300, 1e300);
  big /= MComplexT<double>(1e300, 0);
  EXPECT_DOUBLE_EQ(big.Abs(), std::sqrt(2.0));

  for (MComplexT<double> zero : {MComplexT<double>(0, 0), MComplexT<double>(-0.0, 0.0)})
  {
    MComplexT<double> z(1, 1);
    try
    {
      z /= zero;
      ADD_FAILURE() << "no exception";
    }
    catch (MException const& e)
    {
      EXPECT_EQ(e.GetMessage(), MStringT<60>("Complex division by zero."));
    }
  }
  EXPECT_EQ((MComplexT<double>(1, 2) * MComplexT<double>(3, -1)).Re, 5);
  EXPECT_EQ((MComplexT<double>(1, 2) * MComplexT<double>(3, -1)).Im, 5);
}
