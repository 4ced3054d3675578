#pragma once

/// Processor and system facts that the rest of the library chooses code paths by.
class MSystemInformationBase
{
public:
  /// The processor's instruction-set level, detected once per process:
  /// 0 none, 1 SSE, 2 SSE2, 3 SSE3, 4 SSSE3, 5 SSE4.1, 6 SSE4.2 with POPCNT, 7 AVX enabled by the operating system,
  /// 8 AVX2 with FMA, 9 AVX-512 foundation with its register state enabled by the operating system.
  /// [any thread] Lock-free; concurrent first callers all see the same final level, never an intermediate one.
  static int GetInstructionSet();

  /// The level the processor itself supports, ignoring any test override. [any thread]
  static int GetDetectedInstructionSet();

  /// Test support only: makes GetInstructionSet report `level` from now on. Refuses (returns false) a level outside
  /// 0..9 or above what the processor can run. The library itself never calls it.
  static bool ForceInstructionSetForTesting(int level);
};

/// System facts beyond the instruction set.
class MSystemInformation : public MSystemInformationBase
{
public:
  /// Number of hardware threads the system reports (at least 1). [any thread]
  static int GetCPUCount();
};
