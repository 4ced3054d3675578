// The editor hooks of multi-parameters: help texts, the text-entry panels, switchers, showing and enabling the
// controls, switch clicks and forgetting the controls. Every decision is made here; the GUI acts through the
// controls' MParameterEditor face and the installed MMultiParameterEditorHooks.

#include "plugin/control/MMultiParameter.h"

#include "kernel/events/MEvent.h"
#include "kernel/threads/MSynchronizer.h"
#include "parameters/MParameterEditorLinks.h"
#include "plugin/MAudioPlugin.h"
#include "runtime/MGlobals.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>

namespace
{
  // Connects multi-parameters to their editor while leaving the GUI's share to one process-wide
  // hooks object held in this atomic pointer. InitializeSwitcherList builds the entries and the
  // switcher value, UpdateGUI pushes the model's state out to the controls and that value, and
  // OnMultiParameterBankSwitcherChanged carries a user's choice back into the parameter.
  // ProcessSwitchClick changes the value first, then processes it, then refreshes the plug-in's
  // multi-parameters. DestroyActiveControls ends the cycle, and the list has to be empty before it
  // can be built again. Callers test the hooks pointer for null and skip the GUI step or use a
  // plain substitute.
  std::atomic<MMultiParameterEditorHooks*> InstalledHooks{nullptr};

  int Find(MStringT<60> const& text, char c) noexcept
  {
    for (int i = 0; i < text.GetLength(); ++i)
      if (text[i].Code == (unsigned short)(unsigned char)(c))
        return i;
    return -1;
  }

  int RoundToInt(double value) noexcept
  {
    // Only NaN differs from itself. It must be caught before the clamp, which would pass it on to
    // an undefined conversion to int.
    if (!(value == value))
      return 0;
    // With the default rounding mode, halves go to the even neighbour: 0.5 gives 0 and 1.5 gives
    // 2.
    return int(std::nearbyint(std::clamp(value, -2147483648.0, 2147483647.0)));
  }

  bool SameCase(MStringT<60> const& a, char const* b)
  {
    return MStringT<60>::CompareStringsCS(a, 0, MStringT<60>(b), 0, INT_MAX) == 0;
  }
}

MMultiParameterEditorHooks* MMultiParameterEditorHooks::Get() noexcept
{
  // The acquire pairs with the release in Install, so a thread that sees the pointer also sees the
  // object as it was set up before installation.
  return InstalledHooks.load(std::memory_order_acquire);
}

MMultiParameterEditorHooks* MMultiParameterEditorHooks::Install(MMultiParameterEditorHooks* hooks) noexcept
{
  return InstalledHooks.exchange(hooks, std::memory_order_acq_rel);
}

void MMultiParameter::MValueMultiParameter::CustomizeTextEditor(MEditTextDialog& dialog)
{
  if (m_owner)
    m_owner->CustomizeTextEditor(dialog);
}

MStringT<60> MMultiParameter::MParameterMultiParameter::GetHelpMessage() const { return m_owner->GetHelpMessage(); }

MStringT<60> MMultiParameter::GetHelpMessage() const
{
  MStringT<60> t = Info;
  if (GUIEditorMode2 == MMultiParameterEditorMode::Enum(31) || GUIEditorMode2 == MMultiParameterEditorMode::Enum(32))
  {
    // The order editor's items come first: the help starts at the first '<'.
    int const open = Find(t, '<');
    if (open < 0)
      return MStringT<60>();
    t = t.GetSubString(open, t.GetLength() - open);
  }
  // A leading '#' makes the rest of the text a key for LoadDocumentation. This runs after the cut
  // at '<', so in the two order-editor modes it finds no '#'.
  if (!t.IsEmpty() && t[0].Code == '#')
    t = MGlobalsInstance.LoadDocumentation(t.GetSubString(1, t.GetLength() - 1));
  // Text holding both angle brackets counts as mark-up and is returned untouched; otherwise line
  // breaks become "<p>" below.
  if (Find(t, '<') >= 0 && Find(t, '>') >= 0)
    return t;
  MStringT<60> result;
  for (int i = 0; i < t.GetLength(); ++i)
  {
    if (t[i].Code == '\n')
      result << "<p>";
    else
      result << t.GetSubString(i, 1);
  }
  return result;
}

