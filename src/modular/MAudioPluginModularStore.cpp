// The stored forms of the modular host: one slot's settings on its "Plugin" item, and the module graph (line
// outputs, placed modules, the import of a single module's settings tree) on the plug-in's settings item.

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/system/MException.h"
#include "kernel/system/MMessageBox.h"
#include "modular/MAudioPluginModular.h"
#include "plugin/MAudioPluginAvoidInitializeParameters.h"
#include "values/MKeywordResolver.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace
{
  bool SameText(MStringT<60> const& a, MStringT<60> const& b) noexcept
  {
    return MStringT<60>::CompareStrings(a, 0, b, 0, INT_MAX) == 0;
  }

  void StoreFlag(MXmlStore& store, MStringAndHashT<24> const& key, std::uint8_t& value, char defaultValue)
  {
    char v = char(value);
    store.Store(key, v, defaultValue);
    // A save only reads: the audio thread reads the slot's switches meanwhile.
    if (store.IsLoading())
      value = std::uint8_t(v != 0);
  }

  void StoreMask(MXmlStore& store, MStringAndHashT<24> const& key, std::uint64_t& value, std::uint64_t defaultValue)
  {
    MXmlItem& item = store.GetItem();
    if (store.IsSaving())
    {
      if (value != defaultValue)
        item.SetAttribute(key, MVariant((long long)value));
      return;
    }
    value = item.HasAttribute(key) ? std::uint64_t(item.GetAttribute().GetInt64()) : defaultValue;
  }

  /// Line output settings of one line: "Enabled", written only when 0.
  void StoreOutput(MXmlStore& store, char& enabled)
  {
    MXmlItem& item = store.GetItem();
    if (store.IsSaving())
    {
      if (enabled == 0)
        item.SetAttribute("Enabled", MVariant(char(0)));
      return;
    }
    enabled = item.HasAttribute("Enabled") ? char(item.GetAttribute().GetInt8() != 0) : char(1);
  }

  /// Modular hosts from `plugin` up to the topmost, `plugin` included.
  int ModularDepth(MAudioPlugin const& plugin) noexcept
  {
    int depth = 0;
    for (MAudioPlugin const* p = &plugin; p; p = p->Parent)
      if (p->HasStructureFlag(MAudioPluginModular::ModularSetBit))
        ++depth;
    return depth;
  }
} // namespace

// ---- MModularSubPlugin -------------------------------------------------------------------------------------------

