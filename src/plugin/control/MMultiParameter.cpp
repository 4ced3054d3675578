#include "plugin/control/MMultiParameter.h"

#include "audio/types/MXYCorners.h"
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlStore.h"
#include "kernel/events/MRealtimeThread.h"
#include "kernel/system/MException.h"
#include "kernel/system/MRandom.h"
#include "kernel/threads/MRelaxed.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/control/MParameterAccessTarget.h"
#include "values/MKeywordResolver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <iterator>
#include <memory>

namespace
{
  void Trim(MStringT<60>& text)
  {
    using C = MStringT<60>::CutOffClassificators;
    text.CutOffFromBeginningT(C::Whitespace());
    text.CutOffFromEndT(C::Whitespace());
  }

  /// The first position of `c` in `text`, or -1.
  int Find(MStringT<60> const& text, char c) noexcept
  {
    for (int i = 0; i < text.GetLength(); ++i)
      if (text[i].Code == (unsigned short)(unsigned char)(c))
        return i;
    return -1;
  }

  /// A keyword of table E, written always (or only when not entry 0 with `skipFirst`); a missing, empty or unknown
  /// name loads entry 0.
  template<class E, class V>
  void StoreKeyword(MXmlStore& store, char const* keyText, V& value, bool skipFirst)
  {
    MStringT<60> const key(keyText);
    MXmlItem& item = store.GetItem();
    constexpr int count = int(std::extent_v<decltype(E::Names)>);
    if (store.IsSaving())
    {
      int index = int(value);
      if (index < 0 || index >= count)
        index = 0;
      if (!skipFirst || index != 0)
        item.SetAttribute(key, MVariant(MStringT<60>(E::Names[index])));
      return;
    }
    int index = item.HasAttribute(key) ? MKeywordIndexOf<E>(item.GetAttribute().GetString()) : 0;
    value = static_cast<V>(index < 0 ? 0 : index);
  }

  /// The first attribute named exactly `name`: attribute lookups ignore letter case, and a target's "VALUE" (its
  /// banks as text) stands beside its "Value" (the range start).
  MVariant const* FindExactAttribute(MXmlItem const& item, char const* name)
  {
    MStringT<60> const wanted(name);
    for (MAttribute const* a = item.GetAttributes().GetFirst(); a; a = a->GetNext())
    {
      MStringT<24> const& got = a->GetName().GetString();
      if (got.GetLength() != wanted.GetLength())
        continue;
      bool same = true;
      for (int i = 0; same && i < got.GetLength(); ++i)
        same = got[i].Code == wanted[i].Code;
      if (same)
        return &a->GetValue();
    }
    return nullptr;
  }

}

// ---- The value parameter ---------------------------------------------------------------------------------------

bool MMultiParameter::MParameterMultiParameter::SetParameterEdited(double ratio)
{
  if (std::fabs(ratio - MParameterDoubleT::GetParameterEdited()) < 1e-8)
    return false;
  if (double(m_owner->SwitchTime.Value.GetValue()) <= 1e-10 && std::isfinite(ratio))
    m_owner->SwitchPosition = ratio;
  return MParameterDoubleT::SetParameterEdited(ratio);
}

double MMultiParameter::MParameterMultiParameter::GetParameterEdited() const
{
  double ratio = MParameterDoubleT::GetParameterEdited();
  int const n = GetParameterValueCount();
  if (n >= 3)
    ratio = std::nearbyint(ratio * (n - 1)) / (n - 1);
  return ratio;
}

int MMultiParameter::MParameterMultiParameter::GetParameterValueCount() const
{
  MMultiParameter const& m = *m_owner;
  if (m.Mode == MMultiParameterMode::Switch || m.Mode == MMultiParameterMode::Trigger)
    return 2;
  if (m.Mode == MMultiParameterMode::Banks && m.GUIEditorMode2 >= MMultiParameterEditorMode::CheckBoxes &&
      m.GUIEditorMode2 <= MMultiParameterEditorMode::Selector)
    return m.BankCount + (m.CyclicMode ? 1 : 0);
  int const steps = m.StepCount.Value.GetValue();
  return steps >= 3 ? steps : 0;
}

bool MMultiParameter::MParameterMultiParameter::HasParameterIDForHost() const { return !m_owner->Name.IsEmpty(); }

MStringT<60> MMultiParameter::MParameterMultiParameter::GetParameterIDForHost(char withGroup) const
{
  MMultiParameter const& m = *m_owner;
  if (m.Name.IsEmpty())
    return MStringT<60>();
  MStringT<60> id;
  if (withGroup)
  {
    if (!m.Group.IsEmpty())
      id << m.Group << " -> ";
    id << m.Name;
    return id;
  }
  if (m.Name[0].Code == '*')
    return id;
  id << m.Name;
  if (!m.Group.IsEmpty())
    id << " (" << m.Group << ")";
  return id;
}

// ---- Model -----------------------------------------------------------------------------------------------------

MMultiParameter::MMultiParameter(MAudioPlugin& plugin) : MPluginParameterAccessSetT(plugin), m_plugin(&plugin)
{
  Value.Value.SetIncrements(2.5e-4, 0.0025);
  SetUndefined();
  GUIEnabled.OnProcessingChange.Add(m_plugin, &MAudioPlugin::OnUpdateAnyMultiParameterProcessing);
  GUIEnabled.OnProcessingChange.Add(this, &MMultiParameter::OnEnabledProcessing);
  Speed.OnProcessingChange.Add(m_plugin, &MAudioPlugin::OnUpdateAnyMultiParameterProcessing);
  SwitchTime.OnProcessingChange.Add(m_plugin, &MAudioPlugin::OnUpdateAnyMultiParameterProcessing);
  // Every processing-side change of the value, from the host or the editor, is processed at once on its thread.
  Value.OnProcessingChange.Add(this, &MMultiParameter::OnPerformProcess);
}

MMultiParameter::~MMultiParameter()
{
  delete m_valueModeExpression.load(std::memory_order_acquire);
}

MMultiParameter::MValueModeExpression& MMultiParameter::GetValueModeExpression()
{
  if (MValueModeExpression* made = m_valueModeExpression.load(std::memory_order_acquire))
    return *made;
  // Built whole before it is published: the text and the parse guards are separate, so two threads may get here.
  auto made = std::make_unique<MValueModeExpression>();
  MValueModeExpression* expected = nullptr;
  if (m_valueModeExpression.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel,
                                                    std::memory_order_acquire))
    return *made.release();
  return *expected;
}

