#pragma once

// MColorEditor: the panel that edits one MColor. It keeps the colour's seven channels (red, green, blue, alpha,
// hue, saturation, value) as values of 0 … 255 and the edited colour itself, its own (white opaque) or an outside
// one. Black keeps the previous hue and saturation, a grey the previous hue. It shows a row of nine greys and a
// palette of 80 swatches, the hue/saturation/value field, a tracker per channel, the colour as hex text and swatches of the current and of the
// previous colour (a click on that one takes it back); every edit raises the change event.

#include "audio/types/MColor.h"
#include "gui/controls/MPanel.h"
#include "values/MTypeStorage.h"
#include "values/MValueNumber.h"

#include <vector>

class MColorBox;
class MColorEditorField;
class MEdit;
class MTracker;
struct MOnClickParams;
struct MOnNotifyParams;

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
  /// channel over 0 … 255 with default 128 starts at 255. [main thread; allocates]
  MColorEditor(MControl& parent, MStringT<60> const& id, Storage const& color);
  /// The trackers go before the channel values they show.
  ~MColorEditor() override;

  /// The channel values, in ChannelIndex order.
  Channel Channels[7];
  /// The edited colour and its set flag.
  Storage ColorEdited;
  /// The colour the editor showed before the last SetColorEdited with setPrevious.
  MColor PreviousColor{255, 255, 255, 255};
  /// The hue/saturation/value field (a child).
  MColorEditorField* Field = nullptr;
  /// The channel trackers in ChannelIndex order, the hex text, the current and the previous colour's swatches.
  std::vector<MTracker*> Trackers;
  MEdit* HexEdit = nullptr;
  MColorBox* ColorBox = nullptr;
  MColorBox* ColorBoxPrevious = nullptr;

  /// The edits; each ends with the change event.
  void OnColorButton(MOnClickParams& params);
  /// A pick in the field: its hue, saturation and value with the alpha channel.
  void OnEditorChange(MOnNotifyParams& params);
  void OnTrackerChange(MOnNotifyParams& params);
  void OnHSVTrackerChange(MOnNotifyParams& params);
  void OnHexChange(MOnNotifyParams& params);
  void OnSelectPreviousColor(MOnClickParams& params);

  int GetChannel(int index) const noexcept { return Channels[index].GetValue(); }
  /// The colour of the red, green, blue and alpha channels.
  MColor GetChannelColor() const noexcept;
  /// Makes `color` the edited one (the storage rule; a set own colour is copied into the bound colour), sets the
  /// four byte channels, then value, saturation when the value is not 0 and hue when the saturation is not 0 too;
  /// with `updateField` the field shows those three; with `setPrevious` it becomes the previous colour. Raises no
  /// event. [main thread]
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
