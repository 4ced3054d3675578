// The GPU drawer's texture cache and bitmap blits against a recording GL table: uploads, padding, children, the
// deletion queue, upload errors, texture coordinates and filters.

#include "gui/opengl/MOpenGLTexture.h"

#include "gui/MFont.h"
#include "gui/bitmaps/MAlphaMask.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/opengl/MDrawerOpenGL.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "runtime/MGlobals.h"
#include "support/MRecordingGl.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Gl = MPlatform::Gl;
using MTest::RecordingGl;
using Args = std::vector<double>;

namespace
{
  /// A bitmap whose pixel (x, y) is (x, y, x + y, 255 - x).
  MBitmap Ramp(int width, int height)
  {
    MBitmap bitmap(MVector2DT<int>(width, height));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        bitmap.GetPixels()[y * width + x] = MColor(static_cast<unsigned char>(x), static_cast<unsigned char>(y),
                                                   static_cast<unsigned char>(x + y),
                                                   static_cast<unsigned char>(255 - x));
    return bitmap;
  }

  // Reads one texel back from a recorded RGBA upload, four bytes each in the order R, G, B, A. The
  // width is the row length of the uploaded texture, which differs from the bitmap's once padding
  // applies. With width 100, texel (99, 59) starts at byte (59 * 100 + 99) * 4 = 23996, the last
  // four of 24000.
  MColor Uploaded(RecordingGl const& gl, std::size_t upload, int width, int x, int y)
  {
    unsigned char const* p = gl.uploads[upload].data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
    return MColor(p[0], p[1], p[2], p[3]);
  }

  bool Same(MColor a, MColor b) { return a.R == b.R && a.G == b.G && a.B == b.B && a.A == b.A; }

  /// Restores the class-wide limits and empties the deletion queue around each test.
  class TextureCache : public ::testing::Test
  {
  protected:
    // The three values are static or global, so a test that changes them, or a refused upload that
    // clears NPOTTexturesSupported, would otherwise reach into the next test.
    void SetUp() override
    {
      MDrawerOpenGL::NPOTTexturesSupported = 1;
      // The largest int, so no bitmap counts as too big for one texture unless a test lowers the
      // limit.
      MDrawerOpenGL::MaxTextureSize = 2147483647;
      // Names still queued from an earlier test would otherwise go out in this test's first
      // StartPainting and spoil the expected delete list.
      MGlobalsInstance.TexturesToDelete.Clear();
    }
    // Runs after the test body's own bitmaps and masks are gone, so the names their textures
    // queued on destruction are dropped here too.
    void TearDown() override { SetUp(); }
    // Declared before the drawer, which is constructed from it: members are built in this order
    // and destroyed in reverse.
    RecordingGl gl;
    MDrawerOpenGL drawer{gl};
  };
} // namespace

TEST_F(TextureCache, ABitmapUploadsOnceAtItsOwnSizeAndAgainUnderTheSameNameAfterAChange)
{
  MBitmap bitmap = Ramp(100, 60);
  MOpenGLTexture* texture = MOpenGLTexture::Get(bitmap, drawer, 0);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(bitmap.GetCachedTexture(), texture);
  // The recorded arguments are target, level, internal format, width, height, border, format and
  // type. Neither 100 nor 60 is a power of two, so unchanged sizes show that nothing was padded.
  EXPECT_EQ(gl.Args("TexImage2D"), std::vector<Args>({{Gl::Texture2D, 0, Gl::Rgba, 100, 60, 0, Gl::Rgba,
                                                        Gl::UnsignedByte}}));
  EXPECT_EQ(texture->UsedFraction.x, 1.0);
  EXPECT_EQ(texture->UsedFraction.y, 1.0);
  EXPECT_EQ(gl.Args("TexParameteri"),
            std::vector<Args>({{Gl::Texture2D, Gl::TextureMagFilter, Gl::Linear},
                               {Gl::Texture2D, Gl::TextureMinFilter, Gl::Linear},
                               {Gl::Texture2D, Gl::TextureWrapS, Gl::ClampToEdge},
                               {Gl::Texture2D, Gl::TextureWrapT, Gl::ClampToEdge}}));
  EXPECT_EQ(MOpenGLTexture::Get(bitmap, drawer, 0), texture);
  EXPECT_EQ(gl.Named("TexImage2D").size(), 1u) << "once per change";

  // Taken before the change, because the texture object itself stays the same and would only show
  // the newer name afterwards.
  unsigned const name = texture->Name;
  bitmap.Fill(MColor(1, 2, 3, 4));
  EXPECT_EQ(MOpenGLTexture::Get(bitmap, drawer, 0), texture);
  EXPECT_EQ(texture->Name, name);
  EXPECT_EQ(gl.Named("TexImage2D").size(), 2u) << "Fill re-uploads";
  EXPECT_EQ(gl.Named("GenTextures").size(), 1u) << "under the same name";
  // Upload 1 is the second one, and (99, 59) is its last texel, so the new contents reach the far
  // corner.
  EXPECT_TRUE(Same(Uploaded(gl, 1, 100, 99, 59), MColor(1, 2, 3, 4)));

  // A bitmap without pixels has nothing to upload, and callers must be ready for the null.
  MBitmap empty;
  EXPECT_EQ(MOpenGLTexture::Get(empty, drawer, 0), nullptr);
}