void MMultiParameter::SetUndefined()
{
  MPluginParameterAccessSetT::SetUndefined();
  GUIEnabled.SetB(nullptr, "Enabled", "~", "", 1, MParameterButtonType::Default, 0);
  GUIEnabled.SetFlag(0x80, false);
  GUIVisible.SetB(nullptr, "Visible", "~", "", 1, MParameterButtonType::Default, 0);
  GUIVisible.SetFlag(0x80 | MParameter::HostAutomatable, false);
  Value.Value.SetRange(0.0, 1.0);
  Value.Value.SetDefaultValue(0.5);
  Value.Value.SetValue(0.5);
  Value.Value.SetOriginRatio(0.0);
  Value.SetD(nullptr, "Value", "~", "");
  Value.SetEditedAndProcessing(0.5);
  Value.SetFlag(0x01, true);
  SetValueParameterName();
  Speed.Value.SetRange(0.0, 10.0);
  Speed.Value.SetDefaultValue(0.0);
  Speed.Value.SetValue(0.0);
  Speed.SetD(nullptr, "Speed", "~", "");
  Speed.SetFlag(0x80, false);
  SwitchTime.Value.SetRange(0.0, 60.0);
  SwitchTime.Value.SetDefaultValue(0.0);
  SwitchTime.Value.SetValue(0.0);
  SwitchTime.SetD(nullptr, "Switch time", "~", "");
  SwitchTime.SetFlag(0x80, false);
  StepCount.Value.SetRange(1, 1000);
  StepCount.SetI(nullptr, "Step count", "~", "", 1);
  StepCount.SetFlag(0x80, false);
  Mode = MMultiParameterMode::Normal;
  Randomizer = ActLikeRandomizer = XYPad4Banks = false;
  MRelaxedStore(XYRatioPower, 3.0);
  BankValuePower = 1.0;
  SwitchMoving = false;
  ValueMode = MMultiParameterValueMode::Percents;
  MinIsOff = MaxIsOff = OriginIsOff = false;
  SwitchPosition = SwitchVelocity = LastTriggerInput = 0.0;
  DefaultValue = 0.5;
  Origin = 0.0;
  CurrentValue = 0.5;
  VMExpression = VMExpressionToValue = MStringT<60>();
  SetUndefinedBanks();
  Name = Group = Info = MStringT<60>();
  GUIEditorMode2 = MMultiParameterEditorMode::Normal;
  GUISameRow = GUISeparateCollapse = GUICollapsed = GUIResizableY = GUIAdvanced = GUIFuncDisabled = ControlsMPs = false;
  GUIResizable = GUIShowName = GUIRandomizable = MachineLearningEnable = Storable = StorableInPresets = GenerateDoc =
      true;
  GUIAllowSteppedContinous = GUIFineControl = false;
  GUIColor = GUIGroupColor = NoColor;
  GUISelectedTab = 0;
  GUIPanelType = MMultiParameterPanelType::Panel1;
  ParameterRangesEnabled = false;
  UpdateValueSteps();
}

bool MMultiParameter::IsDefined() const
{
  return GUIEditorMode2 == MMultiParameterEditorMode::Spacer || Mode == MMultiParameterMode::Meter ||
         !Name.IsEmpty() || GetDependentCount() > 0 || HasEnabledTarget();
}

bool MMultiParameter::UpdateParameterSet()
{
  bool const changed = MPluginParameterAccessSetT::UpdateParameterSet();
  if (changed && HasProxies())
    for (int slot = 0; slot < ProxySlots; ++slot)
      for (int kind = 0; kind < ProxyKinds; ++kind)
        GetRangeProxy(slot, kind)->OnProcessingChange.Add(this, &MMultiParameter::OnPerformProcess);
  return changed;
}

void MMultiParameter::PrepareParameters()
{
  MLockerT<1> hold(Lock, true, 1);
  MPluginParameterAccessSetT::PrepareParameters();
  bool continuous = false;
  bool stepped = false;
  if (Mode == MMultiParameterMode::Trigger && Randomizer)
    stepped = true;
  else
    for (int i = 0; i < Targets.GetCount(); ++i)
    {
      MPluginMultiParameterItem const& target = *Targets[i];
      if (!target.ParameterEnabled)
        continue;
      if (MParameter const* parameter = target.GetTargetParameter())
      {
        continuous = continuous || parameter->HasFlag(0x01);
        stepped = stepped || parameter->HasFlag(0x02);
      }
    }
  Value.SetFlag(0x01, continuous);
  Value.SetFlag(0x02, stepped);
}

// ---- Targets -----------------------------------------------------------------------------------------------------

namespace
{
  constexpr std::array<double, MPluginMultiParameterItem::BankSlots> NewBankValues() noexcept
  {
    std::array<double, MPluginMultiParameterItem::BankSlots> values{};
    for (double& value : values)
      value = 0.5;
    return values;
  }
} // namespace

// Most targets never leave the shared table: only the Banks and Meter modes load bank values, and a product holds
// some two hundred targets (a kilobyte of banks each).
constinit std::array<double, MPluginMultiParameterItem::BankSlots> const MPluginMultiParameterItem::DefaultBankValues =
    NewBankValues();

MPluginMultiParameterItem::MPluginMultiParameterItem(MAudioPlugin* plugin) : MPluginParameterAccess(plugin) {}

MPluginMultiParameterItem::~MPluginMultiParameterItem()
{
  delete[] m_bankValues.load(std::memory_order_acquire);
}

double* MPluginMultiParameterItem::EditBankValues()
{
  if (double* own = m_bankValues.load(std::memory_order_acquire))
    return own;
  auto made = std::make_unique<double[]>(std::size_t(BankSlots));
  std::copy(DefaultBankValues.begin(), DefaultBankValues.end(), made.get());
  // Only the main thread makes the table; the audio thread only reads which one is published.
  m_bankValues.store(made.get(), std::memory_order_release);
  return made.release();
}

