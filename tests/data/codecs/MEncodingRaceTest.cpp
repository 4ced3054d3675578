// First uses of the codec registry and of a code page's reverse map from several threads at once: each is built
// exactly once, and every thread sees it whole. ThreadSanitizer runs this test as well.
#include "data/codecs/MEncoding.h"

#include "data/EncodingTestSupport.h"
#include "data/buffers/MDataGlobals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

using namespace EncodingTest;

TEST(MEncodingRaceTest, ThreadsArrivingFirstBuildEachMapOnce)
{
  MEncoding& codecs = MDataGlobals::Codecs();
  int const koi8r = 0;
  constexpr int Threads = 4;
  constexpr int Rounds = 200;
  for (int round = 0; round < Rounds; ++round)
  {
    codecs.Clear(); // no codec is in use between rounds
    int const buildsBefore = codecs.GetTableCodec(koi8r).GetReverseMapBuildCount();
    std::latch start(Threads);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
      threads.emplace_back([&]
      {
        start.arrive_and_wait();
        MEncoding::Codec const& codec = MEncoding::GetCodec("koi8-r");
        // Zhe, the euro sign (not in KOI8-R) and 'a'.
        MBuffer bytes = codec.Encode(Units({0x0416, 0x20AC, 'a'}), 0);
        if (Bytes(bytes) != "\xF6" "a" || &codec != &codecs.GetTableCodec(koi8r))
          wrong.fetch_add(1);
      });
    for (std::thread& thread : threads)
      thread.join();
    ASSERT_EQ(wrong.load(), 0) << "round " << round;
    ASSERT_EQ(codecs.GetTableCodec(koi8r).GetReverseMapBuildCount(), buildsBefore + 1) << "round " << round;
    ASSERT_TRUE(codecs.IsRegistryBuilt());
  }
}
