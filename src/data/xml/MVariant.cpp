#include "data/xml/MVariant.h"

#include "data/buffers/MBuffer.h"
#include "data/buffers/MDataLimits.h"
#include "data/codecs/MBase64.h"
#include "data/codecs/MEncoding.h"
#include "data/streams/MMemoryStream.h"
#include "data/streams/MStreamWriter.h"
#include "data/streams/MZLibStream.h"
#include "kernel/strings/MWidenBytes.h"
#include "kernel/system/MException.h"

#include <climits>
#include <cmath>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

namespace
{
  constexpr double Tolerance = 1e-10;

  [[noreturn]] void ThrowDataRange()
  {
    throw MException(MString(), MString("Data range not available."), 0);
  }

  [[noreturn]] void ThrowInflationCap()
  {
    throw MException(MString(), MString("Source compressed stream has invalid content."), 256);
  }

  // Equal within the tolerance. The difference is taken in T, so floats compare in single precision. NaN equals
  // NaN and orders after every number: a NaN setting never passes as unchanged against a number, a copy of it
  // still compares equal to it, and the order stays antisymmetric. Equal infinities are equal (their difference
  // is NaN).
  template<class T>
  int CompareNumbers(T a, T b)
  {
    bool aNaN = a != a;
    bool bNaN = b != b;
    if (aNaN || bNaN)
      return int(aNaN) - int(bNaN);
    if (a == b)
      return 0;
    T difference = a - b;
    return difference < -Tolerance ? -1 : difference > Tolerance ? 1 : 0;
  }

  template<class T>
  int Order(T a, T b)
  {
    return (a > b) - (a < b);
  }

  // Rounding to nearest, ties to even: the library never leaves the default rounding mode.
  double RoundEven(double value)
  {
    return std::nearbyint(value);
  }

  // The low `bits` bits of the rounded value as a signed number, computed exactly with fmod, so no out-of-range
  // value is ever cast. NaN and infinities give 0.
  template<class Signed, class Unsigned>
  Signed LowBits(double value)
  {
    if (!std::isfinite(value))
      return 0;
    constexpr double modulus = static_cast<double>(1ULL << (8 * sizeof(Unsigned)));
    double low = std::fmod(RoundEven(value), modulus);
    if (low < 0)
      low += modulus;
    return static_cast<Signed>(static_cast<Unsigned>(low));
  }

  long long Saturate64(double value)
  {
    if (!std::isfinite(value))
      return 0;
    double rounded = RoundEven(value);
    // 2^63 is exact in double; every double below it (and at or above -2^63) converts without overflow.
    if (rounded >= 9223372036854775808.0)
      return LLONG_MAX;
    if (rounded < -9223372036854775808.0)
      return LLONG_MIN;
    return static_cast<long long>(rounded);
  }

  // A stored integer that overflows 32 bits reads as the nearest end of the range, so a parameter's clamp sees
  // a number on the right side of its range (the low bits of 3e9 or "99999999999" would land anywhere).
  int Saturate32(double value)
  {
    if (!std::isfinite(value))
      return 0;
    double rounded = RoundEven(value);
    if (rounded >= 2147483647.0)
      return INT_MAX;
    if (rounded <= -2147483648.0)
      return INT_MIN;
    return static_cast<int>(rounded);
  }

  // The 32-bit integer parse, saturating: once the digit run passes 2^31 further digits cannot bring it back.
  int ParseInteger32Saturating(MStringDetail::View text)
  {
    int i = 0;
    bool negative = text.Length > 0 && text.At(0) == '-';
    if (negative)
      i = 1;
    constexpr std::uint64_t cap = 1ULL << 31;
    std::uint64_t value = 0;
    for (; i < text.Length; ++i)
    {
      unsigned digit = text.At(i) - '0';
      if (digit >= 10)
        break;
      if (value <= cap)
        value = value * 10u + digit;
    }
    if (negative)
      return value >= cap ? INT_MIN : -static_cast<int>(value);
    return value >= cap ? INT_MAX : static_cast<int>(value);
  }

  // An optional '-', then decimal digits up to the first other character, wrapping in the unsigned width.
  template<class Unsigned>
  Unsigned ParseInteger(MStringDetail::View text)
  {
    int i = 0;
    bool negative = text.Length > 0 && text.At(0) == '-';
    if (negative)
      i = 1;
    Unsigned value = 0;
    for (; i < text.Length; ++i)
    {
      unsigned digit = text.At(i) - '0';
      if (digit >= 10)
        break;
      value = static_cast<Unsigned>(value * 10u + digit);
    }
    return negative ? static_cast<Unsigned>(0u - value) : value;
  }

