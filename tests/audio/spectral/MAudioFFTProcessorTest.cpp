// Short-time Fourier processors: the identity delay for any block sequence, the frame geometry against a numpy
// overlap-add model, bus and channel indexing, analysis without output, the reader's frame timing, resets on
// reconfiguration and processing without allocation.
#include "audio/spectral/MAudioFFTProcessor.h"

#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using MOracleFormat::FromRawBytes;
using MOracleFormat::RawBytes;

namespace
{
  // The same seed gives the same signal within a build, so a processor and its model can be fed
  // identical input and a failure repeats. The standard fixes the engine's sequence but not the
  // distribution's, so no test should rely on particular sample values, only on the range from -1
  // to 1.
  std::vector<float> Noise(int n, unsigned seed)
  {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1, 1);
    std::vector<float> x(std::size_t(n), 0.0f);
    for (float& v : x)
      v = value(random);
    return x;
  }

  // Runs a whole signal through in blocks that cycle through `lengths`.
  template<class Call>
  void InBlocks(int total, std::vector<int> const& lengths, Call const& call)
  {
    // `lengths` must not be empty, because of the modulo, and needs a positive entry, or `done`
    // never advances. The last block is cut to what remains: with 9000 samples and {1023, 1, 2,
    // 4096}, one cycle covers 5122, the next three blocks reach 6148 and the final call gets 2852
    // instead of 4096.
    int done = 0;
    for (std::size_t k = 0; done < total; ++k)
    {
      int n = std::min(lengths[k % lengths.size()], total - done);
      call(done, n);
      done += n;
    }
  }

  // The spectrum is left as it is, so the processor still reconstructs its input while the hook
  // counts the frames.
  struct CountingProcessor : MAudioFFTProcessor
  {
    int Frames = 0;
    void ProcessFFT(int, float*) override { ++Frames; }
  };
} // namespace

TEST(MAudioFFTProcessor, IdentityDelaysByExactlyNForAnyBlockSequence)
{
  std::vector<std::vector<int>> sequences{{1}, {7}, {128}, {1000}, {1, 7, 128, 1000}, {1023, 1, 2, 4096}, {3, 5, 11}};
  int const total = 9000;
  std::vector<float> x = Noise(total, 1);
  for (auto const& lengths : sequences)
  {
    MAudioFFTProcessor p;
    p.Size = 1024;
    p.TunedPlans = lengths.size() > 1; // the tuned plans' other bits reconstruct as closely
    p.Actualise();
    EXPECT_EQ(p.GetFFT().GetTunedPlans(), p.TunedPlans);
    EXPECT_EQ(p.GetLatency(), 1024);
    // `OverlapRatio` is left at its default here. An overlap of 896 means a hop of 128, so the
    // block lengths above fall below, on and above the hop, and some exceed the whole frame.
    EXPECT_EQ(p.GetOverlap(), 896);
    // The fill value 9 lies outside both the expected silence and the input's range, so an output
    // sample that is never written fails one of the two loops below.
    std::vector<float> y(std::size_t(total), 9.0f);
    InBlocks(total, lengths, [&](int at, int n) { p.ProcessSamples(x.data() + at, y.data() + at, n); });
    for (int i = 0; i < 1024; ++i)
      ASSERT_NEAR(y[std::size_t(i)], 0.0f, 1e-6) << "block length " << lengths[0] << " at " << i;
    for (int i = 1024; i < total; ++i)
      ASSERT_NEAR(y[std::size_t(i)], x[std::size_t(i - 1024)], 2e-5) << "block length " << lengths[0] << " at " << i;
  }
}

namespace
{
  // Hooks that change the frame in place (kept in the overlap) and the spectrum, bin by bin.
  void ChangeFrame(float* frame) { frame[0] += 0.25f; }
  // The gain depends on the position: 0.5 at i = 0, rising by 0.1 to 1.1 at i = 6, then 0.5 again
  // at i = 7. The result is therefore not just a scaled copy of the input, and errors in framing
  // cannot hide behind a plain delay.
  void ChangeSpectrum(int size, float* spectrum)
  {
    for (int i = 0; i < size; ++i)
      spectrum[i] *= 0.5f + float(i % 7) * 0.1f;
  }