void MPluginMultiParameterItem::ResetBanks() noexcept
{
  // An own table stays (the audio thread may be reading it) and holds the new values.
  if (double* own = m_bankValues.load(std::memory_order_acquire))
    std::fill(own, own + BankSlots, 0.5);
  Interpolate = true;
}

void MPluginMultiParameterItem::Store(MXmlStore& store, void* context)
{
  MPluginParameterAccess::Store(store, context);
  auto* set = static_cast<MPluginParameterAccessSetT<MPluginMultiParameterItem>*>(context);
  auto* owner = static_cast<MMultiParameter*>(set);
  if (!owner || owner->Mode < MMultiParameterMode::Banks)
  {
    ResetBanks();
    return;
  }
  MXmlItem& item = store.GetItem();
  store.Store("Interpolate", Interpolate, true);
  bool extended = true;
  if (store.IsSaving())
    item.SetAttribute("ExtRes", MVariant(static_cast<signed char>(1)));
  else
    extended = item.HasAttribute("ExtRes") && item.GetAttribute().GetInt8() != 0;
  int const count = std::clamp(owner->BankCount, 1, MMultiParameter::MaxBanks);
  // Little-endian IEEE in the stored form, whatever the host's byte order.
  unsigned char bytes[BankSlots * 8];
  if (store.IsSaving())
  {
    for (int i = 0; i < count; ++i)
    {
      std::uint64_t bits;
      std::memcpy(&bits, &GetBankValues()[i], 8);
      for (int b = 0; b < 8; ++b)
        bytes[i * 8 + b] = static_cast<unsigned char>(bits >> (8 * b));
    }
    item.SetValue(bytes, count * 8, 0);
    return;
  }
  int const size = extended ? 8 : 4;
  // A short or missing buffer keeps the banks it does not reach at 0.5; a value that is no buffer at all costs this
  // target its banks, not the rest of the list. Settings written as text (the product's embedded ones among them)
  // hold the banks in the attribute "VALUE" ("$" and the Base64 of the same bytes) when the item has no value.
  int read = 0;
  try
  {
    if (!item.GetValue().IsEmpty())
      read = item.GetValue(bytes, count * size, 1, 1);
    else if (MVariant const* text = FindExactAttribute(item, "VALUE"))
    {
      MMemoryStream decoded;
      long long const got = text->GetBuffer(decoded, 0, 1, count * size);
      read = int(std::clamp<long long>(got, 0, count * size));
      if (read > 0)
        std::memcpy(bytes, decoded.GetData(), std::size_t(read));
    }
  }
  catch (MException const&)
  {
    read = 0;
  }
  double* const banks = read / size > 0 ? EditBankValues() : nullptr;
  for (int i = 0; i < read / size; ++i)
  {
    std::uint64_t bits = 0;
    for (int b = 0; b < size; ++b)
      bits |= std::uint64_t(bytes[i * size + b]) << (8 * b);
    double value;
    if (extended)
      std::memcpy(&value, &bits, 8);
    else
    {
      std::uint32_t const narrow = std::uint32_t(bits);
      float f;
      std::memcpy(&f, &narrow, 4);
      value = f;
    }
    banks[i] = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
  }
}

void MMultiParameter::SetUndefinedBanks()
{
  BankName.Clear();
  BankNameCheck.Clear();
  BankCount = 4;
  UpdateBankNames();
  CyclicMode = false;
}

void MMultiParameter::UpdateBankNames()
{
  // Each target keeps one value per bank in a table of MaxBanks: a stored count outside 1..MaxBanks is limited,
  // so no bank index ever leaves that table. A save calls this too while the audio thread reads the count: a
  // count already in range is left unwritten.
  if (int const limited = std::clamp(BankCount, 1, MaxBanks); limited != BankCount)
    BankCount = limited;
  BankName.Resize(BankCount);
  BankNameCheck.Resize(BankCount);
}

MStringT<60> const MMultiParameterBankNames::Empty;

MMultiParameterBankNames::~MMultiParameterBankNames()
{
  delete m_own.load(std::memory_order_acquire);
}

MStringList& MMultiParameterBankNames::Own()
{
  if (MStringList* own = m_own.load(std::memory_order_acquire))
    return *own;
  // Made whole before it is published.
  auto made = std::make_unique<MStringList>();
  made->AllocateUp(m_count);
  for (int i = 0; i < m_count; ++i)
    made->Add(MStringT<60>());
  m_own.store(made.get(), std::memory_order_release);
  return *made.release();
}

void MMultiParameterBankNames::Set(int index, MStringT<60> const& name)
{
  if (name.IsEmpty() && !HasOwnList())
    return;
  Own().GetItem(index) = name;
}

void MMultiParameterBankNames::Resize(int count)
{
  m_count = count;
  MStringList* list = m_own.load(std::memory_order_acquire);
  if (!list)
    return;
  while (list->GetCount() > count)
    list->DeleteRange(list->GetCount() - 1, list->GetCount() - 1);
  // Room for every bank at once rather than growing step by step.
  if (list->GetCount() < count)
    list->AllocateUp(count);
  while (list->GetCount() < count)
    list->Add(MStringT<60>());
}

void MMultiParameterBankNames::Clear() noexcept
{
  m_count = 0;
  if (MStringList* list = m_own.load(std::memory_order_acquire))
    list->Clear();
}

void MMultiParameter::SetValueParameterName()
{
  MStringT<60> name("Param ");
  name << (Index + 1);
  Value.Name = MStringT<4>(name);
  Value.ID = MStringT<4>(name);
}

MStringT<60> MMultiParameter::GetGroupWithoutTabs() const
{
  int const tab = Find(Group, '#');
  return tab < 0 ? Group : Group.GetSubString(tab + 1, Group.GetLength() - tab - 1);
}

void MMultiParameter::UpdateValueSteps()
{
  double small = (double(Value.Value.GetMaximum()) - double(Value.Value.GetMinimum())) *
                 (GUIFineControl ? 2.5e-5 : 2.5e-4);
  if (!(small > 0.0))
    small = 1.0;
  Value.Value.SetIncrements(small, 10.0 * small);
}

