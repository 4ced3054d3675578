#pragma once

// MStringBuilder: collects characters to be appended to a destination string in slices of up to 255, so that a
// join or a formatting job grows the destination once per slice instead of once per character. Flush before the
// destination is read. One builder serves one job on one thread.

#include "kernel/strings/MString.h"

class MStringBuilder
{
public:
  /// Number of characters a slice holds before it is appended.
  static constexpr int Capacity = 255;

  /// A builder appending to destination, which must outlive it.
  explicit MStringBuilder(MStringT<60>& destination) noexcept : m_destination(&destination), m_pending(0) {}
  MStringBuilder(MStringBuilder const&) = delete;
  MStringBuilder& operator=(MStringBuilder const&) = delete;

  /// Collects one character; a full slice is appended first. May allocate.
  void Append(MChar c)
  {
    if (m_pending == Capacity)
      Flush();
    m_buffer[m_pending++] = c;
  }

  /// Collects the characters of a string.
  template<int M>
  void Append(MStringT<M> const& text)
  {
    MStringDetail::View v = text.GetView();
    for (int i = 0; i < v.Length; ++i)
      Append(MChar(static_cast<unsigned short>(v.At(i))));
  }

  /// Appends the pending characters (up to the first zero character among them) to the destination and empties
  /// the slice; nothing changes when none are pending. May allocate.
  void Flush();

  /// Number of characters collected and not yet appended.
  int GetPending() const noexcept { return m_pending; }

private:
  MStringT<60>* m_destination;
  MChar m_buffer[Capacity + 1];
  int m_pending;
};
