#pragma once

// MOpenGLTexture: the GL texture of a bitmap (or of one rectangle of it), cached with the bitmap and uploaded once
// per change of its pixels. Bitmaps larger than one texture, and rectangles to be tiled, get one child texture per
// source rectangle, kept sorted and found by binary search. A texture never deletes its GL name: it queues the name
// under the texture lock (MGlobals), and the drawer deletes the queued names at the start of its next pass, where
// the context is current. Every live texture is registered in MGlobals for the release at shutdown.
//
// Reads of a rectangle are clamped to the bitmap, edge pixels repeated as a clamped texture repeats them.
//
// Threads: made, uploaded and drawn on the painting thread with the context current; destroyed on any thread.

#include "gui/MRect.h"
#include "gui/MVector2D.h"
#include "gui/bitmaps/MBaseBitmap.h"

#include <memory>
#include <vector>

class MAlphaMask;
class MBitmap;
class MDrawerOpenGL;

namespace MPlatform
{
  class GlApi;
}

class MOpenGLTexture : public MCachedTexture
{
public:
  /// Generates the GL name through `drawer`'s table and registers the texture.
  explicit MOpenGLTexture(MDrawerOpenGL& drawer);
  MOpenGLTexture(MOpenGLTexture const&) = delete;
  MOpenGLTexture& operator=(MOpenGLTexture const&) = delete;
  /// Unregisters, queues the name, then destroys the children (each queues its own). No GL call.
  ~MOpenGLTexture() override;

  static constexpr unsigned char Created = 1;
  static constexpr unsigned char Sharp = 2;

  /// The up-to-date texture of the whole bitmap; null for an empty one.
  static MOpenGLTexture* Get(MBitmap& bitmap, MDrawerOpenGL& drawer, char repeat);
  /// The texture to draw `sourceRect` of `bitmap` from; without `repeat`, a child's `sourceRect` becomes its own
  /// (0, 0, w - 1, h - 1). Null when there is nothing to draw.
  static MOpenGLTexture* Get(MBitmap& bitmap, MRectT<int>& sourceRect, MDrawerOpenGL& drawer, char repeat);

  /// The up-to-date texture of a mask (a GL_ALPHA texture padded to powers of two, at least 4 a side); null for an
  /// empty mask.
  static MOpenGLTexture* Get(MAlphaMask& mask, MDrawerOpenGL& drawer);

  /// The queued names deleted with one call (the context current).
  static void DeleteQueuedNames(MPlatform::GlApi& gl);
  /// Destroys every registered texture (clearing the bitmaps' references); only queues names, so needs no context.
  static void ReleaseAll() noexcept;

  MBitmap* OwnerBitmap = nullptr;
  MAlphaMask* OwnerMask = nullptr;
  unsigned Name = 0;
  unsigned char Flags = 0;
  MVector2DT<int> Size;
  MVector2DT<int> AllocatedSize;
  MVector2DT<double> UsedFraction{1.0, 1.0};
  MRectT<int> SourceRect;
  std::vector<std::unique_ptr<MOpenGLTexture>> Children;

private:
  /// Finds or prepares the source's cached texture; true when it was reset (to be uploaded).
  template<class Source>
  static bool CreateDescriptor(Source& source, MDrawerOpenGL& drawer, MOpenGLTexture** texture);
  void Create(MBitmap const& bitmap, MDrawerOpenGL& drawer, char repeat);
  void Create(MAlphaMask const& mask, MDrawerOpenGL& drawer);
  void CreateFinish(MDrawerOpenGL& drawer, char repeat);
};
