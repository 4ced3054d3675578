#pragma once

// MCompressionStream: what the zlib and bzip2 streams share. Both drive a library coder over an inner stream the
// same way: the caller's bytes are fed in pieces of at most 1 GiB (the libraries count in 32 bits), input is
// refilled from the inner stream 'on demand' (an inner memory stream is read in place), and the stream keeps its
// direction, position and end flag here.
//
// Threads: one stream, its inner stream included, is used by one thread at a time; not on the audio thread.

#include "data/streams/MMemoryStream.h"
#include "data/streams/MStream.h"

class MCompressionStream : public MStream
{
public:
  /// Flushes the inner stream (not the compressor).
  void Flush() override;
  /// The end of the compressed data was met.
  bool Eof() const override;
  /// Uncompressed bytes written or read so far.
  long long GetPosition() const override;
  /// The inner stream.
  MStream* GetStream() override;

protected:
  MCompressionStream() noexcept = default;

  /// Largest piece handed to the coder at once.
  static constexpr long long MaxPiece = 1LL << 30;

  /// The coder level for a quality: (quality - 1) / 10 clamped to 0..9.
  static int LevelForQuality(int quality) noexcept;

  /// Starts a new direction over `inner`: position 0, end flag cleared.
  void Begin(MStream* inner, char compress) noexcept;
  /// Forgets the inner stream after a coder set-up failed and throws "Could not initialize deflating." or "...
  /// inflating." (257).
  [[noreturn]] void FailInit();
  /// Whether Close has work: false with no inner stream. Throws `unterminated` (256) for a compression that is
  /// still running (`running`), changing nothing.
  bool BeginClose(bool running, char const* unterminated) const;

  [[noreturn]] static void ThrowInvalidContent(int code);
  [[noreturn]] static void ThrowNotCompressed(int code);

  /// The shared write loop: feeds `data` to `state` in pieces, `drain()` running the coder until a piece is taken.
  /// A throw leaves the coder pointing at no caller bytes. The position grows by `count` on success.
  template <class State, class Drain>
  void WritePieces(State* state, void const* data, long long count, Drain drain);

  /// The shared end of a compression: no more input; `finish()` runs the coder once with its finishing flag into
  /// `output` (true at the end of the compressed data, throwing on failure), `emit(count)` takes every piece
  /// produced. A call that produces nothing before the end throws not compressed (`stallCode`): never a hang.
  template <class State, class Finish, class Emit>
  void FinishPieces(State* state, unsigned char* output, int outputSize, int stallCode, Finish finish, Emit emit);

  /// The shared read loop: fills `data` from `state`, refilling its input from the inner stream into `input`
  /// (`received(n)` sees each refill first). `decode()` runs the coder once: true at the end of the compressed
  /// data, throwing on corrupt data. An inner stream that ends early throws invalid content (0).
  /// With `inPlace`, an inner memory stream is not copied through `input`: the coder takes the bytes after its
  /// position straight from its block, and the position then stands right after the bytes the coder took (at the
  /// end of the compressed data once that is met), never beyond.
  template <class State, class Received, class Decode>
  long long ReadPieces(State* state, unsigned char* input, int inputSize, void* data, long long count,
                       Received received, Decode decode, bool inPlace = false);

private:
  /// ReadPieces through `input` alone.
  template <class State, class Received, class Decode>
  long long ReadBuffered(State* state, unsigned char* input, int inputSize, void* data, long long count,
                         Received received, Decode decode);

protected:

  bool m_compress = false;
  MStream* m_inner = nullptr;
  MMemoryStream* m_memory = nullptr; ///< the inner stream when it is a memory stream being decompressed
  long long m_position = 0;
  bool m_end = false;
};

