/*
 * Connects one plug-in to a host: it owns the plug-in, passes host settings on, brackets parameter
 * changes into gestures and turns the state into a chunk and back. SetPlugin has to come before
 * the host settings, Setup and the chunk calls, which use the plug-in without a check. The setters
 * for rate, channels and offline mode only record a value and tell whether it changed; Setup makes
 * it effective. A timer does the work that must not happen on the audio thread, and the gesture
 * list is shared between threads under m_lock.
 */
#include "plugin/MAudioPluginInterface.h"

#include "data/buffers/MBuffer.h"
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/system/MException.h"
#include "kernel/system/MMessageBox.h"
#include "kernel/text/MStringFormatter.h"
#include "kernel/threads/MSynchronizer.h"
#include "platform/clock/MPlatformClock.h"
#include "plugin/MAudioPlugin.h"
#include "runtime/MModule.h"

#include <algorithm>
#include <cmath>

namespace
{
  // Gestures time out after a second: the coarse clock's tick (a few milliseconds) is far below that, and a MIDI
  // burst on the audio thread opens a gesture per event.
  std::int64_t NowMilliseconds() noexcept
  {
    return std::int64_t(MPlatform::GetAbsoluteTimeCoarse() * 1000.0);
  }

  MStringT<60> FormatSettingsError(char const* pattern, MStringT<60> const& id, MStringT<60> const& message)
  {
    return MStringT<60>(MStringFormatter(MStringT<60>(pattern)).arg(id).arg(message));
  }
} // namespace

MAudioPluginInterface::MAudioPluginInterface()
{
  // The timer starts before there is a plug-in; OnTimer returns at once until SetPlugin has stored
  // one.
  Start(100);
}

MAudioPluginInterface::~MAudioPluginInterface()
{
  // Stopped first, because OnTimer uses the plug-in deleted below.
  Stop();
  if (m_plugin)
  {
    // An exception leaving a destructor would end the process, so none gets past here. The plug-in
    // is deleted even when DestroyPlugin fails.
    try
    {
      m_plugin->DestroyPlugin();
    }
    catch (MException const&)
    {
    }
    catch (...)
    {
      MReportSystemException("MAudioPluginInterface::~MAudioPluginInterface");
    }
    delete m_plugin;
    m_plugin = nullptr;
  }
  // Drops the reference SetPlugin took, and only after the delete, so the module stays referenced
  // while the plug-in's destructor runs.
  if (m_module)
    MModuleDecRef(*m_module);
}

// Takes ownership: the destructor deletes the plug-in. The links back to this object and to the
// host information are set before InitializePlugin, so they are available during initialisation.
void MAudioPluginInterface::SetPlugin(MAudioPlugin& plugin, MStringT<60> formatName)
{
  m_module = plugin.GetCreateParams().Module;
  if (m_module)
    MModuleAddRef(*m_module);
  m_plugin = &plugin;
  plugin.HostInterface = this;
  HostInfo.Texts[0] = formatName;
  plugin.HostInfo = &HostInfo;
  try
  {
    plugin.InitializePlugin();
  }
  catch (MException const& e)
  {
    // A failed initialisation is shown but not passed on; the plug-in stays attached and the
    // channel counts below are still set.
    MShowMessageBox(e.GetMessage());
  }
  // Read after InitializePlugin, which can raise MaxChannels to 64.
  m_inputChannels = plugin.MaxChannels;
  m_outputChannels = plugin.MaxChannels;
  plugin.HostChannels = plugin.MaxChannels;
}

// Returns true if the rate really changed; the caller then has to run Setup. Differences below
// 1e-10 count as the same rate.
bool MAudioPluginInterface::SetSampleRate(double rate)
{
  if (std::fabs(rate - m_plugin->HostSampleRate) < 1e-10)
    return false;
  m_plugin->HostSampleRate = rate;
  return true;
}

bool MAudioPluginInterface::SetChannels(int inputs, int outputs)
{
  // Compared before the members are overwritten. True means that either side changed, even if the
  // larger of the two, which Setup works with, stayed the same.
  bool changed = inputs != m_inputChannels || outputs != m_outputChannels;
  m_inputChannels = inputs;
  m_outputChannels = outputs;
  return changed;
}

bool MAudioPluginInterface::SetOffline(char offline)
{
  bool on = offline != 0;
  if (m_plugin->IsOffline() == on)
    return false;
  m_plugin->SetOfflineFlag(on);
  return true;
}

void MAudioPluginInterface::SetOfflineAndInitialize(char offline)
{
  if (SetOffline(offline))
    Setup(false);
}