  struct ChangingProcessor : MAudioFFTProcessor
  {
    void ProcessBeforeWindowing(int, float* frame) override { ChangeFrame(frame); }
    void ProcessFFT(int size, float* spectrum) override { ChangeSpectrum(size, spectrum); }
  };

  // The processor written out plainly: the input frame and the output sums shifted back by a hop every frame.
  std::vector<float> ShiftingModel(std::vector<float> const& in, int n, double r, bool synthesis,
                                   MSignalWindow<float> const& window, bool changeFrame = true)
  {
    // The cap at n - 1 keeps the hop at least 1, without which the frames would never advance. For
    // n = 32 and r = 0.99, floor(31.68) = 31, so every sample completes a frame.
    int const overlap = std::min(n - 1, int(std::floor(r * n)));
    int const hop = n - overlap;
    MFFT<float> fft;
    fft.SetSize(n);
    fft.SetNormalise(false);
    // With synthesis windowing each sample is multiplied by the window twice, hence the sum of
    // squares. The factor 1 - r in the scale makes up for the overlap: at r = 0.75 each sample
    // lies in four frames, whose contributions add up.
    double const sum = synthesis ? window.GetSumOfSquares() : window.GetSum();
    fft.SetScale(float((1 - r) / sum));
    // `y` needs 2n entries because a frame is added at `hop`, which equals n when there is no
    // overlap, and so can reach index 2n - 1.
    std::vector<float> x(static_cast<std::size_t>(n)), y(static_cast<std::size_t>(2 * n)), w(x.size()), out;
    // Starting at `overlap` acts as if that many zeros had already arrived, so the first frame is
    // complete after one hop, not after n samples. The total delay is still n. For n = 64 and a
    // hop of 32, sample 0 enters at x[32], is added at y[64], moves to y[32] and is read 32
    // samples later, at time 64.
    int fill = overlap, read = 0;
    for (float sample : in)
    {
      x[std::size_t(fill++)] = sample;
      out.push_back(y[std::size_t(read++)]); // below the hop, where this frame adds nothing
      if (fill == n)
      {
        if (changeFrame)
          ChangeFrame(x.data());
        // The window is applied to a copy, since the overlapping part of `x` is used again,
        // unwindowed, by the following frames.
        for (int i = 0; i < n; ++i)
          w[std::size_t(i)] = x[std::size_t(i)] * window.GetValues()[i];
        fft.Forward(w.data());
        ChangeSpectrum(n, w.data());
        fft.Inverse(w.data());
        for (int i = 0; i < n; ++i)
        {
          float const v = synthesis ? w[std::size_t(i)] * window.GetValues()[i] : w[std::size_t(i)];
          y[std::size_t(hop + i)] += v;
        }
        // The destination starts before the source because the hop is at least 1, which is what
        // lets std::copy work on these overlapping ranges.
        std::copy(y.begin() + hop, y.begin() + hop + n, y.begin());
        // The entries from n on still hold sums that have just been moved down. The next frame
        // adds into part of that range, so leaving them would count those sums twice.
        std::fill(y.begin() + n, y.end(), 0.0f);
        std::copy(x.begin() + hop, x.end(), x.begin());
        fill = overlap;
        // `fill` and `read` advance together, so `read` equals `hop` whenever a frame completes
        // and this brings it back to 0.
        read -= hop;
      }
    }
    return out;
  }
} // namespace

// The frames slide along longer arrays instead of being shifted every hop; over many hops, odd blocks and in-place
// hooks the output has the bits of the plainly shifting form.
TEST(MAudioFFTProcessor, SlidingFramesGiveTheBitsOfShiftingThem)
{
  struct Case
  {
    int n;
    double r;
    bool synthesis;
  };
  int const total = 20000;
  std::vector<float> const x = Noise(total, 3);
  // The hops are 64, 32, 64, 16 and 1. The last case runs a frame for every sample, 20000 in all,
  // which moves the frame along its array as often as possible.
  for (Case const& c : std::vector<Case>{{64, 0.0, false}, {64, 0.5, true}, {256, 0.75, false}, {128, 0.875, true},
                                         {32, 0.99, false}})
  {
    ChangingProcessor p;
    p.Size = c.n;
    p.OverlapRatio = c.r;
    p.SynthesisWindowing = c.synthesis;
    p.Actualise();
    std::vector<float> y(x.size());
    InBlocks(total, {5, 100, 1, 333, 64}, [&](int at, int n) { p.ProcessSamples(x.data() + at, y.data() + at, n); });
    // The model borrows the processor's own window, so this test compares framing and arithmetic
    // but says nothing about the window's shape.
    std::vector<float> const expected = ShiftingModel(x, c.n, c.r, c.synthesis, p.GetWindow());
    int mismatches = 0;
    for (std::size_t i = 0; i < y.size(); ++i)
      mismatches += y[i] != expected[i];
    EXPECT_EQ(mismatches, 0) << "N " << c.n << " r " << c.r;
  }
}

