// The parameter registry of MAudioPluginBase: filling, ordering and binding the host list, host names, the names
// hash, the look-ups by parameter and by name (with the translation of names older versions saved) and the bus
// names.

#include "plugin/MAudioPluginBase.h"

#include "data/streams/MMD5Stream.h"
#include "kernel/system/MDebugCheck.h"
#include "kernel/system/MException.h"
#include "kernel/threads/MRelaxed.h"
#include "kernel/system/MMessageBox.h"
#include "kernel/strings/MStringNarrow.h"
#include "kernel/events/MRealtimeThread.h"
#include "kernel/text/MStringFormatter.h"
#include "kernel/text/MStringSearch.h"
#include "parameters/MInitializationPass.h"
#include "parameters/MParameter.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterEnum.h"
#include "parameters/MParameterExt.h"
#include "parameters/MParameterInt.h"
#include "parameters/MParameterText.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/MAudioPluginInterface.h"
#include "values/MValueIntKinds.h"
#include "values/MValueScales.h"
#include "values/MValueUnits.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace
{
  /// Parameter kinds whose InitializeByEdited is MParameter's own, which does nothing (checked here at compile time:
  /// neither the kind nor a base between declares one). Has asks for the exact kind, a parameter's dynamic type: a
  /// kind derived from one may initialize. It compares the records' addresses, not their names: a kind whose record
  /// is not the one named here (a copy in another shared object) is taken as one that initializes, which costs only
  /// its call.
  template<class... Kinds>
  struct KindsWithoutInitialization
  {
    static_assert((std::is_same_v<decltype(&Kinds::InitializeByEdited), void (MParameter::*)()> && ...),
                  "a listed kind initializes");
    static bool Has(std::type_info const& kind) noexcept { return ((&kind == &typeid(Kinds)) || ...); }
  };

  /// The common ones: a quarter of a product's entries, which a set-up need not call.
  using CommonKindsWithoutInitialization =
      KindsWithoutInitialization<MParameterBool, MParameterGroup, MParameterStringList, MParameterText,
                                 MParameterIntT<MValueNumber<int, int, 1, 0>>, MParameterIntT<MValueIntPow2>,
                                 MParameterIntT<MValueMinOffT<MValueNumber<int, int, 1, 0>>>,
                                 MParameterIntT<MValueIntPlus1>, MParameterIntT<MValueIntSigned>,
                                 MParameterEnumT<MAudioPlugin::MOversamplingFactor>>;

  /// Whether a parameter is of a common kind without initialization, each kind asked once per walk (a cache by
  /// kind: a list holds a few dozen kinds).
  class WithoutInitialization
  {
  public:
    bool Of(MParameter const& parameter) noexcept
    {
      std::type_info const& kind = typeid(parameter);
      std::uint64_t const key = std::uint64_t(reinterpret_cast<std::uintptr_t>(&kind)) * 0x9E3779B97F4A7C15u;
      Slot& slot = m_slots[key >> (64 - SlotBits)];
      if (slot.kind != &kind)
      {
        slot.kind = &kind;
        slot.without = CommonKindsWithoutInitialization::Has(kind);
      }
      return slot.without;
    }

  private:
    struct Slot
    {
      std::type_info const* kind = nullptr;
      bool without = false;
    };
    static constexpr int SlotBits = 6;
    Slot m_slots[std::size_t(1) << SlotBits];
  };

  /// The 8-bit form of a name, as the interned names hold it: a character below 256 gives its low byte, any other
  /// the low byte of its letter without diacritics.
  void ToEightBit(MStringT<60> const& text, std::string& out)
  {
    out.resize(std::size_t(text.GetLength()));
    MNarrowText(out.data(), text);
  }

  /// Look-ups run on the main thread while the list is stable; the audio thread reads entries by index only.
  void CheckLookupThread()
  {
#if VH_DEBUG_CHECKS
    if (MRealtimeThread::IsMarked())
      MDebugCheckFailed("parameter look-ups by name or parameter run on the main thread, never in real time");
#endif
  }

  bool StartsWith(MStringT<60> const& text, char const* prefix)
  {
    MStringT<60> p = MStringT<60>::FromStatic(prefix);
    return text.GetLength() >= p.GetLength() && MStringT<60>::CompareStringsCS(text, 0, p, 0, p.GetLength()) == 0;
  }

  /// Renames the three modulation names of the old multi-parameter and modulator forms.
  bool RenameParameterOne(MStringT<60>& rest)
  {
    static char const* const Old[] = {"Value", "MaxValue", "Range"};
    static char const* const New[] = {"Parameter 1 Value", "Parameter 1 MaxValue", "Parameter 1 Range"};
    for (int i = 0; i < 3; ++i)
      if (rest.GetLength() == MStringT<60>::FromStatic(Old[i]).GetLength() && StartsWith(rest, Old[i]))
      {
        rest = MStringT<60>::FromStatic(New[i]);
        return true;
      }
    return false;
  }

  /// Words of a name for the similarity step: brackets as blanks, numbers joined to the word before them.
  void WordsOf(MStringT<60> text, MStringList& words)
  {
    text.ReplaceAll(MChar('('), MChar(' '));
    text.ReplaceAll(MChar(')'), MChar(' '));
    text.ExtractWords(words, 1);
  }

  /// The name index's hash: eight bytes a step (names run to dozens of bytes), the length mixed in last.
  unsigned NameHash(char const* bytes, std::size_t length) noexcept
  {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    std::size_t const words = length / 8;
    for (std::size_t w = 0; w < words; ++w)
    {
      std::uint64_t word;
      std::memcpy(&word, bytes + 8 * w, 8);
      h = (h ^ word) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 32;
    }
    std::size_t const i = words * 8;
    if (i < length)
    {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes + i, length - i);
      h = (h ^ word) * 0xC4CEB9FE1A85EC53ull;
    }
    h = (h ^ length) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return unsigned(h);
  }

  /// The name index's first slot of a hash: the hash's place in 0..size, from its high bits.
  std::size_t FirstNameSlot(unsigned hash, std::size_t size) noexcept
  {
    return std::size_t((std::uint64_t(hash) * size) >> 32);
  }

  /// `prefix` and `name` (an entry's full name as its list keeps it) joined under `section` in `names`; without a
  /// prefix the two-part join, which narrows the section in place of building a Section.
  char const* AddJoinedUnder(MStringSet& names, MStringT<60> const& section, char const* prefix, char const* name)
  {
    return *prefix ? names.AddJoined(MStringSet::Section(section), prefix, name) : names.AddJoined(section, name);
  }

  /// The fewest spare slots for which a fill's last block is made anew at its entries' number.
  constexpr int MinTrimmedSlots = 4;

  /// How many entries ahead the walks over a whole list fetch the parameters, which lie far apart.
  constexpr int PrefetchAhead = 8;

  bool SameWord(MStringT<60> const& a, MStringT<60> const& b)
  {
    // Case-sensitive; diacritics are ignored by every comparison of the strings.
    return a.GetLength() == b.GetLength() && MStringT<60>::CompareStringsCS(a, 0, b, 0, a.GetLength()) == 0;
  }
}

