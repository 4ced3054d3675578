/*
 * Keeps the latest pushes of a modulator in a ring of RecordSize slots and derives the displayed
 * values from it. PushValues and PushGraph reduce a block to a small summary, Record stores it
 * under the synchronizer, and Update later replays the ring into Level, Output and Waveform.
 * m_pushes counts the stored pushes since the last Reset, and the slot of a push is its number
 * modulo RecordSize.
 */
#include "gui/editors/meters/MMeters.h"

#include "data/xml/MXmlStore.h"
#include "kernel/events/MRealtimeThread.h"
#include "kernel/threads/MSynchronizer.h"

#include <algorithm>
#include <cmath>

// Only the address of the maker is handed over; no set is created until it is called.
void MInstallGuiModulatorMeters() noexcept
{
  MModulatorMeters::Install(&MMeters::Make);
}

std::unique_ptr<MModulatorMeters> MMeters::Make()
{
  return std::make_unique<MMeters>();
}

void MMeters::Initialize(int channels, double sampleRate)
{
  Channels = std::max(0, channels);
  SampleRate = sampleRate;
}

void MMeters::Reset()
{
  MLockerT<1> locker(m_synchronizer);
  Level.Values.Value = Output.Values.Value = Waveform.Peak = 0.0f;
  // Setting the count to 0 is enough to empty the record: the old slots stay in memory but lie
  // outside the range that Update and GetPush read.
  m_pushes.store(0, std::memory_order_release);
}

void MMeters::Update()
{
  MLockerT<1> locker(m_synchronizer);
  ++m_updates;
  int const count = m_pushes.load(std::memory_order_acquire);
  // Replays from oldest to newest, so the latest push for each view wins. With 70 pushes it covers
  // numbers 6 to 69; a view without a push among them keeps its earlier value.
  for (int i = std::max(0, count - RecordSize); i < count; ++i)
  {
    Push const& push = m_record[std::size_t(i % RecordSize)];
    // A graph push sets the peak whichever entry it names; a value push for entry 2 changes
    // nothing.
    if (push.Graph)
      Waveform.Peak = push.Largest;
    else if (push.Entry == 0)
      Level.Values.Value = push.Largest;
    else if (push.Entry == 1)
      Output.Values.Value = push.Largest;
  }
}

// An unknown entry gives null, which the visibility queries answer with false and the setters
// ignore.
MMeters::MMeterClassic* MMeters::MeterOf(int entry) noexcept
{
  return entry == 0 ? &Level.MeterPart : entry == 1 ? &Output.MeterPart : entry == 2 ? &Waveform.MeterPart : nullptr;
}

MMeters::MTimeGraphSingle* MMeters::GraphOf(int entry) noexcept
{
  return entry == 0 ? &Level.GraphPart : entry == 1 ? &Output.GraphPart : entry == 2 ? &Waveform.GraphPart : nullptr;
}

MMeters::MMeterClassic const* MMeters::MeterOf(int entry) const noexcept
{
  // The cast selects the other overload; without it this function would call itself without end.
  return const_cast<MMeters*>(this)->MeterOf(entry);
}

MMeters::MTimeGraphSingle const* MMeters::GraphOf(int entry) const noexcept
{
  return const_cast<MMeters*>(this)->GraphOf(entry);
}

bool MMeters::IsActive() const noexcept
{
  for (int i = 0; i < EntryCount; ++i)
    if (IsMeterVisible(i) || IsTimeGraphVisible(i))
      return true;
  return false;
}

bool MMeters::IsMeterVisible(int meter) const noexcept
{
  MMeterClassic const* m = MeterOf(meter);
  return m && m->Visible;
}

bool MMeters::IsTimeGraphVisible(int graph) const noexcept
{
  MTimeGraphSingle const* g = GraphOf(graph);
  return g && g->Visible;
}

