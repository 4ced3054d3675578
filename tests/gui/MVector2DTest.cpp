#include "data/xml/MVariant.h"
#include "gui/MVector2D.h"
#include "kernel/strings/MStringUtf8.h"

#include <gtest/gtest.h>

TEST(MVector2D, TextOfAnIntegerVector)
{
  MVector2DT<int> v(10, 20);
  EXPECT_EQ(MStringDetail::EncodeUtf8(v.GetString()), "10,20");
  MString message = MString::Format("at {0}").arg(MVector2DT<int>(-3, 0));
  EXPECT_EQ(MStringDetail::EncodeUtf8(message), "at -3,0");
  EXPECT_EQ(MVector2DT<int>(), MVector2DT<int>(0, 0));
}

TEST(MVector2D, VariantOfAnIntegerVectorIsItsText)
{
  MVariant value(MVector2DT<int>(640, -480));
  EXPECT_EQ(value.GetType(), MVariant::String);
  EXPECT_EQ(MStringDetail::EncodeUtf8(value.GetString()), "640,-480");
  EXPECT_EQ(value.Compare(MVariant("640,-480")), 0);
}
