// Values travelling from the plug-in to its host: editor edits and MIDI-driven changes sent within gestures, the
// resend after a load, and the touch of a control that opens and closes a gesture.

#include "kernel/system/MException.h"
#include "kernel/system/MSystemEventParams.h"
#include "kernel/threads/MRelaxed.h"
#include "parameters/MParameter.h"
#include "plugin/MAudioPluginBase.h"
#include "plugin/MAudioPluginInterface.h"
#include "plugin/MPluginSwitches.h"

#include <cmath>
#include <exception>

namespace
{
  /// Keeps AutomationBlockCount raised for a scope; a lowering never leaves it below 0.
  class MAutomationBlock
  {
  public:
    explicit MAutomationBlock(std::atomic<std::int32_t>& counter) noexcept : m_counter(counter)
    {
      m_counter.fetch_add(1);
    }
    ~MAutomationBlock()
    {
      if (m_counter.fetch_sub(1) <= 0)
        m_counter.store(0);
    }
    MAutomationBlock(MAutomationBlock const&) = delete;
    MAutomationBlock& operator=(MAutomationBlock const&) = delete;

  private:
    std::atomic<std::int32_t>& m_counter;
  };

  constexpr double SendTolerance = 1e-8;

  /// The level a chain walk on this thread is running: a handler that destroys that level's entry marks it here,
  /// so the walk stops without reading the entry again.
  struct ChainStep
  {
    MAudioPluginBase::MAutomaton const* At;
    bool Destroyed;
    ChainStep* Outer;
  };
  constinit thread_local ChainStep* t_chainStep = nullptr;

  /// Runs `level` for the entry and each Up, lowest first. As with separate handlers of one event, an MException
  /// ends only its own level; the first other error is passed on once every level has run, for the event to report.
  template<class F>
  void WalkChain(MAudioPluginBase::MAutomaton* at, F&& level)
  {
    std::exception_ptr first;
    while (at)
    {
      ChainStep step{at, false, t_chainStep};
      t_chainStep = &step;
      try
      {
        level(*at);
      }
      catch (MException const&)
      {
      }
      catch (...)
      {
        if (!first)
          first = std::current_exception();
      }
      t_chainStep = step.Outer;
      if (step.Destroyed)
        break;
      at = at->Up;
    }
    if (first)
      std::rethrow_exception(first);
  }
}

// ---- Entries and their chains -------------------------------------------------------------------------------------

MAudioPluginBase::MAutomaton::~MAutomaton()
{
  for (ChainStep* step = t_chainStep; step; step = step->Outer)
    if (step->At == this)
      step->Destroyed = true;
  // An entry never numbered was never bound (a failed or discarded fill): its source may be gone already, and it
  // was never that source's Up. So its chain is read only once it has been numbered.
  if (InSinkPlace)
    ListedParameter()->DropSink(*this);
  MAutomaton* const down = GetDown();
  if (down && Index >= 0 && down->Up == this)
    down->Up = nullptr;
  if (MAutomaton* up = Up)
  {
    Up = nullptr;
    // The host level keeps the parameter, read before this entry's chain goes (an entry with an Up is numbered).
    up->ClearDown(ListedParameter());
    // The host level still lists the parameter: it hears it on its own until its list is rebuilt. A plug-in being
    // destroyed takes the parameters with it, so its host's entries need not bind.
    if (!Plugin->m_destroying)
    {
      try
      {
        up->BindOwnHandlers();
      }
      catch (...)
      {
        MReportSystemException("MAudioPluginBase::MAutomaton::~MAutomaton");
      }
    }
  }
  // Last, as an event target's own destruction leaves its events after the rest of it has gone.
  Plugin->DropHandlerTarget(*this);
}

MParameter* MAudioPluginBase::MAutomaton::ListedParameter() const noexcept
{
  if (!(m_link & DownTag))
    return reinterpret_cast<MParameter*>(m_link);
  // While its list holds it, the list's parameter at its index: the chain's lower entries lie far apart and cold.
  MAudioPluginBase const& list = *Plugin;
  if (Index >= 0 && Index < list.m_entries.GetCount() && list.m_entries[Index] == this)
    return list.m_entryParameters[Index];
  return GetParameter();
}

void MAudioPluginBase::MAutomaton::BindOwnHandlers()
{
  MParameter& parameter = *GetParameter();
  Listen(parameter, EditedChange, parameter.OnEditedChange, &EntryHandlers::OnChangeEdited);
  Listen(parameter, Touch, parameter.OnTouch, &EntryHandlers::OnTouch);
}

int MAudioPluginBase::MAutomaton::GetHandlerEventCount() const
{
  auto const found = Plugin->m_entryHandlers.find(this);
  return found == Plugin->m_entryHandlers.end() ? 0 : found->second->GetRegisteredEventCount();
}

MAudioPluginBase::EntryHandlers& MAudioPluginBase::HandlerTargetOf(MAutomaton& entry)
{
  std::unique_ptr<EntryHandlers>& target = m_entryHandlers[&entry];
  if (!target)
  {
    try
    {
      target = std::make_unique<EntryHandlers>(entry);
    }
    catch (...)
    {
      m_entryHandlers.erase(&entry);
      throw;
    }
  }
  return *target;
}

void MAudioPluginBase::DropHandlerTarget(MAutomaton const& entry) noexcept
{
  // Mostly no entry of the list has one: the look-up is skipped.
  if (m_entryHandlers.empty())
    return;
  auto const found = m_entryHandlers.find(&entry);
  if (found == m_entryHandlers.end())
    return;
  // Out of the map first: the target's destruction may run nothing that looks it up again.
  std::unique_ptr<EntryHandlers> target = std::move(found->second);
  m_entryHandlers.erase(found);
}