// ---- Filling --------------------------------------------------------------------------------------------------------

// An entry's link tells its source entry from its parameter by the lowest address bit.
static_assert(alignof(MParameter) >= 2 && alignof(MAudioPluginBase::MAutomaton) >= 2);

MAudioPluginBase::MAutomaton* MAudioPluginBase::AppendInterned(MParameter& parameter, char const* interned, char relay)
{
  // Measured while the name just interned is at hand.
  std::size_t const length = std::strlen(interned);
  MAutomaton* entry = AppendEntry(parameter, interned, relay);
  m_longestName = std::max(m_longestName, length);
  m_emptyNames = m_emptyNames || length == 0;
  return entry;
}

MAudioPluginBase::MAutomaton* MAudioPluginBase::AppendEntry(MParameter& parameter, char const* name, char relay)
{
  // Both lists grow before either takes the entry, so a failed growth leaves them alike. A list's room is mostly
  // reserved ahead (a sub-plug-in's whole list at once): the checks then pass without the growth's rounding.
  int const count = m_entries.GetCount();
  if (m_entries.GetCapacity() <= count || m_entryParameters.GetCapacity() <= count)
  {
    m_entries.AllocateUp(count + 1);
    m_entryParameters.AllocateUp(count + 1);
  }
  // Mostly the block being filled has room: its slot is taken here, the search for a block with room is not called.
  void* slot;
  if (m_entryBlock < m_entryBlocks.size() && m_entrySlotsUsed < m_entryBlocks[m_entryBlock].capacity) [[likely]]
    slot = &m_entryBlocks[m_entryBlock].slots[m_entrySlotsUsed++].entry;
  else
    slot = TakeEntrySlot();
  auto* entry = new (slot) MAutomaton(parameter, *this, name, relay);
  // Both have room now: the appends skip Add's growth to the rounded capacity.
  m_entries.AddInRoom(entry);
  m_entryParameters.AddInRoom(&parameter);
  m_initializationOrderEntries = -1;
  return entry;
}

void* MAudioPluginBase::TakeEntrySlot()
{
  // AppendEntry takes a slot of a block with room itself; this finds the next such block or adds one.
  while (m_entryBlock < m_entryBlocks.size() && m_entrySlotsUsed == m_entryBlocks[m_entryBlock].capacity)
  {
    ++m_entryBlock;
    m_entrySlotsUsed = 0;
  }
  if (m_entryBlock == m_entryBlocks.size())
  {
    int held = 0;
    for (EntryBlock const& block : m_entryBlocks)
      held += block.capacity;
    int const wanted = m_entryBlocks.empty() ? m_entryCountBefore : std::min(held, 64);
    EntryBlock block;
    block.capacity = std::max(wanted, 8);
    block.slots = std::make_unique<EntrySlot[]>(std::size_t(block.capacity));
    m_entryBlocks.push_back(std::move(block));
  }
  return &m_entryBlocks[m_entryBlock].slots[m_entrySlotsUsed++].entry;
}

void MAudioPluginBase::ReserveEntries(int more)
{
  if (more <= 0)
    return;
  m_entries.AllocateUp(m_entries.GetCount() + more);
  m_entryParameters.AllocateUp(m_entries.GetCount() + more);
  int free = 0;
  for (std::size_t b = m_entryBlock; b < m_entryBlocks.size(); ++b)
    free += m_entryBlocks[b].capacity - (b == m_entryBlock ? m_entrySlotsUsed : 0);
  if (free >= more)
    return;
  EntryBlock block;
  block.capacity = more - free;
  block.slots = std::make_unique<EntrySlot[]>(std::size_t(block.capacity));
  m_entryBlocks.push_back(std::move(block));
}

void MAudioPluginBase::TrimEntryBlocks()
{
  // The pointer lists' room grows by doubling: exactly the entries where that left more than a few spare.
  int const count = m_entries.GetCount();
  if (m_entries.GetCapacity() - count >= MinTrimmedSlots)
    m_entries.AllocateSpecific(count);
  if (m_entryParameters.GetCapacity() - count >= MinTrimmedSlots)
    m_entryParameters.AllocateSpecific(count);
  if (m_entryBlock >= m_entryBlocks.size())
    return;
  // Blocks after the one being filled were reserved and never used.
  m_entryBlocks.resize(m_entryBlock + 1);
  EntryBlock& block = m_entryBlocks[m_entryBlock];
  int const used = m_entrySlotsUsed;
  // A few spare slots stay: moving the entries costs more than they hold.
  if (block.capacity - used < MinTrimmedSlots)
    return;
  if (used == 0)
  {
    m_entryBlocks.pop_back();
    m_entryBlock = m_entryBlocks.size();
    m_entrySlotsUsed = 0;
    return;
  }
  EntryBlock trimmed;
  trimmed.capacity = used;
  trimmed.slots = std::make_unique<EntrySlot[]>(std::size_t(used));
  // Nothing is bound yet: an entry moves as a copy of its fields, and the one left behind unbinds nothing.
  MAutomaton* const first = &block.slots[0].entry;
  for (int k = 0; k < used; ++k)
  {
    MAutomaton const& was = block.slots[k].entry;
    new (&trimmed.slots[k].entry) MAutomaton(MAutomaton::Unbound{}, was);
  }
  MAutomaton** const items = m_entries.begin();
  for (int i = 0; i < m_entries.GetCount(); ++i)
  {
    // The entries of the block by their slot: a plain address compare, not a pointer subtraction across blocks.
    std::uintptr_t const at = reinterpret_cast<std::uintptr_t>(items[i]);
    std::uintptr_t const begin = reinterpret_cast<std::uintptr_t>(first);
    if (at >= begin && at < begin + std::size_t(used) * sizeof(EntrySlot))
      items[i] = &trimmed.slots[(at - begin) / sizeof(EntrySlot)].entry;
  }
  for (int k = 0; k < used; ++k)
    block.slots[k].entry.~MAutomaton();
  block = std::move(trimmed);
}

void MAudioPluginBase::DestroyEntries() noexcept
{
  int const count = m_entries.GetCount();
  for (int i = 0; i < count; ++i)
    m_entries[i]->~MAutomaton();
  m_entries.Clear(false, true);
  m_entryParameters.Clear(false, true);
  m_longestName = 0;
  m_emptyNames = false;
  m_initializationOrderEntries = -1;
  if (count > 0)
    m_entryCountBefore = count;
  if (m_entryBlocks.size() > 1)
    m_entryBlocks.clear();
  m_entryBlock = 0;
  m_entrySlotsUsed = 0;
}

