/*
 * Runs real system threads through MThread and checks the result code, the start and finish events
 * and the fatal exception reports at each stage, from before Run to after destruction. The fixture
 * diverts those reports into one static list, so a case can compare exactly what was reported.
 * Values the other thread writes are read only after a latch wait, Join or the destructor, which
 * is why most of them need no lock.
 */
#include "kernel/events/MEventSynchronizer.h"
#include "kernel/threads/MThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
  class ThreadTest : public testing::Test
  {
  protected:
    void SetUp() override
    {
      MEventSynchronizer::SetActive(true);
      // The list is static and outlives each fixture object, so entries from an earlier test would
      // otherwise be counted here.
      Reports().clear();
      m_previousHook = MSetFatalExceptionHook([](MStringT<60> const& report) { Reports().push_back(report); });
    }
    // Puts back the hook that SetUp replaced, so reports raised after this test don't land in its
    // list.
    void TearDown() override { MSetFatalExceptionHook(m_previousHook); }

  public:
    static std::vector<MStringT<60>>& Reports()
    {
      static std::vector<MStringT<60>> reports;
      return reports;
    }

  private:
    MFatalExceptionHook m_previousHook = nullptr;
  };

  // Records copies of the event parameters with the number of the thread the handler ran on. Entry
  // i of Started and StartedOn belongs to the same call, and likewise for the Finished pair.
  class Notifications : public MEventTarget
  {
  public:
    std::vector<MOnThreadNotifyParams> Started;
    std::vector<std::uint32_t> StartedOn;
    std::vector<MOnThreadNotifyParams> Finished;
    std::vector<std::uint32_t> FinishedOn;

    void OnStart(MOnThreadNotifyParams& record)
    {
      Started.push_back(record);
      StartedOn.push_back(MPlatform::CurrentThreadNumber());
    }
    void OnFinish(MOnThreadNotifyParams& record)
    {
      Finished.push_back(record);
      FinishedOn.push_back(MPlatform::CurrentThreadNumber());
    }
  };
}

TEST_F(ThreadTest, ResultMovesFromNotStartedToRunningToTheBodysValue)
{
  // The first latch holds the test until the body is running, the second holds the body there.
  // Without them the body could return 42 before the running value is checked.
  std::latch entered(1);
  std::latch release(1);
  std::atomic<std::uint32_t> bodyThread{0};
  MThread thread([&] {
    bodyThread = MPlatform::CurrentThreadNumber();
    entered.count_down();
    release.wait();
    return 42;
  });
  // The literal is unsigned, so it is cast to match the int result: 0x80000001 becomes
  // -2147483647, and the running value 0x80000000 becomes -2147483648.
  EXPECT_EQ(thread.GetResult(), static_cast<int>(0x80000001u));
  EXPECT_FALSE(thread.HasSystemThread());
  thread.Run();
  entered.wait();
  EXPECT_EQ(thread.GetResult(), static_cast<int>(0x80000000u));
  EXPECT_TRUE(thread.HasSystemThread());
  release.count_down();
  thread.Join();
  EXPECT_EQ(thread.GetResult(), 42);
  EXPECT_NE(bodyThread.load(), MPlatform::CurrentThreadNumber());
  EXPECT_FALSE(thread.HasSystemThread());
}

TEST_F(ThreadTest, StartRunsOnTheNewThreadAndFinishIsQueuedOnTheProcessor)
{
  MEventProcessor processor(16);
  Notifications notifications;
  std::atomic<std::uint32_t> bodyThread{0};
  MThread thread([&] {
    bodyThread = MPlatform::CurrentThreadNumber();
    return 7;
  });
  // Handlers and processor are attached before Run, since the new thread may raise its start event
  // at once.
  thread.OnStart.Add(&notifications, &Notifications::OnStart);
  thread.OnFinish.Add(&notifications, &Notifications::OnFinish);
  thread.SetNotificationProcessor(&processor);
  thread.Run();
  thread.Join();

  ASSERT_EQ(notifications.Started.size(), 1u);
  EXPECT_EQ(notifications.Started[0].Processor, nullptr);
  EXPECT_EQ(notifications.Started[0].Thread, &thread);
  EXPECT_EQ(notifications.StartedOn[0], bodyThread.load()) << "the start event runs on the new thread";
  EXPECT_TRUE(notifications.Finished.empty()) << "the finish event is queued, not run";
  EXPECT_EQ(processor.GetQueuedCount(), 1);

  // Draining on the test thread is what makes FinishedOn equal this thread's number rather than
  // the body's.
  processor.ExecuteEvents();
  ASSERT_EQ(notifications.Finished.size(), 1u);
  EXPECT_EQ(notifications.Finished[0].Processor, &processor);
  EXPECT_EQ(notifications.Finished[0].Thread, &thread);
  EXPECT_EQ(notifications.FinishedOn[0], MPlatform::CurrentThreadNumber()) << "it runs where the processor drains";
}