  // Inflates source into target as CopyTo copies (pieces of at most 65536 bytes, or straight into an owned memory
  // stream's block), at most maxBytes in all, stopping after a short piece. With maxBytes at or above the cap, the
  // limit is the cap and data beyond it sets overCap instead of being cut off. zlib errors pass as the zlib stream
  // throws them.
  long long Inflate(MStream& source, MStream& target, long long maxBytes, bool& overCap)
  {
    overCap = false;
    bool capped = maxBytes >= MDataLimits::MaxInflatedBytes;
    long long limit = capped ? MDataLimits::MaxInflatedBytes : maxBytes;
    MZLibStream inflater;
    inflater.Reset(&source, 0, 100);
    long long total = inflater.CopyTo(target, limit);
    if (total < limit)
      return total;
    if (capped && !inflater.Eof())
    {
      unsigned char extra;
      overCap = inflater.Read(&extra, 1) > 0;
    }
    return total;
  }
} // namespace

// ---- Lifetime ------------------------------------------------------------------------------------------------

MVariant::MVariant(MVariant const& other) : m_type(String), m_text()
{
  CopyFrom(other);
}

MVariant::MVariant(MVariant&& other) noexcept : m_type(String), m_text()
{
  TakeFrom(other);
}

MVariant& MVariant::operator=(MVariant const& other)
{
  if (this != &other)
  {
    Clear();
    CopyFrom(other);
  }
  return *this;
}

MVariant& MVariant::operator=(MVariant&& other) noexcept
{
  if (this != &other)
  {
    Clear();
    TakeFrom(other);
  }
  return *this;
}

void MVariant::CopyFrom(MVariant const& other)
{
  m_compressed = other.m_compressed;
  if (other.m_type == String)
  {
    m_text = other.m_text;
    return;
  }
  // The buffer copy is made first: when it throws, this variant is still the empty text.
  MBuffer const* source = other.BufferObject();
  MBuffer* buffer = source ? new MBuffer(*source) : nullptr;
  m_text.~MStringT();
  m_value = other.m_value;
  if (other.m_type == Buffer)
    m_value.buffer = buffer;
  m_type = other.m_type;
}

void MVariant::TakeFrom(MVariant& other) noexcept
{
  m_compressed = other.m_compressed;
  if (other.m_type == String)
  {
    m_text = std::move(other.m_text);
    return;
  }
  m_text.~MStringT();
  m_value = other.m_value;
  m_type = std::exchange(other.m_type, String);
  ::new (&other.m_text) MStringT<24>();
}

void MVariant::DeleteBuffer() noexcept
{
  delete m_value.buffer;
  m_value.buffer = nullptr;
}

void MVariant::Clear() noexcept
{
  if (m_type == String)
    m_text = MStringT<24>();
  else
    BeginText();
}

bool MVariant::IsEmpty() const noexcept
{
  if (m_type == String)
    return m_text.IsEmpty();
  if (m_type == Buffer)
    return BufferObject() == nullptr || BufferObject()->GetSize() == 0;
  return false;
}

// ---- Conversions ---------------------------------------------------------------------------------------------

signed char MVariant::GetInt8() const noexcept
{
  switch (GetType())
  {
  case Int64:
    return m_value.i64 != 0;
  case Int32:
    return m_value.i32 != 0;
  case Int16:
    return m_value.i16 != 0;
  case Int8:
    return m_value.i8;
  case Float:
    return std::fabs(m_value.f) >= Tolerance;
  case Double:
    return std::fabs(m_value.d) >= Tolerance;
  case String:
    return static_cast<signed char>(ParseInteger<unsigned char>(m_text.GetView()));
  case Buffer:
    break;
  }
  return 0;
}

template <typename T, typename Unsigned, typename FromFloating>
T MVariant::GetWideInteger(FromFloating fromFloating) const noexcept
{
  switch (GetType())
  {
  case Int64:
    return static_cast<T>(m_value.i64);
  case Int32:
    return m_value.i32;
  case Int16:
    return m_value.i16;
  case Int8:
    return m_value.i8;
  case Float:
    return fromFloating(m_value.f);
  case Double:
    return fromFloating(m_value.d);
  case String:
    return static_cast<T>(ParseInteger<Unsigned>(m_text.GetView()));
  case Buffer:
    break;
  }
  return 0;
}

