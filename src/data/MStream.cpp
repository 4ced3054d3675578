/*
 * Gives streams their default behaviour: a basic service that a subclass does not override throws,
 * and the text, line, hexadecimal, Base64 and copy helpers are built on Read and Write. The
 * helpers work from the current position and move it; those with a fromStart flag can call Seek
 * first. Line input passes byte by byte through ReadLineToBuffer and AddLineByte, and ReadLine
 * joins the pieces until a line ends. The default Seek only skips forward, by reading and
 * discarding.
 */
#include "data/MStream.h"

#include "data/MBase64.h"
#include "data/MBuffer.h"
#include "data/MEncoding.h"
#include "kernel/MException.h"
#include "data/MDataGlobals.h"
#include "kernel/MStringFormatter.h"

#include <climits>
#include <cstring>
#include <memory>

MStream::~MStream() = default;

void MStream::ThrowNotImplemented(char const* what)
{
  throw MException(MString(), MStringFormatter("Service \"{0}\" is not implemented.").arg(MString(what)), 1);
}

void MStream::ThrowInvalidSeekOrigin()
{
  throw MException(MString(), "Invalid seek origin.", 2);
}

// Targets outside the stream land on its nearest end instead of failing. At position 10 of 100,
// FromCurrent with -20 gives -10 and returns 0, while FromEnd with 5 gives 105 and returns 100.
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
  // After an overflow only the sign of the offset tells which end was passed.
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
  // Static storage is shared by all calls; a count of 2500 goes out as 1024, 1024 and 452 zero
  // bytes.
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

// Returns 0 when the line ended, 1 when the buffer filled first and the line's end is still
// unread, and 2 when the stream ended with nothing stored. The text is zero-terminated if size is
// at least 1.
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

// Returns -1 to ask for the next byte, while 0 and 1 become the result of ReadLineToBuffer.
// Carriage returns are dropped wherever they stand, so CR LF and LF end a line alike.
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
  // The last place is kept for the terminator: a buffer of 256 takes 255 characters.
  if (stored == size - 1)
  {
    buffer[stored] = 0;
    return 1;
  }
  return -1;
}

long long MStream::ReadFromMemory(unsigned char const* bytes, long long size, long long& position, void* data,
                                  long long count)
{
  if (count < 0)
    throw MException(MString(), "Trying to read a block of negative size.", 0);
  // A position at or past the size leaves nothing to copy, so the result is 0 and position stays
  // put.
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
  // How far to read ahead from here: offset 150 from the start at position 100 gives 50.
  // FromCurrent needs neither GetPosition nor GetSize, so it works on streams that offer neither.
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
  // On the heap: a 64 KiB block is too much for the small stacks of pool threads.
  auto block = std::make_unique_for_overwrite<unsigned char[]>(Piece);
  while (count > 0)
  {
    // 100000 bytes are requested as 65536 and then 34464. The result counts the bytes copied and
    // can be less than count.
    long long want = count < Piece ? count : Piece;
    long long n = Read(block.get(), want);
    if (n >= 1)
      target.Write(block.get(), n);
    if (n > 0)
    {
      total += n;
      count -= n;
    }
    if (n != Piece)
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
  // 192 bytes are 64 groups of three and become exactly 256 characters without padding; only a
  // shorter last piece can be padded. The text array has room for these characters alone, hence
  // the explicit length.
  unsigned char piece[192];
  char text[256];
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
    int characters = MBase64::Encode(piece, int(filled), text);
    result.AppendString(text, characters);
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
  // With requirePrefix set, a leading '$' selects Base64 from index 1 and its absence selects
  // hexadecimal pairs; without it the whole text is Base64.
  if (!requirePrefix || view.At(0) == '$')
  {
    int start = requirePrefix ? 1 : 0;
    auto bytes = std::make_unique_for_overwrite<unsigned char[]>(std::size_t(MBase64::DecodedCapacity(length)));
    long long n = MBase64::Decode(view, start, bytes.get());
    if (n > 0)
      Write(bytes.get(), n);
    return int(n);
  }
  // Two digits make one byte, high half first: digit values 1 and 15 give 16 + 15 = 31. A leftover
  // digit is ignored, so five characters write two bytes.
  for (int i = 0; i + 1 < length; i += 2)
  {
    int high = MChar(static_cast<unsigned short>(view.At(i))).ConvertHexaToNumber();
    int low = MChar(static_cast<unsigned short>(view.At(i + 1))).ConvertHexaToNumber();
    unsigned char byte = static_cast<unsigned char>(high << 4 | low);
    Write(&byte, 1);
  }
  return length / 2;
}

bool MStream::ReadLine(MStringT<60>& line)
{
  line = MString();
  char buffer[256];
  int result;
  do
  {
    result = ReadLineToBuffer(buffer, sizeof buffer);
    line.AppendString(buffer, int(std::strlen(buffer)));
  } while (result == 1);
  // Text without a line end still counts as a line. With 255 characters and then the end of the
  // stream, the first pass returns 1, the second 2, and the line is kept.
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
  // Each line is appended after a line feed, so the result starts with one. Any MException from
  // reading ends the loop and keeps the lines gathered so far.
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
    // Zero bytes become line feeds, so zero-separated texts come out as lines.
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
  // On failure Count and Position stay as they were. A short read is enough, since Count records
  // what came.
  if (n < 1)
    ThrowNoMoreData();
  Count = int(n);
  Position = 0;
}

void MStreamReader::ThrowNoMoreData()
{
  throw MException(MString(), "No more data in source stream.", 256);
}