TEST_F(TextureCache, WithoutNonPowerOfTwoTexturesTheLastColumnAndRowRepeat)
{
  MDrawerOpenGL::NPOTTexturesSupported = 0;
  MBitmap bitmap = Ramp(100, 60);
  MOpenGLTexture* texture = MOpenGLTexture::Get(bitmap, drawer, 0);
  ASSERT_NE(texture, nullptr);
  // Each side grows to the next power of two on its own: 100 to 128 and 60 to 64.
  EXPECT_EQ(gl.Args("TexImage2D"), std::vector<Args>({{Gl::Texture2D, 0, Gl::Rgba, 128, 64, 0, Gl::Rgba,
                                                        Gl::UnsignedByte}}));
  // The share of the padded texture that holds the bitmap: 100 / 128 across and 60 / 64 down. Both
  // are exact in binary, so they can be compared with plain equality.
  EXPECT_EQ(texture->UsedFraction.x, 0.78125);
  EXPECT_EQ(texture->UsedFraction.y, 0.9375);
  EXPECT_EQ(texture->AllocatedSize, MVector2DT<int>(128, 64));
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x)
    {
      // Beyond the bitmap the index is held at its last column and row: texel (127, 63) must equal
      // pixel (99, 59), and texel (127, 0) pixel (99, 0).
      MColor const expected = bitmap.GetPixels()[std::min(y, 59) * 100 + std::min(x, 99)];
      ASSERT_TRUE(Same(Uploaded(gl, 0, 128, x, y), expected)) << x << ", " << y;
    }

  // Repeated: a bilinear resize to the padded size, one whole period of the tile.
  MBitmap tile = Ramp(100, 60);
  // Rectangles include their right and bottom edges, so 0 to 99 is 100 columns and 0 to 59 is 60
  // rows.
  MRectT<int> whole(0, 0, 99, 59);
  MOpenGLTexture* repeated = MOpenGLTexture::Get(tile, whole, drawer, 1);
  ASSERT_NE(repeated, nullptr);
  EXPECT_EQ(gl.Args("TexImage2D").back(), Args({Gl::Texture2D, 0, Gl::Rgba, 128, 64, 0, Gl::Rgba, Gl::UnsignedByte}));
  // The resized tile fills the texture completely. A padded border would show up between the tiles
  // once the texture repeats.
  EXPECT_EQ(repeated->UsedFraction.x, 1.0);
  EXPECT_EQ(gl.Args("TexParameteri").back(), Args({Gl::Texture2D, Gl::TextureWrapT, Gl::Repeat}));
}

