#include "platform/opengl/MPlatformOpenGL.h"

namespace MPlatform
{
  int GetMaxTextureSize() noexcept
  {
    return 4096;
  }
} // namespace MPlatform
