// The controller side of the VST3 adapter: registered parameters and their ids, values and texts, the one unit and
// program list, the MIDI-controller mapping and key names, and the edits that travel from the plug-in to the host.

#include "hosts/vst3/MAudioPluginVST3Adapter.h"

#include "hosts/vst3/MAudioPluginVST3Guard.h"
#include "kernel/strings/MStringUtf8.h"
#include "parameters/MParameter.h"
#include "plugin/MAudioPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

using namespace MVst3;

namespace
{
  // The text passes through UTF-8 because the copy into the host's field takes that form; 128 is
  // the size of a String128 in units.
  void CopyText(String128 out, MStringT<60> const& text)
  {
    CopyUtf8ToUtf16(out, 128, MStringDetail::EncodeUtf8(text).c_str());
  }

  // The plug-in's parameter lock, tried once; the holder releases it.
  class TryParameterLock
  {
  public:
    // One attempt without waiting: when another thread holds the lock, construction still succeeds
    // and Held() is false. Callers must test it before they read any parameter.
    explicit TryParameterLock(MAudioPlugin& plugin) : m_lock(plugin.GetOwnLock()), m_held(m_lock.Enter(false, 1, false))
    {
    }
    ~TryParameterLock()
    {
      // Leaving a lock that was never entered would upset its holder's count, so only a successful
      // try is undone.
      if (m_held)
        m_lock.Exit(1);
    }
    // A copy would leave the same lock a second time.
    TryParameterLock(TryParameterLock const&) = delete;
    TryParameterLock& operator=(TryParameterLock const&) = delete;
    bool Held() const noexcept { return m_held; }

  private:
    // Must stay declared before m_held: members are initialised in declaration order, and m_held
    // is the result of entering through this reference.
    MLock& m_lock;
    bool m_held;
  };
} // namespace

bool MAudioPluginVST3Adapter::IsInstrument() const
{
  // A plug-in without input buses counts as an instrument. That choice decides whether MIDI
  // controllers are registered for 16 channels or for one.
  return GetPlugin()->InputBuses <= 0;
}

void MAudioPluginVST3Adapter::DescribeHostParameter(int i, ParameterInfo& info)
{
  // Each of the three values is fetched under its own short try, so a busy lock costs only the
  // value being asked for. What could not be read keeps its start value: an empty title, 0 steps
  // or a default of 0.0.
  MAudioPlugin& plugin = *GetPlugin();
  MStringT<60> title;
  int stepCount = 0;
  double defaultValue = 0.0;
  {
    TryParameterLock lock(plugin);
    // The index is checked again under the lock, since the counts may have changed after the
    // caller read them.
    if (lock.Held() && i < plugin.GetHostParameterCount() && i < plugin.GetAutomationCount())
      title = plugin.GetParameterIDForHost(i, 0);
  }
  {
    TryParameterLock lock(plugin);
    if (lock.Held() && i < plugin.GetHostParameterCount() && i < plugin.GetAutomationCount())
    {
      int values = plugin.GetAutomationParameter(i)->GetParameterValueCount();
      // Steps are the gaps between values: 5 values give 4 steps, and 2 give 1, a switch. With
      // fewer than 2 values the count is 0, which VST3 reads as continuous.
      stepCount = values >= 2 ? values - 1 : 0;
    }
  }
  {
    TryParameterLock lock(plugin);
    if (lock.Held() && i < plugin.GetHostParameterCount() && i < plugin.GetAutomationCount())
      defaultValue = plugin.GetAutomationParameter(i)->GetParameterDefaultValue();
  }
  CopyText(info.title, title);
  info.stepCount = stepCount;
  // The trip through float rounds the default to single precision, so 0.1 is reported as about
  // 0.1000000015.
  info.defaultNormalizedValue = double(float(defaultValue));
}

