/*
 * Keeps the plug-in's list of modulation sources and, for each voice, the sample streams and drift
 * curves derived from them. A source's position in the list is also its index into a voice's
 * records and active bits, so both sides must use the same order. BeginBlock marks the streams as
 * unfilled, and the first GetStream of the block has an active source fill its record. Later
 * requests in that block share the result unless the source asks for another run. Drift states are
 * handed out by a counter that BeginBlock rewinds, so a caller meets its own curve again only if
 * requests come in the same order every block.
 */
#include "plugin/modulation/MModulationManager.h"

#include "kernel/system/MDebugCheck.h"
#include "kernel/system/MRandom.h"
#include "parameters/MParameter.h"

#include <algorithm>
#include <bit>
#include <cstring>

bool MModulationSource::IsSwitchedOff() const noexcept
{
  return OnOff != nullptr && OnOff->GetParameterProcessing() < 0.5;
}

// Growing replaces the buffer and drops its samples, so the caller has to fill it again. A count
// of 100 gives a capacity of 128 and a Size of 100; a later count of 120 then needs no allocation.
void MModulationStream::MakeRoom(int count)
{
  if (count <= Size)
    return;
  int const needed = count < 3 ? count : int(std::bit_ceil(unsigned(count)));
  if (needed > Capacity)
  {
    Samples = std::make_unique<float[]>(std::size_t(needed));
    Capacity = needed;
  }
  Size = count;
}

// The active flags take one bit per source, rounded up to whole bytes: 9 sources need 2 bytes. A
// negative count makes an empty voice.
MModulationManagerVoice::MModulationManagerVoice(int sources)
    : m_records(std::size_t(std::max(sources, 0))), m_active((std::size_t(std::max(sources, 0)) + 7) / 8, 0)
{
}

void MModulationManagerVoice::Reserve(int states, int samples)
{
  if (states > m_driftCapacity)
    GrowDriftStates(int(std::bit_ceil(unsigned(states))));
  if (samples > 0)
    for (MModulationStream& record : m_records)
    {
      int const size = record.Size;
      record.MakeRoom(samples);
      record.Size = size; // only the capacity is prepared
    }
}

void MModulationManagerVoice::BeginBlock() noexcept
{
  for (MModulationStream& record : m_records)
    record.Filled = 0;
  NextDriftState = 0;
}

void MModulationManagerVoice::SetActive(int source, bool active) noexcept
{
  if (source < 0 || source >= GetRecordCount())
    return;
  // Source 10 is bit 2 of byte 1, so its mask is 4.
  unsigned char const bit = static_cast<unsigned char>(1u << (source % 8));
  if (active)
    m_active[std::size_t(source / 8)] |= bit;
  else
    m_active[std::size_t(source / 8)] &= static_cast<unsigned char>(~bit);
}

bool MModulationManagerVoice::IsActive(int source) const noexcept
{
  if (source < 0 || source >= GetRecordCount())
    return false;
  return (m_active[std::size_t(source / 8)] >> (source % 8) & 1) != 0;
}

MModulationStream* MModulationManagerVoice::GetRecord(int source) noexcept
{
  if (source < 0 || source >= GetRecordCount())
    return nullptr;
  return &m_records[std::size_t(source)];
}

MAnalogDriftState* MModulationManagerVoice::DriftState(int index) noexcept
{
  return m_heap ? &m_heap[std::size_t(index)] : &m_inline[index];
}

void MModulationManagerVoice::GrowDriftStates(int capacity)
{
  if (capacity <= m_driftCapacity)
    return;
  auto heap = std::make_unique<MAnalogDriftState[]>(std::size_t(capacity));
  for (int i = 0; i < m_driftCount; ++i)
    heap[std::size_t(i)] = *DriftState(i);
  // The swap comes after the copy because DriftState reads from m_heap as soon as it is set, and
  // until then from the inline array.
  m_heap = std::move(heap);
  m_driftCapacity = capacity;
}

MAnalogDriftState* MModulationManagerVoice::GetNextAnalogDriftState(MVoiceInfo const& voice)
{
  if (NextDriftState < m_driftCount)
    return DriftState(NextDriftState++);
  // The 17th state moves the list to a heap block of 32, and so on by powers of two.
  if (m_driftCount >= m_driftCapacity)
    GrowDriftStates(int(std::bit_ceil(unsigned(m_driftCount + 1))));
  MAnalogDriftState* state = DriftState(m_driftCount++);
  float points[4];
  for (float& point : points)
  {
    voice.Random = MRand::Step(voice.Random);
    std::uint32_t w = std::uint32_t(voice.Random >> 16);
    if (w == 4294967295u)
      w = 0;
    point = float(double(w) * 2.3283064370807974e-10);
  }
  *state = MAnalogDriftState{points[0], points[1], points[2], points[3], 0.0};
  NextDriftState = m_driftCount;
  return state;
}

int MModulationManager::AddSource(MModulationSource& source)
{
  m_sources.push_back(&source);
  return int(m_sources.size()) - 1;
}

MModulationSource* MModulationManager::GetSource(int index) const noexcept
{
  if (index < 0 || index >= GetSourceCount())
    return nullptr;
  return m_sources[std::size_t(index)];
}

int MModulationManager::GetSourceByName(MStringT<60> const& name) const
{
  auto find = [this](MStringT<60> const& wanted) {
    // With duplicate names the source added first wins.
    for (int i = 0; i < GetSourceCount(); ++i)
      if (m_sources[std::size_t(i)]->Name == wanted)
        return i;
    return -1;
  };
  int found = find(name);
  if (found >= 0)
    return found;
  static MStringT<60> const prefix("Note ");
  // The minimum of 6 characters guarantees that something follows the prefix, so rest[0] exists.
  // "Note velocity" is looked up a second time as "Velocity".
  if (name.GetLength() >= 6 && MStringT<60>::CompareStrings(name, 0, prefix, 0, 5) == 0)
  {
    MStringT<60> rest = name.GetSubString(5, name.GetLength() - 5);
    std::uint32_t first = rest[0].Code;
    if (first >= 'a' && first <= 'z')
    {
      char head[2] = {char(first - 'a' + 'A'), 0};
      MStringT<60> upper(head);
      upper << rest.GetSubString(1, rest.GetLength() - 1);
      rest = upper;
    }
    return find(rest);
  }
  return -1;
}

float* MModulationManager::GetStream(MVoiceInfo const& voice, MParameter* target, int source, int count) const
{
  MModulationManagerVoice* records = voice.ModulationVoice;
  MModulationSource const* s = GetSource(source);
  MModulationStream* record = records ? records->GetRecord(source) : nullptr;
  if (!record || !s || count <= 0)
    return nullptr;
  // The filled count is 16 bits wide: the core's largest block keeps counts below 65536.
#if VH_DEBUG_CHECKS
  if (count >= 65536)
    MDebugCheckFailed("a modulation stream longer than its 16-bit filled count");
#endif
  if (records->IsActive(source))
  {
    // The returned pointer leads into the voice's record, and later requests in the block get the
    // same samples. A caller that wants to change the values must write them to a buffer of its
    // own.
    if (record->Filled != 0 && record->Size >= count && !s->NeedsRegeneration(voice, target, source, count))
      return record->Samples.get();
    record->Filled = std::uint16_t(count);
    record->MakeRoom(count);
    s->GenerateStream(voice, record->State, target, record->Samples.get(), count);
    return record->Samples.get();
  }
  record->Filled = std::uint16_t(count);
  record->MakeRoom(count);
  std::fill_n(record->Samples.get(), count, 0.0f);
  return record->Samples.get();
}
