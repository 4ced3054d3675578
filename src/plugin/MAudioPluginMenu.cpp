// The parameter context menu of MAudioPlugin, the editor's touch and its sending of edits to the host.

#include "plugin/MAudioPluginInterface.h"
#include "plugin/MPluginEditorDialogs.h"

#include <atomic>
#include <cmath>
#include <memory>

namespace
{
  // Constant initialization makes this null before any dynamic initializer runs, so an early Get
  // finds no dialogs rather than garbage.
  constinit std::atomic<MPluginEditorDialogs*> InstalledDialogs{nullptr};

  bool NamesEntry(MAudioPluginBase const& plugin, int index) noexcept
  {
    return index >= 0 && index < plugin.GetAutomationCount();
  }

  // The unique_ptr frees the item if Add throws; once Add has returned, the list holds the pointer
  // and release gives it up.
  void Append(MList<MAudioPlugin::MPluginMenuItem, 0>& items, char const* name, char const* help, MStdIcon::Enum icon,
              int id)
  {
    auto item = std::make_unique<MAudioPlugin::MPluginMenuItem>();
    item->Name = MStringT<60>(name);
    item->Help = MStringT<60>(help);
    item->Icon = icon;
    item->Id = id;
    items.Add(item.get());
    item.release();
  }
} // namespace

// The acquire pairs with the exchange in Install: a thread that sees the pointer also sees what
// was written to the object before it was installed.
MPluginEditorDialogs* MPluginEditorDialogs::Get() noexcept
{
  return InstalledDialogs.load(std::memory_order_acquire);
}

// Returns the previous dialogs so that a caller can put them back. Nothing is deleted here, and
// null uninstalls.
MPluginEditorDialogs* MPluginEditorDialogs::Install(MPluginEditorDialogs* dialogs) noexcept
{
  return InstalledDialogs.exchange(dialogs, std::memory_order_acq_rel);
}

void MAudioPlugin::SendAutomation(int index, double value)
{
  MAudioPluginBase::SendAutomation(index, value);
  ProcessParameterTouch(index, value);
}

// Listeners run before this returns. The index passes through a signed pointer-sized integer, so
// -1 survives in Tag and can be cast back.
void MAudioPlugin::ProcessParameterTouch(int index, double value)
{
  MOnItemParams<double> params;
  params.Sender = this;
  params.Tag = std::uintptr_t(std::intptr_t(index));
  params.Value = value;
  OnParameterTouch.ExecuteImmediately(params);
}

void MAudioPlugin::GetParameterRClickMenu(int index, MList<MPluginMenuItem, 0>& items)
{
  Append(items, "Default value", "Resets the parameter to its default value.", MStdIcon::Reset, MenuDefaultValue);
  // Only an entry with an empty help text loses the Help item; an index that names no entry keeps
  // it.
  if (NamesEntry(*this, index) && GetAutomationParameter(index)->GetHelpMessage().IsEmpty())
    return;
  Append(items, "Help", "Displays information about the parameter.", MStdIcon::Help, MenuHelp);
}

bool MAudioPlugin::ProcessParameterRClick(int index, MControl& control)
{
  MList<MPluginMenuItem, 0> items;
  GetParameterRClickMenu(index, items);
  MPluginEditorDialogs* dialogs = MPluginEditorDialogs::Get();
  // Without installed dialogs the choice is -1, the same path as a menu that returns no item.
  int const chosen = dialogs ? dialogs->ShowParameterMenu(control, items) : -1;
  ProcessParameterRClickMenu(index, chosen, nullptr);
  return true;
}

void MAudioPlugin::ProcessParameterRClickMenu(int index, int id, MMenu*)
{
  if (id == MenuDefaultValue)
  {
    if (!NamesEntry(*this, index))
      return;
    MParameter& parameter = *GetAutomationParameter(index);
    double const value = parameter.GetParameterDefaultValue();
    // The processing value is written directly only when SetParameterEdited returns true; the
    // notification below follows in both cases.
    if (parameter.SetParameterEdited(value))
      parameter.SetParameterProcessing(value);
    // As after any edit: automation start or the processing copy, the edit event, the editor refresh.
    parameter.NotifyChanged(1, 0, 1);
  }
  else if (id == MenuHelp)
  {
    // An index that names no entry shows the template alone.
    MStringT<60> help;
    if (NamesEntry(*this, index))
      help = GetAutomationParameter(index)->GetHelpMessage();
    // The help opens over the plug-in window, or over the second editor's control when there is no
    // such window.
    if (MPluginEditorDialogs* dialogs = MPluginEditorDialogs::Get())
      dialogs->ShowParameterHelp(PluginWindowControl ? PluginWindowControl : SecondEditorControl, help);
  }
}
