// Zero-latency partitioned convolution: the partition table and its thresholds, impulses at every kind of input
// position, numpy.convolve and scipy's fftconvolve on noise, independence of the call lengths and in-place use,
// pass-through without a response, state reset, the pool levels of the stage tasks, the caller level's steps half a
// level-0 block after its boundaries and the waits at block boundaries, late tasks (taken back from the pool when
// still queued), and no allocation while processing.
#include "audio/convolution/MConvolution.h"

#include "runtime/MGlobals.h"
#include "support/MAllocationCounter.h"
#include "support/MNumPyFloats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
  std::vector<float> Noise(int n, unsigned seed, float amplitude = 1.0f)
  {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-amplitude, amplitude);
    std::vector<float> x(std::size_t(std::max(n, 0)));
    for (float& v : x)
      v = value(random);
    return x;
  }

  /// A decaying noise response, as rooms give.
  std::vector<float> Response(int n, unsigned seed)
  {
    std::vector<float> h = Noise(n, seed);
    for (int i = 0; i < n; ++i)
      h[std::size_t(i)] *= float(std::exp(-3.0 * i / std::max(n, 1)));
    return h;
  }

  /// Runs `input` through a fresh state in calls of `call` samples (cycled), in place when asked.
  template<int N>
  std::vector<float> Convolve(MConvolution<float, N>& engine, std::vector<float> const& input,
                         std::vector<int> const& calls, bool inPlace = false)
  {
    typename MConvolution<float, N>::State state;
    EXPECT_TRUE(engine.InitializeState(state));
    std::vector<float> out(input.size());
    std::vector<float> buffer(input);
    std::size_t done = 0;
    for (std::size_t i = 0; done < input.size(); ++i)
    {
      int const n = int(std::min<std::size_t>(std::size_t(calls[i % calls.size()]), input.size() - done));
      if (inPlace)
      {
        engine.ProcessSamples(state, buffer.data() + done, buffer.data() + done, n);
        std::copy(buffer.begin() + long(done), buffer.begin() + long(done + std::size_t(n)), out.begin() + long(done));
      }
      else
        engine.ProcessSamples(state, input.data() + done, out.data() + done, n);
      done += std::size_t(n);
    }
    return out;
  }

  /// Equal within the rounding of a 256-term sum: relative to the output, at least that of an output of 4.
  void ExpectSame(std::vector<float> const& actual, std::vector<float> const& expected, char const* what)
  {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
      ASSERT_LE(std::fabs(actual[i] - expected[i]), 1e-5 * std::max(4.0f, std::fabs(expected[i])))
          << what << " sample " << i << ": " << actual[i] << " vs " << expected[i];
  }

  struct Row
  {
    int length;
    int directTaps;
    std::vector<int> counts6, delays6, counts3, delays3;
  };

  template<int N>
  void ExpectPartition(Row const& row, std::vector<int> const& counts, std::vector<int> const& delays)
  {
    std::vector<float> h = Noise(row.length, 7);
    MConvolution<float, N> engine;
    ASSERT_TRUE(engine.Initialize(h.data(), row.length, 1));
    EXPECT_EQ(engine.GetDirectTapCount(), row.directTaps) << "L = " << row.length;
    std::vector<int> gotCounts, gotDelays;
    for (int k = 0; k < engine.GetLevelCount(); ++k)
    {
      gotCounts.push_back(engine.GetPartitionCount(k));
      gotDelays.push_back(engine.GetLevelDelay(k));
    }
    EXPECT_EQ(gotCounts, counts) << "N = " << N << ", L = " << row.length;
    EXPECT_EQ(gotDelays, delays) << "N = " << N << ", L = " << row.length;
    for (int k = engine.GetLevelCount(); k < N; ++k)
      EXPECT_EQ(engine.GetPartitionCount(k), 0);
    EXPECT_EQ(engine.GetLargestBlock(), counts.empty() ? 0 : engine.GetBlockSize(int(counts.size()) - 1));

    // The head and the partitions tile 128·ceil(L/128) samples; level k starts where its results land.
    long long covered = std::min(row.length, 256);
    int held = 0;
    for (int k = 0; k < engine.GetLevelCount(); ++k)
    {
      int const b = engine.GetBlockSize(k);
      if (k > 0)
        held += engine.GetLevelDelay(k) * (b / 4);
      EXPECT_EQ(covered, 2 * b + held) << "level " << k << ", L = " << row.length;
      int const parts = engine.GetPartitionCount(k);
      for (int p = 0; p < parts; ++p)
      {
        int const expected = int(std::min<long long>(b, row.length - covered));
        EXPECT_EQ(engine.GetSpectrum(k, p).Length, expected);
        covered += std::max(expected, 0);
        if (p + 1 < parts)
        {
          EXPECT_EQ(expected, b);
        }
      }
    }
    EXPECT_EQ(covered, row.length);
  }

  // Blocks every worker of the pool on a flag, so queued tasks stay queued until Release.
  class PoolBlocker
  {
  public:
    PoolBlocker()
    {
      MThreadPool& pool = MConvolution<float, 6>::GetTaskPool();
      pool.EnsureStarted();
      int const workers = pool.GetThreadCount();
      for (int i = 0; i < workers; ++i)
        tasks.push_back(std::make_unique<Blocker>(*this));
      for (auto& task : tasks)
        pool.AddTask(*task, 4);
      while (started.load() < workers)
        std::this_thread::yield();
    }
    ~PoolBlocker() { Release(); }
    void Release()
    {
      open.store(true);
      for (auto& task : tasks)
        task->TaskWait();
    }

  private:
    struct Blocker : MThreadPool::Task
    {
      explicit Blocker(PoolBlocker& owner) : owner(owner) {}
      void ProcessTask() override
      {
        owner.started.fetch_add(1);
        while (!owner.open.load())
          std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      PoolBlocker& owner;
    };
    std::atomic<int> started{0};
    std::atomic<bool> open{false};
    std::vector<std::unique_ptr<Blocker>> tasks;
  };
}

