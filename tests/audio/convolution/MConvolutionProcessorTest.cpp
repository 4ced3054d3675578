// Cross-faded convolution rebuilds: the fade's length and weights, a fade ending inside a block, requests that
// coalesce, Initialize against a queued or running rebuild, a throwing or clearing GenerateIR, destruction during a
// rebuild, long blocks, and no allocation on the audio thread.
#include "audio/convolution/MConvolutionProcessor.h"

#include "kernel/system/MDebugCheck.h"
#include "kernel/system/MException.h"
#include "runtime/MGlobals.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace
{
  std::vector<float> Noise(int n, unsigned seed)
  {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> x(static_cast<std::size_t>(n));
    for (float& v : x)
      v = value(random);
    return x;
  }

  /// A user class: each build gives every channel the response set last (channel c scaled by c + 1), or clears the
  /// processor, or throws, or fails to partition; builds can be slowed down.
  class Convolver : public MConvolutionProcessor<float, 6>
  {
  public:
    void SetResponse(std::vector<float> response)
    {
      std::lock_guard<std::mutex> guard(lock);
      this->response = std::move(response);
    }
    void GenerateIR(Processor& processor) override
    {
      builds.fetch_add(1);
      int const delay = sleepMilliseconds.load();
      if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      if (throwNext.exchange(false))
        throw MException(MStringT<60>(), "The response file is missing.", 0);
      if (clearNext.exchange(false))
      {
        processor.Clear();
        return;
      }
      std::vector<float> h;
      {
        std::lock_guard<std::mutex> guard(lock);
        h = response;
      }
      for (int c = 0; c < processor.GetChannelCount(); ++c)
      {
        std::vector<float> scaled(h);
        for (float& v : scaled)
          v *= float(c + 1);
        if (failNext.load())
          processor.GetEngine(c).Initialize(nullptr, 100, 1);
        else
          processor.GetEngine(c).Initialize(scaled.data(), int(scaled.size()), 1);
      }
      failNext.store(false);
    }

    std::atomic<int> builds{0};
    std::atomic<int> sleepMilliseconds{0};
    std::atomic<bool> throwNext{false};
    std::atomic<bool> clearNext{false};
    std::atomic<bool> failNext{false};

  private:
    std::mutex lock;
    std::vector<float> response;
  };

  using Processor = MProcessorCrossFadedFinal<Convolver>;

  /// Planar channels of one run, with the pointer tables ProcessSamples takes.
  struct Channels
  {
    Channels(int channels, int length) : data(std::size_t(channels), std::vector<float>(std::size_t(length)))
    {
      for (auto& channel : data)
        pointers.push_back(channel.data());
    }
    float** At(int offset)
    {
      shifted.clear();
      for (auto& channel : data)
        shifted.push_back(channel.data() + offset);
      return shifted.data();
    }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers, shifted;
  };

  /// Processes [from, to) of `in` into `out` in blocks of `block`.
  void Process(Processor& p, Channels& in, Channels& out, int from, int to, int block)
  {
    for (int done = from; done < to; done += block)
    {
      int const n = std::min(block, to - done);
      float** x = in.At(done);
      std::vector<float*> inputs(x, x + in.data.size());
      p.ProcessSamples(inputs.data(), out.At(done), n);
    }
  }

  /// A rebuild requested, queued by one block and finished before the next.
  void RebuildNow(Processor& p, Channels& in, Channels& out, int at, int block)
  {
    p.RequestRegenerate();
    Process(p, in, out, at, at + block, block);
    p.TaskWait();
  }

  Channels Constant(int channels, int length, float value)
  {
    Channels c(channels, length);
    for (auto& channel : c.data)
      std::fill(channel.begin(), channel.end(), value);
    return c;
  }

  int g_debugChecks = 0;
  void CountCheck(char const*)
  {
    ++g_debugChecks;
  }
}

