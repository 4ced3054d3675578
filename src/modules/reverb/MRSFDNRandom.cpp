/*
 * Runs a feedback network of 1 to 256 delay lines per channel, mixed by a randomly drawn
 * orthogonal matrix that the channels share, with an optional child processor in each line's loop.
 * Initialize sets one channel's lines and gains; channel 0 also draws the matrix, so it has to be
 * initialised before any channel runs. Processing reads a chunk from the lines, forms the output,
 * then mixes, passes through the child and writes back line by line. ProcessMultiChannel either
 * does this channel by channel or keeps the channels in lock-step, so that a child gets them
 * together. Scratch is shared working memory, sized in Initialize.
 */
#include "modules/reverb/MRSFDNRandom.h"

#include "modules/reverb/MRSGeneration.h"

#include "audio/kernels/MKernels.h"
#include "audio/scratch/MTemp.h"
#include "kernel/system/MDebugCheck.h"
#include "modules/reverb/MRSLockStep.h"
#include "modules/reverb/MPrimeTable.h"
#include "modules/reverb/MRSConstruct.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace MRS
{
  namespace
  {
    // Up to 32 lines (32 × 32 = 1024 entries) the two factor matrices fit on the stack; 33 lines
    // need 1089 entries each and use MTemp.
    constexpr int StackMatrixEntries = 1024;

    /// The smallest prime not below n (n itself beyond the table).
    int PrimeNotBelow(int n) noexcept
    {
      // lower_bound relies on the table being in ascending order.
      auto const& primes = MPrimeTable::Values;
      auto const it = std::lower_bound(primes.begin(), primes.end(), n);
      return it == primes.end() ? n : *it;
    }

    /// A prime step for the modulus q: the table entry the draw picks, or the next entry when the pick is q itself
    /// (a step of 0 modulo q would never move the cursor).
    int PrimeStep(unsigned int draw, int q) noexcept
    {
      int index = int(draw % unsigned(MPrimeTable::Count));
      if (MPrimeTable::Values[std::size_t(index)] % q == 0)
        index = (index + 1) % MPrimeTable::Count;
      return MPrimeTable::Values[std::size_t(index)];
    }

    int Advance(int cursor, int step, int q, int n) noexcept
    {
      // With q prime and a step that is not a multiple of q, the walk meets every residue once in
      // q steps, so n calls give each index below n exactly once. For n = 4, q = 5, step 3 and
      // cursor 1, the first call skips 4 and returns 2; the next ones return 0, 3 and 1.
      do
        cursor = (cursor + step) % q;
      while (cursor >= n);
      return cursor;
    }
  } // namespace

  int LimitLineCount(int count) noexcept
  {
    // A count of 0 becomes 1 and 300 becomes 256, so the network has at least one line and the
    // matrix at most 256 × 256 entries.
    return std::clamp(count, 1, 256);
  }

  template<int Law>
  void FDNT<Law>::LoadParameters(MStringT<60> text)
  {
    // A count given in the text takes precedence over the complexity setting from here on.
    LineCount = LimitLineCount(IntegerParameter(text));
    LineCountGiven = true;
  }

  template<int Law>
  void FDNT<Law>::UpdateRequirements(GeneratorSettings const& settings, Requirements& requirements)
  {
    MultiProcessor<Processor>::UpdateRequirements(settings, requirements);
    // Initialize derives the count by the same rule. The two must agree, or the record would hold
    // too few or too many values for the lines.
    if (!LineCountGiven)
      LineCount = LimitLineCount(settings.complexity);
    requirements.delayCount += LineCount;
    requirements.coefficientACount += LineCount;
    requirements.coefficientBCount += LineCount;
  }

  template<int Law>
  std::size_t FDNT<Law>::EstimateBytes(GeneratorSettings const& settings, int channels) const
  {
    std::size_t const n = std::size_t(LineCountGiven ? LineCount : LimitLineCount(settings.complexity));
    // Per channel: n lines, three gains per line, and n + 2 chunks of scratch for the line
    // outputs, the input copy and the mix. The n × n matrix is added once because the channels
    // share it.
    std::size_t const perChannel = n * (LineBytes(settings) + 3 * sizeof(float)) + (n + 2) * MaxChunk * sizeof(float);
    return Processor::EstimateBytes(settings, channels) + std::size_t(channels) * perChannel + n * n * sizeof(float);
  }

  template<int Law>
  void FDNT<Law>::Reset()
  {
    MultiProcessor<Processor>::Reset();
    // Gains and matrix stay, but the empty lines make IsReady false until Initialize sizes them
    // again.
    for (Channel& channel : Channels)
      for (auto& line : channel.Lines)
        line.Empty();
  }

  template<int Law>
  int FDNT<Law>::GetDelay(int channel) const
  {
    if (channel < 0 || channel >= int(Channels.size()) || Channels[std::size_t(channel)].Lines.empty())
      return 0;
    auto const& lines = Channels[std::size_t(channel)].Lines;
    // The sum can exceed an int: 256 lines of 10 million samples add up to 2.56 billion.
    long long sum = 0;
    for (auto const& line : lines)
      sum += line.GetCount();
    return int(sum / (long long)(lines.size()));
  }

  template<int Law>
  bool FDNT<Law>::IsReady(int channel) const noexcept
  {
    if (channel < 0 || channel >= int(Channels.size()))
      return false;
    Channel const& c = Channels[std::size_t(channel)];
    // Reset empties every line, Initialize sizes every line: the first line tells both.
    return MatrixOrder >= 1 && int(c.Lines.size()) == MatrixOrder && c.Lines[0].GetCount() >= 1;
  }

  template<int Law>
  void FDNT<Law>::Initialize(int channel, Settings& settings)
  {
    // The record's cursors and random draws advance with each call, so changing the order of the
    // steps in this method changes the network that the same settings produce.
    MultiProcessor<Processor>::Initialize(channel, settings);
    if (channel < 0)
      return;
    if (!LineCountGiven)
      LineCount = LimitLineCount(settings.complexity);
    int const n = LineCount;
    std::size_t const un = std::size_t(n);
    if (int(Channels.size()) <= channel)
      Channels.resize(std::size_t(channel) + 1);
    Channel& c = Channels[std::size_t(channel)];
    c.Lines.resize(un);
    c.InputGains.resize(un);
    c.OutputGains.resize(un);
    c.FeedbackGains.resize(un);

    // Entry 0 serves one channel at a time; in lock-step every channel initialised so far has its own.
    std::size_t const entries = this->MultiChannel ? std::max(Scratch.size(), std::size_t(channel) + 1) : 1;
    // Scratch never shrinks in entries. Each entry holds n chunks of line outputs, then one chunk
    // for the input copy and one for the mix.
    Scratch.resize(std::max(Scratch.size(), entries));
    for (std::size_t e = 0; e < entries; ++e)
      Scratch[e].resize((un + 2) * MaxChunk);
    // Sized here so that ProcessMultiChannel can fill the pointer arrays without allocating.
    MixPointers.resize(Scratch.size());
    InPointers.resize(Scratch.size());
    OutPointers.resize(Scratch.size());

    double sumA = 0, sumB = 0;
    for (int j = 0; j < n; ++j)
    {
      int delay = TakeDelay(settings);
      if (VH_DEBUG_CHECKS && delay < 1)
        MDebugCheckFailed("MRS::FDNT::Initialize: a delay length below 1");
      delay = std::max(delay, 1);
      // The gain holds only the decay, with no matrix scale, because the random matrix is already
      // orthogonal. A delay of 1000 at a decayPerSample of -0.0001 gives about 0.905.
      float const g = std::min(1.0f, float(std::exp(double(delay) * settings.decayPerSample)));
      c.FeedbackGains[std::size_t(j)] = g;
      c.Lines[std::size_t(j)].SetCount(delay);
      float const a = TakeCoefficientA(settings);
      float const b = TakeCoefficientB(settings);
      c.InputGains[std::size_t(j)] = a;
      double const gd = g;
      double weight = 0;
      // For g = 0.8, law 0 gives b / √(1 / 0.36) = 0.6·b and law 1 gives 0.2·b. A line that does
      // not decay, g = 1, gets the weight 0 under both laws.
      if constexpr (Law == 0)
        weight = gd < 1.0 ? double(b) / std::sqrt(std::max(1.0 / (1.0 - gd * gd), 0.01)) : 0.0;
      else
        weight = double(b) * (1.0 - gd);
      c.OutputGains[std::size_t(j)] = float(weight);
      sumA += double(a) * double(a);
      sumB += double(b) * double(b);
    }
    // Input gains are scaled to a sum of squares of 1, raw output coefficients to a sum of n. With
    // n = 4 and every coefficient at 0.5, the input factor is 1 and the output factor √(4 / 1) =
    // 2. The floor of 1e-10 avoids a division by zero when the coefficients are all 0.
    float const inputScale = float(1.0 / std::sqrt(std::max(sumA, 1e-10)));
    float const outputScale = float(std::sqrt(double(n) / std::max(sumB, 1e-10)));
    for (int j = 0; j < n; ++j)
    {
      c.InputGains[std::size_t(j)] *= inputScale;
      c.OutputGains[std::size_t(j)] *= outputScale;
    }
    // The actual lengths: a line that could not take its length keeps the old one.
    c.BlockLimit = MaxChunk;
    for (auto const& line : c.Lines)
      c.BlockLimit = std::min(c.BlockLimit, std::max(1, line.GetCount()));

    // Only channel 0 draws the matrix. If it comes back with another line count, channels still
    // set up for the old count fail IsReady until they are initialised again.
    if (channel == 0)
    {
      Matrix.resize(un * un);
      MatrixOrder = n;
      // One to three random factors are multiplied. A product of orthogonal matrices is
      // orthogonal, so extra factors mix the lines more densely without adding or removing energy.
      int const factors = int(settings.Next() % 3u) + 1;
      if (factors == 1)
        CreateRandomMatrix(Matrix.data(), settings);
      else
      {
        std::size_t const entriesNN = un * un;
        alignas(32) float stack[2 * StackMatrixEntries];
        std::unique_ptr<MTemp> temp;
        float* a = stack;
        if (entriesNN > std::size_t(StackMatrixEntries))
        {
          temp = std::make_unique<MTemp>(int(2 * entriesNN * sizeof(float)));
          a = temp->Take<float>(int(2 * entriesNN));
        }
        float* b = a + entriesNN;
        CreateRandomMatrix(a, settings);
        CreateRandomMatrix(b, settings);
        MArray_MatrixMultiply_FloatPtr(Matrix.data(), a, b, n);
        // Runs only for three factors. The product so far is copied to a, so that the
        // multiplication does not read the matrix it is writing.
        for (int k = 2; k < factors; ++k)
        {
          std::memcpy(a, Matrix.data(), sizeof(float) * entriesNN);
          CreateRandomMatrix(b, settings);
          MArray_MatrixMultiply_FloatPtr(Matrix.data(), a, b, n);
        }
      }
    }

    // The joint limit is set only when the record's last channel is initialised, and is 0 before
    // that. Limits of 700 and 512 give 512.
    if (settings.channelCount == channel + 1)
    {
      JointBlockLimit = MaxChunk;
      for (int k = 0; k <= channel; ++k)
        JointBlockLimit = std::min(JointBlockLimit, Channels[std::size_t(k)].BlockLimit);
    }
    else
      JointBlockLimit = 0;
  }

  template<int Law>
  void FDNT<Law>::CreateRandomMatrix(float* out, Settings& settings) const noexcept
  {
    int const n = LineCount;
    std::size_t const un = std::size_t(n);
    // One draw picks between the two kinds of matrix: a reflection that connects all lines, or a
    // sparse set of plane rotations.
    bool const rotations = (settings.Next() & 1u) != 0;
    if (!rotations)
    {
      // LineCount must not exceed MaxLines, the size of this stack array.
      float v[MaxLines];
      double s = 0;
      for (int i = 0; i < n; ++i)
      {
        double const u = settings.NextSymmetric();
        v[i] = float(u);
        s += u * u;
      }
      // The reflection I - 2·v·vᵀ is orthogonal only for a v of length 1. For v = (0.6, 0.8) its
      // rows are (0.28, -0.96) and (-0.96, -0.28), each of length 1.
      float const k = float(1.0 / std::sqrt(std::max(s, 1e-10)));
      for (int i = 0; i < n; ++i)
        v[i] *= k;
      for (int i = 0; i < n; ++i)
      {
        for (int j = 0; j < n; ++j)
          out[std::size_t(i) * un + std::size_t(j)] = -2.0f * v[i] * v[j];
        out[std::size_t(i) * un + std::size_t(i)] += 1.0f;
      }
      return;
    }
    std::fill(out, out + un * un, 0.0f);
    if (n == 1)
    {
      out[0] = 1.0f;
      return;
    }
    // Rows and columns are walked separately, each from a random start with a random prime step,
    // which scatters the rotations over the matrix.
    int const q = PrimeNotBelow(n);
    int row = int(settings.Next() % unsigned(n));
    int const rowStep = PrimeStep(settings.Next(), q);
    int column = int(settings.Next() % unsigned(n));
    int const columnStep = PrimeStep(settings.Next(), q);
    for (int pair = 0; pair < n / 2; ++pair)
    {
      // Each pair claims two unused rows and two unused columns and stores a 2 × 2 rotation where
      // they cross. As no row or column is used twice, the whole matrix is orthogonal.
      int const r1 = row = Advance(row, rowStep, q, n);
      int const r2 = row = Advance(row, rowStep, q, n);
      int const k1 = column = Advance(column, columnStep, q, n);
      int const k2 = column = Advance(column, columnStep, q, n);
      unsigned int const x = settings.Next();
      // The factor is 2π / (2^32 - 1), which spreads the draws over a full turn. The largest draw
      // would give 2π, the same angle as 0, so it is replaced by 0.
      float const angle = float(double(x == 0xFFFFFFFFu ? 0u : x) * 1.4629180796077717e-09);
      float const cs = std::cos(angle), sn = std::sin(angle);
      out[std::size_t(r1) * un + std::size_t(k1)] = cs;
      out[std::size_t(r1) * un + std::size_t(k2)] = -sn;
      out[std::size_t(r2) * un + std::size_t(k1)] = sn;
      out[std::size_t(r2) * un + std::size_t(k2)] = cs;
    }
    // An odd count leaves one row and one column over, and a 1 there completes the matrix. With
    // five lines, two rotations cover four of them and this entry the fifth.
    if (n % 2 == 1)
    {
      row = Advance(row, rowStep, q, n);
      column = Advance(column, columnStep, q, n);
      out[std::size_t(row) * un + std::size_t(column)] = 1.0f;
    }
  }

  template<int Law>
  void FDNT<Law>::ReadChunk(Channel& c, float* y, float* out, int m) noexcept
  {
    int const n = int(c.Lines.size());
    std::size_t const um = std::size_t(m);
    // The line outputs are packed m samples apart, not MaxChunk, so Mix must be called with the
    // same m.
    for (int j = 0; j < n; ++j)
      c.Lines[std::size_t(j)].Read(y + std::size_t(j) * um, m);
    // The first line overwrites out and the others add to it, so out needs no clearing beforehand.
    MVectorDSP::ScalarMultiply(y, c.OutputGains[0], out, m);
    for (int j = 1; j < n; ++j)
      MArray_MultiplyAdd_FloatPtr(out, y + std::size_t(j) * um, m, c.OutputGains[std::size_t(j)]);
    // The decay gains are applied only after the output is formed, because the output weights are
    // meant for the raw line outputs.
    for (int j = 0; j < n; ++j)
      MVectorDSP::ScalarMultiply(y + std::size_t(j) * um, c.FeedbackGains[std::size_t(j)], y + std::size_t(j) * um,
                                 m);
  }

  template<int Law>
  void FDNT<Law>::Mix(Channel const& c, float const* y, float const* input, float* mix, int line, int m) const noexcept
  {
    int const n = int(c.Lines.size());
    std::size_t const um = std::size_t(m);
    float const* row = Matrix.data() + std::size_t(line) * std::size_t(n);
    // Computes input gain × input plus the matrix row × the attenuated line outputs. y is only
    // read, so every line of the chunk is mixed from the same set of outputs.
    MVectorDSP::ScalarMultiply(input, c.InputGains[std::size_t(line)], mix, m);
    for (int k = 0; k < n; ++k)
      MArray_MultiplyAdd_FloatPtr(mix, y + std::size_t(k) * um, m, row[k]);
  }

  template<int Law>
  void FDNT<Law>::ProcessChannel(int channel, float* in, float* out, int count)
  {
    if (count < 1)
      return;
    if (!IsReady(channel) || Scratch.empty())
    {
      if (VH_DEBUG_CHECKS)
        MDebugCheckFailed("MRS::FDNT::ProcessChannel: the channel was never initialised");
      std::memset(out, 0, sizeof(float) * std::size_t(count));
      return;
    }
    Channel& c = Channels[std::size_t(channel)];
    int const n = MatrixOrder;
    // Child i works on the signal going into line i. Lines beyond the number of children get their
    // mix unprocessed, and children beyond the number of lines are not run.
    int const children = std::min(n, this->Children.GetCount());
    int const limit = c.BlockLimit;
    float* y = Scratch[0].data();
    float* copy = y + std::size_t(n) * MaxChunk;
    float* mix = copy + MaxChunk;
    while (count > 0)
    {
      int const m = std::min(limit, count);
      // ReadChunk overwrites out before Mix uses the input, so the input is copied first in case
      // both are the same buffer.
      MPerformancePrimitives::Copy(in, copy, m);
      ReadChunk(c, y, out, m);
      for (int i = 0; i < n; ++i)
      {
        Mix(c, y, copy, mix, i, m);
        if (i < children)
          this->Children[i]->ProcessChannel(channel, mix, mix, m);
        // Line i can be written while later lines are still to be mixed, because every output of
        // this chunk is already in y.
        c.Lines[std::size_t(i)].Write(mix, m);
      }
      in += m;
      out += m;
      count -= m;
    }
  }

  template<int Law>
  void FDNT<Law>::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    if (!this->MultiChannel)
    {
      for (int c = 0; c < channels; ++c)
        this->ProcessChannel(c, in[c], out[c], count);
      return;
    }
    if (count < 1 || channels < 1)
      return;
    // The limit over the channels that run: the joint limit once every channel is initialised, never 0.
    auto const step = PrepareLockStep(
        "MRS::FDNT::ProcessMultiChannel: a channel was never initialised", out, count, channels, int(Scratch.size()),
        MaxChunk, [this](int c) { return IsReady(c); }, [this](int c) { return Channels[std::size_t(c)].BlockLimit; });
    if (step.Ready == 0)
      return;
    int const ready = step.Ready;
    int const limit = step.Limit;
    int const n = MatrixOrder;
    int const children = std::min(n, this->Children.GetCount());
    for (int c = 0; c < ready; ++c)
    {
      // Works on its own pointer arrays, so advancing from chunk to chunk leaves the caller's in
      // and out arrays unchanged.
      InPointers[std::size_t(c)] = in[c];
      OutPointers[std::size_t(c)] = out[c];
      MixPointers[std::size_t(c)] = Scratch[std::size_t(c)].data() + std::size_t(n + 1) * MaxChunk;
    }
    while (count > 0)
    {
      int const m = std::min(limit, count);
      for (int c = 0; c < ready; ++c)
      {
        float* y = Scratch[std::size_t(c)].data();
        float* copy = y + std::size_t(n) * MaxChunk;
        MPerformancePrimitives::Copy(InPointers[std::size_t(c)], copy, m);
        ReadChunk(Channels[std::size_t(c)], y, OutPointers[std::size_t(c)], m);
      }
      // Lines form the outer loop and channels the inner ones: the child takes the ready channels
      // in one call, so their mixes for line i must be complete before it runs, and are written
      // back only afterwards.
      for (int i = 0; i < n; ++i)
      {
        for (int c = 0; c < ready; ++c)
        {
          float* y = Scratch[std::size_t(c)].data();
          Mix(Channels[std::size_t(c)], y, y + std::size_t(n) * MaxChunk, MixPointers[std::size_t(c)], i, m);
        }
        if (i < children)
          this->Children[i]->ProcessMultiChannel(MixPointers.data(), MixPointers.data(), m, ready);
        for (int c = 0; c < ready; ++c)
          Channels[std::size_t(c)].Lines[std::size_t(i)].Write(MixPointers[std::size_t(c)], m);
      }
      for (int c = 0; c < ready; ++c)
      {
        InPointers[std::size_t(c)] += m;
        OutPointers[std::size_t(c)] += m;
      }
      count -= m;
    }
  }

  template class FDNT<0>;
  template class FDNT<1>;
} // namespace MRS