MAudioPluginBase::MAutomaton* MAudioPluginBase::AddParameter(MParameter& parameter, MStringT<60> const& section)
{
  // Interned first: a name that cannot be stored leaves no nameless entry behind for the look-ups to trip over. The
  // set joins section and name itself, the same bytes as AppendSectionName's string without building it.
  MAutomaton* entry = AppendInterned(parameter, Names().AddJoined(section, parameter.GetParameterName(1)), 0);
  if (!parameter.Owner)
    parameter.Owner = this;
  return entry;
}

MAudioPluginBase::MAutomaton* MAudioPluginBase::AddParameterNamed(MParameter& parameter,
                                                                  MStringSet::Section const& section, char const* name)
{
  MAutomaton* entry = AppendInterned(parameter, Names().AddJoined(section, name), 0);
  if (!parameter.Owner)
    parameter.Owner = this;
  return entry;
}

MAudioPluginBase::MAutomaton* MAudioPluginBase::AddParameter(MParameter& parameter, MStringT<60> const& section,
                                                             int number, int automatable, char keepLarger)
{
  parameter.Number = keepLarger && parameter.Number > number ? parameter.Number : number;
  if (automatable >= 0)
    parameter.SetFlag(MParameter::HostAutomatable, automatable != 0);
  return AddParameter(parameter, section);
}

MAudioPluginBase::MAutomaton* MAudioPluginBase::AddSubPluginParameter(MAutomaton& entry, MStringT<60> const& section)
{
  // Joined in 8-bit form: a host lists every parameter of its whole subtree.
  char const* const name =
      AddJoinedUnder(Names(), section, PrefixOf(entry, entry.Plugin->m_prefixes), entry.Name);
  MAutomaton* relayed = AppendInterned(*entry.GetParameter(), name, 1);
  relayed->SetDown(entry);
  return relayed;
}

void MAudioPluginBase::AddSubPluginEntries(MAudioPluginBase& sub, MStringT<60> const& section, bool hide)
{
  int const count = sub.GetAutomationCount();
  ReserveEntries(count);
  MStringSet& names = Names();
  MStringSet::Section const joined(section);
  std::string const& sectionBytes = joined.Bytes();
  // Each entry keeps the source's name bytes behind a prefix of the section and the source's own prefix, so the
  // nesting levels share the names instead of copying them level by level. Names without a section or source name
  // are joined as they always were.
  bool const view = !sectionBytes.empty();
  if (view)
  {
    if (m_prefixes.empty())
      m_prefixes.push_back(nullptr);
    auto hold = [this](std::shared_ptr<MStringSet const> const& set)
    {
      if (set && std::find(m_nameSources.begin(), m_nameSources.end(), set) == m_nameSources.end())
        m_nameSources.push_back(set);
    };
    m_nameSources.reserve(m_nameSources.size() + 1 + sub.m_nameSources.size());
    hold(sub.m_names);
    for (auto const& set : sub.m_nameSources)
      hold(set);
  }
  // For each of the source's prefixes: this list's prefix, made on first use (a source has a handful), and its
  // length, measured once.
  struct SourcePrefix
  {
    std::uint16_t made = 0;
    std::int32_t length = -1;
  };
  SourcePrefix local[32];
  std::vector<SourcePrefix> more;
  if (view && sub.m_prefixes.size() > std::size(local))
    more.resize(sub.m_prefixes.size());
  SourcePrefix* const prefixFor = more.empty() ? local : more.data();
  // Where the source's bounds show every joined name below the set's block size and none empty, its names are
  // neither measured nor read: they lie far from the entries, and each level of a product meets them cold.
  bool const bounded =
      view && !sub.m_emptyNames && sectionBytes.size() + sub.m_longestName < std::size_t(MStringSet::BlockSize);
  std::size_t longest = bounded ? sectionBytes.size() + sub.m_longestName : 0;
  // The source's lists do not change while this list grows.
  MAutomaton* const* const sourceEntries = sub.m_entries.begin();
  MParameter* const* const sourceParameters = sub.m_entryParameters.begin();
  for (int i = 0; i < count; ++i)
  {
    // Hiding reads each source parameter's flags, which lie far from the entries and are met cold: fetched ahead.
    if (hide && i + PrefetchAhead < count)
      __builtin_prefetch(&sourceParameters[i + PrefetchAhead]->Flags);
    MAutomaton& entry = *sourceEntries[i];
    MParameter& parameter = *sourceParameters[i];
    char const* const sourcePrefix = PrefixOf(entry, sub.m_prefixes);
    std::uint16_t prefix = 0;
    if (view)
    {
      SourcePrefix& known = prefixFor[entry.Prefix];
      if (known.length < 0)
        known.length = std::int32_t(std::strlen(sourcePrefix));
      std::size_t const prefixLength = std::size_t(known.length);
      bool named = true;
      if (!bounded)
      {
        std::size_t const length = prefixLength + std::strlen(entry.Name);
        // The joined name's bound holds though the joined text is not stored.
        if (sectionBytes.size() + length >= std::size_t(MStringSet::BlockSize))
          throw MException(MStringT<60>(), MStringT<60>("MStringSet failure"), 0);
        named = length > 0;
        if (named)
          longest = std::max(longest, sectionBytes.size() + length);
      }
      std::uint16_t& made = known.made;
      if (made == 0 && named && m_prefixes.size() <= 0xFFFFu)
      {
        m_prefixes.push_back(names.AddBytes(sectionBytes.data(), sectionBytes.size(), sourcePrefix, prefixLength));
        made = std::uint16_t(m_prefixes.size() - 1);
      }
      prefix = named ? made : 0;
    }
    MAutomaton* relayed;
    if (prefix)
      relayed = AppendEntry(parameter, entry.Name, 1);
    else
      relayed = AppendInterned(
          parameter,
          entry.Prefix ? names.AddJoined(joined, sourcePrefix, entry.Name) : names.AddJoined(joined, entry.Name), 1);
    relayed->Prefix = prefix;
    relayed->SetDown(entry);
    // A plain read spares the parameters hidden already (those of lower levels) a locked write, which would also
    // keep the next entries' reads from overlapping.
    if (hide && (parameter.GetFlags() & MParameter::HostAutomatable) != 0)
      parameter.SetFlag(MParameter::HostAutomatable, false);
  }
  m_longestName = std::max(m_longestName, longest);
}

void MAudioPluginBase::AddParameters(MPointerList<MParameterWithGUI, 0>& list, MStringT<60> const& section)
{
  MStringT<60> group;
  MStringT<60> top;
  MStringT<60> current = section;
  for (int i = 0; i < list.GetCount(); ++i)
  {
    MParameterWithGUI& parameter = *list[i];
    if (parameter.GetParameterType() == 7)
    {
      auto& header = static_cast<MParameterGroup&>(parameter);
      bool sectionStart = (header.GUIFlags & 0x08) != 0;
      MStringT<60> name(header.Name);
      if (header.GroupOptions & MParameterGroup::Container)
      {
        if (sectionStart)
        {
          group = MStringT<60>();
          top = MStringT<60>();
        }
      }
      else if (sectionStart)
      {
        group = name;
        top = name;
      }
      else
        group = MParameter::AppendSectionName(top, name);
      current = MParameter::AppendSectionName(section, group);
    }
    if (parameter.HasFlag(MParameter::HostVisible) && !parameter.HasFlag(MParameter::HostHidden))
      AddParameter(parameter, current);
  }
}