template <class State, class Drain>
void MCompressionStream::WritePieces(State* state, void const* data, long long count, Drain drain)
{
  if (count <= 0)
    return;
  if (!state || !m_compress)
    ThrowNotImplemented("write to stream");
  auto* bytes = const_cast<unsigned char*>(static_cast<unsigned char const*>(data));
  try
  {
    for (long long done = 0; done < count;)
    {
      long long piece = count - done < MaxPiece ? count - done : MaxPiece;
      state->next_in = reinterpret_cast<decltype(state->next_in)>(bytes + done);
      state->avail_in = unsigned(piece);
      drain();
      done += piece;
    }
  }
  catch (...)
  {
    // The caller's bytes may be gone before the next call: the coder must not keep pointing at them.
    state->next_in = nullptr;
    state->avail_in = 0;
    throw;
  }
  m_position += count;
}

template <class State, class Finish, class Emit>
void MCompressionStream::FinishPieces(State* state, unsigned char* output, int outputSize, int stallCode, Finish finish,
                                      Emit emit)
{
  state->next_in = nullptr;
  state->avail_in = 0;
  for (;;)
  {
    state->next_out = reinterpret_cast<decltype(state->next_out)>(output);
    state->avail_out = unsigned(outputSize);
    bool end = finish();
    int produced = outputSize - int(state->avail_out);
    if (produced > 0)
      emit(produced);
    if (end)
      return;
    if (produced == 0)
      ThrowNotCompressed(stallCode);
  }
}

template <class State, class Received, class Decode>
long long MCompressionStream::ReadPieces(State* state, unsigned char* input, int inputSize, void* data,
                                         long long count, Received received, Decode decode, bool inPlace)
{
  if (count <= 0 || m_end)
    return 0;
  if (!state || m_compress)
    ThrowNotImplemented("read from stream");
  if (inPlace && m_memory && state->avail_in == 0)
  {
    // The whole rest of the block in one piece: one coder call per read instead of one per 4096 bytes.
    long long start = m_memory->GetPosition();
    long long left = m_memory->GetSize() - start;
    if (left > MaxPiece)
      left = MaxPiece;
    unsigned char* bytes = m_memory->GetData() + start;
    state->next_in = reinterpret_cast<decltype(state->next_in)>(bytes);
    state->avail_in = unsigned(left);
    m_memory->Seek(start + left, FromStart); // as a Read of them would leave it
    bool refilled = false;
    auto settle = [&] {
      // Until the block is used up the coder points into it: hand back what it has not taken.
      if (refilled)
        return;
      m_memory->Seek(start + left - static_cast<long long>(state->avail_in), FromStart);
      state->next_in = nullptr;
      state->avail_in = 0;
    };
    long long n;
    try
    {
      n = ReadBuffered(state, input, inputSize, data, count,
                     [&](int got) {
                       refilled = true;
                       received(got);
                     },
                     decode);
    }
    catch (...)
    {
      settle();
      throw;
    }
    settle();
    return n;
  }
  return ReadBuffered(state, input, inputSize, data, count, received, decode);
}

template <class State, class Received, class Decode>
long long MCompressionStream::ReadBuffered(State* state, unsigned char* input, int inputSize, void* data,
                                           long long count, Received received, Decode decode)
{
  auto* bytes = static_cast<unsigned char*>(data);
  long long total = 0;
  while (total < count)
  {
    long long piece = count - total < MaxPiece ? count - total : MaxPiece;
    state->next_out = reinterpret_cast<decltype(state->next_out)>(bytes + total);
    state->avail_out = unsigned(piece);
    for (;;)
    {
      if (state->avail_in == 0)
      {
        long long n = m_inner->Read(input, inputSize);
        if (n < 1)
          ThrowInvalidContent(0);
        received(int(n));
        state->next_in = reinterpret_cast<decltype(state->next_in)>(input);
        state->avail_in = unsigned(n);
      }
      if (decode())
      {
        total += piece - static_cast<long long>(state->avail_out);
        m_position += total;
        m_end = true;
        return total;
      }
      if (state->avail_out == 0)
        break;
    }
    total += piece;
  }
  m_position += total;
  return total;
}
