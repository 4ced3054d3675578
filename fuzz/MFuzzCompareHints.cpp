// Comparison hooks that pass nothing to libFuzzer while MFuzzSupport::Uncounted runs. The targets that put their
// objects back after an input link with --wrap for each hook (fuzz/CMakeLists.txt), so every instrumented comparison
// comes here first. libFuzzer keeps the operands of recent comparisons as hints for its mutations (and, with
// -use_value_profile, as features); those of the put-back, alike for every input, are noise there and were about a
// third of the put-back's time. Built without instrumentation; each hook passes on by a tail call, so libFuzzer
// still sees the comparison's own address as the caller.
#include "MFuzzSupport.h"

#include <cstdint>

#define VH_FUZZ_HOOK __attribute__((no_sanitize("address", "undefined"), visibility("default")))

extern "C"
{
  void __real___sanitizer_cov_trace_cmp1(std::uint8_t, std::uint8_t);
  void __real___sanitizer_cov_trace_cmp2(std::uint16_t, std::uint16_t);
  void __real___sanitizer_cov_trace_cmp4(std::uint32_t, std::uint32_t);
  void __real___sanitizer_cov_trace_cmp8(std::uint64_t, std::uint64_t);
  void __real___sanitizer_cov_trace_const_cmp1(std::uint8_t, std::uint8_t);
  void __real___sanitizer_cov_trace_const_cmp2(std::uint16_t, std::uint16_t);
  void __real___sanitizer_cov_trace_const_cmp4(std::uint32_t, std::uint32_t);
  void __real___sanitizer_cov_trace_const_cmp8(std::uint64_t, std::uint64_t);
  void __real___sanitizer_cov_trace_switch(std::uint64_t, std::uint64_t*);

#define VH_FUZZ_WRAP(name, T)                                                                                          \
  VH_FUZZ_HOOK void __wrap___sanitizer_cov_trace_##name(T a, T b)                                                      \
  {                                                                                                                    \
    if (!MFuzzSupport::uncounting)                                                                                     \
      __real___sanitizer_cov_trace_##name(a, b);                                                                       \
  }
  VH_FUZZ_WRAP(cmp1, std::uint8_t)
  VH_FUZZ_WRAP(cmp2, std::uint16_t)
  VH_FUZZ_WRAP(cmp4, std::uint32_t)
  VH_FUZZ_WRAP(cmp8, std::uint64_t)
  VH_FUZZ_WRAP(const_cmp1, std::uint8_t)
  VH_FUZZ_WRAP(const_cmp2, std::uint16_t)
  VH_FUZZ_WRAP(const_cmp4, std::uint32_t)
  VH_FUZZ_WRAP(const_cmp8, std::uint64_t)
#undef VH_FUZZ_WRAP

  VH_FUZZ_HOOK void __wrap___sanitizer_cov_trace_switch(std::uint64_t value, std::uint64_t* cases)
  {
    if (!MFuzzSupport::uncounting)
      __real___sanitizer_cov_trace_switch(value, cases);
  }
}
