/*
 * Keeps calls in a ring of cells where each cell's sequence number says whose turn it is: equal to
 * a push position, the cell is free for that push; one more, it holds that push's call. Push and
 * Pop each claim a position, which only counts up, and the mask turns it into a cell index.
 */
#include "kernel/events/MRealtimeCallQueue.h"

#include <bit>
#include <cstdint>

MRealtimeCallQueue::MRealtimeCallQueue(int capacity)
{
  // A power of two lets the mask replace a modulo: capacity 5 gives 8 cells and mask 7, so
  // position 9 lands in cell 1.
  std::size_t cells = std::bit_ceil(static_cast<std::size_t>(capacity < 2 ? 2 : capacity));
  m_cells = std::make_unique<Cell[]>(cells);
  m_mask = cells - 1;
  for (std::size_t i = 0; i < cells; ++i)
    m_cells[i].Sequence.store(i, std::memory_order_relaxed);
}

bool MRealtimeCallQueue::Push(MEventBase* event, int form, void const* record, std::size_t size) noexcept
{
  // Tested before claiming, because a claimed cell that is never published would stop every later
  // Pop at it.
  if (size > MaxRecordSize)
    return false;
  std::size_t position = m_pushPosition.load(std::memory_order_relaxed);
  Cell* cell;
  for (;;)
  {
    cell = &m_cells[position & m_mask];
    std::size_t sequence = cell->Sequence.load(std::memory_order_acquire);
    auto difference = static_cast<std::intptr_t>(sequence) - static_cast<std::intptr_t>(position);
    if (difference == 0)
    {
      // On failure this reloads position, so the next turn tests the newer cell.
      if (m_pushPosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
        break;
    }
    else if (difference < 0)
      return false;  // the cell still holds a call from one lap ago: full
    else
      position = m_pushPosition.load(std::memory_order_relaxed);
  }
  cell->Value.Event = event;
  cell->Value.Form = form;
  // Copies raw bytes, so the caller's record may go away once Push returns; bytes beyond size are
  // left as they were.
  std::memcpy(cell->Value.Record, record, size);
  cell->Sequence.store(position + 1, std::memory_order_release);
  return true;
}

bool MRealtimeCallQueue::Pop(Call& call) noexcept
{
  std::size_t position = m_popPosition.load(std::memory_order_relaxed);
  Cell* cell;
  for (;;)
  {
    cell = &m_cells[position & m_mask];
    std::size_t sequence = cell->Sequence.load(std::memory_order_acquire);
    auto difference = static_cast<std::intptr_t>(sequence) - static_cast<std::intptr_t>(position + 1);
    if (difference == 0)
    {
      if (m_popPosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
        break;
    }
    else if (difference < 0)
      return false;  // empty, or the oldest claimed cell is not yet published
    else
      position = m_popPosition.load(std::memory_order_relaxed);
  }
  call = cell->Value;
  // Frees the cell for the push one lap later: with 8 cells, popping position 9 stores 17, which
  // maps to cell 1 again.
  cell->Sequence.store(position + m_mask + 1, std::memory_order_release);
  return true;
}
