/*
 * Manages the storage behind the multichannel paths and the silent fallback for channels that were
 * never prepared. One allocation holds all sample blocks, and Base points to its first aligned
 * float.
 */
#include "modules/reverb/MRSScratch.h"

#include "kernel/system/MDebugCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace MRS
{
  void ChannelScratch::Reserve(int channels, int blocks)
  {
    if (channels <= Channels && blocks <= Blocks)
      return;
    // Each dimension keeps its larger value: holding 2 × 6 and asked for 4 × 3, it becomes 4 × 6.
    // Old contents are not carried over.
    channels = std::max(channels, Channels);
    blocks = std::max(blocks, Blocks);
    std::size_t const floats = std::size_t(channels) * std::size_t(blocks) * MaxPiece;
    auto storage = std::make_unique<float[]>(floats + 8);
    std::vector<float*> tables(std::size_t(blocks + 2) * std::size_t(channels), nullptr);
    auto const address = reinterpret_cast<std::uintptr_t>(storage.get());
    // An address 20 bytes past a boundary moves on by 12 bytes, 3 floats; the 8 spare floats cover
    // the largest shift.
    Base = storage.get() + ((32 - address % 32) % 32) / sizeof(float);
    // Members change only after both allocations succeeded, so a throw leaves the old scratch
    // usable.
    Storage = std::move(storage);
    Tables = std::move(tables);
    Channels = channels;
    Blocks = blocks;
  }

  void Unprepared(char const* who, float* out, int count) noexcept
  {
    if (VH_DEBUG_CHECKS && who)
      MDebugCheckFailed(who);
    if (count > 0)
      std::memset(out, 0, sizeof(float) * std::size_t(count));
  }
} // namespace MRS