TEST_F(TextureCache, AFailedUploadSwitchesToPaddingAndAnErrorAfterItIsSwallowed)
{
  MBitmap bitmap = Ramp(3, 5);
  // An error left by someone else, then the refused non-power-of-two upload.
  gl.errors = {Gl::OutOfMemory, Gl::NoError, Gl::InvalidValue};
  MOpenGLTexture* texture = MOpenGLTexture::Get(bitmap, drawer, 0);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(MDrawerOpenGL::NPOTTexturesSupported, 0) << "from now on padded";
  // The refused 3 x 5 attempt and the padded one after it, both within a single Get.
  EXPECT_EQ(gl.Args("TexImage2D").size(), 2u);
  // Entries 3 and 4 are width and height: 3 is padded to 4, and 5 to 8.
  EXPECT_EQ(gl.Args("TexImage2D").back()[3], 4);
  EXPECT_EQ(gl.Args("TexImage2D").back()[4], 8);

  // 4 x 4 is already a power of two, so padding offers no other size to try when this upload
  // fails.
  MBitmap other = Ramp(4, 4);
  gl.errors = {Gl::NoError, Gl::OutOfMemory};
  MOpenGLTexture* failed = MOpenGLTexture::Get(other, drawer, 0);
  EXPECT_NE(failed, nullptr) << "returned to be drawn as GL left it";
  // Created is set even though the upload failed. It keeps each later Get from trying the same
  // upload again.
  EXPECT_TRUE(failed->Flags & MOpenGLTexture::Created);
  std::size_t const uploads = gl.Named("TexImage2D").size();
  EXPECT_EQ(MOpenGLTexture::Get(other, drawer, 0), failed);
  EXPECT_EQ(gl.Named("TexImage2D").size(), uploads) << "not again until the source changes";

  // The message the upload throws, seen through a rectangle request (which answers null for that call).
  MBitmap tiled = Ramp(8, 8);
  MRectT<int> part(1, 1, 2, 2);
  gl.errors = {Gl::NoError, Gl::OutOfMemory};
  EXPECT_EQ(MOpenGLTexture::Get(tiled, part, drawer, 1), nullptr);
  // The failed request still leaves the parent texture on the bitmap, and the child stays with it
  // for the next call to find.
  ASSERT_EQ(tiled.GetCachedTexture() != nullptr, true);
  MOpenGLTexture* child = MOpenGLTexture::Get(tiled, part, drawer, 1);
  EXPECT_NE(child, nullptr) << "found, Created set, on later calls";
}

TEST_F(TextureCache, RectanglesOfLargeOrTiledBitmapsGetSortedChildren)
{
  MBitmap bitmap = Ramp(40, 30);
  MRectT<int> r(5, 6, 14, 9);
  MOpenGLTexture* const whole = MOpenGLTexture::Get(bitmap, r, drawer, 0);
  EXPECT_EQ(whole, bitmap.GetCachedTexture()) << "fits: the whole texture";
  EXPECT_EQ(r, MRectT<int>(5, 6, 14, 9)) << "not rewritten";

  auto* parent = static_cast<MOpenGLTexture*>(bitmap.GetCachedTexture());
  // Asked for out of order, so the sorted result below cannot come from mere appending. The last
  // argument 1 in the calls asks for repeating, which needs a child even though the bitmap fits
  // one texture.
  MRectT<int> const wanted[] = {{5, 6, 14, 9}, {0, 0, 3, 3}, {5, 0, 6, 1}, {0, 0, 3, 4}};
  std::vector<MOpenGLTexture*> children;
  for (MRectT<int> w : wanted)
  {
    // Get takes the rectangle by reference and may rewrite it, so it works on a copy that can be
    // compared with the request.
    MRectT<int> copy = w;
    children.push_back(MOpenGLTexture::Get(bitmap, copy, drawer, 1));
    ASSERT_NE(children.back(), nullptr);
    EXPECT_EQ(copy, w) << "repeat: the caller builds its own coordinates";
  }
  MRectT<int> again(5, 6, 14, 9);
  EXPECT_EQ(MOpenGLTexture::Get(bitmap, again, drawer, 1), children[0]) << "found by search";
  // Five requests but four children: the repeated rectangle added none.
  ASSERT_EQ(parent->Children.size(), 4u);
  // The two rectangles at the origin differ only in their bottom edge, 3 before 4. The two with
  // left edge 5 are told apart by their top, 0 before 6.
  EXPECT_EQ(parent->Children[0]->SourceRect, MRectT<int>(0, 0, 3, 3));
  EXPECT_EQ(parent->Children[1]->SourceRect, MRectT<int>(0, 0, 3, 4));
  EXPECT_EQ(parent->Children[2]->SourceRect, MRectT<int>(5, 0, 6, 1));
  EXPECT_EQ(parent->Children[3]->SourceRect, MRectT<int>(5, 6, 14, 9));

  // Wider than one texture: each rectangle its own child, the rectangle rewritten into it; reads outside the
  // bitmap repeat its edge.
  MDrawerOpenGL::MaxTextureSize = 32;
  MBitmap wide = Ramp(40, 4);
  // Six columns by four rows, of which columns 40 and 41 and rows 4 and 5 lie outside the 40 x 4
  // bitmap.
  MRectT<int> edge(36, 2, 41, 5);
  MOpenGLTexture* child = MOpenGLTexture::Get(wide, edge, drawer, 0);
  ASSERT_NE(child, nullptr);
  // Now in the child's own pixels, so the caller can compute texture coordinates against the child
  // without knowing its place in the bitmap.
  EXPECT_EQ(edge, MRectT<int>(0, 0, 5, 3));
  // The child's texel (5, 3) stands for pixel (41, 5), which is held at (39, 3), the bitmap's last
  // pixel.
  EXPECT_TRUE(Same(Uploaded(gl, gl.uploads.size() - 1, 6, 5, 3), wide.GetPixels()[3 * 40 + 39]));

  // A change drops the children.
  bitmap.Fill(MColor(9, 9, 9, 9));
  EXPECT_NE(MOpenGLTexture::Get(bitmap, drawer, 0), nullptr);
  // The parent pointer is still valid here, since a change re-uploads into the same texture
  // object; the children are not kept.
  EXPECT_TRUE(parent->Children.empty());
}

