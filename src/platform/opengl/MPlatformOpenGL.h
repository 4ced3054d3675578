#pragma once

// The GL limits the drawers ask for.

namespace MPlatform
{
  /// The largest texture side (GL_MAX_TEXTURE_SIZE) of the process-wide GL context when it exists, else 4096, the
  /// least every GL 3 implementation guarantees. [main thread]
  int GetMaxTextureSize() noexcept;
} // namespace MPlatform