void MMultiParameter::AddAutomation()
{
  MAudioPlugin& plugin = *m_plugin;
  SetValueParameterName();
  MStringT<60> const section =
      MParameter::AppendSectionName(MStringT<60>("MultiParameters"), MStringT<60>(Value.Name));
  // The leading multi-parameters carry the version numbers that tell hosts of the top level from modules.
  Value.Number = Index < plugin.MultiParameterIDLimit ? (plugin.Parent ? -1 : -2) : 0;
  plugin.AddParameter(Value, MStringT<60>());
  plugin.AddParameter(GUIEnabled, section, 100500, 0, 1);
  plugin.AddParameter(GUIVisible, section, 0, -1, 1);
  if (plugin.MultiParameterExtraHostParameters)
  {
    // The range proxies keep a higher number of their own (the hidden slots' one).
    auto proxies = [&](int from, int to, int number) {
      for (int slot = from; slot < to && HasProxies(); ++slot)
        for (int kind = 0; kind < ProxyKinds; ++kind)
          plugin.AddParameter(*GetRangeProxy(slot, kind), section, number, 0, 1);
    };
    proxies(0, 1, 3);
    plugin.AddParameter(SwitchTime, section, 3, 0, 1);
    plugin.AddParameter(Speed, section, 80501, 0, 1);
    plugin.AddParameter(StepCount, section, 100400, 0, 1);
    proxies(1, ProxySlots, 71);
  }
}

// ---- Processing ------------------------------------------------------------------------------------------------

namespace
{
  /// Enters a synchronizer for a scope: waiting on ordinary threads, only trying on a real-time one, which must
  /// never wait for a thread that may hold it for long. The lock's own type is kept, so a set's MLock (final) is
  /// entered inline on the audio path.
  template<class L>
  class Entry
  {
  public:
    explicit Entry(L& lock) noexcept : Entry(lock, !MRealtimeThread::IsMarked()) {}
    Entry(L& lock, bool wait) noexcept : m_lock(lock), m_held(lock.Enter(wait, 1, false)) {}
    ~Entry()
    {
      if (m_held)
        m_lock.Exit(1);
    }
    Entry(Entry const&) = delete;
    Entry& operator=(Entry const&) = delete;
    explicit operator bool() const noexcept { return m_held; }

  private:
    L& m_lock;
    bool m_held;
  };

  /// Edited first; the processing side (and its event) only when the edit changed something.
  void WriteTarget(MParameter* parameter, double y)
  {
    if (parameter && parameter->SetParameterEdited(y))
      parameter->SetParameterProcessing(y);
  }

  double Limit01(double value) noexcept { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); }

  /// MapThroughRange for a prepared amount with the default mode, "from Value to MaxValue", tested first: that mode
  /// reads neither the bipolar amount nor the Range number, and needs no jump through the mode table. The same
  /// operations in the same order as MRangeMode::GetValueAt, so the same value.
  template<class Set, class Item, class Amount>
  double MapThroughRangeAt(Item const& range, bool invert, Amount const& amount) noexcept
  {
    int const k = invert ? 1 : 0;
    if (range.FullRange != MRangeMode::ValueToMax)
      return Set::MapThroughRange(range, invert, amount);
    double const value = range.GetValueNumber();
    double const result = value + amount.Half[k] * (range.GetMaxValueNumber() - value);
    if (!(result >= 0))
      return 0;
    return result > 1 ? 1 : result;
  }
}

void MMultiParameter::Initialize()
{
  double const processing = double(Value.GetProcessingValue());
  CurrentValue = processing;
  SwitchMoving = false;
  SwitchPosition = processing >= 0.5 ? 1.0 : 0.0;
  UpdateValueSteps();
}

bool MMultiParameter::IsEnabledForProcessing() const { return GUIEnabled.GetState() || GUIFuncDisabled; }

bool MMultiParameter::Process(bool notify, bool force)
{
  int expected = 0;
  if (!m_busy.compare_exchange_strong(expected, 1, std::memory_order_acquire))
    return false;
  if (Mode == MMultiParameterMode::Meter || !IsEnabledForProcessing())
  {
    m_busy.store(0, std::memory_order_release);
    return false;
  }
  MMultiParameter* const previous = Index > 0 && Index - 1 < m_plugin->MultiParameters.GetCount()
                                        ? &m_plugin->MultiParameters.GetItem(Index - 1)
                                        : nullptr;
  double const processing = double(Value.GetProcessingValue());
  if (previous && previous->Mode == MMultiParameterMode::Banks && previous->BankCount >= 3 && previous->XYPad4Banks)
  {
    // The Y axis of the previous multi-parameter's XY pad drives no targets of its own.
    previous->Process(false, force);
    CurrentValue = processing;
  }
  else if (IsXYPad())
  {
    // An XY pad's axes are neither glided nor stepped: the targets follow the two values at once.
    CurrentValue = processing;
    ControlValue = processing;
    ApplyToTargets(processing);
  }
  else
  {
    double x = processing;
    switch (Mode)
    {
    case MMultiParameterMode::Switch:
      x = double(SwitchTime.GetProcessingValue()) > 1e-10 ? SwitchPosition : double(Value.Value.GetValue());
      break;
    case MMultiParameterMode::Trigger:
      x = SwitchPosition;
      break;
    default:
      // A glide under way keeps the current value, which the per-block advance moves.
      if (force || std::fabs(CurrentValue - processing) < 1e-10 || !(double(Speed.GetProcessingValue()) > 1e-10))
        CurrentValue = processing;
      x = CurrentValue;
      break;
    }
    int const steps = StepCount.Value.GetValue();
    if (steps >= 2)
      x = std::nearbyint(x * (steps - 1)) / (steps - 1);
    ControlValue = x;
    ApplyToTargets(x);
  }
  if (notify)
    Value.NotifyChanged(1, 0, 1);
  Value.PostEditedDeferred();
  m_dependents.ForEach([this](int index) {
    if (index >= 0 && index < m_plugin->MultiParameters.GetCount() && index != Index)
      m_plugin->MultiParameters.GetItem(index).Process(false, false);
  });
  m_busy.store(0, std::memory_order_release);
  return true;
}

void MMultiParameter::SetValueNow(double value)
{
  double const v = std::clamp(value, double(Value.Value.GetMinimum()), double(Value.Value.GetMaximum()));
  Value.SetEditedAndProcessing(v);
}

