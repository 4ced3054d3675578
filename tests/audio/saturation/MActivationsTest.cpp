/*
 * Checks the activation functions at three levels: lookup by name, applying to a run of floats,
 * and applying to matrices and views of them. Expected values are either written out by hand or
 * computed by a numpy script that receives the inputs as raw floats and returns raw floats. The
 * numpy tests skip themselves when no Python is configured, so the hand-written checks are the
 * ones that run everywhere. Inputs are copied before an activation overwrites them, which keeps
 * the originals for the oracle and the messages.
 */
#include "audio/saturation/MActivations.h"

#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
  // Inputs spread over [−10, 10] plus the points the kinds treat specially.
  std::vector<float> Inputs()
  {
    std::vector<float> x;
    // The grid has 4001 points 0.005 apart, from −10 at i = 0 to 10 at i = 4000.
    for (int i = 0; i <= 4000; ++i)
      x.push_back(-10.0f + i * 0.005f);
    // ±0.58 lies where the fast tanh is furthest from tanh; ±1e30 has a square that overflows a
    // float.
    for (float v :
         {0.0f, -0.0f, 0.58f, -0.58f, 20.0f, -20.0f, 100.0f, -100.0f, 1e30f, -1e30f, 88.0f, -88.0f, -100.0f, -1000.0f})
      x.push_back(v);
    return x;
  }

  // The vector is taken by value because apply works in place; the caller's inputs stay as they
  // were.
  std::vector<float> Applied(activations::Activation& kind, std::vector<float> values)
  {
    kind.apply(values.data(), static_cast<long>(values.size()));
    return values;
  }

  // numpy's answers: tanh and the sigmoid in double rounded to float, and a float32 model of the fast tanh with an
  // exact division.
  std::vector<float> Oracle(std::string const& which, std::vector<float> const& x)
  {
    // In the last branch every constant is wrapped in float32 so that no step widens to double.
    // The clip to ±1e9 keeps the products finite: the largest terms are near 1e18 · 1e18 = 1e36,
    // below the float limit of about 3.4e38.
    MPythonOracle oracle = MPythonOracle::Inline(
        "import sys, numpy as np\n"
        "x = np.fromfile(sys.argv[2], dtype='<f4')\n"
        "kind = sys.argv[1]\n"
        "with np.errstate(all='ignore'):\n"
        "  if kind == 'tanh': y = np.tanh(x.astype(np.float64))\n"
        "  elif kind == 'sigmoid': y = 1.0 / (1.0 + np.exp(-x.astype(np.float64)))\n"
        "  else:\n"
        "    f = np.float32\n"
        "    x = np.clip(x, f(-1e9), f(1e9))\n"
        "    a = np.abs(x); x2 = x * x\n"
        "    n = x * (f(2.455507516860962) + f(2.455507516860962) * a + (f(0.8932298421859741) + f(0.8212266564369202) "
        "* a) * x2)\n"
        "    d = f(2.445066452026367) + np.abs(x + f(0.8146427273750305) * x * a) * (f(2.445066452026367) + x2)\n"
        "    y = n / d\n"
        "sys.stdout.buffer.write(y.astype('<f4').tobytes())\n");
    // The order matters: the script reads the kind from argv[1] and the input file from argv[2].
    oracle.Argument(which).FileArgument(MOracleFormat::RawBytes(x));
    // A failed run does not stop here, so callers must compare the result's size with the input's
    // before indexing it.
    EXPECT_TRUE(oracle.Run()) << oracle.Error();
    return MOracleFormat::FromRawBytes<float>(oracle.Output());
  }
} // namespace

