#pragma once

// MStreamTextWriter: the buffered text writer of the text XML writers. Texts are encoded by a codec (UTF-8 unless
// another is given) into a 1024-byte buffer that goes to the stream when full, on Flush and on destruction.
//
// Threads: one writer and its stream belong to one thread at a time. Writing allocates: not for the audio thread.

#include "data/MStreamWriter.h"
#include "data/MEncoding.h"
#include "kernel/MString.h"

class MStream;

class MStreamTextWriter
{
public:
  /// Size of the buffer.
  static constexpr long long BufferSize = 1024;

  /// A writer over `stream` that encodes with `codec` (the registry's UTF-8 codec by default). Allocates the
  /// buffer.
  explicit MStreamTextWriter(MStream& stream, MEncoding::Codec const* codec = nullptr);

  /// Writes what is still collected (see MStreamWriter's destructor for errors while unwinding).
  ~MStreamTextWriter() noexcept(false) = default;

  MStreamTextWriter(MStreamTextWriter const&) = delete;
  MStreamTextWriter& operator=(MStreamTextWriter const&) = delete;

  /// Appends the encoded text.
  void WriteText(MStringT<60> const& text) { m_codec->WriteText(m_writer, text); }

  /// Appends the encoded text and one line feed (no carriage return).
  void WriteLine(MStringT<60> const& text) { m_codec->WriteLine(m_writer, text); }

  /// Appends `count` tab characters.
  void WriteTabs(int count);

  /// Passes the collected bytes to the stream (errors of the stream pass on).
  void Flush() { m_writer.Flush(); }

  /// The codec in use.
  MEncoding::Codec const& GetCodec() const noexcept { return *m_codec; }

private:
  MStreamWriter m_writer;
  MEncoding::Codec const* m_codec;
};
