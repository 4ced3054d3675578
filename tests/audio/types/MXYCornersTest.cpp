// The XY pad's corner geometry: positions and weights against numpy over every circular count and the powers the
// pad uses, the worked numbers, the points on corners, at the centre and outside, and inputs that are no numbers.

#include "audio/types/MXYCorners.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
  std::vector<double> Weights(int count, double x, double y, double power)
  {
    std::vector<double> w(std::size_t(count), -7.0);
    MXYCorners::GetCornerWeights(count, x, y, w.data(), nullptr, power);
    return w;
  }
}

TEST(MXYCorners, PositionsAndWeightsMatchNumPy)
{
  struct Case
  {
    int count;
    double power, x, y;
  };
  std::vector<Case> cases;
  double const powers[] = {0.0, 0.5, 1.0, 2.0, 3.0, 4.0, 2.5, 1.0 + 5e-11};
  double const points[][2] = {{0.5, 0.25}, {0.1, 0.9}, {0.5, 0.5}, {1.0, 0.5}, {-0.3, 1.4}, {0.73, 0.02}};
  for (int count = 3; count <= MXYCorners::MaxCorners; ++count)
    for (int k = 0; k < 3; ++k)
    {
      double const* p = points[(count + k) % 6];
      cases.push_back({count, powers[(count * 3 + k) % 8], p[0], p[1]});
    }
  for (double power : powers)
    for (auto const& p : points)
      for (int count : {3, 4, 5, 8})
        cases.push_back({count, power, p[0], p[1]});

  std::ostringstream input;
  for (Case const& c : cases)
    input << c.count << ' ' << MOracleFormat::HexFloat(c.power) << ' ' << MOracleFormat::HexFloat(c.x) << ' '
          << MOracleFormat::HexFloat(c.y) << '\n';
  MPythonOracle oracle("tests/audio/types/xy_corners_oracle.py");
  oracle.Input(input.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream answer(oracle.Output());
  for (Case const& c : cases)
  {
    std::string line;
    ASSERT_TRUE(std::getline(answer, line)) << c.count;
    std::istringstream values(line);
    std::vector<double> expected;
    for (std::string v; values >> v;)
      expected.push_back(std::strtod(v.c_str(), nullptr));
    ASSERT_EQ(expected.size(), std::size_t(3 * c.count));
    std::vector<double> positions(std::size_t(2 * c.count)), alone(std::size_t(2 * c.count));
    std::vector<double> weights(std::size_t(c.count));
    MXYCorners::GetCornerWeights(c.count, c.x, c.y, weights.data(), positions.data(), c.power);
    MXYCorners::GetCornerPositions(c.count, alone.data());
    for (int i = 0; i < 2 * c.count; ++i)
    {
      ASSERT_NEAR(positions[std::size_t(i)], expected[std::size_t(i)], 1e-12) << c.count << " coordinate " << i;
      ASSERT_EQ(alone[std::size_t(i)], positions[std::size_t(i)]) << "the same positions both ways";
    }
    double sum = 0.0;
    for (int i = 0; i < c.count; ++i)
    {
      double const want = expected[std::size_t(2 * c.count + i)];
      ASSERT_NEAR(weights[std::size_t(i)], want, 1e-9 * std::max(1.0, std::fabs(want)))
          << c.count << " corners, power " << c.power << ", point " << c.x << "," << c.y << ", corner " << i;
      sum += weights[std::size_t(i)];
    }
    EXPECT_NEAR(sum, 1.0, 1e-12) << c.count;
  }
}

TEST(MXYCorners, WorkedNumbers)
{
  struct Case
  {
    int count;
    double power, x, y;
    std::vector<double> weights;
    double tolerance;
  } const cases[] = {
      {3, 1.0, 0.5, 0.25, {0.5695, 0.2153, 0.2153}, 1e-4},
      {3, 2.0, 0.5, 0.25, {0.7778, 0.1111, 0.1111}, 1e-4},
      {3, 2.0, 0.5, 0.0, {0.9999999997, 1.33e-10, 1.33e-10}, 1e-10}, // on corner 0: no division by zero
      {5, 3.0, 0.5, 0.5, {0.2, 0.2, 0.2, 0.2, 0.2}, 1e-12},          // the centre, whatever the power
      {7, 0.0, 0.9, 0.1, std::vector<double>(7, 1.0 / 7.0), 1e-12},  // power 0: all alike
      {4, 9.0, 0.25, 0.75, {0.1875, 0.0625, 0.5625, 0.1875}, 1e-15}, // the square ignores the power
      {4, 3.0, 0.25, 0.0, {0.75, 0.25, 0.0, 0.0}, 1e-15},
      {4, 3.0, 1.5, -0.5, {-0.75, 2.25, 0.25, -0.75}, 1e-15},        // outside: beyond 0..1, still summing to 1
  };
  for (auto const& c : cases)
  {
    std::vector<double> const w = Weights(c.count, c.x, c.y, c.power);
    for (int i = 0; i < c.count; ++i)
      EXPECT_NEAR(w[std::size_t(i)], c.weights[std::size_t(i)], c.tolerance) << c.count << " corner " << i;
    EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0), 1.0, 1e-12);
  }

  // On corner 0 the others keep the raw weight 1 / 0.75 against 1e10.
  EXPECT_NEAR(Weights(3, 0.5, 0.0, 2.0)[1], (1.0 / 0.75) / (1e10 + 2.0 / 0.75), 1e-20);

  // A larger power lets the nearest corner dominate sooner.
  EXPECT_GT(Weights(6, 0.8, 0.5, 4.0)[0], Weights(6, 0.8, 0.5, 1.0)[0]);

  // Layouts: three apex up, four on the square, six from the right edge clockwise on the screen.
  double three[6], four[8], six[12];
  MXYCorners::GetCornerPositions(3, three);
  MXYCorners::GetCornerPositions(4, four);
  MXYCorners::GetCornerPositions(6, six);
  double const wantThree[6] = {0.5, 0.0, 0.0669872981, 0.75, 0.9330127019, 0.75};
  double const wantFour[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  double const wantSix[12] = {1, 0.5, 0.75, 0.9330127019, 0.25, 0.9330127019, 0, 0.5, 0.25, 0.0669872981, 0.75,
                              0.0669872981};
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(three[i], wantThree[i], 1e-10) << i;
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(four[i], wantFour[i]) << i;
  for (int i = 0; i < 12; ++i)
    EXPECT_NEAR(six[i], wantSix[i], 1e-10) << i;
}

