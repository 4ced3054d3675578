/*
 * Manages a grid of lines and slots whose cells point to holders of hosted plugins; the holders
 * themselves sit in subPlugins, so both must change together. Placing a module takes the topmost
 * plugin's locks, drops the compiled program before the old holder goes, builds the new holder
 * and, for an update, processes the grid again. Each holder turns its line choices into bit masks
 * when it is initialised for a line. It also keeps a list of stored banks, and choosing another
 * one loads it into the plugin and then reapplies selected multi-parameters.
 */
#include "modular/MAudioPluginModular.h"

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/system/MException.h"
#include "kernel/text/MStringFormatter.h"
#include "kernel/threads/MSynchronizer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace
{
  bool SameText(MStringT<60> const& a, MStringT<60> const& b) noexcept
  {
    return MStringT<60>::CompareStrings(a, 0, b, 0, INT_MAX) == 0;
  }

  /// Lowers an atomic counter by one, never below 0.
  void LowerCounter(std::atomic<std::int32_t>& counter) noexcept
  {
    // A failed exchange reloads `value`, so each retry works from the current count; at 0 it
    // writes 0 back.
    std::int32_t value = counter.load();
    while (!counter.compare_exchange_weak(value, value > 0 ? value - 1 : 0))
    {
    }
  }

  /// Bits 0 .. lines − 1.
  std::uint64_t LineMask(int lines) noexcept
  {
    // Shifting a 64-bit value by 64 is undefined, hence the separate case; 6 lines give 63, bits 0
    // to 5.
    return lines >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << lines) - 1;
  }
}

// ---- MAudioPluginModularBase -------------------------------------------------------------------------------------

MAudioPluginModularBase::~MAudioPluginModularBase() = default;

MPluginDescriptor* MAudioPluginModularBase::GetPluginDescriptorByID_(MStringT<60> const& id) const noexcept
{
  // The ids of all descriptors are tried before any name, so an id match late in the list beats a
  // name match early in it.
  for (MPluginDescriptor* descriptor : descriptors)
    if (SameText(descriptor->id, id))
      return descriptor;
  for (MPluginDescriptor* descriptor : descriptors)
    if (SameText(descriptor->name, id) || SameText(descriptor->fullNameBase, id))
      return descriptor;
  return nullptr;
}

MPluginDescriptor* MAudioPluginModularBase::GetPluginDescriptorByID(MStringT<60> const& id) const noexcept
{
  if (MPluginDescriptor* found = GetPluginDescriptorByID_(id))
    return found;
  // The map's look-up neither allocates nor throws; the copy of each target may allocate, which a look-up on a
  // full heap then reports as not found.
  try
  {
    MStringT<60> current = id;
    // The step limit ends alias chains that circle without coming back to `id`, such as a to b to
    // c to b; the comparison below catches only those that return to their start.
    for (int step = 0; step < descriptors.GetCount(); ++step)
    {
      MStringT<60> const* target = aliases.Get(current);
      if (!target)
        return nullptr;
      current = *target;
      if (SameText(current, id))
        return nullptr;
      if (MPluginDescriptor* found = GetPluginDescriptorByID_(current))
        return found;
    }
  }
  catch (...)
  {
  }
  return nullptr;
}

// ---- MAudioPluginModular -----------------------------------------------------------------------------------------

MAudioPluginModular::MAudioPluginModular(MPluginCreateParams const& params) : MAudioPluginModularBase(params)
{
  LineCount = 6;
  fxOptions = fxHideChildParameters;
  StructureFlags |= SubSystemsCreated | ModularSetBit | HostsSubPlugins;
  StructureFlags &= ~ModularClearedBit;
  SetPluginFlag(UsesTopmostLocks, true);
}

MAudioPluginModular::~MAudioPluginModular()
{
  DeleteProgram();
  // The cells point into subPlugins, which the base empties after this.
  m_grid.Clear();
  subPlugins.Clear();
}