// The plug-in runs with one channel count, the larger of both sides: 1 in and 2 out give 2. With
// onlyIfChanged set, only this count is compared, so a new sample rate or offline mode needs
// Setup(0).
void MAudioPluginInterface::Setup(char onlyIfChanged)
{
  MAudioPlugin& plugin = *m_plugin;
  int full = std::max(m_inputChannels, m_outputChannels);
  plugin.PostProcessFullChannels(full);
  if (onlyIfChanged && full == plugin.HostChannels)
    return;
  plugin.HostChannels = full;
  plugin.Setup();
  plugin.ReportedLatency = plugin.GetFull_Latency();
  if (plugin.HostInterface)
    plugin.HostInterface->ReportLatency(plugin.GetLatencyToReportToDAW());
  plugin.DisableNeedReportLatency();
  // Asks the next timer tick to check the latency again; with request 1 it reports only a value
  // that differs from the last one it handled.
  LatencyReportRequest.store(1, std::memory_order_relaxed);
}

// ---- Gestures ----------------------------------------------------------------------------------------------------

void MAudioPluginInterface::AddAutomationParameter(int index)
{
  // One entry exists per open gesture. A repeated call for the same index only renews its time, so
  // StartAutomation is called once however many values follow.
  MLockerT<1> locker(m_lock);
  std::int64_t now = NowMilliseconds();
  for (int i = 0; i < m_automation.GetCount(); ++i)
    if (m_automation[i].Index == index)
    {
      m_automation[i].Time = now;
      return;
    }
  m_automation.Add(ParameterAutomation{index, now});
  StartAutomation(index);
}

// An index without an entry is ignored: a mouse release after the timer has already ended the
// gesture does not finish it a second time.
void MAudioPluginInterface::RemoveAutomationParameter(int index)
{
  MLockerT<1> locker(m_lock);
  for (int i = 0; i < m_automation.GetCount(); ++i)
    if (m_automation[i].Index == index)
    {
      FinishAutomation(index);
      m_automation.Delete(i, false, true);
      return;
    }
}

void MAudioPluginInterface::TouchAutomation(int index, MSystemEventParams& event)
{
  if (event.Kind == MSystemEventParams::LeftDown)
    AddAutomationParameter(index);
  else if (event.Kind == MSystemEventParams::LeftUp)
    RemoveAutomationParameter(index);
}

// Opens or renews a gesture and sends the value, but does not close it: for changes without a
// mouse release, OnTimer ends the gesture once no further value arrives. An index outside the
// host's parameters is dropped.
void MAudioPluginInterface::SendAutomation(int index, double value)
{
  try
  {
    if (!m_plugin || index < 0 || index >= m_plugin->GetHostParameterCount())
      return;
    struct BlockGuard
    {
      std::atomic<std::int32_t>& Count;
      explicit BlockGuard(std::atomic<std::int32_t>& count) : Count(count) { Count.fetch_add(1); }
      // The destructor lowers the count on exceptions too; a count left raised would keep host
      // automation blocked.
      ~BlockGuard() { Count.fetch_sub(1); }
    } guard(m_plugin->AutomationBlockCount);
    AddAutomationParameter(index);
    PerformAutomation(index, value);
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MAudioPluginInterface::SendAutomation");
  }
}

// Each open gesture is finished before the list is cleared, all under one lock, so no entry can be
// added in between and lost without its finish.
void MAudioPluginInterface::FinishAllAutomation()
{
  MLockerT<1> locker(m_lock);
  for (int i = 0; i < m_automation.GetCount(); ++i)
    FinishAutomation(m_automation[i].Index);
  m_automation.Clear();
}

int MAudioPluginInterface::GetAutomationListCount()
{
  MLockerT<1> locker(m_lock);
  return m_automation.GetCount();
}

bool MAudioPluginInterface::IsAutomationListInline()
{
  MLockerT<1> locker(m_lock);
  return m_automation.UsesInlinePart();
}

// Returns a copy, which stays valid after the lock is released. The list may have shrunk since the
// caller asked for its count, so an index out of range gives a default entry.
MAudioPluginInterface::ParameterAutomation MAudioPluginInterface::GetAutomationEntry(int i)
{
  MLockerT<1> locker(m_lock);
  if (i < 0 || i >= m_automation.GetCount())
    return ParameterAutomation{};
  return m_automation[i];
}

// ---- Timer -------------------------------------------------------------------------------------------------------

