#include "data/streams/MStream.h"

#include "data/codecs/MBase64.h"
#include "data/buffers/MBuffer.h"
#include "data/codecs/MEncoding.h"
#include "data/streams/MMemoryStream.h"
#include "kernel/system/MException.h"
#include "data/buffers/MDataGlobals.h"
#include "kernel/text/MStringFormatter.h"
#include "kernel/strings/MWidenBytes.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

MStream::~MStream() = default;

void MStream::ThrowNotImplemented(char const* what)
{
  throw MException(MString(), MStringFormatter("Service \"{0}\" is not implemented.").arg(MString(what)), 1);
}

void MStream::ThrowInvalidSeekOrigin()
{
  throw MException(MString(), "Invalid seek origin.", 2);
}

long long MStream::ClampedSeekTarget(long long offset, SeekOrigin origin, long long position, long long size)
{
  long long base;
  switch (origin)
  {
  case FromStart:
    base = 0;
    break;
  case FromCurrent:
    base = position;
    break;
  case FromEnd:
    base = size;
    break;
  default:
    ThrowInvalidSeekOrigin();
  }
  long long target;
  if (__builtin_add_overflow(base, offset, &target))
    target = offset < 0 ? 0 : size;
  return target < 0 ? 0 : target > size ? size : target;
}

void MStream::ThrowOperatorError()
{
  throw MException(MString(), "Could not read the required data from stream.", 256);
}

MStream* MStream::GetStream()
{
  ThrowNotImplemented("return substream");
}

void MStream::Write(void const*, long long)
{
  ThrowNotImplemented("write to stream");
}

void MStream::WriteSpace(long long count)
{
  static unsigned char const Filler[1024] = {};
  while (count > 0)
  {
    long long piece = count < 1024 ? count : 1024;
    Write(Filler, piece);
    count -= piece;
  }
}

long long MStream::Read(void*, long long)
{
  ThrowNotImplemented("read from stream");
}

int MStream::ReadLineToBuffer(char* buffer, long long size)
{
  if (size <= 1)
  {
    if (size == 1)
      buffer[0] = 0;
    return 1;
  }
  long long stored = 0;
  for (;;)
  {
    unsigned char byte;
    if (Read(&byte, 1) < 1)
    {
      buffer[stored] = 0;
      return stored == 0 ? 2 : 0;
    }
    int result = AddLineByte(buffer, size, stored, byte, true);
    if (result >= 0)
      return result;
  }
}

int MStream::AddLineByte(char* buffer, long long size, long long& stored, unsigned char byte,
                         bool zeroEndsLine) noexcept
{
  if (byte == 13)
    return -1;
  if (byte == 10 || (byte == 0 && zeroEndsLine))
  {
    buffer[stored] = 0;
    return 0;
  }
  buffer[stored++] = static_cast<char>(byte);
  if (stored == size - 1)
  {
    buffer[stored] = 0;
    return 1;
  }
  return -1;
}

namespace
{
  /// Index of the first carriage return, line feed or (when `zeroEndsLine`) zero byte among the n bytes, or n.
  /// Eight bytes a step: a byte b of the word gives 0x80 in `(v - ones) & ~v & highs` where v is zero, and the
  /// lowest such mark is exact (a borrow only marks bytes above a true zero).
  // Inline in each reader: a line is a few runs of 16 bytes, where a call costs as much as the scan.
  [[gnu::always_inline]] inline long long FindLineByte(unsigned char const* bytes, long long n,
                                                      bool zeroEndsLine) noexcept
  {
    constexpr std::uint64_t Ones = 0x0101010101010101u;
    constexpr std::uint64_t Highs = 0x8080808080808080u;
    auto zeroBytes = [](std::uint64_t v) { return (v - Ones) & ~v & Highs; };
    long long i = 0;
#ifdef __SSE2__
    __m128i const lineFeeds = _mm_set1_epi8(10);
    __m128i const returns = _mm_set1_epi8(13);
    __m128i const zeros = zeroEndsLine ? _mm_setzero_si128() : lineFeeds;
    for (; i + 16 <= n; i += 16)
    {
      __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(bytes + i));
      __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lineFeeds), _mm_cmpeq_epi8(v, returns)),
                                  _mm_cmpeq_epi8(v, zeros));
      if (unsigned mask = unsigned(_mm_movemask_epi8(hits)))
        return i + std::countr_zero(mask);
    }