TEST(MAudioFFTProcessor, FramesMatchAnOverlapAddModel)
{
  struct Case
  {
    int n;
    double r;
    bool synthesis;
  };
  // A ratio of 0 leaves no overlap, and 0.3 on 64 gives an overlap of 19 and a hop of 45, which
  // does not divide the frame. The shifted windows need not add up to a constant there, so the
  // output is checked against a model and not against the delayed input.
  std::vector<Case> cases{{256, 0.5, false}, {256, 0.75, true},  {64, 0.3, false},
                          {128, 0.0, false}, {256, 0.875, true}, {32, 0.99, false}};
  int const total = 3000;
  std::vector<float> x = Noise(total, 7);
  for (Case const& c : cases)
  {
    MAudioFFTProcessor p;
    p.Size = c.n;
    p.OverlapRatio = c.r;
    p.SynthesisWindowing = c.synthesis;
    p.Actualise();
    EXPECT_EQ(p.GetOverlap(), std::min(c.n - 1, int(std::floor(c.r * c.n))));
    std::vector<float> y(static_cast<std::size_t>(total));
    InBlocks(total, {5, 100, 1, 333}, [&](int at, int n) { p.ProcessSamples(x.data() + at, y.data() + at, n); });
    MPythonOracle oracle("tests/audio/spectral_oracle.py");
    // The ratio is passed as a hexadecimal float so that the script gets the exact double. A
    // rounded decimal could put floor(r * n) on the other side of an integer.
    oracle.Argument("stft").Argument(std::to_string(c.n)).Argument(MOracleFormat::HexFloat(c.r));
    oracle.Argument(c.synthesis ? "1" : "0").FileArgument(RawBytes(x));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::vector<double> expected = FromRawBytes<double>(oracle.Output());
    // The loop below indexes both arrays by the output's length, so a model result of another
    // length has to stop the test here.
    ASSERT_EQ(expected.size(), y.size());
    for (std::size_t i = 0; i < y.size(); ++i)
      ASSERT_NEAR(y[i], expected[i], 2e-5) << "N " << c.n << " r " << c.r << " at " << i;
  }
}

TEST(MAudioFFTProcessor, ACountOfZeroChangesNothing)
{
  MAudioFFTProcessor p;
  p.Size = 64;
  p.Actualise();
  std::vector<float> x = Noise(40, 3), y(40);
  // An odd count leaves both positions in the middle of a hop, where an unwanted reset or step by
  // the empty call would show.
  p.ProcessSamples(x.data(), y.data(), 21);
  int fill = p.GetFill(), read = p.GetReadPosition();
  float out = 5;
  p.ProcessSamples(x.data(), &out, 0);
  EXPECT_EQ(out, 5.0f);
  EXPECT_EQ(p.GetFill(), fill);
  EXPECT_EQ(p.GetReadPosition(), read);
}

TEST(MAudioFFTProcessor, ActualiseResetsOnNewSizeAndOnlyOnANewOverlap)
{
  MAudioFFTProcessor p;
  p.Size = 64;
  p.OverlapRatio = 0.5;
  p.Actualise();
  std::vector<float> x = Noise(50, 4), y(50);
  p.ProcessSamples(x.data(), y.data(), 10);
  // The fill starts at the overlap of 32, and 10 samples do not complete the hop of 32, so it
  // stands at 42.
  EXPECT_EQ(p.GetFill(), 42);
  p.OverlapRatio = 0.505; // ⌊32.32⌋ = 32: the same overlap
  p.Actualise();
  EXPECT_EQ(p.GetFill(), 42) << "no reset while O stays";
  p.OverlapRatio = 0.75;
  p.Actualise();
  EXPECT_EQ(p.GetFill(), 48) << "reset: fill = O";
  EXPECT_EQ(p.GetReadPosition(), 0);
  // These samples move the fill away from 48, so that the value of 96 after the size change,
  // floor(0.75 * 128), can only come from a fresh start.
  p.ProcessSamples(x.data(), y.data(), 10);
  p.Size = 128;
  p.Actualise();
  EXPECT_EQ(p.GetFill(), 96);
  EXPECT_EQ(p.GetLatency(), 128);
}

