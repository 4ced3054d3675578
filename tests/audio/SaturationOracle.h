#pragma once

// Runs tests/audio/saturation_oracle.py (mpmath) with the oracle interpreter the build found.

#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace SaturationOracle
{
  /// Standard output of the oracle in `mode`, with `bytes` in a temporary file passed after the mode's other
  /// arguments when given; empty (and a test failure) when it cannot run.
  inline std::string Run(std::vector<std::string> const& mode, std::string const* bytes = nullptr)
  {
    if (!MPythonOracle::IsConfigured())
    {
      ADD_FAILURE() << "VH_ORACLE_PYTHON and VH_SOURCE_DIR must be set (ctest sets them)";
      return {};
    }
    MPythonOracle oracle("tests/audio/saturation_oracle.py");
    for (std::string const& argument : mode)
      oracle.Argument(argument);
    if (bytes)
      oracle.FileArgument(*bytes);
    if (!oracle.Run())
    {
      ADD_FAILURE() << "oracle failed: " << oracle.Error();
      return {};
    }
    return oracle.Output();
  }

  /// The numbers the oracle prints in `mode` for the request lines in `text`, `expected` of them.
  inline std::vector<double> Numbers(char const* mode, std::string const& text, std::size_t expected)
  {
    std::istringstream in(Run({mode}, &text));
    std::vector<double> values;
    double v;
    while (in >> v)
      values.push_back(v);
    EXPECT_EQ(values.size(), expected);
    return values;
  }

  /// The named reference values.
  inline std::map<std::string, double> const& Values()
  {
    static std::map<std::string, double> const values = []
    {
      std::map<std::string, double> v;
      std::istringstream in(Run({"values"}));
      std::string name;
      double value;
      while (in >> name >> value)
        v[name] = value;
      return v;
    }();
    return values;
  }

  inline double Value(char const* name)
  {
    auto it = Values().find(name);
    if (it == Values().end())
    {
      ADD_FAILURE() << "oracle has no value " << name;
      return 0;
    }
    return it->second;
  }

  /// Mean curve slope over each step (curve name, x0, x1).
  struct Step
  {
    std::string curve;
    double x0, x1;
  };
  inline std::vector<double> Means(std::vector<Step> const& steps)
  {
    std::ostringstream lines;
    lines.precision(17);
    for (Step const& s : steps)
      lines << s.curve << ' ' << s.x0 << ' ' << s.x1 << '\n';
    return Numbers("mean", lines.str(), steps.size());
  }

  /// Exact output magnitude of a plain saturation (curve name, threshold, normalize, fold) at magnitude a.
  struct Point
  {
    std::string curve;
    double threshold;
    int normalize, fold;
    double a;
  };
  inline std::vector<double> Shaped(std::vector<Point> const& points)
  {
    std::ostringstream lines;
    lines.precision(17);
    for (Point const& p : points)
      lines << p.curve << ' ' << p.threshold << ' ' << p.normalize << ' ' << p.fold << ' ' << p.a << '\n';
    return Numbers("shaped", lines.str(), points.size());
  }

  /// Largest error (ulps, absolute) of float results of sin, tanh or atan at float arguments.
  inline std::pair<double, double> SweepError(char const* function, std::vector<float> const& arguments,
                                              std::vector<float> const& results)
  {
    std::vector<float> pairs;
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
      pairs.push_back(arguments[i]);
      pairs.push_back(results[i]);
    }
    std::string const bytes = MOracleFormat::RawBytes(pairs);
    std::istringstream in(Run({"sweep", function}, &bytes));
    double ulps = -1, absolute = -1;
    in >> ulps >> absolute;
    return {ulps, absolute};
  }
} // namespace SaturationOracle
