// The kernel unit's load-time objects: built in their listed order, empty until the first module (this program
// creates none), and destroyed in reverse order at exit.
#include "data/files/MFileFilter.h"
#include "data/resources/MBuiltInResources.h"
#include "kernel/events/MEvent.h"
#include "runtime/MGlobals.h"
#include "runtime/MLoadTimeObjects.h"
#include "runtime/MModule.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
  // Read by the earliest load-time constructor of this program, before the library's units have run any of
  // theirs: constant-initialised values are already there.
  struct EarlyView
  {
    unsigned char const* Buffer = MModuleResourceBuffer;
    long long Size = MModuleResourceBufferSize;
    int Built = MLoadTimeObjects::GetBuiltCount();
  };
  __attribute__((init_priority(101))) EarlyView const Early;

  std::vector<std::string> BuiltNames()
  {
    std::vector<std::string> names;
    for (int i = 0; i < MLoadTimeObjects::GetBuiltCount(); ++i)
      names.push_back(MLoadTimeObjects::GetBuiltName(i));
    return names;
  }

  void PrintDestroyed(char const* name)
  {
    std::fprintf(stderr, "[%s alive=%d]", name, MGlobals::IsAlive() ? 1 : 0);
  }
} // namespace

TEST(MLoadTimeObjectsTest, BuiltInTheListedOrderBeforeMain)
{
  EXPECT_EQ(Early.Built, 0) << "nothing of the kernel unit runs before the earliest initializer";
  EXPECT_EQ(BuiltNames(),
            (std::vector<std::string>{"MGlobalsInstance", "ModuleInstances", "MEventProcessor::Global", "MFileFilter"}));
  EXPECT_EQ(MLoadTimeObjects::GetBuiltName(-1), nullptr);
  EXPECT_EQ(MLoadTimeObjects::GetBuiltName(MLoadTimeObjects::GetBuiltCount()), nullptr);
}

TEST(MLoadTimeObjectsTest, BuiltInBlobIsConstantInitialised)
{
  ASSERT_NE(Early.Buffer, nullptr);
  EXPECT_EQ(Early.Buffer, MModuleResourceBuffer);
  EXPECT_EQ(Early.Size, MModuleResourceBufferSize);
  EXPECT_GT(Early.Size, 12);
}

TEST(MLoadTimeObjectsTest, EveryObjectIsEmptyBeforeTheFirstModule)
{
  MGlobals& g = MGlobalsInstance;
  EXPECT_FALSE(MGlobals::IsInitialized());
  EXPECT_EQ(ModuleInstances.GetCount(), 0);
  EXPECT_EQ(MEventProcessor::Global.GetQueuedCount(), 0);
  EXPECT_EQ(g.ResourceLibrary.GetItemCount(), 0);
  EXPECT_EQ(g.BitmapRepository.Get(), nullptr);
  EXPECT_EQ(g.ThreadPool.GetThreadCount(), 0);
  EXPECT_EQ(g.ThreadPool2.GetThreadCount(), 0);
  EXPECT_EQ(g.AttributePool.GetBlockCount(), 0);
  EXPECT_EQ(g.BufferPool.GetBlockCount(), 0);
  EXPECT_EQ(g.XmlItemPool.GetBlockCount(), 0);
  EXPECT_FALSE(g.Codecs.IsRegistryBuilt());
  // The predefined filters are built at load: one file type each.
  struct Filter
  {
    MFileFilter const& filter;
    char const* description;
  } const filters[] = {{MFileFilter::Audio, "Audio files"},
                       {MFileFilter::Images, "Image files"},
                       {MFileFilter::Text, "Text files"},
                       {MFileFilter::NAM, "NeuralAmp files"}};
  for (Filter const& f : filters)
  {
    ASSERT_EQ(f.filter.GetTypeCount(), 1);
    EXPECT_TRUE(f.filter.GetType(0).GetDescription() == MStringT<60>(f.description)) << f.description;
  }
}

// The exit in a child process: the objects go in the reverse order of their building, each while the globals,
// built first, are still alive.
TEST(MLoadTimeObjectsDeathTest, DestroyedInReverseOrderAtExit)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
    {
      MLoadTimeObjects::SetDestroyHook(&PrintDestroyed);
      std::exit(0);
    },
    testing::ExitedWithCode(0),
    testing::HasSubstr("[MFileFilter alive=1][MEventProcessor::Global alive=1][ModuleInstances alive=1]"
                       "[MGlobalsInstance alive=1]"));
}