void MAudioPluginVST3Adapter::InitializeEditController()
{
  MAudioPlugin& plugin = *GetPlugin();
  int count = 0;
  {
    // Waits for the lock, unlike the tries elsewhere, because the number of registrations depends
    // on this count. It is released before the loop, where DescribeHostParameter takes the lock
    // for itself.
    MLockerT<1> lock(plugin.GetOwnLock(), true, 1);
    count = plugin.GetHostParameterCount();
  }
  bool instrument = IsInstrument();
  m_parameters.RemoveAll();
  // Room for the host parameters, the bypass and the controllers: with 10 host parameters an
  // effect needs 10 + 1 + 130 = 141 entries, an instrument 10 + 1 + 2080 = 2091.
  m_parameters.Reserve(count + 1 + (instrument ? 16 : 1) * ControllersPerChannel);
  // Starting from zero bytes gives every entry empty, terminated texts and no flags, so the code
  // below sets only what differs.
  auto blank = [] {
    ParameterInfo info;
    std::memset(&info, 0, sizeof info);
    info.unitId = kRootUnitId;
    return info;
  };
  // Host parameters go in first and in order, so position and id are the same number.
  // UpdateParameterNames relies on that to find them again.
  for (int i = 0; i < count; ++i)
  {
    ParameterInfo info = blank();
    info.id = ParamID(i);
    DescribeHostParameter(i, info);
    info.flags = ParameterInfo::kCanAutomate;
    m_parameters.Add(info);
  }
  // One step makes the bypass an on/off switch. Its id lies far above the host parameters, so it
  // does not move when their number changes.
  ParameterInfo bypass = blank();
  bypass.id = BypassId;
  CopyUtf8ToUtf16(bypass.title, 128, "Bypass");
  bypass.stepCount = 1;
  bypass.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass;
  m_parameters.Add(bypass);
  // Entries are grouped by controller, ids by channel. For an instrument the first ones added are
  // 10000, 10130, 10260 and so on, so position and id must not be mixed up here.
  for (int controller = 0; controller < ControllersPerChannel; ++controller)
  {
    for (int channel = 0; channel < (instrument ? 16 : 1); ++channel)
    {
      ParameterInfo info = blank();
      // The highest id is 10000 + 15 * 130 + 129 = 12079, which stays below ProgramListId and
      // BypassId. The flags remain 0, so these entries are not offered for automation.
      info.id = FirstControllerId + ParamID(channel * ControllersPerChannel + controller);
      char title[64];
      // Channels are numbered from 0 in the id but from 1 in the title.
      if (instrument)
        std::snprintf(title, sizeof title, "MIDI CC %d channel %d", controller, channel + 1);
      else
        std::snprintf(title, sizeof title, "MIDI CC %d", controller);
      CopyUtf8ToUtf16(info.title, 128, title);
      m_parameters.Add(info);
    }
  }
}

int32 MAudioPluginVST3Adapter::getParameterCount()
{
  return m_parameters.GetCount();
}

tresult MAudioPluginVST3Adapter::getParameterInfo(int32 paramIndex, ParameterInfo* info)
{
  if (!info)
    return kInvalidArgument;
  // The container's answer for an index it does not have is null, which becomes kResultFalse and
  // leaves the host's structure as it was.
  ParameterInfo const* found = m_parameters.GetByIndex(paramIndex);
  if (!found)
    return kResultFalse;
  *info = *found;
  return kResultOk;
}

tresult MAudioPluginVST3Adapter::setParamNormalized(ParamID id, ParamValue value)
{
  PumpTimers();
  // The result tells only whether the container accepted the id; the value is queued for the audio
  // thread in either case.
  tresult result = m_parameters.SetNormalized(id, value) ? kResultOk : kResultFalse;
  MVST3Guarded("MAudioPluginVST3Adapter::setParamNormalized", 0, [&] {
    // At most one entry waits per id: a second value for the same parameter overwrites the first,
    // so the next block sees the latest one. An entry keeps the position of its first arrival.
    MLockerT<1> lock(PendingParamLock, true, 1);
    for (setParamNormalizedInstance& pending : PendingParamValues)
      if (pending.ParameterID == id)
      {
        pending.NormalizedValue = value;
        return 0;
      }
    PendingParamValues.push_back(setParamNormalizedInstance{id, value});
    return 0;
  });
  return result;
}

int MAudioPluginVST3Adapter::GetPendingCount()
{
  // Waits for the lock, so the number is exact at that moment but may be outdated once the call
  // returns.
  MLockerT<1> lock(PendingParamLock, true, 1);
  return int(PendingParamValues.size());
}

