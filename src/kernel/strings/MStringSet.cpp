#include "kernel/strings/MStringSet.h"

#include "kernel/system/MException.h"

#include <cstdlib>
#include <cstring>
#include <new>

MStringSet::~MStringSet()
{
  for (char* block : m_blocks)
    std::free(block);
}

char const* MStringSet::Add(MStringT<60> const& text)
{
  if (char const* literal = text.GetLiteralText())
    return literal;
  int length = text.GetLength();
  char* copy = Reserve(length);
  MChar const* chars = text.GetBuffer();
  for (int i = 0; i < length; ++i)
  {
    unsigned code = chars[i].Code;
    if (code >= 256)
      code = chars[i].GetWithoutDiacritics().Code;
    copy[i] = static_cast<char>(code & 0xFFu);
  }
  copy[length] = 0;
  m_used += length + 1;
  return copy;
}

char* MStringSet::Reserve(int length)
{
  if (length >= BlockSize)
    throw MException(MStringT<60>(), MStringT<60>("MStringSet failure"), 0);
  if (length + m_used + 1 > BlockSize)
  {
    m_blocks.AllocateUp(m_blocks.GetCount() + 1); // room first, so a failure leaks no block
    auto* block = static_cast<char*>(std::malloc(BlockSize));
    if (!block)
      throw std::bad_alloc();
    m_blocks.Add(block);
    m_used = 0;
  }
  return m_blocks[m_blocks.GetCount() - 1] + m_used;
}

char const* MStringSet::AddJoined(MStringT<60> const& section, char const* name)
{
  std::size_t const nameLength = name ? std::strlen(name) : 0;
  if (nameLength == 0)
    return Add(section);
  int const sectionLength = section.GetLength();
  if (sectionLength == 0)
    return Add(MStringT<60>(name));
  bool const separated =
      sectionLength >= 2 && section[sectionLength - 2].Code == '-' && section[sectionLength - 1].Code == ' ';
  long long const total = (long long)sectionLength + (separated ? 0 : 3) + (long long)nameLength;
  if (total >= BlockSize)
    throw MException(MStringT<60>(), MStringT<60>("MStringSet failure"), 0);
  char* copy = Reserve(int(total));
  if (char const* literal = section.GetLiteralText())
    std::memcpy(copy, literal, std::size_t(sectionLength));
  else
  {
    MChar const* chars = section.GetBuffer();
    for (int i = 0; i < sectionLength; ++i)
    {
      unsigned code = chars[i].Code;
      if (code >= 256)
        code = chars[i].GetWithoutDiacritics().Code;
      copy[i] = static_cast<char>(code & 0xFFu);
    }
  }
  int at = sectionLength;
  if (!separated)
  {
    std::memcpy(copy + at, " - ", 3);
    at += 3;
  }
  std::memcpy(copy + at, name, nameLength);
  copy[total] = 0;
  m_used += int(total) + 1;
  return copy;
}
