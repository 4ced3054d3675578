// Eight threads make the first lookups of two enumerations at once: the function-local resolver is constructed
// once, its tables are built once, and every thread finds its name. Run under ThreadSanitizer by scripts/tsan.
#include "values/MEnumerations.h"
#include "values/MKeywordResolver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(MKeywordResolverRace, EightThreadsMakeTheFirstLookupAtOnce)
{
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < 8)
        std::this_thread::yield();
      int country = t * 30;
      if (MLocale::Country::ParseString(MLocale::Country::Names[country]) != country)
        wrong.fetch_add(1);
      if (MStdIcon::ParseString(MStdIcon::Names[137 - t]) != 137 - t)
        wrong.fetch_add(1);
    });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(MKeywordResolverOf<MLocale::Country>().GetPrefixLength(), 10);
}
