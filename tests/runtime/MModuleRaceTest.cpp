// Two host threads create the same module at once: one module results and the globals start once. Runs under
// ThreadSanitizer (label "threads").
#include "runtime/MGlobals.h"
#include "runtime/MModule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{
  std::atomic<int> Constructed{0};

  class CountedModule : public MModule
  {
  public:
    CountedModule() { Constructed.fetch_add(1); }
  };

  MModule* MakeModule(MStringT<60> const& id)
  {
    auto module = std::make_unique<CountedModule>();
    module->SetModuleID(id);
    return module.release();
  }
}

TEST(MModuleRace, TwoThreadsCreatingOneModuleGetTheSameOne)
{
  MModuleHooks::Factory previous = MModuleHooks::SetFactory(&MakeModule);
  for (int round = 0; round < 20; ++round)
  {
    int initialized = MGlobals::GetInitializationCount();
    int constructed = Constructed.load();
    std::atomic<int> ready{0};
    MModule* got[2] = {};
    auto create = [&](int i) {
      ready.fetch_add(1);
      while (ready.load() < 2)
        std::this_thread::yield();
      got[i] = MCreateModule(i == 0 ? "Shared" : "SHARED");
      MModuleAddRef(*got[i]);
    };
    std::thread a(create, 0);
    std::thread b(create, 1);
    a.join();
    b.join();
    ASSERT_NE(got[0], nullptr);
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(Constructed.load() - constructed, 1);
    EXPECT_EQ(MGlobals::GetInitializationCount() - initialized, 1);
    EXPECT_EQ(got[0]->GetReferenceCount(), 2);

    // The two instances go away on two threads as well; the last release tears everything down.
    std::thread c([&] { MModuleDecRef(*got[0]); });
    std::thread d([&] { MModuleDecRef(*got[1]); });
    c.join();
    d.join();
    EXPECT_EQ(MGetModuleCount(), 0);
    EXPECT_FALSE(MGlobals::IsInitialized());
  }
  MModuleHooks::SetFactory(previous);
}
