#include "modular/MProductInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

TEST(MProductInfo, IdentityAsHostsSeeIt)
{
  EXPECT_STREQ(MProductInfo::Name, "Vornhelm");
  EXPECT_STREQ(MProductInfo::Version, "2.8");
  EXPECT_EQ(MProductInfo::VersionNumber, 133120u);
  EXPECT_EQ(MProductInfo::FourCC(MProductInfo::ManufacturerCode), 0x4476726Eu); // 'Dvrn'
  EXPECT_EQ(MProductInfo::FourCC(MProductInfo::ProductCode), 0x566E686Bu);      // 'Vnhk'
  EXPECT_EQ(std::strlen(MProductInfo::Vst3ClassId), 16u);
  EXPECT_STREQ(MProductInfo::Vst3Category, "Fx");
}

TEST(MProductInfo, NumericVersionMatchesTheText)
{
  unsigned major = 0, minor = 0;
  ASSERT_EQ(std::sscanf(MProductInfo::Version, "%u.%u", &major, &minor), 2);
  EXPECT_EQ(MProductInfo::VersionNumber >> 16, major);
  EXPECT_EQ((MProductInfo::VersionNumber >> 8) & 0xFF, minor);
}