short MVariant::GetInt16() const noexcept
{
  return GetWideInteger<short, std::uint16_t>([](auto x) { return LowBits<short, std::uint16_t>(x); });
}

int MVariant::GetInt32() const noexcept
{
  if (m_type == String)
    return ParseInteger32Saturating(m_text.GetView());
  return GetWideInteger<int, std::uint32_t>([](auto x) { return Saturate32(x); });
}

long long MVariant::GetInt64() const noexcept
{
  return GetWideInteger<long long, std::uint64_t>([](auto x) { return Saturate64(x); });
}

float MVariant::GetFloat() const
{
  if (m_type == Float)
    return m_value.f;
  // A finite double beyond the float range saturates at the largest float of its sign instead of an undefined
  // cast; infinities and NaN convert as they are.
  double value = GetDouble();
  constexpr double largest = std::numeric_limits<float>::max();
  if (std::isfinite(value) && std::fabs(value) > largest)
    return value > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
  return static_cast<float>(value);
}

double MVariant::GetDouble() const
{
  switch (GetType())
  {
  case Int64:
    return static_cast<double>(m_value.i64);
  case Int32:
    return m_value.i32;
  case Int16:
    return m_value.i16;
  case Int8:
    return m_value.i8;
  case Float:
    return m_value.f;
  case Double:
    return m_value.d;
  case String:
    return m_text.GetDouble();
  case Buffer:
    break;
  }
  return 0.0;
}

MStringT<60> MVariant::GetString() const
{
  switch (GetType())
  {
  case Int64:
  case Int32:
  case Int16:
  case Int8:
    return MStringT<60>::InitializeInt(GetInt64());
  case Float:
    return MStringT<60>::InitializeFloat(m_value.f, 6);
  case Double:
    return MStringT<60>::InitializeFloat(m_value.d, 12);
  case String:
    return MStringT<60>(m_text);
  case Buffer:
    break;
  }
  long long size = BufferObject() ? BufferObject()->GetSize() : 0;
  long long length = 1 + (size + 2) / 3 * 4;
  if (length >= INT_MAX / 2)
    throw std::bad_alloc();
  MStringT<60> text;
  text.PrepareToModifyAndResize(int(length));
  MChar* out = text.GetWritableBuffer();
  out[0] = MChar('$');
  int written = 1;
  unsigned char const* bytes = size ? BufferObject()->GetBytes() : nullptr;
  // Whole groups of three bytes per piece, so only the last piece pads.
  constexpr long long Group = 3 << 16;
  for (long long done = 0; done < size; done += Group)
  {
    long long n = size - done < Group ? size - done : Group;
    written += MBase64::Encode(bytes + done, int(n), out + written);
  }
  text.SetLength(written);
  return text;
}

int MVariant::Compare(MVariant const& other) const
{
  if (m_type == other.m_type)
  {
    switch (GetType())
    {
    case Int64:
    case Int32:
    case Int16:
    case Int8:
      return Order(GetInt64(), other.GetInt64());
    case Float:
      return CompareNumbers(m_value.f, other.m_value.f);
    case Double:
      return CompareNumbers(m_value.d, other.m_value.d);
    case String:
      return MStringT<24>::CompareStringsCS(m_text, 0, other.m_text, 0, INT_MAX);
    case Buffer:
    {
      long long a = BufferObject() ? BufferObject()->GetSize() : 0;
      long long b = other.BufferObject() ? other.BufferObject()->GetSize() : 0;
      if (a != b)
        return a < b ? -1 : 1;
      if (a == 0)
        return 0;
      int result = std::memcmp(BufferObject()->GetData(), other.BufferObject()->GetData(), std::size_t(a));
      return (result > 0) - (result < 0);
    }
    }
  }
  if (m_type == String || m_type == Buffer || other.m_type == String || other.m_type == Buffer)
    return MStringT<60>::CompareStringsCS(GetString(), 0, other.GetString(), 0, INT_MAX);
  return CompareNumbers(GetDouble(), other.GetDouble());
}

// ---- Changing ------------------------------------------------------------------------------------------------

void MVariant::AppendString(MStringT<60> const& text)
{
  if (m_type != String)
  {
    Clear();
    m_text = text;
    return;
  }
  m_text << text;
}