#endif
    for (; i + 8 <= n; i += 8)
    {
      std::uint64_t v;
      std::memcpy(&v, bytes + i, 8);
      std::uint64_t marks = zeroBytes(v ^ (Ones * 10)) | zeroBytes(v ^ (Ones * 13));
      if (zeroEndsLine)
        marks |= zeroBytes(v);
      if (marks)
        return i + std::countr_zero(marks) / 8;
    }
    for (; i < n; ++i)
    {
      unsigned char b = bytes[i];
      if (b == 10 || b == 13 || (b == 0 && zeroEndsLine))
        return i;
    }
    return n;
  }
} // namespace

int MStream::AddLineBytes(char* buffer, long long size, long long& stored, unsigned char const* bytes,
                          long long available, long long& used, bool zeroEndsLine) noexcept
{
  long long at = 0;
  while (at < available)
  {
    long long room = size - 1 - stored;
    long long limit = available - at < room ? available - at : room;
    long long run = FindLineByte(bytes + at, limit, zeroEndsLine);
    std::memcpy(buffer + stored, bytes + at, std::size_t(run));
    stored += run;
    at += run;
    if (stored == size - 1)
    {
      buffer[stored] = 0;
      used = at;
      return 1;
    }
    if (run == limit)
      break;
    if (bytes[at++] != 13)
    {
      buffer[stored] = 0;
      used = at;
      return 0;
    }
  }
  used = at;
  return -1;
}

long long MStream::ReadFromMemory(unsigned char const* bytes, long long size, long long& position, void* data,
                                  long long count)
{
  if (count < 0)
    throw MException(MString(), "Trying to read a block of negative size.", 0);
  long long left = size - position;
  long long n = count < left ? count : left;
  if (n <= 0)
    return 0;
  std::memcpy(data, bytes + position, std::size_t(n));
  position += n;
  return n;
}

void MStream::WriteText(MStringT<60> const& text)
{
  if (char const* literal = text.GetLiteralText())
  {
    Write(literal, text.GetLength());
    return;
  }
  MBuffer bytes = MDataGlobals::Codecs().UTF8.Encode(text, 0);
  Write(bytes.GetData(), bytes.GetSize());
}

void MStream::WriteLine(MStringT<60> const& text)
{
  static unsigned char const LineEnd[2] = {13, 10};
  WriteText(text);
  Write(LineEnd, 2);
}

void MStream::Seek(long long offset, SeekOrigin origin)
{
  // Saturating arithmetic: a huge offset skips to the end (or is refused as backward) instead of overflowing.
  auto add = [](long long a, long long b) {
    long long sum;
    return __builtin_add_overflow(a, b, &sum) ? (b < 0 ? LLONG_MIN : LLONG_MAX) : sum;
  };
  auto subtract = [](long long a, long long b) {
    long long difference;
    return __builtin_sub_overflow(a, b, &difference) ? (b > 0 ? LLONG_MIN : LLONG_MAX) : difference;
  };
  long long distance;
  switch (origin)
  {
  case FromStart:
    distance = subtract(offset, GetPosition());
    break;
  case FromCurrent:
    distance = offset;
    break;
  case FromEnd:
  {
    long long end = add(offset, GetSize()); // the size first: a stream without one says so
    distance = subtract(end, GetPosition());
    break;
  }
  default:
    ThrowInvalidSeekOrigin();
  }
  if (distance < 0)
    ThrowNotImplemented("backward seek in a stream");
  unsigned char discard[1024];
  while (distance > 0)
  {
    long long piece = distance < 1024 ? distance : 1024;
    long long n = Read(discard, piece);
    if (n < piece)
      break;
    distance -= n;
  }
}

