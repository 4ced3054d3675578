// The coverage counters' copy for MFuzzSupport::Uncounted. This file is built without coverage instrumentation:
// in an instrumented file these declarations clash with the compiler's own ones for the same section, and libFuzzer
// then sees no counter at all.
#include "MFuzzSupport.h"

#include <cstdint>
#include <cstring>
#include <vector>

// The section of the counters the compiler places for libFuzzer; both null where nothing is counted.
extern "C" std::uint8_t __start___sancov_cntrs[] __attribute__((weak));
extern "C" std::uint8_t __stop___sancov_cntrs[] __attribute__((weak));

namespace
{
  std::vector<std::uint8_t> counts;
}

bool MFuzzSupport::uncounting = false;

void MFuzzSupport::SaveCoverageCounts()
{
  std::uint8_t const* const begin = __start___sancov_cntrs;
  std::uint8_t const* const end = __stop___sancov_cntrs;
  if (begin != nullptr && end > begin)
    counts.assign(begin, end);
}

void MFuzzSupport::RestoreCoverageCounts()
{
  if (!counts.empty())
    std::memcpy(__start___sancov_cntrs, counts.data(), counts.size());
}
