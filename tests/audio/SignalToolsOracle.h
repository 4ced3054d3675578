#pragma once

// Requests to tests/audio/signal_tools_oracle.py: a JSON object in, one number a line out.

#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace SignalToolsOracle
{
  /// A double exactly, as JSON reads it back.
  inline std::string Number(double v)
  {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
  }

  template<class T>
  std::string Array(T const* values, std::size_t n)
  {
    std::string s = "[";
    for (std::size_t i = 0; i < n; ++i)
      s += (i ? "," : "") + Number(double(values[i]));
    return s + "]";
  }

  template<class T>
  std::string Array(std::vector<T> const& values)
  {
    return Array(values.data(), values.size());
  }

  /// Runs the request; the numbers it answered, empty (with a recorded failure) when it could not run.
  inline std::vector<double> Run(std::string const& json)
  {
    MPythonOracle oracle("tests/audio/signal_tools_oracle.py");
    oracle.Input(json);
    if (!oracle.Run())
    {
      ADD_FAILURE() << oracle.Error();
      return {};
    }
    std::vector<double> values;
    std::istringstream lines(oracle.Output());
    double v;
    while (lines >> v)
      values.push_back(v);
    return values;
  }
} // namespace SignalToolsOracle
