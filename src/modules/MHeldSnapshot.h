#pragma once

#include <bit>
#include <cstdint>
#include <limits>

/// The values a held block's plan was made from. The next block reuses the plan while every value it reads has the
/// same bits (a NaN read twice is the same value), so a plan never outlives a change it depends on.
template <int N>
struct MHeldSnapshot
{
  double Values[N];

  /// NaN bits in every value: no snapshot of finite values matches before the first plan.
  static constexpr MHeldSnapshot Unset() noexcept
  {
    MHeldSnapshot unset{};
    for (double& v : unset.Values)
      v = std::numeric_limits<double>::quiet_NaN();
    return unset;
  }

  [[gnu::always_inline]] bool SameBits(MHeldSnapshot const& other) const noexcept
  {
    std::uint64_t differ = 0;
    for (int i = 0; i < N; ++i)
      differ |= std::bit_cast<std::uint64_t>(Values[i]) ^ std::bit_cast<std::uint64_t>(other.Values[i]);
    return differ == 0;
  }
};