TEST_F(TextureCache, DestroyedTexturesQueueTheirNamesForOneDeleteAtTheNextPass)
{
  {
    MBitmap bitmap = Ramp(20, 20);
    for (MRectT<int> r : {MRectT<int>(0, 0, 1, 1), MRectT<int>(2, 2, 3, 3), MRectT<int>(4, 4, 5, 5)})
      ASSERT_NE(MOpenGLTexture::Get(bitmap, r, drawer, 1), nullptr);
    // One parent and three children, each with a GL name of its own.
    EXPECT_EQ(MGlobalsInstance.LiveTextures.GetCount(), 4);
  }
  EXPECT_EQ(MGlobalsInstance.LiveTextures.GetCount(), 0);
  EXPECT_EQ(MGlobalsInstance.TexturesToDelete.GetCount(), 4);
  EXPECT_TRUE(gl.Named("DeleteTextures").empty()) << "destroying makes no GL call";
  drawer.StartPainting({10, 10}, {1.0, 1.0});
  // One call carries all four names, and they are the first four handed out in this test.
  EXPECT_EQ(gl.Args("DeleteTextures"), std::vector<Args>({{1, 2, 3, 4}}));
  EXPECT_EQ(MGlobalsInstance.TexturesToDelete.GetCount(), 0);

  // The release at shutdown, without a context: the textures go, their names stay queued, no GL call.
  MBitmap kept = Ramp(5, 5);
  MRectT<int> r(1, 1, 2, 2);
  ASSERT_NE(MOpenGLTexture::Get(kept, r, drawer, 1), nullptr);
  gl.calls.clear();
  MDrawerOpenGL::ReleaseGlobals();
  // The bitmap outlives its texture here, so its cached pointer has to be cleared before the
  // bitmap itself is destroyed.
  EXPECT_EQ(kept.GetCachedTexture(), nullptr);
  EXPECT_EQ(MGlobalsInstance.LiveTextures.GetCount(), 0);
  EXPECT_EQ(MGlobalsInstance.TexturesToDelete.GetCount(), 2);
  EXPECT_TRUE(gl.calls.empty());
}

