#include "gui/controls/MControlValue.h"

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "gui/MControlXmlLoader.h"
#include "gui/MDrawer.h"
#include "gui/MSystemEventParams.h"
#include "gui/controls/MMenu.h"
#include "gui/controls/MStyle.h"
#include "gui/controls/MWindows.h"
#include "gui/windowsystem/MWindowSystem.h"
#include "platform/clock/MPlatformClock.h"
#include "runtime/MGlobals.h"
#include "values/MValue.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
  MValueTextEntry* InstalledEntry = nullptr;

  MContent EmptyText() { return MContent(MStringT<60>(), MSet<char>::FromBits(24)); }

  /// The current time in whole milliseconds of the wall clock; 0 when it cannot be one.
  long long NowMilliseconds() noexcept
  {
    double const ms = MPlatform::GetAbsoluteTime() * 1000.0;
    return std::isfinite(ms) && std::fabs(ms) < 9.0e15 ? (long long)ms : 0;
  }
}

MValueTextEntry* MValueTextEntry::Get() noexcept
{
  return InstalledEntry;
}

MValueTextEntry* MValueTextEntry::Install(MValueTextEntry* entry) noexcept
{
  MValueTextEntry* previous = InstalledEntry;
  InstalledEntry = entry;
  return previous;
}

// ---- MNormalCursor ----------------------------------------------------------------------------------------------

MNormalCursor::MNormalCursor(MControl& control) : m_control(control)
{
  MControl& window = control.GetWindow();
  if (MWindowSystem* system = MControl::GetWindowSystem(); system && window.HasSystemWindow())
  {
    MStyle* style = window.GetMainStyle();
    system->SetMouseCursor(window, style ? style->GetCursor(MStdCursor::Arrow, &window, 0) : nullptr,
                           MStdCursor::Arrow);
  }
}

MNormalCursor::~MNormalCursor()
{
  // The cursor the controls under the pointer choose, as before the scope.
  if (m_control.GetWindow().HasSystemWindow() && MControl::GetWindowSystem())
    m_control.GetWindow().UpdateCursor();
}

// ---- Construction -----------------------------------------------------------------------------------------------

MControlValue::MControlValue(MControl& parent, MStringT<60> const& name, MValue* value, MValue* maximumValue)
    : MControlValue(parent, name, value, 0, maximumValue, 0)
{
}

MControlValue::MControlValue(MControl& parent, MStringT<60> const& name, MValue* value, char ownsValue,
                             MValue* maximumValue, char ownsMaximumValue)
    : MControlContent(parent, name, EmptyText()), m_value(value), m_maximumValue(maximumValue)
{
  Init(ownsValue, ownsMaximumValue);
  if (m_value)
    Invalidate();
  ActualiseContent();
}

void MControlValue::Init(char ownsValue, char ownsMaximumValue)
{
  Options = 0;
  for (int bit : {Option::HorizontalBar, Option::ValueSetMenu, Option::TextEditing, Option::HandleText,
                  Option::WindowMenu, Option::UnitStyling})
    SetOption(bit, true);
  SetOption(Option::OwnsValue, ownsValue != 0);
  SetOption(Option::OwnsMaximumValue, ownsMaximumValue != 0);
}

MControlValue::~MControlValue()
{
  FreeOwned();
}

void MControlValue::FreeOwned() noexcept
{
  if (GetOption(Option::OwnsValue))
    delete m_value;
  if (GetOption(Option::OwnsMaximumValue) && m_maximumValue != m_value)
    delete m_maximumValue;
  m_value = nullptr;
  m_maximumValue = nullptr;
  SetOption(Option::OwnsValue, false);
  SetOption(Option::OwnsMaximumValue, false);
}

void MControlValue::SetValues(MValue* value, MValue* maximumValue)
{
  FreeOwned();
  m_value = value;
  m_maximumValue = maximumValue;
  ActualiseContent();
}

