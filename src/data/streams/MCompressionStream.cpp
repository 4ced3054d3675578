/*
 * Holds the non-template part of the shared coder logic. Begin sets the state for a new direction,
 * FailInit returns the stream to idle when a coder cannot start, and BeginClose decides whether a
 * derived Close goes on. A null m_inner marks the idle stream, on which Flush does nothing.
 */
#include "data/streams/MCompressionStream.h"

#include "kernel/system/MException.h"

int MCompressionStream::LevelForQuality(int quality) noexcept
{
  // Widened first so that subtracting from the smallest int cannot overflow; quality 75 gives 74 /
  // 10 = 7.
  long long level = (static_cast<long long>(quality) - 1) / 10;
  return int(level < 0 ? 0 : level > 9 ? 9 : level);
}

void MCompressionStream::Begin(MStream* inner, char compress) noexcept
{
  m_compress = compress != 0;
  m_inner = inner;
  m_memory = m_compress ? nullptr : dynamic_cast<MMemoryStream*>(inner);
  m_position = 0;
  m_end = false;
}

void MCompressionStream::FailInit()
{
  m_inner = nullptr;
  m_memory = nullptr;
  throw MException(MString(), m_compress ? "Could not initialize deflating." : "Could not initialize inflating.",
                   257);
}

bool MCompressionStream::BeginClose(bool running, char const* unterminated) const
{
  // Tested first, so closing an idle stream or closing twice does not throw.
  if (!m_inner)
    return false;
  if (m_compress && running)
    throw MException(MString(), unterminated, 256);
  return true;
}

void MCompressionStream::ThrowInvalidContent(int code)
{
  throw MException(MString(), "Source compressed stream has invalid content.", code);
}

void MCompressionStream::ThrowNotCompressed(int code)
{
  throw MException(MString(), "Data could not be compressed.", code);
}

void MCompressionStream::Flush()
{
  if (m_inner)
    m_inner->Flush();
}

bool MCompressionStream::Eof() const
{
  return m_end;
}

long long MCompressionStream::GetPosition() const
{
  return m_position;
}

MStream* MCompressionStream::GetStream()
{
  return m_inner;
}