// Chooses the panel from the unit after the last blank of the value's text. "440 Hz" gives a
// piano, "5 ms" a tempo panel, and a text without a blank gives None.
MMultiParameterTextEditorPanel MMultiParameter::GetTextEditorPanel() const
{
  MMultiParameterTextEditorPanel panel;
  MStringT<60> const u = Value.Value.GetText_();
  int blank = -1;
  for (int i = 0; i < u.GetLength(); ++i)
    if (u[i].Code == ' ')
      blank = i;
  if (u.IsEmpty() || blank < 0)
    return panel;
  MStringT<60> const unit = u.GetSubString(blank + 1, u.GetLength() - blank - 1);
  if (u.GetLength() >= 4 && unit.Compare("ms") == 0)
    panel.kind = MMultiParameterTextEditorPanel::Tempo;
  else if (SameCase(unit, "kHz"))
    panel.kind = MMultiParameterTextEditorPanel::Piano;
  else if (SameCase(unit, "Hz"))
  {
    // The whole hertz at the start: an optional '-', then digits (none: 0).
    long long hertz = 0;
    int i = u.GetLength() > 0 && u[0].Code == '-' ? 1 : 0;
    bool const negative = i == 1;
    // The bound stops the loop before another digit could overflow the sum. Parsing also ends at a
    // decimal point, so "19.9 Hz" counts as 19 and gets no piano.
    for (; i < u.GetLength() && u[i].Code >= '0' && u[i].Code <= '9' && hertz < 1000000000; ++i)
      hertz = hertz * 10 + (u[i].Code - '0');
    if (!negative && hertz >= 20)
      panel.kind = MMultiParameterTextEditorPanel::Piano;
  }
  if (panel.kind == MMultiParameterTextEditorPanel::Piano)
  {
    panel.minimum = 20.0;
    panel.maximum = 20000.0;
  }
  return panel;
}

void MMultiParameter::CustomizeTextEditor(MEditTextDialog& dialog)
{
  MMultiParameterTextEditorPanel const panel = GetTextEditorPanel();
  if (panel.kind == MMultiParameterTextEditorPanel::None)
    return;
  if (MMultiParameterEditorHooks* hooks = MMultiParameterEditorHooks::Get())
    hooks->AddTextEditorPanel(dialog, panel);
}

// Places the value in its range as 0 to 1, snapped to the nearest of its steps when there are
// three or more. With 5 values, 0.3 becomes round(1.2) / 4 = 0.25. An empty range yields 0.
double MMultiParameter::ProcessingGridRatio() const
{
  double const low = double(Value.Value.GetMinimum()), high = double(Value.Value.GetMaximum());
  if (!(high > low))
    return 0.0;
  double r = std::clamp((double(Value.GetProcessingValue()) - low) / (high - low), 0.0, 1.0);
  int const c = Value.GetParameterValueCount();
  if (c >= 3)
    r = std::nearbyint(r * (c - 1)) / (c - 1);
  return r;
}

int MMultiParameter::GetSwitcherIndex(int entries) const
{
  if (Mode == MMultiParameterMode::Banks)
  {
    int const n = std::clamp(BankCount, 1, MaxBanks);
    // Cycling spreads n banks over the full turn, otherwise the last bank sits at 1. With 4 banks,
    // a value of 1 gives 4 when cycling, which wraps to bank 0, and 3 when not.
    int const k = RoundToInt((n - (CyclicMode ? 0 : 1)) * double(Value.GetProcessingValue()));
    // The % operator keeps the sign of k, so n is added before the second one: -1 with 4 banks
    // becomes 3.
    return ((k % n) + n) % n;
  }
  return RoundToInt(std::max(entries - 1, 0) * ProcessingGridRatio());
}

