#pragma once

// MStreamTextWriter: the buffered text writer of the text XML writers. Texts are encoded by a codec (UTF-8 unless
// another is given) into a buffer that goes to the stream when full, on Flush and on destruction. With UTF-8 the
// writer encodes (and escapes) straight into its buffer, many characters a step; other codecs go through the
// codec's WriteText. The bytes are the codec's either way.
//
// Threads: one writer and its stream belong to one thread at a time. Writing allocates: not for the audio thread.

#include "data/codecs/MEncoding.h"
#include "data/streams/MStreamWriter.h"
#include "kernel/strings/MString.h"

#include <string_view>

class MStream;

class MStreamTextWriter
{
public:
  /// Size of the buffer.
  static constexpr long long BufferSize = 16384;

  /// A writer over `stream` that encodes with `codec` (the registry's UTF-8 codec by default). Allocates the
  /// buffer.
  explicit MStreamTextWriter(MStream& stream, MEncoding::Codec const* codec = nullptr);
  /// As above, collecting the bytes in place when `stream` is an owned memory stream at its end (see
  /// MStreamWriter's InPlace: nothing else may touch the stream while the writer lives).
  MStreamTextWriter(MStream& stream, MStreamWriter::InPlaceTag, MEncoding::Codec const* codec = nullptr);

  /// Writes what is still collected (see MStreamWriter's destructor for errors while unwinding).
  ~MStreamTextWriter() noexcept(false) = default;

  MStreamTextWriter(MStreamTextWriter const&) = delete;
  MStreamTextWriter& operator=(MStreamTextWriter const&) = delete;

  /// Appends the encoded text.
  void WriteText(MStringT<60> const& text);
  void WriteText(MStringT<24> const& text);

  /// Appends the encoded text and one line feed (no carriage return).
  void WriteLine(MStringT<60> const& text);

  /// Appends the encoded text with MEscapeConvertor's references in place of their characters: the bytes of
  /// WriteText(MEscapeConvertor::ConvertToXML(text)), without making the converted copy.
  void WriteEscaped(MStringT<60> const& text);
  void WriteEscaped(MStringT<24> const& text);

  /// Appends an attribute as the text XML writers put it: a space, the name, '=', the escaped value in double
  /// quotes. The bytes of the five pieces written one after another.
  void WriteAttribute(MStringT<24> const& name, MStringT<24> const& value);

  /// Appends the escaped text (as WriteEscaped) in lines, each after `tabs` tab characters and ended by a line
  /// feed: a line ends at the first space that stands `width` or more characters of the escaped text after the
  /// line's start, the space itself dropped, or at the end of the text. Nothing for an empty text.
  void WriteEscapedLines(MStringT<60> const& text, int tabs, int width);
  void WriteEscapedLines(MStringT<24> const& text, int tabs, int width);

  /// Appends `tabs` tab characters, the markup `open`, the name and the markup `close`.
  void WriteTag(int tabs, std::string_view open, MStringT<60> const& name, std::string_view close);

  /// Appends `count` bytes of seven-bit text (markup); the codec encodes them unless it is UTF-8.
  void WriteMarkup(char const* ascii, int count);
  void WriteMarkup(std::string_view ascii) { WriteMarkup(ascii.data(), int(ascii.size())); }

  /// Appends `count` tab characters.
  void WriteTabs(int count);

  /// Passes the collected bytes to the stream (errors of the stream pass on).
  void Flush() { m_writer.Flush(); }

  /// The codec in use.
  MEncoding::Codec const& GetCodec() const noexcept { return *m_codec; }

private:
  void PutUtf8(MStringDetail::View text, bool escape);
  void PutEscapedLines(MStringDetail::View text, int tabs, int width);

  MStreamWriter m_writer;
  MEncoding::Codec const* m_codec;
  bool m_utf8;
};
