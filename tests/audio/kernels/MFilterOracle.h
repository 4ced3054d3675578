#pragma once

// Requests to filter_oracle.py (scipy.signal, numpy) and their answers, batched into one run of the script.

#include "audio/filters/MFilter.h"
#include "support/MPythonOracle.h"

#include <sstream>
#include <string>
#include <vector>

namespace MFilterOracle
{
  class Batch
  {
  public:
    /// Adds a request; returns its index among the answers.
    int Add(std::string const& request)
    {
      requests += request + "\n";
      return count++;
    }

    static std::string Coefficients(MFilter const& f) { return Hexes({f.B0, f.A1, f.B1, f.A2, f.B2}); }
    static std::string State(MFilterState const& s) { return Hexes({s.Y1, s.X1, s.Y2, s.X2}); }
    static std::string Hexes(std::vector<double> const& values)
    {
      std::string text;
      for (double v : values)
        text += " " + MOracleFormat::BitsHex(v);
      return text;
    }

    /// Runs the script; false with the reason in `error`.
    bool Run(std::string& error)
    {
      MPythonOracle oracle("tests/audio/kernels/filter_oracle.py");
      oracle.Input(requests);
      if (!oracle.Run())
      {
        error = oracle.Error();
        return false;
      }
      std::istringstream lines(oracle.Output());
      std::string line;
      while (std::getline(lines, line))
      {
        std::istringstream words(line);
        std::vector<double> values;
        std::string word;
        while (words >> word)
          values.push_back(MOracleFormat::FromBitsHex<double>(word));
        answers.push_back(values);
      }
      if (static_cast<int>(answers.size()) != count)
      {
        error = "the oracle answered " + std::to_string(answers.size()) + " of " + std::to_string(count);
        return false;
      }
      return true;
    }

    std::vector<double> const& Answer(int index) const { return answers[index]; }

  private:
    std::string requests;
    int count = 0;
    std::vector<std::vector<double>> answers;
  };
} // namespace MFilterOracle