void MControlValue::SetValue(MValue* value, char ownsValue)
{
  if (value != m_value && GetOption(Option::OwnsValue))
    delete m_value;
  m_value = value;
  SetOption(Option::OwnsValue, ownsValue != 0);
  Actualise();
}

void MControlValue::LoadDefinition(MXmlItem& item)
{
  MControlContent::LoadDefinition(item);
  // The old values go first, so a definition that fails half-way leaves no pointer to a freed value, and what it
  // made before failing is owned.
  if (GetOption(Option::OwnsValue))
  {
    delete m_value;
    m_value = nullptr;
  }
  if (GetOption(Option::OwnsMaximumValue))
  {
    delete m_maximumValue;
    m_maximumValue = nullptr;
  }
  SetOption(Option::OwnsValue, false);
  SetOption(Option::OwnsMaximumValue, false);
  MGlobalsInstance.CreateControlXmlLoader();
  MControlXmlLoader& loader = *MGlobalsInstance.ControlXmlLoader.Get();
  if (item.HasSubItem("value"))
  {
    MXmlItem& sub = *item.GetSubItem();
    m_value = nullptr;
    SetOption(Option::OwnsValue, true);
    m_value = loader.CreateValue(sub);
  }
  if (item.HasSubItem("maxvalue"))
  {
    MXmlItem& sub = *item.GetSubItem();
    m_maximumValue = nullptr;
    SetOption(Option::OwnsMaximumValue, true);
    m_maximumValue = loader.CreateValue(sub);
  }
  Actualise();
}

void MControlValue::InitializeControl()
{
  MControlContent::InitializeControl();
  Actualise();
}

void MControlValue::GetMinimalClientAreaSize(int& width, int& height)
{
  ActualiseContent();
  MControlContent::GetMinimalClientAreaSize(width, height);
}

// ---- The content --------------------------------------------------------------------------------------------------

void MControlValue::Actualise()
{
  Invalidate();
  ActualiseContent();
}

MColor MControlValue::BlendUnitColor(MColor base, MColor tint, int strength) noexcept
{
  int const a = ((int(tint.A) + 1) * (strength & 0xFF)) >> 8;
  if (a == 0)
    return base;
  if (a == 255)
    return MColor(tint.R, tint.G, tint.B, base.A);
  auto mix = [a](unsigned char b, unsigned char t) {
    return static_cast<unsigned char>((int(b) * (255 - a) + int(t) * a) >> 8);
  };
  return MColor(mix(base.R, tint.R), mix(base.G, tint.G), mix(base.B, tint.B), base.A);
}

void MControlValue::ActualiseContent()
{
  MLockerT<1> lock(m_contentLock);
  if (!m_value)
  {
    m_content = EmptyText();
    return;
  }
  if (m_maximumValue)
  {
    double const low = m_value->GetRatio(), high = m_maximumValue->GetRatio();
    if (low > high && !GetOption(Option::KeepOrder))
    {
      m_value->SetRatio(high);
      m_maximumValue->SetRatio(low);
      ExecuteOnChangeImmediately();
    }
    MStringT<60> text = m_value->GetText();
    text << " .. " << m_maximumValue->GetText();
    MContent content = m_content;
    content.SetTextValue(text);
    m_content = content;
  }
  else
    m_content = m_value->GetContent();
  if (GetOption(Option::UnitStyling))
  {
    MStyle* style = GetMainStyle();
    MStyle* s = style ? &style->GetStyleForWindow(GetWindow()) : nullptr;
    int const alpha = UnitAlphaMetric >= 0 && s ? s->GetMetrics(MStyleMetrics::Enum(UnitAlphaMetric)) : UnitAlpha;
    unsigned char const a = static_cast<unsigned char>(std::clamp(alpha, 0, 255));
    m_content.SetTextAlpha(a);
    m_content.SetImageAlpha(a);
    if (UnitColorizeMetric >= 0 && s)
    {
      MColor const base = s->GetColor(MStdColor::Shape, this, GetControlState());
      MColor const tint = s->GetValueButtonColor(*this, ButtonAlpha, ButtonColorize);
      MColor const c = BlendUnitColor(base, tint, s->GetMetrics(MStyleMetrics::Enum(UnitColorizeMetric)));
      m_content.SetExplicitColor(c.GetWord());
      m_content.SetTextColor(-1);
      m_content.SetImageTint(-1);
    }
  }
  m_content.SetTextFlags(MSet<char>::FromBits(25));
}