TEST_F(TextureCache, BlitsSendTheirSourceAsTextureCoordinates)
{
  drawer.StartPainting({120, 40}, {1.0, 1.0});
  MBitmap bitmap = Ramp(50, 10);
  gl.calls.clear();
  // 20 of 100 columns: the destination is cut to what the bitmap holds from origin 30.
  drawer.BitBlt({0, 0, 99, 9}, bitmap, {30, 0}, 200, MColorOp::AlphaBlend);
  EXPECT_EQ(gl.Args("Color4ub"), std::vector<Args>({{255, 255, 255, 200}}));
  // Pixel edges lie half a unit outside pixel centres, so the inclusive columns 0 to 19 span -0.5
  // to 19.5.
  EXPECT_EQ(gl.Args("Vertex2f"), std::vector<Args>({{-0.5, -0.5}, {19.5, -0.5}, {19.5, 9.5}, {-0.5, 9.5}}));
  // Column 30 of 50 gives 0.6. The expected value is a float because the call takes floats, and
  // 0.6 as a double would not compare equal.
  EXPECT_EQ(gl.Args("TexCoord2f"), std::vector<Args>({{0.6f, 0}, {1, 0}, {1, 1}, {0.6f, 1}}));
  gl.calls.clear();
  // Origin 50 is the first column past the bitmap, so the cut leaves a width of zero.
  drawer.BitBlt({0, 0, 99, 9}, bitmap, {50, 0}, 255, MColorOp::Copy);
  EXPECT_TRUE(gl.Named("Begin").empty()) << "nothing left after the cut";

  // Tiling from the destination's top left: the source is the destination's size in the tile's pixels.
  gl.calls.clear();
  drawer.PatBltFromRect({10, 5, 16, 8}, bitmap, {2, 2, 4, 3}, 255, MColorOp::Copy);
  // The destination is 7 x 4 pixels and the tile 3 x 2, giving 7 / 3 repeats across and 4 / 2 = 2
  // down.
  EXPECT_EQ(gl.Args("TexCoord2f"), std::vector<Args>({{0, 0}, {7 / 3.0f, 0}, {7 / 3.0f, 2}, {0, 2}}));

  // Nearest texels only for a sharp bitmap enlarged in both directions.
  struct Case
  {
    bool sharp;
    MRectT<int> dest;
    double filter;
  };
  // The source is 5 x 5: 20 x 20 enlarges both ways, 20 x 5 only across, and 5 x 5 not at all.
  Case const cases[] = {{true, {0, 0, 19, 19}, Gl::Nearest}, {true, {0, 0, 19, 4}, Gl::Linear},
                        {false, {0, 0, 19, 19}, Gl::Linear}, {true, {0, 0, 4, 4}, Gl::Linear}};
  for (Case const& c : cases)
  {
    MBitmap b = Ramp(5, 5);
    b.SetSharp(c.sharp);
    gl.calls.clear();
    drawer.StretchBlt(c.dest, b, {0, 0, 4, 4}, 255, MColorOp::Copy);
    std::vector<Args> const parameters = gl.Args("TexParameteri");
    ASSERT_GE(parameters.size(), 2u);
    // A new bitmap also sets parameters when its texture is created, so only the last two calls
    // show the filter used for the draw.
    EXPECT_EQ(parameters[parameters.size() - 2], Args({Gl::Texture2D, Gl::TextureMagFilter, c.filter}));
    EXPECT_EQ(parameters.back(), Args({Gl::Texture2D, Gl::TextureMinFilter, c.filter}));
  }
}

TEST_F(TextureCache, MasksUploadAsPaddedAlphaTexturesAndDrawOnlyInsideTheClip)
{
  MAlphaMask mask;
  mask.Create({3, 5});
  for (int i = 0; i < 15; ++i)
    mask.GetBytes()[i] = static_cast<unsigned char>(10 * i);
  drawer.StartPainting({40, 40}, {1.0, 1.0});
  drawer.SetClipRect({10, 10, 20, 20});
  gl.calls.clear();
  drawer.AlphaMask({0, 0, 2, 4}, mask, {0, 0}, MColor(1, 2, 3, 4), MColorOp::AlphaBlend);
  // Starts at column 21, one past the clip's inclusive right edge.
  drawer.AlphaMask({21, 10, 30, 20}, mask, {0, 0}, MColor(1, 2, 3, 4), MColorOp::AlphaBlend);
  EXPECT_TRUE(gl.calls.empty()) << "outside the clip: no texture request, no call";

  drawer.AlphaMask({9, 9, 30, 30}, mask, {1, 0}, MColor(1, 2, 3, 4), MColorOp::AlphaBlend);
  auto* texture = static_cast<MOpenGLTexture*>(mask.GetCachedTexture());
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->OwnerMask, &mask);
  // Padded although SetUp allows other sizes: a mask's texture does not depend on
  // NPOTTexturesSupported.
  EXPECT_EQ(texture->AllocatedSize, MVector2DT<int>(4, 8));
  EXPECT_EQ(texture->UsedFraction.x, 0.75);
  EXPECT_EQ(texture->UsedFraction.y, 0.625);
  EXPECT_EQ(gl.Args("TexImage2D"), std::vector<Args>({{Gl::Texture2D, 0, Gl::Alpha, 4, 8, 0, Gl::Alpha,
                                                        Gl::UnsignedByte}}));
  // Alpha uploads hold one byte per texel, so they are indexed directly and not through Uploaded.
  std::vector<unsigned char> const& bytes = gl.uploads.at(0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 4; ++x)
      ASSERT_EQ(bytes[std::size_t(y * 4 + x)], mask.GetBytes()[std::min(y, 4) * 3 + std::min(x, 2)]) << x << ", " << y;
  EXPECT_EQ(gl.Args("Color4ub"), std::vector<Args>({{1, 2, 3, 4}}));
  // Cut to the mask from origin (1, 0): 2 columns, 5 rows.
  EXPECT_EQ(gl.Args("Vertex2f"), std::vector<Args>({{8.5, 8.5}, {10.5, 8.5}, {10.5, 13.5}, {8.5, 13.5}}));
  // Fractions of the padded 4 x 8 texture: columns 1 to 3 give 0.25 to 0.75, and five rows of
  // eight give 0.625.
  EXPECT_EQ(gl.Args("TexCoord2f"), std::vector<Args>({{0.25, 0}, {0.75, 0}, {0.75, 0.625}, {0.25, 0.625}}));
}

