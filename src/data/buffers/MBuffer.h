#pragma once

// MBuffer: a plain block of bytes, owned or attached. Owned bytes come from the C heap (malloc, realloc, free), so
// a memory stream and a buffer can hand a block to each other without copying; attached bytes belong to somebody
// else and are never freed or reallocated by the buffer. Buffer objects created with new come from the buffer
// pool of MGlobalsInstance.
// Threads: no lock; one buffer is used by one thread at a time. Creating and deleting buffer objects is safe on any
// thread (the pool keeps a free list per thread).

#include <cstddef>

class MBuffer
{
public:
  /// No pointer into the object itself: lists may move buffers as raw bytes.
  static constexpr bool Relocatable = true;

  /// An empty owning buffer: data null, size 0. Allocates nothing.
  MBuffer() noexcept = default;

  /// An owning copy of the other buffer's bytes, also when the other is attached. Allocates its size.
  MBuffer(MBuffer const& other);

  /// Takes over the other buffer's bytes and its attached state; the other is left empty and owning.
  MBuffer(MBuffer&& other) noexcept;

  /// Becomes an owning copy of the other buffer's bytes (attached bytes held before are dropped, owned ones freed).
  MBuffer& operator=(MBuffer const& other);

  /// Frees owned bytes (attached ones are dropped) and takes over the other buffer's bytes and attached state.
  MBuffer& operator=(MBuffer&& other) noexcept;

  /// Frees the bytes unless they are attached.
  ~MBuffer();

  /// Frees owned bytes or forgets attached ones; afterwards the buffer is empty and owning.
  void Clear() noexcept;

  /// Frees owned bytes, then refers to the caller's memory without copying: attached, with data and size as given.
  /// The caller keeps the memory alive while the buffer refers to it.
  void Attach(void* data, long long size) noexcept;

  /// Resizes the owned bytes to exactly size, keeping the first min(old size, size) bytes (0 frees them). On an
  /// attached buffer it takes fresh owned memory and copies the kept bytes, so foreign memory is never reallocated.
  /// Throws std::bad_alloc for a negative size or when the heap refuses; the buffer is then unchanged.
  void Allocate(long long size);

  /// Frees owned bytes (attached ones are dropped) and takes ownership of block, memory from the C heap (malloc or
  /// realloc) of size bytes; the buffer frees it with free. Null with size 0 makes the buffer empty.
  void Adopt(void* block, long long size) noexcept;

  /// Gives up the owned bytes: returns the block (null when empty) for the caller to free with free, and leaves the
  /// buffer empty and owning. Attached bytes are not the buffer's to give: for an attached buffer it returns null
  /// and only forgets them.
  void* Release() noexcept;

  /// Range check before count bytes are read at offset: throws MException "Data range not available." (code 0)
  /// when offset or count is negative or offset + count exceeds the size (computed without overflow).
  void EnsureAvailable(long long offset, long long count) const;

  /// Length in bytes of the zero-terminated 8-bit string that begins at offset, the zero not counted. Throws
  /// MException "Invalid buffer GetStringLength call." (code 0) when offset is negative or not below the size, and
  /// "Not a terminated string for GetStringLength." (code 0) when no zero byte follows inside the buffer.
  long long GetStringLength(long long offset) const;

  /// The first byte; null when empty.
  void* GetData() noexcept { return m_data; }
  void const* GetData() const noexcept { return m_data; }
  /// The bytes as unsigned chars.
  unsigned char* GetBytes() noexcept { return static_cast<unsigned char*>(m_data); }
  unsigned char const* GetBytes() const noexcept { return static_cast<unsigned char const*>(m_data); }
  /// Number of bytes.
  long long GetSize() const noexcept { return m_size; }
  /// True when the bytes belong to somebody else.
  bool IsAttached() const noexcept { return m_attached != 0; }

  /// One object from the buffer pool of MGlobalsInstance; the requested size is not looked at. [any thread;
  /// allocates from the heap only when the thread's free list is empty]
  static void* operator new(std::size_t size);
  /// Returns the object to the buffer pool. [any thread; frees to the heap only past the thread's bound]
  static void operator delete(void* object) noexcept;

private:
  void FreeOwned() noexcept;

  void* m_data = nullptr;
  long long m_size = 0;
  char m_attached = 0;
};
