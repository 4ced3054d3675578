#pragma once

// MStorable and MValue: the two bases of every editable value. A value holds one thing (a number in its unit, an
// index into names) and speaks three forms of it: the internal value, the ratio 0..1 (a knob's, slider's or host
// parameter's position) and text (the display text, and a separate storage text for saving).
//
// Operations ending in "_" are a kind's raw implementations: display through GetText and GetContent, apply typed
// text with SetText_, store with GetString and ParseString. Every "Set" operation returns true when the value
// changed.
//
// Threads: a value holds no lock; whoever shares one between threads guards it. The text and content operations
// allocate; the ratio and range operations do not, so the audio thread may use GetRatio, SetRatio, RatioToValue and
// the array forms of the numeric kinds on a value it owns.

#include "values/MContent.h"
#include "kernel/strings/MString.h"
#include "kernel/text/MCharFilter.h"

class MXmlItem;
class MXmlStore;
class MEditTextDialog;

/// A setting that stores itself under a storage key (the attribute name, "value" until set) as text.
class MStorable
{
public:
  MStorable() = default;
  MStorable(MStorable const&) = default;
  MStorable& operator=(MStorable const&) = default;
  virtual ~MStorable() = default;

  /// The storage text of the setting (default: empty). Allocates.
  virtual MStringT<60> GetString() const { return MStringT<60>(); }
  /// Reads a storage text back (default: nothing).
  virtual void ParseString(MStringT<60> const&) {}
  /// Makes the default the current value; true when it changed.
  virtual bool SetDefault() = 0;
  /// True when the current value counts as the default, which Store then leaves out (default: false).
  virtual bool IsDefault() const { return false; }
  /// Saving: writes GetString() under the storage key unless IsDefault(). Loading: ParseString of the attribute's
  /// text, or SetDefault() when the attribute is missing. [main thread or under the owner's lock] Allocates.
  virtual void Store(MXmlStore& store);

  /// The attribute name under which Store saves ("value" until set).
  MStringT<4> const& GetStorageKey() const noexcept { return m_storageKey; }
  void SetStorageKey(MStringT<4> const& key) { m_storageKey = key; }

private:
  MStringT<4> m_storageKey = "value";
};

/// The value model: one value with its ratio, texts, range stepping and list of available values.
class MValue : public MStorable
{
public:
  MValue() = default;
  MValue(MValue const&) = default;
  MValue& operator=(MValue const&) = default;

  /// The display text (GetText()).
  MStringT<60> GetString() const override { return GetText(); }
  /// SetText_(text), then EnsureRange().
  void ParseString(MStringT<60> const& text) override;
  /// MStorable::Store, then EnsureRange() in both directions.
  void Store(MXmlStore& store) override;

  /// Reads a definition element: "id" becomes the storage key. Kinds read their own attributes after this.
  virtual void LoadDefinition(MXmlItem& item);
  /// The characters a text editor accepts for this value (default: all).
  virtual MCharFilter::Interface const& GetCharFilter() const { return MCharFilter::All; }
  /// The display text of the current value: GetText_(). Allocates.
  virtual MStringT<60> GetText() const { return GetText_(); }
  /// The kind's display text.
  virtual MStringT<60> GetText_() const = 0;
  /// The current value as a text content with the options {3, 4}. Allocates.
  virtual MContent GetContent() const { return MContent(GetText(), MContent::TextOptions()); }
  /// Reads a typed text into the value (clamped); true when the value changed. A refused text changes nothing.
  virtual bool SetText_(MStringT<60> const& text) = 0;
  /// Adds panels to the text-entry dialog opened for the value (default: nothing). [main thread]
  virtual void CustomizeTextEditor(MEditTextDialog&) {}
  /// Brings the value back into its valid set.
  virtual void EnsureRange() = 0;
  /// Steps the value `count` times by the increment doubled `shift` times; true when it changed.
  virtual bool UpDown(int count, int shift) = 0;
  /// Steps by `count` notches of a wheel, a drag or the increase commands; true when it changed.
  virtual bool Increase(int count) = 0;
  /// Sets the value from a time in seconds (tempo tap; default: nothing, false).
  virtual bool SetTime(double) { return false; }
  /// Knob curve, linear ratio to shown ratio (default: identity). [any thread] No allocation.
  virtual double ConvertRatio(double ratio) const { return ratio; }
  /// Knob curve, shown ratio to linear ratio (default: identity). [any thread] No allocation.
  virtual double ConvertRatioBack(double ratio) const { return ratio; }
  /// ConvertRatioBack in place over `count` floats (default: nothing). [audio thread] No allocation.
  virtual void ConvertRatioBackArray(float*, int) const {}
  /// ConvertRatioBack in place over `count` doubles (default: nothing). [audio thread] No allocation.
  virtual void ConvertRatioBackArray(double*, int) const {}
  /// The ratio of a given internal value (default: 0).
  virtual double ValueToRatio(double) const { return 0; }
  /// The ratio of the current value. No allocation.
  virtual double GetRatio() const = 0;
  /// The ratio controls draw (default: GetRatio()).
  virtual double GetRatioVisual() const { return GetRatio(); }
  /// Sets the value from a ratio (clamped); true when the stored value differs from the one before. No allocation.
  virtual bool SetRatio(double ratio) = 0;
  /// The display text of the value a ratio stands for; stores nothing. Allocates.
  virtual MStringT<60> GetRatioText(double ratio) const = 0;
  /// GetRatioText(ratio) as a text content. Allocates.
  virtual MContent GetRatioContent(double ratio) const
  {
    return MContent(GetRatioText(ratio), MContent::TextOptions());
  }
  /// The ratio of the value a text stands for; stores nothing (a refused text gives 0).
  virtual double ParseRatioText(MStringT<60> const& text) const = 0;
  /// The ratio where a bipolar control starts its arc or fill (default: 0).
  virtual double GetOrigin() const { return 0; }
  /// The number of entries of the list of available values; 0 for a continuous value.
  virtual int GetAvailableValueCount() const = 0;
  /// The content of entry i: GetRatioContent(i ÷ (n − 1)), 0 when n < 2.
  virtual MContent GetAvailableValueContent(int index) const;
  /// Chooses entry i: SetRatio(i ÷ (n − 1)), 0 when n < 2; no bound check (SetRatio clamps).
  virtual bool SetAvailableValue(int index);
  /// Entries per column of the value-set menu laid out as buttons; 0 for a one-column menu (default).
  virtual int GetOptimalColumnCount() const { return 0; }

  /// The list flag: the value is chosen from its list of available values (a value-set menu, click to cycle).
  bool GetListFlag() const noexcept { return m_listFlag; }
  void SetListFlag(bool list) noexcept { m_listFlag = list; }

private:
  double AvailableRatio(int index) const;

  bool m_listFlag = false;
};