TEST_F(ThreadTest, ThreadStoppedBeforeItsStartRunsNoBody)
{
  std::atomic<int> bodies{0};
  Notifications notifications;
  {
    MThread thread([&] { return ++bodies; });
    thread.OnStart.Add(&notifications, &Notifications::OnStart);
    thread.CreateSystemThread();  // waits for the start signal, which only the destructor posts
    EXPECT_TRUE(thread.HasSystemThread());
  }
  EXPECT_EQ(bodies.load(), 0);
  EXPECT_TRUE(notifications.Started.empty());
}

TEST_F(ThreadTest, ThreadDestroyedWithoutRunHasNoSystemThread)
{
  bool ran = false;
  {
    MThread thread([&] {
      ran = true;
      return 0;
    });
    EXPECT_FALSE(thread.HasSystemThread());
    thread.Join();  // nothing to join
  }
  EXPECT_FALSE(ran);
}

TEST_F(ThreadTest, BodyFailuresEndTheThreadCleanly)
{
  struct Case
  {
    char const* Name;
    std::function<int()> Body;
    // A body that throws returns no value, so the running value 0x80000000 stays as the result.
    int ExpectedResult;
    bool FinishQueued;
    std::vector<std::string> ExpectedReports;
  };
  Case const cases[] = {
      {"MException: the stored result is left, the finish event still queued",
       [] () -> int { throw MException(MStringT<60>(), "body failed", 0); }, static_cast<int>(0x80000000u), true, {}},
      {"foreign exception: reported", [] () -> int { throw std::runtime_error("x"); }, static_cast<int>(0x80000000u),
       false, {"SYSTEM EXCEPTION! MThreadProc"}},
      {"no body: the standard library's exception, reported", {}, static_cast<int>(0x80000000u), false,
       {"SYSTEM EXCEPTION! MThreadProc"}},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.Name);
    Reports().clear();
    // A fresh processor per case keeps queued counts from adding up, and being declared before the
    // thread it is destroyed after it.
    MEventProcessor processor(16);
    Notifications notifications;
    MThread thread(c.Body);
    thread.OnFinish.Add(&notifications, &Notifications::OnFinish);
    thread.SetNotificationProcessor(&processor);
    thread.Run();
    thread.Join();
    EXPECT_EQ(thread.GetResult(), c.ExpectedResult);
    EXPECT_EQ(processor.GetQueuedCount(), c.FinishQueued ? 1 : 0);
    // Must be an ASSERT: the loop below indexes Reports() by the expected count.
    ASSERT_EQ(Reports().size(), c.ExpectedReports.size());
    for (std::size_t i = 0; i < c.ExpectedReports.size(); ++i)
      EXPECT_EQ(Reports()[i], MStringT<60>(c.ExpectedReports[i].c_str()));
  }
}

namespace
{
  // A derived thread whose body and finish use its own members.
  class CountingThread : public MThread
  {
  public:
    // Joins while Count, Finished and the overrides still exist; by the time the base destructor
    // runs, the derived part is gone.
    ~CountingThread() override { Join(); }
    int Thread() override
    {
      for (int i = 0; i < 1000; ++i)
        ++Count;
      return Count;
    }
    void FinishThread() override { Finished = true; }
    int Count = 0;
    bool Finished = false;
  };
}

TEST_F(ThreadTest, DerivedBodyAndFinishRunOnce)
{
  CountingThread thread;
  thread.Run();
  thread.Join();
  EXPECT_EQ(thread.GetResult(), 1000);
  EXPECT_TRUE(thread.Finished);
  thread.Run();  // a system thread is created once per object: the body does not run again
  thread.Join();
  // Count is never reset, so a second run of the body would leave 2000.
  EXPECT_EQ(thread.Count, 1000);
}

TEST(MThreadPriority, NamesInOrder)
{
  std::vector<std::string> names(MThread::Priority::Names, MThread::Priority::Names + 7);
  EXPECT_EQ(names, (std::vector<std::string>{"Idle", "Lowest", "Low", "Normal", "High", "Highest", "Critical"}));
  // Priority values index Names, so the order matters: Normal has to be 3.
  EXPECT_STREQ(MThread::Priority::Names[MThread::Priority::Normal], "Normal");
}