void MMultiParameter::ProcessBeforeAudioProcessing(int samples)
{
  if (Mode == MMultiParameterMode::Meter)
    return;
  double const rate = m_plugin->SampleRate;
  if (SwitchMoving && (Mode == MMultiParameterMode::Switch || Mode == MMultiParameterMode::Trigger))
  {
    {
      // The audio thread does not wait for the list to change hands: the switch moves on in the next block.
      Entry set(Lock);
      if (!set)
        return;
      SwitchPosition += samples * SwitchVelocity / std::max(rate * double(SwitchTime.GetProcessingValue()), 1e-10);
      if (!(SwitchPosition >= 0.0))
      {
        SwitchPosition = 0.0;
        SwitchMoving = false;
      }
      else if (SwitchPosition > 1.0)
      {
        SwitchPosition = 1.0;
        if (Mode == MMultiParameterMode::Trigger)
        {
          // The trigger releases itself: the position travels back.
          SwitchVelocity = -SwitchVelocity;
          SetValueNow(0.0);
        }
        else
          SwitchMoving = false;
      }
    }
  }
  else if (Mode == MMultiParameterMode::Normal || Mode == MMultiParameterMode::Banks)
  {
    double const processing = double(Value.GetProcessingValue());
    if (std::fabs(CurrentValue - processing) < 1e-10)
      return;
    double const speed = double(Speed.GetProcessingValue());
    if (speed > 1e-10 && rate > 0.0)
    {
      double const step = samples / (speed * rate);
      CurrentValue += std::clamp(processing - CurrentValue, -step, step);
    }
  }
  else
    return;
  if (!Process(false, false))
    Value.PostEditedDeferred();
}


// Flattened, so that both uncontended MLock entries inline here (left to itself the compiler made them calls).
[[gnu::flatten]] void MMultiParameter::ApplyToTargets(double x)
{
  // A real-time caller that finds either lock taken leaves the targets: whoever holds the processing lock is
  // loading or setting up, and processes every multi-parameter again when done.
  bool const wait = !MRealtimeThread::IsMarked();
  MLock* const own = m_plugin->GetProcessingMLock();
  // The set's lock after the processing lock, as before, both entered here.
  if (own)
  {
    // The usual processing lock, an MLock: entered by the inline call.
    Entry processing(*own, wait);
    if (!processing)
      return;
    Entry set(Lock, wait);
    if (set)
      ApplyToTargetsLocked(x);
  }
  else
  {
    Entry processing(m_plugin->GetProcessingLock(), wait);
    if (!processing)
      return;
    Entry set(Lock, wait);
    if (set)
      ApplyToTargetsLocked(x);
  }
}

// The per-target loops start on a cache line: where the linker happened to place them moved the cost of a call by
// up to a tenth between otherwise equal builds.
[[gnu::aligned(64), gnu::noinline]] void MMultiParameter::ApplyToTargetsLocked(double x)
{
  int const count = Targets.GetCount();
  switch (Mode)
  {
  case MMultiParameterMode::Normal:
  case MMultiParameterMode::Switch:
  case MMultiParameterMode::Trigger:
  {
    bool randomize = false;
    if (Mode == MMultiParameterMode::Trigger && Randomizer)
    {
      double const previous = LastTriggerInput;
      LastTriggerInput = x;
      if (MAudioPluginBase::UndoInProgress.load(std::memory_order_relaxed) != 0 || previous > 0.5 || x <= 0.5)
        return;
      randomize = true;
    }
    if (!randomize)
    {
      // Every target takes the one amount: a loop of its own keeps the amount and the set in registers.
      RangeAmount const amount(Limit01(x));
      for (int i = 0; i < count; ++i)
      {
        MPluginMultiParameterItem& target = *Targets[i];
        if (!target.ParameterEnabled)
          continue;
        // Without shape and expression only the range step of MapTarget remains; inline, it is a third of a write.
        bool const expressions = target.ParameterExpressionEnabled;
        double const v = !target.ShapeEnabled && !expressions
                           ? MapThroughRangeAt<MMultiParameter>(
                                 target.UseFirstRange && i > 0 ? *Targets[0] : target, target.Invert, amount)
                           : MapTarget(i, x, expressions);
        WriteTarget(MParameterAccessTarget::Resolve(target), v);
      }
      break;
    }
    constexpr double scale = 2.3283064365386963e-10 + 5.421010862427522e-20; // 2^-32 + 2^-64
    for (int i = 0; i < count; ++i)
    {
      MPluginMultiParameterItem& target = *Targets[i];
      if (!target.ParameterEnabled)
        continue;
      std::uint32_t const r = MRand::Global.Next();
      double const y = (r == 0xFFFFFFFFu ? 0u : r) * scale;
      bool const expressions = target.ParameterExpressionEnabled;
      double const v = !target.ShapeEnabled && !expressions
                         ? MapThroughRange(target.UseFirstRange && i > 0 ? *Targets[0] : target, target.Invert,
                                           Limit01(y))
                         : MapTarget(i, y, expressions);
      WriteTarget(MParameterAccessTarget::Resolve(target), v);
    }
    break;
  }
  case MMultiParameterMode::Banks:
  {
    if (IsXYPad())
    {
      ApplyXYPad(count);
      break;
    }
    int const n = std::clamp(BankCount, 1, MaxBanks);
    double const t = std::clamp(x, 0.0, 1.0) * (CyclicMode ? n : n - 1);
    int const nearest = int(std::nearbyint(t));
    int const index = int(t);
    for (int i = 0; i < count; ++i)
    {
      MPluginMultiParameterItem& target = *Targets[i];
      if (target.ParameterEnabled)
        WriteTarget(target.GetTargetParameter(), GetValueInBanksMode(target, index, t - index, nearest));
    }
    break;
  }
  default:
    break;
  }
}

bool MMultiParameter::IsXYPad() const noexcept
{
  return Mode == MMultiParameterMode::Banks && XYPad4Banks && BankCount >= 3 &&
         Index + 1 < m_plugin->MultiParameters.GetCount();
}

static_assert(MMultiParameter::MaxBanks <= MXYCorners::MaxCorners, "every bank of an XY pad has its corner");

