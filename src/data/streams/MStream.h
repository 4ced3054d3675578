#pragma once

// MStream: the byte stream every file, preset, state chunk, XML tree, image and resource library is read and
// written through, with the text helpers built on its virtual operations (lines, filler, Base64 and hexadecimal
// texts, forward seeking, block copies). MStreamReader is the buffered byte reader the text codecs read lines from.
//
// Errors are MException with an empty context: code 1 for an operation a stream kind does not offer, 2 for an
// invalid seek origin, 256 for read, write and content errors, 257 for what cannot be opened, 258 for use before
// opening, 0 for bad arguments.
//
// Threads: streams hold no locks; one stream object is used by one thread at a time. Streams do I/O and allocate,
// so none is used on the audio thread.

#include "kernel/strings/MString.h"

class MStream
{
public:
  /// Where a seek counts from. Values outside these three are refused by every kind that checks origins.
  enum SeekOrigin : int
  {
    FromStart = 0,
    FromCurrent = 1,
    FromEnd = 2
  };

  MStream() = default;
  MStream(MStream const&) = delete;
  MStream& operator=(MStream const&) = delete;
  virtual ~MStream();

  // ---- Virtual operations; every kind keeps this order and appends its own after IsOpen --------------------------

  /// The stream a wrapping stream works on. Base: throws "Service \"return substream\" is not implemented." (1).
  virtual MStream* GetStream();

  /// Writes all `count` bytes or throws. Base: throws "Service \"write to stream\" is not implemented." (1).
  virtual void Write(void const* data, long long count);

  /// Writes `count` filler bytes (zeros; no reader looks at them) through Write in pieces of at most 1024 bytes;
  /// nothing for 0 or less.
  virtual void WriteSpace(long long count);

  /// Reads up to `count` bytes and returns how many came; 0 at the end. Base: throws "Service \"read from
  /// stream\" is not implemented." (1).
  virtual long long Read(void* data, long long count);

  /// Reads one line, or a piece of it, into `buffer` of `size` bytes, always zero-terminated (size 0: nothing is
  /// stored). A carriage return is skipped; a line feed or a zero byte ends the line and is not stored. Returns 0
  /// when a line ended (also by the end of the data after something was stored), 1 when the buffer filled first
  /// (size - 1 bytes stored; the rest follows in the next call; with size 1 or less nothing is read), 2 when
  /// nothing was left. Base: one Read of one byte at a time.
  virtual int ReadLineToBuffer(char* buffer, long long size);

  /// Writes the text without a line end: an 8-bit literal as its bytes, any other text as UTF-8 through the UTF-8
  /// codec (unpaired surrogates are left out).
  virtual void WriteText(MStringT<60> const& text);

  /// WriteText, then the bytes 13 and 10.
  virtual void WriteLine(MStringT<60> const& text);

  /// Moves the position. Base: a forward-only seek for streams that can only read: the distance (origin 0:
  /// offset - GetPosition(); 1: offset; 2: GetSize() + offset - GetPosition()) is read and discarded in pieces of at
  /// most 1024 bytes until covered or a read comes short. A negative distance throws "Service \"backward seek in a
  /// stream\" is not implemented." (1); another origin "Invalid seek origin." (2). The distance saturates
  /// instead of overflowing.
  virtual void Seek(long long offset, SeekOrigin origin);

  /// The position. Base: throws "Service \"get stream position\" is not implemented." (1).
  virtual long long GetPosition() const;

  /// Pushes buffered bytes out. Base: throws "Service \"flush stream\" is not implemented." (1).
  virtual void Flush();

  /// True at the end. Base: throws "Service \"end of stream test\" is not implemented." (1).
  virtual bool Eof() const;

  /// Cuts the stream at the position. Base: throws "Service \"truncate stream\" is not implemented." (1).
  virtual void Truncate();

  /// The total size. Base: throws "Service \"stream size detection\" is not implemented." (1).
  virtual long long GetSize() const;

  /// Whether the stream can be used. Base: true.
  virtual bool IsOpen() const;

  // ---- Helpers built on the operations -----------------------------------------------------------------------

  /// Copies up to `count` bytes to `target` in pieces of at most 65536 bytes (one heap block; an owned memory stream
  /// at its end takes them straight into its own, in reads that fill the room its block has where
  /// that is more, up to 4 MiB); stops after a piece that came short. Returns the bytes read (and written).
  long long CopyTo(MStream& target, long long count);

  /// The rest of the stream (the whole stream after Seek(0, FromStart) when fromStart is nonzero) as one line of
  /// Base64 over "A-Z a-z 0-9 + -" with '=' padding, preceded by "$" when withPrefix is nonzero. Reads 192 bytes
  /// (256 characters) per piece.
  MStringT<60> GetBASE64String(char fromStart, char withPrefix);

  /// Decodes `text` and writes the bytes; returns their number. With requirePrefix 0 the text is Base64; otherwise
  /// it is Base64 after a leading '$' and pairs of hexadecimal digits without one.
  /// Base64: a line feed is skipped, '=' ends the text, any other character outside the alphabet (carriage
  /// return, space, '/', codes above 127) stops decoding and drops the incomplete group; the bytes go out in one
  /// Write (a plain memory stream that has room for (length + 3) / 4 * 3 bytes at its position, or can grow,
  /// takes them in its block in place). Never throws for bad text.
  /// Hexadecimal: one Write per pair, high digit first; a last single digit is ignored; a character that is not a
  /// hexadecimal digit throws "Invalid character to be converted to a number." (0) after the pairs before it were
  /// written. Returns length / 2.
  int WriteBinarizedBASE64String(MStringT<60> text, char requirePrefix);

