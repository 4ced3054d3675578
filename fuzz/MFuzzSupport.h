// Helpers shared by the fuzz targets.
#pragma once

#include "kernel/strings/MChar.h"
#include "kernel/strings/MString.h"
#include "kernel/system/MException.h"
#include "platform/windowsystem/MPlatformAlert.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace MFuzzSupport
{
  /// Stops the run so libFuzzer records the input; unlike assert() it stays in release builds.
  inline void Check(bool condition)
  {
    if (!condition)
      __builtin_trap();
  }

  /// Copies libFuzzer's coverage counters aside and writes them back (MFuzzCounters.cpp); nothing where none exist.
  void SaveCoverageCounts();
  void RestoreCoverageCounts();

  /// True while Uncounted runs its call: the comparison hooks of the targets linked with MFuzzCompareHints.cpp then
  /// hand libFuzzer nothing.
  extern bool uncounting;

  /// Runs `call`, then gives every coverage counter back its count from before, and keeps the operands of its
  /// comparisons from libFuzzer's mutation hints. For the code that puts a target's objects back after an input: it
  /// runs alike for every input, so its counts and operands guide nothing, while libFuzzer's per-run cost grows with
  /// the number of counters an input touched. A fault in it still stops the run.
  template<class Call>
  void Uncounted(Call&& call)
  {
    struct Scope
    {
      Scope()
      {
        SaveCoverageCounts();
        uncounting = true;
      }
      ~Scope()
      {
        uncounting = false;
        RestoreCoverageCounts();
      }
    } scope;
    call();
  }

  /// Message boxes answer silently from the first call on: hostile input raises them by the thousand.
  inline void SilenceAlerts()
  {
    static bool const quiet = [] {
      MPlatform::SetAlertHandler([](std::string_view) {});
      return true;
    }();
    (void)quiet;
  }

  /// Runs the call; false when it throws MException, the refusal every reader may answer hostile input with.
  template<class Call>
  bool Attempt(Call&& call)
  {
    try
    {
      call();
      return true;
    }
    catch (MException const&)
    {
      return false;
    }
  }

  /// The bytes as characters: one per byte, or little-endian UTF-16 pairs when wide (an odd last byte is dropped).
  inline std::vector<MChar> Characters(uint8_t const* bytes, std::size_t count, bool wide)
  {
    std::vector<MChar> chars;
    if (wide)
      for (std::size_t i = 0; i + 1 < count; i += 2)
        chars.push_back(MChar(static_cast<unsigned short>(bytes[i] | (bytes[i + 1] << 8))));
    else
      for (std::size_t i = 0; i < count; ++i)
        chars.push_back(MChar(bytes[i]));
    return chars;
  }

  /// The bytes as a text, read as Characters reads them.
  inline MString Text(uint8_t const* bytes, std::size_t count, bool wide)
  {
    std::vector<MChar> chars = Characters(bytes, count, wide);
    return MString(chars.data(), int(chars.size()));
  }

  /// Reads a fuzz input as a script: bytes, big-endian words and the bits of doubles and floats (NaN and infinities
  /// included); past the end every read answers zeros.
  struct Reader
  {
    std::uint8_t const* data;
    std::size_t size;
    std::size_t at = 0;
    bool More() const { return at < size; }
    std::uint8_t Byte() { return at < size ? data[at++] : 0; }
    std::uint32_t Word()
    {
      std::uint32_t w = 0;
      for (int i = 0; i < 4; ++i)
        w = w << 8 | Byte();
      return w;
    }
    double Double()
    {
      std::uint64_t bits = std::uint64_t(Word()) << 32 | Word();
      double d;
      std::memcpy(&d, &bits, 8);
      return d;
    }
    float Float()
    {
      std::uint32_t bits = Word();
      float f;
      std::memcpy(&f, &bits, 4);
      return f;
    }
  };
} // namespace MFuzzSupport