TEST(MConvolution, PartitionsAsTheTableForBothLevelLimits)
{
  std::vector<Row> const rows = {
      {1, 16, {}, {}, {}, {}},
      {200, 208, {}, {}, {}, {}},
      {256, 256, {}, {}, {}, {}},
      {257, 256, {1}, {0}, {1}, {0}},
      {1535, 256, {10}, {0}, {10}, {0}},
      {1536, 256, {6, 1}, {0, 0}, {6, 1}, {0, 0}},
      {7000, 256, {9, 7, 1}, {0, 3, 1}, {9, 7, 1}, {0, 3, 1}},
      {24576, 256, {6, 6, 6, 1}, {0, 0, 0, 0}, {6, 6, 10}, {0, 0, 0}},
      {44100, 256, {7, 8, 7, 3}, {0, 1, 2, 1}, {7, 8, 19}, {0, 1, 2}},
      {240000, 256, {9, 6, 7, 7, 5}, {0, 3, 0, 1, 1}, {9, 6, 115}, {0, 3, 0}},
      {960000, 256, {6, 9, 6, 7, 7, 5}, {0, 0, 3, 0, 1, 1}, {6, 9, 466}, {0, 0, 3}},
  };
  for (Row const& row : rows)
  {
    ExpectPartition<6>(row, row.counts6, row.delays6);
    ExpectPartition<3>(row, row.counts3, row.delays3);
  }
}

