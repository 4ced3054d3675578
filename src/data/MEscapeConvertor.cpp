#include "data/MEscapeConvertor.h"

#include <climits>
#include <cstring>

MEscapeConvertor::Entry const MEscapeConvertor::Table[EntryCount] = {{MChar('&'), "amp"},  {MChar('<'), "lt"},
                                                                     {MChar('>'), "gt"},   {MChar('\''), "apos"},
                                                                     {MChar('"'), "quot"}, {MChar('\n'), "#10"}};

MStringT<60> MEscapeConvertor::ConvertEscapeSequencies(MStringT<60> const& text) const
{
  int n = text.GetLength();
  int first = 0;
  while (first < n && text[first].Code != '&')
    ++first;
  if (first == n)
    return text;
  // One pass into a new buffer: removing and inserting in place would cost a move of the tail per reference, which
  // a large hostile document turns into quadratic time. The result is never longer than the text.
  MStringT<60> result;
  result.PrepareToModifyAndResize(n);
  MChar* out = result.GetWritableBuffer();
  int w = 0;
  for (int i = 0; i < n;)
  {
    MChar c = text[i];
    if (c.Code == '&')
    {
      int matched = -1;
      for (int e = 0; e < m_count && matched < 0; ++e)
        if (MStringT<60>::CompareStrings(text, i + 1, MStringT<60>::FromStatic(m_table[e].Name), 0,
                                         int(std::strlen(m_table[e].Name))) == 0)
          matched = e;
      if (matched >= 0)
      {
        out[w++] = m_table[matched].Character;
        int skip = 1 + int(std::strlen(m_table[matched].Name)) + 1; // '&', the name and one more character
        i = skip > n - i ? n : i + skip;
        continue;
      }
    }
    out[w++] = c;
    ++i;
  }
  result.SetLength(w);
  return result;
}