void MMeters::SetMeterVisible(int meter, bool visible) noexcept
{
  if (MMeterClassic* m = MeterOf(meter))
    m->Visible = visible;
}

void MMeters::SetTimeGraphVisible(int graph, bool visible) noexcept
{
  if (MTimeGraphSingle* g = GraphOf(graph))
    g->Visible = visible;
}

void MMeters::Record(Push const& push) noexcept
{
  // The audio thread drops a block rather than wait for the editor's update.
  if (m_synchronizer && !m_synchronizer->Enter(!MRealtimeThread::IsMarked(), 1, false))
    return;
  int const i = m_pushes.load(std::memory_order_relaxed);
  m_record[std::size_t(i % RecordSize)] = push;
  // The count is raised only after the slot is written. The release store pairs with the acquire
  // loads, so a reader that sees the new count also sees the push.
  m_pushes.store(i + 1, std::memory_order_release);
  if (m_synchronizer)
    m_synchronizer->Exit(1);
}

void MMeters::PushValues(int meter, float const* values, int count) noexcept
{
  if (meter < 0 || meter >= EntryCount || !values || count <= 0)
    return;
  Push push;
  push.Entry = meter;
  push.Count = count;
  push.Channels = 1;
  push.First = values[0];
  // The signed maximum, not the absolute one: a block of negative values gives a negative result.
  push.Largest = *std::max_element(values, values + count);
  Record(push);
}

void MMeters::PushGraph(int graph, float const* const* channels, int count, int channelCount) noexcept
{
  if (graph < 0 || graph >= EntryCount || !channels || count <= 0 || channelCount <= 0)
    return;
  Push push;
  push.Entry = graph;
  push.Graph = true;
  push.Count = count;
  push.Channels = channelCount;
  push.First = channels[0] ? channels[0][0] : 0.0f;
  // Null channels are skipped. Largest starts at 0, and a NaN sample leaves it unchanged, because
  // std::max keeps its first argument when the comparison fails.
  for (int c = 0; c < channelCount; ++c)
    if (float const* x = channels[c])
      for (int i = 0; i < count; ++i)
        push.Largest = std::max(push.Largest, std::fabs(x[i]));
  Record(push);
}

void MMeters::SetLevelLines(double const* first, MStringT<60> const& firstLabel, double const* second,
                            MStringT<60> const& secondLabel)
{
  // The pointer is passed on, not the number behind it, so the caller's doubles must outlive the
  // use of the lines.
  FirstLine.Value = first;
  FirstLine.Label = firstLabel;
  SecondLine.Value = second;
  SecondLine.Label = secondLabel;
}

MMeters::Push MMeters::GetPush(int i) const noexcept
{
  int const count = m_pushes.load(std::memory_order_acquire);
  int const first = std::max(0, count - RecordSize);
  // After 70 pushes first is 6, so i = 0 reads slot 6, the oldest one left, and i = 64 is past the
  // end and gives an empty Push.
  if (i < 0 || first + i >= count)
    return Push();
  return m_record[std::size_t((first + i) % RecordSize)];
}

void MMeters::Store(MXmlStore& store)
{
  double scale = TimeScale;
  store.Store("TimeScale", scale, 5.0);
  int mode = Mode;
  store.Store("Mode", mode, 0);
  int graphs = 0;
  for (int i = 0; i < EntryCount; ++i)
    if (IsTimeGraphVisible(i))
      graphs |= 1 << i;
  store.Store("Graphs", graphs, 0);
  if (store.IsLoading())
  {
    // Checked before clamping, since std::clamp would let a NaN through; an infinite scale becomes
    // 5 too, not 60.
    TimeScale = std::isfinite(scale) ? std::clamp(scale, 0.1, 60.0) : 5.0;
    Mode = std::clamp(mode, 0, 1);
    for (int i = 0; i < EntryCount; ++i)
      SetTimeGraphVisible(i, (graphs >> i & 1) != 0);
  }
}