MContent MControlValue::GetLabelContent() const
{
  return EmptyText();
}

MStringT<60> MControlValue::GetValueName(char) const
{
  if (MControl* label = GetLabel())
    if (auto* content = dynamic_cast<MControlContent*>(label))
    {
      MStringT<60> const text = content->GetContent().GetText();
      if (!text.IsEmpty())
        return text;
    }
  return GetLabelContent().GetText();
}

// ---- Painting -----------------------------------------------------------------------------------------------------

MColor MControlValue::GetValueBarColor(MDrawer& drawer)
{
  if (MStyle* style = GetMainStyle())
    return style->GetStyleForWindow(GetWindow()).GetValueButtonColor(*this, ButtonAlpha, ButtonColorize);
  MColor c = drawer.GetColor(MStdColor::Shape);
  int const alpha = ButtonAlpha < 0 ? MStyleMetrics::Defaults[MStyleMetrics::ValueButtonAlpha] : ButtonAlpha;
  c.A = static_cast<unsigned char>(((int(c.A) + 1) * std::clamp(alpha, 0, 255)) >> 8);
  return c;
}

MRectT<int> MControlValue::GetValueBarRect(MRectT<int> const& client) const
{
  if (!m_value || ButtonAlpha == 0 || client.IsEmpty())
    return MRectT<int>();
  auto at = [](int start, long long extent, double ratio, int sign) {
    double const r = std::isfinite(ratio) ? std::clamp(ratio, -4.0, 4.0) : 0.0;
    return (long long)start + sign * (long long)std::nearbyint(r * double(extent));
  };
  auto clamp = [](long long v, int lo, int hi) { return int(std::clamp<long long>(v, lo, hi)); };
  double const origin = m_value->GetOrigin(), visual = m_value->GetRatioVisual();
  if (GetOption(Option::HorizontalBar))
  {
    long long const width = (long long)client.right - client.left;
    int const a = clamp(at(client.left, width, origin, 1), client.left, client.right);
    int const b = clamp(at(client.left, width, visual, 1), client.left, client.right);
    return MRectT<int>(std::min(a, b), client.top, std::max(a, b), client.bottom);
  }
  long long const height = (long long)client.bottom - client.top;
  int const a = clamp(at(client.bottom, height, origin, -1), client.top, client.bottom);
  int const b = clamp(at(client.bottom, height, visual, -1), client.top, client.bottom);
  return MRectT<int>(client.left, std::min(a, b), client.right, std::max(a, b));
}

void MControlValue::Paint(MDrawer& drawer)
{
  ActualiseContent();
  MRectT<int> const bar = GetValueBarRect(GetClientRect());
  if (!bar.IsEmpty())
    drawer.FillRectangle(bar, GetValueBarColor(drawer), MColorOp::AlphaBlend);
  // Value texts keep their letter case: the capitals flag is cleared for the content and restored afterwards.
  struct Restore
  {
    MControl& control;
    bool capitals;
    ~Restore() { control.SetFlag(CapitalsFlag, capitals); }
  } restore{*this, GetFlag(CapitalsFlag)};
  SetFlag(CapitalsFlag, false);
  MControlContent::Paint(drawer);
}

// ---- Operations -------------------------------------------------------------------------------------------------

void MControlValue::ValueChanged()
{
  Actualise();
  ExecuteOnChangeImmediately();
}

void MControlValue::Increase(int steps, char maximum)
{
  MValue* target = maximum ? m_maximumValue : m_value;
  if (steps == 0 || !target)
    return;
  if (target->Increase(steps))
    Actualise();
  ExecuteOnChangeImmediately();
}

