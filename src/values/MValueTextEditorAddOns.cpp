/*
 * Holds three process-wide creator pointers, each in its own atomic, and calls one when a value
 * asks for its panel. Install swaps them and hands back the old table, which can be passed to
 * Install again to restore it. Entries change one by one, so a Get that overlaps an Install may
 * return old and new creators mixed.
 */
#include "values/MValueTextEditorAddOns.h"

#include <atomic>

namespace
{
  // Constant initialization sets the nulls before dynamic initializers run, so an Install made
  // during static construction is not overwritten.
  constinit std::atomic<MValueTextEditorAddOns::NotePiano> InstalledNotePiano{nullptr};
  constinit std::atomic<MValueTextEditorAddOns::FrequencyPiano> InstalledFrequencyPiano{nullptr};
  constinit std::atomic<MValueTextEditorAddOns::TimePanel> InstalledTimePanel{nullptr};
}

MValueTextEditorAddOns MValueTextEditorAddOns::Get() noexcept
{
  MValueTextEditorAddOns addOns;
  addOns.notePiano = InstalledNotePiano.load(std::memory_order_acquire);
  addOns.frequencyPiano = InstalledFrequencyPiano.load(std::memory_order_acquire);
  addOns.timePanel = InstalledTimePanel.load(std::memory_order_acquire);
  return addOns;
}

MValueTextEditorAddOns MValueTextEditorAddOns::Install(MValueTextEditorAddOns const& addOns) noexcept
{
  MValueTextEditorAddOns previous;
  previous.notePiano = InstalledNotePiano.exchange(addOns.notePiano, std::memory_order_acq_rel);
  previous.frequencyPiano = InstalledFrequencyPiano.exchange(addOns.frequencyPiano, std::memory_order_acq_rel);
  previous.timePanel = InstalledTimePanel.exchange(addOns.timePanel, std::memory_order_acq_rel);
  return previous;
}

void MValueTextEditorAddOns::AddNotePiano(MEditTextDialog& dialog)
{
  // One load serves both the null test and the call, so a concurrent Install cannot null the
  // pointer in between.
  if (NotePiano create = InstalledNotePiano.load(std::memory_order_acquire))
    create(dialog);
}

void MValueTextEditorAddOns::AddFrequencyPiano(MEditTextDialog& dialog, double minimum, double maximum)
{
  if (FrequencyPiano create = InstalledFrequencyPiano.load(std::memory_order_acquire))
    create(dialog, minimum, maximum);
}

void MValueTextEditorAddOns::AddTimePanel(MEditTextDialog& dialog)
{
  if (TimePanel create = InstalledTimePanel.load(std::memory_order_acquire))
    create(dialog);
}
