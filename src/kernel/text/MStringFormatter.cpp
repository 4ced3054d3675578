#include "kernel/text/MStringFormatter.h"

#include "kernel/system/MException.h"

#include <cfloat>
#include <cmath>

namespace
{
  using MStringDetail::View;

  // What one placeholder says; options that are absent leave a record as it was.
  struct Placeholder
  {
    int Number = 0;
    unsigned char Flags = 0;
    bool HasFill = false;
    unsigned char Fill = ' ';
    int Width = 0;
    bool HasPrecision = false;
    int Precision = 4;
  };

  bool IsDigit(unsigned c) noexcept
  {
    return c - '0' < 10u;
  }

  // An optional '-' and digits, from at most `limit` characters at i.
  int ReadNumber(View pattern, int& i, int limit) noexcept
  {
    int end = i + limit < pattern.Length ? i + limit : pattern.Length;
    bool negative = false;
    if (i < end && pattern.At(i) == '-')
    {
      negative = true;
      ++i;
    }
    int value = 0;
    while (i < end && IsDigit(pattern.At(i)))
      value = value * 10 + int(pattern.At(i++) - '0');
    return negative ? -value : value;
  }

  // Parses the placeholder whose '{' is at index open; returns the index behind its '}', or -1 when the pattern ends
  // inside it.
  int ParsePlaceholder(View pattern, int open, Placeholder& p) noexcept
  {
    int i = open + 1;
    p.Number = ReadNumber(pattern, i, 3);
    while (i < pattern.Length)
    {
      unsigned c = pattern.At(i);
      if (c == '}')
        return i + 1;
      ++i;
      switch (c & 0xFF) // options are recognised by the low 8 bits of their code
      {
      case ' ':
      case '0':
        p.HasFill = true;
        p.Fill = static_cast<unsigned char>(c & 0xFF);
        p.Width = ReadNumber(pattern, i, 2);
        break;
      case '.':
        p.HasPrecision = true;
        p.Precision = ReadNumber(pattern, i, 2);
        break;
      case '+':
        p.Flags |= 2;
        break;
      case 'x':
        p.Flags |= 1;
        break;
      default:
        break;
      }
    }
    return -1;
  }

  [[noreturn]] void ThrowUnterminated()
  {
    throw MException(MStringT<60>(), "Formatting string ends in an argument specification.", 0);
  }

  template<class T>
  T Clamp(T v, T low, T high) noexcept
  {
    return v < low ? low : (v > high ? high : v);
  }
} // namespace

// ---- Formatter -------------------------------------------------------------------------------------------------

MStringFormatter::MStringFormatter(MStringT<60> const& pattern) : m_slotCount(0), m_nextArgument(0)
{
  for (Record& r : m_records)
    r = Record{-1, 0, 0, ' ', 4, 0};
  View p = pattern.GetView();
  // Literal characters are gathered and appended in runs rather than one by one.
  MChar pending[255];
  int pendingCount = 0;
  auto flush = [&]
  {
    if (pendingCount)
      m_text << MStringT<60>(pending, pendingCount);
    pendingCount = 0;
  };
  auto literal = [&](unsigned c)
  {
    if (pendingCount == 255)
      flush();
    pending[pendingCount++] = MChar(static_cast<unsigned short>(c));
  };
  int i = 0;
  while (i < p.Length)
  {
    unsigned c = p.At(i);
    if (c == '}')
    {
      if (i + 1 < p.Length) // a '}' at the very end ends the text
        literal(p.At(i + 1));
      i += 2;
    }
    else if (c == '{' && i + 1 < p.Length && p.At(i + 1) == '{')
    {
      literal('{');
      i += 2;
    }
    else if (c == '{')
    {
      Placeholder ph;
      int next = ParsePlaceholder(p, i, ph);
      if (next < 0)
        ThrowUnterminated();
      i = next;
      if (ph.Number < 0 || ph.Number >= MaxPlaceholders)
        continue;
      Record& r = m_records[ph.Number];
      r.Flags |= ph.Flags;
      if (ph.HasFill)
      {
        r.Fill = ph.Fill;
        r.Width = static_cast<signed char>(Clamp(ph.Width, 0, 62));
      }
      if (ph.HasPrecision)
        r.Precision = static_cast<signed char>(Clamp(ph.Precision, 0, 99));
      if (m_slotCount < ph.Number + 1)
        m_slotCount = ph.Number + 1;
      int position = m_text.GetLength() + pendingCount;
      int sharing = 0;
      for (int k = 0; k < m_slotCount; ++k)
        if (k != ph.Number && m_records[k].Position == position)
          ++sharing;
      r.Position = position;
      r.Order = static_cast<unsigned char>(r.Order + sharing);
    }
    else
    {
      literal(c);
      ++i;
    }
  }
  flush();
}

