#pragma once

// The file paths of a "text/uri-list" (RFC 2483), as a drop from another client carries them: outside data. Only
// "file://" URIs of this host count (no host, "localhost", or the host's own name), with absolute paths decoded
// strictly: every '%' takes two hex digits and no escape may give a zero byte. Every other line (comments, other
// schemes, other hosts, broken escapes) is left out.

#include <string>
#include <string_view>
#include <vector>

namespace MPlatform
{
  /// The paths (bytes as decoded; UTF-8 for every sound sender) of the list's file URIs of `hostName`.
  std::vector<std::string> ParseFileUriList(std::string_view list, std::string_view hostName);
  /// The name of this host as gethostname gives it ("" when it cannot).
  std::string GetHostName();
} // namespace MPlatform
