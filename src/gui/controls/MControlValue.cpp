#include "gui/controls/MControlValue.h"

#include "data/xml/MXmlItem.h"
#include "gui/MControlXmlLoader.h"
#include "gui/controls/MValueSetMenu.h"
#include "platform/clock/MPlatformClock.h"
#include "runtime/MGlobals.h"
#include "values/MValue.h"

#include <cmath>
#include <memory>

namespace
{
  MValueTextEntry* InstalledEntry = nullptr;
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

MControlValue::MControlValue(MControl& parent, MStringT<60> const& name, MValue* value, MValue* maximumValue)
    : MControl(parent, name), m_value(value), m_maximumValue(maximumValue)
{
  ActualiseContent();
}

MControlValue::~MControlValue()
{
  FreeOwned();
  delete m_valueSetMenu;
}

void MControlValue::FreeOwned() noexcept
{
  if (m_owned)
  {
    delete m_value;
    delete m_maximumValue;
  }
  m_value = nullptr;
  m_maximumValue = nullptr;
  m_owned = false;
}

void MControlValue::SetValues(MValue* value, MValue* maximumValue)
{
  FreeOwned();
  m_value = value;
  m_maximumValue = maximumValue;
  ActualiseContent();
}

void MControlValue::LoadDefinition(MXmlItem& item)
{
  // The old values go first, so a definition that fails half-way leaves no pointer to a freed value, and what it
  // made before failing is owned.
  FreeOwned();
  m_owned = true;
  MControl::LoadDefinition(item);
  MGlobalsInstance.CreateControlXmlLoader();
  MControlXmlLoader& loader = *MGlobalsInstance.ControlXmlLoader.Get();
  if (item.HasSubItem("value"))
    m_value = loader.CreateValue(*item.GetSubItem());
  if (item.HasSubItem("maxvalue"))
    m_maximumValue = loader.CreateValue(*item.GetSubItem());
  ActualiseContent();
}

void MControlValue::Actualise()
{
  Invalidate();
  ActualiseContent();
}

void MControlValue::ActualiseContent()
{
  if (m_value)
  {
    m_text = m_value->GetText();
    m_content = m_value->GetContent();
  }
  else
  {
    m_text = MStringT<60>();
    m_content = MContent(MStringT<60>(), MContent::TextOptions());
  }
}

MContent MControlValue::GetLabelContent() const
{
  return MContent(MStringT<60>(), MContent::TextOptions());
}

void MControlValue::ValueChanged()
{
  Actualise();
  ExecuteOnChangeImmediately();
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

bool MControlValue::EnterValueByText()
{
  MValueTextEntry* entry = MValueTextEntry::Get();
  if (!m_value || !entry)
    return false;
  MStringT<60> text = m_value->GetText();
  if (!entry->EnterText(*this, *m_value, text))
    return false;
  if (!m_value->SetText_(text))
    return false;
  ValueChanged();
  return true;
}

bool MControlValue::ProcessTempoTap(bool firstTap, bool useMaximum)
{
  MValue* target = useMaximum && m_maximumValue ? m_maximumValue : m_value;
  if (!target)
    return false;
  double now = MPlatform::GetAbsoluteTime();
  bool measured = !firstTap && m_tapped;
  double interval = now - m_lastTap;
  m_lastTap = now;
  m_tapped = true;
  if (!measured || !target->SetTime(interval))
    return false;
  ValueChanged();
  return true;
}