long long MStream::GetPosition() const
{
  ThrowNotImplemented("get stream position");
}

void MStream::Flush()
{
  ThrowNotImplemented("flush stream");
}

bool MStream::Eof() const
{
  ThrowNotImplemented("end of stream test");
}

void MStream::Truncate()
{
  ThrowNotImplemented("truncate stream");
}

long long MStream::GetSize() const
{
  ThrowNotImplemented("stream size detection");
}

bool MStream::IsOpen() const
{
  return true;
}

long long MStream::CopyTo(MStream& target, long long count)
{
  constexpr long long Piece = 65536;
  long long total = 0;
  if (count <= 0)
    return 0;
  // An owned memory stream at its end (the loaders' target) takes each piece straight into its block: no piece of
  // our own, no copy. In the middle of its bytes a failing read would have changed them, and an attached block may
  // have no room for a piece that would not come, so those go through a piece of ours, as does a stream that only
  // derives from a memory stream (its Write may do more).
  auto* memory = typeid(target) == typeid(MMemoryStream) ? static_cast<MMemoryStream*>(&target) : nullptr;
  if (memory && (memory == this || memory->IsAttached() || memory->GetPosition() != memory->GetSize()))
    memory = nullptr;
  // Straight into the block, a read fills the room the block already has (up to 4 MiB) where that is more than a
  // piece: the block grows as with pieces, and a source with a cost per call (an inflater copies up to 32 KiB into
  // its window each time) is called about once per doubling instead of once per 64 KiB.
  constexpr long long LargestRead = 1LL << 22;
  // On the heap: a 64 KiB block is too much for the small stacks of pool threads.
  std::unique_ptr<unsigned char[]> block;
  if (!memory)
    block = std::make_unique_for_overwrite<unsigned char[]>(Piece);
  while (count > 0)
  {
    long long piece = Piece;
    if (memory)
    {
      long long room = memory->GetCapacity() - memory->GetPosition();
      if (room > piece)
        piece = room < LargestRead ? room : LargestRead;
    }
    long long want = count < piece ? count : piece;
    long long n = Read(memory ? memory->Reserve(want) : block.get(), want);
    if (n > 0)
    {
      if (memory)
        memory->Advance(n);
      else
        target.Write(block.get(), n);
      total += n;
      count -= n;
    }
    if (n != piece)
      break;
  }
  return total;
}

MStringT<60> MStream::GetBASE64String(char fromStart, char withPrefix)
{
  if (fromStart)
    Seek(0, FromStart);
  MString result;
  if (withPrefix)
    result = "$";
  unsigned char piece[192];
  for (;;)
  {
    // A piece is filled before it is encoded: padding inside the text would end it for every reader, so a stream
    // that hands out short reads must not cut a piece.
    long long filled = 0;
    while (filled < 192)
    {
      long long n = Read(piece + filled, 192 - filled);
      if (n < 1)
        break;
      filled += n;
    }
    if (filled < 1)
      break;
    // Encoded straight into the string's own 16-bit characters.
    int length = result.GetLength();
    if (length > INT_MAX / 2 - 256)
      throw std::bad_alloc();
    result.PrepareToModifyAndResize(length + 256);
    result.SetLength(length + MBase64::Encode(piece, int(filled), result.GetWritableBuffer() + length));
    if (filled < 192)
      break;
  }
  return result;
}