TEST(MConvolution, LevelThresholds)
{
  struct Case
  {
    int length, levels6, levels3;
  };
  for (Case c : {Case{1535, 1, 1}, Case{1536, 2, 2}, Case{6143, 2, 2}, Case{6144, 3, 3}, Case{24575, 3, 3},
                 Case{24576, 4, 3}, Case{98303, 4, 3}, Case{98304, 5, 3}, Case{393215, 5, 3}, Case{393216, 6, 3}})
  {
    std::vector<float> h(std::size_t(c.length), 0.5f);
    MConvolution<float, 6> six;
    MConvolution<float, 3> three;
    ASSERT_TRUE(six.Initialize(h.data(), c.length, 1));
    ASSERT_TRUE(three.Initialize(h.data(), c.length, 1));
    EXPECT_EQ(six.GetLevelCount(), c.levels6) << c.length;
    EXPECT_EQ(three.GetLevelCount(), c.levels3) << c.length;
    // Below the highest level 6 to 9 partitions, except where the level above holds its surplus.
    for (int k = 0; k + 1 < six.GetLevelCount(); ++k)
    {
      EXPECT_GE(six.GetPartitionCount(k), 6) << c.length << " level " << k;
      EXPECT_LE(six.GetPartitionCount(k), 9) << c.length << " level " << k;
    }
  }
}

template<int N>
void CheckImpulses()
{
  for (int length : {1, 200, 256, 257, 1535, 1536, 7000, 30000})
  {
    std::vector<float> h = Response(length, unsigned(length));
    MConvolution<float, N> engine;
    ASSERT_TRUE(engine.Initialize(h.data(), length, 1));
    for (int position : {0, 1, 127, 128, 300, 1000, 2047})
    {
      std::vector<float> x(std::size_t(position + length + 300), 0.0f);
      x[std::size_t(position)] = 1.0f;
      std::vector<float> y = Convolve<N>(engine, x, {64, 37, 1000});
      double worst = 0;
      for (std::size_t i = 0; i < y.size(); ++i)
      {
        long long const j = (long long)i - position;
        double const expected = j >= 0 && j < length ? h[std::size_t(j)] : 0.0;
        worst = std::max(worst, std::fabs(y[i] - expected));
      }
      EXPECT_LT(worst, 2e-6) << "N = " << N << ", L = " << length << ", impulse at " << position;
    }
  }
}

TEST(MConvolution, AnImpulseAnywhereGivesTheResponseFromThatSample)
{
  CheckImpulses<6>();
  CheckImpulses<3>();
}

TEST(MConvolution, NoiseMatchesNumpyConvolve)
{
  std::vector<float> h = Response(7000, 11);
  std::vector<float> x = Noise(30000, 12, 0.5f);
  MConvolution<float, 6> engine;
  ASSERT_TRUE(engine.Initialize(h.data(), int(h.size()), 1));
  std::vector<float> y = Convolve<6>(engine, x, {128});
  std::vector<float> expected = MNumPyFloats::NumPy("r = np.convolve(a[0], a[1])[:len(a[0])]", {x, h});
  ASSERT_EQ(expected.size(), y.size());
  MNumPyFloats::ExpectClose(y, expected, 2e-4, "np.convolve");
}

TEST(MConvolution, ALongTailWithThreeLevelsMatchesScipyFftconvolve)
{
  // 100000 samples: a long third level with N = 3; five levels with N = 6.
  std::vector<float> h = Response(100000, 21);
  std::vector<float> x = Noise(140000, 22, 0.5f);
  std::vector<float> expected =
      MNumPyFloats::NumPy("import scipy.signal\nr = scipy.signal.fftconvolve(a[0], a[1])[:len(a[0])]", {x, h});
  ASSERT_EQ(expected.size(), x.size());
  MConvolution<float, 3> three;
  ASSERT_TRUE(three.Initialize(h.data(), int(h.size()), 1));
  EXPECT_GT(three.GetPartitionCount(2), 40); // the third level takes the whole tail
  MNumPyFloats::ExpectClose(Convolve<3>(three, x, {512}), expected, 1e-3, "fftconvolve, N = 3");
  MConvolution<float, 6> six;
  ASSERT_TRUE(six.Initialize(h.data(), int(h.size()), 1));
  EXPECT_EQ(six.GetLevelCount(), 5);
  MNumPyFloats::ExpectClose(Convolve<6>(six, x, {64}), expected, 1e-3, "fftconvolve, N = 6");
}