ParamValue MAudioPluginVST3Adapter::getParamNormalized(ParamID id)
{
  PumpTimers();
  return MVST3Guarded("MAudioPluginVST3Adapter::getParamNormalized", 0.0, [&] {
    MAudioPlugin& plugin = *GetPlugin();
    // Must come before the range test below, because 32767 is also above FirstControllerId and
    // would be answered with 0.0.
    if (id == BypassId)
      return plugin.Bypass.GetState() ? 1.0 : 0.0;
    if (id >= FirstControllerId)
      return 0.0;
    {
      // A value the host has just set is still waiting here until process takes it, so it is
      // looked up first; otherwise the host would read back the old one. The inner scope frees
      // this lock before the parameter lock is tried, so the two are not held together.
      MLockerT<1> lock(PendingParamLock, true, 1);
      for (setParamNormalizedInstance const& pending : PendingParamValues)
        if (pending.ParameterID == id)
          return pending.NormalizedValue;
    }
    TryParameterLock lock(plugin);
    // A busy parameter lock gives 0.0 instead of making the caller wait.
    if (!lock.Held())
      return 0.0;
    int index = int(id);
    if (index < plugin.GetHostParameterCount() && index < plugin.GetAutomationCount())
      return plugin.GetAutomationParameter(index)->GetParameterEdited();
    return 0.0;
  });
}

tresult MAudioPluginVST3Adapter::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string)
{
  PumpTimers();
  if (!string)
    return kInvalidArgument;
  return MVST3Guarded("MAudioPluginVST3Adapter::getParamStringByValue", tresult(kResultFalse), [&] {
    MAudioPlugin& plugin = *GetPlugin();
    // Stays empty when the lock is busy or the index has no parameter; the call then still
    // succeeds with an empty text.
    MStringT<60> text;
    if (id == BypassId)
      text = MStringT<60>(plugin.Bypass.GetState() ? "On" : "Off");
    else if (id < FirstControllerId)
    {
      TryParameterLock lock(plugin);
      int index = int(id);
      if (lock.Held() && index < plugin.GetHostParameterCount() && index < plugin.GetAutomationCount())
        text = plugin.GetAutomationParameter(index)->GetParameterValueTextFrom01(valueNormalized);
    }
    else
    {
      // Ids from FirstControllerId up have no value model to ask, so the normalized number itself
      // is printed: 0.5 becomes "0.5".
      char number[64];
      std::snprintf(number, sizeof number, "%g", valueNormalized);
      text = MStringT<60>(number);
    }
    CopyText(string, text);
    return tresult(kResultOk);
  });
}

tresult MAudioPluginVST3Adapter::getParamValueByString(ParamID id, TChar* string, ParamValue* valueNormalized)
{
  PumpTimers();
  if (!string || !valueNormalized)
    return kInvalidArgument;
  return MVST3Guarded("MAudioPluginVST3Adapter::getParamValueByString", tresult(kResultFalse), [&] {
    MAudioPlugin& plugin = *GetPlugin();
    int index = int(id);
    if (id < FirstControllerId && index < plugin.GetAutomationCount())
    {
      // The parse reads the parameter's value model, which a state load may be rewriting: try the lock.
      TryParameterLock lock(plugin);
      if (!lock.Held())
        return tresult(kResultFalse);
      // The limit of 128 units keeps the conversion within the size of a String128.
      std::string utf8 = Utf16ToUtf8(string, 128);
      MStringT<60> text = MStringDetail::DecodeUtf8Lenient(utf8.data(), utf8.size());
      // What the user typed can parse to anything, so the result is forced into the normalized
      // range: 1.2 becomes 1.0, -3 becomes 0.0, and NaN or infinity becomes 0.0.
      double value = plugin.GetAutomationParameter(index)->ParseParameterValueText(text);
      *valueNormalized = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
      return tresult(kResultOk);
    }
    *valueNormalized = 0.0;
    return tresult(kResultOk);
  });
}

ParamValue MAudioPluginVST3Adapter::normalizedParamToPlain(ParamID, ParamValue valueNormalized)
{
  // Plain and normalized values are the same scale here, so this and its inverse below return
  // their input for every id.
  return valueNormalized;
}

ParamValue MAudioPluginVST3Adapter::plainParamToNormalized(ParamID, ParamValue plainValue)
{
  return plainValue;
}

tresult MAudioPluginVST3Adapter::setComponentHandler(IComponentHandler* handler)
{
  PumpTimers();
  // Setting the same handler again must not change its count, so it ends here.
  if (handler == ComponentHandler)
    return kResultOk;
  // The new handler is referenced before the old one is released, so the member never names an
  // object this adapter holds no reference on. A null handler simply detaches, and later edits are
  // dropped.
  if (handler)
    handler->addRef();
  if (ComponentHandler)
    ComponentHandler->release();
  ComponentHandler = handler;
  return kResultOk;
}

