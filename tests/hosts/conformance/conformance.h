#pragma once

// What the harness's drivers share: the strictness, the failure report (with the seed) and the module driver.

#include "kernel/strings/MString.h"
#include "kernel/strings/MStringUtf8.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#define CONFORMANCE_CHECK(group, condition, what)                                                                      \
  do                                                                                                                   \
  {                                                                                                                    \
    if (!(condition))                                                                                                  \
      ::Conformance::Fail(group, what);                                                                                \
  } while (0)

namespace Conformance
{
  /// 1 to 10; 5 in CI.
  extern int Strictness;
  /// The failures of this run, and the seed that reproduces them.
  extern int Failures;
  extern unsigned Seed;
  /// Printed before each failure's group: the format a driver checks ("au ", "vst2 "), empty for VST3.
  extern char const* Format;
  /// Counts a failure and prints it with the check's group and the seed that reproduces it.
  void Fail(char const* group, std::string const& what);
  /// --plant: the library is asked to plant its audio-thread faults, and the threads check passes only when it
  /// reports both (the proof that the counters reach into the loaded library).
  extern bool Plant;
  /// Routes the loaded library holding `address` through the allocation and wait counters, and plants its faults
  /// under --plant (`plant` is its exported VornhelmPlantAudioThreadFault). False after a reported failure.
  bool Probe(void const* address, void* plant);
  /// The verdict on what the process thread did after warm-up: nothing, or under --plant both planted faults.
  void CheckAudioThread(char const* group, long long allocations, long long waits, std::string const& firstWait);
  /// False, with `why` set, for a non-finite or a subnormal output sample.
  inline bool SoundSample(float v, std::string& why)
  {
    if (!std::isfinite(v))
      why = "non-finite output";
    else if (v != 0.0f && std::fpclassify(v) == FP_SUBNORMAL)
      why = "subnormal output";
    else
      return true;
    return false;
  }
  inline std::string Utf8(MStringT<60> const& text)
  {
    return MStringDetail::EncodeUtf8(text);
  }
  /// The in-process driver: every module kind of the product's registry (or only those named by registry name)
  /// through open, parameters, state and processing checks.
  void CheckModules(std::vector<std::string> const& only, std::mt19937& random);
} // namespace Conformance
