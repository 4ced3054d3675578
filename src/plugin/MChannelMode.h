#pragma once

// MChannelMode: how a plug-in's channels reach its own processing. The stereo modes (1 to 10) turn the first two
// channels of each bus into one or two processed channels (left, right, mid or side) and rebuild the outputs; the
// surround modes process the enabled channels of a bus packed together.

struct MChannelMode
{
  enum Enum : int
  {
    LeftRight = 0,
    Left = 1,
    Right = 2,
    Mono = 3,
    Stereo = 4,
    MonoStereo = 5,
    LeftRightNeg = 6,
    LeftZeroRight = 7,
    RightZeroLeft = 8,
    MonoZeroStereo = 9,
    StereoZeroMono = 10,
    Surround = 11,
    Ambisonics = 12,
    Count = 13
  };

  /// Display and stored names, by mode.
  static constexpr char const* Names[Count] = {"Left + Right",       "Left",
                                               "Right",              "Mono",
                                               "Stereo",             "Mono + Stereo",
                                               "Left + Right (neg)", "Left & zero Right",
                                               "Right & zero Left",  "Mono & zero Stereo",
                                               "Stereo & zero Mono", "Surround",
                                               "Ambisonics"};
  /// Channels the plug-in's own processing sees in each mode.
  static constexpr int MaxChannels[Count] = {2, 1, 1, 1, 1, 2, 2, 1, 1, 1, 1, 8, 64};
  /// Most processing channels per bus in each mode.
  static constexpr int MaxProcessingChannels[Count] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 8, 64};
  /// Whether the mode works on mid and side.
  static constexpr bool IsMS[Count] = {false, false, false, true, true, true, false, false, false, true, true,
                                       false, false};

  /// Whether the mode is valid.
  static constexpr bool IsValid(int mode) noexcept { return mode >= 0 && mode < Count; }
};