void MVariant::SetBuffer(void const* data, long long size, char compress)
{
  Clear();
  if (size <= 0)
    return;
  MMemoryStream memory;
  if (compress)
  {
    MZLibStream deflater;
    deflater.Reset(&memory, 1, 100);
    deflater.Write(data, size);
    deflater.Finalize();
    deflater.Close();
  }
  else
    memory.Write(data, size);
  MBuffer* buffer = new MBuffer(memory.GetMBufferAndDetach());
  m_text.~MStringT();
  m_value.buffer = buffer;
  m_type = Buffer;
  m_compressed = compress ? 1 : 0;
}

long long MVariant::GetBuffer(MStream& target, char decompress, char requirePrefix, long long maxBytes) const
{
  if (m_type != String && m_type != Buffer)
    throw MException(MString(), MString("Not a buffer variant."), 0);
  if (maxBytes < 0)
    maxBytes = 0;
  bool overCap = false;
  if (m_type == Buffer)
  {
    long long size = BufferObject() ? BufferObject()->GetSize() : 0;
    if (size == 0)
      return 0;
    if (m_compressed)
    {
      MMemoryStream stored;
      stored.Attach(const_cast<void*>(BufferObject()->GetData()), size);
      long long count = Inflate(stored, target, maxBytes, overCap);
      if (overCap)
        ThrowInflationCap();
      return count;
    }
    long long count = size < maxBytes ? size : maxBytes;
    if (count > 0)
      target.Write(BufferObject()->GetData(), count);
    return count;
  }

  MMemoryStream decoded;
  decoded.WriteBinarizedBASE64String(MStringT<60>(m_text), requirePrefix);
  decoded.Seek(0, MStream::FromStart);
  if (decompress)
  {
    // Inflated into a stream of its own first: bytes that are not a zlib stream are delivered as they were decoded,
    // and nothing reaches target before the inflation has succeeded.
    MMemoryStream inflated;
    long long count = -1;
    try
    {
      count = Inflate(decoded, inflated, maxBytes, overCap);
    }
    catch (MException const&)
    {
      count = -1;
    }
    if (overCap)
      ThrowInflationCap();
    if (count >= 0)
    {
      inflated.Seek(0, MStream::FromStart);
      return inflated.CopyTo(target, count);
    }
    decoded.Seek(0, MStream::FromStart);
  }
  return decoded.CopyTo(target, maxBytes);
}

// ---- Stored value record -------------------------------------------------------------------------------------

void MVariant::SaveRecord(MStreamWriter& writer) const
{
  switch (GetType())
  {
  case Int64:
  case Int32:
  case Int16:
  case Int8:
  {
    long long value = GetInt64();
    if (value >= -128 && value <= 127)
    {
      writer.AppendField('1');
      writer.AppendField(static_cast<signed char>(value));
    }
    else if (value >= -32768 && value <= 32767)
    {
      writer.AppendField('2');
      writer.AppendField(static_cast<short>(value));
    }
    else if (value >= INT_MIN && value <= INT_MAX)
    {
      writer.AppendField('4');
      writer.AppendField(static_cast<int>(value));
    }
    else
    {
      writer.AppendField('8');
      writer.AppendField(value);
    }
    return;
  }
  case Float:
    writer.AppendField('f');
    writer.AppendField(m_value.f);
    return;
  case Double:
    writer.AppendField('d');
    writer.AppendField(m_value.d);
    return;
  case String:
  {
    MStringDetail::View text = m_text.GetView();
    if (!text.Wide)
    {
      writer.AppendField('s');
      writer.AppendBlock(text.Bytes(), text.Length + 1); // with the literal's terminator
      return;
    }
    // Eight characters a step, up to the first outside 1..255: the texts that come here from Save hold one, most
    // often near their start.
    MChar const* chars = text.Chars();
    bool outside = false;
    int i = 0;
#ifdef __SSE2__
    __m128i const zero = _mm_setzero_si128();
    __m128i const highBits = _mm_set1_epi16(static_cast<short>(0xFF00));
    for (; !outside && i + 8 <= text.Length; i += 8)
    {
      __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(chars + i));
      outside = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, highBits), zero)) != 0xFFFF ||
                _mm_movemask_epi8(_mm_cmpeq_epi16(v, zero)) != 0;
    }
