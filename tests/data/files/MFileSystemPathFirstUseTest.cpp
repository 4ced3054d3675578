// Two threads ask for system folders before the table exists: it is filled once and both see the same texts.
// A program of its own, so that nothing fills the table before the race. Runs under ThreadSanitizer too.

#include "data/MFileTestEnvironment.h"

#include "data/files/MFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace MFileTest;
using S = MFile::SystemPath;

TEST(MFileSystemPathFirstUseTest, TwoThreadsFillTheTableOnce)
{
  std::atomic<int> ready{0};
  std::string seen[2][S::Count];
  auto ask = [&](int thread) {
    ready.fetch_add(1);
    while (ready.load() < 2)
    {
    }
    for (int i = 0; i < S::Count; ++i)
    {
      // Only the folders inside the sandbox are fetched (and so created).
      S::Enum value = S::Enum(thread == 0 ? i : S::Count - 1 - i);
      if (value != S::Applications && value != S::SystemFolder && value != S::Fonts)
        seen[thread][value] = Text(S::Get(value));
    }
  };
  std::thread first(ask, 0), second(ask, 1);
  first.join();
  second.join();
  for (int i = 0; i < S::Count; ++i)
    EXPECT_EQ(seen[0][i], seen[1][i]) << "value " << i;
  EXPECT_EQ(seen[0][S::Home], Tree().Path("home"));
  EXPECT_EQ(seen[0][S::UserData], Tree().Path("user/Dravenor"));
}
