#pragma once

// MStreamWriter: a buffered binary writer in front of a stream, used by every binary writer (variant value records,
// the byte forms of texts, the binary XML writer, the text codecs). It is not itself a stream. Fixed fields (a type
// letter, an integer, a float) are stored little-endian; blocks that do not fit go to the stream directly.
//
// In place over an owned memory stream written at its end, the writer collects its bytes in the stream's own block
// behind the stream's size instead of a buffer of its own, and passing them only moves the size: the bytes are not
// copied a second time. What the stream shows through its interface is the same either way.
//
// Threads: one writer and its stream belong to one thread at a time.

#include <bit>
#include <cstring>
#include <exception>
#include <type_traits>

class MMemoryStream;
class MStream;

class MStreamWriter
{
public:
  /// Default buffer size, the one the binary XML writer uses.
  static constexpr long long DefaultCapacity = 1024;

  /// A writer over `stream` with a buffer of its own of `capacity` bytes (at least 8). Allocates.
  explicit MStreamWriter(MStream& stream, long long capacity = DefaultCapacity);
  /// A writer over `stream` that borrows the caller's buffer of `capacity` bytes; it never frees it.
  MStreamWriter(MStream& stream, void* buffer, long long capacity) noexcept;

  struct InPlaceTag
  {
  };
  static constexpr InPlaceTag InPlace{};
  /// A writer that collects its bytes in place when `stream` is an owned memory stream whose position is at its
  /// end, its block grown by at least `capacity` bytes at a time; over any other stream the writer of the first
  /// constructor. Nothing else may write to, resize or clear the stream while the writer collects bytes in it.
  MStreamWriter(MStream& stream, InPlaceTag, long long capacity = DefaultCapacity);

  MStreamWriter(MStreamWriter const&) = delete;
  MStreamWriter& operator=(MStreamWriter const&) = delete;

  /// Passes the pending bytes to the stream with one Write, then frees an own buffer. A Write that fails is thrown
  /// on, unless an exception is already unwinding through the writer's scope: then it is dropped, since the
  /// output is abandoned anyway. Call Flush to see every error in the normal flow.
  ~MStreamWriter() noexcept(false);

  /// Appends a fixed field of n = sizeof(T) bytes (at most 8) little-endian: when bytes are pending and the buffer
  /// holds capacity - n or more, they are passed to the stream first.
  template<class T>
    requires(std::is_arithmetic_v<T> && sizeof(T) <= 8)
  void AppendField(T value)
  {
    static_assert(std::endian::native == std::endian::little, "fields are stored little-endian");
    constexpr long long n = sizeof(T);
    if (m_pending > 0 && m_pending >= m_capacity - n)
      PassPending();
    if (m_capacity < n)
    {
      WriteDirect(&value, n);
      return;
    }
    std::memcpy(m_buffer + m_pending, &value, n);
    m_pending += int(n);
  }

  /// Appends a block of `count` bytes: copied into the buffer when pending + count stays below the capacity,
  /// otherwise the pending bytes and then the block go to the stream with two Writes.
  void AppendBlock(void const* data, long long count);

  /// Room for `count` bytes behind the pending ones, the pending bytes passed to the stream first when they leave
  /// less; null when the buffer is too small for count. The bytes written there count once Commit is called, so a
  /// writer may fill the room and then drop it.
  unsigned char* Room(long long count)
  {
    if (m_pending + count < m_capacity)
      return m_buffer + m_pending;
    if (m_memory)
      return RoomInPlace(count);
    if (count >= m_capacity)
      return nullptr;
    if (m_pending > 0)
      PassPending();
    return m_buffer;
  }
  /// Counts `count` bytes written into the last Room (at most what it was asked for).
  void Commit(long long count) noexcept { m_pending += int(count); }
  /// Passes the pending bytes to the stream with one Write (nothing when none are pending).
  void Flush();

  /// The stream that receives the bytes.
  MStream& GetStream() const noexcept { return *m_stream; }
  /// Bytes collected and not yet passed to the stream.
  int GetPending() const noexcept { return m_pending; }

private:
  void PassPending();
  void WriteDirect(void const* data, long long count);
  unsigned char* RoomInPlace(long long count);
  /// In place: moves the stream over the pending bytes, then makes room for at least `room` bytes behind them.
  void PassInPlace(long long room);
  /// In place: the buffer becomes the stream's spare block behind its position.
  void TakeSpareRoom() noexcept;

  MStream* m_stream;
  unsigned char* m_buffer;
  long long m_capacity;
  bool m_borrowed;
  int m_pending;
  int m_uncaughtAtStart;
  MMemoryStream* m_memory = nullptr; ///< the stream, when bytes are collected in its block
  long long m_chunk = 0;             ///< in place: the least room made at a time
};