void MAudioPluginModular::MModularSubPlugin::Store(MXmlStore& store)
{
  MXmlItem& item = store.GetItem();
  bool const saving = store.IsSaving();

  if (saving)
  {
    item.SetAttribute("Name", MVariant(id));
    item.SetAttribute("FullName", MVariant(fullName));
  }
  else
  {
    if (item.HasAttribute("Name"))
      id = item.GetAttribute().GetString();
    if (item.HasAttribute("FullName"))
      fullName = item.GetAttribute().GetString();
  }
  name = id;

  // A save only reads the slot's members (the audio thread reads them meanwhile); loads write them. A saved bank
  // index is read back through the clamp below: save it clamped, so a save of a load is the same.
  if (saving)
    UpdateBanks(1);
  enabled.StoreValue(store, MStringT<60>("Enabled"), 1);
  StoreFlag(store, "Mute", Mute, 0);
  StoreFlag(store, "DWB", DWB, 0);
  int bankCount = BankCount;
  store.Store("BankCount", bankCount, 1);
  if (!saving)
    BankCount = std::clamp(bankCount, 1, 64);
  int currentBank = CurrentBank;
  store.Store("CurrentBank", currentBank, 0);
  if (!saving)
    CurrentBank = currentBank;
  store.Store("BankUpdateMP", BankUpdateMP, MStringT<60>());
  int level = BankUpdateLevel;
  store.Store("BankUpdateLevel", level, 0);
  if (!saving)
    BankUpdateLevel = level;
  if (!saving && item.HasAttribute("BankUpdateRoot"))
    BankUpdateLevel = item.GetAttribute().GetInt8() != 0 ? INT_MAX : 0;
  UpdateBanks(1);
  Bank.StoreValue(store, MStringT<60>("Bank"), 0);
  for (int i = 0; i < BankCount; ++i)
  {
    MStringT<60> const bankName = MXmlStore::NumberedName(MStringT<60>("Bank"), i);
    if (saving)
    {
      MXmlItem* copy = item.AddSubItem(bankName);
      *copy = *banks[i];
      copy->SetName(bankName);
    }
    else
    {
      *banks[i] = *item.GetSubItem(bankName);
      banks[i]->SetName(MStringT<60>("Bank"));
    }
  }

  if (descriptor->inputCount < 0)
  {
    int count = InputCount;
    store.Store("InputCount", count, 2);
    if (!saving)
      InputCount = count;
  }
  StoreMask(store, "MaskIn", MaskIn, 1);
  StoreMask(store, "MaskInSteal", MaskInSteal, 0);
  if (descriptor->outputCount < 0)
  {
    int count = OutputCount;
    store.Store("OutputCount", count, 2);
    if (!saving)
      OutputCount = count;
  }
  if (!saving)
    ClampCounts();
  for (int i = 0; i < InputCount && i < InputIndex.GetCount() && i < InputSteal.GetCount(); ++i)
  {
    int index = InputIndex[i];
    store.Store(MXmlStore::NumberedName(MStringT<60>("InputIndex"), i), index, -1);
    if (!saving)
      InputIndex[i] = index;
    char steal = InputSteal[i];
    store.Store(MXmlStore::NumberedName(MStringT<60>("InputSteal"), i), steal, 0);
    if (!saving)
      InputSteal[i] = char(steal != 0);
  }
  StoreMask(store, "MaskOut", MaskOut, 1);
  for (int i = 0; i < OutputCount && i < OutputIndex.GetCount(); ++i)
  {
    int index = OutputIndex[i];
    store.Store(MXmlStore::NumberedName(MStringT<60>("OutputIndex"), i), index, 0);
    if (!saving)
      OutputIndex[i] = index;
  }

  int feedbackChannel = FeedbackChannel;
  store.Store("FeedbackChannel", feedbackChannel, -1);
  if (!saving)
    FeedbackChannel = feedbackChannel;
  store.Store("FeedbackGain", FeedbackGain, 1.0);
  StoreFlag(store, "EnableMIDIInput", EnableMIDIInput, 0);
  int channel = MIDIChannel;
  store.Store("MIDIChannel", channel, 0);
  // The routing compiler shifts a 32-bit mask by the channel − 1: anything but 1..16 means all channels.
  if (!saving)
    MIDIChannel = channel >= 0 && channel <= 16 ? channel : 0;
  int noteMin = NoteMin;
  store.Store("NoteMin", noteMin, 0);
  int noteMax = NoteMax;
  store.Store("NoteMax", noteMax, 127);
  // The compiler keeps the range as bytes.
  if (!saving)
    NoteMin = std::clamp(noteMin, 0, 127);
  if (!saving)
    NoteMax = std::clamp(noteMax, 0, 127);
  int phaseIndex = SynchronizePhaseIndex;
  store.Store("SynchronizePhaseIndex", phaseIndex, -1);
  if (!saving)
    SynchronizePhaseIndex = phaseIndex;
  store.Store("Notes", Notes, MStringT<60>());

  if (!host->HasStructureFlag(Instrument))
  {
    StoreFlag(store, "TNoteOn", TNoteOn, 1);
    StoreFlag(store, "TNoteOff", TNoteOff, 0);
    StoreFlag(store, "TSustainOn", TSustainOn, 0);
    StoreFlag(store, "TSustainOff", TSustainOff, 0);
    StoreFlag(store, "TCCOn", TCCOn, 0);
    StoreFlag(store, "TCCOff", TCCOff, 0);
    int cc = TCC;
    store.Store("TCC", cc, 66);
    if (!saving)
      TCC = cc;
    store.Store("TProbability", TProbability, 1.0);
    store.Store("TVOIncPerSec", TVOIncPerSec, -0.1);
    StoreFlag(store, "TVOOverride", TVOOverride, 0);
    auto by = MVelocityOffBy::Enum(TVOBy >= 0 && TVOBy <= MVelocityOffBy::Length ? TVOBy : 0);
    store.StoreEnum<MVelocityOffBy>("TVOBy", by, MVelocityOffBy::NoteOnVelocity);
    if (!saving)
      TVOBy = by;
  }
  else
  {
    int low = TVelocityOn;
    store.Store("TVelocityOn", low, 0);
    if (!saving)
      TVelocityOn = low;
    int high = TVelocityMax;
    store.Store("TVelocityMax", high, 127);
    if (!saving)
      TVelocityMax = high;
    StoreFlag(store, "TSustainOn", voiceSustainDown, 1);
    StoreFlag(store, "TSustainOff", voiceSustainUp, 1);
  }

  MSubPlugin::Store(store);

  if (!saving && plugin && item.HasAttribute("Bypass"))
    plugin->SetBypass(char(item.GetAttribute().GetInt8() != 0));
}

// ---- MAudioPluginModular -----------------------------------------------------------------------------------------

