/*
 * Moves single settings between an object and its XML item, in the one direction the store's
 * saving bit selects. When saving, the scalar overloads only read the value and write an attribute
 * if it differs from the default; when loading, they assign the attribute or the default. The
 * helpers further down serve the array templates, which build an element's name with NumberedName,
 * look it up with FindElement and convert what it returns.
 */
#include "data/xml/MXmlStore.h"

#include <cmath>

namespace
{
  bool DiffersDouble(double value, double defaultValue) noexcept
  {
    // With a default of 0.5, a value of 0.50000000005 is 5e-11 away, so it is not written and
    // loads back as exactly 0.5.
    return std::fabs(value - defaultValue) >= 1e-10;
  }
}

void MXmlStore::Store(MStringAndHashT<24> const& name, char& value, char defaultValue)
{
  if (IsSaving())
  {
    if (value != defaultValue)
      m_item->SetAttribute(name, value);
    return;
  }
  // HasAttribute has to run first: GetAttribute takes no name and returns the attribute that
  // look-up found.
  value = m_item->HasAttribute(name) ? static_cast<char>(m_item->GetAttribute().GetInt8()) : defaultValue;
}

void MXmlStore::Store(MStringAndHashT<24> const& name, bool& value, bool defaultValue)
{
  char flag = value ? 1 : 0;
  // The char arguments select the 8-bit overload; passing bools here would call this function
  // again.
  Store(name, flag, defaultValue ? char(1) : char(0));
  // A save only reads: another thread may read the flag meanwhile (the audio thread reads switches unlocked).
  if (IsLoading())
    value = flag != 0;
}

void MXmlStore::Store(MStringAndHashT<24> const& name, int& value, int defaultValue)
{
  if (IsSaving())
  {
    if (value != defaultValue)
      m_item->SetAttribute(name, value);
    return;
  }
  value = m_item->HasAttribute(name) ? m_item->GetAttribute().GetInt32() : defaultValue;
}

void MXmlStore::Store(MStringAndHashT<24> const& name, double& value, double defaultValue)
{
  if (IsSaving())
  {
    if (DiffersDouble(value, defaultValue))
      m_item->SetAttribute(name, value);
    return;
  }
  value = m_item->HasAttribute(name) ? m_item->GetAttribute().GetDouble() : defaultValue;
}

void MXmlStore::Store(MStringAndHashT<24> const& name, MStringT<60>& value, MStringT<60> const& defaultValue)
{
  if (IsSaving())
  {
    if (!EqualExactly(value, defaultValue))
      m_item->SetAttribute(name, value);
    return;
  }
  value = m_item->HasAttribute(name) ? m_item->GetAttribute().GetString() : defaultValue;
}

void MXmlStore::StoreNewParameterIDs()
{
  if (IsSaving())
  {
    m_item->SetAttribute("#", char(1));
    return;
  }
  // Nested stores copy the flags when they are constructed, so a load must come through here
  // before it makes any that depend on the bit.
  if (m_item->HasAttribute("#") && (m_item->GetAttribute().GetInt32() & 1) != 0)
    m_flags |= NewParameterIDs;
  else
    m_flags &= static_cast<unsigned char>(~NewParameterIDs);
}

MStringT<60> MXmlStore::NumberedName(MStringT<60> const& base, int number)
{
  // The decimal digits as `<< number` writes them, made in place: arrays look up one such name per element.
  char digits[12];
  char* end = digits + sizeof digits;
  char* first = end;
  // Negating in unsigned arithmetic keeps -2147483648 defined: its magnitude is 2147483648, and
  // ten digits plus the sign fit the 12 characters.
  unsigned magnitude = number < 0 ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number);
  do
  {
    *--first = char('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (number < 0)
    *--first = '-';
  MStringT<60> name = base;
  name.AppendString(first, int(end - first));
  return name;
}

bool MXmlStore::EqualExactly(MStringT<60> const& a, MStringT<60> const& b) noexcept
{
  int length = a.GetLength();
  if (length != b.GetLength())
    return false;
  for (int i = 0; i < length; ++i)
    if (a[i] != b[i])
      return false;
  return true;
}

bool MXmlStore::DiffersFromDefault(double value, double defaultValue) noexcept
{
  return DiffersDouble(value, defaultValue);
}

MVariant const* MXmlStore::FindElement(MStringT<60> const& name, MStringAndHashT<24> const& key) const
{
  // The sub-item form wins even when an attribute of the same name exists.
  if (m_item->HasSubItem(name))
    return &m_item->GetSubItem()->GetExistingAttribute("value");
  return m_item->HasAttribute(key) ? &m_item->GetAttribute() : nullptr;
}

char MXmlStore::FlagFromText(MStringT<60> const& text) noexcept
{
  // Only the first character counts: "0.5" gives 0, "-1" gives 1.
  return text.IsEmpty() || text[0] == MChar('0') ? 0 : 1;
}

int MXmlStore::IntegerFromText(MStringT<60> const& text) noexcept
{
  // An optional '-', then decimal digits up to the first other character, wrapping in 32 bits.
  int length = text.GetLength();
  int i = 0;
  bool negative = false;
  if (i < length && text[i] == MChar('-'))
  {
    negative = true;
    ++i;
  }
  // Unsigned, so that long input wraps instead of overflowing: "4294967297" gives 1, while "12.7"
  // stops at the point with 12.
  unsigned value = 0;
  for (; i < length && text[i] >= MChar('0') && text[i] <= MChar('9'); ++i)
    value = value * 10u + static_cast<unsigned>(text[i] - MChar('0'));
  return static_cast<int>(negative ? 0u - value : value);
}