MStringFormatter::Record const* MStringFormatter::NextRecord() const noexcept
{
  int r = m_nextArgument;
  if (r < 0 || r >= m_slotCount || m_records[r].Position < 0)
    return nullptr;
  return &m_records[r];
}

void MStringFormatter::Fill(MStringT<60> const& text)
{
  int r = m_nextArgument;
  if (Record const* record = NextRecord())
  {
    int p = record->Position < m_text.GetLength() ? record->Position : m_text.GetLength();
    m_text.Insert(p, text);
    int added = text.GetLength();
    for (int k = r + 1; k < m_slotCount; ++k)
    {
      Record& other = m_records[k];
      if (other.Position > p || (other.Position == p && other.Order > record->Order))
        other.Position += added;
    }
  }
  // An argument without a placeholder still takes its number, so later arguments fill their own placeholders.
  if (m_nextArgument < MaxPlaceholders)
    ++m_nextArgument;
}

MStringFormatter& MStringFormatter::arg(MStringT<60> const& text)
{
  Fill(text);
  return *this;
}

void MStringFormatter::FillNumber(Record const& record, MStringT<60> const& number, bool positive)
{
  if ((record.Flags & 2) && positive)
  {
    MStringT<60> signedText("+");
    signedText << number;
    Fill(signedText);
  }
  else
    Fill(number);
}

MStringFormatter& MStringFormatter::arg(long long value)
{
  if (Record const* r = NextRecord())
  {
    MStringT<60> digits = MStringT<60>::InitializeInt(value, (r->Flags & 1) ? 16 : 10, r->Width, MChar(r->Fill));
    FillNumber(*r, digits, value > 0);
  }
  else
    Fill(MStringT<60>());
  return *this;
}

MStringFormatter& MStringFormatter::arg(unsigned long long value)
{
  if (Record const* r = NextRecord())
  {
    MStringT<60> digits =
        MStringT<60>::InitializeUnsignedInt(value, (r->Flags & 1) ? 16 : 10, r->Width, MChar(r->Fill));
    FillNumber(*r, digits, value != 0);
  }
  else
    Fill(MStringT<60>());
  return *this;
}

MStringFormatter& MStringFormatter::arg(double value)
{
  if (Record const* r = NextRecord())
  {
    // The plus test comes before rounding: 0.01 with one decimal gives "+0.0".
    MStringT<60> number = MStringT<60>::InitializeFloat(value, r->Precision);
    FillNumber(*r, number, value > 1e-10);
  }
  else
    Fill(MStringT<60>());
  return *this;
}

// ---- Scanner ---------------------------------------------------------------------------------------------------

MStringScanner::MStringScanner(MStringT<60> const& pattern, MStringT<60> const& text)
    : m_text(text), m_placeholdersReached(0), m_slotCount(0), m_nextArgument(0)
{
  for (Slot& s : m_slots)
    s.Flags = 0;
  View p = pattern.GetView();
  View t = m_text.GetView();
  int h = 0;
  int k = 0;
  // An unterminated placeholder is an error even where the text would have stopped the scan before it.
  for (int i = 0; i < p.Length;)
  {
    unsigned c = p.At(i);
    if (c == '}' || (c == '{' && i + 1 < p.Length && p.At(i + 1) == '{'))
      i += 2;
    else if (c == '{')
    {
      Placeholder ph;
      i = ParsePlaceholder(p, i, ph);
      if (i < 0)
        ThrowUnterminated();
    }
    else
      ++i;
  }
  while (h < p.Length && k < t.Length)
  {
    unsigned c = p.At(h);
    if (c == '{' && h + 1 < p.Length && p.At(h + 1) == '{')
    {
      if (t.At(k) != '{')
        break;
      h += 2;
      ++k;
    }
    else if (c == '{')
    {
      Placeholder ph;
      h = ParsePlaceholder(p, h, ph);
      if (ph.Number >= 0 && ph.Number < MStringFormatter::MaxPlaceholders && m_slotCount < ph.Number + 1)
        m_slotCount = ph.Number + 1;
      ++m_placeholdersReached;
      unsigned terminator = h < p.Length ? p.At(h) : 0;
      int end = k;
      if (terminator > 32)
        while (end < t.Length && t.At(end) != terminator)
          ++end;
      else
        while (end < t.Length && t.At(end) > 32)
          ++end;
      if (ph.Number >= 0 && ph.Number < MStringFormatter::MaxPlaceholders)
      {
        m_slots[ph.Number].Text = m_text.GetSubString(k, end - k);
        m_slots[ph.Number].Flags = ph.Flags;
      }
      k = end;
    }
    else if (c == '}')
    {
      if (h + 1 >= p.Length)
        break;
      if (t.At(k) != p.At(h + 1))
        break;
      h += 2;
      ++k;
    }
    else if (c <= 32)
    {
      if (t.At(k) > 32)
        break;
      while (h < p.Length && p.At(h) <= 32)
        ++h;
      while (k < t.Length && t.At(k) <= 32)
        ++k;
    }
    else
    {
      if (t.At(k) != c)
        break;
      ++h;
      ++k;
    }
  }
}

