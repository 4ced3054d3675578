#include "modular/MProductInfo.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(MProductInfo, IdentityAsHostsSeeIt)
{
  EXPECT_STREQ(MProductInfo::Name, "Vornhelm");
  EXPECT_STREQ(MProductInfo::Version, "2.8");
  EXPECT_EQ(MProductInfo::FourCC(MProductInfo::ManufacturerCode), 0x4476726Eu); // 'Dvrn'
  EXPECT_EQ(MProductInfo::FourCC(MProductInfo::ProductCode), 0x566E686Bu);      // 'Vnhk'
  EXPECT_EQ(std::strlen(MProductInfo::Vst3ClassId), 16u);
  EXPECT_STREQ(MProductInfo::Vst3Category, "Fx");
}
