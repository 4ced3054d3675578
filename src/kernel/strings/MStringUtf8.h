#pragma once

// UTF-8 at the kernel's edges to the platform (environment, current folder, alerts). The codecs proper, with
// their byte buffers, come with the text encodings; these two helpers only serve the platform calls.

#include "kernel/strings/MString.h"

#include <cstddef>
#include <string>

namespace MStringDetail
{
  /// Decodes UTF-8 into UTF-16 (pairs above U+FFFF); each byte of an invalid, overlong or truncated sequence becomes
  /// the character of equal value, so no byte is lost.
  MStringT<60> DecodeUtf8Lenient(char const* bytes, std::size_t count);

  /// Encodes the text as UTF-8 (literal bytes as they are; a lone surrogate becomes U+FFFD).
  std::string EncodeUtf8(MStringT<60> const& text);
} // namespace MStringDetail