TEST(MConvolution, OutputDoesNotDependOnCallLengthsOrInPlace)
{
  std::vector<float> h = Response(9000, 31);
  std::vector<float> x = Noise(40000, 32);
  MConvolution<float, 6> engine;
  ASSERT_TRUE(engine.Initialize(h.data(), int(h.size()), 1));
  std::vector<float> const reference = Convolve<6>(engine, x, {128});
  for (std::vector<int> calls : {std::vector<int>{1}, {37}, {64}, {1000}, {4096}, {1, 37, 4096, 64, 128, 1000}})
  {
    // The direct head's kernel groups whole runs of four outputs, so the call length may move the last bit.
    SCOPED_TRACE(calls[0]);
    ExpectSame(Convolve<6>(engine, x, calls), reference, "call lengths");
    ExpectSame(Convolve<6>(engine, x, calls, true), reference, "in place");
  }
}

TEST(MConvolution, WithoutAResponseTheInputIsCopied)
{
  std::vector<float> x = Noise(1000, 41);
  MConvolution<float, 6> fresh;
  EXPECT_EQ(Convolve<6>(fresh, x, {100}), x);
  MConvolution<float, 6> empty;
  EXPECT_TRUE(empty.Initialize(nullptr, 0, 1));
  EXPECT_EQ(empty.GetDirectTapCount(), 0);
  EXPECT_EQ(Convolve<6>(empty, x, {100}), x);
  std::vector<float> h = Response(3000, 42);
  MConvolution<float, 3> cleared;
  ASSERT_TRUE(cleared.Initialize(h.data(), 3000, 1));
  cleared.Clear();
  EXPECT_EQ(cleared.GetLevelCount(), 0);
  EXPECT_EQ(Convolve<3>(cleared, x, {77}, true), x);
  // Counts below 1 touch nothing, with or without a response.
  std::vector<float> untouched(8, -2.0f);
  typename MConvolution<float, 6>::State idle;
  ASSERT_TRUE(fresh.InitializeState(idle));
  fresh.ProcessSamples(idle, x.data(), untouched.data(), 0);
  fresh.ProcessSamples(idle, x.data(), untouched.data(), -5);
  EXPECT_EQ(untouched, std::vector<float>(8, -2.0f));
  // One sample: 16 taps, the sample and 15 zeros; the output is the input times it.
  float const gain = 0.25f;
  MConvolution<float, 6> single;
  ASSERT_TRUE(single.Initialize(&gain, 1, 1));
  EXPECT_EQ(single.GetDirectTapCount(), 16);
  std::vector<float> y = Convolve<6>(single, x, {50});
  for (std::size_t i = 0; i < x.size(); ++i)
    ASSERT_EQ(y[i], x[i] * gain) << i;
}

TEST(MConvolution, AFailedInitializeLeavesTheEngineClearedAndPassingThrough)
{
  std::vector<float> h = Response(5000, 51);
  MConvolution<float, 6> engine;
  ASSERT_TRUE(engine.Initialize(h.data(), 5000, 1));
  typename MConvolution<float, 6>::State state;
  ASSERT_TRUE(engine.InitializeState(state));
  EXPECT_FALSE(engine.Initialize(nullptr, 5000, 1));
  EXPECT_TRUE(engine.GetInitializeFailed());
  EXPECT_EQ(engine.GetDirectTapCount(), 0);
  EXPECT_EQ(engine.GetLevelCount(), 0);
  // The state still has the old stages: it is not made for this engine any more and passes the input through.
  std::vector<float> x = Noise(700, 52), y(700);
  engine.ProcessSamples(state, x.data(), y.data(), 700);
  EXPECT_EQ(y, x);
  ASSERT_TRUE(engine.Initialize(h.data(), 5000, 1));
  EXPECT_FALSE(engine.GetInitializeFailed());
}