void MAudioPluginModular::InitializePluginFeatures()
{
  MAudioPluginModularBase::InitializePluginFeatures();
  // Only a plugin without a parent that still uses the shared defaults gets its own copy, because
  // writing the manager into the defaults would change them for every user. On a later call the
  // pointer no longer equals the defaults, so the copy stays.
  if (!Parent && InstrumentSettings == &DefaultInstrumentSettings)
  {
    m_instrumentSettings = DefaultInstrumentSettings;
    m_instrumentSettings.ModulationManager = &m_modulationManager;
    InstrumentSettings = &m_instrumentSettings;
  }
  int const lines = std::clamp(int(LineCount), 1, MaxLineCount);
  LineCount = lines;
  int const oldCount = outputSettings.GetCount();
  for (int i = lines; i < oldCount; ++i)
    outputSettings[i] = 1;
  outputSettings.SetCountZeroIfChanged(lines);
  for (int i = oldCount; i < lines; ++i)
    outputSettings[i] = 1;
  // Rows beyond the new count are dropped without touching their slots; new cells start empty.
  int const oldLines = m_gridLines;
  m_grid.SetCountZeroIfChanged(lines * SlotsPerLine);
  for (int i = std::min(oldLines, lines) * SlotsPerLine; i < lines * SlotsPerLine; ++i)
    m_grid[i] = nullptr;
  m_gridLines = lines;
}

MAudioPluginModular::MModularSubPlugin* MAudioPluginModular::GetCell(int line, int slot) const noexcept
{
  // The bound is m_gridLines, the count the cells were sized for, and not LineCount. Null
  // therefore means either an empty cell or a position outside the grid.
  if (line < 0 || line >= m_gridLines || slot < 0 || slot >= SlotsPerLine)
    return nullptr;
  return m_grid[line * SlotsPerLine + slot];
}

MAudioPluginModular::MModularSubPlugin* MAudioPluginModular::PutPlugin(MVector2DT<int> const& position,
                                                                       MPluginDescriptor& descriptor, char update)
{
  return PlaceSlot(position, descriptor, update, nullptr);
}

// With `update` 0 there is no undo step, no notice and no grid processing, so the caller has to
// run ProcessGridAndUpdate once its modules are placed. A null `fullName` asks for a generated
// unique name.
MAudioPluginModular::MModularSubPlugin* MAudioPluginModular::PlaceSlot(MVector2DT<int> const& position,
                                                                       MPluginDescriptor& descriptor, char update,
                                                                       MStringT<60> const* fullName)
{
  // Stored graphs hand their positions over unchecked: refuse one outside the grid before anything changes, rather
  // than move the module somewhere the user did not put it.
  if (!IsInsideGrid(position))
    throw MException(MStringT<60>(),
                     MStringFormatter(MStringT<60>("Module position {0},{1} is outside the grid."))
                         .arg((long long)position.x)
                         .arg((long long)position.y),
                     0);

  MAudioPlugin& top = GetTopmost();
  bool undoRaised = false;
  // Only the outermost change stores an undo step: the raised hold makes a nested call skip this
  // block, and a running undo records nothing.
  if (update && top.UndoHold.load() <= 0 && UndoInProgress.load() <= 0)
  {
    top.UndoStoreSettings(0);
    top.UndoHold.fetch_add(1);
    undoRaised = true;
  }
  top.AutomationBlockCount.fetch_add(1);
  // Destroyed after the lockers below: the locks go first, then the counters, on every exit.
  struct Counters
  {
    MAudioPlugin& Top;
    bool UndoRaised;
    ~Counters()
    {
      LowerCounter(Top.AutomationBlockCount);
      if (UndoRaised)
        LowerCounter(Top.UndoHold);
    }
  } counters{top, undoRaised};

  // ProcessGridAndUpdate below takes the last two locks again on this thread, in the same order,
  // so they have to be re-entrant and the order has to stay.
  MLockerT<1> own(top.GetOwnLock());
  MLockerT<1> busy(top.GetBusyLock());
  MLockerT<1> processing(top.GetProcessingLock());

  if (update)
  {
    // Listeners run with the locks held and still see the old module in its cell.
    MOnNotifyParams record;
    record.Sender = this;
    OnParameterSetChange.ExecuteImmediately(record);
  }

  // As in GetCell, x is the line and y the slot within it.
  MModularSubPlugin*& cell = m_grid[position.x * SlotsPerLine + position.y];
  if (cell)
  {
    // A compiled processor may run the slot that goes: drop the program until the next compile.
    DeleteProgram();
    int index = -1;
    for (int i = 0; i < subPlugins.GetCount() && index < 0; ++i)
      if (subPlugins[i] == cell)
        index = i;
    subPlugins.Delete(index, false, true);
    // The cell is emptied before the new slot is built, so if that construction throws, the grid
    // holds null and no pointer to the deleted holder.
    cell = nullptr;
  }

  // A name searched against every holder costs a load of n modules n^2 comparisons; a stored one needs none.
  MStringT<60> const name = fullName ? *fullName : GetUniqueSubPluginFullName(descriptor.fullNameBase);
  // The slot appends itself to subPlugins; a failing construction takes itself out again.
  MModularSubPlugin* slot = new MModularSubPlugin(*this, descriptor, name);
  m_grid[position.x * SlotsPerLine + position.y] = slot;

  if (update)
  {
    MOnNotifyParams record;
    record.Sender = this;
    OnParameterSetChangeAfter.ExecuteImmediately(record);
    ProcessGridAndUpdate();
    top.PerformDetectSleepOnSilenceAvailable();
    if (HasStructureFlag(Instrument))
      top.Setup();
  }
  // Read from the grid again, so the caller gets what the cell holds after the listeners have run.
  return m_grid[position.x * SlotsPerLine + position.y];
}