IPlugView* MAudioPluginVST3Adapter::createView(FIDString)
{
  return nullptr;
}

tresult MAudioPluginVST3Adapter::setKnobMode(KnobMode mode)
{
  // Only stored: no other method here acts on the mode.
  m_knobMode = mode;
  return kResultOk;
}

tresult MAudioPluginVST3Adapter::openHelp(TBool)
{
  return kResultFalse;
}

tresult MAudioPluginVST3Adapter::openAboutBox(TBool)
{
  return kResultFalse;
}

// ---- Units and programs --------------------------------------------------------------------------------------------

tresult MAudioPluginVST3Adapter::getUnitInfo(int32 unitIndex, UnitInfo* info)
{
  if (!info)
    return kInvalidArgument;
  // There is one unit, the root, so 0 is the only valid index. Its programListId ties it to the
  // list that getProgramListInfo describes under the same id.
  if (unitIndex != 0)
    return kResultFalse;
  info->id = kRootUnitId;
  info->parentUnitId = kNoParentUnitId;
  CopyUtf8ToUtf16(info->name, 128, "Root");
  info->programListId = ProgramListId;
  return kResultOk;
}

tresult MAudioPluginVST3Adapter::getProgramListInfo(int32 listIndex, ProgramListInfo* info)
{
  if (!info)
    return kInvalidArgument;
  if (listIndex != 0)
    return kResultFalse;
  info->id = ProgramListId;
  CopyUtf8ToUtf16(info->name, 128, "Presets");
  info->programCount = ProgramCount;
  return kResultOk;
}

tresult MAudioPluginVST3Adapter::getProgramName(ProgramListID listId, int32 programIndex, String128 name)
{
  if (listId != ProgramListId || !name)
    return kResultFalse;
  // Programs have no names of their own; the index is written as text, so program 5 is called "5".
  CopyUtf8ToUtf16(name, 128, std::to_string(programIndex).c_str());
  return kResultOk;
}

tresult MAudioPluginVST3Adapter::getProgramInfo(ProgramListID, int32, CString, String128)
{
  return kResultFalse;
}

tresult MAudioPluginVST3Adapter::hasProgramPitchNames(ProgramListID, int32)
{
  return MVST3Guarded("MAudioPluginVST3Adapter::hasProgramPitchNames", tresult(kResultFalse), [&] {
    MStringT<60> text;
    // A probe with -1 for both numbers: the text is thrown away and only whether the plug-in
    // answers counts.
    return GetPlugin()->GetKeyName(-1, -1, text) ? tresult(kResultOk) : tresult(kResultFalse);
  });
}

tresult MAudioPluginVST3Adapter::getProgramPitchName(ProgramListID, int32, MVst3::int16 midiPitch, String128 name)
{
  if (!name)
    return kInvalidArgument;
  return MVST3Guarded("MAudioPluginVST3Adapter::getProgramPitchName", tresult(kResultFalse), [&] {
    MStringT<60> text;
    // The list and program are ignored, so key names are the same for all programs. A key without
    // a name gives kResultFalse and leaves the host's field alone.
    if (!GetPlugin()->GetKeyName(0, midiPitch, text))
      return tresult(kResultFalse);
    CopyText(name, text);
    return tresult(kResultOk);
  });
}

tresult MAudioPluginVST3Adapter::selectUnit(UnitID unitId)
{
  m_selectedUnit = unitId;
  return kResultOk;
}

tresult MAudioPluginVST3Adapter::getUnitByBus(MediaType, BusDirection, int32, int32, UnitID*)
{
  return kResultFalse;
}

tresult MAudioPluginVST3Adapter::setUnitProgramData(int32, int32, IBStream*)
{
  return kResultFalse;
}

tresult MAudioPluginVST3Adapter::getMidiControllerAssignment(int32, MVst3::int16 channel,
                                                             CtrlNumber midiControllerNumber, ParamID* id)
{
  if (!id)
    return kInvalidArgument;
  // Only registered parameters are named: controllers 0 to 129, and for an instrument channels 0 to 15.
  if (midiControllerNumber < 0 || midiControllerNumber >= ControllersPerChannel)
    return kResultFalse;
  // An effect registers one set of controllers, so the channel is ignored: controller 7 gives
  // 10007 on every channel.
  if (!IsInstrument())
  {
    *id = FirstControllerId + ParamID(midiControllerNumber);
    return kResultOk;
  }
  // For an instrument the formula must match the one in InitializeEditController: channel 3,
  // controller 7 gives 10000 + 390 + 7 = 10397.
  if (channel < 0 || channel > 15)
    return kResultFalse;
  *id = FirstControllerId + ParamID(channel * ControllersPerChannel + midiControllerNumber);
  return kResultOk;
}

