#pragma once

// MColorEditor: the panel that edits one MColor. It keeps the colour's seven channels (red, green, blue, alpha,
// hue, saturation, value) as values of 0 … 255 and the edited colour itself, its own (white opaque) or an outside
// one. Black keeps the previous hue and saturation, a grey the previous hue.

#include "audio/types/MColor.h"
#include "gui/controls/MPanel.h"
#include "values/MTypeStorage.h"
#include "values/MValueNumber.h"

class MColorEditor : public MPanel
{
public:
  using Storage = MTypeStorage<MColor, MColor const&>;
  using Channel = MValueNumber<int, int, 1, 0>;
  enum ChannelIndex : int
  {
    Red = 0,
    Green = 1,
    Blue = 2,
    Alpha = 3,
    Hue = 4,
    Saturation = 5,
    Value = 6
  };

  /// A panel (no tab stop, no saved sub-control state) whose ColorEdited is bound by the storage rule; every
  /// channel over 0 … 255 with default 128 starts at 255. [main thread]
  MColorEditor(MControl& parent, MStringT<60> const& id, Storage const& color);

  /// The channel values, in ChannelIndex order.
  Channel Channels[7];
  /// The edited colour and its set flag.
  Storage ColorEdited;
  /// The colour the editor showed before the last SetColorEdited with setPrevious.
  MColor PreviousColor{255, 255, 255, 255};

  int GetChannel(int index) const noexcept { return Channels[index].GetValue(); }
  /// The colour of the red, green, blue and alpha channels.
  MColor GetChannelColor() const noexcept;
  /// Makes `color` the edited one (the storage rule; a set own colour is copied into the bound colour), sets the
  /// four byte channels, then value, saturation when the value is not 0 and hue when the saturation is not 0 too;
  /// with `setPrevious` it becomes the previous colour. Raises no event. [main thread]
  void SetColorEdited(Storage const& color, char updateField, char setPrevious);

  /// The panel's definition, then "color" (hex), applied with SetColorEdited(colour, 1, 1).
  void LoadDefinition(MXmlItem& item) override;
  /// 32 × 32 standard units.
  void GetMinimalClientAreaSize(int& width, int& height) override;
  /// The control's state, then "color": the channels' colour as RRGGBBAA. True.
  bool SaveState(MXmlItem& item) override;
  /// The control's state; "color" only with "savesubcontrolstate" (default the current colour).
  void LoadState(MXmlItem& item) override;
  bool IsPresetContentNeedData() override { return true; }
  /// "value": the channels' colour as RRGGBBAA. True.
  bool SavePreset(MXmlItem& item, int, MControl&, char, MStringT<60> const&) override;
  /// "value" (absent: the empty text, black), applied with SetColorEdited(colour, 1, 0).
  void LoadPreset(MXmlItem& item, MControl*) override;
};
