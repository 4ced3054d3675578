#pragma once

// The C library's number conversions behind the string class, always in the "C" locale: the framework writes '.'
// as the decimal point whatever locale the host process has set.

namespace MPlatform
{
  /// Longest text `FormatDouble` can produce, terminator excluded ("%.9f" of -1.8e308 is 320 characters).
  inline constexpr int MaxDoubleTextLength = 400;

  /// Writes `value` as printf's "%.<precision>f" (`style` 'f') or "%.<precision>g" (`style` 'g') would in the "C"
  /// locale into `buffer`, which must hold MaxDoubleTextLength + 1 bytes; precision is clamped to 0..99. Returns the
  /// length written (the text is zero-terminated). Not-a-number is written "nan" whatever its sign. [any thread]
  int FormatDouble(double value, char style, int precision, char* buffer);

  /// Reads a zero-terminated text as the C library's `atof` does in the "C" locale: leading white space, optional
  /// sign, decimal or hexadecimal digits with point and exponent, inf, infinity and nan; 0.0 when no number starts
  /// the text. [any thread]
  double ParseDouble(char const* text);
} // namespace MPlatform