void MControlValue::SetRatio(double ratio, char maximum)
{
  MValue* target = maximum ? m_maximumValue : m_value;
  if (!target)
    return;
  // A ratio that is not a number (a zero-length track's) keeps the current one, so no NaN reaches the value.
  double const r = std::isnan(ratio) ? target->GetRatio() : std::clamp(ratio, 0.0, 1.0);
  if (std::isfinite(r) && target->SetRatio(r))
    Actualise();
  ExecuteOnChangeImmediately();
}

bool MControlValue::ResetValues()
{
  bool changed = false;
  if (m_value)
    changed = m_value->SetDefault() || changed;
  if (m_maximumValue)
    changed = m_maximumValue->SetDefault() || changed;
  ExecuteOnChangeImmediately();
  if (changed)
    Actualise();
  return changed;
}

bool MControlValue::Default(MSystemEventParams const* event)
{
  if (event && m_value)
  {
    int const modifiers = event->Flags & (MSystemEventParams::CommandKey | MSystemEventParams::OptionKey |
                                          MSystemEventParams::ShiftKey);
    bool const ctrlOnly = modifiers == MSystemEventParams::CommandKey;
    if ((MWindows::RightClickDefault.load() != 0) == ctrlOnly)
    {
      DefaultMenu();
      return true;
    }
  }
  return ResetValues();
}

bool MControlValue::DefaultMenu()
{
  m_defaultMenu = std::make_unique<MMenu>(*this, MStringT<60>());
  m_defaultMenu->Add(new MMenuItem(MStringT<60>("Default value"),
                                   MStringT<60>("Resets the parameter to its default value."), MStdIcon::Reset, 1));
  if (!GetHelpMessage().IsEmpty())
    m_defaultMenu->Add(new MMenuItem(MStringT<60>("Help"), MStringT<60>("Displays information about the parameter."),
                                     MStdIcon::Help, 2));
  long long const chosen = m_defaultMenu->DoModal();
  if (chosen == 1)
  {
    ResetValues();
    return true;
  }
  if (chosen == 2)
  {
    // The root of the window tree asks its module for help on this control.
    GetWindow().DoHelp(0, this);
    return true;
  }
  return false;
}

bool MControlValue::OpenValueEditor()
{
  if (!m_value)
    return false;
  return m_value->GetListFlag() ? ShowValueSetMenu() : EnterValueByText();
}

bool MControlValue::CycleValue(int step)
{
  if (!m_value || m_maximumValue || !m_value->GetListFlag())
    return false;
  long long n = m_value->GetAvailableValueCount();
  if (n < 1)
    return false;
  double position = std::nearbyint(double(n - 1) * m_value->GetRatio());
  long long current = std::isfinite(position) ? (long long)std::fmax(0.0, std::fmin(position, double(n - 1))) : 0;
  long long next = ((current + step) % n + n) % n; // the non-negative remainder, in 64 bits
  if (!m_value->SetAvailableValue(int(next)))
    return false;
  ValueChanged();
  return true;
}

bool MControlValue::ShowValueSetMenu()
{
  if (!m_value)
    return false;
  int n = m_value->GetAvailableValueCount();
  MMenu menu(*this, MStringT<60>("ValueSet"));
  for (int i = 0; i < n; ++i)
  {
    auto item = std::make_unique<MMenuItem>(m_value->GetAvailableValueContent(i).GetText(), MStringT<60>(),
                                            MStdIcon::Enum(0), i);
    item->Icon = -1;
    menu.Add(item.release());
  }
  long long chosen = menu.DoModal();
  if (chosen < 0 || chosen >= n)
    return false;
  if (!m_value->SetAvailableValue(int(chosen)))
    return false;
  ValueChanged();
  return true;
}