  /// Reads the next line into `line` (each byte one character, no UTF-8 decoding; carriage returns dropped) in
  /// pieces of 255 bytes. Returns false only when the stream had no byte left.
  bool ReadLine(MStringT<60>& line);

  /// The next line; throws "Could not load a line from stream." (256) when the stream had no byte left.
  MStringT<60> ReadLine();

  /// Up to `count` lines (ReadLine), each preceded by a line feed; stops early at the end of the stream. Empty for
  /// a count of 0 or less. ReadAllLines(2) over "x\ny" gives "\nx\ny".
  MStringT<60> ReadAllLines(int count);

  /// The rest of the stream (the whole after Seek(0, FromStart) when fromStart is nonzero) as text, each byte one
  /// character (Latin-1, no UTF-8 decoding), read in pieces of 256 bytes until a read gives nothing. A zero byte
  /// becomes a line feed; control characters 1 to 8 and 11 to 31 (carriage returns included) are removed.
  MStringT<60> GetString(char fromStart);

  /// The rest of the stream (the whole after Seek(0, FromStart) when fromStart is nonzero) as upper-case
  /// hexadecimal digits, two per byte, high digit first; read in pieces of 128 bytes until a read gives nothing.
  MStringT<60> GetHexaString(char fromStart);

  /// Throws "Could not read the required data from stream." (256): readers of formats call it when a fixed-size
  /// field cannot be read whole.
  [[noreturn]] static void ThrowOperatorError();

protected:
  /// Throws MException "Service \"{what}\" is not implemented." with code 1.
  [[noreturn]] static void ThrowNotImplemented(char const* what);
  /// Throws MException "Invalid seek origin." with code 2.
  [[noreturn]] static void ThrowInvalidSeekOrigin();
  /// The position a seek in a stream of `size` bytes reaches from `position`, held inside [0, size] (an offset
  /// that overflows goes to the end it points at). Throws as ThrowInvalidSeekOrigin for an unknown origin.
  static long long ClampedSeekTarget(long long offset, SeekOrigin origin, long long position, long long size);
  /// Read for a stream whose `size` bytes lie in memory at `bytes`: copies what is left after `position`, up to
  /// `count`, and advances `position`. A negative count throws "Trying to read a block of negative size." (0).
  static long long ReadFromMemory(unsigned char const* bytes, long long size, long long& position, void* data,
                                  long long count);
  /// One byte of a line read into `buffer` of `size` (> 1) bytes, `stored` of them so far: a carriage return is
  /// skipped, a line feed (or a zero byte, when `zeroEndsLine`) ends the line with result 0, a full buffer gives 1;
  /// the text is then terminated. -1 while the line goes on.
  static int AddLineByte(char* buffer, long long size, long long& stored, unsigned char byte,
                         bool zeroEndsLine) noexcept;
  /// AddLineByte over the `available` bytes at `bytes`, a run at a time: the same results, and `used` tells how
  /// many bytes were taken (all of them with -1).
  static int AddLineBytes(char* buffer, long long size, long long& stored, unsigned char const* bytes,
                          long long available, long long& used, bool zeroEndsLine) noexcept;
  /// The bytes a stream holds read ahead at its position, for ReadLine to take lines from in place (refilled when
  /// used up; count 0 at the end), with ReadLineToBuffer's rules for a zero byte ending a line. False when the
  /// stream keeps no such bytes: ReadLine then reads its pieces through ReadLineToBuffer. Base: false. A stream
  /// that answers true and overrides ReadLineToBuffer in a subclass must answer false there.
  virtual bool PeekLineBytes(unsigned char const*& bytes, long long& count);
  /// Moves past `count` of the bytes PeekLineBytes gave. Base: nothing.
  virtual void SkipLineBytes(long long count) noexcept;
  /// ReadLine straight from a block the stream holds whole, for streams whose pieces store a zero byte: `line`
  /// (empty on entry) gets the next line; 1 when a line (or what was left of one) was read, 0 when nothing was
  /// left, -1 when the stream keeps no such block (ReadLine then reads through PeekLineBytes or the pieces). Base:
  /// -1. A stream that answers and overrides ReadLineToBuffer in a subclass must answer -1 there.
  virtual int ReadLineFromBlock(MStringT<60>& line);
  /// ReadLine's rules over a block whose pieces store a zero byte, from `bytes` (`available` of them): carriage
  /// returns are skipped, a line feed ends the line, a zero byte ends its text and the rest of the line up to its
  /// line feed goes, the end of the block ends a line that has any byte (carriage returns alone included). `used`
  /// tells how many bytes were taken. Results as ReadLineFromBlock's (never -1).
  static int TakeLineFromBlock(MStringT<60>& line, unsigned char const* bytes, long long available, long long& used);
};

/// Buffered byte reader over a stream, from which the text codecs read lines. It has no constructor: the codecs
/// fill its fields, own the buffer and refill it with one Read for the whole capacity when Position reaches Count.
struct MStreamReader
{
  MStream* Stream;
  unsigned char* Buffer;
  long long Capacity;
  int Count;    ///< bytes in the buffer
  int Position; ///< next byte to hand out

  /// One Read of the stream for the whole capacity (at most INT_MAX bytes); Count becomes what came, Position 0.
  /// A Read that gives nothing ends the data through ThrowNoMoreData.
  void Refill();

  /// Throws "No more data in source stream." (256); the codecs' line reading catches it as the end of the data.
  [[noreturn]] static void ThrowNoMoreData();
};
