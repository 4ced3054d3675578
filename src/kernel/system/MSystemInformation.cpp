#include "kernel/system/MSystemInformation.h"

#include <atomic>
#include <cpuid.h>
#include <thread>

namespace
{
  struct CpuidRegisters
  {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  };

  CpuidRegisters Cpuid(unsigned leaf, unsigned subleaf = 0)
  {
    CpuidRegisters r;
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
  }

  // Read only after OSXSAVE was seen, so the instruction exists.
  unsigned long long ReadXCR0()
  {
    unsigned eax, edx;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<unsigned long long>(edx) << 32) | eax;
  }

  bool Has(unsigned reg, unsigned mask) { return (reg & mask) == mask; }

  int Detect()
  {
    unsigned maxLeaf = __get_cpuid_max(0, nullptr);
    if (maxLeaf == 0)
      return 0;
    CpuidRegisters l1 = Cpuid(1);
    if (!Has(l1.edx, 0x3808001u)) // FPU, CMOV, MMX, FXSR, SSE
      return 0;
    if (!Has(l1.edx, 1u << 26)) // SSE2
      return 1;
    if (!Has(l1.ecx, 1u << 0)) // SSE3
      return 2;
    if (!Has(l1.ecx, 1u << 9)) // SSSE3
      return 3;
    if (!Has(l1.ecx, 1u << 19)) // SSE4.1
      return 4;
    if (!Has(l1.ecx, 0x900000u)) // SSE4.2 and POPCNT
      return 5;
    if (!Has(l1.ecx, 1u << 27)) // OSXSAVE: XGETBV usable
      return 6;
    unsigned long long xcr0 = ReadXCR0();
    if ((xcr0 & 0x6) != 0x6 || !Has(l1.ecx, 1u << 28)) // SSE and AVX state enabled, AVX present
      return 6;
    if (maxLeaf < 7)
      return 7;
    CpuidRegisters l7 = Cpuid(7, 0);
    // The AVX2 builds contract with fused multiply-add, so level 8 needs FMA as well as AVX2.
    if (!Has(l7.ebx, 1u << 5) || !Has(l1.ecx, 1u << 12))
      return 7;
    // AVX-512 foundation plus the opmask, upper-ZMM and high-ZMM states enabled by the operating system.
    if (Has(l7.ebx, 1u << 16) && (xcr0 & 0xE0) == 0xE0)
      return 9;
    return 8;
  }

  std::atomic<int> detectedLevel{-1};
  std::atomic<int> forcedLevel{-1};
  static_assert(std::atomic<int>::is_always_lock_free);
}

int MSystemInformationBase::GetDetectedInstructionSet()
{
  int level = detectedLevel.load(std::memory_order_relaxed);
  if (level < 0)
  {
    // Detect into a local and publish once: a racing caller sees -1 (and detects too) or the final level.
    level = Detect();
    detectedLevel.store(level, std::memory_order_relaxed);
  }
  return level;
}

int MSystemInformationBase::GetInstructionSet()
{
  int forced = forcedLevel.load(std::memory_order_relaxed);
  return forced >= 0 ? forced : GetDetectedInstructionSet();
}

bool MSystemInformationBase::ForceInstructionSetForTesting(int level)
{
  if (level < 0 || level > 9 || level > GetDetectedInstructionSet())
    return false;
  forcedLevel.store(level, std::memory_order_relaxed);
  return true;
}

int MSystemInformation::GetCPUCount()
{
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}
