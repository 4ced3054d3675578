/*
 * Checks that an integer vector turns into the text "x,y", without a space and with the sign kept,
 * by each of three routes: its own GetString, an argument of MString::Format, and the value of an
 * MVariant.
 */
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

TEST(MVector2D, AVectorAmongOtherArgumentsOfAMessage)
{
  // A vector beside an integer and a signed fixed-point number; the nested message keeps its own line breaks until
  // they are joined.
  MString detail =
      MString::Format("{0} slots on a grid of {1}, gain {2+.2} dB").arg(16).arg(MVector2DT<int>(6, 16)).arg(1.5);
  // The finished detail goes in as one argument, so the vector's comma and the "+1.50" that {2+.2}
  // made of 1.5 must come through unchanged.
  MString message = MString::Format("Could not create plugin {0}.\n\nError: {1}").arg(MString("Vornhelm")).arg(detail);
  EXPECT_EQ(message.ReplaceAllT(MString("\n\n"), MString(" / "), 1), 1);
  EXPECT_EQ(MStringDetail::EncodeUtf8(message),
            "Could not create plugin Vornhelm. / Error: 16 slots on a grid of 6,16, gain +1.50 dB");
}

TEST(MVector2D, VariantOfAnIntegerVectorIsItsText)
{
  MVariant value(MVector2DT<int>(640, -480));
  EXPECT_EQ(value.GetType(), MVariant::String);
  EXPECT_EQ(MStringDetail::EncodeUtf8(value.GetString()), "640,-480");
  // The variant holds a string, so it compares equal to one built from the same characters.
  EXPECT_EQ(value.Compare(MVariant("640,-480")), 0);
}