// On a cache line, as ApplyToTargetsLocked.
[[gnu::aligned(64)]] void MMultiParameter::ApplyXYPad(int count)
{
  // X is this value, Y the next multi-parameter's upside down (the pad's y grows downwards); corner k is bank k.
  int const n = std::clamp(BankCount, 1, MaxBanks);
  double const x = double(Value.GetProcessingValue());
  double const y = 1.0 - double(m_plugin->MultiParameters.GetItem(Index + 1).Value.GetProcessingValue());
  double weights[MaxBanks];
  MXYCorners::GetCornerWeights(n, x, y, weights, nullptr, MRelaxedLoad(XYRatioPower));
  auto finish = [this](MPluginMultiParameterItem& target, double v) {
    if (!target.ParameterEnabled)
      return;
    if (BankValuePower != 1.0)
      v = std::pow(std::max(v, 0.0), BankValuePower);
    if (target.ShapeEnabled)
      v = target.ApplyShape(v);
    WriteTarget(MParameterAccessTarget::Resolve(target), Limit01(v));
  };
  // Eight targets' sums at a time, two in each SSE2 lane pair: each lane adds its products in bank order from 0, as
  // a one-target loop does, so the same doubles; the eight serial chains of additions overlap instead of following
  // each other. A block's later targets have their banks read before the earlier ones' writes, which change only
  // parameter values (banks change on a load alone); enabling, power and shape are still read at each target's turn.
  alignas(16) double pairs[2 * MaxBanks];
  for (int k = 0; k < n; ++k)
    pairs[2 * k] = pairs[2 * k + 1] = weights[k];
  static constexpr double none[MPluginMultiParameterItem::BankSlots] = {};
  constexpr int Block = 8;
  for (int i = 0; i < count; i += Block)
  {
    int const m = std::min(Block, count - i);
    double const* banks[Block];
    for (int j = 0; j < Block; ++j)
      banks[j] = j < m ? Targets[i + j]->GetBankValues() : none;
    __m128d sum[Block / 2];
    for (int j = 0; j < Block / 2; ++j)
      sum[j] = _mm_setzero_pd();
    for (int k = 0; k < n; ++k)
    {
      __m128d const w = _mm_load_pd(pairs + 2 * k);
      for (int j = 0; j < Block / 2; ++j)
        sum[j] = _mm_add_pd(sum[j], _mm_mul_pd(_mm_set_pd(banks[2 * j + 1][k], banks[2 * j][k]), w));
    }
    alignas(16) double sums[Block];
    for (int j = 0; j < Block / 2; ++j)
      _mm_store_pd(sums + 2 * j, sum[j]);
    for (int j = 0; j < m; ++j)
      finish(*Targets[i + j], sums[j]);
  }
}

double MMultiParameter::GetValueInBanksMode(MPluginMultiParameterItem& item, int index, double fraction, int nearest)
{
  int const n = std::clamp(BankCount, 1, MaxBanks);
  double const* b = item.GetBankValues();
  bool const blend = item.Interpolate && (!GUIAllowSteppedContinous || StepCount.Value.GetValue() >= 2);
  double y;
  if (CyclicMode)
  {
    auto wrap = [n](int k) { return ((k % n) + n) % n; };
    y = blend ? b[wrap(index)] + (b[wrap(index + 1)] - b[wrap(index)]) * fraction : b[wrap(nearest)];
  }
  else
  {
    // The table has one slot beyond the largest count: the top bank's neighbour is read with weight 0. Positions
    // outside the banks are held at the nearer end.
    int k = index;
    if (k < 0 || k > n - 1)
    {
      k = std::clamp(k, 0, n - 1);
      fraction = 0.0;
    }
    y = blend ? b[k] + (b[k + 1] - b[k]) * fraction : b[std::clamp(nearest, 0, n - 1)];
  }
  if (BankValuePower != 1.0)
    y = std::pow(std::max(y, 0.0), BankValuePower);
  if (item.ShapeEnabled)
    y = item.ApplyShape(y);
  return Limit01(y);
}

double MMultiParameter::GetValueInBanksMode(MPluginMultiParameterItem& item, double ratio)
{
  int const n = std::clamp(BankCount, 1, MaxBanks);
  double const t = Limit01(ratio) * (CyclicMode ? n : n - 1);
  int const index = int(t);
  return GetValueInBanksMode(item, index, t - index, int(std::nearbyint(t)));
}

double MMultiParameter::GetValueAt(double ratio)
{
  if (Mode == MMultiParameterMode::Banks || Targets.GetCount() == 0)
    return ratio;
  return MapTarget(0, ratio, false);
}

void MMultiParameter::MarkFollowedTargets()
{
  if (Mode != MMultiParameterMode::Meter)
    return;
  Entry set(Lock);
  if (!set)
    return;
  for (int i = 0; i < Targets.GetCount(); ++i)
    if (Targets[i]->ParameterEnabled)
      if (MParameter const* parameter = Targets[i]->GetTargetParameter())
        parameter->MarkFollowed();
}

void MMultiParameter::ProcessMetersBeforeAudioProcessing(int samples)
{
  (void)samples;
  if (Mode != MMultiParameterMode::Meter)
    return;
  Entry set(Lock);
  if (!set)
    return;
  for (int i = 0; i < Targets.GetCount(); ++i)
  {
    MPluginMultiParameterItem& target = *Targets[i];
    if (!target.ParameterEnabled)
      continue;
    MParameter const* parameter = target.GetTargetParameter();
    // A meter followed here binds no event: the mark keeps it fed.
    if (parameter)
      parameter->MarkFollowed();
    double c = parameter ? parameter->GetParameterEdited() : 0.0;
    bool const expression = target.ParameterExpressionEnabled;
    if (expression && !target.ParameterExpressionPostProcess)
      c = target.ApplyExpression(c, *this);
    // The inverse of range mode 4 over the processing sides of Value and MaxValue.
    double const v = double(target.Value.GetProcessingValue());
    double const m = double(target.MaxValue.GetProcessingValue());
    double e = m == v ? (c >= v ? 1.0 : 0.0) : Limit01((c - v) / (m - v));
    if (expression && target.ParameterExpressionPostProcess)
      e = target.ApplyExpression(e, *this);
    SetValueNow(Limit01(e));
    Value.PostEditedDeferred();
    return;
  }
}

