#include "kernel/strings/MStringSet.h"

#include "kernel/system/MException.h"

#include <cstdlib>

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
  char* copy = m_blocks[m_blocks.GetCount() - 1] + m_used;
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