void MAudioPluginModular::ProcessGridAndUpdate()
{
  std::int32_t const latency = gridLatency;
  {
    MAudioPlugin& top = GetTopmost();
    MLockerT<1> busy(top.GetBusyLock());
    MLockerT<1> processing(top.GetProcessingLock());
    ProcessGrid(true);
  }
  // Listeners are told after this method's own lockers are gone, and only when the latency differs
  // from the value read at the start.
  if (gridLatency != latency)
  {
    MOnNotifyParams record;
    record.Sender = this;
    OnLatencyChange.ExecuteImmediately(record);
  }
}

// With duplicate names the first holder wins; PlaceSlot does not check a name handed to it. The
// downcast relies on subPlugins holding only MModularSubPlugin objects.
MAudioPluginModular::MModularSubPlugin& MAudioPluginModular::GetPluginByID(MStringT<60> const& id) const
{
  for (MSubPlugin* holder : subPlugins)
    if (SameText(holder->fullName, id))
      return static_cast<MModularSubPlugin&>(*holder);
  throw MException(MStringT<60>(), MStringFormatter(MStringT<60>("Module with id {0} has not been found.")).arg(id), 0);
}

// Takes no lock itself, so the caller must keep processing away. The grid keeps its size and can
// be filled again.
void MAudioPluginModular::ClearPluginsUnsafe()
{
  // The program points at the slots: it goes first.
  DeleteProgram();
  subPlugins.Clear();
  for (int i = 0; i < m_grid.GetCount(); ++i)
    m_grid[i] = nullptr;
}

void MAudioPluginModular::DestroyPlugin()
{
  // The base tears down first, while the slots still exist.
  MAudioPluginModularBase::DestroyPlugin();
  ClearPluginsUnsafe();
}

void MAudioPluginModular::LoadUpdateGUI()
{
  for (MSubPlugin* holder : subPlugins)
    holder->plugin->LoadUpdateGUI();
  // The qualified call goes straight to MAudioPlugin's version, past any override in the class
  // between.
  MAudioPlugin::LoadUpdateGUI();
}

void MAudioPluginModular::GetRequiredFileList(MStringList& list)
{
  for (int i = 0; i < GetProcessorCount(); ++i)
    if (MSubPlugin* holder = GetProcessor(i))
      holder->plugin->GetRequiredFileList(list);
}

// ---- MModularSubPlugin -------------------------------------------------------------------------------------------

MAudioPluginModular::MModularSubPlugin::MModularSubPlugin(MAudioPluginModular& grid, MPluginDescriptor const& kind,
                                                          MStringT<60> const& uniqueName)
    : MSubPlugin(grid, kind.name, uniqueName, kind.id, kind.factory, 1), host(&grid), descriptor(&kind),
      InputCount(kind.inputCount), activeInputCount(kind.inputCount), OutputCount(std::abs(kind.outputCount)),
      activeOutputCount(kind.outputCount), EnableMIDIInput(std::uint8_t(kind.midiInput))
{
  try
  {
    int const lines = grid.GetGridLineCount();
    // One entry per grid line; −1 stands for the slot's own line, which Initialize resolves.
    InputIndex.AddMultiple(lines, -1);
    InputSteal.AddMultiple(lines, 0);
    OutputIndex.AddMultiple(lines, -1);
    // A negative inputCount becomes 0 here, since Initialize derives those inputs from MaskIn. A
    // negative outputCount was already taken by its size, so −2 gives 2 outputs.
    ClampCounts();

    enabled.SetB(nullptr, MStringT<4>("Enabled"), MStringT<4>("~"), MStringT<4>(), 1, MParameterButtonType::Default, 0);
    enabled.OnEditedDeferred.Add(&grid, &MAudioPluginModular::OnProcessGridAndUpdate);
    Bank.Value.SetRange(0, 1);
    Bank.SetI(nullptr, MStringT<4>("Bank"), MStringT<4>("~"), MStringT<4>(), 0);
    Bank.OnEditedDeferred.Add(this, &MModularSubPlugin::OnChangeBankAndLoad);

    if (kind.inputCount == 0)
      plugin->InputBuses = plugin->CurrentInputBuses = 0;
    plugin->OnLatencyChange.Add(static_cast<MAudioPlugin*>(&grid), &MAudioPlugin::OnLatencyChangeHandler);
    // Set last: if an earlier step throws, this class's destructor does not run, and the plugin
    // would keep a pointer to a slot that is gone.
    plugin->filter = static_cast<MMIDIFilter*>(this);
  }
  catch (...)
  {
    // The holder's construction appended the slot; the list must not keep a slot that never was.
    Unlist();
    throw;
  }
}