int MStream::WriteBinarizedBASE64String(MStringT<60> text, char requirePrefix)
{
  int length = text.GetLength();
  if (length == 0)
    return 0;
  MStringDetail::View view = text.GetView();
  if (!requirePrefix || view.At(0) == '$')
  {
    int start = requirePrefix ? 1 : 0;
    long long const capacity = MBase64::DecodedCapacity(length);
    // A plain memory stream with room for the most the text can give takes the bytes in its own block, without a
    // temporary block and its copy (an attached one without that room goes the general way, which writes only
    // what was decoded; a class derived from it keeps its own Write).
    if (typeid(*this) == typeid(MMemoryStream))
    {
      auto* memory = static_cast<MMemoryStream*>(this);
      if (!memory->IsAttached() || memory->GetCapacity() - memory->GetPosition() >= capacity)
      {
        long long n = MBase64::Decode(view, start, memory->Reserve(capacity));
        memory->Advance(n);
        return int(n);
      }
    }
    auto bytes = std::make_unique_for_overwrite<unsigned char[]>(std::size_t(capacity));
    long long n = MBase64::Decode(view, start, bytes.get());
    if (n > 0)
      Write(bytes.get(), n);
    return int(n);
  }
  for (int i = 0; i + 1 < length; i += 2)
  {
    int high = MChar(static_cast<unsigned short>(view.At(i))).ConvertHexaToNumber();
    int low = MChar(static_cast<unsigned short>(view.At(i + 1))).ConvertHexaToNumber();
    unsigned char byte = static_cast<unsigned char>(high << 4 | low);
    Write(&byte, 1);
  }
  return length / 2;
}

namespace
{
  /// AppendString for a line piece (at most 255 bytes), widened sixteen bytes a step.
  void AppendBytes(MStringT<60>& line, char const* bytes, int count)
  {
    if (count <= 0)
      return;
    int old = line.GetLength();
    if (old > INT_MAX / 2 - count)
      throw std::bad_alloc();
    line.PrepareToModifyAndResize(old + count);
    MStringDetail::WidenBytes(reinterpret_cast<unsigned char const*>(bytes), count,
                              line.GetWritableBuffer() + old);
    line.SetLength(old + count);
  }

  /// AppendBytes for a run of `count` bytes of which `readable` may be read: where the last 16-byte piece may be
  /// read whole and the string's own room takes it whole too, the run is widened a piece at a time with no tail
  /// (the characters past the run lie in the room and are not part of the text). Same text as AppendBytes.
  void AppendLineRun(MStringT<60>& line, unsigned char const* bytes, long long count, long long readable)
  {
    long long const whole = (count + 15) & ~15ll;
    int const old = line.GetLength();
    if (count > 0 && whole <= readable && whole <= 4096)
    {
      MChar* out = nullptr;
      if (line.GetMode() == MStringT<60>::Heap)
      {
        if (line.GetHeapBlockSize() >= 2ll * (old + whole) + 10 && line.GetReferenceCount() == 1)
          out = line.GetWritableBuffer();
      }
      else if (old + whole <= MStringT<60>::InlineCapacity && (old == 0 || line.GetMode() == MStringT<60>::Inline))
        out = line.TakeInlineRoom();
      if (out)
      {
        // A multiple of sixteen: the widening's whole steps alone, no tail.
        MStringDetail::WidenBytes(bytes, int(whole), out + old);
        line.SetLength(old + int(count));
        return;
      }
    }
    AppendBytes(line, reinterpret_cast<char const*>(bytes), int(count));
  }
} // namespace

bool MStream::PeekLineBytes(unsigned char const*&, long long&)
{
  return false;
}

void MStream::SkipLineBytes(long long) noexcept {}

int MStream::ReadLineFromBlock(MStringT<60>&)
{
  return -1;
}

int MStream::TakeLineFromBlock(MStringT<60>& line, unsigned char const* bytes, long long available, long long& used)
{
  used = 0;
  if (available <= 0)
    return 0;
  long long at = 0;
  for (;;)
  {
    long long const run = FindLineByte(bytes + at, available - at, true);
    if (run > INT_MAX)
      throw std::bad_alloc();
    AppendBytes(line, reinterpret_cast<char const*>(bytes + at), int(run));
    at += run;
    if (at == available)
      break;
    unsigned char const end = bytes[at++];
    if (end == 13)
      continue;
    if (end == 0)
    {
      // The text stops at the zero; the rest of its line goes with it.
      void const* feed = std::memchr(bytes + at, 10, std::size_t(available - at));
      at = feed ? static_cast<unsigned char const*>(feed) - bytes + 1 : available;
    }
    break;
  }
  used = at;
  return 1;
}

