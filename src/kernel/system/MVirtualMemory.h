#pragma once

// Large address ranges for audio buffers, reserved from the operating system rather than the heap: whole pages,
// zero-filled, released in one call. Pages that a buffer no longer needs can be handed back while the range stays
// reserved (MVirtualAlloc).

#include <atomic>
#include <cstdint>

/// The page size in bytes: 0 until the first virtual-memory call asks the system, then that size for the life of
/// the process. [any thread; relaxed atomic, every racing first caller stores the same value]
extern std::atomic<std::uint64_t> MVirtualBlockSize;

/// A new readable and writable region of `size` bytes rounded up to whole pages, zero-filled; null for a size of 0
/// or less, a size whose rounding overflows, or when the system refuses. Release it with MVirtualFree.
/// [any thread; a system call: not on the audio thread]
void* MVirtualReserve(long long size);

/// Tells the system that the pages of the region at `address` from offset `start` up to offset `end` (both rounded
/// up to whole pages) are not needed: they read as zero when next touched. Does nothing when the rounded end does
/// not exceed the rounded start; negative offsets count as 0. [any thread; a system call: not on the audio thread]
void MVirtualAlloc(void* address, long long end, long long start);

/// Returns a region of MVirtualReserve (with the size that was reserved) to the system; a null address or a size of
/// 0 or less does nothing. [any thread; a system call: not on the audio thread]
void MVirtualFree(void* address, long long size);