TEST(MConvolutionProcessor, BuildNowPlaysAtOnceAndEveryChannelHasItsEngine)
{
  Processor p;
  p.SetResponse({0.5f});
  ASSERT_TRUE(p.Initialize(2, 48000.0, 1));
  EXPECT_EQ(p.builds.load(), 1);
  EXPECT_EQ(p.GetCurrentProcessor().GetChannelCount(), 2);
  Channels in = Constant(2, 256, 1.0f), out(2, 256);
  Process(p, in, out, 0, 256, 64);
  EXPECT_FALSE(p.IsFading());
  for (int i = 0; i < 256; ++i)
  {
    ASSERT_EQ(out.data[0][std::size_t(i)], 0.5f);
    ASSERT_EQ(out.data[1][std::size_t(i)], 1.0f);
  }
}

TEST(MConvolutionProcessor, FadeLengthFollowsTheSampleRateAndTheWeightsAddToOne)
{
  struct Case
  {
    double rate;
    int length;
  };
  for (Case c : {Case{48000.0, 2400}, Case{44100.0, 2205}, Case{96000.0, 4800}})
  {
    SCOPED_TRACE(c.rate);
    // From 1 to 0: the output is the old weight alone; it falls linearly over the fade length.
    Processor down;
    down.SetResponse({1.0f});
    ASSERT_TRUE(down.Initialize(1, c.rate, 1));
    down.SetResponse({0.0f});
    Channels in = Constant(1, 8192, 1.0f), out(1, 8192);
    RebuildNow(down, in, out, 0, 64);
    Process(down, in, out, 64, 8192, 64);
    std::vector<float> const& y = out.data[0];
    int fadeEnd = 64;
    while (fadeEnd < 8192 && y[std::size_t(fadeEnd)] > 0.0f)
      ++fadeEnd;
    EXPECT_NEAR(fadeEnd - 64, c.length, 1);
    EXPECT_FLOAT_EQ(y[64], 1.0f);
    for (int i = 64; i < fadeEnd; ++i)
      ASSERT_NEAR(y[std::size_t(i)], 1.0 - double(i - 64) / c.length, 1e-5) << i;
    EXPECT_FALSE(down.IsFading());

    // From 1 to 1: old and new weights add to 1 at every sample.
    Processor same;
    same.SetResponse({1.0f});
    ASSERT_TRUE(same.Initialize(1, c.rate, 1));
    Channels sameOut(1, 8192);
    RebuildNow(same, in, sameOut, 0, 100);
    Process(same, in, sameOut, 100, 8192, 100);
    for (int i = 0; i < 8192; ++i)
      ASSERT_NEAR(sameOut.data[0][std::size_t(i)], 1.0f, 1e-6) << i;
  }
}

TEST(MConvolutionProcessor, AFadeEndingInsideABlockHandsTheRestToTheNewProcessor)
{
  Processor p;
  p.SetResponse({1.0f});
  ASSERT_TRUE(p.Initialize(2, 48000.0, 1));
  MConvolutionProcessorBase<float, 6>* first = &p.GetCurrentProcessor();
  p.SetResponse({0.25f});
  Channels in = Constant(2, 5000, 1.0f), out(2, 5000);
  RebuildNow(p, in, out, 0, 1000);
  // Blocks 1000 .. 1999 and 2000 .. 2999 fade; the fade of 2400 samples ends at 3400 inside the third block.
  Process(p, in, out, 1000, 3000, 1000);
  EXPECT_TRUE(p.IsFading());
  EXPECT_EQ(&p.GetCurrentProcessor(), first);
  Process(p, in, out, 3000, 4000, 1000);
  EXPECT_FALSE(p.IsFading());
  EXPECT_NE(&p.GetCurrentProcessor(), first);
  for (int c = 0; c < 2; ++c)
  {
    float const newGain = 0.25f * float(c + 1), oldGain = float(c + 1);
    for (int i = 3401; i < 4000; ++i)
      ASSERT_EQ(out.data[std::size_t(c)][std::size_t(i)], newGain) << i;
    // Inside the fade: the linear mix of both.
    double const w = 1.0 - 1200.0 / 2400.0;
    EXPECT_NEAR(out.data[std::size_t(c)][2200], w * oldGain + (1 - w) * newGain, 1e-4);
  }
  Process(p, in, out, 4000, 5000, 1000);
  EXPECT_EQ(out.data[1][4999], 0.5f);
}