void MAudioPluginModular::Store(MXmlStore& store)
{
  StorePrepare(store);
  int const lines = m_gridLines;

  if (store.IsSaving())
  {
    MXmlItem& root = store.GetItem();
    for (int n = 0; n < lines; ++n)
    {
      MXmlItem* output = root.GetSubItem(MXmlStore::NumberedName(MStringT<60>("Output"), n));
      MXmlStore sub(store, *output);
      char enabled = n < outputSettings.GetCount() ? outputSettings[n] : char(1);
      StoreOutput(sub, enabled);
      if (output->GetAttributeCount() == 0 && output->GetSubItemCount() == 0)
        output->Delete();
    }
    MXmlItem* plugins = root.GetSubItem(MStringT<60>("Plugins"));
    plugins->DeleteAllSubItems();
    for (int y = 0; y < SlotsPerLine; ++y)
      for (int x = 0; x < lines; ++x)
        if (MModularSubPlugin* slot = GetCell(x, y))
        {
          MXmlItem* entry = plugins->AddSubItem(MStringT<60>("Plugin"));
          entry->SetAttribute("X", MVariant(std::int32_t(x)));
          entry->SetAttribute("Y", MVariant(std::int32_t(y)));
          MXmlStore sub(store, *entry);
          slot->Store(sub);
        }
    MAudioPlugin::Store(store);
    return;
  }

  MXmlItem* load = &store.GetItem();
  if (!load->HasSubItem(MStringT<60>("Plugins")) && load->HasSubItem(MStringT<60>("band0")))
  {
    MXmlItem* band = load->GetExistingSubItem(MStringT<60>("band0"));
    if (band && band->HasSubItem(MStringT<60>("Plugins")))
      load = band;
  }

  // The parameter set is built once, after the whole graph and the core's settings are in: the rebuild that the
  // set-change event would run waits, as it does in a load through the store-and-update path.
  std::optional<MAudioPluginAvoidInitializeParameters> hold(std::in_place, *this);
  // Modules placed below hold their own sets until the end; an exception that passes releases them unbuilt.
  struct ModuleHolds
  {
    MList<MSubPlugin, 0>& Modules;
    ~ModuleHolds()
    {
      for (MSubPlugin* holder : Modules)
        if (holder->plugin)
          holder->plugin->SetBaseFlag(HoldReinitialisation, false);
    }
  } moduleHolds{subPlugins};
  {
    MOnNotifyParams record;
    record.Sender = this;
    OnParameterSetChange.ExecuteImmediately(record);
  }

  MStringT<60> errorMessage;
  MStringT<60> errorTitle;
  try
  {
    ClearPluginsUnsafe();
    if (ModularDepth(*this) > MaxNestedHosts)
      throw MException(MStringT<60>(), MStringT<60>("Modules are nested too deeply."), 0);

    bool const foreign =
        !load->HasSubItem(MStringT<60>("Plugins")) || (SameText(load->GetName(), MStringT<60>("Ulvanorsettings")) &&
                                                       !SameText(GetPluginID(), MStringT<60>("Ulvanor")));
    if (!foreign)
    {
      for (int n = 0; n < lines; ++n)
      {
        // Read without creating the missing items: the caller's tree stays as it was.
        char enabled = 1;
        if (MXmlItem* output = load->GetExistingSubItem(MXmlStore::NumberedName(MStringT<60>("Output"), n)))
        {
          MXmlStore sub(store, *output);
          StoreOutput(sub, enabled);
        }
        if (n < outputSettings.GetCount())
          outputSettings[n] = enabled;
      }
      MXmlItem::IteratorName it(*load->GetExistingSubItem(MStringT<60>("Plugins")), MStringT<60>("Plugin"));
      while (++it)
      {
        MXmlItem& entry = *it;
        int const x = entry.GetExistingAttribute("X").GetInt32();
        int const y = entry.GetExistingAttribute("Y").GetInt32();
        MStringT<60> const kind = entry.GetExistingAttribute("Name").GetString();
        MPluginDescriptor* descriptor = GetPluginDescriptorByID(kind);
        if (!descriptor)
        {
          MStringT<60> text("Module not found: ");
          text << kind;
          MShowMessageBox(text);
          continue;
        }
        // The slot's store reads the same stored name; later duplicates are renamed once the graph is in.
        MStringT<60> storedName;
        bool const named = entry.HasAttribute("FullName");
        if (named)
          storedName = entry.GetAttribute().GetString();
        MModularSubPlugin* slot = PlaceSlot(MVector2DT<int>(x, y), *descriptor, 0, named ? &storedName : nullptr);
        // The module's own load would build its parameter set, which the host's rebuild below clears and builds
        // again: it waits for that rebuild (see the end of this load).
        slot->plugin->SetBaseFlag(HoldReinitialisation, true);
        MXmlStore sub(store, entry);
        slot->Store(sub);
      }
    }
    else
    {
      MShowMessageBox(MStringT<60>("Modular with incorrect settings."));
      for (int n = 0; n < outputSettings.GetCount(); ++n)
        outputSettings[n] = 1;
      ImportForeignTree(store, *load);
    }
  }
  catch (MException const& e)
  {
    MShowMessageBox(e.GetMessage());
    ClearPluginsUnsafe();
    errorMessage = e.GetMessage();
    errorTitle = e.GetContext();
  }

  RenameLaterDuplicates();

  {
    MOnNotifyParams record;
    record.Sender = this;
    OnParameterSetChangeAfter.ExecuteImmediately(record);
  }
  ProcessGrid(true);
  if (errorMessage.GetLength() > 0)
    AddLoadErrorMessage(errorMessage, errorTitle);
  // A full build rebuilds its set while the core loads its features; a basic build has none, so it builds here.
  if (HasStructureFlag(Basic))
    hold.reset();
  MAudioPlugin::Store(store);
  hold.reset();
  // The host's rebuild built the sets of the modules it shows; any other module builds its own now.
  for (MSubPlugin* holder : subPlugins)
    if (holder->plugin && holder->plugin->HasBaseFlag(HoldReinitialisation))
    {
      holder->plugin->SetBaseFlag(HoldReinitialisation, false);
      holder->plugin->InitializeParameters(1);
    }
}