TEST(MXYCorners, InputsThatAreNoNumbersAndCountsOutsideTheTable)
{
  double const nan = std::numeric_limits<double>::quiet_NaN();
  double const inf = std::numeric_limits<double>::infinity();
  struct Case
  {
    int count;
    double x, y, power;
  } const cases[] = {{3, nan, 0.5, 2.0}, {5, 0.5, inf, 1.0}, {8, 0.2, 0.2, nan}, {4, -inf, 0.5, 3.0}, {6, 0.1, 0.1, inf}};
  for (Case const& c : cases)
    for (double w : Weights(c.count, c.x, c.y, c.power))
      EXPECT_DOUBLE_EQ(w, 1.0 / c.count) << c.count;

  // Counts outside 1..128 write nothing, neither weights nor positions.
  for (int count : {0, -4, MXYCorners::MaxCorners + 1})
  {
    double weights[4] = {-7, -7, -7, -7};
    double positions[8] = {-7, -7, -7, -7, -7, -7, -7, -7};
    MXYCorners::GetCornerWeights(count, 0.5, 0.5, weights, positions, 2.0);
    MXYCorners::GetCornerPositions(count, positions);
    for (double v : weights)
      EXPECT_EQ(v, -7.0) << count;
    for (double v : positions)
      EXPECT_EQ(v, -7.0) << count;
  }
  std::vector<double> one = Weights(1, 0.3, 0.3, 3.0);
  EXPECT_DOUBLE_EQ(one[0], 1.0) << "a lone corner weighs all";
}

TEST(MXYCorners, TheWeightsUseNoHeap)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  double weights[MXYCorners::MaxCorners];
  double positions[2 * MXYCorners::MaxCorners];
  MAllocationCounter counter;
  for (int count : {3, 4, 16, MXYCorners::MaxCorners})
    for (double power : {0.5, 1.0, 2.0, 3.0, 4.0, 2.7})
    {
      MXYCorners::GetCornerWeights(count, 0.3, 0.6, weights, nullptr, power);
      MXYCorners::GetCornerWeights(count, 0.3, 0.6, weights, positions, power);
    }
  EXPECT_EQ(counter.GetCount(), 0);
}

TEST(MXYCorners, RepeatedLayoutsGiveTheSamePositionsFromEveryThread)
{
  // More counts than the weights keep layouts for, each asked for again and from several threads at once: every
  // answer is bit for bit the positions GetCornerPositions computes.
  auto check = [](int round, int& mismatches) {
    for (int repeat = 0; repeat < 3; ++repeat)
      for (int count = 3; count <= MXYCorners::MaxCorners; count += (count < 12 ? 1 : 29))
      {
        std::vector<double> expected(std::size_t(2 * count)), positions(std::size_t(2 * count), -1.0);
        std::vector<double> weights(std::size_t(count), 0.0);
        MXYCorners::GetCornerPositions(count, expected.data());
        MXYCorners::GetCornerWeights(count, 0.1 * round, 0.7, weights.data(), positions.data(), 2.0);
        if (positions != expected)
          ++mismatches;
      }
  };
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] { check(t, mismatches[std::size_t(t)]); });
  for (std::thread& thread : threads)
    thread.join();
  for (int t = 0; t < 4; ++t)
    EXPECT_EQ(mismatches[std::size_t(t)], 0) << "thread " << t;
}
