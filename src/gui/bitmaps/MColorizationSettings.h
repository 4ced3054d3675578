#pragma once

// MColorizationSettings: how a skin bitmap is recoloured after loading: towards a colourise colour (its hue, and as
// the switches say its saturation and brightness; the colour's alpha is the strength), then by brightness,
// contrast, saturation and hue adjustments. Skinned controls read them from their XML definitions; the bitmap
// repository keys one recoloured variant per distinct settings by GetID. A plain value, copied freely.

#include "audio/types/MColor.h"
#include "kernel/strings/MString.h"

class MXmlStore;

class MColorizationSettings
{
public:
  /// The colour the defaults hold: R 128, G 0, B 0, A 255.
  static constexpr MColor DefaultColor = MColor(128, 0, 0, 255);

  char ColorizeEnable = 0;
  MColor Colorize = DefaultColor;
  /// Fractions of full scale: 0.1 adds 26 to each channel.
  double AdjustBrightness = 0.0;
  /// 1 keeps the contrast, 0 flattens every channel to mid-grey.
  double AdjustContrast = 1.0;
  /// -1 removes colour, 0 keeps it, 1 about doubles it.
  double AdjustSaturation = 0.0;
  /// A fraction of a full turn.
  double AdjustHue = 0.0;
  char ColorizeSaturation = 0;
  char ColorizeBrightness = 0;
  MColorizationBrightnessAlgorithm::Enum ColorizeAlgorithm = MColorizationBrightnessAlgorithm::FullBrightness;

  /// Saves (only what differs from the defaults) or loads (defaults for what is missing) the attributes
  /// "ColorizeEnable", "Colorize", "ColorizeSaturation", "ColorizeBrightness", "AdjustBrightness",
  /// "AdjustContrast", "AdjustSaturation", "AdjustHue" and "ColorizeAlgorithm" of the store's item. [allocates]
  void Store(MXmlStore& store);

  /// A text equal for equal settings (used for repository keys): the colour's eight digits, then, when enabled, the
  /// four adjustments with four decimals (when any differs), the two switches (when either is set) and the
  /// algorithm's number (when not 0). [allocates]
  MStringT<60> GetID() const;

  /// True when some adjustment differs from its default by 1e-10 or more.
  bool HasAdjustments() const noexcept;
  /// Enabled, and either the colour's alpha is not 0 or some adjustment differs: applying them changes pixels.
  bool IsColorizing() const noexcept { return ColorizeEnable != 0 && (Colorize.A != 0 || HasAdjustments()); }

  bool operator==(MColorizationSettings const&) const = default;
};