void MAudioPluginBase::AddParametersExt(MPointerList<MParameterExt, 0>& list, MStringT<60> const& section)
{
  for (int i = 0; i < list.GetCount(); ++i)
  {
    int first = m_entries.GetCount();
    list[i]->AddParametersToPlugin(*this);
    if (section.IsEmpty())
      continue;
    for (int e = first; e < m_entries.GetCount(); ++e)
    {
      MAutomaton& entry = *m_entries[e];
      entry.Name = AddJoinedUnder(Names(), section, PrefixOf(entry, m_prefixes), entry.Name);
      entry.Prefix = 0;
      m_longestName = std::max(m_longestName, std::strlen(entry.Name));
    }
  }
}

void MAudioPluginBase::AddParameters()
{
  AddParameters(GetParameterList(), MStringT<60>());
  AddParametersExt(ParameterExtensions2, MStringT<60>());
  AddParametersExt(ParameterExtensions, MStringT<60>());
}

MAudioPluginBase* MAudioPluginBase::GetEntryOwnerPlugin(int i) const noexcept
{
  // The last run starting at or before i; none: the entries before the first run have no other owner.
  auto const after = std::upper_bound(m_ownerRuns.begin(), m_ownerRuns.end(), i,
                                      [](int index, OwnerRun const& run) { return index < run.first; });
  return after == m_ownerRuns.begin() ? nullptr : std::prev(after)->owner;
}

void MAudioPluginBase::BindAutomaton(int index)
{
  MAutomaton& entry = *m_entries[index];
  MParameter& parameter = *m_entryParameters[index];
  // One handler per parameter serves every level: the source entry calls this one after its own level. A source
  // another entry already relays is not shared; this entry then listens itself.
  MAutomaton* const down = entry.GetDown();
  if (down && !down->Up && down != &entry)
    down->Up = &entry;
  else
  {
    entry.ClearDown(&parameter);
    entry.BindOwnHandlers();
  }
  if (HostInterface)
    entry.Listen(parameter, MAutomaton::SendAutomation, parameter.OnSendAutomation, &EntryHandlers::OnSendAutomation);
  // A relayed parameter is scheduled by the sub-plug-in that owns it; both lists still report its changes.
  if (!entry.Relay)
    entry.Listen(parameter, MAutomaton::StartAutomation, parameter.OnStartAutomation, &EntryHandlers::OnStartAutomation);
}

void MAudioPluginBase::InitializeParameters(char afterChange)
{
  // A filled list is never filled twice: ClearParameters comes first.
  if (!HasBaseFlag(RegistrationEnabled) || m_entries.GetCount() != 0)
    return;
  GetRootRecord().ParameterReplacementLog = MStringT<60>();
  MLockerT<1> own(m_ownLock, true, 1);
  FillParameters();
  FinishParameters(afterChange, true);
}

void MAudioPluginBase::FillParameters()
{
  AddParameters();
  PostProcessParameters();
  TrimEntryBlocks();
  if (!HasPluginFlag(SubPlugin))
  {
    MAutomaton** items = m_entries.begin();
    MParameter** parameters = m_entryParameters.begin();
    int j = 0;
    for (int i = 0; i < m_entries.GetCount(); ++i)
      if (parameters[i]->HasFlag(MParameter::HostAutomatable))
      {
        if (j < i)
        {
          std::swap(items[j], items[i]);
          std::swap(parameters[j], parameters[i]);
        }
        ++j;
      }
  }
}

void MAudioPluginBase::WalkInitialization(bool initialize)
{
  // Every set-up walks the whole list, whose parameters lie far apart and are met cold (each level of a product
  // meets its subtree's again): they are fetched some entries ahead, from the list of parameters, not the entries.
  m_initializationOrderEntries = -1;
  int const count = m_entryParameters.GetCount();
  bool recorded = true;
  try
  {
    m_initializationOrder.clear();
    m_initializationOrder.reserve(std::size_t(count));
  }
  catch (std::bad_alloc const&)
  {
    recorded = false;
  }
  MInitializationPass::Scope pass;
  WithoutInitialization without;
  void const* run = nullptr;
  for (int i = 0; i < count; ++i)
  {
    if (i + PrefetchAhead < count)
      __builtin_prefetch(m_entryParameters[i + PrefetchAhead]);
    MParameter& parameter = *m_entryParameters[i];
    void const* shared = parameter.GetSharedInitialization();
    if (shared && shared == run)
      continue;
    // One without initialization is neither recorded nor called, and still ends a run: the calls left are the
    // ones made when it was called too.
    run = shared;
    if (without.Of(parameter))
      continue;
    if (recorded)
      m_initializationOrder.push_back(std::uint32_t(i));
    if (initialize)
      parameter.InitializeByEdited();
  }
  if (recorded)
  {
    // Runs share most of a product's entries: the order keeps what it holds, not the whole list's room.
    m_initializationOrder.shrink_to_fit();
    m_initializationOrderEntries = count;
  }
}

void MAudioPluginBase::InitializeEntriesByEdited()
{
  if (m_initializationOrderEntries != m_entryParameters.GetCount())
  {
    WalkInitialization(true);
    return;
  }
#if VH_DEBUG_CHECKS
  {
    // The keys stay as they were when the order was built.
    std::vector<std::uint32_t> const built(m_initializationOrder);
    WalkInitialization(false);
    if (m_initializationOrder != built)
      MDebugCheckFailed("a listed parameter's shared initialization changed after its list was finished");
  }
#endif
  MInitializationPass::Scope pass;
  std::uint32_t const* order = m_initializationOrder.data();
  int const calls = int(m_initializationOrder.size());
  MParameter* const* parameters = m_entryParameters.begin();
  for (int k = 0; k < calls; ++k)
  {
    if (k + PrefetchAhead < calls)
      __builtin_prefetch(parameters[order[k + PrefetchAhead]]);
    parameters[order[k]]->InitializeByEdited();
  }
}

