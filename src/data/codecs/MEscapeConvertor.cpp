#include "data/codecs/MEscapeConvertor.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

MStringT<60> MEscapeConvertor::ConvertEscapeSequencies(MStringT<60> const& text) const
{
  int n = text.GetLength();
  // Most texts hold no reference: one search over the code units, not a character fetch per index, decides that.
  MStringDetail::View const view = text.GetView();
  bool const hasReference =
      n > 0 && (view.Wide ? std::any_of(view.Chars(), view.Chars() + n, [](MChar c) { return c.Code == '&'; })
                          : std::memchr(view.Bytes(), '&', std::size_t(n)) != nullptr);
  if (!hasReference)
    return text;
  // One pass into a new buffer: removing and inserting in place would cost a move of the tail per reference, which
  // a large hostile document turns into quadratic time. The result is never longer than the text.
  MStringT<60> result;
  result.PrepareToModifyAndResize(n);
  MChar* out = result.GetWritableBuffer();
  int w = 0;
  // The runs between references are copied whole, from either storage width.
  auto nextReference = [&](int from) {
    if (view.Wide)
      return int(std::find_if(view.Chars() + from, view.Chars() + n, [](MChar c) { return c.Code == '&'; }) -
                 view.Chars());
    void const* found = std::memchr(view.Bytes() + from, '&', std::size_t(n - from));
    return found ? int(static_cast<unsigned char const*>(found) - view.Bytes()) : n;
  };
  auto copyRun = [&](int from, int to) {
    if (view.Wide)
      std::memcpy(out + w, view.Chars() + from, sizeof(MChar) * std::size_t(to - from));
    else
      for (int k = from; k < to; ++k)
        out[w + k - from] = MChar(static_cast<unsigned short>(view.Bytes()[k]));
    w += to - from;
  };
  for (int i = 0; i < n;)
  {
    int const next = nextReference(i);
    copyRun(i, next);
    i = next;
    if (i >= n)
      break;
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
    }
    else
    {
      out[w++] = MChar(static_cast<unsigned short>('&'));
      ++i;
    }
  }
  result.SetLength(w);
  return result;
}

// The encoder: for each code below 256, the index of its table entry or -1.
struct MEscapeConvertor::Encoder
{
  signed char Entry[256];
};

MEscapeConvertor::MEscapeConvertor() noexcept : m_table(Table), m_count(EntryCount) {}

MEscapeConvertor::~MEscapeConvertor() = default;

void MEscapeConvertor::InitializeEncoder()
{
  if (m_encoder)
    return;
  auto encoder = std::make_unique<Encoder>();
  std::memset(encoder->Entry, -1, sizeof encoder->Entry);
  for (int e = m_count - 1; e >= 0; --e)
    if (m_table[e].Character.Code < 256)
      encoder->Entry[m_table[e].Character.Code] = static_cast<signed char>(e);
  m_encoder = std::move(encoder);
}

MStringT<60> MEscapeConvertor::ConvertSpecialChars(MStringT<60> const& text) const
{
  if (!m_encoder)
  {
    MStringT<60> result(text);
    for (int e = 0; e < m_count; ++e)
    {
      MStringT<60> written = MStringT<60>("&") << MStringT<60>::FromStatic(m_table[e].Name) << ";";
      result.ReplaceAllT(m_table[e].Character, written);
    }
    return result;
  }
  Encoder const& encoder = *m_encoder;
  int n = text.GetLength();
  auto entryOf = [&encoder](MChar c) { return c.Code < 256 ? int(encoder.Entry[c.Code]) : -1; };
  // One pass to size the result, one to fill it: a single allocation however many references are written.
  long long length = 0;
  bool any = false;
  for (int i = 0; i < n; ++i)
  {
    int e = entryOf(text[i]);
    length += e < 0 ? 1 : 2 + static_cast<long long>(std::strlen(m_table[e].Name));
    any = any || e >= 0;
  }
  if (!any)
    return text;
  if (length > INT_MAX / 2)
    throw std::bad_alloc();
  MStringT<60> result;
  result.PrepareToModifyAndResize(int(length));
  MChar* out = result.GetWritableBuffer();
  int w = 0;
  for (int i = 0; i < n; ++i)
  {
    MChar c = text[i];
    int e = entryOf(c);
    if (e < 0)
    {
      out[w++] = c;
      continue;
    }
    out[w++] = MChar('&');
    for (char const* name = m_table[e].Name; *name; ++name)
      out[w++] = MChar(static_cast<unsigned char>(*name));
    out[w++] = MChar(';');
  }
  result.SetLength(w);
  return result;
}

MStringT<60> MEscapeConvertor::ConvertToXML(MStringT<60> const& text)
{
  struct Shared
  {
    MEscapeConvertor Convertor;
    Shared() { Convertor.InitializeEncoder(); }
  };
  static Shared const shared;
  return shared.Convertor.ConvertSpecialChars(text);
}
