// The GL layer over EGL on Mesa: the process-wide context, pbuffers, read-back, and the scope that makes the context
// current and gives the thread back what it had. EGL and Mesa come with the project's set-up: without them these
// tests fail.

#include "platform/opengl/MGlContext.h"
#include "platform/opengl/MPlatformOpenGL.h"

#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <vector>

namespace
{
  MPlatform::GlContext* ContextOrFail()
  {
    std::string why;
    MPlatform::GlContext* context = MPlatform::GlContext::Global(&why);
    if (!context)
      ADD_FAILURE() << "no EGL context on Mesa (scripts/setup installs libegl-mesa0 and libgl1-mesa-dri): " << why;
    return context;
  }

  /// Clears the current surface to (r, g, b) and reads its top-left pixel back.
  std::vector<unsigned char> ClearAndRead(MPlatform::GlApi& gl, float r, float g, float b, int width, int height)
  {
    gl.ClearColor(r, g, b, 1.0f);
    gl.Clear(MPlatform::Gl::ColorBufferBit);
    std::vector<unsigned char> pixels(std::size_t(width) * std::size_t(height) * 4);
    MPlatform::ReadPixelsTopDown(gl, width, height, pixels.data());
    return pixels;
  }
} // namespace

TEST(MPlatformOpenGL, TheProcessWideContextIsMesasSoftwareRasterizer)
{
  MPlatform::GlContext* context = ContextOrFail();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(MPlatform::GlContext::Global(), context) << "one context for the process";
  EXPECT_TRUE(context->IsSoftwareRasterizer()) << context->Renderer();
  EXPECT_EQ(MPlatform::GetMaxTextureSize(), context->MaxTextureSize());
  EXPECT_GE(context->MaxTextureSize(), 4096);
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT) << "creating it left the thread as it was";
}

TEST(MPlatformOpenGL, AScopeMakesTheContextCurrentAndRestoresThePreviousOne)
{
  MPlatform::GlContext* context = ContextOrFail();
  ASSERT_NE(context, nullptr);
  MPlatform::GlPbuffer outer(*context, 4, 3), inner(*context, 2, 2);
  ASSERT_TRUE(outer.IsValid());
  ASSERT_TRUE(inner.IsValid());
  EXPECT_FALSE(MPlatform::GlPbuffer(*context, 0, 5).IsValid());
  {
    MPlatform::GlCurrent a(*context, &outer);
    ASSERT_TRUE(a.IsCurrent());
    EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), outer.Surface());
    std::vector<unsigned char> const green = ClearAndRead(context->Api(), 0.0f, 1.0f, 0.0f, 4, 3);
    EXPECT_EQ(std::vector<unsigned char>(green.begin(), green.begin() + 4), std::vector<unsigned char>({0, 255, 0, 255}));
    {
      MPlatform::GlCurrent b(*context, &inner);
      ASSERT_TRUE(b.IsCurrent());
      EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), inner.Surface());
      ClearAndRead(context->Api(), 1.0f, 0.0f, 0.0f, 2, 2);
    }
    EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), outer.Surface()) << "the outer surface is back";
    EXPECT_EQ(eglGetCurrentContext(), context->Context());
    std::vector<unsigned char> pixels(4 * 3 * 4);
    MPlatform::ReadPixelsTopDown(context->Api(), 4, 3, pixels.data());
    EXPECT_EQ(pixels, green) << "the inner clear touched only its own surface";
  }
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
}

TEST(MPlatformOpenGL, ReadBackPutsTheTopRowFirst)
{
  MPlatform::GlContext* context = ContextOrFail();
  ASSERT_NE(context, nullptr);
  MPlatform::GlPbuffer surface(*context, 3, 2);
  MPlatform::GlCurrent current(*context, &surface);
  ASSERT_TRUE(current.IsCurrent());
  MPlatform::GlApi& gl = context->Api();
  gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  gl.Clear(MPlatform::Gl::ColorBufferBit);
  // GL's window y counts upwards: the scissored clear of row y 1 from the bottom is the top row.
  gl.Enable(MPlatform::Gl::ScissorTest);
  gl.Scissor(0, 1, 3, 1);
  gl.ClearColor(1.0f, 1.0f, 1.0f, 1.0f);
  gl.Clear(MPlatform::Gl::ColorBufferBit);
  gl.Disable(MPlatform::Gl::ScissorTest);
  std::vector<unsigned char> pixels(3 * 2 * 4);
  MPlatform::ReadPixelsTopDown(gl, 3, 2, pixels.data());
  EXPECT_EQ(pixels[0], 255);
  EXPECT_EQ(pixels[3 * 4], 0) << "the bottom row stays black";
  EXPECT_EQ(gl.GetError(), MPlatform::Gl::NoError);
}