TEST(MConvolution, AfterInitializeStateNoTraceOfEarlierInputRemains)
{
  std::vector<float> h = Response(20000, 61);
  MConvolution<float, 6> engine;
  ASSERT_TRUE(engine.Initialize(h.data(), 20000, 1));
  typename MConvolution<float, 6>::State state;
  ASSERT_TRUE(engine.InitializeState(state));
  std::vector<float> noise = Noise(10000, 62), y(30000);
  engine.ProcessSamples(state, noise.data(), y.data(), 10000);
  ASSERT_TRUE(engine.InitializeState(state));
  std::vector<float> silence(30000, 0.0f);
  for (int done = 0; done < 30000; done += 333)
    engine.ProcessSamples(state, silence.data() + done, y.data() + done, std::min(333, 30000 - done));
  EXPECT_EQ(y, silence);
}

TEST(MConvolution, StageTasksQueueAtTheirPoolLevelsAheadOfTheirDelayAndAreAwaitedOnlyWhenTheirResultIsRead)
{
  std::vector<float> h = Response(44100, 71); // four levels: 128, 512, 2048, 8192
  MConvolution<float, 6> engine;
  ASSERT_TRUE(engine.Initialize(h.data(), 44100, 1));
  ASSERT_EQ(engine.GetLevelCount(), 4);
  std::vector<float> x = Noise(20000, 72);
  std::vector<float> const reference = Convolve<6>(engine, x, {128});

  typename MConvolution<float, 6>::State state;
  ASSERT_TRUE(engine.InitializeState(state));
  std::vector<float> y(x.size());
  MThreadPool& pool = MConvolution<float, 6>::GetTaskPool();
  EXPECT_TRUE(pool.IsWakerRunning());
  {
    PoolBlocker blocker;
    int const before4 = pool.GetQueuedCount(4), before3 = pool.GetQueuedCount(3);
    // Level 0's block completed at sample 128 is transformed and multiplied then, its inverse runs at sample 192.
    engine.ProcessSamples(state, x.data(), y.data(), 128);
    EXPECT_EQ(state.GetStage(0).CallerStep, 0);
    engine.ProcessSamples(state, x.data() + 128, y.data() + 128, 63);
    EXPECT_EQ(state.GetStage(0).CallerStep, 0) << "the inverse waits for the middle of the next level-0 block";
    engine.ProcessSamples(state, x.data() + 191, y.data() + 191, 1);
    EXPECT_EQ(state.GetStage(0).CallerStep, -1);
    // Levels 0 and 1 run on this thread: the level-1 block completed at sample 512 is worked on in four steps, each
    // half a level-0 block after a boundary (at samples 576, 704, 832 and 960), and nothing goes to the pool.
    engine.ProcessSamples(state, x.data() + 192, y.data() + 192, 511 - 192);
    EXPECT_EQ(state.GetStage(1).CallerStep, -1);
    engine.ProcessSamples(state, x.data() + 511, y.data() + 511, 1);
    EXPECT_EQ(state.GetStage(1).CallerStep, 0) << "the transform waits for the middle of the next level-0 block";
    engine.ProcessSamples(state, x.data() + 512, y.data() + 512, 63);
    EXPECT_EQ(state.GetStage(1).CallerStep, 0);
    engine.ProcessSamples(state, x.data() + 575, y.data() + 575, 1);
    EXPECT_EQ(state.GetStage(1).CallerStep, 1) << "the transform done at sample 576";
    engine.ProcessSamples(state, x.data() + 576, y.data() + 576, 192);
    EXPECT_EQ(state.GetStage(1).CallerStep, 2);
    engine.ProcessSamples(state, x.data() + 768, y.data() + 768, 128);
    EXPECT_EQ(state.GetStage(1).CallerStep, 3);
    engine.ProcessSamples(state, x.data() + 896, y.data() + 896, 64);
    EXPECT_EQ(state.GetStage(1).CallerStep, -1) << "done half a level-0 block before its result is read";
    // Level 2's input lags the stream by the level delays of levels 1 and 2 (128 + 1024 samples): the stream
    // completes its first block at sample 2048 − 1152 = 896, where it is queued at pool level 3.
    EXPECT_EQ(state.GetStage(2).Lead, 1152);
    EXPECT_EQ(state.GetStage(3).Lead, 1152 + 2048);
    EXPECT_EQ(pool.GetQueuedCount(4), before4);
    EXPECT_EQ(pool.GetQueuedCount(3), before3 + 1);
    EXPECT_EQ(state.GetStage(1).GetState(), MThreadPool::Task::Idle);
    EXPECT_EQ(state.GetStage(2).GetState(), MThreadPool::Task::Queued);
    // Its next block is complete at 2944, but the result of the first is read only from 4096: up to there the
    // caller never waits for the task.
    engine.ProcessSamples(state, x.data() + 960, y.data() + 960, 4095 - 960);
    EXPECT_EQ(state.GetStage(2).GetState(), MThreadPool::Task::Queued);
    EXPECT_EQ(state.GetBoundaryWaits(), 0);
    // At 4096 it is late: still queued, it is taken back and run here, and the next block's task is queued.
    engine.ProcessSamples(state, x.data() + 4095, y.data() + 4095, 1);
    EXPECT_EQ(state.GetLateCount(2), 1);
    EXPECT_EQ(state.GetTakenBackCount(), 1);
    EXPECT_EQ(state.GetStage(2).GetState(), MThreadPool::Task::Queued);
    EXPECT_EQ(pool.GetQueuedCount(3), before3 + 1);
  }
  {
    // Levels 2 and 3 go to pool levels 3 and 2: at sample 4992 (level 3: 8192 − 3200) both complete a block.
    int done = 4096;
    engine.ProcessSamples(state, x.data() + done, y.data() + done, 4991 - done);
    done = 4991;
    // The tasks of earlier blocks must be done before the workers are held, or the next boundary would wait for
    // a task queued behind the blockers.
    for (int k = 2; k < 4; ++k)
      state.GetStage(k).TaskWait();
    PoolBlocker blocker;
    int const before4 = pool.GetQueuedCount(4), before3 = pool.GetQueuedCount(3), before2 = pool.GetQueuedCount(2);
    engine.ProcessSamples(state, x.data() + done, y.data() + done, 1);
    done = 4992;
    EXPECT_EQ(pool.GetQueuedCount(4), before4);
    EXPECT_EQ(pool.GetQueuedCount(3), before3 + 1);
    EXPECT_EQ(pool.GetQueuedCount(2), before2 + 1);
    blocker.Release();
    engine.ProcessSamples(state, x.data() + done, y.data() + done, int(x.size()) - done);
  }
  ExpectSame(y, reference, "held pool");
}