TEST(MConvolutionProcessor, RequestsDuringARebuildOrAFadeCoalesceIntoOneRebuildAfterBoth)
{
  Processor p;
  p.SetResponse({1.0f});
  ASSERT_TRUE(p.Initialize(1, 48000.0, 1));
  p.sleepMilliseconds.store(30);
  Channels in = Constant(1, 48000, 1.0f), out(1, 48000);
  p.SetResponse({0.5f});
  p.RequestRegenerate();
  Process(p, in, out, 0, 64, 64);
  EXPECT_TRUE(p.IsBuilding());
  // More requests while the rebuild runs.
  p.RequestRegenerate();
  p.RequestRegenerate();
  int done = 64;
  while (p.IsBuilding())
  {
    Process(p, in, out, done, done + 64, 64);
    done += 64;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(p.IsFading());
  EXPECT_EQ(p.builds.load(), 2);
  // Requests during the fade too; none is taken up before the fade ends.
  p.RequestRegenerate();
  while (p.IsFading())
  {
    EXPECT_FALSE(p.IsBuilding());
    Process(p, in, out, done, done + 64, 64);
    done += 64;
  }
  EXPECT_EQ(p.builds.load(), 2);
  p.SetResponse({0.25f});
  Process(p, in, out, done, done + 64, 64); // the pending request starts one rebuild
  done += 64;
  EXPECT_TRUE(p.IsBuilding());
  p.TaskWait();
  while (done + 64 <= 48000 && (p.IsBuilding() || p.IsFading()))
  {
    Process(p, in, out, done, done + 64, 64);
    done += 64;
  }
  EXPECT_EQ(p.builds.load(), 3);
  Process(p, in, out, done, done + 64, 64);
  EXPECT_EQ(out.data[0][std::size_t(done)], 0.25f);
  EXPECT_EQ(p.builds.load(), 3);
}

TEST(MConvolutionProcessor, InitializeCancelsAQueuedRebuildAndPlaysTheNewBuildWithoutAFade)
{
  Processor p;
  p.SetResponse({1.0f});
  ASSERT_TRUE(p.Initialize(1, 48000.0, 1));
  Channels in = Constant(1, 1024, 1.0f), out(1, 1024);
  // Hold every worker so the rebuild stays queued.
  MThreadPool& pool = MGlobalsInstance.ThreadPool;
  std::atomic<bool> open{false};
  std::atomic<int> started{0};
  struct Hold : MThreadPool::Task
  {
    std::atomic<bool>* open;
    std::atomic<int>* started;
    void ProcessTask() override
    {
      started->fetch_add(1);
      while (!open->load())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  };
  std::vector<std::unique_ptr<Hold>> holds;
  for (int i = 0; i < pool.GetThreadCount(); ++i)
  {
    holds.push_back(std::make_unique<Hold>());
    holds.back()->open = &open;
    holds.back()->started = &started;
    pool.AddTask(*holds.back(), 4);
  }
  while (started.load() < pool.GetThreadCount())
    std::this_thread::yield();
  p.RequestRegenerate();
  Process(p, in, out, 0, 64, 64);
  EXPECT_EQ(p.GetState(), MThreadPool::Task::Queued);
  p.SetResponse({0.125f});
  ASSERT_TRUE(p.Initialize(1, 48000.0, 1));
  EXPECT_EQ(p.GetState(), MThreadPool::Task::Idle);
  open.store(true);
  for (auto& hold : holds)
    hold->TaskWait();
  EXPECT_EQ(p.builds.load(), 2); // the first build and Initialize's; the queued one never ran
  Process(p, in, out, 64, 1024, 64);
  EXPECT_FALSE(p.IsFading());
  for (int i = 64; i < 1024; ++i)
    ASSERT_EQ(out.data[0][std::size_t(i)], 0.125f) << i;
}

TEST(MConvolutionProcessor, InitializeWaitsForARunningRebuild)
{
  Processor p;
  p.SetResponse(Noise(20000, 5));
  ASSERT_TRUE(p.Initialize(2, 48000.0, 1));
  p.sleepMilliseconds.store(40);
  Channels in(2, 256), out(2, 256);
  p.RequestRegenerate();
  Process(p, in, out, 0, 64, 64);
  while (p.builds.load() < 2)
    std::this_thread::yield(); // the rebuild is running now
  p.sleepMilliseconds.store(0);
  ASSERT_TRUE(p.Initialize(2, 48000.0, 1));
  EXPECT_EQ(p.GetState(), MThreadPool::Task::Idle);
  EXPECT_FALSE(p.IsBuilding());
  Process(p, in, out, 64, 256, 64);
  EXPECT_FALSE(p.IsFading());
}

TEST(MConvolutionProcessor, DestructionDuringARebuildWaitsForIt)
{
  for (int round = 0; round < 5; ++round)
  {
    auto p = std::make_unique<Processor>();
    p->SetResponse(Noise(30000, unsigned(round)));
    ASSERT_TRUE(p->Initialize(2, 48000.0, 1));
    p->sleepMilliseconds.store(5 * round);
    Channels in(2, 128), out(2, 128);
    p->RequestRegenerate();
    Process(*p, in, out, 0, 128, 64);
    p.reset();
  }
}

TEST(MConvolutionProcessor, AThrowingGenerateIRKeepsTheCurrentProcessorAndALaterRequestRetries)
{
  Processor p;
  p.SetResponse({1.0f});
  ASSERT_TRUE(p.Initialize(1, 48000.0, 1));
  Channels in = Constant(1, 20000, 1.0f), out(1, 20000);
  p.throwNext.store(true);
  RebuildNow(p, in, out, 0, 64);
  EXPECT_EQ(p.GetErrorText(), MStringT<60>("The response file is missing."));
  Process(p, in, out, 64, 128, 64);
  EXPECT_FALSE(p.IsBuilding());
  EXPECT_FALSE(p.IsFading());
  EXPECT_EQ(out.data[0][127], 1.0f);
  // A failed partitioning is a failure too.
  p.failNext.store(true);
  RebuildNow(p, in, out, 128, 64);
  Process(p, in, out, 192, 256, 64);
  EXPECT_FALSE(p.IsBuilding());
  EXPECT_FALSE(p.IsFading());
  EXPECT_EQ(out.data[0][255], 1.0f);
  // The next request builds.
  p.SetResponse({0.5f});
  RebuildNow(p, in, out, 256, 64);
  Process(p, in, out, 320, 20000, 64);
  EXPECT_EQ(p.builds.load(), 4);
  EXPECT_EQ(out.data[0][19999], 0.5f);
}

TEST(MConvolutionProcessor, EdgeCases)
{
  {
    // A processor cleared by GenerateIR passes its input through on every channel.
    Processor p;
    p.clearNext.store(true);
    ASSERT_TRUE(p.Initialize(3, 48000.0, 1));
    Channels in(3, 500), out(3, 500);
    for (int c = 0; c < 3; ++c)
      in.data[std::size_t(c)] = Noise(500, unsigned(c));
    Process(p, in, out, 0, 500, 100);
    EXPECT_EQ(out.data, in.data);
  }
  {
    // A failed build in Initialize: false, and the new processor passes through.
    Processor p;
    p.throwNext.store(true);
    EXPECT_FALSE(p.Initialize(1, 48000.0, 1));
    Channels in(1, 300), out(1, 300);
    in.data[0] = Noise(300, 9);
    Process(p, in, out, 0, 300, 300);
    EXPECT_EQ(out.data, in.data);
  }
  {
    // Before Initialize (no channels) nothing is written.
    Processor p;
    Channels in = Constant(1, 64, 1.0f), out = Constant(1, 64, -7.0f);
    p.ProcessSamples(in.pointers.data(), out.pointers.data(), 64);
    EXPECT_EQ(out.data[0], std::vector<float>(64, -7.0f));
  }
  {
    // Emptied as on a reset: no channels, nothing written, until Initialize builds again.
    Processor p;
    p.SetResponse({0.5f});
    ASSERT_TRUE(p.Initialize(2, 48000.0, 1));
    p.RequestRegenerate();
    p.Clear();
    EXPECT_EQ(p.GetChannelCount(), 0);
    EXPECT_EQ(p.GetCurrentProcessor().GetChannelCount(), 0);
    Channels in = Constant(2, 64, 1.0f), out = Constant(2, 64, -3.0f);
    p.ProcessSamples(in.pointers.data(), out.pointers.data(), 64);
    EXPECT_EQ(out.data[1], std::vector<float>(64, -3.0f));
    EXPECT_FALSE(p.IsBuilding());
    ASSERT_TRUE(p.Initialize(2, 48000.0, 1));
    p.ProcessSamples(in.pointers.data(), out.pointers.data(), 64);
    EXPECT_EQ(out.data[1], std::vector<float>(64, 1.0f));
  }
  {
    // A fade length of 0 (a sample rate below 20 Hz): the new processor takes over in the next block.
    Processor p;
    p.SetResponse({1.0f});
    ASSERT_TRUE(p.Initialize(1, 10.0, 1));
    p.SetResponse({0.75f});
    Channels in = Constant(1, 192, 1.0f), out(1, 192);
    RebuildNow(p, in, out, 0, 64);
    Process(p, in, out, 64, 192, 64);
    EXPECT_FALSE(p.IsFading());
    for (int i = 64; i < 192; ++i)
      ASSERT_EQ(out.data[0][std::size_t(i)], 0.75f) << i;
  }
#if VH_DEBUG_CHECKS
  {
    // The input is read twice during a fade: the same buffer for both is a caller error.
    Processor p;
    p.SetResponse({1.0f});
    ASSERT_TRUE(p.Initialize(1, 48000.0, 1));
    Channels io(1, 64);
    g_debugChecks = 0;
    MDebugCheckHook previous = MSetDebugCheckHook(&CountCheck);
    p.ProcessSamples(io.pointers.data(), io.pointers.data(), 64);
    MSetDebugCheckHook(previous);
    EXPECT_EQ(g_debugChecks, 1);
  }
#endif
}

TEST(MConvolutionProcessor, LongBlocksDuringAFadeGiveTheSameOutputAsShortOnes)
{
  std::vector<float> first = Noise(3000, 1), second = Noise(5000, 2);
  for (float& v : first)
    v *= 0.05f;
  for (float& v : second)
    v *= 0.05f;
  Channels in(2, 16384);
  in.data[0] = Noise(16384, 3);
  in.data[1] = Noise(16384, 4);
  std::vector<std::vector<std::vector<float>>> results;
  for (int block : {64, 1000, 4096})
  {
    Processor p;
    p.SetResponse(first);
    ASSERT_TRUE(p.Initialize(2, 48000.0, 1));
    p.SetResponse(second);
    Channels out(2, 16384);
    RebuildNow(p, in, out, 0, 128);
    Process(p, in, out, 128, 16384, block);
    EXPECT_FALSE(p.IsFading());
    results.push_back(out.data);
  }
  for (std::size_t r = 1; r < results.size(); ++r)
    for (int c = 0; c < 2; ++c)
      for (std::size_t i = 0; i < 16384; ++i)
        ASSERT_NEAR(results[r][std::size_t(c)][i], results[0][std::size_t(c)][i], 2e-5) << r << " " << c << " " << i;
}

TEST(MConvolutionProcessor, NoAllocationOnTheAudioThreadInFadesOfBlocksUpTo1024)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  for (int channels : {2, 6})
  {
    SCOPED_TRACE(channels);
    Processor p;
    p.SetResponse(Noise(20000, 7));
    ASSERT_TRUE(p.Initialize(channels, 48000.0, 1));
    Channels in(channels, 1024 * 12), out(channels, 1024 * 12);
    for (int block : {64, 1024})
    {
      p.SetResponse(Noise(9000, unsigned(block)));
      p.RequestRegenerate();
      long long allocations = 0;
      for (int done = 0; done + block <= 1024 * 12; done += block)
      {
        if (done == block)
          p.TaskWait(); // the rebuild is done: the fade starts in this block
        float** x = in.At(done);
        std::vector<float*> inputs(x, x + channels);
        float** y = out.At(done);
        std::vector<float*> outputs(y, y + channels);
        MAllocationCounter counter;
        p.ProcessSamples(inputs.data(), outputs.data(), block);
        allocations += counter.GetCount();
      }
      EXPECT_EQ(allocations, 0) << "block " << block;
    }
  }
}
