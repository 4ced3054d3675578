#pragma once

// What the feedback-delay-network tests share: records filled by hand, impulse responses, and the numpy model of
// the block ring (reverb_network_oracle.py) run from a network's own lengths and gains.

#include "modules/reverb/MRSFDN4.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace RSTest
{
  /// A record with the given pools, the decay of `length` seconds at `rate`.
  inline MRS::Settings Record(std::vector<int> const& delays, std::vector<float> const& a, std::vector<float> const& b,
                              double length = 1.0, double rate = 48000, int complexity = 1)
  {
    MRS::Settings s;
    s.sampleRate = rate;
    s.length = length;
    s.complexity = complexity;
    s.decayPerSample = std::log(0.001) / std::max(1.0, rate * length);
    for (int d : delays)
      s.delays.Add(MExtendedType<int>(d));
    for (float v : a)
      s.coefficientsA.Add(v);
    for (float v : b)
      s.coefficientsB.Add(v);
    return s;
  }

  /// `n` samples of the response of channel `channel` to a unit impulse, fed in blocks of `block`.
  template<class P>
  std::vector<float> Impulse(P& p, int n, int block, int channel = 0, bool inPlace = true)
  {
    std::vector<float> in(std::size_t(n), 0.0f), out(std::size_t(n), 0.0f);
    in[0] = 1.0f;
    for (int start = 0; start < n; start += block)
    {
      int const k = std::min(block, n - start);
      if (inPlace)
      {
        std::memcpy(out.data() + start, in.data() + start, sizeof(float) * std::size_t(k));
        p.ProcessChannel(channel, out.data() + start, out.data() + start, k);
      }
      else
        p.ProcessChannel(channel, in.data() + start, out.data() + start, k);
    }
    return out;
  }

  /// One line of the model's description: its length, feedback gain (with the matrix scale), input gain and output
  /// weight.
  struct ModelLine
  {
    int length;
    float feedback, input, output;
  };

  template<int Law>
  void AppendLines(MRS::FDN4T<Law> const& block, int channel, std::vector<ModelLine>& lines)
  {
    auto const& c = block.Channels[std::size_t(channel)];
    for (int i = 0; i < 4; ++i)
      lines.push_back({c.Lines[std::size_t(i)].GetCount(), c.FeedbackGains[std::size_t(i)],
                       c.InputGains[std::size_t(i)], c.OutputGains[std::size_t(i)]});
  }

  /// The numpy model's impulse response of the ring of lines.size() / 4 blocks.
  inline std::vector<double> ModelImpulse(std::vector<ModelLine> const& lines, bool dense, int samples)
  {
    std::ostringstream text;
    text << "blocks " << lines.size() / 4 << "\ndense " << (dense ? 1 : 0) << "\nsamples " << samples << "\n";
    for (ModelLine const& l : lines)
      text << "line " << l.length << " " << MOracleFormat::HexFloat(l.feedback) << " "
           << MOracleFormat::HexFloat(l.input) << " " << MOracleFormat::HexFloat(l.output) << "\n";
    MPythonOracle oracle("tests/modules/reverb/reverb_network_oracle.py");
    oracle.Argument("network").FileArgument(text.str());
    if (!oracle.Run())
    {
      ADD_FAILURE() << oracle.Error();
      return {};
    }
    std::string const& bytes = oracle.Output();
    std::vector<double> response(bytes.size() / sizeof(double));
    std::memcpy(response.data(), bytes.data(), response.size() * sizeof(double));
    return response;
  }

  /// Our response against the model's: every sample within `tolerance` of the model's peak.
  inline void ExpectMatchesModel(std::vector<float> const& ours, std::vector<double> const& model,
                                 double tolerance = 1e-4)
  {
    ASSERT_EQ(ours.size(), model.size());
    double peak = 0;
    for (double v : model)
      peak = std::max(peak, std::fabs(v));
    ASSERT_GT(peak, 0.0);
    int bad = 0;
    for (std::size_t i = 0; i < ours.size() && bad < 5; ++i)
      if (std::fabs(ours[i] - model[i]) > tolerance * peak)
      {
        ADD_FAILURE() << "sample " << i << ": " << ours[i] << " against the model's " << model[i];
        ++bad;
      }
  }
} // namespace RSTest