// ---- Edits towards the host ----------------------------------------------------------------------------------------

void MAudioPluginVST3Adapter::StartAutomation(int index)
{
  // Host parameter ids equal their index, so the cast is the whole translation. A negative index
  // would wrap to a huge id and is dropped, as is any edit made while no handler is set.
  if (ComponentHandler && index >= 0)
    ComponentHandler->beginEdit(ParamID(index));
}

void MAudioPluginVST3Adapter::PerformAutomation(int index, double value)
{
  if (ComponentHandler && index >= 0)
    ComponentHandler->performEdit(ParamID(index), value);
}

void MAudioPluginVST3Adapter::FinishAutomation(int index)
{
  if (ComponentHandler && index >= 0)
    ComponentHandler->endEdit(ParamID(index));
}

void MAudioPluginVST3Adapter::SendBypassAutomation(char bypassed)
{
  MAudioPlugin& plugin = *GetPlugin();
  // The count is raised for the duration of the host call. The guarded body keeps a throwing
  // handler from skipping the matching decrease below.
  plugin.AutomationBlockCount.fetch_add(1);
  MVST3Guarded("MAudioPluginVST3Adapter::SendBypassAutomation", 0, [&] {
    if (ComponentHandler)
      ComponentHandler->performEdit(BypassId, bypassed ? 1.0 : 0.0);
    return 0;
  });
  // Never below 0, whatever else lowered it meanwhile.
  std::int32_t count = plugin.AutomationBlockCount.load();
  // A failed exchange reloads count with the current value, so each turn decides afresh. From 2 it
  // goes to 1; if another thread has brought it to 0 meanwhile, the loop ends without a write.
  while (count > 0 && !plugin.AutomationBlockCount.compare_exchange_weak(count, count - 1))
  {
  }
}

void MAudioPluginVST3Adapter::ReportLatency(int latency)
{
  // The base class is told first and in every case, even when no handler is set or the guard is
  // taken.
  MAudioPluginInterface::ReportLatency(latency);
  if (!ComponentHandler)
    return;
  std::int32_t expected = 0;
  // While setActive or setProcessing is running its Setup, the guard is taken and the host is not
  // asked to restart. Holding it here likewise makes a setActive from within restartComponent only
  // record its state.
  if (!ReentryGuard.compare_exchange_strong(expected, 1))
    return;
  MVST3Guarded("MAudioPluginVST3Adapter::ReportLatency", 0, [&] {
    ComponentHandler->restartComponent(kLatencyChanged);
    return 0;
  });
  // Stands outside the guarded body so that the guard is freed even if the host's handler throws;
  // left at 1 it would block every later Setup in setActive and setProcessing.
  ReentryGuard.store(0);
}

void MAudioPluginVST3Adapter::UpdateParameterNames()
{
  if (!ComponentHandler)
    return;
  MVST3Guarded("MAudioPluginVST3Adapter::UpdateParameterNames", 0, [&] {
    MAudioPlugin& plugin = *GetPlugin();
    int count = 0;
    {
      // Held only for the count; DescribeHostParameter does its own locking for each entry.
      MLockerT<1> lock(plugin.GetOwnLock(), true, 1);
      count = plugin.GetHostParameterCount();
    }
    for (int i = 0; i < count; ++i)
    {
      ParameterInfo* info = m_parameters.GetByIndex(i);
      // The plug-in may now have more parameters than were registered, in which case position i
      // holds the bypass or a controller, or nothing. The id check keeps those entries from being
      // overwritten.
      if (!info || info->id != ParamID(i))
        continue;
      // Works on a copy so that only the title and step count reach the registered entry; its id,
      // flags and default value stay as they were.
      ParameterInfo fresh = *info;
      DescribeHostParameter(i, fresh);
      std::memcpy(info->title, fresh.title, sizeof info->title);
      info->stepCount = fresh.stepCount;
    }
    // Sent once after the loop, so the host rereads a list that is already complete.
    ComponentHandler->restartComponent(kParamTitlesChanged | kParamValuesChanged);
    return 0;
  });
}
