#pragma once

// MFileMapping: a read-only stream over a file mapped into memory (large resource libraries are read through it
// in place). Reads copy straight from the mapped pages; writing, flushing and cutting are not offered.
//
// Threads: one object is used by one thread at a time. Open and Clear do I/O; reads touch mapped pages, which may
// fault in from the disk, so none of it belongs on the audio thread.

#include "data/streams/MStream.h"

class MFileMapping : public MStream
{
public:
  /// No file: descriptor -1, no mapping, size and position 0.
  MFileMapping() noexcept = default;
  /// Clear.
  ~MFileMapping() override;

  /// Unmaps and closes what was open, stores the path (normalised; the system gets it as UTF-8) and maps the whole
  /// file read-only and private. Errors (code 0, {0} the path): "Could not open file {0} for mapping." (also for
  /// what is not a plain file: a fifo would block), "Could not retrieve size of file {0} for mapping.", "Could not
  /// map file {0} to memory." (an empty file included; the descriptor then stays until Clear). The position is
  /// kept. [main or worker thread; I/O]
  void Open(MStringT<60> const& path);
  /// Unmaps the file, closes the descriptor and forgets the path.
  void Clear() noexcept;

  /// Copies min(count, size - position) bytes from the mapping; a negative count throws "Trying to read a block of
  /// negative size." (0).
  long long Read(void* data, long long count) override;
  /// As the memory stream: the target clamped to 0..size; another origin throws "Invalid seek origin." (2).
  void Seek(long long offset, SeekOrigin origin) override;
  long long GetPosition() const override;
  /// The file's size.
  long long GetSize() const override;
  /// The position is at or beyond the size.
  bool Eof() const override;
  /// A mapping exists.
  bool IsOpen() const override;

  /// The mapped bytes (null when none).
  unsigned char const* GetData() const noexcept { return m_data; }
  /// The stored path.
  MStringT<60> const& GetPath() const noexcept { return m_path; }

private:
  MStringT<60> m_path;
  int m_descriptor = -1;
  unsigned char* m_data = nullptr;
  long long m_size = 0;
  long long m_position = 0;
};
