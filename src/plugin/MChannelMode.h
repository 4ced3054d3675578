#pragma once

// The channel modes of a plug-in and its oversampling choices: names, channel counts and factors.

namespace MChannelMode
{
  enum Enum : int
  {
    LeftRight = 0,
    Left = 1,
    Right = 2,
    Mono = 3,
    Stereo = 4,
    MonoStereo = 5,
    LeftRightNegative = 6,
    LeftZeroRight = 7,
    RightZeroLeft = 8,
    MonoZeroStereo = 9,
    StereoZeroMono = 10,
    Surround = 11,
    Ambisonics = 12,
  };
  inline constexpr int Count = 13;
  inline constexpr char const* Names[Count] = {"Left + Right",
                                               "Left",
                                               "Right",
                                               "Mono",
                                               "Stereo",
                                               "Mono + Stereo",
                                               "Left + Right (neg)",
                                               "Left & zero Right",
                                               "Right & zero Left",
                                               "Mono & zero Stereo",
                                               "Stereo & zero Mono",
                                               "Surround",
                                               "Ambisonics"};
  /// Channels of the mode.
  inline constexpr int MaxChannels[Count] = {2, 1, 1, 1, 1, 2, 2, 1, 1, 1, 1, 8, 64};
  /// Most processing channels of the mode.
  inline constexpr int MaxProcessingChannels[Count] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 8, 64};
  /// Whether the mode works on mid and side.
  inline constexpr bool IsMS[Count] = {false, false, false, true, true,  true, false,
                                       false, false, true,  true, false, false};
} // namespace MChannelMode