TEST(MAudioFFTProcessor, ProcessingAllocatesNothing)
{
  CountingProcessor p;
  p.Size = 2048;
  p.Actualise();
  std::vector<float> x = Noise(10000, 5), y(10000);
  // The signal, output and block lengths are built before the counter starts, because a vector
  // made inside the counted part would itself allocate.
  std::vector<int> const lengths{1, 64, 512, 3000};
  MAllocationCounter counter;
  InBlocks(10000, lengths, [&](int at, int n) { p.ProcessSamples(x.data() + at, y.data() + at, n); });
  EXPECT_EQ(counter.GetCount(), 0);
  // The zero count means something only if frames were really transformed during it, which this
  // lower bound confirms.
  EXPECT_GT(p.Frames, 30);
}

namespace
{
  struct RecordingMulti : MAudioFFTProcessorMultiChannel
  {
    int Frames = 0;
    std::vector<float> FirstBins; // input spectrum DC of each input channel, per frame
    void ProcessFFT(float** in, float** out, int size) override
    {
      ++Frames;
      for (int b = 0; b < OutputBusses; ++b)
        for (int c = 0; c < Channels; ++c)
        {
          // Output bus b takes input bus (b % InputBusses), scaled by b + 1.
          float const* source = in[(b % InputBusses) * Stride + c];
          // A channel's pointer sits at bus * Stride + channel. With a stride of 4, channel 1 of
          // output bus 2 is entry 9; it takes entry 1 of the input, from bus 0, times 3.
          float* target = out[b * Stride + c];
          for (int i = 0; i < size; ++i)
            target[i] = source[i] * float(b + 1);
        }
    }
  };
} // namespace

TEST(MAudioFFTProcessorMultiChannel, BussesOfChannelsAtAStride)
{
  RecordingMulti p;
  p.Size = 256;
  p.Channels = 2;
  p.Stride = 4;
  p.InputBusses = 2;
  p.OutputBusses = 3;
  p.Actualise();
  EXPECT_EQ(p.Stride, 4) << "kept with several busses";
  int const total = 2000;
  std::vector<std::vector<float>> inputs;
  for (unsigned k = 0; k < 4; ++k)
    inputs.push_back(Noise(total, 10 + k));
  // Two busses at a stride of 4 need 8 entries although only four channels exist. The gaps stay
  // null, so reading through one would fail at once instead of passing unnoticed.
  std::vector<float*> in(8, nullptr); // entries 2, 3, 6 and 7 are never read
  in[0] = inputs[0].data();
  in[1] = inputs[1].data();
  in[4] = inputs[2].data();
  in[5] = inputs[3].data();
  std::vector<std::vector<float>> outputs(12, std::vector<float>(std::size_t(total)));
  std::vector<float*> out(12, nullptr);
  for (int b = 0; b < 3; ++b)
    for (int c = 0; c < 2; ++c)
      out[std::size_t(b * 4 + c)] = outputs[std::size_t(b * 4 + c)].data();
  InBlocks(total, {100, 7, 513},
           [&](int at, int n)
           {
             // `Process` takes pointers to the start of the block, so each call gets its own
             // arrays advanced by `at`. Null gaps are passed on as null, not offset.
             std::vector<float*> i2(8, nullptr), o2(12, nullptr);
             for (std::size_t k = 0; k < 8; ++k)
               i2[k] = in[k] ? in[k] + at : nullptr;
             for (std::size_t k = 0; k < 12; ++k)
               o2[k] = out[k] ? out[k] + at : nullptr;
             p.Process(i2.data(), o2.data(), n);
           });
  for (int b = 0; b < 3; ++b)
    for (int c = 0; c < 2; ++c)
    {
      // `inputs` is packed with two channels per bus, while `outputs` keeps the stride of 4. For b
      // = 2 and c = 1 the source is inputs[1] and the output is outputs[9].
      std::vector<float> const& source = *(&inputs[0] + (b % 2) * 2 + c);
      std::vector<float> const& y = outputs[std::size_t(b * 4 + c)];
      for (int i = 256; i < total; ++i)
        ASSERT_NEAR(y[std::size_t(i)], source[std::size_t(i - 256)] * float(b + 1), 1e-4) << b << " " << c << " " << i;
    }
}