MAudioPluginModular::MModularSubPlugin::~MModularSubPlugin()
{
  // The base part is destroyed after this one, so the plugin must stop pointing at the filter part
  // of the slot first.
  if (plugin)
    plugin->filter = nullptr;
}

void MAudioPluginModular::MModularSubPlugin::ClampCounts() noexcept
{
  int const lines = host->GetGridLineCount();
  InputCount = std::clamp(int(InputCount), 0, lines);
  OutputCount = std::clamp(int(OutputCount), 0, lines);
}

// Rebuilds the routing for a slot on `line`; bit k of a mask is line k. With a negative inputCount
// the masks are the source and the index lists follow; otherwise the lists are the source and the
// masks follow.
void MAudioPluginModular::MModularSubPlugin::Initialize(int line)
{
  int const lines = host->GetGridLineCount();
  std::uint64_t const inside = LineMask(lines);
  MaskOut = 0;
  lastSustainState = 0;
  lastTriggerCCState = 0;
  // The lists follow the grid; a slot made before the grid was resized gets its missing entries here.
  while (InputIndex.GetCount() < lines)
    InputIndex.Add(-1);
  while (InputSteal.GetCount() < lines)
    InputSteal.Add(0);
  while (OutputIndex.GetCount() < lines)
    OutputIndex.Add(-1);
  if (line < 0 || line >= lines)
  {
    MaskIn = MaskInSteal = 0;
    InputCount = OutputCount = 0;
    return;
  }

  if (descriptor->inputCount < 0)
  {
    // Lines outside the grid are never routed: their mask bits go.
    MaskIn &= inside;
    MaskInSteal &= inside;
    InputCount = 0;
    // With 6 lines, MaskIn 41 (bits 0, 3, 5) and MaskInSteal 8 (bit 3), InputIndex starts 0, 3, 5,
    // InputSteal starts 0, 1, 0 and InputCount is 3.
    for (int j = 0; j < lines; ++j)
      if (MaskIn >> j & 1)
      {
        InputIndex[InputCount] = j;
        InputSteal[InputCount] = char(MaskInSteal >> j & 1);
        ++InputCount;
      }
    plugin->InputBuses = plugin->CurrentInputBuses = InputCount;
  }
  else
  {
    ClampCounts();
    MaskIn = 0;
    MaskInSteal = 0;
    int firstLine = line;
    for (int k = 0; k < InputCount; ++k)
    {
      int const index = InputIndex[k];
      // An index outside the grid reads the slot's own line, as a negative one does.
      int source = index >= 0 && index < lines ? index : line;
      if (descriptor->inputCount == 2 && k == 1 && index == -1)
        source = firstLine;
      if (k == 0)
        firstLine = source;
      MaskIn |= std::uint64_t(1) << source;
      // Stealing is kept per line: when two inputs read the same line, one of them asking is
      // enough.
      if (InputSteal[k] == 1)
        MaskInSteal |= std::uint64_t(1) << source;
    }
  }

  OutputCount = std::clamp(int(OutputCount), 0, lines);
  for (int j = 0; j < OutputCount; ++j)
  {
    int const target = (line + j) % lines;
    OutputIndex[j] = target;
    MaskOut |= std::uint64_t(1) << target;
  }
  plugin->OutputBuses = OutputCount;
}

void MAudioPluginModular::MModularSubPlugin::AddParameters(MAudioPluginWithFX& grid, MStringT<60> const& prefix)
{
  MSubPlugin::AddParameters(grid, prefix);
  grid.AddParameter(enabled, prefix);
  grid.AddParameter(Bank, prefix);
}

