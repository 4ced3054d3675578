/*
 * Provides two independent workloads: a random-number loop with interleaved sorts, and a feedback
 * delay network. The network's constructor lays all delay lines end to end in one buffer and
 * derives their gains. Process then reads every line, mixes and writes back, keeping positions
 * between calls.
 */
#include "MReverbPlain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ReverbPlain
{
  double DrawsAndSort(unsigned seed, int draws, int* values, int count, int sorts)
  {
    std::uint64_t state = seed;
    double sum = 0.0;
    for (int i = 0; i < draws; ++i)
    {
      state = (state * 0x5DEECE66Dull + 11) & ((std::uint64_t(1) << 48) - 1);
      std::uint32_t const r = std::uint32_t(state >> 16);
      double const x = r * 4.656612874161595e-10 - 1.0;
      sum += x;
      values[i % count] = int(r >> 8);
      // A sort runs only when the array has just been filled, so draws limit the sorts: 10 draws
      // with count 4 sort at i = 3 and 7, no more.
      if (i % count == count - 1 && sorts > 0)
      {
        std::stable_sort(values, values + count);
        --sorts;
      }
    }
    return sum;
  }
} // namespace ReverbPlain

namespace ReverbPlain
{
  Network::Network(MRS::Settings const& s, int blocks) : Blocks(blocks)
  {
    int const lines = 4 * blocks;
    int offset = 0;
    float const blockScale = float(1.0 / std::sqrt(double(blocks)));
    for (int b = 0; b < blocks; ++b)
    {
      float a[4], r[4], w[4];
      float sa = 0, sr = 0;
      for (int i = 0; i < 4; ++i)
      {
        int const l = 4 * b + i;
        int const d = std::max(1, int(s.delays[l]));
        float const g = std::min(1.0f, float(std::exp(d * s.decayPerSample)));
        Lengths.push_back(d);
        Offsets.push_back(offset);
        offset += d;
        // Process adds or subtracts two lines per row; the factor 1/√2 makes that mix orthogonal,
        // leaving g alone to set the loss.
        Feedback.push_back(g * 0.70710677f);
        a[i] = s.coefficientsA[l];
        r[i] = s.coefficientsB[l];
        w[i] = float(r[i] * std::sqrt(std::max(0.0, 1.0 - double(g) * g)));
        sa += a[i] * a[i];
        sr += r[i] * r[i];
      }
      for (int i = 0; i < 4; ++i)
      {
        Input.push_back((sa > 0.00001f ? a[i] / std::sqrt(sa) : a[i]) * blockScale);
        // Divides by the norm of r, not of w, so the decay weighting survives: four equal positive
        // r give √(1 − g²) each.
        Output.push_back(sr > 0.00001f ? w[i] * 2 / std::sqrt(sr) : w[i]);
      }
    }
    Positions.assign(std::size_t(lines), 0);
    Rings.assign(std::size_t(offset), 0.0f);
    Values.assign(std::size_t(lines), 0.0f);
  }

  void Network::Process(float const* in, float* out, int n) noexcept
  {
    int const lines = 4 * Blocks;
    float* y = Values.data();
    float* ring = Rings.data();
    for (int t = 0; t < n; ++t)
    {
      float sum = 0;
      // All lines are read before any is written, because a block's writes land in another block's
      // slots.
      for (int l = 0; l < lines; ++l)
      {
        y[l] = ring[Offsets[l] + Positions[l]] * Feedback[l];
        sum += Output[l] * ring[Offsets[l] + Positions[l]];
      }
      out[t] = sum;
      float const x = in[t];
      for (int b = 0; b < Blocks; ++b)
      {
        float const* v = y + 4 * b;
        float const* a = Input.data() + 4 * b;
        // Block 0 wraps to the last one: with 3 blocks, the target blocks are 2, 0 and 1.
        int const target = 4 * (b == 0 ? Blocks - 1 : b - 1);
        ring[Offsets[target] + Positions[target]] = v[1] + v[2] + a[0] * x;
        ring[Offsets[target + 1] + Positions[target + 1]] = -v[0] - v[3] + a[1] * x;
        ring[Offsets[target + 2] + Positions[target + 2]] = v[0] - v[3] + a[2] * x;
        ring[Offsets[target + 3] + Positions[target + 3]] = v[1] - v[2] + a[3] * x;
      }
      for (int l = 0; l < lines; ++l)
        if (++Positions[l] == Lengths[l])
          Positions[l] = 0;
    }
  }
} // namespace ReverbPlain
