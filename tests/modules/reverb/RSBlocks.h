#pragma once

// What the tests of the filter, crossover, level and channel processors share: multichannel blocks with their
// pointer arrays, test signals, and a tree compiled, counted and initialised for a channel count.

#include "modules/reverb/MRSConstruct.h"
#include "modules/reverb/MRSProcessor.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace RSBlocks
{
  /// `channels` buffers of `count` floats and the array of their addresses.
  struct Block
  {
    Block(int channels, int count) : Data(std::size_t(channels), std::vector<float>(std::size_t(count))) { Point(); }
    /// A copy of the samples with pointers of its own.
    Block(Block const& other) : Data(other.Data) { Point(); }
    Block& operator=(Block const& other)
    {
      Data = other.Data;
      Point();
      return *this;
    }
    void Point()
    {
      Pointers.clear();
      for (auto& d : Data)
        Pointers.push_back(d.data());
    }
    float** Get() { return Pointers.data(); }
    std::vector<float>& operator[](int c) { return Data[std::size_t(c)]; }
    int Count() const { return Data.empty() ? 0 : int(Data[0].size()); }

    std::vector<std::vector<float>> Data;
    std::vector<float*> Pointers;
  };

  /// Reproducible noise in −1 .. 1 (a 32-bit LCG), different per seed.
  inline std::vector<float> Noise(int n, std::uint32_t seed)
  {
    std::vector<float> v{};
    v.resize(std::size_t(n));
    std::uint32_t s = seed * 2654435761u + 12345u;
    for (auto& x : v)
    {
      s = s * 1664525u + 1013904223u;
      x = float(double(s >> 8) / double(1 << 24) * 2.0 - 1.0);
    }
    return v;
  }

  /// A block of noise, channel c seeded with seed + c.
  inline Block NoiseBlock(int channels, int count, std::uint32_t seed = 1)
  {
    Block b(channels, count);
    for (int c = 0; c < channels; ++c)
      b[c] = Noise(count, seed + std::uint32_t(c));
    b.Point();
    return b;
  }

  inline std::unique_ptr<MRS::Processor> Build(char const* text)
  {
    return MRS::Construct(MStringT<60>(text), 1);
  }

  /// One record per channel at `rate`, each reseeded from `seed` and the channel.
  inline std::vector<MRS::Settings> Records(int channels, double rate = 48000, int seed = 7)
  {
    std::vector<MRS::Settings> records{};
    records.resize(std::size_t(channels));
    for (int c = 0; c < channels; ++c)
    {
      records[std::size_t(c)].sampleRate = rate;
      records[std::size_t(c)].channelCount = channels;
      records[std::size_t(c)].Reseed(true, seed, c);
    }
    return records;
  }

  /// Counts the tree's requirements for `channels` channels and initialises channels 0 up from `records`.
  inline MRS::Requirements Prepare(MRS::Processor& p, std::vector<MRS::Settings>& records)
  {
    MRS::GeneratorSettings g;
    g.channelCount = int(records.size());
    g.sampleRate = records.empty() ? 48000 : records[0].sampleRate;
    MRS::Requirements r;
    p.UpdateRequirements(g, r);
    for (std::size_t c = 0; c < records.size(); ++c)
      p.Initialize(int(c), records[c]);
    return r;
  }

  inline MRS::Requirements Prepare(MRS::Processor& p, int channels, double rate = 48000)
  {
    auto records = Records(channels, rate);
    return Prepare(p, records);
  }

  /// Runs a root as its owner does: one lock-step call when its flag is set, else channel by channel.
  inline void RunBlock(MRS::Processor& p, float** in, float** out, int count, int channels)
  {
    if (p.MultiChannel)
      p.ProcessMultiChannel(in, out, count, channels);
    else
      for (int c = 0; c < channels; ++c)
        p.ProcessChannel(c, in[c], out[c], count);
  }

  inline double MaxDifference(std::vector<float> const& a, std::vector<float> const& b)
  {
    double m = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
      m = std::fmax(m, std::fabs(double(a[i]) - double(b[i])));
    return a.size() == b.size() ? m : INFINITY;
  }
} // namespace RSBlocks