void MAudioPluginBase::FinishParameters(char afterChange, bool bind)
{
  // The record of sent values first: a failed allocation leaves the list as it was.
  int const entries = m_entries.GetCount();
  if (entries == 0 || (HostInterface == nullptr && HasPluginFlag(SubPlugin)))
  {
    m_lastSentCount = 0;
    m_lastSent.reset();
  }
  else if (m_lastSentCount != entries)
  {
    auto made = std::make_unique<double[]>(std::size_t(entries));
    m_lastSentCount = 0;
    m_lastSent = std::move(made);
    m_lastSentCount = entries;
  }
  double* const lastSent = m_lastSent.get();
  InterpolationClear();
  int count = 0;
  int unrelayed = 0;
  // Entries of one owner come together: its cross-cast, a walk through the type tree, is made once per run, and
  // the run is recorded once.
  MParameterOwner* lastOwner = nullptr;
  MAudioPluginBase* lastOwnerPlugin = nullptr;
  m_ownerRuns.clear();
  for (int i = 0; i < m_entries.GetCount(); ++i)
  {
    // The parameters are met cold, as in InitializeEntriesByEdited.
    if (i + PrefetchAhead < m_entries.GetCount())
      __builtin_prefetch(m_entryParameters[i + PrefetchAhead]);
    MAutomaton& entry = *m_entries[i];
    MParameter& parameter = *m_entryParameters[i];
    entry.Index = i;
    MAudioPluginBase* ownerPlugin = nullptr;
    if (parameter.Owner == static_cast<MParameterOwner*>(this))
      parameter.HostIndex = i;
    else if (parameter.Owner)
    {
      if (parameter.Owner != lastOwner)
      {
        lastOwner = parameter.Owner;
        lastOwnerPlugin = dynamic_cast<MAudioPluginBase*>(parameter.Owner);
      }
      ownerPlugin = lastOwnerPlugin;
    }
    if (m_ownerRuns.empty() ? ownerPlugin != nullptr : m_ownerRuns.back().owner != ownerPlugin)
      m_ownerRuns.push_back(OwnerRun{std::int32_t(i), ownerPlugin});
    // A parameter relayed through several levels is met once per level: the owner's level has set the flag, and
    // a plain read spares the others a locked write.
    if (!parameter.HasFlag(MParameter::SeparateChange))
      parameter.SetFlag(MParameter::SeparateChange, true);
    if (bind)
      BindAutomaton(i);
    if (parameter.HasFlag(MParameter::HostAutomatable))
      ++count;
    unrelayed += entry.Relay ? 0 : 1;
    // Recorded in the same pass, while the parameter is at hand: binding changes no value, nor does the reset of
    // the host changes below.
    if (lastSent)
      MRelaxedStore(lastSent[i], parameter.GetParameterEdited());
  }
  if (m_ownerRuns.capacity() > m_ownerRuns.size() + m_ownerRuns.size() / 4)
    m_ownerRuns.shrink_to_fit();
  if (bind)
    m_entriesBoundWithHost = HostInterface != nullptr;
  m_hostParameterCount = count;
  ResetHostChanges(count > 0);
  if (afterChange)
    UpdatePluginParameterAssociations();
  // The list's first initialization records the order later set-ups follow, so each parameter is met once here.
  WalkInitialization(true);
  ReserveInterpolationStates(unrelayed);
}

bool MAudioPluginBase::RefreshParameters(char afterChange)
{
  if (!HasBaseFlag(RegistrationEnabled) || m_entries.GetCount() == 0)
  {
    ClearParameters();
    InitializeParameters(afterChange);
    return true;
  }
  GetRootRecord().ParameterReplacementLog = MStringT<60>();
  MLockerT<1> own(m_ownLock, true, 1);
  // The present list is set aside, bound as it is, and the registration runs as on an empty list, look-up caches
  // included; the caches are rebuilt on demand either way.
  m_hostParameterCount = 0;
  ResetHostChanges(false);
  InterpolationClear();
  // The name index and word lists depend on nothing but the entries' names and order: a list kept alike keeps
  // them when they were built over all of it. The parameter map is rebuilt on demand either way.
  std::vector<NameGroup> heldNameGroups;
  heldNameGroups.swap(m_nameGroups);
  std::vector<NameRun> heldNameRuns;
  heldNameRuns.swap(m_nameRuns);
  int const heldNameSlotsEntries = m_nameSlotsEntries;
  std::vector<MStringList const*> heldWordLists;
  heldWordLists.swap(m_wordLists);
  ClearParameterLookUps();
  MPointerList<MAutomaton, 0> heldEntries(std::move(m_entries));
  MPointerList<MParameter, 0> heldParameters(std::move(m_entryParameters));
  std::shared_ptr<MStringSet> heldNames(std::move(m_names));
  std::vector<char const*> heldPrefixes(std::move(m_prefixes));
  std::vector<std::shared_ptr<MStringSet const>> heldNameSources(std::move(m_nameSources));
  m_prefixes.clear();
  m_nameSources.clear();
  std::size_t const heldLongestName = m_longestName;
  bool const heldEmptyNames = m_emptyNames;
  m_longestName = 0;
  m_emptyNames = false;
  std::vector<EntryBlock> heldBlocks(std::move(m_entryBlocks));
  std::size_t const heldBlock = m_entryBlock;
  int const heldSlotsUsed = m_entrySlotsUsed;
  m_entryBlocks.clear();
  m_entryBlock = 0;
  m_entrySlotsUsed = 0;
  m_entryCountBefore = heldEntries.GetCount();
  // The set-aside entries go when the new list is kept (or the registration throws): after it, so their names
  // outlive them.
  auto dropHeld = [&]() noexcept
  {
    for (int i = 0; i < heldEntries.GetCount(); ++i)
      heldEntries[i]->~MAutomaton();
    heldEntries.Clear(false, true);
    heldBlocks.clear();
    heldNames.reset();
    heldPrefixes.clear();
    heldNameSources.clear();
  };
  try
  {
    // Mostly the list is registered alike: both arrays take its count at once instead of doubling up to it.
    m_entries.AllocateUp(m_entryCountBefore);
    m_entryParameters.AllocateUp(m_entryCountBefore);
    FillParameters();
  }
  catch (...)
  {
    dropHeld();
    throw;
  }
  bool same = heldEntries.GetCount() == m_entries.GetCount() && m_entriesBoundWithHost == (HostInterface != nullptr);
  std::string wasName;
  std::string nowName;
  for (int i = 0; same && i < m_entries.GetCount(); ++i)
  {
    MAutomaton const& was = *heldEntries[i];
    MAutomaton const& now = *m_entries[i];
    same = heldParameters[i] == m_entryParameters[i] && was.Relay == now.Relay;
    char const* const wasPrefix = PrefixOf(was, heldPrefixes);
    char const* const nowPrefix = PrefixOf(now, m_prefixes);
    if (same && (std::strcmp(wasPrefix, nowPrefix) != 0 || std::strcmp(was.Name, now.Name) != 0))
    {
      // The same full name may be split elsewhere between prefix and bytes.
      wasName.assign(wasPrefix).append(was.Name);
      nowName.assign(nowPrefix).append(now.Name);
      same = wasName == nowName;
    }
  }
  if (same)
  {
    // The new entries were never bound: destroying them touches no event.
    ClearParameterLookUps();
    DestroyEntries();
    m_names.reset();
    m_entries = std::move(heldEntries);
    m_entryParameters = std::move(heldParameters);
    m_names = std::move(heldNames);
    m_prefixes = std::move(heldPrefixes);
    m_nameSources = std::move(heldNameSources);
    m_longestName = heldLongestName;
    m_emptyNames = heldEmptyNames;
    m_entryBlocks = std::move(heldBlocks);
    m_entryBlock = heldBlock;
    m_entrySlotsUsed = heldSlotsUsed;
    if (heldNameSlotsEntries == m_entries.GetCount())
    {
      m_nameGroups.swap(heldNameGroups);
      m_nameRuns.swap(heldNameRuns);
      m_nameSlotsEntries = heldNameSlotsEntries;
    }
    if (heldWordLists.size() == std::size_t(m_entries.GetCount()))
      m_wordLists.swap(heldWordLists);
  }
  else
    dropHeld();
  FinishParameters(afterChange, !same);
  return !same;
}

