/*
 * Copies texts into malloc'd blocks as narrow, zero-terminated strings and hands out pointers into
 * them. Each storing path works out the full length, gets room in the last block from Reserve,
 * writes the bytes and terminator, and advances m_used by the length plus one. Reserve itself
 * claims nothing, so without that last step the next text would overwrite this one. The joining
 * calls lay section, separator and name into one such stretch, and end in Add when a part is
 * empty.
 */
#include "kernel/strings/MStringSet.h"

#include "kernel/strings/MStringNarrow.h"

#include "kernel/system/MException.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

MStringSet::~MStringSet()
{
  // The blocks come from malloc, hence free rather than delete.
  for (char* block : m_blocks)
    std::free(block);
}

// Writes exactly GetLength() bytes at out and no terminator, so callers can put a separator or a
// zero directly behind them.
void MNarrowText(char* out, MStringT<60> const& text) noexcept
{
  int const length = text.GetLength();
  if (char const* literal = text.GetLiteralText())
  {
    std::memcpy(out, literal, std::size_t(length));
    return;
  }
  // Names are nearly always below 256 throughout: one branch-free pass of low bytes (which the compiler widens),
  // then the base-character look-up only where a character needs it.
  MChar const* chars = text.GetBuffer();
  unsigned seen = 0;
  for (int i = 0; i < length; ++i)
  {
    unsigned const code = chars[i].Code;
    seen |= code;
    out[i] = static_cast<char>(code & 0xFFu);
  }
  // The OR of the codes is below 256 only if each code is: 0x41 and 0x142 give 0x143, so the
  // second pass runs and redoes just the second character.
  if (seen < 256)
    return;
  for (int i = 0; i < length; ++i)
    if (chars[i].Code >= 256)
      out[i] = static_cast<char>(chars[i].GetWithoutDiacritics().Code & 0xFFu);
}

namespace
{
  bool EndsWithSeparator(MStringT<60> const& section)
  {
    // Only the last two characters count, so "Osc - " and "Osc- " both pass; a shorter text never
    // does.
    int const n = section.GetLength();
    return n >= 2 && section[n - 2].Code == '-' && section[n - 1].Code == ' ';
  }
} // namespace

char const* MStringSet::Add(MStringT<60> const& text)
{
  // A literal's own pointer goes back: the set does not own those bytes, and m_used stays as it
  // is.
  if (char const* literal = text.GetLiteralText())
    return literal;
  int length = text.GetLength();
  char* copy = Reserve(length);
  MNarrowText(copy, text);
  copy[length] = 0;
  m_used += length + 1;
  return copy;
}

char* MStringSet::Reserve(int length)
{
  if (length >= BlockSize)
    throw MException(MStringT<60>(), MStringT<60>("MStringSet failure"), 0);
  // A text must lie whole in one block, so when it does not fit, the rest of the old block stays
  // unused.
  if (length + m_used + 1 > m_capacity)
  {
    int size = m_capacity == 0 ? FirstBlockSize : std::min(2 * m_capacity, int(BlockSize));
    // Sizes are 512 times a power of two and length + 1 is at most 8192 here, so the doubling ends
    // at 8192 or earlier. A first text of 2000 characters goes 512, 1024, 2048.
    while (size < length + 1)
      size *= 2;
    m_blocks.AllocateUp(m_blocks.GetCount() + 1); // room first, so a failure leaks no block
    auto* block = static_cast<char*>(std::malloc(std::size_t(size)));
    if (!block)
      throw std::bad_alloc();
    m_blocks.Add(block);
    // Reset only once the new block is in the list; after a failed malloc both fields still
    // describe the previous block.
    m_used = 0;
    m_capacity = size;
  }
  return m_blocks[m_blocks.GetCount() - 1] + m_used;
}

char* MStringSet::BeginJoined(MStringT<60> const& section, std::size_t nameLength, char*& nameAt)
{
  int const sectionLength = section.GetLength();
  bool const separated = EndsWithSeparator(section);
  // Summed in 64 bits so the limit is tested before narrowing to int. "Osc" and "Gain" give 3 + 3
  // + 4 = 10: the name starts at offset 6, the terminator sits at 10 and m_used grows by 11.
  long long const total = (long long)sectionLength + (separated ? 0 : 3) + (long long)nameLength;
  if (total >= BlockSize)
    throw MException(MStringT<60>(), MStringT<60>("MStringSet failure"), 0);
  char* copy = Reserve(int(total));
  MNarrowText(copy, section);
  nameAt = copy + sectionLength;
  if (!separated)
  {
    std::memcpy(nameAt, " - ", 3);
    nameAt += 3;
  }
  // The room is closed and claimed before the name is in it; the caller must then write exactly
  // nameLength bytes at nameAt.
  copy[total] = 0;
  m_used += int(total) + 1;
  return copy;
}