void MAudioPluginModular::MModularSubPlugin::Setup()
{
  if (!host || !plugin)
    return;
  bool const run = enabled.GetState() != 0;
  // A disabled slot is remembered as pending, and SetupIfPending later repeats the call with run
  // set.
  setupPending = run ? 0 : 1;
  host->SetupSubPlugin(*plugin, run);
}

void MAudioPluginModular::MModularSubPlugin::SetupIfPending()
{
  // Does not look at `enabled`; the caller decides when the postponed setup is due.
  if (!setupPending || !host || !plugin)
    return;
  setupPending = 0;
  host->SetupSubPlugin(*plugin, true);
}

bool MAudioPluginModular::MModularSubPlugin::IsRelevantForSleepOnSilence()
{
  return enabled.GetState() != 0 && plugin && !plugin->HasStructureFlag(Instrument);
}

void MAudioPluginModular::MModularSubPlugin::OnRename()
{
  MSubPlugin::OnRename();
  host->SetupGUI();
}

// With `trim` 0, items beyond BankCount stay in the list, so lowering the count and raising it
// again brings their contents back; otherwise they are deleted.
void MAudioPluginModular::MModularSubPlugin::UpdateBanks(char trim)
{
  // A stored count is outside input: keep it to the 1..64 banks a slot offers.
  BankCount = std::clamp(int(BankCount), 1, 64);
  // 8 banks give the range 0 to 7. A single bank still gets 0 to 1, and OnChangeBankAndLoad
  // ignores changes while there are fewer than 2.
  Bank.Value.SetRange(0, std::max(int(BankCount) - 1, 1));
  CurrentBank = std::clamp(int(CurrentBank), 0, int(BankCount) - 1);
  while (banks.GetCount() < BankCount)
  {
    auto* item = new MXmlItem(MStringT<60>("Bank"));
    try
    {
      banks.Add(item);
    }
    catch (...)
    {
      // Until Add succeeds no list holds the item, so it has to be deleted here.
      delete item;
      throw;
    }
  }
  if (trim)
    banks.DeleteAllFrom(BankCount);
}

void MAudioPluginModular::MModularSubPlugin::OnChangeBankAndLoad(MOnNotifyParams&)
{
  UpdateBanks(0);
  if (BankCount < 2)
    return;
  int const chosen = Bank.Value.GetValue();
  // A notice that repeats the current bank loads nothing, so edits made since the last load are
  // not overwritten.
  if (chosen != CurrentBank)
  {
    CurrentBank = chosen;
    LoadBank();
  }
}

MStaticList<int, 8> MAudioPluginModular::MModularSubPlugin::GetBankUpdateNumbers() const
{
  MStaticList<int, 8> numbers;
  BankUpdateMP.SplitT([](MChar c) { return c.Code == ','; }, numbers, 0);
  return numbers;
}

MAudioPlugin& MAudioPluginModular::MModularSubPlugin::GetBankUpdateTarget() const noexcept
{
  MAudioPlugin* target = host;
  // Level 0 is the grid plugin itself and each further level climbs one parent. A level beyond the
  // root stops there: 3 with two ancestors gives the topmost one.
  for (int level = 0; level < BankUpdateLevel && target->Parent; ++level)
    target = target->Parent;
  return *target;
}

void MAudioPluginModular::MModularSubPlugin::LoadBank()
{
  // Makes sure that CurrentBank is in range and its item exists before it is indexed.
  UpdateBanks(0);
  MXmlStore store(0, *banks[CurrentBank]);
  plugin->StoreAndUpdateSubPlugin(store);
  if (BankUpdateMP.IsEmpty())
    return;
  // Macro controls override what the bank just loaded; one that drives other multi-parameters is left to them.
  MAudioPlugin& target = GetBankUpdateTarget();
  MStaticList<int, 8> const numbers = GetBankUpdateNumbers();
  for (int i = 0; i < numbers.GetCount(); ++i)
  {
    int const n = numbers[i];
    // The numbers count from 1: with 4 multi-parameters, 4 means index 3, while 0 and 5 are
    // skipped.
    if (n < 1 || n > target.MultiParameters.GetCount())
      continue;
    MMultiParameter& multi = target.MultiParameters.GetItem(n - 1);
    if (!multi.ControlsMPs)
      multi.Process(true, true);
  }
}