void MAudioPluginModular::RenameLaterDuplicates()
{
  // Names compare as their folded codes up to the first zero, so names that compare equal get equal keys; only
  // slots of one key are compared. The renames run in the order of the pairwise pass this replaces (by the first
  // slot of each name, then by slot), which decides the numbers the new names take.
  int const count = subPlugins.GetCount();
  std::vector<std::pair<std::uint64_t, int>> keys(std::size_t(count), {0, 0});
  for (int i = 0; i < count; ++i)
  {
    MStringT<60> const& name = subPlugins[i]->fullName;
    std::uint64_t key = 1469598103934665603ull;
    for (int k = 0; k < name.GetLength() && name[k].Code != 0; ++k)
      key = (key ^ MStringDetail::ComparisonCode<false>(name[k].Code)) * 1099511628211ull;
    keys[std::size_t(i)] = {key, i};
  }
  std::sort(keys.begin(), keys.end());
  // (first slot of the name, slot) for every slot that gives way.
  std::vector<std::pair<int, int>> renames;
  std::vector<char> taken(std::size_t(count), 0);
  for (std::size_t begin = 0; begin < keys.size();)
  {
    std::size_t end = begin + 1;
    while (end < keys.size() && keys[end].first == keys[begin].first)
      ++end;
    for (std::size_t a = begin; a < end; ++a)
    {
      int const first = keys[a].second;
      if (taken[std::size_t(first)])
        continue;
      for (std::size_t b = a + 1; b < end; ++b)
      {
        int const later = keys[b].second;
        if (!taken[std::size_t(later)] && SameText(subPlugins[later]->fullName, subPlugins[first]->fullName))
        {
          taken[std::size_t(later)] = 1;
          renames.emplace_back(first, later);
        }
      }
    }
    begin = end;
  }
  std::sort(renames.begin(), renames.end());
  for (auto const& rename : renames)
  {
    auto* slot = static_cast<MModularSubPlugin*>(subPlugins[rename.second]);
    slot->fullName = GetUniqueSubPluginFullName(slot->descriptor->fullNameBase);
  }
}

void MAudioPluginModular::ImportForeignTree(MXmlStore& store, MXmlItem& load)
{
  MXmlItem const* root = &load;
  while (root->GetParent())
    root = root->GetParent();
  MStringT<60> name = root->GetName();
  if (name.GetLength() == 0)
    return;
  if (name[0].Code == 'M')
    name.Delete(0, 1);
  MStringT<60> own = GetPluginNameVisual();
  if (own.GetLength() > 0)
    own.Delete(0, 1);
  if (SameText(name, own))
    return;
  name.ReplaceAllT(MStringT<60>("MultiBand"), MStringT<60>(), 1);
  name.ReplaceAllT(MStringT<60>("settings"), MStringT<60>(), 1);
  int const length = name.GetLength();
  if (length >= 3 && name[length - 2].Code == 'M' && name[length - 1].Code == 'B')
    name.Delete(length - 2, 2);
  if (MStringT<60> const* alias = graphAliases.Get(name))
    name = *alias;
  MPluginDescriptor* descriptor = GetPluginDescriptorByID(name);
  if (!descriptor)
    return;
  MModularSubPlugin* slot = PutPlugin(MVector2DT<int>(0, 1), *descriptor, 0);
  if (slot->plugin)
  {
    MXmlStore sub(store, load);
    slot->plugin->StorePluginSettings(sub);
  }
  if (descriptor->inputCount == 2 && slot->InputIndex.GetCount() > 1)
    slot->InputIndex[1] = m_gridLines - 1;
}
