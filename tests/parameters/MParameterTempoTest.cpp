// The arpeggiator's Tempo parameter: its value starts in 0..1, the user sets the range; "Off" at ratio 0; the
// number through the formatter's plain "{0}" (four decimals).
#include "parameters/MParameterDouble.h"
#include "values/MValueTempo.h"

#include "kernel/strings/MStringUtf8.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
  std::string Text(MStringT<60> const& s) { return MStringDetail::EncodeUtf8(s); }
}

TEST(MParameterTempo, TheTempoParameterShowsOffAtRatioZero)
{
  MParameterDoubleT<MTempoValue, double> parameter;
  EXPECT_EQ(parameter.Value.GetMinimum(), 0.0);
  EXPECT_EQ(parameter.Value.GetMaximum(), 1.0);
  parameter.Value.SetRange(10, 3200);
  parameter.Value.SetDefaultValue(10);
  EXPECT_EQ(parameter.GetParameterType(), 1);
  EXPECT_EQ(Text(parameter.GetParameterValueTextFrom01(0)), "Off");
  EXPECT_EQ(Text(parameter.GetParameterValueTextFrom01(0.5)), "209.3750 bpm");
  EXPECT_EQ(Text(parameter.GetParameterValueText()), "Off");
  EXPECT_DOUBLE_EQ(parameter.ParseParameterValueText("209.3750 bpm"), 0.5);
  EXPECT_EQ(parameter.ParseParameterValueText("Off"), 0.0);
  EXPECT_EQ(parameter.TransformToStore(120), 120.0);
  EXPECT_EQ(parameter.TransformFromStore(120), 120.0);
}