bool MMultiParameter::RequiresInterpolatedProcessing()
{
  switch (Mode)
  {
  case MMultiParameterMode::Switch:
  case MMultiParameterMode::Trigger:
  {
    bool const high = SwitchMoving ? SwitchVelocity > 0.0 : SwitchPosition >= 0.5;
    bool const targetLow = double(Value.GetProcessingValue()) < 0.5;
    if (high == targetLow)
    {
      // The value crossed 0.5: the switch starts travelling towards its side.
      bool const up = double(Value.Value.GetValue()) >= 0.5;
      SwitchMoving = true;
      SwitchVelocity = up ? 1.0 : -1.0;
      SetValueNow(up ? 1.0 : 0.0);
      return true;
    }
    return SwitchMoving;
  }
  case MMultiParameterMode::Normal:
  case MMultiParameterMode::Banks:
    return std::fabs(CurrentValue - double(Value.GetProcessingValue())) >= 1e-10;
  default:
    return false;
  }
}

bool MMultiParameter::NeedsBlockProcessing() const
{
  if (GetTargetCount() == 0)
    return false;
  switch (Mode)
  {
  case MMultiParameterMode::Normal:
  case MMultiParameterMode::Banks:
    return double(Speed.GetProcessingValue()) > 1e-10;
  case MMultiParameterMode::Switch:
    return double(SwitchTime.GetProcessingValue()) > 1e-10;
  case MMultiParameterMode::Trigger:
  case MMultiParameterMode::Meter:
    return true;
  }
  return false;
}

// ---- Values outside the settings ---------------------------------------------------------------------------

namespace
{
  /// The edited value as a 0..1 ratio (0 for an empty range), on the grid of n − 1 steps when n is 3 or more.
  double GridRatio(MMultiParameter const& m, double value)
  {
    double const minimum = double(m.Value.Value.GetMinimum());
    double const maximum = double(m.Value.Value.GetMaximum());
    double ratio = maximum == minimum ? 0.0 : (value - minimum) / (maximum - minimum);
    int const n = m.Value.GetParameterValueCount();
    if (n >= 3)
      ratio = std::nearbyint(ratio * (n - 1)) / (n - 1);
    return ratio;
  }
}

void MMultiParameter::SaveValue(MXmlItem& item, bool inPreset)
{
  if (!(inPreset ? StorableInPresets : Storable))
    return;
  char text[64];
  std::snprintf(text, sizeof text, "%.10f", GridRatio(*this, double(Value.Value.GetValue())));
  item.SetAttribute(MXmlStore::NumberedName(MStringT<60>(), Index + 1),
                    MVariant(MStringT<60>(static_cast<char const*>(text))));
}

void MMultiParameter::LoadValue(MXmlItem& item, MStaticList<double, 0>* list, bool inPreset)
{
  if ((HoldFlag && *HoldFlag) || !(inPreset ? StorableInPresets : Storable))
    return;
  MStringT<60> const name = MXmlStore::NumberedName(MStringT<60>(), Index + 1);
  if (item.HasAttribute(name))
  {
    // A stored ratio outside 0..1 is limited; one that is no number leaves the value as it was.
    double const ratio = item.GetAttribute().GetDouble();
    if (std::isfinite(ratio))
    {
      Value.SetParameterProcessing(std::clamp(ratio, 0.0, 1.0));
      Value.SetParameterEdited(std::clamp(ratio, 0.0, 1.0));
    }
  }
  else
    SetValueNow(DefaultValue);
  if (list && Index < list->GetCount())
    (*list)[Index] = GridRatio(*this, double(Value.Value.GetValue()));
  // Loading must not re-randomize a randomizing trigger's targets.
  if (!(Mode == MMultiParameterMode::Trigger && Randomizer))
    Process(false, true);
}

void MMultiParameter::Randomize(bool nearby)
{
  if (!GUIRandomizable)
    return;
  std::uint32_t r = MRand::Global.Next();
  if (r == 0xFFFFFFFFu)
    r = 0;
  constexpr double scale = 2.3283064365386963e-10 + 5.421010862427522e-20; // 2^-32 + 2^-64
  double value = nearby ? std::clamp(double(Value.GetProcessingValue()) - 0.1 + r * 0.2 * scale, 0.0, 1.0) : r * scale;
  SetValueNow(value);
  Initialize();
  Value.NotifyChanged(1, 0, 1);
  Process(true, true);
}

// ---- Storage ---------------------------------------------------------------------------------------------------

