#pragma once

// What the tests of the reverb language's leaf processors share: building one from text, a record for a channel,
// initialising and running a processor over a block in pieces, and the oracle's spectral peak.

#include "modules/reverb/MRSConstruct.h"
#include "modules/reverb/MRSProcessor.h"

#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace RSLeaf
{
  template<class T>
  std::unique_ptr<T> Build(char const* text)
  {
    std::unique_ptr<MRS::Processor> p = MRS::Construct(MStringT<60>(text), 1);
    T* typed = dynamic_cast<T*>(p.get());
    EXPECT_NE(typed, nullptr) << text;
    if (!typed)
      return nullptr;
    p.release();
    return std::unique_ptr<T>(typed);
  }

  inline MRS::Settings Record(double rate = 48000, int channels = 2, std::uint64_t state = 12345)
  {
    MRS::Settings s;
    s.sampleRate = rate;
    s.channelCount = channels;
    s.SetRandomState(state);
    return s;
  }

  /// Initialises channels 0 .. records.size() − 1 with their records.
  inline void InitializeAll(MRS::Processor& p, std::vector<MRS::Settings>& records)
  {
    for (std::size_t c = 0; c < records.size(); ++c)
      p.Initialize(int(c), records[c]);
  }

  /// Runs one channel through ProcessChannel in blocks of `block` samples, in place.
  inline std::vector<float> Run(MRS::Processor& p, int channel, std::vector<float> x, int block)
  {
    for (std::size_t done = 0; done < x.size(); done += std::size_t(block))
    {
      int const n = int(std::min<std::size_t>(std::size_t(block), x.size() - done));
      p.ProcessChannel(channel, x.data() + done, x.data() + done, n);
    }
    return x;
  }

  inline std::vector<float> Sine(double frequency, double rate, int n, double amplitude = 0.5)
  {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      x[std::size_t(i)] = float(amplitude * std::sin(6.283185307179586 * frequency * i / rate));
    return x;
  }

  /// The oracle's peak frequency of `x`, then the levels in dB at `frequencies` relative to the peak.
  inline std::vector<double> Peak(std::vector<float> const& x, double rate, std::vector<double> const& frequencies)
  {
    MPythonOracle oracle("tests/modules/reverb/reverb_processor_oracle.py");
    oracle.Argument("peak").Argument(std::to_string(rate)).FileArgument(MOracleFormat::RawBytes(x));
    for (double f : frequencies)
      oracle.Argument(std::to_string(f));
    std::vector<double> answer;
    EXPECT_TRUE(oracle.Run()) << oracle.Error();
    std::istringstream in(oracle.Output());
    double v = 0;
    while (in >> v)
      answer.push_back(v);
    if (answer.size() != frequencies.size() + 1)
      answer.assign(frequencies.size() + 1, std::nan(""));
    return answer;
  }
} // namespace RSLeaf