namespace
{
  // Every output spectrum is its input bus's spectrum changed bin by bin, times the inverse's gain where the
  // processor leaves that to the hook.
  struct ChangingMulti : MAudioFFTProcessorMultiChannel
  {
    void ProcessFFT(float** in, float** out, int size) override
    {
      float const gain = SpectraScaled() ? GetFFT().GetAppliedGain() : 1.0f;
      for (int b = 0; b < OutputBusses; ++b)
        for (int c = 0; c < Channels; ++c)
        {
          // The input spectrum is copied before it is changed, because several output busses can
          // read the same input bus. Changing it in place would hand the second bus a spectrum
          // that had already been altered.
          float* const target = out[b * Stride + c];
          std::copy(in[(b % InputBusses) * Stride + c], in[(b % InputBusses) * Stride + c] + size, target);
          ChangeSpectrum(size, target);
          if (gain != 1.0f)
            for (int i = 0; i < size; ++i)
              target[i] *= gain;
        }
    }
  };
} // namespace

// The channels' frames and sums sit in rings that nothing moves; over odd blocks, start offsets, both spectrum
// layouts and synthesis windowing every output has the bits of the plainly shifting form of its input bus.
TEST(MAudioFFTProcessorMultiChannel, RingsGiveTheBitsOfShiftingFrames)
{
  struct Case
  {
    int n;
    double r;
    bool synthesis, transformLayout, hookGain;
    int start, inputBusses, outputBusses;
  };
  int const total = 12000;
  // The cases cover fewer, equal and more output busses than input busses. The offset of 448 with
  // a hop of 512 makes the first frame fall due after only 64 samples, and 100 exceeds its hop of
  // 64 and so has to wrap.
  for (Case const& c : std::vector<Case>{{64, 0.0, false, false, false, 0, 1, 1},
                                         {64, 0.5, true, true, false, 5, 2, 1},
                                         {256, 0.75, false, true, true, 100, 1, 2},
                                         {2048, 0.75, false, true, true, 448, 1, 1},
                                         {128, 0.875, true, false, false, 3, 2, 3},
                                         {32, 0.99, false, true, false, 0, 1, 1}})
  {
    ChangingMulti p;
    p.Size = c.n;
    p.OverlapRatio = c.r;
    p.SynthesisWindowing = c.synthesis;
    p.SpectraInTransformLayout = c.transformLayout;
    p.HookAppliesInverseGain = c.hookGain;
    p.StartOffset = c.start;
    p.Channels = 2;
    p.Stride = 3;
    p.InputBusses = c.inputBusses;
    p.OutputBusses = c.outputBusses;
    p.Actualise();
    p.Reset();
    int const s = p.Stride;
    std::vector<std::vector<float>> inputs, outputs;
    for (int i = 0; i < c.inputBusses * 2; ++i)
      inputs.push_back(Noise(total, 20 + unsigned(i)));
    // Every output sample must be overwritten, since a leftover 9 would count as a mismatch.
    outputs.assign(std::size_t(c.outputBusses * 2), std::vector<float>(std::size_t(total), 9.0f));
    InBlocks(total, {5, 100, 1, 333, 64, 2048},
             [&](int at, int n)
             {
               std::vector<float*> in(std::size_t(c.inputBusses * s), nullptr), out(std::size_t(c.outputBusses * s), nullptr);
               for (int b = 0; b < c.inputBusses; ++b)
                 for (int j = 0; j < 2; ++j)
                   in[std::size_t(b * s + j)] = inputs[std::size_t(b * 2 + j)].data() + at;
               for (int b = 0; b < c.outputBusses; ++b)
                 for (int j = 0; j < 2; ++j)
                   out[std::size_t(b * s + j)] = outputs[std::size_t(b * 2 + j)].data() + at;
               p.Process(in.data(), out.data(), n);
             });
    int const hop = p.GetHop();
    // Adding the hop before the second modulo brings negative offsets into the range from 0 to hop
    // - 1 as well: 100 with a hop of 64 gives 36, and -5 with a hop of 32 would give 27.
    int const start = ((c.start % hop) + hop) % hop; // the state `start` zero samples after the plain one
    for (int b = 0; b < c.outputBusses; ++b)
      for (int j = 0; j < 2; ++j)
      {
        // The model has no start offset, so it is fed `start` zeros first and its output is read
        // from index `start` on. Its result has total + start samples, which keeps that index in
        // range.
        std::vector<float> padded(std::size_t(start), 0.0f);
        std::vector<float> const& source = inputs[std::size_t((b % c.inputBusses) * 2 + j)];
        padded.insert(padded.end(), source.begin(), source.end());
        // The last argument turns off the model's frame change, because `ChangingMulti` overrides
        // only the spectrum hook.
        std::vector<float> const expected = ShiftingModel(padded, c.n, c.r, c.synthesis, p.GetWindow(), false);
        int mismatches = 0;
        for (int i = 0; i < total; ++i)
        {
          float const y = outputs[std::size_t(b * 2 + j)][std::size_t(i)], e = expected[std::size_t(i + start)];
          // Comparing bytes is stricter than comparing values: 0.0 and -0.0 are equal as floats
          // but count as a mismatch here.
          mismatches += std::memcmp(&y, &e, sizeof y) != 0;
        }
        EXPECT_EQ(mismatches, 0) << "N " << c.n << " r " << c.r << " bus " << b << " channel " << j;
      }
  }
}