TEST_F(TextureCache, AFontWithoutAFaceLaysOutNothingAndSetPixelBlendsByAlpha)
{
  MFont none;
  drawer.StartPainting({40, 40}, {1.0, 1.0});
  gl.calls.clear();
  drawer.AlignedTextOutCore(none, {0, 0, 39, 39}, MStringT<60>("text"), MSet<char>{}, MColor(1, 1, 1, 255),
                            MColorOp::Copy);
  EXPECT_TRUE(gl.calls.empty());
  drawer.SetPixel({3, 4}, MColor(9, 8, 7, 6));
  // The point unsmoothed, so it is exactly its pixel; the pass's smoothing comes back after it.
  EXPECT_EQ(gl.Names(), std::vector<std::string>({"Color4ub", "BlendFunc", "Disable", "Begin", "Vertex2i", "End",
                                                  "Enable"}));
  EXPECT_EQ(gl.Args("Disable"), std::vector<Args>({{double(Gl::PointSmooth)}}));
  EXPECT_EQ(gl.Args("Enable"), std::vector<Args>({{double(Gl::PointSmooth)}}));
  EXPECT_EQ(gl.Args("BlendFunc"), std::vector<Args>({{Gl::SrcAlpha, Gl::OneMinusSrcAlpha}}));
  EXPECT_EQ(gl.Args("Begin"), std::vector<Args>({{double(Gl::Points)}}));
  EXPECT_EQ(gl.Args("Vertex2i"), std::vector<Args>({{3, 4}}));
}

TEST_F(TextureCache, RotatedBlitsTurnTheirQuadAboutTheDestinationsCentre)
{
  drawer.StartPainting({120, 40}, {1.0, 1.0});
  MBitmap bitmap = Ramp(20, 10);
  gl.calls.clear();
  drawer.StretchBlt({10, 5, 29, 14}, bitmap, {0, 0, 19, 9}, 200, MColorOp::AlphaBlend);
  // The plain stretch serves as the reference, so the comparison at angle 0 is exact and allows no
  // rounding from the rotation.
  std::vector<Args> const stretched = gl.Args("Vertex2f"), stretchedUv = gl.Args("TexCoord2f");
  gl.calls.clear();
  drawer.RotatedBlt({10, 5, 29, 14}, bitmap, {0, 0, 19, 9}, 0.0f, 200, MColorOp::AlphaBlend);
  EXPECT_EQ(gl.Args("Vertex2f"), stretched) << "angle 0 is the stretched blit";
  EXPECT_EQ(gl.Args("TexCoord2f"), stretchedUv);
  EXPECT_EQ(gl.Args("Color4ub"), std::vector<Args>({{255, 255, 255, 200}}));

  // A quarter turn counter-clockwise on screen: the source's top left corner goes to the bottom left.
  gl.calls.clear();
  drawer.RotatedBlt({10, 5, 29, 14}, bitmap, {0, 0, 19, 9}, float(M_PI / 2), 255, MColorOp::Copy);
  std::vector<Args> const turned = gl.Args("Vertex2f");
  ASSERT_EQ(turned.size(), 4u);
  // The centre is (19.5, 9.5). The top left corner lies at (-10, -5) from it; with y pointing down
  // the turn maps (x, y) to (y, -x), giving (-5, 10) and so (14.5, 19.5).
  Args const expected[4] = {{14.5, 19.5}, {14.5, -0.5}, {24.5, -0.5}, {24.5, 19.5}};
  for (int i = 0; i < 4; ++i)
  {
    // A float quarter turn has a cosine that is not quite zero, hence the tolerance.
    EXPECT_NEAR(turned[i][0], expected[i][0], 1e-5) << i;
    EXPECT_NEAR(turned[i][1], expected[i][1], 1e-5) << i;
  }
  gl.calls.clear();
  drawer.RotatedBlt({10, 5, 29, 14}, bitmap, {0, 0, 19, 9}, std::nanf(""), 255, MColorOp::Copy);
  EXPECT_TRUE(gl.Named("Begin").empty()) << "a NaN angle draws nothing";
}