MMultiParameter::SwitcherValue* MMultiParameter::InitializeSwitcherList(SwitcherEntries& entries,
                                                                       SwitcherValue*& value)
{
  // A filled list means the value was already made, so a repeated call returns it unchanged.
  if (!entries.empty())
    return value;
  int current, initial;
  if (Mode == MMultiParameterMode::Banks)
  {
    int const n = std::clamp(BankCount, 1, MaxBanks);
    for (int b = 0; b < n; ++b)
    {
      if (ValueMode == MMultiParameterValueMode::ByBankNumber)
      {
        MStringT<60> number;
        number << (b + 1);
        entries.push_back(MContent(number, MContent::TextOptions()));
        continue;
      }
      MStringT<60> text = b < BankNameCheck.GetCount() ? BankNameCheck.Get(b) : MStringT<60>();
      if (text.IsEmpty() && b < BankName.GetCount())
        text = BankName.Get(b);
      // A nameless bank still gets an empty entry, because an entry's position is its bank index.
      if (text.IsEmpty())
        entries.push_back(MContent());
      else if (text[0].Code == '~')
      {
        // Styled text after the '~', made by the GUI; without it the mark-up stands as a text.
        MStringT<60> const markup = text.GetSubString(1, text.GetLength() - 1);
        MMultiParameterEditorHooks* hooks = MMultiParameterEditorHooks::Get();
        entries.push_back(hooks ? hooks->MakeSTMLContent(markup) : MContent(markup, MContent::TextOptions()));
      }
      else
        entries.push_back(MContent(text, MContent::TextOptions()));
    }
    current = GetSwitcherIndex(n);
    initial = RoundToInt((n - 1) * DefaultValue);
  }
  else
  {
    // At least two steps keep the divisor n - 1 above zero. Five steps give the texts for 0, 0.25,
    // 0.5, 0.75 and 1.
    int const n = std::max(2, StepCount.Value.GetValue());
    for (int k = 0; k < n; ++k)
      entries.push_back(MContent(GetRatioText(double(k) / (n - 1)), MContent::TextOptions()));
    current = GetSwitcherIndex(n);
    initial = RoundToInt(DefaultValue * (n - 1));
  }
  auto* made = new SwitcherValue(MStringT<4>("value"));
  // The value refers to the caller's list by address, so that list must stay in place until
  // DestroyActiveControls detaches it.
  made->SetList(&entries);
  made->SetIndex(std::clamp(current, 0, int(entries.size()) - 1));
  made->SetDefaultIndex(initial);
  value = made;
  Switcher = made;
  return made;
}

void MMultiParameter::UpdateGUI(char)
{
  bool enabled = GUIEnabled.GetState() && !GUIAdvanced;
  if (enabled && TitleEnableLink)
    enabled = TitleEnableLink->ProcessingGridRatio() >= 0.5;
  bool const hidden = !GUIVisible.GetState() || GUIAdvanced;
  if (EditorControls.empty())
    return;
  bool const shown = !hidden && !(HideOnBypass && m_plugin->Bypass.GetState());
  bool relayout = false;
  for (MParameterEditor* control : EditorControls)
  {
    if (!control)
      continue;
    control->SetEnabled(enabled ? 1 : 0);
    // SetVisible stands left of the || so that it runs for every control; the other way round, the
    // first true result would skip the rest.
    relayout = control->SetVisible(shown ? 1 : 0) || relayout;
  }
  MMultiParameterEditorHooks* hooks = MMultiParameterEditorHooks::Get();
  if (Switcher)
  {
    int const index = GetSwitcherIndex(int(SwitcherList.size()));
    Switcher->SetChanged(true);
    if (index != Switcher->GetIndex())
      Switcher->SetIndex(index);
    if (hooks)
      hooks->SwitcherChanged(*this, *Switcher);
  }
  if (relayout && hooks)
    hooks->Relayout(*m_plugin);
}

