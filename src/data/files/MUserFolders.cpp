#include "data/files/MUserFolders.h"

#include "kernel/strings/MStringUtf8.h"

namespace
{
  std::size_t SkipBlanks(std::string const& text, std::size_t i, std::size_t end)
  {
    while (i < end && (text[i] == ' ' || text[i] == '\t'))
      ++i;
    return i;
  }
} // namespace

MStringT<60> MUserFolders::Find(std::string const& text, std::string const& key, MStringT<60> const& home)
{
  MStringT<60> found;
  std::size_t start = 0;
  while (start < text.size())
  {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::size_t i = SkipBlanks(text, start, end);
    start = end + 1;
    if (end - i < key.size() || text.compare(i, key.size(), key) != 0)
      continue;
    i = SkipBlanks(text, i + key.size(), end);
    if (i >= end || text[i] != '=')
      continue;
    i = SkipBlanks(text, i + 1, end);
    if (i >= end || text[i] != '"')
      continue;
    std::string value;
    bool closed = false;
    for (++i; i < end && !closed; ++i)
    {
      if (text[i] == '\\' && i + 1 < end)
        value += text[++i];
      else if (text[i] == '"')
        closed = true;
      else
        value += text[i];
    }
    if (!closed)
      continue;
    if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/'))
    {
      found = home;
      found << MStringDetail::DecodeUtf8Lenient(value.data() + 5, value.size() - 5);
    }
    else if (!value.empty() && value[0] == '/')
      found = MStringDetail::DecodeUtf8Lenient(value.data(), value.size());
  }
  return found;
}
