// The MIDI controller sources: the names table's layout and the main controllers' defaults.

#include "plugin/control/MMIDIControllerID.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

TEST(MMIDIControllerID, NamesAndDefaults)
{
  ASSERT_EQ(sizeof MMIDIControllerID::Names / sizeof MMIDIControllerID::Names[0], 151u);
  // Every control-change name carries its own number as three digits after its group word, so no entry is shifted.
  for (int i = 0; i < MMIDIControllerID::FirstSpecial; ++i)
  {
    char number[8];
    std::snprintf(number, sizeof number, " %03d", i);
    EXPECT_NE(std::strstr(MMIDIControllerID::Names[i], number), nullptr) << i << " " << MMIDIControllerID::Names[i];
  }
  EXPECT_STREQ(MMIDIControllerID::Names[1], "Global 001 Modulation wheel");
  EXPECT_STREQ(MMIDIControllerID::Names[32], "X 032");
  EXPECT_STREQ(MMIDIControllerID::Names[64], "Pedals 064 Sustain");
  EXPECT_STREQ(MMIDIControllerID::Names[119], "Utility 119");
  EXPECT_STREQ(MMIDIControllerID::Names[127], "Action 127 Poly on");
  EXPECT_STREQ(MMIDIControllerID::Names[128], "Special Aftertouch");
  EXPECT_STREQ(MMIDIControllerID::Names[134], "Special Note index (on)");
  for (int m = 0; m < MMIDIControllerID::MainCount; ++m)
    EXPECT_EQ(std::string(MMIDIControllerID::Names[MMIDIControllerID::FirstMain + m]), "Main " + std::to_string(m + 1));
  EXPECT_EQ(MMIDIControllerID::MainControllerDefaults[0], 1);
  EXPECT_EQ(MMIDIControllerID::MainControllerDefaults[1], 2);
  EXPECT_EQ(MMIDIControllerID::MainControllerDefaults[2], 11);
  for (int m = 3; m < MMIDIControllerID::MainCount; ++m)
    EXPECT_EQ(MMIDIControllerID::MainControllerDefaults[m], MMIDIControllerID::FirstMain);
}