void MMultiParameter::StoreEditorMode(MXmlStore& store)
{
  MXmlItem& item = store.GetItem();
  if (store.IsSaving() || item.HasAttribute("GUIEditorMode2"))
  {
    StoreKeyword<MMultiParameterEditorMode>(store, "GUIEditorMode2", GUIEditorMode2, false);
    return;
  }
  if (item.HasAttribute("GUIEditorMode"))
  {
    MStringT<60> const legacy = item.GetAttribute().GetString();
    if (legacy.IsEmpty())
      GUIEditorMode2 = MMultiParameterEditorMode::Normal;
    else if (legacy.GetLength() >= 2 && legacy[0].Code == 'X' && legacy[1].Code == 'Y')
    {
      // Compared over the legacy text's own length, at most ten characters.
      MStringT<60> const big("XY-pad big");
      int const n = std::min(legacy.GetLength(), 10);
      bool equal = n <= big.GetLength();
      for (int i = 0; equal && i < n; ++i)
      {
        auto fold = [](unsigned c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
        equal = fold(legacy[i].Code) == fold(big[i].Code);
      }
      GUIEditorMode2 = equal ? MMultiParameterEditorMode::XYPad3 : MMultiParameterEditorMode::XYPad1;
    }
    else
    {
      int const index = MKeywordIndexOf<MMultiParameterEditorMode>(legacy);
      GUIEditorMode2 = static_cast<MMultiParameterEditorMode::Enum>(index < 0 ? 0 : index);
    }
    return;
  }
  bool size = !m_plugin->MultiParameterSameRowDefault;
  bool checkBoxes = false;
  store.Store("GUISize", size, !m_plugin->MultiParameterSameRowDefault);
  store.Store("GUICheckBoxes", checkBoxes, false);
  GUIEditorMode2 = checkBoxes ? MMultiParameterEditorMode::CheckBoxes
                              : (size ? MMultiParameterEditorMode::Big : MMultiParameterEditorMode::Normal);
}

void MMultiParameter::StoreSettings(MXmlStore& store)
{
  MXmlItem& item = store.GetItem();
  bool const saving = store.IsSaving();
  MStringT<60> const empty;

  // Blanks around the texts are dropped both ways: a saved text never carries them.
  Trim(Name);
  store.Store("Name", Name, empty);
  Trim(Name);
  GUIEnabled.StoreValue(store, MStringT<60>("GUIEnabled"), 1);
  Trim(Group);
  store.Store("Group", Group, empty);
  Trim(Group);
  Trim(Info);
  store.Store("Info", Info, empty);
  Trim(Info);
  StoreKeyword<MMultiParameterMode>(store, "Mode", Mode, false);

  if (Mode == MMultiParameterMode::Trigger)
  {
    store.Store("Randomizer", Randomizer, false);
    store.Store("ActLikeRandomizer", ActLikeRandomizer, false);
  }
  else
    Randomizer = ActLikeRandomizer = false;
  if (Mode == MMultiParameterMode::Banks)
  {
    store.Store("XYPad4Banks", XYPad4Banks, false);
    store.Store("BankValuePower", BankValuePower, 1.0);
    // Read by the audio thread's XY weights.
    double power = MRelaxedLoad(XYRatioPower);
    store.Store("XYRatioPower", power, 3.0);
    MRelaxedStore(XYRatioPower, power);
  }
  else
  {
    XYPad4Banks = false;
    MRelaxedStore(XYRatioPower, 3.0);
    BankValuePower = 1.0;
  }

  StoreKeyword<MMultiParameterValueMode>(store, "ValueMode", ValueMode, false);
  store.Store("MinIsOff", MinIsOff, false);
  store.Store("MaxIsOff", MaxIsOff, false);
  store.Store("OriginIsOff", OriginIsOff, false);
  if (ValueMode == MMultiParameterValueMode::Expression)
  {
    store.Store("VMExpression", VMExpression, empty);
    store.Store("VMExpressionToValue", VMExpressionToValue, empty);
  }
  else
    VMExpression = VMExpressionToValue = MStringT<60>();

  SwitchTime.StoreValue(store, MStringT<60>("SwitchTime"), 0.0);
  StepCount.StoreValue(store, MStringT<60>("StepCount"), 1);
  Speed.StoreValue(store, MStringT<60>("Speed"), 0.2);
  store.Store("DefaultValue", DefaultValue, 0.5);
  store.Store("Origin", Origin, 0.0);
  Value.Value.SetDefaultValue(DefaultValue);
  Value.Value.SetOriginRatio(Origin);
  Value.StoreValue(store, MStringT<60>("Value"), DefaultValue);

  StoreEditorMode(store);
  bool const sameRowDefault = m_plugin->MultiParameterSameRowDefault;
  if (saving)
    item.SetAttribute("GUISameRow", MVariant(static_cast<signed char>(GUISameRow ? 1 : 0)));
  else
    store.Store("GUISameRow", GUISameRow, sameRowDefault);
  store.Store("GUISeparateCollapse", GUISeparateCollapse, false);
  GUIVisible.StoreValue(store, MStringT<60>("GUIVisible"), 1);
  store.Store("GUICollapsed", GUICollapsed, false);
  store.Store("GUIResizable", GUIResizable, true);
  store.Store("GUIResizableY", GUIResizableY, false);
  store.Store("GUIShowName", GUIShowName, true);
  store.Store("GUIAllowSteppedContinous", GUIAllowSteppedContinous, false);
  store.Store("GUIFineControl", GUIFineControl, false);
  store.Store("GUIAdvanced", GUIAdvanced, false);
  UpdateValueSteps();

  store.Store("GUIRandomizable", GUIRandomizable, true);
  store.Store("GUIFuncDisabled", GUIFuncDisabled, false);
  store.Store("MachineLearningEnable", MachineLearningEnable, true);
  store.Store("Storable", Storable, true);
  store.Store("StorableInPresets", StorableInPresets, true);
  store.Store("ControlsMPs", ControlsMPs, false);
  store.Store("GenerateDoc", GenerateDoc, true);

  for (auto [keyText, color] :
       {std::pair<char const*, MColor*>{"GUIColor", &GUIColor}, {"GUIGroupColor", &GUIGroupColor}})
  {
    MStringT<60> const key(keyText);
    if (saving)
    {
      if (color->A == 0)
        *color = NoColor;
      if (color->GetWord() != NoColor.GetWord())
        item.SetAttribute(key, MVariant(color->GetString()));
    }
    else
      if (item.HasAttribute(key))
        color->ParseString(item.GetAttribute().GetString());
      else
        *color = NoColor;
  }

  if (Find(Group, '#') > 0)
    store.Store("GUISelectedTab", GUISelectedTab, 0);
  StoreKeyword<MMultiParameterPanelType>(store, "GUIPanelType", GUIPanelType, true);

  if (Mode == MMultiParameterMode::Banks || Mode == MMultiParameterMode::Meter)
  {
    store.Store("BankCount", BankCount, 4);
    UpdateBankNames();
    store.Store("CyclicMode", CyclicMode, false);
    // Through a copy: a save reads the names, and a load of empty names into a list never named makes none.
    auto storeName = [&](MMultiParameterBankNames& names, char const* key, int i) {
      MStringT<60> name = names.Get(i);
      store.Store(MXmlStore::NumberedName(MStringT<60>(key), i), name, empty);
      if (!saving)
        names.Set(i, name);
    };
    for (int i = 0; i < BankCount; ++i)
    {
      storeName(BankName, "BankName", i);
      storeName(BankNameCheck, "BankNameCheck", i);
    }
  }
  else if (!saving)
    SetUndefinedBanks();

  bool ranges = ParameterRangesEnabled;
  store.Store("ParameterRangesEnabled", ranges, true);
  if (!saving && ranges && !item.HasSubItem(MStringT<60>("Parameter")))
    ranges = false;
  ParameterRangesEnabled = ranges;
}

void MMultiParameter::StoreParameters(MXmlStore& store)
{
  StoreParameterList(store);
  if (store.IsSaving())
    return;
  // The loaded value takes effect without a glide, the switch rests on the value's side.
  CurrentValue = double(Value.Value.GetValue());
  SwitchMoving = false;
  SwitchPosition = CurrentValue >= 0.5 ? 1.0 : 0.0;
  UpdateValueSteps();
}