TEST(Activations, RegistryHoldsTheFiveKindsByExactName)
{
  auto const& registry = activations::Activation::GetRegistry();
  EXPECT_EQ(registry.size(), 5u);
  EXPECT_LE(registry.max_load_factor(), 1.0f);
  // Addresses are compared, so a lookup must return the shared object itself, not an equal copy.
  EXPECT_EQ(activations::Activation::get_activation("Tanh"), &activations::_TANH);
  EXPECT_EQ(activations::Activation::get_activation("Hardtanh"), &activations::_HARD_TANH);
  EXPECT_EQ(activations::Activation::get_activation("Fasttanh"), &activations::_FAST_TANH);
  EXPECT_EQ(activations::Activation::get_activation("ReLU"), &activations::_RELU);
  EXPECT_EQ(activations::Activation::get_activation("Sigmoid"), &activations::_SIGMOID);
  for (char const* absent : {"tanh", "TANH", "relu", "", "Tanh "})
    EXPECT_EQ(activations::Activation::get_activation(absent), nullptr) << absent;
}

TEST(Activations, SimpleKindsAtTheirEdges)
{
  std::vector<float> x = {-0.5f, 3.0f, -3.0f, 1.0f, -1.0f, 0.25f, NAN};
  std::vector<float> relu = Applied(activations::_RELU, x);
  EXPECT_EQ(relu[0], 0.0f);
  EXPECT_EQ(relu[1], 3.0f);
  EXPECT_EQ(relu[5], 0.25f);
  std::vector<float> hard = Applied(activations::_HARD_TANH, x);
  EXPECT_EQ(hard[1], 1.0f);
  EXPECT_EQ(hard[2], -1.0f);
  EXPECT_EQ(hard[3], 1.0f);
  EXPECT_EQ(hard[5], 0.25f);
  // This also fails if the NaN is passed through, since a NaN equals nothing.
  EXPECT_EQ(hard[6], -1.0f) << "NaN becomes −1";
}

TEST(Activations, EveryCountIncludingZeroAndRemainders)
{
  activations::Activation* kinds[] = {&activations::_TANH, &activations::_HARD_TANH, &activations::_FAST_TANH,
                                      &activations::_RELU, &activations::_SIGMOID};
  // Counts up to 11 cover an empty call, whole groups of four or eight, and leftovers such as 8 +
  // 3.
  for (activations::Activation* kind : kinds)
    for (long count = 0; count <= 11; ++count)
    {
      // A guard after the counted values must stay untouched.
      std::vector<float> values(static_cast<std::size_t>(count) + 1);
      for (long i = 0; i <= count; ++i)
        values[static_cast<std::size_t>(i)] = 0.3f * static_cast<float>(i) - 1.4f;
      // The copy is processed one value at a time, so a value's result must not depend on its
      // place in a longer run.
      std::vector<float> single = values;
      kind->apply(values.data(), count);
      for (long i = 0; i < count; ++i)
        kind->apply(&single[static_cast<std::size_t>(i)], 1);
      EXPECT_EQ(values.back(), 0.3f * static_cast<float>(count) - 1.4f);
      for (long i = 0; i < count; ++i)
        EXPECT_NEAR(values[static_cast<std::size_t>(i)], single[static_cast<std::size_t>(i)], 1e-6f)
            << "count " << count << " index " << i;
    }
}

TEST(Activations, TanhAndSigmoidFollowNumpy)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "oracle python not configured";
  std::vector<float> x = Inputs();
  std::vector<float> tanh = Applied(activations::_TANH, x);
  std::vector<float> expected = Oracle("tanh", x);
  ASSERT_EQ(expected.size(), x.size());
  // Near ±1 neighbouring floats are about 6e-8 apart, so 2e-7 allows roughly three steps.
  for (std::size_t i = 0; i < x.size(); ++i)
    EXPECT_NEAR(tanh[i], expected[i], 2e-7f) << x[i];

  std::vector<float> sigmoid = Applied(activations::_SIGMOID, x);
  expected = Oracle("sigmoid", x);
  ASSERT_EQ(expected.size(), x.size());
  // The bound is relative for ordinary results, 2e-7 at 0.5. At −100 the true value is near 4e-44,
  // where the absolute 1e-37 takes over and a result of 0 passes.
  for (std::size_t i = 0; i < x.size(); ++i)
  {
    // The grouped form's refined reciprocal estimate is good to a few units in the last place.
    EXPECT_NEAR(sigmoid[i], expected[i], 4e-7f * std::max(expected[i], 1e-30f) + 1e-37f) << x[i];
    EXPECT_FALSE(std::isnan(sigmoid[i])) << x[i];
  }
}

