// The value holder of settings: own value or bound variable, the set flag, and what a copy takes.
#include "kernel/MTypeStorage.h"

#include <gtest/gtest.h>

TEST(MTypeStorageTest, OwnValueAndBoundVariable)
{
  MTypeStorage<double, double> storage;
  EXPECT_FALSE(storage.IsSet());
  EXPECT_TRUE(storage.IsOwn());
  EXPECT_EQ(storage.Get(), 0.0);
  storage.Set(2.5);
  EXPECT_TRUE(storage.IsSet());
  EXPECT_EQ(double(storage), 2.5);

  double outside = 7.0;
  storage.Bind(&outside);
  EXPECT_FALSE(storage.IsOwn());
  EXPECT_EQ(storage.Get(), 7.0);
  storage = 9.0; // writes the variable in use
  EXPECT_EQ(outside, 9.0);
  storage.Bind(nullptr);
  EXPECT_EQ(storage.Get(), 2.5); // the own value was kept
  storage.ResetSet();
  EXPECT_FALSE(storage.IsSet());
}

TEST(MTypeStorageTest, CopiesTakeTheOwnValueOrTheBinding)
{
  MTypeStorage<int, int> own(5);
  MTypeStorage<int, int> copy(own);
  EXPECT_TRUE(copy.IsOwn()); // its own value, not a pointer into the source
  EXPECT_TRUE(copy.IsSet());
  own.Set(6);
  EXPECT_EQ(copy.Get(), 5);

  int variable = 11;
  MTypeStorage<int, int> bound;
  bound.Bind(&variable);
  MTypeStorage<int, int> boundCopy;
  boundCopy = bound;
  EXPECT_FALSE(boundCopy.IsOwn());
  EXPECT_FALSE(boundCopy.IsSet()); // the flag travels with the copy
  variable = 12;
  EXPECT_EQ(boundCopy.Get(), 12);

  MTypeStorage<char, char> unset;
  MTypeStorage<char, char> unsetCopy(unset);
  EXPECT_FALSE(unsetCopy.IsSet());
  EXPECT_EQ(unsetCopy.Get(), 0);
}
