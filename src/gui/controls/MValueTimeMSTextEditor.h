#pragma once

// MValueTimeMSTextEditor: the time values' panel of the text-entry dialog: a "Sync" selector of 39 note lengths
// (1/128 to 32, each as triplet, plain and dotted; "1/4" at first) and a "Tap" button. A sync pick writes the
// length of that note at the host tempo in milliseconds with four decimals into the edit field (nothing without a
// finite tempo above 0); taps write the mean interval of the current series as "500 ms" (a pause longer than two
// seconds starts a new series, which writes nothing on its first tap; taps closer than 10 ms count no interval).
//
// Threads: main thread only.

#include "gui/dialogs/MEditTextDialog.h"
#include "values/MValueList.h"

class MButton;
class MSelector;

class MValueTimeMSTextEditor : public MValueTextEditorPanel
{
public:
  static constexpr int SyncCount = 39;
  static constexpr int DefaultSync = 16; // "1/4"

  /// Builds the panel in the dialog's extension container and places it. [main thread; allocates]
  explicit MValueTimeMSTextEditor(MEditTextDialog& dialog);

  MSelector& GetSync() const noexcept { return *m_sync; }
  MButton& GetTap() const noexcept { return *m_tap; }
  MValueStaticStringList& GetSyncList() noexcept { return m_syncList; }

  /// The sync selector's change: the chosen note length at the global tempo into the edit field.
  void OnSyncChange(MOnNotifyParams& params);
  /// The tap button's click.
  void OnTap(MOnNotifyParams& params);

  /// The length in milliseconds of sync entry `index` at `tempo` beats per minute; NaN for an index outside the
  /// list or a tempo that is not a finite number above 0.
  static double SyncMilliseconds(int index, double tempo) noexcept;
  /// The names of the sync entries.
  static char const* const SyncNames[SyncCount];

private:
  MValueStaticStringList m_syncList;
  MSelector* m_sync;
  MButton* m_tap;
  long long m_lastTap = 0;
  long long m_firstTap = 0;
  int m_tapCount = 0;
  bool m_series = false;
};