TEST(MConvolution, LateTasksStallTheCallerButNeverChangeTheOutput)
{
  std::vector<float> h = Response(30000, 81);
  MConvolution<float, 6> engine;
  ASSERT_TRUE(engine.Initialize(h.data(), 30000, 1));
  std::vector<float> x = Noise(50176, 82); // 196 calls of 256
  std::vector<float> const reference = Convolve<6>(engine, x, {256});

  typename MConvolution<float, 6>::State state;
  ASSERT_TRUE(engine.InitializeState(state));
  std::vector<float> y(x.size());
  // Every few blocks the workers are held for a moment while the caller runs on.
  for (int done = 0; done < int(x.size()); done += 256)
  {
    if (done % 4096 == 0)
    {
      PoolBlocker blocker;
      std::thread release([&blocker] {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        blocker.Release();
      });
      engine.ProcessSamples(state, x.data() + done, y.data() + done, 256);
      release.join();
    }
    else
      engine.ProcessSamples(state, x.data() + done, y.data() + done, 256);
  }
  EXPECT_EQ(y, reference);
}

TEST(MConvolution, WithEveryWorkerHeldTheCallerRunsItsQueuedStagesAtTheirBoundaries)
{
  // Four levels; with no worker free a boundary that waited for the pool would never return.
  std::vector<float> h = Response(44100, 111);
  MConvolution<float, 6> engine;
  ASSERT_TRUE(engine.Initialize(h.data(), 44100, 1));
  ASSERT_EQ(engine.GetLevelCount(), 4);
  std::vector<float> x = Noise(40000, 112);
  std::vector<float> const reference = Convolve<6>(engine, x, {64});

  typename MConvolution<float, 6>::State state;
  ASSERT_TRUE(engine.InitializeState(state));
  std::vector<float> y(x.size());
  {
    PoolBlocker blocker;
    for (int done = 0; done < int(x.size()); done += 64)
      engine.ProcessSamples(state, x.data() + done, y.data() + done, std::min(64, int(x.size()) - done));
    // Each pool level's block after the first finds the previous one's task queued: level k has 40000 / (128·4^k)
    // blocks, less the first. Levels 0 and 1 run on the caller and are never late.
    int const expected[4] = {0, 0, 40000 / 2048 - 1, 40000 / 8192 - 1};
    for (int k = 0; k < 4; ++k)
    {
      EXPECT_EQ(state.GetLateCount(k), expected[k]) << "level " << k;
    }
    EXPECT_EQ(state.GetBoundaryWaits(), expected[1] + expected[2] + expected[3]);
    EXPECT_EQ(state.GetTakenBackCount(), state.GetBoundaryWaits()) << "no worker was free: every late task was queued";
    // The tasks of the last blocks are still queued: cleared before the workers are let go, they never run.
    state.Clear();
  }
  ExpectSame(y, reference, "every worker held");

  typename MConvolution<float, 6>::State fresh;
  ASSERT_TRUE(engine.InitializeState(fresh));
  EXPECT_EQ(fresh.GetLateCount(1), 0);
  EXPECT_EQ(fresh.GetTakenBackCount(), 0);
}