bool MStream::ReadLine(MStringT<60>& line)
{
  // A block of its own is kept for the next line: reading lines into one string then allocates only as it grows.
  // (The block is private already, so it is emptied in place.)
  if (line.GetMode() == MStringT<60>::Heap && line.GetReferenceCount() == 1)
    line.SetLength(0);
  else
    line = MString();
  unsigned char const* bytes = nullptr;
  long long count = 0;
  if (PeekLineBytes(bytes, count))
  {
    // Runs of the read-ahead widened straight into the line: the pieces' rules (carriage returns skipped, a line
    // feed or a zero byte ends the line, false only when nothing but carriage returns was left) without the copy
    // into a piece buffer.
    for (;;)
    {
      if (count <= 0)
        return !line.IsEmpty();
      long long const run = FindLineByte(bytes, count, true);
      if (run > INT_MAX)
        throw std::bad_alloc();
      AppendLineRun(line, bytes, run, count);
      if (run < count)
      {
        unsigned char const end = bytes[run];
        SkipLineBytes(run + 1);
        if (end != 13)
          return true;
      }
      else
        SkipLineBytes(run);
      if (!PeekLineBytes(bytes, count))
        count = 0;
    }
  }
  int const whole = ReadLineFromBlock(line);
  if (whole >= 0)
    return whole != 0;
  char buffer[256];
  int result;
  do
  {
    result = ReadLineToBuffer(buffer, sizeof buffer);
    AppendBytes(line, buffer, int(std::strlen(buffer)));
  } while (result == 1);
  return !line.IsEmpty() || result != 2;
}

MStringT<60> MStream::ReadLine()
{
  MString line;
  if (!ReadLine(line))
    throw MException(MString(), "Could not load a line from stream.", 256);
  return line;
}

MStringT<60> MStream::ReadAllLines(int count)
{
  MString result;
  for (int i = 0; i < count; ++i)
  {
    MString line;
    try
    {
      line = ReadLine();
    }
    catch (MException const&)
    {
      break;
    }
    result.AppendString("\n", 1);
    result << line;
  }
  return result;
}

MStringT<60> MStream::GetString(char fromStart)
{
  if (fromStart)
    Seek(0, FromStart);
  MString result;
  char piece[256];
  for (;;)
  {
    long long n = Read(piece, sizeof piece);
    if (n < 1)
      break;
    for (long long i = 0; i < n; ++i)
      if (piece[i] == 0)
        piece[i] = '\n';
    result.AppendString(piece, int(n));
  }
  result.CutOffInsideT(MStringT<60>::CutOffClassificators::BadCharacter{});
  return result;
}

MStringT<60> MStream::GetHexaString(char fromStart)
{
  if (fromStart)
    Seek(0, FromStart);
  MString result;
  unsigned char piece[128];
  char text[256];
  for (;;)
  {
    long long n = Read(piece, 128);
    if (n < 1)
      break;
    for (long long i = 0; i < n; ++i)
    {
      text[2 * i] = MChar::HexaCharacters[piece[i] >> 4];
      text[2 * i + 1] = MChar::HexaCharacters[piece[i] & 15];
    }
    result.AppendString(text, int(2 * n));
  }
  return result;
}

void MStreamReader::Refill()
{
  long long want = Capacity < INT_MAX ? Capacity : INT_MAX;
  long long n = Stream->Read(Buffer, want);
  if (n < 1)
    ThrowNoMoreData();
  Count = int(n);
  Position = 0;
}

void MStreamReader::ThrowNoMoreData()
{
  throw MException(MString(), "No more data in source stream.", 256);
}
