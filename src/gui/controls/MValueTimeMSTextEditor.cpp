/*
 * Puts a time in milliseconds into the text-entry dialog's edit field, by two independent routes.
 * Picking a selector entry turns its list index and the current global tempo into a note length;
 * tapping the button averages the gaps between clicks. Both routes end in SetText on the dialog's
 * editor, and only the tap route keeps state from one call to the next.
 */
#include "gui/controls/MValueTimeMSTextEditor.h"

#include "audio/midi/MMIDI.h"
#include "gui/MLayout.h"
#include "gui/controls/MButton.h"
#include "gui/controls/MEdit.h"
#include "gui/controls/MSelector.h"
#include "platform/clock/MPlatformClock.h"

#include <cmath>

namespace
{
  // Notes of each group per whole note: group 0 is "1/128", group 12 is "32".
  constexpr double GroupNotes[13] = {128, 64, 32, 16, 8, 4, 2, 1, 0.5, 0.25, 0.125, 0.0625, 0.03125};
}

// The order carries meaning: SyncMilliseconds takes index / 3 as the position in GroupNotes and
// index % 3 as triplet, plain or dotted, so the two tables must change together.
char const* const MValueTimeMSTextEditor::SyncNames[SyncCount] = {
    "1/128 T", "1/128", "1/128 D", "1/64 T", "1/64", "1/64 D", "1/32 T", "1/32", "1/32 D", "1/16 T",
    "1/16",    "1/16 D", "1/8 T",  "1/8",   "1/8 D", "1/4 T", "1/4",  "1/4 D", "1/2 T",  "1/2",
    "1/2 D",   "1 T",    "1",      "1 D",   "2 T",   "2",     "2 D",  "4 T",   "4",      "4 D",
    "8 T",     "8",      "8 D",    "16 T",  "16",    "16 D",  "32 T", "32",    "32 D",
};

MValueTimeMSTextEditor::MValueTimeMSTextEditor(MEditTextDialog& dialog)
    : MValueTextEditorPanel(dialog, Record{Record::Tempo, 0.0, 0.0}), m_sync(nullptr), m_tap(nullptr)
{
  m_syncList.SetNames(SyncNames, SyncCount);
  m_syncList.SetDefaultIndex(DefaultSync);
  m_syncList.SetIndex(DefaultSync);

  MLayoutTop& layout = MLayoutTop::Create(*this);
  m_sync = new MSelector(*this, MStringT<60>("Sync"), &m_syncList);
  m_sync->ColumnCount = 3;
  m_sync->Grid = true;
  layout.Add(*m_sync);
  // Registered after the default index is set, so that SetIndex call cannot reach the handler.
  m_sync->OnChange.Add(this, &MValueTimeMSTextEditor::OnSyncChange);

  m_tap = new MButton(*this, MStringT<60>("Tap"), MContent("Tap", MContent::TextOptions()));
  m_tap->LayoutRatio.x = 0;
  m_tap->MinClientSizeX = 150;
  m_tap->Font = MStdFont::Large1;
  GetLayouts().back()->Add(*m_tap);
  m_tap->OnClick.Add(this, &MValueTimeMSTextEditor::OnTap);
  Place();
}

double MValueTimeMSTextEditor::SyncMilliseconds(int index, double tempo) noexcept
{
  if (index < 0 || index >= SyncCount || !std::isfinite(tempo) || !(tempo > 0))
    return std::nan("");
  // Index 16 is group 5, 4 notes per whole note: at tempo 120, 240000 / (4 * 120) = 500 ms. Index
  // 15 gives 333.33 ms, index 17 gives 750 ms.
  double v = GroupNotes[index / 3];
  if (index % 3 == 0)
    v *= 1.5; // triplet
  else if (index % 3 == 2)
    v *= 0.6666666666666666; // dotted
  return 240000 / (v * tempo);
}

void MValueTimeMSTextEditor::OnSyncChange(MOnNotifyParams&)
{
  double milliseconds =
      SyncMilliseconds(m_syncList.GetIndex(), MMIDIState::GlobalTempo.load(std::memory_order_relaxed));
  if (std::isfinite(milliseconds))
    GetDialog().GetEditor().SetText(MStringT<60>::InitializeFloat(milliseconds, 4));
}

void MValueTimeMSTextEditor::OnTap(MOnNotifyParams&)
{
  double clock = std::trunc(MPlatform::GetAbsoluteTime() * 1000);
  long long now = std::isfinite(clock) && std::fabs(clock) < 9e18 ? (long long)clock : 0;
  long long d = now - m_lastTap;
  if (d < 0)
    d = -d;
  if (!m_series || d > 2000)
  {
    // A new series: this tap only marks its start.
    m_series = true;
    m_firstTap = now;
    m_tapCount = 0;
    m_lastTap = now;
    return;
  }
  // A closer tap still moves m_lastTap but leaves the count alone; while the count is 0, the
  // division below is skipped.
  if (d >= 10)
    ++m_tapCount;
  m_lastTap = now;
  if (m_tapCount > 0)
  {
    // Taps at 1000, 1500 and 2010 ms write 500, then 1010 / 2 = 505.
    MStringT<60> text = MStringT<60>::InitializeInt((now - m_firstTap) / m_tapCount);
    text << " ms";
    GetDialog().GetEditor().SetText(text);
  }
}