void MMultiParameter::ProcessSwitchClick()
{
  double const x = double(Value.GetProcessingValue());
  // A trigger click always sends 1. Other modes flip around the middle: 0.3 goes to 1, and 0.5
  // goes to 0.
  double const set = Mode == MMultiParameterMode::Trigger ? 1.0 : (x < 0.5 ? 1.0 : 0.0);
  SetValueNow(set);
  bool const randomizer = (Mode == MMultiParameterMode::Trigger && Randomizer) || ActLikeRandomizer;
  // Only a randomizer with a practically zero switch time completes at once; everything else moves
  // over time.
  bool const travelling = !(randomizer && double(SwitchTime.Value.GetValue()) < 1e-10);
  if (!travelling)
  {
    // The 0-1-0 trigger and its undo step are one step for the audio thread, and host automation waits.
    MLockerT<1> busy(m_plugin->GetBusyLock(), true, 1);
    MLockerT<1> processing(m_plugin->GetProcessingLock(), true, 1);
    // The value returns to 0 before the undo state is stored, so the step does not record the
    // switch as pressed.
    SetValueNow(0.0);
    m_plugin->UndoStoreSettings(0);
    m_plugin->AutomationBlockCount.fetch_add(1);
    // Declared after both lockers, this guard is destroyed first, so the automation count drops
    // while the locks are still held.
    struct Unblock
    {
      MAudioPlugin& plugin;
      ~Unblock() { plugin.AutomationBlockCount.fetch_sub(1); }
    } unblock{*m_plugin};
    LastTriggerInput = 0.0;
    SwitchPosition = 1.0;
    // This kind is processed at both ends, at 1 and again at 0, with the last input and position
    // set to match before the second pass.
    if (ActLikeRandomizer)
    {
      SetValueNow(1.0);
      Process(false, false);
      LastTriggerInput = 1.0;
      SwitchPosition = 0.0;
      SetValueNow(0.0);
      Process(false, false);
    }
    else
    {
      Process(false, false);
      LastTriggerInput = 0.0;
      SwitchPosition = 0.0;
      SetValueNow(0.0);
    }
    MEventProcessor::Global.ExecuteEvents();
  }
  else
  {
    if (Mode == MMultiParameterMode::Switch || Mode == MMultiParameterMode::Trigger)
    {
      SwitchMoving = true;
      SwitchVelocity = set >= 0.5 ? 1.0 : -1.0;
    }
    Process(false, false);
  }
  // Other multi-parameters may take their enabled state from this one through TitleEnableLink, so
  // all are refreshed.
  for (int i = 0; i < m_plugin->MultiParameters.GetCount(); ++i)
    m_plugin->MultiParameters.GetItem(i).UpdateGUI(0);
  m_plugin->InitializeEditor();
  if (travelling)
    Value.NotifyChanged(1, 0, 1);
}

void MMultiParameter::OnMultiParameterBankSwitcherChanged(MOnNotifyParams&)
{
  if (Switcher)
  {
    int const k = Switcher->GetIndex();
    // The divisor mirrors GetSwitcherIndex so that the choice reads back as the same index. Index
    // 2 of 4 banks gives 2/3, or 0.5 when cycling, and both map back to 2.
    int const divisor = Mode == MMultiParameterMode::Banks ? std::clamp(BankCount, 1, MaxBanks) - (CyclicMode ? 0 : 1)
                                                           : int(SwitcherList.size()) - 1;
    // One bank without cycling (or a single entry) leaves no divisor: the choice is the range's top.
    double const value = divisor > 0 ? double(k) / divisor : double(Value.Value.GetMaximum());
    SetValueNow(value);
    Process(false, false);
  }
  Value.NotifyChanged(1, 0, 1);
}

void MMultiParameter::DestroyActiveControls()
{
  EditorControls.clear();
  EditorControls.shrink_to_fit();
  // The value outlives this list in its control: it no longer reads the entries.
  if (Switcher && Switcher->GetList() == &SwitcherList)
    Switcher->SetList(nullptr);
  // The switcher value is only forgotten here, not deleted. The entries are cleared after it was
  // detached, and the empty list lets InitializeSwitcherList build anew.
  Switcher = nullptr;
  TitleEnableLink = nullptr;
  SwitcherList.clear();
  SwitcherList.shrink_to_fit();
}