void MAudioPluginInterface::OnTimer()
{
  if (!m_plugin)
    return;
  // Latency changes the audio side noticed: rebuilt here, on the main thread, since the rebuild waits for the
  // busy and processing locks.
  // Every level of the tree: a plug-in lists only itself and its own children, and the product's modules sit in
  // grids inside its grid, so each listed child adds its children in turn.
  MPointerList<MAudioPlugin, 0> plugins;
  m_plugin->GetAudioPluginList(plugins);
  // The list grows while it is walked, and the bound is read again each time. If the root lists
  // itself and A, and A lists itself and B, then B is appended and visited in turn. Entry 0 is
  // passed over because its children are already in the list.
  for (int i = 1; i < plugins.GetCount(); ++i)
  {
    MPointerList<MAudioPlugin, 0> children;
    plugins[i]->GetAudioPluginList(children);
    // A plug-in's list contains the plug-in itself; adding it again would keep the outer loop
    // going forever.
    for (int k = 0; k < children.GetCount(); ++k)
      if (children[k] != plugins[i])
        plugins.Add(children[k]);
  }
  for (int i = 0; i < plugins.GetCount(); ++i)
  {
    MAudioPlugin* plugin = plugins[i];
    // Undo steps that MIDI-driven changes queued on the audio thread are recorded here, in order.
    plugin->RecordPendingUndo();
    if (!plugin->IsDeferredLatencyReportRequested())
      continue;
    try
    {
      // The request is cleared only after a report that succeeded; a false result leaves it for
      // the next tick, like an exception does.
      if (plugin->ReportLatencyNow(true, false))
      {
        plugin->ClearDeferredLatencyReport();
        LatencyReportRequest.store(1, std::memory_order_relaxed);
      }
    }
    catch (MException const&)
    {
      // The request stays; the next tick tries again.
    }
  }

  if (GetAutomationListCount() > 0)
  {
    std::int64_t now = NowMilliseconds();
    MLockerT<1> locker(m_lock);
    // The index advances only past entries that are kept, since after a deletion another entry
    // stands at the same position.
    for (int i = 0; i < m_automation.GetCount();)
    {
      std::int64_t idle = now - m_automation[i].Time;
      // A gesture renewed after now was read has a slightly negative idle time and stays open. A
      // clock set far back would otherwise hold gestures open for long, so a large negative value
      // ends them too.
      if (idle > GestureTimeout || idle < -GestureTimeout)
      {
        FinishAutomation(m_automation[i].Index);
        m_automation.Delete(i, false, true);
      }
      else
        ++i;
    }
  }

  std::int8_t request = LatencyReportRequest.load(std::memory_order_relaxed);
  if (request == 0)
    return;
  int latency = m_plugin->GetLatencyToReportToDAW();
  // 0 means nothing to do, 1 reports only a changed latency, and other values report in any case.
  // With request 1 and 256 samples both now and last time, the request is cleared and the host is
  // not called.
  if (request == 1 && latency == m_timerLatency)
  {
    LatencyReportRequest.store(0, std::memory_order_relaxed);
    return;
  }
  m_timerLatency = latency;
  m_plugin->ReportedLatency = m_plugin->GetFull_Latency();
  ReportLatency(m_plugin->GetLatencyToReportToDAW());
  m_plugin->DisableNeedReportLatency();
  LatencyReportRequest.store(0, std::memory_order_relaxed);
}

// ---- State chunk -------------------------------------------------------------------------------------------------

MStringT<60> MAudioPluginInterface::GetSettingsXMLName() const
{
  MStringT<60> const& id = m_plugin->GetPluginID();
  MStringT<60> name;
  for (int i = 0; i < id.GetLength(); ++i)
  {
    MChar c = id[i];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
      name.AppendCharacters(c, 1);
  }
  name << "settings";
  return name;
}

// Waiting host values are flushed, the state is written to an XML tree, and the tree is
// serialised. An MException at any step shows a message and returns false; other exceptions pass
// to the caller.
bool MAudioPluginInterface::SaveSettings(MStream& stream)
{
  try
  {
    // A host that set a value while blocks run and saves at once gets the value it set.
    m_plugin->FlushWaitingHostChanges();
    MXmlItem root(GetSettingsXMLName());
    // Mode 1 makes PerformStoreAndUpdate write into the tree; LoadSettings passes 0 to the same
    // function to read, so both directions share one description of the state.
    MXmlStore store(1, root);
    m_plugin->PerformStoreAndUpdate(store, true, true);
    // Built whole in memory first: a failure part way leaves the host's stream as it was.
    MMemoryStream chunk;
    root.SaveMBX(chunk, 1);
    stream.Write(chunk.GetData(), chunk.GetSize());
    return true;
  }
  catch (MException const& e)
  {
    MShowFatalError(
        FormatSettingsError("Error saving plugin settings for {0}.\n\n{1}", m_plugin->GetPluginID(), e.GetMessage()));
    return false;
  }
}

bool MAudioPluginInterface::LoadSettings(MBuffer& buffer)
{
  try
  {
    MMemoryStream stream;
    stream.Attach(buffer);
    MXmlItem root;
    // The whole chunk is parsed before the plug-in is touched: data that cannot be parsed throws
    // here and leaves the current settings unchanged.
    root.Load(stream);
    MXmlStore store(0, root);
    m_plugin->PerformStoreAndUpdate(store, true, true);
    return true;
  }
  catch (MException const& e)
  {
    MShowFatalError(
        FormatSettingsError("Error loading plugin settings for {0}.\n\n{1}", m_plugin->GetPluginID(), e.GetMessage()));
    return false;
  }
}