void MAudioPluginBase::ClearParameters() noexcept
{
  // The destructor relies on nothing escaping from here.
  try
  {
    MLockerT<1> own(m_ownLock, true, 1);
    m_hostParameterCount = 0;
    ResetHostChanges(false);
    InterpolationClear();
    ClearParameterLookUps();
    // Entries first: the name map's keys and the entries point into the interned names.
    DestroyEntries();
    m_ownerRuns.clear();
    m_lastSentCount = 0;
    m_lastSent.reset();
    m_names.reset();
    m_prefixes.clear();
    m_nameSources.clear();
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MAudioPluginBase::ClearParameters");
  }
}

// ---- Names --------------------------------------------------------------------------------------------------------

void MAudioPluginBase::ClearParameterLookUps()
{
  std::vector<NameGroup>().swap(m_nameGroups);
  std::vector<NameRun>().swap(m_nameRuns);
  m_nameSlotsEntries = 0;
  m_parameterMap.Clear();
  std::vector<MStringList const*>().swap(m_wordLists);
}

MStringSet& MAudioPluginBase::Names()
{
  if (!m_names)
    m_names = std::make_shared<MStringSet>();
  return *m_names;
}

void MAudioPluginBase::FullName(int index, std::string& out) const
{
  MAutomaton const& entry = *m_entries[index];
  out.assign(PrefixOf(entry, m_prefixes));
  out += entry.Name;
}

MStringT<60> MAudioPluginBase::GetParameterID(int index) const
{
  if (index < 0 || index >= m_entries.GetCount())
    return MStringT<60>();
  if (!m_entries[index]->Prefix)
    return MStringT<60>(m_entries[index]->Name);
  std::string full;
  FullName(index, full);
  return MStringT<60>(full.c_str());
}

MStringT<60> MAudioPluginBase::GetParameterIDForHost(int index, char fullName) const
{
  if (index < 0 || index >= m_entries.GetCount())
    return MStringT<60>();
  MAutomaton const& entry = *m_entries[index];
  MStringT<60> n = GetParameterID(index);
  MStringT<60> const separator = MStringT<60>::FromStatic(" - ");
  int last = n.SearchFromEndCST(separator);
  MParameter& parameter = *m_entryParameters[index];
  if (parameter.HasParameterIDForHost())
  {
    MStringT<60> own = parameter.GetParameterIDForHost(fullName);
    if (!entry.Relay || fullName)
      return own;
    if (last < 0)
      return n;
    MStringT<60> result = n.GetSubString(0, last + separator.GetLength());
    result << own;
    result.ReplaceAllT(separator, MStringT<60>::FromStatic(" "), 1);
    return result;
  }
  if (fullName || last < 0)
    return n;
  MStringT<60> result = n.GetSubString(last + separator.GetLength(), n.GetLength());
  result << " (" << n.GetSubString(0, last) << ")";
  return result;
}

MStringT<60> MAudioPluginBase::GetParameterNamesHash() const
{
  if (HasPluginFlag(SubPlugin) || !HostInterface)
    return MStringT<60>();
  MMD5Stream md5;
  std::string bytes;
  int count = m_hostParameterCount < m_entries.GetCount() ? m_hostParameterCount : m_entries.GetCount();
  for (int i = 0; i < count; ++i)
  {
    ToEightBit(GetParameterIDForHost(i, 1), bytes);
    md5.Write(bytes.data(), static_cast<long long>(bytes.size()));
  }
  md5.Finalize();
  unsigned char digest[MMD5Stream::HashSize];
  md5.GetHash(digest);
  static char const Hex[] = "0123456789ABCDEF";
  char text[2 * MMD5Stream::HashSize];
  for (int i = 0; i < MMD5Stream::HashSize; ++i)
  {
    text[2 * i] = Hex[digest[i] >> 4];
    text[2 * i + 1] = Hex[digest[i] & 15];
  }
  MStringT<60> result;
  result.AppendString(text, 2 * MMD5Stream::HashSize);
  return result;
}

void MAudioPluginBase::UpdateParameterNames(char force)
{
  if (!HostInterface)
    return;
  MStringT<60> hash = GetParameterNamesHash();
  if (force || MStringT<60>::CompareStrings(hash, 0, m_namesHash, 0, INT_MAX) != 0 ||
      hash.GetLength() != m_namesHash.GetLength())
  {
    HostInterface->UpdateParameterNames();
    m_namesHash = hash;
  }
}

MStringT<60> MAudioPluginBase::GetInputBusName(int bus)
{
  int count = InputBuses;
  if (count == 2)
    return MStringT<60>::FromStatic(bus == 1 ? "Sidechain" : "In");
  if (count == 1)
    return MStringT<60>::FromStatic("In");
  MStringT<60> name("In ");
  name << (bus + 1);
  return name;
}

MStringT<60> MAudioPluginBase::GetOutputBusName(int bus)
{
  if (OutputBuses < 2)
    return MStringT<60>::FromStatic("Out");
  MStringT<60> name("Out ");
  name << (bus + 1);
  return name;
}

// ---- Look-ups -----------------------------------------------------------------------------------------------------

unsigned MAudioPluginBase::HashParameterID(char const* bytes, int length) noexcept
{
  unsigned h = 0;
  for (int i = 0; i < length; ++i)
  {
    unsigned c = static_cast<unsigned char>(bytes[i]);
    if (c - 'A' < 26u)
      c += 32;
    // The byte is read signed and kept to 16 bits: 0x80 and above contribute 0xFF00 plus the byte.
    if (c >= 0x80)
      c |= 0xFF00u;
    h += c;
    h += h << 10;
    h ^= h >> 6;
  }
  if (length > 0)
    h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  return h;
}

