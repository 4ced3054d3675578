#pragma once

// A float array that sits directly against an inaccessible page, so a kernel that reads or writes one element past
// its end (or before its start) faults in every build, sanitizer or not.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace MKernelTest
{
  class GuardedFloats
  {
  public:
    enum class Guard
    {
      AfterEnd,    ///< the element after the last one is inaccessible
      BeforeStart, ///< the element before the first one is inaccessible
    };

    explicit GuardedFloats(std::size_t count, Guard guard = Guard::AfterEnd) : count(count)
    {
      std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
      std::size_t dataPages = (count * sizeof(float) + page - 1) / page + 1;
      mappedBytes = (dataPages + 1) * page;
      void* p = mmap(nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED)
        throw std::runtime_error("mmap failed");
      mapped = static_cast<char*>(p);
      if (guard == Guard::AfterEnd)
      {
        mprotect(mapped + dataPages * page, page, PROT_NONE);
        data = reinterpret_cast<float*>(mapped + dataPages * page) - count;
      }
      else
      {
        mprotect(mapped, page, PROT_NONE);
        data = reinterpret_cast<float*>(mapped + page);
      }
    }
    GuardedFloats(std::vector<float> const& values, Guard guard = Guard::AfterEnd) : GuardedFloats(values.size(), guard)
    {
      if (!values.empty())
        std::memcpy(data, values.data(), values.size() * sizeof(float));
    }
    GuardedFloats(GuardedFloats const&) = delete;
    GuardedFloats& operator=(GuardedFloats const&) = delete;
    ~GuardedFloats() { munmap(mapped, mappedBytes); }

    float* get() { return data; }
    float& operator[](std::size_t i) { return data[i]; }
    std::vector<float> values() const { return std::vector<float>(data, data + count); }

  private:
    std::size_t count;
    std::size_t mappedBytes = 0;
    char* mapped = nullptr;
    float* data = nullptr;
  };
}
