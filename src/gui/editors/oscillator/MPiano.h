#pragma once

// MPiano: a keyboard of the 128 MIDI notes. So far its least part: the selected key in an integer storage (its own
// number or a variable it is bound to), the keys placed over the whole width as in fit mode (75 white keys side by
// side, each black key a narrower key over the boundary of its white neighbours), and a left click on a key, which
// selects that key and then raises OnClick (queued on MEventProcessor::Global as every control's click), whose
// handlers read the selected key. In scroll mode 2 a zoomer below the keys (a range of the 75 white keys, at least
// an octave visible) chooses which white keys fill the width; scrolling a key into view moves the zoomer.
//
// Threads: main thread only.

#include "gui/MControl.h"
#include "gui/MRect.h"
#include "values/MTypeStorage.h"

class MZoomer;

class MPiano : public MControl
{
public:
  /// The scroll mode with a zoomer below the keys.
  static constexpr int ZoomerScrollMode = 2;
  /// The zoomer strip's height in standard units.
  static constexpr int ZoomerHeight = 16;
  static constexpr int KeyCount = 128;
  static constexpr int WhiteKeyCount = 75;
  /// The piano's own flag: scroll the selected key into view when the piano is initialised.
  static constexpr unsigned char ScrollSelectedOnInitialize = 0x10;

  /// A piano under `parent` named `name`; the text-editor panels pass the scroll mode 2. Selected key 0. [main thread]
  MPiano(MControl& parent, MStringT<60> const& name, int scrollMode);

  int GetScrollMode() const noexcept { return m_scrollMode; }
  /// The selected key (−1 and keys above 127 show no selection).
  int GetSelected() const noexcept { return m_selected.Get(); }
  /// Binds the selected key to the storage's variable, or copies its own number; with `scroll` the key is scrolled
  /// into view. [main thread]
  void SetSelected(MTypeStorage<int, int> const& storage, bool scroll);
  /// The key last scrolled into view, −1 before any.
  int GetScrolledKey() const noexcept { return m_scrolledKey; }
  /// Scrolls the zoomer (scroll mode 2) so that `key` lies in view; records the key in every mode. [main thread]
  void EnsureVisible(int key);
  /// The zoomer "Zoomer" of scroll mode 2, else null.
  MZoomer* GetZoomer() const noexcept { return m_zoomer; }
  /// The white keys shown: the first (fractional) and how many fill the width (all 75 without a zoomer).
  double GetFirstWhiteKey() const noexcept;
  double GetVisibleWhiteKeys() const noexcept;
  /// The piano's own flag byte (ScrollSelectedOnInitialize).
  unsigned char PianoFlags = 0;

  /// The base's initialisation, then the selected key scrolled into view when ScrollSelectedOnInitialize is set.
  void InitializeControl() override;
  /// The least client area: every white key 4 pixels wide, 48 pixels high.
  void GetMinimalClientAreaSize(int& w, int& h) override
  {
    w = 4 * WhiteKeyCount;
    h = 48;
  }
  /// A left button down on a key selects it before the click is raised on the button up.
  int Event(MSystemEventParams const& event) override;

  /// The rectangle of `key` in the control's own coordinates (inclusive edges) over the keys' area (the whole size,
  /// or the client area above the zoomer); empty for a key outside 0..127. Keys scrolled out of view lie outside
  /// the area.
  MRectT<int> GetKeyRect(int key) const noexcept;
  /// The key under `position` (own coordinates): black keys lie over the white ones; −1 outside every key.
  int KeyAt(MVector2DT<int> position) const noexcept;
  /// True for the black keys (C#, D#, F#, G#, A#).
  static bool IsBlack(int key) noexcept;

private:
  /// Where the keys are drawn, in the control's own coordinates.
  MRectT<int> GetKeyArea() const noexcept;
  /// The left edge of white key `w` in the key area.
  int WhiteEdge(double w) const noexcept;
  void OnZoomerChange(MOnNotifyParams&) { Invalidate(); }

  MTypeStorage<int, int> m_selected{0};
  MZoomer* m_zoomer = nullptr;
  int m_scrollMode;
  int m_scrolledKey = -1;
};
