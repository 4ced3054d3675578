#pragma once

// MPresetBase: something that can show, save, load and randomise presets. The plug-in is one (MPlugin derives from
// it) and so are the editor's preset-able objects; the GUI's preset manager drives them from above, so the plug-in
// core never includes the GUI: controls are only named here.

#include "kernel/events/MEvent.h"
#include "kernel/strings/MString.h"

class MContent;
class MControl;
class MXmlItem;

class MPresetBase : public MEventTarget
{
public:
  MPresetBase() noexcept = default;
  ~MPresetBase() override = default;

  /// Whether showing a preset needs its data loaded; false. [main thread]
  virtual bool IsPresetContentNeedData() { return false; }
  /// The content shown for `preset`: its "name" attribute, "Unnamed preset" when that is empty. False (content
  /// untouched) when the item has no "name" attribute. [main thread; allocates]
  virtual bool GetPresetContent(MXmlItem& preset, MContent& content, MControl& control);
  /// The first step of saving this object as a preset into `item`: the naming step MNamePreset (the user names the
  /// preset through the installed entry; `flag` non-zero asks nothing). False when cancelled or nobody can answer
  /// (no entry installed), the item then untouched. [main thread]
  virtual bool SavePreset(MXmlItem& item, int index, MControl& control, char flag, MStringT<60> const& name);
  /// Loads a preset; false (nothing loaded). [main thread]
  virtual bool LoadPreset(MXmlItem& item, MControl* control);
  /// Sets the settings from the presets; nothing. [main thread]
  virtual void RandomizeUsingPresets() {}
};