MStringT<60> const& MStringScanner::GetCapture(int index) const noexcept
{
  static MStringT<60> const empty;
  if (index < 0 || index >= MStringFormatter::MaxPlaceholders)
    return empty;
  return m_slots[index].Text;
}

bool MStringScanner::ReadInteger(int slot, unsigned long long& value) const noexcept
{
  View v = m_slots[slot].Text.GetView();
  bool hexadecimal = (m_slots[slot].Flags & 1) != 0;
  int i = 0;
  bool negative = false;
  if (v.Length > 0 && v.At(0) == '-')
  {
    negative = true;
    i = 1;
  }
  unsigned long long result = 0; // wraps: the caller narrows to its type
  for (; i < v.Length; ++i)
  {
    unsigned c = v.At(i);
    unsigned digit;
    if (IsDigit(c))
      digit = c - '0';
    else if (hexadecimal && c - 'A' < 6u)
      digit = c - 'A' + 10;
    else if (hexadecimal && c - 'a' < 6u)
      digit = c - 'a' + 10;
    else
      break;
    result = result * (hexadecimal ? 16u : 10u) + digit;
  }
  value = negative ? 0ull - result : result;
  return i > 0;
}

MStringScanner& MStringScanner::arg(long long& value)
{
  int i = m_nextArgument;
  if (i >= m_placeholdersReached || i >= MStringFormatter::MaxPlaceholders)
    return *this;
  unsigned long long v;
  ReadInteger(i, v);
  value = static_cast<long long>(v);
  ++m_nextArgument;
  return *this;
}

template<class T>
MStringScanner& MStringScanner::ReadNarrowInteger(T& value)
{
  int i = m_nextArgument;
  if (i >= m_placeholdersReached || i >= MStringFormatter::MaxPlaceholders)
    return *this;
  unsigned long long v;
  bool consumed = ReadInteger(i, v);
  value = static_cast<T>(static_cast<std::make_unsigned_t<T>>(v));
  if (!consumed)
    m_placeholdersReached = i; // refuses this and every later read
  else
    ++m_nextArgument;
  return *this;
}

MStringScanner& MStringScanner::arg(int& value)
{
  return ReadNarrowInteger(value);
}

MStringScanner& MStringScanner::arg(short& value)
{
  return ReadNarrowInteger(value);
}

MStringScanner& MStringScanner::arg(char& value)
{
  return ReadNarrowInteger(value);
}

MStringScanner& MStringScanner::arg(double& value)
{
  int i = m_nextArgument;
  if (i >= m_placeholdersReached || i >= MStringFormatter::MaxPlaceholders)
    return *this;
  value = m_slots[i].Text.GetDouble();
  ++m_nextArgument;
  return *this;
}

MStringScanner& MStringScanner::arg(float& value)
{
  double d = value;
  arg(d);
  // Out of the float range the narrowing is undefined; it becomes the infinity of the sign.
  if (d > double(FLT_MAX))
    value = HUGE_VALF;
  else if (d < -double(FLT_MAX))
    value = -HUGE_VALF;
  else
    value = static_cast<float>(d);
  return *this;
}
