// The start-up layer: the performance primitives' start and their denormal switches (checked in the MXCSR and by
// arithmetic), and the bundle paths of the running program and of loaded libraries.
#include "platform/bundle/MPlatformBundle.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <gtest/gtest.h>

#include <immintrin.h>
#include <sys/auxv.h>
#include <zlib.h>

#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace
{
  class ControlWordGuard
  {
  public:
    ControlWordGuard() : m_saved(_mm_getcsr()) {}
    ~ControlWordGuard() { _mm_setcsr(m_saved); }

  private:
    unsigned m_saved;
  };

  // The two arithmetic witnesses: a denormal input with a normal result, and normal inputs with a denormal result.
  double DenormalInput()
  {
    volatile double tiny = 1e-310;
    volatile double scale = 1e10;
    return tiny * scale;
  }
  double DenormalResult()
  {
    volatile double small = 1e-300;
    volatile double scale = 1e-10;
    return small * scale;
  }

  // Whether a double is zero, by its bits: a comparison would itself read a denormal as zero under the switches.
  bool IsZero(double x)
  {
    return (std::bit_cast<std::uint64_t>(x) << 1) == 0;
  }

  // The path of the mapping that holds `address`, from /proc/self/maps.
  std::string MappedPath(void const* address)
  {
    auto value = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
    {
      std::uintptr_t from = 0;
      std::uintptr_t to = 0;
      if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &from, &to) == 2 && value >= from && value < to)
      {
        auto slash = line.find('/');
        return slash == std::string::npos ? std::string() : line.substr(slash);
      }
    }
    return {};
  }
}

TEST(MPerformancePrimitives, InitSucceedsAnyNumberOfTimes)
{
  EXPECT_EQ(MPerformancePrimitives::Init(), MPerformancePrimitives::StatusOk);
  EXPECT_EQ(MPerformancePrimitives::Init(), MPerformancePrimitives::StatusOk);
}

TEST(MPerformancePrimitives, DenormalSwitchesSetTheirBitsAndTheirArithmetic)
{
  ControlWordGuard guard;
  _mm_setcsr(_mm_getcsr() & ~0x8040u);
  EXPECT_FALSE(IsZero(DenormalInput()));
  EXPECT_FALSE(IsZero(DenormalResult()));

  EXPECT_EQ(MPerformancePrimitives::SetDenormAreZeros(1), MPerformancePrimitives::StatusOk);
  EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x0040u);
  EXPECT_TRUE(IsZero(DenormalInput())) << "denormal inputs read as zero";
  EXPECT_FALSE(IsZero(DenormalResult())) << "denormal results still appear";

  unsigned previous = 7;
  EXPECT_EQ(MPerformancePrimitives::SetFlushToZero(1, &previous), MPerformancePrimitives::StatusOk);
  EXPECT_EQ(previous, 0u);
  EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u);
  EXPECT_TRUE(IsZero(DenormalResult())) << "denormal results flush to zero";

  MPerformancePrimitives::SetDenormAreZeros(0);
  EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8000u);
  EXPECT_FALSE(IsZero(DenormalInput()));
  EXPECT_EQ(MPerformancePrimitives::SetFlushToZero(0, &previous), MPerformancePrimitives::StatusOk);
  EXPECT_EQ(previous, 1u);
  EXPECT_EQ(_mm_getcsr() & 0x8040u, 0u);
  EXPECT_EQ(MPerformancePrimitives::SetFlushToZero(0, nullptr), MPerformancePrimitives::StatusOk);
}

TEST(MPerformancePrimitives, SwitchesHoldForTheCallingThreadOnly)
{
  ControlWordGuard guard;
  _mm_setcsr(_mm_getcsr() & ~0x8040u);
  unsigned seen = 0xFFFF;
  double input = 0;
  std::thread other([&] {
    MPerformancePrimitives::SetDenormAreZeros(1);
    MPerformancePrimitives::SetFlushToZero(1, nullptr);
    seen = _mm_getcsr() & 0x8040u;
    input = DenormalInput();
  });
  other.join();
  EXPECT_EQ(seen, 0x8040u);
  EXPECT_TRUE(IsZero(input));
  EXPECT_EQ(_mm_getcsr() & 0x8040u, 0u);
  EXPECT_FALSE(IsZero(DenormalInput()));
}

TEST(MPlatformBundle, MainBundleIsTheRunningProgram)
{
  std::string path = MPlatform::GetMainBundlePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  auto executed = reinterpret_cast<char const*>(getauxval(AT_EXECFN));
  ASSERT_NE(executed, nullptr);
  EXPECT_EQ(path, std::filesystem::canonical(executed).string());
}

TEST(MPlatformBundle, LibraryPathIsTheObjectThatHoldsTheAddress)
{
  // Code of this program: the program itself.
  EXPECT_EQ(MPlatform::GetLibraryPath(reinterpret_cast<void const*>(&MappedPath)), MPlatform::GetMainBundlePath());
  // Code of a shared library: the file the loader mapped.
  void const* inZlib = reinterpret_cast<void const*>(&zlibVersion);
  std::string mapped = MappedPath(inZlib);
  ASSERT_FALSE(mapped.empty());
  EXPECT_EQ(std::filesystem::canonical(MPlatform::GetLibraryPath(inZlib)), std::filesystem::canonical(mapped));
  EXPECT_EQ(MPlatform::GetLibraryPath(nullptr), "");
}