TEST(MAudioFFTProcessorMultiChannel, NullOutputKeepsAnalysingAndCounting)
{
  RecordingMulti p;
  p.Size = 64;
  p.OverlapRatio = 0.75;
  p.Channels = 1;
  p.Actualise();
  EXPECT_EQ(p.Stride, 1) << "one bus each way: the stride is C";
  std::vector<float> x = Noise(400, 2), y(400);
  float* in[] = {x.data()};
  p.Process(in, nullptr, 200);
  // The overlap of 48 leaves a hop of 16, so 200 samples give 12 frames with 8 samples over. The
  // analysis has to advance just as it would with an output.
  EXPECT_EQ(p.Frames, 200 / 16);
  EXPECT_EQ(p.GetReadPosition(), 200 % 16);
  float* in2[] = {x.data() + 200};
  float* out[] = {y.data()};
  MAllocationCounter counter;
  p.Process(in2, out, 200);
  EXPECT_EQ(counter.GetCount(), 0);
  // The 8 samples left from the first call count towards the next frame, so the second call adds
  // 13 frames and the total is 25. Had they been dropped, it would be 24.
  EXPECT_EQ(p.Frames, 400 / 16);
}

namespace
{
  // The hook cannot see how much input has arrived, so the test stores that count in `Taken`
  // before each call and the hook notes it for every frame.
  struct TimingReader : MAudioFFTReader
  {
    std::vector<int> FrameAt;
    int Taken = 0;
    float FirstSample = 0;
    void ProcessBeforeWindowing(int, float* frame) override { FirstSample = frame[0]; }
    void ProcessFFT(int, float*) override { FrameAt.push_back(Taken); }
  };
} // namespace

TEST(MAudioFFTReader, FirstFrameAfterNThenEveryHop)
{
  TimingReader r;
  r.Size = 128;
  r.OverlapRatio = 0.75;
  r.Actualise();
  r.Reset();
  // Each sample's value is its own index, so the first value of a frame tells where that frame
  // begins.
  std::vector<float> x(1000);
  for (int i = 0; i < 1000; ++i)
    x[std::size_t(i)] = float(i);
  for (int i = 0; i < 1000; ++i)
  {
    // The count is set before the call and includes the sample about to be passed, because the
    // hook runs inside `Process`.
    r.Taken = i + 1;
    r.Process(x.data() + i, 1);
  }
  ASSERT_GE(r.FrameAt.size(), 3u);
  // Unlike the processors above, which complete a frame after the first hop, the reader waits for
  // a full 128 real samples.
  EXPECT_EQ(r.FrameAt[0], 128);
  EXPECT_EQ(r.FrameAt[1], 160);
  // After the first frame, 872 samples remain, which is 27 whole hops of 32, so there are 28
  // frames. The last comes at sample 992 and begins with the value 864.
  EXPECT_EQ(r.FrameAt.size(), std::size_t(1 + (1000 - 128) / 32));
  EXPECT_EQ(r.FirstSample, float(r.FrameAt.back() - 128)) << "oldest sample first";
}
