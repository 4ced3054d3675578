#pragma once

// Base64 over the framework's alphabet "A-Z a-z 0-9 + -" (index 62 is '+', 63 is '-', never '/') with '=' padding:
// the binary text form of stream bytes, variant buffers and stored blobs. Text written and text read use the same
// alphabet.

#include "kernel/strings/MString.h"

#include <array>
#include <type_traits>

namespace MBase64Detail
{
  inline constexpr char Characters[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-";

  constexpr std::array<unsigned char, 256> MakeDecodeTable()
  {
    std::array<unsigned char, 256> table{};
    for (unsigned char& c : table)
      c = 0xFF;
    for (int v = 0; v < 64; ++v)
      table[static_cast<unsigned char>(Characters[v])] = static_cast<unsigned char>(v);
    table['\n'] = 0xFD;
    table['='] = 0xFE;
    return table;
  }
} // namespace MBase64Detail

struct MBase64
{
  /// The 64 characters in value order.
  static constexpr char const (&Characters)[65] = MBase64Detail::Characters;

  /// Decoding classes of the 256 byte values: 0 to 63 for the alphabet, then the three markers below.
  static constexpr unsigned char Skip = 0xFD;    ///< line feed: ignored
  static constexpr unsigned char End = 0xFE;     ///< '=': the text ends after it
  static constexpr unsigned char Invalid = 0xFF; ///< everything else: decoding stops at once
  static constexpr std::array<unsigned char, 256> CharactersDecode = MBase64Detail::MakeDecodeTable();

  /// Encodes n bytes (n >= 0) into out, which holds (n + 2) / 3 * 4 characters; returns the characters written.
  /// Groups of three bytes give four characters, a last byte two and "==", a last pair three and "=". No line
  /// breaks, no terminator. [any thread]
  template<class Char>
  static int Encode(unsigned char const* data, int n, Char* out) noexcept
  {
    if constexpr (std::is_same_v<Char, char> || std::is_same_v<Char, MChar>)
      return EncodePairs(data, n, out);
    else
      return EncodeEach(data, n, out);
  }

  /// Bytes that decoding `length` characters can give at most: (length + 3) / 4 * 3.
  static long long DecodedCapacity(int length) noexcept { return (static_cast<long long>(length) + 3) / 4 * 3; }

  /// Decodes the characters of `text` from index `start` into out (DecodedCapacity(length - start) bytes) by the
  /// rules of MStream::WriteBinarizedBASE64String; returns the bytes decoded. Never fails. [any thread]
  static long long Decode(MStringDetail::View text, int start, unsigned char* out) noexcept;

private:
  /// Encode for 8-bit and 16-bit characters: each 12 bits of a group give two characters from one table entry.
  static int EncodePairs(unsigned char const* data, int n, char* out) noexcept;
  static int EncodePairs(unsigned char const* data, int n, MChar* out) noexcept;

  /// Encode for any other character type, one character at a time; from byte i and character k on.
  template<class Char>
  static int EncodeEach(unsigned char const* data, int n, Char* out, int i = 0, int k = 0) noexcept
  {
    for (; i + 3 <= n; i += 3)
    {
      // All loads before the stores: the output may alias the input as far as the compiler knows.
      unsigned group = unsigned(data[i]) << 16 | unsigned(data[i + 1]) << 8 | data[i + 2];
      Char c0 = Char(Characters[group >> 18]);
      Char c1 = Char(Characters[(group >> 12) & 63]);
      Char c2 = Char(Characters[(group >> 6) & 63]);
      Char c3 = Char(Characters[group & 63]);
      out[k] = c0;
      out[k + 1] = c1;
      out[k + 2] = c2;
      out[k + 3] = c3;
      k += 4;
    }
    if (n - i == 1)
    {
      out[k++] = Char(Characters[data[i] >> 2]);
      out[k++] = Char(Characters[(data[i] & 3) << 4]);
      out[k++] = Char('=');
      out[k++] = Char('=');
    }
    else if (n - i == 2)
    {
      out[k++] = Char(Characters[data[i] >> 2]);
      out[k++] = Char(Characters[((data[i] & 3) << 4) | (data[i + 1] >> 4)]);
      out[k++] = Char(Characters[(data[i + 1] & 15) << 2]);
      out[k++] = Char('=');
    }
    return k;
  }
};
