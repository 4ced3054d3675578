#pragma once

// The GL limits the drawers ask for. A stand-in until the GPU drawer's own GL layer answers from a real context:
// no context exists here, so the values are those every GL 3 implementation guarantees at least.

namespace MPlatform
{
  /// The largest texture side (GL_MAX_TEXTURE_SIZE): 4096 here. [main thread]
  int GetMaxTextureSize() noexcept;
} // namespace MPlatform
