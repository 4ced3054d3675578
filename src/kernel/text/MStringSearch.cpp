#include "kernel/text/MStringSearch.h"

#include <cstring>

namespace
{
  // The byte of a pattern character that can never match (any byte of 0x80 or above would do).
  constexpr unsigned char NeverMatches = 0xFF;

  struct FoldAsciiCase
  {
    unsigned operator()(unsigned char c) const noexcept { return unsigned(c) - 'A' < 26u ? c + 32u : c; }
  };

  struct KeepByte
  {
    unsigned operator()(unsigned char c) const noexcept { return c; }
  };
} // namespace

MStringSearch::MStringSearch() noexcept : m_caseSensitive(0), m_attached(false), m_length(0), m_pattern(nullptr)
{
  BuildShiftTable();
}

MStringSearch::MStringSearch(MStringSearch const& other) : MStringSearch()
{
  CopyFrom(other);
}

MStringSearch& MStringSearch::operator=(MStringSearch const& other)
{
  if (this != &other)
    CopyFrom(other);
  return *this;
}

MStringSearch::~MStringSearch()
{
  FreePattern();
}

void MStringSearch::FreePattern() noexcept
{
  if (!m_attached)
    delete[] m_pattern;
  m_pattern = nullptr;
  m_length = 0;
  m_attached = false;
}

void MStringSearch::CopyFrom(MStringSearch const& other)
{
  unsigned char* copy = nullptr;
  if (!other.m_attached && other.m_length > 0)
  {
    copy = new unsigned char[std::size_t(other.m_length)];
    std::memcpy(copy, other.m_pattern, std::size_t(other.m_length));
  }
  FreePattern();
  m_caseSensitive = other.m_caseSensitive;
  m_attached = other.m_attached;
  m_length = other.m_length;
  m_pattern = other.m_attached ? other.m_pattern : copy;
  std::memcpy(m_shift, other.m_shift, sizeof(m_shift));
}

void MStringSearch::BuildShiftTable() noexcept
{
  for (int& shift : m_shift)
    shift = m_length + 1;
  // In order, so the last occurrence of a byte decides its skip.
  for (int i = 0; i < m_length; ++i)
    m_shift[m_pattern[i]] = m_length - i;
}

void MStringSearch::Initialize(MStringT<60> pattern, char caseSensitive)
{
  m_caseSensitive = caseSensitive;
  MStringDetail::View view = pattern.GetView();
  bool usableInPlace = view.Bytes() != nullptr;
  for (int i = 0; usableInPlace && i < view.Length; ++i)
  {
    unsigned c = view.At(i);
    usableInPlace = c < 0x80 && (caseSensitive || c - 'A' >= 26u);
  }
  if (usableInPlace)
  {
    // A literal lives as long as the program and is already in its prepared form.
    FreePattern();
    m_pattern = view.Bytes();
    m_length = view.Length;
    m_attached = true;
  }
  else
  {
    pattern.RemoveDiacritics();
    if (!caseSensitive)
      pattern.LowerCase();
    int n = pattern.GetLength();
    unsigned char* bytes = n > 0 ? new unsigned char[std::size_t(n)] : nullptr;
    for (int i = 0; i < n; ++i)
    {
      unsigned c = pattern[i].Code;
      // A character beyond U+00FF has no byte of its own: its low byte would stand for an unrelated ASCII
      // character (Cyrillic 'а', U+0430, would find '0'), so it gets a byte that matches nothing.
      bytes[i] = c < 0x100 ? static_cast<unsigned char>(c) : NeverMatches;
    }
    FreePattern();
    m_pattern = bytes;
    m_length = n;
  }
  BuildShiftTable();
}

int MStringSearch::Search(MStringT<60> const& text, int start) const noexcept
{
  MStringDetail::View view = text.GetView();
  if (MChar const* chars = view.Chars())
  {
    if (m_caseSensitive)
      return SearchT(chars, view.Length, start, MChar::ProcessorRemoveDiacritics());
    return SearchT(chars, view.Length, start, MChar::ProcessorRemoveDiacriticsLowerCase());
  }
  // Literal text is 7-bit: only letter case can differ.
  if (m_caseSensitive)
    return SearchT(view.Bytes(), view.Length, start, KeepByte());
  return SearchT(view.Bytes(), view.Length, start, FoldAsciiCase());
}