int MAudioPluginBase::GetParameterIndex(MParameter& parameter)
{
  CheckLookupThread();
  if (m_parameterMap.GetCount() == 0)
    for (int i = 0; i < m_entries.GetCount(); ++i)
      m_parameterMap.Add(m_entryParameters[i], i);
  if (MExtendedType<int>* index = m_parameterMap.Get(&parameter))
    return int(*index);
  return -1;
}

void MAudioPluginBase::BuildNameMap()
{
  if (!m_nameGroups.empty() || m_entries.GetCount() == 0)
    return;
  // Only the runs: a group's names are read and hashed when a search first reaches it.
  std::vector<NameGroup> groups(std::max<std::size_t>(1, m_prefixes.size()));
  for (std::size_t p = 1; p < groups.size(); ++p)
  {
    groups[p].prefix = m_prefixes[p];
    groups[p].prefixLength = std::strlen(m_prefixes[p]);
  }
  std::vector<NameRun> runs;
  for (int i = 0; i < m_entries.GetCount(); ++i)
  {
    std::uint16_t const prefix = m_entries[i]->Prefix;
    if (!runs.empty() && runs.back().prefix == prefix && runs.back().end == i)
      ++runs.back().end;
    else
      runs.push_back(NameRun{prefix, i, i + 1});
    ++groups[prefix].count;
  }
  m_nameGroups = std::move(groups);
  m_nameRuns = std::move(runs);
  m_nameSlotsEntries = m_entries.GetCount();
}

int* MAudioPluginBase::FirstNamed(std::size_t group, char const* rest)
{
  for (NameRun& run : m_nameRuns)
    if (run.prefix == group)
      for (int i = run.begin; i < run.end; ++i)
        if (char const* const name = m_entries[i]->Name; name[0] == rest[0] && std::strcmp(name, rest) == 0)
        {
          // A stable place for the index, as a slot gives one.
          m_nameGroups[group].found = i;
          return &m_nameGroups[group].found;
        }
  return nullptr;
}

std::vector<MAudioPluginBase::NameSlot>& MAudioPluginBase::NameGroupSlots(std::size_t group)
{
  NameGroup& made = m_nameGroups[group];
  if (!made.slots.empty())
    return made.slots;
  // At most four fifths full: a hit takes about three probes.
  std::size_t const count = std::size_t(made.count);
  std::size_t const size = std::max<std::size_t>(16, count + count / 4 + 1);
  std::vector<NameSlot> slots(size, NameSlot{0, -1});
  for (NameRun const& run : m_nameRuns)
  {
    if (run.prefix != group)
      continue;
    for (int i = run.begin; i < run.end; ++i)
    {
      char const* const name = m_entries[i]->Name;
      unsigned const hash = NameHash(name, std::strlen(name));
      std::size_t slot = FirstNameSlot(hash, size);
      // A repeated name keeps its first entry: the runs come in list order.
      while (slots[slot].index >= 0 &&
             !(slots[slot].hash == hash && std::strcmp(m_entries[slots[slot].index]->Name, name) == 0))
        slot = slot + 1 == size ? 0 : slot + 1;
      if (slots[slot].index < 0)
        slots[slot] = NameSlot{hash, i};
    }
  }
  made.slots = std::move(slots);
  return made.slots;
}

int* MAudioPluginBase::SearchParameterIDHashMap(MStringT<60> const& name)
{
  CheckLookupThread();
  // Names are short: their 8-bit form goes to the stack, a long one to the heap.
  char local[256];
  std::string heap;
  char const* bytes;
  int length = name.GetLength();
  if (char const* literal = name.GetLiteralText())
    bytes = literal;
  else if (length < int(sizeof local))
  {
    MNarrowText(local, name);
    local[length] = 0;
    bytes = local;
  }
  else
  {
    ToEightBit(name, heap);
    bytes = heap.c_str();
  }
  // A zero byte inside the name would end the key early: such a name is never an entry's.
  if (std::memchr(bytes, 0, std::size_t(length)) != nullptr)
    return nullptr;
  if (m_nameGroups.empty())
    return nullptr;
  // The name may be split between prefix and bytes in several groups: the first entry of all that match.
  int* first = nullptr;
  for (std::size_t g = 0; g < m_nameGroups.size(); ++g)
  {
    NameGroup const& group = m_nameGroups[g];
    if (group.count == 0 || group.prefixLength > std::size_t(length) ||
        std::memcmp(group.prefix, bytes, group.prefixLength) != 0)
      continue;
    char const* const rest = bytes + group.prefixLength;
    if (group.slots.empty() && group.searches < LinearNameSearches)
    {
      // The first searches of a group walk its runs: most groups of a host's list are searched once or twice, and
      // a walk compares a byte or two per entry where the slots hash every name.
      ++m_nameGroups[g].searches;
      if (int* found = FirstNamed(g, rest); found && (!first || *found < *first))
        first = found;
      continue;
    }
    unsigned const hash = NameHash(rest, std::size_t(length) - group.prefixLength);
    std::vector<NameSlot>& slots = NameGroupSlots(g);
    std::size_t const size = slots.size();
    for (std::size_t slot = FirstNameSlot(hash, size);; slot = slot + 1 == size ? 0 : slot + 1)
    {
      NameSlot& found = slots[slot];
      if (found.index < 0)
        break;
      if (found.hash == hash && std::strcmp(m_entries[found.index]->Name, rest) == 0)
      {
        if (!first || found.index < *first)
          first = &found.index;
        break;
      }
    }
  }
  return first;
}

int MAudioPluginBase::GetParameterByIDIfExists(MStringT<60> const& name)
{
  if (name.IsEmpty())
    return 0;
  BuildNameMap();
  if (int* index = SearchParameterIDHashMap(name))
    return *index;
  MStringT<60> renamed = name;
  if (GetBCParameterID(renamed))
    if (int* index = SearchParameterIDHashMap(renamed))
      return *index;
  MShowMessageBox(MStringFormatter("Parameter doesn't exist! Module '{0}', parameter '{1}'")
                      .arg(GetIDUpToRootPlugin())
                      .arg(name)
                      .GetString());
  MStringT<60> banded("Band 1 ");
  banded << name;
  if (int* index = SearchParameterIDHashMap(banded))
    return *index;
  return -1;
}

int MAudioPluginBase::FindBySubstring(MStringT<60> const& name)
{
  MStringSearch search;
  search.Initialize(name, 0);
  std::string full;
  for (int i = 0; i < m_entries.GetCount(); ++i)
  {
    char const* entryName = m_entries[i]->Name;
    if (m_entries[i]->Prefix)
    {
      FullName(i, full);
      entryName = full.c_str();
    }
    if (search.Search(MStringT<60>::FromStatic(entryName), 0) >= 0)
      return i;
  }
  return -1;
}

