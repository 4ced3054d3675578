// What an input's checks looked at, folded into one hash in the replay build (VH_FUZZ_OBSERVE), so that a test can
// compare an input run alone with the same input run after others. The fuzzing build folds nothing: the hash would
// only add to every execution's cost.
#pragma once

#include <cstddef>
#include <cstdint>

namespace MFuzzObserve
{
  /// FNV-1a over everything observed since the last Take.
  inline std::uint64_t hash = 14695981039346656037ull;

  inline void Bytes([[maybe_unused]] void const* data, [[maybe_unused]] std::size_t count)
  {
#ifdef VH_FUZZ_OBSERVE
    auto const* bytes = static_cast<unsigned char const*>(data);
    for (std::size_t i = 0; i < count; ++i)
      hash = (hash ^ bytes[i]) * 1099511628211ull;
#endif
  }

  template<class T>
  void Value(T const& value)
  {
    Bytes(&value, sizeof value);
  }

  /// The hash of what was observed, and a fresh start.
  inline std::uint64_t Take()
  {
    std::uint64_t const taken = hash;
    hash = 14695981039346656037ull;
    return taken;
  }
} // namespace MFuzzObserve