#endif
    for (; !outside && i < text.Length; ++i)
      outside = chars[i].Code - 1u >= 255u;
    if (outside)
    {
      writer.AppendField('u');
      m_text.SaveWithSize<int>(writer);
      return;
    }
    writer.AppendField('s');
    unsigned char piece[256];
    for (int done = 0; done < text.Length; done += int(sizeof piece))
    {
      int n = text.Length - done < int(sizeof piece) ? text.Length - done : int(sizeof piece);
      for (int i = 0; i < n; ++i)
        piece[i] = static_cast<unsigned char>(chars[done + i].Code);
      writer.AppendBlock(piece, n);
    }
    writer.AppendField(char(0));
    return;
  }
  case Buffer:
    break;
  }
  long long size = BufferObject() ? BufferObject()->GetSize() : 0;
  bool compressed = m_compressed != 0;
  if (size <= INT_MAX)
  {
    writer.AppendField(compressed ? 'z' : 'b');
    writer.AppendField(static_cast<int>(size));
  }
  else
  {
    writer.AppendField(compressed ? 'Z' : 'B');
    writer.AppendField(size);
  }
  if (size > 0)
    writer.AppendBlock(BufferObject()->GetData(), size);
}

unsigned char const* MVariant::TakeText(unsigned char const* text, long long left)
{
  // Texts that come here are mostly a few dozen bytes long: their zero is looked for inline over the first 64 bytes
  // before the library's search takes over.
  void const* end = nullptr;
  long long k = 0;
#ifdef __SSE2__
  for (; k < 64 && left - k >= 16; k += 16)
  {
    unsigned zeros = unsigned(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(text + k)), _mm_setzero_si128())));
    if (zeros != 0)
    {
      end = text + k + __builtin_ctz(zeros);
      break;
    }
  }
#endif
  if (!end)
    end = std::memchr(text + k, 0, std::size_t(left - k));
  if (!end)
    return nullptr;
  long long n = static_cast<unsigned char const*>(end) - text;
  if (n > INT_MAX / 2)
    return nullptr;
  // The bytes widen straight into the empty text, in a block made at its final size.
  if (MChar* room = m_text.TakeRoom(int(n)))
  {
    MStringDetail::WidenBytes(text, int(n), room);
    m_text.SetLength(int(n));
  }
  else
    m_text.AppendString(reinterpret_cast<char const*>(text), int(n));
  return text + n + 1;
}

long long MVariant::LoadRecord(MBuffer const& data, long long offset)
{
  ResetText();
  long long size = data.GetSize();
  if (offset < 0 || offset >= size)
    ThrowDataRange();
  unsigned char const* bytes = data.GetBytes();
  long long at = offset + 1;
  auto field = [&](auto& value)
  {
    if (static_cast<long long>(sizeof value) > size - at)
      ThrowDataRange();
    std::memcpy(&value, bytes + at, sizeof value);
    at += sizeof value;
  };
  switch (bytes[offset])
  {
  case '1':
  case '2':
  case '4':
  case '8':
  case 'f':
  case 'd':
    // Over the empty text the in-place reader takes every number whose field is whole; a short one leaves the text.
    if (unsigned char const* behind = LoadInPlace(bytes + offset, size - offset))
      return behind - bytes;
    ThrowDataRange();
  case 's':
    // at <= size here, since the letter itself was in range.
    if (unsigned char const* behind = TakeText(bytes + at, size - at))
      return behind - bytes;
    ThrowDataRange();
  case 'u':
  {
    int n;
    field(n);
    data.EnsureAvailable(at, n);
    // Decoded once, straight into place; the bytes after the record may be read.
    MEncoding::UTF8Codec::DecodeInto(m_text, bytes + at, n, bytes + size);
    return at + n;
  }
  case 'b':
  case 'z':
  case 'B':
  case 'Z':
  {
    unsigned char letter = bytes[offset];
    long long n;
    if (letter == 'b' || letter == 'z')
    {
      int n32;
      field(n32);
      n = n32;
    }
    else
      field(n);
    data.EnsureAvailable(at, n);
    auto copy = std::make_unique<MBuffer>();
    copy->Allocate(n);
    if (n > 0)
      std::memcpy(copy->GetData(), bytes + at, std::size_t(n));
    m_text.~MStringT();
    m_value.buffer = copy.release();
    m_type = Buffer;
    m_compressed = (letter == 'z' || letter == 'Z') ? 1 : 0;
    return at + n;
  }
  default:
    break;
  }
  throw MException(MString(), MString("Unknown variant type."), 0);
}