int MAudioPluginBase::FindBySimilarity(MStringT<60> const& name)
{
  int const count = m_entries.GetCount();
  if (m_wordLists.size() != std::size_t(count))
  {
    m_wordLists.clear();
    // Names no longer listed stay a while; far more of them than entries are dropped at once.
    if (m_wordsByName.size() > 2 * std::size_t(count) + 256)
      m_wordsByName.clear();
    m_wordLists.reserve(std::size_t(count));
    std::string full;
    for (int i = 0; i < count; ++i)
    {
      FullName(i, full);
      auto const [at, added] = m_wordsByName.try_emplace(full);
      if (added)
      {
        try
        {
          WordsOf(GetParameterID(i), at->second);
        }
        catch (...)
        {
          // A name's words are whole or absent.
          m_wordsByName.erase(at);
          m_wordLists.clear();
          throw;
        }
      }
      m_wordLists.push_back(&at->second);
    }
  }
  MStringList words;
  WordsOf(name, words);
  int best = -1;
  int bestScore = 0;
  for (int i = 0; i < m_entries.GetCount(); ++i)
  {
    MStringList const& theirs = *m_wordLists[std::size_t(i)];
    int score = 0;
    for (MStringT<60> const& word : words)
      for (MStringT<60> const& other : theirs)
        if (SameWord(word, other))
        {
          ++score;
          break;
        }
    if (score > bestScore)
    {
      best = i;
      bestScore = score;
    }
  }
  // No common word: a stale target must not silently drive an unrelated parameter.
  return best;
}

int MAudioPluginBase::GetParameterByID(MStringT<60> name, MStringT<60>* resolvedName)
{
  CheckLookupThread();
  int index = GetParameterByIDIfExists(name);
  if (index >= 0)
    return index;
  MStringT<60> renamed = name;
  if (GetBCParameterID(renamed))
  {
    index = GetParameterByIDIfExists(renamed);
    if (index >= 0)
      return index;
  }
  int legato = name.SearchCST("Region selection - ");
  if (legato >= 0)
  {
    MStringT<60> copy = name;
    copy.Replace(legato, MStringT<60>::FromStatic("Region selection - ").GetLength(), MStringT<60>::FromStatic("Legato - "));
    index = GetParameterByIDIfExists(copy);
    if (index >= 0)
      return index;
  }

  MStringT<60> w = name;
  w.ReplaceAllT(MStringT<60>::FromStatic("Equalizer band"), MStringT<60>::FromStatic("EQ"), 1);
  {
    MStringT<60> const ending = MStringT<60>::FromStatic(" - Velocity max");
    int at = w.GetLength() - ending.GetLength();
    if (at >= 0 && MStringT<60>::CompareStrings(w, at, ending, 0, ending.GetLength()) == 0)
      w.Replace(at + 3, ending.GetLength() - 3, MStringT<60>::FromStatic("Enable"));
  }
  // "Output Gain (Left)" → "Output Left Gain": the bracketed word moves before the capitalised word it follows.
  // Each round removes one ")" and inserts none, so the loop ends; every edit is bounded by the text.
  for (;;)
  {
    int open = w.SearchCST("(");
    if (open < 0)
      break;
    int close = w.SearchCST(")", open + 1);
    if (close < 0)
      break;
    MStringT<60> inner = w.GetSubString(open + 1, close - open - 1);
    int insertAt = 0;
    for (int p = open - 1; p >= 1; --p)
    {
      unsigned before = w[p - 1].Code;
      unsigned here = w[p].Code;
      if (before <= 32 && here - unsigned('A') < 26u)
      {
        insertAt = p;
        break;
      }
    }
    int start = open > 0 ? open - 1 : 0;
    w.Delete(start, close - start + 1);
    if (insertAt > w.GetLength())
      insertAt = w.GetLength();
    inner << " ";
    w.Insert(insertAt, inner);
  }
  if (StartsWith(w, "MIDI controllers - Controller "))
    w.Delete(int(std::strlen("MIDI controllers - ")), int(std::strlen("Controller ")));
  else if (StartsWith(w, "MIDI note controllers - Note controller "))
    w.Delete(int(std::strlen("MIDI note controllers - ")), int(std::strlen("Note controller ")));

  bool similarity = false;
  index = GetParameterByIDIfExists(w);
  if (index < 0)
  {
    int multi = w.SearchT("MultiParameter ");
    if (multi >= 0)
    {
      int const oldLength = int(std::strlen("MultiParameter "));
      int rest = w.GetLength() - multi - oldLength;
      w.Replace(multi, oldLength, MStringT<60>::FromStatic("Param "));
      if (multi == 0 && rest >= 4)
        w.Insert(0, MStringT<60>::FromStatic("MultiParameters - "));
    }
    bool lfo = StartsWith(w, "LFO ");
    if (lfo || StartsWith(w, "Modulators - LFO "))
    {
      w.Delete(0, int(std::strlen(lfo ? "LFO " : "Modulators - LFO ")));
      int number = 0;
      int p = 0;
      bool negative = p < w.GetLength() && w[p].Code == '-';
      if (negative)
        ++p;
      while (p < w.GetLength() && unsigned(w[p].Code) - unsigned('0') < 10u && number < 100000000)
        number = number * 10 + int(w[p++].Code - '0');
      if (negative)
        number = -number;
      w.Delete(0, number < 10 ? 4 : 5);
      MStringT<60> rest = w;
      RenameParameterOne(rest);
      w = MStringFormatter("Modulators - Mod {0} - {1}").arg(number).arg(rest).GetString();
    }
    int* found = SearchParameterIDHashMap(w);
    if (!found)
    {
      MStringT<60> const marker = MStringT<60>::FromStatic("MultiParameters - Param ");
      int at = w.SearchCST(marker);
      if (at >= 0)
      {
        int p = at + marker.GetLength();
        while (p < w.GetLength() && unsigned(w[p].Code) - unsigned('0') < 10u)
          ++p;
        p += 3;
        if (p <= w.GetLength())
        {
          MStringT<60> rest = w.GetSubString(p, w.GetLength() - p);
          if (RenameParameterOne(rest))
          {
            w.Delete(p, w.GetLength() - p);
            w << rest;
          }
        }
      }
      found = SearchParameterIDHashMap(w);
    }
    if (!found)
    {
      MStringT<60> banded("Band 1 - ");
      banded << w;
      found = SearchParameterIDHashMap(banded);
    }
    if (!found && StartsWith(w, "Band 1 - "))
      found = SearchParameterIDHashMap(w.GetSubString(9, w.GetLength()));
    if (found)
      index = *found;
    if (index < 0)
      index = FindBySubstring(w);
    if (index < 0)
    {
      index = FindBySimilarity(w);
      similarity = index >= 0;
    }
  }
  if (index < 0)
    return -1;
  MStringT<60> resolved = GetParameterID(index);
  if (resolvedName)
    *resolvedName = resolved;
  MStringT<60>& log = GetRootRecord().ParameterReplacementLog;
  log << name << "   >>>>   " << resolved;
  if (similarity)
    log << "   (similarity!)";
  log << "\n";
  return index;
}
