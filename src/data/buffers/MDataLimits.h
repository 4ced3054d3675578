#pragma once

// Limits that every reader of outside data (state chunks, presets, resource libraries, clipboard texts) applies,
// kept in one place so that the binary and the text readers agree.

namespace MDataLimits
{
  /// Most bytes one inflation of outside data may produce (256 MiB). Going past it throws MException "Source
  /// compressed stream has invalid content." (code 256); a few compressed bytes could otherwise fill the memory.
  /// Callers that know a smaller bound pass it instead.
  inline constexpr long long MaxInflatedBytes = 256LL << 20;

  /// Deepest nesting of items a reader of XML accepts (the root is level 1). Deeper data throws MException "XML tree
  /// is nested too deeply." (code 256), which also bounds every recursive walk over a tree that was read.
  inline constexpr int MaxXmlDepth = 256;
} // namespace MDataLimits