bool MControlValue::ShowEditText(char maximum)
{
  MValue* target = maximum ? m_maximumValue : m_value;
  MValueTextEntry* entry = MValueTextEntry::Get();
  if (!target || !entry)
    return false;
  MNormalCursor cursor(*this);
  MStringT<60> const name = GetValueName(maximum);
  MValueTextEntry::Request request;
  request.Kind = maximum ? "EditDialog" : "ValueByText";
  request.Caption = MStringT<60>(maximum ? "Enter new maximum value" : "Enter new value");
  if (!name.IsEmpty())
    request.Caption << " : " << name;
  request.Customize = !maximum;
  MStringT<60> text = target->GetText();
  if (!entry->EnterText(*this, *target, text, request))
    return false;
  target->SetText_(text);
  target->EnsureRange();
  ExecuteOnChangeImmediately();
  Actualise();
  return true;
}

bool MControlValue::EnterValueByText()
{
  if (!m_value)
    return false;
  MStringT<60> const before = m_value->GetText();
  return ShowEditText(0) && !(m_value->GetText() == before);
}

bool MControlValue::ProcessTempoTap(bool start, bool useMaximum)
{
  MValue* target = useMaximum && m_maximumValue ? m_maximumValue : m_value;
  if (!target)
    return false;
  long long const now = NowMilliseconds();
  if (start)
  {
    TempoTapLast = now;
    return false;
  }
  if (TempoTapLast <= 0)
    return false;
  long long const elapsed = now - TempoTapLast;
  TempoTapLast = 0;
  // A clock set back (or not moved) gives no interval.
  if (elapsed <= 0)
    return false;
  bool const changed = target->SetTime(double(elapsed) * 0.001);
  if (changed)
    Actualise();
  ExecuteOnChangeImmediately();
  return changed;
}

// ---- Saved state --------------------------------------------------------------------------------------------------

bool MControlValue::SaveState(MXmlItem& item)
{
  bool saved = MControlContent::SaveState(item);
  bool own = false;
  auto save = [&](MValue* value, char const* name) {
    if (!value)
      return;
    MXmlItem* sub = item.GetSubItem(MStringT<60>(name));
    MXmlStore store(MXmlStore::Saving, *sub);
    value->Store(store);
    if (sub->GetAttributeCount() == 0 && sub->GetSubItemCount() == 0)
      item.DeleteSubItems(MStringT<60>(name));
    own = true;
  };
  save(m_value, "Value");
  save(m_maximumValue, "MaxValue");
  return own || saved;
}

void MControlValue::LoadState(MXmlItem& item)
{
  MControlContent::LoadState(item);
  if (item.HasAttribute(MStringAndHashT<24>("selected")))
  {
    int const index = item.GetAttribute().GetInt32();
    if (m_value)
    {
      // An index from a state file outside the value's entries is ignored (kinds write it unchecked).
      int const count = m_value->GetAvailableValueCount();
      if (count <= 0 || (index >= 0 && index < count))
        m_value->SetAvailableValue(index);
    }
  }
  else
  {
    if (m_value)
    {
      MXmlItem* sub = item.GetExistingSubItem(MStringT<60>("Value"));
      MXmlStore store(0, sub ? *sub : item);
      m_value->Store(store);
    }
    if (m_maximumValue)
    {
      MXmlStore store(0, *item.GetSubItem(MStringT<60>("MaxValue")));
      m_maximumValue->Store(store);
    }
  }
  Actualise();
  MOnNotifyParams params;
  params.Sender = static_cast<MControl*>(this);
  OnStateChange.ExecuteImmediately(params);
}

void MControlValue::SetDefaultState()
{
  for (int i = 0; i < GetChildCount(); ++i)
  {
    MControl& child = GetChild(i);
    if (child.GetFlag2(StateFlag2::EnableSaveState) && !child.GetID().IsEmpty())
      child.SetDefaultState();
  }
  if (m_value)
    m_value->SetDefault();
  if (m_maximumValue)
    m_maximumValue->SetDefault();
  Actualise();
  MOnNotifyParams params;
  params.Sender = static_cast<MControl*>(this);
  OnStateChange.ExecuteImmediately(params);
}