TEST_F(TextureCache, ArcBlitsAreOneFanFromTheCentreThroughTheOctantsEnds)
{
  drawer.StartPainting({120, 60}, {1.0, 1.0});
  MBitmap bitmap = Ramp(40, 40);
  struct Case
  {
    // Angles in radians, 0 at the bottom middle and growing towards the left side.
    double from, to;
    std::vector<Args> vertices; ///< positions; texture coordinates follow them (a 1:1 blit at (0, 0))
  };
  // Each fan holds the centre, the first limit, the octant ends passed, then the last limit. Half
  // a turn ends on an octant end, so (19.5, -0.5) appears twice.
  Case const cases[] = {
    // Half a turn from the bottom middle: the left half, its two limits on the centre line x = 19.5.
    {0.0, M_PI, {{19.5, 19.5}, {19.5, 39.5}, {-0.5, 39.5}, {-0.5, 19.5}, {-0.5, -0.5}, {19.5, -0.5}, {19.5, -0.5}}},
    // The limits in the other order give the same fan.
    {M_PI, 0.0, {{19.5, 19.5}, {19.5, 39.5}, {-0.5, 39.5}, {-0.5, 19.5}, {-0.5, -0.5}, {19.5, -0.5}, {19.5, -0.5}}},
    // A whole turn: ten vertices, every octant's end.
    {0.0, 2 * M_PI, {{19.5, 19.5}, {19.5, 39.5}, {-0.5, 39.5}, {-0.5, 19.5}, {-0.5, -0.5}, {19.5, -0.5}, {39.5, -0.5},
                     {39.5, 19.5}, {39.5, 39.5}, {19.5, 39.5}}},
    // Inside one octant: a single triangle; 0.3 rad meets the bottom at x = 19.5 - 20 tan 0.3.
    {0.1, 0.3, {{19.5, 19.5}, {19.5 - 20 * std::tan(0.1), 39.5}, {19.5 - 20 * std::tan(0.3), 39.5}}},
  };
  for (Case const& c : cases)
  {
    gl.calls.clear();
    drawer.StretchBltArc({0, 0, 39, 39}, bitmap, {0, 0, 39, 39}, c.from, c.to, 255, MColorOp::Copy);
    EXPECT_EQ(gl.Args("Begin"), std::vector<Args>({{Gl::TriangleFan}}));
    std::vector<Args> const vertices = gl.Args("Vertex2f"), uv = gl.Args("TexCoord2f");
    ASSERT_EQ(vertices.size(), c.vertices.size()) << c.from << " " << c.to;
    ASSERT_EQ(uv.size(), c.vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i)
      for (int k = 0; k < 2; ++k)
      {
        EXPECT_NEAR(vertices[i][k], c.vertices[i][k], 1e-4) << c.from << " " << c.to << " vertex " << i;
        // Position 19.5 maps to 0.5 and 39.5 to 1, so a vertex moved along the edge must move its
        // texture coordinate equally or the image would shear.
        EXPECT_NEAR(uv[i][k], (c.vertices[i][k] + 0.5) / 40, 1e-6) << "texture and position agree, vertex " << i;
      }
  }
  for (double const limit : {0.5, std::nan("")})
  {
    gl.calls.clear();
    drawer.StretchBltArc({0, 0, 39, 39}, bitmap, {0, 0, 39, 39}, 0.5, limit, 255, MColorOp::Copy);
    EXPECT_TRUE(gl.Named("Begin").empty()) << "equal or NaN limits draw nothing";
  }
}
