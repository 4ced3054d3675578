/*
 * Reports the texture limit without creating a context; a stored size of 0 also yields 4096.
 */
#include "platform/opengl/MPlatformOpenGL.h"

#include "platform/opengl/MGlContext.h"

namespace MPlatform
{
  int GetMaxTextureSize() noexcept
  {
    GlContext const* context = GlContext::GlobalIfAny();
    return context && context->MaxTextureSize() > 0 ? context->MaxTextureSize() : 4096;
  }
} // namespace MPlatform
