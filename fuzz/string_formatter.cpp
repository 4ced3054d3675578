// Fuzz target: the string formatter and scanner with arbitrary patterns, texts and values, and the string-to-number
// parsers. Patterns reach the formatter from GUI definitions and stored files, so no pattern may crash it.
//
// Input: one control byte, then pieces separated by zero bytes: pattern, text, argument bytes. Bit 0 of the control
// byte reads pattern and text as UTF-16 (little-endian pairs) instead of one character per byte.
#include "MFuzzSupport.h"
#include "kernel/strings/MString.h"
#include "kernel/system/MException.h"
#include "kernel/text/MStringFormatter.h"

#include <cstdint>
#include <cstring>
#include <vector>

using MFuzzSupport::Check;

namespace
{
  struct Reader
  {
    uint8_t const* data;
    size_t size;
    size_t at = 0;

    uint8_t Byte() { return at < size ? data[at++] : 0; }
    template<class T>
    T Value()
    {
      T v{};
      size_t n = size - at < sizeof(T) ? size - at : sizeof(T);
      std::memcpy(&v, data + at, n);
      at += n;
      return v;
    }
    bool Done() const { return at >= size; }
  };
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  if (size == 0)
    return 0;
  bool wide = (data[0] & 1) != 0;
  std::vector<MString> pieces;
  size_t start = 1;
  for (size_t i = 1; i <= size && pieces.size() < 2; ++i)
    if (i == size || data[i] == 0)
    {
      pieces.push_back(MFuzzSupport::Text(data + start, i - start, wide));
      start = i + 1;
    }
  while (pieces.size() < 2)
    pieces.push_back(MString());
  MString const& pattern = pieces[0];
  MString const& text = pieces[1];
  Reader args{data, size, start < size ? start : size};

  try
  {
    MStringFormatter f(pattern);
    for (int i = 0; i < 40 && !args.Done(); ++i)
    {
      switch (args.Byte() % 5)
      {
      case 0:
        f.arg(args.Value<long long>());
        break;
      case 1:
        f.arg(args.Value<unsigned long long>());
        break;
      case 2:
        f.arg(args.Value<double>());
        break;
      case 3:
        f.arg(text);
        break;
      default:
        f.arg(args.Value<int>());
        break;
      }
    }
    MString result = f.GetString();
    Check(result.GetLength() >= 0 && result[result.GetLength()].Code == 0);
  }
  catch (MException const&)
  {
  }

  try
  {
    MStringScanner s(pattern, text);
    Check(s.GetPlaceholdersReached() >= 0);
    long long ll = 0;
    int i = 0;
    short sh = 0;
    char c = 0;
    double d = 0;
    float fl = 0;
    s.arg(ll).arg(i).arg(sh).arg(c).arg(d).arg(fl).arg(ll).arg(i);
  }
  catch (MException const&)
  {
  }

  (void)text.GetDouble();
  (void)pattern.GetDouble();
  int consumed = -1;
  int radix = static_cast<signed char>(args.Byte());
  (void)text.GetInt32(radix, &consumed);
  Check(consumed >= 0 && consumed <= text.GetLength());
  (void)text.GetInt32(16, nullptr);

  double value = args.Value<double>();
  char decimals = static_cast<char>(args.Byte());
  MString number = MString::InitializeFloat(value, decimals);
  Check(number.GetLength() > 0 && number.GetLength() <= 400);
  MString integer = MString::InitializeInt(args.Value<long long>(), static_cast<char>(args.Byte()),
                                           static_cast<char>(args.Byte()), MChar(args.Byte()));
  Check(integer.GetLength() > 0 && integer.GetLength() <= 65);

  int aStart = static_cast<signed char>(args.Byte());
  int bStart = static_cast<signed char>(args.Byte());
  (void)MString::CompareStrings(pattern, aStart, text, bStart, args.Value<int>());
  (void)text.SearchT(pattern, aStart);
  (void)text.SearchFromEndT(pattern, bStart);
  return 0;
}