// ---- Entry handlers ------------------------------------------------------------------------------------------------

void MAudioPluginBase::MAutomaton::OnChangeEditedHandler(MOnNotifyParams&)
{
  // Every level of the chain lists the one parameter.
  MParameter& parameter = *GetParameter();
  WalkChain(this, [&parameter](MAutomaton& entry)
            { entry.Plugin->SendAutomation(entry.Index, parameter.GetParameterEdited()); });
}

void MAudioPluginBase::MAutomaton::OnTouchHandler(MOnSystemEventParams& params)
{
  if (!params.Event)
    return;
  MSystemEventParams& event = *params.Event;
  WalkChain(this, [&event](MAutomaton& entry) { entry.Plugin->TouchAutomation(entry.Index, event); });
}

void MAudioPluginBase::MAutomaton::OnSendAutomationHandler(MOnNotifyParams&)
{
  Plugin->SendAutomationToHost(Index, ListedParameter()->GetParameterEdited());
}

void MAudioPluginBase::MAutomaton::OnStartAutomationHandler(MOnNotifyParams&)
{
  Plugin->ScheduleAutomationEventEdited(Index, GetParameter()->GetParameterEdited());
}

// ---- Sending -------------------------------------------------------------------------------------------------------

void MAudioPluginBase::SendAutomation(int index, double value)
{
  SendAutomationToHost(index, value);
}

double MAudioPluginBase::SendAutomationToHost(int index, double value)
{
  if (!HostInterface || AutomationBlockCount.load() > 0 || index < 0 || index >= GetAutomationCount())
    return value;
  // A list given its host interface after it was built keeps no record until it is rebuilt: the value goes to
  // the host, with nothing to compare it with or to undo to.
  if (index >= m_lastSentCount)
  {
    if (index < GetHostParameterCount())
      HostInterface->SendAutomation(index, value);
    return value;
  }
  // MIDI-driven changes arrive on the audio thread, edits on the main thread: the cell is shared.
  double const last = MRelaxedLoad(m_lastSent[index]);
  // NaN never equals what was sent: compared this way it is not sent either.
  if (!(std::fabs(value - last) >= SendTolerance))
    return value;
  if (index < GetHostParameterCount())
    HostInterface->SendAutomation(index, value);
  UndoStore(index, last);
  MRelaxedStore(m_lastSent[index], value);
  return value;
}

void MAudioPluginBase::SendAllAutomation()
{
  MAutomationBlock block(AutomationBlockCount);
  if (!HostInterface)
  {
    // A module: its host's entries for these parameters send them.
    for (int i = 0; i < GetAutomationCount(); ++i)
    {
      MOnNotifyParams record;
      record.Sender = GetAutomationParameter(i);
      GetAutomationParameter(i)->RunSendAutomation(record);
    }
    return;
  }
  int count = GetHostParameterCount();
  for (int i = 0; i < count && i < GetAutomationCount(); ++i)
  {
    MParameter& parameter = *GetAutomationParameter(i);
    if (!parameter.HasFlag(MParameter::ResendAutomation))
      continue;
    double value = parameter.GetParameterEdited();
    if (i < m_lastSentCount && !(std::fabs(value - MRelaxedLoad(m_lastSent[i])) >= SendTolerance))
      continue;
    HostInterface->ChangeParameterValue(i, value);
    SetLastSent(i, value);
  }
  HostInterface->FinishAllAutomation();
}

void MAudioPluginBase::SendRelayedAutomation()
{
  if (!HostInterface)
    return;
  for (int i = 0; i < GetAutomationCount(); ++i)
  {
    if (!GetAutomation(i).Relay)
      continue;
    // As the event the module would fire: a handler's error ends that one send alone.
    try
    {
      SendAutomationToHost(i, GetAutomationParameter(i)->GetParameterEdited());
    }
    catch (MException const&)
    {
    }
    catch (...)
    {
      MReportSystemException("MAudioPluginBase::SendRelayedAutomation");
    }
  }
}

// ---- Touch ---------------------------------------------------------------------------------------------------------

void MAudioPluginBase::TouchAutomation(int index, MSystemEventParams& event)
{
  // A gesture names a host parameter: the host never hears of one it does not list.
  if (HostInterface && index >= 0 && index < GetHostParameterCount())
    HostInterface->TouchAutomation(index, event);
  bool listed = index >= 0 && index < GetAutomationCount();
  double edited = listed ? GetAutomationParameter(index)->GetParameterEdited() : 0.0;
  switch (event.Kind)
  {
  case 0:
    ProcessParameterTouch(index, edited);
    break;
  case 3:
    ProcessParameterUnTouch(index, edited);
    break;
  case 4:
  {
    // With the right-click default on, the menu needs a modifier; otherwise a modifier keeps it closed.
    bool modifier = (event.Flags & 0x70) != 0;
    bool rightClickDefault = MPluginSwitches::RightClickDefault.load(std::memory_order_relaxed) != 0;
    if (modifier == rightClickDefault && event.Control && ProcessParameterRClick(index, *event.Control))
      event.Kind = -1;
    break;
  }
  default:
    break;
  }
}

void MAudioPluginBase::ProcessParameterUnTouch(int, double)
{
  RecordPendingUndo();
  m_openUndo = nullptr;
}