TEST(MConvolution, StageTasksRunOnTheDeadlinePoolApartFromTheOrdinaryPool)
{
  MConvolution<float, 6> engine; // starts the pool
  MThreadPool& pool = MConvolution<float, 6>::GetTaskPool();
  ASSERT_NE(&pool, &MGlobalsInstance.ThreadPool);
  EXPECT_EQ(pool.GetWorkerPriority(), MThread::Priority::Critical);
  EXPECT_EQ(MGlobalsInstance.ThreadPool.GetWorkerPriority(), MThread::Priority::Normal);
  ASSERT_GE(pool.GetThreadCount(), 2);
  EXPECT_LE(pool.GetThreadCount(), 6);
  while (!pool.AreWorkersStarted())
    std::this_thread::yield();
  for (int i = 0; i < pool.GetThreadCount(); ++i)
  {
    MPlatform::ThreadScheduling const s = pool.GetWorkerScheduling(i);
    EXPECT_TRUE(s.RealTime || s.Fallback) << "worker " << i;
  }
}

TEST(MConvolution, StateClearWaitsForARunningTask)
{
  std::vector<float> h = Response(100000, 91);
  MConvolution<float, 6> engine;
  ASSERT_TRUE(engine.Initialize(h.data(), 100000, 1));
  std::vector<float> x = Noise(8192, 92), y(8192);
  for (int round = 0; round < 20; ++round)
  {
    auto state = std::make_unique<MConvolution<float, 6>::State>();
    ASSERT_TRUE(engine.InitializeState(*state));
    engine.ProcessSamples(*state, x.data(), y.data(), 8192); // tasks of levels 1 to 3 queued right at the end
    state.reset();                                           // must wait for them before freeing the stages
  }
}

TEST(MConvolution, ProcessingAllocatesNothingAfterInitializeState)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  std::vector<float> h = Response(60000, 101);
  MConvolution<float, 6> engine;
  ASSERT_TRUE(engine.Initialize(h.data(), 60000, 1));
  typename MConvolution<float, 6>::State state;
  ASSERT_TRUE(engine.InitializeState(state));
  std::vector<float> x = Noise(70000, 102), y(70000);
  MAllocationCounter counter;
  for (int done = 0; done < 70000; done += 64)
    engine.ProcessSamples(state, x.data() + done, y.data() + done, std::min(64, 70000 - done));
  EXPECT_EQ(counter.GetCount(), 0);
}
