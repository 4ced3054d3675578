#pragma once

// MMIDIControllerID: the sources a MIDI controller mapping can follow. Indices 0 to 127 are the control-change
// numbers, 128 to 134 sources derived from other messages (aftertouch, pitch-bend, velocity, notes), 135 to 150 the
// plug-in's sixteen main controllers, each standing for the source the plug-in's main controller table gives it.

#include <array>

struct MMIDIControllerID
{
  static constexpr int Count = 151;
  /// The first derived source ("Special Aftertouch") and the first main controller ("Main 1").
  static constexpr int FirstSpecial = 128;
  static constexpr int FirstMain = 135;
  static constexpr int MainCount = 16;
  /// The names, in index order.
  static constexpr char const* Names[Count] = {
    "Global 000 Bank select", "Global 001 Modulation wheel", "Global 002 Breath controller", "Global 003",
    "Global 004 Foot controller", "Global 005 Glide time", "Global 006 Data entry", "Global 007 Volume",
    "Global 008 Balance", "Global 009", "Global 010 Panorama", "Global 011 Expression",
    "Global 012 Effect 1", "Global 013 Effect 2", "User 014", "User 015",
    "User 016 Knob 1", "User 017 Knob 2", "User 018 Knob 3", "User 019 Knob 4",
    "User 020 Knob 5", "User 021 Knob 6", "User 022 Ctrl 1", "User 023 Ctrl 2",
    "User 024 Ctrl 3", "User 025 Ctrl 4", "User 026 Ctrl 5", "User 027 Ctrl 6",
    "User 028 Ctrl 7", "User 029 Ctrl 8", "User 030 Ctrl 9", "User 031 Ctrl 10",
    "X 032", "X 033", "X 034", "X 035",
    "X 036", "X 037", "X 038", "X 039",
    "X 040", "X 041", "X 042", "X 043",
    "X 044", "X 045", "X 046", "X 047",
    "X 048", "X 049", "X 050", "X 051",
    "X 052", "X 053", "X 054", "X 055",
    "X 056", "X 057", "X 058", "X 059",
    "X 060", "X 061", "X 062", "X 063",
    "Pedals 064 Sustain", "Pedals 065 Portamento", "Pedals 066 Sostenuto", "Pedals 067 Soft pedal",
    "Pedals 068 Legato", "Pedals 069 Hold 2", "Synth 070 Sound variation", "Synth 071 Resonance",
    "Synth 072 Release time", "Synth 073 Attack time", "Synth 074 Cut-off", "Synth 075 Control 1",
    "Synth 076 Control 2", "Synth 077 Control 3", "Synth 078 Control 4", "Synth 079 Control 5",
    "Synth 080 Tone 1", "Synth 081 Tone 2", "Synth 082 Tone 3", "Synth 083 Tone 4",
    "Synth 084 Tone 5", "Synth 085 Tone 6", "Synth 086 Tone 7", "Synth 087 Tone 8",
    "Synth 088 Tone 9", "Synth 089 Tone 10", "Synth 090 Tone 11", "Effects 091 Reverb",
    "Effects 092 Tremolo", "Effects 093 Chorus", "Effects 094 Detune", "Effects 095 Phaser",
    "Utility 096", "Utility 097", "Utility 098", "Utility 099",
    "Utility 100", "Utility 101", "Utility 102", "Utility 103",
    "Utility 104", "Utility 105", "Utility 106", "Utility 107",
    "Utility 108", "Utility 109", "Utility 110", "Utility 111",
    "Utility 112", "Utility 113", "Utility 114", "Utility 115",
    "Utility 116", "Utility 117", "Utility 118", "Utility 119",
    "Action 120 All sound off", "Action 121 All controllers off", "Action 122 Local control", "Action 123 All notes off",
    "Action 124 off", "Action 125 on", "Action 126 Mono on", "Action 127 Poly on",
    "Special Aftertouch", "Special Pitch-bend", "Special Velocity (on & off)", "Special Velocity (on)",
    "Special Note on/off", "Special Note index", "Special Note index (on)", "Main 1",
    "Main 2", "Main 3", "Main 4", "Main 5",
    "Main 6", "Main 7", "Main 8", "Main 9",
    "Main 10", "Main 11", "Main 12", "Main 13",
    "Main 14", "Main 15", "Main 16",
  };
  /// The main controllers' sources at first: modulation wheel, breath, expression, then none (a main controller).
  static constexpr std::array<int, MainCount> MainControllerDefaults = {1,   2,   11,  135, 135, 135, 135, 135,
                                                                         135, 135, 135, 135, 135, 135, 135, 135};
};