char const* MStringSet::AddBytes(char const* first, std::size_t firstLength, char const* second,
                                 std::size_t secondLength)
{
  std::size_t const total = firstLength + secondLength;
  if (total >= std::size_t(BlockSize))
    throw MException(MStringT<60>(), MStringT<60>("MStringSet failure"), 0);
  char* copy = Reserve(int(total));
  // A part of length zero may have a null pointer, which memcpy must not be given.
  if (firstLength)
    std::memcpy(copy, first, firstLength);
  if (secondLength)
    std::memcpy(copy + firstLength, second, secondLength);
  copy[total] = 0;
  m_used += int(total) + 1;
  return copy;
}

char const* MStringSet::AddJoined(MStringT<60> const& section, char const* name)
{
  // A null name counts as empty.
  std::size_t const nameLength = name ? std::strlen(name) : 0;
  if (nameLength == 0)
    return Add(section);
  if (section.IsEmpty())
    return Add(MStringT<60>(name));
  char* nameAt = nullptr;
  char const* copy = BeginJoined(section, nameLength, nameAt);
  std::memcpy(nameAt, name, nameLength);
  return copy;
}

MStringSet::Section::Section(MStringT<60> const& section) : m_text(section)
{
  // Leaves m_bytes empty, which the AddJoined overloads read as the sign that there is nothing to
  // join.
  if (section.IsEmpty())
    return;
  bool const separated = EndsWithSeparator(section);
  m_bytes.resize(std::size_t(section.GetLength()) + (separated ? 0 : 3));
  MNarrowText(m_bytes.data(), section);
  if (!separated)
    std::memcpy(m_bytes.data() + section.GetLength(), " - ", 3);
}

char const* MStringSet::AddJoined(Section const& section, char const* name)
{
  std::size_t const nameLength = name ? std::strlen(name) : 0;
  // The forms without a join (an empty name or section) as the plain call makes them.
  if (nameLength == 0 || section.m_bytes.empty())
    return AddJoined(section.m_text, name);
  std::size_t const total = section.m_bytes.size() + nameLength;
  if (total >= std::size_t(BlockSize))
    throw MException(MStringT<60>(), MStringT<60>("MStringSet failure"), 0);
  char* copy = Reserve(int(total));
  std::memcpy(copy, section.m_bytes.data(), section.m_bytes.size());
  std::memcpy(copy + section.m_bytes.size(), name, nameLength);
  copy[total] = 0;
  m_used += int(total) + 1;
  return copy;
}

char const* MStringSet::AddJoined(Section const& section, char const* prefix, char const* name)
{
  // Both pointers must be non-null here, as strlen reads them unchecked.
  std::size_t const prefixLength = std::strlen(prefix);
  std::size_t const nameLength = std::strlen(name);
  if (prefixLength + nameLength == 0 || section.m_bytes.empty())
    return AddJoined(section, (std::string(prefix) + name).c_str());
  std::size_t const total = section.m_bytes.size() + prefixLength + nameLength;
  if (total >= std::size_t(BlockSize))
    throw MException(MStringT<60>(), MStringT<60>("MStringSet failure"), 0);
  char* copy = Reserve(int(total));
  std::memcpy(copy, section.m_bytes.data(), section.m_bytes.size());
  std::memcpy(copy + section.m_bytes.size(), prefix, prefixLength);
  std::memcpy(copy + section.m_bytes.size() + prefixLength, name, nameLength);
  copy[total] = 0;
  m_used += int(total) + 1;
  return copy;
}

char const* MStringSet::AddJoined(MStringT<60> const& section, MStringT<60> const& name)
{
  if (section.IsEmpty())
    return Add(name);
  if (name.IsEmpty())
    return Add(section);
  char* nameAt = nullptr;
  char const* copy = BeginJoined(section, std::size_t(name.GetLength()), nameAt);
  // One byte per character fills the room exactly, up to the terminator BeginJoined has set.
  MNarrowText(nameAt, name);
  return copy;
}
