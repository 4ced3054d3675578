/*
 * Moves the builder's collected slice into the destination with one resize and one block copy.
 */
#include "kernel/strings/MStringBuilder.h"

#include <cstring>

void MStringBuilder::Flush()
{
  // The spare element behind Capacity holds this terminator, which stops the scan below.
  m_buffer[m_pending] = MChar(0);
  int n = 0;
  while (m_buffer[n].Code != 0)
    ++n;
  m_pending = 0;
  if (n == 0)
    return;
  MStringT<60>& destination = *m_destination;
  int old = destination.GetLength();
  if (old > INT_MAX / 2 - n)
    throw std::bad_alloc();
  destination.PrepareToModifyAndResize(old + n);
  std::memcpy(destination.GetWritableBuffer() + old, m_buffer, sizeof(MChar) * std::size_t(n));
  destination.SetLength(old + n);
}
