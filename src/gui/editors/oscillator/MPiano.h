#pragma once

// MPiano: a keyboard of the 128 MIDI notes. So far its least part: the selected key in an integer storage (its own
// number or a variable it is bound to), the keys placed over the whole width as in fit mode (75 white keys side by
// side, each black key a narrower key over the boundary of its white neighbours), and a left click on a key, which
// selects that key and then raises OnClick (queued on MEventProcessor::Global as every control's click), whose
// handlers read the selected key. Scrolling is recorded (the scroll modes' zoomer comes later).
//
// Threads: main thread only.

#include "gui/MControl.h"
#include "gui/MRect.h"
#include "values/MTypeStorage.h"

class MPiano : public MControl
{
public:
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

  /// The rectangle of `key` in the control's own coordinates (inclusive edges) over its current size; empty for a
  /// key outside 0..127.
  MRectT<int> GetKeyRect(int key) const noexcept;
  /// The key under `position` (own coordinates): black keys lie over the white ones; −1 outside every key.
  int KeyAt(MVector2DT<int> position) const noexcept;
  /// True for the black keys (C#, D#, F#, G#, A#).
  static bool IsBlack(int key) noexcept;

private:
  MTypeStorage<int, int> m_selected{0};
  int m_scrollMode;
  int m_scrolledKey = -1;
};