TEST(Activations, FastTanhIsOddCloseToTanhAndTendsToItsLimit)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "oracle python not configured";
  std::vector<float> x = Inputs();
  std::vector<float> fast = Applied(activations::_FAST_TANH, x);
  std::vector<float> model = Oracle("fasttanh", x);
  std::vector<float> tanh = Oracle("tanh", x);
  ASSERT_EQ(model.size(), x.size());
  float worst = 0, worstAt = 0;
  for (std::size_t i = 0; i < x.size(); ++i)
  {
    // The block form may differ slightly from the model, but the scalar form below must equal it
    // exactly.
    EXPECT_NEAR(fast[i], model[i], 1e-6f * std::fabs(model[i]) + 1e-30f) << x[i];
    EXPECT_EQ(activations::ActivationFastTanh::Scalar(x[i]), model[i]) << "exact division " << x[i];
    // Beyond 10 the fast curve heads for about 1.008 while tanh stays at 1, and that gap would
    // hide the worst error of the working range.
    if (std::fabs(x[i]) <= 10 && std::fabs(fast[i] - tanh[i]) > worst)
    {
      worst = std::fabs(fast[i] - tanh[i]);
      worstAt = x[i];
    }
  }
  // The worst error is bounded from both sides, so a changed coefficient shows even if it makes
  // the fit better.
  EXPECT_LE(worst, 4.4e-4f);
  EXPECT_GT(worst, 4.0e-4f);
  EXPECT_NEAR(std::fabs(worstAt), 0.58f, 0.05f);

  // After the leading 0, each positive value is followed by its negative for the pairwise loop
  // below; the infinity at the end has no partner.
  std::vector<float> points = {0.0f, 0.3f, -0.3f, 0.58f, -0.58f, 3.0f, -3.0f, 100.0f, -100.0f, 1.7f, -1.7f, INFINITY};
  std::vector<float> y = Applied(activations::_FAST_TANH, points);
  EXPECT_EQ(y[0], 0.0f);
  for (std::size_t i = 1; i + 1 < points.size(); i += 2)
    EXPECT_EQ(y[i], -y[i + 1]) << points[i];
  EXPECT_NEAR(y[7], 1.0067f, 1e-4f);
  EXPECT_NEAR(y[11], 0.82122666f / 0.81464273f, 1e-5f) << "an infinite input gives the limit, not NaN";
}

TEST(Activations, MatrixFormsApplyToTheirContiguousElements)
{
  // Element (r, c) holds r − c, from −3 at (0, 3) to 2 at (2, 0), so each result can be traced to
  // its position.
  activations::Matrix m(3, 4);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 3; ++r)
      m(r, c) = static_cast<float>(r - c);
  activations::Matrix whole = m;
  activations::_RELU.apply(whole);
  EXPECT_EQ(whole(0, 3), 0.0f);
  EXPECT_EQ(whole(2, 0), 2.0f);

  // Two whole columns: an inner panel from column 1.
  activations::Matrix panelCase = m;
  // The panel is a view: applying to it must change panelCase itself. There (0, 2) goes from −2 to
  // −1.
  activations::InnerPanel panel = panelCase.middleCols(1, 2);
  activations::_HARD_TANH.apply(panel);
  EXPECT_EQ(panelCase(0, 2), -1.0f);
  EXPECT_EQ(panelCase(2, 1), 1.0f);
  EXPECT_EQ(panelCase(0, 3), -3.0f) << "column 3 is outside the panel";
  EXPECT_EQ(panelCase(0, 0), 0.0f);

  activations::Matrix blockCase = m;
  // Rows 0 to 2 of columns 2 and 3: the full height is taken, so the block's elements have no gaps
  // between columns.
  activations::Block block = blockCase.block(0, 2, 3, 2);
  activations::_RELU.apply(block);
  EXPECT_EQ(blockCase(0, 2), 0.0f);
  EXPECT_EQ(blockCase(0, 1), -1.0f) << "before the block";
}
